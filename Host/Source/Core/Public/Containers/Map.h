/*
 * Builds a key-value map on top of TSet. Each element is a TPair, and the set's key funcs hash and
 * compare only the pair's Key. Every lookup, removal and iteration forwards to the map's one
 * field, Pairs. Adds go through Emplace, which builds a whole pair and lets the set either place
 * it in a slot or move it over a pair with an equal key. Values come back as references into the
 * set's slots, so they last only until storage grows, the set is rebuilt or that pair is removed.
 */
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Containers/ContainerAllocationPolicies.h"
#include "Containers/ContainersFwd.h"
#include "Containers/Set.h"
#include "Templates/Less.h"
#include "Templates/Tuple.h"
#include "Templates/TypeHash.h"
#include "Templates/UnrealTemplate.h"
#include "Templates/UnrealTypeTraits.h"

#include <initializer_list>
#include <type_traits>

/**
 * What a map's initializer list holds: references to one key and one value. Pairs themselves are not
 * copy-list-initialisable (their element-wise constructor is explicit), so "{ { Key, Value } }" reaches the
 * map through this.
 */
template <typename KeyInitType, typename ValueInitType>
class TPairInitializer
{
public:
	// With the reference init types the map uses, only references are stored, so the key and value
	// must outlive the initializer list holding this object.
	TPairInitializer(KeyInitType InKey, ValueInitType InValue)
		: Key(InKey)
		, Value(InValue)
	{
	}

	template <typename KeyType, typename ValueType>
	TPairInitializer(const TPair<KeyType, ValueType>& Pair)
		: Key(Pair.Key)
		, Value(Pair.Value)
	{
	}

	// Reference collapsing turns an rvalue-reference type X&& into X&, so the member is an lvalue
	// reference to the same object; other types are stored as given.
	std::conditional_t<std::is_rvalue_reference_v<KeyInitType>, KeyInitType&, KeyInitType> Key;
	std::conditional_t<std::is_rvalue_reference_v<ValueInitType>, ValueInitType&, ValueInitType> Value;
};

/** Key funcs of a map: pairs are found by their Key, compared with operator== and hashed with GetTypeHash. */
template <typename KeyType, typename ValueType, bool bInAllowDuplicateKeys>
struct TDefaultMapKeyFuncs : BaseKeyFuncs<TPair<KeyType, ValueType>, KeyType, bInAllowDuplicateKeys>
{
	using KeyInitType = typename TCallTraits<KeyType>::ParamType;
	using ElementInitType = const TPair<KeyType, ValueType>&;

	// The whole pair is keyed by its Key, so two pairs with equal keys and different values count
	// as the same set element.
	static FORCEINLINE KeyInitType GetSetKey(ElementInitType Element)
	{
		return Element.Key;
	}

	static FORCEINLINE bool Matches(KeyInitType A, KeyInitType B)
	{
		return A == B;
	}

	// This heterogeneous match serves the set's ByHash lookups and needs an operator== between the
	// key type and ComparableKey.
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

template <typename KeyType, typename ValueType, bool bInAllowDuplicateKeys>
struct TDefaultMapHashableKeyFuncs : TDefaultMapKeyFuncs<KeyType, ValueType, bInAllowDuplicateKeys>
{
};

/**
 * Key-value map over TSet<TPair>: iteration follows insertion order until removals leave holes, which
 * later additions fill; Add of a present key replaces key and value in their slot.
 */
template <typename InKeyType, typename InValueType, typename SetAllocator, typename KeyFuncs>
class TMap
{
	template <typename, typename, typename, typename>
	friend class TMap;

public:
	using KeyType = InKeyType;
	using ValueType = InValueType;
	using ElementType = TPair<KeyType, ValueType>;
	using KeyConstPointerType = typename TCallTraits<KeyType>::ParamType;
	using KeyInitType = typename TCallTraits<KeyType>::ParamType;
	using ValueInitType = typename TCallTraits<ValueType>::ParamType;
	using ElementSetType = TSet<ElementType, KeyFuncs, SetAllocator>;

	TMap() = default;
	TMap(const TMap&) = default;
	TMap(TMap&&) = default;
	TMap& operator=(const TMap&) = default;
	TMap& operator=(TMap&&) = default;

