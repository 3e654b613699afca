#include "Text/VelumoText.h"

#include "VelumoSettings.h"

#include "Internationalization/Culture.h"
#include "Internationalization/Internationalization.h"
#include "Misc/AutomationTest.h"
#include "UObject/Class.h"

#if WITH_DEV_AUTOMATION_TESTS

namespace
{
	const TCHAR* const FallbackEnglish = TEXT("Something went wrong. Please try again.");
	const TCHAR* const FallbackChinese = TEXT("出现问题，请重试。");

	const TCHAR* const AllCodes[] =
	{
		TEXT("not_logged_in"), TEXT("membership_required"), TEXT("too_large_for_free"), TEXT("cloud_api_not_bound"),
		TEXT("email_verification_required"), TEXT("account_disabled"), TEXT("quota_exhausted"), TEXT("invalid_request"),
		TEXT("resource_unavailable"), TEXT("plugin_outdated"), TEXT("free_quota_exhausted"), TEXT("rate_limited"),
		TEXT("network"), TEXT("server"), TEXT("disk_space"), TEXT("corrupt"), TEXT("ticket_rejected"),
		TEXT("insecure_url"), TEXT("write_failed"), TEXT("archive_encrypted"), TEXT("archive_unrecognized"),
		TEXT("archive_corrupt"), TEXT("archive_unsafe"), TEXT("archive_too_large"), TEXT("project_too_new"),
		TEXT("install_problems"), TEXT("update_corrupt"), TEXT("update_mismatch"), TEXT("update_not_writable"),
		TEXT("update_failed"), TEXT("import_failed"), TEXT("secret_store_failed"), TEXT("sign_out_failed"),
		TEXT("archive_method_unsupported"), TEXT("secret_store_unavailable"), TEXT("sign_in_busy"),
	};

	/** Puts back the Language setting and the editor's culture that a test changes. */
	class FScopedLanguageState
	{
	public:
		FScopedLanguageState()
			: Language(GetDefault<UVelumoSettings>()->Language)
			, Culture(FInternationalization::Get().GetCurrentCulture()->GetName())
			, UiLanguage(FInternationalization::Get().GetCurrentLanguage()->GetName())
		{
		}

		~FScopedLanguageState()
		{
			GetMutableDefault<UVelumoSettings>()->Language = Language;
			FInternationalization::Get().SetCurrentCulture(Culture);
			FInternationalization::Get().SetCurrentLanguage(UiLanguage);
		}

	private:
		FString Language;
		FString Culture;
		FString UiLanguage;
	};

	void SetLanguage(const TCHAR* Language)
	{
		GetMutableDefault<UVelumoSettings>()->Language = Language;
	}

