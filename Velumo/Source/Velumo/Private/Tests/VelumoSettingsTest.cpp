#include "VelumoSettings.h"

#include "CoreGlobals.h"
#include "Misc/AutomationTest.h"
#include "Misc/ConfigCacheIni.h"
#include "UObject/Class.h"

#if WITH_DEV_AUTOMATION_TESTS

namespace
{
	const TCHAR* const SettingsSection = TEXT("/Script/Velumo.VelumoSettings");
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoSettingsDefaultsTest, "Velumo.Settings.Defaults",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoSettingsDefaultsTest::RunTest(const FString&)
{
	const FString Site = UVelumoSettings::DefaultSiteBaseUrl;
	TestTrue(TEXT("the default site address is https with a host"),
		Site.StartsWith(TEXT("https://"), ESearchCase::CaseSensitive) && Site.Len() > 8);
	TestFalse(TEXT("the default site address has no trailing slash"), Site.EndsWith(TEXT("/")));
	TestEqual(TEXT("the class's config section"), UVelumoSettings::StaticClass()->GetPathName(), FString(SettingsSection));

	// A test run points the addresses at loopback through the project's config, and the default object
	// has the config applied over the constructor's values: a key the config sets must show the config's
	// value, every other key its default.
	const UVelumoSettings* Settings = GetDefault<UVelumoSettings>();
	struct FCase { const TCHAR* Key; FString Value; FString Default; };
	const FCase Cases[] =
	{
		{ TEXT("SiteBaseUrl"), Settings->SiteBaseUrl, Site },
		{ TEXT("PortalBaseUrl"), Settings->PortalBaseUrl, Site + TEXT("/velumo/") },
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

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoLanguageOptionsTest, "Velumo.Settings.LanguageOptions",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoLanguageOptionsTest::RunTest(const FString&)
{
	TestEqual(TEXT("options, in order"), FString::Join(UVelumoSettings::GetLanguageOptions(), TEXT(",")),
		FString(TEXT("auto,zh,en")));
	return true;
}

#endif
