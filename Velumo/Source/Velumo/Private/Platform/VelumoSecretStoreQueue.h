#pragma once

#include "CoreMinimal.h"
#include "Async/Async.h"
#include "Async/Future.h"
#include "Async/TaskGraphInterfaces.h"
#include "HAL/CriticalSection.h"
#include "Site/VelumoPromiseHolder.h"

#include "Platform/VelumoSecretStore.h"

/** What a read of the secret store found. */
struct FVelumoStoredSecret
{
	bool IsFound() const
	{
		return Outcome == EVelumoSecretRead::Found;
	}

	/** Failed as well when the queue went before the read ran. */
	EVelumoSecretRead Outcome = EVelumoSecretRead::Failed;
	/** Empty unless found. */
	FString Secret;
};

/**
 * Runs the calls of one secret store off the game thread, one at a time and in the order they were asked, and
 * hands each answer back on the game thread. A platform store can take seconds (a locked keyring waiting for its
 * password, a Secret Service that does not answer) where the Credential Manager takes microseconds; the editor
 * must not stop for it. Made, used and destroyed on the game thread; destruction drops the calls that have not
 * started (their futures get the failed answer), gives the one that runs a second to finish and then cancels it
 * (IVelumoSecretStore::CancelCalls), and waits until it has ended.
 */
class FVelumoSecretStoreQueue
{
public:
	explicit FVelumoSecretStoreQueue(TSharedRef<IVelumoSecretStore> InStore);
	~FVelumoSecretStoreQueue();

	FVelumoSecretStoreQueue(const FVelumoSecretStoreQueue&) = delete;
	FVelumoSecretStoreQueue& operator=(const FVelumoSecretStoreQueue&) = delete;

	TFuture<FVelumoStoredSecret> Read();
	/** True when no secret is stored afterwards (the store's own Delete). */
	TFuture<bool> Delete();

	/**
	 * Runs Call with the store after every call asked before it; the future gets its answer on the game thread,
	 * or Failed when the queue is destroyed before the call ran. Call gets the store only: it runs on another
	 * thread and must not touch game-thread state.
	 */
	template <typename ResultType>
	TFuture<ResultType> Run(TUniqueFunction<ResultType(IVelumoSecretStore&)> Call, ResultType Failed)
	{
		const TSharedRef<TVelumoPromiseHolder<ResultType>, ESPMode::ThreadSafe> Promise =
			MakeShared<TVelumoPromiseHolder<ResultType>, ESPMode::ThreadSafe>(MoveTemp(Failed));
		TFuture<ResultType> Result = Promise->GetFuture();
		Enqueue([Promise, Call = MoveTemp(Call)](IVelumoSecretStore& Store) mutable
		{
			ResultType Value = Call(Store);
			AsyncTask(ENamedThreads::GameThread, [Promise, Value = MoveTemp(Value)]() mutable
			{
				Promise->Fulfil(MoveTemp(Value));
			});
		});
		return Result;
	}

private:
	using FJob = TUniqueFunction<void(IVelumoSecretStore&)>;

	/** What the worker shares with the queue; it outlives the queue while a call runs. */
	struct FShared
	{
		explicit FShared(TSharedRef<IVelumoSecretStore> InStore);

		/** Worker: runs the jobs until none is left. */
		void Drain();

		TSharedRef<IVelumoSecretStore> Store;
		FCriticalSection Lock;
		TArray<FJob> Jobs;
		bool bDraining = false;
		bool bStopped = false;
		/** The worker that drains the jobs now; waited for at destruction. */
		TFuture<void> Worker;
	};

	void Enqueue(FJob Job);

	TSharedRef<FShared, ESPMode::ThreadSafe> Shared;
};
