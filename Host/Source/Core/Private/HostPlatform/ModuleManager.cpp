#include "Modules/ModuleManager.h"

#include "HAL/PlatformProcess.h"
#include "HostSupport/HostPlatformStrings.h"
#include "Logging/LogMacros.h"
#include "Misc/Paths.h"

#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

THIRD_PARTY_INCLUDES_START
#include <nlohmann/json.hpp>
THIRD_PARTY_INCLUDES_END

DEFINE_LOG_CATEGORY_STATIC(LogModuleManager, Log, All);

using UE::Host::Platform::FromUtf8;
using UE::Host::Platform::ToFString;
using UE::Host::Platform::ToLowerAscii;
using UE::Host::Platform::ToNative;
using UE::Host::Platform::View;

namespace
{
	const char* const ManifestName = "UnrealEditor.modules";
	const char* const LibraryPrefix = "libUnrealEditor-";
	const char* const LibrarySuffix = ".so";

	bool FileExistsNative(const std::string& Path)
	{
		struct stat Info{};
		return stat(Path.c_str(), &Info) == 0 && S_ISREG(Info.st_mode);
	}

	/** Module name -> library file name from a folder's manifest; empty when there is none or it is unreadable. */
	std::map<std::u16string, std::pair<std::u16string, std::string>> ReadManifest(const std::string& Directory)
	{
		std::map<std::u16string, std::pair<std::u16string, std::string>> Result;
		std::ifstream File(Directory + "/" + ManifestName);
		if (!File)
		{
			return Result;
		}
		std::stringstream Buffer;
		Buffer << File.rdbuf();
		const nlohmann::json Json = nlohmann::json::parse(Buffer.str(), nullptr, false);
		if (!Json.is_object() || !Json.contains("Modules") || !Json["Modules"].is_object())
		{
			return Result;
		}
		for (const auto& [Name, Library] : Json["Modules"].items())
		{
			if (Library.is_string())
			{
				const std::u16string Display = FromUtf8(Name);
				Result[ToLowerAscii(Display)] = { Display, Library.get<std::string>() };
			}
		}
		return Result;
	}

	/** Module names of the "libUnrealEditor-<Name>.so" files in a folder. */
	std::vector<std::u16string> ListLibraries(const std::string& Directory)
	{
		std::vector<std::u16string> Names;
		DIR* Handle = opendir(Directory.c_str());
		if (Handle == nullptr)
		{
			return Names;
		}
		const std::string Prefix(LibraryPrefix);
		const std::string Suffix(LibrarySuffix);
		while (dirent* Entry = readdir(Handle))
		{
			const std::string Name(Entry->d_name);
			if (Name.size() > Prefix.size() + Suffix.size() && Name.starts_with(Prefix) && Name.ends_with(Suffix))
			{
				Names.push_back(FromUtf8(Name.substr(Prefix.size(), Name.size() - Prefix.size() - Suffix.size())));
			}
		}
		closedir(Handle);
		return Names;
	}

	bool MatchesWildcard(std::u16string_view Name, std::u16string_view Pattern)
	{
		if (Pattern.empty())
		{
			return Name.empty();
		}
		if (Pattern[0] == u'*')
		{
			for (size_t Skip = 0; Skip <= Name.size(); ++Skip)
			{
				if (MatchesWildcard(Name.substr(Skip), Pattern.substr(1)))
				{
					return true;
				}
			}
			return false;
		}
		return !Name.empty() && (Pattern[0] == u'?' || Pattern[0] == Name[0]) && MatchesWildcard(Name.substr(1), Pattern.substr(1));
	}
}

struct FModuleManager::FImpl
{
	struct FStaticModule
	{
		std::u16string Name;
		FInitializeModuleFunctionPtr Initializer = nullptr;
	};

	struct FLoadedModule
	{
		std::u16string Key;
		std::u16string Name;
		IModuleInterface* Module = nullptr;
		void* Library = nullptr;
		std::string LibraryPath;
	};

