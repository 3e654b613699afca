/*
 * Tests the host's single-cast and multicast delegates and its TFunction, TUniqueFunction and
 * TFunctionRef wrappers. FListener supplies member targets, and its shared-pointer base lets the
 * SP forms bind it weakly. FFakeObject plays an object whose liveness the delegate learns through
 * IsFakeObjectAlive, a hook that reads the global GDeadFakeObject. A test marks the object dead by
 * pointing the global at it and must restore both the global and the hook afterwards. The checks
 * cover argument and payload order, objects dying before or during a call, and changes made from
 * inside a broadcast.
 */
#include "Delegates/Delegate.h"
#include "Templates/Function.h"
#include "Templates/SharedPointer.h"
#include "Templates/UniquePtr.h"
#include "Templates/UnrealTemplate.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
	// Delegate returning int32 from two int32 arguments; every case in the binding table calls it
	// with 7 and 2.
	DECLARE_DELEGATE_RetVal_TwoParams(int32, FCombineDelegate, int32, int32);
	DECLARE_DELEGATE_OneParam(FNoteDelegate, int32);
	DECLARE_MULTICAST_DELEGATE_OneParam(FOnNote, int32);

	// Called with 7, 2 and the bound payload 1000 this yields 7 - 2 + 1000 = 1005, which shows the
	// payload comes after the call's arguments.
	int32 SubtractStatic(int32 A, int32 B, int32 Payload)
	{
		return A - B + Payload;
	}

	struct FListener : public TSharedFromThis<FListener>
	{
		int32 Add(int32 A, int32 B)
		{
			// Offset is 0 on a plain listener and 100 on the shared one, so the same call with 7
			// and 2 yields 9 or 109.
			return A + B + Offset;
		}

		int32 Multiply(int32 A, int32 B) const
		{
			return A * B;
		}

		int32 AddWithPayload(int32 A, int32 B, int32 Payload)
		{
			return A + B + Payload;
		}

		void Note(int32 Value)
		{
			Notes.push_back(Value);
		}

		// Const target, counted through the mutable field so a const binding can be seen to run.
		void NoteConst(int32) const
		{
			++ConstNotes;
		}

		int32 Offset = 0;
		std::vector<int32> Notes;
		mutable int32 ConstNotes = 0;
	};

	/** Stands in for a UObject: the delegate asks the installed hook whether it lives. */
	struct FFakeObject
	{
		void Note(int32 Value)
		{
			Notes.push_back(Value);
		}

		std::vector<int32> Notes;
	};

	const FFakeObject* GDeadFakeObject = nullptr;

	// Liveness hook that reports every object alive except the one GDeadFakeObject points at.
	bool IsFakeObjectAlive(const void* Object)
	{
		return Object != GDeadFakeObject;
	}
}

