/*
 * Stores elements in an array of slots. Each slot holds raw storage for one element, its cached
 * key hash, a link index and an allocated flag. A power-of-two table of bucket heads indexes the
 * slots, and each bucket's chain runs through the slots' link indices. Freed slots form a free
 * list through the same link field, and NumSlots is the high-water mark, so Num() is NumSlots
 * minus NumFree. Growth moves elements to a new slot array, and buckets are rebuilt only when the
 * count outgrows the table; both store indices, not pointers, so moving slots never breaks a
 * chain.
 */
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Containers/ContainerAllocationPolicies.h"
#include "Containers/ContainersFwd.h"
#include "Templates/Less.h"
#include "Templates/Sorting.h"
#include "Templates/TypeHash.h"
#include "Templates/UnrealTemplate.h"
#include "Templates/UnrealTypeTraits.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <new>
#include <type_traits>

/** Identifies an element of a set by its slot; stays valid until that element is removed. */
class FSetElementId
{
public:
	// A default id names no slot; FromInteger is the only public way to make an id that does.
	FSetElementId() = default;

	[[nodiscard]] bool IsValidId() const
	{
		return Index != INDEX_NONE;
	}

	[[nodiscard]] int32 AsInteger() const
	{
		return Index;
	}

	[[nodiscard]] static FSetElementId FromInteger(int32 Integer)
	{
		return FSetElementId(Integer);
	}

	friend bool operator==(const FSetElementId& A, const FSetElementId& B)
	{
		return A.Index == B.Index;
	}

	friend bool operator!=(const FSetElementId& A, const FSetElementId& B)
	{
		return A.Index != B.Index;
	}

	friend uint32 GetTypeHash(const FSetElementId& Id)
	{
		return static_cast<uint32>(Id.Index);
	}

private:
	explicit FSetElementId(int32 InIndex)
		: Index(InIndex)
	{
	}

	int32 Index = INDEX_NONE;
};

template <typename ElementType, typename InKeyType, bool bInAllowDuplicateKeys = false>
struct BaseKeyFuncs
{
	using KeyType = InKeyType;
	using KeyInitType = typename TCallTraits<InKeyType>::ParamType;
	using ElementInitType = typename TCallTraits<ElementType>::ParamType;

	// Read by TSet at compile time: when false, Emplace replaces an equal element and RemoveImpl
	// stops after one removal.
	static constexpr bool bAllowDuplicateKeys = bInAllowDuplicateKeys;
};

/** Elements are their own keys: compared with operator== and hashed with GetTypeHash. */
template <typename ElementType, bool bInAllowDuplicateKeys>
struct DefaultKeyFuncs : BaseKeyFuncs<ElementType, ElementType, bInAllowDuplicateKeys>
{
	using KeyInitType = typename TCallTraits<ElementType>::ParamType;
	using ElementInitType = typename TCallTraits<ElementType>::ParamType;

	static FORCEINLINE KeyInitType GetSetKey(ElementInitType Element)
	{
		return Element;
	}

	static FORCEINLINE bool Matches(KeyInitType A, KeyInitType B)
	{
		return A == B;
	}

	// Heterogeneous match for the ByHash lookups; the hash passed with it must equal GetKeyHash of
	// the matching element.
	template <typename ComparableKey>
	static FORCEINLINE bool Matches(KeyInitType A, const ComparableKey& B)
	{
		return A == B;
	}

	static FORCEINLINE uint32 GetKeyHash(KeyInitType Key)
	{
		return GetTypeHash(Key);
	}

	template <typename ComparableKey>
	static FORCEINLINE uint32 GetKeyHash(const ComparableKey& Key)
	{
		return GetTypeHash(Key);
	}
};

/**
 * A hashed set over a sparse array. Iteration follows slot order: insertion order until something is
 * removed; a removed slot is reused by the next addition (most recently freed first). Adding an element
 * equal to one already present replaces that element in its slot.
 */
template <typename InElementType, typename KeyFuncs, typename Allocator>
class TSet
{
	template <typename, typename, typename>
	friend class TSet;

public:
	using ElementType = InElementType;
	using KeyFuncsType = KeyFuncs;
	using SizeType = int32;
	using KeyInitType = typename KeyFuncs::KeyInitType;
	using ElementInitType = typename KeyFuncs::ElementInitType;

	TSet() = default;

