#pragma once

#include "CoreMinimal.h"

/** The system's file and folder pickers. They are modal: on the host they answer at once (HostSupport/HostSlate.h). */
class IDesktopPlatform
{
public:
	virtual ~IDesktopPlatform() = default;

	/** True when a folder was chosen, written to OutFolderName; a cancelled picker leaves it untouched. */
	virtual bool OpenDirectoryDialog(const void* ParentWindowHandle, const FString& DialogTitle, const FString& DefaultPath, FString& OutFolderName) = 0;
	virtual bool OpenFileDialog(const void* ParentWindowHandle, const FString& DialogTitle, const FString& DefaultPath, const FString& DefaultFile,
		const FString& FileTypes, uint32 Flags, TArray<FString>& OutFilenames) = 0;
};
