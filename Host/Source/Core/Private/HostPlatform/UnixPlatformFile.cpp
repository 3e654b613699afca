#include "Async/MappedFileHandle.h"
#include "HAL/PlatformFileManager.h"

#include "HostSupport/HostPlatformStrings.h"
#include "HostPlatform/UnixPlatformFile.h"
#include "Misc/EnumClassFlags.h"
#include "Misc/Paths.h"

#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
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

	/**
	 * Windows' sharing rules for the handles this process opens through the layer. The plugin ships for Windows, so
	 * the host refuses here what CreateFileW refuses there: a new handle must allow what every open handle does, and
	 * every open handle must allow what the new one does. An open file cannot be deleted or replaced; it can be renamed
	 * only while every handle shares delete, which only mapped files do (as a loaded module is held).
	 */
	class FShareTable
	{
	public:
		enum EMode : uint8
		{
			ModeRead = 1,
			ModeWrite = 2,
			/** Only as a share mode: others may rename the file. */
			ModeDelete = 4,
		};

		struct FKey
		{
			dev_t Device = 0;
			ino_t Inode = 0;

			bool operator<(const FKey& Other) const
			{
				return Device != Other.Device ? Device < Other.Device : Inode < Other.Inode;
			}
		};

		static FShareTable& Get()
		{
			// Never destroyed: handles may close while the program shuts down.
			static FShareTable* Table = new FShareTable();
			return *Table;
		}

		static FKey KeyOf(const struct stat& Info)
		{
			return FKey{ Info.st_dev, Info.st_ino };
		}

		/** Held while a decision and the change it allows must not be split by another thread. */
		std::mutex Mutex;

		bool CanOpen(const FKey& Key, uint8 Access, uint8 Share) const
		{
			const auto Found = Open.find(Key);
			if (Found == Open.end())
			{
				return true;
			}
			for (const FEntry& Entry : Found->second)
			{
				if ((Access & ~Entry.Share) != 0 || (Entry.Access & ~Share) != 0)
				{
					return false;
				}
			}
			return true;
		}

		uint64 Add(const FKey& Key, std::string Path, uint8 Access, uint8 Share)
		{
			const uint64 Id = NextId++;
			Open[Key].push_back(FEntry{ Id, std::move(Path), Access, Share });
			return Id;
		}

		void Remove(const FKey& Key, uint64 Id)
		{
			const auto Found = Open.find(Key);
			if (Found == Open.end())
			{
				return;
			}
			std::vector<FEntry>& Entries = Found->second;
			for (size_t Index = 0; Index < Entries.size(); ++Index)
			{
				if (Entries[Index].Id == Id)
				{
					Entries.erase(Entries.begin() + static_cast<std::ptrdiff_t>(Index));
					break;
				}
			}
			if (Entries.empty())
			{
				Open.erase(Found);
			}
		}

		bool IsOpen(const FKey& Key) const
		{
			return Open.find(Key) != Open.end();
		}

		/** True when some handle of the file does not share Mode. */
		bool IsHeldAgainst(const FKey& Key, uint8 Mode) const
		{
			const auto Found = Open.find(Key);
			if (Found == Open.end())
			{
				return false;
			}
			for (const FEntry& Entry : Found->second)
			{
				if ((Entry.Share & Mode) != Mode)
				{
					return true;
				}
			}
			return false;
		}

		/** True when a file under Folder (as the path it was opened by) is open: Windows then refuses to rename the folder. */
		bool IsOpenUnder(const std::string& Folder) const
		{
			const std::string Prefix = !Folder.empty() && Folder.back() == '/' ? Folder : Folder + "/";
			for (const auto& [Key, Entries] : Open)
			{
				for (const FEntry& Entry : Entries)
				{
					if (Entry.Path.compare(0, Prefix.size(), Prefix) == 0)
					{
						return true;
					}
				}
			}
			return false;
		}

	private:
		struct FEntry
		{
			uint64 Id = 0;
			std::string Path;
			uint8 Access = 0;
			uint8 Share = 0;
		};

		std::map<FKey, std::vector<FEntry>> Open;
		uint64 NextId = 1;
	};

	/** What the engine's Windows layer asks for: readers share reading (and writing when asked), writers share nothing or reading. */
	constexpr uint8 ReadAccess = FShareTable::ModeRead;

	uint8 ReadShare(bool bAllowWrite)
	{
		return FShareTable::ModeRead | (bAllowWrite ? FShareTable::ModeWrite : 0);
	}

	uint8 WriteAccess(bool bAllowRead)
	{
		return FShareTable::ModeWrite | (bAllowRead ? FShareTable::ModeRead : 0);
	}

	uint8 WriteShare(bool bAllowRead)
	{
		return bAllowRead ? FShareTable::ModeRead : 0;
	}

	bool IsPathOpen(const std::string& Path)
	{
		struct stat Info{};
		return lstat(Path.c_str(), &Info) == 0 && FShareTable::Get().IsOpen(FShareTable::KeyOf(Info));
	}

	/** Closes a handle's descriptor and drops its entry together, so no other open sees one without the other. */
	/**
	 * Runs Change while no other process holds the file's lock. Another editor's writer holds its file with flock
	 * (see OpenWrite), and Windows refuses to delete, replace or rename a file another process holds open; the lock
	 * taken here lasts through the change, so no writer can lock the file in between. False without running Change
	 * while another process holds it. Links and files that cannot be opened to look are no process's lock.
	 */
	template <typename FChange>
	bool ChangeUnlessLockedElsewhere(const std::string& Path, FChange&& Change)
	{
		const int Descriptor = open(Path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
		if (Descriptor < 0)
		{
			return Change();
		}
		struct stat Info{};
		if (fstat(Descriptor, &Info) == 0 && S_ISREG(Info.st_mode) && flock(Descriptor, LOCK_EX | LOCK_NB) != 0)
		{
			close(Descriptor);
			return false;
		}
		const bool bChanged = Change();
		close(Descriptor);
		return bChanged;
	}

	/**
	 * Whether the path still names the file that was opened. A file another process deleted between the open and the
	 * lock is gone from its folder: on Windows that open is refused while the deletion is pending, and a lock on it
	 * would lock nothing that anybody else can find.
	 */
	bool IsStillAt(const std::string& Path, const struct stat& Opened)
	{
		struct stat Now{};
		return lstat(Path.c_str(), &Now) == 0 && Now.st_dev == Opened.st_dev && Now.st_ino == Opened.st_ino;
	}

	void CloseShared(int Descriptor, const FShareTable::FKey& Key, uint64 ShareId)
	{
		FShareTable& Table = FShareTable::Get();
		std::lock_guard<std::mutex> Lock(Table.Mutex);
		close(Descriptor);
		Table.Remove(Key, ShareId);
	}

	class FUnixFileHandle final : public IFileHandle
	{
	public:
		FUnixFileHandle(int InDescriptor, const FShareTable::FKey& InKey, uint64 InShareId)
			: Descriptor(InDescriptor)
			, Key(InKey)
			, ShareId(InShareId)
		{
		}

		virtual ~FUnixFileHandle() override
		{
			CloseShared(Descriptor, Key, ShareId);
		}

		int GetDescriptor() const
		{
			return Descriptor;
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
		FShareTable::FKey Key;
		uint64 ShareId;
	};
}

namespace
{
	/** Holds the file open, with its entry in the share table, for as long as it lives. */
	class FUnixMappedFileHandle final : public IMappedFileHandle
	{
	public:
		FUnixMappedFileHandle(int InDescriptor, size_t InFileSize, const FShareTable::FKey& InKey, uint64 InShareId)
			: IMappedFileHandle(InFileSize)
			, Descriptor(InDescriptor)
			, Key(InKey)
			, ShareId(InShareId)
		{
		}

		virtual ~FUnixMappedFileHandle() override
		{
			CloseShared(Descriptor, Key, ShareId);
		}

	private:
		int Descriptor;
		FShareTable::FKey Key;
		uint64 ShareId;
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
		FShareTable& Table = FShareTable::Get();
		std::lock_guard<std::mutex> Lock(Table.Mutex);
		return !Table.IsOpen(FShareTable::KeyOf(Info))
			&& ChangeUnlessLockedElsewhere(Path, [&Path]() { return unlink(Path.c_str()) == 0; });
	}

	bool FUnixPlatformFile::IsBusy(const std::string& Path, const struct stat& Info)
	{
		const FShareTable& Table = FShareTable::Get();
		return Table.IsHeldAgainst(FShareTable::KeyOf(Info), FShareTable::ModeDelete) || (S_ISDIR(Info.st_mode) && Table.IsOpenUnder(Path));
	}

	bool FUnixPlatformFile::ReplaceFile(const TCHAR* To, const TCHAR* From)
	{
		const std::string Source = NativePath(From);
		const std::string Dest = NativePath(To);
		struct stat Info{};
		if (lstat(Source.c_str(), &Info) != 0 || S_ISDIR(Info.st_mode))
		{
			return false;
		}
		FShareTable& Table = FShareTable::Get();
		std::lock_guard<std::mutex> Lock(Table.Mutex);
		if (Table.IsOpen(FShareTable::KeyOf(Info)) || IsPathOpen(Dest))
		{
			return false;
		}
		return ChangeUnlessLockedElsewhere(Dest, [&Source, &Dest]()
		{
			return ChangeUnlessLockedElsewhere(Source, [&Source, &Dest]() { return rename(Source.c_str(), Dest.c_str()) == 0; });
		});
	}

	bool FUnixPlatformFile::IsReadOnly(const TCHAR* Filename)
	{
		struct stat Info{};
		return StatPath(Filename, Info) && (Info.st_mode & S_IWUSR) == 0;
	}

	ESymlinkResult FUnixPlatformFile::IsSymlink(const TCHAR* Filename)
	{
		struct stat Info{};
		return lstat(NativePath(Filename).c_str(), &Info) == 0 && S_ISLNK(Info.st_mode) ? ESymlinkResult::Symlink : ESymlinkResult::NonSymlink;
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
		{
			FShareTable& Table = FShareTable::Get();
			std::lock_guard<std::mutex> Lock(Table.Mutex);
			if (IsBusy(Source, Info) || !ChangeUnlessLockedElsewhere(Source, []() { return true; }))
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
				return lstat(Dest.c_str(), &DestInfo) != 0 && rename(Source.c_str(), Dest.c_str()) == 0;
			}
			// Windows moves a file to another volume by copying it, but refuses a folder: a folder moved by copying
			// could stop part-way with some of its files already gone from the source.
			if (Error != EXDEV || S_ISDIR(Info.st_mode))
			{
				return false;
			}
		}
		return MoveFileAcrossFileSystems(To, From);
	}

	bool FUnixPlatformFile::MoveFileAcrossFileSystems(const TCHAR* To, const TCHAR* From)
	{
		if (FileExists(To) || !CopyFilePreserving(To, From))
		{
			return false;
		}
		const bool bReadOnly = IsReadOnly(From);
		SetReadOnly(From, false);
		// The source stays whole or goes whole: a copy whose source cannot be deleted is taken back.
		if (!DeleteFile(From))
		{
			SetReadOnly(From, bReadOnly);
			SetReadOnly(To, false);
			DeleteFile(To);
			return false;
		}
		return true;
	}

	bool FUnixPlatformFile::CopyFilePreserving(const TCHAR* To, const TCHAR* From, EPlatformFileRead ReadFlags, EPlatformFileWrite WriteFlags)
	{
		if (!CopyFile(To, From, ReadFlags, WriteFlags))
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

	/** A plain file opened for reading under the share table's rules; the descriptor is -1 when refused. */
	struct FSharedReadOpen
	{
		int Descriptor = -1;
		size_t Size = 0;
		FShareTable::FKey Key{};
		uint64 ShareId = 0;
	};

	static FSharedReadOpen OpenSharedRead(const std::string& Path, uint8 Share)
	{
		FShareTable& Table = FShareTable::Get();
		std::lock_guard<std::mutex> Lock(Table.Mutex);
		FSharedReadOpen Opened;
		const int Descriptor = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
		if (Descriptor < 0)
		{
			return Opened;
		}
		struct stat Info{};
		if (fstat(Descriptor, &Info) != 0 || !S_ISREG(Info.st_mode) || !Table.CanOpen(FShareTable::KeyOf(Info), ReadAccess, Share))
		{
			close(Descriptor);
			return Opened;
		}
		Opened.Descriptor = Descriptor;
		Opened.Size = static_cast<size_t>(Info.st_size);
		Opened.Key = FShareTable::KeyOf(Info);
		Opened.ShareId = Table.Add(Opened.Key, Path, ReadAccess, Share);
		return Opened;
	}

	IFileHandle* FUnixPlatformFile::OpenRead(const TCHAR* Filename, bool bAllowWrite)
	{
		const FSharedReadOpen Opened = OpenSharedRead(NativePath(Filename), ReadShare(bAllowWrite));
		return Opened.Descriptor < 0 ? nullptr : new FUnixFileHandle(Opened.Descriptor, Opened.Key, Opened.ShareId);
	}

	IMappedFileHandle* FUnixPlatformFile::OpenMapped(const TCHAR* Filename)
	{
		// As Windows holds a loaded module: others may read it and rename it, but not write or delete it.
		const FSharedReadOpen Opened = OpenSharedRead(NativePath(Filename), FShareTable::ModeRead | FShareTable::ModeDelete);
		return Opened.Descriptor < 0 ? nullptr : new FUnixMappedFileHandle(Opened.Descriptor, Opened.Size, Opened.Key, Opened.ShareId);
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
		const uint8 Access = WriteAccess(bAllowRead);
		const uint8 Share = WriteShare(bAllowRead);
		FShareTable& Table = FShareTable::Get();
		std::lock_guard<std::mutex> Lock(Table.Mutex);
		// Truncation waits until the sharing check has passed: a refused open leaves the file as it was.
		const int Descriptor = open(Path.c_str(), (bAllowRead ? O_RDWR : O_WRONLY) | O_CREAT | O_CLOEXEC, 0666);
		if (Descriptor < 0)
		{
			return nullptr;
		}
		struct stat Opened{};
		const bool bAllowed = fstat(Descriptor, &Opened) == 0 && S_ISREG(Opened.st_mode)
			&& Table.CanOpen(FShareTable::KeyOf(Opened), Access, Share);
		// One writer at a time across processes too, as the engine's Unix file layer does with flock; another
		// editor sharing the download folder is refused like a second writer in this one.
		const bool bLocked = bAllowed && flock(Descriptor, LOCK_EX | LOCK_NB) == 0 && IsStillAt(Path, Opened);
		// An empty file is not truncated: ext4 takes a truncation to zero as a file being rewritten in place and
		// pushes its new data to the disk when it is closed, which would make every newly created file a
		// synchronous write.
		const bool bPositioned = bLocked
			&& (bAppend ? lseek(Descriptor, 0, SEEK_END) >= 0 : (Opened.st_size == 0 || ftruncate(Descriptor, 0) == 0));
		if (!bPositioned)
		{
			close(Descriptor);
			return nullptr;
		}
		const FShareTable::FKey Key = FShareTable::KeyOf(Opened);
		return new FUnixFileHandle(Descriptor, Key, Table.Add(Key, Path, Access, Share));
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

	bool FUnixPlatformFile::ListDirectory(const TCHAR* Directory, std::vector<FListedEntry>& OutEntries, bool bFullStat)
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
			if (!bFullStat && (Entry->d_type == DT_DIR || Entry->d_type == DT_REG))
			{
				Listed.Stat.bIsValid = true;
				Listed.Stat.bIsDirectory = Entry->d_type == DT_DIR;
				OutEntries.push_back(Listed);
				continue;
			}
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
		// Only the kind of each entry is wanted: a walk of a large package must not stat every file.
		std::vector<FListedEntry> Entries;
		if (!ListDirectory(Directory, Entries, false))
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
			// Links and read-only files go too: unlink needs no write bit on the file itself. An open file stays,
			// and with it the folder, as on Windows.
			const std::string EntryPath = NativePath(*Entry.Path);
			FShareTable& Table = FShareTable::Get();
			std::lock_guard<std::mutex> Lock(Table.Mutex);
			if (!IsPathOpen(EntryPath))
			{
				ChangeUnlessLockedElsewhere(EntryPath, [&EntryPath]() { return unlink(EntryPath.c_str()) == 0; });
			}
		}
		rmdir(Path.c_str());
		return !DirectoryExists(Directory);
	}

	bool FUnixPlatformFile::CopyFile(const TCHAR* To, const TCHAR* From, EPlatformFileRead ReadFlags, EPlatformFileWrite WriteFlags)
	{
		// As the engine's copy: the source opens as a reader, the target as a writer that replaces what was there,
		// both under the sharing rules. Opening the target after the source refuses a copy onto itself.
		std::unique_ptr<IFileHandle> Source(OpenRead(From, EnumHasAnyFlags(ReadFlags, EPlatformFileRead::AllowWrite)));
		if (!Source)
		{
			return false;
		}
		std::unique_ptr<IFileHandle> Dest(OpenWrite(To, false, EnumHasAnyFlags(WriteFlags, EPlatformFileWrite::AllowRead)));
		if (!Dest)
		{
			return false;
		}
		const int SourceDescriptor = static_cast<FUnixFileHandle&>(*Source).GetDescriptor();
		const int DestDescriptor = static_cast<FUnixFileHandle&>(*Dest).GetDescriptor();
		if (CopyDescriptor(SourceDescriptor, DestDescriptor, Source->Size()))
		{
			return true;
		}
		Dest.reset();
		DeleteFile(To);
		return false;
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
