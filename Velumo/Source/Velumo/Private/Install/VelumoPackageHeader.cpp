#include "Install/VelumoPackageHeader.h"

#include "HAL/FileManager.h"
#include "Serialization/Archive.h"
#include "Templates/UniquePtr.h"
#include "UObject/NameTypes.h"
#include "UObject/ObjectVersion.h"
#include "UObject/PackageFileSummary.h"

namespace
{
	constexpr int64 MinPackageFileSize = 64;
	// The summary layouts that this editor reads, by the legacy version after the tag: -1 down to -8 (5.0 to
	// 5.3 write -8). A lower one is a newer engine's layout, zero or above a UE3 package.
	constexpr int32 NewestReadableLegacyVersion = -8;
	// A table this long is damage or an attack, not a package.
	constexpr int32 MaxNameCount = 1000000;

	bool HasPackageTag(FArchive& Reader)
	{
		uint32 Tag = 0;
		Reader << Tag;
		return !Reader.IsError() && (Tag == PACKAGE_FILE_TAG || Tag == PACKAGE_FILE_TAG_SWAPPED);
	}

	/**
	 * Newer than this editor when either object version is above ours, or when the summary reader could not read
	 * the versions at all (it leaves the UE4 version 0 for a layout it does not know, and for an unversioned
	 * package, which IsUnversioned tells apart).
	 */
	bool IsSavedByNewerEngine(const FPackageFileSummary& Summary)
	{
		const FPackageFileVersion FileVersion = Summary.GetFileVersionUE();
		return FileVersion.FileVersionUE4 > static_cast<int32>(VER_UE4_AUTOMATIC_VERSION)
			|| FileVersion.FileVersionUE5 > static_cast<int32>(EUnrealEngineObjectUE5Version::AUTOMATIC_VERSION)
			|| FileVersion.FileVersionUE4 == 0;
	}

	/**
	 * Whether the summary reader stopped at a package saved without versions (cooked): it leaves all three
	 * versions 0 then, as it does for a layout it does not know, but the layout is one it reads. Reads the
	 * legacy version after the tag in the byte order the summary reader chose.
	 */
	bool IsUnversioned(FArchive& Reader, const FPackageFileSummary& Summary)
	{
		const FPackageFileVersion FileVersion = Summary.GetFileVersionUE();
		if (FileVersion.FileVersionUE4 != 0 || FileVersion.FileVersionUE5 != 0 || Summary.GetFileVersionLicenseeUE() != 0)
		{
			return false;
		}
		Reader.Seek(sizeof(uint32));
		int32 LegacyFileVersion = 0;
		Reader << LegacyFileVersion;
		return !Reader.IsError() && LegacyFileVersion < 0 && LegacyFileVersion >= NewestReadableLegacyVersion;
	}

	TArray<FString> ReadNameTable(FArchive& Reader, const FPackageFileSummary& Summary, bool& bOutCut)
	{
		TArray<FString> Names;
		if (Summary.NameCount < 1 || Summary.NameCount > MaxNameCount || Summary.NameOffset <= 0 || Summary.NameOffset >= Reader.TotalSize())
		{
			return Names;
		}
		// The entries are laid out as the engine that wrote them laid them out (the hashes came with UE4 504).
		Reader.SetUEVer(Summary.GetFileVersionUE());
		Reader.SetLicenseeUEVer(Summary.GetFileVersionLicenseeUE());
		Reader.Seek(Summary.NameOffset);
		FNameEntrySerialized Entry(ENAME_LinkerConstructor);
		int64 KeptChars = 0;
		for (int32 Index = 0; Index < Summary.NameCount && !Reader.IsError(); ++Index)
		{
			Reader << Entry;
			if (Reader.IsError())
			{
				break;
			}
			FString Name = Entry.GetPlainNameString();
			if (!Name.StartsWith(TEXT("/"), ESearchCase::CaseSensitive))
			{
				continue;
			}
			KeptChars += Name.Len();
			if (KeptChars > FVelumoPackageHeaderReader::MaxReferencedNameChars)
			{
				bOutCut = true;
				break;
			}
			Names.Add(MoveTemp(Name));
		}
		return Names;
	}
}

FVelumoPackageHeader FVelumoPackageHeaderReader::Read(const FString& Path, bool bReadNames)
{
	FVelumoPackageHeader Header;
	TUniquePtr<FArchive> Reader(IFileManager::Get().CreateFileReader(*Path));
	if (!Reader || Reader->TotalSize() < MinPackageFileSize || !HasPackageTag(*Reader))
	{
		return Header;
	}

	Reader->Seek(0);
	FPackageFileSummary Summary;
	*Reader << Summary;
	if (static_cast<uint32>(Summary.Tag) != PACKAGE_FILE_TAG)
	{
		return Header;
	}
	if (IsSavedByNewerEngine(Summary))
	{
		Header.bUnversioned = IsUnversioned(*Reader, Summary);
		Header.bNewerEngine = !Header.bUnversioned;
		return Header;
	}
	if (Reader->IsError())
	{
		return Header;
	}

	Header.PackageName = Summary.PackageName;
	if (bReadNames)
	{
		Header.ReferencedNames = ReadNameTable(*Reader, Summary, Header.bNamesCut);
	}
	Header.SavedByEngineVersion = Summary.SavedByEngineVersion;
	Header.bValid = Header.PackageName.StartsWith(TEXT("/"), ESearchCase::CaseSensitive);
	return Header;
}

FVelumoPackageHeader FVelumoPackageHeaderReader::ReadVersion(const FString& Path)
{
	return Read(Path, false);
}

TArray<FString> FVelumoPackageHeaderReader::ReadReferencedNames(const FString& Path)
{
	return Read(Path, true).ReferencedNames;
}
