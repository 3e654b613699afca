/*
 * Defines the engine's growable UTF-16 string, which keeps its characters in a TArray that is
 * either empty or ends with a zero terminator, so its length is the array count minus one. Printf
 * and Appendf turn each argument into a tagged FFormatArg at compile time and pass that array to
 * AppendFormatted, which writes the text. Free GetData and GetNum expose an FString as a character
 * range so that TStringView can view it. Hex helpers and the Lex family convert bytes and simple
 * values to and from text, and LexTryParseString rejects out-of-range input instead of narrowing
 * it.
 */
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Containers/StringFwd.h"
#include "Containers/StringView.h"
#include "Misc/CString.h"
#include "Misc/Char.h"
#include "Templates/TypeHash.h"
#include "Templates/UnrealTemplate.h"
#include "Templates/UnrealTypeTraits.h"

#include <limits>
#include <type_traits>

class FString;

// Declared ahead of FString so that string views can see FString as a character range from inside it.
inline TCHAR* GetData(FString& String);
inline const TCHAR* GetData(const FString& String);
inline int32 GetNum(const FString& String);

namespace UE::Core::Private
{
	/** One Printf argument, tagged with how it was passed. */
	struct FFormatArg
	{
		// Records which union member MakeFormatArg wrote.
		enum class EKind : uint8
		{
			Signed,
			Unsigned,
			Double,
			WideString,
			AnsiString,
			Pointer,
		};

		// Defaults to Signed, matching the zeroed union.
		EKind Kind = EKind::Signed;
		// Only the member named by Kind holds a value.
		union
		{
			int64 Signed;
			uint64 Unsigned;
			double Double;
			const TCHAR* WideString;
			const ANSICHAR* AnsiString;
			const void* Pointer;
		};

		// Starts as a signed zero, so entries built by default, such as the spare one Printf adds,
		// hold a defined value.
		FFormatArg()
			: Signed(0)
		{
		}
	};

	template <typename T>
	struct TIsValidFormatArg
	{
		// Only scalars pass. Class types such as FString fail Printf's static_assert, so strings
		// must be passed as pointers from *Str.
		static constexpr bool Value = std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_pointer_v<T> || std::is_null_pointer_v<T>;
	};

	template <typename T>
	FFormatArg MakeFormatArg(T Value)
	{
		// The order of the if constexpr branches matters. bool is an unsigned integral type, so
		// its branch must come before the integer branches for it to be stored as Signed 0 or 1;
		// enums recurse with their underlying type. For example, int8 -1 becomes Signed -1, uint8
		// 200 becomes Unsigned 200, and a float is widened to Double.
		FFormatArg Arg;
		if constexpr (std::is_enum_v<T>)
		{
			return MakeFormatArg(static_cast<std::underlying_type_t<T>>(Value));
		}
		else if constexpr (std::is_floating_point_v<T>)
		{
			Arg.Kind = FFormatArg::EKind::Double;
			Arg.Double = static_cast<double>(Value);
		}
		else if constexpr (std::is_same_v<T, bool>)
		{
			Arg.Kind = FFormatArg::EKind::Signed;
			Arg.Signed = Value ? 1 : 0;
		}
		else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>)
		{
			Arg.Kind = FFormatArg::EKind::Signed;
			Arg.Signed = static_cast<int64>(Value);
		}
		else if constexpr (std::is_integral_v<T>)
		{
			Arg.Kind = FFormatArg::EKind::Unsigned;
			Arg.Unsigned = static_cast<uint64>(Value);
		}
		else if constexpr (std::is_null_pointer_v<T>)
		{
			Arg.Kind = FFormatArg::EKind::Pointer;
			Arg.Pointer = nullptr;
		}
		else if constexpr (std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, TCHAR>)
		{
			// Pointers to TCHAR, const or not, are tagged as wide strings. Only the pointer is
			// stored, not the text, so the text must stay valid until formatting finishes.
			Arg.Kind = FFormatArg::EKind::WideString;
			Arg.WideString = Value;
		}
		else if constexpr (std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, ANSICHAR>)
		{
			// Narrow character pointers get their own tag, separate from TCHAR strings.
			Arg.Kind = FFormatArg::EKind::AnsiString;
			Arg.AnsiString = Value;
		}
		else
		{
			// Any other pointer, whether to a user type or to void, is stored as an untyped
			// address.
			Arg.Kind = FFormatArg::EKind::Pointer;
			Arg.Pointer = static_cast<const void*>(Value);
		}
		return Arg;
	}

	/** Appends Format with the engine's printf subset applied to Args. */
	CORE_API void AppendFormatted(FString& Out, const TCHAR* Format, const FFormatArg* Args, int32 NumArgs);

	template <typename FmtType>
	constexpr bool IsTCharFormat()
	{
		using Decayed = std::decay_t<FmtType>;
		// Uses the decayed type, so a TCHAR array such as TEXT("%d") passes as const TCHAR*, while
		// narrow literals fail.
		return std::is_same_v<Decayed, const TCHAR*> || std::is_same_v<Decayed, TCHAR*>;
	}
}

