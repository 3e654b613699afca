#pragma once

#include "CoreMinimal.h"
#include "Download/VelumoDownloadLock.h"

class FVelumoDownloadGuard;
struct FVelumoDownloadItem;

/**
 * The download folder as the manager reads it: where each download's files lie, which records and leftovers are
 * there, and what a record says. Reading needs no lock. Every change to a download's files goes through the
 * FVelumoDownloadGuard that TakeLock hands out, so no change is made without that download's lock. A plain value
 * that never changes after construction: any thread.
 */
class FVelumoDownloadFolder
{
public:
	static const TCHAR* const PartExtension;
	static const TCHAR* const RecordExtension;
	static const TCHAR* const TemporaryRecordExtension;
	static const TCHAR* const LockExtension;

	/** Takes the folder as an absolute, normalised path. */
	explicit FVelumoDownloadFolder(const FString& InDirectory);

	const FString& GetDirectory() const
	{
		return Directory;
	}

	FString PartFilePath(const FGuid& Id) const;
	FString RecordFilePath(const FGuid& Id) const;
	FString TemporaryRecordPath(const FGuid& Id) const;
	FString LockFilePath(const FGuid& Id) const;
	FString FinishedFilePath(const FVelumoDownloadItem& Item) const;

	/**
	 * Takes the download's lock. OutGuard is set when it is taken, and also where no editor can hold it (Unusable), so
	 * that a user's action or a restored record's reconciling is not refused for good; restore's recovery of temporary
	 * records and its sweep change nothing of such a download. Null while another editor holds the lock.
	 */
	EVelumoLockTake TakeLock(const FGuid& Id, TSharedPtr<FVelumoDownloadGuard, ESPMode::ThreadSafe>& OutGuard) const;

	/** The record files directly in the folder, in the order the file system gives them. */
	TArray<FString> FindRecordPaths() const;

	/** The downloads that files named exactly as the manager names its own, with this extension, belong to. */
	TArray<FGuid> FindIdsOf(const TCHAR* Extension) const;

	/** Any record file, even one that does not read, or its temporary save: the download's other files are its. */
	bool HasRecord(const FGuid& Id) const;

	/** False for a link, a file longer than any record, and one that does not read as a record. */
	bool ReadRecord(const FString& RecordPath, FVelumoDownloadItem& OutItem) const;

	/** The finished path only when it names this item's own file directly in the download folder, and is no link. */
	FString TrustedFinishedFile(const FVelumoDownloadItem& Item) const;

	/** A download's file that is a link is never opened, cut or deleted through: it could point anywhere. */
	static bool IsLink(const FString& Path);

	static FString NormalizedFull(const FString& Path);

private:
	FString Directory;
};
