#include "Logging/LogMacros.h"

#include "CoreGlobals.h"
#include "HAL/PlatformFileManager.h"
#include "HAL/PlatformOutputDevices.h"
#include "HostSupport/HostGameThread.h"
#include "HostSupport/HostPlatformStrings.h"
#include "HostSupport/HostLog.h"
#include "Misc/App.h"
#include "Misc/DateTime.h"
#include "Misc/FeedbackContext.h"
#include "Misc/OutputDeviceError.h"
#include "Misc/OutputDeviceRedirector.h"
#include "Misc/Paths.h"
#include "UObject/NameTypes.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

DEFINE_LOG_CATEGORY(LogTemp);

namespace
{
	constexpr size_t MaxRecentLines = 1000;

	using FListener = TFunction<void(const UE::Host::FLogLine&)>;

	struct FLogState
	{
		std::mutex Mutex;
		/** Open for writing that lets readers in, as the engine's file output device holds its log. */
		std::unique_ptr<IFileHandle> LogFile;
		std::deque<UE::Host::FLogLine> Recent;
		std::map<int32, std::shared_ptr<FListener>> Listeners;
		int32 NextListenerId = 1;
		std::vector<FOutputDevice*> Devices;
		std::atomic<uint8> ConsoleVerbosity{ ELogVerbosity::Display };
	};

	/** Set while this thread hands a line to listeners and devices: what they log in turn is not handed back to them. */
	thread_local bool bDispatching = false;

	FLogState& GetLogState()
	{
		// Never destroyed: static objects log while the program shuts down.
		static FLogState* State = new FLogState();
		return *State;
	}

	void WriteAll(IFileHandle& File, const std::string& Bytes)
	{
		File.Write(reinterpret_cast<const uint8*>(Bytes.data()), static_cast<int64>(Bytes.size()));
	}

	FString FormatLine(const TCHAR* Category, ELogVerbosity::Type Verbosity, const FString& Message, uint64 Frame)
	{
		const FString Time = FDateTime::UtcNow().ToString(TEXT("%Y.%m.%d-%H.%M.%S:%s"));
		FString Line = FString::Printf(TEXT("[%s][%3d]"), *Time, static_cast<int32>(Frame % 1000));
		if (*Category != TEXT('\0'))
		{
			Line += Category;
			Line += TEXT(": ");
		}
		if (Verbosity != ELogVerbosity::Log)
		{
			Line += ToString(Verbosity);
			Line += TEXT(": ");
		}
		Line += Message;
		return Line;
	}

	void Dispatch(const TCHAR* Category, ELogVerbosity::Type Verbosity, const FString& Message)
	{
		FLogState& State = GetLogState();
		UE::Host::FLogLine Line;
		Line.Category = FString(Category);
		Line.Verbosity = static_cast<ELogVerbosity::Type>(Verbosity & ELogVerbosity::VerbosityMask);
		Line.Message = Message;
		Line.FormattedLine = FormatLine(Category, Line.Verbosity, Message, UE::Host::ReadFrameCounter());
		const std::string Bytes = UE::Host::Platform::ToNative(Line.FormattedLine) + "\n";

		std::vector<std::shared_ptr<FListener>> Listeners;
		std::vector<FOutputDevice*> Devices;
		{
			std::lock_guard<std::mutex> Lock(State.Mutex);
			if (Line.Verbosity <= State.ConsoleVerbosity.load())
			{
				std::fwrite(Bytes.data(), 1, Bytes.size(), stdout);
				std::fflush(stdout);
			}
			if (State.LogFile)
			{
				WriteAll(*State.LogFile, Bytes);
			}
			State.Recent.push_back(Line);
			if (State.Recent.size() > MaxRecentLines)
			{
				State.Recent.pop_front();
			}
			if (!bDispatching)
			{
				for (const auto& Entry : State.Listeners)
				{
					Listeners.push_back(Entry.second);
				}
				Devices = State.Devices;
			}
		}
		if (Listeners.empty() && Devices.empty())
		{
			return;
		}
		bDispatching = true;
		for (const std::shared_ptr<FListener>& Listener : Listeners)
		{
			(*Listener)(Line);
		}
		const bool bGameThread = IsInGameThread();
		const FName CategoryName(Category);
		for (FOutputDevice* Device : Devices)
		{
			if (bGameThread || Device->CanBeUsedOnAnyThread())
			{
				Device->Serialize(*Message, Line.Verbosity, CategoryName);
			}
		}
		bDispatching = false;
	}

	[[noreturn]] void DispatchFatal(const TCHAR* Category, const FString& Message)
	{
		Dispatch(Category, ELogVerbosity::Fatal, Message);
		std::fflush(stdout);
		std::fprintf(stderr, "Fatal error: %s\n", UE::Host::Platform::ToNative(Message).c_str());
		std::fflush(stderr);
		std::abort();
	}

