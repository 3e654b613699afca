/*
 * Tests ownership for TSharedPtr, TSharedRef, TWeakPtr, TSharedFromThis and TUniquePtr. Each test
 * declares its own Live counter before any pointer; the tracked objects raise it when built and
 * lower it when destroyed, so a leak or a double destruction shows up as a wrong count.
 * Table-driven tests run the same checks over each way of making an owner. The threaded tests race
 * Pin against the last release and copy one reference from eight threads, then check the counts
 * once every thread has been joined.
 */
#include "Templates/SharedPointer.h"
#include "Templates/UniquePtr.h"
#include "Templates/UnrealTemplate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace
{
	/** Counts its own constructions and destructions, so a test sees double frees and leaks directly. */
	struct FTracked
	{
		// Holds a reference to the caller's counter, so the counter must outlive the object. Each
		// test declares it before its pointers, so it is destroyed after them.
		explicit FTracked(int32& InLiveCount, int32 InValue = 0)
			: LiveCount(InLiveCount)
			, Value(InValue)
		{
			++LiveCount;
		}

		// The decrement is the only sign that the object was destroyed. A count that drops below
		// zero means the object was destroyed twice.
		virtual ~FTracked()
		{
			--LiveCount;
		}

		int32& LiveCount;
		int32 Value;
	};

	// The TSharedFromThis base lets AsShared and AsWeak find the owner from inside the object.
	struct FShareable : public TSharedFromThis<FShareable>
	{
		explicit FShareable(int32& InLiveCount)
			: LiveCount(InLiveCount)
		{
			++LiveCount;
		}

		virtual ~FShareable()
		{
			--LiveCount;
		}

		int32& LiveCount;
	};

	struct FDerivedShareable : public FShareable
	{
		using FShareable::FShareable;

		// SharedThis gives a reference typed as the derived class, while AsShared returns one
		// typed as FShareable.
		TSharedRef<FDerivedShareable> Self()
		{
			return SharedThis(this);
		}
	};

	// Calls AsShared in its own constructor, before any shared pointer owns it. The death test
	// below expects this to assert.
	struct FAsksForItselfTooEarly : public TSharedFromThis<FAsksForItselfTooEarly>
	{
		FAsksForItselfTooEarly()
		{
			(void)AsShared();
		}
	};
}

// Every way of taking ownership must destroy the object once, at the last strong reference, and leave weak
// pointers expired but harmless.
TEST(SharedPointerTest, OwnershipEndsAtLastStrongReference)
{
	struct FCase
	{
		const char* Name;
		std::function<TSharedPtr<FTracked>(int32&)> Make;
	};
	// The five ways of taking ownership include a custom deleter, which must also run exactly
	// once.
	const FCase Cases[] =
	{
		{ "MakeShared", [](int32& Live) { return TSharedPtr<FTracked>(MakeShared<FTracked>(Live)); } },
		{ "TSharedPtr(new)", [](int32& Live) { return TSharedPtr<FTracked>(new FTracked(Live)); } },
		{ "MakeShareable", [](int32& Live) { return TSharedPtr<FTracked>(MakeShareable(new FTracked(Live))); } },
		{ "TSharedRef(new)", [](int32& Live) { return TSharedRef<FTracked>(new FTracked(Live)).ToSharedPtr(); } },
		{ "custom deleter", [](int32& Live) { return TSharedPtr<FTracked>(MakeShareable(new FTracked(Live), [](FTracked* Object) { delete Object; })); } },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		int32 Live = 0;
		TSharedPtr<FTracked> First = Case.Make(Live);
		TWeakPtr<FTracked> Weak = First;
		{
			// With two owners the count is 2. Resetting First leaves the object alive because
			// Second still holds it, so Live stays 1 and the weak pointer still pins the same
			// object.
			TSharedPtr<FTracked> Second = First;
			EXPECT_EQ(First.GetSharedReferenceCount(), 2);
			EXPECT_FALSE(First.IsUnique());
			First.Reset();
			EXPECT_EQ(Live, 1);
			EXPECT_TRUE(Weak.IsValid());
			EXPECT_EQ(Weak.Pin().Get(), Second.Get());
		}
		// Second goes out of scope as the last strong reference, so the object is destroyed and
		// the weak pointer expires.
		EXPECT_EQ(Live, 0);
		EXPECT_FALSE(Weak.IsValid());
		EXPECT_FALSE(Weak.Pin().IsValid());
		EXPECT_TRUE(Weak == nullptr);
	}
}

