#include "HAL/PlatformFileManager.h"

#include "HostSupport/HostPlatformStrings.h"
#include "HostPlatform/UnixPlatformFile.h"
#include "Misc/Paths.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using UE::Host::Platform::ToNative;

namespace
{
	constexpr mode_t AnyWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

	FDateTime ToDateTime(const timespec& Time)
	{
		const int64 UnixTicks = static_cast<int64>(Time.tv_sec) * ETimespan::TicksPerSecond + Time.tv_nsec / ETimespan::NanosecondsPerTick;
		return FDateTime(1970, 1, 1) + FTimespan(UnixTicks);
	}

	timespec ToTimespec(const FDateTime& DateTime)
	{
		const int64 UnixTicks = (DateTime - FDateTime(1970, 1, 1)).GetTicks();
		int64 Seconds = UnixTicks / ETimespan::TicksPerSecond;
		int64 Remainder = UnixTicks % ETimespan::TicksPerSecond;
		if (Remainder < 0)
		{
			Remainder += ETimespan::TicksPerSecond;
			--Seconds;
		}
		timespec Result{};
		Result.tv_sec = static_cast<time_t>(Seconds);
		Result.tv_nsec = static_cast<long>(Remainder * ETimespan::NanosecondsPerTick);
		return Result;
	}

	FFileStatData ToStatData(const struct stat& Info)
	{
		const bool bIsDirectory = S_ISDIR(Info.st_mode);
		return FFileStatData(ToDateTime(Info.st_ctim), ToDateTime(Info.st_atim), ToDateTime(Info.st_mtim), bIsDirectory ? -1 : static_cast<int64>(Info.st_size),
			bIsDirectory, (Info.st_mode & S_IWUSR) == 0);
	}

	class FUnixFileHandle final : public IFileHandle
	{
	public:
		explicit FUnixFileHandle(int InDescriptor)
			: Descriptor(InDescriptor)
		{
		}

		virtual ~FUnixFileHandle() override
		{
			close(Descriptor);
		}

		virtual int64 Tell() override
		{
			return lseek(Descriptor, 0, SEEK_CUR);
		}

		virtual bool Seek(int64 NewPosition) override
		{
			return NewPosition >= 0 && lseek(Descriptor, NewPosition, SEEK_SET) == NewPosition;
		}

		virtual bool SeekFromEnd(int64 NewPositionRelativeToEnd) override
		{
			return NewPositionRelativeToEnd <= 0 && lseek(Descriptor, NewPositionRelativeToEnd, SEEK_END) >= 0;
		}

		virtual bool Read(uint8* Destination, int64 BytesToRead) override
		{
			while (BytesToRead > 0)
			{
				const ssize_t Count = read(Descriptor, Destination, static_cast<size_t>(BytesToRead));
				if (Count < 0 && errno == EINTR)
				{
					continue;
				}
				if (Count <= 0)
				{
					return false;
				}
				Destination += Count;
				BytesToRead -= Count;
			}
			return true;
		}

		virtual bool Write(const uint8* Source, int64 BytesToWrite) override
		{
			while (BytesToWrite > 0)
			{
				const ssize_t Count = write(Descriptor, Source, static_cast<size_t>(BytesToWrite));
				if (Count < 0 && errno == EINTR)
				{
					continue;
				}
				if (Count <= 0)
				{
					return false;
				}
				Source += Count;
				BytesToWrite -= Count;
			}
			return true;
		}

		virtual bool Flush(const bool bFullFlush) override
		{
			return !bFullFlush || fsync(Descriptor) == 0;
		}

		virtual bool Truncate(int64 NewSize) override
		{
			return NewSize >= 0 && ftruncate(Descriptor, NewSize) == 0;
		}

		virtual int64 Size() override
		{
			struct stat Info{};
			return fstat(Descriptor, &Info) == 0 ? static_cast<int64>(Info.st_size) : -1;
		}

	private:
		int Descriptor;
	};
}

namespace UE::Host::Platform
{
	std::string FUnixPlatformFile::NativePath(const TCHAR* Path)
	{
		// Relative paths mean the same here as in FPaths: relative to the binaries folder, not the working folder.
		return ToNative(FPaths::ConvertRelativePathToFull(FString(Path ? Path : TEXT(""))));
	}

	bool FUnixPlatformFile::StatPath(const TCHAR* Path, struct stat& OutInfo)
	{
		return stat(NativePath(Path).c_str(), &OutInfo) == 0;
	}

