#include "UObject/PackageFileSummary.h"

#include "Serialization/Archive.h"
#include "UObject/Package.h"

DEFINE_LOG_CATEGORY_STATIC(LogLinker, Log, All);

namespace
{
	// The summary layouts by their legacy version: -2 enum custom versions, -3 GUID custom versions, -4 the UE3
	// version dropped, -5 it came back, -6 optimized custom versions, -7 texture allocations removed, -8 the UE5
	// version added. 5.0 to 5.3 write -8.
	constexpr int32 CurrentLegacyFileVersion = -8;
	constexpr int32 LegacyWithoutUE3Version = -4;
	constexpr int32 LegacyWithCustomVersions = -2;
	constexpr int32 LegacyWithGuidCustomVersions = -3;
	constexpr int32 LegacyWithOptimizedCustomVersions = -6;
	constexpr int32 LegacyWithoutTextureAllocations = -7;
	constexpr int32 LegacyWithUE5Version = -8;

	// No count in a summary comes near this; a larger one is a damaged or hostile file.
	constexpr int32 MaxSummaryArrayCount = 1 << 20;

	ECustomVersionSerializationFormat CustomVersionFormatFor(int32 LegacyFileVersion)
	{
		if (LegacyFileVersion <= LegacyWithOptimizedCustomVersions)
		{
			return ECustomVersionSerializationFormat::Optimized;
		}
		if (LegacyFileVersion <= LegacyWithGuidCustomVersions)
		{
			return ECustomVersionSerializationFormat::Guids;
		}
		return ECustomVersionSerializationFormat::Enums;
	}

	/** Reads an element count; false (archive failed) when it is negative or beyond what the file can hold. */
	bool SerializeCount(FArchive& Ar, int32& Count, int64 MinElementBytes)
	{
		Ar << Count;
		if (!Ar.IsLoading())
		{
			return !Ar.IsError();
		}
		const int64 Left = Ar.TotalSize() - Ar.Tell();
		if (Ar.IsError() || Count < 0 || Count > MaxSummaryArrayCount || (Ar.TotalSize() >= 0 && Count * MinElementBytes > Left))
		{
			Ar.SetError();
			return false;
		}
		return true;
	}

	bool SerializeGenerations(FArchive& Ar, FPackageFileSummary& Sum)
	{
		int32 Count = Sum.Generations.Num();
		if (!SerializeCount(Ar, Count, 8))
		{
			return false;
		}
		if (Ar.IsLoading())
		{
			Sum.Generations.Empty();
			Sum.Generations.Reserve(Count);
			for (int32 Index = 0; Index < Count; ++Index)
			{
				Sum.Generations.Add(FGenerationInfo(0, 0));
			}
		}
		for (FGenerationInfo& Generation : Sum.Generations)
		{
			Generation.Serialize(Ar, Sum);
		}
		return !Ar.IsError();
	}

	bool SerializeChunkIds(FArchive& Ar, FPackageFileSummary& Sum)
	{
		const FPackageFileVersion Version = Sum.GetFileVersionUE();
		if (Version >= VER_UE4_CHANGED_CHUNKID_TO_BE_AN_ARRAY_OF_CHUNKIDS)
		{
			int32 Count = Sum.ChunkIDs.Num();
			if (!SerializeCount(Ar, Count, 4))
			{
				return false;
			}
			if (Ar.IsLoading())
			{
				Sum.ChunkIDs.SetNumZeroed(Count);
			}
			for (int32& ChunkId : Sum.ChunkIDs)
			{
				Ar << ChunkId;
			}
		}
		else if (Version >= VER_UE4_ADDED_CHUNKID_TO_ASSETDATA_AND_UPACKAGE && Ar.IsLoading())
		{
			int32 ChunkId = -1;
			Ar << ChunkId;
			if (ChunkId >= 0)
			{
				Sum.ChunkIDs.Add(ChunkId);
			}
		}
		return !Ar.IsError();
	}