	FString MessageIn(const TCHAR* Language, const FString& Code)
	{
		SetLanguage(Language);
		return FVelumoText::MessageForCode(Code).ToString();
	}
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoErrorTableTest, "Velumo.Text.ErrorTable",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoErrorTableTest::RunTest(const FString&)
{
	const FScopedLanguageState Restore;

	TSet<FString> EnglishSeen;
	for (const TCHAR* Code : AllCodes)
	{
		const FString English = MessageIn(TEXT("en"), Code);
		const FString Chinese = MessageIn(TEXT("zh"), Code);
		TestTrue(FString::Printf(TEXT("\"%s\" is in the table"), Code), FVelumoText::HasMessageForCode(Code));
		TestFalse(FString::Printf(TEXT("\"%s\" English message"), Code), English.IsEmpty() || English.Equals(FallbackEnglish));
		TestFalse(FString::Printf(TEXT("\"%s\" Chinese message"), Code), Chinese.IsEmpty() || Chinese.Equals(FallbackChinese));
		TestFalse(FString::Printf(TEXT("\"%s\" has two languages"), Code), English.Equals(Chinese));
		TestFalse(FString::Printf(TEXT("\"%s\" has a message of its own"), Code), EnglishSeen.Contains(English));
		EnglishSeen.Add(English);
	}

	struct FExactCase { const TCHAR* Code; const TCHAR* English; const TCHAR* Chinese; };
	const FExactCase ExactCases[] =
	{
		{ TEXT("not_logged_in"), TEXT("Please log in to BRINDLE."), TEXT("请先登录 BRINDLE。") },
		{ TEXT("install_problems"), TEXT("This package cannot be installed automatically:"), TEXT("该资源无法自动安装：") },
		{ TEXT("import_failed"), TEXT("Unreal could not import these files."), TEXT("虚幻引擎无法导入这些文件。") },
		{ TEXT("weird"), FallbackEnglish, FallbackChinese },
		{ TEXT(""), FallbackEnglish, FallbackChinese },
		{ TEXT("networks"), FallbackEnglish, FallbackChinese },
		{ TEXT("network "), FallbackEnglish, FallbackChinese },
		{ TEXT("NETWORK"), TEXT("Cannot reach BRINDLE. Check your connection; the download will continue."), TEXT("无法连接 BRINDLE，请检查网络；下载会自动继续。") },
		{ TEXT("Archive_Unsafe"), TEXT("The archive contains unsafe paths or links and was not extracted."), TEXT("压缩包含有不安全的路径或链接，已停止解压。") },
		// The advice names only what reads in every archive this build refuses so: LZMA fails for an empty zip member.
		{ TEXT("archive_method_unsupported"), TEXT("This archive uses a compression method this version of Velumo cannot read (pack it again with plain Deflate):"),
			TEXT("该压缩包使用了此版本 Velumo 无法读取的压缩方式（请改用普通的 Deflate 重新打包）：") },
	};
	for (const FExactCase& Case : ExactCases)
	{
		TestEqual(FString::Printf(TEXT("\"%s\" in English"), Case.Code), MessageIn(TEXT("en"), Case.Code), Case.English);
		TestEqual(FString::Printf(TEXT("\"%s\" in Chinese"), Case.Code), MessageIn(TEXT("zh"), Case.Code), Case.Chinese);
		const bool bKnown = !FString(Case.English).Equals(FallbackEnglish);
		TestEqual(FString::Printf(TEXT("\"%s\" is in the table"), Case.Code), FVelumoText::HasMessageForCode(Case.Code), bKnown);
	}
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoLanguageRuleTest, "Velumo.Text.LanguageRule",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoLanguageRuleTest::RunTest(const FString&)
{
	const FScopedLanguageState Restore;

	struct FCase { const TCHAR* Language; const TCHAR* Culture; bool bChinese; };
	const FCase Cases[] =
	{
		{ TEXT("zh"), TEXT("en"), true },
		{ TEXT("ZH"), TEXT("en-US"), true },
		{ TEXT("en"), TEXT("zh-Hans"), false },
		{ TEXT("En"), TEXT("zh-CN"), false },
		{ TEXT("auto"), TEXT("zh-Hans"), true },
		{ TEXT("auto"), TEXT("zh-CN"), true },
		{ TEXT("auto"), TEXT("en"), false },
		{ TEXT("auto"), TEXT("ja"), false },
		{ TEXT(""), TEXT("zh-CN"), true },
		{ TEXT("fr"), TEXT("zh-Hans"), true },
		{ TEXT("fr"), TEXT("en-US"), false },
		{ TEXT("zh-CN"), TEXT("en"), false },
		{ TEXT(" en"), TEXT("zh-CN"), true },
	};
	for (const FCase& Case : Cases)
	{
		const FString What = FString::Printf(TEXT("Language \"%s\" under culture %s"), Case.Language, Case.Culture);
		if (!TestTrue(What + TEXT(": culture can be set"), FInternationalization::Get().SetCurrentCulture(Case.Culture)))
		{
			continue;
		}
		SetLanguage(Case.Language);
		TestEqual(What + TEXT(": Chinese"), FVelumoText::IsChineseUi(), Case.bChinese);
		TestEqual(What + TEXT(": picked text"), FVelumoText::PickText(TEXT("Install"), TEXT("安装")).ToString(),
			FString(Case.bChinese ? TEXT("安装") : TEXT("Install")));
	}

	SetLanguage(TEXT("zh"));
	TestEqual(TEXT("by flag, English while the setting says zh"),
		FVelumoText::PickTextByFlag(TEXT("Install"), TEXT("安装"), false).ToString(), FString(TEXT("Install")));
	SetLanguage(TEXT("en"));
	TestEqual(TEXT("by flag, Chinese while the setting says en"),
		FVelumoText::PickTextByFlag(TEXT("Install"), TEXT("安装"), true).ToString(), FString(TEXT("安装")));

	const FText BuiltInEnglish = FVelumoText::PickText(TEXT("Install"), TEXT("安装"));
	const FText MessageInEnglish = FVelumoText::MessageForCode(TEXT("network"));
	SetLanguage(TEXT("zh"));
	const FText BuiltInChinese = FVelumoText::PickText(TEXT("Install"), TEXT("安装"));
	TestEqual(TEXT("a text built before the change keeps English"), BuiltInEnglish.ToString(), FString(TEXT("Install")));
	TestEqual(TEXT("a message built before the change keeps English"), MessageInEnglish.ToString(),
		FString(TEXT("Cannot reach BRINDLE. Check your connection; the download will continue.")));
	TestEqual(TEXT("a text built after the change is Chinese"), BuiltInChinese.ToString(), FString(TEXT("安装")));
	return true;
}

#endif
