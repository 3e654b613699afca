#pragma once

#include "CoreTypes.h"
#include "Containers/ContainerAllocationPolicies.h"
#include "Containers/ContainersFwd.h"
#include "Templates/Less.h"
#include "Templates/Sorting.h"
#include "Templates/TypeHash.h"
#include "Templates/UnrealTemplate.h"
#include "Templates/UnrealTypeTraits.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <initializer_list>
#include <memory>
#include <new>
#include <type_traits>

namespace UE::Core::Private::Array
{
	// Unqualified calls from outside the class so that argument-dependent lookup finds GetData/GetNum.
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

/** Iterator for ranged-for that fails loudly when the array changes size while it is being walked. */
template <typename ElementType, typename SizeType>
class TCheckedPointerIterator
{
public:
	TCheckedPointerIterator(const SizeType& InNum, ElementType* InPtr)
		: Ptr(InPtr)
		, CurrentNum(InNum)
		, InitialNum(InNum)
	{
	}

	ElementType& operator*() const
	{
		return *Ptr;
	}

	ElementType* operator->() const
	{
		return Ptr;
	}

	TCheckedPointerIterator& operator++()
	{
		++Ptr;
		return *this;
	}

	TCheckedPointerIterator& operator--()
	{
		--Ptr;
		return *this;
	}

	friend bool operator!=(const TCheckedPointerIterator& Lhs, const TCheckedPointerIterator& Rhs)
	{
		checkf(Lhs.CurrentNum == Lhs.InitialNum, TEXT("Array has changed during ranged-for iteration!"));
		return Lhs.Ptr != Rhs.Ptr;
	}

	friend bool operator==(const TCheckedPointerIterator& Lhs, const TCheckedPointerIterator& Rhs)
	{
		return !(Lhs != Rhs);
	}

private:
	ElementType* Ptr;
	const SizeType& CurrentNum;
	SizeType InitialNum;
};

/** Index-based iterator with RemoveCurrent, as returned by CreateIterator/CreateConstIterator. */
template <typename ContainerType, typename ElementType, typename SizeType>
class TIndexedContainerIterator
{
public:
	explicit TIndexedContainerIterator(ContainerType& InContainer, SizeType StartIndex = 0)
		: Container(InContainer)
		, Index(StartIndex)
	{
	}

	TIndexedContainerIterator& operator++()
	{
		++Index;
		return *this;
	}

	TIndexedContainerIterator operator++(int)
	{
		TIndexedContainerIterator Tmp(*this);
		++Index;
		return Tmp;
	}

	TIndexedContainerIterator& operator--()
	{
		--Index;
		return *this;
	}

	TIndexedContainerIterator& operator+=(SizeType Offset)
	{
		Index += Offset;
		return *this;
	}

	ElementType& operator*() const
	{
		return Container[Index];
	}

	ElementType* operator->() const
	{
		return &Container[Index];
	}

	explicit operator bool() const
	{
		return Container.IsValidIndex(Index);
	}

	SizeType GetIndex() const
	{
		return Index;
	}

	void Reset()
	{
		Index = 0;
	}

	void SetToEnd()
	{
		Index = Container.Num();
	}

	/** Removes the current element; the next ++ visits the element that followed it. */
	void RemoveCurrent()
	{
		Container.RemoveAt(Index);
		--Index;
	}

	void RemoveCurrentSwap()
	{
		Container.RemoveAtSwap(Index);
		--Index;
	}

	friend bool operator==(const TIndexedContainerIterator& Lhs, const TIndexedContainerIterator& Rhs)
	{
		return &Lhs.Container == &Rhs.Container && Lhs.Index == Rhs.Index;
	}

	friend bool operator!=(const TIndexedContainerIterator& Lhs, const TIndexedContainerIterator& Rhs)
	{
		return !(Lhs == Rhs);
	}

private:
	ContainerType& Container;
	SizeType Index;
};

/** A growable array of contiguous elements; element types may be move-only. */
template <typename InElementType, typename InAllocatorType>
class TArray
{
	template <typename OtherElementType, typename OtherAllocatorType>
	friend class TArray;

public:
	using ElementType = InElementType;
	using AllocatorType = InAllocatorType;
	using SizeType = typename TAllocatorSizeType<InAllocatorType>::Type;
	using USizeType = std::make_unsigned_t<SizeType>;
	using ElementAllocatorType = InAllocatorType;

	using TIterator = TIndexedContainerIterator<TArray, ElementType, SizeType>;
	using TConstIterator = TIndexedContainerIterator<const TArray, const ElementType, SizeType>;
	using RangedForIteratorType = TCheckedPointerIterator<ElementType, SizeType>;
	using RangedForConstIteratorType = TCheckedPointerIterator<const ElementType, SizeType>;

	TArray() = default;

	TArray(const ElementType* Ptr, SizeType Count)
	{
		check(Count >= 0 && (Ptr != nullptr || Count == 0));
		CopyToEmpty(Ptr, Count, 0);
	}

