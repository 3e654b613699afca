#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"
#include "Misc/Guid.h"

enum class EBuildConfiguration : uint8
{
	Unknown,
	Debug,
	DebugGame,
	Development,
	Shipping,
	Test
};

/** Facts about the running application. The host editor is a development editor that runs unattended. */
class FApp
{
public:
	/** The project's name: the base name of the project file unless set otherwise; "" without a project. */
	static const TCHAR* GetProjectName();
	static void SetProjectName(const TCHAR* InProjectName);
	static bool HasProjectName();
	static FString GetName();
	static const TCHAR* GetBranchName();
	static const TCHAR* GetBuildVersion();
	static int32 GetEngineIsPromotedBuild();
	static FString GetEpicProductIdentifier();
	static EBuildConfiguration GetBuildConfiguration();
	static FString GetBuildDate();
	static FGuid GetInstanceId();
	static FGuid GetSessionId();
	static FString GetInstanceName();

	static bool IsGame();
	static bool IsEditor();
	static bool IsInstalled();
	static bool IsEngineInstalled();
	/** No one is there to answer dialogs: they return their defaults (or answers the host's tests scripted). */
	static bool IsUnattended();
	static void SetUnattended(bool bInUnattended);
	static bool CanEverRender();
	static bool IsBenchmarking() { return false; }
	static bool UseFixedTimeStep() { return false; }

	static double GetCurrentTime();
	static void SetCurrentTime(double Seconds);
	static double GetLastTime();
	static double GetDeltaTime();
	static void SetDeltaTime(double Seconds);
};
