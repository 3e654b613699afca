#pragma once

#include "CoreMinimal.h"
#include "Templates/UniquePtr.h"

class IFileHandle;

/** How an attempt to take a download's lock ended. */
enum class EVelumoLockTake : uint8
{
	/** This editor holds the lock now. */
	Taken,
	/** Another editor holds it: for a moment, while its start-up or its user's action reads the record, or for its transfer. */
	HeldElsewhere,
	/** No editor can hold it: the lock file is read-only, a link or a folder, or the download folder takes no new file. */
	Unusable,
};

/**
 * Marks one download as being transferred by this editor. Editors of one user share the download folder; the
 * lock is an open write handle on the download's lock file, which a second editor cannot open while this one
 * holds it, and which the system releases when an editor dies.
 */
class FVelumoDownloadLock
{
public:
	/** The lock, or null when another editor holds it, the file cannot be opened or it is a link. */
	static TUniquePtr<FVelumoDownloadLock> TryAcquire(const FString& LockPath);

	/**
	 * Takes the lock, and tells a lock that another editor holds from one that nobody can hold. A lock the holder let
	 * go of between the refusal and the look at its file is taken, never read as a folder that cannot be written.
	 */
	static EVelumoLockTake Take(const FString& LockPath, TUniquePtr<FVelumoDownloadLock>& OutLock);

	~FVelumoDownloadLock();

private:
	explicit FVelumoDownloadLock(TUniquePtr<IFileHandle> InHandle);

	TUniquePtr<IFileHandle> Handle;
};