// Every binding form must call its target with the call's arguments first and the payload after them.
TEST(DelegatesTest, EveryBindingFormCallsItsTarget)
{
	const TSharedRef<FListener> Listener = MakeShared<FListener>();
	Listener->Offset = 100;
	FListener RawListener;
	FFakeObject Object;
	struct FCase
	{
		const char* Name;
		FCombineDelegate Delegate;
		int32 Expected;
	};
	// Expected results of Execute(7, 2): 7 * 10 + 2 = 72, 7 + 2 + 3 for the three-character string
	// = 12, and 1005 for the static form. Then 9 for raw Add, 14 for Multiply, 109 through the
	// shared listener's offset, 29 with payload 20, 5 for A - B and -5 for B - A.
	const FCase Cases[] =
	{
		{ "lambda", FCombineDelegate::CreateLambda([](int32 A, int32 B) { return A * 10 + B; }), 72 },
		{ "lambda payload", FCombineDelegate::CreateLambda([](int32 A, int32 B, std::string Text) { return A + B + static_cast<int32>(Text.size()); }, std::string("abc")), 12 },
		{ "static payload", FCombineDelegate::CreateStatic(&SubtractStatic, 1000), 1005 },
		{ "raw", FCombineDelegate::CreateRaw(&RawListener, &FListener::Add), 9 },
		{ "raw const method", FCombineDelegate::CreateRaw(&RawListener, &FListener::Multiply), 14 },
		{ "SP reference", FCombineDelegate::CreateSP(Listener, &FListener::Add), 109 },
		{ "SP const method", FCombineDelegate::CreateSP(Listener, &FListener::Multiply), 14 },
		{ "SP from this", FCombineDelegate::CreateSP(&Listener.Get(), &FListener::Add), 109 },
		{ "SP payload", FCombineDelegate::CreateSP(Listener, &FListener::AddWithPayload, 20), 29 },
		{ "SP lambda", FCombineDelegate::CreateSPLambda(Listener, [](int32 A, int32 B) { return A - B; }), 5 },
		{ "weak lambda", FCombineDelegate::CreateWeakLambda(&Object, [](int32 A, int32 B) { return B - A; }), -5 },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		EXPECT_TRUE(Case.Delegate.IsBound());
		EXPECT_TRUE(Case.Delegate.GetHandle().IsValid());
		EXPECT_EQ(Case.Delegate.Execute(7, 2), Case.Expected);
		// A copied delegate must run the same target and report the same handle as the one it was
		// copied from.
		FCombineDelegate Copy = Case.Delegate;
		EXPECT_EQ(Copy.Execute(7, 2), Case.Expected);
		EXPECT_EQ(Copy.GetHandle(), Case.Delegate.GetHandle());
	}
}

// A shared-pointer binding holds its object weakly: once the object is gone the delegate is inert.
TEST(DelegatesTest, SharedBindingToDeadObjectDoesNotRun)
{
	struct FCase
	{
		const char* Name;
		// Builds a delegate for the given listener; the int32 is the counter the lambda form
		// increments instead of touching the listener.
		std::function<FNoteDelegate(const TSharedRef<FListener>&, int32&)> Bind;
	};
	const FCase Cases[] =
	{
		{ "SP reference", [](const TSharedRef<FListener>& Listener, int32&) { return FNoteDelegate::CreateSP(Listener, &FListener::Note); } },
		{ "SP from this", [](const TSharedRef<FListener>& Listener, int32&) { return FNoteDelegate::CreateSP(&Listener.Get(), &FListener::Note); } },
		{ "SP const", [](const TSharedRef<FListener>& Listener, int32&) { return FNoteDelegate::CreateSP(Listener, &FListener::NoteConst); } },
		{ "SP lambda", [](const TSharedRef<FListener>& Listener, int32& Calls) { return FNoteDelegate::CreateSPLambda(Listener, [&Calls](int32) { ++Calls; }); } },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		int32 LambdaCalls = 0;
		TSharedPtr<FListener> Listener = MakeShared<FListener>();
		const FNoteDelegate Delegate = Case.Bind(Listener.ToSharedRef(), LambdaCalls);
		EXPECT_TRUE(Delegate.ExecuteIfBound(1));
		// Only one of the three counters moves, depending on the case, so their sum must be
		// exactly one.
		const size_t CallsWhileAlive = Listener->Notes.size() + static_cast<size_t>(Listener->ConstNotes + LambdaCalls);
		EXPECT_EQ(CallsWhileAlive, 1u);
		const int32 LambdaCallsWhileAlive = LambdaCalls;

		// Resetting the test's only strong owner destroys the listener. The delegate holds it
		// weakly, so it must report unbound and skip the call.
		Listener.Reset();
		EXPECT_FALSE(Delegate.IsBound());
		EXPECT_FALSE(Delegate.ExecuteIfBound(2));
		EXPECT_EQ(LambdaCalls, LambdaCallsWhileAlive);
	}
}

