#include "Download/VelumoPartFileHold.h"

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
		// The last owner of the guard lets go of the lock here, and deletes the lock file when that was asked for.
		Deleting.Reset();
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
