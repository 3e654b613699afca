#include "AssetToolsModule.h"

#include "AssetTools.h"
#include "Modules/ModuleManager.h"

IMPLEMENT_MODULE(FAssetToolsModule, AssetTools);

void FAssetToolsModule::StartupModule()
{
	AssetTools = MakeShared<UE::Host::FAssetTools>();
}

void FAssetToolsModule::ShutdownModule()
{
	AssetTools.Reset();
}

IAssetTools& FAssetToolsModule::Get() const
{
	check(AssetTools.IsValid());
	return *AssetTools;
}

FAssetToolsModule& FAssetToolsModule::GetModule()
{
	return FModuleManager::LoadModuleChecked<FAssetToolsModule>("AssetTools");
}

bool FAssetToolsModule::IsModuleLoaded()
{
	return FModuleManager::Get().IsModuleLoaded("AssetTools");
}

IAssetTools& IAssetTools::Get()
{
	return FAssetToolsModule::GetModule().Get();
}
