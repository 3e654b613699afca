/*
 * Checks the host's container and utility templates against the behaviour the rest of the host
 * relies on. TMap and TSet with FString keys compare case-insensitively, keep insertion order and
 * reuse freed slots. TArray holds move-only elements, grows from references into itself and
 * reaches sizes past 2^30 elements. TOptional and TTuple give the usual accessors. KeysInOrder
 * supports the order checks by copying keys in the order the map iterates them, and each test
 * builds its own containers.
 */
#include "Containers/Array.h"
#include "Containers/Map.h"
#include "Containers/Set.h"
#include "Containers/UnrealString.h"
#include "Misc/Optional.h"
#include "Templates/Tuple.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
	// Copies keys in iteration order, so a test can compare the map's slot order against an
	// expected array.
	template <typename KeyType, typename ValueType>
	TArray<KeyType> KeysInOrder(const TMap<KeyType, ValueType>& Map)
	{
		TArray<KeyType> Keys;
		for (const TPair<KeyType, ValueType>& Pair : Map)
		{
			Keys.Add(Pair.Key);
		}
		return Keys;
	}
}

// Iteration follows insertion; replacing a key keeps its slot; a removed slot is the next one filled.
TEST(ContainersTest, MapKeepsInsertionOrderAndReplacesInPlace)
{
	TMap<FString, int32> Headers;
	Headers.Add(TEXT("Host"), 1);
	Headers.Add(TEXT("Accept"), 2);
	Headers.Add(TEXT("Range"), 3);
	// ACCEPT matches Accept case-insensitively, so this replaces the value 2 with 20 and the
	// stored key spelling too, still in slot 1, and Num stays 3.
	Headers.Add(TEXT("ACCEPT"), 20);

	ASSERT_EQ(Headers.Num(), 3);
	const TArray<FString> Keys = KeysInOrder(Headers);
	ASSERT_EQ(Keys.Num(), 3);
	EXPECT_TRUE(Keys[0].Equals(TEXT("Host")));
	EXPECT_TRUE(Keys[1].Equals(TEXT("ACCEPT"))) << "the new spelling replaces the old key";
	EXPECT_TRUE(Keys[2].Equals(TEXT("Range")));
	EXPECT_EQ(Headers.FindRef(TEXT("accept")), 20);

	TMap<int32, int32> Slots;
	for (int32 Key : {10, 20, 30, 40})
	{
		Slots.Add(Key, Key);
	}
	// Freeing 20 and then 30 empties slots 1 and 2, and the latest freed slot is handed back
	// first. So 50 goes into slot 2, 60 into slot 1 and 70 past the end, giving 10, 60, 50, 40,
	// 70.
	Slots.Remove(20);
	Slots.Remove(30);
	Slots.Add(50, 50);
	Slots.Add(60, 60);
	Slots.Add(70, 70);
	EXPECT_EQ(KeysInOrder(Slots), (TArray<int32>{10, 60, 50, 40, 70})) << "most recently freed slot first";
}

// The element that a replacing Add was built in is destroyed too: a value holding a reference lets go of it.
TEST(ContainersTest, ReplacingAKeyDestroysEveryElementItMade)
{
	// Counts live instances through the shared integer: every constructor adds one and the
	// destructor takes one away, so any element the map builds but does not keep shows up in the
	// count.
	struct FCounted
	{
		explicit FCounted(int32& InLive) : Live(&InLive) { ++*Live; }
		FCounted(const FCounted& Other) : Live(Other.Live) { ++*Live; }
		FCounted(FCounted&& Other) : Live(Other.Live) { ++*Live; }
		~FCounted() { --*Live; }
		FCounted& operator=(const FCounted&) = delete;
		int32* Live;
	};
	int32 Live = 0;
	{
		TMap<int32, FCounted> Map;
		// Each Add builds a temporary and moves it into the map. After the second and third Add
		// the replaced element must be destroyed, so exactly one counted object stays alive.
		Map.Add(1, FCounted(Live));
		Map.Add(1, FCounted(Live));
		Map.Add(1, FCounted(Live));
		EXPECT_EQ(Live, 1);
		TSet<FString> Names;
		Names.Add(TEXT("a"));
		Names.Add(TEXT("A"));
		EXPECT_EQ(Names.Num(), 1);
	}
	// Leaving the scope destroys the map and its one element, bringing the count back to zero.
	EXPECT_EQ(Live, 0);
}

