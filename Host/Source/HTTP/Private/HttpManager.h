#pragma once

#include "CoreMinimal.h"

#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

THIRD_PARTY_INCLUDES_START
#include <curl/curl.h>
THIRD_PARTY_INCLUDES_END

class FCurlHttpRequest;

/**
 * Events bound for the game thread (progress, completions), kept in the order they were queued. Each queued
 * event posts one game-thread task that runs the oldest event, so they interleave with other posted tasks in
 * posting order. Requests hold the queue too, so it outlives the manager.
 */
class FHttpEventQueue : public TSharedFromThis<FHttpEventQueue, ESPMode::ThreadSafe>
{
public:
	/** Any thread. */
	void Queue(TUniqueFunction<void()> Event);

	/** Game thread: runs the oldest event, if any. */
	bool RunOne();

	int32 Num() const;

private:
	mutable std::mutex Mutex;
	std::deque<TUniqueFunction<void()>> Events;
};

/**
 * Runs every transfer on one libcurl multi handle, driven by its own thread as the engine does on Linux. The
 * manager holds each request from ProcessRequest until its outcome is queued for the game thread.
 */
class FHttpManager
{
public:
	FHttpManager();
	~FHttpManager();

	FHttpManager(const FHttpManager&) = delete;
	FHttpManager& operator=(const FHttpManager&) = delete;

	/** False once the manager is shutting down. */
	bool AddThreadedRequest(const TSharedRef<FCurlHttpRequest, ESPMode::ThreadSafe>& Request);

	/** Stops the transfer if the HTTP thread runs it; the request's cancel flag covers the other cases. */
	void CancelThreadedRequest(const TSharedRef<FCurlHttpRequest, ESPMode::ThreadSafe>& Request, uint32 RunId);

	TSharedRef<FHttpEventQueue, ESPMode::ThreadSafe> GetEventQueue() const
	{
		return EventQueue;
	}

	/** Game thread: runs the events queued so far. Frames do this through their posted tasks. */
	void Flush();

	/**
	 * Cancels every request in flight, stops the HTTP thread and, on the game thread, runs the completions that
	 * this queued, so that every started request has completed when the module is gone.
	 */
	void Shutdown();

private:
	typedef TSharedRef<FCurlHttpRequest, ESPMode::ThreadSafe> FRequestRef;

	struct FQueuedCancel
	{
		FRequestRef Request;
		uint32 RunId;
	};

	struct FActiveTransfer
	{
		FRequestRef Request;
		uint32 RunId;
	};

	void ThreadMain();
	void StartQueuedTransfers(TArray<FRequestRef>& Added);
	void CancelQueuedTransfers(TArray<FQueuedCancel>& Cancelled);
	void FinishDoneTransfers();
	void CancelAllTransfers();
	void FinishTransfer(CURL* EasyHandle, CURLcode Result, bool bCancelled);

	CURLM* MultiHandle = nullptr;
	std::thread Thread;

	std::mutex Mutex;
	TArray<FRequestRef> QueuedAdds;
	TArray<FQueuedCancel> QueuedCancels;
	bool bStopRequested = false;

	/** HTTP thread only. */
	std::unordered_map<CURL*, FActiveTransfer> ActiveTransfers;

	TSharedRef<FHttpEventQueue, ESPMode::ThreadSafe> EventQueue;
};
