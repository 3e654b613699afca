#include "Install/VelumoInstaller.h"

#include "Download/VelumoFolderGuard.h"
#include "Install/VelumoInstallRecords.h"
#include "Install/VelumoPathRules.h"
#include "Text/VelumoText.h"
#include "VelumoLog.h"

#include "AssetToolsModule.h"
#include "AutomatedAssetImportData.h"
#include "CoreGlobals.h"
#include "FileHelpers.h"
#include "GenericPlatform/GenericPlatformFile.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformAtomics.h"
#include "HAL/PlatformFileManager.h"
#include "IAssetTools.h"
#include "Misc/DateTime.h"
#include "Misc/Guid.h"
#include "Misc/PackageName.h"
#include "Misc/Paths.h"
#include "Misc/ScopedSlowTask.h"
#include "Modules/ModuleManager.h"
#include "UObject/Package.h"

namespace
{
	/** Windows' classic MAX_PATH; packages travel between platforms, so the limit holds everywhere. */
	constexpr int32 MaxPathLength = 260;
	constexpr int32 StagingNameLength = 6;
	const TCHAR* const StagingParent = TEXT("Saved/Velumo/t");

	bool IsCancelled(const int32* CancelFlag)
	{
		return CancelFlag && FPlatformAtomics::AtomicRead(CancelFlag) != 0;
	}

	FVelumoExecutePlanResult Fail(FVelumoExecutePlanResult& Result, const FString& Error)
	{
		Result.Error = Error;
		return Result;
	}

	FVelumoExecutePlanResult Cancel(FVelumoExecutePlanResult& Result)
	{
		Result.bCancelled = true;
		return Fail(Result, TEXT("cancelled"));
	}

	void ReportProgress(const FVelumoInstallProgress& Progress, int32 Done, int32 Total)
	{
		if (Progress)
		{
			Progress(Done, Total);
		}
	}

	/** The checks' findings and the state of the changes, for one ExecutePlan. */
	struct FVelumoInstallRun
	{
		FString ProjectDir;
		/** Empty when the project folder does not exist yet: every step then copies directly. */
		FString StagingDir;
		/** Held from the first change until the staging folder is gone, so that no other editor's sweep deletes it. */
		FVelumoFolderGuardPtr StagingGuard;
		FString BackupDir;
		TArray<FVelumoInstallStep> Steps;
		/** Per step: a folder source whose copy goes through the staging folder. */
		TArray<bool> Staged;
		TArray<FVelumoInstallStep> Applied;
		/** The backup paths that applied steps made, compared ignoring case as Windows does. */
		TSet<FString> BackupPaths;
		/** The install's own folders under Saved that did not exist before it, deepest first; emptied ones go on failure. */
		TArray<FString> NewSavedFolders;
		int32 Total = 0;
		int32 Copied = 0;
	};

	/**
	 * Each item's Target as the project's disk spells it, in item order. Windows finds the project's Content/Trees
	 * for a package's Content/trees; the checks, the steps, their backups and restores and the files recorded all
	 * use this spelling, so that on Linux too they see the user's folder and never rename or miss it.
	 */
	TArray<FString> ResolveTargets(const FVelumoInstallPlan& Plan, const FString& ProjectDir)
	{
		FVelumoDiskSpelling Spelling(ProjectDir);
		TArray<FString> Targets;
		Targets.Reserve(Plan.Items.Num());
		for (const FVelumoInstallItem& Item : Plan.Items)
		{
			Targets.Add(Spelling.Resolve(Item.Target));
		}
		return Targets;
	}

