#include "Platform/VelumoSecretStoreQueue.h"

#include "Platform/VelumoSecretStore.h"

#include "Misc/ScopeLock.h"
#include "Misc/Timespan.h"

namespace
{
	/** How long shut-down lets a running store call finish before it cancels it. */
	constexpr double ShutDownGraceSeconds = 1.0;
	constexpr double CancelRepeatSeconds = 0.05;
}

FVelumoSecretStoreQueue::FShared::FShared(TSharedRef<IVelumoSecretStore> InStore)
	: Store(MoveTemp(InStore))
{
}

void FVelumoSecretStoreQueue::FShared::Drain()
{
	while (true)
	{
		FJob Job;
		{
			FScopeLock ScopeLock(&Lock);
			if (Jobs.Num() == 0 || bStopped)
			{
				bDraining = false;
				return;
			}
			Job = MoveTemp(Jobs[0]);
			Jobs.RemoveAt(0);
		}
		Job(*Store);
	}
}

FVelumoSecretStoreQueue::FVelumoSecretStoreQueue(TSharedRef<IVelumoSecretStore> InStore)
	: Shared(MakeShared<FShared, ESPMode::ThreadSafe>(MoveTemp(InStore)))
{
}

FVelumoSecretStoreQueue::~FVelumoSecretStoreQueue()
{
	TArray<FJob> Dropped;
	TFuture<void> Worker;
	{
		FScopeLock ScopeLock(&Shared->Lock);
		Shared->bStopped = true;
		Dropped = MoveTemp(Shared->Jobs);
		Shared->Jobs.Reset();
		Worker = MoveTemp(Shared->Worker);
	}
	// The dropped calls' futures get their failed answers here, on the game thread, as they are released.
	Dropped.Reset();
	if (!Worker.IsValid())
	{
		return;
	}
	// The running call gets a moment to finish (a sign-out's delete that the store is about to confirm), then
	// is cancelled: a keyring that does not answer must not hold the editor's shut-down for its time-out. The
	// module's code must not be unloaded under the call, so the worker is still waited for; cancelling again
	// until it ends also reaches a call that was only starting when the first cancel came.
	if (Worker.WaitFor(FTimespan::FromSeconds(ShutDownGraceSeconds)))
	{
		return;
	}
	do
	{
		Shared->Store->CancelCalls();
	}
	while (!Worker.WaitFor(FTimespan::FromSeconds(CancelRepeatSeconds)));
}

TFuture<FVelumoStoredSecret> FVelumoSecretStoreQueue::Read()
{
	return Run<FVelumoStoredSecret>([](IVelumoSecretStore& Store)
	{
		FVelumoStoredSecret Stored;
		Stored.Outcome = Store.ReadSecret(Stored.Secret);
		if (!Stored.IsFound())
		{
			Stored.Secret.Empty();
		}
		return Stored;
	}, FVelumoStoredSecret());
}

TFuture<bool> FVelumoSecretStoreQueue::Delete()
{
	return Run<bool>([](IVelumoSecretStore& Store)
	{
		return Store.Delete();
	}, false);
}

void FVelumoSecretStoreQueue::Enqueue(FJob Job)
{
	FScopeLock ScopeLock(&Shared->Lock);
	if (Shared->bStopped)
	{
		return;
	}
	Shared->Jobs.Add(MoveTemp(Job));
	if (Shared->bDraining)
	{
		return;
	}
	Shared->bDraining = true;
	// A thread of its own rather than the pool: a store call that waits for the keyring must not hold up the
	// pool's extractions and installs, nor wait behind them.
	const TSharedRef<FShared, ESPMode::ThreadSafe> Worker = Shared;
	Shared->Worker = Async(EAsyncExecution::Thread, [Worker]()
	{
		Worker->Drain();
	});
}
