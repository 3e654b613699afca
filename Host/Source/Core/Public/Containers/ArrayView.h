/*
 * Builds and queries a view that pairs an element pointer with an int32 count and owns nothing, so
 * the viewed elements must outlive it. A view comes from a pointer and count, from any range whose
 * GetData and GetNum lookups resolve, or from a view of a convertible element type. operator[]
 * checks the index, Slice checks its bounds, and Left, Right, Mid and the chop methods clamp their
 * arguments and return narrower views of the same memory. The free GetData and GetNum overloads
 * and the contiguity trait let a view itself act as a range, and the MakeArrayView overloads
 * deduce the element type from their argument.
 */
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Containers/ContainersFwd.h"
#include "Templates/UnrealTemplate.h"

#include <algorithm>
#include <initializer_list>
#include <type_traits>

namespace UE::Core::Private::ArrayView
{
	/* These wrappers call GetData and GetNum unqualified, so argument-dependent lookup can find
	   overloads declared beside the range type; the constraint below uses them to test whether a
	   range qualifies. */
	template <typename RangeType>
	auto RangeData(RangeType& Range) -> decltype(GetData(Range))
	{
		return GetData(Range);
	}

	template <typename RangeType>
	auto RangeNum(RangeType& Range) -> decltype(GetNum(Range))
	{
		return GetNum(Range);
	}
}

/** A non-owning view of contiguous elements (a TArray, a C array, a pointer and count). */
template <typename InElementType>
class TArrayView
{
public:
	using ElementType = InElementType;
	using SizeType = int32;

	constexpr TArrayView() = default;

	constexpr TArrayView(ElementType* InData, SizeType InCount)
		: DataPtr(InData)
		, ArrayNum(InCount)
	{
		/* Only a negative count is rejected, so a null pointer with a zero count is a valid empty
		   view. */
		check(InCount >= 0);
	}

	/** Any contiguous container whose elements convert: TArray<T>, TArray<T> for a const view, T[N]. */
	template <typename RangeType>
		requires(!std::is_same_v<std::remove_cvref_t<RangeType>, TArrayView>
			&& requires(RangeType& Range) {
				{ UE::Core::Private::ArrayView::RangeData(Range) } -> std::convertible_to<ElementType*>;
				/* Excluding TArrayView itself leaves copies to the implicit copy constructor.
				   Ranges lacking either lookup drop out of overload resolution, and the count is
				   narrowed to int32 with static_cast. */
				UE::Core::Private::ArrayView::RangeNum(Range);
			})
	constexpr TArrayView(RangeType&& Range)
		: DataPtr(UE::Core::Private::ArrayView::RangeData(Range))
		, ArrayNum(static_cast<SizeType>(UE::Core::Private::ArrayView::RangeNum(Range)))
	{
	}

	/* Testing array-pointer convertibility allows T to const T but rejects derived to base, where
	   stepping through a base-type view would use the wrong element size. */
	template <typename OtherElementType>
		requires(!std::is_same_v<OtherElementType, ElementType> && std::is_convertible_v<OtherElementType (*)[], ElementType (*)[]>)
	constexpr TArrayView(const TArrayView<OtherElementType>& Other)
		: DataPtr(Other.GetData())
		, ArrayNum(Other.Num())
	{
	}

	[[nodiscard]] constexpr ElementType* GetData() const
	{
		return DataPtr;
	}

	[[nodiscard]] constexpr SizeType Num() const
	{
		return ArrayNum;
	}

	[[nodiscard]] constexpr bool IsEmpty() const
	{
		return ArrayNum == 0;
	}

	[[nodiscard]] constexpr bool IsValidIndex(SizeType Index) const
	{
		return Index >= 0 && Index < ArrayNum;
	}

	[[nodiscard]] static constexpr SIZE_T GetTypeSize()
	{
		return sizeof(ElementType);
	}

	[[nodiscard]] constexpr ElementType& operator[](SizeType Index) const
	{
		checkf(IsValidIndex(Index), TEXT("Array view index out of bounds"));
		return DataPtr[Index];
	}

	[[nodiscard]] constexpr ElementType& Last(SizeType IndexFromTheEnd = 0) const
	{
		/* Last(0) is the final element, and Last(1) on five elements reads index 3; on an empty
		   view the index is -1 and operator[] fails its check. */
		return (*this)[ArrayNum - IndexFromTheEnd - 1];
	}

	[[nodiscard]] constexpr TArrayView Slice(SizeType Index, SizeType InNum) const
	{
		/* Unlike Left, Right, Mid and the chop methods, Slice does not clamp: out-of-range
		   arguments fail the check. */
		check(Index >= 0 && InNum >= 0 && Index + InNum <= ArrayNum);
		return TArrayView(DataPtr + Index, InNum);
	}

	[[nodiscard]] constexpr TArrayView Left(SizeType Count) const
	{
		return TArrayView(DataPtr, std::clamp(Count, 0, ArrayNum));
	}