	/**
	 * Fills the error when a target lies inside another that the project already has. Such a plan cannot be applied
	 * item by item: replacing the outer target moves the inner one's old file into the backup whatever was chosen
	 * for it (a Skip would lose the user's file), and the inner one's own move then finds nothing. An outer target
	 * that is new is made first and the inner item goes into it. The planner never makes the refused kind.
	 */
	bool HasNestedTargets(const FVelumoInstallPlan& Plan, const TArray<FString>& Targets, const FString& ProjectDir,
		FVelumoExecutePlanResult& Result)
	{
		TArray<FString> Destinations;
		Destinations.Reserve(Targets.Num());
		for (const FString& Target : Targets)
		{
			Destinations.Add(FVelumoInstaller::FullPath(FPaths::Combine(ProjectDir, Target)));
		}
		TArray<FString> Pairs;
		for (const FVelumoNestedPath& Pair : FVelumoPathRules::FindNestedPaths(Destinations))
		{
			if (FVelumoInstaller::PathExists(Destinations[Pair.Outer]))
			{
				Pairs.Add(Plan.Items[Pair.Inner].Target + TEXT(" inside ") + Plan.Items[Pair.Outer].Target);
			}
		}
		if (Pairs.IsEmpty())
		{
			return false;
		}
		Result.Error = TEXT("targets inside other targets: ") + FString::Join(Pairs, TEXT(", "));
		return true;
	}

	/** Turns the items into steps under the project's spelling of their targets; false after the first target outside the project. */
	bool MakeSteps(const FVelumoInstallPlan& Plan, const TArray<FString>& Targets, const TMap<FString, EVelumoConflictChoice>& Decisions,
		FVelumoInstallRun& Run, FVelumoExecutePlanResult& Result)
	{
		for (int32 Index = 0; Index < Plan.Items.Num(); ++Index)
		{
			const FVelumoInstallItem& Item = Plan.Items[Index];
			FVelumoInstallStep Step;
			Step.Item = Item;
			Step.Item.Target = Targets[Index];
			Step.Dest = FVelumoInstaller::FullPath(FPaths::Combine(Run.ProjectDir, Step.Item.Target));
			if (!Step.Dest.StartsWith(Run.ProjectDir + TEXT("/"), ESearchCase::IgnoreCase))
			{
				Result.Error = TEXT("outside the project: ") + Item.Target;
				return false;
			}
			if (FVelumoInstaller::PathExists(Step.Dest))
			{
				const EVelumoConflictChoice* Choice = Decisions.Find(Item.Target);
				if (!Choice)
				{
					Result.UnresolvedConflicts.Add(Item.Target);
					continue;
				}
				if (*Choice == EVelumoConflictChoice::Skip)
				{
					continue;
				}
				Step.bReplace = true;
			}
			Run.Steps.Add(MoveTemp(Step));
		}
		return true;
	}

	/** Counts the files and finds read-only files to replace and paths too long; false when cancelled. */
	bool CheckSteps(FVelumoInstallRun& Run, FVelumoExecutePlanResult& Result, const int32* CancelFlag)
	{
		IPlatformFile& PlatformFile = FPlatformFileManager::Get().GetPlatformFile();
		for (int32 Index = 0; Index < Run.Steps.Num(); ++Index)
		{
			if (IsCancelled(CancelFlag))
			{
				return false;
			}
			const FVelumoInstallStep& Step = Run.Steps[Index];
			if (Step.bReplace)
			{
				for (const FString& File : FVelumoInstaller::ListFiles(Step.Dest))
				{
					if (PlatformFile.IsReadOnly(*File))
					{
						Result.ReadOnlyFiles.Add(File.Mid(Run.ProjectDir.Len() + 1));
					}
				}
			}
			const FString Source = FVelumoInstaller::FullPath(Step.Item.Source);
			const TArray<FString> SourceFiles = FVelumoInstallPlanner::ListItemFiles(Source);
			Run.Total += SourceFiles.Num();
			bool bStaged = !Run.StagingDir.IsEmpty() && PlatformFile.DirectoryExists(*Source);
			const FString StepStaging = FPaths::Combine(Run.StagingDir, FString::FromInt(Index));
			for (const FString& File : SourceFiles)
			{
				const FString Relative = File.Mid(Source.Len());
				if (Step.Dest.Len() + Relative.Len() >= MaxPathLength)
				{
					Result.LongPaths.Add(Step.Dest + Relative);
				}
				bStaged = bStaged && StepStaging.Len() + Relative.Len() < MaxPathLength;
			}
			Run.Staged.Add(bStaged);
		}
		return true;
	}

