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
	// Only another writer makes a plain, writable lock file refuse this one. A missing or read-only file, or a
	// folder that cannot take one, is no lock held by anybody: the download fails instead of waiting for nobody.
	if (!PlatformFile.FileExists(*LockPath) || PlatformFile.IsReadOnly(*LockPath))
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
