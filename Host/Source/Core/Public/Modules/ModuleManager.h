#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Containers/UnrealString.h"
#include "Misc/AssertionMacros.h"
#include "Modules/ModuleInterface.h"
#include "UObject/NameTypes.h"

#include <memory>

enum class EModuleLoadResult
{
	Success,
	FileNotFound,
	FileIncompatible,
	CouldNotBeLoadedByOS,
	FailedToInitialize
};

enum class ELoadModuleFlags
{
	None = 0x0,
	LogFailures = 1 << 0
};

/** The function a module library exports, or a statically linked module registers, to make its module object. */
typedef IModuleInterface* (*FInitializeModuleFunctionPtr)();

/**
 * Knows every module: those linked into the host library (registered by IMPLEMENT_MODULE at start-up) and
 * the "libUnrealEditor-<Name>.so" files in the binaries folders added with AddBinariesDirectory (or named by
 * an "UnrealEditor.modules" manifest there). Loads on demand; thread-safe.
 */
class FModuleManager
{
public:
	static FModuleManager& Get();

	FModuleManager(const FModuleManager&) = delete;
	FModuleManager& operator=(const FModuleManager&) = delete;

	/** Loads and starts the module if needed; nullptr when it does not exist or fails to start. */
	IModuleInterface* LoadModule(const FName InModuleName, ELoadModuleFlags InLoadModuleFlags = ELoadModuleFlags::None);
	IModuleInterface& LoadModuleChecked(const FName InModuleName);
	IModuleInterface* LoadModuleWithFailureReason(const FName InModuleName, EModuleLoadResult& OutFailureReason,
		ELoadModuleFlags InLoadModuleFlags = ELoadModuleFlags::None);
	/** The loaded module, or nullptr. Never loads. */
	IModuleInterface* GetModule(const FName InModuleName);
	bool IsModuleLoaded(const FName InModuleName) const;
	/** A module that could be loaded: linked in, or a library or manifest entry in a binaries folder. */
	bool ModuleExists(const TCHAR* ModuleName) const;
	/** Names of the known modules that match the wildcard ('*', '?'), loaded or not. */
	void FindModules(const TCHAR* WildcardWithoutExtension, TArray<FName>& OutModules) const;
	int32 GetModuleCount() const;
	bool UnloadModule(const FName InModuleName, bool bIsShutdown = false);
	/** PreUnloadCallback for all, then ShutdownModule and deletion in reverse load order; libraries are closed last. */
	void UnloadModulesAtShutdown();
	void AddBinariesDirectory(const TCHAR* InDirectory, bool bIsGameDirectory);
	FString GetModuleFilename(FName ModuleName) const;

	/** For IMPLEMENT_MODULE in the host library; may run before main. */
	void RegisterStaticallyLinkedModule(const TCHAR* InModuleName, FInitializeModuleFunctionPtr InInitializer);

	template <typename TModuleInterface>
	static TModuleInterface& GetModuleChecked(const FName ModuleName)
	{
		IModuleInterface* Module = Get().GetModule(ModuleName);
		checkf(Module != nullptr, TEXT("Module is not loaded"));
		return static_cast<TModuleInterface&>(*Module);
	}

	template <typename TModuleInterface>
	static TModuleInterface* GetModulePtr(const FName ModuleName)
	{
		return static_cast<TModuleInterface*>(Get().GetModule(ModuleName));
	}

	template <typename TModuleInterface>
	static TModuleInterface& LoadModuleChecked(const FName InModuleName)
	{
		return static_cast<TModuleInterface&>(Get().LoadModuleChecked(InModuleName));
	}

	template <typename TModuleInterface>
	static TModuleInterface* LoadModulePtr(const FName InModuleName)
	{
		return static_cast<TModuleInterface*>(Get().LoadModule(InModuleName));
	}

	~FModuleManager();

private:
	FModuleManager();

	struct FImpl;
	std::unique_ptr<FImpl> Impl;
};

/** A module with nothing to do. */
class FDefaultModuleImpl : public IModuleInterface
{
};

class FDefaultGameModuleImpl : public FDefaultModuleImpl
{
public:
	virtual bool IsGameModule() const override { return true; }
};

namespace UE::Host
{
	/** Registers a module linked into the host library while static objects are built. */
	struct FStaticallyLinkedModuleRegistrant
	{
		FStaticallyLinkedModuleRegistrant(const TCHAR* InModuleName, FInitializeModuleFunctionPtr InInitializer)
		{
			FModuleManager::Get().RegisterStaticallyLinkedModule(InModuleName, InInitializer);
		}
	};
}

#if defined(UE_HOST_LIBRARY) && UE_HOST_LIBRARY
#define IMPLEMENT_MODULE(ModuleImplClass, ModuleName) \
	static ::UE::Host::FStaticallyLinkedModuleRegistrant ModuleRegistrant##ModuleName(TEXT(#ModuleName), \
		[]() -> IModuleInterface* { return new ModuleImplClass(); }); \
	extern "C" void IMPLEMENT_MODULE_##ModuleName() {}
#else
#define IMPLEMENT_MODULE(ModuleImplClass, ModuleName) \
	extern "C" DLLEXPORT IModuleInterface* InitializeModule() \
	{ \
		return new ModuleImplClass(); \
	} \
	extern "C" void IMPLEMENT_MODULE_##ModuleName() {}
#endif

#define IMPLEMENT_GAME_MODULE(ModuleImplClass, ModuleName) IMPLEMENT_MODULE(ModuleImplClass, ModuleName)
#define IMPLEMENT_PRIMARY_GAME_MODULE(ModuleImplClass, ModuleName, GameName) IMPLEMENT_MODULE(ModuleImplClass, ModuleName)