	/** A folder through its staging folder and one move; on failure the staging is undone, counts included. */
	bool CopyStaged(FVelumoInstallRun& Run, int32 Index, const FString& Source, FVelumoExecutePlanResult& Result,
		const FVelumoInstallProgress& Progress, const int32* CancelFlag)
	{
		const FVelumoInstallStep& Step = Run.Applied.Last();
		const FString StepStaging = FPaths::Combine(Run.StagingDir, FString::FromInt(Index));
		const int32 FilesBefore = Result.Files.Num();
		const int32 CopiedBefore = Run.Copied;
		bool bOk = FVelumoInstaller::CopyTree(FPlatformFileManager::Get().GetPlatformFile(), StepStaging, Source, Step.Item.Target,
			Result.Files, Run.Copied, Run.Total, Progress, CancelFlag);
		if (bOk)
		{
			IFileManager::Get().MakeDirectory(*FPaths::GetPath(Step.Dest), true);
			bOk = IFileManager::Get().Move(*Step.Dest, *StepStaging, false, true, true, true);
		}
		if (!bOk)
		{
			IFileManager::Get().DeleteDirectory(*StepStaging, false, true);
			Result.Files.SetNum(FilesBefore);
			Run.Copied = CopiedBefore;
		}
		return bOk;
	}

	bool CopyStep(FVelumoInstallRun& Run, int32 Index, FVelumoExecutePlanResult& Result, const FVelumoInstallProgress& Progress,
		const int32* CancelFlag)
	{
		IPlatformFile& PlatformFile = FPlatformFileManager::Get().GetPlatformFile();
		const FVelumoInstallStep& Step = Run.Applied.Last();
		const FString Source = FVelumoInstaller::FullPath(Step.Item.Source);
		if (PlatformFile.DirectoryExists(*Source))
		{
			if (Run.Staged[Index] && CopyStaged(Run, Index, Source, Result, Progress, CancelFlag))
			{
				return true;
			}
			return !IsCancelled(CancelFlag)
				&& FVelumoInstaller::CopyTree(PlatformFile, Step.Dest, Source, Step.Item.Target, Result.Files, Run.Copied, Run.Total, Progress, CancelFlag);
		}
		if (!PlatformFile.FileExists(*Source))
		{
			return false;
		}
		IFileManager::Get().MakeDirectory(*FPaths::GetPath(Step.Dest), true);
		if (IFileManager::Get().Copy(*Step.Dest, *Source, true, false, false) != COPY_OK)
		{
			return false;
		}
		Result.Files.Add(Step.Item.Target);
		ReportProgress(Progress, ++Run.Copied, Run.Total);
		return true;
	}

	/** Deletes the staging folder under its lock, lets go, and then the project's Saved/Velumo/t when nothing else is in it. */
	void RemoveRunStaging(FVelumoInstallRun& Run)
	{
		if (Run.StagingGuard.IsValid())
		{
			Run.StagingGuard->DeleteFolders();
			Run.StagingGuard.Reset();
		}
		FVelumoInstaller::RemoveStaging(FString(), Run.ProjectDir);
	}

	/**
	 * Sweeps staging folders that killed installs left, then takes the lock of this install's own. Without the lock
	 * (another editor's install drew the same name, or nobody can lock there) every step copies directly.
	 */
	void TakeStaging(FVelumoInstallRun& Run)
	{
		if (Run.StagingDir.IsEmpty())
		{
			return;
		}
		FVelumoInstaller::RemoveStaleStaging(Run.ProjectDir);
		IFileManager::Get().MakeDirectory(*FPaths::GetPath(Run.StagingDir), true);
		if (FVelumoFolderGuard::Take({ Run.StagingDir }, Run.StagingGuard) != EVelumoLockTake::Taken)
		{
			Run.StagingDir.Empty();
			Run.Staged.Init(false, Run.Staged.Num());
			return;
		}
		// A folder of this name is a killed install's, whose lock nobody held: it would mix with this install's files.
		Run.StagingGuard->DeleteFolders();
	}