	// Pairs are added in list order through Add, so a repeated key keeps its last value: { {1, A},
	// {1, B} } leaves one pair holding B. The reservation counts repeats too.
	TMap(std::initializer_list<TPairInitializer<const KeyType&, const ValueType&>> InitList)
	{
		Reserve(static_cast<int32>(InitList.size()));
		for (const TPairInitializer<const KeyType&, const ValueType&>& Element : InitList)
		{
			Add(Element.Key, Element.Value);
		}
	}

	template <typename OtherSetAllocator>
	explicit TMap(const TMap<KeyType, ValueType, OtherSetAllocator, KeyFuncs>& Other)
	{
		// Goes through Append, so every pair is rehashed into this map's own set.
		Append(Other);
	}

	TMap& operator=(std::initializer_list<TPairInitializer<const KeyType&, const ValueType&>> InitList)
	{
		// Empty with the list size frees the old storage unless the slot capacity already equals
		// that size; the pairs are then added as in the list constructor.
		Empty(static_cast<int32>(InitList.size()));
		for (const TPairInitializer<const KeyType&, const ValueType&>& Element : InitList)
		{
			Add(Element.Key, Element.Value);
		}
		return *this;
	}

	// Size

	[[nodiscard]] FORCEINLINE int32 Num() const
	{
		return Pairs.Num();
	}

	[[nodiscard]] FORCEINLINE bool IsEmpty() const
	{
		return Pairs.IsEmpty();
	}

	[[nodiscard]] SIZE_T GetAllocatedSize() const
	{
		return Pairs.GetAllocatedSize();
	}

	void Empty(int32 ExpectedNumElements = 0)
	{
		Pairs.Empty(ExpectedNumElements);
	}

	void Reset()
	{
		Pairs.Reset();
	}

	void Shrink()
	{
		Pairs.Shrink();
	}

	void Compact()
	{
		Pairs.Compact();
	}

	void CompactStable()
	{
		Pairs.CompactStable();
	}

	void Reserve(int32 Number)
	{
		Pairs.Reserve(Number);
	}

	// Adding

	ValueType& Add(const KeyType& InKey, const ValueType& InValue)
	{
		// Every Add overload forwards to Emplace. The returned reference is to the value stored in
		// whichever slot ends up holding the pair.
		return Emplace(InKey, InValue);
	}

	ValueType& Add(const KeyType& InKey, ValueType&& InValue)
	{
		return Emplace(InKey, MoveTempIfPossible(InValue));
	}

	ValueType& Add(KeyType&& InKey, const ValueType& InValue)
	{
		return Emplace(MoveTempIfPossible(InKey), InValue);
	}

	ValueType& Add(KeyType&& InKey, ValueType&& InValue)
	{
		return Emplace(MoveTempIfPossible(InKey), MoveTempIfPossible(InValue));
	}

	// Emplace builds a default-constructed value, so adding a present key this way resets its
	// value; FindOrAdd keeps the existing value instead.
	ValueType& Add(const KeyType& InKey)
	{
		return Emplace(InKey);
	}

	ValueType& Add(KeyType&& InKey)
	{
		return Emplace(MoveTempIfPossible(InKey));
	}

	ValueType& Add(const TPair<KeyType, ValueType>& InPair)
	{
		return Emplace(InPair.Key, InPair.Value);
	}

	ValueType& Add(TPair<KeyType, ValueType>&& InPair)
	{
		return Emplace(MoveTempIfPossible(InPair.Key), MoveTempIfPossible(InPair.Value));
	}

	template <typename InitKeyType, typename InitValueType>
	ValueType& Emplace(InitKeyType&& InKey, InitValueType&& InValue)
	{
		// The pair is fully built before the set sees it. The set hashes its Key and either fills
		// a fresh slot or moves the pair over an existing one; Id names whichever slot holds it.
		const FSetElementId Id = Pairs.Emplace(ElementType(static_cast<InitKeyType&&>(InKey), static_cast<InitValueType&&>(InValue)));
		return Pairs[Id].Value;
	}

	template <typename InitKeyType>
	ValueType& Emplace(InitKeyType&& InKey)
	{
		// KeyType is constructed explicitly, so keys that convert to KeyType but are not KeyType
		// still build the pair.
		const FSetElementId Id = Pairs.Emplace(ElementType(KeyType(static_cast<InitKeyType&&>(InKey)), ValueType()));
		return Pairs[Id].Value;
	}

