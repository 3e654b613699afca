#include "Misc/PackageName.h"

#include "HAL/FileManager.h"
#include "Interfaces/IPluginManager.h"
#include "Logging/LogMacros.h"
#include "Misc/Paths.h"
#include "UObject/Package.h"

#include <mutex>

DEFINE_LOG_CATEGORY_STATIC(LogPackageName, Log, All);

namespace
{
	// The characters a long package name may not hold (a space is reported on its own).
	const TCHAR* const InvalidLongPackageCharacters = TEXT("\\:*?\"<>|' ,.&!~\n\r\t@#");
	const TCHAR* const ReadOnlyRoots[] = { TEXT("/Script/"), TEXT("/Temp/"), TEXT("/Memory/") };

	struct FMountPoint
	{
		FString RootPath;
		FString ContentPath;
	};

	/** Mounts made with RegisterMountPoint; the standard and plugin mounts are added when looked up. */
	struct FMountRegistry
	{
		std::mutex Mutex;
		TArray<FMountPoint> Registered;
	};

	FMountRegistry& GetRegistry()
	{
		static FMountRegistry Registry;
		return Registry;
	}

	FString AsFolder(const FString& Path)
	{
		FString Folder = FPaths::ConvertRelativePathToFull(Path);
		FPaths::NormalizeDirectoryName(Folder);
		return Folder.EndsWith(TEXT("/")) ? Folder : Folder + TEXT("/");
	}

	FString AsRoot(const FString& RootPath)
	{
		FString Root = RootPath.StartsWith(TEXT("/")) ? RootPath : TEXT("/") + RootPath;
		return Root.EndsWith(TEXT("/")) ? Root : Root + TEXT("/");
	}

	/** Every mount, registered ones first so that they win over the defaults of the same root. */
	TArray<FMountPoint> GetMountPoints()
	{
		TArray<FMountPoint> Result;
		{
			FMountRegistry& Registry = GetRegistry();
			std::lock_guard<std::mutex> Lock(Registry.Mutex);
			Result = Registry.Registered;
		}
		Result.Add({ TEXT("/Game/"), AsFolder(FPaths::ProjectContentDir()) });
		Result.Add({ TEXT("/Engine/"), AsFolder(FPaths::EngineContentDir()) });
		for (const TSharedRef<IPlugin>& Plugin : IPluginManager::Get().GetEnabledPluginsWithContent())
		{
			Result.Add({ AsRoot(Plugin->GetMountedAssetPath()), AsFolder(Plugin->GetContentDir()) });
		}
		return Result;
	}

	/** The mount whose root starts the name (the longest one), or null. */
	const FMountPoint* FindMountForPackage(const TArray<FMountPoint>& Mounts, const FString& LongPackageName)
	{
		const FMountPoint* Best = nullptr;
		for (const FMountPoint& Mount : Mounts)
		{
			const bool bMatches = LongPackageName.StartsWith(Mount.RootPath) || (LongPackageName + TEXT("/")).Equals(Mount.RootPath, ESearchCase::IgnoreCase);
			if (bMatches && (!Best || Mount.RootPath.Len() > Best->RootPath.Len()))
			{
				Best = &Mount;
			}
		}
		return Best;
	}

	const FMountPoint* FindMountForFile(const TArray<FMountPoint>& Mounts, const FString& FullPath)
	{
		const FMountPoint* Best = nullptr;
		for (const FMountPoint& Mount : Mounts)
		{
			if (FullPath.StartsWith(Mount.ContentPath) && (!Best || Mount.ContentPath.Len() > Best->ContentPath.Len()))
			{
				Best = &Mount;
			}
		}
		return Best;
	}

	bool IsReadOnlyRoot(FStringView Name)
	{
		const FString Text(Name);
		for (const TCHAR* Root : ReadOnlyRoots)
		{
			if (Text.StartsWith(Root) || (Text + TEXT("/")).Equals(Root, ESearchCase::IgnoreCase))
			{
				return true;
			}
		}
		return false;
	}

