#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"

struct FGenericPlatformOutputDevices
{
	/** Absolute; the file may not exist yet (see UE::Host::OpenProjectLog). */
	static FString GetAbsoluteLogFilename();
};
