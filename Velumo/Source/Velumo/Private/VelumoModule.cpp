#include "VelumoModule.h"

#include "VelumoLog.h"

#include "Modules/ModuleManager.h"

DEFINE_LOG_CATEGORY(LogVelumo);

void FVelumoModule::StartupModule()
{
	UE_LOG(LogVelumo, Log, TEXT("Velumo module started"));
}

void FVelumoModule::ShutdownModule()
{
	UE_LOG(LogVelumo, Log, TEXT("Velumo module shut down"));
}

IMPLEMENT_MODULE(FVelumoModule, Velumo)