	bool SetReason(FPackageName::EErrorCode* OutReason, FPackageName::EErrorCode Code)
	{
		if (OutReason)
		{
			*OutReason = Code;
		}
		return false;
	}

	bool HasInvalidCharacter(const FString& Name)
	{
		for (const TCHAR* Invalid = InvalidLongPackageCharacters; *Invalid; ++Invalid)
		{
			if (*Invalid != TEXT(' ') && Name.Contains(FString::Chr(*Invalid), ESearchCase::CaseSensitive))
			{
				return true;
			}
		}
		return false;
	}
}

FString FPackageName::LongPackageNameToFilename(const FString& InLongPackageName, const FString& InExtension)
{
	FString Filename;
	if (!TryConvertLongPackageNameToFilename(InLongPackageName, Filename, InExtension))
	{
		UE_LOG(LogPackageName, Fatal, TEXT("LongPackageNameToFilename failed to convert '%s'. Path does not map to any roots."), *InLongPackageName);
	}
	return Filename;
}

bool FPackageName::TryConvertLongPackageNameToFilename(const FString& InLongPackageName, FString& OutFilename, const FString& InExtension)
{
	if (!InLongPackageName.StartsWith(TEXT("/")))
	{
		return false;
	}
	const TArray<FMountPoint> Mounts = GetMountPoints();
	const FMountPoint* Mount = FindMountForPackage(Mounts, InLongPackageName);
	if (!Mount)
	{
		return false;
	}
	const FString Rest = InLongPackageName.Len() > Mount->RootPath.Len() ? InLongPackageName.Mid(Mount->RootPath.Len()) : FString();
	OutFilename = Mount->ContentPath + Rest + InExtension;
	return true;
}

FString FPackageName::FilenameToLongPackageName(const FString& InFilename)
{
	FString PackageName;
	FString Reason;
	if (!TryConvertFilenameToLongPackageName(InFilename, PackageName, &Reason))
	{
		UE_LOG(LogPackageName, Fatal, TEXT("FilenameToLongPackageName failed to convert '%s'. %s"), *InFilename, *Reason);
	}
	return PackageName;
}

bool FPackageName::TryConvertFilenameToLongPackageName(const FString& InFilename, FString& OutPackageName, FString* OutFailureReason)
{
	const TArray<FMountPoint> Mounts = GetMountPoints();
	// A name that is already a long package name converts to itself.
	if (!FPaths::FileExists(InFilename) && FindMountForPackage(Mounts, InFilename))
	{
		OutPackageName = InFilename;
		return true;
	}
	FString FullPath = FPaths::ConvertRelativePathToFull(InFilename);
	FPaths::NormalizeFilename(FullPath);
	const FString Extension = FPaths::GetExtension(FullPath, true);
	if (!Extension.IsEmpty() && !FullPath.EndsWith(TEXT("/")))
	{
		FullPath.LeftChopInline(Extension.Len());
	}
	const FMountPoint* Mount = FindMountForFile(Mounts, FullPath);
	if (!Mount)
	{
		if (OutFailureReason)
		{
			*OutFailureReason = FString::Printf(TEXT("FilenameToLongPackageName failed to convert '%s'. Path does not map to any roots."), *FullPath);
		}
		return false;
	}
	OutPackageName = Mount->RootPath + FullPath.Mid(Mount->ContentPath.Len());
	return true;
}

bool FPackageName::DoesPackageExist(const FString& LongPackageName, FString* OutFilename, bool InAllowTextFormats)
{
	FString BaseFilename;
	if (!TryConvertLongPackageNameToFilename(LongPackageName, BaseFilename))
	{
		return false;
	}
	TArray<FString> Extensions;
	if (InAllowTextFormats)
	{
		Extensions.Add(GetTextAssetPackageExtension());
		Extensions.Add(GetTextMapPackageExtension());
	}
	Extensions.Add(GetAssetPackageExtension());
	Extensions.Add(GetMapPackageExtension());
	for (const FString& Extension : Extensions)
	{
		const FString Candidate = BaseFilename + Extension;
		if (IFileManager::Get().FileExists(*Candidate))
		{
			if (OutFilename)
			{
				*OutFilename = Candidate;
			}
			return true;
		}
	}
	return false;
}

