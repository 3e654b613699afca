#pragma once

#include "CoreMinimal.h"

class UAutomatedAssetImportData;
class UObject;

/** The editor's asset services: here, importing source files into content. Game thread only. */
class ASSETTOOLS_API IAssetTools
{
public:
	virtual ~IAssetTools() = default;

	/**
	 * Imports every file of ImportData into its destination path with the factory its type calls for, asking
	 * nothing and showing no error dialog (failures go to the log). Returns the objects made, none for a file that
	 * did not import; the new packages are dirty and not saved.
	 */
	virtual TArray<UObject*> ImportAssetsAutomated(const UAutomatedAssetImportData* ImportData) = 0;

	/** The asset tools of the loaded AssetTools module. */
	static IAssetTools& Get();
};