// The caller of a shared binding keeps the object alive for the whole call, even if the call drops the last
// other owner (AddressSanitizer reports the use after free otherwise).
TEST(DelegatesTest, SharedBindingKeepsObjectAliveDuringCall)
{
	struct FSelfReleasing : public TSharedFromThis<FSelfReleasing>
	{
		void Run(int32 Value)
		{
			// Drops the last strong owner from inside the call and then writes a member. That
			// write only lands in a live object if the delegate holds its own strong reference for
			// the whole call.
			Owner->Reset();
			Seen = Value;
		}

		TSharedPtr<FSelfReleasing>* Owner = nullptr;
		int32 Seen = 0;
	};

	TSharedPtr<FSelfReleasing> Object = MakeShared<FSelfReleasing>();
	// Owner points back at the variable holding the object, so Run can reset it.
	Object->Owner = &Object;
	TWeakPtr<FSelfReleasing> Weak = Object;
	FNoteDelegate Delegate = FNoteDelegate::CreateSP(Object.ToSharedRef(), &FSelfReleasing::Run);
	EXPECT_TRUE(Delegate.ExecuteIfBound(5));
	// After the call the delegate releases its temporary reference as well, and nothing keeps the
	// object.
	EXPECT_FALSE(Weak.IsValid());
}

// A delegate that unbinds or rebinds itself from inside its own call must not free the running callable.
TEST(DelegatesTest, UnbindingFromInsideTheCallIsSafe)
{
	FNoteDelegate Delegate;
	std::string Captured = "still here after unbind";
	std::string SeenAfterUnbind;
	// The lambda holds its own copy of Captured. Rebinding and unbinding inside the call must not
	// destroy that copy before the read that follows Unbind.
	Delegate.BindLambda([&Delegate, Captured, &SeenAfterUnbind](int32)
	{
		Delegate.BindLambda([](int32) {});
		Delegate.Unbind();
		SeenAfterUnbind = Captured;
	});
	EXPECT_TRUE(Delegate.ExecuteIfBound(1));
	EXPECT_EQ(SeenAfterUnbind, Captured);
	EXPECT_FALSE(Delegate.IsBound());
	EXPECT_FALSE(Delegate.ExecuteIfBound(1));
}

TEST(DelegatesTest, UObjectBindingFollowsTheLivenessHook)
{
	// Installs the hook for the whole process, so the test removes it again at the end.
	UE::Delegates::SetIsUObjectAliveFunction(&IsFakeObjectAlive);
	FFakeObject Object;
	FNoteDelegate Delegate;
	Delegate.BindUObject(&Object, &FFakeObject::Note);
	EXPECT_TRUE(Delegate.ExecuteIfBound(1));

	// Marking the object dead makes the binding report unbound, so only the first note, 1, is
	// recorded.
	GDeadFakeObject = &Object;
	EXPECT_FALSE(Delegate.IsBound());
	EXPECT_FALSE(Delegate.ExecuteIfBound(2));
	EXPECT_EQ(Object.Notes, std::vector<int32>{ 1 });

	GDeadFakeObject = nullptr;
	UE::Delegates::SetIsUObjectAliveFunction(nullptr);
}

TEST(DelegatesDeathTest, ExecutingAnUnboundDelegateIsFatal)
{
	// The threadsafe style re-runs the test binary for the death check instead of forking the
	// current process. The child's output must match Assertion failed.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	FCombineDelegate Delegate;
	EXPECT_DEATH((void)Delegate.Execute(1, 2), "Assertion failed");
}

TEST(MulticastDelegateTest, ListenerRemovingItselfDuringBroadcast)
{
	FOnNote OnNote;
	std::vector<std::string> Calls;
	FDelegateHandle SelfRemoving;
	OnNote.AddLambda([&Calls](int32 Value) { Calls.push_back("first " + std::to_string(Value)); });
	// SelfRemoving is captured by reference and assigned after AddLambda returns, so the listener
	// reads the real handle when it runs.
	SelfRemoving = OnNote.AddLambda([&](int32 Value)
	{
		Calls.push_back("once " + std::to_string(Value));
		EXPECT_TRUE(OnNote.Remove(SelfRemoving));
		// What the lambda captured must survive its own removal until it returns.
		Calls.push_back("after removal " + std::to_string(Value));
	});
	OnNote.AddLambda([&Calls](int32 Value) { Calls.push_back("last " + std::to_string(Value)); });

	// The removed listener runs to its end during the first broadcast, and the later listener
	// still runs. The second broadcast skips it, and removing it again returns false.
	OnNote.Broadcast(1);
	OnNote.Broadcast(2);
	const std::vector<std::string> Expected = { "first 1", "once 1", "after removal 1", "last 1", "first 2", "last 2" };
	EXPECT_EQ(Calls, Expected);
	EXPECT_FALSE(OnNote.Remove(SelfRemoving));
}

