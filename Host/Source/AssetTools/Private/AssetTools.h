#pragma once

#include "CoreMinimal.h"
#include "IAssetTools.h"

class UPackage;

namespace UE::Host
{
	/**
	 * The host's asset import: a factory per source type, chosen by the file's extension. Images (PNG) become
	 * textures; a type without a factory, a file that does not decode, or an existing asset that may not be
	 * replaced imports nothing and says why in the log, as the editor's automated import does.
	 */
	class FAssetTools final : public IAssetTools
	{
	public:
		virtual TArray<UObject*> ImportAssetsAutomated(const UAutomatedAssetImportData* ImportData) override;

	private:
		UObject* ImportFile(const FString& File, const FString& DestinationPath, bool bReplaceExisting);
	};

	/** Decodes a PNG into 8-bit BGRA rows, top row first; false (with a reason) for a damaged or oversized image. */
	bool DecodePng(const TArray<uint8>& Bytes, int32& OutWidth, int32& OutHeight, TArray<uint8>& OutBgra, FString& OutError);
}
