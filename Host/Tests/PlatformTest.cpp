// Value types, path rules, regex, culture, logging, dialogs, modules and processes of the host's Core platform layer.

#include "Containers/StringConv.h"
#include "HAL/PlatformFileManager.h"
#include "HAL/PlatformMisc.h"
#include "HAL/PlatformOutputDevices.h"
#include "HAL/PlatformProcess.h"
#include "HostSupport/HostGameThread.h"
#include "HostSupport/HostLog.h"
#include "HostSupport/HostMessageDialog.h"
#include "HostSupport/HostProcess.h"
#include "Internationalization/Culture.h"
#include "Internationalization/Internationalization.h"
#include "Internationalization/Regex.h"
#include "Internationalization/Text.h"
#include "Logging/LogMacros.h"
#include "Math/RandomStream.h"
#include "Math/UnrealMathUtility.h"
#include "Misc/App.h"
#include "Misc/Base64.h"
#include "Misc/Crc.h"
#include "Misc/DateTime.h"
#include "Misc/EngineVersion.h"
#include "Misc/FileHelper.h"
#include "Misc/Guid.h"
#include "Misc/MessageDialog.h"
#include "Misc/OutputDeviceRedirector.h"
#include "Misc/Paths.h"
#include "Misc/Timespan.h"
#include "Modules/ModuleManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

DEFINE_LOG_CATEGORY_STATIC(LogPlatformTest, Log, All);
DEFINE_LOG_CATEGORY_STATIC(LogPlatformTestQuiet, Warning, Warning);

namespace
{
	namespace fs = std::filesystem;

	std::string ToStd(const FString& Text)
	{
		return std::string(TCHAR_TO_UTF8(*Text));
	}

	FString ToF(const std::string& Text)
	{
		return FString(UTF8_TO_TCHAR(Text.c_str()));
	}

	/** A folder of its own under the build's stage, removed at the end of the test. */
	struct FPlatformScratch
	{
		FPlatformScratch()
		{
			static std::atomic<int> Counter{ 0 };
			Root = fs::path(VELUMO_TEST_STAGE_DIR) / "HostTests" / ("Platform-" + std::to_string(::getpid()) + "-" + std::to_string(Counter++));
			fs::remove_all(Root);
			fs::create_directories(Root);
		}

		~FPlatformScratch()
		{
			std::error_code Error;
			fs::remove_all(Root, Error);
		}

		fs::path Root;
	};
}

TEST(PlatformGuid, FormatsAndParsesEveryForm)
{
	const FGuid Guid(0x01234567, 0x89ABCDEF, 0x0A1B2C3D, 0xFEDCBA98);
	struct FCase
	{
		EGuidFormats Format;
		const char* Expected;
	};
	const FCase Cases[] = {
		{ EGuidFormats::Digits, "0123456789ABCDEF0A1B2C3DFEDCBA98" },
		{ EGuidFormats::DigitsLower, "0123456789abcdef0a1b2c3dfedcba98" },
		{ EGuidFormats::DigitsWithHyphens, "01234567-89AB-CDEF-0A1B-2C3DFEDCBA98" },
		{ EGuidFormats::DigitsWithHyphensLower, "01234567-89ab-cdef-0a1b-2c3dfedcba98" },
		{ EGuidFormats::DigitsWithHyphensInBraces, "{01234567-89AB-CDEF-0A1B-2C3DFEDCBA98}" },
		{ EGuidFormats::DigitsWithHyphensInParentheses, "(01234567-89AB-CDEF-0A1B-2C3DFEDCBA98)" },
		{ EGuidFormats::HexValuesInBraces, "{0x01234567,0x89AB,0xCDEF,{0x0A,0x1B,0x2C,0x3D,0xFE,0xDC,0xBA,0x98}}" },
		{ EGuidFormats::UniqueObjectGuid, "01234567-89ABCDEF-0A1B2C3D-FEDCBA98" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Expected);
		EXPECT_EQ(ToStd(Guid.ToString(Case.Format)), Case.Expected);
		FGuid Parsed;
		EXPECT_TRUE(FGuid::Parse(ToF(Case.Expected), Parsed));
		EXPECT_EQ(Parsed, Guid);
	}
	EXPECT_EQ(ToStd(Guid.ToString()), "0123456789ABCDEF0A1B2C3DFEDCBA98");

	for (EGuidFormats Format : { EGuidFormats::Short, EGuidFormats::Base36Encoded })
	{
		const FString Text = Guid.ToString(Format);
		EXPECT_EQ(Text.Len(), Format == EGuidFormats::Short ? 22 : 25);
		FGuid Parsed;
		EXPECT_TRUE(FGuid::Parse(Text, Parsed)) << ToStd(Text);
		EXPECT_EQ(Parsed, Guid) << ToStd(Text);
	}
	const std::string Short = ToStd(Guid.ToString(EGuidFormats::Short));
	EXPECT_EQ(Short.find_first_of("+/="), std::string::npos) << Short;
}

TEST(PlatformGuid, RejectsMalformedTextAndMakesRandomValidGuids)
{
	const char* const Bad[] = { "", "0123456789ABCDEF0A1B2C3DFEDCBA9G", "0123456789ABCDEF0A1B2C3DFEDCBA9", "01234567-89AB-CDEF-0A1B_2C3DFEDCBA98",
		"{01234567-89AB-CDEF-0A1B-2C3DFEDCBA98)" };
	for (const char* Text : Bad)
	{
		FGuid Parsed(1, 2, 3, 4);
		EXPECT_FALSE(FGuid::Parse(ToF(Text), Parsed)) << Text;
		EXPECT_EQ(Parsed, FGuid(1, 2, 3, 4)) << "a failed parse leaves the output alone: " << Text;
	}
	EXPECT_FALSE(FGuid().IsValid());
	const FGuid First = FGuid::NewGuid();
	const FGuid Second = FGuid::NewGuid();
	EXPECT_TRUE(First.IsValid());
	EXPECT_NE(First, Second);
	EXPECT_EQ(GetTypeHash(First), GetTypeHash(FGuid(First.A, First.B, First.C, First.D)));
	FGuid Invalidated = First;
	Invalidated.Invalidate();
	EXPECT_FALSE(Invalidated.IsValid());
}

