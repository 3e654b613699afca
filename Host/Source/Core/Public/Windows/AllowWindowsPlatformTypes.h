// No include guard: every Allow is closed by its own Hide, and the pair may appear many times in a file.

// Opens a block of Windows or third-party headers that use the Windows type names (INT, UINT, DWORD, FLOAT) and
// TRUE/FALSE. The block ends with Windows/HideWindowsPlatformTypes.h; blocks do not nest.
#include "Windows/WindowsHWrapper.h"

#ifdef WINDOWS_PLATFORM_TYPES_GUARD
#error "Windows/AllowWindowsPlatformTypes.h: blocks do not nest; close the open one with HideWindowsPlatformTypes.h"
#endif
#define WINDOWS_PLATFORM_TYPES_GUARD

// The global Windows types, even inside a namespace that declares names of its own.
#define INT ::INT
#define UINT ::UINT
#define DWORD ::DWORD
#define FLOAT ::FLOAT

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
