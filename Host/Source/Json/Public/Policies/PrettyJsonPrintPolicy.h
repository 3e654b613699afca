#pragma once

#include "Policies/JsonPrintPolicy.h"

/** One member per line, tab indentation, a space after each colon; lines end with the platform's LINE_TERMINATOR. */
template<class CharType>
struct TPrettyJsonPrintPolicy : public TJsonPrintPolicy<CharType>
{
	static void WriteLineTerminator(FArchive* Stream)
	{
		TJsonPrintPolicy<CharType>::WriteString(Stream, LINE_TERMINATOR);
	}

	static void WriteTabs(FArchive* Stream, int32 Count)
	{
		for (int32 Index = 0; Index < Count; ++Index)
		{
			TJsonPrintPolicy<CharType>::WriteChar(Stream, CharType('\t'));
		}
	}

	static void WriteSpace(FArchive* Stream)
	{
		TJsonPrintPolicy<CharType>::WriteChar(Stream, CharType(' '));
	}
};
