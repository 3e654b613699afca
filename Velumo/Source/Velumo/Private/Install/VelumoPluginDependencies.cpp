#include "Install/VelumoPluginDependencies.h"

#include "Install/VelumoInstallPlanner.h"
#include "Install/VelumoInstallRecords.h"
#include "Install/VelumoJsonFile.h"
#include "Install/VelumoPathRules.h"

#include "HAL/FileManager.h"
#include "HAL/PlatformAtomics.h"
#include "Interfaces/IPluginManager.h"
#include "Interfaces/IProjectManager.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "Modules/ModuleManager.h"
#include "PluginDescriptor.h"
#include "ProjectDescriptor.h"

namespace
{
	const TCHAR* const PluginsPrefix = TEXT("Plugins/");
	const TCHAR* const ThisPackage = TEXT("this package");
	constexpr int32 MaxRequesters = 5;
	/** How many names of one file are walked between two looks at the cancel flag. */
	constexpr int32 NamesPerCancelCheck = 4096;

	bool ContainsIgnoringCase(const TArray<FString>& Names, const FString& Name)
	{
		return Names.ContainsByPredicate([&Name](const FString& Each) { return Each.Equals(Name, ESearchCase::IgnoreCase); });
	}

	bool IsCancelled(const int32* CancelFlag)
	{
		return CancelFlag && FPlatformAtomics::AtomicRead(CancelFlag) != 0;
	}

	/**
	 * The working state of one scan; lives only during the scan and touches nothing but its inputs. Every
	 * look-up by name goes through a map (FString keys ignore case), so a file naming a million mount points
	 * costs a million look-ups, not a million walks of the list.
	 */
	class FDependencyScan
	{
	public:
		FDependencyScan(const FVelumoInstallPlan& InPlan, const TArray<FVelumoEditorPlugin>& InEditorPlugins, bool bInCheckModules)
			: Plan(InPlan)
			, EditorPlugins(InEditorPlugins)
			, bCheckModules(bInCheckModules)
		{
		}

		FVelumoDependencyScanResult Run(FVelumoNextPackageFile NextFile, const int32* CancelFlag);

	private:
		void IndexEditorPlugins();
		void LoadPackagePlugins();
		void AddPackagePluginNeeds();
		void AddProjectNeeds();
		void AddFileNeeds(const FString& Path, const FVelumoPackageHeader& Header, const int32* CancelFlag);
		void AddReferencedName(const FString& Name, const FString& Requester);
		void AddModuleNeed(const FString& Module, const FString& Requester);
		void AddNeed(const FString& Name, const FString& Requester, bool bModuleOnly);
		/** Null when the list is full; the first requester turned away is kept for the caller's problem line. */
		FVelumoPluginDependency* FindOrAddNeed(const FString& Name, EVelumoDependencyStatus Status, bool bModuleOnly, const FString& Requester);
		FString RequesterOf(const FString& Path) const;

		const FVelumoInstallPlan& Plan;
		const TArray<FVelumoEditorPlugin>& EditorPlugins;
		const bool bCheckModules;

		/** The package's own plugins by name (keys ignore case), in the order first added. */
		TMap<FString, FPluginDescriptor> PackagePlugins;
		/** The code modules of the package's own .uproject (ignoring case). */
		TSet<FString> ProjectModules;
		/** Editor plugins by name: the first of a name, as a walk of the list would find it. */
		TMap<FString, int32> EditorPluginIndex;
		/** Module name to the plugin that provides it: package plugins first, then the editor's, first found wins. */
		TMap<FString, FString> ModuleProviders;
		TArray<FVelumoPluginDependency> Needs;
		TMap<FString, int32> NeedIndex;
		FString OverflowRequester;
	};

	FVelumoDependencyScanResult FDependencyScan::Run(FVelumoNextPackageFile NextFile, const int32* CancelFlag)
	{
		FVelumoDependencyScanResult Result;
		IndexEditorPlugins();
		LoadPackagePlugins();
		AddPackagePluginNeeds();
		AddProjectNeeds();
		FString Path;
		FVelumoPackageHeader Header;
		while (!IsCancelled(CancelFlag) && NextFile(Path, Header))
		{
			AddFileNeeds(Path, Header, CancelFlag);
		}
		Result.OverflowRequester = MoveTemp(OverflowRequester);
		Result.bCancelled = IsCancelled(CancelFlag);
		Result.Dependencies = MoveTemp(Needs);
		return Result;
	}

