#include "Archive/VelumoArchiveExtractor.h"
#include "Tests/VelumoFakeServer.h"

#include "Misc/AutomationTest.h"

#if WITH_DEV_AUTOMATION_TESTS

namespace
{
	FVelumoArchiveListing ListFixture(const FString& Name)
	{
		return FVelumoArchiveExtractor::ListEntries({ GetFixtureArchivePath(Name) });
	}

	bool ProbeFixture(FAutomationTestBase& Test, const FString& Name, int32 MinEntries)
	{
		const FVelumoArchiveListing Listing = ListFixture(Name);
		Test.TestEqual(FString::Printf(TEXT("%s: no error (%s)"), *Name, *Listing.Message), Listing.Status, EVelumoArchiveStatus::Ok);
		Test.TestTrue(FString::Printf(TEXT("%s: has entries"), *Name), Listing.Entries.Num() >= MinEntries);
		return Listing.Status == EVelumoArchiveStatus::Ok;
	}
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoArchiveFormatsTest, "Velumo.Archive.Formats",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoArchiveFormatsTest::RunTest(const FString&)
{
	const TCHAR* const Probed[] =
	{
		TEXT("7z-lzma2.7z"), TEXT("7z-bcj-lzma2.7z"), TEXT("7z-copy.7z"), TEXT("rar4.rar"), TEXT("rar5.rar"),
		TEXT("rar5-solid.rar"), TEXT("zip.zip"), TEXT("tar.tgz"),
	};
	for (const TCHAR* Name : Probed)
	{
		ProbeFixture(*this, Name, 1);
	}

	// The format comes from the content, never from the file name.
	const FVelumoArchiveListing Reference = ListFixture(TEXT("7z-lzma2.7z"));
	for (const TCHAR* Name : { TEXT("7z-misnamed.zip"), TEXT("7z-no-extension") })
	{
		const FVelumoArchiveListing Listing = ListFixture(Name);
		TestEqualInsensitive(*FString::Printf(TEXT("%s: read as 7z"), Name), *Listing.FormatName, *Reference.FormatName);
		TestEqual(FString::Printf(TEXT("%s: same entries"), Name), Listing.Entries.Num(), Reference.Entries.Num());
	}
	TestTrue(TEXT("7z format is named"), Reference.FormatName.Contains(TEXT("7-Zip"), ESearchCase::IgnoreCase));

	const FVelumoArchiveListing Gbk = ListFixture(TEXT("zip-gbk.zip"));
	TestEqual(TEXT("zip-gbk: no error"), Gbk.Status, EVelumoArchiveStatus::Ok);
	TestTrue(TEXT("zip-gbk: one entry"), Gbk.Entries.Num() == 1);
	if (Gbk.Entries.Num() == 1)
	{
		// "设计稿.txt", written as escapes so that the source reads the same in any code page.
		TestEqualInsensitive(TEXT("zip-gbk: name decoded from GBK"), *Gbk.Entries[0].Path, TEXT("\u8bbe\u8ba1\u7a3f.txt"));
	}

	for (const TCHAR* Name : { TEXT("7z-encrypted.7z"), TEXT("rar5-encrypted.rar"), TEXT("rar5-data-encrypted.rar") })
	{
		TestEqual(FString::Printf(TEXT("%s: encrypted"), Name), ListFixture(Name).Status, EVelumoArchiveStatus::Encrypted);
	}

	// Folder entries have no data to read; asking libarchive's RAR 5 reader for it fails the listing.
	const FVelumoArchiveListing Folders = ListFixture(TEXT("rar5-folders.rar"));
	TestEqual(FString::Printf(TEXT("rar5-folders: no error (%s)"), *Folders.Message), Folders.Status, EVelumoArchiveStatus::Ok);
	TestEqual(TEXT("rar5-folders: two folders"), Folders.Entries.FilterByPredicate([](const FVelumoArchiveEntry& Entry) { return Entry.bIsDirectory; }).Num(), 2);
	TestEqual(TEXT("rar5-folders: three entries"), Folders.Entries.Num(), 3);

	TArray<FString> Volumes;
	for (int32 Part = 1; Part <= 8; ++Part)
	{
		Volumes.Add(GetFixtureArchivePath(FString::Printf(TEXT("rar5-multi.part0%d.rar"), Part)));
	}
	const FVelumoArchiveListing AllVolumes = FVelumoArchiveExtractor::ListEntries(Volumes);
	TestEqual(FString::Printf(TEXT("all volumes: no error (%s)"), *AllVolumes.Message), AllVolumes.Status, EVelumoArchiveStatus::Ok);
	// The fifth volume still exists on disk; only the list lacks it, so the gap shows while reading.
	Volumes.RemoveAt(4);
	TestEqual(TEXT("a missing volume is reported"), FVelumoArchiveExtractor::ListEntries(Volumes).Status, EVelumoArchiveStatus::Corrupt);

	TestEqual(TEXT("a file that does not exist"), ListFixture(TEXT("nope.7z")).Status, EVelumoArchiveStatus::Missing);
	return true;
}

#endif
