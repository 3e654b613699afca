/*
 * Defines a non-owning view of characters as a pointer plus a length in code units, with no
 * terminator required. A view is built from a pointer (measured with Strlen), from a pointer and a
 * length, or from any range whose GetData and GetNum yield characters, such as FString. Slicing
 * clamps its counts and returns new views over the same memory. Trimming, searching and comparing
 * work on the units directly, through one private comparison loop that can lowercase both sides.
 * The free GetData and GetNum at the end let a view itself be read as a character range.
 */
#pragma once

#include "CoreTypes.h"
#include "Containers/StringFwd.h"
#include "Misc/CString.h"
#include "Templates/UnrealTemplate.h"
#include "Templates/UnrealTypeTraits.h"

#include <algorithm>
#include <concepts>
#include <type_traits>

namespace UE::Core::Private::StringView
{
	// These wrappers call GetData and GetNum unqualified, so the constructor's requires clause
	// finds them through argument-dependent lookup. The trailing return types make a range that
	// lacks them fail the constraint instead of breaking the build.
	template <typename RangeType>
	auto RangeData(const RangeType& Range) -> decltype(GetData(Range))
	{
		return GetData(Range);
	}

	template <typename RangeType>
	auto RangeNum(const RangeType& Range) -> decltype(GetNum(Range))
	{
		return GetNum(Range);
	}
}

/** A non-owning, not necessarily terminated view of characters. Must not outlive what it views. */
template <typename CharType>
class TStringView
{
public:
	using ElementType = CharType;
	using ViewType = TStringView<CharType>;

	// Null data and zero size, so IsEmpty is true and begin equals end.
	constexpr TStringView() = default;

	// Measures InData with Strlen; a null pointer gives an empty view.
	constexpr TStringView(const CharType* InData)
		: DataPtr(InData)
		, Size(InData ? TCString<CharType>::Strlen(InData) : 0)
	{
	}

	// Takes InSize as given, so the characters need no terminator and may include zeros.
	constexpr TStringView(const CharType* InData, int32 InSize)
		: DataPtr(InData)
		, Size(InSize)
	{
	}

	/** Views any contiguous range of characters: FString, TArray<TCHAR>, another view. */
	template <typename RangeType>
		requires(!std::is_pointer_v<std::decay_t<RangeType>> && !std::is_array_v<std::remove_cvref_t<RangeType>>
			&& !std::is_same_v<std::remove_cvref_t<RangeType>, TStringView>
			&& requires(const RangeType& Range) {
				{ UE::Core::Private::StringView::RangeData(Range) } -> std::convertible_to<const CharType*>;
				// Pointers and arrays are excluded so that they use the Strlen constructor, and
				// TStringView itself is excluded so that copies use the implicit copy constructor;
				// the range's count is narrowed to int32.
				UE::Core::Private::StringView::RangeNum(Range);
			})
	constexpr TStringView(const RangeType& Range)
		: DataPtr(UE::Core::Private::StringView::RangeData(Range))
		, Size(static_cast<int32>(UE::Core::Private::StringView::RangeNum(Range)))
	{
	}

	[[nodiscard]] constexpr const CharType* GetData() const
	{
		return DataPtr;
	}

	[[nodiscard]] constexpr int32 Len() const
	{
		return Size;
	}

	[[nodiscard]] constexpr bool IsEmpty() const
	{
		return Size == 0;
	}

	[[nodiscard]] constexpr const CharType& operator[](int32 Index) const
	{
		// checkf stops on any index outside [0, Size); the unit at Size cannot be read here, since
		// a view need not be terminated.
		checkf(Index >= 0 && Index < Size, TEXT("String view index out of bounds"));
		return DataPtr[Index];
	}

	[[nodiscard]] constexpr bool IsValidIndex(int32 Index) const
	{
		return Index >= 0 && Index < Size;
	}

	constexpr const CharType* begin() const
	{
		return DataPtr;
	}

	constexpr const CharType* end() const
	{
		return DataPtr + Size;
	}

	// Forgets the viewed memory without touching it.
	void Reset()
	{
		DataPtr = nullptr;
		Size = 0;
	}

	// Slicing; counts out of range are clamped.

	[[nodiscard]] constexpr TStringView Left(int32 Count) const
	{
		// Left(3) of "abcdef" is "abc"; a negative count gives an empty view, and a count past
		// Size gives the whole view.
		return TStringView(DataPtr, std::clamp(Count, 0, Size));
	}

