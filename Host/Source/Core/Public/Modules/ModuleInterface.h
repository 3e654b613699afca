#pragma once

#include "CoreTypes.h"

/** What every module implements. The module manager creates the object, starts it, and shuts it down before deleting it. */
class IModuleInterface
{
public:
	virtual ~IModuleInterface() = default;

	/** After the module is loaded and its object created. */
	virtual void StartupModule() {}
	/** Before ShutdownModule, while every other module is still there. */
	virtual void PreUnloadCallback() {}
	virtual void PostLoadCallback() {}
	/** Before unload, right before the object is destroyed. */
	virtual void ShutdownModule() {}
	virtual bool SupportsDynamicReloading() { return true; }
	virtual bool SupportsAutomaticShutdown() { return true; }
	virtual bool IsGameModule() const { return false; }
};
