#include "Misc/App.h"

#include "HostSupport/HostPlatformStrings.h"
#include "Misc/EngineVersion.h"
#include "Misc/Paths.h"

#include <atomic>
#include <mutex>

#include <unistd.h>

namespace
{
	struct FAppState
	{
		std::mutex Mutex;
		FString ExplicitProjectName;
		FString ProjectFileForName;
		FString ProjectName;
		std::atomic<bool> bUnattended{ true };
		std::atomic<double> CurrentTime{ 0.0 };
		std::atomic<double> LastTime{ 0.0 };
		std::atomic<double> DeltaTime{ 1.0 / 30.0 };
	};

	FAppState& GetAppState()
	{
		static FAppState* State = new FAppState();
		return *State;
	}
}

const TCHAR* FApp::GetProjectName()
{
	FAppState& State = GetAppState();
	const FString ProjectFile = FPaths::GetProjectFilePath();
	std::lock_guard<std::mutex> Lock(State.Mutex);
	if (!State.ExplicitProjectName.IsEmpty())
	{
		return *State.ExplicitProjectName;
	}
	if (!ProjectFile.Equals(State.ProjectFileForName))
	{
		// The pointer handed out stays valid until the project changes, like the engine's name buffer.
		State.ProjectFileForName = ProjectFile;
		State.ProjectName = ProjectFile.IsEmpty() ? FString() : FPaths::GetBaseFilename(ProjectFile);
	}
	return *State.ProjectName;
}

void FApp::SetProjectName(const TCHAR* InProjectName)
{
	FAppState& State = GetAppState();
	std::lock_guard<std::mutex> Lock(State.Mutex);
	State.ExplicitProjectName = FString(InProjectName ? InProjectName : TEXT(""));
}

bool FApp::HasProjectName()
{
	return *GetProjectName() != TEXT('\0');
}

FString FApp::GetName()
{
	return FString(TEXT("UnrealEditor"));
}

const TCHAR* FApp::GetBranchName()
{
	static const FString Branch = FEngineVersion::Current().GetBranch();
	return *Branch;
}

const TCHAR* FApp::GetBuildVersion()
{
	static const FString Version = FEngineVersion::Current().GetBranch() + FString::Printf(TEXT("-CL-%u"), FEngineVersion::Current().GetChangelist());
	return *Version;
}

int32 FApp::GetEngineIsPromotedBuild()
{
	return 1;
}

FString FApp::GetEpicProductIdentifier()
{
	return FString(TEXT("UnrealEngine"));
}

EBuildConfiguration FApp::GetBuildConfiguration()
{
	return EBuildConfiguration::Development;
}

FString FApp::GetBuildDate()
{
	return FString(TEXT(__DATE__));
}

FGuid FApp::GetInstanceId()
{
	static const FGuid InstanceId = FGuid::NewGuid();
	return InstanceId;
}

FGuid FApp::GetSessionId()
{
	static const FGuid SessionId = FGuid::NewGuid();
	return SessionId;
}

FString FApp::GetInstanceName()
{
	return FString::Printf(TEXT("%s-%d"), *GetName(), static_cast<int32>(getpid()));
}

bool FApp::IsGame()
{
	return false;
}

bool FApp::IsEditor()
{
	return true;
}

bool FApp::IsInstalled()
{
	return false;
}

bool FApp::IsEngineInstalled()
{
	return true;
}

bool FApp::IsUnattended()
{
	return GetAppState().bUnattended.load();
}

void FApp::SetUnattended(bool bInUnattended)
{
	GetAppState().bUnattended.store(bInUnattended);
}

bool FApp::CanEverRender()
{
	return false;
}

double FApp::GetCurrentTime()
{
	return GetAppState().CurrentTime.load();
}

void FApp::SetCurrentTime(double Seconds)
{
	FAppState& State = GetAppState();
	State.LastTime.store(State.CurrentTime.load());
	State.CurrentTime.store(Seconds);
}

double FApp::GetLastTime()
{
	return GetAppState().LastTime.load();
}

double FApp::GetDeltaTime()
{
	return GetAppState().DeltaTime.load();
}

void FApp::SetDeltaTime(double Seconds)
{
	GetAppState().DeltaTime.store(Seconds);
}