	template <typename OtherSetAllocator>
	void Append(const TMap<KeyType, ValueType, OtherSetAllocator, KeyFuncs>& OtherMap)
	{
		// The reservation counts both maps in full, so overlapping keys leave spare capacity. For
		// shared keys, OtherMap's value ends up in this map.
		Reserve(Num() + OtherMap.Num());
		for (const ElementType& Pair : OtherMap)
		{
			Add(Pair.Key, Pair.Value);
		}
	}

	template <typename OtherSetAllocator>
	void Append(TMap<KeyType, ValueType, OtherSetAllocator, KeyFuncs>&& OtherMap)
	{
		Reserve(Num() + OtherMap.Num());
		for (ElementType& Pair : OtherMap)
		{
			// Keys and values are moved out one pair at a time. Reset then destroys the moved-from
			// pairs, leaving OtherMap empty with its memory kept.
			Add(MoveTempIfPossible(Pair.Key), MoveTempIfPossible(Pair.Value));
		}
		OtherMap.Reset();
	}

	// Lookup

	/** Valid only until the map next changes. */
	[[nodiscard]] ValueType* Find(KeyConstPointerType Key)
	{
		ElementType* Pair = Pairs.Find(Key);
		return Pair ? &Pair->Value : nullptr;
	}

	[[nodiscard]] const ValueType* Find(KeyConstPointerType Key) const
	{
		const ElementType* Pair = Pairs.Find(Key);
		return Pair ? &Pair->Value : nullptr;
	}

	[[nodiscard]] ValueType FindRef(KeyConstPointerType Key) const
	{
		const ElementType* Pair = Pairs.Find(Key);
		// A missing key yields a default-constructed value, so a stored default and an absent key
		// look the same. The value is returned by copy.
		return Pair ? Pair->Value : ValueType();
	}

	// Looks up first, so an existing value is left untouched; only a missing key gets a
	// default-constructed value.
	ValueType& FindOrAdd(const KeyType& Key)
	{
		if (ElementType* Pair = Pairs.Find(Key))
		{
			return Pair->Value;
		}
		return Emplace(Key);
	}

	ValueType& FindOrAdd(KeyType&& Key)
	{
		if (ElementType* Pair = Pairs.Find(Key))
		{
			return Pair->Value;
		}
		return Emplace(MoveTempIfPossible(Key));
	}

	// Value is forwarded only when the key is missing; when the key is present, the argument is
	// neither read nor moved from.
	template <typename InitValueType>
	ValueType& FindOrAdd(const KeyType& Key, InitValueType&& Value)
	{
		if (ElementType* Pair = Pairs.Find(Key))
		{
			return Pair->Value;
		}
		return Emplace(Key, static_cast<InitValueType&&>(Value));
	}

	template <typename InitValueType>
	ValueType& FindOrAdd(KeyType&& Key, InitValueType&& Value)
	{
		if (ElementType* Pair = Pairs.Find(Key))
		{
			return Pair->Value;
		}
		return Emplace(MoveTempIfPossible(Key), static_cast<InitValueType&&>(Value));
	}

	[[nodiscard]] ValueType& FindChecked(KeyConstPointerType Key)
	{
		ElementType* Pair = Pairs.Find(Key);
		// A missing key is a failed check, not a null return.
		check(Pair != nullptr);
		return Pair->Value;
	}

	[[nodiscard]] const ValueType& FindChecked(KeyConstPointerType Key) const
	{
		const ElementType* Pair = Pairs.Find(Key);
		check(Pair != nullptr);
		return Pair->Value;
	}

	// Unlike std::map's operator[], a missing key fails a check here and nothing is inserted.
	[[nodiscard]] ValueType& operator[](KeyConstPointerType Key)
	{
		return FindChecked(Key);
	}

	[[nodiscard]] const ValueType& operator[](KeyConstPointerType Key) const
	{
		return FindChecked(Key);
	}

	[[nodiscard]] bool Contains(KeyConstPointerType Key) const
	{
		return Pairs.Contains(Key);
	}

	/** The key of the first pair (in iteration order) whose value equals Value. */
	[[nodiscard]] const KeyType* FindKey(ValueInitType Value) const
	{
		// Scans every pair, so the cost grows with Num(); values are compared with operator==.
		for (const ElementType& Pair : Pairs)
		{
			if (Pair.Value == Value)
			{
				return &Pair.Key;
			}
		}
		return nullptr;
	}

	template <typename Predicate>
	[[nodiscard]] TMap FilterByPredicate(Predicate Pred) const
	{
		TMap Result;
		// Pred receives the whole pair, and kept pairs are added to Result in this map's iteration
		// order.
		for (const ElementType& Pair : Pairs)
		{
			if (Pred(Pair))
			{
				Result.Add(Pair.Key, Pair.Value);
			}
		}
		return Result;
	}