	/**
	 * Undoes everything applied so far, removes the staging folder and the install's emptied folders under Saved, and
	 * reports. A backup folder that is still there holds replaced files that could not be put back: the text names
	 * it, so that the user can find them.
	 */
	FVelumoExecutePlanResult& Undo(FVelumoInstallRun& Run, FVelumoExecutePlanResult& Result, const FString& Error, bool bCancelled)
	{
		FVelumoInstaller::RollBack(Run.Applied, Run.BackupDir);
		RemoveRunStaging(Run);
		for (const FString& Folder : Run.NewSavedFolders)
		{
			// Not a tree delete: a folder that holds anything (a kept backup) stays.
			IFileManager::Get().DeleteDirectory(*Folder, false, false);
		}
		Result.bCancelled = bCancelled;
		Result.Error = bCancelled ? FString(TEXT("cancelled")) : Error;
		if (!Run.BackupDir.IsEmpty() && IFileManager::Get().DirectoryExists(*Run.BackupDir))
		{
			Result.KeptBackupDir = Run.BackupDir;
			// A cancel still reads as a cancel; the kept folder travels on its own.
			if (!bCancelled)
			{
				Result.Error += TEXT(" (replaced files that could not be put back are kept in ") + Run.BackupDir + TEXT(")");
			}
		}
		return Result;
	}

	/** The folders under Saved that the install may create and that do not exist yet, deepest first. */
	TArray<FString> FindNewSavedFolders(const FString& ProjectDir)
	{
		TArray<FString> Folders;
		for (const TCHAR* Relative : { TEXT("Saved/Velumo/Backups"), TEXT("Saved/Velumo"), TEXT("Saved") })
		{
			const FString Folder = FPaths::Combine(ProjectDir, Relative);
			if (!IFileManager::Get().DirectoryExists(*Folder))
			{
				Folders.Add(Folder);
			}
		}
		return Folders;
	}

	/**
	 * Whether a step's backup path is already something's, or lies inside another step's backup. A step owns only
	 * what its own move put there: were it to claim another's, its roll-back would move the user's file into a
	 * folder that an earlier step made, and that step's roll-back would then delete it.
	 */
	bool IsTakenBackupPath(const FVelumoInstallRun& Run, const FString& BackupPath)
	{
		if (FVelumoInstaller::PathExists(BackupPath))
		{
			return true;
		}
		for (FString Folder = FPaths::GetPath(BackupPath); Folder.Len() > Run.BackupDir.Len(); Folder = FPaths::GetPath(Folder))
		{
			if (Run.BackupPaths.Contains(Folder))
			{
				return true;
			}
		}
		return false;
	}

	/** Applies the checked steps in order; false (with the result filled) once one fails or a cancel comes. */
	bool ApplySteps(FVelumoInstallRun& Run, FVelumoExecutePlanResult& Result, const FVelumoInstallProgress& Progress, const int32* CancelFlag)
	{
		for (int32 Index = 0; Index < Run.Steps.Num(); ++Index)
		{
			if (IsCancelled(CancelFlag))
			{
				Undo(Run, Result, FString(), true);
				return false;
			}
			FVelumoInstallStep& Step = Run.Applied.Add_GetRef(Run.Steps[Index]);
			if (Step.bReplace)
			{
				const FString BackupPath = FPaths::Combine(Run.BackupDir, Step.Item.Target);
				if (IsTakenBackupPath(Run, BackupPath))
				{
					Undo(Run, Result, TEXT("cannot move to the backup: ") + Step.Item.Target, false);
					return false;
				}
				IFileManager::Get().MakeDirectory(*FPaths::GetPath(BackupPath), true);
				if (!IFileManager::Get().Move(*BackupPath, *Step.Dest, false, false, true, true))
				{
					// A move that stopped part-way may have taken some of the target along: the roll-back puts back
					// what reached the backup, or keeps it there and names it. Nothing was there before the move.
					if (FVelumoInstaller::PathExists(BackupPath))
					{
						Step.BackupPath = BackupPath;
					}
					Undo(Run, Result, TEXT("cannot move to the backup: ") + Step.Item.Target, false);
					return false;
				}
				Step.BackupPath = BackupPath;
				Run.BackupPaths.Add(BackupPath);
			}
			Step.CreatedRoot = FVelumoInstaller::NearestNewAncestor(Run.ProjectDir, Step.Dest);
			if (!CopyStep(Run, Index, Result, Progress, CancelFlag) || IsCancelled(CancelFlag))
			{
				const FString Target = Run.Applied.Last().Item.Target;
				Undo(Run, Result, TEXT("cannot copy: ") + Target, IsCancelled(CancelFlag));
				return false;
			}
		}
		return true;
	}
}

