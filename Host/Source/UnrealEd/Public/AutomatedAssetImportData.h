#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

#include "AutomatedAssetImportData.generated.h"

class FJsonObject;

/** What an automated import takes up front, so that it never asks the user anything. */
UCLASS(Transient)
class UNREALED_API UAutomatedAssetImportData : public UObject
{
	GENERATED_BODY()

public:
	/** A name for the import in the log. */
	UPROPERTY()
	FString GroupName;

	/** The files to import, full paths. */
	UPROPERTY()
	TArray<FString> Filenames;

	/** The content path that receives the new assets, such as "/Game/Imports". */
	UPROPERTY()
	FString DestinationPath;

	/** Empty: the factory is chosen by each file's type. */
	UPROPERTY()
	FString FactoryName;

	/** Whether an asset that already exists at the destination is replaced; when not, its file imports nothing. */
	UPROPERTY()
	bool bReplaceExisting = false;

	UPROPERTY()
	bool bSkipReadOnly = false;

	UPROPERTY()
	FString LevelToLoad;

	TSharedPtr<FJsonObject> ImportGroupJsonData;
};
