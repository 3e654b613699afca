/*
 * Builds the compatibility report for an install plan. Every package file's header, given or read
 * here, is checked against the editor's major.minor version. Files saved by a newer engine become
 * entries, and the newest such version is recorded. Then each plan item whose target is a
 * top-level Plugins folder named in the plan's package plugins is judged by its descriptor's
 * engine tag and its modules manifest's build id. Entries come only from these two passes, in that
 * order.
 */
#include "Install/VelumoCompatibilityReport.h"

#include "Install/VelumoEngineInfo.h"
#include "Install/VelumoInstallPlanner.h"
#include "Install/VelumoPathRules.h"

#include "Misc/Paths.h"
#include "PluginDescriptor.h"

namespace
{
	const TCHAR* const PluginsPrefix = TEXT("Plugins/");

	struct FSavedBy
	{
		uint16 Major = 0;
		uint16 Minor = 0;

		// Major first, then minor: 5.4 is above 5.3 and 6.0 above 5.9, while 5.3 is not above 5.3.
		bool IsAbove(const FSavedBy& Other) const
		{
			return Major > Other.Major || (Major == Other.Major && Minor > Other.Minor);
		}
	};

	// The root's prefix is matched ignoring case; a path outside the root comes back whole.
	FString RelativeToPackage(const FString& Path, const FString& PackageRoot)
	{
		const FString Prefix = PackageRoot + TEXT("/");
		return Path.StartsWith(Prefix, ESearchCase::IgnoreCase) ? Path.Mid(Prefix.Len()) : Path;
	}

	void AddEntry(FVelumoCompatibilityReport& Report, EVelumoPluginCompat Status, const FString& Name, const FString& Message)
	{
		FVelumoPluginCompatibility Entry;
		Entry.Status = Status;
		Entry.Name = Name;
		Entry.Message = Message;
		Report.Entries.Add(MoveTemp(Entry));
	}

	void CheckPackageFiles(FVelumoCompatibilityReport& Report, const FVelumoInstallPlan& Plan, const FVelumoEngineInfo& EngineInfo,
		const FVelumoPackageHeaders& Headers)
	{
		// Only major and minor are compared, so patch versions never raise an entry.
		const FSavedBy Editor{ EngineInfo.EngineVersion.GetMajor(), EngineInfo.EngineVersion.GetMinor() };
		bool bAnyNewer = false;
		FSavedBy Newest;
		for (const TPair<FString, FVelumoPackageHeader>& File : Headers)
		{
			const FVelumoPackageHeader& Header = File.Value;
			const FSavedBy SavedBy{ Header.SavedByEngineVersion.GetMajor(), Header.SavedByEngineVersion.GetMinor() };
			// A zero major means no readable version, so only the header's own newer-engine flag
			// can report such a file, with the generic message.
			const bool bFileNewer = Header.bValid && SavedBy.Major != 0 && SavedBy.IsAbove(Editor);
			if (!Header.bNewerEngine && !bFileNewer)
			{
				continue;
			}
			const FString Message = bFileNewer ? FString::Printf(TEXT("saved by UE %d.%d"), SavedBy.Major, SavedBy.Minor)
				: FString(TEXT("saved by a newer engine"));
			AddEntry(Report, EVelumoPluginCompat::SavedByNewerEngine, RelativeToPackage(File.Key, Plan.PackageRoot), Message);
			// Only files with a readable version feed the text: files saved by 5.4 and 5.5 give
			// "5.5".
			if (bFileNewer && (!bAnyNewer || SavedBy.IsAbove(Newest)))
			{
				Newest = SavedBy;
				bAnyNewer = true;
			}
		}
		if (bAnyNewer)
		{
			Report.PackageEngineText = FString::Printf(TEXT("%d.%d"), Newest.Major, Newest.Minor);
		}
	}

	bool BinariesMatch(const FString& PluginFolder, const FVelumoEngineInfo& EngineInfo)
	{
		// A manifest too large to read counts as unreadable, which is not matching.
		const FString Manifest = FVelumoEngineInfo::ModulesFilePath(PluginFolder);
		// An editor whose own build id could not be read matches no plugin, so every plugin with
		// modules goes on to the Source checks.
		return !EngineInfo.BuildId.IsEmpty() && FVelumoInstallPlanner::IsTextFileSmallEnough(Manifest)
			&& EngineInfo.BuildId.Equals(FVelumoEngineInfo::ReadBuildId(Manifest), ESearchCase::IgnoreCase);
	}

