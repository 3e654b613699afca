#pragma once

#include "CoreTypes.h"

/**
 * Where task-graph work runs. A value names a thread (the low byte) plus queue and priority bits; the host sends
 * the game thread's values to the game-thread queue, background priorities to the background workers and the rest
 * to the worker pool. There is no render or RHI thread: those names also mean the game thread.
 */
namespace ENamedThreads
{
	enum Type : int32
	{
		UnusedAnchor = -1,
		RHIThread = 0,
		GameThread = 1,
		ActualRenderingThread = 2,
		AnyThread = 0xff,

		MainQueue = 0x000,
		LocalQueue = 0x100,
		ThreadIndexMask = 0xff,
		QueueIndexMask = 0x100,

		NormalTaskPriority = 0x000,
		HighTaskPriority = 0x200,
		TaskPriorityMask = 0x200,

		NormalThreadPriority = 0x000,
		HighThreadPriority = 0x400,
		BackgroundThreadPriority = 0x800,
		ThreadPriorityMask = 0xc00,

		GameThread_Local = GameThread | LocalQueue,
		AnyHiPriThreadNormalTask = AnyThread | HighThreadPriority | NormalTaskPriority,
		AnyHiPriThreadHiPriTask = AnyThread | HighThreadPriority | HighTaskPriority,
		AnyNormalThreadNormalTask = AnyThread | NormalThreadPriority | NormalTaskPriority,
		AnyNormalThreadHiPriTask = AnyThread | NormalThreadPriority | HighTaskPriority,
		AnyBackgroundThreadNormalTask = AnyThread | BackgroundThreadPriority | NormalTaskPriority,
		AnyBackgroundHiPriTask = AnyThread | BackgroundThreadPriority | HighTaskPriority,
	};

	inline Type GetThreadIndex(Type ThreadAndIndex)
	{
		return static_cast<Type>(ThreadAndIndex & ThreadIndexMask);
	}
}
