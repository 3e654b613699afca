#pragma once

#include "CoreMinimal.h"

class IVelumoSecretStore;

/** What a controller is made from; the controller keeps its own copy. */
struct FVelumoControllerConfig
{
	FString SiteBaseUrl;
	/** The page shown in the tab. */
	FString PortalBaseUrl;
	/** Absolute. */
	FString ProjectDir;
	FString DownloadDirectory;
	/** The root of the per-download work folders for extracting and staging. */
	FString StateDir;
	FString PluginVersion;
	/** The cached answer of the update check. */
	FString UpdateCheckFile;
	/** When set, the engine version the update check asks for in place of the running one. */
	FString EngineVersionOverride;
	/** The plugin's own folder, absolute; empty when the plugin manager does not know it. */
	FString PluginDir;
	/** Where self-updates are downloaded and staged. */
	FString UpdateDir;
	bool bKeepArchives = false;
	/** Empty: the controller uses the system's credential store. */
	TSharedPtr<IVelumoSecretStore> SecretStore;
	/** Empty: the controller opens addresses in the system browser. */
	TFunction<void(const FString&)> OpenUrl;

	/** The record the editor module makes from the user's settings, the open project and the plugin. */
	static FVelumoControllerConfig FromSettings();
};
