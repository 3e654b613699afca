#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Containers/UnrealString.h"
#include "Misc/DateTime.h"
#include "Templates/Function.h"

class IMappedFileHandle;

/** An open file. Deleting the handle closes it. */
class IFileHandle
{
public:
	virtual ~IFileHandle() = default;

	virtual int64 Tell() = 0;
	virtual bool Seek(int64 NewPosition) = 0;
	/** NewPositionRelativeToEnd is zero or negative. */
	virtual bool SeekFromEnd(int64 NewPositionRelativeToEnd = 0) = 0;
	virtual bool Read(uint8* Destination, int64 BytesToRead) = 0;
	virtual bool Write(const uint8* Source, int64 BytesToWrite) = 0;
	virtual bool Flush(const bool bFullFlush = false) = 0;
	/** Cuts or extends the file to NewSize bytes. */
	virtual bool Truncate(int64 NewSize) = 0;
	virtual int64 Size();
	virtual void ShrinkBuffers() {}
};

/** What a stat call tells about a file or folder. Times are UTC. */
struct FFileStatData
{
	FFileStatData() = default;
	FFileStatData(FDateTime InCreationTime, FDateTime InAccessTime, FDateTime InModificationTime, const int64 InFileSize, const bool InIsDirectory,
		const bool InIsReadOnly)
		: CreationTime(InCreationTime)
		, AccessTime(InAccessTime)
		, ModificationTime(InModificationTime)
		, FileSize(InFileSize)
		, bIsDirectory(InIsDirectory)
		, bIsReadOnly(InIsReadOnly)
		, bIsValid(true)
	{
	}

	FDateTime CreationTime = FDateTime::MinValue();
	FDateTime AccessTime = FDateTime::MinValue();
	FDateTime ModificationTime = FDateTime::MinValue();
	/** -1 for a folder. */
	int64 FileSize = -1;
	bool bIsDirectory = false;
	bool bIsReadOnly = false;
	bool bIsValid = false;
};

/** What IsSymlink can tell; a layer that cannot look says Unimplemented. */
enum class ESymlinkResult : int8
{
	Unimplemented = -1,
	NonSymlink = 0,
	Symlink = 1,
};

enum class EPlatformFileRead : uint8
{
	None = 0x0,
	AllowWrite = 0x01
};

enum class EPlatformFileWrite : uint8
{
	None = 0x0,
	AllowRead = 0x01
};

enum class EDirectoryVisitorFlags : uint8
{
	None = 0x0,
	ThreadSafe = 0x01
};

/**
 * The platform's file system. On this host "read-only" means no owner write bit: the tests run as root,
 * who could write anyway.
 */
class IPlatformFile
{
public:
	/** Called once per entry; return false to stop the walk. */
	class FDirectoryVisitor
	{
	public:
		FDirectoryVisitor(EDirectoryVisitorFlags InDirectoryVisitorFlags = EDirectoryVisitorFlags::None)
			: DirectoryVisitorFlags(InDirectoryVisitorFlags)
		{
		}
		virtual ~FDirectoryVisitor() = default;

		virtual bool Visit(const TCHAR* FilenameOrDirectory, bool bIsDirectory) = 0;
		bool IsThreadSafe() const { return DirectoryVisitorFlags == EDirectoryVisitorFlags::ThreadSafe; }

		EDirectoryVisitorFlags DirectoryVisitorFlags;
	};

	class FDirectoryStatVisitor
	{
	public:
		FDirectoryStatVisitor(EDirectoryVisitorFlags InDirectoryVisitorFlags = EDirectoryVisitorFlags::None)
			: DirectoryVisitorFlags(InDirectoryVisitorFlags)
		{
		}
		virtual ~FDirectoryStatVisitor() = default;

		virtual bool Visit(const TCHAR* FilenameOrDirectory, const FFileStatData& StatData) = 0;
		bool IsThreadSafe() const { return DirectoryVisitorFlags == EDirectoryVisitorFlags::ThreadSafe; }

		EDirectoryVisitorFlags DirectoryVisitorFlags;
	};

	typedef TFunctionRef<bool(const TCHAR*, bool)> FDirectoryVisitorFunc;
	typedef TFunctionRef<bool(const TCHAR*, const FFileStatData&)> FDirectoryStatVisitorFunc;

	static const TCHAR* GetPhysicalTypeName() { return TEXT("PhysicalFile"); }

	virtual ~IPlatformFile() = default;

	/** Whether this layer should join the chain although nobody asked for it; wrappers answer false. */
	virtual bool ShouldBeUsed(IPlatformFile* /*Inner*/, const TCHAR* /*CmdLine*/) const
	{
		return false;
	}
	/** Puts this layer on top of Inner, which then serves every call the layer passes down. */
	virtual bool Initialize(IPlatformFile* Inner, const TCHAR* CmdLine) = 0;
	virtual IPlatformFile* GetLowerLevel() = 0;
	virtual void SetLowerLevel(IPlatformFile* NewLowerLevel) = 0;
	virtual const TCHAR* GetName() const = 0;