/**
 * The engine's string: UTF-16 code units with a terminator, lengths in code units. ==, <, GetTypeHash and the
 * search functions ignore case by default; Equals and Compare are case-sensitive unless told otherwise.
 */
class CORE_API FString
{
public:
	using ElementType = TCHAR;
	using AllocatorType = FDefaultAllocator;
	using DataType = TArray<TCHAR>;

	FString() = default;
	FString(const FString&) = default;
	FString(FString&&) = default;
	FString& operator=(const FString&) = default;
	FString& operator=(FString&&) = default;

	FString(const TCHAR* Str);
	/** Narrow strings are UTF-8 (on the host, ANSICHAR and UTF8CHAR are the same type). */
	FString(const ANSICHAR* Str);
	FString(int32 InCount, const TCHAR* InSrc);
	FString(int32 InCount, const ANSICHAR* InSrc);
	explicit FString(FStringView View);
	/** Copies Other with room for ExtraSlack more characters. */
	FString(const FString& Other, int32 ExtraSlack);

	FString& operator=(const TCHAR* Str);

	// Size and access

	[[nodiscard]] FORCEINLINE int32 Len() const
	{
		// An unallocated string has no terminator, so a count of 0 maps to length 0. Otherwise the
		// last element is the terminator: "abc" holds 4 units and Len is 3.
		return Data.Num() ? Data.Num() - 1 : 0;
	}

	[[nodiscard]] FORCEINLINE bool IsEmpty() const
	{
		// True both when there is no array and when it holds only the terminator.
		return Data.Num() <= 1;
	}

	[[nodiscard]] FORCEINLINE bool IsValidIndex(int32 Index) const
	{
		return Index >= 0 && Index < Len();
	}

	/** Zero-terminated; TEXT("") when empty. */
	[[nodiscard]] FORCEINLINE const TCHAR* operator*() const
	{
		// Falls back to a static empty literal when there is no array, so the result is never
		// null.
		return Data.Num() ? Data.GetData() : TEXT("");
	}

	[[nodiscard]] FORCEINLINE TCHAR& operator[](int32 Index)
	{
		// Valid indices run from 0 to Len() - 1; the terminator cannot be reached through here.
		checkf(IsValidIndex(Index), TEXT("String index out of bounds"));
		return Data.GetData()[Index];
	}

	[[nodiscard]] FORCEINLINE const TCHAR& operator[](int32 Index) const
	{
		checkf(IsValidIndex(Index), TEXT("String index out of bounds"));
		return Data.GetData()[Index];
	}

	/** The characters including the terminator (empty when the string is). */
	[[nodiscard]] FORCEINLINE DataType& GetCharArray()
	{
		// Callers that change the array must keep it empty or ending in a zero, since Len, IsEmpty
		// and operator* rely on that.
		return Data;
	}

	[[nodiscard]] FORCEINLINE const DataType& GetCharArray() const
	{
		return Data;
	}

	[[nodiscard]] SIZE_T GetAllocatedSize() const
	{
		return Data.GetAllocatedSize();
	}

	void Empty(int32 Slack = 0);
	void Reset(int32 NewReservedSize = 0);
	void Reserve(int32 CharacterCount);
	void Shrink();

	FORCEINLINE TCHAR* begin()
	{
		return Data.GetData();
	}

	FORCEINLINE const TCHAR* begin() const
	{
		return Data.GetData();
	}

	FORCEINLINE TCHAR* end()
	{
		// Stops at Len, so range-for loops skip the terminator.
		return Data.GetData() + Len();
	}

	FORCEINLINE const TCHAR* end() const
	{
		return Data.GetData() + Len();
	}

	// Appending

	FString& Append(const TCHAR* Text, int32 Count);
	FString& Append(const TCHAR* Text);
	FString& Append(const FString& Text);
	FString& Append(FStringView Text);
	FString& AppendChar(TCHAR InChar);
	FString& AppendChars(const TCHAR* Array, int32 Count);
	void AppendInt(int32 InNum);

	FString& operator+=(const TCHAR* Str)
	{
		return Append(Str);
	}

	FString& operator+=(const FString& Str)
	{
		return Append(Str);
	}

	FString& operator+=(FStringView Str)
	{
		return Append(Str);
	}

	FString& operator+=(TCHAR InChar)
	{
		return AppendChar(InChar);
	}