	// The copy is rebuilt densely: elements land in slots 0 to Num()-1 in Other's iteration order,
	// so Other's ids do not carry over when Other has holes.
	TSet(const TSet& Other)
		requires std::is_copy_constructible_v<ElementType>
	{
		CopyFrom(Other);
	}

	TSet(TSet&& Other) noexcept
	{
		StealFrom(Other);
	}

	TSet(std::initializer_list<ElementType> InitList)
	{
		Append(InitList);
	}

	explicit TSet(const TArray<ElementType>& InArray)
	{
		Append(InArray);
	}

	explicit TSet(TArray<ElementType>&& InArray)
	{
		Append(MoveTemp(InArray));
	}

	~TSet()
	{
		// DestroyAll must run first, because FreeStorage only releases raw memory and runs no
		// destructors.
		DestroyAll();
		FreeStorage();
	}

	TSet& operator=(const TSet& Other)
		requires std::is_copy_constructible_v<ElementType>
	{
		if (this != &Other)
		{
			Empty();
			CopyFrom(Other);
		}
		return *this;
	}

	TSet& operator=(TSet&& Other) noexcept
	{
		if (this != &Other)
		{
			DestroyAll();
			FreeStorage();
			StealFrom(Other);
		}
		return *this;
	}

	TSet& operator=(std::initializer_list<ElementType> InitList)
	{
		Reset();
		Append(InitList);
		return *this;
	}

	// Size

	[[nodiscard]] FORCEINLINE int32 Num() const
	{
		// NumSlots counts every slot used since the last clear, holes included, and NumFree counts
		// the holes. Example: adding A, B and C, then removing B, gives NumSlots 3, NumFree 1 and
		// Num 2.
		return NumSlots - NumFree;
	}

	[[nodiscard]] FORCEINLINE bool IsEmpty() const
	{
		return Num() == 0;
	}

	[[nodiscard]] int32 Max() const
	{
		return MaxSlots;
	}

	[[nodiscard]] SIZE_T GetAllocatedSize() const
	{
		return static_cast<SIZE_T>(MaxSlots) * sizeof(FSlot) + static_cast<SIZE_T>(NumBuckets) * sizeof(int32);
	}

	[[nodiscard]] bool IsValidId(FSetElementId Id) const
	{
		const int32 Index = Id.AsInteger();
		// Rejects ids past the high-water mark and ids of freed slots, so an id fails once its
		// element is removed. A later add that reuses the slot makes that id valid again, but for
		// the new element.
		return Index >= 0 && Index < NumSlots && Slots[Index].bAllocated;
	}

	void Empty(int32 ExpectedNumElements = 0)
	{
		DestroyAll();
		// Memory is kept only when the requested count equals the current capacity. Otherwise
		// slots and buckets are freed, exactly ExpectedNumElements slots are allocated, and the
		// buckets are left for the next add or Reserve to build.
		if (ExpectedNumElements != MaxSlots)
		{
			FreeStorage();
			if (ExpectedNumElements > 0)
			{
				GrowSlots(ExpectedNumElements);
			}
		}
		ClearBookkeeping();
	}

	/** Empties the set; keeps the memory. */
	void Reset()
	{
		DestroyAll();
		ClearBookkeeping();
	}

	void Reserve(int32 Number)
	{
		// Slots grow to exactly Number, and buckets are sized for Number, so adding up to Number
		// elements causes neither growth nor rehash. Even Reserve(0) on an empty set builds the
		// minimum of 8 buckets.
		if (Number > MaxSlots)
		{
			GrowSlots(Number);
		}
		RehashIfNeeded(Number);
	}

	void Shrink()
	{
		// Holes are closed first so that the slot array can be cut to exactly the slots in use;
		// the bucket table keeps its size.
		CompactStable();
		if (MaxSlots > NumSlots)
		{
			ResizeSlots(NumSlots);
		}
	}

	/** Closes the holes left by removals. Order is kept. */
	void Compact()
	{
		CompactStable();
	}