TEST(PlatformDateTime, CountsTicksFromYearOneInUtc)
{
	EXPECT_EQ(FDateTime().GetTicks(), 0);
	EXPECT_EQ(FDateTime(1, 1, 1).GetTicks(), 0);
	EXPECT_EQ(FDateTime(1970, 1, 1).GetTicks(), 621355968000000000LL);
	const FDateTime Moment(2024, 2, 29, 13, 4, 5, 678);
	EXPECT_EQ(Moment.GetYear(), 2024);
	EXPECT_EQ(Moment.GetMonth(), 2);
	EXPECT_EQ(Moment.GetDay(), 29);
	EXPECT_EQ(Moment.GetHour(), 13);
	EXPECT_EQ(Moment.GetHour12(), 1);
	EXPECT_EQ(Moment.GetMinute(), 4);
	EXPECT_EQ(Moment.GetSecond(), 5);
	EXPECT_EQ(Moment.GetMillisecond(), 678);
	EXPECT_EQ(Moment.GetDayOfYear(), 60);
	EXPECT_EQ(Moment.GetDayOfWeek(), EDayOfWeek::Thursday);
	EXPECT_EQ(ToStd(Moment.ToIso8601()), "2024-02-29T13:04:05.678Z");
	EXPECT_EQ(ToStd(Moment.ToString()), "2024.02.29-13.04.05");
	EXPECT_EQ(ToStd(Moment.ToString(TEXT("%Y%m%d-%H%M%S-"))), "20240229-130405-");
	EXPECT_EQ(ToStd(Moment.ToString(TEXT("%y %D %h%a %A %s %%"))), "24 060 01pm PM 678 %");
	EXPECT_EQ(ToStd(Moment.ToHttpDate()), "Thu, 29 Feb 2024 13:04:05 GMT");

	EXPECT_EQ(FDateTime::FromUnixTimestamp(1700000000).ToUnixTimestamp(), 1700000000);
	EXPECT_EQ(ToStd(FDateTime::FromUnixTimestamp(0).ToIso8601()), "1970-01-01T00:00:00.000Z");
	EXPECT_EQ((FDateTime(2024, 3, 1) - FDateTime(2024, 2, 28)).GetTicks(), 2 * ETimespan::TicksPerDay);

	const FDateTime Now = FDateTime::UtcNow();
	EXPECT_GT(Now.GetYear(), 2022);
	EXPECT_LT(FMath::Abs((Now - FDateTime::FromUnixTimestamp(std::time(nullptr))).GetTotalSeconds()), 5.0);
}

TEST(PlatformDateTime, ParsesIso8601IntoUtc)
{
	struct FCase
	{
		const char* Text;
		bool bOk;
		const char* Utc;
	};
	const FCase Cases[] = {
		{ "2024-01-02T03:04:05Z", true, "2024-01-02T03:04:05.000Z" },
		{ "2024-01-02T03:04:05.678Z", true, "2024-01-02T03:04:05.678Z" },
		{ "2024-01-02T03:04:05.6789999Z", true, "2024-01-02T03:04:05.678Z" },
		{ "2024-01-02T03:04:05+08:00", true, "2024-01-01T19:04:05.000Z" },
		{ "2024-01-02T23:30:00-01:30", true, "2024-01-03T01:00:00.000Z" },
		{ "2024-01-02T03:04:05+0800", true, "2024-01-01T19:04:05.000Z" },
		{ "2024-01-02T03:04", true, "2024-01-02T03:04:00.000Z" },
		{ "2024-01-02", true, "2024-01-02T00:00:00.000Z" },
		{ "2023-02-29T00:00:00Z", false, "" },
		{ "2024-13-01T00:00:00Z", false, "" },
		{ "2024-01-02T24:00:00Z", false, "" },
		{ "2024-01-02T03:04:05Zjunk", false, "" },
		{ "2024-01-02T03:04:05.Z", false, "" },
		{ "24-01-02", false, "" },
		{ "", false, "" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Text);
		FDateTime Parsed(42);
		const FString Text = ToF(Case.Text);
		EXPECT_EQ(FDateTime::ParseIso8601(*Text, Parsed), Case.bOk);
		if (Case.bOk)
		{
			EXPECT_EQ(ToStd(Parsed.ToIso8601()), Case.Utc);
		}
		else
		{
			EXPECT_EQ(Parsed.GetTicks(), 42);
		}
	}

	const FDateTime Original(2031, 12, 31, 23, 59, 58, 999);
	FDateTime RoundTrip;
	ASSERT_TRUE(FDateTime::ParseIso8601(*Original.ToIso8601(), RoundTrip));
	EXPECT_EQ(RoundTrip, Original);
	ASSERT_TRUE(FDateTime::Parse(Original.ToString(), RoundTrip));
	EXPECT_EQ(RoundTrip, FDateTime(2031, 12, 31, 23, 59, 58));
}

TEST(PlatformDateTime, ParsesHttpDatesAndRoundsTimespans)
{
	const char* const Forms[] = { "Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994" };
	for (const char* Form : Forms)
	{
		FDateTime Parsed;
		EXPECT_TRUE(FDateTime::ParseHttpDate(ToF(Form), Parsed)) << Form;
		EXPECT_EQ(Parsed, FDateTime(1994, 11, 6, 8, 49, 37)) << Form;
	}
	FDateTime Unused;
	EXPECT_FALSE(FDateTime::ParseHttpDate(TEXT("Sun, 06 Nov 1994 08:49:37 PST"), Unused));

	EXPECT_EQ(FTimespan::FromSeconds(1.0).GetTicks(), 10000000);
	EXPECT_EQ(FTimespan::FromHours(1.0).GetTicks(), 36000000000LL);
	EXPECT_EQ(FTimespan::FromSeconds(0.00000015).GetTicks(), 2) << "1.5 ticks rounds half up";
	EXPECT_EQ(FTimespan::FromSeconds(0.00000014).GetTicks(), 1);
	EXPECT_EQ(FTimespan::FromSeconds(-0.00000015).GetTicks(), -1) << "-1.5 ticks rounds half up";
	EXPECT_DOUBLE_EQ(FTimespan::FromMilliseconds(1500).GetTotalSeconds(), 1.5);
	EXPECT_EQ(ToStd(FTimespan(1, 2, 3, 4, 5000000).ToString()), "1.02:03:04.005");
	EXPECT_EQ(ToStd((-FTimespan::FromMinutes(90)).ToString()), "-01:30:00.000");
	FTimespan Parsed;
	ASSERT_TRUE(FTimespan::Parse(TEXT("1.02:03:04.005"), Parsed));
	EXPECT_EQ(Parsed, FTimespan(1, 2, 3, 4, 5000000));
}

