#pragma once

#include "CoreMinimal.h"
#include "Install/VelumoInstaller.h"

/** How a complete-project package is installed. */
enum class EVelumoInstallMode : uint8
{
	/** Its content and plugins go into the open project; its Config does not. */
	AddToProject = 0,
	/** It becomes a project of its own in NewProjectFolder. */
	OwnProject = 1,
};

/** What the user decided about one install; travels by value from the confirmation to the install. */
struct FVelumoInstallChoices
{
	bool bCancelled = false;
	/** Keyed by the path relative to the project; the engine's string keys ignore case. */
	TMap<FString, EVelumoConflictChoice> Decisions;
	EVelumoInstallMode Mode = EVelumoInstallMode::AddToProject;
	FString NewProjectFolder;
	bool bSwitchEngineAssociation = false;
	bool bEnableNeededPlugins = true;
};

/** What one install run did; copied whole into the pipeline's hooks. */
struct FVelumoInstallResult
{
	bool bOk = false;
	/** Cancelled by the choices, the cancel flag or the installer stopping on it. */
	bool bCancelled = false;
	/** "project_too_new", "install_problems" or "import_failed"; empty on success. */
	FString ErrorCode;
	FVelumoExecutePlanResult Install;
	/** Filled only for a source-media package. */
	FVelumoMediaImportResult Import;
	TArray<FString> EnabledPlugins;
	FString ProjectBackupPath;
	/** Plugins the package needs that this editor does not have. */
	TArray<FString> MissingPlugins;
	bool bRestartNeeded = false;
	/** The .uproject of a project installed in its own folder. */
	FString NewProjectFile;
};