	void FDependencyScan::IndexEditorPlugins()
	{
		for (int32 Index = 0; Index < EditorPlugins.Num(); ++Index)
		{
			const FVelumoEditorPlugin& Plugin = EditorPlugins[Index];
			if (!EditorPluginIndex.Contains(Plugin.Name))
			{
				EditorPluginIndex.Add(Plugin.Name, Index);
			}
		}
	}

	void FDependencyScan::LoadPackagePlugins()
	{
		const TSet<FString> PlanPlugins(Plan.PackagePlugins);
		const int32 PrefixLength = FCString::Strlen(PluginsPrefix);
		for (const FVelumoInstallItem& Item : Plan.Items)
		{
			if (!Item.Target.StartsWith(PluginsPrefix, ESearchCase::IgnoreCase))
			{
				continue;
			}
			const FString Name = Item.Target.Mid(PrefixLength);
			if (!PlanPlugins.Contains(Name) || PackagePlugins.Contains(Name))
			{
				continue;
			}
			// A descriptor too large to read is a problem of the plan already; here it counts as one that does not load.
			const FString DescriptorPath = FPaths::Combine(Item.Source, Name + TEXT(".uplugin"));
			FPluginDescriptor Descriptor;
			FText FailReason;
			if (FVelumoInstallPlanner::IsTextFileSmallEnough(DescriptorPath) && Descriptor.Load(DescriptorPath, FailReason))
			{
				PackagePlugins.Add(Name, MoveTemp(Descriptor));
			}
		}
		// Package plugins before the editor's: a module the package brings is the package's.
		for (const TPair<FString, FPluginDescriptor>& Plugin : PackagePlugins)
		{
			for (const FModuleDescriptor& Module : Plugin.Value.Modules)
			{
				const FString ModuleName = Module.Name.ToString();
				if (!ModuleProviders.Contains(ModuleName))
				{
					ModuleProviders.Add(ModuleName, Plugin.Key);
				}
			}
		}
		for (const FVelumoEditorPlugin& Plugin : EditorPlugins)
		{
			for (const FString& Module : Plugin.Modules)
			{
				if (!ModuleProviders.Contains(Module))
				{
					ModuleProviders.Add(Module, Plugin.Name);
				}
			}
		}
	}

	void FDependencyScan::AddPackagePluginNeeds()
	{
		for (const TPair<FString, FPluginDescriptor>& Plugin : PackagePlugins)
		{
			if (Plugin.Value.EnabledByDefault == EPluginEnabledByDefault::Disabled)
			{
				if (FVelumoPluginDependency* Need = FindOrAddNeed(Plugin.Key, EVelumoDependencyStatus::Disabled, false, ThisPackage))
				{
					Need->bModuleOnly = false;
					Need->Requesters.Add(ThisPackage);
				}
			}
			for (const FPluginReferenceDescriptor& Reference : Plugin.Value.Plugins)
			{
				if (Reference.bEnabled && !Reference.bOptional)
				{
					AddNeed(Reference.Name, Plugin.Key, false);
				}
			}
		}
	}

	void FDependencyScan::AddProjectNeeds()
	{
		FProjectDescriptor Project;
		FText FailReason;
		if (Plan.ProjectFile.IsEmpty() || !FVelumoInstallPlanner::IsTextFileSmallEnough(Plan.ProjectFile) || !Project.Load(Plan.ProjectFile, FailReason))
		{
			return;
		}
		const FString Requester = FPaths::GetCleanFilename(Plan.ProjectFile);
		for (const FPluginReferenceDescriptor& Reference : Project.Plugins)
		{
			if (Reference.bEnabled && !Reference.bOptional)
			{
				AddNeed(Reference.Name, Requester, false);
			}
		}
		for (const FModuleDescriptor& Module : Project.Modules)
		{
			ProjectModules.Add(Module.Name.ToString());
		}
	}

	void FDependencyScan::AddFileNeeds(const FString& Path, const FVelumoPackageHeader& Header, const int32* CancelFlag)
	{
		const FString Requester = RequesterOf(Path);
		for (int32 Index = 0; Index < Header.ReferencedNames.Num(); ++Index)
		{
			if (Index % NamesPerCancelCheck == 0 && IsCancelled(CancelFlag))
			{
				return;
			}
			AddReferencedName(Header.ReferencedNames[Index], Requester);
		}
	}