	// Removing

	int32 Remove(KeyConstPointerType InKey)
	{
		// Returns the number of pairs removed, 0 or 1 with the default key funcs, which reject
		// duplicates.
		return Pairs.Remove(InKey);
	}

	bool RemoveAndCopyValue(KeyInitType Key, ValueType& OutRemovedValue)
	{
		const FSetElementId Id = Pairs.FindId(Key);
		// When the key is missing, OutRemovedValue is left as it was.
		if (!Id.IsValidId())
		{
			return false;
		}
		// The value must be moved out before Remove destroys the pair in its slot.
		OutRemovedValue = MoveTempIfPossible(Pairs[Id].Value);
		Pairs.Remove(Id);
		return true;
	}

	ValueType FindAndRemoveChecked(KeyConstPointerType Key)
	{
		const FSetElementId Id = Pairs.FindId(Key);
		check(Id.IsValidId());
		// Same order as RemoveAndCopyValue: the value is moved out first, then the slot is freed.
		ValueType Result = MoveTempIfPossible(Pairs[Id].Value);
		Pairs.Remove(Id);
		return Result;
	}

	// Whole-map operations

	template <typename ArrayAllocator>
	int32 GetKeys(TArray<KeyType, ArrayAllocator>& OutKeys) const
	{
		// Reset keeps OutKeys' memory. Keys come in iteration order, and the returned count equals
		// Num().
		OutKeys.Reset();
		OutKeys.Reserve(Num());
		for (const ElementType& Pair : Pairs)
		{
			OutKeys.Add(Pair.Key);
		}
		return OutKeys.Num();
	}

	template <typename OtherKeyFuncs, typename OtherAllocator>
	int32 GetKeys(TSet<KeyType, OtherKeyFuncs, OtherAllocator>& OutKeys) const
	{
		OutKeys.Reset();
		for (const ElementType& Pair : Pairs)
		{
			OutKeys.Add(Pair.Key);
		}
		return OutKeys.Num();
	}

	template <typename ArrayAllocator>
	void GenerateKeyArray(TArray<KeyType, ArrayAllocator>& OutArray) const
	{
		OutArray.Empty(Num());
		for (const ElementType& Pair : Pairs)
		{
			OutArray.Add(Pair.Key);
		}
	}

	template <typename ArrayAllocator>
	void GenerateValueArray(TArray<ValueType, ArrayAllocator>& OutArray) const
	{
		OutArray.Empty(Num());
		for (const ElementType& Pair : Pairs)
		{
			OutArray.Add(Pair.Value);
		}
	}

	template <typename PredicateType>
	void KeySort(const PredicateType& Predicate)
	{
		// Sorting rebuilds the set in sorted order, so iteration order changes and earlier ids and
		// references no longer refer to the same pairs.
		Pairs.Sort([&Predicate](const ElementType& A, const ElementType& B) { return Predicate(A.Key, B.Key); });
	}

	template <typename PredicateType>
	void ValueSort(const PredicateType& Predicate)
	{
		Pairs.Sort([&Predicate](const ElementType& A, const ElementType& B) { return Predicate(A.Value, B.Value); });
	}

	template <typename PredicateType>
	void KeyStableSort(const PredicateType& Predicate)
	{
		Pairs.StableSort([&Predicate](const ElementType& A, const ElementType& B) { return Predicate(A.Key, B.Key); });
	}

	template <typename PredicateType>
	void ValueStableSort(const PredicateType& Predicate)
	{
		Pairs.StableSort([&Predicate](const ElementType& A, const ElementType& B) { return Predicate(A.Value, B.Value); });
	}

	/** Same keys with equal values, in any order. */
	[[nodiscard]] bool OrderIndependentCompareEqual(const TMap& Other) const
	{
		// With the default key funcs neither map repeats a key, so equal counts plus every key
		// here being found in Other means both hold the same keys. Values are compared with
		// operator== only.
		if (Num() != Other.Num())
		{
			return false;
		}
		for (const ElementType& Pair : Pairs)
		{
			const ValueType* OtherValue = Other.Find(Pair.Key);
			if (!OtherValue || !(*OtherValue == Pair.Value))
			{
				return false;
			}
		}
		return true;
	}

	// Iteration

