#include "HttpManager.h"

#include "CoreGlobals.h"
#include "CurlHttpRequest.h"
#include "Http.h"
#include "HostSupport/HostGameThread.h"

#include <pthread.h>

namespace
{
	/** libcurl's global set-up is done once per process and never undone: other users may still need it. */
	void InitCurlOnce()
	{
		static std::once_flag Once;
		std::call_once(Once, []()
		{
			curl_global_init(CURL_GLOBAL_DEFAULT);
		});
	}

	/** The HTTP thread also wakes up this often when nothing happens, to look at its queues. */
	constexpr int PollMilliseconds = 1000;
}

void FHttpEventQueue::Queue(TUniqueFunction<void()> Event)
{
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		Events.push_back(MoveTemp(Event));
	}
	TWeakPtr<FHttpEventQueue, ESPMode::ThreadSafe> WeakQueue = AsShared();
	UE::Host::PostToGameThread([WeakQueue]()
	{
		if (TSharedPtr<FHttpEventQueue, ESPMode::ThreadSafe> Queue = WeakQueue.Pin())
		{
			Queue->RunOne();
		}
	});
}

bool FHttpEventQueue::RunOne()
{
	TUniqueFunction<void()> Event;
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		if (Events.empty())
		{
			return false;
		}
		Event = MoveTemp(Events.front());
		Events.pop_front();
	}
	Event();
	return true;
}

int32 FHttpEventQueue::Num() const
{
	std::lock_guard<std::mutex> Lock(Mutex);
	return static_cast<int32>(Events.size());
}

FHttpManager::FHttpManager()
	: EventQueue(MakeShared<FHttpEventQueue, ESPMode::ThreadSafe>())
{
	InitCurlOnce();
	MultiHandle = curl_multi_init();
	check(MultiHandle != nullptr);
	curl_multi_setopt(MultiHandle, CURLMOPT_MAX_HOST_CONNECTIONS, 16L);
	Thread = std::thread([this]()
	{
		pthread_setname_np(pthread_self(), "HttpManager");
		ThreadMain();
	});
}

FHttpManager::~FHttpManager()
{
	Shutdown();
	curl_multi_cleanup(MultiHandle);
}

bool FHttpManager::AddThreadedRequest(const TSharedRef<FCurlHttpRequest, ESPMode::ThreadSafe>& Request)
{
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		if (bStopRequested)
		{
			return false;
		}
		QueuedAdds.Add(Request);
	}
	curl_multi_wakeup(MultiHandle);
	return true;
}

void FHttpManager::CancelThreadedRequest(const TSharedRef<FCurlHttpRequest, ESPMode::ThreadSafe>& Request, uint32 RunId)
{
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		if (bStopRequested)
		{
			return;
		}
		QueuedCancels.Add(FQueuedCancel{ Request, RunId });
	}
	curl_multi_wakeup(MultiHandle);
}

void FHttpManager::Flush()
{
	const int32 Count = EventQueue->Num();
	for (int32 Index = 0; Index < Count && EventQueue->RunOne(); ++Index)
	{
	}
}

void FHttpManager::Shutdown()
{
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		if (bStopRequested)
		{
			return;
		}
		bStopRequested = true;
	}
	curl_multi_wakeup(MultiHandle);
	if (Thread.joinable())
	{
		Thread.join();
	}
	if (IsInGameThread())
	{
		Flush();
	}
}

void FHttpManager::ThreadMain()
{
	TArray<FRequestRef> Added;
	TArray<FQueuedCancel> Cancelled;
	for (;;)
	{
		bool bStop = false;
		{
			std::lock_guard<std::mutex> Lock(Mutex);
			Added = MoveTemp(QueuedAdds);
			QueuedAdds.Reset();
			Cancelled = MoveTemp(QueuedCancels);
			QueuedCancels.Reset();
			bStop = bStopRequested;
		}
		// Cancels first: a cancel queued with a request's new run in the same batch belongs to its older run.
		CancelQueuedTransfers(Cancelled);
		StartQueuedTransfers(Added);
		if (bStop)
		{
			CancelAllTransfers();
			return;
		}
		int RunningCount = 0;
		curl_multi_perform(MultiHandle, &RunningCount);
		FinishDoneTransfers();
		curl_multi_poll(MultiHandle, nullptr, 0, PollMilliseconds, nullptr);
	}
}

void FHttpManager::StartQueuedTransfers(TArray<FRequestRef>& Added)
{
	for (const FRequestRef& Request : Added)
	{
		// The game thread leaves the handle alone from ProcessRequest until the outcome is delivered.
		CURL* EasyHandle = Request->GetEasyHandle();
		if (Request->IsCancelRequested() || curl_multi_add_handle(MultiHandle, EasyHandle) != CURLM_OK)
		{
			Request->FinishTransfer(CURLE_ABORTED_BY_CALLBACK, true);
			continue;
		}
		ActiveTransfers.emplace(EasyHandle, FActiveTransfer{ Request, Request->GetRunId() });
	}
	Added.Reset();
}

void FHttpManager::CancelQueuedTransfers(TArray<FQueuedCancel>& Cancelled)
{
	for (const FQueuedCancel& Cancel : Cancelled)
	{
		// A run that already finished is no longer active; its delivery sees the cancel flag instead.
		CURL* Found = nullptr;
		for (const auto& Pair : ActiveTransfers)
		{
			if (&Pair.second.Request.Get() == &Cancel.Request.Get() && Pair.second.RunId == Cancel.RunId)
			{
				Found = Pair.first;
				break;
			}
		}
		if (Found != nullptr)
		{
			FinishTransfer(Found, CURLE_ABORTED_BY_CALLBACK, true);
		}
	}
	Cancelled.Reset();
}

void FHttpManager::FinishDoneTransfers()
{
	int MessagesLeft = 0;
	while (CURLMsg* Message = curl_multi_info_read(MultiHandle, &MessagesLeft))
	{
		if (Message->msg == CURLMSG_DONE)
		{
			FinishTransfer(Message->easy_handle, Message->data.result, false);
		}
	}
}

void FHttpManager::CancelAllTransfers()
{
	while (!ActiveTransfers.empty())
	{
		FinishTransfer(ActiveTransfers.begin()->first, CURLE_ABORTED_BY_CALLBACK, true);
	}
}

void FHttpManager::FinishTransfer(CURL* EasyHandle, CURLcode Result, bool bCancelled)
{
	auto Found = ActiveTransfers.find(EasyHandle);
	if (Found == ActiveTransfers.end())
	{
		return;
	}
	FRequestRef Request = Found->second.Request;
	ActiveTransfers.erase(Found);
	// Once the handle is out of the multi handle no callback of it runs again, so no body byte can reach a
	// receive stream after the completion that FinishTransfer queues.
	curl_multi_remove_handle(MultiHandle, EasyHandle);
	Request->FinishTransfer(static_cast<int32>(Result), bCancelled);
}
