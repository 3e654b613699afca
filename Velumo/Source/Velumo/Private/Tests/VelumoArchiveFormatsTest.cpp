#include "Archive/VelumoArchiveExtractor.h"
#include "Archive/VelumoDecoderMemory.h"
#include "Install/VelumoInstallPlanner.h"
#include "Tests/VelumoFakeServer.h"

#include "HAL/FileManager.h"
#include "Misc/AutomationTest.h"
#include "Misc/Crc.h"
#include "Misc/FileHelper.h"
#include "Misc/Guid.h"
#include "Misc/Paths.h"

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

	/** One extraction into a fresh folder under Saved/VelumoTests, removed with the object. */
	struct FExtraction
	{
		explicit FExtraction(const FString& Name)
			: FExtraction(TArray<FString>{ Name })
		{
		}

		/** The fixtures named, first volume first, extracted as one archive. */
		explicit FExtraction(const TArray<FString>& Names)
			: Root(FPaths::ConvertRelativePathToFull(
				FPaths::Combine(FPaths::ProjectSavedDir(), TEXT("VelumoTests"), FGuid::NewGuid().ToString(EGuidFormats::Digits))))
			, Stage(FPaths::Combine(Root, TEXT("stage")))
		{
			IFileManager::Get().MakeDirectory(*Root, true);
			TArray<FString> Volumes;
			for (const FString& Name : Names)
			{
				Volumes.Add(GetFixtureArchivePath(Name));
			}
			Result = FVelumoArchiveExtractor::Extract(Volumes, Stage, 0);
		}

		~FExtraction()
		{
			IFileManager::Get().DeleteDirectory(*Root, false, true);
		}

		FExtraction(const FExtraction&) = delete;
		FExtraction& operator=(const FExtraction&) = delete;

		/** The bytes of a file written under the stage, or "(missing)". */
		FString Read(const FString& Path) const
		{
			FString Text;
			return FFileHelper::LoadFileToString(Text, *FPaths::Combine(Stage, Path)) ? Text : FString(TEXT("(missing)"));
		}

		FString Root;
		FString Stage;
		FVelumoExtractResult Result;
	};

	/** The small tree every archiver on the machine packed: names beyond ASCII (Café, Ünïcødé 日本語, 设计稿), as escapes. */
	struct FNamedFile
	{
		const TCHAR* Path;
		const TCHAR* Text;
	};
	const FNamedFile NamedTree[] =
	{
		{ TEXT("Content/Caf\u00e9/Chair.uasset"), TEXT("chair\n") },
		{ TEXT("Content/\u00dcn\u00efc\u00f8d\u00e9 \u65e5\u672c\u8a9e/Readme.txt"), TEXT("readme\nreadme\nreadme\nreadme\n") },
		{ TEXT("\u8bbe\u8ba1\u7a3f.txt"), TEXT("draft\n") },
	};

	/** Every file of the named tree under Folder of the stage, byte for byte, and nothing else written. */
	void ExpectNamedTree(FAutomationTestBase& Test, const FString& Label, const FExtraction& Extraction, const FString& Folder)
	{
		for (const FNamedFile& File : NamedTree)
		{
			const FString Path = Folder.IsEmpty() ? FString(File.Path) : Folder + TEXT("/") + File.Path;
			Test.TestTrue(FString::Printf(TEXT("%s: %s as packed"), *Label, *Path), Extraction.Read(Path).Equals(File.Text, ESearchCase::CaseSensitive));
		}
		Test.TestEqual(FString::Printf(TEXT("%s: files written"), *Label), Extraction.Result.FileCount, static_cast<int32>(UE_ARRAY_COUNT(NamedTree)));
	}

	/**
	 * The tree Chinese Windows packs with GBK names, as escapes: the GBK bytes of 石头 (CA AF CD B7) and 沙漠 (C9 B3 C4 AE)
	 * are valid UTF-8 too, those of 岩石 (D1 D2 CA AF) are not.
	 */
	const FNamedFile GbkTree[] =
	{
		{ TEXT("Content/\u77f3\u5934/Rock.uasset"), TEXT("rock\n") },
		{ TEXT("Content/\u77f3\u5934/\u5ca9\u77f3.uasset"), TEXT("stone\n") },
		{ TEXT("Content/\u6c99\u6f20/Dune.uasset"), TEXT("dune\n") },
	};

	/** The folders directly inside Folder, by name, sorted. */
	TArray<FString> FoldersIn(const FString& Folder)
	{
		TArray<FString> Names;
		IFileManager::Get().IterateDirectory(*Folder, [&Names](const TCHAR* Path, bool bIsDirectory)
		{
			if (bIsDirectory)
			{
				Names.Add(FPaths::GetCleanFilename(Path));
			}
			return true;
		});
		Names.Sort([](const FString& A, const FString& B) { return A.Compare(B, ESearchCase::CaseSensitive) < 0; });
		return Names;
	}

	/** The paths of the listing's files, sorted. */
	TArray<FString> FilesListed(const FVelumoArchiveListing& Listing)
	{
		TArray<FString> Paths;
		for (const FVelumoArchiveEntry& Entry : Listing.Entries)
		{
			if (!Entry.bIsDirectory)
			{
				Paths.Add(Entry.Path);
			}
		}
		Paths.Sort([](const FString& A, const FString& B) { return A.Compare(B, ESearchCase::CaseSensitive) < 0; });
		return Paths;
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

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoArchiveSignaturesTest, "Velumo.Archive.SignaturesWhereFormatsStart",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoArchiveSignaturesTest::RunTest(const FString&)
{
	// A tar's first bytes are its first entry's name: a folder named PK001_Rocks reads like a zip stream, one named
	// MZ_Pack like a program with the .7z it holds (past 0x27000) behind its stub. Each is a tar, and extracts.
	struct FTarCase
	{
		const TCHAR* Name;
		const TCHAR* File;
		const TCHAR* Compare;
	};
	const FTarCase Tars[] =
	{
		{ TEXT("tar-pk-first.tar"), TEXT("PK001_Rocks/Content/readme.txt"), nullptr },
		{ TEXT("tar-pk-first.tgz"), TEXT("PK001_Rocks/Content/readme.txt"), nullptr },
		{ TEXT("tar-pk-first.tar.bz2"), TEXT("PK001_Rocks/Content/readme.txt"), nullptr },
		{ TEXT("tar-pk-first.tar.xz"), TEXT("PK001_Rocks/Content/readme.txt"), nullptr },
		{ TEXT("tar-mz-first.tar"), TEXT("MZ_Pack/Content/Pack.7z"), TEXT("7z-lzma2.7z") },
		{ TEXT("tar-mz-first.tgz"), TEXT("MZ_Pack/Content/Pack.7z"), TEXT("7z-lzma2.7z") },
	};
	for (const FTarCase& Case : Tars)
	{
		const FExtraction Extraction(Case.Name);
		TestEqual(FString::Printf(TEXT("%s: extracted (%s)"), Case.Name, *Extraction.Result.Message), Extraction.Result.Status, EVelumoExtractStatus::Ok);
		TArray<uint8> Written;
		TArray<uint8> Expected;
		FFileHelper::LoadFileToArray(Written, *FPaths::Combine(Extraction.Stage, Case.File));
		if (Case.Compare != nullptr)
		{
			FFileHelper::LoadFileToArray(Expected, *GetFixtureArchivePath(Case.Compare));
		}
		else
		{
			const char Readme[] = "Props for the test package.\n";
			Expected.Append(reinterpret_cast<const uint8*>(Readme), UE_ARRAY_COUNT(Readme) - 1);
		}
		TestTrue(FString::Printf(TEXT("%s: %s as packed"), Case.Name, Case.File), Written == Expected);
		const FVelumoArchiveListing Listing = ListFixture(Case.Name);
		TestEqual(FString::Printf(TEXT("%s: listed (%s)"), Case.Name, *Listing.Message), Listing.Status, EVelumoArchiveStatus::Ok);
	}

	// A stub is a program's: a file that starts with "MZ" and no valid header after is never searched for a 7-Zip
	// archive (libarchive is not offered the format), while a program with one behind its stub stays refused.
	{
		const FExtraction NoProgram(TEXT("7z-stub-huge-dict.exe"));
		TestEqual(FString::Printf(TEXT("two letters: no archive (%s)"), *NoProgram.Result.Message), NoProgram.Result.ArchiveStatus,
			EVelumoArchiveStatus::Unrecognized);
		const FExtraction Program(TEXT("7z-stub-program.exe"));
		TestEqual(FString::Printf(TEXT("a program: refused (%s)"), *Program.Result.Message), Program.Result.Status, EVelumoExtractStatus::ReadFailed);
		TestTrue(FString::Printf(TEXT("a program: as a self-extractor (%s)"), *Program.Result.Message),
			Program.Result.Message.Contains(TEXT("self-extractor")));
	}
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoArchiveZipNamesTest, "Velumo.Archive.ZipNames",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoArchiveZipNamesTest::RunTest(const FString&)
{
	// Info-ZIP on Linux (and macOS' archiver) store UTF-8 names without the UTF-8 flag: read as UTF-8, the names land
	// on disk as packed, and the install plan names the same files.
	{
		const FExtraction Extraction(TEXT("zip-utf8-no-flag.zip"));
		TestEqual(FString::Printf(TEXT("utf8 names: extracted (%s)"), *Extraction.Result.Message), Extraction.Result.Status, EVelumoExtractStatus::Ok);
		ExpectNamedTree(*this, TEXT("utf8 names"), Extraction, TEXT("Pack"));
		const FVelumoInstallPlan Plan = FVelumoInstallPlanner::ClassifyPackage(Extraction.Result.RootDir, FPaths::Combine(Extraction.Root, TEXT("Project")));
		const TArray<FString> Assets = Plan.GetAssetFiles();
		TestTrue(TEXT("utf8 names: the plan's asset is the file on disk"), Assets.Num() == 1 && Assets[0].EndsWith(TEXT("/Content/Caf\u00e9/Chair.uasset"))
			&& IFileManager::Get().FileExists(*Assets[0]));
		const FVelumoArchiveListing Listing = ListFixture(TEXT("zip-utf8-no-flag.zip"));
		TestTrue(TEXT("utf8 names: listed as packed"), Listing.Entries.ContainsByPredicate([](const FVelumoArchiveEntry& Entry)
		{
			return Entry.Path.Equals(TEXT("Pack/Content/Caf\u00e9/Chair.uasset"), ESearchCase::CaseSensitive);
		}));
	}
	// Read in the code page, "Café" would quietly become another folder ("Caf" and U+8305) and the extraction succeed.
	{
		const FExtraction Extraction(TEXT("zip-utf8-cafe.zip"));
		TestEqual(FString::Printf(TEXT("cafe: extracted (%s)"), *Extraction.Result.Message), Extraction.Result.Status, EVelumoExtractStatus::Ok);
		TestTrue(TEXT("cafe: Café as packed"), Extraction.Read(TEXT("Pack/Content/Caf\u00e9/Chair.uasset")).Equals(TEXT("chair\n"), ESearchCase::CaseSensitive));
		TestFalse(TEXT("cafe: no folder under another name"), IFileManager::Get().DirectoryExists(*FPaths::Combine(Extraction.Stage, TEXT("Pack/Content/Caf\u8305"))));
	}
	// Zips from Chinese Windows: GBK names without the flag, "made by" FAT, as 7-Zip writes them, as Info-ZIP writes them
	// with a Unicode Path field beside each, and the first inside another zip. Read name by name, the names that are
	// valid UTF-8 too became other folders ("\u02af\u0377" for 石头) beside the right one, and the extraction succeeded.
	// A pack zipped by Info-ZIP on Linux or macOS (host Unix, UTF-8 names) to which 7-Zip on Chinese Windows added a
	// folder 石头 beside Info-ZIP's own, a file in it and a readme (host FAT, GBK names): each maker's names are read its
	// own way. Read one way for the whole archive, in the code page, Café became "Caf\u8305" and 森林, no GBK text, was
	// refused; the same inside a 7z and a .tgz, and split, where libarchive reads local headers without the directory.
	// Info-ZIP's zip64 ("zip -fz") of Café and 森林 with a comment that puts its end record beyond libarchive's search,
	// read as a stream too: its zip64 end record and locator lie between the directory and the end record, and taken
	// for the directory's last bytes they left no record found, every name read in the code page and 森林 refused.
	// Listed, extracted and planned, every name is the one packed, in one folder each.
	const FNamedFile TwoMakersTree[] =
	{
		{ TEXT("Content/Caf\u00e9/Chair.uasset"), TEXT("chair\n") },
		{ TEXT("Content/\u68ee\u6797/Tree.uasset"), TEXT("tree\n") },
		{ TEXT("Content/\u77f3\u5934/Rock.uasset"), TEXT("rock\n") },
		{ TEXT("Content/\u77f3\u5934/\u5ca9\u77f3.uasset"), TEXT("stone\n") },
		{ TEXT("\u8bf4\u660e.txt"), TEXT("readme\n") },
	};
	struct FPackedCase
	{
		const TCHAR* Label;
		TArray<FString> Volumes;
		TArrayView<const FNamedFile> Tree;
		/** The folders under Pack/Content, sorted. */
		const TCHAR* Folders;
		/** A file packed beside the tree, of 70,000 bytes from make_archives.py, and their CRC-32; null for none. */
		const TCHAR* Big;
		uint32 BigCrc;
		/** The archive is the package, not the archive nested in it, so its listing names the files. */
		bool bListed;
	};
	const TCHAR* const GbkFolders = TEXT("\u6c99\u6f20, \u77f3\u5934");
	const TCHAR* const TwoMakersFolders = TEXT("Caf\u00e9, \u68ee\u6797, \u77f3\u5934");
	const FPackedCase PackedCases[] =
	{
		{ TEXT("zip-gbk-7zip.zip"), { TEXT("zip-gbk-7zip.zip") }, GbkTree, GbkFolders, nullptr, 0, true },
		{ TEXT("zip-gbk-unicode-path.zip"), { TEXT("zip-gbk-unicode-path.zip") }, GbkTree, GbkFolders, nullptr, 0, true },
		{ TEXT("nested-zip-gbk.zip"), { TEXT("nested-zip-gbk.zip") }, GbkTree, GbkFolders, nullptr, 0, false },
		{ TEXT("zip-two-makers.zip"), { TEXT("zip-two-makers.zip") }, TwoMakersTree, TwoMakersFolders, nullptr, 0, true },
		{ TEXT("nested-7z-two-makers.7z"), { TEXT("nested-7z-two-makers.7z") }, TwoMakersTree, TwoMakersFolders, nullptr, 0, false },
		{ TEXT("nested-tgz-two-makers.tgz"), { TEXT("nested-tgz-two-makers.tgz") }, TwoMakersTree, TwoMakersFolders, nullptr, 0, false },
		{ TEXT("zip-two-makers-split"), { TEXT("zip-two-makers-split.z01"), TEXT("zip-two-makers-split.zip") }, TwoMakersTree,
			TwoMakersFolders, TEXT("Content/\u68ee\u6797/Big.uasset"), 0xCCF82A5Du, true },
		{ TEXT("zip64-comment-utf8.zip"), { TEXT("zip64-comment-utf8.zip") }, TArrayView<const FNamedFile>(TwoMakersTree, 2),
			TEXT("Caf\u00e9, \u68ee\u6797"), nullptr, 0, true },
	};
	for (const FPackedCase& Case : PackedCases)
	{
		const TCHAR* Name = Case.Label;
		const FExtraction Extraction(Case.Volumes);
		TestEqual(FString::Printf(TEXT("%s: extracted (%s)"), Name, *Extraction.Result.Message), Extraction.Result.Status, EVelumoExtractStatus::Ok);
		TArray<FString> Packed;
		for (const FNamedFile& File : Case.Tree)
		{
			TestTrue(FString::Printf(TEXT("%s: %s as packed"), Name, File.Path), Extraction.Read(FString(TEXT("Pack/")) + File.Path).Equals(File.Text, ESearchCase::CaseSensitive));
			Packed.Add(FString(TEXT("Pack/")) + File.Path);
		}
		if (Case.Big != nullptr)
		{
			TArray<uint8> Written;
			FFileHelper::LoadFileToArray(Written, *FPaths::Combine(Extraction.Stage, TEXT("Pack"), Case.Big));
			TestTrue(FString::Printf(TEXT("%s: %s as packed"), Name, Case.Big), Written.Num() == 70000 && FCrc::MemCrc32(Written.GetData(), Written.Num()) == Case.BigCrc);
			Packed.Add(FString(TEXT("Pack/")) + Case.Big);
		}
		Packed.Sort([](const FString& A, const FString& B) { return A.Compare(B, ESearchCase::CaseSensitive) < 0; });
		TestEqual(FString::Printf(TEXT("%s: files written"), Name), Extraction.Result.FileCount, Packed.Num());
		TestEqual(FString::Printf(TEXT("%s: one folder for each"), Name), FString::Join(FoldersIn(FPaths::Combine(Extraction.Stage, TEXT("Pack/Content"))), TEXT(", ")),
			FString(Case.Folders));
		TArray<FString> Assets = FVelumoInstallPlanner::ClassifyPackage(Extraction.Result.RootDir, FPaths::Combine(Extraction.Root, TEXT("Project"))).GetAssetFiles();
		for (FString& Asset : Assets)
		{
			Asset = Asset.StartsWith(Extraction.Stage + TEXT("/")) ? Asset.Mid(Extraction.Stage.Len() + 1) : Asset;
		}
		Assets.Sort([](const FString& A, const FString& B) { return A.Compare(B, ESearchCase::CaseSensitive) < 0; });
		const TArray<FString> PackedAssets = Packed.FilterByPredicate([](const FString& Path) { return Path.EndsWith(TEXT(".uasset")); });
		TestEqual(FString::Printf(TEXT("%s: the plan's assets are the files packed"), Name), FString::Join(Assets, TEXT(", ")), FString::Join(PackedAssets, TEXT(", ")));
		if (Case.bListed)
		{
			TArray<FString> Volumes;
			for (const FString& Volume : Case.Volumes)
			{
				Volumes.Add(GetFixtureArchivePath(Volume));
			}
			TestEqual(FString::Printf(TEXT("%s: listed as packed"), Name), FString::Join(FilesListed(FVelumoArchiveExtractor::ListEntries(Volumes)), TEXT(", ")),
				FString::Join(Packed, TEXT(", ")));
		}
	}
	// Split sets by Info-ZIP ("zip -s"), which libarchive reads as one stream of local headers, where only a name's "/"
	// at the end makes a folder: the folder must come from the same reading as the name. On Linux, UTF-8 names without
	// the flag; read in the code page, "日本語/" lost its "/" and became an empty file the next entry could not be written
	// under. On Windows in code page 437, "Caf\x82/" reads in no code page here: only the Unicode Path field names it.
	struct FSplitCase
	{
		const TCHAR* Stem;
		const TCHAR* Folder;
		/** Of the 70,000 bytes make_archives.py packed. */
		uint32 Crc;
	};
	const FSplitCase SplitCases[] =
	{
		{ TEXT("zip-split-utf8"), TEXT("Pack/Content/\u65e5\u672c\u8a9e"), 0xEE3853D6u },
		{ TEXT("zip-split-cp437-unicode-path"), TEXT("Pack/Content/Caf\u00e9"), 0xE585947Cu },
	};
	for (const FSplitCase& Case : SplitCases)
	{
		const TArray<FString> SplitSet = { FString(Case.Stem) + TEXT(".z01"), FString(Case.Stem) + TEXT(".zip") };
		const FExtraction Extraction(SplitSet);
		TestEqual(FString::Printf(TEXT("%s: extracted (%s)"), Case.Stem, *Extraction.Result.Message), Extraction.Result.Status, EVelumoExtractStatus::Ok);
		const FString Folder = FPaths::Combine(Extraction.Stage, Case.Folder);
		TestTrue(FString::Printf(TEXT("%s: %s is a folder"), Case.Stem, Case.Folder), IFileManager::Get().DirectoryExists(*Folder));
		TArray<uint8> Written;
		FFileHelper::LoadFileToArray(Written, *FPaths::Combine(Folder, TEXT("A.uasset")));
		TestTrue(FString::Printf(TEXT("%s: A.uasset as packed"), Case.Stem), Written.Num() == 70000 && FCrc::MemCrc32(Written.GetData(), Written.Num()) == Case.Crc);
		TArray<FString> Volumes;
		for (const FString& Volume : SplitSet)
		{
			Volumes.Add(GetFixtureArchivePath(Volume));
		}
		const FVelumoArchiveListing Listing = FVelumoArchiveExtractor::ListEntries(Volumes);
		const FString Listed = FString(Case.Folder) + TEXT("/");
		TestTrue(FString::Printf(TEXT("%s: listed as a folder (%s)"), Case.Stem, *Listing.Message), Listing.Entries.ContainsByPredicate([&Listed](const FVelumoArchiveEntry& Entry)
		{
			return Entry.bIsDirectory && Entry.Path.Equals(Listed, ESearchCase::CaseSensitive);
		}));
	}
	// A code page 437 name is no UTF-8 and no GBK either: refused, the entry named by its bytes.
	{
		const FExtraction Extraction(TEXT("zip-cp437-name.zip"));
		TestEqual(FString::Printf(TEXT("cp437 name: refused (%s)"), *Extraction.Result.Message), Extraction.Result.Status, EVelumoExtractStatus::UnsafePath);
		TestTrue(FString::Printf(TEXT("cp437 name: named (%s)"), *Extraction.Result.Message), Extraction.Result.Message.Contains(TEXT("Pack/Caf\\x82/x.txt")));
	}
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoArchiveUnsupportedMethodsTest, "Velumo.Archive.UnsupportedMethods",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoArchiveUnsupportedMethodsTest::RunTest(const FString&)
{
	// Sound archives packed with a method libarchive 3.6 does not decode: never "damaged", but unreadable by this
	// version, with the method named.
	struct FCase
	{
		const TCHAR* Name;
		const TCHAR* Method;
		/** The method is in an archive nested in this one: the listing shows the outer archive. */
		bool bNested = false;
	};
	const FCase Cases[] =
	{
		{ TEXT("7z-arm64.7z"), TEXT("ARM64") },
		{ TEXT("7z-riscv.7z"), TEXT("RISCV") },
		{ TEXT("7z-deflate64.7z"), TEXT("Deflate64") },
		{ TEXT("7z-arm-bzip2.7z"), TEXT("ARM with BZip2") },
		{ TEXT("zip-deflate64.zip"), TEXT("Deflate64") },
		{ TEXT("zip-lzma-empty.zip"), TEXT("LZMA (for an empty file)") },
		{ TEXT("nested-7z-arm64.zip"), TEXT("ARM64"), true },
	};
	for (const FCase& Case : Cases)
	{
		const FExtraction Extraction(Case.Name);
		const FVelumoExtractResult& Result = Extraction.Result;
		TestEqual(FString::Printf(TEXT("%s: not read (%s)"), Case.Name, *Result.Message), Result.Status, EVelumoExtractStatus::ReadFailed);
		TestEqual(FString::Printf(TEXT("%s: not called damaged"), Case.Name), Result.ArchiveStatus, EVelumoArchiveStatus::Unrecognized);
		TestEqual(FString::Printf(TEXT("%s: the method named"), Case.Name), Result.UnsupportedMethod, FString(Case.Method));
		TestTrue(FString::Printf(TEXT("%s: the message names it (%s)"), Case.Name, *Result.Message), Result.Message.Contains(Case.Method));
		TestFalse(FString::Printf(TEXT("%s: nothing left"), Case.Name), IFileManager::Get().DirectoryExists(*Extraction.Stage));
		const FVelumoArchiveListing Listing = ListFixture(Case.Name);
		TestEqual(FString::Printf(TEXT("%s: listing (%s)"), Case.Name, *Listing.Message), Listing.Status,
			Case.bNested ? EVelumoArchiveStatus::Ok : EVelumoArchiveStatus::Unrecognized);
		TestEqual(FString::Printf(TEXT("%s: listing names the method"), Case.Name), Listing.UnsupportedMethod, FString(Case.bNested ? TEXT("") : Case.Method));
		const FString Advice = Result.Message.Mid(FMath::Max(0, Result.Message.Find(TEXT("pack it again"))));
		TestEqual(FString::Printf(TEXT("%s: the advice names what this build reads"), Case.Name), Advice, FString(TEXT("pack it again with plain Deflate")));
	}
	// The advice, followed: the members of zip-lzma-empty.zip, the empty one too, packed with plain Deflate.
	const FExtraction Advised(TEXT("zip-deflate-empty.zip"));
	TestEqual(FString::Printf(TEXT("packed as advised: read (%s)"), *Advised.Result.Message), Advised.Result.Status, EVelumoExtractStatus::Ok);
	TestEqual(TEXT("packed as advised: the empty file"), Advised.Read(TEXT("Content/empty.txt")), FString());
	TestEqual(TEXT("packed as advised: the other file"), Advised.Read(TEXT("Content/readme.txt")), FString(TEXT("Props for the test package.\n")));
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoArchiveMethodsFollowLibArchiveTest, "Velumo.Archive.MethodsFollowLibArchive",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoArchiveMethodsFollowLibArchiveTest::RunTest(const FString&)
{
	// The methods the check names as unsupported are those the libarchive that runs cannot decode: ARM64 and
	// Zstandard from 3.7.0 on, RISC-V from 3.8.0 on behind LZMA and LZMA2, each where liblzma or libzstd has it;
	// ARM64 behind any other coder only from 3.9.0, the first release whose own filter keeps its look-ahead bytes.
	const auto Build = [](int32 Version, int32 LzmaVersion, bool bZstd)
	{
		FVelumoLibArchiveBuild Made;
		Made.Version = Version;
		Made.LzmaVersion = LzmaVersion;
		Made.bZstd = bZstd;
		return Made;
	};
	struct FCase
	{
		const TCHAR* Name;
		FVelumoLibArchiveBuild Build;
		const TCHAR* Method;
	};
	const FCase Cases[] =
	{
		{ TEXT("7z-arm64.7z"), Build(3006002, 5004001, true), TEXT("ARM64") },
		{ TEXT("7z-arm64.7z"), Build(3007003, 5004001, true), TEXT("") },
		{ TEXT("7z-arm64.7z"), Build(3007003, 5002005, true), TEXT("ARM64") },
		{ TEXT("7z-riscv.7z"), Build(3007003, 5006002, true), TEXT("RISCV") },
		{ TEXT("7z-riscv.7z"), Build(3008000, 5006002, true), TEXT("") },
		{ TEXT("7z-riscv.7z"), Build(3008000, 5004001, true), TEXT("RISCV") },
		{ TEXT("7z-zstd.7z"), Build(3006002, 5004001, true), TEXT("ZSTD") },
		{ TEXT("7z-zstd.7z"), Build(3007000, 5004001, true), TEXT("") },
		{ TEXT("7z-zstd.7z"), Build(3007000, 5004001, false), TEXT("ZSTD") },
		// 7-Zip 26's ARM64 behind Deflate, over a megabyte: libarchive 3.7 and 3.8 run the filter themselves and lose bytes.
		{ TEXT("7z-arm64-deflate.7z"), Build(3006002, 5004001, true), TEXT("ARM64") },
		{ TEXT("7z-arm64-deflate.7z"), Build(3007003, 5004001, true), TEXT("ARM64 with Deflate") },
		{ TEXT("7z-arm64-deflate.7z"), Build(3008009, 5008001, true), TEXT("ARM64 with Deflate") },
		{ TEXT("7z-arm64-deflate.7z"), Build(3009000, 5004001, true), TEXT("") },
		{ TEXT("7z-arm64-deflate.7z"), Build(3009000, 0, false), TEXT("") },
		{ TEXT("7z-arm64.7z"), Build(3008009, 5008001, true), TEXT("") },
		{ TEXT("7z-x86-deflate.7z"), Build(3006002, 5004001, true), TEXT("") },
		{ TEXT("7z-x86-deflate.7z"), Build(3008009, 5008001, true), TEXT("") },
		{ TEXT("7z-arm-bzip2.7z"), Build(3009000, 5008001, true), TEXT("ARM with BZip2") },
		// 7-Zip 26's filters behind LZMA, a folder of 1,067 bytes: liblzma keeps the bytes each holds for look-ahead
		// (ARM, PowerPC, SPARC off a multiple of four, IA64 off sixteen, ARM Thumb nearly always), and 3.7 (ARM,
		// ARM64) and 3.8 (PowerPC, SPARC) convert them twice at any size; x86 and the filters behind LZMA2 stay whole.
		{ TEXT("7z-arm-lzma.7z"), Build(3006002, 5004001, true), TEXT("ARM with LZMA") },
		{ TEXT("7z-arm-lzma.7z"), Build(3007003, 5004001, true), TEXT("ARM with LZMA") },
		{ TEXT("7z-arm-lzma.7z"), Build(3008009, 5008001, true), TEXT("ARM with LZMA") },
		{ TEXT("7z-arm-lzma.7z"), Build(3009000, 5008001, true), TEXT("") },
		{ TEXT("7z-armt-lzma.7z"), Build(3006002, 5004001, true), TEXT("ARMT with LZMA") },
		{ TEXT("7z-armt-lzma.7z"), Build(3007003, 5004001, true), TEXT("ARMT with LZMA") },
		{ TEXT("7z-armt-lzma.7z"), Build(3008009, 5008001, true), TEXT("ARMT with LZMA") },
		{ TEXT("7z-armt-lzma.7z"), Build(3009000, 5008001, true), TEXT("") },
		{ TEXT("7z-arm64-lzma.7z"), Build(3006002, 5004001, true), TEXT("ARM64") },
		{ TEXT("7z-arm64-lzma.7z"), Build(3007003, 5004001, true), TEXT("ARM64 with LZMA") },
		{ TEXT("7z-arm64-lzma.7z"), Build(3008009, 5008001, true), TEXT("ARM64 with LZMA") },
		{ TEXT("7z-arm64-lzma.7z"), Build(3009000, 5008001, true), TEXT("") },
		{ TEXT("7z-ppc-lzma.7z"), Build(3006002, 5004001, true), TEXT("PPC with LZMA") },
		{ TEXT("7z-ppc-lzma.7z"), Build(3007003, 5004001, true), TEXT("PPC with LZMA") },
		{ TEXT("7z-ppc-lzma.7z"), Build(3008009, 5008001, true), TEXT("PPC with LZMA") },
		{ TEXT("7z-sparc-lzma.7z"), Build(3006002, 5004001, true), TEXT("SPARC with LZMA") },
		{ TEXT("7z-sparc-lzma.7z"), Build(3007003, 5004001, true), TEXT("SPARC with LZMA") },
		{ TEXT("7z-sparc-lzma.7z"), Build(3008009, 5008001, true), TEXT("SPARC with LZMA") },
		{ TEXT("7z-ia64-lzma.7z"), Build(3006002, 5004001, true), TEXT("IA64 with LZMA") },
		{ TEXT("7z-ia64-lzma.7z"), Build(3008009, 5008001, true), TEXT("IA64 with LZMA") },
		{ TEXT("7z-x86-lzma.7z"), Build(3006002, 5004001, true), TEXT("") },
		{ TEXT("7z-x86-lzma.7z"), Build(3007003, 5004001, true), TEXT("") },
		{ TEXT("7z-x86-lzma.7z"), Build(3008009, 5008001, true), TEXT("") },
		// A folder of 1,072 bytes, a multiple of sixteen: whole through liblzma, lost only where libarchive converts twice.
		{ TEXT("7z-arm-lzma-aligned.7z"), Build(3006002, 5004001, true), TEXT("") },
		{ TEXT("7z-arm-lzma-aligned.7z"), Build(3007003, 5004001, true), TEXT("ARM with LZMA") },
		{ TEXT("7z-ppc-lzma-aligned.7z"), Build(3007003, 5004001, true), TEXT("") },
		{ TEXT("7z-ppc-lzma-aligned.7z"), Build(3008009, 5008001, true), TEXT("PPC with LZMA") },
		{ TEXT("7z-ia64-lzma-aligned.7z"), Build(3008009, 5008001, true), TEXT("") },
	};
	for (const FCase& Case : Cases)
	{
		const FVelumoDecoderCheck Check = FVelumoDecoderMemory::CheckArchive({ GetFixtureArchivePath(Case.Name) }, nullptr, Case.Build);
		const FString Label = FString::Printf(TEXT("%s with libarchive %d, liblzma %d%s"), Case.Name, Case.Build.Version,
			Case.Build.LzmaVersion, Case.Build.bZstd ? TEXT(", libzstd") : TEXT(""));
		TestEqual(Label, Check.UnsupportedMethod, FString(Case.Method));
		TestTrue(FString::Printf(TEXT("%s: nothing else refused (%s%s)"), *Label, *Check.Oversized, *Check.Unreadable),
			Check.Oversized.IsEmpty() && Check.Unreadable.IsEmpty());
	}
	// And the libarchive linked here: x86 behind Deflate is read whole, ARM64 behind Deflate is named before it is read.
	const FVelumoArchiveListing X86 = ListFixture(TEXT("7z-x86-deflate.7z"));
	TestEqual(FString::Printf(TEXT("7z-x86-deflate.7z: read by the linked libarchive (%s)"), *X86.Message), X86.Status, EVelumoArchiveStatus::Ok);
	TestEqual(TEXT("7z-x86-deflate.7z: both files"), X86.Entries.FilterByPredicate([](const FVelumoArchiveEntry& Entry)
	{
		return !Entry.bIsDirectory;
	}).Num(), 2);
	const FVelumoArchiveListing Arm64 = ListFixture(TEXT("7z-arm64-deflate.7z"));
	const bool bLinkedReadsArm64 = FVelumoLibArchiveBuild::Linked().Version >= 3009000;
	TestEqual(FString::Printf(TEXT("7z-arm64-deflate.7z: with the linked libarchive %d (%s)"), FVelumoLibArchiveBuild::Linked().Version,
		*Arm64.Message), Arm64.Status, bLinkedReadsArm64 ? EVelumoArchiveStatus::Ok : EVelumoArchiveStatus::Unrecognized);
	TestEqual(TEXT("7z-arm64-deflate.7z: named before it is read"), Arm64.UnsupportedMethod.StartsWith(TEXT("ARM64")), !bLinkedReadsArm64);
	// The filters behind LZMA with the linked libarchive: what the check admits extracts whole, what it names is refused
	// for that before a byte is written, never left to fail as damage.
	const TCHAR* const BehindLzma[] =
	{
		TEXT("7z-arm-lzma.7z"), TEXT("7z-armt-lzma.7z"), TEXT("7z-arm64-lzma.7z"), TEXT("7z-ppc-lzma.7z"), TEXT("7z-sparc-lzma.7z"),
		TEXT("7z-ia64-lzma.7z"), TEXT("7z-x86-lzma.7z"), TEXT("7z-arm-lzma-aligned.7z"), TEXT("7z-ppc-lzma-aligned.7z"),
		TEXT("7z-ia64-lzma-aligned.7z"),
	};
	for (const TCHAR* Name : BehindLzma)
	{
		const FString Named = FVelumoDecoderMemory::CheckArchive({ GetFixtureArchivePath(Name) }).UnsupportedMethod;
		const FExtraction Extraction(Name);
		const FString Label = FString::Printf(TEXT("%s with the linked libarchive %d, named \"%s\""), Name, FVelumoLibArchiveBuild::Linked().Version, *Named);
		if (Named.IsEmpty())
		{
			TestEqual(FString::Printf(TEXT("%s: extracted (%s)"), *Label, *Extraction.Result.Message), Extraction.Result.Status, EVelumoExtractStatus::Ok);
			TestEqual(FString::Printf(TEXT("%s: the descriptor whole"), *Label), Extraction.Read(TEXT("Pack/Pack.uplugin")),
				FString(TEXT("{\"FileVersion\":3,\"FriendlyName\":\"Pack\"}\n")));
			TestEqual(FString::Printf(TEXT("%s: the program whole"), *Label),
				IFileManager::Get().FileSize(*FPaths::Combine(Extraction.Stage, TEXT("Pack/Binaries/Linux/libPack.so"))),
				FString(Name).EndsWith(TEXT("-aligned.7z")) ? int64(1032) : int64(1027));
			continue;
		}
		TestEqual(FString::Printf(TEXT("%s: refused (%s)"), *Label, *Extraction.Result.Message), Extraction.Result.Status, EVelumoExtractStatus::ReadFailed);
		TestEqual(FString::Printf(TEXT("%s: not called damaged"), *Label), Extraction.Result.ArchiveStatus, EVelumoArchiveStatus::Unrecognized);
		TestTrue(FString::Printf(TEXT("%s: the message names it (%s)"), *Label, *Extraction.Result.Message), Extraction.Result.Message.Contains(Named));
	}
	if (FVelumoLibArchiveBuild::Linked().Version < 3007000)
	{
		// Before 3.7.0, ARM, PowerPC and SPARC behind LZMA are named only where the folder ends off a multiple of four.
		TestEqual(TEXT("7z-arm-lzma-aligned.7z is read by the linked libarchive"),
			FVelumoDecoderMemory::CheckArchive({ GetFixtureArchivePath(TEXT("7z-arm-lzma-aligned.7z")) }).UnsupportedMethod, FString());
		TestEqual(TEXT("7z-ppc-lzma.7z is not"),
			FVelumoDecoderMemory::CheckArchive({ GetFixtureArchivePath(TEXT("7z-ppc-lzma.7z")) }).UnsupportedMethod, FString(TEXT("PPC with LZMA")));
	}
	// The zip side asks the same build: Zstandard (method 93) where libarchive has libzstd.
	TestEqual(TEXT("zip Zstandard with libzstd"), FVelumoDecoderMemory::UnsupportedZipMethod(93, Build(3006002, 5004001, true)), FString());
	TestEqual(TEXT("zip Zstandard without"), FVelumoDecoderMemory::UnsupportedZipMethod(93, Build(3006002, 5004001, false)),
		FString(TEXT("Zstandard")));
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoArchiveMadeByArchiversTest, "Velumo.Archive.MadeByArchivers",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoArchiveMadeByArchiversTest::RunTest(const FString&)
{
	// One small tree with names beyond ASCII, packed by every archiver on the machine, of its top folder ("Pack") or
	// of its contents ("-C dir ."): each extracts byte for byte, or is refused for a reason that names it.
	struct FCase
	{
		const TCHAR* Name;
		/** Where the tree lands in the stage; null when the archive is refused. */
		const TCHAR* Folder;
	};
	const FCase Cases[] =
	{
		{ TEXT("made-7zz.7z"), TEXT("Pack") },
		{ TEXT("made-7zz.zip"), TEXT("Pack") },
		{ TEXT("made-bsdtar-ustar.tar"), TEXT("") },
		{ TEXT("made-bsdtar-pax.tar"), TEXT("") },
		{ TEXT("made-bsdtar-gnutar.tar"), TEXT("") },
		{ TEXT("made-bsdtar-v7tar.tar"), TEXT("") },
		{ TEXT("made-bsdtar-zip.zip"), TEXT("") },
		{ TEXT("made-bsdtar-7zip.7z"), TEXT("") },
		{ TEXT("made-gnu-gnu.tar"), TEXT("") },
		{ TEXT("made-gnu-pax.tar"), TEXT("") },
		{ TEXT("made-gnu-ustar.tar"), TEXT("") },
		{ TEXT("made-gnu-v7.tar"), TEXT("") },
		{ TEXT("made-gnu-pax.tgz"), TEXT("Pack") },
		{ TEXT("made-info-zip-dot.zip"), TEXT("") },
		{ TEXT("made-macos-style.zip"), TEXT("Pack") },
		{ TEXT("zip-utf8-no-flag.zip"), TEXT("Pack") },
		{ TEXT("made-python-pax.tar"), TEXT("Pack") },
		{ TEXT("made-python-gnu.tar"), TEXT("Pack") },
		{ TEXT("made-python.zip"), TEXT("Pack") },
		// A format outside the supported ones: refused as one.
		{ TEXT("made-bsdtar-shar.shar"), nullptr },
	};
	for (const FCase& Case : Cases)
	{
		const FExtraction Extraction(Case.Name);
		if (Case.Folder == nullptr)
		{
			TestEqual(FString::Printf(TEXT("%s: not a format this reads (%s)"), Case.Name, *Extraction.Result.Message),
				Extraction.Result.ArchiveStatus, EVelumoArchiveStatus::Unrecognized);
			TestTrue(FString::Printf(TEXT("%s: the reason names it (%s)"), Case.Name, *Extraction.Result.Message),
				Extraction.Result.Message.Contains(TEXT("format")));
			continue;
		}
		TestEqual(FString::Printf(TEXT("%s: extracted (%s)"), Case.Name, *Extraction.Result.Message), Extraction.Result.Status, EVelumoExtractStatus::Ok);
		ExpectNamedTree(*this, Case.Name, Extraction, Case.Folder);
	}
	return true;
}

#endif