	template <typename FmtType, typename... Types>
	FString& Appendf(const FmtType& Fmt, Types... Args)
	{
		// Makes the same compile-time checks and argument packing as Printf, but appends the
		// output to this string.
		static_assert(UE::Core::Private::IsTCharFormat<FmtType>(), "Formatting string must be a TCHAR array or pointer.");
		static_assert((UE::Core::Private::TIsValidFormatArg<Types>::Value && ...), "Invalid argument(s) passed to Printf: pass *Str for strings.");
		// One extra element keeps the array non-empty when no arguments are given; NumArgs leaves
		// it out.
		const UE::Core::Private::FFormatArg FormatArgs[sizeof...(Args) + 1] = {UE::Core::Private::MakeFormatArg(Args)...};
		UE::Core::Private::AppendFormatted(*this, static_cast<const TCHAR*>(Fmt), FormatArgs, static_cast<int32>(sizeof...(Args)));
		return *this;
	}

	/** Appends with a single '/' between, unless this is empty or already ends with a separator. */
	FString& operator/=(const TCHAR* Str);
	FString& operator/=(const FString& Str);
	FString& operator/=(FStringView Str);

	void InsertAt(int32 Index, TCHAR Character);
	void InsertAt(int32 Index, const FString& Characters);
	void RemoveAt(int32 Index, int32 Count = 1, bool bAllowShrinking = true);

	// Comparison

	[[nodiscard]] bool Equals(const FString& Other, ESearchCase::Type SearchCase = ESearchCase::CaseSensitive) const;
	[[nodiscard]] int32 Compare(const FString& Other, ESearchCase::Type SearchCase = ESearchCase::CaseSensitive) const;

	// Searching; these ignore case unless told otherwise.

	[[nodiscard]] int32 Find(const TCHAR* SubStr, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase,
		ESearchDir::Type SearchDir = ESearchDir::FromStart, int32 StartPosition = INDEX_NONE) const;
	[[nodiscard]] int32 Find(const FString& SubStr, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase,
		ESearchDir::Type SearchDir = ESearchDir::FromStart, int32 StartPosition = INDEX_NONE) const;
	[[nodiscard]] int32 Find(FStringView SubStr, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase,
		ESearchDir::Type SearchDir = ESearchDir::FromStart, int32 StartPosition = INDEX_NONE) const;

	[[nodiscard]] bool Contains(const TCHAR* SubStr, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase,
		ESearchDir::Type SearchDir = ESearchDir::FromStart) const
	{
		// Find runs from its default StartPosition in the given direction; any index it returns
		// counts as found.
		return Find(SubStr, SearchCase, SearchDir) != INDEX_NONE;
	}

	[[nodiscard]] bool Contains(const FString& SubStr, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase,
		ESearchDir::Type SearchDir = ESearchDir::FromStart) const
	{
		return Find(SubStr, SearchCase, SearchDir) != INDEX_NONE;
	}

	[[nodiscard]] bool Contains(FStringView SubStr, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase,
		ESearchDir::Type SearchDir = ESearchDir::FromStart) const
	{
		return Find(SubStr, SearchCase, SearchDir) != INDEX_NONE;
	}

	bool FindChar(TCHAR InChar, int32& Index) const;
	bool FindLastChar(TCHAR InChar, int32& Index) const;

	template <typename Predicate>
	[[nodiscard]] int32 FindLastCharByPredicate(Predicate Pred, int32 Count) const
	{
		// Searches only the first Count characters, scanning backward. In "a/b/c" with a test for
		// '/', Count 3 looks at indices 2 and 1 and returns 1, while Count 5 returns 3.
		check(Count >= 0 && Count <= Len());
		for (int32 Index = Count - 1; Index >= 0; --Index)
		{
			if (Pred(Data.GetData()[Index]))
			{
				return Index;
			}
		}
		return INDEX_NONE;
	}

	template <typename Predicate>
	[[nodiscard]] int32 FindLastCharByPredicate(Predicate Pred) const
	{
		// Searches the whole string.
		return FindLastCharByPredicate(Pred, Len());
	}

