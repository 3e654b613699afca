#pragma once

#include "CoreMinimal.h"
#include "Download/VelumoDownloadFolder.h"
#include "Templates/UniquePtr.h"

class FVelumoDownloadLock;
class IFileHandle;
struct FVelumoDownloadItem;

/**
 * The one way to create, move, cut or delete a download's record, temporary record, part file, finished file and
 * lock file. Only FVelumoDownloadFolder::TakeLock makes one, and only while this editor holds the download's lock
 * (or no editor can hold it); the guard holds the lock until it goes, so whoever owns a guard may change the files
 * and no other editor can at the same time. Owned through a shared pointer: a transfer slot keeps it, and a part file
 * that is still read keeps it until its last reader lets go, on whichever thread that is.
 */
class FVelumoDownloadGuard
{
public:
	~FVelumoDownloadGuard();

	FVelumoDownloadGuard(const FVelumoDownloadGuard&) = delete;
	FVelumoDownloadGuard& operator=(const FVelumoDownloadGuard&) = delete;

	const FGuid& GetId() const
	{
		return Id;
	}

	/** False where no editor can hold the lock (a read-only or linked lock file, a folder that takes no new file). */
	bool IsHeld() const
	{
		return bHeld;
	}

	/** Replaces the record whole (temporary file, then move); false when the disk refused, the old record then stays. */
	bool SaveRecord(const FVelumoDownloadItem& Item) const;

	void DeleteRecord() const;

	/**
	 * Puts a whole temporary record over the record, as the newer save a crash cut off; deletes a damaged one, one of
	 * another download and a link.
	 */
	void RecoverTemporaryRecord() const;

	/** Cuts the part file back to Item.Received, or lowers Received to what the part file holds. */
	void ReconcileReceived(FVelumoDownloadItem& Item) const;

	/** The part file opened to append, readers allowed; null when it cannot be opened or is a link. */
	TUniquePtr<IFileHandle> OpenPartFile() const;

	/** Deletes the part file unless it is a link. */
	void DeletePartFile() const;

	/** Moves the verified part file to the item's finished file. */
	bool MoveIntoPlace(const FVelumoDownloadItem& Item) const;

	/** Makes the finished file the part file again. */
	bool MoveBackToPart(const FVelumoDownloadItem& Item) const;

	/** Deletes the part file, the record and the item's finished file; the lock file stays. */
	void DeleteFiles(const FVelumoDownloadItem& Item) const;

	/**
	 * The lock file goes right after the lock is let go, as the last of the download's files. Windows refuses to delete
	 * it once another editor has opened it in between, so that editor's lock stays whole.
	 */
	void DeleteLockFileWhenLetGo()
	{
		bDeleteLockFile = true;
	}

private:
	friend class FVelumoDownloadFolder;

	FVelumoDownloadGuard(const FVelumoDownloadFolder& InFolder, const FGuid& InId, TUniquePtr<FVelumoDownloadLock> InLock);

	const FVelumoDownloadFolder Folder;
	const FGuid Id;
	TUniquePtr<FVelumoDownloadLock> Lock;
	const bool bHeld;
	bool bDeleteLockFile = false;
};

using FVelumoDownloadGuardPtr = TSharedPtr<FVelumoDownloadGuard, ESPMode::ThreadSafe>;
