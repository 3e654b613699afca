/*
 * Finds plugin descriptor files on disk, builds an FPlugin for each and decides which are enabled.
 * RefreshPluginsList scans the engine, project, project-listed and extra folders in that order
 * through DiscoverIn, which loads each descriptor and lets a later plugin of the same name replace
 * an earlier one. ApplyEnabledStates then sets each plugin's flag from its default, the project's
 * references and the dependencies of enabled plugins. Most queries call EnsureDiscovered first, so
 * the first query triggers discovery on the single instance that IPluginManager::Get returns.
 */
#include "PluginManager.h"

#include "DescriptorJson.h"
#include "Interfaces/IProjectManager.h"

#include "Containers/StringConv.h"
#include "Logging/LogMacros.h"
#include "Misc/Paths.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

DEFINE_LOG_CATEGORY_STATIC(LogPluginManager, Log, All);

namespace
{
	const TCHAR* const PluginExtension = TEXT(".uplugin");

	std::filesystem::path ToPath(const FString& Path)
	{
		// Paths are converted as UTF-8 in both directions between FString and std::filesystem.
		return std::filesystem::path(std::string(TCHAR_TO_UTF8(*Path)));
	}

	FString FromPath(const std::filesystem::path& Path)
	{
		return FString(UTF8_TO_TCHAR(Path.string().c_str()));
	}

	/** The .uplugin files under Root: a folder holding one is a plugin, and its subfolders are not searched. */
	void FindDescriptorFiles(const std::filesystem::path& Directory, std::vector<std::filesystem::path>& OutFiles)
	{
		// An error opening or advancing the iterator ends the scan of this folder without a
		// message, and an entry whose type cannot be read counts as neither folder nor descriptor,
		// so it is skipped.
		std::error_code Error;
		std::vector<std::filesystem::path> Descriptors;
		std::vector<std::filesystem::path> Subfolders;
		for (std::filesystem::directory_iterator It(Directory, Error), End; !Error && It != End; It.increment(Error))
		{
			const std::filesystem::directory_entry& Entry = *It;
			std::error_code StatusError;
			if (Entry.is_directory(StatusError))
			{
				Subfolders.push_back(Entry.path());
			}
			else if (Entry.is_regular_file(StatusError) && Entry.path().extension() == ".uplugin")
			{
				Descriptors.push_back(Entry.path());
			}
		}
		// Every descriptor in the folder is taken, so a folder holding two .uplugin files yields
		// two plugins.
		if (!Descriptors.empty())
		{
			// Sorting makes the order independent of how the file system lists entries, which
			// matters because a later plugin replaces an earlier one of the same name.
			std::sort(Descriptors.begin(), Descriptors.end());
			OutFiles.insert(OutFiles.end(), Descriptors.begin(), Descriptors.end());
			return;
		}
		std::sort(Subfolders.begin(), Subfolders.end());
		for (const std::filesystem::path& Subfolder : Subfolders)
		{
			FindDescriptorFiles(Subfolder, OutFiles);
		}
	}

	bool IsNamed(const FPlugin& Plugin, const FString& Name)
	{
		// Plugin names compare ignoring case throughout the manager.
		return Plugin.GetName().Equals(Name, ESearchCase::IgnoreCase);
	}
}

// ---------------------------------------------------------------------------------------------------------

FPlugin::FPlugin(const FString& InFileName, const FPluginDescriptor& InDescriptor, EPluginType InType)
{
	SetDescriptor(InFileName, InDescriptor, InType);
}

void FPlugin::SetDescriptor(const FString& InFileName, const FPluginDescriptor& InDescriptor, EPluginType InType)
{
	FileName = InFileName;
	// The name is the file name without folder or extension: /P/Foo/Foo.uplugin gives Foo, base
	// dir /P/Foo, content dir /P/Foo/Content and mounted asset path /Foo/.
	Name = FPaths::GetBaseFilename(InFileName);
	Descriptor = InDescriptor;
	Type = InType;
}

const FString& FPlugin::GetFriendlyName() const
{
	// Falls back to the plugin name when the descriptor gives no friendly name.
	return Descriptor.FriendlyName.IsEmpty() ? Name : Descriptor.FriendlyName;
}

