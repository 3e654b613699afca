#include "Download/VelumoDownloadLock.h"

#include "GenericPlatform/GenericPlatformFile.h"
#include "HAL/PlatformFileManager.h"

TUniquePtr<FVelumoDownloadLock> FVelumoDownloadLock::TryAcquire(const FString& LockPath)
{
	// Append keeps a refused open from truncating anything; the file's content does not matter.
	IFileHandle* Opened = FPlatformFileManager::Get().GetPlatformFile().OpenWrite(*LockPath, true, false);
	if (Opened == nullptr)
	{
		return nullptr;
	}
	return TUniquePtr<FVelumoDownloadLock>(new FVelumoDownloadLock(TUniquePtr<IFileHandle>(Opened)));
}

bool FVelumoDownloadLock::IsHeldElsewhere(const FString& LockPath)
{
	IPlatformFile& PlatformFile = FPlatformFileManager::Get().GetPlatformFile();
	if (!PlatformFile.FileExists(*LockPath))
	{
		return false;
	}
	return !TryAcquire(LockPath).IsValid();
}

FVelumoDownloadLock::FVelumoDownloadLock(TUniquePtr<IFileHandle> InHandle)
	: Handle(MoveTemp(InHandle))
{
}

FVelumoDownloadLock::~FVelumoDownloadLock() = default;
