#include "UnrealEdMisc.h"

#include "CoreGlobals.h"
#include "HostSupport/HostEditorRestart.h"
#include "Logging/LogMacros.h"

#include <mutex>

DEFINE_LOG_CATEGORY_STATIC(LogUnrealEdMisc, Log, All);

namespace
{
	struct FRestartState
	{
		std::mutex Mutex;
		TArray<UE::Host::FEditorRestartRequest> Requests;
		bool bExits = false;
	};

	FRestartState& State()
	{
		static FRestartState* Instance = new FRestartState();
		return *Instance;
	}
}

FUnrealEdMisc& FUnrealEdMisc::Get()
{
	static FUnrealEdMisc* Instance = new FUnrealEdMisc();
	return *Instance;
}

void FUnrealEdMisc::RestartEditor(bool bWarn, const TOptional<FString>& NewCommandLine)
{
	UE::Host::FEditorRestartRequest Request;
	Request.bWarn = bWarn;
	Request.bHasCommandLine = NewCommandLine.IsSet();
	Request.CommandLine = NewCommandLine.IsSet() ? NewCommandLine.GetValue() : FString();
	bool bExits = false;
	{
		FRestartState& Restart = State();
		std::lock_guard<std::mutex> Lock(Restart.Mutex);
		Restart.Requests.Add(Request);
		bExits = Restart.bExits;
	}
	UE_LOG(LogUnrealEdMisc, Display, TEXT("Editor restart requested (warn=%d)%s%s"), bWarn ? 1 : 0,
		Request.bHasCommandLine ? TEXT(" with command line: ") : TEXT(""), *Request.CommandLine);
	if (bExits)
	{
		RequestEngineExit(TEXT("Editor restart"));
	}
}

namespace UE::Host
{
	TArray<FEditorRestartRequest> TakeEditorRestartRequests()
	{
		FRestartState& Restart = State();
		std::lock_guard<std::mutex> Lock(Restart.Mutex);
		TArray<FEditorRestartRequest> Result = MoveTemp(Restart.Requests);
		Restart.Requests.Empty();
		return Result;
	}

	void SetEditorRestartExits(bool bExits)
	{
		FRestartState& Restart = State();
		std::lock_guard<std::mutex> Lock(Restart.Mutex);
		Restart.bExits = bExits;
	}
}
