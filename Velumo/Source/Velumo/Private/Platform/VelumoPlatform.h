#pragma once

#include "CoreMinimal.h"

/** The two platform services the plugin needs beyond the engine's own. Game thread. */
class FVelumoPlatform
{
public:
	/**
	 * Where downloads go unless the settings name a folder: per user, outside every project. Windows:
	 * %LOCALAPPDATA%\Velumo\Downloads; Linux: $XDG_DATA_HOME/Velumo/Downloads (~/.local/share when unset).
	 */
	static FString GetDefaultDownloadDirectory();

	/** Opens the address in the system browser; returns at once. */
	static void LaunchUrl(const FString& Url);
};
