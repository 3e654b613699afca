#include "Reflection/ReflectionTestObjects.h"

#include "CoreMinimal.h"
#include "Containers/StringConv.h"
#include "HostSupport/HostConfig.h"
#include "Misc/ConfigCacheIni.h"
#include "Misc/Paths.h"
#include "UObject/Class.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace
{
	namespace fs = std::filesystem;

	std::string Narrow(const FString& Text)
	{
		return std::string(TCHAR_TO_UTF8(*Text));
	}

	FString Wide(const std::string& Text)
	{
		return FString(UTF8_TO_TCHAR(Text.c_str()));
	}

	const TCHAR* const SettingsSection = TEXT("/Script/HostTests.ReflectionTestSettings");

	/** A scratch project under the staged build; config is set up for it and put back afterwards. */
	class FConfigTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			static int32 Counter = 0;
			Root = fs::path(VELUMO_TEST_STAGE_DIR) / "HostTests" / ("Config-" + std::to_string(::getpid()) + "-" + std::to_string(Counter++));
			fs::remove_all(Root);
			fs::create_directories(Root / "Config");
			WriteFile("Sample.uproject", "{}");
			PreviousProject = FPaths::GetProjectFilePath();
			FPaths::SetProjectFilePath(Wide((Root / "Sample.uproject").string()));
			ResetSettings();
		}

		void TearDown() override
		{
			ResetSettings();
			FPaths::SetProjectFilePath(PreviousProject);
			UE::Host::InitConfigSystem();
			ResetSettings();
			std::error_code Ignored;
			fs::remove_all(Root, Ignored);
		}

		void WriteFile(const std::string& Relative, const std::string& Text)
		{
			const fs::path Path = Root / Relative;
			fs::create_directories(Path.parent_path());
			std::ofstream(Path, std::ios::binary) << Text;
		}

		std::string ReadFile(const std::string& Relative) const
		{
			std::ifstream Stream(Root / Relative, std::ios::binary);
			return std::string((std::istreambuf_iterator<char>(Stream)), std::istreambuf_iterator<char>());
		}

		void WriteDefaults(const std::string& Text)
		{
			WriteFile("Config/DefaultEditorPerProjectUserSettings.ini", Text);
		}

		void WriteUserFile(const std::string& Text)
		{
			WriteFile("Saved/Config/LinuxEditor/EditorPerProjectUserSettings.ini", Text);
		}

		/** The default object back at its constructor's values (it lives for the whole test run). */
		static void ResetSettings()
		{
			UReflectionTestSettings* Settings = GetMutableDefault<UReflectionTestSettings>();
			Settings->SiteBaseUrl = TEXT("https://example.invalid");
			Settings->Language = TEXT("auto");
			Settings->bKeepArchives = false;
			Settings->RetryCount = 3;
			Settings->Mirrors.Empty();
			Settings->Mode = EReflectionTestMode::Off;
			Settings->Anchor = FReflectionTestPoint();
			Settings->NotInConfig = TEXT("constructor");
		}

		fs::path Root;
		FString PreviousProject;
	};
}

TEST_F(FConfigTest, LaterLayersWinAndFileNamesFollowTheProject)
{
	WriteDefaults("[Section]\nOnlyDefault=from default\nBoth=from default\n; Both=commented out\n");
	WriteUserFile("[Section]\nBoth=from user\nOnlyUser=from user\n[Other]\nBoth=elsewhere\n");
	UE::Host::InitConfigSystem();
	ASSERT_NE(GConfig, nullptr);
	EXPECT_EQ(Narrow(GEditorPerProjectIni), (Root / "Saved/Config/LinuxEditor/EditorPerProjectUserSettings.ini").string());

	struct FCase
	{
		const TCHAR* Key;
		bool bFound;
		const char* Value;
	};
	const FCase Cases[] =
	{
		{ TEXT("OnlyDefault"), true, "from default" },
		{ TEXT("Both"), true, "from user" },
		{ TEXT("both"), true, "from user" },
		{ TEXT("OnlyUser"), true, "from user" },
		{ TEXT("Missing"), false, "" },
	};
	for (const FCase& Case : Cases)
	{
		for (const FString& File : { GEditorPerProjectIni, FString(TEXT("EditorPerProjectUserSettings")) })
		{
			FString Value;
			EXPECT_EQ(GConfig->GetString(TEXT("Section"), Case.Key, Value, File), Case.bFound) << Narrow(Case.Key);
			EXPECT_EQ(Narrow(Value), Case.Value) << Narrow(Case.Key);
		}
	}
	FString Unset;
	EXPECT_FALSE(GConfig->GetString(TEXT("Section"), TEXT("Both"), Unset, GEngineIni));
}