	TArray(std::initializer_list<ElementType> InitList)
	{
		CopyToEmpty(InitList.begin(), static_cast<SizeType>(InitList.size()), 0);
	}

	TArray(const TArray& Other)
		requires std::is_copy_constructible_v<ElementType>
	{
		CopyToEmpty(Other.Data, Other.ArrayNum, 0);
	}

	TArray(const TArray& Other, SizeType ExtraSlack)
		requires std::is_copy_constructible_v<ElementType>
	{
		CopyToEmpty(Other.Data, Other.ArrayNum, ExtraSlack);
	}

	template <typename OtherElementType, typename OtherAllocator>
		requires std::is_constructible_v<InElementType, const OtherElementType&>
	explicit TArray(const TArray<OtherElementType, OtherAllocator>& Other)
	{
		CopyToEmpty(Other.GetData(), static_cast<SizeType>(Other.Num()), 0);
	}

	TArray(TArray&& Other) noexcept
		: Data(Other.Data)
		, ArrayNum(Other.ArrayNum)
		, ArrayMax(Other.ArrayMax)
	{
		Other.Data = nullptr;
		Other.ArrayNum = 0;
		Other.ArrayMax = 0;
	}

	template <typename OtherAllocator>
		requires(!std::is_same_v<OtherAllocator, InAllocatorType>)
	explicit TArray(TArray<InElementType, OtherAllocator>&& Other) noexcept
		: Data(Other.Data)
		, ArrayNum(static_cast<SizeType>(Other.ArrayNum))
		, ArrayMax(static_cast<SizeType>(Other.ArrayMax))
	{
		Other.Data = nullptr;
		Other.ArrayNum = 0;
		Other.ArrayMax = 0;
	}

	~TArray()
	{
		DestructItems(0, ArrayNum);
		Deallocate(Data, ArrayMax);
	}

	TArray& operator=(std::initializer_list<ElementType> InitList)
	{
		DestructItems(0, ArrayNum);
		ArrayNum = 0;
		CopyToEmpty(InitList.begin(), static_cast<SizeType>(InitList.size()), 0);
		return *this;
	}

	TArray& operator=(const TArray& Other)
		requires std::is_copy_constructible_v<ElementType>
	{
		if (this != &Other)
		{
			DestructItems(0, ArrayNum);
			ArrayNum = 0;
			CopyToEmpty(Other.Data, Other.ArrayNum, 0);
		}
		return *this;
	}

	template <typename OtherAllocator>
		requires(!std::is_same_v<OtherAllocator, InAllocatorType>)
	TArray& operator=(const TArray<ElementType, OtherAllocator>& Other)
	{
		DestructItems(0, ArrayNum);
		ArrayNum = 0;
		CopyToEmpty(Other.GetData(), static_cast<SizeType>(Other.Num()), 0);
		return *this;
	}

	TArray& operator=(TArray&& Other) noexcept
	{
		if (this != &Other)
		{
			DestructItems(0, ArrayNum);
			Deallocate(Data, ArrayMax);
			Data = Other.Data;
			ArrayNum = Other.ArrayNum;
			ArrayMax = Other.ArrayMax;
			Other.Data = nullptr;
			Other.ArrayNum = 0;
			Other.ArrayMax = 0;
		}
		return *this;
	}

	// Size and access

	[[nodiscard]] FORCEINLINE ElementType* GetData()
	{
		return Data;
	}

	[[nodiscard]] FORCEINLINE const ElementType* GetData() const
	{
		return Data;
	}

	[[nodiscard]] static constexpr uint32 GetTypeSize()
	{
		return sizeof(ElementType);
	}

	[[nodiscard]] SIZE_T GetAllocatedSize() const
	{
		return static_cast<SIZE_T>(ArrayMax) * sizeof(ElementType);
	}

	[[nodiscard]] SizeType GetSlack() const
	{
		return ArrayMax - ArrayNum;
	}

	[[nodiscard]] FORCEINLINE SizeType Num() const
	{
		return ArrayNum;
	}

	[[nodiscard]] FORCEINLINE SizeType Max() const
	{
		return ArrayMax;
	}

	[[nodiscard]] FORCEINLINE bool IsEmpty() const
	{
		return ArrayNum == 0;
	}

	[[nodiscard]] FORCEINLINE bool IsValidIndex(SizeType Index) const
	{
		return Index >= 0 && Index < ArrayNum;
	}

	FORCEINLINE void CheckInvariants() const
	{
		check(ArrayNum >= 0 && ArrayMax >= ArrayNum);
	}

	FORCEINLINE void RangeCheck(SizeType Index) const
	{
		checkf(Index >= 0 && Index < ArrayNum, TEXT("Array index out of bounds"));
	}

	[[nodiscard]] FORCEINLINE ElementType& operator[](SizeType Index)
	{
		RangeCheck(Index);
		return Data[Index];
	}

	[[nodiscard]] FORCEINLINE const ElementType& operator[](SizeType Index) const
	{
		RangeCheck(Index);
		return Data[Index];
	}

