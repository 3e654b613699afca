#pragma once

#include "CoreMinimal.h"

class FJsonObject;

/** The plugin version against the site's latest and minimum. */
enum class EVelumoUpdateState : uint8
{
	Unknown = 0,
	UpToDate = 1,
	Available = 2,
	/** Too old to download; installs are refused until it is updated. */
	Required = 3,
};

/** The one release archive chosen for this engine and platform; all empty when there is none. */
struct FVelumoReleasePackage
{
	FString Version;
	FString Url;
	/** 64 lower-case hexadecimal digits. */
	FString Sha256;
};

/** What one version answer said. */
struct FVelumoUpdateInfo
{
	FString Latest;
	/** May be empty. */
	FString Minimum;
	/** The site's download page for the plugin. */
	FString DownloadUrl;
	FVelumoReleasePackage Release;
};

/**
 * The last good version answer, kept for an hour in the update-check file. Editors of other engine versions share
 * the file, so it names the engine and the site the answer is for; it serves no other.
 */
struct FVelumoUpdateCheckCache
{
	/** UTC. */
	FDateTime CheckedAt;
	FVelumoUpdateInfo Info;
	/** The engine text the site was asked for. */
	FString EngineText;
	/** The site that answered, as the controller's configuration names it. */
	FString SiteBaseUrl;
};

/** The outcome of one apply. */
struct FVelumoSelfUpdateResult
{
	/** Empty on success; else "update_corrupt", "update_mismatch", "update_not_writable" or "update_failed". */
	FString ErrorCode;
	/** Set once the plugin folder proved writable; the copy of the installed plugin, kept. */
	FString BackupDir;
	/**
	 * After a failed replacement: BackupDir when the roll-back could not put the installed plugin back as it was,
	 * so that the user can be told where its files are; empty otherwise.
	 */
	FString KeptBackupDir;
};

/**
 * The update check's version rules and cache file, and the self-update's file work: verifying, staging and
 * checking a release archive, then replacing the plugin's own files beside the loaded module. Keeps no state;
 * the apply runs off the game thread and touches nothing but files.
 */
class FVelumoSelfUpdate
{
public:
	/** The only platform this build serves. */
	static FString GetPlatformName();

	/** -1, 0 or 1, part by part as numbers: 1.9.2 is below 1.10.0, 1.2 equals 1.2.0. */
	static int32 CompareVersions(const FString& A, const FString& B);

	static EVelumoUpdateState ClassifyVersion(const FString& Current, const FVelumoUpdateInfo& Info);

	/**
	 * The first "files" entry for this engine and platform with an allowed address, a 64-digit checksum and a
	 * plain "latest"; OutRelease is written only when the result is true.
	 */
	static bool ParseUpdateManifest(const TSharedPtr<FJsonObject>& Json, const FString& EngineText, const FString& Platform,
		FVelumoReleasePackage& OutRelease);

	/**
	 * Whether a release may be downloaded and installed: a plain version, an allowed address and a 64-digit
	 * checksum. A release read back from the cache file is held to the same rules as a fresh answer.
	 */
	static bool IsUsableRelease(const FVelumoReleasePackage& Release);

	/**
	 * 1 to 64 ASCII letters, digits, ".", "-" and "_", beginning with a letter or a digit and without "..": the
	 * version names the downloaded archive, so nothing in it may leave the update folder.
	 */
	static bool IsPlainVersion(const FString& Version);

	/** Exactly 64 hexadecimal digits. */
	static bool IsSha256Hex(const FString& Text);

	/** True when nothing is cached, the cache lies in the future or is an hour old or older. */
	static bool IsUpdateCheckStale(const FDateTime* CheckedAt, const FDateTime& NowUtc);

	static bool ReadUpdateCheckCache(const FString& Path, FVelumoUpdateCheckCache& OutCache);
	/** Whether the cache holds the answer for this engine text from this site. */
	static bool IsUpdateCheckFor(const FVelumoUpdateCheckCache& Cache, const FString& EngineText, const FString& SiteBaseUrl);
	/** Whether the file was saved. */
	static bool WriteUpdateCheckCache(const FString& Path, const FVelumoUpdateCheckCache& Cache);

	/**
	 * Verifies the archive against the release, stages and checks it below WorkRoot, backs the installed plugin
	 * up and replaces its files; restores the backup when a replacement fails. Off the game thread.
	 */
	static FVelumoSelfUpdateResult ApplyPluginUpdate(const FString& ArchivePath, const FVelumoReleasePackage& Release,
		const FString& EngineText, const FString& Platform, const FString& PluginDir, const FString& WorkRoot);

	/** Tells the user where the plugin's own files are when a failed update could not put them all back. */
	static FText KeptBackupText(const FString& KeptBackupDir);

	/** Deletes what an earlier update set aside; at start-up, once the old module is no longer loaded. */
	static void CleanOldPluginFiles(const FString& PluginDir);

	/** The module file a release must carry for the platform and engine. */
	static FString GetModuleFileName(const FString& Platform, const FString& EngineText);
};
