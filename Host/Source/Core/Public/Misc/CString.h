/*
 * Implements C string routines as static members of a template over the character type, so one
 * body serves ANSI, wide, UTF-8 and TCHAR strings through the aliases at the end. Comparisons read
 * each code unit through TChar::ToUnsigned, so units above 127 compare as positive values, and the
 * case-insensitive forms fold through TChar::ToLower. The find routines share FindImpl, and the
 * numeric conversions share ParseInteger and ParseDouble. Spc and Tab return pointers into static
 * runs that are built on first use. Size arguments bound scans and writes, but the terminator
 * check still applies within them.
 */
#pragma once

#include "CoreTypes.h"
#include "Misc/Char.h"

#include <charconv>
#include <cstring>
#include <type_traits>

namespace ESearchCase
{
	enum Type
	{
		CaseSensitive = 0,
		IgnoreCase = 1,
	};
}

namespace ESearchDir
{
	enum Type
	{
		FromStart = 0,
		FromEnd = 1,
	};
}

/** C-string helpers over zero-terminated strings of CharType. Case-insensitive forms fold ASCII only. */
template <typename T>
struct TCString
{
	using CharType = T;

	static int32 Strlen(const CharType* String)
	{
		// One-byte units use the standard strlen; wider units are counted by walking to the first
		// zero.
		if constexpr (sizeof(CharType) == 1)
		{
			return static_cast<int32>(std::strlen(String));
		}
		else
		{
			const CharType* End = String;
			while (*End)
			{
				++End;
			}
			return static_cast<int32>(End - String);
		}
	}

	static int32 Strnlen(const CharType* String, SIZE_T StringSize)
	{
		SIZE_T Length = 0;
		// Stops at the first zero or after StringSize units, so an unterminated buffer is never
		// read past StringSize: "abc" with StringSize 2 gives 2.
		while (Length < StringSize && String[Length])
		{
			++Length;
		}
		return static_cast<int32>(Length);
	}

	static int32 Strcmp(const CharType* String1, const CharType* String2)
	{
		for (;; ++String1, ++String2)
		{
			const uint32 C1 = TChar<CharType>::ToUnsigned(*String1);
			const uint32 C2 = TChar<CharType>::ToUnsigned(*String2);
			// Stops at the first difference or at the shared terminator. When one string ends
			// first, its zero compares below the other unit, so "ab" against "abc" returns 0 -
			// 'c', a negative value.
			if (C1 != C2 || !C1)
			{
				return static_cast<int32>(C1) - static_cast<int32>(C2);
			}
		}
	}

	static int32 Strncmp(const CharType* String1, const CharType* String2, SIZE_T Count)
	{
		// A Count of 0 returns 0 without reading either string.
		for (; Count > 0; --Count, ++String1, ++String2)
		{
			const uint32 C1 = TChar<CharType>::ToUnsigned(*String1);
			const uint32 C2 = TChar<CharType>::ToUnsigned(*String2);
			if (C1 != C2 || !C1)
			{
				return static_cast<int32>(C1) - static_cast<int32>(C2);
			}
		}
		return 0;
	}

	/** Compares after folding ASCII letters to lower case, so '_' sorts before letters. */
	static int32 Stricmp(const CharType* String1, const CharType* String2)
	{
		for (;; ++String1, ++String2)
		{
			// ToLower maps only 'A' to 'Z', so other letters compare by their raw codes.
			const uint32 C1 = TChar<CharType>::ToUnsigned(TChar<CharType>::ToLower(*String1));
			const uint32 C2 = TChar<CharType>::ToUnsigned(TChar<CharType>::ToLower(*String2));
			if (C1 != C2 || !C1)
			{
				return static_cast<int32>(C1) - static_cast<int32>(C2);
			}
		}
	}

	static int32 Strnicmp(const CharType* String1, const CharType* String2, SIZE_T Count)
	{
		for (; Count > 0; --Count, ++String1, ++String2)
		{
			const uint32 C1 = TChar<CharType>::ToUnsigned(TChar<CharType>::ToLower(*String1));
			const uint32 C2 = TChar<CharType>::ToUnsigned(TChar<CharType>::ToLower(*String2));
			if (C1 != C2 || !C1)
			{
				return static_cast<int32>(C1) - static_cast<int32>(C2);
			}
		}
		return 0;
	}

	/** Copies at most MaxLen - 1 characters and always terminates. */
	static CharType* Strncpy(CharType* Dest, const CharType* Src, SIZE_T MaxLen)
	{
		// With no room even for the terminator, Dest is left untouched.
		if (MaxLen == 0)
		{
			return Dest;
		}
		SIZE_T Index = 0;
		// The test Index + 1 < MaxLen keeps one slot for the zero: MaxLen 4 with "hello" copies
		// "hel" and then writes Dest[3] = 0.
		for (; Index + 1 < MaxLen && Src[Index]; ++Index)
		{
			Dest[Index] = Src[Index];
		}
		Dest[Index] = 0;
		return Dest;
	}

