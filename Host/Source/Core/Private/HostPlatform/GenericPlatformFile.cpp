#include "GenericPlatform/GenericPlatformFile.h"

#include "HostSupport/HostPlatformStrings.h"
#include "Misc/EnumClassFlags.h"
#include "Misc/Paths.h"

#include <memory>
#include <vector>

int64 IFileHandle::Size()
{
	const int64 Current = Tell();
	if (!SeekFromEnd(0))
	{
		return -1;
	}
	const int64 Result = Tell();
	Seek(Current);
	return Result;
}

namespace
{
	class FFuncVisitor final : public IPlatformFile::FDirectoryVisitor
	{
	public:
		explicit FFuncVisitor(IPlatformFile::FDirectoryVisitorFunc InFunc)
			: Func(InFunc)
		{
		}

		virtual bool Visit(const TCHAR* FilenameOrDirectory, bool bIsDirectory) override
		{
			return Func(FilenameOrDirectory, bIsDirectory);
		}

	private:
		IPlatformFile::FDirectoryVisitorFunc Func;
	};

	class FFuncStatVisitor final : public IPlatformFile::FDirectoryStatVisitor
	{
	public:
		explicit FFuncStatVisitor(IPlatformFile::FDirectoryStatVisitorFunc InFunc)
			: Func(InFunc)
		{
		}

		virtual bool Visit(const TCHAR* FilenameOrDirectory, const FFileStatData& StatData) override
		{
			return Func(FilenameOrDirectory, StatData);
		}

	private:
		IPlatformFile::FDirectoryStatVisitorFunc Func;
	};

	/** Collects a folder's entries first, so visitors may change the folder while it is walked. */
	struct FEntry
	{
		FString Path;
		bool bIsDirectory = false;
	};

	bool EndsWithIgnoreCase(std::u16string_view Text, std::u16string_view Suffix)
	{
		return Text.size() >= Suffix.size() && UE::Host::Platform::EqualsIgnoreCaseAscii(Text.substr(Text.size() - Suffix.size()), Suffix);
	}
}

bool IPlatformFile::IterateDirectory(const TCHAR* Directory, FDirectoryVisitorFunc Visitor)
{
	FFuncVisitor Adapter(Visitor);
	return IterateDirectory(Directory, Adapter);
}

bool IPlatformFile::IterateDirectoryStat(const TCHAR* Directory, FDirectoryStatVisitorFunc Visitor)
{
	FFuncStatVisitor Adapter(Visitor);
	return IterateDirectoryStat(Directory, Adapter);
}

bool IPlatformFile::IterateDirectoryRecursively(const TCHAR* Directory, FDirectoryVisitor& Visitor)
{
	std::vector<FEntry> Entries;
	const bool bOpened = IterateDirectory(Directory, [&Entries](const TCHAR* Path, bool bIsDirectory)
	{
		Entries.push_back(FEntry{ FString(Path), bIsDirectory });
		return true;
	});
	if (!bOpened)
	{
		return false;
	}
	for (const FEntry& Entry : Entries)
	{
		if (!Visitor.Visit(*Entry.Path, Entry.bIsDirectory))
		{
			return false;
		}
		if (Entry.bIsDirectory && !IterateDirectoryRecursively(*Entry.Path, Visitor))
		{
			return false;
		}
	}
	return true;
}

bool IPlatformFile::IterateDirectoryRecursively(const TCHAR* Directory, FDirectoryVisitorFunc Visitor)
{
	FFuncVisitor Adapter(Visitor);
	return IterateDirectoryRecursively(Directory, Adapter);
}

bool IPlatformFile::IterateDirectoryStatRecursively(const TCHAR* Directory, FDirectoryStatVisitor& Visitor)
{
	return IterateDirectoryRecursively(Directory, [this, &Visitor](const TCHAR* Path, bool /*bIsDirectory*/)
	{
		return Visitor.Visit(Path, GetStatData(Path));
	});
}

bool IPlatformFile::IterateDirectoryStatRecursively(const TCHAR* Directory, FDirectoryStatVisitorFunc Visitor)
{
	FFuncStatVisitor Adapter(Visitor);
	return IterateDirectoryStatRecursively(Directory, Adapter);
}

void IPlatformFile::FindFiles(TArray<FString>& FoundFiles, const TCHAR* Directory, const TCHAR* FileExtension)
{
	const std::u16string_view Extension = UE::Host::Platform::View(FileExtension);
	IterateDirectory(Directory, [&FoundFiles, Extension](const TCHAR* Path, bool bIsDirectory)
	{
		if (!bIsDirectory && EndsWithIgnoreCase(UE::Host::Platform::View(Path), Extension))
		{
			FoundFiles.Add(FString(Path));
		}
		return true;
	});
}