	void CheckPlugin(FVelumoCompatibilityReport& Report, const FString& Name, const FString& PluginFolder, const FVelumoEngineInfo& EngineInfo)
	{
		// A descriptor too large to read is a problem of the plan already; here it adds nothing, as an unreadable one.
		const FString DescriptorPath = FPaths::Combine(PluginFolder, Name + TEXT(".uplugin"));
		FPluginDescriptor Descriptor;
		FText FailReason;
		// An unreadable descriptor skips the binaries check as well.
		if (!FVelumoInstallPlanner::IsTextFileSmallEnough(DescriptorPath) || !Descriptor.Load(DescriptorPath, FailReason))
		{
			return;
		}
		int32 Major = 0;
		int32 Minor = 0;
		// A tag that does not parse, such as an empty one, adds nothing. For example "5.3.2" under
		// a 5.4 editor adds "made for UE 5.3.2".
		if (FVelumoEngineInfo::ParseMajorMinor(Descriptor.EngineVersion, Major, Minor)
			&& (Major != EngineInfo.EngineVersion.GetMajor() || Minor != EngineInfo.EngineVersion.GetMinor()))
		{
			AddEntry(Report, EVelumoPluginCompat::WrongEngineVersion, Name, TEXT("made for UE ") + Descriptor.EngineVersion);
		}
		// A descriptor without modules brings no binaries to match.
		if (Descriptor.Modules.Num() == 0 || BinariesMatch(PluginFolder, EngineInfo))
		{
			return;
		}
		// A package made on Windows may spell the folder "source"; Linux must find it all the same.
		if (FVelumoPathRules::FindChildFolder(PluginFolder, TEXT("Source")).IsEmpty())
		{
			// A plugin with no Source folder cannot be rebuilt, so its binaries stay foreign.
			AddEntry(Report, EVelumoPluginCompat::ForeignBinaries, Name, TEXT("compiled for another engine, without source"));
		}
		else if (EngineInfo.bProjectHasCode)
		{
			// A project with code modules gets the editor's own offer to compile on restart.
			AddEntry(Report, EVelumoPluginCompat::CompileOnRestart, Name, TEXT("the editor will offer to compile it on restart"));
		}
		else
		{
			AddEntry(Report, EVelumoPluginCompat::NeedsVisualStudio, Name, TEXT("needs Visual Studio to compile"));
		}
	}

	void CheckPlugins(FVelumoCompatibilityReport& Report, const FVelumoInstallPlan& Plan, const FVelumoEngineInfo& EngineInfo)
	{
		const TSet<FString> PackagePlugins(Plan.PackagePlugins);
		const int32 PrefixLength = FCString::Strlen(PluginsPrefix);
		for (const FVelumoInstallItem& Item : Plan.Items)
		{
			if (!Item.Target.StartsWith(PluginsPrefix, ESearchCase::IgnoreCase))
			{
				continue;
			}
			// Target "Plugins/Trees" gives "Trees". A loose asset's target such as
			// "Plugins/Trees/Content/Elm.uasset" gives a longer text that no package plugin has,
			// so it is skipped.
			const FString Name = Item.Target.Mid(PrefixLength);
			if (PackagePlugins.Contains(Name))
			{
				CheckPlugin(Report, Name, Item.Source, EngineInfo);
			}
		}
	}
}

FVelumoCompatibilityReport FVelumoCompatibilityReport::Check(const FVelumoInstallPlan& Plan, const FVelumoEngineInfo& EngineInfo,
	const FVelumoPackageHeaders* Headers)
{
	FVelumoCompatibilityReport Report;
	// Headers read earlier by the caller spare a second read of every asset file.
	if (Headers)
	{
		CheckPackageFiles(Report, Plan, EngineInfo, *Headers);
	}
	else
	{
		FVelumoPackageHeaders ReadHeaders;
		for (const FString& File : Plan.GetAssetFiles())
		{
			ReadHeaders.Emplace(File, FVelumoPackageHeaderReader::ReadVersion(File));
		}
		CheckPackageFiles(Report, Plan, EngineInfo, ReadHeaders);
	}
	// Plugin entries follow the package-file entries.
	CheckPlugins(Report, Plan, EngineInfo);
	return Report;
}

bool FVelumoCompatibilityReport::HasNewerEngineEntries() const
{
	return Entries.ContainsByPredicate([](const FVelumoPluginCompatibility& Entry)
	{
		return Entry.Status == EVelumoPluginCompat::SavedByNewerEngine;
	});
}