TEST(SharedPointerTest, MovingEmptiesPointersButNeverReferences)
{
	int32 Live = 0;
	TSharedRef<FTracked> Ref = MakeShared<FTracked>(Live, 7);
	TSharedPtr<FTracked> Ptr = Ref;
	TSharedPtr<FTracked> MovedPtr = MoveTemp(Ptr);
	EXPECT_FALSE(Ptr.IsValid());
	EXPECT_EQ(MovedPtr->Value, 7);

	// A reference can never be null, so "moving" one copies it.
	TSharedRef<FTracked> MovedRef = MoveTemp(Ref);
	EXPECT_EQ(Ref->Value, 7);
	EXPECT_EQ(MovedRef.GetSharedReferenceCount(), 3);

	TWeakPtr<FTracked> Weak = MovedRef;
	TWeakPtr<FTracked> MovedWeak = MoveTemp(Weak);
	EXPECT_FALSE(Weak.IsValid());
	EXPECT_TRUE(MovedWeak.IsValid());
}

TEST(SharedPointerTest, SharedFromThisFindsTheOwner)
{
	struct FCase
	{
		const char* Name;
		std::function<TSharedPtr<FDerivedShareable>(int32&)> Make;
	};
	const FCase Cases[] =
	{
		{ "MakeShared", [](int32& Live) { return TSharedPtr<FDerivedShareable>(MakeShared<FDerivedShareable>(Live)); } },
		{ "MakeShareable", [](int32& Live) { return TSharedPtr<FDerivedShareable>(MakeShareable(new FDerivedShareable(Live))); } },
		{ "TSharedPtr(new)", [](int32& Live) { return TSharedPtr<FDerivedShareable>(new FDerivedShareable(Live)); } },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		int32 Live = 0;
		TSharedPtr<FDerivedShareable> Owner = Case.Make(Live);
		TSharedRef<FShareable> AsBase = Owner->AsShared();
		TSharedRef<FDerivedShareable> AsDerived = Owner->Self();
		const FDerivedShareable& ConstObject = *Owner;
		TSharedRef<const FShareable> AsConst = ConstObject.AsShared();
		EXPECT_EQ(&AsBase.Get(), Owner.Get());
		EXPECT_EQ(&AsDerived.Get(), Owner.Get());
		EXPECT_EQ(&AsConst.Get(), Owner.Get());
		// The count is 4: Owner, AsBase, AsDerived and AsConst, since every reference handed out
		// by AsShared is a real owner.
		EXPECT_EQ(Owner.GetSharedReferenceCount(), 4);
		EXPECT_TRUE(Owner->AsWeak().IsValid());

		TWeakPtr<FShareable> Weak = Owner->AsWeak();
		Owner.Reset();
		EXPECT_EQ(Live, 1);
		// The references taken through AsShared are real owners.
		EXPECT_TRUE(Weak.IsValid());
	}
}

TEST(SharedPointerTest, CopyOfShareableObjectHasNoOwner)
{
	int32 Live = 0;
	TSharedRef<FShareable> Owner = MakeShared<FShareable>(Live);
	// Copying the object does not copy its link to the owner, so the copy has no shared instance
	// and its weak pointer is empty.
	FShareable Copy(*Owner);
	EXPECT_TRUE(Owner->DoesSharedInstanceExist());
	EXPECT_FALSE(Copy.DoesSharedInstanceExist());
	EXPECT_FALSE(Copy.AsWeak().IsValid());
}

TEST(SharedPointerDeathTest, AsSharedInConstructorAsserts)
{
	// The threadsafe death-test style runs the test again in a fresh process, so threads left by
	// other tests cannot interfere with the expected assertion.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_DEATH((void)MakeShared<FAsksForItselfTooEarly>(), "Assertion failed");
}

TEST(SharedPointerTest, CastsShareOwnership)
{
	int32 Live = 0;
	TSharedRef<FDerivedShareable> Derived = MakeShared<FDerivedShareable>(Live);
	TSharedRef<FShareable> Base = Derived;
	TSharedRef<FDerivedShareable> Back = StaticCastSharedRef<FDerivedShareable>(Base);
	TSharedPtr<FDerivedShareable> BackPtr = StaticCastSharedPtr<FDerivedShareable>(TSharedPtr<FShareable>(Base));
	TSharedRef<const FShareable> Const = Base;
	TSharedRef<FShareable> Mutable = ConstCastSharedRef<FShareable>(Const);
	EXPECT_EQ(&Back.Get(), &Derived.Get());
	EXPECT_EQ(BackPtr.Get(), &Derived.Get());
	EXPECT_EQ(&Mutable.Get(), &Derived.Get());
	// The count is 6: Derived, Base, Back, BackPtr, Const and Mutable. The temporary TSharedPtr
	// used for the pointer cast has already been destroyed.
	EXPECT_EQ(Derived.GetSharedReferenceCount(), 6);
	EXPECT_FALSE(StaticCastSharedPtr<FDerivedShareable>(TSharedPtr<FShareable>()).IsValid());
}

