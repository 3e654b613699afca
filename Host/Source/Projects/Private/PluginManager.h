/*
 * Declares the plugin object the manager hands out and the manager that discovers plugins and
 * tracks their enabled state. FPluginManager holds each FPlugin through a shared reference, keeps
 * the same object across refreshes and sets its flag through SetEnabled, while callers see it
 * through IPlugin.
 */
#pragma once

#include "CoreMinimal.h"
#include "Interfaces/IPluginManager.h"

/** A plugin found on disk: its descriptor, where it came from and whether this run enabled it. */
class FPlugin final : public IPlugin
{
public:
	FPlugin(const FString& InFileName, const FPluginDescriptor& InDescriptor, EPluginType InType);

	virtual const FString& GetName() const override { return Name; }
	virtual const FString& GetFriendlyName() const override;
	virtual const FString& GetDescriptorFileName() const override { return FileName; }
	virtual FString GetBaseDir() const override;
	virtual FString GetContentDir() const override;
	virtual FString GetMountedAssetPath() const override;
	virtual EPluginType GetType() const override { return Type; }
	virtual bool IsEnabled() const override { return bEnabled; }
	virtual bool IsEnabledByDefault(bool bAllowEnginePluginsEnabledByDefault) const override;
	/* Mounted simply reports the enabled flag. */
	virtual bool IsMounted() const override { return bEnabled; }
	virtual bool IsHidden() const override { return Descriptor.bIsHidden; }
	virtual bool CanContainContent() const override { return Descriptor.bCanContainContent; }
	virtual EPluginLoadedFrom GetLoadedFrom() const override;
	virtual const FPluginDescriptor& GetDescriptor() const override { return Descriptor; }
	virtual bool UpdateDescriptor(const FPluginDescriptor& NewDescriptor, FText& OutFailReason) override;

	/* Used by the constructor and by discovery, which refreshes an existing object in place;
	   bEnabled is left untouched. */
	void SetDescriptor(const FString& InFileName, const FPluginDescriptor& InDescriptor, EPluginType InType);
	void SetEnabled(bool bInEnabled) { bEnabled = bInEnabled; }

private:
	FString Name;
	FString FileName;
	FPluginDescriptor Descriptor;
	EPluginType Type;
	/* Starts false and is set again by ApplyEnabledStates on each refresh. */
	bool bEnabled = false;
};

/* Keeps the plugin list from the last refresh and the extra folders to scan; discovery runs once,
   on the first call to EnsureDiscovered, unless a refresh is asked for. */
class FPluginManager final : public IPluginManager
{
public:
	virtual void RefreshPluginsList() override;
	virtual bool AddPluginSearchPath(const FString& ExtraDiscoveryPath, bool bRefresh = true) override;
	virtual TSharedPtr<IPlugin> FindPlugin(const FStringView Name) override;
	virtual TSharedPtr<IPlugin> FindPlugin(const ANSICHAR* Name) override;
	virtual TSharedPtr<IPlugin> FindEnabledPlugin(const FStringView Name) override;
	virtual TSharedPtr<IPlugin> FindEnabledPlugin(const ANSICHAR* Name) override;
	virtual TSharedPtr<IPlugin> FindPluginFromPath(const FString& PluginPath) override;
	virtual TArray<TSharedRef<IPlugin>> GetDiscoveredPlugins() override;
	virtual TArray<TSharedRef<IPlugin>> GetEnabledPlugins() override;
	virtual TArray<TSharedRef<IPlugin>> GetEnabledPluginsWithContent() const override;

private:
	void EnsureDiscovered();
	TSharedPtr<FPlugin> FindByName(const FString& Name) const;
	void DiscoverIn(const FString& Directory, EPluginType Type, TArray<TSharedRef<FPlugin>>& OutPlugins);
	void ApplyEnabledStates();

	/* Held in discovery order, each name at most once ignoring case, since DiscoverIn replaces
	   same-named entries. */
	TArray<TSharedRef<FPlugin>> Plugins;
	/* Absolute paths, unique under IsSamePath, scanned last on each refresh. */
	TArray<FString> ExtraSearchPaths;
	/* Set at the start of RefreshPluginsList and never cleared. */
	bool bDiscovered = false;
};
