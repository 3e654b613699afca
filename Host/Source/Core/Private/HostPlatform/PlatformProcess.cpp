#include "HAL/PlatformProcess.h"

#include "HostSupport/HostPlatformStrings.h"
#include "HostSupport/HostProcess.h"
#include "Misc/Paths.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using UE::Host::Platform::ToNative;
using UE::Host::Platform::Utf8ToFString;

namespace
{
	struct FLaunchRecord
	{
		std::mutex Mutex;
		std::atomic<bool> bRecording{ false };
		TArray<UE::Host::FRecordedLaunch> Launches;

		FLaunchRecord()
		{
			const char* Value = std::getenv("UE_HOST_RECORD_LAUNCHES");
			bRecording = Value != nullptr && std::strcmp(Value, "1") == 0;
		}
	};

	FLaunchRecord& GetLaunchRecord()
	{
		static FLaunchRecord* Record = new FLaunchRecord();
		return *Record;
	}

	/** The run's stand-in for the system browser; empty for the default. */
	struct FUrlOpener
	{
		std::mutex Mutex;
		TFunction<void(const FString&)> Opener;
	};

	FUrlOpener& GetUrlOpener()
	{
		static FUrlOpener* Opener = new FUrlOpener();
		return *Opener;
	}

	/** True when the run's stand-in took the address. */
	bool OpenWithStandIn(const FString& Target)
	{
		FUrlOpener& Entry = GetUrlOpener();
		TFunction<void(const FString&)> Opener;
		{
			std::lock_guard<std::mutex> Lock(Entry.Mutex);
			Opener = Entry.Opener;
		}
		if (!Opener || GetLaunchRecord().bRecording.load())
		{
			return false;
		}
		Opener(Target);
		return true;
	}

	/** True when the launch was only recorded. */
	bool RecordIfRecording(const FString& Program, const TArray<FString>& Arguments)
	{
		FLaunchRecord& Record = GetLaunchRecord();
		if (!Record.bRecording.load())
		{
			return false;
		}
		std::lock_guard<std::mutex> Lock(Record.Mutex);
		Record.Launches.Add(UE::Host::FRecordedLaunch{ Program, Arguments });
		return true;
	}

	/** Children whose handle was let go: waited for in the background so they do not linger as zombies. */
	void ReapInBackground(pid_t Pid)
	{
		std::thread([Pid]()
		{
			int Status = 0;
			while (waitpid(Pid, &Status, 0) < 0 && errno == EINTR)
			{
			}
		}).detach();
	}

	struct FSpawnOptions
	{
		bool bNewSession = false;
		bool bQuiet = false;
		std::string WorkingDirectory;
		int StdOut = -1;
		int StdErr = -1;
	};