FString FPlugin::GetBaseDir() const
{
	return FPaths::GetPath(FileName);
}

FString FPlugin::GetContentDir() const
{
	return GetBaseDir() + TEXT("/Content");
}

FString FPlugin::GetMountedAssetPath() const
{
	return FString(TEXT("/")) + Name + TEXT("/");
}

EPluginLoadedFrom FPlugin::GetLoadedFrom() const
{
	// Engine and Enterprise plugins count as engine plugins; every other type counts as a project
	// plugin.
	return (Type == EPluginType::Engine || Type == EPluginType::Enterprise) ? EPluginLoadedFrom::Engine : EPluginLoadedFrom::Project;
}

bool FPlugin::IsEnabledByDefault(bool bAllowEnginePluginsEnabledByDefault) const
{
	switch (Descriptor.EnabledByDefault)
	{
	case EPluginEnabledByDefault::Enabled:
		// An engine plugin enabled in its descriptor still needs the caller's permission, which
		// ApplyEnabledStates derives from the project's bDisableEnginePluginsByDefault.
		return GetLoadedFrom() == EPluginLoadedFrom::Project || bAllowEnginePluginsEnabledByDefault;
	case EPluginEnabledByDefault::Disabled:
		return false;
	default:
		// A plugin placed in the project is there to be used; an engine plugin has to be asked for.
		return GetLoadedFrom() == EPluginLoadedFrom::Project;
	}
}

bool FPlugin::UpdateDescriptor(const FPluginDescriptor& NewDescriptor, FText& OutFailReason)
{
	// The file is saved first, and the in-memory descriptor changes only when saving succeeds.
	if (!NewDescriptor.Save(FileName, OutFailReason))
	{
		return false;
	}
	Descriptor = NewDescriptor;
	return true;
}

// ---------------------------------------------------------------------------------------------------------

IPluginManager& IPluginManager::Get()
{
	// A function-local static built on the first call; discovery itself waits for the first query.
	static FPluginManager Manager;
	return Manager;
}

void FPluginManager::EnsureDiscovered()
{
	if (!bDiscovered)
	{
		RefreshPluginsList();
	}
}

void FPluginManager::DiscoverIn(const FString& Directory, EPluginType Type, TArray<TSharedRef<FPlugin>>& OutPlugins)
{
	// An empty string, as passed when the engine folder is unset, scans nothing.
	if (Directory.IsEmpty())
	{
		return;
	}
	std::vector<std::filesystem::path> Files;
	FindDescriptorFiles(ToPath(FPaths::ConvertRelativePathToFull(Directory)), Files);
	for (const std::filesystem::path& File : Files)
	{
		const FString FileName = FromPath(File);
		FPluginDescriptor Descriptor;
		FText FailReason;
		// A descriptor that fails to load is logged and skipped, and the rest of the files are
		// still read.
		if (!Descriptor.Load(FileName, FailReason))
		{
			UE_LOG(LogPluginManager, Warning, TEXT("Plugin descriptor '%s' was not loaded: %s"), *FileName, *FailReason.ToString());
			continue;
		}
		const FString Name = FPaths::GetBaseFilename(FileName);

		// A plugin found again keeps its object, so that pointers handed out earlier stay current.
		TSharedPtr<FPlugin> Known = FindByName(Name);
		// The lookup searches Plugins from before this refresh; a reused plugin keeps its old
		// enabled flag until ApplyEnabledStates sets it again.
		TSharedRef<FPlugin> Plugin = Known.IsValid() ? Known.ToSharedRef() : MakeShared<FPlugin>(FileName, Descriptor, Type);
		Plugin->SetDescriptor(FileName, Descriptor, Type);

		// A project plugin takes the place of an engine plugin of the same name.
		bool bReplaced = false;
		// The first same-named entry is replaced in place and keeps its position in the list.
		for (int32 Index = 0; Index < OutPlugins.Num(); ++Index)
		{
			if (IsNamed(*OutPlugins[Index], Name))
			{
				OutPlugins[Index] = Plugin;
				bReplaced = true;
				break;
			}
		}
		if (!bReplaced)
		{
			OutPlugins.Add(Plugin);
		}
	}
}