TArray<FString> FVelumoInstaller::PreviewConflicts(const FVelumoInstallPlan& Plan)
{
	TArray<FString> Conflicts;
	FVelumoDiskSpelling Spelling(Plan.ProjectDir);
	for (const FVelumoInstallItem& Item : Plan.Items)
	{
		if (PathExists(FPaths::Combine(Plan.ProjectDir, Spelling.Resolve(Item.Target))))
		{
			Conflicts.Add(Item.Target);
		}
	}
	return Conflicts;
}

FVelumoExecutePlanResult FVelumoInstaller::ExecutePlan(const FVelumoInstallPlan& Plan, const TMap<FString, EVelumoConflictChoice>& Decisions,
	const FVelumoInstallResource& Resource, const FVelumoInstallProgress& Progress, const int32* CancelFlag)
{
	FVelumoExecutePlanResult Result;
	if (IsCancelled(CancelFlag))
	{
		return Cancel(Result);
	}
	if (!Plan.Problems.IsEmpty())
	{
		return Fail(Result, TEXT("the package has problems: ") + FString::Join(Plan.Problems, TEXT("; ")));
	}
	if (Plan.ProjectDir.IsEmpty() || Plan.Items.IsEmpty())
	{
		return Fail(Result, TEXT("nothing to install"));
	}
	FVelumoInstallRun Run;
	Run.ProjectDir = FullPath(Plan.ProjectDir);
	const TArray<FString> Targets = ResolveTargets(Plan, Run.ProjectDir);
	if (HasNestedTargets(Plan, Targets, Run.ProjectDir, Result) || !MakeSteps(Plan, Targets, Decisions, Run, Result))
	{
		return Result;
	}
	if (!Result.UnresolvedConflicts.IsEmpty())
	{
		return Fail(Result, TEXT("conflicts without a choice"));
	}
	if (IFileManager::Get().DirectoryExists(*Run.ProjectDir))
	{
		const FString Name = FGuid::NewGuid().ToString(EGuidFormats::Short).Left(StagingNameLength);
		Run.StagingDir = FullPath(FPaths::Combine(Run.ProjectDir, StagingParent, Name));
	}
	if (!CheckSteps(Run, Result, CancelFlag))
	{
		return Cancel(Result);
	}
	if (!Result.ReadOnlyFiles.IsEmpty())
	{
		return Fail(Result, TEXT("read-only: ") + FString::Join(Result.ReadOnlyFiles, TEXT(", ")));
	}
	if (!Result.LongPaths.IsEmpty())
	{
		return Fail(Result, TEXT("path too long: ") + FString::Join(Result.LongPaths, TEXT(", ")));
	}

	Run.NewSavedFolders = FindNewSavedFolders(Run.ProjectDir);
	TakeStaging(Run);
	if (Run.Steps.ContainsByPredicate([](const FVelumoInstallStep& Step) { return Step.bReplace; }))
	{
		Run.BackupDir = FVelumoInstallRecords::MakeBackupDir(Run.ProjectDir);
		Result.BackupDir = Run.BackupDir;
	}
	if (Run.Total > 0)
	{
		ReportProgress(Progress, 0, Run.Total);
	}
	if (!ApplySteps(Run, Result, Progress, CancelFlag))
	{
		return Result;
	}
	RemoveRunStaging(Run);
	if (IsCancelled(CancelFlag))
	{
		return Undo(Run, Result, FString(), true);
	}

	FVelumoInstallRecord Record;
	Record.ResourceId = Resource.ResourceId;
	Record.Version = Resource.Version;
	Record.InstalledAt = FDateTime::UtcNow();
	Record.Files = Result.Files;
	Record.BackupDir = Result.BackupDir;
	IFileManager::Get().MakeDirectory(*FPaths::GetPath(FVelumoInstallRecords::GetFilePath(Run.ProjectDir)), true);
	if (!FVelumoInstallRecords::Append(Run.ProjectDir, Record))
	{
		return Undo(Run, Result, TEXT("cannot write the install record"), false);
	}
	UE_LOG(LogVelumo, Display, TEXT("Installed %s %s: files=%d replaced=%d"), *Resource.ResourceId, *Resource.Version, Result.Files.Num(),
		Result.BackupDir.IsEmpty() ? 0 : 1);
	Result.bOk = true;
	return Result;
}