	/** posix_spawn with argv only; returns the child's pid or -1 with errno's text in OutError. */
	pid_t Spawn(const std::vector<std::string>& Argv, const FSpawnOptions& Options, std::string& OutError)
	{
		std::vector<char*> Args;
		for (const std::string& Arg : Argv)
		{
			Args.push_back(const_cast<char*>(Arg.c_str()));
		}
		Args.push_back(nullptr);

		posix_spawn_file_actions_t Actions;
		posix_spawn_file_actions_init(&Actions);
		posix_spawn_file_actions_addopen(&Actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
		if (Options.bQuiet)
		{
			posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
			posix_spawn_file_actions_addopen(&Actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
		}
		if (Options.StdOut >= 0)
		{
			posix_spawn_file_actions_adddup2(&Actions, Options.StdOut, STDOUT_FILENO);
		}
		if (Options.StdErr >= 0)
		{
			posix_spawn_file_actions_adddup2(&Actions, Options.StdErr, STDERR_FILENO);
		}
		if (!Options.WorkingDirectory.empty())
		{
			posix_spawn_file_actions_addchdir_np(&Actions, Options.WorkingDirectory.c_str());
		}
		posix_spawnattr_t Attributes;
		posix_spawnattr_init(&Attributes);
		if (Options.bNewSession)
		{
			posix_spawnattr_setflags(&Attributes, POSIX_SPAWN_SETSID);
		}

		pid_t Pid = -1;
		const int Result = posix_spawnp(&Pid, Args[0], &Actions, &Attributes, Args.data(), environ);
		posix_spawnattr_destroy(&Attributes);
		posix_spawn_file_actions_destroy(&Actions);
		if (Result != 0)
		{
			OutError = std::strerror(Result);
			return -1;
		}
		return Pid;
	}

	bool OpenWithDesktop(const FString& Target, FString* Error)
	{
		TArray<FString> Arguments;
		Arguments.Add(Target);
		if (RecordIfRecording(FString(TEXT("xdg-open")), Arguments))
		{
			return true;
		}
		FSpawnOptions Options;
		Options.bNewSession = true;
		Options.bQuiet = true;
		std::string SpawnError;
		const pid_t Pid = Spawn({ "xdg-open", ToNative(Target) }, Options, SpawnError);
		if (Pid < 0)
		{
			if (Error)
			{
				*Error = FString(TEXT("xdg-open could not be started: ")) + Utf8ToFString(SpawnError);
			}
			return false;
		}
		ReapInBackground(Pid);
		return true;
	}

	struct FChildState
	{
		bool bExited = false;
		int32 ReturnCode = 0;
	};

	struct FChildren
	{
		std::mutex Mutex;
		std::vector<std::pair<pid_t, FChildState>> States;

		FChildState* Find(pid_t Pid)
		{
			for (auto& Entry : States)
			{
				if (Entry.first == Pid)
				{
					return &Entry.second;
				}
			}
			return nullptr;
		}
	};

	FChildren& GetChildren()
	{
		static FChildren* Children = new FChildren();
		return *Children;
	}

	/** Polls (or waits for) the child; true once it has exited. */
	bool UpdateChild(pid_t Pid, bool bWait, int32* OutReturnCode)
	{
		FChildren& Children = GetChildren();
		{
			std::lock_guard<std::mutex> Lock(Children.Mutex);
			FChildState* State = Children.Find(Pid);
			if (State && State->bExited)
			{
				if (OutReturnCode)
				{
					*OutReturnCode = State->ReturnCode;
				}
				return true;
			}
		}
		int Status = 0;
		pid_t Result = 0;
		do
		{
			Result = waitpid(Pid, &Status, bWait ? 0 : WNOHANG);
		} while (Result < 0 && errno == EINTR);
		if (Result != Pid)
		{
			return Result < 0;
		}
		const int32 Code = WIFEXITED(Status) ? WEXITSTATUS(Status) : (WIFSIGNALED(Status) ? 128 + WTERMSIG(Status) : -1);
		std::lock_guard<std::mutex> Lock(Children.Mutex);
		if (FChildState* State = Children.Find(Pid))
		{
			State->bExited = true;
			State->ReturnCode = Code;
		}
		if (OutReturnCode)
		{
			*OutReturnCode = Code;
		}
		return true;
	}

	const TCHAR* CacheString(FString& Storage, std::once_flag& Once, FString (*Make)())
	{
		std::call_once(Once, [&Storage, Make]() { Storage = Make(); });
		return *Storage;
	}

	FString WithSlash(std::string Path)
	{
		if (Path.empty() || Path.back() != '/')
		{
			Path += '/';
		}
		return Utf8ToFString(Path);
	}

	std::string HomeDirNative()
	{
		if (const char* Home = std::getenv("HOME"); Home && *Home)
		{
			return Home;
		}
		if (const passwd* Entry = getpwuid(getuid()); Entry && Entry->pw_dir)
		{
			return Entry->pw_dir;
		}
		return "/tmp";
	}

	std::string ExecutablePathNative()
	{
		std::vector<char> Buffer(4096);
		const ssize_t Count = readlink("/proc/self/exe", Buffer.data(), Buffer.size() - 1);
		return Count > 0 ? std::string(Buffer.data(), static_cast<size_t>(Count)) : std::string();
	}

	std::vector<std::string> ToNativeArgs(const FString& Program, const TArray<FString>& Arguments)
	{
		std::vector<std::string> Argv;
		Argv.push_back(ToNative(Program));
		for (const FString& Argument : Arguments)
		{
			Argv.push_back(ToNative(Argument));
		}
		return Argv;
	}

	/** Appends what the pipe holds; false once it is closed. */
	bool ReadChunk(int Descriptor, std::string& Out)
	{
		char Buffer[4096];
		ssize_t Count = 0;
		do
		{
			Count = read(Descriptor, Buffer, sizeof(Buffer));
		} while (Count < 0 && errno == EINTR);
		if (Count <= 0)
		{
			return false;
		}
		Out.append(Buffer, static_cast<size_t>(Count));
		return true;
	}
}

namespace UE::Host
{
	void SetRecordProcessLaunches(bool bRecord)
	{
		GetLaunchRecord().bRecording.store(bRecord);
	}

	void SetUrlOpener(TFunction<void(const FString&)> Opener)
	{
		FUrlOpener& Entry = GetUrlOpener();
		std::lock_guard<std::mutex> Lock(Entry.Mutex);
		Entry.Opener = MoveTemp(Opener);
	}

	bool IsRecordingProcessLaunches()
	{
		return GetLaunchRecord().bRecording.load();
	}

	TArray<FRecordedLaunch> TakeRecordedProcessLaunches()
	{
		FLaunchRecord& Record = GetLaunchRecord();
		std::lock_guard<std::mutex> Lock(Record.Mutex);
		TArray<FRecordedLaunch> Result = MoveTemp(Record.Launches);
		Record.Launches.Empty();
		return Result;
	}

	TArray<FString> SplitCommandLine(const FString& CommandLine)
	{
		TArray<FString> Result;
		std::u16string Current;
		bool bInQuotes = false;
		bool bHasToken = false;
		const std::u16string_view Text = UE::Host::Platform::View(CommandLine);
		for (size_t Index = 0; Index < Text.size(); ++Index)
		{
			const char16_t Char = Text[Index];
			if (Char == u'\\' && Index + 1 < Text.size() && Text[Index + 1] == u'"')
			{
				Current += u'"';
				bHasToken = true;
				++Index;
			}
			else if (Char == u'"')
			{
				bInQuotes = !bInQuotes;
				bHasToken = true;
			}
			else if (!bInQuotes && (Char == u' ' || Char == u'\t' || Char == u'\n' || Char == u'\r'))
			{
				if (bHasToken)
				{
					Result.Add(UE::Host::Platform::ToFString(Current));
					Current.clear();
					bHasToken = false;
				}
			}
			else
			{
				Current += Char;
				bHasToken = true;
			}
		}
		if (bHasToken)
		{
			Result.Add(UE::Host::Platform::ToFString(Current));
		}
		return Result;
	}
}

void FGenericPlatformProcess::LaunchURL(const TCHAR* URL, const TCHAR* Parms, FString* Error)
{
	if (Error)
	{
		*Error = FString();
	}
	if (URL == nullptr || *URL == TEXT('\0'))
	{
		if (Error)
		{
			*Error = FString(TEXT("No URL given"));
		}
		return;
	}
	FString Target(URL);
	if (Parms && *Parms)
	{
		Target += TEXT(" ");
		Target += Parms;
	}
	if (OpenWithStandIn(Target))
	{
		return;
	}
	OpenWithDesktop(Target, Error);
}

bool FGenericPlatformProcess::CanLaunchURL(const TCHAR* URL)
{
	return URL != nullptr && *URL != TEXT('\0');
}

bool FGenericPlatformProcess::LaunchFileInDefaultExternalApplication(const TCHAR* FileName, const TCHAR* /*Parms*/, ELaunchVerb::Type /*Verb*/,
	bool /*bPromptToOpenOnFailure*/)
{
	if (FileName == nullptr || *FileName == TEXT('\0'))
	{
		return false;
	}
	return OpenWithDesktop(FPaths::ConvertRelativePathToFull(FString(FileName)), nullptr);
}

void FGenericPlatformProcess::ExploreFolder(const TCHAR* FilePath)
{
	if (FilePath == nullptr || *FilePath == TEXT('\0'))
	{
		return;
	}
	FString Folder = FPaths::ConvertRelativePathToFull(FString(FilePath));
	if (!FPaths::DirectoryExists(Folder))
	{
		Folder = FPaths::GetPath(Folder);
	}
	OpenWithDesktop(Folder, nullptr);
}

FProcHandle FGenericPlatformProcess::CreateProc(const TCHAR* URL, const TCHAR* Parms, bool bLaunchDetached, bool /*bLaunchHidden*/,
	bool /*bLaunchReallyHidden*/, uint32* OutProcessID, int32 /*PriorityModifier*/, const TCHAR* OptionalWorkingDirectory, void* /*PipeWriteChild*/,
	void* /*PipeReadChild*/)
{
	if (OutProcessID)
	{
		*OutProcessID = 0;
	}
	if (URL == nullptr || *URL == TEXT('\0'))
	{
		return FProcHandle();
	}
	const FString Program(URL);
	const TArray<FString> Arguments = UE::Host::SplitCommandLine(FString(Parms ? Parms : TEXT("")));
	if (RecordIfRecording(Program, Arguments))
	{
		FProcHandle Recorded;
		Recorded.bRecordedOnly = true;
		return Recorded;
	}
	FSpawnOptions Options;
	Options.bNewSession = bLaunchDetached;
	if (OptionalWorkingDirectory && *OptionalWorkingDirectory)
	{
		Options.WorkingDirectory = ToNative(OptionalWorkingDirectory);
	}
	std::string SpawnError;
	const pid_t Pid = Spawn(ToNativeArgs(Program, Arguments), Options, SpawnError);
	if (Pid < 0)
	{
		return FProcHandle();
	}
	{
		FChildren& Children = GetChildren();
		std::lock_guard<std::mutex> Lock(Children.Mutex);
		Children.States.emplace_back(Pid, FChildState());
	}
	if (OutProcessID)
	{
		*OutProcessID = static_cast<uint32>(Pid);
	}
	return FProcHandle(static_cast<int32>(Pid));
}

bool FGenericPlatformProcess::IsProcRunning(FProcHandle& ProcessHandle)
{
	if (ProcessHandle.ProcessId <= 0)
	{
		return false;
	}
	return !UpdateChild(ProcessHandle.ProcessId, false, nullptr);
}

void FGenericPlatformProcess::WaitForProc(FProcHandle& ProcessHandle)
{
	if (ProcessHandle.ProcessId > 0)
	{
		UpdateChild(ProcessHandle.ProcessId, true, nullptr);
	}
}

bool FGenericPlatformProcess::GetProcReturnCode(FProcHandle& ProcHandle, int32* ReturnCode)
{
	if (ProcHandle.bRecordedOnly)
	{
		if (ReturnCode)
		{
			*ReturnCode = 0;
		}
		return true;
	}
	if (ProcHandle.ProcessId <= 0)
	{
		return false;
	}
	return UpdateChild(ProcHandle.ProcessId, false, ReturnCode);
}

void FGenericPlatformProcess::CloseProc(FProcHandle& ProcessHandle)
{
	if (ProcessHandle.ProcessId > 0)
	{
		const pid_t Pid = ProcessHandle.ProcessId;
		FChildren& Children = GetChildren();
		bool bExited = false;
		{
			std::lock_guard<std::mutex> Lock(Children.Mutex);
			if (FChildState* State = Children.Find(Pid))
			{
				bExited = State->bExited;
			}
			std::erase_if(Children.States, [Pid](const auto& Entry) { return Entry.first == Pid; });
		}
		if (!bExited)
		{
			ReapInBackground(Pid);
		}
	}
	ProcessHandle.Reset();
}

void FGenericPlatformProcess::TerminateProc(FProcHandle& ProcessHandle, bool KillTree)
{
	if (ProcessHandle.ProcessId <= 0)
	{
		return;
	}
	if (KillTree)
	{
		// Detached children lead their own group; killing the group takes their children along.
		kill(-ProcessHandle.ProcessId, SIGKILL);
	}
	kill(ProcessHandle.ProcessId, SIGKILL);
}

bool FGenericPlatformProcess::IsApplicationRunning(uint32 ProcessId)
{
	return ProcessId != 0 && kill(static_cast<pid_t>(ProcessId), 0) == 0;
}

bool FGenericPlatformProcess::ExecProcess(const TCHAR* URL, const TCHAR* Params, int32* OutReturnCode, FString* OutStdOut, FString* OutStdErr,
	const TCHAR* OptionalWorkingDirectory, bool /*bShouldEndWithParentProcess*/)
{
	if (OutReturnCode)
	{
		*OutReturnCode = -1;
	}
	if (URL == nullptr || *URL == TEXT('\0'))
	{
		return false;
	}
	int OutPipe[2];
	int ErrPipe[2];
	if (pipe2(OutPipe, O_CLOEXEC) != 0)
	{
		return false;
	}
	if (pipe2(ErrPipe, O_CLOEXEC) != 0)
	{
		close(OutPipe[0]);
		close(OutPipe[1]);
		return false;
	}
	FSpawnOptions Options;
	Options.StdOut = OutPipe[1];
	Options.StdErr = ErrPipe[1];
	if (OptionalWorkingDirectory && *OptionalWorkingDirectory)
	{
		Options.WorkingDirectory = ToNative(OptionalWorkingDirectory);
	}
	const TArray<FString> Arguments = UE::Host::SplitCommandLine(FString(Params ? Params : TEXT("")));
	std::string SpawnError;
	const pid_t Pid = Spawn(ToNativeArgs(FString(URL), Arguments), Options, SpawnError);
	close(OutPipe[1]);
	close(ErrPipe[1]);
	if (Pid < 0)
	{
		close(OutPipe[0]);
		close(ErrPipe[0]);
		return false;
	}

	// Both pipes are read together, so a child that fills one while we wait on the other cannot stall.
	std::string StdOut;
	std::string StdErr;
	pollfd Fds[2] = { { OutPipe[0], POLLIN, 0 }, { ErrPipe[0], POLLIN, 0 } };
	int Open = 2;
	while (Open > 0)
	{
		if (poll(Fds, 2, -1) < 0)
		{
			if (errno == EINTR)
			{
				continue;
			}
			break;
		}
		for (int Index = 0; Index < 2; ++Index)
		{
			if (Fds[Index].fd >= 0 && (Fds[Index].revents & (POLLIN | POLLHUP | POLLERR)))
			{
				if (!ReadChunk(Fds[Index].fd, Index == 0 ? StdOut : StdErr))
				{
					close(Fds[Index].fd);
					Fds[Index].fd = -1;
					--Open;
				}
			}
		}
	}
	for (const pollfd& Fd : Fds)
	{
		if (Fd.fd >= 0)
		{
			close(Fd.fd);
		}
	}
	int Status = 0;
	while (waitpid(Pid, &Status, 0) < 0 && errno == EINTR)
	{
	}
	if (OutReturnCode)
	{
		*OutReturnCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
	}
	if (OutStdOut)
	{
		*OutStdOut = Utf8ToFString(StdOut);
	}
	if (OutStdErr)
	{
		*OutStdErr = Utf8ToFString(StdErr);
	}
	return true;
}

uint32 FGenericPlatformProcess::GetCurrentProcessId()
{
	return static_cast<uint32>(getpid());
}

uint32 FGenericPlatformProcess::GetCurrentCoreNumber()
{
	const int Cpu = sched_getcpu();
	return Cpu < 0 ? 0 : static_cast<uint32>(Cpu);
}

void FGenericPlatformProcess::Sleep(float Seconds)
{
	SleepNoStats(Seconds);
}

void FGenericPlatformProcess::SleepNoStats(float Seconds)
{
	if (Seconds <= 0.0f)
	{
		sched_yield();
		return;
	}
	timespec Request{};
	Request.tv_sec = static_cast<time_t>(Seconds);
	Request.tv_nsec = static_cast<long>((Seconds - std::floor(Seconds)) * 1e9);
	while (nanosleep(&Request, &Request) != 0 && errno == EINTR)
	{
	}
}

const TCHAR* FGenericPlatformProcess::BaseDir()
{
	static FString Storage;
	static std::once_flag Once;
	return CacheString(Storage, Once, []()
	{
		const std::string Exe = ExecutablePathNative();
		const size_t Slash = Exe.rfind('/');
		return WithSlash(Slash == std::string::npos ? std::string("./") : Exe.substr(0, Slash + 1));
	});
}

const TCHAR* FGenericPlatformProcess::ExecutablePath()
{
	static FString Storage;
	static std::once_flag Once;
	return CacheString(Storage, Once, []() { return Utf8ToFString(ExecutablePathNative()); });
}

const TCHAR* FGenericPlatformProcess::ExecutableName(bool bRemoveExtension)
{
	static FString WithExtension;
	static FString WithoutExtension;
	static std::once_flag Once;
	std::call_once(Once, []()
	{
		WithExtension = FPaths::GetCleanFilename(FString(ExecutablePath()));
		WithoutExtension = FPaths::GetBaseFilename(WithExtension);
	});
	return bRemoveExtension ? *WithoutExtension : *WithExtension;
}

const TCHAR* FGenericPlatformProcess::UserDir()
{
	static FString Storage;
	static std::once_flag Once;
	return CacheString(Storage, Once, []() { return WithSlash(HomeDirNative() + "/Documents"); });
}

const TCHAR* FGenericPlatformProcess::UserSettingsDir()
{
	static FString Storage;
	static std::once_flag Once;
	return CacheString(Storage, Once, []()
	{
		const char* ConfigHome = std::getenv("XDG_CONFIG_HOME");
		// The XDG rule: a relative value is invalid and ignored.
		if (ConfigHome && ConfigHome[0] == '/')
		{
			return WithSlash(ConfigHome);
		}
		return WithSlash(HomeDirNative() + "/.config");
	});
}

const TCHAR* FGenericPlatformProcess::UserHomeDir()
{
	static FString Storage;
	static std::once_flag Once;
	return CacheString(Storage, Once, []() { return WithSlash(HomeDirNative()); });
}

const TCHAR* FGenericPlatformProcess::UserTempDir()
{
	static FString Storage;
	static std::once_flag Once;
	return CacheString(Storage, Once, []()
	{
		const char* Temp = std::getenv("TMPDIR");
		return WithSlash(Temp && Temp[0] == '/' ? Temp : "/tmp");
	});
}

const TCHAR* FGenericPlatformProcess::ApplicationSettingsDir()
{
	static FString Storage;
	static std::once_flag Once;
	return CacheString(Storage, Once, []() { return FString(UserSettingsDir()) + TEXT("Epic/"); });
}

const TCHAR* FGenericPlatformProcess::ComputerName()
{
	static FString Storage;
	static std::once_flag Once;
	return CacheString(Storage, Once, []()
	{
		char Name[256] = {};
		gethostname(Name, sizeof(Name) - 1);
		return Utf8ToFString(Name);
	});
}

const TCHAR* FGenericPlatformProcess::UserName(bool bOnlyAlphaNumeric)
{
	static FString Full;
	static FString AlphaNumeric;
	static std::once_flag Once;
	std::call_once(Once, []()
	{
		const passwd* Entry = getpwuid(getuid());
		std::string Name = Entry && Entry->pw_name ? Entry->pw_name : "";
		Full = Utf8ToFString(Name);
		std::string Filtered;
		for (char Char : Name)
		{
			if ((Char >= 'a' && Char <= 'z') || (Char >= 'A' && Char <= 'Z') || (Char >= '0' && Char <= '9'))
			{
				Filtered += Char;
			}
		}
		AlphaNumeric = Utf8ToFString(Filtered);
	});
	return bOnlyAlphaNumeric ? *AlphaNumeric : *Full;
}

const TCHAR* FGenericPlatformProcess::GetBinariesSubdirectory()
{
	return TEXT("Linux");
}

const FString FGenericPlatformProcess::GetModulesDirectory()
{
	return FString(BaseDir());
}

const TCHAR* FGenericPlatformProcess::GetModulePrefix()
{
	return TEXT("lib");
}

const TCHAR* FGenericPlatformProcess::GetModuleExtension()
{
	return TEXT("so");
}

void* FGenericPlatformProcess::GetDllHandle(const TCHAR* Filename)
{
	if (Filename == nullptr)
	{
		return nullptr;
	}
	return dlopen(ToNative(Filename).c_str(), RTLD_NOW | RTLD_LOCAL);
}

void FGenericPlatformProcess::FreeDllHandle(void* DllHandle)
{
	if (DllHandle)
	{
		dlclose(DllHandle);
	}
}

void* FGenericPlatformProcess::GetDllExport(void* DllHandle, const TCHAR* ProcName)
{
	if (DllHandle == nullptr || ProcName == nullptr)
	{
		return nullptr;
	}
	return dlsym(DllHandle, ToNative(ProcName).c_str());
}
