#pragma once

#include "CoreMinimal.h"

class FJsonValue;

/** One install as <project>/Saved/Velumo/installed.json keeps it. */
struct FVelumoInstallRecord
{
	/** The resource's slug. */
	FString ResourceId;
	FString Version;
	/** UTC. */
	FDateTime InstalledAt;
	/** Every file the install wrote, relative to the project, "/" separators, in the order written. */
	TArray<FString> Files;
	/** Full path of the install's backup folder; empty when it replaced nothing. */
	FString BackupDir;
};

/**
 * The project's install record file and the naming of its backup folders. Keeps nothing between calls; no lock
 * guards the file, so callers write one install at a time (the installer on the thread pool, reads on the game
 * thread).
 */
class FVelumoInstallRecords
{
public:
	/** <ProjectDir>/Saved/Velumo/installed.json. */
	static FString GetFilePath(const FString& ProjectDir);

	/**
	 * The values of the file's "installs" array; empty when the file is missing, damaged or has no such array.
	 * A missing file is read from a complete temporary file that a cut-short replacement left beside it.
	 */
	static TArray<TSharedPtr<FJsonValue>> Load(const FString& ProjectDir);

	/**
	 * Adds the record after the existing ones. The new text goes to a temporary file beside the record file and
	 * is moved over it, so an interrupted write never costs the earlier history; a move refused while a reader
	 * holds the file is tried again for about a second. A file that cannot be read is first set aside under the
	 * first free name of installed.json.velumo-old, .velumo-old1, ...; when that fails nothing is written, and when
	 * the new file then cannot take its place the set-aside one goes back. False when nothing was written.
	 */
	static bool Append(const FString& ProjectDir, const FVelumoInstallRecord& Record);

	/** The records in file order; entries that are not objects are passed over. */
	static TArray<FVelumoInstallRecord> ReadAll(const FString& ProjectDir);

	/**
	 * <ProjectDir>/Saved/Velumo/Backups/<local "%Y%m%d-%H%M%S-"><6 characters of a new GUID>; not created. Never
	 * the name of a folder or file already there, letter case ignored.
	 */
	static FString MakeBackupDir(const FString& ProjectDir);

	/** The same with the tags (of at least 6 characters) drawn from NewTag instead of new GUIDs. */
	static FString MakeBackupDir(const FString& ProjectDir, TFunctionRef<FString()> NewTag);
};
