#pragma once

#include "CoreMinimal.h"
#include "Modules/ModuleInterface.h"

/**
 * The WebBrowser module. The host's browser is one headless Chromium per editor run, started when the first page
 * is made and closed when the module shuts down.
 */
class WEBBROWSER_API IWebBrowserModule : public IModuleInterface
{
public:
	/** The loaded module; loads it on first use. */
	static IWebBrowserModule& Get();

	static bool IsAvailable();

	/** False when the browser cannot be started (it is not installed, or it failed to start). */
	virtual bool IsWebModuleAvailable() const = 0;
};