	[[nodiscard]] ElementType& Last(SizeType IndexFromTheEnd = 0)
	{
		RangeCheck(ArrayNum - IndexFromTheEnd - 1);
		return Data[ArrayNum - IndexFromTheEnd - 1];
	}

	[[nodiscard]] const ElementType& Last(SizeType IndexFromTheEnd = 0) const
	{
		RangeCheck(ArrayNum - IndexFromTheEnd - 1);
		return Data[ArrayNum - IndexFromTheEnd - 1];
	}

	[[nodiscard]] ElementType& Top()
	{
		return Last();
	}

	[[nodiscard]] const ElementType& Top() const
	{
		return Last();
	}

	ElementType Pop(bool bAllowShrinking = true)
	{
		RangeCheck(0);
		ElementType Result = MoveTempIfPossible(Data[ArrayNum - 1]);
		RemoveAt(ArrayNum - 1, 1, bAllowShrinking);
		return Result;
	}

	void Push(ElementType&& Item)
	{
		Add(MoveTempIfPossible(Item));
	}

	void Push(const ElementType& Item)
	{
		Add(Item);
	}

	// Search

	template <typename ComparisonType>
	[[nodiscard]] SizeType IndexOfByKey(const ComparisonType& Key) const
	{
		for (SizeType Index = 0; Index < ArrayNum; ++Index)
		{
			if (Data[Index] == Key)
			{
				return Index;
			}
		}
		return INDEX_NONE;
	}

	template <typename Predicate>
	[[nodiscard]] SizeType IndexOfByPredicate(Predicate Pred) const
	{
		for (SizeType Index = 0; Index < ArrayNum; ++Index)
		{
			if (Pred(Data[Index]))
			{
				return Index;
			}
		}
		return INDEX_NONE;
	}

	[[nodiscard]] SizeType Find(const ElementType& Item) const
	{
		return IndexOfByKey(Item);
	}

	bool Find(const ElementType& Item, SizeType& Index) const
	{
		Index = Find(Item);
		return Index != INDEX_NONE;
	}

	[[nodiscard]] SizeType FindLast(const ElementType& Item) const
	{
		for (SizeType Index = ArrayNum - 1; Index >= 0; --Index)
		{
			if (Data[Index] == Item)
			{
				return Index;
			}
		}
		return INDEX_NONE;
	}

	bool FindLast(const ElementType& Item, SizeType& Index) const
	{
		Index = FindLast(Item);
		return Index != INDEX_NONE;
	}

	template <typename Predicate>
	[[nodiscard]] SizeType FindLastByPredicate(Predicate Pred, SizeType Count) const
	{
		for (SizeType Index = Count - 1; Index >= 0; --Index)
		{
			if (Pred(Data[Index]))
			{
				return Index;
			}
		}
		return INDEX_NONE;
	}

	template <typename Predicate>
	[[nodiscard]] SizeType FindLastByPredicate(Predicate Pred) const
	{
		return FindLastByPredicate(Pred, ArrayNum);
	}

	template <typename KeyType>
	[[nodiscard]] ElementType* FindByKey(const KeyType& Key)
	{
		const SizeType Index = IndexOfByKey(Key);
		return Index == INDEX_NONE ? nullptr : Data + Index;
	}

	template <typename KeyType>
	[[nodiscard]] const ElementType* FindByKey(const KeyType& Key) const
	{
		const SizeType Index = IndexOfByKey(Key);
		return Index == INDEX_NONE ? nullptr : Data + Index;
	}

	template <typename Predicate>
	[[nodiscard]] ElementType* FindByPredicate(Predicate Pred)
	{
		const SizeType Index = IndexOfByPredicate(Pred);
		return Index == INDEX_NONE ? nullptr : Data + Index;
	}

	template <typename Predicate>
	[[nodiscard]] const ElementType* FindByPredicate(Predicate Pred) const
	{
		const SizeType Index = IndexOfByPredicate(Pred);
		return Index == INDEX_NONE ? nullptr : Data + Index;
	}

	template <typename Predicate>
	[[nodiscard]] TArray FilterByPredicate(Predicate Pred) const
	{
		TArray Result;
		for (SizeType Index = 0; Index < ArrayNum; ++Index)
		{
			if (Pred(Data[Index]))
			{
				Result.Add(Data[Index]);
			}
		}
		return Result;
	}

	template <typename ComparisonType>
	[[nodiscard]] bool Contains(const ComparisonType& Item) const
	{
		return IndexOfByKey(Item) != INDEX_NONE;
	}

	template <typename Predicate>
	[[nodiscard]] bool ContainsByPredicate(Predicate Pred) const
	{
		return IndexOfByPredicate(Pred) != INDEX_NONE;
	}

	[[nodiscard]] friend bool operator==(const TArray& Lhs, const TArray& Rhs)
	{
		if (Lhs.ArrayNum != Rhs.ArrayNum)
		{
			return false;
		}
		for (SizeType Index = 0; Index < Lhs.ArrayNum; ++Index)
		{
			if (!(Lhs.Data[Index] == Rhs.Data[Index]))
			{
				return false;
			}
		}
		return true;
	}

