#include "Async/Async.h"
#include "Async/Future.h"
#include "Containers/Ticker.h"
#include "CoreGlobals.h"
#include "HostSupport/HostGameThread.h"
#include "Misc/Timespan.h"
#include "Templates/UnrealTemplate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace
{
	/** Opened once by one thread, awaited by others. */
	struct FGate
	{
		void Open()
		{
			Promise.set_value();
		}

		void Wait() const
		{
			Opened.wait();
		}

		std::promise<void> Promise;
		std::shared_future<void> Opened = Promise.get_future().share();
	};
}

TEST(FutureTest, ThenRunsInlineWhenAlreadyReady)
{
	TFuture<int32> Ready = MakeFulfilledPromise<int32>(5).GetFuture();
	EXPECT_TRUE(Ready.IsReady());

	std::thread::id RanOn;
	TFuture<std::string> Continued = Ready.Then([&RanOn](TFuture<int32> Self)
	{
		RanOn = std::this_thread::get_id();
		return std::to_string(Self.Get());
	});
	EXPECT_EQ(RanOn, std::this_thread::get_id());
	EXPECT_FALSE(Ready.IsValid());
	EXPECT_TRUE(Continued.IsReady());
	EXPECT_EQ(Continued.Get(), "5");
}

TEST(FutureTest, ThenRunsOnTheFulfillingThreadBeforeSetValueReturns)
{
	TPromise<int32> Promise;
	std::thread::id RanOn;
	std::atomic<bool> bRan{false};
	TFuture<void> Continued = Promise.GetFuture().Then([&](TFuture<int32> Self)
	{
		EXPECT_EQ(Self.Get(), 3);
		RanOn = std::this_thread::get_id();
		bRan = true;
	});
	EXPECT_FALSE(bRan);

	std::thread::id FulfillerId;
	bool bRanBeforeSetValueReturned = false;
	std::thread Fulfiller([&]()
	{
		FulfillerId = std::this_thread::get_id();
		Promise.SetValue(3);
		bRanBeforeSetValueReturned = bRan;
	});
	Fulfiller.join();
	EXPECT_TRUE(bRanBeforeSetValueReturned);
	EXPECT_EQ(RanOn, FulfillerId);
	EXPECT_TRUE(Continued.IsReady());
}

TEST(FutureTest, NextPassesTheValueAlongAChain)
{
	TPromise<std::string> Promise;
	TFuture<int32> Doubled = Promise.GetFuture()
		.Next([](const std::string& Text) { return static_cast<int32>(Text.size()); })
		.Next([](int32 Length) { return Length * 2; });
	EXPECT_FALSE(Doubled.IsReady());
	Promise.SetValue("abc");
	EXPECT_EQ(Doubled.Get(), 6);
	// Get leaves the future valid, unlike std::future.
	EXPECT_EQ(Doubled.Get(), 6);
	EXPECT_TRUE(Doubled.IsValid());
}

TEST(FutureTest, VoidFuturesCompleteAndContinue)
{
	TPromise<void> Promise;
	TFuture<void> Future = Promise.GetFuture();
	bool bContinued = false;
	TFuture<int32> After = Future.Then([&bContinued](TFuture<void> Self)
	{
		EXPECT_TRUE(Self.IsReady());
		bContinued = true;
		return 1;
	});
	Promise.SetValue();
	EXPECT_TRUE(bContinued);
	EXPECT_EQ(After.Get(), 1);
}

TEST(FutureTest, WaitForReportsReadiness)
{
	TPromise<int32> Promise;
	TFuture<int32> Future = Promise.GetFuture();
	EXPECT_FALSE(Future.IsReady());
	EXPECT_FALSE(Future.WaitFor(FTimespan(0)));
	Promise.SetValue(4);
	EXPECT_TRUE(Future.WaitFor(FTimespan(0)));
	Future.Reset();
	EXPECT_FALSE(Future.IsValid());
	EXPECT_FALSE(Future.IsReady());
}

TEST(FutureTest, SharedFutureCopiesReadOneResult)
{
	TPromise<int32> Promise;
	TSharedFuture<int32> First = Promise.GetFuture().Share();
	TSharedFuture<int32> Second = First;
	Promise.SetValue(9);
	EXPECT_EQ(First.Get(), 9);
	EXPECT_EQ(Second.Get(), 9);
}

