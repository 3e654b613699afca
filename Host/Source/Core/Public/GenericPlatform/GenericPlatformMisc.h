/*
 * Declares the host's environment, error, OS, CPU and locale queries, and the message-box choice
 * enums. The members defined inline return constants for Linux, such as the "/" separator and a
 * 4096 path limit.
 */
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"

namespace EAppMsgType
{
	/* Each value is set explicitly, so callers may store or compare them as plain numbers. */
	enum Type
	{
		Ok = 0,
		YesNo = 1,
		OkCancel = 2,
		YesNoCancel = 3,
		CancelRetryContinue = 4,
		YesNoYesAllNoAll = 5,
		YesNoYesAllNoAllCancel = 6,
		YesNoYesAll = 7
	};
}

namespace EAppReturnType
{
	/* These names have no explicit values, so No is 0, Yes is 1, and so on up to Continue at 7;
	   inserting a name renumbers every name after it. */
	enum Type
	{
		No,
		Yes,
		YesAll,
		NoAll,
		Cancel,
		Ok,
		Retry,
		Continue
	};
}

/** Environment, OS and hardware facts. */
struct FGenericPlatformMisc
{
	/** "" when unset. */
	static FString GetEnvironmentVariable(const TCHAR* VariableName);
	static void SetEnvironmentVar(const TCHAR* VariableName, const TCHAR* Value);
	/** The calling thread's last OS error (errno). */
	static uint32 GetLastError();
	static void SetLastError(uint32 ErrorCode);
	static const TCHAR* GetSystemErrorMessage(TCHAR* OutBuffer, int32 BufferCount, int32 Error);
	static bool GetDiskTotalAndFreeSpace(const FString& InPath, uint64& TotalNumberOfBytes, uint64& NumberOfFreeBytes);

	/** The kernel release, e.g. "6.1.0-18-amd64". */
	static FString GetOSVersion();
	/** The distribution's name and the kernel release. */
	static void GetOSVersions(FString& OutOSVersionLabel, FString& OutOSSubVersionLabel);
	static FString GetCPUVendor();
	static FString GetCPUBrand();
	static int32 NumberOfCores();
	static int32 NumberOfCoresIncludingHyperthreads();
	static int32 NumberOfWorkerThreadsToSpawn();
	/** "en_US"-style, from the environment's locale. */
	static FString GetDefaultLocale();
	static FString GetDefaultLanguage();
	static const TCHAR* GetUBTPlatform() { return TEXT("Linux"); }
	static const TCHAR* GetPlatformFeaturesModuleName() { return nullptr; }
	/* A constant, not asked of the file system; 4096 matches the usual Linux PATH_MAX. */
	static int32 GetMaxPathLength() { return 4096; }
	static const TCHAR* GetDefaultPathSeparator() { return TEXT("/"); }
	static const TCHAR* GetLineTerminator() { return LINE_TERMINATOR; }

	static void LowLevelOutputDebugString(const TCHAR* Message);
	static bool IsDebuggerPresent();
};
