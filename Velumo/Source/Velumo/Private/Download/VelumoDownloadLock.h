#pragma once

#include "CoreMinimal.h"
#include "Templates/UniquePtr.h"

class IFileHandle;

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
	 * Whether another editor holds the lock at this moment; false for a lock file that nobody could open for writing,
	 * and for one in a folder that takes no new file.
	 */
	static bool IsHeldElsewhere(const FString& LockPath);

	~FVelumoDownloadLock();

private:
	explicit FVelumoDownloadLock(TUniquePtr<IFileHandle> InHandle);

	TUniquePtr<IFileHandle> Handle;
};