TEST_F(FConfigTest, ParsesQuotedValuesBoolsNumbersAndArrayOperations)
{
	WriteDefaults(
		"[Values]\n"
		"Quoted=\"  padded \\\"quoted\\\" \\\\ text  \"\n"
		"Bare=   bare value with spaces   \n"
		"Url=http://127.0.0.1:9/velumo/?a=b\n"
		"T1=True\nT2=yes\nT3=on\nT4=1\nF1=False\nF2=no\nF3=0\n"
		"Int=42\nNegative=-7\n"
		"+List=a\n+List=b\n+List=a\n.List=a\n-List=b\n"
		"+Cleared=x\n");
	WriteUserFile("[Values]\n!Cleared=ClearArray\n+Cleared=y\n");
	UE::Host::InitConfigSystem();

	FString Text;
	ASSERT_TRUE(GConfig->GetString(TEXT("Values"), TEXT("Quoted"), Text, GEditorPerProjectIni));
	EXPECT_EQ(Narrow(Text), "  padded \"quoted\" \\ text  ");
	ASSERT_TRUE(GConfig->GetString(TEXT("Values"), TEXT("Bare"), Text, GEditorPerProjectIni));
	EXPECT_EQ(Narrow(Text), "bare value with spaces");
	ASSERT_TRUE(GConfig->GetString(TEXT("Values"), TEXT("Url"), Text, GEditorPerProjectIni));
	EXPECT_EQ(Narrow(Text), "http://127.0.0.1:9/velumo/?a=b");

	for (const TCHAR* Key : { TEXT("T1"), TEXT("T2"), TEXT("T3"), TEXT("T4"), TEXT("F1"), TEXT("F2"), TEXT("F3") })
	{
		bool bValue = false;
		ASSERT_TRUE(GConfig->GetBool(TEXT("Values"), Key, bValue, GEditorPerProjectIni)) << Narrow(Key);
		EXPECT_EQ(bValue, Key[0] == TEXT('T')) << Narrow(Key);
	}
	int32 Number = 0;
	ASSERT_TRUE(GConfig->GetInt(TEXT("Values"), TEXT("Int"), Number, GEditorPerProjectIni));
	EXPECT_EQ(Number, 42);
	ASSERT_TRUE(GConfig->GetInt(TEXT("Values"), TEXT("Negative"), Number, GEditorPerProjectIni));
	EXPECT_EQ(Number, -7);

	TArray<FString> List;
	EXPECT_EQ(GConfig->GetArray(TEXT("Values"), TEXT("List"), List, GEditorPerProjectIni), 2);
	ASSERT_EQ(List.Num(), 2);
	EXPECT_EQ(Narrow(List[0]), "a");
	EXPECT_EQ(Narrow(List[1]), "a");
	EXPECT_EQ(GConfig->GetArray(TEXT("Values"), TEXT("Cleared"), List, GEditorPerProjectIni), 1);
	EXPECT_EQ(Narrow(List[0]), "y");
}

TEST_F(FConfigTest, DefaultObjectTakesConfigValuesOverConstructorDefaults)
{
	UE::Host::InitConfigSystem();
	const UReflectionTestSettings* Settings = GetDefault<UReflectionTestSettings>();
	EXPECT_NE(UReflectionTestSettings::StaticClass()->GetDefaultObject(false), nullptr) << "made when the module's types were registered";
	EXPECT_EQ(Narrow(Settings->SiteBaseUrl), "https://example.invalid") << "no ini: constructor values";
	EXPECT_EQ(Narrow(Settings->Language), "auto");

	WriteDefaults(
		"[/Script/HostTests.ReflectionTestSettings]\n"
		"SiteBaseUrl=http://127.0.0.1:9\n"
		"Language=\"zh\"\n"
		"bKeepArchives=true\n"
		"RetryCount=not a number\n"
		"+Mirrors=https://one.invalid\n"
		"+Mirrors=https://two.invalid\n"
		"Mode=Careful\n"
		"Anchor=(X=3,Label=\"a b\")\n"
		"NotInConfig=from ini\n"
		"[/Script/OtherModule.ReflectionTestSettings]\n"
		"Language=en\n");
	WriteUserFile("[/Script/HostTests.ReflectionTestSettings]\nbKeepArchives=False\nRetryCount=9\n");
	UE::Host::InitConfigSystem();

	EXPECT_EQ(Narrow(Settings->SiteBaseUrl), "http://127.0.0.1:9");
	EXPECT_EQ(Narrow(Settings->Language), "zh");
	EXPECT_FALSE(Settings->bKeepArchives) << "the user file wins over the project's defaults";
	EXPECT_EQ(Settings->RetryCount, 9);
	ASSERT_EQ(Settings->Mirrors.Num(), 2);
	EXPECT_EQ(Narrow(Settings->Mirrors[1]), "https://two.invalid");
	EXPECT_EQ(Settings->Mode, EReflectionTestMode::Careful);
	EXPECT_EQ(Settings->Anchor.X, 3);
	EXPECT_EQ(Narrow(Settings->Anchor.Label), "a b");
	EXPECT_EQ(Narrow(Settings->NotInConfig), "constructor") << "not a config property";

	// A value that does not parse leaves the constructor's value.
	WriteUserFile("");
	ResetSettings();
	UE::Host::InitConfigSystem();
	EXPECT_EQ(Settings->RetryCount, 3);
	EXPECT_TRUE(Settings->bKeepArchives);
}