void IPlatformFile::FindFilesRecursively(TArray<FString>& FoundFiles, const TCHAR* Directory, const TCHAR* FileExtension)
{
	const std::u16string_view Extension = UE::Host::Platform::View(FileExtension);
	IterateDirectoryRecursively(Directory, [&FoundFiles, Extension](const TCHAR* Path, bool bIsDirectory)
	{
		if (!bIsDirectory && EndsWithIgnoreCase(UE::Host::Platform::View(Path), Extension))
		{
			FoundFiles.Add(FString(Path));
		}
		return true;
	});
}

bool IPlatformFile::DeleteDirectoryRecursively(const TCHAR* Directory)
{
	std::vector<FEntry> Entries;
	IterateDirectory(Directory, [&Entries](const TCHAR* Path, bool bIsDirectory)
	{
		Entries.push_back(FEntry{ FString(Path), bIsDirectory });
		return true;
	});
	for (const FEntry& Entry : Entries)
	{
		if (Entry.bIsDirectory)
		{
			DeleteDirectoryRecursively(*Entry.Path);
			continue;
		}
		SetReadOnly(*Entry.Path, false);
		DeleteFile(*Entry.Path);
	}
	DeleteDirectory(Directory);
	return !DirectoryExists(Directory);
}

bool IPlatformFile::CopyFile(const TCHAR* To, const TCHAR* From, EPlatformFileRead ReadFlags, EPlatformFileWrite WriteFlags)
{
	// The target is opened for writing, so an existing file there is replaced whole.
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
	std::vector<uint8> Buffer(1024 * 1024);
	int64 Left = Source->Size();
	while (Left > 0)
	{
		const int64 Chunk = Left < static_cast<int64>(Buffer.size()) ? Left : static_cast<int64>(Buffer.size());
		if (!Source->Read(Buffer.data(), Chunk) || !Dest->Write(Buffer.data(), Chunk))
		{
			Dest.reset();
			DeleteFile(To);
			return false;
		}
		Left -= Chunk;
	}
	return true;
}

bool IPlatformFile::CreateDirectoryTree(const TCHAR* Directory)
{
	FString Path(Directory ? Directory : TEXT(""));
	FPaths::NormalizeFilename(Path);
	// The common case, a folder that is already there, costs one look instead of one per level.
	if (!Path.IsEmpty() && DirectoryExists(*Path))
	{
		return true;
	}
	const std::u16string_view Full = UE::Host::Platform::View(Path);
	for (size_t Index = 1; Index <= Full.size(); ++Index)
	{
		if (Index == Full.size() || Full[Index] == u'/')
		{
			const FString Prefix = UE::Host::Platform::ToFString(Full.substr(0, Index));
			if (!DirectoryExists(*Prefix))
			{
				CreateDirectory(*Prefix);
			}
		}
	}
	return DirectoryExists(*Path);
}

bool IPlatformFile::CopyDirectoryTree(const TCHAR* DestinationDirectory, const TCHAR* Source, bool bOverwriteAllExisting)
{
	const FString SourceDir(Source);
	const FString DestDir(DestinationDirectory);
	if (!DirectoryExists(*SourceDir) || !CreateDirectoryTree(*DestDir))
	{
		return false;
	}
	const std::u16string_view SourcePrefix = UE::Host::Platform::View(SourceDir);
	bool bOk = true;
	IterateDirectoryRecursively(*SourceDir, [&](const TCHAR* Path, bool bIsDirectory)
	{
		std::u16string_view Relative = UE::Host::Platform::View(Path).substr(SourcePrefix.size());
		const FString Target = FPaths::Combine(DestDir, UE::Host::Platform::ToFString(Relative));
		if (bIsDirectory)
		{
			bOk = CreateDirectoryTree(*Target) && bOk;
			return true;
		}
		if (FileExists(*Target))
		{
			if (!bOverwriteAllExisting)
			{
				return true;
			}
			SetReadOnly(*Target, false);
			DeleteFile(*Target);
		}
		bOk = CopyFile(*Target, Path) && bOk;
		return true;
	});
	return bOk;
}

FString IPlatformFile::ConvertToAbsolutePathForExternalAppForRead(const TCHAR* Filename)
{
	return FPaths::ConvertRelativePathToFull(FString(Filename));
}

FString IPlatformFile::ConvertToAbsolutePathForExternalAppForWrite(const TCHAR* Filename)
{
	return FPaths::ConvertRelativePathToFull(FString(Filename));
}
