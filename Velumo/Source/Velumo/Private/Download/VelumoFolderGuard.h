#pragma once

#include "CoreMinimal.h"
#include "Download/VelumoDownloadLock.h"
#include "Templates/UniquePtr.h"

class FVelumoFolderGuard;

using FVelumoFolderGuardPtr = TSharedPtr<FVelumoFolderGuard, ESPMode::ThreadSafe>;

/**
 * The one way to delete a folder that several editors may reach by name: a download's work folder in the shared state
 * folder, an install's staging folder in the project. Each has a lock file beside it (the folder's path followed by
 * ".lock"), held open by the editor whose running work uses the folder; the system lets go of it when that editor
 * dies. Take hands a guard out only while this editor holds the lock, and the guard holds it until it goes, so no
 * editor deletes a folder that another editor's extraction or install is using. Owned through a shared pointer: a
 * deletion on the thread pool keeps the lock until the folder is gone. Any thread.
 */
class FVelumoFolderGuard
{
public:
	/** What a folder's lock file adds to the folder's name. */
	static const TCHAR* const LockSuffix;

	/** Takes the lock of Folders[0]; the other folders (an extraction's second folder) belong to it. Set only when Taken. */
	static EVelumoLockTake Take(const TArray<FString>& Folders, FVelumoFolderGuardPtr& OutGuard);

	/** The lock file beside a folder. */
	static FString LockFileOf(const FString& Folder);

	/** Lets go of the lock, then deletes its file. */
	~FVelumoFolderGuard();

	FVelumoFolderGuard(const FVelumoFolderGuard&) = delete;
	FVelumoFolderGuard& operator=(const FVelumoFolderGuard&) = delete;

	/** Whether any of the folders is there. */
	bool AnyFolderExists() const;

	/** Deletes the folders with everything in them; a missing one is no error, and a link goes alone. */
	void DeleteFolders() const;

private:
	FVelumoFolderGuard(const TArray<FString>& InFolders, TUniquePtr<FVelumoDownloadLock> InLock);

	const TArray<FString> Folders;
	TUniquePtr<FVelumoDownloadLock> Lock;
};
