/*
 * Classifies and converts single code units of any character type. ASCII is handled inline, and
 * most classifiers pass units of 128 and above to the Unicode functions in UE::Core::Private.
 * Every test first widens the unit through ToUnsigned, so a negative signed char reads as a value
 * above 127. Case conversion changes only 'A' to 'Z' and 'a' to 'z'. Whitespace and line breaks
 * use fixed code lists, and for one-byte types no unit above 127 qualifies.
 */
#pragma once

#include "CoreTypes.h"

#include <type_traits>

namespace UE::Core::Private
{
	// Unicode classification for code units outside ASCII (ICU underneath).
	CORE_API bool IsUnicodeAlpha(uint32 CodeUnit);
	CORE_API bool IsUnicodeAlnum(uint32 CodeUnit);
	CORE_API bool IsUnicodeUpper(uint32 CodeUnit);
	CORE_API bool IsUnicodeLower(uint32 CodeUnit);
	CORE_API bool IsUnicodePunct(uint32 CodeUnit);
	CORE_API bool IsUnicodeGraph(uint32 CodeUnit);
	CORE_API bool IsUnicodePrint(uint32 CodeUnit);
}

/**
 * Character helpers. Case conversion folds ASCII letters only, as the engine's does; classification of
 * other characters follows Unicode.
 */
template <typename CharType>
struct TChar
{
	using UnsignedType = std::make_unsigned_t<CharType>;

	static constexpr uint32 ToUnsigned(CharType Char)
	{
		// Casting through the unsigned type of the same width first prevents sign extension: char
		// -1 becomes 255, not 0xFFFFFFFF.
		return static_cast<uint32>(static_cast<UnsignedType>(Char));
	}

	static constexpr CharType ToUpper(CharType Char)
	{
		const uint32 Code = ToUnsigned(Char);
		// Codes below 'a' wrap to huge values, so one compare checks the range; 32 is the ASCII
		// distance between the cases.
		return Code - 'a' < 26u ? static_cast<CharType>(Code - 32) : Char;
	}

	static constexpr CharType ToLower(CharType Char)
	{
		const uint32 Code = ToUnsigned(Char);
		return Code - 'A' < 26u ? static_cast<CharType>(Code + 32) : Char;
	}

	static constexpr bool IsUpper(CharType Char)
	{
		const uint32 Code = ToUnsigned(Char);
		return Code < 128 ? Code - 'A' < 26u : UE::Core::Private::IsUnicodeUpper(Code);
	}

	static constexpr bool IsLower(CharType Char)
	{
		const uint32 Code = ToUnsigned(Char);
		return Code < 128 ? Code - 'a' < 26u : UE::Core::Private::IsUnicodeLower(Code);
	}

	static constexpr bool IsAlpha(CharType Char)
	{
		const uint32 Code = ToUnsigned(Char);
		return Code < 128 ? (Code | 32) - 'a' < 26u : UE::Core::Private::IsUnicodeAlpha(Code);
	}

	static constexpr bool IsDigit(CharType Char)
	{
		return ToUnsigned(Char) - '0' < 10u;
	}

	static constexpr bool IsNonZeroDigit(CharType Char)
	{
		return ToUnsigned(Char) - '1' < 9u;
	}

	static constexpr bool IsOctDigit(CharType Char)
	{
		return ToUnsigned(Char) - '0' < 8u;
	}

	static constexpr bool IsHexDigit(CharType Char)
	{
		const uint32 Code = ToUnsigned(Char);
		return Code - '0' < 10u || (Code | 32) - 'a' < 6u;
	}

	static constexpr bool IsAlnum(CharType Char)
	{
		const uint32 Code = ToUnsigned(Char);
		return Code < 128 ? (Code - '0' < 10u || (Code | 32) - 'a' < 26u) : UE::Core::Private::IsUnicodeAlnum(Code);
	}

	static constexpr bool IsPunct(CharType Char)
	{
		const uint32 Code = ToUnsigned(Char);
		if (Code < 128)
		{
			// Counts printable non-space ASCII that is neither a digit nor a letter, so '_' and
			// '~' are punctuation.
			return Code > 32 && Code < 127 && !(Code - '0' < 10u || (Code | 32) - 'a' < 26u);
		}
		return UE::Core::Private::IsUnicodePunct(Code);
	}

	static constexpr bool IsGraph(CharType Char)
	{
		const uint32 Code = ToUnsigned(Char);
		return Code < 128 ? Code > 32 && Code < 127 : UE::Core::Private::IsUnicodeGraph(Code);
	}

	static constexpr bool IsPrint(CharType Char)
	{
		const uint32 Code = ToUnsigned(Char);
		return Code < 128 ? Code >= 32 && Code < 127 : UE::Core::Private::IsUnicodePrint(Code);
	}

	static constexpr bool IsUnderscore(CharType Char)
	{
		return Char == static_cast<CharType>('_');
	}

	static constexpr bool IsWhitespace(CharType Char)
	{
		const uint32 Code = ToUnsigned(Char);
		if (Code < 128)
		{
			// Matches a space and codes 9 to 13: tab, line feed, vertical tab, form feed and
			// carriage return.
			return Code == ' ' || Code - 9u < 5u;
		}
		if constexpr (sizeof(CharType) == 1)
		{
			return false;
		}
		else
		{
			// The test Code - 0x2000u < 11u covers 0x2000 to 0x200A.
			return Code == 0x85 || Code == 0xA0 || Code == 0x1680 || Code - 0x2000u < 11u || Code == 0x2028 || Code == 0x2029
				|| Code == 0x202F || Code == 0x205F || Code == 0x3000;
		}
	}

	static constexpr bool IsLinebreak(CharType Char)
	{
		const uint32 Code = ToUnsigned(Char);
		// Matches codes 10 to 13: line feed, vertical tab, form feed and carriage return.
		if (Code - 10u < 4u)
		{
			return true;
		}
		if constexpr (sizeof(CharType) == 1)
		{
			return false;
		}
		else
		{
			return Code == 0x85 || Code == 0x2028 || Code == 0x2029;
		}
	}

	static constexpr int32 ConvertCharDigitToInt(CharType Char)
	{
		// There is no range check: 'a' gives 49.
		return static_cast<int32>(ToUnsigned(Char)) - '0';
	}
};

using FChar = TChar<TCHAR>;
using FCharWide = TChar<WIDECHAR>;
using FCharAnsi = TChar<ANSICHAR>;
