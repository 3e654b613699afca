#include "WebBrowserModule.h"

#include "HostChromium.h"
#include "Modules/ModuleManager.h"
#include "WebBrowserLog.h"

DEFINE_LOG_CATEGORY(LogWebBrowser);

class FWebBrowserModule : public IWebBrowserModule
{
public:
	virtual void ShutdownModule() override
	{
		FHostChromium::Shutdown();
	}

	virtual bool IsWebModuleAvailable() const override
	{
		return FHostChromium::Get() != nullptr;
	}
};

IMPLEMENT_MODULE(FWebBrowserModule, WebBrowser);

IWebBrowserModule& IWebBrowserModule::Get()
{
	return FModuleManager::LoadModuleChecked<IWebBrowserModule>(TEXT("WebBrowser"));
}

bool IWebBrowserModule::IsAvailable()
{
	return FModuleManager::Get().IsModuleLoaded(TEXT("WebBrowser"));
}