	[[nodiscard]] friend bool operator!=(const TArray& Lhs, const TArray& Rhs)
	{
		return !(Lhs == Rhs);
	}

	// Adding

	SizeType AddUninitialized(SizeType Count = 1)
	{
		check(Count >= 0);
		const SizeType OldNum = ArrayNum;
		ReserveForGrowth(OldNum + Count);
		// Engine callers construct into the new slots themselves; types that are not trivial are
		// default-constructed here so that our own destructor pass stays well defined.
		if constexpr (!std::is_trivially_default_constructible_v<ElementType> && std::is_default_constructible_v<ElementType>)
		{
			for (SizeType Index = OldNum; Index < OldNum + Count; ++Index)
			{
				::new (static_cast<void*>(Data + Index)) ElementType();
			}
		}
		ArrayNum = OldNum + Count;
		return OldNum;
	}

	template <typename... ArgsType>
	SizeType Emplace(ArgsType&&... Args)
	{
		return EmplaceIndex(static_cast<ArgsType&&>(Args)...);
	}

	template <typename... ArgsType>
	ElementType& Emplace_GetRef(ArgsType&&... Args)
	{
		const SizeType NewIndex = EmplaceIndex(static_cast<ArgsType&&>(Args)...);
		return Data[NewIndex];
	}

	template <typename... ArgsType>
	void EmplaceAt(SizeType Index, ArgsType&&... Args)
	{
		OpenGap(Index, 1);
		::new (static_cast<void*>(Data + Index)) ElementType(static_cast<ArgsType&&>(Args)...);
	}

	template <typename... ArgsType>
	ElementType& EmplaceAt_GetRef(SizeType Index, ArgsType&&... Args)
	{
		EmplaceAt(Index, static_cast<ArgsType&&>(Args)...);
		return Data[Index];
	}

	SizeType Add(ElementType&& Item)
	{
		return EmplaceIndex(static_cast<ElementType&&>(Item));
	}

	SizeType Add(const ElementType& Item)
	{
		return EmplaceIndex(Item);
	}

	ElementType& Add_GetRef(ElementType&& Item)
	{
		const SizeType NewIndex = EmplaceIndex(static_cast<ElementType&&>(Item));
		return Data[NewIndex];
	}

	ElementType& Add_GetRef(const ElementType& Item)
	{
		const SizeType NewIndex = EmplaceIndex(Item);
		return Data[NewIndex];
	}

	SizeType AddUnique(ElementType&& Item)
	{
		const SizeType Index = Find(Item);
		return Index != INDEX_NONE ? Index : Add(static_cast<ElementType&&>(Item));
	}

	SizeType AddUnique(const ElementType& Item)
	{
		const SizeType Index = Find(Item);
		return Index != INDEX_NONE ? Index : Add(Item);
	}

	SizeType AddDefaulted(SizeType Count = 1)
	{
		check(Count >= 0);
		const SizeType OldNum = ArrayNum;
		ReserveForGrowth(OldNum + Count);
		for (SizeType Index = OldNum; Index < OldNum + Count; ++Index)
		{
			::new (static_cast<void*>(Data + Index)) ElementType();
		}
		ArrayNum = OldNum + Count;
		return OldNum;
	}

	ElementType& AddDefaulted_GetRef()
	{
		const SizeType NewIndex = AddDefaulted(1);
		return Data[NewIndex];
	}

	SizeType AddZeroed(SizeType Count = 1)
	{
		check(Count >= 0);
		const SizeType OldNum = ArrayNum;
		ReserveForGrowth(OldNum + Count);
		ZeroConstruct(OldNum, Count);
		ArrayNum = OldNum + Count;
		return OldNum;
	}

	ElementType& AddZeroed_GetRef()
	{
		const SizeType NewIndex = AddZeroed(1);
		return Data[NewIndex];
	}

	SizeType Insert(ElementType&& Item, SizeType Index)
	{
		OpenGap(Index, 1);
		::new (static_cast<void*>(Data + Index)) ElementType(static_cast<ElementType&&>(Item));
		return Index;
	}

	SizeType Insert(const ElementType& Item, SizeType Index)
	{
		if (IsInside(&Item))
		{
			ElementType Copy(Item);
			return Insert(static_cast<ElementType&&>(Copy), Index);
		}
		OpenGap(Index, 1);
		::new (static_cast<void*>(Data + Index)) ElementType(Item);
		return Index;
	}

	SizeType Insert(const ElementType* Ptr, SizeType Count, SizeType Index)
	{
		check(Ptr != nullptr || Count == 0);
		if (Count > 0 && IsInside(Ptr))
		{
			TArray Copy(Ptr, Count);
			return Insert(Copy.GetData(), Count, Index);
		}
		OpenGap(Index, Count);
		std::uninitialized_copy_n(Ptr, Count, Data + Index);
		return Index;
	}

