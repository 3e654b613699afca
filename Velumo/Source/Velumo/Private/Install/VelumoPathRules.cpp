#include "Install/VelumoPathRules.h"

#include "Archive/VelumoArchiveExtractor.h"

#include "HAL/FileManager.h"
#include "Misc/Paths.h"

bool FVelumoPathRules::IsSafeSegment(const FString& Segment)
{
	if (Segment.IsEmpty() || Segment.Contains(TEXT("/")) || Segment.Contains(TEXT("\\")))
	{
		return false;
	}
	// The extractor's rule drops "." and refuses "..", colons and device names; a segment it changes is unsafe.
	return FVelumoArchiveExtractor::SanitizeEntryPath(Segment).Equals(Segment, ESearchCase::CaseSensitive);
}

FString FVelumoPathRules::FindChildFolder(const FString& Parent, const FString& Name)
{
	if (!IsSafeSegment(Name))
	{
		return FString();
	}
	const FString Exact = FPaths::Combine(Parent, Name);
	if (IFileManager::Get().DirectoryExists(*Exact))
	{
		return Exact;
	}
	TArray<FString> Folders;
	IFileManager::Get().FindFiles(Folders, *FPaths::Combine(Parent, TEXT("*")), false, true);
	Folders.Sort([](const FString& A, const FString& B) { return A.Compare(B, ESearchCase::CaseSensitive) < 0; });
	for (const FString& Folder : Folders)
	{
		if (Folder.Equals(Name, ESearchCase::IgnoreCase))
		{
			return FPaths::Combine(Parent, Folder);
		}
	}
	return FString();
}
