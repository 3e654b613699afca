#include "Platform/VelumoPlatform.h"

#include "HAL/PlatformMisc.h"
#include "HAL/PlatformProcess.h"
#include "Misc/Paths.h"

namespace
{
	FString GetPerUserDataDirectory()
	{
#if PLATFORM_LINUX
		// Downloads are data, not settings: the XDG base-directory rules keep them out of ~/.config, and a
		// relative XDG_DATA_HOME is invalid and ignored.
		const FString DataHome = FPlatformMisc::GetEnvironmentVariable(TEXT("XDG_DATA_HOME"));
		if (!DataHome.IsEmpty() && !FPaths::IsRelative(DataHome))
		{
			return DataHome;
		}
		return FPaths::Combine(FPlatformProcess::UserHomeDir(), TEXT(".local"), TEXT("share"));
#else
		return FPlatformProcess::UserSettingsDir();
#endif
	}
}

FString FVelumoPlatform::GetDefaultDownloadDirectory()
{
	return FPaths::Combine(GetPerUserDataDirectory(), TEXT("Velumo"), TEXT("Downloads"));
}

void FVelumoPlatform::LaunchUrl(const FString& Url)
{
	FPlatformProcess::LaunchURL(*Url, nullptr, nullptr);
}