bool FPackageName::IsValidLongPackageName(FStringView InLongPackageName, bool bIncludeReadOnlyRoots, EErrorCode* OutReason)
{
	const FString Name(InLongPackageName);
	if (Name.IsEmpty())
	{
		return SetReason(OutReason, EErrorCode::PackageNameEmptyPath);
	}
	if (!Name.StartsWith(TEXT("/")))
	{
		return SetReason(OutReason, EErrorCode::LongPackageNames_PathWithNoStartingSlash);
	}
	if (Name.EndsWith(TEXT("/")))
	{
		return SetReason(OutReason, EErrorCode::LongPackageNames_PathWithTrailingSlash);
	}
	if (Name.Contains(TEXT("//")))
	{
		return SetReason(OutReason, EErrorCode::LongPackageNames_PathWithDoubleSlash);
	}
	if (Name.Contains(TEXT(" ")))
	{
		return SetReason(OutReason, EErrorCode::PackageNameSpacesNotAllowed);
	}
	if (HasInvalidCharacter(Name))
	{
		return SetReason(OutReason, EErrorCode::PackageNameContainsInvalidCharacters);
	}
	if (IsReadOnlyRoot(InLongPackageName))
	{
		return bIncludeReadOnlyRoots || SetReason(OutReason, EErrorCode::PackageNamePathIsMemoryOnly);
	}
	if (!FindMountForPackage(GetMountPoints(), Name))
	{
		return SetReason(OutReason, EErrorCode::PackageNamePathNotMounted);
	}
	return true;
}

FText FPackageName::FormatErrorAsText(FStringView InPath, EErrorCode ErrorCode)
{
	const FString Path(InPath);
	switch (ErrorCode)
	{
	case EErrorCode::PackageNameEmptyPath:
		return FText::FromString(TEXT("Input package name is empty."));
	case EErrorCode::PackageNamePathNotMounted:
		return FText::FromString(FString::Printf(TEXT("Path '%s' does not start with a valid root."), *Path));
	case EErrorCode::PackageNamePathIsMemoryOnly:
		return FText::FromString(FString::Printf(TEXT("Path '%s' is in a read-only root."), *Path));
	case EErrorCode::PackageNameSpacesNotAllowed:
		return FText::FromString(FString::Printf(TEXT("Path '%s' may not contain spaces."), *Path));
	case EErrorCode::PackageNameContainsInvalidCharacters:
		return FText::FromString(FString::Printf(TEXT("Path '%s' contains a character that package names may not hold."), *Path));
	case EErrorCode::LongPackageNames_PathTooShort:
		return FText::FromString(FString::Printf(TEXT("Path '%s' is too short."), *Path));
	case EErrorCode::LongPackageNames_PathWithNoStartingSlash:
		return FText::FromString(FString::Printf(TEXT("Path '%s' should start with a '/'."), *Path));
	case EErrorCode::LongPackageNames_PathWithTrailingSlash:
		return FText::FromString(FString::Printf(TEXT("Path '%s' should not end with a '/'."), *Path));
	case EErrorCode::LongPackageNames_PathWithDoubleSlash:
		return FText::FromString(FString::Printf(TEXT("Path '%s' contains '//'."), *Path));
	default:
		return FText::FromString(FString::Printf(TEXT("Path '%s' is not a valid package name."), *Path));
	}
}

bool FPackageName::IsShortPackageName(FStringView PossiblyLongName)
{
	return !FString(PossiblyLongName).Contains(TEXT("/"));
}

FString FPackageName::GetShortName(const FString& LongName)
{
	int32 SlashIndex = INDEX_NONE;
	return LongName.FindLastChar(TEXT('/'), SlashIndex) ? LongName.Mid(SlashIndex + 1) : LongName;
}

FString FPackageName::GetShortName(const UPackage* Package)
{
	return Package ? GetShortName(Package->GetName()) : FString();
}

