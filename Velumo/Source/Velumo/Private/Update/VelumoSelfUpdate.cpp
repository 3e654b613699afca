#include "Update/VelumoSelfUpdate.h"

#include "Archive/VelumoArchiveExtractor.h"
#include "Install/VelumoJsonFile.h"
#include "Platform/VelumoCrypto.h"
#include "Text/VelumoText.h"
#include "VelumoLog.h"

#include "Dom/JsonObject.h"
#include "HAL/FileManager.h"
#include "Misc/FileHelper.h"
#include "Misc/Guid.h"
#include "Misc/Paths.h"

namespace
{
	const TCHAR* const DescriptorName = TEXT("Velumo.uplugin");
	const TCHAR* const WriteProbeName = TEXT(".velumo-write-check");
	const TCHAR* const OldSuffix = TEXT(".velumo-old");
	constexpr int32 RunIdLength = 12;
	/** A folder that already holds this many set-aside copies of one file is not going to take another. */
	constexpr int32 MaxAsideNumber = 10000;

	/** Every file below Folder, relative to it, with forward slashes. */
	TArray<FString> ListFilesRelative(const FString& Folder)
	{
		TArray<FString> Found;
		IFileManager::Get().FindFilesRecursive(Found, *Folder, TEXT("*"), true, false);
		FString Prefix = Folder;
		FPaths::NormalizeDirectoryName(Prefix);
		Prefix += TEXT("/");
		TArray<FString> Relative;
		Relative.Reserve(Found.Num());
		for (FString& Path : Found)
		{
			FPaths::NormalizeFilename(Path);
			if (Path.StartsWith(Prefix, ESearchCase::IgnoreCase))
			{
				Relative.Add(Path.RightChop(Prefix.Len()));
			}
		}
		return Relative;
	}

	bool CopyReplacing(const FString& To, const FString& From)
	{
		return IFileManager::Get().Copy(*To, *From, true, true, false) == COPY_OK;
	}

	void DeleteQuietly(const FString& Path)
	{
		IFileManager::Get().Delete(*Path, false, true, true);
	}

	bool CheckPluginFolderWritable(const FString& PluginDir)
	{
		if (!IFileManager::Get().FileExists(*FPaths::Combine(PluginDir, DescriptorName)))
		{
			return false;
		}
		const FString Probe = FPaths::Combine(PluginDir, WriteProbeName);
		const bool bSaved = FFileHelper::SaveStringToFile(TEXT("ok"), *Probe);
		DeleteQuietly(Probe);
		return bSaved;
	}

	bool ValidateStagedPlugin(const FString& StagedRoot, const FVelumoReleasePackage& Release, const FString& EngineText,
		const FString& Platform)
	{
		const TSharedPtr<FJsonObject> Descriptor = FVelumoJsonFile::Load(FPaths::Combine(StagedRoot, DescriptorName));
		FString VersionName;
		FString EngineVersion;
		if (!Descriptor.IsValid() || !Descriptor->TryGetStringField(TEXT("VersionName"), VersionName)
			|| !Descriptor->TryGetStringField(TEXT("EngineVersion"), EngineVersion))
		{
			return false;
		}
		if (!VersionName.Equals(Release.Version, ESearchCase::IgnoreCase))
		{
			return false;
		}
		// The engine text 5.3 accepts 5.3.0, never 5.30.
		const bool bEngineFits = EngineVersion.Equals(EngineText, ESearchCase::IgnoreCase)
			|| EngineVersion.StartsWith(EngineText + TEXT("."), ESearchCase::IgnoreCase);
		if (!bEngineFits)
		{
			return false;
		}
		const FString ModuleFile = FPaths::Combine(StagedRoot, TEXT("Binaries"), Platform,
			FVelumoSelfUpdate::GetModuleFileName(Platform, EngineText));
		return IFileManager::Get().FileExists(*ModuleFile);
	}

	/**
	 * Renames a file out of the way: Windows lets the loaded module be renamed but never overwritten or deleted.
	 * The renamed copy is deleted when nothing holds it; what stays goes at the next start.
	 */
	bool MoveAside(const FString& Path)
	{
		IFileManager& FileManager = IFileManager::Get();
		FString Candidate = Path + OldSuffix;
		for (int32 Number = 1; FileManager.FileExists(*Candidate); ++Number)
		{
			if (Number > MaxAsideNumber)
			{
				return false;
			}
			Candidate = FString::Printf(TEXT("%s%s%d"), *Path, OldSuffix, Number);
		}
		if (!FileManager.Move(*Candidate, *Path, true, true, false, true))
		{
			return false;
		}
		DeleteQuietly(Candidate);
		return true;
	}

