#pragma once

#include "CoreMinimal.h"
#include "Install/VelumoCompatibilityReport.h"
#include "Install/VelumoEngineInfo.h"
#include "Install/VelumoInstallPlanner.h"
#include "Install/VelumoPluginDependencies.h"

/** One extracted package judged against the open project and the running editor; a plain value that travels whole. */
struct FVelumoPackageAnalysis
{
	/** Its Problems also hold a line per asset saved by a newer engine. */
	FVelumoInstallPlan Plan;
	FVelumoCompatibilityReport Compatibility;
	TArray<FVelumoPluginDependency> Dependencies;
};

/** Builds the package analysis in one pass, reading every asset header once. Stateless; runs on the thread pool. */
class FVelumoPackageAnalyzer
{
public:
	/**
	 * EditorPlugins is listed beforehand on the game thread; bCheckModules asks the engine about code modules and
	 * is for the game thread only. CancelFlag (may be null) is read atomically; non-zero stops the analysis early,
	 * leaving only the plan, and the caller checks the flag before using the result.
	 */
	static FVelumoPackageAnalysis AnalyzePackage(const FString& PackageRoot, const FString& ProjectDir, const FVelumoEngineInfo& EngineInfo,
		const TArray<FVelumoEditorPlugin>& EditorPlugins, bool bCheckModules, const int32* CancelFlag);
};
