#include "SocketSubsystemModule.h"

#include "Modules/ModuleManager.h"
#include "SocketSubsystem.h"

void FSocketSubsystemModule::StartupModule()
{
}

void FSocketSubsystemModule::ShutdownModule()
{
}

ISocketSubsystem* FSocketSubsystemModule::GetSocketSubsystem(const FName InSubsystemName)
{
	return ISocketSubsystem::Get(InSubsystemName);
}

IMPLEMENT_MODULE(FSocketSubsystemModule, Sockets)
