#include "Archive/VelumoMacMetadata.h"

#include "HAL/FileManager.h"
#include "HAL/UnrealMemory.h"
#include "Misc/Paths.h"
#include "Serialization/Archive.h"
#include "Templates/UniquePtr.h"

namespace
{
	const TCHAR* const MirrorFolderName = TEXT("__MACOSX");
	const TCHAR* const TwinPrefix = TEXT("._");

	/** The AppleDouble magic number, big-endian: what every twin starts with, whichever tool wrote it. */
	const uint8 AppleDoubleMagic[] = { 0x00, 0x05, 0x16, 0x07 };

	bool StartsAsAppleDouble(const FString& Path)
	{
		const TUniquePtr<FArchive> Reader(IFileManager::Get().CreateFileReader(*Path));
		constexpr int64 MagicSize = sizeof(AppleDoubleMagic);
		if (!Reader || Reader->TotalSize() < MagicSize)
		{
			return false;
		}
		uint8 Start[MagicSize] = {};
		Reader->Serialize(Start, MagicSize);
		return !Reader->IsError() && FMemory::Memcmp(Start, AppleDoubleMagic, MagicSize) == 0;
	}
}

bool FVelumoMacMetadata::IsTwin(const FString& Path)
{
	// Most files of a package have no such name: the look at the disk is only for those that do.
	const FString Name = FPaths::GetCleanFilename(Path);
	return Name.Len() > 2 && Name.StartsWith(TwinPrefix, ESearchCase::CaseSensitive) && StartsAsAppleDouble(Path);
}

bool FVelumoMacMetadata::IsInMirrorFolder(const FString& RelativePath)
{
	if (!RelativePath.Contains(MirrorFolderName, ESearchCase::CaseSensitive))
	{
		return false;
	}
	TArray<FString> Segments;
	RelativePath.ParseIntoArray(Segments, TEXT("/"));
	return Segments.ContainsByPredicate([](const FString& Segment)
	{
		return Segment.Equals(MirrorFolderName, ESearchCase::CaseSensitive);
	});
}

bool FVelumoMacMetadata::IsMirrorFolder(const FString& Root, const FString& Name)
{
	if (!Name.Equals(MirrorFolderName, ESearchCase::CaseSensitive))
	{
		return false;
	}
	bool bAnyFile = false;
	bool bAllTwins = true;
	IFileManager::Get().IterateDirectoryRecursively(*(Root + TEXT("/") + Name), [&bAnyFile, &bAllTwins](const TCHAR* Path, bool bIsDirectory)
	{
		if (bIsDirectory)
		{
			return true;
		}
		bAnyFile = true;
		bAllTwins = IsTwin(FString(Path));
		return bAllTwins;
	});
	return bAnyFile && bAllTwins;
}