	void FDependencyScan::AddReferencedName(const FString& Name, const FString& Requester)
	{
		const FString Path = Name.StartsWith(TEXT("/")) ? Name.Mid(1) : Name;
		FString First;
		FString Rest;
		if (!Path.Split(TEXT("/"), &First, &Rest))
		{
			return;
		}
		if (First.Equals(TEXT("Script"), ESearchCase::IgnoreCase))
		{
			FString Module;
			AddModuleNeed(Rest.Split(TEXT("."), &Module, nullptr) ? Module : Rest, Requester);
			return;
		}
		// A mount point that is no plain folder name cannot be a plugin; it never becomes a plugin need.
		if (FVelumoInstallPlanner::IsMountRoot(First) || !FVelumoPathRules::IsSafeSegment(First))
		{
			return;
		}
		AddNeed(First, Requester, false);
	}

	void FDependencyScan::AddModuleNeed(const FString& Module, const FString& Requester)
	{
		if (ProjectModules.Contains(Module))
		{
			return;
		}
		if (const FString* Provider = ModuleProviders.Find(Module))
		{
			AddNeed(*Provider, Requester, false);
			return;
		}
		if (bCheckModules && FModuleManager::Get().ModuleExists(*Module))
		{
			return;
		}
		AddNeed(Module, Requester, true);
	}

	void FDependencyScan::AddNeed(const FString& Name, const FString& Requester, bool bModuleOnly)
	{
		if (PackagePlugins.Contains(Name))
		{
			return;
		}
		const int32* EditorPlugin = EditorPluginIndex.Find(Name);
		const EVelumoDependencyStatus Status = !EditorPlugin ? EVelumoDependencyStatus::Missing
			: EditorPlugins[*EditorPlugin].bEnabled ? EVelumoDependencyStatus::Enabled : EVelumoDependencyStatus::Disabled;
		FVelumoPluginDependency* Need = FindOrAddNeed(Name, Status, bModuleOnly, Requester);
		if (!Need)
		{
			return;
		}
		// The status stays as first recorded; a need as a plugin outweighs a bare module reference.
		Need->bModuleOnly = Need->bModuleOnly && bModuleOnly;
		if (Need->Requesters.Num() < MaxRequesters && !ContainsIgnoringCase(Need->Requesters, Requester))
		{
			Need->Requesters.Add(Requester);
		}
	}

	FVelumoPluginDependency* FDependencyScan::FindOrAddNeed(const FString& Name, EVelumoDependencyStatus Status, bool bModuleOnly,
		const FString& Requester)
	{
		if (const int32* Existing = NeedIndex.Find(Name))
		{
			return &Needs[*Existing];
		}
		if (Needs.Num() >= FVelumoPluginDependencies::MaxNeeds)
		{
			if (OverflowRequester.IsEmpty())
			{
				OverflowRequester = Requester;
			}
			return nullptr;
		}
		FVelumoPluginDependency Added;
		Added.Name = Name;
		Added.Status = Status;
		Added.bModuleOnly = bModuleOnly;
		NeedIndex.Add(Name, Needs.Num());
		return &Needs.Add_GetRef(MoveTemp(Added));
	}

	FString FDependencyScan::RequesterOf(const FString& Path) const
	{
		const FString Prefix = Plan.PackageRoot + TEXT("/");
		return Path.StartsWith(Prefix, ESearchCase::IgnoreCase) ? Path.Mid(Prefix.Len()) : Path;
	}

	TArray<FString> NamesWithStatus(const TArray<FVelumoPluginDependency>& Dependencies, EVelumoDependencyStatus Status)
	{
		TArray<FString> Names;
		for (const FVelumoPluginDependency& Dependency : Dependencies)
		{
			if (Dependency.Status == Status)
			{
				Names.Add(Dependency.Name);
			}
		}
		return Names;
	}
}