	/** Reads the packages to cook with this one, which nothing uses any more; always written empty. */
	bool SkipAdditionalPackagesToCook(FArchive& Ar)
	{
		int32 Count = 0;
		if (!SerializeCount(Ar, Count, 4))
		{
			return false;
		}
		for (int32 Index = 0; Index < Count && !Ar.IsError(); ++Index)
		{
			FString Ignored;
			Ar << Ignored;
		}
		return !Ar.IsError();
	}

	/**
	 * The legacy version and the file versions. False when reading must stop: an unknown layout, a UE3 file,
	 * an unversioned package or a failed read.
	 */
	bool SerializeVersions(FArchive& Ar, FPackageFileSummary& Sum, int32& LegacyFileVersion, FPackageFileVersion& FileVersionUE,
		int32& FileVersionLicenseeUE, FCustomVersionContainer& CustomVersions)
	{
		LegacyFileVersion = CurrentLegacyFileVersion;
		Ar << LegacyFileVersion;
		if (Ar.IsError())
		{
			return false;
		}
		if (Ar.IsLoading() && (LegacyFileVersion < CurrentLegacyFileVersion || LegacyFileVersion >= 0))
		{
			// A newer layout (or a UE3 package) cannot be read any further; zero versions tell the caller.
			FileVersionUE.Reset();
			FileVersionLicenseeUE = 0;
			return false;
		}

		if (LegacyFileVersion != LegacyWithoutUE3Version)
		{
			int32 LegacyUE3Version = 0;
			Ar << LegacyUE3Version;
		}
		const bool bWriteZeros = Ar.IsSaving() && Sum.bUnversioned;
		FPackageFileVersion Stored = bWriteZeros ? FPackageFileVersion() : FileVersionUE;
		int32 StoredLicensee = bWriteZeros ? 0 : FileVersionLicenseeUE;
		Ar << Stored.FileVersionUE4;
		if (LegacyFileVersion <= LegacyWithUE5Version)
		{
			Ar << Stored.FileVersionUE5;
		}
		Ar << StoredLicensee;
		if (LegacyFileVersion <= LegacyWithCustomVersions)
		{
			CustomVersions.Serialize(Ar, CustomVersionFormatFor(LegacyFileVersion));
		}
		if (Ar.IsError())
		{
			return false;
		}
		if (!Ar.IsLoading())
		{
			return true;
		}
		if (Stored.FileVersionUE4 == 0 && Stored.FileVersionUE5 == 0 && StoredLicensee == 0)
		{
			// Saved without versions (cooked): the editor cannot tell how to read the rest, so it warns and stops
			// with the versions left 0 and the package not marked unversioned; a game would take its own versions.
			UE_LOG(LogLinker, Warning, TEXT("Package file summary of \"%s\" has no file versions (unversioned, cooked); the editor does not read unversioned packages."),
				*Ar.GetArchiveName());
			return false;
		}
		FileVersionUE = Stored;
		FileVersionLicenseeUE = StoredLicensee;
		return true;
	}