	static CharType* Strcpy(CharType* Dest, SIZE_T DestCount, const CharType* Src)
	{
		// Truncates to DestCount - 1 characters.
		return Strncpy(Dest, Src, DestCount);
	}

	static CharType* Strcat(CharType* Dest, SIZE_T DestCount, const CharType* Src)
	{
		// Used is the existing length capped at DestCount. If Dest has no zero within DestCount,
		// nothing is appended. Otherwise Strncpy gets the remaining DestCount - Used slots, so
		// "ab" in 5 slots plus "cdef" becomes "abcd".
		const SIZE_T Used = static_cast<SIZE_T>(Strnlen(Dest, DestCount));
		if (Used < DestCount)
		{
			Strncpy(Dest + Used, Src, DestCount - Used);
		}
		return Dest;
	}

	static const CharType* Strchr(const CharType* String, CharType Char)
	{
		for (;; ++String)
		{
			// The match test comes before the terminator test, so searching for zero returns a
			// pointer to the terminator itself.
			if (*String == Char)
			{
				return String;
			}
			if (!*String)
			{
				return nullptr;
			}
		}
	}

	static CharType* Strchr(CharType* String, CharType Char)
	{
		return const_cast<CharType*>(Strchr(const_cast<const CharType*>(String), Char));
	}

	static const CharType* Strrchr(const CharType* String, CharType Char)
	{
		const CharType* Last = nullptr;
		// Last is overwritten on each match and returned at the terminator; it stays null when
		// nothing matched.
		for (;; ++String)
		{
			if (*String == Char)
			{
				Last = String;
			}
			if (!*String)
			{
				return Last;
			}
		}
	}

	static CharType* Strrchr(CharType* String, CharType Char)
	{
		return const_cast<CharType*>(Strrchr(const_cast<const CharType*>(String), Char));
	}

	static const CharType* Strstr(const CharType* String, const CharType* Find)
	{
		return FindImpl<false>(String, Find);
	}

	static CharType* Strstr(CharType* String, const CharType* Find)
	{
		return const_cast<CharType*>(FindImpl<false>(String, Find));
	}

	static const CharType* Stristr(const CharType* String, const CharType* Find)
	{
		return FindImpl<true>(String, Find);
	}

	static CharType* Stristr(CharType* String, const CharType* Find)
	{
		return const_cast<CharType*>(FindImpl<true>(String, Find));
	}

	static const CharType* Strrstr(const CharType* String, const CharType* Find)
	{
		const CharType* Last = nullptr;
		// Each later search starts one past the previous hit, so overlapping matches count: "aaa"
		// searched for "aa" hits offsets 0 and 1 and returns offset 1. An empty Find matches at
		// the start, and the loop breaks there instead of stepping on.
		for (const CharType* Found = Strstr(String, Find); Found; Found = *Found ? Strstr(Found + 1, Find) : nullptr)
		{
			Last = Found;
			if (!*Find)
			{
				break;
			}
		}
		return Last;
	}

	static int32 Strspn(const CharType* String, const CharType* Mask)
	{
		int32 Count = 0;
		// String[Count] is tested first because Strchr would otherwise match the terminator
		// against Mask's own zero.
		while (String[Count] && Strchr(Mask, String[Count]))
		{
			++Count;
		}
		return Count;
	}

	static int32 Strcspn(const CharType* String, const CharType* Mask)
	{
		int32 Count = 0;
		// Counts units up to the first one that Mask contains, or up to the end.
		while (String[Count] && !Strchr(Mask, String[Count]))
		{
			++Count;
		}
		return Count;
	}

	static CharType* Strupr(CharType* String, SIZE_T Count)
	{
		// Count bounds the scan alongside the terminator; only 'a' to 'z' change.
		for (SIZE_T Index = 0; Index < Count && String[Index]; ++Index)
		{
			String[Index] = TChar<CharType>::ToUpper(String[Index]);
		}
		return String;
	}

	/** C atoi: leading white space, an optional sign, then digits up to the first non-digit; 0 if none. */
	static int32 Atoi(const CharType* String)
	{
		// The 64-bit result is narrowed to int32.
		return static_cast<int32>(ParseInteger(String, nullptr, 10));
	}

	static int64 Atoi64(const CharType* String)
	{
		return ParseInteger(String, nullptr, 10);
	}

	static float Atof(const CharType* String)
	{
		return static_cast<float>(Atod(String));
	}

	static double Atod(const CharType* String)
	{
		return ParseDouble(String, nullptr);
	}

	static int32 Strtoi(const CharType* Start, CharType** End, int32 Base)
	{
		return static_cast<int32>(ParseInteger(Start, End, Base));
	}

