#include "HAL/FileManager.h"

#include "HAL/PlatformFileManager.h"
#include "HostPlatform/HostFileArchives.h"
#include "HostSupport/HostPlatformStrings.h"
#include "HostPlatform/UnixPlatformFile.h"
#include "Logging/LogMacros.h"
#include "Misc/Paths.h"

#include <memory>
#include <string>

DEFINE_LOG_CATEGORY_STATIC(LogFileManager, Log, All);

using UE::Host::Platform::View;

namespace
{
	/** '*' and '?' wildcards; ASCII letters match either case, as the editor's FindFiles does. */
	bool MatchesWildcard(std::u16string_view Name, std::u16string_view Pattern)
	{
		const std::u16string LowerName = UE::Host::Platform::ToLowerAscii(Name);
		const std::u16string LowerPattern = UE::Host::Platform::ToLowerAscii(Pattern);
		size_t NameIndex = 0;
		size_t PatternIndex = 0;
		size_t StarIndex = std::u16string::npos;
		size_t ResumeIndex = 0;
		while (NameIndex < LowerName.size())
		{
			if (PatternIndex < LowerPattern.size() && (LowerPattern[PatternIndex] == u'?' || LowerPattern[PatternIndex] == LowerName[NameIndex]))
			{
				++PatternIndex;
				++NameIndex;
			}
			else if (PatternIndex < LowerPattern.size() && LowerPattern[PatternIndex] == u'*')
			{
				StarIndex = PatternIndex++;
				ResumeIndex = NameIndex;
			}
			else if (StarIndex != std::u16string::npos)
			{
				PatternIndex = StarIndex + 1;
				NameIndex = ++ResumeIndex;
			}
			else
			{
				return false;
			}
		}
		while (PatternIndex < LowerPattern.size() && LowerPattern[PatternIndex] == u'*')
		{
			++PatternIndex;
		}
		return PatternIndex == LowerPattern.size();
	}

	FString NormalizedPattern(const FString& Pattern)
	{
		// "*.*" is the Windows spelling of "everything", names without a dot included.
		if (Pattern.IsEmpty() || View(Pattern) == u"*.*")
		{
			return FString(TEXT("*"));
		}
		return Pattern;
	}

	class FFileManagerGeneric final : public IFileManager
	{
	public:
		using IFileManager::FindFiles;

		virtual FArchive* CreateFileReader(const TCHAR* Filename, uint32 ReadFlags) override
		{
			IFileHandle* Handle = GetLowLevel().OpenRead(Filename, (ReadFlags & FILEREAD_AllowWrite) != 0);
			if (Handle == nullptr)
			{
				if (ReadFlags & FILEREAD_NoFail)
				{
					UE_LOG(LogFileManager, Fatal, TEXT("Failed to read file: %s"), Filename);
				}
				if (!(ReadFlags & FILEREAD_Silent))
				{
					UE_LOG(LogFileManager, Log, TEXT("Failed to read file: %s"), Filename);
				}
				return nullptr;
			}
			return new UE::Host::Platform::FFileReaderArchive(Handle, FString(Filename), Handle->Size());
		}

		virtual FArchive* CreateFileWriter(const TCHAR* Filename, uint32 WriteFlags) override
		{
			MakeDirectory(*FPaths::GetPath(FString(Filename)), true);
			if ((WriteFlags & FILEWRITE_NoReplaceExisting) && GetLowLevel().FileExists(Filename))
			{
				return nullptr;
			}
			if (WriteFlags & FILEWRITE_EvenIfReadOnly)
			{
				GetLowLevel().SetReadOnly(Filename, false);
			}
			const bool bAppend = (WriteFlags & FILEWRITE_Append) != 0;
			IFileHandle* Handle = GetLowLevel().OpenWrite(Filename, bAppend, (WriteFlags & FILEWRITE_AllowRead) != 0);
			if (Handle == nullptr)
			{
				if (WriteFlags & FILEWRITE_NoFail)
				{
					UE_LOG(LogFileManager, Fatal, TEXT("Failed to create file: %s"), Filename);
				}
				if (!(WriteFlags & FILEWRITE_Silent))
				{
					UE_LOG(LogFileManager, Log, TEXT("Failed to create file: %s"), Filename);
				}
				return nullptr;
			}
			return new UE::Host::Platform::FFileWriterArchive(Handle, FString(Filename), bAppend ? Handle->Tell() : 0);
		}

