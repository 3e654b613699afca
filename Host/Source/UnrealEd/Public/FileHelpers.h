#pragma once

#include "CoreMinimal.h"

class UPackage;

/** The editor's saving of packages from scripts and tools, without prompts. Game thread only. */
class UNREALED_API UEditorLoadingAndSavingUtils
{
public:
	/**
	 * Saves each package to its file under its mount point's folder (/Game/ is the project's Content), as a map
	 * when it holds one; with bOnlyDirty only the packages that have unsaved changes. True when every save worked.
	 */
	static bool SavePackages(const TArray<UPackage*>& PackagesToSave, bool bOnlyDirty);
};