	struct FBinariesDirectory
	{
		std::string Path;
		bool bIsGameDirectory = false;
	};

	mutable std::recursive_mutex Mutex;
	std::map<std::u16string, FStaticModule> StaticModules;
	std::vector<FLoadedModule> Loaded;
	std::vector<FBinariesDirectory> Directories;

	static std::u16string KeyOf(const FName& Name)
	{
		return ToLowerAscii(View(Name.ToString()));
	}

	const FLoadedModule* FindLoaded(const std::u16string& Key) const
	{
		for (const FLoadedModule& Entry : Loaded)
		{
			if (Entry.Key == Key)
			{
				return &Entry;
			}
		}
		return nullptr;
	}

	/** Every folder searched for libraries: the added ones, then the engine's own binaries. */
	std::vector<std::string> SearchDirectories() const
	{
		std::vector<std::string> Result;
		for (const FBinariesDirectory& Directory : Directories)
		{
			if (Directory.bIsGameDirectory)
			{
				Result.push_back(Directory.Path);
			}
		}
		for (const FBinariesDirectory& Directory : Directories)
		{
			if (!Directory.bIsGameDirectory)
			{
				Result.push_back(Directory.Path);
			}
		}
		Result.push_back(ToNative(FPaths::Combine(FPaths::EngineDir(), FString(TEXT("Binaries")), FString(FPlatformProcess::GetBinariesSubdirectory()))));
		return Result;
	}

	/** The library file of a module, or "" when no folder has one. */
	std::string FindLibrary(const std::u16string& Key, const std::u16string& Name) const
	{
		for (const std::string& Directory : SearchDirectories())
		{
			const auto Manifest = ReadManifest(Directory);
			const auto Entry = Manifest.find(Key);
			const std::string FileName = Entry != Manifest.end() ? Entry->second.second : LibraryPrefix + UE::Host::Platform::ToUtf8(Name) + LibrarySuffix;
			const std::string Path = Directory + "/" + FileName;
			if (FileExistsNative(Path))
			{
				return Path;
			}
		}
		return std::string();
	}

	/** Every module name known to exist, by lower-case key. */
	std::map<std::u16string, std::u16string> KnownModules() const
	{
		std::map<std::u16string, std::u16string> Known;
		for (const auto& [Key, Static] : StaticModules)
		{
			Known[Key] = Static.Name;
		}
		for (const FLoadedModule& Entry : Loaded)
		{
			Known[Entry.Key] = Entry.Name;
		}
		for (const std::string& Directory : SearchDirectories())
		{
			for (const auto& [Key, Entry] : ReadManifest(Directory))
			{
				Known.emplace(Key, Entry.first);
			}
			for (const std::u16string& Name : ListLibraries(Directory))
			{
				Known.emplace(ToLowerAscii(Name), Name);
			}
		}
		return Known;
	}

	void ShutDown(FLoadedModule& Entry)
	{
		if (Entry.Module)
		{
			Entry.Module->ShutdownModule();
			delete Entry.Module;
			Entry.Module = nullptr;
		}
	}
};

FModuleManager::FModuleManager()
	: Impl(std::make_unique<FImpl>())
{
}

FModuleManager::~FModuleManager() = default;

FModuleManager& FModuleManager::Get()
{
	// Never destroyed: modules are unloaded explicitly, and static registrants may run in any order.
	static FModuleManager* Manager = new FModuleManager();
	return *Manager;
}

void FModuleManager::RegisterStaticallyLinkedModule(const TCHAR* InModuleName, FInitializeModuleFunctionPtr InInitializer)
{
	std::lock_guard<std::recursive_mutex> Lock(Impl->Mutex);
	const std::u16string Name(View(InModuleName));
	Impl->StaticModules[ToLowerAscii(Name)] = FImpl::FStaticModule{ Name, InInitializer };
}

IModuleInterface* FModuleManager::LoadModule(const FName InModuleName, ELoadModuleFlags InLoadModuleFlags)
{
	EModuleLoadResult Ignored = EModuleLoadResult::Success;
	return LoadModuleWithFailureReason(InModuleName, Ignored, InLoadModuleFlags);
}

