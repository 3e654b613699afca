#pragma once

#include "CoreTypes.h"
#include "Templates/Function.h"

// The host's game thread and worker threads. For the host editor and the host tests, never for the plugin.
namespace UE::Host
{
	/** The calling thread becomes the game thread. */
	CORE_API void SetGameThread();

	/** Any thread; tasks run in posting order at the game thread's next RunGameThreadTasks. Wakes the game thread. */
	CORE_API void PostToGameThread(TUniqueFunction<void()> Task);

	/** Game thread: runs the tasks posted so far, in order. Tasks they post wait for the next call. */
	CORE_API void RunGameThreadTasks();

	/** Sleeps until a task is posted or MaxSeconds have passed; returns at once when tasks are waiting. */
	CORE_API void WaitForGameThreadWork(double MaxSeconds);

	/** Game thread, once at the end of each frame. Other threads (the log's line prefix) read the count meanwhile. */
	CORE_API void AdvanceFrameCounter();

	/** Any thread: GFrameCounter as the game thread last advanced it. */
	CORE_API uint64 ReadFrameCounter();

	/** Seconds until the core ticker's next due ticker: 0 when one is due, large when there is none. */
	CORE_API double GetCoreTickerSecondsToNextFire();

	/** Finishes the queued pool and background work, waits for threads started by Async, joins the workers. */
	CORE_API void ShutdownThreadPool();
}