	bool FUnixPlatformFile::FileExists(const TCHAR* Filename)
	{
		struct stat Info{};
		return StatPath(Filename, Info) && S_ISREG(Info.st_mode);
	}

	int64 FUnixPlatformFile::FileSize(const TCHAR* Filename)
	{
		struct stat Info{};
		if (!StatPath(Filename, Info) || !S_ISREG(Info.st_mode))
		{
			return -1;
		}
		return static_cast<int64>(Info.st_size);
	}

	bool FUnixPlatformFile::DeleteFile(const TCHAR* Filename)
	{
		const std::string Path = NativePath(Filename);
		struct stat Info{};
		if (lstat(Path.c_str(), &Info) != 0 || S_ISDIR(Info.st_mode))
		{
			return false;
		}
		if (S_ISREG(Info.st_mode) && (Info.st_mode & S_IWUSR) == 0)
		{
			return false;
		}
		return unlink(Path.c_str()) == 0;
	}

	bool FUnixPlatformFile::IsReadOnly(const TCHAR* Filename)
	{
		struct stat Info{};
		return StatPath(Filename, Info) && (Info.st_mode & S_IWUSR) == 0;
	}

	bool FUnixPlatformFile::MoveFile(const TCHAR* To, const TCHAR* From)
	{
		const std::string Source = NativePath(From);
		const std::string Dest = NativePath(To);
		struct stat Info{};
		if (lstat(Source.c_str(), &Info) != 0)
		{
			return false;
		}
		if (renameat2(AT_FDCWD, Source.c_str(), AT_FDCWD, Dest.c_str(), RENAME_NOREPLACE) == 0)
		{
			return true;
		}
		const int Error = errno;
		if (Error == EINVAL || Error == ENOSYS || Error == ENOTSUP)
		{
			// The file system cannot refuse a replacement by itself.
			struct stat DestInfo{};
			if (lstat(Dest.c_str(), &DestInfo) == 0)
			{
				return false;
			}
			if (rename(Source.c_str(), Dest.c_str()) == 0)
			{
				return true;
			}
		}
		if (Error != EXDEV)
		{
			return false;
		}
		return MoveAcrossFileSystems(To, From, S_ISDIR(Info.st_mode));
	}

	bool FUnixPlatformFile::MoveAcrossFileSystems(const TCHAR* To, const TCHAR* From, bool bIsDirectory)
	{
		if (bIsDirectory)
		{
			if (DirectoryExists(To) || FileExists(To) || !CopyDirectoryPreserving(To, From))
			{
				DeleteDirectoryRecursively(To);
				return false;
			}
			return DeleteDirectoryRecursively(From);
		}
		if (!CopyFilePreserving(To, From))
		{
			return false;
		}
		const std::string Source = NativePath(From);
		if (unlink(Source.c_str()) != 0)
		{
			DeleteFile(To);
			return false;
		}
		return true;
	}

	bool FUnixPlatformFile::CopyFilePreserving(const TCHAR* To, const TCHAR* From)
	{
		if (!CopyFile(To, From))
		{
			return false;
		}
		struct stat Info{};
		if (StatPath(From, Info))
		{
			const std::string Dest = NativePath(To);
			chmod(Dest.c_str(), Info.st_mode & 07777);
			const timespec Times[2] = { Info.st_atim, Info.st_mtim };
			utimensat(AT_FDCWD, Dest.c_str(), Times, 0);
		}
		return true;
	}

	bool FUnixPlatformFile::CopyDirectoryPreserving(const TCHAR* To, const TCHAR* From)
	{
		if (!CreateDirectoryTree(To))
		{
			return false;
		}
		const FString FromDir(From);
		const FString ToDir(To);
		bool bOk = true;
		IterateDirectory(From, [&](const TCHAR* Path, bool bIsDirectory)
		{
			const FString Target = FPaths::Combine(ToDir, FPaths::GetCleanFilename(FString(Path)));
			bOk = (bIsDirectory ? CopyDirectoryPreserving(*Target, Path) : CopyFilePreserving(*Target, Path)) && bOk;
			return bOk;
		});
		return bOk;
	}