	FString CategoryText(const FName& Category)
	{
		return Category.IsNone() ? FString() : Category.ToString();
	}

	/** GError: errors and warnings are logged; a fatal line, or one without a verbosity, stops the program. */
	class FHostOutputDeviceError final : public FOutputDeviceError
	{
	public:
		virtual void Serialize(const TCHAR* V, ELogVerbosity::Type Verbosity, const FName& Category) override
		{
			const ELogVerbosity::Type Level = static_cast<ELogVerbosity::Type>(Verbosity & ELogVerbosity::VerbosityMask);
			const FString Name = CategoryText(Category);
			if (Level == ELogVerbosity::Fatal || Level == ELogVerbosity::NoLogging)
			{
				DispatchFatal(*Name, FString(V));
			}
			Dispatch(*Name, Level, FString(V));
		}

		virtual void HandleError() override
		{
		}

		virtual bool CanBeUsedOnAnyThread() const override { return true; }
	};

	FHostOutputDeviceError HostErrorDevice;
	FFeedbackContext HostFeedbackContext;
}

FOutputDeviceError* GError = &HostErrorDevice;
FFeedbackContext* GWarn = &HostFeedbackContext;

void FFeedbackContext::Serialize(const TCHAR* V, ELogVerbosity::Type Verbosity, const FName& Category)
{
	Dispatch(*CategoryText(Category), Verbosity, FString(V));
}

FOutputDeviceRedirector* FOutputDeviceRedirector::Get()
{
	static FOutputDeviceRedirector* Redirector = new FOutputDeviceRedirector();
	return Redirector;
}

FOutputDeviceRedirector* GetGlobalLogSingleton()
{
	return FOutputDeviceRedirector::Get();
}

void FOutputDeviceRedirector::AddOutputDevice(FOutputDevice* OutputDevice)
{
	if (OutputDevice == nullptr || OutputDevice == this)
	{
		return;
	}
	FLogState& State = GetLogState();
	std::lock_guard<std::mutex> Lock(State.Mutex);
	if (std::find(State.Devices.begin(), State.Devices.end(), OutputDevice) == State.Devices.end())
	{
		State.Devices.push_back(OutputDevice);
	}
}

void FOutputDeviceRedirector::RemoveOutputDevice(FOutputDevice* OutputDevice)
{
	FLogState& State = GetLogState();
	std::lock_guard<std::mutex> Lock(State.Mutex);
	std::erase(State.Devices, OutputDevice);
}

bool FOutputDeviceRedirector::IsRedirectingTo(FOutputDevice* OutputDevice)
{
	FLogState& State = GetLogState();
	std::lock_guard<std::mutex> Lock(State.Mutex);
	return std::find(State.Devices.begin(), State.Devices.end(), OutputDevice) != State.Devices.end();
}

void FOutputDeviceRedirector::Serialize(const TCHAR* V, ELogVerbosity::Type Verbosity, const FName& Category)
{
	Dispatch(*CategoryText(Category), Verbosity, FString(V));
}

void FOutputDeviceRedirector::Flush()
{
	std::fflush(stdout);
}

namespace
{
	std::string BackupName(const FString& LogPath, const struct stat& Info)
	{
		const FDateTime Modified = FDateTime(1970, 1, 1) + FTimespan(static_cast<int64>(Info.st_mtim.tv_sec) * ETimespan::TicksPerSecond);
		const FString Backup = FPaths::Combine(FPaths::GetPath(LogPath),
			FPaths::GetBaseFilename(LogPath) + TEXT("-backup-") + Modified.ToString() + TEXT(".log"));
		return UE::Host::Platform::ToNative(Backup);
	}
}

const TCHAR* ToString(ELogVerbosity::Type Verbosity)
{
	switch (Verbosity & ELogVerbosity::VerbosityMask)
	{
	case ELogVerbosity::NoLogging: return TEXT("NoLogging");
	case ELogVerbosity::Fatal: return TEXT("Fatal");
	case ELogVerbosity::Error: return TEXT("Error");
	case ELogVerbosity::Warning: return TEXT("Warning");
	case ELogVerbosity::Display: return TEXT("Display");
	case ELogVerbosity::Log: return TEXT("Log");
	case ELogVerbosity::Verbose: return TEXT("Verbose");
	case ELogVerbosity::VeryVerbose: return TEXT("VeryVerbose");
	default: return TEXT("UnknownVerbosity");
	}
}

FLogCategoryBase::FLogCategoryBase(const TCHAR* CategoryName, ELogVerbosity::Type InDefaultVerbosity, ELogVerbosity::Type InCompileTimeVerbosity)
	: Name(CategoryName)
	, Verbosity(ELogVerbosity::NoLogging)
	, DefaultVerbosity(InDefaultVerbosity)
	, CompileTimeVerbosity(InCompileTimeVerbosity)
{
	ResetToDefault();
}

