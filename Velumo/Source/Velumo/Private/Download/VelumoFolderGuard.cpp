/*
 * Ties a folder's deletion to its lock file: Take opens the lock beside the first folder and hands
 * out a guard only when it succeeds, and the guard keeps that lock for its lifetime. Destroying
 * the guard lets go of the lock, then tries to delete the lock file.
 */
#include "Download/VelumoFolderGuard.h"

#include "HAL/FileManager.h"

const TCHAR* const FVelumoFolderGuard::LockSuffix = TEXT(".lock");

EVelumoLockTake FVelumoFolderGuard::Take(const TArray<FString>& Folders, FVelumoFolderGuardPtr& OutGuard)
{
	// Folders[0] names the lock file, so an empty list has no lock to take.
	check(Folders.Num() > 0);
	// Cleared first, so any result other than Taken leaves no guard behind.
	OutGuard.Reset();
	TUniquePtr<FVelumoDownloadLock> Lock;
	const EVelumoLockTake Taken = FVelumoDownloadLock::Take(LockFileOf(Folders[0]), Lock);
	if (Taken == EVelumoLockTake::Taken)
	{
		OutGuard = FVelumoFolderGuardPtr(new FVelumoFolderGuard(Folders, MoveTemp(Lock)));
	}
	return Taken;
}

FString FVelumoFolderGuard::LockFileOf(const FString& Folder)
{
	return Folder + LockSuffix;
}

FVelumoFolderGuard::FVelumoFolderGuard(const TArray<FString>& InFolders, TUniquePtr<FVelumoDownloadLock> InLock)
	: Folders(InFolders)
	, Lock(MoveTemp(InLock))
{
}

FVelumoFolderGuard::~FVelumoFolderGuard()
{
	Lock.Reset();
	// Windows refuses to delete the file once another editor has opened it in between, so that editor's lock stays whole.
	IFileManager::Get().Delete(*LockFileOf(Folders[0]), false, true, true);
}

bool FVelumoFolderGuard::AnyFolderExists() const
{
	return Folders.ContainsByPredicate([](const FString& Folder) { return IFileManager::Get().DirectoryExists(*Folder); });
}

void FVelumoFolderGuard::DeleteFolders() const
{
	for (const FString& Folder : Folders)
	{
		IFileManager::Get().DeleteDirectory(*Folder, false, true);
	}
}