TArray<FVelumoPluginDependency> FVelumoPluginDependencies::Scan(const FVelumoInstallPlan& Plan, const TArray<FVelumoEditorPlugin>& EditorPlugins,
	bool bCheckModules, const FVelumoPackageHeaders* Headers)
{
	if (Headers)
	{
		int32 Next = 0;
		return ScanFiles(Plan, EditorPlugins, bCheckModules, [Headers, &Next](FString& OutPath, FVelumoPackageHeader& OutHeader)
		{
			if (Next >= Headers->Num())
			{
				return false;
			}
			OutPath = (*Headers)[Next].Key;
			OutHeader = (*Headers)[Next].Value;
			++Next;
			return true;
		}).Dependencies;
	}
	const TArray<FString> Files = Plan.GetAssetFiles();
	int32 Next = 0;
	return ScanFiles(Plan, EditorPlugins, bCheckModules, [&Files, &Next](FString& OutPath, FVelumoPackageHeader& OutHeader)
	{
		if (Next >= Files.Num())
		{
			return false;
		}
		OutPath = Files[Next++];
		OutHeader = FVelumoPackageHeaderReader::Read(OutPath, true);
		return true;
	}).Dependencies;
}

FVelumoDependencyScanResult FVelumoPluginDependencies::ScanFiles(const FVelumoInstallPlan& Plan, const TArray<FVelumoEditorPlugin>& EditorPlugins,
	bool bCheckModules, FVelumoNextPackageFile NextFile, const int32* CancelFlag)
{
	FDependencyScan Working(Plan, EditorPlugins, bCheckModules);
	return Working.Run(NextFile, CancelFlag);
}

int32 FVelumoPluginDependencies::RemoveSatisfied(TArray<FVelumoPluginDependency>& Dependencies)
{
	return Dependencies.RemoveAll([](const FVelumoPluginDependency& Dependency)
	{
		return Dependency.bModuleOnly && Dependency.Status == EVelumoDependencyStatus::Missing
			&& FModuleManager::Get().ModuleExists(*Dependency.Name);
	});
}

TArray<FString> FVelumoPluginDependencies::GetEnableablePlugins(const TArray<FVelumoPluginDependency>& Dependencies)
{
	return NamesWithStatus(Dependencies, EVelumoDependencyStatus::Disabled);
}

TArray<FString> FVelumoPluginDependencies::GetMissingPlugins(const TArray<FVelumoPluginDependency>& Dependencies)
{
	return NamesWithStatus(Dependencies, EVelumoDependencyStatus::Missing);
}

TArray<FVelumoEditorPlugin> FVelumoPluginDependencies::ListEditorPlugins()
{
	TArray<FVelumoEditorPlugin> Plugins;
	for (const TSharedRef<IPlugin>& Plugin : IPluginManager::Get().GetDiscoveredPlugins())
	{
		FVelumoEditorPlugin Entry;
		Entry.Name = Plugin->GetName();
		Entry.bEnabled = Plugin->IsEnabled();
		for (const FModuleDescriptor& Module : Plugin->GetDescriptor().Modules)
		{
			Entry.Modules.Add(Module.Name.ToString());
		}
		Plugins.Add(MoveTemp(Entry));
	}
	return Plugins;
}

bool FVelumoPluginDependencies::EnableInProject(const TArray<FString>& PluginNames, FString& OutBackupPath, FString& OutError)
{
	const FString ProjectFile = FPaths::ConvertRelativePathToFull(FPaths::GetProjectFilePath());
	FString OriginalText;
	FFileHelper::LoadFileToString(OriginalText, *ProjectFile);
	OutBackupPath = FPaths::Combine(FVelumoInstallRecords::MakeBackupDir(FPaths::GetPath(ProjectFile)), FPaths::GetCleanFilename(ProjectFile));
	if (IFileManager::Get().Copy(*OutBackupPath, *ProjectFile, true, false, false) != COPY_OK)
	{
		OutError = TEXT("cannot back up the project file");
		return false;
	}

	IProjectManager& ProjectManager = IProjectManager::Get();
	TArray<FString> Enabled;
	for (const FString& Name : PluginNames)
	{
		FText FailReason;
		if (!ProjectManager.SetPluginEnabled(Name, true, FailReason))
		{
			for (const FString& Undo : Enabled)
			{
				FText Ignored;
				ProjectManager.SetPluginEnabled(Undo, false, Ignored);
			}
			OutError = Name + TEXT(": ") + FailReason.ToString();
			return false;
		}
		Enabled.Add(Name);
	}

	FText SaveFailReason;
	if (!ProjectManager.SaveCurrentProjectToDisk(SaveFailReason))
	{
		OutError = SaveFailReason.ToString();
		return false;
	}
	// The project manager writes every number through a double; the user's own values get their text back. The
	// plugins are enabled either way, so a failed second save still leaves a correct file.
	FVelumoJsonFile::RestoreNumberTexts(ProjectFile, OriginalText);
	return true;
}
