#include "HAL/PlatformMisc.h"

#include "HostSupport/HostPlatformStrings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

using UE::Host::Platform::ToNative;
using UE::Host::Platform::Utf8ToFString;

namespace
{
	/** The value of "Key: value" or "KEY=value" lines of a small system file; "" when missing. */
	std::string ReadKeyFromFile(const char* Path, const std::string& Key, char Separator)
	{
		std::ifstream File(Path);
		std::string Line;
		while (std::getline(File, Line))
		{
			const size_t Split = Line.find(Separator);
			if (Split == std::string::npos)
			{
				continue;
			}
			std::string Name = Line.substr(0, Split);
			while (!Name.empty() && (Name.back() == ' ' || Name.back() == '\t'))
			{
				Name.pop_back();
			}
			if (Name != Key)
			{
				continue;
			}
			std::string Value = Line.substr(Split + 1);
			while (!Value.empty() && (Value.front() == ' ' || Value.front() == '\t' || Value.front() == '"'))
			{
				Value.erase(Value.begin());
			}
			while (!Value.empty() && (Value.back() == '"' || Value.back() == ' '))
			{
				Value.pop_back();
			}
			return Value;
		}
		return std::string();
	}

	std::string LocaleFromEnvironment()
	{
		for (const char* Name : { "LC_ALL", "LC_MESSAGES", "LANG" })
		{
			const char* Value = std::getenv(Name);
			if (Value && *Value)
			{
				return Value;
			}
		}
		return "C";
	}
}

FString FGenericPlatformMisc::GetEnvironmentVariable(const TCHAR* VariableName)
{
	if (VariableName == nullptr)
	{
		return FString();
	}
	const char* Value = std::getenv(ToNative(VariableName).c_str());
	return Value ? Utf8ToFString(Value) : FString();
}

void FGenericPlatformMisc::SetEnvironmentVar(const TCHAR* VariableName, const TCHAR* Value)
{
	if (VariableName == nullptr)
	{
		return;
	}
	const std::string Name = ToNative(VariableName);
	if (Value == nullptr || *Value == TEXT('\0'))
	{
		unsetenv(Name.c_str());
		return;
	}
	setenv(Name.c_str(), ToNative(Value).c_str(), 1);
}

uint32 FGenericPlatformMisc::GetLastError()
{
	return static_cast<uint32>(errno);
}

void FGenericPlatformMisc::SetLastError(uint32 ErrorCode)
{
	errno = static_cast<int>(ErrorCode);
}

const TCHAR* FGenericPlatformMisc::GetSystemErrorMessage(TCHAR* OutBuffer, int32 BufferCount, int32 Error)
{
	if (OutBuffer == nullptr || BufferCount <= 0)
	{
		return OutBuffer;
	}
	const FString Message = Utf8ToFString(std::strerror(Error == 0 ? errno : Error));
	const int32 Count = Message.Len() < BufferCount - 1 ? Message.Len() : BufferCount - 1;
	for (int32 Index = 0; Index < Count; ++Index)
	{
		OutBuffer[Index] = Message[Index];
	}
	OutBuffer[Count] = TEXT('\0');
	return OutBuffer;
}

bool FGenericPlatformMisc::GetDiskTotalAndFreeSpace(const FString& InPath, uint64& TotalNumberOfBytes, uint64& NumberOfFreeBytes)
{
	struct statvfs Info{};
	if (statvfs(ToNative(InPath).c_str(), &Info) != 0)
	{
		return false;
	}
	TotalNumberOfBytes = static_cast<uint64>(Info.f_blocks) * Info.f_frsize;
	NumberOfFreeBytes = static_cast<uint64>(Info.f_bavail) * Info.f_frsize;
	return true;
}

FString FGenericPlatformMisc::GetOSVersion()
{
	utsname Info{};
	return uname(&Info) == 0 ? Utf8ToFString(Info.release) : FString();
}

void FGenericPlatformMisc::GetOSVersions(FString& OutOSVersionLabel, FString& OutOSSubVersionLabel)
{
	std::string Pretty = ReadKeyFromFile("/etc/os-release", "PRETTY_NAME", '=');
	OutOSVersionLabel = Utf8ToFString(Pretty.empty() ? std::string("Linux") : Pretty);
	OutOSSubVersionLabel = GetOSVersion();
}

FString FGenericPlatformMisc::GetCPUVendor()
{
	return Utf8ToFString(ReadKeyFromFile("/proc/cpuinfo", "vendor_id", ':'));
}

FString FGenericPlatformMisc::GetCPUBrand()
{
	return Utf8ToFString(ReadKeyFromFile("/proc/cpuinfo", "model name", ':'));
}

int32 FGenericPlatformMisc::NumberOfCores()
{
	return NumberOfCoresIncludingHyperthreads();
}

int32 FGenericPlatformMisc::NumberOfCoresIncludingHyperthreads()
{
	const unsigned Count = std::thread::hardware_concurrency();
	return Count == 0 ? 1 : static_cast<int32>(Count);
}

int32 FGenericPlatformMisc::NumberOfWorkerThreadsToSpawn()
{
	const int32 Cores = NumberOfCoresIncludingHyperthreads();
	return Cores > 2 ? Cores - 1 : 2;
}

FString FGenericPlatformMisc::GetDefaultLocale()
{
	std::string Locale = LocaleFromEnvironment();
	const size_t Cut = Locale.find_first_of(".@");
	if (Cut != std::string::npos)
	{
		Locale.resize(Cut);
	}
	if (Locale.empty() || Locale == "C" || Locale == "POSIX")
	{
		Locale = "en_US";
	}
	return Utf8ToFString(Locale);
}

FString FGenericPlatformMisc::GetDefaultLanguage()
{
	return GetDefaultLocale();
}

void FGenericPlatformMisc::LowLevelOutputDebugString(const TCHAR* Message)
{
	if (Message)
	{
		std::fputs(ToNative(Message).c_str(), stderr);
	}
}

bool FGenericPlatformMisc::IsDebuggerPresent()
{
	const std::string Tracer = ReadKeyFromFile("/proc/self/status", "TracerPid", ':');
	return !Tracer.empty() && Tracer != "0";
}
