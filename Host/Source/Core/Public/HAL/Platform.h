#pragma once

// Basic types and platform switches of the Linux host.
#include <cstddef>
#include <cstdint>

typedef std::uint8_t uint8;
typedef std::uint16_t uint16;
typedef std::uint32_t uint32;
typedef std::uint64_t uint64;
typedef std::int8_t int8;
typedef std::int16_t int16;
typedef std::int32_t int32;
typedef std::int64_t int64;
typedef std::size_t SIZE_T;
typedef std::ptrdiff_t SSIZE_T;
typedef std::uintptr_t UPTRINT;
typedef std::intptr_t PTRINT;

// The host runs on Linux. The same headers also serve the compile-only check of the plugin's Windows code,
// which defines PLATFORM_WINDOWS=1 and PLATFORM_LINUX=0 and compiles against the real Windows headers.
#ifndef PLATFORM_LINUX
#define PLATFORM_LINUX 1
#endif
#ifndef PLATFORM_WINDOWS
#define PLATFORM_WINDOWS 0
#endif
#define PLATFORM_MAC 0
#define PLATFORM_UNIX PLATFORM_LINUX

typedef char ANSICHAR;
typedef char16_t UTF16CHAR;
typedef char UTF8CHAR;
typedef decltype(nullptr) TYPE_OF_NULLPTR;

#if PLATFORM_WINDOWS
// As in the engine on Windows: TCHAR is wchar_t (two bytes there), the type of every wide Windows call.
typedef wchar_t WIDECHAR;
#define TEXT_PASTE(x) L ## x
#else
typedef char16_t WIDECHAR;
#define TEXT_PASTE(x) u ## x
#endif
typedef WIDECHAR TCHAR;
#define TEXT(x) TEXT_PASTE(x)
static_assert(sizeof(TCHAR) == 2, "TCHAR is UTF-16 on the platforms the plugin ships for");

#define PLATFORM_64BITS 1
#define PLATFORM_LITTLE_ENDIAN 1

#define WITH_EDITOR 1
#define WITH_EDITORONLY_DATA 1
#define UE_BUILD_SHIPPING 0
#define UE_BUILD_DEBUG 0
#define UE_BUILD_DEVELOPMENT 1
#define WITH_DEV_AUTOMATION_TESTS 1
#define WITH_AUTOMATION_TESTS 1

#define FORCEINLINE inline __attribute__((always_inline))
#define FORCENOINLINE __attribute__((noinline))
#if PLATFORM_WINDOWS
#define DLLEXPORT __declspec(dllexport)
#define DLLIMPORT __declspec(dllimport)
#else
#define DLLEXPORT __attribute__((visibility("default")))
#define DLLIMPORT __attribute__((visibility("default")))
#endif

#define CORE_API
#define COREUOBJECT_API
#define JSON_API
#define HTTP_API
#define SOCKETS_API
#define HTTPSERVER_API
#define PROJECTS_API
#define ENGINE_API
#define UNREALED_API
#define ASSETTOOLS_API
#define SLATE_API
#define SLATECORE_API
#define WEBBROWSER_API

#define THIRD_PARTY_INCLUDES_START _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wall\"") _Pragma("GCC diagnostic ignored \"-Wextra\"")
#define THIRD_PARTY_INCLUDES_END _Pragma("GCC diagnostic pop")

#define PRAGMA_DISABLE_DEPRECATION_WARNINGS _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wdeprecated-declarations\"")
#define PRAGMA_ENABLE_DEPRECATION_WARNINGS _Pragma("GCC diagnostic pop")

#define UE_ARRAY_COUNT(Array) (sizeof(Array) / sizeof((Array)[0]))
#define UE_ARRAY_COUNT_TYPE(Array) UE_ARRAY_COUNT(Array)
#define ARRAY_COUNT(Array) UE_ARRAY_COUNT(Array)

#define LINE_TERMINATOR TEXT("\n")
#define LINE_TERMINATOR_ANSI "\n"

enum { INDEX_NONE = -1 };
enum ENoInit { NoInit };
enum EForceInit { ForceInit, ForceInitToZero };
