#pragma once

#include "CoreTypes.h"

// Package file versions of the engine that this host stands in for (5.3), and the ones older readers test.
enum EUnrealEngineObjectUE4Version
{
	VER_UE4_OLDEST_LOADABLE_PACKAGE = 214,
	VER_UE4_WORLD_LEVEL_INFO = 224,
	VER_UE4_ADDED_CHUNKID_TO_ASSETDATA_AND_UPACKAGE = 278,
	VER_UE4_CHANGED_CHUNKID_TO_BE_AN_ARRAY_OF_CHUNKIDS = 326,
	VER_UE4_ENGINE_VERSION_OBJECT = 336,
	VER_UE4_ADD_STRING_ASSET_REFERENCES_MAP = 384,
	VER_UE4_PACKAGE_SUMMARY_HAS_COMPATIBLE_ENGINE_VERSION = 444,
	VER_UE4_SERIALIZE_TEXT_IN_PACKAGES = 459,
	VER_UE4_NAME_HASHES_SERIALIZED = 504,
	VER_UE4_PRELOAD_DEPENDENCIES_IN_COOKED_EXPORTS = 507,
	VER_UE4_ADDED_SEARCHABLE_NAMES = 510,
	VER_UE4_ADDED_PACKAGE_SUMMARY_LOCALIZATION_ID = 516,
	VER_UE4_ADDED_PACKAGE_OWNER = 518,
	VER_UE4_NON_OUTER_PACKAGE_IMPORT = 520,
	VER_UE4_AUTOMATIC_VERSION_PLUS_ONE = 523,
	VER_UE4_AUTOMATIC_VERSION = 522
};

enum class EUnrealEngineObjectUE5Version : uint32
{
	INITIAL_VERSION = 1000,
	NAMES_REFERENCED_FROM_EXPORT_DATA = 1001,
	PAYLOAD_TOC = 1002,
	OPTIONAL_RESOURCES = 1003,
	LARGE_WORLD_COORDINATES = 1004,
	REMOVE_OBJECT_EXPORT_PACKAGE_GUID = 1005,
	TRACK_OBJECT_EXPORT_IS_INHERITED = 1006,
	FSOFTOBJECTPATH_REMOVE_ASSET_PATH_FNAMES = 1007,
	ADD_SOFTOBJECTPATH_LIST = 1008,
	DATA_RESOURCES = 1009,
	AUTOMATIC_VERSION_PLUS_ONE = 1010,
	AUTOMATIC_VERSION = 1009
};

/** The UE4 and UE5 halves of a package's file version. */
struct FPackageFileVersion
{
	FPackageFileVersion() = default;
	FPackageFileVersion(int32 UE4Version, EUnrealEngineObjectUE5Version UE5Version)
		: FileVersionUE4(UE4Version)
		, FileVersionUE5(static_cast<int32>(UE5Version))
	{
	}

	static FPackageFileVersion CreateUE4Version(int32 Version)
	{
		FPackageFileVersion Result;
		Result.FileVersionUE4 = Version;
		return Result;
	}

	void Reset()
	{
		FileVersionUE4 = 0;
		FileVersionUE5 = 0;
	}

	/** Both zero: the package was saved unversioned. */
	bool IsCompatible(const FPackageFileVersion& Other) const
	{
		return FileVersionUE4 >= Other.FileVersionUE4 && FileVersionUE5 >= Other.FileVersionUE5;
	}

	int32 ToValue() const
	{
		return FileVersionUE5 >= static_cast<int32>(EUnrealEngineObjectUE5Version::INITIAL_VERSION) ? FileVersionUE5 : FileVersionUE4;
	}

	bool operator==(EUnrealEngineObjectUE4Version Version) const { return FileVersionUE4 == Version; }
	bool operator!=(EUnrealEngineObjectUE4Version Version) const { return FileVersionUE4 != Version; }
	bool operator<(EUnrealEngineObjectUE4Version Version) const { return FileVersionUE4 < Version; }
	bool operator>=(EUnrealEngineObjectUE4Version Version) const { return FileVersionUE4 >= Version; }
	bool operator==(EUnrealEngineObjectUE5Version Version) const { return FileVersionUE5 == static_cast<int32>(Version); }
	bool operator!=(EUnrealEngineObjectUE5Version Version) const { return FileVersionUE5 != static_cast<int32>(Version); }
	bool operator<(EUnrealEngineObjectUE5Version Version) const { return FileVersionUE5 < static_cast<int32>(Version); }
	bool operator>=(EUnrealEngineObjectUE5Version Version) const { return FileVersionUE5 >= static_cast<int32>(Version); }
	bool operator==(const FPackageFileVersion& Other) const { return FileVersionUE4 == Other.FileVersionUE4 && FileVersionUE5 == Other.FileVersionUE5; }
	bool operator!=(const FPackageFileVersion& Other) const { return !(*this == Other); }

	int32 FileVersionUE4 = 0;
	int32 FileVersionUE5 = 0;
};

/** The versions this host writes. */
inline FPackageFileVersion GPackageFileUEVersion()
{
	return FPackageFileVersion(VER_UE4_AUTOMATIC_VERSION, EUnrealEngineObjectUE5Version::AUTOMATIC_VERSION);
}
inline constexpr int32 GPackageFileLicenseeUEVersion()
{
	return 0;
}