	virtual bool FileExists(const TCHAR* Filename) = 0;
	/** -1 when missing or a folder. */
	virtual int64 FileSize(const TCHAR* Filename) = 0;
	/** Refuses read-only files. */
	virtual bool DeleteFile(const TCHAR* Filename) = 0;
	virtual bool IsReadOnly(const TCHAR* Filename) = 0;
	/** Whether the path itself is a symbolic link, not what it points at; a missing path is none. */
	virtual ESymlinkResult IsSymlink(const TCHAR* /*Filename*/) { return ESymlinkResult::Unimplemented; }
	/** Never replaces an existing To; works across file systems. */
	virtual bool MoveFile(const TCHAR* To, const TCHAR* From) = 0;
	virtual bool SetReadOnly(const TCHAR* Filename, bool bNewReadOnlyValue) = 0;
	/** MinValue when missing. */
	virtual FDateTime GetTimeStamp(const TCHAR* Filename) = 0;
	virtual void SetTimeStamp(const TCHAR* Filename, FDateTime DateTime) = 0;
	virtual FDateTime GetAccessTimeStamp(const TCHAR* Filename) = 0;
	virtual FString GetFilenameOnDisk(const TCHAR* Filename) = 0;

	/** nullptr on failure. */
	virtual IFileHandle* OpenRead(const TCHAR* Filename, bool bAllowWrite = false) = 0;
	/** Creates or truncates; bAppend keeps the content and starts at its end. nullptr on failure. */
	virtual IFileHandle* OpenWrite(const TCHAR* Filename, bool bAppend = false, bool bAllowRead = false) = 0;
	/** Null where the layer cannot map files; the caller then reads them another way. Deleting the handle closes it. */
	virtual IMappedFileHandle* OpenMapped(const TCHAR* /*Filename*/) { return nullptr; }

	virtual bool DirectoryExists(const TCHAR* Directory) = 0;
	/** One level; true when it exists afterwards. */
	virtual bool CreateDirectory(const TCHAR* Directory) = 0;
	/** Empty folders only. */
	virtual bool DeleteDirectory(const TCHAR* Directory) = 0;
	virtual FFileStatData GetStatData(const TCHAR* FilenameOrDirectory) = 0;

	/** Visits the entries of one folder as "<Directory>/<name>", in the order the OS lists them. */
	virtual bool IterateDirectory(const TCHAR* Directory, FDirectoryVisitor& Visitor) = 0;
	virtual bool IterateDirectory(const TCHAR* Directory, FDirectoryVisitorFunc Visitor);
	virtual bool IterateDirectoryStat(const TCHAR* Directory, FDirectoryStatVisitor& Visitor) = 0;
	virtual bool IterateDirectoryStat(const TCHAR* Directory, FDirectoryStatVisitorFunc Visitor);

	/** Each entry is visited before the contents of a folder. Symbolic links to folders are not followed. */
	virtual bool IterateDirectoryRecursively(const TCHAR* Directory, FDirectoryVisitor& Visitor);
	virtual bool IterateDirectoryRecursively(const TCHAR* Directory, FDirectoryVisitorFunc Visitor);
	virtual bool IterateDirectoryStatRecursively(const TCHAR* Directory, FDirectoryStatVisitor& Visitor);
	virtual bool IterateDirectoryStatRecursively(const TCHAR* Directory, FDirectoryStatVisitorFunc Visitor);

	virtual void FindFiles(TArray<FString>& FoundFiles, const TCHAR* Directory, const TCHAR* FileExtension);
	virtual void FindFilesRecursively(TArray<FString>& FoundFiles, const TCHAR* Directory, const TCHAR* FileExtension);

	/** Removes the folder and everything in it, read-only files included; links are removed, not followed. */
	virtual bool DeleteDirectoryRecursively(const TCHAR* Directory);
	/** Opens To for writing, so an existing file there is replaced; false when either side cannot be opened. */
	virtual bool CopyFile(const TCHAR* To, const TCHAR* From, EPlatformFileRead ReadFlags = EPlatformFileRead::None,
		EPlatformFileWrite WriteFlags = EPlatformFileWrite::None);
	/** With parents; true when created or already there. */
	virtual bool CreateDirectoryTree(const TCHAR* Directory);
	virtual bool CopyDirectoryTree(const TCHAR* DestinationDirectory, const TCHAR* Source, bool bOverwriteAllExisting);

	virtual FString ConvertToAbsolutePathForExternalAppForRead(const TCHAR* Filename);
	virtual FString ConvertToAbsolutePathForExternalAppForWrite(const TCHAR* Filename);
};