FString FVelumoInstaller::FullPath(const FString& Path)
{
	FString Full = FPaths::ConvertRelativePathToFull(Path);
	FPaths::NormalizeDirectoryName(Full);
	return Full;
}

bool FVelumoInstaller::PathExists(const FString& Path)
{
	return IFileManager::Get().FileExists(*Path) || IFileManager::Get().DirectoryExists(*Path);
}

TArray<FString> FVelumoInstaller::ListFiles(const FString& Path)
{
	TArray<FString> Files;
	IFileManager& FileManager = IFileManager::Get();
	if (FileManager.FileExists(*Path))
	{
		Files.Add(Path);
		return Files;
	}
	if (!FileManager.DirectoryExists(*Path))
	{
		return Files;
	}
	FileManager.IterateDirectoryRecursively(*Path, [&Files](const TCHAR* Entry, bool bIsDirectory)
	{
		if (!bIsDirectory)
		{
			FString File = Entry;
			FPaths::NormalizeFilename(File);
			Files.Add(MoveTemp(File));
		}
		return true;
	});
	return Files;
}

FString FVelumoInstaller::NearestNewAncestor(const FString& ProjectDir, const FString& Path)
{
	// A project folder that does not exist yet (a new project) is itself the highest thing the install creates.
	FString Result = Path;
	FString Candidate = FPaths::GetPath(Path);
	while (Candidate.Len() >= ProjectDir.Len() && !PathExists(Candidate))
	{
		Result = Candidate;
		Candidate = FPaths::GetPath(Candidate);
	}
	return Result;
}

bool FVelumoInstaller::CopyTree(IPlatformFile& PlatformFile, const FString& DestDir, const FString& SourceDir, const FString& Target,
	TArray<FString>& Files, int32& Copied, int32 Total, const FVelumoInstallProgress& Progress, const int32* CancelFlag)
{
	if (IsCancelled(CancelFlag) || !PlatformFile.CreateDirectoryTree(*DestDir))
	{
		return false;
	}
	const FString Prefix = SourceDir + TEXT("/");
	// The folder the last file went into: its siblings need no second look at their parent folders.
	FString MadeFolder = DestDir;
	bool bFailed = false;
	const bool bWalked = FVelumoInstallPlanner::WalkItemFolder(PlatformFile, SourceDir, [&](const FString& Path, bool bIsDirectory)
	{
		if (IsCancelled(CancelFlag) || !Path.StartsWith(Prefix, ESearchCase::IgnoreCase))
		{
			bFailed = true;
			return false;
		}
		const FString Relative = Path.Mid(Prefix.Len());
		const FString Destination = FPaths::Combine(DestDir, Relative);
		if (bIsDirectory)
		{
			bFailed = !PlatformFile.CreateDirectoryTree(*Destination);
			MadeFolder = Destination;
			return !bFailed;
		}
		const FString Parent = FPaths::GetPath(Destination);
		if (!Parent.Equals(MadeFolder, ESearchCase::CaseSensitive))
		{
			if (!PlatformFile.CreateDirectoryTree(*Parent))
			{
				bFailed = true;
				return false;
			}
			MadeFolder = Parent;
		}
		// A file of that name is replaced. It goes first: the engine's copy writes over it, while its reference says
		// the copy refuses an existing target, so the outcome must not rest on either.
		if ((PlatformFile.FileExists(*Destination) && !PlatformFile.DeleteFile(*Destination))
			|| !PlatformFile.CopyFile(*Destination, *Path))
		{
			bFailed = true;
			return false;
		}
		Files.Add(FPaths::Combine(Target, Relative));
		ReportProgress(Progress, ++Copied, Total);
		return !IsCancelled(CancelFlag);
	});
	return bWalked && !bFailed && !IsCancelled(CancelFlag);
}