	bool FUnixPlatformFile::SetReadOnly(const TCHAR* Filename, bool bNewReadOnlyValue)
	{
		const std::string Path = NativePath(Filename);
		struct stat Info{};
		if (stat(Path.c_str(), &Info) != 0)
		{
			return false;
		}
		const mode_t Mode = bNewReadOnlyValue ? (Info.st_mode & ~AnyWriteBits) : (Info.st_mode | S_IWUSR);
		return chmod(Path.c_str(), Mode & 07777) == 0;
	}

	FDateTime FUnixPlatformFile::GetTimeStamp(const TCHAR* Filename)
	{
		struct stat Info{};
		return StatPath(Filename, Info) ? ToDateTime(Info.st_mtim) : FDateTime::MinValue();
	}

	void FUnixPlatformFile::SetTimeStamp(const TCHAR* Filename, FDateTime DateTime)
	{
		timespec Times[2];
		Times[0].tv_sec = 0;
		Times[0].tv_nsec = UTIME_OMIT;
		Times[1] = ToTimespec(DateTime);
		utimensat(AT_FDCWD, NativePath(Filename).c_str(), Times, 0);
	}

	FDateTime FUnixPlatformFile::GetAccessTimeStamp(const TCHAR* Filename)
	{
		struct stat Info{};
		return StatPath(Filename, Info) ? ToDateTime(Info.st_atim) : FDateTime::MinValue();
	}

	FString FUnixPlatformFile::GetFilenameOnDisk(const TCHAR* Filename)
	{
		return FString(Filename);
	}

	IFileHandle* FUnixPlatformFile::OpenRead(const TCHAR* Filename, bool /*bAllowWrite*/)
	{
		// POSIX takes no share locks, so a file that another handle is writing (the live log) opens as usual.
		const int Descriptor = open(NativePath(Filename).c_str(), O_RDONLY | O_CLOEXEC);
		if (Descriptor < 0)
		{
			return nullptr;
		}
		struct stat Info{};
		if (fstat(Descriptor, &Info) != 0 || !S_ISREG(Info.st_mode))
		{
			close(Descriptor);
			return nullptr;
		}
		return new FUnixFileHandle(Descriptor);
	}

	IFileHandle* FUnixPlatformFile::OpenWrite(const TCHAR* Filename, bool bAppend, bool bAllowRead)
	{
		const std::string Path = NativePath(Filename);
		struct stat Info{};
		if (stat(Path.c_str(), &Info) == 0 && (S_ISDIR(Info.st_mode) || (Info.st_mode & S_IWUSR) == 0))
		{
			// Root may write anything; the editor's rule is that read-only files are not opened for writing.
			return nullptr;
		}
		const int Flags = (bAllowRead ? O_RDWR : O_WRONLY) | O_CREAT | O_CLOEXEC;
		const int Descriptor = open(Path.c_str(), Flags, 0666);
		if (Descriptor < 0)
		{
			return nullptr;
		}
		// One writer at a time, across processes too, as the engine's Unix file layer does. Truncating only once
		// the lock is held keeps a refused writer from emptying the file under the one that holds it.
		if (flock(Descriptor, LOCK_EX | LOCK_NB) != 0 || (!bAppend && ftruncate(Descriptor, 0) != 0))
		{
			close(Descriptor);
			return nullptr;
		}
		if (bAppend && lseek(Descriptor, 0, SEEK_END) < 0)
		{
			close(Descriptor);
			return nullptr;
		}
		return new FUnixFileHandle(Descriptor);
	}

	bool FUnixPlatformFile::DirectoryExists(const TCHAR* Directory)
	{
		struct stat Info{};
		return StatPath(Directory, Info) && S_ISDIR(Info.st_mode);
	}

	bool FUnixPlatformFile::CreateDirectory(const TCHAR* Directory)
	{
		const std::string Path = NativePath(Directory);
		if (mkdir(Path.c_str(), 0777) == 0)
		{
			return true;
		}
		return errno == EEXIST && DirectoryExists(Directory);
	}

	bool FUnixPlatformFile::DeleteDirectory(const TCHAR* Directory)
	{
		return rmdir(NativePath(Directory).c_str()) == 0;
	}

	FFileStatData FUnixPlatformFile::GetStatData(const TCHAR* FilenameOrDirectory)
	{
		struct stat Info{};
		return StatPath(FilenameOrDirectory, Info) ? ToStatData(Info) : FFileStatData();
	}

