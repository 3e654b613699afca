/*
 * Gives the writer empty line-break, tab and space hooks, so only the JSON tokens reach the
 * archive.
 */
#pragma once

#include "Policies/JsonPrintPolicy.h"

/** No whitespace between tokens: {"a":1,"b":[true,null]}. */
template<class CharType>
struct TCondensedJsonPrintPolicy : public TJsonPrintPolicy<CharType>
{
	static void WriteLineTerminator(FArchive*)
	{
	}

	static void WriteTabs(FArchive*, int32)
	{
	}

	static void WriteSpace(FArchive*)
	{
	}
};