	/**
	 * A release that turned an installed file into a folder left that folder where the file goes back. Once the
	 * release's files in it are set aside it holds none, and it goes; a folder that still holds a file stays.
	 */
	void ClearFolderInTheWay(const FString& Path)
	{
		IFileManager& FileManager = IFileManager::Get();
		if (!FileManager.DirectoryExists(*Path))
		{
			return;
		}
		TArray<FString> Files;
		FileManager.FindFilesRecursive(Files, *Path, TEXT("*"), true, false);
		if (Files.Num() == 0)
		{
			FileManager.DeleteDirectory(*Path, false, true);
		}
	}

	/**
	 * Puts back what it can, going on past each failure. False when a file of the release could not be set aside or
	 * an installed file could not be put back: the plugin is then not as it was, and its backup is the user's copy.
	 */
	bool RestoreFiles(const FString& PluginDir, const FString& BackupDir, const TArray<FString>& Files)
	{
		bool bRestored = true;
		TSet<FString> Known;
		Known.Append(Files);
		for (const FString& Path : ListFilesRelative(PluginDir))
		{
			if (!Known.Contains(Path) && !Path.Contains(OldSuffix) && !MoveAside(FPaths::Combine(PluginDir, Path)))
			{
				bRestored = false;
			}
		}
		for (const FString& Path : Files)
		{
			const FString Installed = FPaths::Combine(PluginDir, Path);
			if (IFileManager::Get().FileExists(*Installed) && !MoveAside(Installed))
			{
				bRestored = false;
			}
			ClearFolderInTheWay(Installed);
			if (!CopyReplacing(Installed, FPaths::Combine(BackupDir, Path)))
			{
				bRestored = false;
			}
		}
		return bRestored;
	}

	void RemoveEmptyFolders(const FString& Folder)
	{
		IFileManager& FileManager = IFileManager::Get();
		TArray<FString> Folders;
		FileManager.FindFilesRecursive(Folders, *Folder, TEXT("*"), false, true);
		Folders.Sort([](const FString& A, const FString& B) { return A.Len() > B.Len(); });
		for (const FString& Candidate : Folders)
		{
			TArray<FString> Files;
			FileManager.FindFilesRecursive(Files, *Candidate, TEXT("*"), true, false);
			if (Files.Num() == 0)
			{
				FileManager.DeleteDirectory(*Candidate, false, true);
			}
		}
	}

	FVelumoSelfUpdateResult Failed(const TCHAR* Code, const FString& BackupDir = FString())
	{
		FVelumoSelfUpdateResult Result;
		Result.ErrorCode = Code;
		Result.BackupDir = BackupDir;
		return Result;
	}

	/** Replaces the installed files by the staged ones; false once a file could not be set aside or copied. */
	bool ReplaceFiles(const FString& PluginDir, const FString& StagedRoot, const TArray<FString>& Before)
	{
		const TArray<FString> Staged = ListFilesRelative(StagedRoot);
		TSet<FString> StagedSet;
		StagedSet.Append(Staged);
		for (const FString& Path : Before)
		{
			if (!StagedSet.Contains(Path) && !MoveAside(FPaths::Combine(PluginDir, Path)))
			{
				return false;
			}
		}
		for (const FString& Path : Staged)
		{
			const FString Installed = FPaths::Combine(PluginDir, Path);
			if (IFileManager::Get().FileExists(*Installed) && !MoveAside(Installed))
			{
				return false;
			}
			if (!CopyReplacing(Installed, FPaths::Combine(StagedRoot, Path)))
			{
				return false;
			}
		}
		return true;
	}

