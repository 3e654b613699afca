#include "Async/Async.h"
#include "CoreGlobals.h"
#include "HostSupport/HostGameThread.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

namespace
{
	/** A fixed set of worker threads over one FIFO queue. Started on first use, and again after a shut-down. */
	class FHostWorkerPool
	{
	public:
		explicit FHostWorkerPool(int32 InThreadCount)
			: ThreadCount(InThreadCount)
		{
		}

		void Enqueue(TUniqueFunction<void()>&& Work)
		{
			std::lock_guard<std::mutex> Lock(Mutex);
			if (Workers.empty())
			{
				Start();
			}
			Queue.push_back(std::move(Work));
			WorkArrived.notify_one();
		}

		/** Runs everything queued, including work queued by that work, then joins the workers. False when idle. */
		bool Shutdown()
		{
			std::vector<std::thread> Joining;
			{
				std::lock_guard<std::mutex> Lock(Mutex);
				bStopping = true;
				Joining = std::move(Workers);
				Workers.clear();
			}
			WorkArrived.notify_all();
			bool bHadWork = !Joining.empty();
			for (std::thread& Worker : Joining)
			{
				Worker.join();
			}
			// Work posted from outside the pool after the last worker left still has to run.
			while (TUniqueFunction<void()> Work = TakeLeftover())
			{
				bHadWork = true;
				Work();
			}
			std::lock_guard<std::mutex> Lock(Mutex);
			bStopping = false;
			return bHadWork;
		}

	private:
		void Start()
		{
			// While a shut-down is joining, the remaining workers take the new work.
			if (bStopping)
			{
				return;
			}
			for (int32 Index = 0; Index < ThreadCount; ++Index)
			{
				Workers.emplace_back([this]() { RunWorker(); });
			}
		}

		void RunWorker()
		{
			for (;;)
			{
				TUniqueFunction<void()> Work;
				{
					std::unique_lock<std::mutex> Lock(Mutex);
					WorkArrived.wait(Lock, [this]() { return !Queue.empty() || bStopping; });
					if (Queue.empty())
					{
						return;
					}
					Work = std::move(Queue.front());
					Queue.pop_front();
				}
				Work();
			}
		}

		TUniqueFunction<void()> TakeLeftover()
		{
			std::lock_guard<std::mutex> Lock(Mutex);
			if (Queue.empty())
			{
				return nullptr;
			}
			TUniqueFunction<void()> Work = std::move(Queue.front());
			Queue.pop_front();
			return Work;
		}

		const int32 ThreadCount;
		std::mutex Mutex;
		std::condition_variable WorkArrived;
		std::deque<TUniqueFunction<void()>> Queue;
		std::vector<std::thread> Workers;
		bool bStopping = false;
	};

	/** Threads started for EAsyncExecution::Thread; counted so the shut-down can wait for them. */
	class FDedicatedThreads
	{
	public:
		void Start(TUniqueFunction<void()>&& Work)
		{
			{
				std::lock_guard<std::mutex> Lock(Mutex);
				++Running;
			}
			std::thread([this, Work = std::move(Work)]() mutable
			{
				Work();
				// Destroy the captures before reporting the end, as a join would.
				Work.Reset();
				std::lock_guard<std::mutex> Lock(Mutex);
				--Running;
				Finished.notify_all();
			}).detach();
		}

		/** False when none was running. */
		bool WaitForAll()
		{
			std::unique_lock<std::mutex> Lock(Mutex);
			const bool bHadRunning = Running > 0;
			Finished.wait(Lock, [this]() { return Running == 0; });
			return bHadRunning;
		}

	private:
		std::mutex Mutex;
		std::condition_variable Finished;
		int32 Running = 0;
	};

	class FGameThreadQueue
	{
	public:
		void Post(TUniqueFunction<void()>&& Task)
		{
			{
				std::lock_guard<std::mutex> Lock(Mutex);
				Tasks.push_back(std::move(Task));
			}
			Posted.notify_all();
		}

		void RunPosted()
		{
			std::deque<TUniqueFunction<void()>> Batch;
			{
				std::lock_guard<std::mutex> Lock(Mutex);
				Batch.swap(Tasks);
			}
			for (TUniqueFunction<void()>& Task : Batch)
			{
				Task();
				// Captures die here, on the game thread, before the next task runs.
				Task.Reset();
			}
		}