		virtual bool IsReadOnly(const TCHAR* Filename) override
		{
			return GetLowLevel().IsReadOnly(Filename);
		}

		virtual bool Delete(const TCHAR* Filename, bool RequireExists, bool EvenReadOnly, bool Quiet) override
		{
			IPlatformFile& Platform = GetLowLevel();
			if (!Platform.FileExists(Filename))
			{
				// A folder is not a file to delete; a missing file is already gone.
				const bool bOk = !RequireExists && !Platform.DirectoryExists(Filename);
				if (!bOk && !Quiet)
				{
					UE_LOG(LogFileManager, Log, TEXT("Delete: no file to delete at %s"), Filename);
				}
				return bOk;
			}
			if (EvenReadOnly)
			{
				Platform.SetReadOnly(Filename, false);
			}
			if (!Platform.DeleteFile(Filename))
			{
				if (!Quiet)
				{
					UE_LOG(LogFileManager, Log, TEXT("Delete: could not delete %s"), Filename);
				}
				return false;
			}
			return true;
		}

		virtual uint32 Copy(const TCHAR* Dest, const TCHAR* Src, bool Replace, bool EvenIfReadOnly, bool Attributes, FCopyProgress* Progress,
			EFileRead ReadFlags, EFileWrite WriteFlags) override
		{
			IPlatformFile& Platform = GetLowLevel();
			if (!Platform.FileExists(Src))
			{
				return COPY_Fail;
			}
			if (Platform.FileExists(Dest))
			{
				if (!Replace || (Platform.IsReadOnly(Dest) && !EvenIfReadOnly))
				{
					return COPY_Fail;
				}
			}
			MakeDirectory(*FPaths::GetPath(FString(Dest)), true);

			// Copy beside the target, then rename over it: a failed copy never leaves half a file at Dest.
			const FString Temp = FString(Dest) + TEXT(".copytmp");
			Platform.SetReadOnly(*Temp, false);
			Platform.DeleteFile(*Temp);
			if (Progress && !Progress->Poll(0.0f))
			{
				return COPY_Canceled;
			}
			const EPlatformFileRead SourceFlags = (ReadFlags & FILEREAD_AllowWrite) ? EPlatformFileRead::AllowWrite : EPlatformFileRead::None;
			const EPlatformFileWrite TempFlags = (WriteFlags & FILEWRITE_AllowRead) ? EPlatformFileWrite::AllowRead : EPlatformFileWrite::None;
			const bool bCopied = Attributes ? GetPhysical().CopyFilePreserving(*Temp, Src, SourceFlags, TempFlags)
				: Platform.CopyFile(*Temp, Src, SourceFlags, TempFlags);
			if (!bCopied)
			{
				Platform.DeleteFile(*Temp);
				return COPY_Fail;
			}
			if (Progress && !Progress->Poll(1.0f))
			{
				Platform.SetReadOnly(*Temp, false);
				Platform.DeleteFile(*Temp);
				return COPY_Canceled;
			}
			if (!Attributes)
			{
				Platform.SetReadOnly(*Temp, false);
			}
			// An open target cannot be replaced, as on Windows.
			if (!GetPhysical().ReplaceFile(Dest, *Temp))
			{
				Platform.SetReadOnly(*Temp, false);
				Platform.DeleteFile(*Temp);
				return COPY_Fail;
			}
			return COPY_OK;
		}