TEST(ContainersTest, StringKeysIgnoreCase)
{
	TMap<FString, FString> Map;
	Map.Add(TEXT("Content-Type"), TEXT("text/plain"));
	EXPECT_TRUE(Map.Contains(TEXT("content-type")));
	ASSERT_NE(Map.Find(TEXT("CONTENT-TYPE")), nullptr);
	EXPECT_EQ(*Map.Find(TEXT("CONTENT-TYPE")), TEXT("text/plain"));
	// Remove returns how many entries went, here 1 for a differently cased key.
	EXPECT_EQ(Map.Remove(TEXT("CONTENT-type")), 1);
	EXPECT_EQ(Map.Num(), 0);

	TSet<FString> Set;
	bool bAlreadyThere = false;
	Set.Add(TEXT("Oak"));
	// The out parameter reports that an equal key was already present, and Find afterwards returns
	// OAK, so the later spelling is the one stored.
	Set.Add(TEXT("OAK"), &bAlreadyThere);
	EXPECT_TRUE(bAlreadyThere);
	EXPECT_EQ(Set.Num(), 1);
	EXPECT_TRUE(Set.Contains(TEXT("oak")));
	ASSERT_NE(Set.Find(TEXT("oak")), nullptr);
	EXPECT_TRUE(Set.Find(TEXT("oak"))->Equals(TEXT("OAK")));
}

TEST(ContainersTest, MapLookupAndMutation)
{
	TMap<FString, int32> Counts;
	// FindOrAdd default-constructs a missing value, so "a" gets 0 + 2, then "A" finds the same
	// entry and adds 4, giving 6.
	Counts.FindOrAdd(TEXT("a")) += 2;
	Counts.FindOrAdd(TEXT("A")) += 4;
	Counts.Emplace(TEXT("b"), 7);
	EXPECT_EQ(Counts[TEXT("a")], 6);
	// For a missing key, FindRef returns a default value while Find returns null.
	EXPECT_EQ(Counts.FindRef(TEXT("missing")), 0);
	EXPECT_EQ(Counts.Find(TEXT("missing")), nullptr);

	int32 Removed = 0;
	EXPECT_TRUE(Counts.RemoveAndCopyValue(TEXT("B"), Removed));
	EXPECT_EQ(Removed, 7);
	// A second removal of the same key finds nothing and returns false without touching Removed.
	EXPECT_FALSE(Counts.RemoveAndCopyValue(TEXT("B"), Removed));

	for (int32 Index = 0; Index < 100; ++Index)
	{
		Counts.Add(FString::Printf(TEXT("k%d"), Index), Index);
	}
	// RemoveCurrent drops entries while the iterator walks. Of the 101 entries ("a" plus k0 to
	// k99), the 50 odd values go and 51 remain.
	for (auto It = Counts.CreateIterator(); It; ++It)
	{
		if (It.Value() % 2 == 1)
		{
			It.RemoveCurrent();
		}
	}
	EXPECT_EQ(Counts.Num(), 51);
	for (const auto& [Key, Value] : Counts)
	{
		EXPECT_EQ(Value % 2, 0) << "odd values were removed while iterating";
		EXPECT_FALSE(Key.IsEmpty());
	}

	TArray<int32> Values;
	Counts.GenerateValueArray(Values);
	TArray<FString> Keys;
	EXPECT_EQ(Counts.GetKeys(Keys), Counts.Num());
	EXPECT_EQ(Values.Num(), Counts.Num());

	// Sorting by value in descending order puts 98 first, the largest value left. Sorting by key
	// then puts "a" ahead of every "k" key, and lookups must still find entries afterwards.
	Counts.ValueSort([](int32 A, int32 B) { return A > B; });
	EXPECT_EQ(Counts.begin()->Value, 98);
	Counts.KeySort([](const FString& A, const FString& B) { return A < B; });
	EXPECT_TRUE(Counts.begin()->Key.Equals(TEXT("a")));
	EXPECT_EQ(Counts.FindRef(TEXT("k50")), 50) << "lookups still work after sorting";
}

