#include "AssetTools.h"

#include "AutomatedAssetImportData.h"
#include "CoreGlobals.h"
#include "Engine/Texture2D.h"
#include "HAL/FileManager.h"
#include "Misc/FileHelper.h"
#include "Misc/PackageName.h"
#include "Misc/Paths.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

DEFINE_LOG_CATEGORY_STATIC(LogAssetTools, Log, All);

namespace
{
	/** Larger source files are refused before they are read; the editor's importers have limits of the same order. */
	constexpr int64 MaxSourceFileSize = 512LL * 1024 * 1024;

	/** Characters an object name cannot hold; the editor turns each into "_" when it names an imported asset. */
	const TCHAR* const InvalidObjectNameCharacters = TEXT("\"' ,.:|&!~\n\r\t@#(){}[]=;^%$`/\\*?<>");

	FString SanitizeObjectName(const FString& Name)
	{
		FString Result = Name;
		for (TCHAR& Char : Result)
		{
			if (FCString::Strchr(InvalidObjectNameCharacters, Char))
			{
				Char = TEXT('_');
			}
		}
		return Result;
	}

	UObject* ImportTexture(const TArray<uint8>& Bytes, const FString& File, UPackage* Package, const FString& AssetName)
	{
		int32 Width = 0;
		int32 Height = 0;
		TArray<uint8> Pixels;
		FString Error;
		if (!UE::Host::DecodePng(Bytes, Width, Height, Pixels, Error))
		{
			UE_LOG(LogAssetTools, Error, TEXT("Failed to import '%s': %s"), *File, *Error);
			return nullptr;
		}
		UTexture2D* Texture = NewObject<UTexture2D>(Package, FName(*AssetName), RF_Public | RF_Standalone | RF_Transactional);
		Texture->Source.Init(Width, Height, 1, 1, TSF_BGRA8, Pixels.GetData());
		return Texture;
	}
}

namespace UE::Host
{
	TArray<UObject*> FAssetTools::ImportAssetsAutomated(const UAutomatedAssetImportData* ImportData)
	{
		check(IsInGameThread());
		TArray<UObject*> Imported;
		if (!ImportData)
		{
			return Imported;
		}
		FString Destination = ImportData->DestinationPath;
		while (Destination.Len() > 1 && Destination.EndsWith(TEXT("/")))
		{
			Destination.LeftChopInline(1);
		}
		if (!FPackageName::IsValidLongPackageName(Destination))
		{
			UE_LOG(LogAssetTools, Error, TEXT("Import failed: '%s' is not a valid content path"), *ImportData->DestinationPath);
			return Imported;
		}
		for (const FString& File : ImportData->Filenames)
		{
			if (UObject* Object = ImportFile(File, Destination, ImportData->bReplaceExisting))
			{
				Imported.Add(Object);
			}
		}
		return Imported;
	}

	UObject* FAssetTools::ImportFile(const FString& File, const FString& DestinationPath, bool bReplaceExisting)
	{
		const FString Extension = FPaths::GetExtension(File);
		if (!Extension.Equals(TEXT("png"), ESearchCase::IgnoreCase))
		{
			UE_LOG(LogAssetTools, Warning, TEXT("Failed to import '%s': unknown extension '%s'"), *File, *Extension);
			return nullptr;
		}
		const FString AssetName = SanitizeObjectName(FPaths::GetBaseFilename(File));
		const FString PackageName = DestinationPath + TEXT("/") + AssetName;
		if (AssetName.IsEmpty() || !FPackageName::IsValidLongPackageName(PackageName))
		{
			UE_LOG(LogAssetTools, Error, TEXT("Failed to import '%s': '%s' is not a valid asset name"), *File, *PackageName);
			return nullptr;
		}
		UPackage* Existing = FindPackage(nullptr, *PackageName);
		const bool bExists = (Existing && !Existing->IsGarbage() && Existing->FindAssetInPackage()) || FPackageName::DoesPackageExist(PackageName);
		if (bExists && !bReplaceExisting)
		{
			UE_LOG(LogAssetTools, Warning, TEXT("Failed to import '%s': %s already exists and may not be replaced"), *File, *PackageName);
			return nullptr;
		}
		const int64 Size = IFileManager::Get().FileSize(*File);
		TArray<uint8> Bytes;
		if (Size < 0 || Size > MaxSourceFileSize || !FFileHelper::LoadFileToArray(Bytes, *File))
		{
			UE_LOG(LogAssetTools, Error, TEXT("Failed to import '%s': cannot read the file"), *File);
			return nullptr;
		}
		if (bExists && Existing)
		{
			// The old asset makes way; its name is free for the new one.
			if (UObject* Old = Existing->FindAssetInPackage())
			{
				Old->ClearFlags(RF_Public | RF_Standalone);
				Old->MarkAsGarbage();
				Old->Rename(*(AssetName + TEXT("_Replaced_") + FGuid::NewGuid().ToString()), GetTransientPackage());
			}
		}
		UPackage* Package = Existing && !Existing->IsGarbage() ? Existing : CreatePackage(*PackageName);
		UObject* Object = ImportTexture(Bytes, File, Package, AssetName);
		if (!Object)
		{
			return nullptr;
		}
		Package->SetPackageFlags(PKG_NewlyCreated);
		Package->MarkPackageDirty();
		UE_LOG(LogAssetTools, Display, TEXT("Imported '%s' as %s"), *File, *PackageName);
		return Object;
	}
}
