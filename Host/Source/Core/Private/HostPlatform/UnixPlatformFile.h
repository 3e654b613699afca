#pragma once

#include "CoreTypes.h"
#include "GenericPlatform/GenericPlatformFile.h"

#include <string>
#include <vector>

struct stat;

namespace UE::Host::Platform
{
	/** The physical layer on POSIX calls. */
	class FUnixPlatformFile final : public IPlatformFile
	{
	public:
		using IPlatformFile::IterateDirectory;
		using IPlatformFile::IterateDirectoryRecursively;
		using IPlatformFile::IterateDirectoryStat;
		using IPlatformFile::IterateDirectoryStatRecursively;

		virtual bool Initialize(IPlatformFile* /*Inner*/, const TCHAR* /*CmdLine*/) override { return true; }
		virtual IPlatformFile* GetLowerLevel() override { return nullptr; }
		virtual void SetLowerLevel(IPlatformFile* /*NewLowerLevel*/) override {}
		virtual const TCHAR* GetName() const override { return IPlatformFile::GetPhysicalTypeName(); }

		virtual bool FileExists(const TCHAR* Filename) override;
		virtual int64 FileSize(const TCHAR* Filename) override;
		virtual bool DeleteFile(const TCHAR* Filename) override;
		virtual bool IsReadOnly(const TCHAR* Filename) override;
		virtual ESymlinkResult IsSymlink(const TCHAR* Filename) override;
		virtual bool MoveFile(const TCHAR* To, const TCHAR* From) override;
		virtual bool SetReadOnly(const TCHAR* Filename, bool bNewReadOnlyValue) override;
		virtual FDateTime GetTimeStamp(const TCHAR* Filename) override;
		virtual void SetTimeStamp(const TCHAR* Filename, FDateTime DateTime) override;
		virtual FDateTime GetAccessTimeStamp(const TCHAR* Filename) override;
		virtual FString GetFilenameOnDisk(const TCHAR* Filename) override;
		virtual IFileHandle* OpenRead(const TCHAR* Filename, bool bAllowWrite = false) override;
		virtual IFileHandle* OpenWrite(const TCHAR* Filename, bool bAppend = false, bool bAllowRead = false) override;
		virtual IMappedFileHandle* OpenMapped(const TCHAR* Filename) override;
		virtual bool DirectoryExists(const TCHAR* Directory) override;
		virtual bool CreateDirectory(const TCHAR* Directory) override;
		virtual bool DeleteDirectory(const TCHAR* Directory) override;
		virtual FFileStatData GetStatData(const TCHAR* FilenameOrDirectory) override;
		virtual bool IterateDirectory(const TCHAR* Directory, FDirectoryVisitor& Visitor) override;
		virtual bool IterateDirectoryStat(const TCHAR* Directory, FDirectoryStatVisitor& Visitor) override;
		virtual bool IterateDirectoryRecursively(const TCHAR* Directory, FDirectoryVisitor& Visitor) override;
		virtual bool IterateDirectoryStatRecursively(const TCHAR* Directory, FDirectoryStatVisitor& Visitor) override;
		virtual bool DeleteDirectoryRecursively(const TCHAR* Directory) override;
		virtual bool CopyFile(const TCHAR* To, const TCHAR* From, EPlatformFileRead ReadFlags = EPlatformFileRead::None,
			EPlatformFileWrite WriteFlags = EPlatformFileWrite::None) override;

		/** A copy that keeps the mode bits and times, as a move across file systems must. */
		bool CopyFilePreserving(const TCHAR* To, const TCHAR* From, EPlatformFileRead ReadFlags = EPlatformFileRead::None,
			EPlatformFileWrite WriteFlags = EPlatformFileWrite::None);

		/** Renames a file over another in one step; false when either is open through this layer, as on Windows. */
		bool ReplaceFile(const TCHAR* To, const TCHAR* From);

	private:
		struct FListedEntry
		{
			FString Path;
			FFileStatData Stat;
			bool bIsLink = false;
		};

		static std::string NativePath(const TCHAR* Path);
		static bool StatPath(const TCHAR* Path, struct stat& OutInfo);
		/** An open file, or a folder holding one; the caller holds the sharing table's lock. */
		static bool IsBusy(const std::string& Path, const struct stat& Info);
		static bool CopyDescriptor(int SourceDescriptor, int DestDescriptor, int64 SizeHint);
		/** With bFullStat false, plain files and folders carry only their kind, read from the listing without a stat. */
		bool ListDirectory(const TCHAR* Directory, std::vector<FListedEntry>& OutEntries, bool bFullStat = true);
		/** Copies, then deletes the source; on any failure the source is left as it was and the copy removed. */
		bool MoveFileAcrossFileSystems(const TCHAR* To, const TCHAR* From);
	};
}
