#pragma once

#include "CoreMinimal.h"
#include "Async/Future.h"
#include "Containers/Ticker.h"
#include "Site/VelumoPromiseHolder.h"
#include "Templates/UniquePtr.h"

class FVelumoDownloadLock;

/** One editor's turn at changing the stored sign-in; it ends when the last reference goes, on any thread. */
class FVelumoSignInTurn
{
public:
	/** Null where no editor can hold the lock file: the turn then holds nothing. */
	explicit FVelumoSignInTurn(TUniquePtr<FVelumoDownloadLock> InLock);
	~FVelumoSignInTurn();

	FVelumoSignInTurn(const FVelumoSignInTurn&) = delete;
	FVelumoSignInTurn& operator=(const FVelumoSignInTurn&) = delete;

private:
	TUniquePtr<FVelumoDownloadLock> Lock;
};

using FVelumoSignInTurnPtr = TSharedPtr<FVelumoSignInTurn, ESPMode::ThreadSafe>;

/**
 * Lets the editors that share the secret store's one sign-in change it one at a time: a refresh from reading the
 * stored token to storing the rotated one, a sign-in's write, a sign-out's delete. The lock is a file beside the
 * state folder, held as the download lock is (an open write handle that another editor cannot open, let go of by
 * the system when an editor dies). A turn held elsewhere is tried again on the core ticker, never waited for on the
 * game thread. Game thread; destruction ends the waits (their futures get no turn).
 */
class FVelumoSignInLock
{
public:
	/** An empty path takes every turn at once, holding nothing: a store that no other editor shares. */
	FVelumoSignInLock(FString InLockPath, double InWaitSeconds);
	~FVelumoSignInLock();

	FVelumoSignInLock(const FVelumoSignInLock&) = delete;
	FVelumoSignInLock& operator=(const FVelumoSignInLock&) = delete;

	/** A turn once this editor holds the lock, in the order asked; null when other editors kept it past the wait. */
	TFuture<FVelumoSignInTurnPtr> TakeTurn();

private:
	struct FWaiter
	{
		TSharedRef<TVelumoPromiseHolder<FVelumoSignInTurnPtr>> Promise;
		double GiveUpAt = 0.0;
	};

	/** Hands out turns from the front while the lock can be had; true while someone still waits. */
	bool ServeWaiters();
	bool ServeWaitersGuarded();

	FString LockPath;
	double WaitSeconds = 0.0;
	TArray<FWaiter> Waiters;
	FTSTicker::FDelegateHandle RetryHandle;
	bool bServing = false;
	/** A lock file that cannot be held is told once: every turn after it holds nothing too. */
	bool bToldUnusable = false;
};