	void CompactStable()
	{
		if (NumFree == 0)
		{
			return;
		}
		int32 WriteIndex = 0;
		for (int32 ReadIndex = 0; ReadIndex < NumSlots; ++ReadIndex)
		{
			if (!Slots[ReadIndex].bAllocated)
			{
				continue;
			}
			// Each live element moves down to the next unused position in the same relative order,
			// and its cached hash goes with it. Example: slots [A, free, C] become [A, C] with
			// NumSlots 2. Moves break every chain, so Rehash relinks all slots at the same table
			// size.
			if (WriteIndex != ReadIndex)
			{
				::new (static_cast<void*>(Slots[WriteIndex].Storage)) ElementType(MoveTemp(Slots[ReadIndex].Get()));
				Slots[ReadIndex].Get().~ElementType();
				Slots[WriteIndex].KeyHash = Slots[ReadIndex].KeyHash;
				Slots[WriteIndex].bAllocated = true;
				Slots[ReadIndex].bAllocated = false;
			}
			++WriteIndex;
		}
		NumSlots = WriteIndex;
		NumFree = 0;
		FirstFree = INDEX_NONE;
		Rehash(NumBuckets);
	}

	// Adding

	FSetElementId Add(const InElementType& InElement, bool* bIsAlreadyInSetPtr = nullptr)
	{
		return Emplace(InElement, bIsAlreadyInSetPtr);
	}

	FSetElementId Add(InElementType&& InElement, bool* bIsAlreadyInSetPtr = nullptr)
	{
		return Emplace(MoveTempIfPossible(InElement), bIsAlreadyInSetPtr);
	}

	template <typename ArgType>
	FSetElementId Emplace(ArgType&& Arg, bool* bIsAlreadyInSetPtr = nullptr)
	{
		const int32 NewIndex = AllocateSlot(static_cast<ArgType&&>(Arg));
		FSlot& NewSlot = Slots[NewIndex];
		NewSlot.KeyHash = KeyFuncs::GetKeyHash(KeyFuncs::GetSetKey(NewSlot.Get()));

		bool bIsAlreadyInSet = false;
		if constexpr (!KeyFuncs::bAllowDuplicateKeys)
		{
			// The new slot is not linked into any bucket yet, so this search can only find an
			// older element.
			const int32 ExistingIndex = FindIndexByHash(NewSlot.KeyHash, KeyFuncs::GetSetKey(NewSlot.Get()));
			if (ExistingIndex != INDEX_NONE)
			{
				// The new element takes the old one's slot (and so its place in iteration order).
				FSlot& Existing = Slots[ExistingIndex];
				Existing.Get().~ElementType();
				::new (static_cast<void*>(Existing.Storage)) ElementType(MoveTemp(NewSlot.Get()));
				// A moved-from element may still own something (a shared reference is copied, not emptied).
				NewSlot.Get().~ElementType();
				// The new slot goes back where it came from, onto the free list or off the end of
				// the used range, so the replacement leaves Num() unchanged.
				FreeSlot(NewIndex);
				if (bIsAlreadyInSetPtr)
				{
					*bIsAlreadyInSetPtr = true;
				}
				return FSetElementId::FromInteger(ExistingIndex);
			}
		}
		if (bIsAlreadyInSetPtr)
		{
			*bIsAlreadyInSetPtr = bIsAlreadyInSet;
		}
		// Num() already includes the new element. When the table is rebuilt, Rehash links every
		// allocated slot, the new one included, so linking it again would put it in its chain
		// twice.
		if (!RehashIfNeeded(Num()))
		{
			LinkToBucket(NewIndex);
		}
		return FSetElementId::FromInteger(NewIndex);
	}

	template <typename ArrayAllocator>
	void Append(const TArray<ElementType, ArrayAllocator>& InElements)
	{
		// Reserving first means one slot growth and one rehash at most for the whole batch;
		// duplicates leave the reservation larger than needed.
		Reserve(Num() + InElements.Num());
		for (const ElementType& Element : InElements)
		{
			Add(Element);
		}
	}

	template <typename ArrayAllocator>
	void Append(TArray<ElementType, ArrayAllocator>&& InElements)
	{
		Reserve(Num() + InElements.Num());
		for (ElementType& Element : InElements)
		{
			Add(MoveTempIfPossible(Element));
		}
		InElements.Reset();
	}

	void Append(std::initializer_list<ElementType> InitList)
	{
		Reserve(Num() + static_cast<int32>(InitList.size()));
		for (const ElementType& Element : InitList)
		{
			Add(Element);
		}
	}

	template <typename OtherKeyFuncs, typename OtherAllocator>
	void Append(const TSet<ElementType, OtherKeyFuncs, OtherAllocator>& OtherSet)
	{
		Reserve(Num() + OtherSet.Num());
		for (const ElementType& Element : OtherSet)
		{
			Add(Element);
		}
	}

