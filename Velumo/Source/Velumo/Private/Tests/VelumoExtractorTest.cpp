#include "Archive/VelumoArchiveExtractor.h"
#include "Archive/VelumoArchiveReader.h"
#include "Archive/VelumoDecoderMemory.h"
#include "Install/VelumoPathRules.h"
#include "Tests/VelumoFakeServer.h"
#include "Tests/VelumoFaultyPlatformFile.h"

#include "Async/Async.h"
#include "Containers/StringConv.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformAtomics.h"
#include "Misc/AutomationTest.h"
#include "Misc/FileHelper.h"
#include "Misc/Guid.h"
#include "Misc/Paths.h"

#if PLATFORM_LINUX
#include <dirent.h>
#include <unistd.h>
#endif

#if WITH_DEV_AUTOMATION_TESTS

namespace
{
	/** The expansion limit's basis in the refusal tests: the limit is then the 32 MiB floor. */
	constexpr int64 OneMiB = 1048576;

	/** One extraction's folders: Root is made at once, Stage is left to the extractor; Root goes with the object. */
	struct FVelumoExtractorTestStage
	{
		FVelumoExtractorTestStage()
			: Root(FPaths::ConvertRelativePathToFull(
				FPaths::Combine(FPaths::ProjectSavedDir(), TEXT("VelumoTests"), FGuid::NewGuid().ToString(EGuidFormats::Digits))))
			, Stage(FPaths::Combine(Root, TEXT("stage")))
		{
			IFileManager::Get().MakeDirectory(*Root, true);
		}

		~FVelumoExtractorTestStage()
		{
			IFileManager::Get().DeleteDirectory(*Root, false, true);
		}

		FVelumoExtractorTestStage(const FVelumoExtractorTestStage&) = delete;
		FVelumoExtractorTestStage& operator=(const FVelumoExtractorTestStage&) = delete;

		FString Root;
		FString Stage;
	};

	FVelumoExtractResult ExtractFixture(const FString& Name, const FString& Destination, int64 SizeBasis)
	{
		return FVelumoArchiveExtractor::Extract({ GetFixtureArchivePath(Name) }, Destination, SizeBasis);
	}

	/** Every file under Root that is not inside Destination. */
	TArray<FString> FindFilesOutside(const FString& Root, const FString& Destination)
	{
		TArray<FString> Files;
		IFileManager::Get().FindFilesRecursive(Files, *Root, TEXT("*"), true, false);
		return Files.FilterByPredicate([&Destination](const FString& File)
		{
			return !File.StartsWith(Destination + TEXT("/"), ESearchCase::IgnoreCase);
		});
	}

	TArray<FString> FindEscapedFiles(const FVelumoExtractorTestStage& Fixture)
	{
		return FindFilesOutside(Fixture.Root, Fixture.Stage);
	}

	void ExpectRefused(FAutomationTestBase& Test, const FString& Name, EVelumoExtractStatus ExpectedStatus)
	{
		const FVelumoExtractorTestStage Fixture;
		const FVelumoExtractResult Result = ExtractFixture(Name, Fixture.Stage, OneMiB);
		Test.TestEqual(FString::Printf(TEXT("%s: refused as expected (%s)"), *Name, *Result.Message), Result.Status, ExpectedStatus);
		Test.TestEqual(FString::Printf(TEXT("%s: nothing escaped"), *Name), FindEscapedFiles(Fixture).Num(), 0);
		Test.TestFalse(FString::Printf(TEXT("%s: partial stage removed"), *Name), IFileManager::Get().DirectoryExists(*Fixture.Stage));
	}

	struct FRefusalCase
	{
		const TCHAR* Fixture;
		EVelumoExtractStatus Status;
	};

	/**
	 * An extraction or a listing on a pool thread, as the pipeline runs it, with the cancel flag the test holds.
	 * Shared with the thread, so a test that gives up waiting leaves it nothing dangling; the stage goes with it.
	 */
	struct FVelumoBackgroundExtraction
	{
		FVelumoExtractorTestStage Fixture;
		int32 CancelFlag = 0;
		int32 bDone = 0;
		FVelumoExtractResult Result;
		FVelumoArchiveListing Listing;

		bool IsDone() const
		{
			return FPlatformAtomics::AtomicRead(&bDone) != 0;
		}

		void Cancel()
		{
			FPlatformAtomics::InterlockedExchange(&CancelFlag, 1);
		}
	};

	TSharedRef<FVelumoBackgroundExtraction, ESPMode::ThreadSafe> StartExtractionOf(const FString& Path, int64 SizeBasis)
	{
		TSharedRef<FVelumoBackgroundExtraction, ESPMode::ThreadSafe> Run = MakeShared<FVelumoBackgroundExtraction, ESPMode::ThreadSafe>();
		Async(EAsyncExecution::ThreadPool, [Run, Path, SizeBasis]()
		{
			Run->Result = FVelumoArchiveExtractor::Extract({ Path }, Run->Fixture.Stage, SizeBasis, &Run->CancelFlag);
			FPlatformAtomics::InterlockedExchange(&Run->bDone, 1);
		});
		return Run;
	}

	TSharedRef<FVelumoBackgroundExtraction, ESPMode::ThreadSafe> StartExtraction(const FString& Name, int64 SizeBasis)
	{
		return StartExtractionOf(GetFixtureArchivePath(Name), SizeBasis);
	}

	TSharedRef<FVelumoBackgroundExtraction, ESPMode::ThreadSafe> StartListing(const FString& Name)
	{
		TSharedRef<FVelumoBackgroundExtraction, ESPMode::ThreadSafe> Run = MakeShared<FVelumoBackgroundExtraction, ESPMode::ThreadSafe>();
		Async(EAsyncExecution::ThreadPool, [Run, Path = GetFixtureArchivePath(Name)]()
		{
			Run->Listing = FVelumoArchiveExtractor::ListEntries({ Path }, &Run->CancelFlag);
			FPlatformAtomics::InterlockedExchange(&Run->bDone, 1);
		});
		return Run;
	}