	[[nodiscard]] constexpr TArrayView LeftChop(SizeType Count) const
	{
		/* With five elements, LeftChop(2) keeps 3, LeftChop(7) keeps 0, and a negative count
		   clamps to all 5. */
		return TArrayView(DataPtr, std::clamp(ArrayNum - Count, 0, ArrayNum));
	}

	[[nodiscard]] constexpr TArrayView Right(SizeType Count) const
	{
		const SizeType Kept = std::clamp(Count, 0, ArrayNum);
		/* Right(2) on five elements starts at offset 3 and keeps 2. */
		return TArrayView(DataPtr + ArrayNum - Kept, Kept);
	}

	[[nodiscard]] constexpr TArrayView RightChop(SizeType Count) const
	{
		const SizeType Skipped = std::clamp(Count, 0, ArrayNum);
		return TArrayView(DataPtr + Skipped, ArrayNum - Skipped);
	}

	[[nodiscard]] constexpr TArrayView Mid(SizeType Index, SizeType Count = INT32_MAX) const
	{
		/* The arithmetic is in int64 so that Index plus the default INT32_MAX count cannot
		   overflow. A negative Count counts as zero, and To is never below From. On five elements,
		   Mid(3) gives From 3, To 5, two elements, and Mid(-2, 4) gives From 0, To 2. */
		const int64 From = std::clamp<int64>(Index, 0, ArrayNum);
		const int64 To = std::clamp<int64>(static_cast<int64>(Index) + std::max(Count, 0), From, ArrayNum);
		return TArrayView(DataPtr + From, static_cast<SizeType>(To - From));
	}

	template <typename ComparisonType>
	[[nodiscard]] SizeType Find(const ComparisonType& Item) const
	{
		for (SizeType Index = 0; Index < ArrayNum; ++Index)
		{
			/* The search is linear and uses the element's operator== against Item, returning the
			   first match. */
			if (DataPtr[Index] == Item)
			{
				return Index;
			}
		}
		return INDEX_NONE;
	}

	template <typename ComparisonType>
	[[nodiscard]] bool Contains(const ComparisonType& Item) const
	{
		return Find(Item) != INDEX_NONE;
	}

	template <typename Predicate>
	[[nodiscard]] ElementType* FindByPredicate(Predicate Pred) const
	{
		for (SizeType Index = 0; Index < ArrayNum; ++Index)
		{
			if (Pred(DataPtr[Index]))
			{
				return DataPtr + Index;
			}
		}
		return nullptr;
	}

	template <typename Predicate>
	[[nodiscard]] SizeType IndexOfByPredicate(Predicate Pred) const
	{
		const ElementType* Found = FindByPredicate(Pred);
		/* The index is the distance from the start to the element FindByPredicate returned. */
		return Found ? static_cast<SizeType>(Found - DataPtr) : INDEX_NONE;
	}

	/* Raw pointers serve as iterators, which lets range-based for loops walk the view. */
	constexpr ElementType* begin() const
	{
		return DataPtr;
	}

	constexpr ElementType* end() const
	{
		return DataPtr + ArrayNum;
	}

private:
	ElementType* DataPtr = nullptr;
	SizeType ArrayNum = 0;
};

template <typename ElementType>
struct TIsContiguousContainer<TArrayView<ElementType>>
{
	static constexpr bool Value = true;
};

template <typename ElementType>
[[nodiscard]] constexpr ElementType* GetData(TArrayView<ElementType> View)
{
	return View.GetData();
}

template <typename ElementType>
[[nodiscard]] constexpr int32 GetNum(TArrayView<ElementType> View)
{
	return View.Num();
}

template <typename ElementType>
[[nodiscard]] constexpr TArrayView<ElementType> MakeArrayView(ElementType* Pointer, int32 Size)
{
	return TArrayView<ElementType>(Pointer, Size);
}

template <typename ElementType, typename AllocatorType>
[[nodiscard]] TArrayView<ElementType> MakeArrayView(TArray<ElementType, AllocatorType>& Array)
{
	return TArrayView<ElementType>(Array.GetData(), Array.Num());
}

/* A const TArray yields a view of const elements, so nothing can be written through it. */
template <typename ElementType, typename AllocatorType>
[[nodiscard]] TArrayView<const ElementType> MakeArrayView(const TArray<ElementType, AllocatorType>& Array)
{
	return TArrayView<const ElementType>(Array.GetData(), Array.Num());
}

template <typename ElementType, SIZE_T N>
[[nodiscard]] constexpr TArrayView<ElementType> MakeArrayView(ElementType (&Array)[N])
{
	return TArrayView<ElementType>(Array, static_cast<int32>(N));
}

template <typename ElementType>
[[nodiscard]] constexpr TArrayView<const ElementType> MakeArrayView(std::initializer_list<ElementType> List)
{
	/* The view points into the list's backing array, which lives only as long as the
	   initializer_list itself. */
	return TArrayView<const ElementType>(List.begin(), static_cast<int32>(List.size()));
}