	[[nodiscard]] constexpr TStringView LeftChop(int32 Count) const
	{
		// Drops Count units from the end, so LeftChop(2) of "abcdef" is "abcd"; chopping more than
		// Size leaves an empty view.
		return TStringView(DataPtr, std::clamp(Size - Count, 0, Size));
	}

	[[nodiscard]] constexpr TStringView Right(int32 Count) const
	{
		const int32 Clamped = std::clamp(Count, 0, Size);
		// Starts Clamped units before the end, so Right(2) of "abcdef" starts at index 4 and is
		// "ef".
		return TStringView(DataPtr + Size - Clamped, Clamped);
	}

	[[nodiscard]] constexpr TStringView RightChop(int32 Count) const
	{
		const int32 Clamped = std::clamp(Count, 0, Size);
		// Skips Clamped units from the front, so RightChop(2) of "abcdef" is "cdef".
		return TStringView(DataPtr + Clamped, Size - Clamped);
	}

	[[nodiscard]] constexpr TStringView Mid(int32 Position, int32 Count = INT32_MAX) const
	{
		// Works in int64 so that Position plus the default INT32_MAX count cannot overflow. A
		// negative Position eats into the count: with Size 10, Mid(-2, 5) has Start 0 and Stop
		// clamp(3, 0, 10) = 3, which gives units 0 to 2.
		const int64 Start = std::clamp<int64>(Position, 0, Size);
		const int64 Stop = std::clamp<int64>(static_cast<int64>(Position) + std::max(Count, 0), Start, Size);
		return TStringView(DataPtr + Start, static_cast<int32>(Stop - Start));
	}

	[[nodiscard]] constexpr TStringView SubStr(int32 Position, int32 Count) const
	{
		return Mid(Position, Count);
	}

	// Each Inline form replaces this view with the matching slice.
	void LeftInline(int32 Count)
	{
		*this = Left(Count);
	}

	void LeftChopInline(int32 Count)
	{
		*this = LeftChop(Count);
	}

	void RightInline(int32 Count)
	{
		*this = Right(Count);
	}

	void RightChopInline(int32 Count)
	{
		*this = RightChop(Count);
	}

	void MidInline(int32 Position, int32 Count = INT32_MAX)
	{
		*this = Mid(Position, Count);
	}

	[[nodiscard]] TStringView TrimStart() const
	{
		int32 Start = 0;
		// Stops at the first unit that is not white space or at the end, so a view that is all
		// white space trims to empty.
		while (Start < Size && TChar<CharType>::IsWhitespace(DataPtr[Start]))
		{
			++Start;
		}
		return RightChop(Start);
	}

	[[nodiscard]] TStringView TrimEnd() const
	{
		int32 NewSize = Size;
		// Scans back from the last unit; NewSize counts the units kept.
		while (NewSize > 0 && TChar<CharType>::IsWhitespace(DataPtr[NewSize - 1]))
		{
			--NewSize;
		}
		return Left(NewSize);
	}

	[[nodiscard]] TStringView TrimStartAndEnd() const
	{
		// Trims the front first, then trims the back of the shorter view.
		return TrimStart().TrimEnd();
	}

	// Comparison: Equals/Compare are case-sensitive unless told otherwise; == ignores case, as FString's does.

	[[nodiscard]] bool Equals(TStringView Other, ESearchCase::Type SearchCase = ESearchCase::CaseSensitive) const
	{
		// Sizes are compared first, so views of different lengths are never equal, even when one
		// is a prefix of the other.
		return Size == Other.Size && CompareUnits(DataPtr, Other.DataPtr, Size, SearchCase) == 0;
	}

	[[nodiscard]] int32 Compare(TStringView Other, ESearchCase::Type SearchCase = ESearchCase::CaseSensitive) const
	{
		// Compares the shared prefix, then orders by length: "abc" against "ab" matches for 2
		// units and returns 3 - 2 = 1.
		const int32 Common = std::min(Size, Other.Size);
		const int32 Result = CompareUnits(DataPtr, Other.DataPtr, Common, SearchCase);
		if (Result != 0)
		{
			return Result;
		}
		return Size - Other.Size;
	}

