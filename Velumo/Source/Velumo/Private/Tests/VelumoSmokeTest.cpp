#include "UI/VelumoBridge.h"
#include "UI/VelumoTab.h"
#include "VelumoModule.h"

#include "Framework/Docking/TabManager.h"
#include "Interfaces/IPluginManager.h"
#include "Misc/AutomationTest.h"
#include "Misc/Paths.h"
#include "Modules/ModuleManager.h"
#include "Styling/ISlateStyle.h"
#include "Styling/SlateStyleRegistry.h"
#include "ToolMenus.h"
#include "Widgets/Docking/SDockTab.h"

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

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoEditorEntriesTest, "Velumo.Smoke.EditorEntries",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoEditorEntriesTest::RunTest(const FString&)
{
	const ISlateStyle* Style = FSlateStyleRegistry::FindSlateStyle(TEXT("VelumoStyle"));
	const FSlateBrush* Icon = Style != nullptr ? Style->GetBrush(TEXT("Velumo.Icon")) : nullptr;
	const TSharedPtr<IPlugin> Plugin = IPluginManager::Get().FindPlugin(TEXT("Velumo"));
	if (TestTrue(TEXT("the style set holds the icon"), Icon != nullptr && Plugin.IsValid()))
	{
		TestEqual(TEXT("the icon is the plugin's SVG"), FPaths::ConvertRelativePathToFull(Icon->GetResourceName().ToString()),
			FPaths::ConvertRelativePathToFull(FPaths::Combine(Plugin->GetBaseDir(), TEXT("Resources/Velumo.svg"))));
		TestTrue(TEXT("drawn at 20 x 20"), Icon->ImageSize == FVector2D(20.0, 20.0));
	}

	// A tab the user has open is theirs: the entries would only focus it, and the test would close it.
	if (!TestFalse(TEXT("no Velumo tab is open in this editor"), FGlobalTabmanager::Get()->FindExistingLiveTab(FTabId(TEXT("Velumo"))).IsValid()))
	{
		return true;
	}
	// The tabs the entries open get no controller: no update check at the configured site, nothing written.
	const FVelumoModule::FScopedTabController NoController{ FVelumoModule::FWeakController() };

	struct FCase { const TCHAR* Menu; const TCHAR* Entry; };
	const FCase Cases[] =
	{
		{ TEXT("LevelEditor.LevelEditorToolBar.User"), TEXT("OpenVelumo") },
		{ TEXT("LevelEditor.MainMenu.Window"), TEXT("OpenVelumoWindow") },
	};
	for (const FCase& Case : Cases)
	{
		UToolMenu* Menu = UToolMenus::Get()->FindMenu(Case.Menu);
		FToolMenuSection* Section = Menu != nullptr ? Menu->FindSection(TEXT("Velumo")) : nullptr;
		const FToolMenuEntry* Entry = Section != nullptr ? Section->FindEntry(Case.Entry) : nullptr;
		if (!TestNotNull(FString::Printf(TEXT("%s has %s"), Case.Menu, Case.Entry), Entry))
		{
			continue;
		}
		TestEqual(FString::Printf(TEXT("%s label"), Case.Entry), Entry->Label.Get().ToString(), FString(TEXT("Velumo")));
		TestTrue(FString::Printf(TEXT("%s icon"), Case.Entry), Entry->Icon.Get().GetStyleName() == TEXT("Velumo.Icon"));
		const FUIAction* Action = Entry->GetActionForCommand();
		TestTrue(FString::Printf(TEXT("%s opens the tab"), Case.Entry), Action != nullptr && Action->Execute()
			&& FGlobalTabmanager::Get()->FindExistingLiveTab(FTabId(TEXT("Velumo"))).IsValid());
		if (const TSharedPtr<SDockTab> Tab = FGlobalTabmanager::Get()->FindExistingLiveTab(FTabId(TEXT("Velumo"))))
		{
			const TSharedRef<SWidget> Content = Tab->GetContent();
			const UVelumoBridge* Bridge = Content->GetTypeAsString() == TEXT("SVelumoTab")
				? StaticCastSharedRef<SVelumoTab>(Content)->GetBridge() : nullptr;
			TestTrue(FString::Printf(TEXT("%s opens a tab without the module's controller"), Case.Entry),
				Bridge != nullptr && !Bridge->Controller.IsValid());
			Tab->RequestCloseTab();
		}
	}
	return true;
}

#endif
