#include "UI/VelumoInstallDialog.h"

#include "Install/VelumoPackageAnalyzer.h"
#include "Install/VelumoProjectFile.h"

#include "HAL/PlatformAtomics.h"
#include "Misc/EngineVersion.h"
#include "Misc/Paths.h"

namespace
{
	bool IsCancelSet(const int32* CancelFlag)
	{
		return CancelFlag && FPlatformAtomics::AtomicRead(CancelFlag) != 0;
	}

	/** Copies the installer's outcome into the result: true when the install went through. */
	bool TakeInstallerResult(const FVelumoExecutePlanResult& Install, FVelumoInstallResult& Result)
	{
		Result.Install = Install;
		if (Install.bCancelled)
		{
			Result.bCancelled = true;
			return false;
		}
		if (!Install.bOk)
		{
			Result.ErrorCode = TEXT("install_problems");
			return false;
		}
		return true;
	}

	void InstallOwnProject(const FVelumoPackageAnalysis& Analysis, const FVelumoInstallChoices& Choices,
		const FVelumoInstallResource& Resource, const FEngineVersion& EngineVersion, const FVelumoInstallProgress& Progress,
		const int32* CancelFlag, FVelumoInstallResult& Result)
	{
		const FString& PackageProjectFile = Analysis.Plan.ProjectFile;
		const EVelumoVersionOrder Order = FVelumoProjectFile::CompareEngineAssociation(PackageProjectFile, EngineVersion);
		if (Order == EVelumoVersionOrder::Newer)
		{
			Result.ErrorCode = TEXT("project_too_new");
			return;
		}
		const FVelumoInstallPlan Plan = FVelumoInstallPlanner::PlanCompleteProject(Analysis.Plan, Choices.NewProjectFolder);
		const TMap<FString, EVelumoConflictChoice> NoDecisions;
		if (!TakeInstallerResult(FVelumoInstaller::ExecutePlan(Plan, NoDecisions, Resource, Progress, CancelFlag), Result))
		{
			return;
		}
		Result.bOk = true;
		Result.NewProjectFile = FPaths::Combine(Plan.ProjectDir, FPaths::GetCleanFilename(PackageProjectFile));
		if (Choices.bSwitchEngineAssociation && Order == EVelumoVersionOrder::Older)
		{
			// The project is installed either way; an association left as it was only means the editor asks on opening.
			FVelumoProjectFile::WriteEngineAssociation(Result.NewProjectFile, EngineVersion);
		}
	}
}

bool FVelumoInstallFlow::IsSourceMediaOnly(const FVelumoPackageAnalysis& Analysis)
{
	return Analysis.Plan.Kind == EVelumoPackageKind::SourceMedia;
}

FVelumoInstallChoices FVelumoInstallFlow::DefaultInstallChoices(const FVelumoPackageAnalysis& Analysis)
{
	FVelumoInstallChoices Choices;
	for (const FString& Path : FVelumoInstaller::PreviewConflicts(Analysis.Plan))
	{
		if (!Choices.Decisions.Contains(Path))
		{
			Choices.Decisions.Add(Path, EVelumoConflictChoice::Skip);
		}
	}
	Choices.NewProjectFolder = FPaths::GetPath(Analysis.Plan.ProjectDir);
	Choices.bEnableNeededPlugins = FVelumoPluginDependencies::GetEnableablePlugins(Analysis.Dependencies).Num() > 0;
	return Choices;
}

FVelumoInstallResult FVelumoInstallFlow::InstallPackage(const FVelumoPackageAnalysis& Analysis, const FVelumoInstallChoices& Choices,
	const FVelumoInstallResource& Resource, const FEngineVersion& EngineVersion, const FVelumoInstallProgress& Progress,
	const int32* CancelFlag)
{
	FVelumoInstallResult Result;
	if (Choices.bCancelled || IsCancelSet(CancelFlag))
	{
		Result.bCancelled = true;
		return Result;
	}
	if (Choices.Mode == EVelumoInstallMode::OwnProject && !Analysis.Plan.ProjectFile.IsEmpty())
	{
		InstallOwnProject(Analysis, Choices, Resource, EngineVersion, Progress, CancelFlag, Result);
		return Result;
	}
	if (!TakeInstallerResult(FVelumoInstaller::ExecutePlan(Analysis.Plan, Choices.Decisions, Resource, Progress, CancelFlag), Result))
	{
		return Result;
	}
	Result.bOk = true;
	Result.MissingPlugins = FVelumoPluginDependencies::GetMissingPlugins(Analysis.Dependencies);
	return Result;
}

void FVelumoInstallFlow::FinishInstallPlugins(const FVelumoPackageAnalysis& Analysis, const FVelumoInstallChoices& Choices,
	const FVelumoEnablePluginsFunction& EnableProjectPlugins, FVelumoInstallResult& Result)
{
	if (!Result.bOk || !Result.NewProjectFile.IsEmpty())
	{
		return;
	}
	const TArray<FString> Enableable = FVelumoPluginDependencies::GetEnableablePlugins(Analysis.Dependencies);
	if (Choices.bEnableNeededPlugins && Enableable.Num() > 0 && EnableProjectPlugins)
	{
		FString Error;
		if (EnableProjectPlugins(Enableable, Result.ProjectBackupPath, Error))
		{
			Result.EnabledPlugins = Enableable;
		}
	}
	Result.bRestartNeeded = Result.EnabledPlugins.Num() > 0 || Analysis.Plan.PackagePlugins.Num() > 0;
}

FVelumoInstallResult FVelumoInstallFlow::ImportMediaPackage(const FVelumoPackageAnalysis& Analysis, const FString& FolderName)
{
	FVelumoInstallResult Result;
	Result.Import = FVelumoInstaller::ImportMedia(Analysis.Plan.MediaFiles, FolderName);
	Result.bOk = Result.Import.Imported.Num() > 0;
	if (!Result.bOk)
	{
		Result.ErrorCode = TEXT("import_failed");
	}
	return Result;
}

FVelumoInstallResult FVelumoInstallFlow::RunInstall(const FVelumoPackageAnalysis& Analysis, const FVelumoInstallChoices& Choices,
	const FVelumoInstallResource& Resource, const FVelumoEnablePluginsFunction& EnableProjectPlugins)
{
	FVelumoInstallResult Result;
	if (Choices.bCancelled)
	{
		Result.bCancelled = true;
		return Result;
	}
	if (IsSourceMediaOnly(Analysis))
	{
		return ImportMediaPackage(Analysis, Resource.ResourceId);
	}
	Result = InstallPackage(Analysis, Choices, Resource, FEngineVersion::Current(), nullptr, nullptr);
	FinishInstallPlugins(Analysis, Choices, EnableProjectPlugins, Result);
	return Result;
}
