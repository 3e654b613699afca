#pragma once

#include "CoreMinimal.h"
#include "Modules/ModuleInterface.h"

class ISocketSubsystem;

/** The Sockets module. The platform subsystem exists for the whole process, loaded or not. */
class SOCKETS_API FSocketSubsystemModule : public IModuleInterface
{
public:
	virtual void StartupModule() override;
	virtual void ShutdownModule() override;

	/** The subsystem of that name (NAME_None: the platform's); nullptr when there is none. */
	ISocketSubsystem* GetSocketSubsystem(const FName InSubsystemName = NAME_None);
};