TEST(PlatformPaths, JoinsSplitsAndNormalizesPaths)
{
	// Each part after the first is appended as operator/= does: an empty part still adds a separator when the path so
	// far is non-empty and does not end in one.
	struct FCombineCase
	{
		FString Combined;
		const char* Expected;
	};
	const FCombineCase CombineCases[] = {
		{ FPaths::Combine(TEXT("a"), TEXT("b"), TEXT("c.txt")), "a/b/c.txt" },
		{ FPaths::Combine(FString(TEXT("a/")), TEXT("b")), "a/b" },
		{ FPaths::Combine(TEXT("a\\"), TEXT("b")), "a\\b" },
		{ FPaths::Combine(TEXT("a"), TEXT(""), TEXT("b")), "a/b" },
		{ FPaths::Combine(TEXT("a"), TEXT("")), "a/" },
		{ FPaths::Combine(TEXT("a"), TEXT(""), TEXT("")), "a/" },
		{ FPaths::Combine(TEXT("a/"), TEXT("")), "a/" },
		{ FPaths::Combine(TEXT("a\\"), TEXT("")), "a\\" },
		{ FPaths::Combine(TEXT(""), TEXT("")), "" },
		{ FPaths::Combine(TEXT(""), TEXT("b")), "b" },
		{ FPaths::Combine(TEXT("/root"), TEXT("/abs")), "/root/abs" },
		{ FPaths::Combine(FString(TEXT("x")), FStringView(TEXT("y")), TEXT("z")), "x/y/z" },
		{ FString(TEXT("a")) / TEXT(""), "a/" },
		{ FString(TEXT("a")) / TEXT("/b"), "a/b" },
	};
	for (const FCombineCase& Case : CombineCases)
	{
		EXPECT_EQ(ToStd(Case.Combined), Case.Expected);
	}

	struct FSplitCase
	{
		const char* Path;
		const char* Extension;
		const char* ExtensionWithDot;
		const char* Base;
		const char* Clean;
		const char* Folder;
	};
	const FSplitCase Cases[] = {
		{ "dir/file.txt", "txt", ".txt", "file", "file.txt", "dir" },
		{ "dir/archive.tar.gz", "gz", ".gz", "archive.tar", "archive.tar.gz", "dir" },
		{ "dir.d/noext", "", "", "noext", "noext", "dir.d" },
		{ "/a/b/", "", "", "", "", "/a/b" },
		{ "file", "", "", "file", "file", "" },
		{ "C:\\Win\\x.ini", "ini", ".ini", "x", "x.ini", "C:\\Win" },
		{ ".hidden", "hidden", ".hidden", "", ".hidden", "" },
	};
	for (const FSplitCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Path);
		const FString Path = ToF(Case.Path);
		EXPECT_EQ(ToStd(FPaths::GetExtension(Path)), Case.Extension);
		EXPECT_EQ(ToStd(FPaths::GetExtension(Path, true)), Case.ExtensionWithDot);
		EXPECT_EQ(ToStd(FPaths::GetBaseFilename(Path)), Case.Base);
		EXPECT_EQ(ToStd(FPaths::GetCleanFilename(Path)), Case.Clean);
		EXPECT_EQ(ToStd(FPaths::GetPath(Path)), Case.Folder);
	}
	EXPECT_EQ(ToStd(FPaths::GetBaseFilename(TEXT("dir/file.txt"), false)), "dir/file");
	EXPECT_EQ(ToStd(FPaths::GetBaseFilename(TEXT("dir.d/file"), false)), "dir.d/file");
	EXPECT_EQ(ToStd(FPaths::ChangeExtension(TEXT("a/b.txt"), TEXT("json"))), "a/b.json");
	EXPECT_EQ(ToStd(FPaths::ChangeExtension(TEXT("a.d/b"), TEXT(".json"))), "a.d/b") << "no extension to change";
	EXPECT_EQ(ToStd(FPaths::SetExtension(TEXT("a.d/b"), TEXT(".json"))), "a.d/b.json");
	EXPECT_EQ(ToStd(FPaths::GetPathLeaf(TEXT("/a/b/c/"))), "c");

	struct FNormalizeCase
	{
		const char* Input;
		const char* Filename;
		const char* Directory;
	};
	const FNormalizeCase Normalize[] = {
		{ "a\\b\\c", "a/b/c", "a/b/c" },
		{ "a/b/", "a/b/", "a/b" },
		{ "/", "/", "/" },
		{ "C:/", "C:/", "C:/" },
	};
	for (const FNormalizeCase& Case : Normalize)
	{
		SCOPED_TRACE(Case.Input);
		FString File = ToF(Case.Input);
		FPaths::NormalizeFilename(File);
		EXPECT_EQ(ToStd(File), Case.Filename);
		FString Directory = ToF(Case.Input);
		FPaths::NormalizeDirectoryName(Directory);
		EXPECT_EQ(ToStd(Directory), Case.Directory);
	}
}

TEST(PlatformPaths, CollapsesAndRelatesPaths)
{
	struct FCollapseCase
	{
		const char* Input;
		bool bOk;
		const char* Output;
	};
	const FCollapseCase Cases[] = {
		{ "a/b/../c", true, "a/c" },
		{ "/a/./b/../../c/", true, "/c/" },
		{ "a/..", true, "" },
		{ "/a/..", true, "/" },
		{ "./a/./b", true, "a/b" },
		{ "a/b/c/../../..", true, "" },
		{ "..", false, "" },
		{ "../a", false, "" },
		{ "/../a", false, "" },
		{ "a/../../b", false, "" },
		{ "a/..b/c", true, "a/..b/c" },
	};
	for (const FCollapseCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Input);
		FString Path = ToF(Case.Input);
		EXPECT_EQ(FPaths::CollapseRelativeDirectories(Path), Case.bOk);
		EXPECT_EQ(ToStd(Path), Case.bOk ? std::string(Case.Output) : std::string(Case.Input)) << "a failed collapse leaves the path alone";
	}

	struct FRelativeCase
	{
		const char* Path;
		const char* RelativeTo;
		const char* Result;
	};
	const FRelativeCase Relative[] = {
		{ "/p/Content/Props/a.txt", "/p/", "Content/Props/a.txt" },
		{ "/p/Content/a.txt", "/p/Saved/Logs/", "../../Content/a.txt" },
		{ "/p/Content/a.txt", "/p/Saved/file.log", "../Content/a.txt" },
		{ "/p/", "/p/", "" },
		{ "/P/x", "/p/", "../P/x" },
	};
	for (const FRelativeCase& Case : Relative)
	{
		SCOPED_TRACE(std::string(Case.Path) + " from " + Case.RelativeTo);
		FString Path = ToF(Case.Path);
		EXPECT_TRUE(FPaths::MakePathRelativeTo(Path, *ToF(Case.RelativeTo)));
		EXPECT_EQ(ToStd(Path), Case.Result);
	}

	EXPECT_EQ(ToStd(FPaths::ConvertRelativePathToFull(TEXT("/base/dir/"), TEXT("x/../y//z"))), "/base/dir/y/z");
	EXPECT_EQ(ToStd(FPaths::ConvertRelativePathToFull(TEXT("/base"), TEXT("/abs/./p"))), "/abs/p");
	const FString FromBase = FPaths::ConvertRelativePathToFull(TEXT("rel.txt"));
	EXPECT_EQ(ToStd(FromBase), ToStd(FString(FPlatformProcess::BaseDir()) + TEXT("rel.txt"))) << "relative paths start at BaseDir()";
	EXPECT_EQ(ToStd(FString(FPlatformProcess::BaseDir())).back(), '/');

	EXPECT_TRUE(FPaths::IsRelative(TEXT("a/b")));
	EXPECT_FALSE(FPaths::IsRelative(TEXT("/a/b")));
	EXPECT_FALSE(FPaths::IsRelative(TEXT("C:/a")));
	EXPECT_TRUE(FPaths::IsSamePath(TEXT("/a/b/"), TEXT("/a/x/../b")));
	EXPECT_FALSE(FPaths::IsSamePath(TEXT("/a/B"), TEXT("/a/b"))) << "Linux paths keep their case";
	EXPECT_TRUE(FPaths::IsUnderDirectory(TEXT("/a/b/c"), TEXT("/a/b/")));
	EXPECT_FALSE(FPaths::IsUnderDirectory(TEXT("/a/bc"), TEXT("/a/b")));
	EXPECT_FALSE(FPaths::IsUnderDirectory(TEXT("/a/b/../c"), TEXT("/a/b")));
}