FString FPackageName::GetShortName(const FName& LongName)
{
	return GetShortName(LongName.ToString());
}

FString FPackageName::GetShortName(const TCHAR* LongName)
{
	return GetShortName(FString(LongName));
}

FName FPackageName::GetShortFName(const FString& LongName)
{
	return FName(*GetShortName(LongName));
}

FString FPackageName::GetLongPackagePath(const FString& InLongPackageName)
{
	int32 SlashIndex = INDEX_NONE;
	return InLongPackageName.FindLastChar(TEXT('/'), SlashIndex) ? InLongPackageName.Left(SlashIndex) : InLongPackageName;
}

FString FPackageName::ObjectPathToPackageName(const FString& InObjectPath)
{
	int32 DotIndex = INDEX_NONE;
	return InObjectPath.FindChar(TEXT('.'), DotIndex) ? InObjectPath.Left(DotIndex) : InObjectPath;
}

FName FPackageName::GetPackageMountPoint(const FString& InPackagePath, bool InWithoutSlashes)
{
	const FMountPoint* Mount = nullptr;
	const TArray<FMountPoint> Mounts = GetMountPoints();
	Mount = FindMountForPackage(Mounts, InPackagePath);
	if (!Mount)
	{
		return FName();
	}
	const FString Root = InWithoutSlashes ? Mount->RootPath.Mid(1, Mount->RootPath.Len() - 2) : Mount->RootPath;
	return FName(*Root);
}

void FPackageName::RegisterMountPoint(const FString& RootPath, const FString& ContentPath)
{
	FMountRegistry& Registry = GetRegistry();
	std::lock_guard<std::mutex> Lock(Registry.Mutex);
	const FString Root = AsRoot(RootPath);
	Registry.Registered.RemoveAll([&Root](const FMountPoint& Mount) { return Mount.RootPath.Equals(Root, ESearchCase::IgnoreCase); });
	Registry.Registered.Add({ Root, AsFolder(ContentPath) });
}

void FPackageName::UnRegisterMountPoint(const FString& RootPath, const FString& ContentPath)
{
	FMountRegistry& Registry = GetRegistry();
	std::lock_guard<std::mutex> Lock(Registry.Mutex);
	const FString Root = AsRoot(RootPath);
	const FString Content = AsFolder(ContentPath);
	Registry.Registered.RemoveAll([&Root, &Content](const FMountPoint& Mount)
	{
		return Mount.RootPath.Equals(Root, ESearchCase::IgnoreCase) && Mount.ContentPath == Content;
	});
}

bool FPackageName::MountPointExists(FStringView RootPath)
{
	const FString Root = AsRoot(FString(RootPath));
	for (const FMountPoint& Mount : GetMountPoints())
	{
		if (Mount.RootPath.Equals(Root, ESearchCase::IgnoreCase))
		{
			return true;
		}
	}
	return false;
}

const FString& FPackageName::GetAssetPackageExtension()
{
	static const FString Extension(TEXT(".uasset"));
	return Extension;
}

const FString& FPackageName::GetMapPackageExtension()
{
	static const FString Extension(TEXT(".umap"));
	return Extension;
}

const FString& FPackageName::GetTextAssetPackageExtension()
{
	static const FString Extension(TEXT(".utxt"));
	return Extension;
}

const FString& FPackageName::GetTextMapPackageExtension()
{
	static const FString Extension(TEXT(".utxtmap"));
	return Extension;
}

bool FPackageName::IsPackageExtension(const TCHAR* Ext)
{
	if (!Ext)
	{
		return false;
	}
	const FString Extension = *Ext == TEXT('.') ? FString(Ext) : TEXT(".") + FString(Ext);
	return Extension.Equals(GetAssetPackageExtension(), ESearchCase::IgnoreCase) || Extension.Equals(GetMapPackageExtension(), ESearchCase::IgnoreCase)
		|| Extension.Equals(GetTextAssetPackageExtension(), ESearchCase::IgnoreCase)
		|| Extension.Equals(GetTextMapPackageExtension(), ESearchCase::IgnoreCase);
}
