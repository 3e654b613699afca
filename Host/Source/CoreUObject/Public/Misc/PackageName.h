#pragma once

#include "CoreMinimal.h"

class UPackage;

/**
 * Long package names ("/Game/Trees/Oak") and the files behind them. A name's first segment is its mount
 * point: /Game/ is the project's Content folder, /Engine/ the engine's, and every enabled plugin that can hold
 * content mounts /<Plugin>/ on its own Content folder. /Script/, /Temp/, /Memory/ and the like are read-only
 * roots without files.
 */
class COREUOBJECT_API FPackageName
{
public:
	enum class EErrorCode : uint8
	{
		PackageNameUnknown,
		PackageNameEmptyPath,
		PackageNamePathNotMounted,
		PackageNamePathIsMemoryOnly,
		PackageNameSpacesNotAllowed,
		PackageNameContainsInvalidCharacters,
		LongPackageNames_PathTooShort,
		LongPackageNames_PathWithNoStartingSlash,
		LongPackageNames_PathWithTrailingSlash,
		LongPackageNames_PathWithDoubleSlash,
	};

	/** The file of a long package name; a fatal error when its root is not mounted (use the Try form then). */
	static FString LongPackageNameToFilename(const FString& InLongPackageName, const FString& InExtension = TEXT(""));
	static bool TryConvertLongPackageNameToFilename(const FString& InLongPackageName, FString& OutFilename, const FString& InExtension = TEXT(""));
	/** The long package name of a file under a mounted content folder; a fatal error when there is none. */
	static FString FilenameToLongPackageName(const FString& InFilename);
	static bool TryConvertFilenameToLongPackageName(const FString& InFilename, FString& OutPackageName, FString* OutFailureReason = nullptr);

	/** True when the package's file exists, text formats first when allowed; OutFilename receives the file found. */
	static bool DoesPackageExist(const FString& LongPackageName, FString* OutFilename = nullptr, bool InAllowTextFormats = true);

	/** A name that starts with a mounted root, has no empty segment and no character packages refuse. */
	static bool IsValidLongPackageName(FStringView InLongPackageName, bool bIncludeReadOnlyRoots = false, EErrorCode* OutReason = nullptr);
	static FText FormatErrorAsText(FStringView InPath, EErrorCode ErrorCode);
	/** A name without any "/". */
	static bool IsShortPackageName(FStringView PossiblyLongName);

	/** The text after the last "/": "/Game/Trees/Oak" gives "Oak". */
	static FString GetShortName(const FString& LongName);
	static FString GetShortName(const UPackage* Package);
	static FString GetShortName(const FName& LongName);
	static FString GetShortName(const TCHAR* LongName);
	static FName GetShortFName(const FString& LongName);
	/** The folder part: "/Game/Trees/Oak" gives "/Game/Trees". */
	static FString GetLongPackagePath(const FString& InLongPackageName);
	/** The package of an object path: "/Game/Trees/Oak.Oak" gives "/Game/Trees/Oak". */
	static FString ObjectPathToPackageName(const FString& InObjectPath);
	/** The root with its slashes: "/Game/Trees/Oak" gives "/Game/". */
	static FName GetPackageMountPoint(const FString& InPackagePath, bool InWithoutSlashes = true);

	/** Mounts RootPath ("/Trees/") on ContentPath (a folder); a later mount of the same root replaces it. */
	static void RegisterMountPoint(const FString& RootPath, const FString& ContentPath);
	static void UnRegisterMountPoint(const FString& RootPath, const FString& ContentPath);
	static bool MountPointExists(FStringView RootPath);

	static const FString& GetAssetPackageExtension();
	static const FString& GetMapPackageExtension();
	static const FString& GetTextAssetPackageExtension();
	static const FString& GetTextMapPackageExtension();
	/** ".uasset" or ".umap" (and their text forms), compared ignoring case; Ext may start with a dot. */
	static bool IsPackageExtension(const TCHAR* Ext);
};