TEST(MulticastDelegateTest, ChangesDuringBroadcastApplyAsSpecified)
{
	struct FCase
	{
		const char* Name;
		// Runs inside the first listener's call, with the handle of the second listener.
		std::function<void(FOnNote&, FDelegateHandle, std::vector<int32>&)> Change;
		std::vector<int32> ExpectedFirstBroadcast;
		std::vector<int32> ExpectedSecondBroadcast;
	};
	// A listener removed mid-broadcast does not run in that broadcast. One added mid-broadcast
	// waits for the next broadcast. Clear stops the rest of the current broadcast and leaves
	// nothing for the next.
	const FCase Cases[] =
	{
		{ "remove a later listener", [](FOnNote& OnNote, FDelegateHandle Second, std::vector<int32>&) { OnNote.Remove(Second); }, { 1 }, { 1 } },
		{ "add a listener", [](FOnNote& OnNote, FDelegateHandle, std::vector<int32>& Calls) { OnNote.AddLambda([&Calls](int32) { Calls.push_back(3); }); }, { 1, 2 }, { 1, 2, 3 } },
		{ "clear", [](FOnNote& OnNote, FDelegateHandle, std::vector<int32>&) { OnNote.Clear(); }, { 1 }, {} },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FOnNote OnNote;
		std::vector<int32> Calls;
		FDelegateHandle Second;
		bool bChanged = false;
		// bChanged confines the change to the first call. Second is captured by reference and is
		// set before Broadcast runs.
		OnNote.AddLambda([&](int32)
		{
			Calls.push_back(1);
			if (!bChanged)
			{
				bChanged = true;
				Case.Change(OnNote, Second, Calls);
			}
		});
		Second = OnNote.AddLambda([&Calls](int32) { Calls.push_back(2); });

		OnNote.Broadcast(0);
		EXPECT_EQ(Calls, Case.ExpectedFirstBroadcast);
		Calls.clear();
		OnNote.Broadcast(0);
		EXPECT_EQ(Calls, Case.ExpectedSecondBroadcast);
	}
}

TEST(MulticastDelegateTest, RemoveAllDropsOnlyThatObjectsBindings)
{
	const TSharedRef<FListener> Listener = MakeShared<FListener>();
	FListener Other;
	FOnNote OnNote;
	int32 LambdaCalls = 0;
	OnNote.AddSP(Listener, &FListener::Note);
	OnNote.AddRaw(&Listener.Get(), &FListener::Note);
	OnNote.AddSPLambda(Listener, [&LambdaCalls](int32) { ++LambdaCalls; });
	OnNote.AddRaw(&Other, &FListener::Note);
	OnNote.AddLambda([&LambdaCalls](int32) { ++LambdaCalls; });

	EXPECT_TRUE(OnNote.IsBoundToObject(&Listener.Get()));
	// The SP, Raw and SPLambda bindings all refer to Listener, so RemoveAll removes 3. Other's raw
	// binding and the plain lambda stay and run once each on the broadcast.
	EXPECT_EQ(OnNote.RemoveAll(&Listener.Get()), 3);
	EXPECT_FALSE(OnNote.IsBoundToObject(&Listener.Get()));
	OnNote.Broadcast(4);
	EXPECT_TRUE(Listener->Notes.empty());
	EXPECT_EQ(Other.Notes, std::vector<int32>{ 4 });
	EXPECT_EQ(LambdaCalls, 1);
}

