#include "Archive/VelumoMacMetadata.h"

#include "HAL/FileManager.h"
#include "HAL/UnrealMemory.h"
#include "Serialization/Archive.h"
#include "Templates/UniquePtr.h"

namespace
{
	const TCHAR* const MirrorFolderName = TEXT("__MACOSX");
	const TCHAR* const TwinPrefix = TEXT("._");

	/** The AppleDouble magic number and version 2, big-endian. */
	const uint8 AppleDoubleStart[] = { 0x00, 0x05, 0x16, 0x07, 0x00, 0x02, 0x00, 0x00 };

	bool StartsAsAppleDouble(const FString& Path)
	{
		const TUniquePtr<FArchive> Reader(IFileManager::Get().CreateFileReader(*Path));
		constexpr int64 StartSize = sizeof(AppleDoubleStart);
		if (!Reader || Reader->TotalSize() < StartSize)
		{
			return false;
		}
		uint8 Start[StartSize] = {};
		Reader->Serialize(Start, StartSize);
		return !Reader->IsError() && FMemory::Memcmp(Start, AppleDoubleStart, StartSize) == 0;
	}
}

bool FVelumoMacMetadata::IsMirroredTwin(const FString& Root, const FString& RelativePath)
{
	// Most paths of a package have no mirror in them: the look at the disk is only for those that do.
	if (!RelativePath.Contains(MirrorFolderName, ESearchCase::CaseSensitive))
	{
		return false;
	}
	TArray<FString> Segments;
	RelativePath.ParseIntoArray(Segments, TEXT("/"));
	const int32 Mirror = Segments.IndexOfByPredicate([](const FString& Segment)
	{
		return Segment.Equals(MirrorFolderName, ESearchCase::CaseSensitive);
	});
	const FString Name = Segments.IsEmpty() ? FString() : Segments.Last();
	if (Mirror == INDEX_NONE || Mirror == Segments.Num() - 1 || Name.Len() <= 2 || !Name.StartsWith(TwinPrefix, ESearchCase::CaseSensitive))
	{
		return false;
	}
	Segments.Last() = Name.RightChop(2);
	Segments.RemoveAt(Mirror);
	const FString Described = Root + TEXT("/") + FString::Join(Segments, TEXT("/"));
	IFileManager& FileManager = IFileManager::Get();
	if (!FileManager.FileExists(*Described) && !FileManager.DirectoryExists(*Described))
	{
		return false;
	}
	return StartsAsAppleDouble(Root + TEXT("/") + RelativePath);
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
	const FString Folder = Root + TEXT("/") + Name;
	const FString Prefix = Root + TEXT("/");
	bool bAnyFile = false;
	bool bAllTwins = true;
	IFileManager::Get().IterateDirectoryRecursively(*Folder, [&](const TCHAR* Path, bool bIsDirectory)
	{
		if (bIsDirectory)
		{
			return true;
		}
		const FString File(Path);
		bAnyFile = true;
		bAllTwins = File.StartsWith(Prefix, ESearchCase::IgnoreCase) && IsMirroredTwin(Root, File.RightChop(Prefix.Len()));
		return bAllTwins;
	});
	return bAnyFile && bAllTwins;
}