	SizeType Insert(std::initializer_list<ElementType> InitList, SizeType Index)
	{
		return Insert(InitList.begin(), static_cast<SizeType>(InitList.size()), Index);
	}

	template <typename OtherAllocator>
	SizeType Insert(const TArray<ElementType, OtherAllocator>& Items, SizeType Index)
	{
		return Insert(Items.GetData(), static_cast<SizeType>(Items.Num()), Index);
	}

	SizeType Insert(TArray&& Items, SizeType Index)
	{
		check(&Items != this);
		const SizeType Count = Items.Num();
		OpenGap(Index, Count);
		RelocateItems(Data + Index, Items.Data, Count);
		Items.ArrayNum = 0;
		return Index;
	}

	ElementType& Insert_GetRef(ElementType&& Item, SizeType Index)
	{
		const SizeType NewIndex = Insert(static_cast<ElementType&&>(Item), Index);
		return Data[NewIndex];
	}

	ElementType& Insert_GetRef(const ElementType& Item, SizeType Index)
	{
		const SizeType NewIndex = Insert(Item, Index);
		return Data[NewIndex];
	}

	void InsertUninitialized(SizeType Index, SizeType Count = 1)
	{
		OpenGap(Index, Count);
		if constexpr (!std::is_trivially_default_constructible_v<ElementType> && std::is_default_constructible_v<ElementType>)
		{
			for (SizeType At = Index; At < Index + Count; ++At)
			{
				::new (static_cast<void*>(Data + At)) ElementType();
			}
		}
	}

	void InsertDefaulted(SizeType Index, SizeType Count = 1)
	{
		OpenGap(Index, Count);
		for (SizeType At = Index; At < Index + Count; ++At)
		{
			::new (static_cast<void*>(Data + At)) ElementType();
		}
	}

	ElementType& InsertDefaulted_GetRef(SizeType Index)
	{
		InsertDefaulted(Index, 1);
		return Data[Index];
	}

	void InsertZeroed(SizeType Index, SizeType Count = 1)
	{
		OpenGap(Index, Count);
		ZeroConstruct(Index, Count);
	}

	ElementType& InsertZeroed_GetRef(SizeType Index)
	{
		InsertZeroed(Index, 1);
		return Data[Index];
	}

	template <typename OtherElementType, typename OtherAllocator>
	void Append(const TArray<OtherElementType, OtherAllocator>& Source)
	{
		check(static_cast<const void*>(&Source) != static_cast<const void*>(this));
		AppendRange(Source.GetData(), static_cast<SizeType>(Source.Num()));
	}

	template <typename OtherAllocator>
	void Append(TArray<ElementType, OtherAllocator>&& Source)
	{
		check(static_cast<const void*>(&Source) != static_cast<const void*>(this));
		const SizeType Count = static_cast<SizeType>(Source.Num());
		ReserveForGrowth(ArrayNum + Count);
		RelocateItems(Data + ArrayNum, Source.Data, Count);
		ArrayNum += Count;
		Source.ArrayNum = 0;
	}

	void Append(const ElementType* Ptr, SizeType Count)
	{
		check(Ptr != nullptr || Count == 0);
		AppendRange(Ptr, Count);
	}

	void Append(std::initializer_list<ElementType> InitList)
	{
		AppendRange(InitList.begin(), static_cast<SizeType>(InitList.size()));
	}

	/** Any other contiguous range: array views, C arrays. */
	template <typename RangeType>
		requires(!TIsTArray<std::remove_cvref_t<RangeType>>::Value && requires(RangeType& R) { UE::Core::Private::Array::RangeData(R); UE::Core::Private::Array::RangeNum(R); })
	void Append(RangeType&& Source)
	{
		AppendRange(UE::Core::Private::Array::RangeData(Source), static_cast<SizeType>(UE::Core::Private::Array::RangeNum(Source)));
	}

	TArray& operator+=(TArray&& Other)
	{
		Append(static_cast<TArray&&>(Other));
		return *this;
	}

	TArray& operator+=(const TArray& Other)
	{
		Append(Other);
		return *this;
	}

	TArray& operator+=(std::initializer_list<ElementType> InitList)
	{
		Append(InitList);
		return *this;
	}

	void Init(const ElementType& Element, SizeType Number)
	{
		Empty(Number);
		for (SizeType Index = 0; Index < Number; ++Index)
		{
			::new (static_cast<void*>(Data + Index)) ElementType(Element);
		}
		ArrayNum = Number;
	}

	// Removing

	void RemoveAt(SizeType Index)
	{
		RemoveAtImpl(Index, 1, true);
	}

	template <typename CountType>
	void RemoveAt(SizeType Index, CountType Count, bool bAllowShrinking = true)
	{
		static_assert(!std::is_same_v<CountType, bool>, "RemoveAt: pass a count, not a shrink flag");
		RemoveAtImpl(Index, static_cast<SizeType>(Count), bAllowShrinking);
	}

