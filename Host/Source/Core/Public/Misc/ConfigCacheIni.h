#pragma once

#include "CoreMinimal.h"

#include <memory>

class FConfigCacheIni;

/** The config system; set up by the host at start-up (UE::Host::InitConfigSystem). */
extern CORE_API FConfigCacheIni* GConfig;

// The config files of the well-known branches, as the engine names them. Each holds the name of the branch's
// final (saved) file: "<Project>/Saved/Config/LinuxEditor/<Branch>.ini".
extern CORE_API FString GEngineIni;
extern CORE_API FString GEditorIni;
extern CORE_API FString GEditorKeyBindingsIni;
extern CORE_API FString GEditorLayoutIni;
extern CORE_API FString GEditorSettingsIni;
extern CORE_API FString GEditorPerProjectIni;
extern CORE_API FString GCompatIni;
extern CORE_API FString GLightmassIni;
extern CORE_API FString GScalabilityIni;
extern CORE_API FString GHardwareIni;
extern CORE_API FString GInputIni;
extern CORE_API FString GGameIni;
extern CORE_API FString GGameUserSettingsIni;
extern CORE_API FString GRuntimeOptionsIni;
extern CORE_API FString GInstallBundleIni;
extern CORE_API FString GDeviceProfilesIni;
extern CORE_API FString GGameplayTagsIni;

enum class EConfigCacheType : uint8
{
	DiskBacked,
	Temporary,
};

namespace UE::ConfigCache::Private
{
	struct FConfigState;
}

/**
 * The engine's config cache: branches ("Engine", "EditorPerProjectUserSettings", ...) made of layered ini files,
 * read in order with later layers winning: the engine's Config/Base<Branch>.ini, the project's
 * Config/Default<Branch>.ini, then the saved user file Saved/Config/LinuxEditor/<Branch>.ini, which is also where
 * changes go when flushed. A file name argument may be the branch's final file name (GEditorPerProjectIni), the
 * branch name itself, or the path of any other ini file (read as a single layer). Thread-safe.
 *
 * Ini syntax: [Section] headers; Key=Value (a later layer replaces the key's values; repeated in one file it
 * makes an array); +Key=Value adds when absent; .Key=Value adds; -Key=Value removes; !Key clears; lines starting
 * with ';' or '#' are comments. A value in double quotes is unquoted, with \" \\ \n \t escapes.
 */
class CORE_API FConfigCacheIni
{
public:
	explicit FConfigCacheIni(EConfigCacheType InType = EConfigCacheType::DiskBacked);
	~FConfigCacheIni();
	FConfigCacheIni(const FConfigCacheIni&) = delete;
	FConfigCacheIni& operator=(const FConfigCacheIni&) = delete;

	bool GetString(const TCHAR* Section, const TCHAR* Key, FString& Value, const FString& Filename);
	FString GetStr(const TCHAR* Section, const TCHAR* Key, const FString& Filename);
	FString GetStringOrDefault(const TCHAR* Section, const TCHAR* Key, const FString& DefaultValue, const FString& Filename);
	bool GetText(const TCHAR* Section, const TCHAR* Key, FText& Value, const FString& Filename);
	bool GetBool(const TCHAR* Section, const TCHAR* Key, bool& Value, const FString& Filename);
	bool GetBoolOrDefault(const TCHAR* Section, const TCHAR* Key, bool bDefaultValue, const FString& Filename);
	bool GetInt(const TCHAR* Section, const TCHAR* Key, int32& Value, const FString& Filename);
	int32 GetIntOrDefault(const TCHAR* Section, const TCHAR* Key, int32 DefaultValue, const FString& Filename);
	bool GetInt64(const TCHAR* Section, const TCHAR* Key, int64& Value, const FString& Filename);
	bool GetFloat(const TCHAR* Section, const TCHAR* Key, float& Value, const FString& Filename);
	bool GetDouble(const TCHAR* Section, const TCHAR* Key, double& Value, const FString& Filename);
	/** Every value of the key, in order; returns how many. */
	int32 GetArray(const TCHAR* Section, const TCHAR* Key, TArray<FString>& OutArray, const FString& Filename);
	/** The section as "Key=Value" lines. */
	bool GetSection(const TCHAR* Section, TArray<FString>& Result, const FString& Filename);
	bool DoesSectionExist(const TCHAR* Section, const FString& Filename);
	void GetSectionNames(const FString& Filename, TArray<FString>& OutSectionNames);

	// Changes go into the branch's saved file; Flush writes them to disk.
	void SetString(const TCHAR* Section, const TCHAR* Key, const TCHAR* Value, const FString& Filename);
	void SetText(const TCHAR* Section, const TCHAR* Key, const FText& Value, const FString& Filename);
	void SetBool(const TCHAR* Section, const TCHAR* Key, bool Value, const FString& Filename);
	void SetInt(const TCHAR* Section, const TCHAR* Key, int32 Value, const FString& Filename);
	void SetInt64(const TCHAR* Section, const TCHAR* Key, int64 Value, const FString& Filename);
	void SetFloat(const TCHAR* Section, const TCHAR* Key, float Value, const FString& Filename);
	void SetDouble(const TCHAR* Section, const TCHAR* Key, double Value, const FString& Filename);
	void SetArray(const TCHAR* Section, const TCHAR* Key, const TArray<FString>& Value, const FString& Filename);
	bool RemoveKey(const TCHAR* Section, const TCHAR* Key, const FString& Filename);
	bool EmptySection(const TCHAR* Section, const FString& Filename);

	/** Writes changed files (all, or only Filename's); bRemoveFromCache drops them so they are read again. */
	void Flush(bool bRemoveFromCache, const FString& Filename = FString());

	/** Forgets the cached files: the next read loads the layers from disk again. */
	void Reset();

	/** The final file name of a branch ("EditorPerProjectUserSettings" -> ".../EditorPerProjectUserSettings.ini"). */
	FString GetConfigFilename(const TCHAR* BaseIniName);
	TArray<FString> GetFilenames();

	/** Reads a branch (if not yet read) and names its final file in OutFinalIniFilename. */
	static void LoadGlobalIniFile(FString& OutFinalIniFilename, const TCHAR* BaseIniName, const TCHAR* Platform = nullptr,
		bool bForceReload = false, bool bRequireDefaultIni = false);

	/** Sets GConfig and the G*Ini names for the current project. */
	static void InitializeConfigSystem();

private:
	std::unique_ptr<UE::ConfigCache::Private::FConfigState> State;
	EConfigCacheType Type;
};