TEST(PlatformPaths, ProjectFoldersFollowTheProjectFile)
{
	const FString Saved = FPaths::GetProjectFilePath();
	FPaths::SetProjectFilePath(TEXT("/tmp/velumo-paths/Sample/Sample.uproject"));
	EXPECT_EQ(ToStd(FPaths::ProjectDir()), "/tmp/velumo-paths/Sample/");
	EXPECT_EQ(ToStd(FPaths::ProjectSavedDir()), "/tmp/velumo-paths/Sample/Saved/");
	EXPECT_EQ(ToStd(FPaths::ProjectContentDir()), "/tmp/velumo-paths/Sample/Content/");
	EXPECT_EQ(ToStd(FPaths::ProjectPluginsDir()), "/tmp/velumo-paths/Sample/Plugins/");
	EXPECT_EQ(ToStd(FPaths::ProjectLogDir()), "/tmp/velumo-paths/Sample/Saved/Logs/");
	EXPECT_EQ(ToStd(FPaths::GetProjectFilePath()), "/tmp/velumo-paths/Sample/Sample.uproject");
	EXPECT_EQ(ToStd(FString(FApp::GetProjectName())), "Sample");
	FPaths::SetProjectFilePath(Saved);
}

TEST(PlatformRegex, ReportsMatchesAndCapturesInUtf16Units)
{
	const FRegexPattern Pattern(TEXT("(\\w+)@(\\w+)(\\.com)?"));
	FRegexMatcher Matcher(Pattern, TEXT("mail 用户 ann@site.org and bob@shop.com"));
	ASSERT_TRUE(Matcher.FindNext());
	EXPECT_EQ(Matcher.GetMatchBeginning(), 8);
	EXPECT_EQ(Matcher.GetMatchEnding(), 16);
	EXPECT_EQ(ToStd(Matcher.GetCaptureGroup(1)), "ann");
	EXPECT_EQ(ToStd(Matcher.GetCaptureGroup(2)), "site");
	EXPECT_EQ(Matcher.GetCaptureGroupBeginning(3), INDEX_NONE) << "a group that took no part";
	EXPECT_EQ(Matcher.GetCaptureGroupEnding(3), INDEX_NONE);
	EXPECT_EQ(ToStd(Matcher.GetCaptureGroup(3)), "");
	ASSERT_TRUE(Matcher.FindNext());
	EXPECT_EQ(ToStd(Matcher.GetCaptureGroup(0)), "bob@shop.com");
	EXPECT_EQ(Matcher.GetCaptureGroupBeginning(3), 33);
	EXPECT_FALSE(Matcher.FindNext());

	// "😀" is two UTF-16 units, so the match after it starts at 2.
	FRegexMatcher Emoji(FRegexPattern(TEXT("x")), TEXT("😀x"));
	ASSERT_TRUE(Emoji.FindNext());
	EXPECT_EQ(Emoji.GetMatchBeginning(), 2);

	FRegexMatcher Sensitive(FRegexPattern(TEXT("velumo")), TEXT("VELUMO"));
	EXPECT_FALSE(Sensitive.FindNext());
	FRegexMatcher Insensitive(FRegexPattern(TEXT("velumo"), ERegexPatternFlags::CaseInsensitive), TEXT("VELUMO"));
	EXPECT_TRUE(Insensitive.FindNext());

	const FRegexPattern Broken(TEXT("(unclosed"));
	EXPECT_FALSE(Broken.IsValid());
	FRegexMatcher Nothing(Broken, TEXT("(unclosed"));
	EXPECT_FALSE(Nothing.FindNext());
	EXPECT_EQ(Nothing.GetMatchBeginning(), INDEX_NONE);

	FRegexMatcher Limited(FRegexPattern(TEXT("\\d")), TEXT("1a2b3"));
	Limited.SetLimits(1, 4);
	ASSERT_TRUE(Limited.FindNext());
	EXPECT_EQ(Limited.GetMatchBeginning(), 2);
	EXPECT_FALSE(Limited.FindNext());
}

TEST(PlatformCulture, MapsPosixLocalesToCultureNames)
{
	const std::pair<const char*, const char*> Cases[] = {
		{ "zh_CN.UTF-8", "zh-CN" },
		{ "en_US.UTF-8", "en-US" },
		{ "de_DE@euro", "de-DE" },
		{ "zh_TW", "zh-TW" },
		{ "C", "en" },
		{ "C.UTF-8", "en" },
		{ "POSIX", "en" },
		{ "", "en" },
	};
	for (const auto& [Locale, Culture] : Cases)
	{
		EXPECT_EQ(ToStd(FInternationalization::CultureNameFromPosixLocale(ToF(Locale))), Culture) << Locale;
	}
}

TEST(PlatformCulture, StartsFromTheEnvironment)
{
	// A fresh process (the "threadsafe" style re-runs the test binary), so the culture is read from this environment.
	struct FSavedVariable
	{
		const char* Name;
		bool bSet;
		std::string Value;
	};
	std::vector<FSavedVariable> Saved;
	for (const char* Name : { "LC_ALL", "LC_MESSAGES", "LANG" })
	{
		const char* Value = std::getenv(Name);
		Saved.push_back(FSavedVariable{ Name, Value != nullptr, Value ? Value : "" });
	}
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	unsetenv("LC_ALL");
	setenv("LC_MESSAGES", "zh_CN.UTF-8", 1);
	setenv("LANG", "en_US.UTF-8", 1);
	EXPECT_EXIT(
		{
			const bool bChinese = ToStd(FInternationalization::Get().GetCurrentLanguage()->GetName()) == "zh-CN";
			std::exit(bChinese ? 0 : 1);
		},
		testing::ExitedWithCode(0), "");
	for (const FSavedVariable& Variable : Saved)
	{
		if (Variable.bSet)
		{
			setenv(Variable.Name, Variable.Value.c_str(), 1);
		}
		else
		{
			unsetenv(Variable.Name);
		}
	}
}