	template <typename OtherKeyFuncs, typename OtherAllocator>
	void Append(TSet<ElementType, OtherKeyFuncs, OtherAllocator>&& OtherSet)
	{
		Reserve(Num() + OtherSet.Num());
		for (ElementType& Element : OtherSet)
		{
			Add(MoveTempIfPossible(Element));
		}
		OtherSet.Reset();
	}

	// Lookup

	[[nodiscard]] FSetElementId FindId(KeyInitType Key) const
	{
		return FSetElementId::FromInteger(FindIndex(Key));
	}

	// KeyHash must be the value KeyFuncs::GetKeyHash gives for the stored element; any other hash
	// searches another bucket and misses.
	template <typename ComparableKey>
	[[nodiscard]] FSetElementId FindIdByHash(uint32 KeyHash, const ComparableKey& Key) const
	{
		return FSetElementId::FromInteger(FindIndexByHash(KeyHash, Key));
	}

	[[nodiscard]] ElementType* Find(KeyInitType Key)
	{
		const int32 Index = FindIndex(Key);
		// The pointer is into slot storage, so it dangles once the slots grow, the set compacts or
		// sorts, or that element is removed.
		return Index == INDEX_NONE ? nullptr : &Slots[Index].Get();
	}

	[[nodiscard]] const ElementType* Find(KeyInitType Key) const
	{
		const int32 Index = FindIndex(Key);
		return Index == INDEX_NONE ? nullptr : &Slots[Index].Get();
	}

	template <typename ComparableKey>
	[[nodiscard]] ElementType* FindByHash(uint32 KeyHash, const ComparableKey& Key)
	{
		const int32 Index = FindIndexByHash(KeyHash, Key);
		return Index == INDEX_NONE ? nullptr : &Slots[Index].Get();
	}

	template <typename ComparableKey>
	[[nodiscard]] const ElementType* FindByHash(uint32 KeyHash, const ComparableKey& Key) const
	{
		const int32 Index = FindIndexByHash(KeyHash, Key);
		return Index == INDEX_NONE ? nullptr : &Slots[Index].Get();
	}

	[[nodiscard]] ElementType& FindChecked(KeyInitType Key)
	{
		ElementType* Found = Find(Key);
		check(Found != nullptr);
		return *Found;
	}

	[[nodiscard]] const ElementType& FindChecked(KeyInitType Key) const
	{
		const ElementType* Found = Find(Key);
		check(Found != nullptr);
		return *Found;
	}

	[[nodiscard]] bool Contains(KeyInitType Key) const
	{
		return FindIndex(Key) != INDEX_NONE;
	}

	template <typename ComparableKey>
	[[nodiscard]] bool ContainsByHash(uint32 KeyHash, const ComparableKey& Key) const
	{
		return FindIndexByHash(KeyHash, Key) != INDEX_NONE;
	}

	[[nodiscard]] ElementType& operator[](FSetElementId Id)
	{
		check(IsValidId(Id));
		return Slots[Id.AsInteger()].Get();
	}

	[[nodiscard]] const ElementType& operator[](FSetElementId Id) const
	{
		check(IsValidId(Id));
		return Slots[Id.AsInteger()].Get();
	}

	[[nodiscard]] ElementType& Get(FSetElementId Id)
	{
		return (*this)[Id];
	}

	[[nodiscard]] const ElementType& Get(FSetElementId Id) const
	{
		return (*this)[Id];
	}

	// Removing

	void Remove(FSetElementId Id)
	{
		// Removal unlinks the slot from its bucket, destroys the element and frees the slot; ids
		// of other elements stay valid.
		check(IsValidId(Id));
		RemoveIndex(Id.AsInteger());
	}

	/** Removes every element matching Key (at most one unless duplicates are allowed); returns how many. */
	int32 Remove(KeyInitType Key)
	{
		return RemoveImpl(KeyFuncs::GetKeyHash(Key), Key);
	}

	template <typename ComparableKey>
	int32 RemoveByHash(uint32 KeyHash, const ComparableKey& Key)
	{
		return RemoveImpl(KeyHash, Key);
	}

	// Whole-set operations

	[[nodiscard]] TArray<ElementType> Array() const
	{
		TArray<ElementType> Result;
		Result.Reserve(Num());
		for (const ElementType& Element : *this)
		{
			Result.Add(Element);
		}
		return Result;
	}

