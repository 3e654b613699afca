#pragma once

#include "CoreMinimal.h"
#include "Serialization/Archive.h"

#include <type_traits>

namespace UE::Json::Private
{
	/** Writes UTF-8 bytes of Text to Stream. */
	JSON_API void WriteUtf8(FArchive* Stream, const FString& Text);
}

/**
 * How a JSON writer puts characters into its archive. A TCHAR policy writes UTF-16 code units as they are; an
 * ANSICHAR or UTF8CHAR policy writes UTF-8.
 */
template<class CharType>
struct TJsonPrintPolicy
{
	static void WriteChar(FArchive* Stream, CharType Char)
	{
		Stream->Serialize(&Char, sizeof(CharType));
	}

	static void WriteString(FArchive* Stream, const FString& String)
	{
		if constexpr (std::is_same_v<CharType, TCHAR>)
		{
			Stream->Serialize(const_cast<TCHAR*>(*String), static_cast<int64>(String.Len()) * sizeof(TCHAR));
		}
		else
		{
			UE::Json::Private::WriteUtf8(Stream, String);
		}
	}
};
