#pragma once

#include "CoreMinimal.h"
#include "IDesktopPlatform.h"
#include "Modules/ModuleInterface.h"

#include <memory>

class FDesktopPlatformModule : public IModuleInterface
{
public:
	/** Loads the module when needed. */
	static IDesktopPlatform* Get();
	/** Only when the module is loaded already. */
	static IDesktopPlatform* TryGet();

	virtual void StartupModule() override;
	virtual void ShutdownModule() override;

	IDesktopPlatform* GetSingleton() const { return DesktopPlatform.get(); }

private:
	std::unique_ptr<IDesktopPlatform> DesktopPlatform;
};
