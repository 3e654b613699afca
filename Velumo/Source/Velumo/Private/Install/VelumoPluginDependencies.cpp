#include "Install/VelumoPluginDependencies.h"

#include "Install/VelumoInstallPlanner.h"
#include "Install/VelumoInstallRecords.h"
#include "Install/VelumoPathRules.h"

#include "HAL/FileManager.h"
#include "Interfaces/IPluginManager.h"
#include "Interfaces/IProjectManager.h"
#include "Misc/Paths.h"
#include "Modules/ModuleManager.h"
#include "PluginDescriptor.h"
#include "ProjectDescriptor.h"

namespace
{
	const TCHAR* const PluginsPrefix = TEXT("Plugins/");
	const TCHAR* const ThisPackage = TEXT("this package");
	constexpr int32 MaxRequesters = 5;

	bool ContainsIgnoringCase(const TArray<FString>& Names, const FString& Name)
	{
		return Names.ContainsByPredicate([&Name](const FString& Each) { return Each.Equals(Name, ESearchCase::IgnoreCase); });
	}

	bool ListsModule(const TArray<FModuleDescriptor>& Modules, const FString& Module)
	{
		return Modules.ContainsByPredicate([&Module](const FModuleDescriptor& Each) { return Each.Name.ToString().Equals(Module, ESearchCase::IgnoreCase); });
	}

	/** The working state of one scan; lives only during Scan and touches nothing but its inputs. */
	class FDependencyScan
	{
	public:
		FDependencyScan(const FVelumoInstallPlan& InPlan, const TArray<FVelumoEditorPlugin>& InEditorPlugins, bool bInCheckModules)
			: Plan(InPlan)
			, EditorPlugins(InEditorPlugins)
			, bCheckModules(bInCheckModules)
		{
		}

		TArray<FVelumoPluginDependency> Run(const FVelumoPackageHeaders* Headers);

	private:
		void LoadPackagePlugins();
		void AddPackagePluginNeeds();
		void AddProjectNeeds();
		void AddFileNeeds(const FString& Path, const FVelumoPackageHeader& Header);
		void AddReferencedName(const FString& Name, const FString& Requester);
		void AddModuleNeed(const FString& Module, const FString& Requester);
		void AddNeed(const FString& Name, const FString& Requester, bool bModuleOnly);
		FVelumoPluginDependency* FindNeed(const FString& Name);
		const FVelumoEditorPlugin* FindEditorPlugin(const FString& Name) const;
		FString RequesterOf(const FString& Path) const;

		const FVelumoInstallPlan& Plan;
		const TArray<FVelumoEditorPlugin>& EditorPlugins;
		const bool bCheckModules;

		/** The package's own plugins by name (keys ignore case), in the order first added. */
		TMap<FString, FPluginDescriptor> PackagePlugins;
		/** The code modules of the package's own .uproject (ignoring case). */
		TSet<FString> ProjectModules;
		TArray<FVelumoPluginDependency> Needs;
	};

	TArray<FVelumoPluginDependency> FDependencyScan::Run(const FVelumoPackageHeaders* Headers)
	{
		LoadPackagePlugins();
		AddPackagePluginNeeds();
		AddProjectNeeds();
		if (Headers)
		{
			for (const TPair<FString, FVelumoPackageHeader>& File : *Headers)
			{
				AddFileNeeds(File.Key, File.Value);
			}
		}
		else
		{
			for (const FString& File : Plan.GetAssetFiles())
			{
				AddFileNeeds(File, FVelumoPackageHeaderReader::Read(File, true));
			}
		}
		return Needs;
	}

	void FDependencyScan::LoadPackagePlugins()
	{
		const int32 PrefixLength = FCString::Strlen(PluginsPrefix);
		for (const FVelumoInstallItem& Item : Plan.Items)
		{
			if (!Item.Target.StartsWith(PluginsPrefix, ESearchCase::IgnoreCase))
			{
				continue;
			}
			const FString Name = Item.Target.Mid(PrefixLength);
			if (!ContainsIgnoringCase(Plan.PackagePlugins, Name) || PackagePlugins.Contains(Name))
			{
				continue;
			}
			FPluginDescriptor Descriptor;
			FText FailReason;
			if (Descriptor.Load(FPaths::Combine(Item.Source, Name + TEXT(".uplugin")), FailReason))
			{
				PackagePlugins.Add(Name, MoveTemp(Descriptor));
			}
		}
	}

	void FDependencyScan::AddPackagePluginNeeds()
	{
		for (const TPair<FString, FPluginDescriptor>& Plugin : PackagePlugins)
		{
			if (Plugin.Value.EnabledByDefault == EPluginEnabledByDefault::Disabled)
			{
				FVelumoPluginDependency* Need = FindNeed(Plugin.Key);
				if (!Need)
				{
					FVelumoPluginDependency Added;
					Added.Name = Plugin.Key;
					Added.Status = EVelumoDependencyStatus::Disabled;
					Need = &Needs[Needs.Add(MoveTemp(Added))];
				}
				Need->bModuleOnly = false;
				Need->Requesters.Add(ThisPackage);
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
		if (Plan.ProjectFile.IsEmpty() || !Project.Load(Plan.ProjectFile, FailReason))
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

	void FDependencyScan::AddFileNeeds(const FString& Path, const FVelumoPackageHeader& Header)
	{
		const FString Requester = RequesterOf(Path);
		for (const FString& Name : Header.ReferencedNames)
		{
			AddReferencedName(Name, Requester);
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
		for (const TPair<FString, FPluginDescriptor>& Plugin : PackagePlugins)
		{
			if (ListsModule(Plugin.Value.Modules, Module))
			{
				AddNeed(Plugin.Key, Requester, false);
				return;
			}
		}
		for (const FVelumoEditorPlugin& Plugin : EditorPlugins)
		{
			if (ContainsIgnoringCase(Plugin.Modules, Module))
			{
				AddNeed(Plugin.Name, Requester, false);
				return;
			}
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
		FVelumoPluginDependency* Need = FindNeed(Name);
		if (!Need)
		{
			const FVelumoEditorPlugin* EditorPlugin = FindEditorPlugin(Name);
			FVelumoPluginDependency Added;
			Added.Name = Name;
			Added.Status = !EditorPlugin ? EVelumoDependencyStatus::Missing
				: EditorPlugin->bEnabled ? EVelumoDependencyStatus::Enabled : EVelumoDependencyStatus::Disabled;
			Added.bModuleOnly = bModuleOnly;
			Need = &Needs[Needs.Add(MoveTemp(Added))];
		}
		else if (!bModuleOnly)
		{
			Need->bModuleOnly = false;
		}
		if (Need->Requesters.Num() < MaxRequesters && !ContainsIgnoringCase(Need->Requesters, Requester))
		{
			Need->Requesters.Add(Requester);
		}
	}

	FVelumoPluginDependency* FDependencyScan::FindNeed(const FString& Name)
	{
		return Needs.FindByPredicate([&Name](const FVelumoPluginDependency& Need) { return Need.Name.Equals(Name, ESearchCase::IgnoreCase); });
	}

	const FVelumoEditorPlugin* FDependencyScan::FindEditorPlugin(const FString& Name) const
	{
		return EditorPlugins.FindByPredicate([&Name](const FVelumoEditorPlugin& Plugin) { return Plugin.Name.Equals(Name, ESearchCase::IgnoreCase); });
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
	FDependencyScan Working(Plan, EditorPlugins, bCheckModules);
	return Working.Run(Headers);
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
	return true;
}