TEST(PlatformCulture, TestsCanSwitchTheCulture)
{
	FInternationalization& I18n = FInternationalization::Get();
	const FString Before = I18n.GetCurrentCulture()->GetName();
	int32 Changes = 0;
	const FDelegateHandle Handle = I18n.OnCultureChanged().AddLambda([&Changes]() { ++Changes; });

	ASSERT_TRUE(I18n.SetCurrentCulture(TEXT("zh-Hans")));
	EXPECT_EQ(ToStd(I18n.GetCurrentLanguage()->GetName()), "zh-Hans");
	EXPECT_EQ(ToStd(I18n.GetCurrentCulture()->GetName()), "zh-Hans");
	EXPECT_EQ(ToStd(I18n.GetCurrentLanguage()->GetTwoLetterISOLanguageName()), "zh");
	EXPECT_EQ(ToStd(I18n.GetCurrentLanguage()->GetScript()), "Hans");

	ASSERT_TRUE(I18n.SetCurrentLanguage(TEXT("en_GB")));
	EXPECT_EQ(ToStd(I18n.GetCurrentLanguage()->GetName()), "en-GB");
	EXPECT_EQ(ToStd(I18n.GetCurrentLanguage()->GetRegion()), "GB");
	EXPECT_EQ(ToStd(I18n.GetCurrentLocale()->GetName()), "zh-Hans") << "only the language changed";
	EXPECT_EQ(ToStd(I18n.GetCurrentLanguage()->GetEnglishName()), "English (United Kingdom)");

	EXPECT_FALSE(I18n.SetCurrentCulture(TEXT("")));
	EXPECT_FALSE(I18n.SetCurrentCulture(TEXT("not a culture")));
	EXPECT_EQ(ToStd(I18n.GetCurrentLanguage()->GetName()), "en-GB");
	EXPECT_EQ(Changes, 2);
	EXPECT_EQ(I18n.GetCulture(TEXT("fr-FR")), I18n.GetCulture(TEXT("fr_fr"))) << "one object per culture";

	I18n.OnCultureChanged().Remove(Handle);
	I18n.SetCurrentCulture(Before);
}

TEST(PlatformMessageDialog, ReturnsScriptedAnswersThenDefaults)
{
	UE::Host::ClearMessageDialogAnswers();
	UE::Host::TakeShownMessageDialogs();
	UE::Host::PushMessageDialogAnswer(EAppReturnType::Yes);
	UE::Host::PushMessageDialogAnswer(EAppReturnType::Cancel);
	EXPECT_EQ(FMessageDialog::Open(EAppMsgType::YesNo, FText::FromString(TEXT("first"))), EAppReturnType::Yes);
	EXPECT_EQ(FMessageDialog::Open(EAppMsgType::YesNoCancel, FText::FromString(TEXT("second")), FText::FromString(TEXT("Title"))), EAppReturnType::Cancel);

	struct FCase
	{
		EAppMsgType::Type Type;
		EAppReturnType::Type Default;
	};
	const FCase Defaults[] = {
		{ EAppMsgType::Ok, EAppReturnType::Ok },
		{ EAppMsgType::YesNo, EAppReturnType::No },
		{ EAppMsgType::OkCancel, EAppReturnType::Cancel },
		{ EAppMsgType::YesNoCancel, EAppReturnType::Cancel },
		{ EAppMsgType::CancelRetryContinue, EAppReturnType::Cancel },
		{ EAppMsgType::YesNoYesAllNoAll, EAppReturnType::No },
		{ EAppMsgType::YesNoYesAllNoAllCancel, EAppReturnType::Cancel },
		{ EAppMsgType::YesNoYesAll, EAppReturnType::No },
	};
	for (const FCase& Case : Defaults)
	{
		EXPECT_EQ(FMessageDialog::Open(Case.Type, FText::FromString(TEXT("unattended"))), Case.Default) << "type " << Case.Type;
	}
	EXPECT_EQ(FMessageDialog::Open(EAppMsgType::YesNo, EAppReturnType::Yes, FText::FromString(TEXT("with default"))), EAppReturnType::Yes);

	const TArray<UE::Host::FShownMessageDialog> Shown = UE::Host::TakeShownMessageDialogs();
	ASSERT_EQ(Shown.Num(), 11);
	EXPECT_EQ(ToStd(Shown[0].Message), "first");
	EXPECT_TRUE(Shown[0].bScripted);
	EXPECT_EQ(ToStd(Shown[1].Title), "Title");
	EXPECT_FALSE(Shown[2].bScripted);
	EXPECT_EQ(UE::Host::GetPendingMessageDialogAnswerCount(), 0);
}