	/** An empty prefix or suffix never matches, as in the engine. */
	[[nodiscard]] bool StartsWith(const TCHAR* InPrefix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const;
	[[nodiscard]] bool StartsWith(const FString& InPrefix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const;
	[[nodiscard]] bool StartsWith(FStringView InPrefix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const;
	[[nodiscard]] bool EndsWith(const TCHAR* InSuffix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const;
	[[nodiscard]] bool EndsWith(const FString& InSuffix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const;
	[[nodiscard]] bool EndsWith(FStringView InSuffix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const;

	bool RemoveFromStart(const TCHAR* InPrefix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase);
	bool RemoveFromStart(const FString& InPrefix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase);
	bool RemoveFromStart(FStringView InPrefix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase);
	bool RemoveFromEnd(const TCHAR* InSuffix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase);
	bool RemoveFromEnd(const FString& InSuffix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase);
	bool RemoveFromEnd(FStringView InSuffix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase);

	/** '*' matches any run, '?' one character. */
	[[nodiscard]] bool MatchesWildcard(const TCHAR* Wildcard, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const;
	[[nodiscard]] bool MatchesWildcard(const FString& Wildcard, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const
	{
		// Passes the wildcard's characters, which are "" when it is empty.
		return MatchesWildcard(*Wildcard, SearchCase);
	}

	// Substrings; counts out of range are clamped.

	[[nodiscard]] FString Left(int32 Count) const;
	[[nodiscard]] FString LeftChop(int32 Count) const;
	[[nodiscard]] FString Right(int32 Count) const;
	[[nodiscard]] FString RightChop(int32 Count) const;
	[[nodiscard]] FString Mid(int32 Start, int32 Count = INT32_MAX) const;
	void LeftInline(int32 Count, bool bAllowShrinking = true);
	void LeftChopInline(int32 Count, bool bAllowShrinking = true);
	void RightInline(int32 Count, bool bAllowShrinking = true);
	void RightChopInline(int32 Count, bool bAllowShrinking = true);
	void MidInline(int32 Start, int32 Count = INT32_MAX, bool bAllowShrinking = true);

	// Trimming

	[[nodiscard]] FString TrimStart() const&;
	[[nodiscard]] FString TrimStart() &&;
	[[nodiscard]] FString TrimEnd() const&;
	[[nodiscard]] FString TrimEnd() &&;
	[[nodiscard]] FString TrimStartAndEnd() const&;
	[[nodiscard]] FString TrimStartAndEnd() &&;
	void TrimStartInline();
	void TrimEndInline();
	void TrimStartAndEndInline();
	/** Removes at most one CharacterToTrim from each end. */
	[[nodiscard]] FString TrimChar(const TCHAR CharacterToTrim, bool* bCharRemoved = nullptr) const;
	void TrimCharInline(const TCHAR CharacterToTrim, bool* bCharRemoved);
	[[nodiscard]] FString TrimQuotes(bool* bQuotesRemoved = nullptr) const;
	void TrimQuotesInline(bool* bQuotesRemoved = nullptr);
	/** Drops everything from the first embedded zero on. */
	void TrimToNullTerminator();

	// Case

	[[nodiscard]] FString ToUpper() const&;
	[[nodiscard]] FString ToUpper() &&;
	void ToUpperInline();
	[[nodiscard]] FString ToLower() const&;
	[[nodiscard]] FString ToLower() &&;
	void ToLowerInline();

	[[nodiscard]] FString LeftPad(int32 ChCount) const;
	[[nodiscard]] FString RightPad(int32 ChCount) const;

	// Replacing: all occurrences, left to right, without rescanning what was inserted.

	[[nodiscard]] FString Replace(const TCHAR* From, const TCHAR* To, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const&;
	[[nodiscard]] FString Replace(const TCHAR* From, const TCHAR* To, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) &&;
	int32 ReplaceInline(const TCHAR* SearchText, const TCHAR* ReplacementText, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase);
	void ReplaceCharInline(const TCHAR SearchChar, const TCHAR ReplacementChar, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase);
	[[nodiscard]] FString ReplaceQuotesWithEscapedQuotes() const&;
	void ReplaceCharWithEscapedCharInline(const TArray<TCHAR>* ParmCharsToReplace = nullptr);
	[[nodiscard]] FString ReplaceCharWithEscapedChar(const TArray<TCHAR>* ParmCharsToReplace = nullptr) const&;
	void ReplaceEscapedCharWithCharInline(const TArray<TCHAR>* ParmCharsToReplace = nullptr);
	[[nodiscard]] FString ReplaceEscapedCharWithChar(const TArray<TCHAR>* ParmCharsToReplace = nullptr) const&;
	[[nodiscard]] FString ConvertTabsToSpaces(const int32 InSpacesPerTab) const;

	// Splitting

	/** Splits at the first (or last) InS; false, with the outputs untouched, when InS is absent. */
	bool Split(const FString& InS, FString* LeftS, FString* RightS, ESearchCase::Type SearchCase,
		ESearchDir::Type SearchDir = ESearchDir::FromStart) const;
	bool Split(const FString& InS, FString* LeftS, FString* RightS) const
	{
		// Ignores case and searches from the start.
		return Split(InS, LeftS, RightS, ESearchCase::IgnoreCase);
	}

	/** Resets OutArray; the delimiter match is case-sensitive. Returns the number of pieces. */
	int32 ParseIntoArray(TArray<FString>& OutArray, const TCHAR* pchDelim, bool InCullEmpty = true) const;
	int32 ParseIntoArray(TArray<FString>& OutArray, const TCHAR* const* DelimArray, int32 NumDelims, bool InCullEmpty = true) const;
	/** Splits at white space (and pchExtraDelim); empty pieces are always dropped. */
	int32 ParseIntoArrayWS(TArray<FString>& OutArray, const TCHAR* pchExtraDelim = nullptr, bool InCullEmpty = true) const;
	/** Splits at CR LF, CR and LF. */
	int32 ParseIntoArrayLines(TArray<FString>& OutArray, bool InCullEmpty = true) const;
	static int32 CullArray(TArray<FString>* InArray);

	[[nodiscard]] FString Reverse() const&;
	void ReverseString();

	// Numbers and characters

	[[nodiscard]] bool IsNumeric() const;
	[[nodiscard]] bool ToBool() const;
	[[nodiscard]] static FString FromInt(int32 Num);
	/** Plain decimal with trailing zeros dropped down to InMinFractionalDigits ("1.5", "2.0"). */
	[[nodiscard]] static FString SanitizeFloat(double InFloat, const int32 InMinFractionalDigits = 1);
	/** Decimal with ',' between groups of three digits. */
	[[nodiscard]] static FString FormatAsNumber(int32 InNumber);
	[[nodiscard]] static FString Chr(TCHAR Ch);
	[[nodiscard]] static FString ChrN(int32 NumCharacters, TCHAR Char);
	[[nodiscard]] static FString ToHexBlob(const uint8* SrcBuffer, const uint32 SrcSize);
	static bool FromHexBlob(const TCHAR* Source, uint8* DestBuffer, const uint32 DestSize);

	/** C printf on TCHAR: %s takes a TCHAR*; %d %i %u %x %X %c %f %e %g %p %%, widths, precision, '-' '0' '+' ' ' '#', h/l/ll/z. */
	template <typename FmtType, typename... Types>
	[[nodiscard]] static FString Printf(const FmtType& Fmt, Types... Args)
	{
		static_assert(UE::Core::Private::IsTCharFormat<FmtType>(), "Formatting string must be a TCHAR array or pointer.");
		static_assert((UE::Core::Private::TIsValidFormatArg<Types>::Value && ...), "Invalid argument(s) passed to Printf: pass *Str for strings.");
		FString Result;
		// Packs the array and the count as Appendf does: one spare element, with the count leaving
		// it out.
		const UE::Core::Private::FFormatArg FormatArgs[sizeof...(Args) + 1] = {UE::Core::Private::MakeFormatArg(Args)...};
		UE::Core::Private::AppendFormatted(Result, static_cast<const TCHAR*>(Fmt), FormatArgs, static_cast<int32>(sizeof...(Args)));
		return Result;
	}

	template <typename RangeType>
	[[nodiscard]] static FString Join(const RangeType& Range, const TCHAR* Separator)
	{
		FString Result;
		// The separator goes only between elements: joining "a", "b" and "c" with ", " gives "a,
		// b, c", and an empty range gives an empty string. Each element must be something that +=
		// accepts.
		bool bFirst = true;
		for (const auto& Element : Range)
		{
			if (!bFirst)
			{
				Result += Separator;
			}
			bFirst = false;
			Result += Element;
		}
		return Result;
	}

	template <typename RangeType, typename ProjectionType>
	[[nodiscard]] static FString JoinBy(const RangeType& Range, const TCHAR* Separator, ProjectionType Proj)
	{
		FString Result;
		bool bFirst = true;
		for (const auto& Element : Range)
		{
			if (!bFirst)
			{
				Result += Separator;
			}
			bFirst = false;
			// Each element passes through Proj and the result is appended, so Proj must return
			// something that += accepts.
			Result += Proj(Element);
		}
		return Result;
	}

	// Operators

	[[nodiscard]] friend FString operator+(const FString& Lhs, const FString& Rhs)
	{
		// Both operands stay intact, so ConcatFStrings builds a new string from Lhs and Rhs's
		// units.
		return ConcatFStrings(Lhs, *Rhs, Rhs.Len());
	}

	[[nodiscard]] friend FString operator+(FString&& Lhs, const FString& Rhs)
	{
		// Lhs is a temporary, so its buffer is extended and returned.
		Lhs.Append(Rhs);
		return MoveTemp(Lhs);
	}

	[[nodiscard]] friend FString operator+(const FString& Lhs, FString&& Rhs)
	{
		// Only Rhs is a temporary here, so Lhs is inserted at its front and Rhs's buffer is
		// returned.
		Rhs.InsertAt(0, Lhs);
		return MoveTemp(Rhs);
	}

	[[nodiscard]] friend FString operator+(FString&& Lhs, FString&& Rhs)
	{
		// Both are temporaries; Lhs's buffer takes Rhs's units, and Rhs is left to be destroyed.
		Lhs.Append(Rhs);
		return MoveTemp(Lhs);
	}

	[[nodiscard]] friend FString operator+(const FString& Lhs, const TCHAR* Rhs)
	{
		// Measures Rhs with Strlen before concatenating.
		return ConcatFStrings(Lhs, Rhs, TCString<TCHAR>::Strlen(Rhs));
	}

	[[nodiscard]] friend FString operator+(FString&& Lhs, const TCHAR* Rhs)
	{
		Lhs.Append(Rhs);
		return MoveTemp(Lhs);
	}

	[[nodiscard]] friend FString operator+(const TCHAR* Lhs, const FString& Rhs)
	{
		FString Result;
		// Reserves the total length first, then appends both parts in order.
		Result.Reserve(TCString<TCHAR>::Strlen(Lhs) + Rhs.Len());
		Result.Append(Lhs);
		Result.Append(Rhs);
		return Result;
	}

	[[nodiscard]] friend FString operator+(const TCHAR* Lhs, FString&& Rhs)
	{
		// Wraps the pointer in an FString because InsertAt takes a string; the result reuses Rhs's
		// buffer.
		Rhs.InsertAt(0, FString(Lhs));
		return MoveTemp(Rhs);
	}

	[[nodiscard]] friend FString operator/(const FString& Lhs, const TCHAR* Rhs)
	{
		// Copies Lhs, then applies /= so that the single-separator rule holds: "a/" / "b" gives
		// "a/b".
		FString Result(Lhs);
		Result /= Rhs;
		return Result;
	}

	[[nodiscard]] friend FString operator/(FString&& Lhs, const TCHAR* Rhs)
	{
		// Appends the path in place on the temporary.
		Lhs /= Rhs;
		return MoveTemp(Lhs);
	}

	[[nodiscard]] friend FString operator/(const FString& Lhs, const FString& Rhs)
	{
		FString Result(Lhs);
		Result /= Rhs;
		return Result;
	}

	[[nodiscard]] friend FString operator/(FString&& Lhs, const FString& Rhs)
	{
		Lhs /= Rhs;
		return MoveTemp(Lhs);
	}

	[[nodiscard]] friend FString operator/(const TCHAR* Lhs, const FString& Rhs)
	{
		// Builds a string from the pointer first, so the separator rule is judged on Lhs's text.
		FString Result(Lhs);
		Result /= Rhs;
		return Result;
	}

	// Case-insensitive, like the engine's; two empty strings are equal.
	[[nodiscard]] friend bool operator==(const FString& Lhs, const FString& Rhs)
	{
		// Checks lengths first, which skips Stricmp when they differ.
		return Lhs.Len() == Rhs.Len() && TCString<TCHAR>::Stricmp(*Lhs, *Rhs) == 0;
	}

	[[nodiscard]] friend bool operator==(const FString& Lhs, const TCHAR* Rhs)
	{
		// Treats a null Rhs as the empty string, so an empty FString equals nullptr.
		return TCString<TCHAR>::Stricmp(*Lhs, Rhs ? Rhs : TEXT("")) == 0;
	}

	[[nodiscard]] friend bool operator<(const FString& Lhs, const FString& Rhs)
	{
		// Orders by Stricmp, which ignores case, so "abc" < "ABD" is true.
		return TCString<TCHAR>::Stricmp(*Lhs, *Rhs) < 0;
	}

	[[nodiscard]] friend bool operator<(const FString& Lhs, const TCHAR* Rhs)
	{
		return TCString<TCHAR>::Stricmp(*Lhs, Rhs) < 0;
	}

	[[nodiscard]] friend bool operator<(const TCHAR* Lhs, const FString& Rhs)
	{
		return TCString<TCHAR>::Stricmp(Lhs, *Rhs) < 0;
	}

	[[nodiscard]] friend bool operator>(const FString& Lhs, const FString& Rhs)
	{
		// The remaining relational operators follow the same pattern, taking Stricmp's sign with
		// either side given as a raw pointer.
		return TCString<TCHAR>::Stricmp(*Lhs, *Rhs) > 0;
	}

	[[nodiscard]] friend bool operator>(const FString& Lhs, const TCHAR* Rhs)
	{
		return TCString<TCHAR>::Stricmp(*Lhs, Rhs) > 0;
	}

	[[nodiscard]] friend bool operator>(const TCHAR* Lhs, const FString& Rhs)
	{
		return TCString<TCHAR>::Stricmp(Lhs, *Rhs) > 0;
	}

	[[nodiscard]] friend bool operator<=(const FString& Lhs, const FString& Rhs)
	{
		return TCString<TCHAR>::Stricmp(*Lhs, *Rhs) <= 0;
	}

	[[nodiscard]] friend bool operator<=(const FString& Lhs, const TCHAR* Rhs)
	{
		return TCString<TCHAR>::Stricmp(*Lhs, Rhs) <= 0;
	}

	[[nodiscard]] friend bool operator<=(const TCHAR* Lhs, const FString& Rhs)
	{
		return TCString<TCHAR>::Stricmp(Lhs, *Rhs) <= 0;
	}

	[[nodiscard]] friend bool operator>=(const FString& Lhs, const FString& Rhs)
	{
		return TCString<TCHAR>::Stricmp(*Lhs, *Rhs) >= 0;
	}

	[[nodiscard]] friend bool operator>=(const FString& Lhs, const TCHAR* Rhs)
	{
		return TCString<TCHAR>::Stricmp(*Lhs, Rhs) >= 0;
	}

	[[nodiscard]] friend bool operator>=(const TCHAR* Lhs, const FString& Rhs)
	{
		return TCString<TCHAR>::Stricmp(Lhs, *Rhs) >= 0;
	}

	/** Case-insensitive, to agree with ==. */
	friend CORE_API uint32 GetTypeHash(const FString& S);

private:
	// Called by the copying operator+ overloads with Rhs's length already known.
	static FString ConcatFStrings(const FString& Lhs, const TCHAR* Rhs, int32 RhsLen);

	// Either empty or ending in a single zero terminator; Len, IsEmpty and end rely on that.
	DataType Data;
};

template <>
struct TIsContiguousContainer<FString>
{
	static constexpr bool Value = true;
};

[[nodiscard]] FORCEINLINE TCHAR* GetData(FString& String)
{
	// Points at the first character. Together with GetNum below, a view over an FString covers its
	// Len() units and leaves out the terminator, so "abc" views as 3 units.
	return String.GetCharArray().GetData();
}

[[nodiscard]] FORCEINLINE const TCHAR* GetData(const FString& String)
{
	return String.GetCharArray().GetData();
}

[[nodiscard]] FORCEINLINE int32 GetNum(const FString& String)
{
	return String.Len();
}

[[nodiscard]] FORCEINLINE const TCHAR* ToCStr(const FString& String)
{
	// Never null, because operator* returns an empty literal for an empty string.
	return *String;
}

// Hex helpers

[[nodiscard]] inline TCHAR NibbleToTChar(uint8 Num)
{
	// Expects a value from 0 to 15: 7 gives '7', and 11 gives 'A' + 1 = 'B'; letters come out in
	// upper case.
	return Num > 9 ? static_cast<TCHAR>(TEXT('A') + (Num - 10)) : static_cast<TCHAR>(TEXT('0') + Num);
}

[[nodiscard]] inline bool CheckTCharIsHex(const TCHAR Char)
{
	return FChar::IsHexDigit(Char);
}

[[nodiscard]] inline uint8 TCharToNibble(const TCHAR Hex)
{
	// Accepts both letter cases: '7' gives 7, and both 'c' and 'C' give 12.
	if (Hex >= TEXT('0') && Hex <= TEXT('9'))
	{
		return static_cast<uint8>(Hex - TEXT('0'));
	}
	if (Hex >= TEXT('A') && Hex <= TEXT('F'))
	{
		return static_cast<uint8>(Hex - TEXT('A') + 10);
	}
	if (Hex >= TEXT('a') && Hex <= TEXT('f'))
	{
		return static_cast<uint8>(Hex - TEXT('a') + 10);
	}
	// Any other character fails the check; if execution continues, the result is 0.
	checkf(false, TEXT("'%c' is not a valid hexadecimal digit"), Hex);
	return 0;
}

/** Upper-case hex, two characters per byte, appended to Out. */
CORE_API void BytesToHex(const uint8* Bytes, int32 NumBytes, FString& Out);
// Returns a new string instead of appending to one.
[[nodiscard]] CORE_API FString BytesToHex(const uint8* Bytes, int32 NumBytes);
/** Returns the number of bytes written; an odd-length string takes its first digit as a lone nibble. */
CORE_API int32 HexToBytes(const FString& HexString, uint8* OutBytes);

// Lex: conversion of simple values to and from strings.

[[nodiscard]] inline FString LexToString(const FString& Value)
{
	return Value;
}

[[nodiscard]] inline FString LexToString(FString&& Value)
{
	// Moves the temporary into the result.
	return MoveTemp(Value);
}

[[nodiscard]] inline FString LexToString(const TCHAR* Value)
{
	return FString(Value);
}

[[nodiscard]] inline FString LexToString(bool Value)
{
	// Always the lower-case text "true" or "false".
	return Value ? FString(TEXT("true")) : FString(TEXT("false"));
}

[[nodiscard]] inline FString LexToString(float Value)
{
	// Widens to double and formats with SanitizeFloat, so 1.5f gives "1.5".
	return FString::SanitizeFloat(Value);
}

[[nodiscard]] inline FString LexToString(double Value)
{
	return FString::SanitizeFloat(Value);
}

template <typename T>
	requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
[[nodiscard]] FString LexToString(T Value)
{
	// Every integer width goes through the 64-bit %lld or %llu conversion, so uint8 200 prints as
	// "200" and character types print as numbers.
	if constexpr (std::is_signed_v<T>)
	{
		return FString::Printf(TEXT("%lld"), static_cast<long long>(Value));
	}
	else
	{
		return FString::Printf(TEXT("%llu"), static_cast<unsigned long long>(Value));
	}
}

[[nodiscard]] inline FString LexToSanitizedString(double Value)
{
	return FString::SanitizeFloat(Value);
}

inline void LexFromString(FString& OutValue, const TCHAR* Buffer)
{
	// Copies the text as it is.
	OutValue = Buffer;
}

inline void LexFromString(bool& OutValue, const TCHAR* Buffer)
{
	// FCString::ToBool decides which texts count as true.
	OutValue = FCString::ToBool(Buffer);
}

inline void LexFromString(float& OutValue, const TCHAR* Buffer)
{
	OutValue = FCString::Atof(Buffer);
}

inline void LexFromString(double& OutValue, const TCHAR* Buffer)
{
	OutValue = FCString::Atod(Buffer);
}

template <typename T>
	requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
void LexFromString(T& OutValue, const TCHAR* Buffer)
{
	// Parses as 64-bit, then narrows with a cast, so a value outside T wraps to T's width instead
	// of being rejected; LexTryParseString rejects it instead.
	if constexpr (std::is_signed_v<T>)
	{
		OutValue = static_cast<T>(FCString::Atoi64(Buffer));
	}
	else
	{
		OutValue = static_cast<T>(FCString::Strtoui64(Buffer, nullptr, 10));
	}
}

namespace UE::Core::Private
{
	CORE_API bool TryParseInteger(const TCHAR* Buffer, int64& OutValue, bool bUnsigned);
	CORE_API bool TryParseDouble(const TCHAR* Buffer, double& OutValue);
}

/** True when the whole of Buffer (surrounding white space aside) is a number that fits T. */
template <typename T>
	requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
bool LexTryParseString(T& OutValue, const TCHAR* Buffer)
{
	if constexpr (std::is_floating_point_v<T>)
	{
		// Floats and doubles both parse as double, and the result is then narrowed to T.
		double Parsed = 0.0;
		if (!UE::Core::Private::TryParseDouble(Buffer, Parsed))
		{
			return false;
		}
		OutValue = static_cast<T>(Parsed);
		return true;
	}
	else
	{
		int64 Parsed = 0;
		// Integers parse into int64, and bUnsigned tells the parser whether T is unsigned.
		if (!UE::Core::Private::TryParseInteger(Buffer, Parsed, std::is_unsigned_v<T>))
		{
			return false;
		}
		if constexpr (sizeof(T) < sizeof(int64))
		{
			// Types narrower than 64 bits are range-checked here: an int8 from "200" parses as
			// 200, exceeds 127, and returns false with OutValue untouched.
			if (Parsed < static_cast<int64>(std::numeric_limits<T>::min()) || Parsed > static_cast<int64>(std::numeric_limits<T>::max()))
			{
				return false;
			}
		}
		OutValue = static_cast<T>(Parsed);
		return true;
	}
}

inline bool LexTryParseString(bool& OutValue, const TCHAR* Buffer)
{
	// Every text yields some bool, so this never fails.
	OutValue = FCString::ToBool(Buffer);
	return true;
}

inline bool LexTryParseString(FString& OutValue, const TCHAR* Buffer)
{
	// Any text is a valid string, so this always succeeds.
	OutValue = Buffer;
	return true;
}

namespace Lex
{
	template <typename T>
	[[nodiscard]] FString ToString(const T& Value)
	{
		// Calls LexToString unqualified, so argument-dependent lookup also finds overloads
		// declared beside the argument's own type.
		return LexToString(Value);
	}

	template <typename T>
	void FromString(T& OutValue, const TCHAR* Buffer)
	{
		// Uses the same unqualified lookup for LexFromString.
		LexFromString(OutValue, Buffer);
	}

	template <typename T>
	bool TryParseString(T& OutValue, const TCHAR* Buffer)
	{
		// Uses the same unqualified lookup for LexTryParseString.
		return LexTryParseString(OutValue, Buffer);
	}
}