TEST(SharedPointerTest, ComparisonAndHashFollowTheObject)
{
	int32 Live = 0;
	TSharedRef<FTracked> A = MakeShared<FTracked>(Live);
	TSharedRef<FTracked> B = MakeShared<FTracked>(Live);
	TSharedPtr<FTracked> APtr = A;
	TWeakPtr<FTracked> AWeak = A;
	TSharedPtr<FTracked> Empty;

	EXPECT_TRUE(APtr == A);
	EXPECT_TRUE(A == APtr);
	EXPECT_TRUE(AWeak == APtr);
	EXPECT_TRUE(AWeak == A);
	EXPECT_FALSE(A == B);
	EXPECT_TRUE(APtr != B.ToSharedPtr());
	EXPECT_TRUE(Empty == nullptr);
	EXPECT_TRUE(nullptr == Empty);
	EXPECT_FALSE(APtr == nullptr);
	// Hashes follow the object's address, so a reference, a pointer and a weak pointer to A hash
	// the same.
	EXPECT_EQ(GetTypeHash(A), GetTypeHash(APtr));
	EXPECT_EQ(GetTypeHash(A), GetTypeHash(AWeak));
}

// Pin racing the last release: a pinned object must stay alive until its pin is dropped.
TEST(SharedPointerTest, PinRacingReleaseNeverSeesADeadObject)
{
	// The destructor clears bAlive, so a pin that handed out this object during or after its
	// destruction would read false.
	struct FGuarded
	{
		~FGuarded()
		{
			bAlive = false;
		}

		std::atomic<bool> bAlive{true};
	};

	constexpr int32 Rounds = 200;
	constexpr int32 Pinners = 4;
	for (int32 Round = 0; Round < Rounds; ++Round)
	{
		TSharedPtr<FGuarded> Owner = MakeShared<FGuarded>();
		TWeakPtr<FGuarded> Weak = Owner;
		std::atomic<bool> bGo{false};
		std::atomic<int32> DeadSeen{0};
		std::vector<std::thread> Threads;
		for (int32 Index = 0; Index < Pinners; ++Index)
		{
			Threads.emplace_back([&]()
			{
				// Busy-waits on bGo so that every thread starts pinning as close as possible to
				// the Reset below.
				while (!bGo)
				{
				}
				for (int32 Attempt = 0; Attempt < 100; ++Attempt)
				{
					if (TSharedPtr<FGuarded> Pinned = Weak.Pin())
					{
						if (!Pinned->bAlive)
						{
							++DeadSeen;
						}
					}
				}
			});
		}
		bGo = true;
		// Drops the only strong reference while the pinning threads are running. Any pin that
		// succeeds must keep the object alive until that pin is dropped.
		Owner.Reset();
		for (std::thread& Thread : Threads)
		{
			Thread.join();
		}
		ASSERT_EQ(DeadSeen, 0) << "round " << Round;
		EXPECT_FALSE(Weak.IsValid());
	}
}

TEST(SharedPointerTest, CountsStayExactUnderConcurrentCopies)
{
	int32 Live = 0;
	TSharedRef<FTracked> Shared = MakeShared<FTracked>(Live);
	std::vector<std::thread> Threads;
	for (int32 Index = 0; Index < 8; ++Index)
	{
		// Each thread captures its own copy of Shared by value, so the count only falls back to 1
		// once every thread has finished.
		Threads.emplace_back([Shared]()
		{
			for (int32 Copy = 0; Copy < 10000; ++Copy)
			{
				TSharedPtr<FTracked> Local = Shared;
				TWeakPtr<FTracked> Weak = Local;
				(void)Weak.Pin();
			}
		});
	}
	for (std::thread& Thread : Threads)
	{
		Thread.join();
	}
	// After 80,000 copies and pins spread across eight threads, exactly one reference and one live
	// object must remain.
	EXPECT_EQ(Shared.GetSharedReferenceCount(), 1);
	EXPECT_EQ(Live, 1);
}

TEST(UniquePtrTest, OwnsExactlyOnce)
{
	int32 Live = 0;
	TUniquePtr<FTracked> First = MakeUnique<FTracked>(Live, 3);
	TUniquePtr<FTracked> Second = MoveTemp(First);
	EXPECT_FALSE(First.IsValid());
	EXPECT_EQ(Second->Value, 3);

	// Release hands out the raw pointer without deleting it, so Live stays 1. Reset(Released)
	// takes it back, and Reset(new ...) deletes it after building its replacement, which briefly
	// makes Live 2 and then 1.
	FTracked* Released = Second.Release();
	EXPECT_FALSE(Second);
	EXPECT_EQ(Live, 1);
	Second.Reset(Released);
	Second.Reset(new FTracked(Live, 4));
	EXPECT_EQ(Live, 1);
	Second = nullptr;
	EXPECT_EQ(Live, 0);

	// The array form value-initialises its elements, so every int32 starts at 0.
	TUniquePtr<int32[]> Numbers = MakeUnique<int32[]>(4);
	EXPECT_EQ(Numbers[3], 0);
}
