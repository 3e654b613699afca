#include "CoreGlobals.h"

#include <atomic>

uint32 GGameThreadId = 0;
bool GIsGameThreadIdInitialized = false;
bool GIsEditor = true;
bool GIsRunningUnattendedScript = false;
bool GIsAutomationTesting = false;
bool GIsCriticalError = false;
uint64 GFrameCounter = 0;

namespace
{
	std::atomic<bool> bEngineExitRequested{false};
}

bool IsRunningCommandlet()
{
	return false;
}

bool IsEngineExitRequested()
{
	return bEngineExitRequested.load();
}

void RequestEngineExit(const TCHAR* ReasonString)
{
	(void)ReasonString;
	bEngineExitRequested.store(true);
}
