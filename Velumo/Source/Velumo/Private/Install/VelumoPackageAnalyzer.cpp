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

	// One read per asset, names included, serves both the compatibility check and the dependency scan. The scan
	// counts each file's names as the file comes and they are dropped then: a package of many copies of an asset
	// with a huge name table holds one such table at a time, never all of them.
	const TArray<FString> Files = Analysis.Plan.GetAssetFiles();
	FVelumoPackageHeaders Headers;
	Headers.Reserve(Files.Num());
	int32 Next = 0;
	FVelumoDependencyScanResult Scan = FVelumoPluginDependencies::ScanFiles(Analysis.Plan, EditorPlugins, bCheckModules,
		[&Files, &Headers, &Next](FString& OutPath, FVelumoPackageHeader& OutHeader)
		{
			if (Next >= Files.Num())
			{
				return false;
			}
			OutPath = Files[Next++];
			OutHeader = FVelumoPackageHeaderReader::Read(OutPath, true);
			TArray<FString> Names = MoveTemp(OutHeader.ReferencedNames);
			Headers.Emplace(OutPath, OutHeader);
			OutHeader.ReferencedNames = MoveTemp(Names);
			return true;
		}, CancelFlag);
	if (Scan.bCancelled || IsCancelled(CancelFlag))
	{
		return Analysis;
	}

	Analysis.Compatibility = FVelumoCompatibilityReport::Check(Analysis.Plan, EngineInfo, &Headers);
	Analysis.Dependencies = MoveTemp(Scan.Dependencies);
	for (const FVelumoPluginCompatibility& Entry : Analysis.Compatibility.Entries)
	{
		if (Entry.Status == EVelumoPluginCompat::SavedByNewerEngine)
		{
			Analysis.Plan.Problems.Add(FString::Printf(TEXT("%s: %s, this editor is UE %d.%d"), *Entry.Name, *Entry.Message,
				EngineInfo.EngineVersion.GetMajor(), EngineInfo.EngineVersion.GetMinor()));
		}
	}
	const FString PackagePrefix = Analysis.Plan.PackageRoot + TEXT("/");
	for (const TPair<FString, FVelumoPackageHeader>& File : Headers)
	{
		const bool bInPackage = File.Key.StartsWith(PackagePrefix, ESearchCase::IgnoreCase);
		const FString RelativePath = bInPackage ? File.Key.Mid(PackagePrefix.Len()) : File.Key;
		// A cooked asset is no newer engine's work, so the compatibility report has no entry for it; the editor
		// cannot load it all the same.
		if (File.Value.bUnversioned)
		{
			Analysis.Plan.Problems.Add(FVelumoInstallPlanner::CookedPackageProblem(RelativePath));
		}
		// The scan saw only part of this asset's names, so what it needs is not known.
		if (File.Value.bNamesCut)
		{
			Analysis.Plan.Problems.Add(FString::Printf(TEXT("%s: too many names to check what it needs"), *RelativePath));
		}
	}
	// The list stopped growing at the limit, so what the package needs is not known: it must not pass as complete.
	if (!Scan.OverflowRequester.IsEmpty())
	{
		Analysis.Plan.Problems.Add(FString::Printf(TEXT("%s: refers to more than %d plugins and modules"), *Scan.OverflowRequester,
			FVelumoPluginDependencies::MaxNeeds));
	}
	return Analysis;
}
