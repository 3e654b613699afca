#pragma once

#include "CoreMinimal.h"
#include "HAL/CriticalSection.h"

#include <atomic>

/**
 * Held by every pool task that reads a download's part file. Windows refuses to delete an open file, so when the
 * download is cancelled or removed while such a task still reads, the part file is deleted once the last holder
 * lets go, on whichever thread that is. The manager keeps it weakly; the readers keep it alive.
 */
class FVelumoPartFileHold
{
public:
	explicit FVelumoPartFileHold(FString InPartPath);
	~FVelumoPartFileHold();

	FVelumoPartFileHold(const FVelumoPartFileHold&) = delete;
	FVelumoPartFileHold& operator=(const FVelumoPartFileHold&) = delete;

	/** The download is gone: its part file goes as soon as no reader holds it. */
	void DeleteWhenReleased()
	{
		bDelete = true;
	}

	/**
	 * Runs Released once the last reader has let go, on whichever thread that is. Set it while holding the hold;
	 * a later call replaces an earlier one.
	 */
	void WhenReleased(TFunction<void()> InReleased);

private:
	const FString PartPath;
	std::atomic<bool> bDelete{ false };
	FCriticalSection Lock;
	TFunction<void()> Released;
};