TEST(FutureDeathTest, PromiseRulesAreEnforced)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_DEATH(
		{
			TPromise<int32> Promise;
			Promise.SetValue(1);
			Promise.SetValue(2);
		},
		"Assertion failed");
	EXPECT_DEATH(
		{
			TPromise<int32> Promise;
			(void)Promise.GetFuture();
			(void)Promise.GetFuture();
			Promise.SetValue(1);
		},
		"Assertion failed");
}

// The engine checks that a promise is complete when it goes; a future that can never become ready is a crash there.
TEST(FutureDeathTest, PromiseDestroyedWithoutAValueIsFatal)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_DEATH({ TPromise<int32> Promise; }, "promise destroyed without a value");
	EXPECT_DEATH(
		{
			TPromise<void> Promise;
			TFuture<void> Future = Promise.GetFuture();
		},
		"promise destroyed without a value");
	EXPECT_DEATH(
		{
			TPromise<FString> Promise;
			TPromise<FString> Replaced;
			Replaced.SetValue(FString(TEXT("done")));
			Replaced = MoveTemp(Promise);
			Replaced = TPromise<FString>();
		},
		"promise destroyed without a value");

	// A moved-from promise has no state left to check, and a fulfilled one passes.
	TPromise<int32> Source;
	TFuture<int32> Future = Source.GetFuture();
	TPromise<int32> Moved(MoveTemp(Source));
	Moved.SetValue(4);
	EXPECT_EQ(Future.Get(), 4);
}

// The work goes on after its future is dropped, and dropping does not wait for it.
TEST(AsyncTest, DestroyingAFutureNeverBlocks)
{
	FGate Gate;
	std::promise<void> Finished;
	{
		TFuture<int32> Dropped = Async(EAsyncExecution::ThreadPool, [&Gate, &Finished]()
		{
			Gate.Wait();
			Finished.set_value();
			return 1;
		});
	}
	Gate.Open();
	Finished.get_future().wait();
}

TEST(AsyncTest, RunsOffTheCallingThreadAndReportsCompletion)
{
	const EAsyncExecution Executions[] =
	{
		EAsyncExecution::ThreadPool,
		EAsyncExecution::LargeThreadPool,
		EAsyncExecution::TaskGraph,
		EAsyncExecution::Thread,
	};
	for (const EAsyncExecution Execution : Executions)
	{
		SCOPED_TRACE(static_cast<int32>(Execution));
		std::thread::id WorkThread;
		std::promise<std::thread::id> CompletionThread;
		TFuture<std::string> Future = Async(Execution,
			[&WorkThread]()
			{
				WorkThread = std::this_thread::get_id();
				return std::string("done");
			},
			[&CompletionThread]() { CompletionThread.set_value(std::this_thread::get_id()); });
		EXPECT_EQ(Future.Get(), "done");
		EXPECT_NE(WorkThread, std::this_thread::get_id());
		EXPECT_EQ(CompletionThread.get_future().get(), WorkThread);
	}

	std::atomic<bool> bRan{false};
	TFuture<void> VoidFuture = Async(EAsyncExecution::ThreadPool, [&bRan]() { bRan = true; });
	VoidFuture.Wait();
	EXPECT_TRUE(bRan);
}

TEST(AsyncTest, GameThreadTasksRunInPostingOrderAtTheNextDrain)
{
	UE::Host::SetGameThread();
	UE::Host::RunGameThreadTasks();

	std::vector<int32> Order;
	AsyncTask(ENamedThreads::GameThread, [&Order]() { Order.push_back(1); });
	TFuture<void> OnMain = Async(EAsyncExecution::TaskGraphMainThread, [&Order]() { Order.push_back(2); });
	UE::Host::PostToGameThread([&Order]()
	{
		Order.push_back(3);
		AsyncTask(ENamedThreads::GameThread, [&Order]() { Order.push_back(6); });
	});
	std::thread Poster([&Order]()
	{
		AsyncTask(ENamedThreads::GameThread, [&Order]() { Order.push_back(4); });
		AsyncTask(ENamedThreads::GameThread, [&Order]() { Order.push_back(5); });
	});
	Poster.join();
	// Posting from the game thread never runs the task inline.
	EXPECT_TRUE(Order.empty());

	UE::Host::RunGameThreadTasks();
	EXPECT_EQ(Order, (std::vector<int32>{ 1, 2, 3, 4, 5 }));
	EXPECT_TRUE(OnMain.IsReady());
	UE::Host::RunGameThreadTasks();
	EXPECT_EQ(Order, (std::vector<int32>{ 1, 2, 3, 4, 5, 6 }));
}

