#include "Download/VelumoDownloadLock.h"

#include "GenericPlatform/GenericPlatformFile.h"
#include "HAL/PlatformFileManager.h"
#include "Misc/Guid.h"
#include "Misc/Paths.h"

namespace
{
	/**
	 * Whether the lock's folder takes a new file. A folder that does not (a read-only volume or share) refuses the
	 * lock file to every editor alike, so a refused lock there says nothing about another editor holding it.
	 */
	bool CanCreateFileBeside(IPlatformFile& PlatformFile, const FString& LockPath)
	{
		// A name of its own, so that two editors asking at once never refuse each other's probe.
		const FString ProbePath = FPaths::Combine(FPaths::GetPath(LockPath), FGuid::NewGuid().ToString(EGuidFormats::Digits) + TEXT(".probe"));
		TUniquePtr<IFileHandle> Probe(PlatformFile.OpenWrite(*ProbePath, false, false));
		if (!Probe.IsValid())
		{
			return false;
		}
		Probe.Reset();
		PlatformFile.DeleteFile(*ProbePath);
		return true;
	}
}

TUniquePtr<FVelumoDownloadLock> FVelumoDownloadLock::TryAcquire(const FString& LockPath)
{
	IPlatformFile& PlatformFile = FPlatformFileManager::Get().GetPlatformFile();
	// Opening a link would open, or create, whatever it points at, inside the download folder or not.
	if (PlatformFile.IsSymlink(*LockPath) == ESymlinkResult::Symlink)
	{
		return nullptr;
	}
	// Append keeps a refused open from truncating anything; the file's content does not matter.
	IFileHandle* Opened = PlatformFile.OpenWrite(*LockPath, true, false);
	if (Opened == nullptr)
	{
		return nullptr;
	}
	return TUniquePtr<FVelumoDownloadLock>(new FVelumoDownloadLock(TUniquePtr<IFileHandle>(Opened)));
}

EVelumoLockTake FVelumoDownloadLock::Take(const FString& LockPath, TUniquePtr<FVelumoDownloadLock>& OutLock)
{
	OutLock = TryAcquire(LockPath);
	if (OutLock.IsValid())
	{
		return EVelumoLockTake::Taken;
	}
	IPlatformFile& PlatformFile = FPlatformFileManager::Get().GetPlatformFile();
	// These refuse every editor alike, for good: waiting for them would wait for nobody.
	if (PlatformFile.IsSymlink(*LockPath) == ESymlinkResult::Symlink || PlatformFile.DirectoryExists(*LockPath)
		|| (PlatformFile.FileExists(*LockPath) && PlatformFile.IsReadOnly(*LockPath)) || !CanCreateFileBeside(PlatformFile, LockPath))
	{
		return EVelumoLockTake::Unusable;
	}
	// Only another editor's handle refuses a plain lock file in a folder that takes files. It may have let go since
	// the refusal, and deleted the file too: then the lock is free now.
	OutLock = TryAcquire(LockPath);
	return OutLock.IsValid() ? EVelumoLockTake::Taken : EVelumoLockTake::HeldElsewhere;
}

FVelumoDownloadLock::FVelumoDownloadLock(TUniquePtr<IFileHandle> InHandle)
	: Handle(MoveTemp(InHandle))
{
}

FVelumoDownloadLock::~FVelumoDownloadLock() = default;