	bool FUnixPlatformFile::ListDirectory(const TCHAR* Directory, std::vector<FListedEntry>& OutEntries)
	{
		const std::string Path = NativePath(Directory);
		DIR* Handle = opendir(Path.c_str());
		if (Handle == nullptr)
		{
			return false;
		}
		std::u16string Prefix(View(Directory));
		if (!Prefix.empty() && Prefix.back() != u'/')
		{
			Prefix += u'/';
		}
		const std::string NativePrefix = Path.back() == '/' ? Path : Path + "/";
		while (dirent* Entry = readdir(Handle))
		{
			const std::string_view Name(Entry->d_name);
			if (Name == "." || Name == "..")
			{
				continue;
			}
			FListedEntry Listed;
			Listed.Path = ToFString(Prefix + FromUtf8(Name));
			const std::string EntryPath = NativePrefix + std::string(Name);
			struct stat LinkInfo{};
			if (lstat(EntryPath.c_str(), &LinkInfo) != 0)
			{
				continue;
			}
			Listed.bIsLink = S_ISLNK(LinkInfo.st_mode);
			struct stat Info{};
			if (Listed.bIsLink && stat(EntryPath.c_str(), &Info) != 0)
			{
				// A dangling link lists as a file of its own.
				Info = LinkInfo;
			}
			else if (!Listed.bIsLink)
			{
				Info = LinkInfo;
			}
			Listed.Stat = ToStatData(Info);
			OutEntries.push_back(Listed);
		}
		closedir(Handle);
		return true;
	}

	bool FUnixPlatformFile::IterateDirectory(const TCHAR* Directory, FDirectoryVisitor& Visitor)
	{
		std::vector<FListedEntry> Entries;
		if (!ListDirectory(Directory, Entries))
		{
			return false;
		}
		for (const FListedEntry& Entry : Entries)
		{
			if (!Visitor.Visit(*Entry.Path, Entry.Stat.bIsDirectory))
			{
				return false;
			}
		}
		return true;
	}

	bool FUnixPlatformFile::IterateDirectoryStat(const TCHAR* Directory, FDirectoryStatVisitor& Visitor)
	{
		std::vector<FListedEntry> Entries;
		if (!ListDirectory(Directory, Entries))
		{
			return false;
		}
		for (const FListedEntry& Entry : Entries)
		{
			if (!Visitor.Visit(*Entry.Path, Entry.Stat))
			{
				return false;
			}
		}
		return true;
	}

	bool FUnixPlatformFile::IterateDirectoryRecursively(const TCHAR* Directory, FDirectoryVisitor& Visitor)
	{
		std::vector<FListedEntry> Entries;
		if (!ListDirectory(Directory, Entries))
		{
			return false;
		}
		for (const FListedEntry& Entry : Entries)
		{
			if (!Visitor.Visit(*Entry.Path, Entry.Stat.bIsDirectory))
			{
				return false;
			}
			// A link to a folder is reported but never entered: it could lead outside the tree or loop.
			if (Entry.Stat.bIsDirectory && !Entry.bIsLink && !IterateDirectoryRecursively(*Entry.Path, Visitor))
			{
				return false;
			}
		}
		return true;
	}

	bool FUnixPlatformFile::IterateDirectoryStatRecursively(const TCHAR* Directory, FDirectoryStatVisitor& Visitor)
	{
		std::vector<FListedEntry> Entries;
		if (!ListDirectory(Directory, Entries))
		{
			return false;
		}
		for (const FListedEntry& Entry : Entries)
		{
			if (!Visitor.Visit(*Entry.Path, Entry.Stat))
			{
				return false;
			}
			if (Entry.Stat.bIsDirectory && !Entry.bIsLink && !IterateDirectoryStatRecursively(*Entry.Path, Visitor))
			{
				return false;
			}
		}
		return true;
	}

	bool FUnixPlatformFile::DeleteDirectoryRecursively(const TCHAR* Directory)
	{
		const std::string Path = NativePath(Directory);
		struct stat LinkInfo{};
		if (lstat(Path.c_str(), &LinkInfo) == 0 && S_ISLNK(LinkInfo.st_mode))
		{
			// A link to a folder goes alone; what it points at is someone else's.
			unlink(Path.c_str());
			return !DirectoryExists(Directory);
		}
		std::vector<FListedEntry> Entries;
		ListDirectory(Directory, Entries);
		for (const FListedEntry& Entry : Entries)
		{
			if (Entry.Stat.bIsDirectory && !Entry.bIsLink)
			{
				DeleteDirectoryRecursively(*Entry.Path);
				continue;
			}
			// Links and read-only files go too: unlink needs no write bit on the file itself.
			unlink(NativePath(*Entry.Path).c_str());
		}
		rmdir(Path.c_str());
		return !DirectoryExists(Directory);
	}

