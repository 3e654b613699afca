#include "Framework/Docking/TabManager.h"
#include "Interfaces/IPluginManager.h"
#include "Misc/AutomationTest.h"
#include "Modules/ModuleManager.h"

#if WITH_DEV_AUTOMATION_TESTS

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoSmokeTest, "Velumo.Smoke.ModuleLoadsAndRegistersItsTab",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoSmokeTest::RunTest(const FString&)
{
	TestTrue(TEXT("Velumo module is loaded"), FModuleManager::Get().IsModuleLoaded(TEXT("Velumo")));
	TestTrue(TEXT("Velumo tab spawner is registered"), FGlobalTabmanager::Get()->HasTabSpawner(TEXT("Velumo")));
	const TSharedPtr<IPlugin> WebBrowser = IPluginManager::Get().FindPlugin(TEXT("WebBrowserWidget"));
	TestTrue(TEXT("the Web Browser plugin is enabled with Velumo"), WebBrowser.IsValid() && WebBrowser->IsEnabled());
	return true;
}

#endif