	/** Everything after the checksum; the caller removes the stage whatever happens here. */
	FVelumoSelfUpdateResult ApplyStaged(const FString& ArchivePath, const FVelumoReleasePackage& Release, const FString& EngineText,
		const FString& Platform, const FString& PluginDir, const FString& RunDir, const FString& StageDir)
	{
		const FVelumoExtractResult Extract = FVelumoArchiveExtractor::Extract({ ArchivePath }, StageDir, 0);
		if (Extract.Status != EVelumoExtractStatus::Ok || !ValidateStagedPlugin(Extract.RootDir, Release, EngineText, Platform))
		{
			return Failed(TEXT("update_mismatch"));
		}
		if (!CheckPluginFolderWritable(PluginDir))
		{
			return Failed(TEXT("update_not_writable"));
		}
		const TArray<FString> Before = ListFilesRelative(PluginDir);
		const FString BackupDir = FPaths::Combine(RunDir, TEXT("backup"));
		for (const FString& Path : Before)
		{
			if (!CopyReplacing(FPaths::Combine(BackupDir, Path), FPaths::Combine(PluginDir, Path)))
			{
				return Failed(TEXT("update_failed"), BackupDir);
			}
		}
		if (!ReplaceFiles(PluginDir, Extract.RootDir, Before))
		{
			FVelumoSelfUpdateResult Result = Failed(TEXT("update_failed"), BackupDir);
			if (!RestoreFiles(PluginDir, BackupDir, Before))
			{
				UE_LOG(LogVelumo, Warning, TEXT("Self-update undone in part; the installed plugin's files are kept in %s"), *BackupDir);
				Result.KeptBackupDir = BackupDir;
			}
			return Result;
		}
		RemoveEmptyFolders(PluginDir);
		FVelumoSelfUpdateResult Result;
		Result.BackupDir = BackupDir;
		return Result;
	}
}

FString FVelumoSelfUpdate::GetModuleFileName(const FString& Platform, const FString& EngineText)
{
	const bool bUE4 = EngineText.StartsWith(TEXT("4."), ESearchCase::IgnoreCase);
	if (Platform.Equals(TEXT("Win64"), ESearchCase::IgnoreCase))
	{
		return bUE4 ? TEXT("UE4Editor-Velumo.dll") : TEXT("UnrealEditor-Velumo.dll");
	}
	if (Platform.Equals(TEXT("Mac"), ESearchCase::IgnoreCase))
	{
		return bUE4 ? TEXT("libUE4Editor-Velumo.dylib") : TEXT("libUnrealEditor-Velumo.dylib");
	}
	return bUE4 ? TEXT("libUE4Editor-Velumo.so") : TEXT("libUnrealEditor-Velumo.so");
}

FVelumoSelfUpdateResult FVelumoSelfUpdate::ApplyPluginUpdate(const FString& ArchivePath, const FVelumoReleasePackage& Release,
	const FString& EngineText, const FString& Platform, const FString& PluginDir, const FString& WorkRoot)
{
	if (!IsSha256Hex(Release.Sha256) || !FVelumoCrypto::Sha256FileHex(ArchivePath).Equals(Release.Sha256, ESearchCase::IgnoreCase))
	{
		return Failed(TEXT("update_corrupt"));
	}
	const FString RunId = FGuid::NewGuid().ToString(EGuidFormats::Digits).Left(RunIdLength);
	const FString RunDir = FPaths::Combine(WorkRoot, RunId);
	const FString StageDir = FPaths::Combine(RunDir, TEXT("stage"));
	const FVelumoSelfUpdateResult Result = ApplyStaged(ArchivePath, Release, EngineText, Platform, PluginDir, RunDir, StageDir);
	IFileManager::Get().DeleteDirectory(*StageDir, false, true);
	return Result;
}

FText FVelumoSelfUpdate::KeptBackupText(const FString& KeptBackupDir)
{
	return FText::Format(FVelumoText::PickText(
		TEXT("The update could not be installed, and some of Velumo's own files could not be put back. They are kept in {0}"),
		TEXT("更新安装失败，插件自身的部分文件未能放回原处，已保存在 {0}")), FText::FromString(KeptBackupDir));
}

void FVelumoSelfUpdate::CleanOldPluginFiles(const FString& PluginDir)
{
	TArray<FString> SetAside;
	IFileManager::Get().FindFilesRecursive(SetAside, *PluginDir, *(FString(TEXT("*")) + OldSuffix + TEXT("*")), true, false);
	for (const FString& Path : SetAside)
	{
		DeleteQuietly(Path);
	}
}