IModuleInterface& FModuleManager::LoadModuleChecked(const FName InModuleName)
{
	IModuleInterface* Module = LoadModule(InModuleName, ELoadModuleFlags::LogFailures);
	checkf(Module != nullptr, TEXT("Module could not be loaded"));
	return *Module;
}

IModuleInterface* FModuleManager::LoadModuleWithFailureReason(const FName InModuleName, EModuleLoadResult& OutFailureReason,
	ELoadModuleFlags InLoadModuleFlags)
{
	std::lock_guard<std::recursive_mutex> Lock(Impl->Mutex);
	const std::u16string Key = FImpl::KeyOf(InModuleName);
	if (const FImpl::FLoadedModule* Existing = Impl->FindLoaded(Key))
	{
		OutFailureReason = EModuleLoadResult::Success;
		return Existing->Module;
	}
	const bool bLogFailures = InLoadModuleFlags == ELoadModuleFlags::LogFailures;

	FImpl::FLoadedModule Entry;
	Entry.Key = Key;
	Entry.Name = std::u16string(View(InModuleName.ToString()));
	const auto Static = Impl->StaticModules.find(Key);
	if (Static != Impl->StaticModules.end())
	{
		Entry.Name = Static->second.Name;
		Entry.Module = Static->second.Initializer();
	}
	else
	{
		Entry.LibraryPath = Impl->FindLibrary(Key, Entry.Name);
		if (Entry.LibraryPath.empty())
		{
			OutFailureReason = EModuleLoadResult::FileNotFound;
			UE_CLOG(bLogFailures, LogModuleManager, Warning, TEXT("No module named %s"), *InModuleName.ToString());
			return nullptr;
		}
		Entry.Library = dlopen(Entry.LibraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
		if (Entry.Library == nullptr)
		{
			OutFailureReason = EModuleLoadResult::CouldNotBeLoadedByOS;
			const char* Error = dlerror();
			UE_LOG(LogModuleManager, Warning, TEXT("Module %s could not be loaded: %s"), *InModuleName.ToString(),
				*UE::Host::Platform::Utf8ToFString(Error ? Error : ""));
			return nullptr;
		}
		const auto Initialize = reinterpret_cast<FInitializeModuleFunctionPtr>(dlsym(Entry.Library, "InitializeModule"));
		Entry.Module = Initialize ? Initialize() : nullptr;
	}
	if (Entry.Module == nullptr)
	{
		OutFailureReason = EModuleLoadResult::FailedToInitialize;
		UE_LOG(LogModuleManager, Warning, TEXT("Module %s has no module object"), *InModuleName.ToString());
		if (Entry.Library)
		{
			dlclose(Entry.Library);
		}
		return nullptr;
	}

	// Listed before StartupModule, as the engine does, so that the module can look itself up while starting.
	IModuleInterface* Module = Entry.Module;
	Impl->Loaded.push_back(Entry);
	Module->StartupModule();
	OutFailureReason = EModuleLoadResult::Success;
	return Module;
}

IModuleInterface* FModuleManager::GetModule(const FName InModuleName)
{
	std::lock_guard<std::recursive_mutex> Lock(Impl->Mutex);
	const FImpl::FLoadedModule* Entry = Impl->FindLoaded(FImpl::KeyOf(InModuleName));
	return Entry ? Entry->Module : nullptr;
}

bool FModuleManager::IsModuleLoaded(const FName InModuleName) const
{
	std::lock_guard<std::recursive_mutex> Lock(Impl->Mutex);
	return Impl->FindLoaded(FImpl::KeyOf(InModuleName)) != nullptr;
}

bool FModuleManager::ModuleExists(const TCHAR* ModuleName) const
{
	if (ModuleName == nullptr || *ModuleName == TEXT('\0'))
	{
		return false;
	}
	std::lock_guard<std::recursive_mutex> Lock(Impl->Mutex);
	const std::u16string Key = ToLowerAscii(View(ModuleName));
	if (Impl->StaticModules.count(Key) != 0 || Impl->FindLoaded(Key) != nullptr)
	{
		return true;
	}
	return Impl->KnownModules().count(Key) != 0;
}

void FModuleManager::FindModules(const TCHAR* WildcardWithoutExtension, TArray<FName>& OutModules) const
{
	std::lock_guard<std::recursive_mutex> Lock(Impl->Mutex);
	const std::u16string Pattern = ToLowerAscii(View(WildcardWithoutExtension ? WildcardWithoutExtension : TEXT("*")));
	for (const auto& [Key, Name] : Impl->KnownModules())
	{
		if (MatchesWildcard(Key, Pattern))
		{
			OutModules.Add(FName(*ToFString(Name)));
		}
	}
}

int32 FModuleManager::GetModuleCount() const
{
	std::lock_guard<std::recursive_mutex> Lock(Impl->Mutex);
	return static_cast<int32>(Impl->Loaded.size());
}

bool FModuleManager::UnloadModule(const FName InModuleName, bool /*bIsShutdown*/)
{
	std::lock_guard<std::recursive_mutex> Lock(Impl->Mutex);
	const std::u16string Key = FImpl::KeyOf(InModuleName);
	for (auto It = Impl->Loaded.begin(); It != Impl->Loaded.end(); ++It)
	{
		if (It->Key != Key)
		{
			continue;
		}
		FImpl::FLoadedModule Entry = *It;
		Impl->Loaded.erase(It);
		if (Entry.Module)
		{
			Entry.Module->PreUnloadCallback();
		}
		Impl->ShutDown(Entry);
		if (Entry.Library)
		{
			dlclose(Entry.Library);
		}
		return true;
	}
	return false;
}

void FModuleManager::UnloadModulesAtShutdown()
{
	std::lock_guard<std::recursive_mutex> Lock(Impl->Mutex);
	for (auto It = Impl->Loaded.rbegin(); It != Impl->Loaded.rend(); ++It)
	{
		if (It->Module)
		{
			It->Module->PreUnloadCallback();
		}
	}
	std::vector<void*> Libraries;
	while (!Impl->Loaded.empty())
	{
		// Off the list first: while it shuts down, the module no longer counts as loaded, the others still do.
		FImpl::FLoadedModule Entry = Impl->Loaded.back();
		Impl->Loaded.pop_back();
		Impl->ShutDown(Entry);
		if (Entry.Library)
		{
			Libraries.push_back(Entry.Library);
		}
	}
	for (void* Library : Libraries)
	{
		dlclose(Library);
	}
}

void FModuleManager::AddBinariesDirectory(const TCHAR* InDirectory, bool bIsGameDirectory)
{
	if (InDirectory == nullptr || *InDirectory == TEXT('\0'))
	{
		return;
	}
	FString Directory = FPaths::ConvertRelativePathToFull(FString(InDirectory));
	FPaths::NormalizeDirectoryName(Directory);
	std::lock_guard<std::recursive_mutex> Lock(Impl->Mutex);
	const std::string Native = ToNative(Directory);
	for (const FImpl::FBinariesDirectory& Existing : Impl->Directories)
	{
		if (Existing.Path == Native)
		{
			return;
		}
	}
	Impl->Directories.push_back(FImpl::FBinariesDirectory{ Native, bIsGameDirectory });
}

FString FModuleManager::GetModuleFilename(FName ModuleName) const
{
	std::lock_guard<std::recursive_mutex> Lock(Impl->Mutex);
	const std::u16string Key = FImpl::KeyOf(ModuleName);
	if (const FImpl::FLoadedModule* Entry = Impl->FindLoaded(Key))
	{
		return UE::Host::Platform::Utf8ToFString(Entry->LibraryPath);
	}
	return UE::Host::Platform::Utf8ToFString(Impl->FindLibrary(Key, std::u16string(View(ModuleName.ToString()))));
}