	bool SerializeTableOffsets(FArchive& Ar, FPackageFileSummary& Sum, bool bFilterEditorOnly)
	{
		const FPackageFileVersion Version = Sum.GetFileVersionUE();
		Ar << Sum.NameCount << Sum.NameOffset;
		if (Version >= EUnrealEngineObjectUE5Version::ADD_SOFTOBJECTPATH_LIST)
		{
			Ar << Sum.SoftObjectPathsCount << Sum.SoftObjectPathsOffset;
		}
		if (!bFilterEditorOnly && Version >= VER_UE4_ADDED_PACKAGE_SUMMARY_LOCALIZATION_ID)
		{
			Ar << Sum.LocalizationId;
		}
		if (Version >= VER_UE4_SERIALIZE_TEXT_IN_PACKAGES)
		{
			Ar << Sum.GatherableTextDataCount << Sum.GatherableTextDataOffset;
		}
		Ar << Sum.ExportCount << Sum.ExportOffset;
		Ar << Sum.ImportCount << Sum.ImportOffset;
		Ar << Sum.DependsOffset;
		if (Version >= VER_UE4_ADD_STRING_ASSET_REFERENCES_MAP)
		{
			Ar << Sum.SoftPackageReferencesCount << Sum.SoftPackageReferencesOffset;
		}
		if (Version >= VER_UE4_ADDED_SEARCHABLE_NAMES)
		{
			Ar << Sum.SearchableNamesOffset;
		}
		Ar << Sum.ThumbnailTableOffset;
		Ar << Sum.Guid;
		if (!bFilterEditorOnly && Version >= VER_UE4_ADDED_PACKAGE_OWNER)
		{
			Ar << Sum.PersistentGuid;
			if (Version < VER_UE4_NON_OUTER_PACKAGE_IMPORT)
			{
				FGuid OwnerPersistentGuid;
				Ar << OwnerPersistentGuid;
			}
		}
		return !Ar.IsError();
	}

	bool SerializeEngineVersions(FArchive& Ar, FPackageFileSummary& Sum)
	{
		const FPackageFileVersion Version = Sum.GetFileVersionUE();
		if (Version >= VER_UE4_ENGINE_VERSION_OBJECT)
		{
			Ar << Sum.SavedByEngineVersion;
		}
		else
		{
			int32 EngineChangelist = 0;
			Ar << EngineChangelist;
			if (Ar.IsLoading() && EngineChangelist != 0)
			{
				Sum.SavedByEngineVersion.Set(4, 0, 0, static_cast<uint32>(EngineChangelist), FString());
			}
		}
		if (Version >= VER_UE4_PACKAGE_SUMMARY_HAS_COMPATIBLE_ENGINE_VERSION)
		{
			Ar << Sum.CompatibleWithEngineVersion;
		}
		else if (Ar.IsLoading())
		{
			Sum.CompatibleWithEngineVersion = Sum.SavedByEngineVersion;
		}
		return !Ar.IsError();
	}

	bool SerializeTail(FArchive& Ar, FPackageFileSummary& Sum, int32 LegacyFileVersion)
	{
		const FPackageFileVersion Version = Sum.GetFileVersionUE();
		Ar << Sum.CompressionFlags;
		int32 CompressedChunkCount = 0;
		Ar << CompressedChunkCount;
		if (CompressedChunkCount != 0)
		{
			// Packages with compressed chunks are no longer supported by the engine.
			Ar.SetError();
			return false;
		}
		Ar << Sum.PackageSource;
		if (!SkipAdditionalPackagesToCook(Ar))
		{
			return false;
		}
		if (LegacyFileVersion > LegacyWithoutTextureAllocations)
		{
			int32 NumTextureAllocations = 0;
			Ar << NumTextureAllocations;
		}
		Ar << Sum.AssetRegistryDataOffset;
		Ar << Sum.BulkDataStartOffset;
		if (Version >= VER_UE4_WORLD_LEVEL_INFO)
		{
			Ar << Sum.WorldTileInfoDataOffset;
		}
		if (!SerializeChunkIds(Ar, Sum))
		{
			return false;
		}
		if (Version >= VER_UE4_PRELOAD_DEPENDENCIES_IN_COOKED_EXPORTS)
		{
			Ar << Sum.PreloadDependencyCount << Sum.PreloadDependencyOffset;
		}
		else if (Ar.IsLoading())
		{
			Sum.PreloadDependencyCount = -1;
			Sum.PreloadDependencyOffset = 0;
		}
		if (Version >= EUnrealEngineObjectUE5Version::NAMES_REFERENCED_FROM_EXPORT_DATA)
		{
			Ar << Sum.NamesReferencedFromExportDataCount;
		}
		else if (Ar.IsLoading())
		{
			Sum.NamesReferencedFromExportDataCount = Sum.NameCount;
		}
		if (Version >= EUnrealEngineObjectUE5Version::PAYLOAD_TOC)
		{
			Ar << Sum.PayloadTocOffset;
		}
		else if (Ar.IsLoading())
		{
			Sum.PayloadTocOffset = -1;
		}
		if (Version >= EUnrealEngineObjectUE5Version::DATA_RESOURCES)
		{
			Ar << Sum.DataResourceOffset;
		}
		else if (Ar.IsLoading())
		{
			Sum.DataResourceOffset = -1;
		}
		return !Ar.IsError();
	}
}