		virtual bool Move(const TCHAR* Dest, const TCHAR* Src, bool Replace, bool EvenIfReadOnly, bool /*Attributes*/, bool bDoNotRetryOrError) override
		{
			IPlatformFile& Platform = GetLowLevel();
			const bool bSourceIsFile = Platform.FileExists(Src);
			if (!bSourceIsFile && !Platform.DirectoryExists(Src))
			{
				return Fail(bDoNotRetryOrError, TEXT("source missing"), Dest, Src);
			}
			MakeDirectory(*FPaths::GetPath(FString(Dest)), true);
			if (Platform.FileExists(Dest))
			{
				if (!Replace)
				{
					return Fail(bDoNotRetryOrError, TEXT("target exists"), Dest, Src);
				}
				if (Platform.IsReadOnly(Dest))
				{
					if (!EvenIfReadOnly)
					{
						return Fail(bDoNotRetryOrError, TEXT("target is read-only"), Dest, Src);
					}
					Platform.SetReadOnly(Dest, false);
				}
				if (bSourceIsFile && GetPhysical().ReplaceFile(Dest, Src))
				{
					return true;
				}
				if (!Platform.DeleteFile(Dest))
				{
					return Fail(bDoNotRetryOrError, TEXT("target could not be replaced"), Dest, Src);
				}
			}
			if (!Platform.MoveFile(Dest, Src))
			{
				return Fail(bDoNotRetryOrError, TEXT("rename failed"), Dest, Src);
			}
			return true;
		}

		virtual bool FileExists(const TCHAR* Filename) override
		{
			return GetLowLevel().FileExists(Filename);
		}

		virtual bool DirectoryExists(const TCHAR* InDirectory) override
		{
			return GetLowLevel().DirectoryExists(InDirectory);
		}

		virtual bool MakeDirectory(const TCHAR* Path, bool Tree) override
		{
			if (Path == nullptr || *Path == TEXT('\0'))
			{
				return false;
			}
			return Tree ? GetLowLevel().CreateDirectoryTree(Path) : GetLowLevel().CreateDirectory(Path);
		}

		virtual bool DeleteDirectory(const TCHAR* Path, bool RequireExists, bool Tree) override
		{
			IPlatformFile& Platform = GetLowLevel();
			if (!Platform.DirectoryExists(Path))
			{
				return !RequireExists;
			}
			if (Tree)
			{
				return Platform.DeleteDirectoryRecursively(Path);
			}
			return Platform.DeleteDirectory(Path);
		}

		virtual FFileStatData GetStatData(const TCHAR* FilenameOrDirectory) override
		{
			return GetLowLevel().GetStatData(FilenameOrDirectory);
		}

		virtual void FindFiles(TArray<FString>& FileNames, const TCHAR* Filename, bool Files, bool Directories) override
		{
			const FString Spec(Filename);
			const FString Directory = FPaths::GetPath(Spec);
			const FString Pattern = NormalizedPattern(FPaths::GetCleanFilename(Spec));
			const FString ListedDirectory = Directory.IsEmpty() && !Spec.IsEmpty() && Spec[0] == TEXT('/') ? FString(TEXT("/")) : Directory;
			GetLowLevel().IterateDirectory(*ListedDirectory, [&](const TCHAR* Path, bool bIsDirectory)
			{
				const FString Name = FPaths::GetCleanFilename(FString(Path));
				const bool bWanted = bIsDirectory ? Directories : Files;
				if (bWanted && MatchesWildcard(View(Name), View(Pattern)))
				{
					FileNames.Add(Name);
				}
				return true;
			});
		}

		virtual void FindFilesRecursive(TArray<FString>& FileNames, const TCHAR* StartDirectory, const TCHAR* Filename, bool Files, bool Directories,
			bool bClearFileNames) override
		{
			if (bClearFileNames)
			{
				FileNames.Empty();
			}
			const FString Pattern = NormalizedPattern(FString(Filename));
			const FString Start(StartDirectory);
			GetLowLevel().IterateDirectoryRecursively(StartDirectory, [&](const TCHAR* Path, bool bIsDirectory)
			{
				const FString Name = FPaths::GetCleanFilename(FString(Path));
				const bool bWanted = bIsDirectory ? Directories : Files;
				if (bWanted && MatchesWildcard(View(Name), View(Pattern)))
				{
					FileNames.Add(FString(Path));
				}
				return true;
			});
		}

		virtual bool IterateDirectory(const TCHAR* Directory, IPlatformFile::FDirectoryVisitor& Visitor) override
		{
			return GetLowLevel().IterateDirectory(Directory, Visitor);
		}

		virtual bool IterateDirectory(const TCHAR* Directory, IPlatformFile::FDirectoryVisitorFunc Visitor) override
		{
			return GetLowLevel().IterateDirectory(Directory, Visitor);
		}

