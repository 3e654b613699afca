#pragma once

#include "CoreMinimal.h"

/** Where a finished download stands on its way to an installed package. */
enum class EVelumoInstallStage : uint8
{
	/** Outside the pipeline; never stored. */
	None = 0,
	Extracting = 1,
	Checking = 2,
	AwaitingConfirmation = 3,
	/** Confirmed, queued behind another install. */
	WaitingToInstall = 4,
	Installing = 5,
	/** Source media going through the asset import. */
	Importing = 6,
};

/** One finished download's pipeline state; the zero status means it is outside the pipeline. */
struct FVelumoInstallStatus
{
	EVelumoInstallStage Stage = EVelumoInstallStage::None;
	/** The resource's display name: its title, else its slug. */
	FString Message;
	/** Files done while installing; media files done while importing. */
	int32 Current = 0;
	int32 Total = 0;
};
