#include "CoreGlobals.h"

#include "HostSupport/HostGameThread.h"

#include <atomic>

uint32 GGameThreadId = 0;
bool GIsGameThreadIdInitialized = false;
bool GIsEditor = true;
bool GIsRunningUnattendedScript = false;
bool GIsAutomationTesting = false;
bool GIsCriticalError = false;
// Written by the game thread only, but read by every thread that logs: both go through atomic_ref.
uint64 GFrameCounter = 0;
static_assert(alignof(uint64) >= std::atomic_ref<uint64>::required_alignment);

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

namespace UE::Host
{
	void AdvanceFrameCounter()
	{
		std::atomic_ref<uint64>(GFrameCounter).fetch_add(1, std::memory_order_relaxed);
	}

	uint64 ReadFrameCounter()
	{
		return std::atomic_ref<uint64>(GFrameCounter).load(std::memory_order_relaxed);
	}
}
