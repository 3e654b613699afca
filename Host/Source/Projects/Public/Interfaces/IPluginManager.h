#pragma once

#include "CoreMinimal.h"
#include "PluginDescriptor.h"

/** Where a plugin was found. */
enum class EPluginLoadedFrom
{
	Engine,
	Project
};

/** The kind of folder a plugin lives in. */
enum class EPluginType
{
	Engine,
	Enterprise,
	Project,
	External,
	Mod
};

/** One discovered plugin. Its enabled state is fixed when the plugin list is built (changes need a restart). */
class IPlugin
{
public:
	virtual ~IPlugin() = default;

	virtual const FString& GetName() const = 0;
	/** The descriptor's FriendlyName, or the name when it has none. */
	virtual const FString& GetFriendlyName() const = 0;
	/** Full path of the .uplugin file. */
	virtual const FString& GetDescriptorFileName() const = 0;
	/** Full path of the plugin's folder, without a trailing slash. */
	virtual FString GetBaseDir() const = 0;
	virtual FString GetContentDir() const = 0;
	/** "/<Name>/". */
	virtual FString GetMountedAssetPath() const = 0;
	virtual EPluginType GetType() const = 0;
	virtual bool IsEnabled() const = 0;
	virtual bool IsEnabledByDefault(bool bAllowEnginePluginsEnabledByDefault) const = 0;
	virtual bool IsMounted() const = 0;
	virtual bool IsHidden() const = 0;
	virtual bool CanContainContent() const = 0;
	virtual EPluginLoadedFrom GetLoadedFrom() const = 0;
	virtual const FPluginDescriptor& GetDescriptor() const = 0;
	/** Writes a new descriptor to the plugin's file and keeps it; false with a reason when the file was not written. */
	virtual bool UpdateDescriptor(const FPluginDescriptor& NewDescriptor, FText& OutFailReason) = 0;
};

/** Finds the plugins of the engine and of the open project. Game thread. */
class IPluginManager
{
public:
	virtual ~IPluginManager() = default;

	static IPluginManager& Get();

	/** Scans the plugin folders again; keeps the objects of plugins found before. */
	virtual void RefreshPluginsList() = 0;
	/** Adds a folder to scan besides the engine's and the project's Plugins folders. */
	virtual bool AddPluginSearchPath(const FString& ExtraDiscoveryPath, bool bRefresh = true) = 0;

	/** The discovered plugin of that name (ignoring case), enabled or not; null when there is none. */
	virtual TSharedPtr<IPlugin> FindPlugin(const FStringView Name) = 0;
	virtual TSharedPtr<IPlugin> FindPlugin(const ANSICHAR* Name) = 0;
	virtual TSharedPtr<IPlugin> FindEnabledPlugin(const FStringView Name) = 0;
	virtual TSharedPtr<IPlugin> FindEnabledPlugin(const ANSICHAR* Name) = 0;
	/** The plugin whose folder holds the given file or folder. */
	virtual TSharedPtr<IPlugin> FindPluginFromPath(const FString& PluginPath) = 0;

	/** Every plugin found, enabled or not: the engine's first, then the project's. */
	virtual TArray<TSharedRef<IPlugin>> GetDiscoveredPlugins() = 0;
	virtual TArray<TSharedRef<IPlugin>> GetEnabledPlugins() = 0;
	virtual TArray<TSharedRef<IPlugin>> GetEnabledPluginsWithContent() const = 0;
};