		virtual bool IterateDirectoryRecursively(const TCHAR* Directory, IPlatformFile::FDirectoryVisitor& Visitor) override
		{
			return GetLowLevel().IterateDirectoryRecursively(Directory, Visitor);
		}

		virtual bool IterateDirectoryRecursively(const TCHAR* Directory, IPlatformFile::FDirectoryVisitorFunc Visitor) override
		{
			return GetLowLevel().IterateDirectoryRecursively(Directory, Visitor);
		}

		virtual bool IterateDirectoryStat(const TCHAR* Directory, IPlatformFile::FDirectoryStatVisitor& Visitor) override
		{
			return GetLowLevel().IterateDirectoryStat(Directory, Visitor);
		}

		virtual bool IterateDirectoryStat(const TCHAR* Directory, IPlatformFile::FDirectoryStatVisitorFunc Visitor) override
		{
			return GetLowLevel().IterateDirectoryStat(Directory, Visitor);
		}

		virtual bool IterateDirectoryStatRecursively(const TCHAR* Directory, IPlatformFile::FDirectoryStatVisitor& Visitor) override
		{
			return GetLowLevel().IterateDirectoryStatRecursively(Directory, Visitor);
		}

		virtual bool IterateDirectoryStatRecursively(const TCHAR* Directory, IPlatformFile::FDirectoryStatVisitorFunc Visitor) override
		{
			return GetLowLevel().IterateDirectoryStatRecursively(Directory, Visitor);
		}

		virtual int64 FileSize(const TCHAR* Filename) override
		{
			return GetLowLevel().FileSize(Filename);
		}

		virtual FDateTime GetTimeStamp(const TCHAR* Path) override
		{
			return GetLowLevel().GetTimeStamp(Path);
		}

		virtual bool SetTimeStamp(const TCHAR* Path, FDateTime TimeStamp) override
		{
			if (!GetLowLevel().FileExists(Path) && !GetLowLevel().DirectoryExists(Path))
			{
				return false;
			}
			GetLowLevel().SetTimeStamp(Path, TimeStamp);
			return true;
		}

		virtual FDateTime GetAccessTimeStamp(const TCHAR* Filename) override
		{
			return GetLowLevel().GetAccessTimeStamp(Filename);
		}

		virtual FString GetFilenameOnDisk(const TCHAR* Filename) override
		{
			return GetLowLevel().GetFilenameOnDisk(Filename);
		}

		virtual FString ConvertToAbsolutePathForExternalAppForRead(const TCHAR* Filename) override
		{
			return GetLowLevel().ConvertToAbsolutePathForExternalAppForRead(Filename);
		}

		virtual FString ConvertToAbsolutePathForExternalAppForWrite(const TCHAR* Filename) override
		{
			return GetLowLevel().ConvertToAbsolutePathForExternalAppForWrite(Filename);
		}

	private:
		static IPlatformFile& GetLowLevel()
		{
			return FPlatformFileManager::Get().GetPlatformFile();
		}

		static UE::Host::Platform::FUnixPlatformFile& GetPhysical()
		{
			return static_cast<UE::Host::Platform::FUnixPlatformFile&>(FPlatformFileManager::GetPlatformPhysical());
		}

		static bool Fail(bool bQuiet, const TCHAR* Why, const TCHAR* Dest, const TCHAR* Src)
		{
			if (!bQuiet)
			{
				UE_LOG(LogFileManager, Log, TEXT("Move of %s to %s failed: %s"), Src, Dest, Why);
			}
			return false;
		}
	};
}

IFileManager& IFileManager::Get()
{
	static FFileManagerGeneric Manager;
	return Manager;
}

void IFileManager::FindFiles(TArray<FString>& FoundFiles, const TCHAR* Directory, const TCHAR* FileExtension)
{
	const FString Dir(Directory ? Directory : TEXT(""));
	const FString Extension(FileExtension ? FileExtension : TEXT(""));
	FString Pattern = FString(TEXT("*"));
	if (!Extension.IsEmpty())
	{
		Pattern += (Extension[0] == TEXT('.') ? FString() : FString(TEXT("."))) + Extension;
	}
	FindFiles(FoundFiles, *FPaths::Combine(Dir, Pattern), true, false);
}