		void WaitForWork(double MaxSeconds)
		{
			// Bounded so a "never" from the ticker cannot overflow the clock arithmetic.
			constexpr double LongestWaitSeconds = 3600.0;
			const double Seconds = std::clamp(MaxSeconds, 0.0, LongestWaitSeconds);
			std::unique_lock<std::mutex> Lock(Mutex);
			Posted.wait_for(Lock, std::chrono::duration<double>(Seconds), [this]() { return !Tasks.empty(); });
		}

	private:
		std::mutex Mutex;
		std::condition_variable Posted;
		std::deque<TUniqueFunction<void()>> Tasks;
	};

	int32 WorkerCount()
	{
		const int32 Cores = static_cast<int32>(std::thread::hardware_concurrency());
		return std::max(2, Cores - 1);
	}

	// Never destroyed: work may still be posted while static objects are torn down at exit.
	FHostWorkerPool& GetWorkerPool()
	{
		static FHostWorkerPool* const Pool = new FHostWorkerPool(WorkerCount());
		return *Pool;
	}

	FHostWorkerPool& GetBackgroundPool()
	{
		static FHostWorkerPool* const Pool = new FHostWorkerPool(WorkerCount());
		return *Pool;
	}

	FDedicatedThreads& GetDedicatedThreads()
	{
		static FDedicatedThreads* const Threads = new FDedicatedThreads();
		return *Threads;
	}

	FGameThreadQueue& GetGameThreadQueue()
	{
		static FGameThreadQueue* const Queue = new FGameThreadQueue();
		return *Queue;
	}

	std::atomic<bool> bGameThreadKnown{false};
	std::atomic<std::thread::id> GameThreadId{std::thread::id()};
}

bool IsInGameThread()
{
	if (!bGameThreadKnown.load(std::memory_order_acquire))
	{
		return true;
	}
	return GameThreadId.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

namespace UE::Core::Private::Async
{
	void Dispatch(EAsyncExecution Execution, TUniqueFunction<void()>&& Work)
	{
		switch (Execution)
		{
		case EAsyncExecution::TaskGraphMainThread:
			UE::Host::PostToGameThread(std::move(Work));
			return;
		case EAsyncExecution::Thread:
		case EAsyncExecution::ThreadIfForkSafe:
			GetDedicatedThreads().Start(std::move(Work));
			return;
		case EAsyncExecution::TaskGraph:
		case EAsyncExecution::ThreadPool:
		case EAsyncExecution::LargeThreadPool:
			GetWorkerPool().Enqueue(std::move(Work));
			return;
		}
		checkNoEntry();
	}

	void Dispatch(ENamedThreads::Type Thread, TUniqueFunction<void()>&& Work)
	{
		const ENamedThreads::Type Index = ENamedThreads::GetThreadIndex(Thread);
		if (Index != ENamedThreads::AnyThread)
		{
			// Game, render and RHI thread work all belong to the one game thread of the host.
			UE::Host::PostToGameThread(std::move(Work));
			return;
		}
		if ((Thread & ENamedThreads::ThreadPriorityMask) == ENamedThreads::BackgroundThreadPriority)
		{
			GetBackgroundPool().Enqueue(std::move(Work));
			return;
		}
		GetWorkerPool().Enqueue(std::move(Work));
	}
}

namespace UE::Host
{
	void SetGameThread()
	{
		GameThreadId.store(std::this_thread::get_id(), std::memory_order_relaxed);
		bGameThreadKnown.store(true, std::memory_order_release);
		GGameThreadId = static_cast<uint32>(gettid());
		GIsGameThreadIdInitialized = true;
	}

	void PostToGameThread(TUniqueFunction<void()> Task)
	{
		check(Task.IsSet());
		GetGameThreadQueue().Post(std::move(Task));
	}

	void RunGameThreadTasks()
	{
		GetGameThreadQueue().RunPosted();
	}

	void WaitForGameThreadWork(double MaxSeconds)
	{
		GetGameThreadQueue().WaitForWork(MaxSeconds);
	}

	void ShutdownThreadPool()
	{
		// Dedicated threads and the pools may feed each other work; repeat until a whole pass finds all idle.
		for (;;)
		{
			bool bHadWork = GetDedicatedThreads().WaitForAll();
			bHadWork |= GetWorkerPool().Shutdown();
			bHadWork |= GetBackgroundPool().Shutdown();
			if (!bHadWork)
			{
				return;
			}
		}
	}
}