namespace
{
	/**
	 * Moves a backed-up target back whole, else file by file into whatever of it is still in place (a move cut
	 * short) or across volumes (a folder cannot cross them whole). A file is never put over one that is there.
	 * True when nothing is left of the backup.
	 */
	bool PutBack(const FString& Dest, const FString& BackupPath)
	{
		IFileManager& FileManager = IFileManager::Get();
		if (FileManager.Move(*Dest, *BackupPath, false, true, true, true))
		{
			return true;
		}
		if (!FileManager.DirectoryExists(*BackupPath))
		{
			return !FileManager.FileExists(*BackupPath);
		}
		TArray<FString> Files;
		TArray<FString> Folders;
		FileManager.IterateDirectoryRecursively(*BackupPath, [&Files, &Folders](const TCHAR* Entry, bool bIsDirectory)
		{
			FString Path = Entry;
			FPaths::NormalizeFilename(Path);
			(bIsDirectory ? Folders : Files).Add(MoveTemp(Path));
			return true;
		});
		for (const FString& File : Files)
		{
			const FString Target = Dest + File.Mid(BackupPath.Len());
			if (!FVelumoInstaller::PathExists(Target))
			{
				FileManager.Move(*Target, *File, false, true, true, true);
			}
		}
		// Deepest first, so that each folder is empty when its turn comes; empty folders of the target come back too.
		Folders.Sort([](const FString& A, const FString& B) { return A.Len() > B.Len(); });
		for (const FString& Folder : Folders)
		{
			FileManager.MakeDirectory(*(Dest + Folder.Mid(BackupPath.Len())), true);
			FileManager.DeleteDirectory(*Folder, false, false);
		}
		FileManager.DeleteDirectory(*BackupPath, false, false);
		return !FileManager.DirectoryExists(*BackupPath);
	}
}

void FVelumoInstaller::RollBack(const TArray<FVelumoInstallStep>& Applied, const FString& BackupDir)
{
	IFileManager& FileManager = IFileManager::Get();
	bool bAllRestored = true;
	for (int32 Index = Applied.Num() - 1; Index >= 0; --Index)
	{
		const FVelumoInstallStep& Step = Applied[Index];
		if (!Step.CreatedRoot.IsEmpty())
		{
			if (FileManager.DirectoryExists(*Step.CreatedRoot))
			{
				FileManager.DeleteDirectory(*Step.CreatedRoot, false, true);
			}
			else
			{
				FileManager.Delete(*Step.CreatedRoot, false, true, true);
			}
		}
		if (!Step.BackupPath.IsEmpty() && !PutBack(Step.Dest, Step.BackupPath))
		{
			bAllRestored = false;
		}
	}
	if (!BackupDir.IsEmpty() && bAllRestored)
	{
		FileManager.DeleteDirectory(*BackupDir, false, true);
	}
	else if (!bAllRestored)
	{
		UE_LOG(LogVelumo, Warning, TEXT("Roll-back could not restore every replaced file; they stay in %s"), *BackupDir);
	}
}

FText FVelumoInstaller::KeptBackupText(const FString& KeptBackupDir)
{
	return FText::Format(FVelumoText::PickText(TEXT("Some files this install replaced could not be put back. They are kept in {0}"),
		TEXT("此次安装替换的部分文件未能放回原处，已保存在 {0}")), FText::FromString(KeptBackupDir));
}

void FVelumoInstaller::RemoveStaging(const FString& StagingDir, const FString& ProjectDir)
{
	if (!StagingDir.IsEmpty())
	{
		IFileManager::Get().DeleteDirectory(*StagingDir, false, true);
	}
	// Not a tree delete: another install's staging folder, or anything else in it, keeps the folder.
	IFileManager::Get().DeleteDirectory(*FPaths::Combine(ProjectDir, StagingParent), false, false);
}

void FVelumoInstaller::RemoveStaleStaging(const FString& ProjectDir)
{
	const FString Parent = FPaths::Combine(ProjectDir, StagingParent);
	TArray<FString> Names;
	IFileManager::Get().FindFiles(Names, *FPaths::Combine(Parent, TEXT("*")), true, true);
	TSet<FString> Folders;
	for (FString& Name : Names)
	{
		// A lock file without its folder is a killed install's too: taken and let go, it goes.
		Name.RemoveFromEnd(FVelumoFolderGuard::LockSuffix);
		Folders.Add(Name);
	}
	for (const FString& Name : Folders)
	{
		FVelumoFolderGuardPtr Guard;
		if (FVelumoFolderGuard::Take({ FPaths::Combine(Parent, Name) }, Guard) == EVelumoLockTake::Taken)
		{
			Guard->DeleteFolders();
		}
	}
	// Not a tree delete: what another install still uses keeps the folder.
	IFileManager::Get().DeleteDirectory(*Parent, false, false);
}

