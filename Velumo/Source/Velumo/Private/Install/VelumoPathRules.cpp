#include "Install/VelumoPathRules.h"

#include "Archive/VelumoArchiveExtractor.h"

#include "HAL/FileManager.h"
#include "Misc/Paths.h"

namespace
{
	/**
	 * Orders paths so that "/" comes before every other character: then whatever lies under a path follows it
	 * directly, before any sibling such as "A-B" or "A.uasset" that a plain order would put in between.
	 */
	bool PathOrderLess(const FString& A, const FString& B)
	{
		const int32 Common = FMath::Min(A.Len(), B.Len());
		for (int32 Index = 0; Index < Common; ++Index)
		{
			const uint32 CharA = A[Index] == TEXT('/') ? 0u : static_cast<uint32>(A[Index]) + 1u;
			const uint32 CharB = B[Index] == TEXT('/') ? 0u : static_cast<uint32>(B[Index]) + 1u;
			if (CharA != CharB)
			{
				return CharA < CharB;
			}
		}
		return A.Len() < B.Len();
	}

	/** Ignoring case first, then exactly: a total order in which the names equal ignoring case are one run. */
	bool NameLess(const FString& A, const FString& B)
	{
		const int32 IgnoringCase = A.Compare(B, ESearchCase::IgnoreCase);
		return IgnoringCase != 0 ? IgnoringCase < 0 : A.Compare(B, ESearchCase::CaseSensitive) < 0;
	}

	bool LiesUnder(const FString& Path, const FString& Folder)
	{
		return Path.Len() > Folder.Len() && Path[Folder.Len()] == TEXT('/') && Path.StartsWith(Folder, ESearchCase::CaseSensitive);
	}
}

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

TArray<FVelumoNestedPath> FVelumoPathRules::FindNestedPaths(const TArray<FString>& Paths)
{
	TArray<FString> Keys;
	Keys.Reserve(Paths.Num());
	TArray<int32> Order;
	Order.Reserve(Paths.Num());
	for (int32 Index = 0; Index < Paths.Num(); ++Index)
	{
		Keys.Add(Paths[Index].ToLower());
		Order.Add(Index);
	}
	Order.Sort([&Keys](int32 A, int32 B) { return PathOrderLess(Keys[A], Keys[B]); });

	// In that order the paths a path lies under are exactly those still on the stack of open folders.
	TArray<FVelumoNestedPath> Nested;
	TArray<int32> Open;
	for (const int32 Index : Order)
	{
		while (!Open.IsEmpty() && !LiesUnder(Keys[Index], Keys[Open.Last()]))
		{
			Open.Pop();
		}
		if (!Open.IsEmpty())
		{
			Nested.Add({ Index, Open.Last() });
		}
		Open.Add(Index);
	}
	Nested.Sort([](const FVelumoNestedPath& A, const FVelumoNestedPath& B) { return A.Inner < B.Inner; });
	return Nested;
}

FVelumoDiskSpelling::FVelumoDiskSpelling(FString InBaseDir)
	: BaseDir(MoveTemp(InBaseDir))
{
}

FString FVelumoDiskSpelling::Resolve(const FString& Relative)
{
	bool bFound = false;
	return ResolveLevels(Relative, bFound);
}

bool FVelumoDiskSpelling::Exists(const FString& Relative)
{
	bool bFound = false;
	ResolveLevels(Relative, bFound);
	return bFound;
}

FString FVelumoDiskSpelling::ResolveLevels(const FString& Relative, bool& bOutFound)
{
	bOutFound = false;
	if (Relative.StartsWith(TEXT("/")))
	{
		return Relative;
	}
	TArray<FString> Parts;
	Relative.ParseIntoArray(Parts, TEXT("/"), true);
	FString Resolved;
	bool bOnDisk = !Parts.IsEmpty();
	for (FString& Part : Parts)
	{
		if (bOnDisk)
		{
			const FString* Found = FindEntry(Resolved.IsEmpty() ? BaseDir : FPaths::Combine(BaseDir, Resolved), Part);
			bOnDisk = Found != nullptr;
			Part = Found ? *Found : Part;
		}
		Resolved = Resolved.IsEmpty() ? Part : Resolved + TEXT("/") + Part;
	}
	bOutFound = bOnDisk;
	return Resolved;
}

const FString* FVelumoDiskSpelling::FindEntry(const FString& Folder, const FString& Name)
{
	const TArray<FString>& Names = NamesIn(Folder);
	// The first name not below Name ignoring case: the start of the run of names equal to it ignoring case.
	int32 First = 0;
	for (int32 Count = Names.Num(); Count > 0;)
	{
		const int32 Half = Count / 2;
		if (Names[First + Half].Compare(Name, ESearchCase::IgnoreCase) < 0)
		{
			First += Half + 1;
			Count -= Half + 1;
		}
		else
		{
			Count = Half;
		}
	}
	if (First >= Names.Num() || !Names[First].Equals(Name, ESearchCase::IgnoreCase))
	{
		return nullptr;
	}
	for (int32 Index = First; Index < Names.Num() && Names[Index].Equals(Name, ESearchCase::IgnoreCase); ++Index)
	{
		if (Names[Index].Equals(Name, ESearchCase::CaseSensitive))
		{
			return &Names[Index];
		}
	}
	return &Names[First];
}

const TArray<FString>& FVelumoDiskSpelling::NamesIn(const FString& Folder)
{
	TArray<int32>& Same = ListingsByFolder.FindOrAdd(Folder);
	for (const int32 Index : Same)
	{
		if (Listings[Index].Key.Equals(Folder, ESearchCase::CaseSensitive))
		{
			return Listings[Index].Value;
		}
	}
	Same.Add(Listings.Num());
	TPair<FString, TArray<FString>>& Listing = Listings.Emplace_GetRef(Folder, TArray<FString>());
	IFileManager::Get().IterateDirectory(*Folder, [&Listing](const TCHAR* Entry, bool)
	{
		Listing.Value.Add(FPaths::GetCleanFilename(FString(Entry)));
		return true;
	});
	Listing.Value.Sort(NameLess);
	return Listing.Value;
}
