#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"

/** A started child process. Copies refer to the same child; CloseProc releases it. */
struct FProcHandle
{
	FProcHandle() = default;
	explicit FProcHandle(int32 InProcessId)
		: ProcessId(InProcessId)
	{
	}

	bool IsValid() const { return ProcessId > 0 || bRecordedOnly; }
	void Reset()
	{
		ProcessId = -1;
		bRecordedOnly = false;
	}
	int32 GetProcessId() const { return ProcessId; }

	int32 ProcessId = -1;
	/** A launch that the host only recorded (see HostSupport/HostProcess.h); it never runs. */
	bool bRecordedOnly = false;
};

namespace ELaunchVerb
{
	enum Type
	{
		Open,
		Edit
	};
}

/** Processes, well-known folders and shared libraries. Linux versions; no call goes through a shell. */
struct FGenericPlatformProcess
{
	/** Opens the address in the desktop's browser (xdg-open as a detached child) and returns at once. */
	static void LaunchURL(const TCHAR* URL, const TCHAR* Parms, FString* Error);
	static bool CanLaunchURL(const TCHAR* URL);
	static bool LaunchFileInDefaultExternalApplication(const TCHAR* FileName, const TCHAR* Parms = nullptr, ELaunchVerb::Type Verb = ELaunchVerb::Open,
		bool bPromptToOpenOnFailure = true);
	static void ExploreFolder(const TCHAR* FilePath);

	/**
	 * Starts URL (a program) with Parms split into arguments as a shell would split them (quotes group), but with no shell.
	 * Pipes are not supported on the host. Invalid handle on failure.
	 */
	static FProcHandle CreateProc(const TCHAR* URL, const TCHAR* Parms, bool bLaunchDetached, bool bLaunchHidden, bool bLaunchReallyHidden,
		uint32* OutProcessID, int32 PriorityModifier, const TCHAR* OptionalWorkingDirectory, void* PipeWriteChild, void* PipeReadChild = nullptr);
	static bool IsProcRunning(FProcHandle& ProcessHandle);
	static void WaitForProc(FProcHandle& ProcessHandle);
	static bool GetProcReturnCode(FProcHandle& ProcHandle, int32* ReturnCode);
	static void CloseProc(FProcHandle& ProcessHandle);
	static void TerminateProc(FProcHandle& ProcessHandle, bool KillTree = false);
	static bool IsApplicationRunning(uint32 ProcessId);
	/** Runs the program to its end and returns what it printed. False when it could not be started. */
	static bool ExecProcess(const TCHAR* URL, const TCHAR* Params, int32* OutReturnCode, FString* OutStdOut, FString* OutStdErr,
		const TCHAR* OptionalWorkingDirectory = nullptr, bool bShouldEndWithParentProcess = false);

	static uint32 GetCurrentProcessId();
	static uint32 GetCurrentCoreNumber();
	/** 0 gives up the rest of the time slice. */
	static void Sleep(float Seconds);
	static void SleepNoStats(float Seconds);

	/** The folder of the running executable, ending with '/'. */
	static const TCHAR* BaseDir();
	static const TCHAR* ExecutablePath();
	static const TCHAR* ExecutableName(bool bRemoveExtension = true);
	/** $HOME/Documents/ */
	static const TCHAR* UserDir();
	/** $XDG_CONFIG_HOME/ or $HOME/.config/ (the Windows editor uses %LOCALAPPDATA%). */
	static const TCHAR* UserSettingsDir();
	static const TCHAR* UserHomeDir();
	static const TCHAR* UserTempDir();
	/** UserSettingsDir()/Epic/ */
	static const TCHAR* ApplicationSettingsDir();
	static const TCHAR* ComputerName();
	static const TCHAR* UserName(bool bOnlyAlphaNumeric = true);
	/** "Linux" on the host; "Win64" in the Windows editor. */
	static const TCHAR* GetBinariesSubdirectory();
	static const FString GetModulesDirectory();
	static const TCHAR* GetModulePrefix();
	static const TCHAR* GetModuleExtension();

	static void* GetDllHandle(const TCHAR* Filename);
	static void FreeDllHandle(void* DllHandle);
	static void* GetDllExport(void* DllHandle, const TCHAR* ProcName);
};
