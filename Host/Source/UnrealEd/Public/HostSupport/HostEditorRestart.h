#pragma once

#include "CoreMinimal.h"

// Host-only: the editor restarts asked for, for tests.
namespace UE::Host
{
	struct FEditorRestartRequest
	{
		bool bWarn = false;
		bool bHasCommandLine = false;
		FString CommandLine;
	};

	/** The restarts asked for so far; the record is emptied. */
	TArray<FEditorRestartRequest> TakeEditorRestartRequests();

	/** Whether a restart asks the editor to exit (the run: yes; tests: no, so the suite goes on). */
	void SetEditorRestartExits(bool bExits);
}