TEST_F(FConfigTest, SaveConfigWritesOnlyWhatDiffersIntoTheUserFile)
{
	WriteDefaults("[/Script/HostTests.ReflectionTestSettings]\nSiteBaseUrl=http://127.0.0.1:9\n");
	WriteUserFile("[Unrelated]\nKeep=me\n");
	UE::Host::InitConfigSystem();
	UReflectionTestSettings* Settings = GetMutableDefault<UReflectionTestSettings>();
	Settings->Language = TEXT("en");
	Settings->Mirrors = { TEXT("m1") };
	Settings->SaveConfig();

	const std::string Saved = ReadFile("Saved/Config/LinuxEditor/EditorPerProjectUserSettings.ini");
	EXPECT_NE(Saved.find("[Unrelated]\nKeep=me\n"), std::string::npos) << Saved;
	EXPECT_NE(Saved.find("[/Script/HostTests.ReflectionTestSettings]\n"), std::string::npos) << Saved;
	EXPECT_NE(Saved.find("Language=en\n"), std::string::npos) << Saved;
	EXPECT_NE(Saved.find("+Mirrors=m1\n"), std::string::npos) << Saved;
	EXPECT_EQ(Saved.find("SiteBaseUrl"), std::string::npos) << "equal to the project's default: not repeated";

	ResetSettings();
	UE::Host::InitConfigSystem();
	EXPECT_EQ(Narrow(Settings->Language), "en");
	EXPECT_EQ(Narrow(Settings->SiteBaseUrl), "http://127.0.0.1:9");
	ASSERT_EQ(Settings->Mirrors.Num(), 1);
	EXPECT_EQ(Narrow(Settings->Mirrors[0]), "m1");
	FString Kept;
	EXPECT_TRUE(GConfig->GetString(TEXT("Unrelated"), TEXT("Keep"), Kept, GEditorPerProjectIni));

	// "Set as Default": the project's defaults file takes the values, keeping what it had.
	Settings->SiteBaseUrl = TEXT("http://127.0.0.1:10");
	ASSERT_TRUE(Settings->TryUpdateDefaultConfigFile());
	const std::string Defaults = ReadFile("Config/DefaultEditorPerProjectUserSettings.ini");
	EXPECT_NE(Defaults.find("SiteBaseUrl=http://127.0.0.1:10\n"), std::string::npos) << Defaults;
	EXPECT_EQ(Defaults.find("SiteBaseUrl=http://127.0.0.1:9\n"), std::string::npos) << Defaults;
	ResetSettings();
	UE::Host::InitConfigSystem();
	EXPECT_EQ(Narrow(Settings->SiteBaseUrl), "http://127.0.0.1:10");
}

TEST_F(FConfigTest, SetAndFlushRoundTripValuesThatNeedQuotes)
{
	UE::Host::InitConfigSystem();
	const FString Awkward = TEXT("  \"leading\" and trailing space, 中文  ");
	GConfig->SetString(SettingsSection, TEXT("Awkward"), *Awkward, GEditorPerProjectIni);
	GConfig->SetBool(SettingsSection, TEXT("Flag"), true, GEditorPerProjectIni);
	GConfig->SetInt(SettingsSection, TEXT("Count"), -5, GEditorPerProjectIni);
	GConfig->Flush(true, GEditorPerProjectIni);

	FString Read;
	ASSERT_TRUE(GConfig->GetString(SettingsSection, TEXT("Awkward"), Read, GEditorPerProjectIni));
	EXPECT_EQ(Narrow(Read), Narrow(Awkward));
	bool bFlag = false;
	ASSERT_TRUE(GConfig->GetBool(SettingsSection, TEXT("Flag"), bFlag, GEditorPerProjectIni));
	EXPECT_TRUE(bFlag);
	int32 Count = 0;
	ASSERT_TRUE(GConfig->GetInt(SettingsSection, TEXT("Count"), Count, GEditorPerProjectIni));
	EXPECT_EQ(Count, -5);
	const std::string Saved = ReadFile("Saved/Config/LinuxEditor/EditorPerProjectUserSettings.ini");
	EXPECT_NE(Saved.find("Flag=True\n"), std::string::npos) << Saved;
	EXPECT_EQ(Saved.find("\xEF\xBB\xBF"), std::string::npos) << "UTF-8 without a byte-order mark";
}
