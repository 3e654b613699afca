#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"

// Host-only: the engine knows its own folder from where it was installed; the host is told.
namespace UE::Host
{
	/** FPaths::EngineDir() and everything below it follow Dir (made full, ending with '/'). */
	void SetEngineDir(const FString& Dir);
}