void FPluginManager::RefreshPluginsList()
{
	bDiscovered = true;
	TArray<TSharedRef<FPlugin>> Found;
	// Later folders win: engine first, then project, then the project's additional directories,
	// then the extra search paths.
	DiscoverIn(FPaths::EngineDir().IsEmpty() ? FString() : FPaths::EnginePluginsDir(), EPluginType::Engine, Found);
	if (FPaths::IsProjectFilePathSet())
	{
		DiscoverIn(FPaths::ProjectPluginsDir(), EPluginType::Project, Found);
		if (const FProjectDescriptor* Project = IProjectManager::Get().GetCurrentProject())
		{
			for (const FString& Directory : Project->AdditionalPluginDirectories)
			{
				// Additional directories are resolved relative to the project folder.
				DiscoverIn(FPaths::ConvertRelativePathToFull(FPaths::ProjectDir(), Directory), EPluginType::External, Found);
			}
		}
	}
	for (const FString& Directory : ExtraSearchPaths)
	{
		DiscoverIn(Directory, EPluginType::External, Found);
	}
	// The list is replaced whole, so plugins no longer found drop out of it, though objects still
	// held elsewhere stay alive.
	Plugins = MoveTemp(Found);
	ApplyEnabledStates();
}

void FPluginManager::ApplyEnabledStates()
{
	// Without a project file path no project descriptor applies, so engine plugins may be enabled
	// by default and no references are read.
	const FProjectDescriptor* Project = FPaths::IsProjectFilePathSet() ? IProjectManager::Get().GetCurrentProject() : nullptr;
	const bool bAllowEnginePluginsEnabledByDefault = Project == nullptr || !Project->bDisableEnginePluginsByDefault;
	for (const TSharedRef<FPlugin>& Plugin : Plugins)
	{
		Plugin->SetEnabled(Plugin->IsEnabledByDefault(bAllowEnginePluginsEnabledByDefault));
	}
	if (Project != nullptr)
	{
		// A project reference overrides the default either way, so it can also disable a plugin
		// that would be enabled by default.
		for (const FPluginReferenceDescriptor& Reference : Project->Plugins)
		{
			const TSharedPtr<FPlugin> Plugin = FindByName(Reference.Name);
			if (Plugin.IsValid())
			{
				Plugin->SetEnabled(Reference.bEnabled);
			}
			else if (Reference.bEnabled && !Reference.bOptional)
			{
				UE_LOG(LogPluginManager, Warning, TEXT("The project needs the plugin '%s', which was not found"), *Reference.Name);
			}
		}
	}

	// An enabled plugin enables the plugins it depends on, and theirs in turn.
	TArray<TSharedRef<FPlugin>> Pending;
	for (const TSharedRef<FPlugin>& Plugin : Plugins)
	{
		if (Plugin->IsEnabled())
		{
			Pending.Add(Plugin);
		}
	}
	// An explicit stack; a plugin is pushed only when it goes from disabled to enabled, so each is
	// expanded at most once and cycles end. This pass only enables, so a plugin the project
	// disabled is turned back on when an enabled plugin depends on it.
	while (Pending.Num() > 0)
	{
		const TSharedRef<FPlugin> Plugin = Pending[Pending.Num() - 1];
		Pending.RemoveAt(Pending.Num() - 1);
		for (const FPluginReferenceDescriptor& Reference : Plugin->GetDescriptor().Plugins)
		{
			// References marked disabled are not treated as dependencies.
			if (!Reference.bEnabled)
			{
				continue;
			}
			const TSharedPtr<FPlugin> Dependency = FindByName(Reference.Name);
			if (!Dependency.IsValid())
			{
				if (!Reference.bOptional)
				{
					UE_LOG(LogPluginManager, Warning, TEXT("Plugin '%s' needs the plugin '%s', which was not found"), *Plugin->GetName(), *Reference.Name);
				}
				continue;
			}
			if (!Dependency->IsEnabled())
			{
				Dependency->SetEnabled(true);
				Pending.Add(Dependency.ToSharedRef());
			}
		}
	}
}