FLogCategoryBase::~FLogCategoryBase() = default;

FName FLogCategoryBase::GetCategoryName() const
{
	return FName(Name);
}

void FLogCategoryBase::SetVerbosity(ELogVerbosity::Type NewVerbosity)
{
	uint8 Value = NewVerbosity & ELogVerbosity::VerbosityMask;
	if (Value > CompileTimeVerbosity)
	{
		Value = CompileTimeVerbosity;
	}
	if (Value < ELogVerbosity::Fatal)
	{
		Value = ELogVerbosity::Fatal;
	}
	Verbosity.store(Value, std::memory_order_relaxed);
}

namespace UE::Host::Log
{
	void Write(const FLogCategoryBase& Category, ELogVerbosity::Type Verbosity, const FString& Message)
	{
		Dispatch(Category.GetCategoryNameString(), Verbosity, Message);
	}

	void WriteFatal(const FLogCategoryBase& Category, const FString& Message)
	{
		DispatchFatal(Category.GetCategoryNameString(), Message);
	}
}

namespace UE::Host
{
	bool OpenProjectLog()
	{
		const FString LogPath = FPlatformOutputDevices::GetAbsoluteLogFilename();
		const std::string NativePath = UE::Host::Platform::ToNative(LogPath);
		const std::string NativeDir = UE::Host::Platform::ToNative(FPaths::GetPath(LogPath));
		for (size_t Index = 1; Index <= NativeDir.size(); ++Index)
		{
			if (Index == NativeDir.size() || NativeDir[Index] == '/')
			{
				mkdir(NativeDir.substr(0, Index).c_str(), 0777);
			}
		}

		FLogState& State = GetLogState();
		std::lock_guard<std::mutex> Lock(State.Mutex);
		State.LogFile.reset();
		struct stat Info{};
		if (stat(NativePath.c_str(), &Info) == 0)
		{
			rename(NativePath.c_str(), BackupName(LogPath, Info).c_str());
		}
		State.LogFile.reset(FPlatformFileManager::Get().GetPlatformFile().OpenWrite(*LogPath, false, true));
		if (!State.LogFile)
		{
			return false;
		}
		const FString Opened = FString(TEXT("Log file open, ")) + FDateTime::Now().ToString(TEXT("%m/%d/%y %H:%M:%S")) + TEXT("\n");
		WriteAll(*State.LogFile, UE::Host::Platform::ToNative(Opened));
		return true;
	}

	void CloseProjectLog()
	{
		FLogState& State = GetLogState();
		std::lock_guard<std::mutex> Lock(State.Mutex);
		if (!State.LogFile)
		{
			return;
		}
		const FString Closed = FString(TEXT("Log file closed, ")) + FDateTime::Now().ToString(TEXT("%m/%d/%y %H:%M:%S")) + TEXT("\n");
		WriteAll(*State.LogFile, UE::Host::Platform::ToNative(Closed));
		State.LogFile.reset();
	}

	int32 AddLogListener(TFunction<void(const FLogLine&)> Listener)
	{
		FLogState& State = GetLogState();
		std::lock_guard<std::mutex> Lock(State.Mutex);
		const int32 Id = State.NextListenerId++;
		State.Listeners[Id] = std::make_shared<FListener>(MoveTemp(Listener));
		return Id;
	}

	void RemoveLogListener(int32 ListenerId)
	{
		FLogState& State = GetLogState();
		std::lock_guard<std::mutex> Lock(State.Mutex);
		State.Listeners.erase(ListenerId);
	}

	TArray<FLogLine> GetRecentLogLines()
	{
		FLogState& State = GetLogState();
		std::lock_guard<std::mutex> Lock(State.Mutex);
		TArray<FLogLine> Lines;
		for (const FLogLine& Line : State.Recent)
		{
			Lines.Add(Line);
		}
		return Lines;
	}

	void ClearRecentLogLines()
	{
		FLogState& State = GetLogState();
		std::lock_guard<std::mutex> Lock(State.Mutex);
		State.Recent.clear();
	}

	void SetConsoleLogVerbosity(ELogVerbosity::Type Verbosity)
	{
		GetLogState().ConsoleVerbosity.store(Verbosity & ELogVerbosity::VerbosityMask);
	}
}

FString FGenericPlatformOutputDevices::GetAbsoluteLogFilename()
{
	FString Name(FApp::GetProjectName());
	if (Name.IsEmpty())
	{
		Name = TEXT("Unreal");
	}
	return FPaths::ConvertRelativePathToFull(FPaths::ProjectLogDir() + Name + TEXT(".log"));
}