	[[nodiscard]] TSet Union(const TSet& OtherSet) const
	{
		// Copies this set, then appends OtherSet. For elements present in both, OtherSet's element
		// replaces this set's element in this set's slot.
		TSet Result(*this);
		Result.Append(OtherSet);
		return Result;
	}

	[[nodiscard]] TSet Intersect(const TSet& OtherSet) const
	{
		TSet Result;
		for (const ElementType& Element : *this)
		{
			if (OtherSet.Contains(KeyFuncs::GetSetKey(Element)))
			{
				Result.Add(Element);
			}
		}
		return Result;
	}

	[[nodiscard]] TSet Difference(const TSet& OtherSet) const
	{
		TSet Result;
		for (const ElementType& Element : *this)
		{
			if (!OtherSet.Contains(KeyFuncs::GetSetKey(Element)))
			{
				Result.Add(Element);
			}
		}
		return Result;
	}

	[[nodiscard]] bool Includes(const TSet& OtherSet) const
	{
		// True when every element of OtherSet has a match here, so an empty OtherSet gives true.
		for (const ElementType& Element : OtherSet)
		{
			if (!Contains(KeyFuncs::GetSetKey(Element)))
			{
				return false;
			}
		}
		return true;
	}

	template <typename PredicateType>
	void Sort(const PredicateType& Predicate)
	{
		// Sorting rebuilds the set, so slots are renumbered 0 to Num()-1 in sorted order and all
		// earlier ids are stale.
		SortImpl([&Predicate](TArray<ElementType>& Elements) { Elements.Sort(Predicate); });
	}

	void Sort()
	{
		Sort(TLess<ElementType>());
	}

	template <typename PredicateType>
	void StableSort(const PredicateType& Predicate)
	{
		SortImpl([&Predicate](TArray<ElementType>& Elements) { Elements.StableSort(Predicate); });
	}

	void StableSort()
	{
		StableSort(TLess<ElementType>());
	}

	// Iteration

	template <bool bConst>
	class TBaseIterator
	{
	public:
		using SetType = std::conditional_t<bConst, const TSet, TSet>;
		using ItElementType = std::conditional_t<bConst, const ElementType, ElementType>;

		explicit TBaseIterator(SetType& InSet, int32 StartIndex = 0)
			: Set(&InSet)
			, Index(StartIndex)
		{
			SkipFree();
		}

		TBaseIterator& operator++()
		{
			++Index;
			SkipFree();
			return *this;
		}

		explicit operator bool() const
		{
			return Index < Set->NumSlots;
		}

		bool operator!() const
		{
			return !static_cast<bool>(*this);
		}

		[[nodiscard]] FSetElementId GetId() const
		{
			return FSetElementId::FromInteger(Index);
		}

		ItElementType& operator*() const
		{
			return Set->Slots[Index].Get();
		}

		ItElementType* operator->() const
		{
			return &Set->Slots[Index].Get();
		}

		friend bool operator==(const TBaseIterator& Lhs, const TBaseIterator& Rhs)
		{
			return Lhs.Set == Rhs.Set && Lhs.Index == Rhs.Index;
		}

		friend bool operator!=(const TBaseIterator& Lhs, const TBaseIterator& Rhs)
		{
			return !(Lhs == Rhs);
		}

	protected:
		void SkipFree()
		{
			while (Index < Set->NumSlots && !Set->Slots[Index].bAllocated)
			{
				++Index;
			}
		}

		SetType* Set;
		int32 Index;
	};

	class TConstIterator : public TBaseIterator<true>
	{
	public:
		explicit TConstIterator(const TSet& InSet)
			: TBaseIterator<true>(InSet)
		{
		}
	};

	class TIterator : public TBaseIterator<false>
	{
	public:
		explicit TIterator(TSet& InSet)
			: TBaseIterator<false>(InSet)
		{
		}

		/** Removes the current element; iteration continues with the element after it. */
		void RemoveCurrent()
		{
			// Remove may free the slot or lower NumSlots, but Index stays put, so the next ++
			// resumes with the following slot. When the last element goes, NumSlots drops to 0 and
			// the iterator turns false.
			this->Set->Remove(this->GetId());
		}
	};

	/** Ranged-for iterator; adding or removing while it runs is a fatal check. */
	template <bool bConst>
	class TRangedForIterator : public TBaseIterator<bConst>
	{
	public:
		using Super = TBaseIterator<bConst>;

