#pragma once

#include "CoreMinimal.h"
#include "Install/VelumoPackageHeader.h"

struct FVelumoEngineInfo;
struct FVelumoInstallPlan;

/** The kind of a compatibility entry; only SavedByNewerEngine blocks an install. */
enum class EVelumoPluginCompat : uint8
{
	/** A package file (.uasset, .umap) was saved by a newer engine than this editor. */
	SavedByNewerEngine = 0,
	/** A packaged plugin's binaries do not fit this editor, it has Source, and the project has code. */
	CompileOnRestart = 1,
	/** As CompileOnRestart in a project without code modules. */
	NeedsVisualStudio = 2,
	/** A packaged plugin's binaries do not fit this editor and it has no Source. */
	ForeignBinaries = 3,
	/** A packaged plugin's descriptor names another engine version. */
	WrongEngineVersion = 4,
};

/** One remark about a package file or a packaged plugin. */
struct FVelumoPluginCompatibility
{
	EVelumoPluginCompat Status = EVelumoPluginCompat::SavedByNewerEngine;
	/** The plugin's name, or the package file's path relative to the package root. */
	FString Name;
	/** English, shown as it is. */
	FString Message;
};

/**
 * How a package's files and plugins fit the running editor: package files saved by a newer engine, plugins
 * whose engine tag or binaries do not fit. Built off the game thread by the package analysis; stateless.
 */
struct FVelumoCompatibilityReport
{
	/**
	 * Judges the plan's package files (the given headers, else each asset file of the plan read on the spot) and
	 * its packaged plugins against EngineInfo.
	 */
	static FVelumoCompatibilityReport Check(const FVelumoInstallPlan& Plan, const FVelumoEngineInfo& EngineInfo,
		const FVelumoPackageHeaders* Headers = nullptr);

	/** Whether any entry is SavedByNewerEngine, the one kind that blocks. */
	bool HasNewerEngineEntries() const;
	/** The same question under the name the automation suite asks it by. */
	bool HasWrongEngineVersion() const
	{
		return HasNewerEngineEntries();
	}

	/** Package files first, then plugins, in the order found. */
	TArray<FVelumoPluginCompatibility> Entries;
	/** "%d.%d" of the newest engine that saved one of the package's newer files; empty when none is newer. */
	FString PackageEngineText;
};