	static int64 Strtoi64(const CharType* Start, CharType** End, int32 Base)
	{
		return ParseInteger(Start, End, Base);
	}

	static uint64 Strtoui64(const CharType* Start, CharType** End, int32 Base)
	{
		// Parses through the signed path and reinterprets the result, so "-1" becomes
		// 0xFFFFFFFFFFFFFFFF.
		return static_cast<uint64>(ParseInteger(Start, End, Base));
	}

	static double Strtod(const CharType* Start, CharType** End)
	{
		return ParseDouble(Start, End);
	}

	/** "True", "Yes", "On" (any case) and non-zero numbers are true. */
	static bool ToBool(const CharType* String)
	{
		// The zero padding only fills the fixed-size rows. A string that matches none of the six
		// words falls back to Atoi, so "2" is true and "abc" is false.
		static constexpr CharType TrueWords[3][5] = {{'t', 'r', 'u', 'e', 0}, {'y', 'e', 's', 0, 0}, {'o', 'n', 0, 0, 0}};
		static constexpr CharType FalseWords[3][6] = {{'f', 'a', 'l', 's', 'e', 0}, {'n', 'o', 0, 0, 0, 0}, {'o', 'f', 'f', 0, 0, 0}};
		for (const auto& Word : TrueWords)
		{
			if (Stricmp(String, Word) == 0)
			{
				return true;
			}
		}
		for (const auto& Word : FalseWords)
		{
			if (Stricmp(String, Word) == 0)
			{
				return false;
			}
		}
		return Atoi(String) != 0;
	}

	/** An optional sign, then digits with at most one '.'. */
	static bool IsNumeric(const CharType* Str)
	{
		// Only ASCII digits count and no exponent is accepted, so "1e5" fails. An empty string, a
		// lone sign or a lone '.' passes, because the loop finds nothing to reject.
		if (*Str == '-' || *Str == '+')
		{
			++Str;
		}
		bool bHasDot = false;
		for (; *Str; ++Str)
		{
			if (*Str == '.')
			{
				if (bHasDot)
				{
					return false;
				}
				bHasDot = true;
				continue;
			}
			if (!TChar<CharType>::IsDigit(*Str))
			{
				return false;
			}
		}
		return true;
	}

	static bool IsPureAnsi(const CharType* Str)
	{
		for (; *Str; ++Str)
		{
			// Any unit above 0x7f fails, so in UTF-8 strings every multi-byte sequence is
			// rejected.
			if (TChar<CharType>::ToUnsigned(*Str) > 0x7f)
			{
				return false;
			}
		}
		return true;
	}

	/** A run of spaces (at most 255), for indenting. */
	static const CharType* Spc(int32 NumSpaces)
	{
		static const FRun Spaces(static_cast<CharType>(' '));
		// The run holds MaxRun spaces followed by a zero, so pointing N units before the end
		// yields exactly N spaces: N of 3 starts at index 252. Negative counts give an empty
		// string, and counts above 255 are capped.
		return Spaces.Chars + (MaxRun - (NumSpaces < 0 ? 0 : NumSpaces > MaxRun ? MaxRun : NumSpaces));
	}

	static const CharType* Tab(int32 NumTabs)
	{
		static const FRun Tabs(static_cast<CharType>('\t'));
		// Uses the same offset scheme as Spc over a separate run of tabs.
		return Tabs.Chars + (MaxRun - (NumTabs < 0 ? 0 : NumTabs > MaxRun ? MaxRun : NumTabs));
	}

private:
	static constexpr int32 MaxRun = 255;

	// Each instance is a function-local static in Spc or Tab, built once and kept for the
	// program's life, so callers may hold on to the returned pointers.
	struct FRun
	{
		explicit FRun(CharType Char)
		{
			for (int32 Index = 0; Index < MaxRun; ++Index)
			{
				Chars[Index] = Char;
			}
			Chars[MaxRun] = 0;
		}

		CharType Chars[MaxRun + 1];
	};

	template <bool bIgnoreCase>
	static const CharType* FindImpl(const CharType* String, const CharType* Find)
	{
		// Null inputs give null, and an empty Find matches at the very start.
		if (!String || !Find)
		{
			return nullptr;
		}
		if (!*Find)
		{
			return String;
		}
		for (; *String; ++String)
		{
			const CharType* S = String;
			const CharType* F = Find;
			// Advances both cursors while they agree, comparing through ToLower when bIgnoreCase
			// is set.
			while (*F && *S && (bIgnoreCase ? TChar<CharType>::ToLower(*S) == TChar<CharType>::ToLower(*F) : *S == *F))
			{
				++S;
				++F;
			}
			// If Find was used up, the match starts at String. If String ran out first, no later
			// start can fit Find either, so the search ends early.
			if (!*F)
			{
				return String;
			}
			if (!*S)
			{
				return nullptr;
			}
		}
		return nullptr;
	}