TEST(PlatformLog, WritesEngineStyleLinesToListenersAndTheProjectLog)
{
	FPlatformScratch Scratch;
	const FString SavedProject = FPaths::GetProjectFilePath();
	FPaths::SetProjectFilePath(ToF((Scratch.Root / "LogProject" / "LogProject.uproject").string()));
	const FString LogFile = FPlatformOutputDevices::GetAbsoluteLogFilename();
	ASSERT_EQ(ToStd(LogFile), (Scratch.Root / "LogProject" / "Saved" / "Logs" / "LogProject.log").string());
	ASSERT_TRUE(UE::Host::OpenProjectLog());

	struct FCollector : FOutputDevice
	{
		virtual void Serialize(const TCHAR* V, ELogVerbosity::Type Verbosity, const FName& Category) override
		{
			Lines.push_back(ToStd(Category.ToString()) + "|" + ToStd(FString(ToString(Verbosity))) + "|" + ToStd(FString(V)));
		}
		virtual bool CanBeUsedOnAnyThread() const override { return true; }
		std::vector<std::string> Lines;
	} Collector;
	GLog->AddOutputDevice(&Collector);

	std::vector<std::string> Heard;
	const int32 Listener = UE::Host::AddLogListener([&Heard](const UE::Host::FLogLine& Line) { Heard.push_back(ToStd(Line.FormattedLine)); });
	UE_LOG(LogPlatformTest, Warning, TEXT("Problem report not accepted: HTTP %d, %s"), 503, TEXT("busy"));
	UE_LOG(LogPlatformTest, Log, TEXT("file only %s"), TEXT("中文"));
	UE_LOG(LogPlatformTestQuiet, Display, TEXT("compiled out"));
	UE_CLOG(false, LogPlatformTest, Error, TEXT("never"));
	UE::Host::RemoveLogListener(Listener);
	GLog->RemoveOutputDevice(&Collector);
	UE_LOG(LogPlatformTest, Display, TEXT("after the listener left"));
	{
		// The log is held as the engine's file output device holds it: readers get in only if they allow the writer.
		IPlatformFile& Platform = FPlatformFileManager::Get().GetPlatformFile();
		std::unique_ptr<IFileHandle> PlainReader(Platform.OpenRead(*LogFile));
		EXPECT_EQ(PlainReader, nullptr) << "a reader that does not allow writing is refused";
		std::unique_ptr<IFileHandle> SharingReader(Platform.OpenRead(*LogFile, true));
		EXPECT_NE(SharingReader, nullptr);
		FString Text;
		EXPECT_FALSE(FFileHelper::LoadFileToString(Text, *LogFile));
		EXPECT_TRUE(FFileHelper::LoadFileToString(Text, *LogFile, FFileHelper::EHashOptions::None, FILEREAD_AllowWrite));
		EXPECT_NE(ToStd(Text).find("after the listener left"), std::string::npos);
	}
	UE::Host::CloseProjectLog();
	FPaths::SetProjectFilePath(SavedProject);

	EXPECT_EQ(Collector.Lines, (std::vector<std::string>{ "LogPlatformTest|Warning|Problem report not accepted: HTTP 503, busy",
								  "LogPlatformTest|Log|file only 中文" }));
	ASSERT_EQ(Heard.size(), 2u);
	// "[2024.01.02-03.04.05:678][  0]LogPlatformTest: Warning: ..."
	EXPECT_EQ(Heard[0].size() > 30 ? Heard[0].substr(0, 1) + Heard[0].substr(5, 1) + Heard[0].substr(24, 6) : Heard[0], "[.][  0]") << Heard[0];
	EXPECT_NE(Heard[0].find("]LogPlatformTest: Warning: Problem report not accepted: HTTP 503, busy"), std::string::npos) << Heard[0];
	EXPECT_NE(Heard[1].find("]LogPlatformTest: file only 中文"), std::string::npos) << "Log lines carry no verbosity label: " << Heard[1];

	std::ifstream In(Scratch.Root / "LogProject" / "Saved" / "Logs" / "LogProject.log");
	const std::string Written((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
	EXPECT_EQ(Written.rfind("Log file open, ", 0), 0u) << Written;
	EXPECT_NE(Written.find("LogPlatformTest: Warning: Problem report not accepted: HTTP 503, busy\n"), std::string::npos);
	EXPECT_NE(Written.find("LogPlatformTest: file only 中文\n"), std::string::npos);
	EXPECT_NE(Written.find("LogPlatformTest: Display: after the listener left\n"), std::string::npos);
	EXPECT_EQ(Written.find("compiled out"), std::string::npos);
	EXPECT_EQ(Written.find("never"), std::string::npos);
}

TEST(PlatformLog, WorkersLogWhileTheGameThreadCountsFrames)
{
	// Every line carries the frame number, which the game thread advances while pool threads log. A whole thousand
	// frames brings the printed column back to where it was for the tests that follow in this process.
	constexpr int32 Frames = 1000;
	std::vector<int32> Columns;
	const int32 Listener = UE::Host::AddLogListener([&Columns](const UE::Host::FLogLine& Line)
	{
		const std::string Text = ToStd(Line.FormattedLine);
		Columns.push_back(Text.size() > 29 ? std::atoi(Text.substr(26, 3).c_str()) : -1);
	});
	std::atomic<bool> bCounting{ true };
	std::atomic<int32> Logged{ 0 };
	std::thread Worker([&bCounting, &Logged]()
	{
		do
		{
			UE_LOG(LogPlatformTest, Log, TEXT("worker line"));
			++Logged;
		}
		while (bCounting.load());
	});
	while (Logged.load() == 0)
	{
		std::this_thread::yield();
	}
	for (int32 Frame = 0; Frame < Frames; ++Frame)
	{
		UE::Host::AdvanceFrameCounter();
	}
	bCounting.store(false);
	Worker.join();
	UE::Host::RemoveLogListener(Listener);

	ASSERT_FALSE(Columns.empty());
	EXPECT_EQ(UE::Host::ReadFrameCounter() % Frames, 0u);
	EXPECT_TRUE(std::all_of(Columns.begin(), Columns.end(), [](int32 Column) { return Column >= 0 && Column < Frames; }));
}

TEST(PlatformEngineVersion, DescribesTheHostEditor)
{
	const FEngineVersion& Current = FEngineVersion::Current();
	EXPECT_EQ(Current.GetMajor(), 5);
	EXPECT_EQ(Current.GetMinor(), 3);
	EXPECT_EQ(ToStd(FString::Printf(TEXT("%d.%d"), Current.GetMajor(), Current.GetMinor())), "5.3");
	EXPECT_EQ(ToStd(Current.ToString()), "5.3.2-29314046+++UE5+Release-5.3");
	EXPECT_EQ(ToStd(Current.ToString(EVersionComponent::Minor)), "5.3");
	EXPECT_EQ(ToStd(Current.GetBranch()), "++UE5+Release-5.3");

	FEngineVersion Parsed;
	ASSERT_TRUE(FEngineVersion::Parse(Current.ToString(), Parsed));
	EXPECT_TRUE(Parsed.ExactMatch(Current));
	ASSERT_TRUE(FEngineVersion::Parse(TEXT("5.4"), Parsed));
	EXPECT_EQ(Parsed.GetMinor(), 4);
	EXPECT_FALSE(FEngineVersion::Parse(TEXT("five"), Parsed));

	EVersionComponent Component = EVersionComponent::Branch;
	EXPECT_EQ(FEngineVersionBase::GetNewest(FEngineVersionBase(5, 4), Current, &Component), EVersionComparison::First);
	EXPECT_EQ(Component, EVersionComponent::Minor);
	EXPECT_EQ(FEngineVersionBase::GetNewest(FEngineVersionBase(5, 3, 2, 1), FEngineVersionBase(5, 3, 2, 2), &Component), EVersionComparison::Second);
	EXPECT_EQ(Component, EVersionComponent::Changelist);
}

TEST(PlatformBase64, EncodesAndDecodesRfc4648)
{
	const std::pair<const char*, const char*> Vectors[] = {
		{ "", "" }, { "f", "Zg==" }, { "fo", "Zm8=" }, { "foo", "Zm9v" }, { "foob", "Zm9vYg==" }, { "fooba", "Zm9vYmE=" }, { "foobar", "Zm9vYmFy" },
	};
	for (const auto& [Plain, Encoded] : Vectors)
	{
		TArray<uint8> Bytes(reinterpret_cast<const uint8*>(Plain), static_cast<int32>(std::strlen(Plain)));
		EXPECT_EQ(ToStd(FBase64::Encode(Bytes)), Encoded);
		TArray<uint8> Decoded;
		EXPECT_TRUE(FBase64::Decode(ToF(Encoded), Decoded)) << Encoded;
		EXPECT_EQ(Decoded, Bytes) << Encoded;
	}

	const uint8 High[] = { 0xFB, 0xFF, 0xBF };
	EXPECT_EQ(ToStd(FBase64::Encode(High, 3)), "+/+/");
	EXPECT_EQ(ToStd(FBase64::Encode(High, 3, EBase64Mode::UrlSafe)), "-_-_");
	TArray<uint8> Decoded;
	EXPECT_TRUE(FBase64::Decode(TEXT("-_-_"), Decoded, EBase64Mode::UrlSafe));
	EXPECT_FALSE(FBase64::Decode(TEXT("-_-_"), Decoded)) << "'-' is not in the standard alphabet";
	EXPECT_TRUE(Decoded.IsEmpty());
	EXPECT_TRUE(FBase64::Decode(TEXT("Zm9vYg"), Decoded)) << "padding may be left out";
	EXPECT_EQ(Decoded.Num(), 4);
	for (const char* Bad : { "Zm9vY", "Zg=", "Z===", "Zm9v!", "Zg==Zg==" })
	{
		EXPECT_FALSE(FBase64::Decode(ToF(Bad), Decoded)) << Bad;
	}

	// 32 random bytes as the plugin's PKCE verifier: 43 characters once padding is dropped.
	TArray<uint8> Verifier;
	Verifier.SetNumZeroed(32);
	EXPECT_EQ(ToStd(FBase64::Encode(Verifier)).size(), 44u);
	FString Text;
	ASSERT_TRUE(FBase64::Decode(FBase64::Encode(FString(TEXT("中文 ok"))), Text));
	EXPECT_EQ(ToStd(Text), "中文 ok");
}

TEST(PlatformMath, RoundsClampsAndRepeatsRandomStreams)
{
	EXPECT_EQ(FMath::RoundToInt(2.5f), 3);
	EXPECT_EQ(FMath::RoundToInt(-2.5f), -2);
	EXPECT_EQ(FMath::FloorToInt(-0.5f), -1);
	EXPECT_EQ(FMath::CeilToInt(0.1), 1);
	EXPECT_EQ(FMath::DivideAndRoundUp(10, 3), 4);
	EXPECT_EQ(FMath::Clamp(15, 0, 10), 10);
	EXPECT_EQ(FMath::Max<int64>(3, 7), 7);
	EXPECT_TRUE(FMath::IsNearlyEqual(0.1 + 0.2, 0.3));
	EXPECT_TRUE(FMath::IsNaN(std::nan("")));
	EXPECT_EQ(FCrc::MemCrc32("123456789", 9), 0xCBF43926u) << "the CRC-32 check value";
	EXPECT_EQ(FCrc::MemCrc32("56789", 5, FCrc::MemCrc32("1234", 4)), 0xCBF43926u) << "a CRC continues from a previous one";

	for (int32 Index = 0; Index < 1000; ++Index)
	{
		const int32 Value = FMath::RandRange(20000, 40000);
		ASSERT_GE(Value, 20000);
		ASSERT_LE(Value, 40000);
		const float Fraction = FMath::FRand();
		ASSERT_GE(Fraction, 0.0f);
		ASSERT_LT(Fraction, 1.0f);
	}
	EXPECT_EQ(FMath::RandRange(5, 5), 5);

	FRandomStream First(1234);
	FRandomStream Second(1234);
	for (int32 Index = 0; Index < 100; ++Index)
	{
		const float Fraction = First.GetFraction();
		ASSERT_EQ(Fraction, Second.GetFraction());
		ASSERT_GE(Fraction, 0.0f);
		ASSERT_LT(Fraction, 1.0f);
		const int32 Ranged = First.RandRange(-3, 3);
		ASSERT_EQ(Ranged, Second.RandRange(-3, 3));
		ASSERT_GE(Ranged, -3);
		ASSERT_LE(Ranged, 3);
	}
	First.Reset();
	EXPECT_EQ(First.GetFraction(), FRandomStream(1234).GetFraction());
}

namespace
{
	std::vector<std::string> GModuleEvents;

	class FPlatformTestModule : public IModuleInterface
	{
	public:
		virtual void StartupModule() override
		{
			GModuleEvents.push_back("start");
		}

		virtual void ShutdownModule() override
		{
			GModuleEvents.push_back("shutdown");
		}
	};
}

TEST(PlatformModules, LoadsRegisteredModulesAndFindsLibraries)
{
	FModuleManager& Manager = FModuleManager::Get();
	Manager.RegisterStaticallyLinkedModule(TEXT("PlatformTestModule"), []() -> IModuleInterface* { return new FPlatformTestModule(); });
	EXPECT_TRUE(Manager.ModuleExists(TEXT("PlatformTestModule")));
	EXPECT_FALSE(Manager.IsModuleLoaded(TEXT("PlatformTestModule")));
	EXPECT_EQ(FModuleManager::GetModulePtr<FPlatformTestModule>(TEXT("PlatformTestModule")), nullptr);

	FPlatformTestModule& Module = FModuleManager::LoadModuleChecked<FPlatformTestModule>(TEXT("PlatformTestModule"));
	EXPECT_TRUE(Manager.IsModuleLoaded(TEXT("platformtestmodule"))) << "module names ignore case";
	EXPECT_EQ(FModuleManager::GetModulePtr<FPlatformTestModule>(TEXT("PlatformTestModule")), &Module);
	EXPECT_EQ(Manager.LoadModule(TEXT("PlatformTestModule")), &Module) << "a second load returns the same module";
	EXPECT_TRUE(Manager.UnloadModule(TEXT("PlatformTestModule")));
	EXPECT_FALSE(Manager.IsModuleLoaded(TEXT("PlatformTestModule")));
	EXPECT_EQ(GModuleEvents, (std::vector<std::string>{ "start", "shutdown" }));

	EXPECT_EQ(Manager.LoadModule(TEXT("NoSuchModuleAnywhere")), nullptr);
	EXPECT_FALSE(Manager.ModuleExists(TEXT("NoSuchModuleAnywhere")));

	FPlatformScratch Scratch;
	const fs::path Binaries = Scratch.Root / "Binaries" / "Linux";
	fs::create_directories(Binaries);
	std::ofstream(Binaries / "libUnrealEditor-PlatformFakePlugin.so") << "not a library";
	Manager.AddBinariesDirectory(*ToF(Binaries.string()), true);
	EXPECT_TRUE(Manager.ModuleExists(TEXT("PlatformFakePlugin")));
	TArray<FName> Found;
	Manager.FindModules(TEXT("PlatformFake*"), Found);
	ASSERT_EQ(Found.Num(), 1);
	EXPECT_EQ(ToStd(Found[0].ToString()), "PlatformFakePlugin");
	EModuleLoadResult Reason = EModuleLoadResult::Success;
	EXPECT_EQ(Manager.LoadModuleWithFailureReason(TEXT("PlatformFakePlugin"), Reason), nullptr);
	EXPECT_EQ(Reason, EModuleLoadResult::CouldNotBeLoadedByOS);
}

TEST(PlatformProcess, RunsProgramsWithoutAShell)
{
	int32 ReturnCode = -1;
	FString StdOut;
	FString StdErr;
	ASSERT_TRUE(FPlatformProcess::ExecProcess(TEXT("/bin/echo"), TEXT("\"a; touch /tmp/velumo-never\" $HOME `id` 中文"), &ReturnCode, &StdOut, &StdErr));
	EXPECT_EQ(ReturnCode, 0);
	EXPECT_EQ(ToStd(StdOut), "a; touch /tmp/velumo-never $HOME `id` 中文\n") << "no shell expands or splits anything";
	EXPECT_FALSE(fs::exists("/tmp/velumo-never"));

	ASSERT_TRUE(FPlatformProcess::ExecProcess(TEXT("sh"), TEXT("-c \"echo out; echo err 1>&2; exit 3\""), &ReturnCode, &StdOut, &StdErr));
	EXPECT_EQ(ReturnCode, 3);
	EXPECT_EQ(ToStd(StdOut), "out\n");
	EXPECT_EQ(ToStd(StdErr), "err\n");
	EXPECT_FALSE(FPlatformProcess::ExecProcess(TEXT("/no/such/program"), TEXT(""), &ReturnCode, nullptr, nullptr));

	const TArray<FString> Split = UE::Host::SplitCommandLine(TEXT("  \"/p/My Project.uproject\" -flag \"say \\\"hi\\\"\" \"\" "));
	ASSERT_EQ(Split.Num(), 4);
	EXPECT_EQ(ToStd(Split[0]), "/p/My Project.uproject");
	EXPECT_EQ(ToStd(Split[1]), "-flag");
	EXPECT_EQ(ToStd(Split[2]), "say \"hi\"");
	EXPECT_EQ(ToStd(Split[3]), "");
}

TEST(PlatformProcess, RecordsLaunchesInsteadOfStartingThem)
{
	const bool bWasRecording = UE::Host::IsRecordingProcessLaunches();
	UE::Host::SetRecordProcessLaunches(true);
	UE::Host::TakeRecordedProcessLaunches();

	FString Error = TEXT("stale");
	FPlatformProcess::LaunchURL(TEXT("https://example.invalid/a?b=c&d=e"), nullptr, &Error);
	EXPECT_TRUE(Error.IsEmpty());
	uint32 ProcessId = 7;
	FProcHandle Handle = FPlatformProcess::CreateProc(FPlatformProcess::ExecutablePath(), TEXT("\"/p/My Project.uproject\""), true, false, false,
		&ProcessId, 0, nullptr, nullptr);
	EXPECT_TRUE(Handle.IsValid());
	FPlatformProcess::CloseProc(Handle);
	FPlatformProcess::LaunchURL(TEXT(""), nullptr, &Error);
	EXPECT_FALSE(Error.IsEmpty()) << "an empty URL is an error";

	const TArray<UE::Host::FRecordedLaunch> Launches = UE::Host::TakeRecordedProcessLaunches();
	UE::Host::SetRecordProcessLaunches(bWasRecording);
	ASSERT_EQ(Launches.Num(), 2);
	EXPECT_EQ(ToStd(Launches[0].Program), "xdg-open");
	ASSERT_EQ(Launches[0].Arguments.Num(), 1);
	EXPECT_EQ(ToStd(Launches[0].Arguments[0]), "https://example.invalid/a?b=c&d=e");
	EXPECT_EQ(ToStd(Launches[1].Program), ToStd(FString(FPlatformProcess::ExecutablePath())));
	ASSERT_EQ(Launches[1].Arguments.Num(), 1);
	EXPECT_EQ(ToStd(Launches[1].Arguments[0]), "/p/My Project.uproject");
}

TEST(PlatformProcess, KnowsItsFolders)
{
	EXPECT_EQ(ToStd(FString(FPlatformProcess::GetBinariesSubdirectory())), "Linux");
	for (const TCHAR* Folder : { FPlatformProcess::BaseDir(), FPlatformProcess::UserDir(), FPlatformProcess::UserSettingsDir(),
			 FPlatformProcess::UserHomeDir(), FPlatformProcess::ApplicationSettingsDir() })
	{
		const std::string Text = ToStd(FString(Folder));
		ASSERT_FALSE(Text.empty());
		EXPECT_EQ(Text.front(), '/') << Text;
		EXPECT_EQ(Text.back(), '/') << Text;
	}
	EXPECT_TRUE(fs::exists(ToStd(FString(FPlatformProcess::ExecutablePath()))));
	EXPECT_EQ(FPlatformProcess::GetCurrentProcessId(), static_cast<uint32>(::getpid()));
	EXPECT_EQ(ToStd(FPlatformMisc::GetEnvironmentVariable(TEXT("VELUMO_SURELY_UNSET_VARIABLE"))), "");
	setenv("VELUMO_PLATFORM_TEST", "值", 1);
	EXPECT_EQ(ToStd(FPlatformMisc::GetEnvironmentVariable(TEXT("VELUMO_PLATFORM_TEST"))), "值");
	uint64 Total = 0;
	uint64 Free = 0;
	EXPECT_TRUE(FPlatformMisc::GetDiskTotalAndFreeSpace(FString(FPlatformProcess::BaseDir()), Total, Free));
	EXPECT_GT(Total, 0u);
	EXPECT_FALSE(FPlatformMisc::GetDiskTotalAndFreeSpace(TEXT("/no/such/folder"), Total, Free));
}

TEST(PlatformProcess, RunStandInTakesUrlsUntilCleared)
{
	const bool bWasRecording = UE::Host::IsRecordingProcessLaunches();
	UE::Host::SetRecordProcessLaunches(false);
	TArray<FString> Opened;
	UE::Host::SetUrlOpener([&Opened](const FString& Url) { Opened.Add(Url); });
	FString Error = TEXT("stale");
	FPlatformProcess::LaunchURL(TEXT("http://127.0.0.1:9/oauth/plugin/authorize/?state=a%20b"), nullptr, &Error);
	UE::Host::SetUrlOpener(nullptr);
	UE::Host::SetRecordProcessLaunches(true);
	UE::Host::TakeRecordedProcessLaunches();
	FPlatformProcess::LaunchURL(TEXT("https://example.invalid/"), nullptr, nullptr);
	const TArray<UE::Host::FRecordedLaunch> Launches = UE::Host::TakeRecordedProcessLaunches();
	UE::Host::SetRecordProcessLaunches(bWasRecording);

	EXPECT_TRUE(Error.IsEmpty());
	ASSERT_EQ(Opened.Num(), 1);
	EXPECT_EQ(ToStd(Opened[0]), "http://127.0.0.1:9/oauth/plugin/authorize/?state=a%20b");
	ASSERT_EQ(Launches.Num(), 1) << "cleared, the default launcher is back";
	EXPECT_EQ(ToStd(Launches[0].Program), "xdg-open");
}