FString FVelumoInstaller::SanitizeFolderName(const FString& Name)
{
	FString Result;
	Result.Reserve(Name.Len());
	for (const TCHAR Char : Name)
	{
		const bool bAscii = Char <= 127;
		if (!bAscii || FChar::IsAlnum(Char) || Char == TEXT('_') || Char == TEXT('-'))
		{
			Result.AppendChar(Char);
		}
		else if (!Result.EndsWith(TEXT("_"), ESearchCase::CaseSensitive))
		{
			Result.AppendChar(TEXT('_'));
		}
	}
	while (Result.StartsWith(TEXT("_"), ESearchCase::CaseSensitive))
	{
		Result.RightChopInline(1);
	}
	while (Result.EndsWith(TEXT("_"), ESearchCase::CaseSensitive))
	{
		Result.LeftChopInline(1);
	}
	// The name may come from a download record on disk, not only from the site: whatever it holds, the import
	// must land in one folder directly under /Game, never in a device name or beside the project's content.
	if (Result.IsEmpty() || Result.Len() > MaxImportFolderLength || !FVelumoPathRules::IsSafeSegment(Result)
		|| !FPackageName::IsValidLongPackageName(FString(TEXT("/Game/")) + Result))
	{
		return DefaultImportFolder;
	}
	return Result;
}

FVelumoMediaImportResult FVelumoInstaller::ImportMedia(const TArray<FString>& Files, const FString& FolderName)
{
	check(IsInGameThread());
	FVelumoMediaImportResult Result;
	Result.Destination = FString(TEXT("/Game/")) + SanitizeFolderName(FolderName);
	IAssetTools& AssetTools = FModuleManager::LoadModuleChecked<FAssetToolsModule>("AssetTools").Get();

	FScopedSlowTask Task(static_cast<float>(FMath::Max(Files.Num() + 1, 1)),
		FVelumoText::PickText(TEXT("Importing media into Unreal..."), TEXT("正在导入媒体资源…")));
	Task.MakeDialog(true, false);
	const FText FileText = FVelumoText::PickText(TEXT("Importing {0} ({1}/{2})..."), TEXT("正在导入 {0} ({1}/{2})…"));
	TArray<UPackage*> ToSave;
	TSet<UPackage*> Seen;
	for (int32 Index = 0; Index < Files.Num(); ++Index)
	{
		if (Task.ShouldCancel())
		{
			break;
		}
		const FString& File = Files[Index];
		Task.EnterProgressFrame(1.0f, FText::Format(FileText, FText::FromString(FPaths::GetCleanFilename(File)), FText::AsNumber(Index + 1),
			FText::AsNumber(Files.Num())));
		UAutomatedAssetImportData* ImportData = NewObject<UAutomatedAssetImportData>(GetTransientPackage());
		ImportData->Filenames = { File };
		ImportData->DestinationPath = Result.Destination;
		ImportData->bReplaceExisting = false;
		const TArray<UObject*> Objects = AssetTools.ImportAssetsAutomated(ImportData);
		if (Objects.IsEmpty())
		{
			Result.Failed.Add(File);
		}
		for (UObject* Object : Objects)
		{
			UPackage* Package = Object ? Object->GetOutermost() : nullptr;
			if (Package && !Seen.Contains(Package))
			{
				Seen.Add(Package);
				ToSave.Add(Package);
				Result.Imported.Add(Package->GetName());
			}
		}
	}
	if (!ToSave.IsEmpty())
	{
		Task.EnterProgressFrame(1.0f, FVelumoText::PickText(TEXT("Saving imported assets..."), TEXT("正在保存导入的资产…")));
		UEditorLoadingAndSavingUtils::SavePackages(ToSave, false);
	}
	return Result;
}
