#pragma once

#include "CoreMinimal.h"

class IPlatformFile;

/** The bits of FVelumoInstallPlan::Kind: what a package holds. */
namespace EVelumoPackageKind
{
	enum Type : uint8
	{
		/** A plugin (.uplugin) was taken. */
		Plugins = 0x01,
		/** A Content folder was taken, the package's own or a complete project's. */
		Content = 0x02,
		/** At least one loose asset was placed by the package name in its header. */
		LooseAssets = 0x04,
		/** Source media to import, and nothing else could be installed; a plan of exactly this kind is imported. */
		SourceMedia = 0x08,
		/** Exactly one .uproject; always set by PlanCompleteProject. */
		CompleteProject = 0x10,
		/** Nothing could be installed; comes with its problem line. */
		NothingInstallable = 0x20,
	};
}

/** One file or folder of the extracted package and where it goes in the project. */
struct FVelumoInstallItem
{
	/** Absolute path inside the extracted package; a folder stands for its whole tree. */
	FString Source;
	/** Relative to the plan's ProjectDir, "/" separators (Content/Trees, Plugins/TreeTools, ...). */
	FString Target;
};

/** How a package fits into a project: what to copy where, side lists and the problems that forbid an install. */
struct FVelumoInstallPlan
{
	/** The absolute paths of the .uasset and .umap files that the items bring, in item order. */
	TArray<FString> GetAssetFiles() const;

	/** EVelumoPackageKind bits; 0 until a rule sets one. */
	uint8 Kind = 0;
	/** Absolute, "/" separators, no trailing separator. */
	FString PackageRoot;
	/** The project that Target paths are relative to: absolute, "/" separators, no trailing separator. */
	FString ProjectDir;
	/** In the order the rules added them. */
	TArray<FVelumoInstallItem> Items;
	/** The base names of the package's .uplugin files, in the order found. */
	TArray<FString> PackagePlugins;
	/** Absolute paths of source media to import; only when nothing else can be installed. */
	TArray<FString> MediaFiles;
	/** The package's .uproject (absolute) when it is a complete project. */
	FString ProjectFile;
	/** For a complete project: "<Default*.ini name> [<section>]" per section that is not carried over. */
	TArray<FString> ConfigNotCarried;
	/** Package-relative paths of the files that no rule took, sorted ignoring case. */
	TArray<FString> NotInstalled;
	/** English lines; any line forbids the install. */
	TArray<FString> Problems;
};

/**
 * Classifies an extracted package for a project: complete project, plugins, Content folders, loose assets placed
 * by their package names, source media, and what no rule takes. Never fails: whatever goes wrong becomes a
 * problem line. Reads the file system only; stateless, any thread (the analysis runs it on the thread pool).
 */
class FVelumoInstallPlanner
{
public:
	static FVelumoInstallPlan ClassifyPackage(const FString& PackageDir, const FString& ProjectDir);

	/** The plan that installs a classified complete project as a project of its own under ParentFolder. */
	static FVelumoInstallPlan PlanCompleteProject(const FVelumoInstallPlan& Classified, const FString& ParentFolder);

	/**
	 * The most bytes read of a package's text file (its Default*.ini, .uplugin and .uproject files, a plugin's module
	 * manifest): these hold a few kilobytes in practice, and each is read whole on the thread pool.
	 */
	static constexpr int64 MaxTextFileBytes = 1024 * 1024;

	/** Whether the file is at most MaxTextFileBytes long; a missing file passes (its own read fails). */
	static bool IsTextFileSmallEnough(const FString& Path);

	/** Whether the file's extension is "uasset" or "umap", ignoring case. */
	static bool IsAssetFile(const FString& Path);

	/** The problem line of an asset file that was cooked (saved without versions): the editor cannot load it. */
	static FString CookedPackageProblem(const FString& RelativePath);

	/** Whether a package-name root is the engine's own (Game, Engine, Temp, Memory, Config, Extra, Transient), not a plugin. */
	static bool IsMountRoot(const FString& Root);

	/**
	 * Walks what an item whose Source is the folder SourceDir brings, through PlatformFile: every file and folder below
	 * it but the twins a Mac keeps extended attributes in (FVelumoMacMetadata::IsTwin, in a mirror or beside their
	 * files) and the folders of their __MACOSX mirrors within SourceDir, which are not visited: a file kept in one (no
	 * twin) needs its folders made. Visitor gets the full path ("/" separators) and whether it is a folder, and answers whether to
	 * go on. The one walk for copying an item, counting and checking its files and finding its assets. False when the
	 * walk failed or was stopped.
	 */
	static bool WalkItemFolder(IPlatformFile& PlatformFile, const FString& SourceDir, TFunctionRef<bool(const FString&, bool)> Visitor);

	/** The files an item brings (full paths): Source itself when it is a file, what WalkItemFolder visits of a folder. */
	static TArray<FString> ListItemFiles(const FString& Source);
};
