#pragma once

#include "CoreMinimal.h"

// Host-only: the engine sets its config up during start-up; the host does it once the project is known.
namespace UE::Host
{
	/**
	 * Makes GConfig and the G*Ini file names for the project set with FPaths::SetProjectFilePath, registers the
	 * reflected types of the modules loaded so far, and (re)loads the config values of every class default object
	 * of a config class. Call again after the project or its ini files changed.
	 */
	void InitConfigSystem();
}
