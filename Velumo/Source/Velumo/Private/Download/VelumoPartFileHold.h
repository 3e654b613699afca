#pragma once

#include "CoreMinimal.h"
#include "Download/VelumoDownloadGuard.h"
#include "HAL/CriticalSection.h"

/**
 * Held by every pool task that reads a download's part file. Windows refuses to delete an open file, so when the
 * download is cancelled or removed while such a task still reads, the part file is deleted once the last holder
 * lets go, on whichever thread that is. The manager keeps it weakly; the readers keep it alive.
 */
class FVelumoPartFileHold
{
public:
	FVelumoPartFileHold() = default;
	~FVelumoPartFileHold();

	FVelumoPartFileHold(const FVelumoPartFileHold&) = delete;
	FVelumoPartFileHold& operator=(const FVelumoPartFileHold&) = delete;

	/**
	 * The download is gone: its part file goes as soon as no reader holds it. The hold keeps the download's guard, and
	 * with it the lock, until then.
	 */
	void DeleteWhenReleased(FVelumoDownloadGuardPtr InGuard);

	/**
	 * Runs Released once the last reader has let go, on whichever thread that is. Set it while holding the hold;
	 * a later call replaces an earlier one.
	 */
	void WhenReleased(TFunction<void()> InReleased);

private:
	FCriticalSection Lock;
	FVelumoDownloadGuardPtr Guard;
	TFunction<void()> Released;
};