TEST(MulticastDelegateTest, DeadSharedListenersAreSkipped)
{
	FOnNote OnNote;
	TSharedPtr<FListener> Listener = MakeShared<FListener>();
	const FDelegateHandle Handle = OnNote.AddSP(Listener.ToSharedRef(), &FListener::Note);
	EXPECT_TRUE(Handle.IsValid());
	EXPECT_TRUE(OnNote.IsBound());

	TWeakPtr<FListener> Weak = Listener;
	Listener.Reset();
	// With its only owner gone the sole binding is dead, so IsBound is false and Broadcast calls
	// nothing.
	EXPECT_FALSE(OnNote.IsBound());
	OnNote.Broadcast(1);
	EXPECT_FALSE(Weak.IsValid());
	// Adding an unbound delegate returns an invalid handle.
	EXPECT_FALSE(OnNote.Add(FOnNote::FDelegate()).IsValid());
}

TEST(FunctionTest, CopiesAreIndependentAndMovesEmptyTheSource)
{
	int32 Calls = 0;
	// Count lives inside the callable and Calls outside it, so copies diverge in Count but share
	// Calls.
	TFunction<int32()> Counter = [Count = 0, &Calls]() mutable { ++Calls; return ++Count; };
	EXPECT_EQ(Counter(), 1);
	TFunction<int32()> Copy = Counter;
	// The copy starts from Count 1, and each callable then reaches 2 on its own. The moved-to
	// function continues from the source's 2 to 3, and Calls totals 4.
	EXPECT_EQ(Copy(), 2);
	EXPECT_EQ(Counter(), 2);

	TFunction<int32()> Moved = MoveTemp(Counter);
	EXPECT_FALSE(Counter);
	EXPECT_TRUE(Moved.IsSet());
	EXPECT_EQ(Moved(), 3);
	EXPECT_EQ(Calls, 4);
}

TEST(FunctionTest, EmptySourcesMakeEmptyFunctions)
{
	int32 (*NullFunction)(int32) = nullptr;
	TFunction<int32(int32)> FromNullPointer = NullFunction;
	TFunction<int32(int32)> FromNull = nullptr;
	// An empty TFunction converted to TUniqueFunction stays empty instead of wrapping an empty
	// callable.
	TUniqueFunction<int32(int32)> FromEmptyFunction = TFunction<int32(int32)>();
	EXPECT_FALSE(FromNullPointer);
	EXPECT_FALSE(FromNull);
	EXPECT_FALSE(FromEmptyFunction);
	EXPECT_TRUE(FromNull == nullptr);
}

TEST(FunctionTest, UniqueFunctionOwnsMoveOnlyCaptures)
{
	TUniquePtr<int32> Value = MakeUnique<int32>(41);
	// The capture owns a TUniquePtr, which a TUniqueFunction can hold; moving the function leaves
	// the source unset.
	TUniqueFunction<int32()> Function = [Value = MoveTemp(Value)]() { return *Value + 1; };
	TUniqueFunction<int32()> Moved = MoveTemp(Function);
	EXPECT_FALSE(Function.IsSet());
	EXPECT_EQ(Moved(), 42);

	TFunction<int32()> Copyable = []() { return 7; };
	// Building a TUniqueFunction from a TFunction leaves the original TFunction callable.
	TUniqueFunction<int32()> FromCopy = Copyable;
	EXPECT_EQ(FromCopy(), 7);
	EXPECT_EQ(Copyable(), 7);
}

TEST(FunctionTest, FunctionRefCallsWhatItViews)
{
	// TFunctionRef only views its callable, so each argument must outlive the call; each temporary
	// here lives until Apply returns.
	const auto Apply = [](TFunctionRef<int32(int32)> Function, int32 Value) { return Function(Value); };
	int32 Base = 10;
	EXPECT_EQ(Apply([&Base](int32 Value) { return Base + Value; }, 5), 15);
	// The unary plus turns the captureless lambda into a function pointer, a second kind of
	// callable to view.
	EXPECT_EQ(Apply(+[](int32 Value) { return Value * 3; }, 5), 15);
	TFunction<int32(int32)> Owned = [](int32 Value) { return -Value; };
	EXPECT_EQ(Apply(Owned, 5), -5);
}

TEST(FunctionDeathTest, CallingAnEmptyFunctionIsFatal)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	TFunction<void()> Empty;
	// Calling an empty TFunction must stop the process with an assertion instead of returning.
	EXPECT_DEATH(Empty(), "Assertion failed");
}