	[[nodiscard]] bool StartsWith(TStringView Prefix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const
	{
		// An empty Prefix matches any view, since zero units are compared.
		return Prefix.Size <= Size && CompareUnits(DataPtr, Prefix.DataPtr, Prefix.Size, SearchCase) == 0;
	}

	[[nodiscard]] bool EndsWith(TStringView Suffix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const
	{
		// Compares the last Suffix.Size units; an empty Suffix matches any view.
		return Suffix.Size <= Size && CompareUnits(DataPtr + Size - Suffix.Size, Suffix.DataPtr, Suffix.Size, SearchCase) == 0;
	}

	[[nodiscard]] int32 Find(TStringView Search, int32 StartPosition = 0, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const
	{
		// A StartPosition past the end clamps to Size, and the loop stops once fewer than
		// Search.Size units remain. An empty Search matches at once and returns the clamped start.
		const int32 Start = std::clamp(StartPosition, 0, Size);
		for (int32 Index = Start; Index + Search.Size <= Size; ++Index)
		{
			if (CompareUnits(DataPtr + Index, Search.DataPtr, Search.Size, SearchCase) == 0)
			{
				return Index;
			}
		}
		return INDEX_NONE;
	}

	[[nodiscard]] bool Contains(TStringView Search, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const
	{
		return Find(Search, 0, SearchCase) != INDEX_NONE;
	}

	bool FindChar(CharType Search, int32& OutIndex) const
	{
		// Compares units exactly, with no case folding, unlike Find.
		for (int32 Index = 0; Index < Size; ++Index)
		{
			if (DataPtr[Index] == Search)
			{
				OutIndex = Index;
				return true;
			}
		}
		// OutIndex is written on both outcomes.
		OutIndex = INDEX_NONE;
		return false;
	}

	bool FindLastChar(CharType Search, int32& OutIndex) const
	{
		// Scans from the end, so it returns the index of the last match.
		for (int32 Index = Size - 1; Index >= 0; --Index)
		{
			if (DataPtr[Index] == Search)
			{
				OutIndex = Index;
				return true;
			}
		}
		OutIndex = INDEX_NONE;
		return false;
	}

	friend bool operator==(TStringView Lhs, TStringView Rhs)
	{
		// Ignores case, so TEXTVIEW("Abc") == TEXTVIEW("aBC") is true; call Equals for a
		// case-sensitive test.
		return Lhs.Equals(Rhs, ESearchCase::IgnoreCase);
	}

	friend bool operator<(TStringView Lhs, TStringView Rhs)
	{
		// Orders by Compare with case ignored, so neither "apple" < "Apple" nor the reverse holds.
		return Lhs.Compare(Rhs, ESearchCase::IgnoreCase) < 0;
	}

private:
	// Compares Count units, lowercasing both sides first for IgnoreCase. It returns 0 when all of
	// them match, and otherwise the difference of the first differing pair after ToUnsigned, whose
	// sign gives the order. Callers must make sure both ranges hold Count units.
	static int32 CompareUnits(const CharType* A, const CharType* B, int32 Count, ESearchCase::Type SearchCase)
	{
		for (int32 Index = 0; Index < Count; ++Index)
		{
			CharType CharA = A[Index];
			CharType CharB = B[Index];
			if (SearchCase == ESearchCase::IgnoreCase)
			{
				CharA = TChar<CharType>::ToLower(CharA);
				CharB = TChar<CharType>::ToLower(CharB);
			}
			if (CharA != CharB)
			{
				return static_cast<int32>(TChar<CharType>::ToUnsigned(CharA)) - static_cast<int32>(TChar<CharType>::ToUnsigned(CharB));
			}
		}
		return 0;
	}

	// Null until set; Size is counted in code units.
	const CharType* DataPtr = nullptr;
	int32 Size = 0;
};

// Marks views as contiguous containers; GetData and GetNum below supply the pointer and the length
// for code that reads ranges through them.
template <typename CharType>
struct TIsContiguousContainer<TStringView<CharType>>
{
	static constexpr bool Value = true;
};

template <typename CharType>
constexpr const CharType* GetData(TStringView<CharType> View)
{
	return View.GetData();
}

template <typename CharType>
constexpr int32 GetNum(TStringView<CharType> View)
{
	return View.Len();
}

// Takes the length from the literal's array size minus its terminator, so no Strlen runs and
// TEXTVIEW("ab") has length 2.
#define TEXTVIEW(str) FStringView(TEXT(str), static_cast<int32>(UE_ARRAY_COUNT(TEXT(str)) - 1))