TEST(AsyncTest, OnlyTheGameThreadIsTheGameThread)
{
	UE::Host::SetGameThread();
	EXPECT_TRUE(IsInGameThread());
	EXPECT_FALSE(Async(EAsyncExecution::ThreadPool, []() { return IsInGameThread(); }).Get());

	std::promise<bool> BackgroundAnswer;
	AsyncTask(ENamedThreads::AnyBackgroundThreadNormalTask, [&BackgroundAnswer]() { BackgroundAnswer.set_value(IsInGameThread()); });
	EXPECT_FALSE(BackgroundAnswer.get_future().get());
}

TEST(AsyncTest, GameThreadWakesWhenWorkIsPosted)
{
	UE::Host::SetGameThread();
	UE::Host::RunGameThreadTasks();
	bool bRan = false;
	std::thread Poster([&bRan]()
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
		UE::Host::PostToGameThread([&bRan]() { bRan = true; });
	});
	// Returns on the post, long before the hour is up.
	UE::Host::WaitForGameThreadWork(3600.0);
	Poster.join();
	UE::Host::RunGameThreadTasks();
	EXPECT_TRUE(bRan);
}

TEST(AsyncTest, ShutdownFinishesQueuedWorkAndThePoolComesBack)
{
	constexpr int32 Tasks = 50;
	std::atomic<int32> Done{0};
	for (int32 Index = 0; Index < Tasks; ++Index)
	{
		// Futures dropped at once: shut-down must still run everything, including the work the work queues.
		Async(EAsyncExecution::ThreadPool, [&Done]()
		{
			++Done;
			AsyncTask(ENamedThreads::AnyBackgroundThreadNormalTask, [&Done]() { ++Done; });
		});
	}
	UE::Host::ShutdownThreadPool();
	EXPECT_EQ(Done, 2 * Tasks);
	EXPECT_EQ(Async(EAsyncExecution::ThreadPool, []() { return 3; }).Get(), 3);
}

TEST(TickerTest, FirstFiresAfterItsDelayThenEveryDelay)
{
	struct FCase
	{
		const char* Name;
		float Delay;
		std::vector<float> Deltas;
		std::vector<int32> ExpectedFiringTicks;
	};
	const FCase Cases[] =
	{
		{ "no delay: every tick", 0.0f, { 0.125f, 0.125f, 0.125f }, { 1, 2, 3 } },
		{ "quarter second", 0.25f, { 0.125f, 0.125f, 0.125f, 0.125f, 0.125f, 0.125f }, { 2, 4, 6 } },
		{ "uneven frames", 0.5f, { 0.25f, 0.5f, 0.25f, 0.25f }, { 2, 4 } },
		{ "at most once per tick", 1.0f, { 3.0f, 0.5f, 0.5f }, { 1, 3 } },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FTSTicker Ticker;
		int32 TickNumber = 0;
		std::vector<int32> Fired;
		std::vector<float> DeltasSeen;
		Ticker.AddTicker(TEXT("Test"), Case.Delay, [&](float DeltaTime)
		{
			Fired.push_back(TickNumber);
			DeltasSeen.push_back(DeltaTime);
			return true;
		});
		for (const float Delta : Case.Deltas)
		{
			++TickNumber;
			Ticker.Tick(Delta);
		}
		EXPECT_EQ(Fired, Case.ExpectedFiringTicks);
		for (size_t Index = 0; Index < Fired.size(); ++Index)
		{
			EXPECT_EQ(DeltasSeen[Index], Case.Deltas[static_cast<size_t>(Fired[Index] - 1)]);
		}
	}
}