	template <bool bConst>
	class TBaseIterator
	{
	public:
		using SetIteratorType = std::conditional_t<bConst, typename ElementSetType::TConstIterator, typename ElementSetType::TIterator>;
		using ItKeyType = std::conditional_t<bConst, const KeyType, KeyType>;
		using ItValueType = std::conditional_t<bConst, const ValueType, ValueType>;
		using ItElementType = std::conditional_t<bConst, const ElementType, ElementType>;

		explicit TBaseIterator(const SetIteratorType& InElementIt)
			: ElementIt(InElementIt)
		{
		}

		TBaseIterator& operator++()
		{
			++ElementIt;
			return *this;
		}

		explicit operator bool() const
		{
			return static_cast<bool>(ElementIt);
		}

		bool operator!() const
		{
			return !static_cast<bool>(ElementIt);
		}

		ItKeyType& Key() const
		{
			return ElementIt->Key;
		}

		ItValueType& Value() const
		{
			return ElementIt->Value;
		}

		ItElementType& operator*() const
		{
			return *ElementIt;
		}

		ItElementType* operator->() const
		{
			return &*ElementIt;
		}

		[[nodiscard]] FSetElementId GetId() const
		{
			return ElementIt.GetId();
		}

		friend bool operator==(const TBaseIterator& Lhs, const TBaseIterator& Rhs)
		{
			return Lhs.ElementIt == Rhs.ElementIt;
		}

		friend bool operator!=(const TBaseIterator& Lhs, const TBaseIterator& Rhs)
		{
			return Lhs.ElementIt != Rhs.ElementIt;
		}

	protected:
		SetIteratorType ElementIt;
	};

	class TIterator : public TBaseIterator<false>
	{
	public:
		explicit TIterator(TMap& InMap)
			: TBaseIterator<false>(InMap.Pairs.CreateIterator())
		{
		}

		/** Removes the current pair; the next ++ moves on to the pair after it. */
		void RemoveCurrent()
		{
			this->ElementIt.RemoveCurrent();
		}
	};

	class TConstIterator : public TBaseIterator<true>
	{
	public:
		explicit TConstIterator(const TMap& InMap)
			: TBaseIterator<true>(InMap.Pairs.CreateConstIterator())
		{
		}
	};

	// Visits at most the one pair that matches the key: FindId locates it at construction, and ++
	// clears the id, which ends the loop.
	class TKeyIterator
	{
	public:
		TKeyIterator(TMap& InMap, KeyInitType InKey)
			: Map(InMap)
			, Id(InMap.Pairs.FindId(InKey))
		{
		}

		explicit operator bool() const
		{
			return Id.IsValidId();
		}

		TKeyIterator& operator++()
		{
			Id = FSetElementId();
			return *this;
		}

		KeyType& Key() const
		{
			return Map.Pairs[Id].Key;
		}

		ValueType& Value() const
		{
			return Map.Pairs[Id].Value;
		}

		// The id is cleared after removal, so the iterator reports false instead of naming a freed
		// slot.
		void RemoveCurrent()
		{
			Map.Pairs.Remove(Id);
			Id = FSetElementId();
		}

	private:
		TMap& Map;
		FSetElementId Id;
	};

	[[nodiscard]] TIterator CreateIterator()
	{
		return TIterator(*this);
	}

	[[nodiscard]] TConstIterator CreateConstIterator() const
	{
		return TConstIterator(*this);
	}

	[[nodiscard]] TKeyIterator CreateKeyIterator(KeyInitType InKey)
	{
		return TKeyIterator(*this, InKey);
	}

	// These are the set's ranged-for iterators, so adding or removing pairs inside a ranged-for
	// over the map fails the set's count check.
	auto begin()
	{
		return Pairs.begin();
	}

	auto begin() const
	{
		return Pairs.begin();
	}

	auto end()
	{
		return Pairs.end();
	}

	auto end() const
	{
		return Pairs.end();
	}

	// Equality ignores iteration order: two maps given the same pairs in different orders compare
	// equal.
	[[nodiscard]] friend bool operator==(const TMap& Lhs, const TMap& Rhs)
	{
		return Lhs.OrderIndependentCompareEqual(Rhs);
	}

	[[nodiscard]] friend bool operator!=(const TMap& Lhs, const TMap& Rhs)
	{
		return !Lhs.OrderIndependentCompareEqual(Rhs);
	}

private:
	// This set is the map's only state; every pair lives here, hashed by key through KeyFuncs.
	ElementSetType Pairs;
};