		// InitialNum is taken when begin() and end() run; each loop test compares the begin
		// iterator's count with the live Num().
		TRangedForIterator(typename Super::SetType& InSet, int32 StartIndex)
			: Super(InSet, StartIndex)
			, InitialNum(InSet.Num())
		{
		}

		friend bool operator!=(const TRangedForIterator& Lhs, const TRangedForIterator& Rhs)
		{
			checkf(Lhs.Set->Num() == Lhs.InitialNum, TEXT("Container has changed during ranged-for iteration!"));
			return Lhs.Index != Rhs.Index;
		}

	private:
		int32 InitialNum;
	};

	[[nodiscard]] TIterator CreateIterator()
	{
		return TIterator(*this);
	}

	[[nodiscard]] TConstIterator CreateConstIterator() const
	{
		return TConstIterator(*this);
	}

	TRangedForIterator<false> begin()
	{
		return TRangedForIterator<false>(*this, 0);
	}

	TRangedForIterator<true> begin() const
	{
		return TRangedForIterator<true>(*this, 0);
	}

	TRangedForIterator<false> end()
	{
		return TRangedForIterator<false>(*this, NumSlots);
	}

	TRangedForIterator<true> end() const
	{
		return TRangedForIterator<true>(*this, NumSlots);
	}

private:
	struct FSlot
	{
		// These are raw bytes that hold an element only while bAllocated is true; elements are
		// built with placement new and torn down with explicit destructor calls.
		alignas(ElementType) unsigned char Storage[sizeof(ElementType)];
		// Cached key hash: lookups compare it before calling Matches, and rehashing and compaction
		// reuse it without rereading keys.
		uint32 KeyHash;
		// Next slot in the same hash bucket while allocated; next free slot while free.
		int32 NextIndex;
		bool bAllocated;

		ElementType& Get()
		{
			// std::launder is needed because the element was created by placement new in a byte
			// array, and the returned pointer must refer to that object.
			return *std::launder(reinterpret_cast<ElementType*>(Storage));
		}

		const ElementType& Get() const
		{
			return *std::launder(reinterpret_cast<const ElementType*>(Storage));
		}
	};

	template <typename ComparableKey>
	int32 FindIndexByHash(uint32 KeyHash, const ComparableKey& Key) const
	{
		if (NumBuckets == 0)
		{
			return INDEX_NONE;
		}
		// NumBuckets is a power of two, so masking picks the bucket: hash 43 with 8 buckets lands
		// in 43 & 7 = 3. Matches runs only when the cached hashes are equal.
		for (int32 Index = Buckets[KeyHash & (NumBuckets - 1)]; Index != INDEX_NONE; Index = Slots[Index].NextIndex)
		{
			if (Slots[Index].KeyHash == KeyHash && KeyFuncs::Matches(KeyFuncs::GetSetKey(Slots[Index].Get()), Key))
			{
				return Index;
			}
		}
		return INDEX_NONE;
	}

	int32 FindIndex(KeyInitType Key) const
	{
		if (Num() == 0)
		{
			return INDEX_NONE;
		}
		return FindIndexByHash(KeyFuncs::GetKeyHash(Key), Key);
	}

	template <typename ComparableKey>
	int32 RemoveImpl(uint32 KeyHash, const ComparableKey& Key)
	{
		int32 NumRemoved = 0;
		for (;;)
		{
			// With duplicates allowed, the search restarts after each removal, because the removal
			// changed the chain being walked.
			const int32 Index = FindIndexByHash(KeyHash, Key);
			if (Index == INDEX_NONE)
			{
				return NumRemoved;
			}
			RemoveIndex(Index);
			++NumRemoved;
			if constexpr (!KeyFuncs::bAllowDuplicateKeys)
			{
				return NumRemoved;
			}
		}
	}

	void RemoveIndex(int32 Index)
	{
		// Unlinking must come first, while the slot still holds its hash and bucket link; FreeSlot
		// then overwrites NextIndex with the free-list link.
		UnlinkFromBucket(Index);
		Slots[Index].Get().~ElementType();
		FreeSlot(Index);
	}

