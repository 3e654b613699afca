#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Containers/UnrealString.h"

enum class EBase64Mode : uint8
{
	/** RFC 4648 alphabet with '=' padding. */
	Standard,
	/** '-' and '_' in place of '+' and '/'. */
	UrlSafe
};

/** RFC 4648 base64. Decoding accepts text with or without the '=' padding. */
struct FBase64
{
	static FString Encode(const FString& Source, EBase64Mode Mode = EBase64Mode::Standard);
	static FString Encode(const TArray<uint8>& Source, EBase64Mode Mode = EBase64Mode::Standard);
	static FString Encode(const uint8* Source, uint32 Length, EBase64Mode Mode = EBase64Mode::Standard);
	/** Writes GetEncodedDataSize(Length) characters (no terminator); returns that count. */
	static uint32 Encode(const uint8* Source, uint32 Length, TCHAR* Dest, EBase64Mode Mode = EBase64Mode::Standard);

	/** The decoded bytes taken as UTF-8. */
	static bool Decode(const FString& Source, FString& OutDest, EBase64Mode Mode = EBase64Mode::Standard);
	/** False (and OutDest empty) for text outside the mode's alphabet or misplaced padding. */
	static bool Decode(const FString& Source, TArray<uint8>& OutDest, EBase64Mode Mode = EBase64Mode::Standard);
	static bool Decode(const TCHAR* Source, uint32 Length, uint8* Dest, EBase64Mode Mode = EBase64Mode::Standard);
	static bool Decode(const ANSICHAR* Source, uint32 Length, uint8* Dest, EBase64Mode Mode = EBase64Mode::Standard);

	static uint32 GetEncodedDataSize(uint32 NumBytes) { return ((NumBytes + 2) / 3) * 4; }
	/** Bytes that Decode writes for this text. */
	static uint32 GetDecodedDataSize(const FString& Source);
	static uint32 GetDecodedDataSize(const TCHAR* Source, uint32 Length);
};
