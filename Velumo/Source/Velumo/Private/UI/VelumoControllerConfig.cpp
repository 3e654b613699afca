#include "UI/VelumoControllerConfig.h"

#include "Platform/VelumoPlatform.h"
#include "VelumoSettings.h"

#include "Interfaces/IPluginManager.h"
#include "Misc/Paths.h"
#include "UObject/Class.h"

namespace
{
	/** Work folders, the update cache and self-updates stay beside the default downloads, outside any project. */
	FString DataPath(const TCHAR* Name)
	{
		return FPaths::Combine(FPaths::GetPath(FVelumoPlatform::GetDefaultDownloadDirectory()), Name);
	}
}

FVelumoControllerConfig FVelumoControllerConfig::FromSettings()
{
	const UVelumoSettings* Settings = GetDefault<UVelumoSettings>();

	FVelumoControllerConfig Config;
	Config.SiteBaseUrl = Settings->SiteBaseUrl;
	Config.PortalBaseUrl = Settings->PortalBaseUrl;
	Config.ProjectDir = FPaths::ConvertRelativePathToFull(FPaths::ProjectDir());
	// A configured folder is made absolute by the download manager, which owns it.
	Config.DownloadDirectory = Settings->DownloadDirectory.IsEmpty()
		? FVelumoPlatform::GetDefaultDownloadDirectory()
		: Settings->DownloadDirectory;
	Config.StateDir = DataPath(TEXT("s"));
	Config.UpdateCheckFile = DataPath(TEXT("update-check.json"));
	Config.bKeepArchives = Settings->bKeepArchives;
	Config.UpdateDir = DataPath(TEXT("Update"));

	if (const TSharedPtr<IPlugin> Plugin = IPluginManager::Get().FindPlugin(TEXT("Velumo")))
	{
		Config.PluginVersion = Plugin->GetDescriptor().VersionName;
		Config.PluginDir = FPaths::ConvertRelativePathToFull(Plugin->GetBaseDir());
	}
	return Config;
}
