#pragma once

// windows.h, included the engine's way: without the min/max macros and the rarely used parts, keeping the
// engine's own TEXT and FORCEINLINE, and without the Win32 A/W macros that would rename engine functions of the
// same name (IPlatformFile::CopyFile, FPlatformMisc::GetEnvironmentVariable, FPlatformAtomics::InterlockedAdd...).
// Only Windows code includes it; the Linux host has no windows.h.
#include "CoreTypes.h"

#if !PLATFORM_WINDOWS
#error "Windows/WindowsHWrapper.h is for Windows code only: include it under #if PLATFORM_WINDOWS"
#endif

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

#pragma push_macro("TEXT")
#pragma push_macro("FORCEINLINE")
#undef TEXT
#undef FORCEINLINE

#include <windows.h>

#undef TEXT
#undef FORCEINLINE
#pragma pop_macro("TEXT")
#pragma pop_macro("FORCEINLINE")

#undef CopyFile
#undef MoveFile
#undef DeleteFile
#undef CreateDirectory
#undef GetCurrentTime
#undef GetEnvironmentVariable
#undef GetCommandLine
#undef GetObject
#undef GetMessage
#undef SendMessage
#undef LoadString
#undef DrawText
#undef GetClassName
#undef FindWindow
#undef UpdateResource
#undef PlaySound
#undef CreateDesktop
#undef InterlockedIncrement
#undef InterlockedDecrement
#undef InterlockedAdd
#undef InterlockedAnd
#undef InterlockedOr
#undef InterlockedExchange
#undef InterlockedCompareExchange
#undef InterlockedCompareExchangePointer