bool FPluginManager::AddPluginSearchPath(const FString& ExtraDiscoveryPath, bool bRefresh)
{
	// Paths are stored absolute and compared with IsSamePath, so adding the same folder twice
	// returns false without a refresh.
	const FString FullPath = FPaths::ConvertRelativePathToFull(ExtraDiscoveryPath);
	for (const FString& Existing : ExtraSearchPaths)
	{
		if (FPaths::IsSamePath(Existing, FullPath))
		{
			return false;
		}
	}
	ExtraSearchPaths.Add(FullPath);
	// Without a refresh the folder is scanned only at the next RefreshPluginsList, since
	// EnsureDiscovered does nothing once discovery has run.
	if (bRefresh)
	{
		RefreshPluginsList();
	}
	return true;
}

TSharedPtr<FPlugin> FPluginManager::FindByName(const FString& Name) const
{
	// Does not trigger discovery, so DiscoverIn can use it on the previous list; returns the first
	// match ignoring case, or null.
	for (const TSharedRef<FPlugin>& Plugin : Plugins)
	{
		if (IsNamed(*Plugin, Name))
		{
			return Plugin;
		}
	}
	return nullptr;
}

TSharedPtr<IPlugin> FPluginManager::FindPlugin(const FStringView Name)
{
	EnsureDiscovered();
	return FindByName(FString(Name));
}

TSharedPtr<IPlugin> FPluginManager::FindPlugin(const ANSICHAR* Name)
{
	EnsureDiscovered();
	// A null name gives null; any other name is converted from UTF-8.
	return Name == nullptr ? nullptr : FindByName(FString(UTF8_TO_TCHAR(Name)));
}

TSharedPtr<IPlugin> FPluginManager::FindEnabledPlugin(const FStringView Name)
{
	const TSharedPtr<IPlugin> Plugin = FindPlugin(Name);
	return Plugin.IsValid() && Plugin->IsEnabled() ? Plugin : nullptr;
}

TSharedPtr<IPlugin> FPluginManager::FindEnabledPlugin(const ANSICHAR* Name)
{
	const TSharedPtr<IPlugin> Plugin = FindPlugin(Name);
	return Plugin.IsValid() && Plugin->IsEnabled() ? Plugin : nullptr;
}

TSharedPtr<IPlugin> FPluginManager::FindPluginFromPath(const FString& PluginPath)
{
	EnsureDiscovered();
	const FString FullPath = FPaths::ConvertRelativePathToFull(PluginPath);
	for (const TSharedRef<FPlugin>& Plugin : Plugins)
	{
		// Matches the plugin whose base folder is the path or contains it; when plugin folders
		// nest, the first in list order wins.
		if (FPaths::IsSamePath(FullPath, Plugin->GetBaseDir()) || FPaths::IsUnderDirectory(FullPath, Plugin->GetBaseDir()))
		{
			return Plugin;
		}
	}
	return nullptr;
}

TArray<TSharedRef<IPlugin>> FPluginManager::GetDiscoveredPlugins()
{
	EnsureDiscovered();
	TArray<TSharedRef<IPlugin>> Result;
	for (const TSharedRef<FPlugin>& Plugin : Plugins)
	{
		Result.Add(Plugin);
	}
	return Result;
}

TArray<TSharedRef<IPlugin>> FPluginManager::GetEnabledPlugins()
{
	EnsureDiscovered();
	TArray<TSharedRef<IPlugin>> Result;
	for (const TSharedRef<FPlugin>& Plugin : Plugins)
	{
		if (Plugin->IsEnabled())
		{
			Result.Add(Plugin);
		}
	}
	return Result;
}

TArray<TSharedRef<IPlugin>> FPluginManager::GetEnabledPluginsWithContent() const
{
	// Being const, it cannot call EnsureDiscovered, so it returns an empty array until some other
	// query or a refresh has run discovery.
	TArray<TSharedRef<IPlugin>> Result;
	for (const TSharedRef<FPlugin>& Plugin : Plugins)
	{
		if (Plugin->IsEnabled() && Plugin->CanContainContent())
		{
			Result.Add(Plugin);
		}
	}
	return Result;
}
