#include "FileHelpers.h"

#include "CoreGlobals.h"
#include "Misc/PackageName.h"
#include "UObject/Package.h"
#include "UObject/SavePackage.h"

DEFINE_LOG_CATEGORY_STATIC(LogFileHelpers, Log, All);

bool UEditorLoadingAndSavingUtils::SavePackages(const TArray<UPackage*>& PackagesToSave, bool bOnlyDirty)
{
	check(IsInGameThread());
	bool bAllSaved = true;
	for (UPackage* Package : PackagesToSave)
	{
		if (!Package || (bOnlyDirty && !Package->IsDirty()))
		{
			continue;
		}
		const FString Extension = Package->HasAnyPackageFlags(PKG_ContainsMap) ? FPackageName::GetMapPackageExtension()
			: FPackageName::GetAssetPackageExtension();
		FString Filename;
		if (!FPackageName::TryConvertLongPackageNameToFilename(Package->GetName(), Filename, Extension))
		{
			UE_LOG(LogFileHelpers, Warning, TEXT("Cannot save %s: its root is not mounted"), *Package->GetName());
			bAllSaved = false;
			continue;
		}
		FSavePackageArgs SaveArgs;
		SaveArgs.TopLevelFlags = RF_Public | RF_Standalone;
		bAllSaved = UPackage::SavePackage(Package, Package->FindAssetInPackage(), *Filename, SaveArgs) && bAllSaved;
	}
	return bAllSaved;
}
