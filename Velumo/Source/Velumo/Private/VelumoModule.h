#pragma once

#include "CoreMinimal.h"
#include "Modules/ModuleInterface.h"

/** The plugin's one editor module: puts Velumo into the editor and takes it out again. Game thread. */
class FVelumoModule : public IModuleInterface
{
public:
	virtual void StartupModule() override;
	virtual void ShutdownModule() override;
};