	void RemoveAtSwap(SizeType Index, SizeType Count = 1, bool bAllowShrinking = true)
	{
		check(Count >= 0 && Index >= 0 && Index + Count <= ArrayNum);
		if (Count == 0)
		{
			return;
		}
		DestructItems(Index, Count);
		const SizeType NumElementsAfterHole = ArrayNum - (Index + Count);
		const SizeType NumToMove = std::min(Count, NumElementsAfterHole);
		RelocateItems(Data + Index, Data + (ArrayNum - NumToMove), NumToMove);
		ArrayNum -= Count;
		if (bAllowShrinking)
		{
			ShrinkIfWasteful();
		}
	}

	template <typename Predicate>
	SizeType RemoveAll(const Predicate& Pred)
	{
		SizeType WriteIndex = 0;
		for (SizeType ReadIndex = 0; ReadIndex < ArrayNum; ++ReadIndex)
		{
			if (Pred(Data[ReadIndex]))
			{
				continue;
			}
			if (WriteIndex != ReadIndex)
			{
				Data[WriteIndex] = MoveTempIfPossible(Data[ReadIndex]);
			}
			++WriteIndex;
		}
		const SizeType Removed = ArrayNum - WriteIndex;
		DestructItems(WriteIndex, Removed);
		ArrayNum = WriteIndex;
		return Removed;
	}

	template <typename Predicate>
	SizeType RemoveAllSwap(const Predicate& Pred, bool bAllowShrinking = true)
	{
		SizeType Removed = 0;
		for (SizeType Index = 0; Index < ArrayNum;)
		{
			if (Pred(Data[Index]))
			{
				RemoveAtSwap(Index, 1, false);
				++Removed;
				continue;
			}
			++Index;
		}
		if (bAllowShrinking)
		{
			ShrinkIfWasteful();
		}
		return Removed;
	}

	SizeType Remove(const ElementType& Item)
	{
		if (IsInside(&Item))
		{
			ElementType Copy(Item);
			return RemoveAll([&Copy](const ElementType& Element) { return Element == Copy; });
		}
		return RemoveAll([&Item](const ElementType& Element) { return Element == Item; });
	}

	SizeType RemoveSingle(const ElementType& Item)
	{
		const SizeType Index = Find(Item);
		if (Index == INDEX_NONE)
		{
			return 0;
		}
		RemoveAt(Index);
		return 1;
	}

	SizeType RemoveSwap(const ElementType& Item, bool bAllowShrinking = true)
	{
		const ElementType Copy(Item);
		return RemoveAllSwap([&Copy](const ElementType& Element) { return Element == Copy; }, bAllowShrinking);
	}

	SizeType RemoveSingleSwap(const ElementType& Item, bool bAllowShrinking = true)
	{
		const SizeType Index = Find(Item);
		if (Index == INDEX_NONE)
		{
			return 0;
		}
		RemoveAtSwap(Index, 1, bAllowShrinking);
		return 1;
	}

	void Empty(SizeType Slack = 0)
	{
		DestructItems(0, ArrayNum);
		ArrayNum = 0;
		if (ArrayMax != Slack)
		{
			ResizeAllocation(Slack);
		}
	}

	/** Empties the array; keeps the allocation when it can hold NewSize elements. */
	void Reset(SizeType NewSize = 0)
	{
		if (NewSize <= ArrayMax)
		{
			DestructItems(0, ArrayNum);
			ArrayNum = 0;
			return;
		}
		Empty(NewSize);
	}

	void Reserve(SizeType Number)
	{
		check(Number >= 0);
		if (Number > ArrayMax)
		{
			ResizeAllocation(Number);
		}
	}

	void Shrink()
	{
		if (ArrayMax != ArrayNum)
		{
			ResizeAllocation(ArrayNum);
		}
	}

	void SetNum(SizeType NewNum, bool bAllowShrinking = true)
	{
		check(NewNum >= 0);
		if (NewNum > ArrayNum)
		{
			AddDefaulted(NewNum - ArrayNum);
			return;
		}
		if (NewNum < ArrayNum)
		{
			RemoveAt(NewNum, ArrayNum - NewNum, bAllowShrinking);
		}
	}

	void SetNumZeroed(SizeType NewNum, bool bAllowShrinking = true)
	{
		check(NewNum >= 0);
		if (NewNum > ArrayNum)
		{
			AddZeroed(NewNum - ArrayNum);
			return;
		}
		if (NewNum < ArrayNum)
		{
			RemoveAt(NewNum, ArrayNum - NewNum, bAllowShrinking);
		}
	}

	void SetNumUninitialized(SizeType NewNum, bool bAllowShrinking = true)
	{
		check(NewNum >= 0);
		if (NewNum > ArrayNum)
		{
			AddUninitialized(NewNum - ArrayNum);
			return;
		}
		if (NewNum < ArrayNum)
		{
			RemoveAt(NewNum, ArrayNum - NewNum, bAllowShrinking);
		}
	}

	void SetNumUnsafeInternal(SizeType NewNum)
	{
		check(NewNum <= ArrayNum && NewNum >= 0);
		ArrayNum = NewNum;
	}

	// Ordering

