#pragma once

#include "CoreMinimal.h"
#include "Misc/Optional.h"

/** Editor-wide odds and ends; the plugin uses the restart. */
class FUnrealEdMisc
{
public:
	static FUnrealEdMisc& Get();

	/** Restarts the editor on the current project. The host records the request and asks the editor to exit. */
	void RestartEditor(bool bWarn, const TOptional<FString>& NewCommandLine = TOptional<FString>());
};
