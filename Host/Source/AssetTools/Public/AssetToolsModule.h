#pragma once

#include "CoreMinimal.h"
#include "IAssetTools.h"
#include "Modules/ModuleInterface.h"

/** The AssetTools module; owns the asset tools. */
class ASSETTOOLS_API FAssetToolsModule : public IModuleInterface
{
public:
	virtual void StartupModule() override;
	virtual void ShutdownModule() override;

	virtual IAssetTools& Get() const;

	/** Loads the module when it is not loaded yet. */
	static FAssetToolsModule& GetModule();
	static bool IsModuleLoaded();

private:
	TSharedPtr<IAssetTools> AssetTools;
};