	bool FUnixPlatformFile::CopyFile(const TCHAR* To, const TCHAR* From, EPlatformFileRead /*ReadFlags*/, EPlatformFileWrite /*WriteFlags*/)
	{
		const std::string Source = NativePath(From);
		const std::string Dest = NativePath(To);
		const int SourceDescriptor = open(Source.c_str(), O_RDONLY | O_CLOEXEC);
		if (SourceDescriptor < 0)
		{
			return false;
		}
		struct stat Info{};
		if (fstat(SourceDescriptor, &Info) != 0 || !S_ISREG(Info.st_mode))
		{
			close(SourceDescriptor);
			return false;
		}
		// O_EXCL: the copy never replaces what is at To, even one that appears meanwhile.
		const int DestDescriptor = open(Dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
		if (DestDescriptor < 0)
		{
			close(SourceDescriptor);
			return false;
		}
		const bool bCopied = CopyDescriptor(SourceDescriptor, DestDescriptor, static_cast<int64>(Info.st_size));
		close(SourceDescriptor);
		const bool bClosed = close(DestDescriptor) == 0;
		if (!bCopied || !bClosed)
		{
			unlink(Dest.c_str());
			return false;
		}
		return true;
	}

	bool FUnixPlatformFile::CopyDescriptor(int SourceDescriptor, int DestDescriptor, int64 /*SizeHint*/)
	{
		// copy_file_range lets the kernel (or the file system, by reflink) do the work.
		for (;;)
		{
			const ssize_t Count = copy_file_range(SourceDescriptor, nullptr, DestDescriptor, nullptr, 1 << 30, 0);
			if (Count == 0)
			{
				return true;
			}
			if (Count > 0)
			{
				continue;
			}
			if (errno == EINTR)
			{
				continue;
			}
			break;
		}
		if (lseek(DestDescriptor, 0, SEEK_CUR) != 0)
		{
			// Part of the data went across before the kernel gave up; carry on from there by hand.
			const off_t Done = lseek(DestDescriptor, 0, SEEK_CUR);
			if (Done < 0 || lseek(SourceDescriptor, Done, SEEK_SET) != Done)
			{
				return false;
			}
		}
		std::vector<char> Buffer(1024 * 1024);
		for (;;)
		{
			const ssize_t Count = read(SourceDescriptor, Buffer.data(), Buffer.size());
			if (Count < 0 && errno == EINTR)
			{
				continue;
			}
			if (Count < 0)
			{
				return false;
			}
			if (Count == 0)
			{
				return true;
			}
			ssize_t Written = 0;
			while (Written < Count)
			{
				const ssize_t Step = write(DestDescriptor, Buffer.data() + Written, static_cast<size_t>(Count - Written));
				if (Step < 0 && errno == EINTR)
				{
					continue;
				}
				if (Step <= 0)
				{
					return false;
				}
				Written += Step;
			}
		}
	}
}

FPlatformFileManager::FPlatformFileManager()
	: TopmostPlatformFile(&GetPlatformPhysical())
{
}

FPlatformFileManager& FPlatformFileManager::Get()
{
	static FPlatformFileManager Manager;
	return Manager;
}

IPlatformFile& FPlatformFileManager::GetPlatformFile()
{
	return *TopmostPlatformFile;
}

void FPlatformFileManager::SetPlatformFile(IPlatformFile& NewTopmostPlatformFile)
{
	TopmostPlatformFile = &NewTopmostPlatformFile;
}

IPlatformFile* FPlatformFileManager::FindPlatformFile(const TCHAR* Name)
{
	const std::u16string_view Wanted = UE::Host::Platform::View(Name);
	for (IPlatformFile* File = TopmostPlatformFile; File != nullptr; File = File->GetLowerLevel())
	{
		if (UE::Host::Platform::View(File->GetName()) == Wanted)
		{
			return File;
		}
	}
	return nullptr;
}

IPlatformFile& FPlatformFileManager::GetPlatformPhysical()
{
	static UE::Host::Platform::FUnixPlatformFile Physical;
	return Physical;
}