	/** Waits for the run to end; past the time-out the wait fails and cancels it, so that the suite goes on. */
	void AddWaitForRun(FAutomationTestBase* Test, const FString& Label, const TSharedRef<FVelumoBackgroundExtraction, ESPMode::ThreadSafe>& Run)
	{
		FVelumoTestSteps::AddWaitUntil(Test, Label, [Run]() { return Run->IsDone(); }, 60.0);
		FVelumoTestSteps::AddStep([Run]() { Run->Cancel(); });
	}
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoExtractorSafetyTest, "Velumo.Archive.Safety",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoExtractorSafetyTest::RunTest(const FString&)
{
	const FRefusalCase Cases[] =
	{
		{ TEXT("evil-dotdot.zip"), EVelumoExtractStatus::UnsafePath },
		{ TEXT("evil-absolute.zip"), EVelumoExtractStatus::UnsafePath },
		{ TEXT("evil-backslash.zip"), EVelumoExtractStatus::UnsafePath },
		{ TEXT("evil-device.zip"), EVelumoExtractStatus::UnsafePath },
		{ TEXT("evil-colon.zip"), EVelumoExtractStatus::UnsafePath },
		{ TEXT("evil-symlink.tgz"), EVelumoExtractStatus::LinkEntry },
		{ TEXT("bomb.zip"), EVelumoExtractStatus::TooLarge },
		{ TEXT("7z-encrypted.7z"), EVelumoExtractStatus::ReadFailed },
	};
	for (const FRefusalCase& Case : Cases)
	{
		ExpectRefused(*this, Case.Fixture, Case.Status);
	}
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoExtractorLayoutTest, "Velumo.Archive.Layout",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoExtractorLayoutTest::RunTest(const FString&)
{
	{
		const FVelumoExtractorTestStage Fixture;
		const FVelumoExtractResult Result = ExtractFixture(TEXT("zip.zip"), Fixture.Stage, 0);
		TestEqual(TEXT("zip: ok"), Result.Status, EVelumoExtractStatus::Ok);
		TestEqual(TEXT("zip: two files"), Result.FileCount, 2);
		TestTrue(TEXT("zip: content root is the stage"), FPaths::IsSamePath(Result.RootDir, Fixture.Stage));
		TestTrue(TEXT("zip: file in place"), IFileManager::Get().FileExists(*FPaths::Combine(Fixture.Stage, TEXT("Content/Props/readme.txt"))));
	}
	{
		const FVelumoExtractorTestStage Fixture;
		const FVelumoExtractResult Result = ExtractFixture(TEXT("wrapped.zip"), Fixture.Stage, 0);
		TestEqual(TEXT("wrapped: ok"), Result.Status, EVelumoExtractStatus::Ok);
		TestTrue(TEXT("wrapped: the single top folder is the content root"),
			FPaths::IsSamePath(Result.RootDir, FPaths::Combine(Fixture.Stage, TEXT("TreePack"))));
	}
	{
		const FVelumoExtractorTestStage Fixture;
		const FVelumoExtractResult Result = ExtractFixture(TEXT("nested.zip"), Fixture.Stage, 0);
		TestEqual(FString::Printf(TEXT("nested: ok (%s)"), *Result.Message), Result.Status, EVelumoExtractStatus::Ok);
		TestTrue(TEXT("nested: the inner archive was opened"), Result.FileCount > 0);
		TArray<FString> InnerArchives;
		IFileManager::Get().FindFilesRecursive(InnerArchives, *Fixture.Stage, TEXT("*.7z"), true, false);
		TestEqual(TEXT("nested: the inner archive itself is gone"), InnerArchives.Num(), 0);
	}
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoEntryPathsTest, "Velumo.Archive.EntryPaths",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoEntryPathsTest::RunTest(const FString&)
{
	struct FCase
	{
		const TCHAR* Path;
		/** Empty when the path must be refused. */
		const TCHAR* Expected;
	};
	const FCase Cases[] =
	{
		{ TEXT("Content/Props/readme.txt"), TEXT("Content/Props/readme.txt") },
		{ TEXT("a/./b"), TEXT("a/b") },
		{ TEXT("a//b"), TEXT("a/b") },
		{ TEXT("a\\b"), TEXT("a/b") },
		{ TEXT("Folder/"), TEXT("Folder") },
		{ TEXT("\u8bbe\u8ba1\u7a3f.txt"), TEXT("\u8bbe\u8ba1\u7a3f.txt") },
		{ TEXT("COM0/COM10/CONSOLE/.con"), TEXT("COM0/COM10/CONSOLE/.con") },
		{ TEXT(""), TEXT("") },
		{ TEXT("/"), TEXT("") },
		{ TEXT("./"), TEXT("") },
		{ TEXT("/etc/passwd"), TEXT("") },
		{ TEXT("\\\\server\\share\\x.txt"), TEXT("") },
		{ TEXT("a/../b"), TEXT("") },
		{ TEXT("x/.."), TEXT("") },
		{ TEXT("..\\..\\evil.txt"), TEXT("") },
		{ TEXT("name./x.txt"), TEXT("") },
		{ TEXT("x/name "), TEXT("") },
		{ TEXT("..."), TEXT("") },
		{ TEXT("con"), TEXT("") },
		{ TEXT("CON.txt"), TEXT("") },
		{ TEXT("sub/aux"), TEXT("") },
		{ TEXT("Lpt9.tar.gz"), TEXT("") },
		{ TEXT("C:/evil.txt"), TEXT("") },
		{ TEXT("a:b.txt"), TEXT("") },
		{ TEXT("file.txt:stream"), TEXT("") },
		{ TEXT("what?.txt"), TEXT("") },
		{ TEXT("a*b|c<d>e\"f"), TEXT("") },
		{ TEXT("tab\there.txt"), TEXT("") },
	};
	for (const FCase& Case : Cases)
	{
		TestExactText(*this, FString::Printf(TEXT("path \"%s\""), Case.Path), FVelumoArchiveExtractor::SanitizeEntryPath(Case.Path), Case.Expected);
	}

	// A name of 255 characters is the longest NTFS takes; a path of 1,024 the longest an entry may have.
	const FString LongestName = FString::ChrN(255, TEXT('n'));
	TestEqual(TEXT("255-character name"), FVelumoArchiveExtractor::SanitizeEntryPath(LongestName), LongestName);
	TestEqual(TEXT("256-character name"), FVelumoArchiveExtractor::SanitizeEntryPath(LongestName + TEXT("n")), FString());
	const FString LongestPath = FString::Join(TArray<FString>{ LongestName, LongestName, LongestName, FString::ChrN(254, TEXT('p')), TEXT("p") }, TEXT("/"));
	TestEqual(TEXT("1,024-character path"), FVelumoArchiveExtractor::SanitizeEntryPath(LongestPath), LongestPath);
	TestEqual(TEXT("1,025-character path"), FVelumoArchiveExtractor::SanitizeEntryPath(LongestPath + TEXT("p")), FString());
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoFolderItselfTest, "Velumo.Archive.FolderItself",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoFolderItselfTest::RunTest(const FString&)
{
	// Archives made from a folder's contents ("tar -cf pack.tar -C pack .") name the folder itself first, as "./":
	// GNU tar, compressed every way, pax, and bsdtar's tar, zip and 7-Zip (7-Zip's "./" comes last). The entry makes
	// nothing, and the rest extracts. Other spellings that fold to the folder itself pass as well.
	struct FCase
	{
		const TCHAR* Fixture;
		const TCHAR* File;
	};
	// The pax archive's name is past ustar's 100 characters, so it travels in an extended header.
	FString PaxFile = TEXT("Content/Props/");
	for (int32 Repeat = 0; Repeat < 10; ++Repeat)
	{
		PaxFile += TEXT("long-name-");
	}
	PaxFile += TEXT("readme.txt");
	const FCase Cases[] =
	{
		{ TEXT("folder-gnu.tar"), TEXT("Content/Props/readme.txt") },
		{ TEXT("folder-gnu.tgz"), TEXT("Content/Props/readme.txt") },
		{ TEXT("folder-gnu.tar.bz2"), TEXT("Content/Props/readme.txt") },
		{ TEXT("folder-gnu.tar.xz"), TEXT("Content/Props/readme.txt") },
		{ TEXT("folder-gnu.tar.lzma"), TEXT("Content/Props/readme.txt") },
		{ TEXT("folder-pax.tar"), *PaxFile },
		{ TEXT("folder-bsdtar.tar"), TEXT("Content/Props/readme.txt") },
		{ TEXT("folder-bsdtar.zip"), TEXT("Content/Props/readme.txt") },
		{ TEXT("folder-bsdtar.7z"), TEXT("Content/Props/readme.txt") },
		{ TEXT("folder-spellings.tar"), TEXT("Content/ok.txt") },
	};
	for (const FCase& Case : Cases)
	{
		const FVelumoExtractorTestStage Fixture;
		const FVelumoExtractResult Result = ExtractFixture(Case.Fixture, Fixture.Stage, 0);
		TestEqual(FString::Printf(TEXT("%s: extracts (%s)"), Case.Fixture, *Result.Message), Result.Status, EVelumoExtractStatus::Ok);
		TestEqual(FString::Printf(TEXT("%s: one file"), Case.Fixture), Result.FileCount, 1);
		TestTrue(FString::Printf(TEXT("%s: file in place"), Case.Fixture), IFileManager::Get().FileExists(*FPaths::Combine(Fixture.Stage, Case.File)));
		TestTrue(FString::Printf(TEXT("%s: the content root is the stage"), Case.Fixture), FPaths::IsSamePath(Result.RootDir, Fixture.Stage));
	}

	// Only a folder entry is passed over: a file named "." still names no file it could be written to.
	ExpectRefused(*this, TEXT("file-dot.tar"), EVelumoExtractStatus::UnsafePath);
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDeviceNamesTest, "Velumo.Archive.DeviceNames",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDeviceNamesTest::RunTest(const FString&)
{
	struct FCase
	{
		const TCHAR* Name;
		bool bDevice;
	};
	const FCase Cases[] =
	{
		{ TEXT("CON .txt"), true },
		{ TEXT("nul .png"), true },
		{ TEXT("aux  . .txt"), true },
		{ TEXT("COM\u00B9.txt"), true },
		{ TEXT("com\u00B2"), true },
		{ TEXT("LPT\u00B3.bin"), true },
		{ TEXT("CONIN$"), true },
		{ TEXT("conout$.log"), true },
		{ TEXT("Lpt9.tar.gz"), true },
		{ TEXT("COM\u2074.txt"), false },
		{ TEXT("COM0.txt"), false },
		{ TEXT("CONIN"), false },
		{ TEXT("CONSOLE.txt"), false },
		{ TEXT("CON_x.txt"), false },
		{ TEXT("x CON.txt"), false },
	};
	for (const FCase& Case : Cases)
	{
		const FString InFolder = FString(TEXT("Content/")) + Case.Name;
		TestEqual(FString::Printf(TEXT("\"%s\" in a path"), Case.Name), FVelumoArchiveExtractor::SanitizeEntryPath(InFolder).IsEmpty(), Case.bDevice);
		TestEqual(FString::Printf(TEXT("\"%s\" as a package name"), Case.Name), FVelumoPathRules::IsSafeSegment(Case.Name), !Case.bDevice);
	}
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDeepPathsTest, "Velumo.Archive.DeepPaths",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDeepPathsTest::RunTest(const FString&)
{
	// One folder entry of 20,000 characters in 163 bytes: refused before any folder is made.
	ExpectRefused(*this, TEXT("deep-path.tgz"), EVelumoExtractStatus::UnsafePath);
	{
		// 300 nested folders and a file in the deepest: real, if odd, and well inside the limit.
		const FVelumoExtractorTestStage Fixture;
		const FVelumoExtractResult Result = ExtractFixture(TEXT("deep-ok.tgz"), Fixture.Stage, 0);
		TestEqual(FString::Printf(TEXT("deep but allowed: ok (%s)"), *Result.Message), Result.Status, EVelumoExtractStatus::Ok);
		TArray<FString> Files;
		IFileManager::Get().FindFilesRecursive(Files, *Fixture.Stage, TEXT("deep.txt"), true, false);
		TestEqual(TEXT("deep but allowed: the file is written"), Files.Num(), 1);
	}
	{
		// The same entries into a destination whose own path leaves them too little room.
		const FVelumoExtractorTestStage Fixture;
		const FString Destination = FPaths::Combine(Fixture.Root, FString::ChrN(250, TEXT('x')), FString::ChrN(250, TEXT('y')), TEXT("stage"));
		const FVelumoExtractResult Result = ExtractFixture(TEXT("deep-ok.tgz"), Destination, 0);
		TestEqual(TEXT("deep under a long destination: refused"), Result.Status, EVelumoExtractStatus::UnsafePath);
		TestFalse(TEXT("deep under a long destination: removed"), IFileManager::Get().DirectoryExists(*Destination));
	}
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoShortDataTest, "Velumo.Archive.ShortData",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoShortDataTest::RunTest(const FString&)
{
	struct FCase
	{
		const TCHAR* Label;
		TArray<int32> Parts;
	};
	// libarchive ends the data quietly where a volume set stops, and finds no entry when it starts late.
	const FCase Cases[] =
	{
		{ TEXT("first volume alone"), { 1 } },
		{ TEXT("first three volumes"), { 1, 2, 3 } },
		{ TEXT("volumes in reverse order"), { 8, 7, 6, 5, 4, 3, 2, 1 } },
	};
	for (const FCase& Case : Cases)
	{
		TArray<FString> Volumes;
		for (const int32 Part : Case.Parts)
		{
			Volumes.Add(GetFixtureArchivePath(FString::Printf(TEXT("rar5-multi.part0%d.rar"), Part)));
		}
		const FVelumoArchiveListing Listing = FVelumoArchiveExtractor::ListEntries(Volumes);
		TestEqual(FString::Printf(TEXT("%s: listing reports damage (%s)"), Case.Label, *Listing.Message), Listing.Status, EVelumoArchiveStatus::Corrupt);

		const FVelumoExtractorTestStage Fixture;
		const FVelumoExtractResult Result = FVelumoArchiveExtractor::Extract(Volumes, Fixture.Stage, 0);
		TestEqual(FString::Printf(TEXT("%s: extraction fails (%s)"), Case.Label, *Result.Message), Result.Status, EVelumoExtractStatus::ReadFailed);
		TestEqual(FString::Printf(TEXT("%s: as damage"), Case.Label), Result.ArchiveStatus, EVelumoArchiveStatus::Corrupt);
		TestFalse(FString::Printf(TEXT("%s: says what is wrong"), Case.Label), Result.Message.IsEmpty());
		TestFalse(FString::Printf(TEXT("%s: partial stage removed"), Case.Label), IFileManager::Get().DirectoryExists(*Fixture.Stage));
	}
	{
		// A sparse file of 1 MiB whose only data is its first 4 KiB: the trailing hole is part of the file.
		const FVelumoExtractorTestStage Fixture;
		const FVelumoExtractResult Result = ExtractFixture(TEXT("sparse.tar"), Fixture.Stage, 0);
		TestEqual(FString::Printf(TEXT("sparse: ok (%s)"), *Result.Message), Result.Status, EVelumoExtractStatus::Ok);
		TestEqual(TEXT("sparse: whole size written"), IFileManager::Get().FileSize(*FPaths::Combine(Fixture.Stage, TEXT("Content/sparse.bin"))),
			int64(1048576));
		TestEqual(TEXT("sparse: holes counted"), Result.TotalBytes, int64(1048576));
	}
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoNothingEscapesTest, "Velumo.Archive.NothingEscapes",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoNothingEscapesTest::RunTest(const FString&)
{
	// Every hostile fixture into a folder of its own under one root; afterwards nothing may exist anywhere
	// under the root, nor at the places the hostile entries aim for.
	const FRefusalCase Cases[] =
	{
		{ TEXT("evil-dotdot.zip"), EVelumoExtractStatus::UnsafePath },
		{ TEXT("evil-absolute.zip"), EVelumoExtractStatus::UnsafePath },
		{ TEXT("evil-backslash.zip"), EVelumoExtractStatus::UnsafePath },
		{ TEXT("evil-device.zip"), EVelumoExtractStatus::UnsafePath },
		{ TEXT("evil-colon.zip"), EVelumoExtractStatus::UnsafePath },
		{ TEXT("evil-fifo.tar"), EVelumoExtractStatus::UnsafePath },
		{ TEXT("evil-symlink.tgz"), EVelumoExtractStatus::LinkEntry },
		{ TEXT("evil-symlink.zip"), EVelumoExtractStatus::LinkEntry },
		{ TEXT("evil-hardlink.tar"), EVelumoExtractStatus::LinkEntry },
		{ TEXT("evil-clash.tar"), EVelumoExtractStatus::WriteFailed },
		{ TEXT("bomb.zip"), EVelumoExtractStatus::TooLarge },
		{ TEXT("deep-path.tgz"), EVelumoExtractStatus::UnsafePath },
	};
	const FVelumoExtractorTestStage Fixture;
	for (const FRefusalCase& Case : Cases)
	{
		const FString Destination = FPaths::Combine(Fixture.Root, FPaths::GetBaseFilename(Case.Fixture), TEXT("work"));
		const FVelumoExtractResult Result = ExtractFixture(Case.Fixture, Destination, OneMiB);
		TestEqual(FString::Printf(TEXT("%s: refused (%s)"), Case.Fixture, *Result.Message), Result.Status, Case.Status);
		TestFalse(FString::Printf(TEXT("%s: work folder removed"), Case.Fixture), IFileManager::Get().DirectoryExists(*Destination));
	}

	TArray<FString> Left;
	IFileManager::Get().FindFilesRecursive(Left, *Fixture.Root, TEXT("*"), true, false);
	TestEqual(FString::Printf(TEXT("no file under the root (%s)"), *FString::Join(Left, TEXT(", "))), Left.Num(), 0);

	const FString Targets[] = { TEXT("dotdot"), TEXT("absolute"), TEXT("backslash"), TEXT("colon"), TEXT("symlink"), TEXT("zip-symlink") };
	const FString Places[] = { FPaths::GetPath(Fixture.Root), FPaths::GetPath(FPaths::GetPath(Fixture.Root)), TEXT("/tmp") };
	for (const FString& Target : Targets)
	{
		for (const FString& Place : Places)
		{
			const FString Probe = FPaths::Combine(Place, FString::Printf(TEXT("velumo-escape-%s.txt"), *Target));
			TestFalse(FString::Printf(TEXT("nothing at %s"), *Probe), IFileManager::Get().FileExists(*Probe));
		}
	}
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDamagedArchiveTest, "Velumo.Archive.Damaged",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDamagedArchiveTest::RunTest(const FString&)
{
	struct FCase
	{
		const TCHAR* Fixture;
		EVelumoArchiveStatus Status;
	};
	const FCase Cases[] =
	{
		{ TEXT("truncated.tgz"), EVelumoArchiveStatus::Corrupt },
		{ TEXT("damaged.7z"), EVelumoArchiveStatus::Corrupt },
		// No format recognises it: the classification must not ask libarchive about encryption here.
		{ TEXT("not-an-archive.png"), EVelumoArchiveStatus::Unrecognized },
		{ TEXT("nope.7z"), EVelumoArchiveStatus::Missing },
		// Plain headers, encrypted file data: libarchive 3.6 neither marks the entry nor fails on its data.
		{ TEXT("rar5-data-encrypted.rar"), EVelumoArchiveStatus::Encrypted },
		// A central directory encrypted with the data: libarchive reads the zip as a stream and stops at the masked
		// local header, which says so.
		{ TEXT("zip-central-encrypted.zip"), EVelumoArchiveStatus::Encrypted },
	};
	for (const FCase& Case : Cases)
	{
		const FVelumoArchiveListing Listing = FVelumoArchiveExtractor::ListEntries({ GetFixtureArchivePath(Case.Fixture) });
		TestEqual(FString::Printf(TEXT("%s: listing reports it (%s)"), Case.Fixture, *Listing.Message), Listing.Status, Case.Status);
		TestEqual(FString::Printf(TEXT("%s: a failed listing has no entries"), Case.Fixture), Listing.Entries.Num(), 0);

		const FVelumoExtractorTestStage Fixture;
		const FVelumoExtractResult Result = ExtractFixture(Case.Fixture, Fixture.Stage, 0);
		TestEqual(FString::Printf(TEXT("%s: extraction cannot read it (%s)"), Case.Fixture, *Result.Message), Result.Status,
			EVelumoExtractStatus::ReadFailed);
		TestEqual(FString::Printf(TEXT("%s: and says why"), Case.Fixture), Result.ArchiveStatus, Case.Status);
		TestFalse(FString::Printf(TEXT("%s: partial stage removed"), Case.Fixture), IFileManager::Get().DirectoryExists(*Fixture.Stage));
	}

	TestEqual(TEXT("no volume at all is missing, never standard input"), FVelumoArchiveExtractor::ListEntries({}).Status,
		EVelumoArchiveStatus::Missing);
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoExtractorEdgesTest, "Velumo.Archive.Edges",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoExtractorEdgesTest::RunTest(const FString&)
{
	{
		// A package that is one file which is no archive stays as it is.
		const FVelumoExtractorTestStage Fixture;
		const FVelumoExtractResult Result = ExtractFixture(TEXT("single-png.zip"), Fixture.Stage, 0);
		TestEqual(FString::Printf(TEXT("single png: ok (%s)"), *Result.Message), Result.Status, EVelumoExtractStatus::Ok);
		TestEqual(TEXT("single png: one file"), Result.FileCount, 1);
		TestTrue(TEXT("single png: the stage is the root"), FPaths::IsSamePath(Result.RootDir, Fixture.Stage));
		TestTrue(TEXT("single png: left in place"), IFileManager::Get().FileExists(*FPaths::Combine(Fixture.Stage, TEXT("preview.png"))));
	}
	{
		// 32 MiB exactly is the limit for a basis of 1 MiB, and a total of exactly the limit is allowed.
		const FVelumoExtractorTestStage Fixture;
		const FVelumoExtractResult Result = ExtractFixture(TEXT("limit-exact.zip"), Fixture.Stage, OneMiB);
		TestEqual(FString::Printf(TEXT("exact limit: accepted (%s)"), *Result.Message), Result.Status, EVelumoExtractStatus::Ok);
		TestEqual(TEXT("exact limit: every byte counted"), Result.TotalBytes, int64(33554432));
		TestEqual(TEXT("exact limit: every byte written"), IFileManager::Get().FileSize(*FPaths::Combine(Fixture.Stage, TEXT("Content/exact.bin"))),
			int64(33554432));
	}
	{
		const FVelumoExtractorTestStage Fixture;
		const FString Marker = FPaths::Combine(Fixture.Stage, TEXT("mine.txt"));
		FFileHelper::SaveStringToFile(TEXT("mine"), *Marker);
		const FVelumoExtractResult Result = ExtractFixture(TEXT("zip.zip"), Fixture.Stage, 0);
		TestEqual(TEXT("existing destination: refused"), Result.Status, EVelumoExtractStatus::WriteFailed);
		TestEqual(TEXT("existing destination: named"), Result.Message, FString(TEXT("destination already exists")));
		TestTrue(TEXT("existing destination: left as it was"), IFileManager::Get().FileExists(*Marker));
		TestFalse(TEXT("existing destination: nothing added"),
			IFileManager::Get().DirectoryExists(*FPaths::Combine(Fixture.Stage, TEXT("Content"))));
	}
	{
		// The inner archive is RAR 5 with folder entries, whose data must not be asked for.
		const FVelumoExtractorTestStage Fixture;
		const FVelumoExtractResult Result = ExtractFixture(TEXT("nested-rar5.zip"), Fixture.Stage, 0);
		TestEqual(FString::Printf(TEXT("nested RAR 5 with folders: ok (%s)"), *Result.Message), Result.Status, EVelumoExtractStatus::Ok);
		TestTrue(TEXT("nested RAR 5 with folders: opened"),
			IFileManager::Get().FileExists(*FPaths::Combine(Fixture.Stage, TEXT("Content/Props/readme.txt"))));
		TestFalse(TEXT("nested RAR 5 with folders: the inner archive is gone"),
			IFileManager::Get().FileExists(*FPaths::Combine(Fixture.Stage, TEXT("pack.rar"))));
	}
	{
		// 0xFF starts no GBK character: the name stays refused, and the message says which entry and why.
		const FVelumoExtractorTestStage Fixture;
		const FVelumoExtractResult Result = ExtractFixture(TEXT("zip-bad-name.zip"), Fixture.Stage, 0);
		TestEqual(TEXT("unreadable name: refused"), Result.Status, EVelumoExtractStatus::UnsafePath);
		TestTrue(FString::Printf(TEXT("unreadable name: bytes shown (%s)"), *Result.Message),
			Result.Message.Contains(TEXT("\"bad\\xFF\\xFE.txt\""), ESearchCase::CaseSensitive));
		TestTrue(FString::Printf(TEXT("unreadable name: reason given (%s)"), *Result.Message), Result.Message.Contains(TEXT("CP936")));
	}
#if PLATFORM_LINUX
	{
		// The description reads the entries before the unreadable name once more, through a second reader: the
		// archive is never open in two at once (whatever the first made libarchive allocate would be held twice).
		const FString Path = GetFixtureArchivePath(TEXT("zip-bad-name-second.zip"));
		const FTCHARToUTF8 Wanted(*FPaths::ConvertRelativePathToFull(Path));
		auto CountOpen = [&Wanted]()
		{
			int32 Count = 0;
			DIR* Folder = opendir("/proc/self/fd");
			for (dirent* Item = Folder != nullptr ? readdir(Folder) : nullptr; Item != nullptr; Item = readdir(Folder))
			{
				char Target[4096];
				const ssize_t Length = readlinkat(dirfd(Folder), Item->d_name, Target, sizeof(Target) - 1);
				Count += Length == Wanted.Length() && FCStringAnsi::Strncmp(Target, Wanted.Get(), Length) == 0 ? 1 : 0;
			}
			if (Folder != nullptr)
			{
				closedir(Folder);
			}
			return Count;
		};
		FVelumoArchiveReader Reader({ Path });
		int32 Read = 0;
		while (Reader.NextEntry() == EVelumoArchiveNext::Entry && !Reader.GetEntryPath().IsEmpty())
		{
			Reader.SkipData([](int64) { return true; });
			++Read;
		}
		TestEqual(TEXT("second unreadable name: one entry before it"), Read, 1);
		int32 MostOpen = 0;
		int32 Pieces = 0;
		const FString Description = Reader.DescribeUnreadableName([&CountOpen, &MostOpen, &Pieces](int64)
		{
			MostOpen = FMath::Max(MostOpen, CountOpen());
			++Pieces;
			return true;
		});
		TestTrue(TEXT("second unreadable name: the first entry is read again"), Pieces > 0);
		TestEqual(TEXT("second unreadable name: the archive is open once at a time"), MostOpen, 1);
		TestTrue(FString::Printf(TEXT("second unreadable name: described (%s)"), *Description),
			Description.Contains(TEXT("entry 2, name bytes \"bad\\xFF\\xFE.txt\""), ESearchCase::CaseSensitive));
	}
#endif
	{
		// An empty zip (the end record alone, as Python's zipfile and bsdtar write it) reads as an empty tar does.
		const FVelumoExtractorTestStage TarFixture;
		const FVelumoExtractorTestStage ZipFixture;
		const FVelumoExtractResult Tar = ExtractFixture(TEXT("tar-empty.tar"), TarFixture.Stage, 0);
		const FVelumoExtractResult Zip = ExtractFixture(TEXT("zip-empty.zip"), ZipFixture.Stage, 0);
		TestEqual(FString::Printf(TEXT("empty zip: extracted as an empty tar (%s / %s)"), *Zip.Message, *Tar.Message), Zip.Status, Tar.Status);
		TestEqual(TEXT("empty zip: read as an empty tar"), Zip.ArchiveStatus, Tar.ArchiveStatus);
		TestEqual(TEXT("empty zip: no file, as an empty tar"), Zip.FileCount, Tar.FileCount);
		const FVelumoArchiveListing TarListing = FVelumoArchiveExtractor::ListEntries({ GetFixtureArchivePath(TEXT("tar-empty.tar")) });
		const FVelumoArchiveListing ZipListing = FVelumoArchiveExtractor::ListEntries({ GetFixtureArchivePath(TEXT("zip-empty.zip")) });
		TestEqual(FString::Printf(TEXT("empty zip: listed as an empty tar (%s)"), *ZipListing.Message), ZipListing.Status, TarListing.Status);
		TestEqual(TEXT("empty zip: no entry, as an empty tar"), ZipListing.Entries.Num(), TarListing.Entries.Num());
	}
	{
		const FVelumoExtractorTestStage Fixture;
		const FString Missing = GetFixtureArchivePath(TEXT("nope.7z"));
		const FVelumoExtractResult Result = FVelumoArchiveExtractor::Extract({ GetFixtureArchivePath(TEXT("zip.zip")), Missing }, Fixture.Stage, 0);
		TestEqual(TEXT("missing volume: not read"), Result.ArchiveStatus, EVelumoArchiveStatus::Missing);
		TestEqual(TEXT("missing volume: named"), Result.Message, Missing);
		TestFalse(TEXT("missing volume: no stage made"), IFileManager::Get().DirectoryExists(*Fixture.Stage));
	}
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoExtractorLimitsTest, "Velumo.Archive.Limits",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoExtractorLimitsTest::RunTest(const FString&)
{
	// 10,000 entries in 22 KB, over the 8,192 entries allowed at the 32 MiB floor; LZMA coders that ask for 2.47
	// and 4 GiB dictionaries, also from inside a 7-Zip header that LZMA (as 7-Zip writes it) or LZMA2 (as py7zr
	// writes it) compresses, and behind an archive properties record or pack stream checksums in a plain header.
	// Each is refused before the work or the memory is spent.
	const TCHAR* const HugeDictionaries[] =
	{
		TEXT("zip-lzma-huge-dict.zip"),
		TEXT("7z-lzma2-huge-dict.7z"),
		TEXT("7z-header-lzma-huge-dict.7z"),
		TEXT("7z-header-lzma2-huge-dict.7z"),
		TEXT("7z-properties-huge-dict.7z"),
		TEXT("7z-pack-crc-huge-dict.7z"),
	};
	ExpectRefused(*this, TEXT("many-entries.tgz"), EVelumoExtractStatus::TooLarge);
	// 1,000 empty files 400 folders deep: every folder made counts like an entry, also where the chains differ
	// only in letter case (apart on this disk, whatever the names' case-blind comparison says). 2,100 folder
	// entries: within the entries allowed, past the folders. And a folder entry declaring 1 GiB of data: it
	// counts against the byte limit although nothing is written.
	for (const TCHAR* Name : { TEXT("deep-folders.tgz"), TEXT("deep-folders-case.tgz"), TEXT("many-folders.tgz"), TEXT("folder-data.tar.bz2") })
	{
		ExpectRefused(*this, Name, EVelumoExtractStatus::TooLarge);
	}
	{
		// 5 such files make 2,000 folders, inside the 2,048 allowed.
		const FVelumoExtractorTestStage Fixture;
		const FVelumoExtractResult Result = ExtractFixture(TEXT("deep-folders-allowed.tgz"), Fixture.Stage, OneMiB);
		TestEqual(FString::Printf(TEXT("deep folders within the limit: ok (%s)"), *Result.Message), Result.Status, EVelumoExtractStatus::Ok);
		TestEqual(TEXT("deep folders within the limit: every file written"), Result.FileCount, 5);
	}
	for (const TCHAR* Name : HugeDictionaries)
	{
		ExpectRefused(*this, Name, EVelumoExtractStatus::TooLarge);
	}
	for (const TCHAR* Name : HugeDictionaries)
	{
		const FVelumoArchiveListing Listing = FVelumoArchiveExtractor::ListEntries({ GetFixtureArchivePath(Name) });
		TestEqual(FString::Printf(TEXT("%s: listing refuses it (%s)"), Name, *Listing.Message), Listing.Status, EVelumoArchiveStatus::Corrupt);
		TestTrue(FString::Printf(TEXT("%s: the dictionary is named"), Name), Listing.Message.Contains(TEXT("dictionary")));
	}
	{
		// An 8 MiB dictionary is an ordinary one.
		const FVelumoExtractorTestStage Fixture;
		const FVelumoExtractResult Result = ExtractFixture(TEXT("zip-lzma.zip"), Fixture.Stage, 0);
		TestEqual(FString::Printf(TEXT("LZMA zip: ok (%s)"), *Result.Message), Result.Status, EVelumoExtractStatus::Ok);
		TestEqual(TEXT("LZMA zip: decoded"), IFileManager::Get().FileSize(*FPaths::Combine(Fixture.Stage, TEXT("Content/readme.txt"))), int64(28));
	}
	for (const TCHAR* Name : { TEXT("7z-header-bzip2-huge-dict.7z"), TEXT("7z-header-damaged.7z") })
	{
		// A compressed header that cannot be decoded here would hide its coders (the bzip2-packed one, a coding no
		// common writer uses for headers, holds the 4 GiB coder): refused as damaged before libarchive decodes it.
		const FVelumoExtractorTestStage Fixture;
		const FVelumoExtractResult Result = ExtractFixture(Name, Fixture.Stage, 0);
		TestEqual(FString::Printf(TEXT("%s: refused (%s)"), Name, *Result.Message), Result.Status, EVelumoExtractStatus::ReadFailed);
		TestEqual(FString::Printf(TEXT("%s: as damaged"), Name), Result.ArchiveStatus, EVelumoArchiveStatus::Corrupt);
		TestTrue(FString::Printf(TEXT("%s: the header is named"), Name), Result.Message.Contains(TEXT("7-Zip header")));
		TestFalse(FString::Printf(TEXT("%s: no stage left"), Name), IFileManager::Get().DirectoryExists(*Fixture.Stage));
	}
	{
		// An ordinary header that LZMA2 compresses is decoded and let through (7-Zip's own LZMA headers are in
		// every other 7-Zip fixture).
		const FVelumoExtractorTestStage Fixture;
		const FVelumoExtractResult Result = ExtractFixture(TEXT("7z-header-lzma2.7z"), Fixture.Stage, 0);
		TestEqual(FString::Printf(TEXT("LZMA2 header: ok (%s)"), *Result.Message), Result.Status, EVelumoExtractStatus::Ok);
		TestEqual(TEXT("LZMA2 header: decoded"), IFileManager::Get().FileSize(*FPaths::Combine(Fixture.Stage, TEXT("Content/Props/readme.txt"))), int64(28));
	}
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoExtractorDecoderMemoryTest, "Velumo.Archive.DecoderMemory",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoExtractorDecoderMemoryTest::RunTest(const FString&)
{
	// Each declares gigabytes of decoder memory where libarchive reads it: a zip's local header (behind 4 KiB, under
	// a central record that says Stored, without a central directory, alone or inside a zip), the second block of an
	// XZ entry or of a tar.xz, a 7-Zip behind a program stub, split into volumes, with its header said to run past
	// the end, a PPMd model, a BCJ2 call stream decoded whole into memory. Each is refused before libarchive decodes
	// it, by Extract and by ListEntries; so is a stream that no check reaches before it would be decoded (7-Zip or xz
	// inside gzip), and an lzma stream with a dictionary outside the presets.
	struct FCase
	{
		TArray<const TCHAR*> Volumes;
		EVelumoExtractStatus Status;
		/** The nested archive is opened by Extract only: a listing shows the zip that holds it. */
		bool bListingRefused = true;
		/** When set, both messages name it: the check refused the archive before libarchive read a byte of it. */
		const TCHAR* Named = nullptr;
	};
	const FCase Cases[] =
	{
		{ { TEXT("zip-lzma-stream.zip") }, EVelumoExtractStatus::TooLarge },
		{ { TEXT("nested-zip-lzma-stream.zip") }, EVelumoExtractStatus::TooLarge, false },
		{ { TEXT("zip-lzma-prefixed.zip") }, EVelumoExtractStatus::TooLarge },
		{ { TEXT("zip-lzma-central-stored.zip") }, EVelumoExtractStatus::TooLarge },
		{ { TEXT("zip-xz-second-block.zip") }, EVelumoExtractStatus::TooLarge },
		{ { TEXT("tar-xz-huge-dict.tar.xz") }, EVelumoExtractStatus::TooLarge },
		{ { TEXT("tar-xz-second-block.tar.xz") }, EVelumoExtractStatus::TooLarge },
		{ { TEXT("tar-xz-in-gzip.tar.xz.gz") }, EVelumoExtractStatus::ReadFailed },
		{ { TEXT("tar-lzma-huge-dict.tar.lzma") }, EVelumoExtractStatus::ReadFailed },
		{ { TEXT("7z-stub-huge-dict.exe") }, EVelumoExtractStatus::ReadFailed },
		{ { TEXT("7z-split-huge-dict.7z.001"), TEXT("7z-split-huge-dict.7z.002") }, EVelumoExtractStatus::TooLarge },
		{ { TEXT("7z-in-gzip.7z.gz") }, EVelumoExtractStatus::ReadFailed },
		{ { TEXT("7z-header-past-end.7z") }, EVelumoExtractStatus::ReadFailed },
		{ { TEXT("7z-ppmd-huge-model.7z") }, EVelumoExtractStatus::TooLarge },
		{ { TEXT("7z-bcj2-huge-call-stream.7z") }, EVelumoExtractStatus::TooLarge },
		// 7-Zip fields that libarchive reads otherwise than a look at their bytes: coder ids with a leading zero or
		// longer than its number (LZMA, also in a header LZMA packs, LZMA2, BCJ2), PPMd with six properties bytes
		// (it takes five or more), BCJ2 with three inputs, BCJ2 whose bind pairs name other outputs than the ones it
		// sizes its buffers by. Counts it allocates for before it reads what they count: 10,000,000 files,
		// 60,000,000 pack streams, and a folder of 160,000 coders (it reads 4 at most); 10,000,000 folders behind a
		// pack position whose sum with the pack sizes wraps in 64 bits to below the header, as libarchive adds them.
		{ { TEXT("7z-lzma-id-zero.7z") }, EVelumoExtractStatus::ReadFailed, true, TEXT("coder id") },
		{ { TEXT("7z-lzma-id-zero-packed-header.7z") }, EVelumoExtractStatus::ReadFailed, true, TEXT("coder id") },
		{ { TEXT("7z-lzma-id-long.7z") }, EVelumoExtractStatus::ReadFailed, true, TEXT("coder id") },
		{ { TEXT("7z-lzma2-id-zero.7z") }, EVelumoExtractStatus::ReadFailed, true, TEXT("coder id") },
		{ { TEXT("7z-bcj2-id-zero.7z") }, EVelumoExtractStatus::ReadFailed, true, TEXT("coder id") },
		{ { TEXT("7z-ppmd-six-props.7z") }, EVelumoExtractStatus::TooLarge, true, TEXT("model") },
		{ { TEXT("7z-bcj2-three-inputs.7z") }, EVelumoExtractStatus::ReadFailed, true, TEXT("streams") },
		{ { TEXT("7z-bcj2-swapped-pairs.7z") }, EVelumoExtractStatus::TooLarge, true, TEXT("dictionary or model") },
		{ { TEXT("7z-many-files.7z") }, EVelumoExtractStatus::TooLarge, true, TEXT("7-Zip header") },
		{ { TEXT("7z-many-pack-streams.7z") }, EVelumoExtractStatus::TooLarge, true, TEXT("7-Zip header") },
		{ { TEXT("7z-pack-position-wraps.7z") }, EVelumoExtractStatus::TooLarge, true, TEXT("7-Zip header") },
		{ { TEXT("7z-many-coders.7z") }, EVelumoExtractStatus::ReadFailed, true, TEXT("more than 4 coders") },
		// Zips that lead libarchive to an LZMA coder of 3.75 GiB (or an XZ block of 4 GiB) by fields read otherwise
		// than a careless reading does: a method written 0x010E or 0x015F (libarchive keeps the low byte, LZMA or XZ);
		// a central record with two zip64 fields and a zip64 end locator on another disk, each making libarchive read
		// another local header than the stored one whose data begins at the same byte (refused: no writer makes
		// them); a link flagged as encrypted, whose target libarchive decodes while it reads the header.
		{ { TEXT("zip-method-high-byte.zip") }, EVelumoExtractStatus::TooLarge },
		{ { TEXT("zip-xz-method-high-byte.zip") }, EVelumoExtractStatus::TooLarge },
		{ { TEXT("zip-zip64-twice.zip") }, EVelumoExtractStatus::ReadFailed },
		{ { TEXT("zip-locator-other-disk.zip") }, EVelumoExtractStatus::ReadFailed },
		{ { TEXT("zip-lzma-link-encrypted.zip") }, EVelumoExtractStatus::TooLarge },
	};
	for (const FCase& Case : Cases)
	{
		TArray<FString> Volumes;
		for (const TCHAR* Volume : Case.Volumes)
		{
			Volumes.Add(GetFixtureArchivePath(Volume));
		}
		const FString Name = Case.Volumes[0];
		const FVelumoExtractorTestStage Fixture;
		const FVelumoExtractResult Result = FVelumoArchiveExtractor::Extract(Volumes, Fixture.Stage, 0);
		TestEqual(FString::Printf(TEXT("%s: refused (%s)"), *Name, *Result.Message), Result.Status, Case.Status);
		TestFalse(FString::Printf(TEXT("%s: no stage left"), *Name), IFileManager::Get().DirectoryExists(*Fixture.Stage));
		const FVelumoArchiveListing Listing = FVelumoArchiveExtractor::ListEntries(Volumes);
		TestEqual(FString::Printf(TEXT("%s: listing refuses it (%s)"), *Name, *Listing.Message), Listing.Status != EVelumoArchiveStatus::Ok,
			Case.bListingRefused);
		if (Case.Named != nullptr)
		{
			TestTrue(FString::Printf(TEXT("%s: refused by the check (%s)"), *Name, *Result.Message), Result.Message.Contains(Case.Named));
			TestTrue(FString::Printf(TEXT("%s: listing refused by the check (%s)"), *Name, *Listing.Message), Listing.Message.Contains(Case.Named));
		}
	}

	{
		// 200 XZ entries whose first blocks lead into one shared chain of 200 blocks: the walks of a zip's xz entries
		// together take at most a step a byte of the file, so they are refused before the walks repeat the chain.
		const FVelumoExtractorTestStage Fixture;
		const FVelumoExtractResult Result = ExtractFixture(TEXT("zip-xz-shared-blocks.zip"), Fixture.Stage, 0);
		TestEqual(FString::Printf(TEXT("shared xz blocks: refused (%s)"), *Result.Message), Result.Status, EVelumoExtractStatus::ReadFailed);
		TestTrue(FString::Printf(TEXT("shared xz blocks: by the check (%s)"), *Result.Message), Result.Message.Contains(TEXT("same blocks")));
	}

	// What real tools write keeps extracting: a solid 7-Zip with a 64 MiB LZMA2 dictionary, PPMd at 7-Zip's
	// strongest preset (192 MiB), BCJ2 as 7-Zip writes it for programs, zips packed with LZMA, with XZ, with PPMd
	// at the largest model (256 MiB, the bound itself), with BZip2 and with Deflate, one behind a program stub, one
	// whose 20,000-byte comment makes libarchive read it as a stream, and tar.xz and tar.lzma at xz's strongest
	// preset (64 MiB).
	struct FRealCase
	{
		const TCHAR* Fixture;
		const TCHAR* File;
		int64 Size;
	};
	const FRealCase RealCases[] =
	{
		{ TEXT("7z-lzma2-64m.7z"), TEXT("Content/Props/readme.txt"), 28 },
		{ TEXT("7z-ppmd-192m.7z"), TEXT("Content/Props/readme.txt"), 28 },
		{ TEXT("7z-bcj2.7z"), TEXT("Binaries/prog.exe"), 32768 },
		{ TEXT("zip-lzma.zip"), TEXT("Content/readme.txt"), 28 },
		{ TEXT("zip-xz.zip"), TEXT("Content/readme.txt"), 28 * 64 },
		{ TEXT("zip-ppmd-256m.zip"), TEXT("Content/readme.txt"), 28 * 64 },
		{ TEXT("zip-bzip2.zip"), TEXT("Content/readme.txt"), 28 * 64 },
		{ TEXT("zip.zip"), TEXT("Content/Props/readme.txt"), 28 },
		{ TEXT("zip-prefixed.zip"), TEXT("Content/Props/readme.txt"), 28 },
		{ TEXT("zip-long-comment.zip"), TEXT("Content/readme.txt"), 28 * 64 },
		{ TEXT("tar-xz-9.tar.xz"), TEXT("Content/readme.txt"), 28 },
		{ TEXT("tar-lzma-9.tar.lzma"), TEXT("Content/readme.txt"), 28 },
	};
	for (const FRealCase& Case : RealCases)
	{
		const FVelumoExtractorTestStage Fixture;
		const FVelumoExtractResult Result = ExtractFixture(Case.Fixture, Fixture.Stage, 0);
		TestEqual(FString::Printf(TEXT("%s: extracts (%s)"), Case.Fixture, *Result.Message), Result.Status, EVelumoExtractStatus::Ok);
		TestEqual(FString::Printf(TEXT("%s: decoded"), Case.Fixture), IFileManager::Get().FileSize(*FPaths::Combine(Fixture.Stage, Case.File)), Case.Size);
	}
	{
		// A solid 7-Zip at -mx=9 in four volumes, its header packed by LZMA with sub-streams, digests, folders and an
		// empty file, as 7-Zip writes it.
		TArray<FString> Volumes;
		for (int32 Volume = 1; Volume <= 4; ++Volume)
		{
			Volumes.Add(GetFixtureArchivePath(FString::Printf(TEXT("7z-solid-volumes.7z.%03d"), Volume)));
		}
		const FVelumoExtractorTestStage Fixture;
		const FVelumoExtractResult Result = FVelumoArchiveExtractor::Extract(Volumes, Fixture.Stage, 0);
		TestEqual(FString::Printf(TEXT("solid volumes: extracts (%s)"), *Result.Message), Result.Status, EVelumoExtractStatus::Ok);
		TestEqual(TEXT("solid volumes: the last file decoded"), IFileManager::Get().FileSize(*FPaths::Combine(Fixture.Stage, TEXT("Content/Text/part39.txt"))), int64(300));
		TestEqual(TEXT("solid volumes: the empty file written"), IFileManager::Get().FileSize(*FPaths::Combine(Fixture.Stage, TEXT("Content/Empty/empty.txt"))), int64(0));
	}
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoExtractorTarHeadersTest, "Velumo.Archive.TarHeaders",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoExtractorTarHeadersTest::RunTest(const FString&)
{
	// libarchive reads the records in front of a tar entry and its sparse map whole, one allocation per sparse block,
	// before the entry is seen: a GNU 1.0 map of 20,000,000 blocks (about 1 GB of memory), one block past the bound,
	// a map with a comment line, an old GNU map of 65,545 blocks, a pax record of 300 KiB, 17 long-name records.
	// Each is refused, by Extract and by ListEntries, before libarchive reads it.
	struct FRefused
	{
		const TCHAR* Fixture;
		const TCHAR* Why;
	};
	const FRefused Refused[] =
	{
		{ TEXT("tar-sparse-map-huge.tgz"), TEXT("a sparse map of 20000000 blocks") },
		{ TEXT("tar-sparse-map-over.tgz"), TEXT("a sparse map of 65537 blocks") },
		{ TEXT("tar-sparse-map-comment.tar"), TEXT("not one number a line") },
		{ TEXT("tar-sparse-old-extended.tgz"), TEXT("a sparse map of more than 65536 blocks") },
		{ TEXT("tar-pax-huge.tgz"), TEXT("header records of more than 262144 bytes") },
		{ TEXT("tar-records-many.tgz"), TEXT("more than 16 header records") },
	};
	for (const FRefused& Case : Refused)
	{
		const FVelumoExtractorTestStage Fixture;
		const FVelumoExtractResult Result = ExtractFixture(Case.Fixture, Fixture.Stage, 0);
		TestEqual(FString::Printf(TEXT("%s: refused (%s)"), Case.Fixture, *Result.Message), Result.Status, EVelumoExtractStatus::ReadFailed);
		TestTrue(FString::Printf(TEXT("%s: says why (%s)"), Case.Fixture, *Result.Message), Result.Message.Contains(Case.Why));
		TestFalse(FString::Printf(TEXT("%s: no stage left"), Case.Fixture), IFileManager::Get().DirectoryExists(*Fixture.Stage));
		const FVelumoArchiveListing Listing = FVelumoArchiveExtractor::ListEntries({ GetFixtureArchivePath(Case.Fixture) });
		TestEqual(FString::Printf(TEXT("%s: listing refuses it (%s)"), Case.Fixture, *Listing.Message), Listing.Status, EVelumoArchiveStatus::Corrupt);
	}

	// What tar writers do keep extracting: a 1.0 sparse file with a map of two blocks, pax records for a long and a
	// non-ASCII name, GNU long names, and a sparse file as GNU tar writes it in its pax (1.0 map) and in its own
	// format (old map in the header).
	struct FKept
	{
		const TCHAR* Fixture;
		const TCHAR* File;
		int64 Size;
	};
	const FString LongPax = FString(TEXT("Content/")) + FString::ChrN(150, TEXT('p')) + TEXT("/readme.txt");
	const FString LongGnu = FString(TEXT("Content/")) + FString::ChrN(120, TEXT('n')) + TEXT(".txt");
	const FKept Kept[] =
	{
		{ TEXT("tar-sparse-map.tgz"), TEXT("Content/sparse.bin"), OneMiB },
		{ TEXT("tar-pax-names.tgz"), *LongPax, 28 },
		{ TEXT("tar-pax-names.tgz"), TEXT("Content/\u8bbe\u8ba1\u7a3f.txt"), 28 },
		{ TEXT("tar-gnu-long-names.tgz"), *LongGnu, 28 },
		{ TEXT("tar-gnu-sparse-posix.tgz"), TEXT("Content/sparse.bin"), 3 * OneMiB + 4096 },
		{ TEXT("tar-gnu-sparse-old.tgz"), TEXT("Content/sparse.bin"), 3 * OneMiB + 4096 },
	};
	for (const FKept& Case : Kept)
	{
		const FVelumoExtractorTestStage Fixture;
		const FVelumoExtractResult Result = ExtractFixture(Case.Fixture, Fixture.Stage, 0);
		TestEqual(FString::Printf(TEXT("%s: extracts (%s)"), Case.Fixture, *Result.Message), Result.Status, EVelumoExtractStatus::Ok);
		TestEqual(FString::Printf(TEXT("%s: %s written"), Case.Fixture, Case.File),
			IFileManager::Get().FileSize(*FPaths::Combine(Fixture.Stage, Case.File)), Case.Size);
	}
	TArray<uint8> Sparse;
	{
		const FVelumoExtractorTestStage Fixture;
		ExtractFixture(TEXT("tar-sparse-map.tgz"), Fixture.Stage, 0);
		FFileHelper::LoadFileToArray(Sparse, *FPaths::Combine(Fixture.Stage, TEXT("Content/sparse.bin")));
	}
	TestTrue(TEXT("tar-sparse-map.tgz: chunks where the map puts them"), Sparse.Num() == OneMiB && Sparse[0] == 'a'
		&& Sparse[4095] == 'a' && Sparse[4096] == 0 && Sparse[OneMiB - 4097] == 0 && Sparse[OneMiB - 4096] == 'b' && Sparse.Last() == 'b');
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoExtractorNestedLimitsTest, "Velumo.Archive.NestedLimits",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoExtractorNestedLimitsTest::RunTest(const FString&)
{
	// A zip whose only file is an archive declaring 2^60 bytes of sparse holes, or 256 GiB of bzip2 streams of
	// zeros, or a folder declaring 1 GiB of them, or 400,000 folders: the look into it and its extraction are held
	// to the inner archive's limits and end the extraction as too large.
	for (const TCHAR* Name : { TEXT("nested-sparse.zip"), TEXT("nested-bzip2.zip"), TEXT("nested-folder-data.zip"), TEXT("nested-deep-folders.zip") })
	{
		const FString Label(Name);
		const TSharedRef<FVelumoBackgroundExtraction, ESPMode::ThreadSafe> Run = StartExtraction(Label, 0);
		AddWaitForRun(this, Label + TEXT(": extraction ends"), Run);
		FVelumoTestSteps::AddStep([this, Label, Run]()
		{
			if (!Run->IsDone())
			{
				return;
			}
			TestEqual(FString::Printf(TEXT("%s: too large (%s)"), *Label, *Run->Result.Message), Run->Result.Status, EVelumoExtractStatus::TooLarge);
			TestFalse(Label + TEXT(": stage removed"), IFileManager::Get().DirectoryExists(*Run->Fixture.Stage));
			TestFalse(Label + TEXT(": no inner folder left"), IFileManager::Get().DirectoryExists(*(Run->Fixture.Stage + TEXT(".inner"))));
		});
	}
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoExtractorCancelTest, "Velumo.Archive.Cancel",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoExtractorCancelTest::RunTest(const FString&)
{
	{
		const FVelumoExtractorTestStage Fixture;
		const int32 Cancelled = 1;
		const FVelumoExtractResult Result = FVelumoArchiveExtractor::Extract({ GetFixtureArchivePath(TEXT("zip.zip")) }, Fixture.Stage, 0, &Cancelled);
		TestEqual(TEXT("cancelled before: extraction cancelled"), Result.Status, EVelumoExtractStatus::Cancelled);
		TestFalse(TEXT("cancelled before: stage removed"), IFileManager::Get().DirectoryExists(*Fixture.Stage));
		const FVelumoArchiveListing Listing = FVelumoArchiveExtractor::ListEntries({ GetFixtureArchivePath(TEXT("zip.zip")) }, &Cancelled);
		TestEqual(TEXT("cancelled before: listing cancelled"), Listing.Status, EVelumoArchiveStatus::Cancelled);
		TestEqual(TEXT("cancelled before: no entries"), Listing.Entries.Num(), 0);
	}

	// A zip read as a stream (its one local header, then 320 KiB of zeros, every byte scanned for another) and an xz
	// stream followed by 320 KiB of padding words: both walks look at the flag as they go and stop once it is set.
	{
		const FVelumoExtractorTestStage Fixture;
		TArray<uint8> StreamZip = { 'P', 'K', 3, 4 };
		StreamZip.AddZeroed(320 * 1024);
		TArray<uint8> PaddedXz;
		FFileHelper::LoadFileToArray(PaddedXz, *GetFixtureArchivePath(TEXT("tar-xz-9.tar.xz")));
		PaddedXz.AddZeroed(320 * 1024);
		struct FCase
		{
			const TCHAR* Name;
			const TArray<uint8>& Bytes;
		};
		const FCase Cases[] = { { TEXT("stream.zip"), StreamZip }, { TEXT("padded.tar.xz"), PaddedXz } };
		for (const FCase& Case : Cases)
		{
			const FString Path = FPaths::Combine(Fixture.Root, Case.Name);
			TestTrue(FString::Printf(TEXT("%s: written"), Case.Name), FFileHelper::SaveArrayToFile(Case.Bytes, *Path));
			const int32 NotCancelled = 0;
			const FVelumoDecoderCheck Passed = FVelumoDecoderMemory::CheckArchive({ Path }, &NotCancelled);
			TestFalse(FString::Printf(TEXT("%s: let through when not cancelled (%s%s)"), Case.Name, *Passed.Oversized, *Passed.Unreadable),
				Passed.IsRefused());
			const int32 Cancelled = 1;
			const FVelumoDecoderCheck Stopped = FVelumoDecoderMemory::CheckArchive({ Path }, &Cancelled);
			TestEqual(FString::Printf(TEXT("%s: the walk stops when cancelled"), Case.Name), Stopped.Unreadable, FString(TEXT("cancelled")));
		}
	}

	// A 7-Zip header whose one folder has 160,000 coders: its look before libarchive opens it ends at once, and with
	// it the extraction and the listing that were cancelled as they began.
	for (const bool bListing : { false, true })
	{
		const TSharedRef<FVelumoBackgroundExtraction, ESPMode::ThreadSafe> ManyCoders = bListing
			? StartListing(TEXT("7z-many-coders.7z")) : StartExtraction(TEXT("7z-many-coders.7z"), 0);
		ManyCoders->Cancel();
		const FString Label = bListing ? TEXT("many coders, listing") : TEXT("many coders, extraction");
		AddWaitForRun(this, Label + TEXT(": cancelled run ends"), ManyCoders);
		FVelumoTestSteps::AddStep([this, Label, ManyCoders, bListing]()
		{
			const bool bCancelled = bListing ? ManyCoders->Listing.Status == EVelumoArchiveStatus::Cancelled
				: ManyCoders->Result.Status == EVelumoExtractStatus::Cancelled;
			TestTrue(Label + TEXT(": cancelled"), ManyCoders->IsDone() && bCancelled);
		});
	}

	// 2^60 bytes of holes, listed without a limit, or written under one that never comes: only the flag ends them.
	const TSharedRef<FVelumoBackgroundExtraction, ESPMode::ThreadSafe> Listing = StartListing(TEXT("sparse-huge.tar"));
	Listing->Cancel();
	AddWaitForRun(this, TEXT("cancelled listing ends"), Listing);
	FVelumoTestSteps::AddStep([this, Listing]()
	{
		TestEqual(FString::Printf(TEXT("listing: cancelled (%s)"), *Listing->Listing.Message), Listing->Listing.Status, EVelumoArchiveStatus::Cancelled);
	});

	const TSharedRef<FVelumoBackgroundExtraction, ESPMode::ThreadSafe> Run = StartExtraction(TEXT("sparse-huge.tar"), int64(1) << 56);
	const FString Written = FPaths::Combine(Run->Fixture.Stage, TEXT("Content/huge.bin"));
	FVelumoTestSteps::AddWaitUntil(this, TEXT("the sparse file is being written"), [Run, Written]()
	{
		return Run->IsDone() || IFileManager::Get().FileSize(*Written) > 0;
	}, 60.0);
	FVelumoTestSteps::AddStep([Run]() { Run->Cancel(); });
	AddWaitForRun(this, TEXT("cancelled extraction ends"), Run);
	FVelumoTestSteps::AddStep([this, Run]()
	{
		TestEqual(FString::Printf(TEXT("extraction: cancelled (%s)"), *Run->Result.Message), Run->Result.Status, EVelumoExtractStatus::Cancelled);
		TestFalse(TEXT("extraction: stage removed"), IFileManager::Get().DirectoryExists(*Run->Fixture.Stage));
	});

	// A folder entry declaring 64 GiB of data, under a limit that never comes: the flag stops the reading of
	// data that nothing writes. The archive comes out of a zip first, being too large to keep as it is.
	const TSharedRef<FVelumoExtractorTestStage> Holder = MakeShared<FVelumoExtractorTestStage>();
	const FVelumoExtractResult Unpacked = ExtractFixture(TEXT("folder-data-64g.zip"), Holder->Stage, 0);
	TestEqual(FString::Printf(TEXT("folder data: the archive unpacked (%s)"), *Unpacked.Message), Unpacked.Status, EVelumoExtractStatus::Ok);
	const TSharedRef<FVelumoBackgroundExtraction, ESPMode::ThreadSafe> FolderRun =
		StartExtractionOf(FPaths::Combine(Holder->Stage, TEXT("folder-data-64g.tar.bz2")), int64(1) << 56);
	const FString Folder = FPaths::Combine(FolderRun->Fixture.Stage, TEXT("Content/Data"));
	FVelumoTestSteps::AddWaitUntil(this, TEXT("the folder with data is being read"), [FolderRun, Folder]()
	{
		return FolderRun->IsDone() || IFileManager::Get().DirectoryExists(*Folder);
	}, 60.0);
	FVelumoTestSteps::AddStep([FolderRun]() { FolderRun->Cancel(); });
	AddWaitForRun(this, TEXT("cancelled folder data ends"), FolderRun);
	FVelumoTestSteps::AddStep([this, FolderRun, Holder]()
	{
		TestEqual(FString::Printf(TEXT("folder data: cancelled (%s)"), *FolderRun->Result.Message), FolderRun->Result.Status,
			EVelumoExtractStatus::Cancelled);
		TestFalse(TEXT("folder data: stage removed"), IFileManager::Get().DirectoryExists(*FolderRun->Fixture.Stage));
	});
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoExtractorNestedCleanupTest, "Velumo.Archive.NestedCleanup",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoExtractorNestedCleanupTest::RunTest(const FString&)
{
	// The inner archive file is held open (a scanner reading what was just written) when the outer folder is
	// deleted, so the inner contents cannot take its place. Held briefly, the cleanup removes everything after
	// all; held on, the folder that stays is named.
	struct FCase
	{
		const TCHAR* Label;
		int32 RefusedDeletes;
	};
	const FCase Cases[] = { { TEXT("held briefly"), 1 }, { TEXT("held on"), -1 } };
	for (const FCase& Case : Cases)
	{
		const FVelumoExtractorTestStage Fixture;
		FVelumoExtractResult Result;
		{
			FVelumoFaultyPlatformFile Faulty(Fixture.Root);
			Faulty.FailDeletesOf(TEXT("pack.7z"), Case.RefusedDeletes);
			Result = ExtractFixture(TEXT("nested.zip"), Fixture.Stage, 0);
			TestTrue(FString::Printf(TEXT("%s: the deletion was refused"), Case.Label), Faulty.GetFailures() >= 1);
			TestEqual(FString::Printf(TEXT("%s: no inner folder left"), Case.Label),
				IFileManager::Get().DirectoryExists(*(Fixture.Stage + TEXT(".inner"))), false);
			if (Case.RefusedDeletes < 0)
			{
				TestTrue(FString::Printf(TEXT("%s: the folder left is named (%s)"), Case.Label, *Result.Message),
					Result.Message.Contains(Fixture.Stage) && IFileManager::Get().DirectoryExists(*Fixture.Stage));
			}
		}
		TestEqual(FString::Printf(TEXT("%s: fails (%s)"), Case.Label, *Result.Message), Result.Status, EVelumoExtractStatus::WriteFailed);
		if (Case.RefusedDeletes > 0)
		{
			TestFalse(FString::Printf(TEXT("%s: nothing left"), Case.Label), IFileManager::Get().DirectoryExists(*Fixture.Stage));
		}
	}
	return true;
}

#endif