	/** Builds the element into a fresh slot (reusing the most recently freed one). Not yet hashed. */
	template <typename ArgType>
	int32 AllocateSlot(ArgType&& Arg)
	{
		if (FirstFree != INDEX_NONE)
		{
			const int32 Index = FirstFree;
			FSlot& Slot = Slots[Index];
			FirstFree = Slot.NextIndex;
			--NumFree;
			::new (static_cast<void*>(Slot.Storage)) ElementType(static_cast<ArgType&&>(Arg));
			Slot.bAllocated = true;
			Slot.NextIndex = INDEX_NONE;
			return Index;
		}
		if (NumSlots == MaxSlots)
		{
			// The argument may live inside this set, so finish it before the slots move.
			ElementType Temp(static_cast<ArgType&&>(Arg));
			// Growth is NumSlots * 1.5 + 5 in integer steps: 0 slots grow to 5, then 5 to 12, then
			// 12 to 23.
			GrowSlots(NumSlots + 1 + NumSlots / 2 + 4);
			return PlaceInNewSlot(MoveTemp(Temp));
		}
		return PlaceInNewSlot(static_cast<ArgType&&>(Arg));
	}

	template <typename ArgType>
	int32 PlaceInNewSlot(ArgType&& Arg)
	{
		// Needs NumSlots < MaxSlots: it writes at the high-water mark without growing anything and
		// ignores the free list.
		const int32 Index = NumSlots;
		FSlot& Slot = Slots[Index];
		::new (static_cast<void*>(Slot.Storage)) ElementType(static_cast<ArgType&&>(Arg));
		Slot.bAllocated = true;
		Slot.NextIndex = INDEX_NONE;
		++NumSlots;
		return Index;
	}

	/** Returns a slot whose element is already destroyed to the free list. */
	void FreeSlot(int32 Index)
	{
		FSlot& Slot = Slots[Index];
		Slot.bAllocated = false;
		// Freeing the last slot while there are no holes just lowers the high-water mark. Example:
		// adding A and B, then removing B, leaves NumSlots 1 and NumFree 0.
		if (Index == NumSlots - 1 && NumFree == 0)
		{
			--NumSlots;
			return;
		}
		Slot.NextIndex = FirstFree;
		FirstFree = Index;
		++NumFree;
		// When every slot is a hole, the set resets to empty, so later adds start again from slot
		// 0.
		if (NumFree == NumSlots)
		{
			ClearBookkeeping();
		}
	}

	void LinkToBucket(int32 Index)
	{
		FSlot& Slot = Slots[Index];
		int32& Head = Buckets[Slot.KeyHash & (NumBuckets - 1)];
		Slot.NextIndex = Head;
		Head = Index;
	}

	void UnlinkFromBucket(int32 Index)
	{
		// Walks the chain through a pointer to each link, so a bucket head and an inner link are
		// unlinked the same way; a slot missing from its chain fails the check.
		int32* Link = &Buckets[Slots[Index].KeyHash & (NumBuckets - 1)];
		while (*Link != Index)
		{
			check(*Link != INDEX_NONE);
			Link = &Slots[*Link].NextIndex;
		}
		*Link = Slots[Index].NextIndex;
	}

	static int32 DesiredBuckets(int32 NumElements)
	{
		// Gives about one bucket per two elements plus 8, rounded up to a power of two. Example:
		// 20 elements want 18 buckets and get 32; 0 elements get 8.
		int32 Wanted = NumElements / 2 + 8;
		int32 Buckets = 1;
		while (Buckets < Wanted)
		{
			Buckets <<= 1;
		}
		return Buckets;
	}

	/** Re-buckets when the element count outgrew the table; true when it did (new elements are then linked). */
	bool RehashIfNeeded(int32 NumElements)
	{
		const int32 Wanted = DesiredBuckets(NumElements);
		if (Wanted <= NumBuckets)
		{
			return false;
		}
		Rehash(Wanted);
		return true;
	}

	void Rehash(int32 NewNumBuckets)
	{
		// The old table is freed only when its size changes. Either way every head is reset, and
		// all allocated slots are relinked in slot order.
		if (NewNumBuckets != NumBuckets)
		{
			delete[] Buckets;
			Buckets = NewNumBuckets > 0 ? new int32[NewNumBuckets] : nullptr;
			NumBuckets = NewNumBuckets;
		}
		std::fill(Buckets, Buckets + NumBuckets, static_cast<int32>(INDEX_NONE));
		for (int32 Index = 0; Index < NumSlots; ++Index)
		{
			if (Slots[Index].bAllocated)
			{
				LinkToBucket(Index);
			}
		}
	}

	void GrowSlots(int32 NewMax)
	{
		if (NewMax > MaxSlots)
		{
			ResizeSlots(NewMax);
		}
	}

