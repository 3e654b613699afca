#include "Download/VelumoPartFileHold.h"

#include "Async/Async.h"
#include "CoreGlobals.h"
#include "Misc/ScopeLock.h"

FVelumoPartFileHold::~FVelumoPartFileHold()
{
	TFunction<void()> Callback;
	FVelumoDownloadGuardPtr Deleting;
	{
		FScopeLock ScopeLock(&Lock);
		Callback = MoveTemp(Released);
		Deleting = MoveTemp(Guard);
	}
	if (Deleting.IsValid())
	{
		Deleting->DeletePartFile();
		// The lock is let go, and its file deleted, on the game thread, where the manager works: a reader's thread
		// does no more with the download's files than what Windows held up for it.
		if (IsInGameThread())
		{
			Deleting.Reset();
		}
		else
		{
			AsyncTask(ENamedThreads::GameThread, [Guard = MoveTemp(Deleting)]() mutable { Guard.Reset(); });
		}
	}
	if (Callback)
	{
		Callback();
	}
}

void FVelumoPartFileHold::DeleteWhenReleased(FVelumoDownloadGuardPtr InGuard)
{
	FScopeLock ScopeLock(&Lock);
	Guard = MoveTemp(InGuard);
}

void FVelumoPartFileHold::WhenReleased(TFunction<void()> InReleased)
{
	FScopeLock ScopeLock(&Lock);
	Released = MoveTemp(InReleased);
}