	static int32 DigitValue(CharType Char)
	{
		const uint32 Code = TChar<CharType>::ToUnsigned(Char);
		// Unsigned subtraction makes codes below '0' wrap to large values, so one compare checks
		// the range. Letters of either case map to 10 to 35 through | 32. Anything else gives 99,
		// which exceeds any base from 2 to 36 and so ends the digit loop.
		if (Code - '0' < 10u)
		{
			return static_cast<int32>(Code - '0');
		}
		if ((Code | 32) - 'a' < 26u)
		{
			return static_cast<int32>((Code | 32) - 'a' + 10);
		}
		return 99;
	}

	static int64 ParseInteger(const CharType* Start, CharType** End, int32 Base)
	{
		const CharType* Cursor = Start;
		while (TChar<CharType>::IsWhitespace(*Cursor))
		{
			++Cursor;
		}
		bool bNegative = false;
		if (*Cursor == '-' || *Cursor == '+')
		{
			bNegative = *Cursor == '-';
			++Cursor;
		}
		// The 0x prefix is skipped only when a hex digit follows, so "0xg" parses just the 0 and
		// stops at the x. With Base 0 and no prefix, a leading '0' selects octal and anything else
		// selects decimal.
		if ((Base == 0 || Base == 16) && Cursor[0] == '0' && (Cursor[1] == 'x' || Cursor[1] == 'X') && DigitValue(Cursor[2]) < 16)
		{
			Cursor += 2;
			Base = 16;
		}
		else if (Base == 0)
		{
			Base = Cursor[0] == '0' ? 8 : 10;
		}
		const CharType* DigitsStart = Cursor;
		uint64 Value = 0;
		// Each digit below Base is folded in as Value * Base + Digit: "7f" in base 16 gives 7 * 16
		// + 15 = 127.
		for (int32 Digit = DigitValue(*Cursor); Digit < Base; Digit = DigitValue(*++Cursor))
		{
			Value = Value * static_cast<uint64>(Base) + static_cast<uint64>(Digit);
		}
		// When no digit was read, End gets Start rather than the position after any spaces or
		// sign, so callers can tell that nothing parsed.
		if (End)
		{
			*End = const_cast<CharType*>(Cursor == DigitsStart ? Start : Cursor);
		}
		// Negation is done on the unsigned value before the signed cast.
		return bNegative ? static_cast<int64>(0 - Value) : static_cast<int64>(Value);
	}

	static double ParseDouble(const CharType* Start, CharType** End)
	{
		const CharType* Cursor = Start;
		while (TChar<CharType>::IsWhitespace(*Cursor))
		{
			++Cursor;
		}
		// from_chars is locale-independent; copy the plausible number characters to a narrow buffer.
		char Buffer[128];
		int32 Used = 0;
		bool bPlus = false;
		// from_chars rejects a leading '+', so it is skipped here and remembered.
		if (*Cursor == '+')
		{
			bPlus = true;
			++Cursor;
		}
		// Copies at most 127 units of digits, signs, '.', exponent marks and the letters of inf,
		// infinity and nan; from_chars then decides how much of this forms a number.
		while (Used < 127)
		{
			const uint32 Code = TChar<CharType>::ToUnsigned(Cursor[Used]);
			const bool bNumberChar = Code - '0' < 10u || Code == '.' || Code == '-' || Code == '+' || (Code | 32) == 'e'
				|| (Code | 32) == 'i' || (Code | 32) == 'n' || (Code | 32) == 'f' || (Code | 32) == 'a' || (Code | 32) == 't' || (Code | 32) == 'y';
			if (!bNumberChar)
			{
				break;
			}
			Buffer[Used] = static_cast<char>(Code);
			++Used;
		}
		double Value = 0.0;
		const std::from_chars_result Result = std::from_chars(Buffer, Buffer + Used, Value);
		// A parse failure, or a '-' right after the skipped '+' as in "+-1", reports that nothing
		// parsed: the result is zero and End is Start.
		if (Result.ec == std::errc::invalid_argument || (bPlus && Used > 0 && Buffer[0] == '-'))
		{
			if (End)
			{
				*End = const_cast<CharType*>(Start);
			}
			return 0.0;
		}
		// Result.ptr - Buffer counts the characters from_chars consumed, and adding it to Cursor
		// maps that end back into the source: for " 1.5x", End points at the x.
		if (End)
		{
			*End = const_cast<CharType*>(Cursor + (Result.ptr - Buffer));
		}
		return Value;
	}
};

using FCString = TCString<TCHAR>;
using FCStringAnsi = TCString<ANSICHAR>;
using FCStringWide = TCString<WIDECHAR>;
using FCStringUtf8 = TCString<UTF8CHAR>;
