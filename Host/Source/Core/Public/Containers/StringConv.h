#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Misc/CString.h"

namespace UE::Core::Private
{
	/**
	 * UTF-16 to UTF-8. Lone surrogates become U+FFFD. Returns the byte count; writes only when Dest is set
	 * (Dest must hold the count that a first, counting call returned).
	 */
	CORE_API int32 ConvertUtf16ToUtf8(const TCHAR* Source, int32 SourceLen, ANSICHAR* Dest);

	/** UTF-8 to UTF-16. Invalid sequences become U+FFFD; a zero byte ends the text. Same calling pattern. */
	CORE_API int32 ConvertUtf8ToUtf16(const ANSICHAR* Source, int32 SourceLen, TCHAR* Dest);

	/** Latin-1 bytes to UTF-16, unit for unit. */
	CORE_API int32 ConvertAnsiToUtf16(const ANSICHAR* Source, int32 SourceLen, TCHAR* Dest);

	/** UTF-16 to 7-bit ANSI; anything else becomes '?'. */
	CORE_API int32 ConvertUtf16ToAnsi(const TCHAR* Source, int32 SourceLen, ANSICHAR* Dest);
}

struct FTCHARToUTF8_Convert
{
	using FromType = TCHAR;
	using ToType = ANSICHAR;

	static int32 Convert(const FromType* Source, int32 SourceLen, ToType* Dest)
	{
		return UE::Core::Private::ConvertUtf16ToUtf8(Source, SourceLen, Dest);
	}
};

struct FUTF8ToTCHAR_Convert
{
	using FromType = ANSICHAR;
	using ToType = TCHAR;

	static int32 Convert(const FromType* Source, int32 SourceLen, ToType* Dest)
	{
		return UE::Core::Private::ConvertUtf8ToUtf16(Source, SourceLen, Dest);
	}
};

struct FTCHARToANSI_Convert
{
	using FromType = TCHAR;
	using ToType = ANSICHAR;

	static int32 Convert(const FromType* Source, int32 SourceLen, ToType* Dest)
	{
		return UE::Core::Private::ConvertUtf16ToAnsi(Source, SourceLen, Dest);
	}
};

struct FANSIToTCHAR_Convert
{
	using FromType = ANSICHAR;
	using ToType = TCHAR;

	static int32 Convert(const FromType* Source, int32 SourceLen, ToType* Dest)
	{
		return UE::Core::Private::ConvertAnsiToUtf16(Source, SourceLen, Dest);
	}
};

/** Owns the converted, zero-terminated text; keep it alive while Get() is in use. */
template <typename Converter>
class TStringConversion
{
public:
	using FromType = typename Converter::FromType;
	using ToType = typename Converter::ToType;
	using ElementType = ToType;

	explicit TStringConversion(const FromType* Source)
	{
		Init(Source, Source ? TCString<FromType>::Strlen(Source) : 0);
	}

	TStringConversion(const FromType* Source, int32 SourceLen)
	{
		Init(Source, Source ? SourceLen : 0);
	}

	TStringConversion(const TStringConversion&) = delete;
	TStringConversion& operator=(const TStringConversion&) = delete;
	TStringConversion(TStringConversion&&) = default;
	TStringConversion& operator=(TStringConversion&&) = default;

	[[nodiscard]] const ToType* Get() const
	{
		return Buffer.GetData();
	}

	/** Converted length in code units of the target, without the terminator. */
	[[nodiscard]] int32 Length() const
	{
		return Buffer.Num() - 1;
	}

private:
	void Init(const FromType* Source, int32 SourceLen)
	{
		const int32 Needed = SourceLen > 0 ? Converter::Convert(Source, SourceLen, nullptr) : 0;
		Buffer.SetNumUninitialized(Needed + 1);
		if (Needed > 0)
		{
			Converter::Convert(Source, SourceLen, Buffer.GetData());
		}
		Buffer[Needed] = 0;
	}

	TArray<ToType> Buffer;
};

/** The no-op conversion StringCast returns when source and target types match. */
template <typename CharType>
class TStringPointer
{
public:
	explicit TStringPointer(const CharType* InSource)
		: Source(InSource)
		, SourceLen(InSource ? TCString<CharType>::Strlen(InSource) : 0)
	{
	}

	TStringPointer(const CharType* InSource, int32 InLen)
		: Source(InSource)
		, SourceLen(InLen)
	{
	}

	[[nodiscard]] const CharType* Get() const
	{
		return Source;
	}

	[[nodiscard]] int32 Length() const
	{
		return SourceLen;
	}

private:
	const CharType* Source;
	int32 SourceLen;
};

using FTCHARToUTF8 = TStringConversion<FTCHARToUTF8_Convert>;
using FUTF8ToTCHAR = TStringConversion<FUTF8ToTCHAR_Convert>;
using FTCHARToANSI = TStringConversion<FTCHARToANSI_Convert>;
using FANSIToTCHAR = TStringConversion<FANSIToTCHAR_Convert>;

// On the host ANSICHAR and UTF8CHAR are the same type, so narrow strings given to StringCast are UTF-8.
template <typename To, typename From>
[[nodiscard]] auto StringCast(const From* Str)
{
	if constexpr (sizeof(To) == sizeof(From))
	{
		return TStringPointer<To>(reinterpret_cast<const To*>(Str));
	}
	else if constexpr (sizeof(From) == 2)
	{
		return FTCHARToUTF8(reinterpret_cast<const TCHAR*>(Str));
	}
	else
	{
		return FUTF8ToTCHAR(reinterpret_cast<const ANSICHAR*>(Str));
	}
}

template <typename To, typename From>
[[nodiscard]] auto StringCast(const From* Str, int32 Len)
{
	if constexpr (sizeof(To) == sizeof(From))
	{
		return TStringPointer<To>(reinterpret_cast<const To*>(Str), Len);
	}
	else if constexpr (sizeof(From) == 2)
	{
		return FTCHARToUTF8(reinterpret_cast<const TCHAR*>(Str), Len);
	}
	else
	{
		return FUTF8ToTCHAR(reinterpret_cast<const ANSICHAR*>(Str), Len);
	}
}

// The temporaries live until the end of the full expression that uses them.
#define TCHAR_TO_UTF8(str) (ANSICHAR*)FTCHARToUTF8((const TCHAR*)(str)).Get()
#define UTF8_TO_TCHAR(str) (TCHAR*)FUTF8ToTCHAR((const ANSICHAR*)(str)).Get()
#define TCHAR_TO_ANSI(str) (ANSICHAR*)FTCHARToANSI((const TCHAR*)(str)).Get()
#define ANSI_TO_TCHAR(str) (TCHAR*)FANSIToTCHAR((const ANSICHAR*)(str)).Get()
