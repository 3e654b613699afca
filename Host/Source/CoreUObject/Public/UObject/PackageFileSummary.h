#pragma once

#include "CoreMinimal.h"
#include "Misc/EngineVersion.h"
#include "Misc/Guid.h"
#include "Serialization/CustomVersion.h"
#include "UObject/ObjectVersion.h"

class FArchive;

/** The first four bytes of every package file. */
#define PACKAGE_FILE_TAG 0x9E2A83C1
/** The same tag as a package written with the other byte order reads it. */
#define PACKAGE_FILE_TAG_SWAPPED 0xC1832A9E

struct FPackageFileSummary;

/** The export and name counts of one earlier save of the package. */
struct FGenerationInfo
{
	FGenerationInfo(int32 InExportCount, int32 InNameCount)
		: ExportCount(InExportCount)
		, NameCount(InNameCount)
	{
	}

	int32 ExportCount;
	int32 NameCount;

	COREUOBJECT_API void Serialize(FArchive& Ar, const FPackageFileSummary& Summary);
};

/**
 * The table of contents at the head of a package file: which engine wrote it, with which file versions, and
 * where the name, import and export tables and the other sections lie.
 */
struct COREUOBJECT_API FPackageFileSummary
{
	FPackageFileSummary();

	int32 Tag;

	FPackageFileVersion GetFileVersionUE() const
	{
		return FileVersionUE;
	}
	int32 GetFileVersionLicenseeUE() const
	{
		return FileVersionLicenseeUE;
	}
	const FCustomVersionContainer& GetCustomVersionContainer() const
	{
		return CustomVersionContainer;
	}
	void SetCustomVersionContainer(const FCustomVersionContainer& InContainer)
	{
		CustomVersionContainer = InContainer;
	}
	/** With bInSaveUnversioned the versions are written as zeros and a reader takes its own. */
	void SetFileVersions(const int32 EpicUE4, const int32 EpicUE5, const int32 LicenseeUE, const bool bInSaveUnversioned = false);
	/** False when the file was written in a layout or with versions this editor does not read. */
	bool IsFileVersionValid() const;
	bool IsFileVersionTooOld() const;
	bool IsFileVersionTooNew() const;

	uint32 GetPackageFlags() const
	{
		return PackageFlags;
	}
	void SetPackageFlags(uint32 InPackageFlags)
	{
		PackageFlags = InPackageFlags;
	}

	int32 TotalHeaderSize = 0;
	FString PackageName;
	int32 NameCount = 0;
	int32 NameOffset = 0;
	int32 SoftObjectPathsCount = 0;
	int32 SoftObjectPathsOffset = 0;
	FString LocalizationId;
	int32 GatherableTextDataCount = 0;
	int32 GatherableTextDataOffset = 0;
	int32 ExportCount = 0;
	int32 ExportOffset = 0;
	int32 ImportCount = 0;
	int32 ImportOffset = 0;
	int32 DependsOffset = 0;
	int32 SoftPackageReferencesCount = 0;
	int32 SoftPackageReferencesOffset = 0;
	int32 SearchableNamesOffset = 0;
	int32 ThumbnailTableOffset = 0;
	FGuid Guid;
	FGuid PersistentGuid;
	TArray<FGenerationInfo> Generations;
	/** May be newer than CompatibleWithEngineVersion when a hotfix saved the package. */
	FEngineVersion SavedByEngineVersion;
	FEngineVersion CompatibleWithEngineVersion;
	uint32 CompressionFlags = 0;
	uint32 PackageSource = 0;
	bool bUnversioned = false;
	int32 AssetRegistryDataOffset = 0;
	int64 BulkDataStartOffset = 0;
	int32 WorldTileInfoDataOffset = 0;
	TArray<int32> ChunkIDs;
	int32 PreloadDependencyCount = 0;
	int32 PreloadDependencyOffset = 0;
	int32 NamesReferencedFromExportDataCount = 0;
	int64 PayloadTocOffset = -1;
	int32 DataResourceOffset = -1;

	/**
	 * Reads or writes the summary. Reading a swapped tag switches the archive's byte swapping on and stores the
	 * normal tag; any other unknown tag stops at once. A layout newer than this editor's leaves the file
	 * versions 0 and stops after the legacy version; so does a package saved unversioned (cooked), which the
	 * editor refuses with a warning after its versions, bUnversioned staying false. The archive's own
	 * versions are not changed.
	 */
	friend COREUOBJECT_API FArchive& operator<<(FArchive& Ar, FPackageFileSummary& Sum);

private:
	FPackageFileVersion FileVersionUE;
	int32 FileVersionLicenseeUE = 0;
	FCustomVersionContainer CustomVersionContainer;
	uint32 PackageFlags = 0;
};
