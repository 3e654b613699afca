#pragma once

#include "CoreMinimal.h"
#include "Misc/EngineVersion.h"
#include "Misc/FileHelper.h"
#include "Serialization/MemoryWriter.h"
#include "UObject/NameTypes.h"
#include "UObject/ObjectVersion.h"
#include "UObject/PackageFileSummary.h"

/**
 * Package files made for the analysis tests and benchmarks: a summary saved by this engine and a name table of
 * the given names, and nothing else. Enough for the header reader; such a package cannot be loaded.
 */
namespace VelumoTestPackages
{
	inline bool WritePackageWithNames(const FString& File, const FString& PackageName, const TArray<FString>& Names)
	{
		const FPackageFileVersion Version = GPackageFileUEVersion();
		FPackageFileSummary Summary;
		Summary.Tag = static_cast<int32>(PACKAGE_FILE_TAG);
		Summary.SetFileVersions(Version.FileVersionUE4, Version.FileVersionUE5, GPackageFileLicenseeUEVersion());
		Summary.PackageName = PackageName;
		Summary.NameCount = Names.Num();
		Summary.SavedByEngineVersion = FEngineVersion::Current();

		TArray<uint8> Bytes;
		FMemoryWriter Writer(Bytes, true);
		Writer << Summary;
		Summary.NameOffset = static_cast<int32>(Writer.Tell());
		FNameEntrySerialized Entry(ENAME_LinkerConstructor);
		for (const FString& Name : Names)
		{
			const int32 Length = FMath::Min(Name.Len(), NAME_SIZE - 1);
			for (int32 Index = 0; Index < Length; ++Index)
			{
				Entry.AnsiName[Index] = static_cast<ANSICHAR>(Name[Index]);
			}
			Entry.AnsiName[Length] = '\0';
			Writer << Entry;
		}
		Summary.TotalHeaderSize = static_cast<int32>(Writer.Tell());
		uint32 Footer = PACKAGE_FILE_TAG;
		Writer << Footer;
		// The name table's place is known only now; the summary keeps its size, so it is written again in place.
		Writer.Seek(0);
		Writer << Summary;
		return !Writer.IsError() && FFileHelper::SaveArrayToFile(Bytes, *File);
	}
}
