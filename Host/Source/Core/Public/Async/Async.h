#pragma once

#include "CoreTypes.h"
#include "Async/Future.h"
#include "Async/TaskGraphInterfaces.h"
#include "Templates/Function.h"

#include <type_traits>
#include <utility>

enum class EAsyncExecution
{
	/** A worker of the task graph (on the host: the worker pool). */
	TaskGraph,
	/** The game thread, at its next drain of posted tasks. */
	TaskGraphMainThread,
	/** A thread of its own. */
	Thread,
	ThreadIfForkSafe,
	/** The global queued thread pool. */
	ThreadPool,
	LargeThreadPool
};

namespace UE::Core::Private::Async
{
	CORE_API void Dispatch(EAsyncExecution Execution, TUniqueFunction<void()>&& Work);
	CORE_API void Dispatch(ENamedThreads::Type Thread, TUniqueFunction<void()>&& Work);
}

/** Runs Callable and fulfils Promise with its result. */
template <typename ResultType, typename CallableType>
void SetPromise(TPromise<ResultType>& Promise, CallableType&& Callable)
{
	UE::Core::Private::Future::FulfilWith(Promise, Callable);
}

/**
 * Runs Callable where Execution says and returns a future of its result. CompletionCallback runs on the same
 * thread once the result is set.
 */
template <typename CallableType>
auto Async(EAsyncExecution Execution, CallableType&& Callable, TUniqueFunction<void()> CompletionCallback = nullptr)
	-> TFuture<decltype(std::forward<CallableType>(Callable)())>
{
	using FResult = decltype(std::forward<CallableType>(Callable)());
	TPromise<FResult> Promise(std::move(CompletionCallback));
	TFuture<FResult> Future = Promise.GetFuture();
	UE::Core::Private::Async::Dispatch(Execution,
		[Promise = std::move(Promise), Function = std::forward<CallableType>(Callable)]() mutable
		{
			SetPromise(Promise, Function);
		});
	return Future;
}

/** Queues Function on a named thread. Posting to the game thread from the game thread still waits for the next drain. */
inline void AsyncTask(ENamedThreads::Type Thread, TUniqueFunction<void()> Function)
{
	UE::Core::Private::Async::Dispatch(Thread, std::move(Function));
}
