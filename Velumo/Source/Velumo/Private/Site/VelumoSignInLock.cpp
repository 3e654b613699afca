#include "Site/VelumoSignInLock.h"

#include "Download/VelumoDownloadLock.h"
#include "VelumoLog.h"

#include "HAL/FileManager.h"
#include "HAL/PlatformTime.h"
#include "Misc/Paths.h"

namespace
{
	constexpr float RetrySeconds = 0.02f;
}

FVelumoSignInTurn::FVelumoSignInTurn(TUniquePtr<FVelumoDownloadLock> InLock)
	: Lock(MoveTemp(InLock))
{
}

FVelumoSignInTurn::~FVelumoSignInTurn() = default;

FVelumoSignInLock::FVelumoSignInLock(FString InLockPath, double InWaitSeconds)
	: LockPath(MoveTemp(InLockPath))
	, WaitSeconds(InWaitSeconds)
{
}

FVelumoSignInLock::~FVelumoSignInLock()
{
	if (RetryHandle.IsValid())
	{
		FTSTicker::RemoveTicker(RetryHandle);
		RetryHandle.Reset();
	}
	// The waiters' promise holders answer "no turn" as they go.
	TArray<FWaiter> Ended = MoveTemp(Waiters);
	Waiters.Reset();
}

TFuture<FVelumoSignInTurnPtr> FVelumoSignInLock::TakeTurn()
{
	const TSharedRef<TVelumoPromiseHolder<FVelumoSignInTurnPtr>> Promise =
		MakeShared<TVelumoPromiseHolder<FVelumoSignInTurnPtr>>(FVelumoSignInTurnPtr());
	TFuture<FVelumoSignInTurnPtr> Result = Promise->GetFuture();
	Waiters.Add(FWaiter{ Promise, FPlatformTime::Seconds() + WaitSeconds });
	// A turn's continuation runs inside ServeWaiters and may ask again; the loop under way, or the ticker, serves it.
	if (bServing || RetryHandle.IsValid())
	{
		return Result;
	}
	if (ServeWaitersGuarded())
	{
		RetryHandle = FTSTicker::GetCoreTicker().AddTicker(FTickerDelegate::CreateLambda([this](float)
		{
			if (ServeWaitersGuarded())
			{
				return true;
			}
			RetryHandle.Reset();
			return false;
		}), RetrySeconds);
	}
	return Result;
}

bool FVelumoSignInLock::ServeWaitersGuarded()
{
	bServing = true;
	const bool bWaiting = ServeWaiters();
	bServing = false;
	return bWaiting;
}

bool FVelumoSignInLock::ServeWaiters()
{
	while (Waiters.Num() > 0)
	{
		TUniquePtr<FVelumoDownloadLock> Lock;
		EVelumoLockTake Taken = EVelumoLockTake::Unusable;
		if (!LockPath.IsEmpty())
		{
			// The lock's folder is made on demand, as the state folder is: a first start has none.
			IFileManager::Get().MakeDirectory(*FPaths::GetPath(LockPath), true);
			Taken = FVelumoDownloadLock::Take(LockPath, Lock);
		}
		if (Taken == EVelumoLockTake::HeldElsewhere)
		{
			// An editor that keeps its turn this long is stuck: the waiter hears it has none, and is no sign-out.
			if (FPlatformTime::Seconds() < Waiters[0].GiveUpAt)
			{
				return true;
			}
			const FWaiter GivenUp = Waiters[0];
			Waiters.RemoveAt(0);
			UE_LOG(LogVelumo, Warning, TEXT("Another editor has been changing the BRINDLE sign-in for %.1f s (its lock %s); this editor goes on without its turn"),
				WaitSeconds, *LockPath);
			GivenUp.Promise->Fulfil(FVelumoSignInTurnPtr());
			continue;
		}
		// Where no editor can hold the lock file (a folder that takes no file) nobody can wait for anybody: the turn
		// holds nothing, as the folder guard does there. Editors may then change the sign-in at once, which is told.
		if (Taken == EVelumoLockTake::Unusable && !LockPath.IsEmpty() && !bToldUnusable)
		{
			bToldUnusable = true;
			UE_LOG(LogVelumo, Warning, TEXT("The sign-in lock %s cannot be held: editors sharing the BRINDLE sign-in cannot take turns at changing it"),
				*LockPath);
		}
		const FWaiter Served = Waiters[0];
		Waiters.RemoveAt(0);
		const FVelumoSignInTurnPtr Turn = MakeShared<FVelumoSignInTurn, ESPMode::ThreadSafe>(MoveTemp(Lock));
		Served.Promise->Fulfil(Turn);
		// The continuation may have let go of the turn already, or still holds it: the next waiter tries again.
	}
	return false;
}
