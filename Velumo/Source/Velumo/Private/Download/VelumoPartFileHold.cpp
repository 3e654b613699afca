#include "Download/VelumoPartFileHold.h"

#include "HAL/FileManager.h"
#include "Misc/ScopeLock.h"

FVelumoPartFileHold::FVelumoPartFileHold(FString InPartPath)
	: PartPath(MoveTemp(InPartPath))
{
}

FVelumoPartFileHold::~FVelumoPartFileHold()
{
	if (bDelete)
	{
		IFileManager::Get().Delete(*PartPath, false, true, true);
	}
	TFunction<void()> Callback;
	{
		FScopeLock ScopeLock(&Lock);
		Callback = MoveTemp(Released);
	}
	if (Callback)
	{
		Callback();
	}
}

void FVelumoPartFileHold::WhenReleased(TFunction<void()> InReleased)
{
	FScopeLock ScopeLock(&Lock);
	Released = MoveTemp(InReleased);
}