	void Swap(SizeType FirstIndexToSwap, SizeType SecondIndexToSwap)
	{
		RangeCheck(FirstIndexToSwap);
		RangeCheck(SecondIndexToSwap);
		if (FirstIndexToSwap != SecondIndexToSwap)
		{
			::Swap(Data[FirstIndexToSwap], Data[SecondIndexToSwap]);
		}
	}

	void SwapMemory(SizeType FirstIndexToSwap, SizeType SecondIndexToSwap)
	{
		Swap(FirstIndexToSwap, SecondIndexToSwap);
	}

	/** Not stable: equal elements may change order. */
	void Sort()
	{
		Sort(TLess<>());
	}

	template <class PredicateType>
	void Sort(const PredicateType& Predicate)
	{
		std::sort(Data, Data + ArrayNum, TDereferenceWrapper<ElementType, PredicateType>{Predicate});
	}

	void StableSort()
	{
		StableSort(TLess<>());
	}

	template <class PredicateType>
	void StableSort(const PredicateType& Predicate)
	{
		std::stable_sort(Data, Data + ArrayNum, TDereferenceWrapper<ElementType, PredicateType>{Predicate});
	}

	// Iteration

	TIterator CreateIterator()
	{
		return TIterator(*this);
	}

	TConstIterator CreateConstIterator() const
	{
		return TConstIterator(*this);
	}

	FORCEINLINE RangedForIteratorType begin()
	{
		return RangedForIteratorType(ArrayNum, Data);
	}

	FORCEINLINE RangedForConstIteratorType begin() const
	{
		return RangedForConstIteratorType(ArrayNum, Data);
	}

	FORCEINLINE RangedForIteratorType end()
	{
		return RangedForIteratorType(ArrayNum, Data + ArrayNum);
	}

	FORCEINLINE RangedForConstIteratorType end() const
	{
		return RangedForConstIteratorType(ArrayNum, Data + ArrayNum);
	}

private:
	static constexpr bool bBitwiseRelocatable = std::is_trivially_copyable_v<ElementType>;

	static ElementType* Allocate(SizeType Count)
	{
		return Count > 0 ? std::allocator<ElementType>().allocate(static_cast<SIZE_T>(Count)) : nullptr;
	}

	static void Deallocate(ElementType* Ptr, SizeType Count)
	{
		if (Ptr)
		{
			std::allocator<ElementType>().deallocate(Ptr, static_cast<SIZE_T>(Count));
		}
	}

	/** Moves Count live elements from Source into raw memory at Dest and ends the sources' lifetimes. */
	static void RelocateItems(ElementType* Dest, ElementType* Source, SizeType Count)
	{
		if (Count <= 0)
		{
			return;
		}
		if constexpr (bBitwiseRelocatable)
		{
			std::memmove(static_cast<void*>(Dest), static_cast<const void*>(Source), static_cast<SIZE_T>(Count) * sizeof(ElementType));
		}
		else
		{
			if (Dest < Source || Dest >= Source + Count)
			{
				for (SizeType Index = 0; Index < Count; ++Index)
				{
					::new (static_cast<void*>(Dest + Index)) ElementType(static_cast<ElementType&&>(Source[Index]));
					Source[Index].~ElementType();
				}
				return;
			}
			for (SizeType Index = Count - 1; Index >= 0; --Index)
			{
				::new (static_cast<void*>(Dest + Index)) ElementType(static_cast<ElementType&&>(Source[Index]));
				Source[Index].~ElementType();
			}
		}
	}

	void DestructItems(SizeType Index, SizeType Count)
	{
		if constexpr (!std::is_trivially_destructible_v<ElementType>)
		{
			for (SizeType At = Index; At < Index + Count; ++At)
			{
				Data[At].~ElementType();
			}
		}
	}

	void ZeroConstruct(SizeType Index, SizeType Count)
	{
		if (Count <= 0)
		{
			return;
		}
		if constexpr (std::is_trivially_default_constructible_v<ElementType> || !std::is_default_constructible_v<ElementType>)
		{
			std::memset(static_cast<void*>(Data + Index), 0, static_cast<SIZE_T>(Count) * sizeof(ElementType));
		}
		else
		{
			for (SizeType At = Index; At < Index + Count; ++At)
			{
				::new (static_cast<void*>(Data + At)) ElementType();
			}
		}
	}

	void ResizeAllocation(SizeType NewMax)
	{
		check(NewMax >= ArrayNum);
		ElementType* NewData = Allocate(NewMax);
		if (NewData)
		{
			RelocateItems(NewData, Data, ArrayNum);
		}
		Deallocate(Data, ArrayMax);
		Data = NewData;
		ArrayMax = NewMax;
	}

	void ReserveForGrowth(SizeType Required)
	{
		if (Required <= ArrayMax)
		{
			return;
		}
		// The slack is worked out in 64 bits and capped, as the engine does: a large array must not wrap around.
		const int64 Grown = ArrayMax == 0 && Required <= 4 ? 4 : static_cast<int64>(Required) + 3 * static_cast<int64>(Required) / 8 + 16;
		ResizeAllocation(static_cast<SizeType>(std::min<int64>(Grown, std::numeric_limits<SizeType>::max())));
	}