TEST(ContainersTest, ArrayHoldsMoveOnlyElementsAndKeepsOrder)
{
	TArray<std::unique_ptr<int32>> Owners;
	Owners.Add(std::make_unique<int32>(2));
	Owners.Emplace(new int32(3));
	// Insert at 0 shifts 2 and 3 along, giving 1, 2, 3 before the loop appends 4 to 40, 40
	// elements in all.
	Owners.Insert(std::make_unique<int32>(1), 0);
	for (int32 Index = 4; Index <= 40; ++Index)
	{
		Owners.Add(std::make_unique<int32>(Index));
	}
	ASSERT_EQ(Owners.Num(), 40);
	EXPECT_EQ(*Owners[0], 1);
	EXPECT_EQ(*Owners.Last(), 40);

	Owners.RemoveAt(0);
	// After RemoveAt(0) the array holds 2 to 40. The predicate removes 10, 20, 30 and 40, leaving
	// the 35 that the moved-to array is checked for.
	EXPECT_EQ(Owners.RemoveAll([](const std::unique_ptr<int32>& Value) { return *Value % 10 == 0; }), 4);
	int32 Previous = 0;
	for (const std::unique_ptr<int32>& Value : Owners)
	{
		EXPECT_GT(*Value, Previous) << "removal keeps the order of the rest";
		Previous = *Value;
	}

	// Moving the array hands over the owned pointers and leaves the source empty.
	TArray<std::unique_ptr<int32>> Moved = MoveTemp(Owners);
	EXPECT_EQ(Owners.Num(), 0);
	EXPECT_EQ(Moved.Num(), 35);

	TArray<FString> Names = {TEXT("b"), TEXT("C"), TEXT("a")};
	// FString ordering ignores case here, so C lands after b, and Contains and Find match any
	// spelling.
	Names.Sort();
	EXPECT_EQ(Names, (TArray<FString>{TEXT("a"), TEXT("b"), TEXT("C")}));
	EXPECT_TRUE(Names.Contains(TEXT("c")));
	EXPECT_EQ(Names.Find(TEXT("B")), 1);

	// Arrays of raw pointers sort by the values they point to.
	int32 Three = 3;
	int32 One = 1;
	int32 Two = 2;
	TArray<int32*> Pointers = {&Three, &One, &Two};
	Pointers.Sort();
	EXPECT_EQ(*Pointers[0], 1);
	EXPECT_EQ(*Pointers[2], 3);
}

TEST(ContainersTest, ArrayGrowsFromItsOwnElements)
{
	TArray<FString> Strings = {TEXT("first")};
	for (int32 Index = 0; Index < 50; ++Index)
	{
		// Both calls pass a reference to an element of the same array, so the value has to be
		// taken before growth moves the storage. Each pass adds two elements, giving 1 + 50 * 2 =
		// 101.
		Strings.Add(Strings[0]);
		Strings.Insert(Strings.Last(), 0);
	}
	EXPECT_EQ(Strings.Num(), 101);
	for (const FString& String : Strings)
	{
		EXPECT_TRUE(String.Equals(TEXT("first")));
	}

	TArray<int32> Numbers = {1, 2, 3};
	// Growing with SetNum gives the new ints the value zero, and shrinking drops the tail.
	Numbers.SetNum(5);
	EXPECT_EQ(Numbers, (TArray<int32>{1, 2, 3, 0, 0}));
	Numbers.SetNum(2);
	EXPECT_EQ(Numbers, (TArray<int32>{1, 2}));
	// Appending the array's own data doubles it, again reading from storage the append may
	// reallocate.
	Numbers.Append(Numbers.GetData(), Numbers.Num());
	EXPECT_EQ(Numbers, (TArray<int32>{1, 2, 1, 2}));
}

TEST(ContainersTest, ArrayOfOverAGigabyteGrowsWithoutWrapping)
{
	// The slack of a 1 GiB byte array would pass the int32 range if it were worked out in 32 bits.
	constexpr int32 Count = (1 << 30) + 1;
	TArray<uint8> Bytes;
	// Count is 2^30 + 1 = 1073741825 elements. AddUninitialized grows to at least that without
	// setting the bytes, and Max must cover the whole count.
	Bytes.AddUninitialized(Count);
	ASSERT_EQ(Bytes.Num(), Count);
	EXPECT_GE(Bytes.Max(), Count);
	// Writing the final byte shows the whole requested range is addressable.
	Bytes[Count - 1] = 7;
	EXPECT_EQ(Bytes.Last(), 7);
}

TEST(ContainersTest, OptionalAndTuple)
{
	TOptional<FString> Unset;
	EXPECT_FALSE(Unset.IsSet());
	// Get with an argument returns that fallback while no value is set.
	EXPECT_EQ(Unset.Get(TEXT("fallback")), TEXT("fallback"));
	EXPECT_EQ(Unset.GetPtrOrNull(), nullptr);
	Unset.Emplace(TEXT("value"));
	ASSERT_TRUE(Unset.IsSet());
	EXPECT_EQ(*Unset, TEXT("value"));
	Unset.Reset();
	EXPECT_FALSE(Unset.IsSet());

	TPair<FString, int32> Pair(TEXT("key"), 3);
	// The structured binding refers into the pair, so assigning Value changes Pair.Value.
	auto& [Key, Value] = Pair;
	Value = 4;
	EXPECT_EQ(Pair.Value, 4);
	EXPECT_EQ(Key, TEXT("key"));
	const TTuple<int32, FString, double> Triple = MakeTuple(1, FString(TEXT("two")), 3.0);
	EXPECT_EQ(Triple.Get<1>(), TEXT("two"));
	EXPECT_DOUBLE_EQ(Triple.Get<2>(), 3.0);
}
