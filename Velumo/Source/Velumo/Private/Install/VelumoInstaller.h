#pragma once

#include "CoreMinimal.h"
#include "Install/VelumoInstallPlanner.h"

class IPlatformFile;

/** What the user chose for a target that already exists in the project. */
enum class EVelumoConflictChoice : uint8
{
	Skip = 0,
	Replace = 1,
};

/** The resource an install records: its id as the site names it and its version. */
struct FVelumoInstallResource
{
	FString ResourceId;
	FString Version;
};

/** The outcome of one ExecutePlan. */
struct FVelumoExecutePlanResult
{
	/** Every step was applied and the install record written. */
	bool bOk = false;
	/** The cancel flag stopped the install; Error is then "cancelled". */
	bool bCancelled = false;
	/** English text for the log and the install flow; empty on success. */
	FString Error;
	/** Targets that exist in the project and have no decision. */
	TArray<FString> UnresolvedConflicts;
	/** Read-only files the install would replace, relative to the project. */
	TArray<FString> ReadOnlyFiles;
	/** Full destination paths of 260 characters or more. */
	TArray<FString> LongPaths;
	/** The install's backup folder; empty when no step replaced anything. */
	FString BackupDir;
	/**
	 * After a failure or a cancel: the backup folder when the roll-back could not put everything back from it, so
	 * that the user can be told where those files are; empty otherwise.
	 */
	FString KeptBackupDir;
	/** Every file written into the project, relative to it, in the order written; after a failure already removed again. */
	TArray<FString> Files;
};

/** The outcome of one ImportMedia. */
struct FVelumoMediaImportResult
{
	/** The content path that received the imports: "/Game/" followed by the sanitised folder name. */
	FString Destination;
	/** The long package names of the packages the import made, each once, in the order first met. */
	TArray<FString> Imported;
	/** The source files (as passed in) for which the import returned no object. */
	TArray<FString> Failed;
};

/** One plan item that the installer applies, and what it did so that it can be undone. */
struct FVelumoInstallStep
{
	FVelumoInstallItem Item;
	/** Full, normalised path of the target in the project. */
	FString Dest;
	/** The target exists and the user chose to replace it. */
	bool bReplace = false;
	/** Where the old target went; empty until that move succeeded. */
	FString BackupPath;
	/** The highest file or folder this step creates in the project; empty until the step starts copying. */
	FString CreatedRoot;
};

/** Called with (files done, files in total); may be unbound. */
using FVelumoInstallProgress = TFunction<void(int32, int32)>;

/**
 * Applies an install plan to a project as one undoable operation, and the file operations it is built from; and
 * imports source media through the engine's asset import. Stateless. Plans run on a thread-pool thread, one install
 * at a time, and touch no UObject; the only value shared with other threads is the cancel flag (may be null; read
 * atomically; non-zero stops the install). The media import is game-thread work.
 */
class FVelumoInstaller
{
public:
	/** The folder under /Game that gets the imports when the name given cannot be used. */
	static constexpr const TCHAR* DefaultImportFolder = TEXT("VelumoImport");
	/** The longest folder name used as it is; a site slug is at most this long. */
	static constexpr int32 MaxImportFolderLength = 128;

	/**
	 * Imports each file through the engine's automated asset import into "/Game/" + SanitizeFolderName(FolderName)
	 * behind a progress dialog with a cancel button, then saves the new packages. Existing assets are not
	 * replaced. Game thread only.
	 */
	static FVelumoMediaImportResult ImportMedia(const TArray<FString>& Files, const FString& FolderName);

	/**
	 * One folder name directly under /Game, whatever the name given (a slug, a record read back from disk): runs
	 * of anything but letters, digits, "_", "-" and non-ASCII become one "_", with none at either end; a result
	 * that is empty, longer than MaxImportFolderLength, not a plain path segment or not a valid package path is
	 * DefaultImportFolder.
	 */
	static FString SanitizeFolderName(const FString& Name);

	/**
	 * The Target of every item, in item order, for which ProjectDir/Target exists as a file or a folder; names are
	 * matched ignoring letter case, as Windows does.
	 */
	static TArray<FString> PreviewConflicts(const FVelumoInstallPlan& Plan);

	/**
	 * Refuses a plan with problems, targets outside the project, existing targets without a decision (keys
	 * compared ignoring case), read-only files it would replace and paths that are too long, before anything
	 * changes. Then applies the items in order, backing up replaced targets, and appends the install record.
	 * Any failure or cancel after the first change undoes every step, so the project is as it was.
	 */
	static FVelumoExecutePlanResult ExecutePlan(const FVelumoInstallPlan& Plan, const TMap<FString, EVelumoConflictChoice>& Decisions,
		const FVelumoInstallResource& Resource, const FVelumoInstallProgress& Progress = nullptr, const int32* CancelFlag = nullptr);

	/** Absolute against the engine's base folder, "/" separators, no trailing "/". */
	static FString FullPath(const FString& Path);

	static bool PathExists(const FString& Path);

	/** Every file below a folder (full paths, folders not listed); a file itself; else nothing. */
	static TArray<FString> ListFiles(const FString& Path);

	/** The highest missing ancestor of Path (or Path itself when its parent exists), never above ProjectDir. */
	static FString NearestNewAncestor(const FString& ProjectDir, const FString& Path);

	/**
	 * Copies what the folder SourceDir brings (FVelumoInstallPlanner::WalkItemFolder) into DestDir file by file, adding
	 * Target/<relative path> to Files, counting in Copied and reporting (Copied, Total). False when anything failed or
	 * a cancel came; what was copied stays.
	 */
	static bool CopyTree(IPlatformFile& PlatformFile, const FString& DestDir, const FString& SourceDir, const FString& Target,
		TArray<FString>& Files, int32& Copied, int32 Total, const FVelumoInstallProgress& Progress, const int32* CancelFlag);

	/**
	 * Undoes the applied steps, last first: removes what each created and moves its backup back, file by file
	 * where the whole cannot go back (a target left partly in place, a backup on another volume). The backup
	 * folder goes last, and only when everything came back from it, so a failed move-back never loses the
	 * user's files.
	 */
	static void RollBack(const TArray<FVelumoInstallStep>& Applied, const FString& BackupDir);

	/** Tells the user where the replaced files are that a roll-back could not put back. */
	static FText KeptBackupText(const FString& KeptBackupDir);

	/** Deletes the staging folder, then the project's Saved/Velumo/t when nothing else is in it. */
	static void RemoveStaging(const FString& StagingDir, const FString& ProjectDir);

	/**
	 * Deletes the staging folders under the project's Saved/Velumo/t that no running install holds (left by an install
	 * whose editor was killed), each under its lock; those another editor's install uses stay. Any thread.
	 */
	static void RemoveStaleStaging(const FString& ProjectDir);
};