	void ShrinkIfWasteful()
	{
		const SizeType Slack = ArrayMax - ArrayNum;
		const bool bTooMuchSlack = 3 * ArrayNum < 2 * ArrayMax || static_cast<SIZE_T>(Slack) * sizeof(ElementType) >= 16384;
		if (bTooMuchSlack && (Slack > 64 || ArrayNum == 0))
		{
			ResizeAllocation(ArrayNum);
		}
	}

	bool IsInside(const void* Ptr) const
	{
		return Ptr >= static_cast<const void*>(Data) && Ptr < static_cast<const void*>(Data + ArrayMax);
	}

	/** Makes room for Count elements at Index; the gap is raw memory. */
	void OpenGap(SizeType Index, SizeType Count)
	{
		check(Index >= 0 && Index <= ArrayNum && Count >= 0);
		ReserveForGrowth(ArrayNum + Count);
		RelocateItems(Data + Index + Count, Data + Index, ArrayNum - Index);
		ArrayNum += Count;
	}

	template <typename... ArgsType>
	SizeType EmplaceIndex(ArgsType&&... Args)
	{
		const SizeType Index = ArrayNum;
		if (ArrayNum < ArrayMax)
		{
			::new (static_cast<void*>(Data + Index)) ElementType(static_cast<ArgsType&&>(Args)...);
			++ArrayNum;
			return Index;
		}
		// The arguments may refer into our own storage, so build the element before moving house.
		ElementType Temp(static_cast<ArgsType&&>(Args)...);
		ReserveForGrowth(ArrayNum + 1);
		::new (static_cast<void*>(Data + Index)) ElementType(static_cast<ElementType&&>(Temp));
		++ArrayNum;
		return Index;
	}

	template <typename SourceType>
	void CopyToEmpty(const SourceType* Source, SizeType Count, SizeType ExtraSlack)
	{
		check(ArrayNum == 0);
		const SizeType NewMax = Count + ExtraSlack;
		if (NewMax != ArrayMax)
		{
			ElementType* NewData = Allocate(NewMax);
			Deallocate(Data, ArrayMax);
			Data = NewData;
			ArrayMax = NewMax;
		}
		if (Count > 0)
		{
			std::uninitialized_copy_n(Source, Count, Data);
		}
		ArrayNum = Count;
	}

	template <typename SourceType>
	void AppendRange(const SourceType* Source, SizeType Count)
	{
		if (Count <= 0)
		{
			return;
		}
		if (IsInside(Source))
		{
			TArray Copy(Source, Count);
			AppendRange(Copy.GetData(), Count);
			return;
		}
		ReserveForGrowth(ArrayNum + Count);
		std::uninitialized_copy_n(Source, Count, Data + ArrayNum);
		ArrayNum += Count;
	}

	void RemoveAtImpl(SizeType Index, SizeType Count, bool bAllowShrinking)
	{
		check(Count >= 0 && Index >= 0 && Index + Count <= ArrayNum);
		if (Count == 0)
		{
			return;
		}
		DestructItems(Index, Count);
		RelocateItems(Data + Index, Data + Index + Count, ArrayNum - Index - Count);
		ArrayNum -= Count;
		if (bAllowShrinking)
		{
			ShrinkIfWasteful();
		}
	}

	ElementType* Data = nullptr;
	SizeType ArrayNum = 0;
	SizeType ArrayMax = 0;
};

template <typename ElementType, typename AllocatorType>
struct TIsContiguousContainer<TArray<ElementType, AllocatorType>>
{
	static constexpr bool Value = true;
};

template <typename ElementType, typename AllocatorType>
struct TIsTArray<TArray<ElementType, AllocatorType>>
{
	static constexpr bool Value = true;
};

template <typename ElementType, typename AllocatorType>
struct TIsTArray<const TArray<ElementType, AllocatorType>>
{
	static constexpr bool Value = true;
};

template <typename ElementType, typename AllocatorType>
[[nodiscard]] FORCEINLINE ElementType* GetData(TArray<ElementType, AllocatorType>& Array)
{
	return Array.GetData();
}

template <typename ElementType, typename AllocatorType>
[[nodiscard]] FORCEINLINE const ElementType* GetData(const TArray<ElementType, AllocatorType>& Array)
{
	return Array.GetData();
}

template <typename ElementType, typename AllocatorType>
[[nodiscard]] FORCEINLINE auto GetNum(const TArray<ElementType, AllocatorType>& Array)
{
	return Array.Num();
}

template <typename ElementType, typename AllocatorType>
[[nodiscard]] uint32 GetTypeHash(const TArray<ElementType, AllocatorType>& Array)
{
	uint32 Hash = 0;
	for (const ElementType& Element : Array)
	{
		Hash = HashCombineFast(Hash, GetTypeHash(Element));
	}
	return Hash;
}