	void ResizeSlots(int32 NewMax)
	{
		check(NewMax >= NumSlots);
		// std::allocator returns raw memory and no FSlot constructor runs, so only the first
		// NumSlots slots get fields. NextIndex is copied as well, which keeps both bucket chains
		// and free-list links valid.
		FSlot* NewSlots = NewMax > 0 ? std::allocator<FSlot>().allocate(static_cast<SIZE_T>(NewMax)) : nullptr;
		for (int32 Index = 0; Index < NumSlots; ++Index)
		{
			FSlot& From = Slots[Index];
			FSlot& To = NewSlots[Index];
			To.KeyHash = From.KeyHash;
			To.NextIndex = From.NextIndex;
			To.bAllocated = From.bAllocated;
			if (From.bAllocated)
			{
				::new (static_cast<void*>(To.Storage)) ElementType(MoveTemp(From.Get()));
				From.Get().~ElementType();
			}
		}
		if (Slots)
		{
			std::allocator<FSlot>().deallocate(Slots, static_cast<SIZE_T>(MaxSlots));
		}
		Slots = NewSlots;
		MaxSlots = NewMax;
	}

	void DestroyAll()
	{
		// Leaves NumSlots and the free list as they were; every caller follows this with
		// ClearBookkeeping or FreeStorage.
		for (int32 Index = 0; Index < NumSlots; ++Index)
		{
			if (Slots[Index].bAllocated)
			{
				Slots[Index].Get().~ElementType();
				Slots[Index].bAllocated = false;
			}
		}
	}

	void ClearBookkeeping()
	{
		NumSlots = 0;
		NumFree = 0;
		FirstFree = INDEX_NONE;
		if (Buckets)
		{
			std::fill(Buckets, Buckets + NumBuckets, static_cast<int32>(INDEX_NONE));
		}
	}

	void FreeStorage()
	{
		if (Slots)
		{
			std::allocator<FSlot>().deallocate(Slots, static_cast<SIZE_T>(MaxSlots));
		}
		delete[] Buckets;
		Slots = nullptr;
		Buckets = nullptr;
		MaxSlots = 0;
		NumBuckets = 0;
		NumSlots = 0;
		NumFree = 0;
		FirstFree = INDEX_NONE;
	}

	void CopyFrom(const TSet& Other)
	{
		// Expects an empty set, as in the constructor or after Empty. Reserve builds the buckets
		// first, so each densely placed element can be hashed from its key and linked at once.
		Reserve(Other.Num());
		for (const ElementType& Element : Other)
		{
			const int32 Index = PlaceInNewSlot(Element);
			Slots[Index].KeyHash = KeyFuncs::GetKeyHash(KeyFuncs::GetSetKey(Slots[Index].Get()));
			LinkToBucket(Index);
		}
	}

	void StealFrom(TSet& Other)
	{
		Slots = Other.Slots;
		NumSlots = Other.NumSlots;
		MaxSlots = Other.MaxSlots;
		FirstFree = Other.FirstFree;
		NumFree = Other.NumFree;
		Buckets = Other.Buckets;
		NumBuckets = Other.NumBuckets;
		// Other's pointers are cleared first, so its FreeStorage only resets its counts and does
		// not release memory now owned here.
		Other.Slots = nullptr;
		Other.Buckets = nullptr;
		Other.FreeStorage();
	}

	template <typename SortFunc>
	void SortImpl(SortFunc&& DoSort)
	{
		TArray<ElementType> Elements;
		Elements.Reserve(Num());
		for (int32 Index = 0; Index < NumSlots; ++Index)
		{
			if (Slots[Index].bAllocated)
			{
				// Elements are moved out, Reset destroys the moved-from originals, and the sorted
				// elements are placed back from slot 0 with one relink at the end.
				Elements.Add(MoveTemp(Slots[Index].Get()));
			}
		}
		DoSort(Elements);
		Reset();
		for (ElementType& Element : Elements)
		{
			const int32 Index = PlaceInNewSlot(MoveTemp(Element));
			Slots[Index].KeyHash = KeyFuncs::GetKeyHash(KeyFuncs::GetSetKey(Slots[Index].Get()));
		}
		Rehash(std::max(NumBuckets, DesiredBuckets(Num())));
	}

	FSlot* Slots = nullptr;
	int32* Buckets = nullptr;
	int32 NumSlots = 0;
	int32 MaxSlots = 0;
	int32 FirstFree = INDEX_NONE;
	int32 NumFree = 0;
	int32 NumBuckets = 0;
};
