#pragma once

#include "CoreMinimal.h"
#include "Install/VelumoPackageHeader.h"

struct FVelumoInstallPlan;

/** Whether this editor can satisfy a need. */
enum class EVelumoDependencyStatus : uint8
{
	/** The editor has a plugin of that name and it is enabled. */
	Enabled = 0,
	/** The editor has it but it is off; also every plugin of the package that is off by default. */
	Disabled = 1,
	/** The editor has no plugin of that name (also a code module that no plugin provides). */
	Missing = 2,
};

/** One plugin (or bare code module) that a package needs. */
struct FVelumoPluginDependency
{
	/** A plugin's name, or a code module's when bModuleOnly. */
	FString Name;
	/** Set when the need is first recorded; never changed afterwards. */
	EVelumoDependencyStatus Status = EVelumoDependencyStatus::Missing;
	/** Only "/Script/" references of a module no known plugin provides; cleared once it is needed as a plugin. */
	bool bModuleOnly = false;
	/** Distinct (ignoring case), at most 5, plus "this package" for a packaged plugin that is off by default. */
	TArray<FString> Requesters;
};

/** One plugin the running editor knows, enabled or not. */
struct FVelumoEditorPlugin
{
	FString Name;
	bool bEnabled = false;
	/** The code modules its descriptor lists, in descriptor order. */
	TArray<FString> Modules;
};

/** What a scan fed file by file found, and whether it saw everything. */
struct FVelumoDependencyScanResult
{
	TArray<FVelumoPluginDependency> Dependencies;
	/**
	 * Who asked for the first need that did not fit in FVelumoPluginDependencies::MaxNeeds (a package plugin, the
	 * .uproject's file name or a package file's relative path); empty when everything fitted. Needs past the
	 * limit are not recorded.
	 */
	FString OverflowRequester;
	/** The cancel flag stopped the scan; Dependencies then holds what was found so far. */
	bool bCancelled = false;
};

/** Hands the scan the next package file's header, read with names; false when there is none left. */
using FVelumoNextPackageFile = TFunctionRef<bool(FString& OutPath, FVelumoPackageHeader& OutHeader)>;

/**
 * Finds the plugins a package needs (its plugins' and its project's references, its assets' script modules and
 * mount points), tells for each whether this editor has it enabled, off or not at all, and enables needed
 * plugins in the open project. Scan is stateless and may run on the thread pool; the rest is game thread only.
 */
class FVelumoPluginDependencies
{
public:
	/**
	 * The package's needs in the order first recorded, names unique ignoring case. EditorPlugins stands for the
	 * editor (never asked here); with bCheckModules the engine's module list is consulted (game thread only).
	 * Headers are the package files' headers read with names; without them each asset file is read here.
	 */
	static TArray<FVelumoPluginDependency> Scan(const FVelumoInstallPlan& Plan, const TArray<FVelumoEditorPlugin>& EditorPlugins,
		bool bCheckModules, const FVelumoPackageHeaders* Headers = nullptr);

	/**
	 * Scan fed one package file at a time, so that a caller can let each file's names go once they are counted.
	 * CancelFlag (may be null) is read atomically between files and while walking a file's names.
	 */
	static FVelumoDependencyScanResult ScanFiles(const FVelumoInstallPlan& Plan, const TArray<FVelumoEditorPlugin>& EditorPlugins,
		bool bCheckModules, FVelumoNextPackageFile NextFile, const int32* CancelFlag = nullptr);

	/**
	 * The most distinct plugins and modules one package may need. A real package needs tens; a name table made
	 * to list a million mount points must not grow the list (and the dialog) without end.
	 */
	static constexpr int32 MaxNeeds = 4096;

	/** Removes the module-only Missing entries whose module exists in the running engine; how many went. */
	static int32 RemoveSatisfied(TArray<FVelumoPluginDependency>& Dependencies);

	/** Names of the Disabled entries, in order. */
	static TArray<FString> GetEnableablePlugins(const TArray<FVelumoPluginDependency>& Dependencies);
	/** Names of the Missing entries (module-only ones included), in order. */
	static TArray<FString> GetMissingPlugins(const TArray<FVelumoPluginDependency>& Dependencies);

	/** Every plugin the plugin manager has discovered, in its order. */
	static TArray<FVelumoEditorPlugin> ListEditorPlugins();

	/**
	 * Backs up the open project's .uproject into a new backup folder (OutBackupPath, set before the copy), then
	 * enables each plugin through the project manager and saves the project. On a refusal the plugins enabled by
	 * this call are switched off again. OutError: "cannot back up the project file", "<name>: <reason>", or the
	 * project manager's reason when the save fails.
	 */
	static bool EnableInProject(const TArray<FString>& PluginNames, FString& OutBackupPath, FString& OutError);
};