TEST(TickerTest, ReturningFalseOrRemovingInsideTheCallbackEndsIt)
{
	FTSTicker Ticker;
	int32 StopCalls = 0;
	int32 RemoveCalls = 0;
	Ticker.AddTicker(FTickerDelegate::CreateLambda([&StopCalls](float)
	{
		++StopCalls;
		return false;
	}));
	FTSTicker::FDelegateHandle Handle;
	Handle = Ticker.AddTicker(TEXT("RemovesItself"), 0.0f, [&](float)
	{
		++RemoveCalls;
		FTSTicker::RemoveTicker(Handle);
		return true;
	});
	for (int32 Tick = 0; Tick < 3; ++Tick)
	{
		Ticker.Tick(0.1f);
	}
	EXPECT_EQ(StopCalls, 1);
	EXPECT_EQ(RemoveCalls, 1);
	EXPECT_FALSE(Handle.IsValid());
}

TEST(TickerTest, TickersAddedDuringATickJoinAtTheNext)
{
	FTSTicker Ticker;
	std::vector<std::string> Calls;
	Ticker.AddTicker(TEXT("Adder"), 0.0f, [&](float)
	{
		Calls.push_back("adder");
		Ticker.AddTicker(TEXT("Added"), 0.0f, [&Calls](float)
		{
			Calls.push_back("added");
			return false;
		});
		return false;
	});
	Ticker.Tick(0.1f);
	EXPECT_EQ(Calls, (std::vector<std::string>{ "adder" }));
	Ticker.Tick(0.1f);
	EXPECT_EQ(Calls, (std::vector<std::string>{ "adder", "added" }));
}

// RemoveTicker from another thread returns only once a run in progress has finished.
TEST(TickerTest, RemovingFromAnotherThreadWaitsForTheRunningCallback)
{
	FTSTicker Ticker;
	FGate Entered;
	FGate Release;
	std::atomic<bool> bCallbackFinished{false};
	int32 Calls = 0;
	const FTSTicker::FDelegateHandle Handle = Ticker.AddTicker(TEXT("Slow"), 0.0f, [&](float)
	{
		++Calls;
		Entered.Open();
		Release.Wait();
		bCallbackFinished = true;
		return true;
	});

	bool bFinishedWhenRemoveReturned = false;
	std::thread Remover([&]()
	{
		Entered.Wait();
		FTSTicker::RemoveTicker(Handle);
		bFinishedWhenRemoveReturned = bCallbackFinished;
	});
	std::thread Releaser([&]()
	{
		Entered.Wait();
		// Gives the remover time to reach RemoveTicker, so a remover that does not wait would see the callback unfinished.
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
		Release.Open();
	});
	Ticker.Tick(0.1f);
	Remover.join();
	Releaser.join();
	EXPECT_TRUE(bFinishedWhenRemoveReturned);
	Ticker.Tick(0.1f);
	EXPECT_EQ(Calls, 1);
}

TEST(TickerTest, TickerObjectTicksUntilDestroyed)
{
	struct FCounter : public FTSTickerObjectBase
	{
		explicit FCounter(FTSTicker& InTicker)
			: FTSTickerObjectBase(0.0f, InTicker)
		{
		}

		bool Tick(float) override
		{
			++Ticks;
			return true;
		}

		int32 Ticks = 0;
	};

	FTSTicker Ticker;
	TUniquePtr<FCounter> Counter = MakeUnique<FCounter>(Ticker);
	Ticker.Tick(0.1f);
	Ticker.Tick(0.1f);
	EXPECT_EQ(Counter->Ticks, 2);
	Counter.Reset();
	Ticker.Tick(0.1f);
}

TEST(TickerTest, CoreTickerReportsTheNextDeadline)
{
	FTSTicker& Core = FTSTicker::GetCoreTicker();
	const double Before = UE::Host::GetCoreTickerSecondsToNextFire();
	FTSTicker::FDelegateHandle Later = Core.AddTicker(TEXT("Later"), 5.0f, [](float) { return true; });
	EXPECT_EQ(UE::Host::GetCoreTickerSecondsToNextFire(), std::min(Before, 5.0));
	FTSTicker::FDelegateHandle Now = Core.AddTicker(TEXT("Now"), 0.0f, [](float) { return true; });
	EXPECT_EQ(UE::Host::GetCoreTickerSecondsToNextFire(), 0.0);
	FTSTicker::RemoveTicker(Now);
	FTSTicker::RemoveTicker(Later);
	EXPECT_EQ(UE::Host::GetCoreTickerSecondsToNextFire(), Before);
}
