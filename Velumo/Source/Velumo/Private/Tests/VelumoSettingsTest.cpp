#include "VelumoSettings.h"

#include "CoreGlobals.h"
#include "Misc/AutomationTest.h"
#include "Misc/ConfigCacheIni.h"
#include "UObject/Class.h"
#include "UObject/UnrealType.h"

#if WITH_DEV_AUTOMATION_TESTS

namespace
{
	const TCHAR* const SettingsSection = TEXT("/Script/Velumo.VelumoSettings");
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoSettingsDefaultsTest, "Velumo.Settings.Defaults",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoSettingsDefaultsTest::RunTest(const FString&)
{
	// The sample project points both addresses at loopback, and the engine fills every object of a config
	// class from the config over the constructor's values (a new object copies them from the default object),
	// so the built-in addresses are checked where the constructor takes them from: the class's own constants,
	// against the product's address written out here a second time on purpose.
	const FString Site = UVelumoSettings::DefaultSiteBaseUrl;
	TestTrue(TEXT("the built-in site address"), Site.Equals(TEXT("https://brindle-assets.com"), ESearchCase::CaseSensitive));
	TestTrue(TEXT("the built-in page address"),
		FString(UVelumoSettings::DefaultPortalBaseUrl).Equals(Site + TEXT("/velumo/"), ESearchCase::CaseSensitive));
	TestEqual(TEXT("the class's config section"), UVelumoSettings::StaticClass()->GetPathName(), FString(SettingsSection));

	// A test run points the addresses at loopback through the project's config, and the default object
	// has the config applied over the constructor's values: a key the config sets must show the config's
	// value, every other key its default.
	const UVelumoSettings* Settings = GetDefault<UVelumoSettings>();
	struct FCase { const TCHAR* Key; FString Value; FString Default; };
	const FCase Cases[] =
	{
		{ TEXT("SiteBaseUrl"), Settings->SiteBaseUrl, Site },
		{ TEXT("PortalBaseUrl"), Settings->PortalBaseUrl, UVelumoSettings::DefaultPortalBaseUrl },
		{ TEXT("DownloadDirectory"), Settings->DownloadDirectory, FString() },
		{ TEXT("Language"), Settings->Language, FString(TEXT("auto")) },
	};
	for (const FCase& Case : Cases)
	{
		FString Configured;
		if (GConfig->GetString(SettingsSection, Case.Key, Configured, GEditorPerProjectIni))
		{
			TestEqual(FString::Printf(TEXT("%s as the config file sets it"), Case.Key), Case.Value, Configured);
			continue;
		}
		TestEqual(FString::Printf(TEXT("%s default"), Case.Key), Case.Value, Case.Default);
	}
	bool bConfiguredKeep = false;
	const bool bKeepIsConfigured = GConfig->GetBool(SettingsSection, TEXT("bKeepArchives"), bConfiguredKeep, GEditorPerProjectIni);
	TestEqual(TEXT("bKeepArchives"), Settings->bKeepArchives, bKeepIsConfigured && bConfiguredKeep);
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoSettingsPageTest, "Velumo.Settings.Page",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoSettingsPageTest::RunTest(const FString&)
{
	// What the settings page shows; three tooltips come from the declaration comments.
	struct FCase { const TCHAR* Property; const TCHAR* DisplayName; const TCHAR* ToolTip; };
	const FCase Cases[] =
	{
		{ TEXT("SiteBaseUrl"), TEXT("BRINDLE address / BRINDLE 地址"), TEXT("Login and /api/plugin.") },
		{ TEXT("PortalBaseUrl"), TEXT("Velumo page / Velumo 页面"), TEXT("The page shown in the Velumo tab.") },
		{ TEXT("DownloadDirectory"), TEXT("Download folder / 下载目录"),
			TEXT("Empty: a folder outside the project (Windows: %LOCALAPPDATA%\\Velumo\\Downloads). 留空：使用工程之外的默认目录。") },
		{ TEXT("bKeepArchives"), TEXT("Keep archives after installing / 安装后保留压缩包"),
			TEXT("Keep downloaded archives after a successful install.") },
		{ TEXT("Language"), TEXT("Language / 语言"),
			TEXT("auto: follow the editor's language. zh: 中文. en: English. 修改后重启编辑器生效。") },
	};
	const UClass* Class = UVelumoSettings::StaticClass();
	for (const FCase& Case : Cases)
	{
		const FProperty* Property = Class->FindPropertyByName(Case.Property);
		if (!TestNotNull(FString::Printf(TEXT("%s is reflected"), Case.Property), Property))
		{
			continue;
		}
		TestTrue(FString::Printf(TEXT("%s is kept in the config file and editable"), Case.Property),
			Property->HasAllPropertyFlags(CPF_Config | CPF_Edit));
		TestEqual(FString::Printf(TEXT("%s category"), Case.Property), Property->GetMetaData(TEXT("Category")), TEXT("Velumo"));
		TestEqual(FString::Printf(TEXT("%s display name"), Case.Property), Property->GetMetaData(TEXT("DisplayName")), Case.DisplayName);
		TestEqual(FString::Printf(TEXT("%s tooltip"), Case.Property), Property->GetMetaData(TEXT("ToolTip")), Case.ToolTip);
	}
	if (const FProperty* Language = Class->FindPropertyByName(TEXT("Language")))
	{
		TestEqual(TEXT("Language offers its options"), Language->GetMetaData(TEXT("GetOptions")), TEXT("GetLanguageOptions"));
	}
	TestNotNull(TEXT("the options function is reflected"), Class->FindFunctionByName(TEXT("GetLanguageOptions")));
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoLanguageOptionsTest, "Velumo.Settings.LanguageOptions",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoLanguageOptionsTest::RunTest(const FString&)
{
	TestEqual(TEXT("options, in order"), FString::Join(UVelumoSettings::GetLanguageOptions(), TEXT(",")),
		FString(TEXT("auto,zh,en")));
	return true;
}

#endif