void FGenerationInfo::Serialize(FArchive& Ar, const FPackageFileSummary& /*Summary*/)
{
	Ar << ExportCount << NameCount;
}

FPackageFileSummary::FPackageFileSummary()
	: Tag(0)
{
}

void FPackageFileSummary::SetFileVersions(const int32 EpicUE4, const int32 EpicUE5, const int32 LicenseeUE, const bool bInSaveUnversioned)
{
	FileVersionUE.FileVersionUE4 = EpicUE4;
	FileVersionUE.FileVersionUE5 = EpicUE5;
	FileVersionLicenseeUE = LicenseeUE;
	bUnversioned = bInSaveUnversioned;
}

bool FPackageFileSummary::IsFileVersionTooOld() const
{
	return FileVersionUE.FileVersionUE4 < VER_UE4_OLDEST_LOADABLE_PACKAGE;
}

bool FPackageFileSummary::IsFileVersionTooNew() const
{
	const FPackageFileVersion Current = GPackageFileUEVersion();
	return FileVersionUE.FileVersionUE4 > Current.FileVersionUE4 || FileVersionUE.FileVersionUE5 > Current.FileVersionUE5
		|| FileVersionLicenseeUE > GPackageFileLicenseeUEVersion();
}

bool FPackageFileSummary::IsFileVersionValid() const
{
	return !IsFileVersionTooOld() && !IsFileVersionTooNew();
}

FArchive& operator<<(FArchive& Ar, FPackageFileSummary& Sum)
{
	const bool bLoading = Ar.IsLoading();
	if (bLoading)
	{
		Sum.Tag = 0;
		Sum.FileVersionUE.Reset();
		Sum.FileVersionLicenseeUE = 0;
	}
	Ar << Sum.Tag;
	if (Ar.IsError())
	{
		return Ar;
	}
	if (bLoading && static_cast<uint32>(Sum.Tag) == PACKAGE_FILE_TAG_SWAPPED)
	{
		// Written with the other byte order: every later field is swapped as well.
		Ar.SetByteSwapping(!Ar.IsByteSwapping());
		Sum.Tag = static_cast<int32>(PACKAGE_FILE_TAG);
	}
	if (static_cast<uint32>(Sum.Tag) != PACKAGE_FILE_TAG)
	{
		return Ar;
	}

	int32 LegacyFileVersion = CurrentLegacyFileVersion;
	if (!SerializeVersions(Ar, Sum, LegacyFileVersion, Sum.FileVersionUE, Sum.FileVersionLicenseeUE, Sum.CustomVersionContainer))
	{
		return Ar;
	}

	Ar << Sum.TotalHeaderSize;
	Ar << Sum.PackageName;
	Ar << Sum.PackageFlags;
	const bool bFilterEditorOnly = (Sum.PackageFlags & PKG_FilterEditorOnly) != 0;
	if (bLoading && bFilterEditorOnly)
	{
		Ar.SetFilterEditorOnly(true);
	}
	if (Ar.IsError() || !SerializeTableOffsets(Ar, Sum, bFilterEditorOnly) || !SerializeGenerations(Ar, Sum)
		|| !SerializeEngineVersions(Ar, Sum))
	{
		return Ar;
	}
	SerializeTail(Ar, Sum, LegacyFileVersion);
	return Ar;
}
