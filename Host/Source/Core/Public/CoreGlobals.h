#pragma once

#include "CoreTypes.h"

class FOutputDeviceError;
class FFeedbackContext;

/** True on the game thread. Until the host names its game thread every thread counts as it, as in the engine. */
CORE_API bool IsInGameThread();

extern CORE_API uint32 GGameThreadId;
extern CORE_API bool GIsGameThreadIdInitialized;

/** The host is the editor. */
extern CORE_API bool GIsEditor;
extern CORE_API bool GIsRunningUnattendedScript;
extern CORE_API bool GIsAutomationTesting;
extern CORE_API bool GIsCriticalError;
extern CORE_API uint64 GFrameCounter;

/** The host never runs commandlets. */
CORE_API bool IsRunningCommandlet();

CORE_API bool IsEngineExitRequested();
CORE_API void RequestEngineExit(const TCHAR* ReasonString);

// Owned by the logging side of Core, which defines them.
extern CORE_API FOutputDeviceError* GError;
extern CORE_API FFeedbackContext* GWarn;
