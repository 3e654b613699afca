#include "Install/VelumoPackageAnalyzer.h"

#include "Install/VelumoPackageHeader.h"

#include "HAL/PlatformAtomics.h"

namespace
{
	bool IsCancelled(const int32* CancelFlag)
	{
		return CancelFlag && FPlatformAtomics::AtomicRead(CancelFlag) != 0;
	}
}

FVelumoPackageAnalysis FVelumoPackageAnalyzer::AnalyzePackage(const FString& PackageRoot, const FString& ProjectDir, const FVelumoEngineInfo& EngineInfo,
	const TArray<FVelumoEditorPlugin>& EditorPlugins, bool bCheckModules, const int32* CancelFlag)
{
	FVelumoPackageAnalysis Analysis;
	Analysis.Plan = FVelumoInstallPlanner::ClassifyPackage(PackageRoot, ProjectDir);
	if (IsCancelled(CancelFlag))
	{
		return Analysis;
	}

	// One read per asset, names included, serves both the compatibility check and the dependency scan.
	FVelumoPackageHeaders Headers;
	for (FString& File : Analysis.Plan.GetAssetFiles())
	{
		if (IsCancelled(CancelFlag))
		{
			return Analysis;
		}
		FVelumoPackageHeader Header = FVelumoPackageHeaderReader::Read(File, true);
		Headers.Emplace(MoveTemp(File), MoveTemp(Header));
	}

	Analysis.Compatibility = FVelumoCompatibilityReport::Check(Analysis.Plan, EngineInfo, &Headers);
	Analysis.Dependencies = FVelumoPluginDependencies::Scan(Analysis.Plan, EditorPlugins, bCheckModules, &Headers);
	for (const FVelumoPluginCompatibility& Entry : Analysis.Compatibility.Entries)
	{
		if (Entry.Status == EVelumoPluginCompat::SavedByNewerEngine)
		{
			Analysis.Plan.Problems.Add(FString::Printf(TEXT("%s: %s, this editor is UE %d.%d"), *Entry.Name, *Entry.Message,
				EngineInfo.EngineVersion.GetMajor(), EngineInfo.EngineVersion.GetMinor()));
		}
	}
	// A cooked asset is no newer engine's work, so the compatibility report has no entry for it; the editor
	// cannot load it all the same.
	const FString PackagePrefix = Analysis.Plan.PackageRoot + TEXT("/");
	for (const TPair<FString, FVelumoPackageHeader>& File : Headers)
	{
		if (File.Value.bUnversioned)
		{
			const bool bInPackage = File.Key.StartsWith(PackagePrefix, ESearchCase::IgnoreCase);
			Analysis.Plan.Problems.Add(FVelumoInstallPlanner::CookedPackageProblem(bInPackage ? File.Key.Mid(PackagePrefix.Len()) : File.Key));
		}
	}
	return Analysis;
}
