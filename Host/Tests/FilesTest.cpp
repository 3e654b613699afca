// Files through the host's IFileManager, IPlatformFile, FFileHelper and file archives, in a scratch folder of the stage.

#include "Async/MappedFileHandle.h"
#include "Containers/StringConv.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformFileManager.h"
#include "Misc/DateTime.h"
#include "Misc/FileHelper.h"
#include "Misc/Guid.h"
#include "Misc/Paths.h"
#include "Serialization/Archive.h"
#include "Serialization/MemoryReader.h"
#include "Serialization/MemoryWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <cstdlib>
#include <unistd.h>

namespace
{
	namespace fs = std::filesystem;

	// TCHAR_TO_UTF8 yields a temporary buffer that lives only to the end of the full expression,
	// so it is copied into a std::string at once.
	std::string ToStd(const FString& Text)
	{
		return std::string(TCHAR_TO_UTF8(*Text));
	}

	FString ToF(const std::string& Text)
	{
		return FString(UTF8_TO_TCHAR(Text.c_str()));
	}

	FString ToF(const fs::path& Path)
	{
		return ToF(Path.string());
	}

	// Writes exact bytes through the standard library, creating parent folders and truncating old
	// content, so fixtures do not depend on the code under test.
	void WriteBytes(const fs::path& Path, const std::string& Bytes)
	{
		fs::create_directories(Path.parent_path());
		std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
		Out << Bytes;
	}

	// Reads the whole file as raw bytes, again bypassing the host's file layer.
	std::string ReadBytes(const fs::path& Path)
	{
		std::ifstream In(Path, std::ios::binary);
		std::stringstream Buffer;
		Buffer << In.rdbuf();
		return Buffer.str();
	}

	// Sorts the converted names so comparisons do not depend on the order a listing returns them
	// in.
	std::vector<std::string> Sorted(const TArray<FString>& Names)
	{
		std::vector<std::string> Result;
		for (const FString& Name : Names)
		{
			Result.push_back(ToStd(Name));
		}
		std::sort(Result.begin(), Result.end());
		return Result;
	}

	/** A folder of its own under the build's stage, removed at the end of the test. */
	class FFilesTest : public testing::Test
	{
	protected:
		FFilesTest()
		{
			// The process id and a per-process counter give every fixture its own folder, so
			// parallel test processes and successive tests do not share files. Leftovers at the
			// same path are removed first.
			static std::atomic<int> Counter{ 0 };
			Root = fs::path(VELUMO_TEST_STAGE_DIR) / "HostTests" / ("Files-" + std::to_string(::getpid()) + "-" + std::to_string(Counter++));
			fs::remove_all(Root);
			fs::create_directories(Root);
		}

		virtual ~FFilesTest() override
		{
			// Read-only leftovers must not stop the clean-up.
			std::error_code Error;
			// The error_code overloads report failures into Error instead of throwing, which a
			// destructor must not do.
			for (const auto& Entry : fs::recursive_directory_iterator(Root, Error))
			{
				fs::permissions(Entry.path(), fs::perms::owner_write, fs::perm_options::add, Error);
			}
			fs::remove_all(Root, Error);
		}

		// Turns a relative path into an absolute FString under Root for the calls under test.
		FString Path(const std::string& Relative) const
		{
			return ToF(Root / Relative);
		}

		fs::path Root;
	};
}

TEST_F(FFilesTest, WritesEachEncodingAndReadsItBack)
{
	const FString Chinese = TEXT("名称: Velumo 资源 ✓");
	struct FCase
	{
		const char* Name;
		FFileHelper::EEncodingOptions Encoding;
		FString Text;
		std::string ExpectedStart;
	};
	// Only the leading bytes of each file are compared with ExpectedStart: the byte-order mark, if
	// any, and the first characters. AutoDetect must keep plain ASCII as it is and write other
	// text in a different form.
	const FCase Cases[] = {
		{ "utf8-nobom.json", FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM, Chinese, ToStd(Chinese) },
		{ "utf8-bom.txt", FFileHelper::EEncodingOptions::ForceUTF8, Chinese, "\xEF\xBB\xBF" + ToStd(Chinese) },
		{ "auto-ascii.txt", FFileHelper::EEncodingOptions::AutoDetect, TEXT("plain ascii"), "plain ascii" },
		{ "auto-wide.txt", FFileHelper::EEncodingOptions::AutoDetect, Chinese, std::string("\xFF\xFE\x0D\x54", 4) },
		{ "unicode.txt", FFileHelper::EEncodingOptions::ForceUnicode, TEXT("A"), std::string("\xFF\xFE\x41\x00", 4) },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FString File = Path(std::string("enc/") + Case.Name);
		ASSERT_TRUE(FFileHelper::SaveStringToFile(Case.Text, *File, Case.Encoding));
		const std::string Bytes = ReadBytes(Root / "enc" / Case.Name);
		EXPECT_EQ(Bytes.substr(0, Case.ExpectedStart.size()), Case.ExpectedStart);
		if (Case.Encoding == FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM)
		{
			EXPECT_EQ(Bytes, Case.ExpectedStart) << "exactly the UTF-8 bytes, no byte-order mark";
		}
		// Loaded starts with other text, so the check shows LoadFileToString replaces the string
		// instead of appending to it.
		FString Loaded = TEXT("previous content is replaced");
		ASSERT_TRUE(FFileHelper::LoadFileToString(Loaded, *File));
		EXPECT_EQ(ToStd(Loaded), ToStd(Case.Text));
	}

	// A file starting with a big-endian byte-order mark, which the loader must recognise and
	// convert.
	WriteBytes(Root / "enc" / "be.txt", std::string("\xFE\xFF\x54\x0D\x00\x41", 6));
	FString BigEndian;
	ASSERT_TRUE(FFileHelper::LoadFileToString(BigEndian, *Path("enc/be.txt")));
	EXPECT_EQ(ToStd(BigEndian), "名A");

	WriteBytes(Root / "enc" / "broken.txt", std::string("ok\xFF\xC3", 4));
	FString Broken;
	ASSERT_TRUE(FFileHelper::LoadFileToString(Broken, *Path("enc/broken.txt")));
	EXPECT_EQ(ToStd(Broken), "ok\xEF\xBF\xBD\xEF\xBF\xBD") << "invalid UTF-8 becomes U+FFFD, never an error";

	FString Missing = TEXT("untouched");
	// A missing file fails the load.
	EXPECT_FALSE(FFileHelper::LoadFileToString(Missing, *Path("enc/missing.txt")));
}

TEST_F(FFilesTest, SavesIntoNewFoldersAndReplacesOrAppends)
{
	const FString File = Path("a/b/c/record.json");
	// Saving creates the missing a/b/c folders.
	ASSERT_TRUE(FFileHelper::SaveStringToFile(TEXT("a much longer first version"), *File, FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM));
	// Saving the shorter text must truncate, leaving no tail of the longer first version;
	// FILEWRITE_Append then adds to the end.
	ASSERT_TRUE(FFileHelper::SaveStringToFile(TEXT("short"), *File, FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM));
	EXPECT_EQ(ReadBytes(Root / "a/b/c/record.json"), "short");
	ASSERT_TRUE(FFileHelper::SaveStringToFile(TEXT("+more"), *File, FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM, &IFileManager::Get(),
		FILEWRITE_Append));
	EXPECT_EQ(ReadBytes(Root / "a/b/c/record.json"), "short+more");

	const uint8 Raw[] = { 0, 1, 2, 255 };
	ASSERT_TRUE(FFileHelper::SaveArrayToFile(TArrayView<const uint8>(Raw, 4), *Path("raw.bin")));
	TArray<uint8> Loaded;
	ASSERT_TRUE(FFileHelper::LoadFileToArray(Loaded, *Path("raw.bin")));
	ASSERT_EQ(Loaded.Num(), 4);
	EXPECT_EQ(Loaded[3], 255);
	EXPECT_FALSE(FFileHelper::LoadFileToArray(Loaded, *Path("missing.bin")));
	// raw.bin is a file, so the folder the path needs cannot be made.
	EXPECT_FALSE(FFileHelper::SaveStringToFile(TEXT("x"), *Path("raw.bin/inside-a-file.txt"))) << "a file stands where the folder should be";

	// Every line-break style splits lines, and the empty line between two and three is dropped,
	// giving four lines: one, two, three, four.
	WriteBytes(Root / "lines.txt", "one\r\ntwo\n\nthree\rfour\n");
	TArray<FString> Lines;
	ASSERT_TRUE(FFileHelper::LoadFileToStringArray(Lines, *Path("lines.txt")));
	ASSERT_EQ(Lines.Num(), 4);
	EXPECT_EQ(ToStd(Lines[0]), "one");
	EXPECT_EQ(ToStd(Lines[2]), "three");
	EXPECT_EQ(ToStd(Lines[3]), "four");
}

TEST_F(FFilesTest, ReadOnlyMeansTheModeBits)
{
	IFileManager& Files = IFileManager::Get();
	IPlatformFile& Platform = FPlatformFileManager::Get().GetPlatformFile();
	const FString File = Path("locked.txt");
	ASSERT_TRUE(FFileHelper::SaveStringToFile(TEXT("original"), *File));
	// SetReadOnly clears the owner write bit, which is what IsReadOnly and the permission check
	// read back.
	ASSERT_TRUE(Platform.SetReadOnly(*File, true));
	EXPECT_TRUE(Files.IsReadOnly(*File));
	EXPECT_EQ(fs::status(Root / "locked.txt").permissions() & fs::perms::owner_write, fs::perms::none);

	EXPECT_FALSE(Platform.DeleteFile(*File));
	// With its read-only override off, Delete leaves the file.
	EXPECT_FALSE(Files.Delete(*File, false, false, true));
	EXPECT_EQ(std::unique_ptr<FArchive>(Files.CreateFileWriter(*File)), nullptr) << "root could write, the editor's rule refuses";
	EXPECT_EQ(Platform.OpenWrite(*File, true), nullptr);
	EXPECT_FALSE(FFileHelper::SaveStringToFile(TEXT("changed"), *File));
	EXPECT_EQ(ReadBytes(Root / "locked.txt"), "original");

	ASSERT_TRUE(FFileHelper::SaveStringToFile(TEXT("source"), *Path("source.txt")));
	// Move with Replace on but without its read-only override must not replace the locked target,
	// and Copy likewise returns COPY_Fail.
	EXPECT_FALSE(Files.Move(*File, *Path("source.txt"), true, false, false, true)) << "a read-only target stays";
	EXPECT_EQ(Files.Copy(*File, *Path("source.txt"), true, false), static_cast<uint32>(COPY_Fail));
	EXPECT_EQ(ReadBytes(Root / "locked.txt"), "original");

	// FILEWRITE_EvenIfReadOnly overrides the bit. The file is then made read-only again so a
	// forced Delete can be tested.
	EXPECT_TRUE(FFileHelper::SaveStringToFile(TEXT("forced"), *File, FFileHelper::EEncodingOptions::AutoDetect, &Files, FILEWRITE_EvenIfReadOnly));
	EXPECT_EQ(ReadBytes(Root / "locked.txt"), "forced");
	ASSERT_TRUE(Platform.SetReadOnly(*File, true));
	EXPECT_TRUE(Files.Delete(*File, false, true, true));
	EXPECT_FALSE(fs::exists(Root / "locked.txt"));

	// Without the require-exists flag a missing file deletes successfully; with it the call fails.
	EXPECT_TRUE(Files.Delete(*Path("never-there.txt"), false, true, true)) << "a missing file counts as deleted";
	EXPECT_FALSE(Files.Delete(*Path("never-there.txt"), true, true, true));
	EXPECT_FALSE(Files.IsReadOnly(*Path("never-there.txt")));
}

TEST_F(FFilesTest, MovesAndCopiesFilesAndFolders)
{
	IFileManager& Files = IFileManager::Get();
	WriteBytes(Root / "src" / "a.txt", "alpha");
	WriteBytes(Root / "other.txt", "other");

	// Move creates the destination's missing folders and removes the source.
	ASSERT_TRUE(Files.Move(*Path("deep/new/place/a.txt"), *Path("src/a.txt")));
	EXPECT_FALSE(fs::exists(Root / "src" / "a.txt"));
	EXPECT_EQ(ReadBytes(Root / "deep/new/place/a.txt"), "alpha");

	// Replace off refuses an existing target, Replace on overwrites it, and a missing source fails
	// either way.
	EXPECT_FALSE(Files.Move(*Path("deep/new/place/a.txt"), *Path("other.txt"), false, false, false, true)) << "Replace=false keeps the target";
	EXPECT_EQ(ReadBytes(Root / "other.txt"), "other");
	ASSERT_TRUE(Files.Move(*Path("deep/new/place/a.txt"), *Path("other.txt"), true));
	EXPECT_EQ(ReadBytes(Root / "deep/new/place/a.txt"), "other");
	EXPECT_FALSE(Files.Move(*Path("x.txt"), *Path("missing.txt"), true, false, false, true));

	WriteBytes(Root / "tree" / "sub" / "f.txt", "in tree");
	// A whole folder moves with its contents.
	ASSERT_TRUE(Files.Move(*Path("moved/tree"), *Path("tree")));
	EXPECT_EQ(ReadBytes(Root / "moved/tree/sub/f.txt"), "in tree");
	EXPECT_FALSE(fs::exists(Root / "tree"));

	EXPECT_EQ(Files.Copy(*Path("copies/c/copy.txt"), *Path("moved/tree/sub/f.txt")), static_cast<uint32>(COPY_OK));
	EXPECT_EQ(ReadBytes(Root / "copies/c/copy.txt"), "in tree");
	WriteBytes(Root / "newer.txt", "newer");
	// Copy with Replace off fails on an existing target and leaves it; with Replace on it
	// overwrites.
	EXPECT_EQ(Files.Copy(*Path("copies/c/copy.txt"), *Path("newer.txt"), false), static_cast<uint32>(COPY_Fail));
	EXPECT_EQ(ReadBytes(Root / "copies/c/copy.txt"), "in tree");
	EXPECT_EQ(Files.Copy(*Path("copies/c/copy.txt"), *Path("newer.txt"), true), static_cast<uint32>(COPY_OK));
	EXPECT_EQ(ReadBytes(Root / "copies/c/copy.txt"), "newer");
	EXPECT_EQ(Files.Copy(*Path("copies/x.txt"), *Path("missing.txt")), static_cast<uint32>(COPY_Fail));

	// A progress callback returning false cancels the copy, which must report COPY_Canceled and
	// leave no partial target.
	struct FCancel : FCopyProgress
	{
		virtual bool Poll(float) override { return false; }
	} Cancel;
	EXPECT_EQ(Files.Copy(*Path("cancelled.txt"), *Path("newer.txt"), true, false, false, &Cancel), static_cast<uint32>(COPY_Canceled));
	EXPECT_FALSE(fs::exists(Root / "cancelled.txt"));
	// FileSize reports -1 both for a missing path and for a folder.
	EXPECT_EQ(Files.FileSize(*Path("newer.txt")), 5);
	EXPECT_EQ(Files.FileSize(*Path("missing.txt")), -1);
	EXPECT_EQ(Files.FileSize(*Path("copies")), -1);
}

TEST_F(FFilesTest, MovesAcrossFileSystems)
{
	// /dev/shm is a separate tmpfs on Linux: rename(2) fails there with EXDEV. A file is then copied and deleted, as
	// Windows moves a file to another volume; a folder is refused whole, as Windows refuses it.
	const fs::path Shm = fs::path("/dev/shm") / ("velumo-files-" + std::to_string(::getpid()));
	struct stat RootInfo{};
	struct stat ShmInfo{};
	// Equal device numbers put both paths on one file system, where a cross-device move cannot
	// happen, so the test is skipped.
	if (stat("/dev/shm", &ShmInfo) != 0 || stat(Root.c_str(), &RootInfo) != 0 || RootInfo.st_dev == ShmInfo.st_dev)
	{
		GTEST_SKIP() << "no second file system here";
	}
	fs::remove_all(Shm);
	WriteBytes(Shm / "file.bin", "across");
	WriteBytes(Shm / "dir" / "nested" / "n.txt", "nested");
	// Taking owner write away makes the source read-only, so the check after the move shows the
	// mode bits were carried over.
	fs::permissions(Shm / "file.bin", fs::perms::owner_read | fs::perms::group_read);
	WriteBytes(Root / "target.bin", "old");

	IFileManager& Files = IFileManager::Get();
	// Replace on lets the moved file overwrite target.bin's old content.
	EXPECT_TRUE(Files.Move(*Path("target.bin"), *ToF(Shm / "file.bin"), true));
	EXPECT_EQ(ReadBytes(Root / "target.bin"), "across");
	EXPECT_TRUE(Files.IsReadOnly(*Path("target.bin"))) << "the mode bits travel with the file";
	EXPECT_FALSE(fs::exists(Shm / "file.bin"));
	// A folder move across file systems is refused even with Replace and the read-only override
	// set.
	EXPECT_FALSE(Files.Move(*Path("dir"), *ToF(Shm / "dir"), true, true, false, true)) << "a folder never crosses";
	EXPECT_EQ(ReadBytes(Shm / "dir/nested/n.txt"), "nested") << "the refused folder is whole";
	EXPECT_FALSE(fs::exists(Root / "dir")) << "and nothing of it was copied";

	// A file whose source cannot be deleted (another handle holds it, as on Windows) stays where it was.
	WriteBytes(Shm / "held.bin", "held");
	{
		std::unique_ptr<IFileHandle> Held(FPlatformFileManager::Get().GetPlatformFile().OpenRead(*ToF(Shm / "held.bin")));
		ASSERT_TRUE(Held);
		EXPECT_FALSE(Files.Move(*Path("held.bin"), *ToF(Shm / "held.bin"), true, true, false, true));
	}
	EXPECT_EQ(ReadBytes(Shm / "held.bin"), "held");
	EXPECT_FALSE(fs::exists(Root / "held.bin")) << "no copy left behind";
	fs::remove_all(Shm);
}

TEST_F(FFilesTest, DeletesWholeTreesWithoutFollowingLinks)
{
	IFileManager& Files = IFileManager::Get();
	WriteBytes(Root / "outside" / "keep.txt", "keep");
	WriteBytes(Root / "tree" / "a" / "b" / "deep.txt", "deep");
	WriteBytes(Root / "tree" / "ro.txt", "read-only");
	// A read-only file inside the tree must still go in a tree delete.
	fs::permissions(Root / "tree" / "ro.txt", fs::perms::owner_read);
	// A link inside the tree points outside it, and the tree delete must remove the link without
	// descending into outside.
	fs::create_directory_symlink(Root / "outside", Root / "tree" / "a" / "link");

	// DeleteDirectory takes require-exists and then tree; without tree a non-empty folder stays.
	EXPECT_FALSE(Files.DeleteDirectory(*Path("tree"), false, false)) << "not empty, not a tree delete";
	EXPECT_TRUE(Files.DeleteDirectory(*Path("tree"), false, true));
	EXPECT_FALSE(fs::exists(Root / "tree"));
	EXPECT_EQ(ReadBytes(Root / "outside" / "keep.txt"), "keep") << "the link went, not what it pointed at";
	// An already missing folder counts as deleted unless require-exists is set, as the last call
	// shows.
	EXPECT_TRUE(Files.DeleteDirectory(*Path("tree"), false, true)) << "already gone";
	fs::create_directory_symlink(Root / "outside", Root / "linked-folder");
	// A link given as the folder itself is removed as a link, and its target folder stays.
	EXPECT_TRUE(Files.DeleteDirectory(*Path("linked-folder"), false, true));
	EXPECT_FALSE(fs::exists(fs::symlink_status(Root / "linked-folder")));
	EXPECT_EQ(ReadBytes(Root / "outside" / "keep.txt"), "keep") << "a tree delete of a link removes only the link";
	EXPECT_FALSE(Files.DeleteDirectory(*Path("tree"), true, true));

	// A tree MakeDirectory makes every missing level and returns true when the folder exists
	// afterwards; without tree a missing parent fails it.
	EXPECT_TRUE(Files.MakeDirectory(*Path("made/x/y"), true));
	EXPECT_TRUE(Files.DirectoryExists(*Path("made/x/y")));
	EXPECT_TRUE(Files.MakeDirectory(*Path("made/x/y"), true)) << "true when it is there afterwards";
	EXPECT_FALSE(Files.MakeDirectory(*Path("none/x/y"), false));
	// FileExists is false for a folder.
	EXPECT_FALSE(Files.FileExists(*Path("made")));
}

TEST_F(FFilesTest, TellsALinkFromWhatItPointsAt)
{
	IPlatformFile& Platform = FPlatformFileManager::Get().GetPlatformFile();
	WriteBytes(Root / "plain.txt", "plain");
	fs::create_symlink(Root / "plain.txt", Root / "link.txt");
	fs::create_symlink(Root / "gone.txt", Root / "dangling.txt");
	fs::create_directory_symlink(Root, Root / "folder-link");

	// IsSymlink looks at the entry itself, so a dangling link is still a link and a missing path
	// is NonSymlink.
	EXPECT_EQ(Platform.IsSymlink(*Path("plain.txt")), ESymlinkResult::NonSymlink);
	EXPECT_EQ(Platform.IsSymlink(*Path("link.txt")), ESymlinkResult::Symlink);
	EXPECT_EQ(Platform.IsSymlink(*Path("dangling.txt")), ESymlinkResult::Symlink) << "the link, not its missing target";
	EXPECT_EQ(Platform.IsSymlink(*Path("folder-link")), ESymlinkResult::Symlink);
	EXPECT_EQ(Platform.IsSymlink(*Path("never-there.txt")), ESymlinkResult::NonSymlink);
	EXPECT_TRUE(Platform.FileExists(*Path("link.txt"))) << "the other calls still follow links";
}

TEST_F(FFilesTest, FindsAndWalksFiles)
{
	WriteBytes(Root / "find" / "a.json", "{}");
	WriteBytes(Root / "find" / "B.JSON", "{}");
	WriteBytes(Root / "find" / "c.txt", "c");
	WriteBytes(Root / "find" / "noext", "n");
	WriteBytes(Root / "find" / "sub" / "d.json", "{}");
	IFileManager& Files = IFileManager::Get();

	TArray<FString> Found;
	// FindFiles takes a wildcard path and returns bare names; the last two arguments choose files
	// and folders.
	Files.FindFiles(Found, *Path("find/*.json"), true, false);
	EXPECT_EQ(Sorted(Found), (std::vector<std::string>{ "B.JSON", "a.json" })) << "bare names, extension in either case";
	Found.Empty();
	Files.FindFiles(Found, *Path("find/*"), false, true);
	EXPECT_EQ(Sorted(Found), (std::vector<std::string>{ "sub" }));
	Found.Empty();
	// *.* returns a.json, B.JSON, c.txt and noext, four files, since sub is a folder.
	Files.FindFiles(Found, *Path("find/*.*"), true, false);
	EXPECT_EQ(Found.Num(), 4) << "*.* also matches names without a dot";
	Found.Empty();
	// This overload takes a folder and an extension instead of a wildcard path.
	Files.FindFiles(Found, *Path("find"), TEXT(".txt"));
	EXPECT_EQ(Sorted(Found), (std::vector<std::string>{ "c.txt" }));

	TArray<FString> Recursive;
	Recursive.Add(TEXT("stale"));
	// FindFilesRecursive returns full paths and by default clears the stale entry first.
	Files.FindFilesRecursive(Recursive, *Path("find"), TEXT("*.json"), true, false);
	const std::string Base = (Root / "find").string();
	EXPECT_EQ(Sorted(Recursive), (std::vector<std::string>{ Base + "/B.JSON", Base + "/a.json", Base + "/sub/d.json" }));
	// With clearing off, the one folder sub is appended to the three files, giving 4.
	Files.FindFilesRecursive(Recursive, *Path("find"), TEXT("*"), false, true, false);
	EXPECT_EQ(Recursive.Num(), 4) << "appended when not cleared";

	int32 FileCount = 0;
	int32 DirectoryCount = 0;
	// The visitor continues while names are absolute, so the walk covers all five files and the
	// one folder sub and returns true.
	EXPECT_TRUE(FPlatformFileManager::Get().GetPlatformFile().IterateDirectoryRecursively(*Path("find"),
		[&FileCount, &DirectoryCount](const TCHAR* Name, bool bIsDirectory)
		{
			(bIsDirectory ? DirectoryCount : FileCount)++;
			return FString(Name).StartsWith(FString(TEXT("/")));
		}));
	EXPECT_EQ(FileCount, 5);
	EXPECT_EQ(DirectoryCount, 1);
	int32 Visits = 0;
	// The visitor returns true on the first visit and false on the second, which stops the walk
	// after two entries and makes IterateDirectory return false.
	EXPECT_FALSE(Files.IterateDirectory(*Path("find"), [&Visits](const TCHAR*, bool) { return ++Visits < 2; })) << "false stops the walk";
	EXPECT_EQ(Visits, 2);
	EXPECT_FALSE(Files.IterateDirectory(*Path("no-such-folder"), [](const TCHAR*, bool) { return true; }));
}

TEST_F(FFilesTest, HandlesAppendTruncateAndReadWhileWriting)
{
	IPlatformFile& Platform = FPlatformFileManager::Get().GetPlatformFile();
	const FString File = Path("part.bin");
	{
		// OpenWrite with append off and reading allowed, so a second reader can open the file
		// while it is being written.
		std::unique_ptr<IFileHandle> Writer(Platform.OpenWrite(*File, false, true));
		ASSERT_NE(Writer, nullptr);
		const uint8 Bytes[] = { 'a', 'b', 'c', 'd', 'e' };
		ASSERT_TRUE(Writer->Write(Bytes, 5));
		EXPECT_EQ(Writer->Tell(), 5);

		// The live log case: another reader opens the file while it is being written.
		std::unique_ptr<FArchive> Reader(IFileManager::Get().CreateFileReader(*File, FILEREAD_Silent | FILEREAD_AllowWrite));
		ASSERT_NE(Reader, nullptr);
		// The reader sees the five bytes written so far.
		EXPECT_EQ(Reader->TotalSize(), 5);
	}
	{
		// An appender starts at the end, so Tell and Size are both 5.
		std::unique_ptr<IFileHandle> Appender(Platform.OpenWrite(*File, true));
		ASSERT_NE(Appender, nullptr);
		EXPECT_EQ(Appender->Tell(), 5);
		EXPECT_EQ(Appender->Size(), 5);
		// Truncate cuts the file to abc, and the Seek places the next write right after it, giving
		// abcX.
		ASSERT_TRUE(Appender->Truncate(3));
		ASSERT_TRUE(Appender->Seek(3));
		const uint8 More[] = { 'X' };
		ASSERT_TRUE(Appender->Write(More, 1));
	}
	EXPECT_EQ(ReadBytes(Root / "part.bin"), "abcX");
	std::unique_ptr<IFileHandle> Reader(Platform.OpenRead(*File));
	ASSERT_NE(Reader, nullptr);
	uint8 Buffer[8] = {};
	EXPECT_TRUE(Reader->Read(Buffer, 4));
	// Four bytes were in the file, so a fifth read fails.
	EXPECT_FALSE(Reader->Read(Buffer, 1)) << "reading past the end fails";
	EXPECT_EQ(Platform.OpenRead(*Path("missing")), nullptr);
	EXPECT_EQ(Platform.OpenRead(*ToF(Root)), nullptr) << "a folder is not a file";

	// A fixed stamp is written and read back exactly; a missing file reports FDateTime::MinValue.
	const FDateTime Stamp(2020, 5, 6, 7, 8, 9);
	EXPECT_TRUE(IFileManager::Get().SetTimeStamp(*File, Stamp));
	EXPECT_EQ(IFileManager::Get().GetTimeStamp(*File), Stamp);
	EXPECT_EQ(IFileManager::Get().GetTimeStamp(*Path("missing")), FDateTime::MinValue());
	// The stat reflects the four bytes left after the truncation.
	const FFileStatData Stat = IFileManager::Get().GetStatData(*File);
	EXPECT_TRUE(Stat.bIsValid);
	EXPECT_EQ(Stat.FileSize, 4);
	EXPECT_FALSE(Stat.bIsDirectory);
}

TEST_F(FFilesTest, AllowsOneWriterAtATime)
{
	IPlatformFile& Platform = FPlatformFileManager::Get().GetPlatformFile();
	const FString File = Path("shared.part");
	{
		std::unique_ptr<IFileHandle> Writer(Platform.OpenWrite(*File));
		ASSERT_NE(Writer, nullptr);
		const uint8 Bytes[] = { 'a', 'b', 'c' };
		ASSERT_TRUE(Writer->Write(Bytes, 3));
		// Flush makes the three bytes visible to ReadBytes.
		ASSERT_TRUE(Writer->Flush());

		// While the first writer is open, both another appender and a truncating writer are
		// refused, and the refused truncating writer leaves the content.
		EXPECT_EQ(Platform.OpenWrite(*File, true), nullptr) << "a second appender";
		EXPECT_EQ(Platform.OpenWrite(*File), nullptr) << "a second writer";
		EXPECT_EQ(ReadBytes(Root / "shared.part"), "abc") << "a refused writer truncates nothing";

		// Another editor is another process: it is refused too (util-linux flock takes the same kind of lock).
		const std::string Command = "flock -n '" + ToStd(File) + "' true";
		// flock -n fails at once instead of waiting when the lock is taken, so a nonzero exit
		// shows the host's writer holds its lock against other processes.
		const int Status = std::system(Command.c_str());
		EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) != 0) << "another process's writer";
	}
	// The first writer closed at the end of the block, so this appender opens.
	std::unique_ptr<IFileHandle> Next(Platform.OpenWrite(*File, true));
	EXPECT_NE(Next, nullptr) << "free again once the first writer closed";
}

// Another editor's lock file is held by another process. Windows refuses to delete, replace or rename it there, also
// inside a folder being deleted, so that the editor that let go of a lock never deletes a file another has opened since.
TEST_F(FFilesTest, AnotherProcessesLockKeepsItsFile)
{
	IPlatformFile& Platform = FPlatformFileManager::Get().GetPlatformFile();
	const FString Folder = Path("locks");
	const FString Lock = Path("locks/work.lock");
	const FString Other = Path("other.lock");
	WriteBytes(Root / "locks" / "work.lock", "");
	WriteBytes(Root / "locks" / "inside" / "file.txt", "x");
	WriteBytes(Root / "other.lock", "o");
	// Ready carries the child's lock result to the parent, and Done holds the child until the
	// parent has tried every operation.
	int Ready[2];
	int Done[2];
	ASSERT_EQ(pipe(Ready), 0);
	ASSERT_EQ(pipe(Done), 0);
	const pid_t Child = fork();
	ASSERT_GE(Child, 0);
	if (Child == 0)
	{
		// Only what is safe after a fork: the other editor opens its lock file, locks it and waits.
		const int Descriptor = open(ToStd(Lock).c_str(), O_RDWR);
		// The child tries a non-blocking exclusive flock, reports y or n through Ready and then
		// blocks on Done; _exit ends it without running exit handlers inherited from the parent.
		const char Byte = Descriptor >= 0 && flock(Descriptor, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
		char Ignored = 0;
		const bool bTold = write(Ready[1], &Byte, 1) == 1;
		const bool bAsked = read(Done[0], &Ignored, 1) >= 0;
		_exit(bTold && bAsked ? 0 : 1);
	}
	char Held = 0;
	// The parent waits for the child's report, so no operation runs before the lock is held.
	ASSERT_EQ(read(Ready[0], &Held, 1), 1);
	ASSERT_EQ(Held, 'y') << "the other process holds the lock";

	EXPECT_FALSE(Platform.DeleteFile(*Lock)) << "deleting another process's lock";
	EXPECT_FALSE(Platform.MoveFile(*Path("locks/moved.lock"), *Lock)) << "renaming it";
	// Move onto the lock with Replace on must fail and leave other.lock where it was.
	EXPECT_FALSE(IFileManager::Get().Move(*Lock, *Other, true, true)) << "replacing it";
	EXPECT_EQ(Platform.OpenWrite(*Lock, true), nullptr) << "opening it for writing";
	// The recursive delete removes what it can but keeps the locked file and reports failure.
	EXPECT_FALSE(Platform.DeleteDirectoryRecursively(*Folder)) << "deleting its folder";
	EXPECT_TRUE(fs::exists(Root / "locks" / "work.lock")) << "the lock file stays";
	EXPECT_FALSE(fs::exists(Root / "locks" / "inside")) << "the rest of the folder goes";
	EXPECT_EQ(ReadBytes(Root / "other.lock"), "o") << "the replacement stays where it was";

	const char Go = 'g';
	// Releasing the child lets it exit, and waitpid reaps it. With the process gone its lock goes
	// too, so the delete afterwards succeeds.
	EXPECT_EQ(write(Done[1], &Go, 1), 1);
	int Status = 0;
	EXPECT_EQ(waitpid(Child, &Status, 0), Child);
	for (const int Descriptor : { Ready[0], Ready[1], Done[0], Done[1] })
	{
		close(Descriptor);
	}
	EXPECT_TRUE(Platform.DeleteFile(*Lock)) << "free once the other process let go";
	EXPECT_TRUE(Platform.DeleteDirectoryRecursively(*Folder));
}

// Windows lets a mapped file (and a loaded module) be renamed, but never deleted or written while it is held;
// a file read through an ordinary handle cannot even be renamed.
TEST_F(FFilesTest, MappedFilesMayBeRenamedButNotDeletedOrWritten)
{
	IPlatformFile& Platform = FPlatformFileManager::Get().GetPlatformFile();
	const FString Module = Path("module.dll");
	const FString Aside = Path("module.dll.old");
	ASSERT_TRUE(FFileHelper::SaveStringToFile(TEXT("old"), *Module));
	{
		// The mapping holds module.dll while the checks inside this block run.
		std::unique_ptr<IMappedFileHandle> Mapped(Platform.OpenMapped(*Module));
		ASSERT_NE(Mapped, nullptr);
		EXPECT_EQ(Mapped->GetFileSize(), 3);
		EXPECT_FALSE(Platform.DeleteFile(*Module)) << "deleting a mapped file";
		EXPECT_EQ(Platform.OpenWrite(*Module), nullptr) << "writing a mapped file";
		std::unique_ptr<IFileHandle> Reader(Platform.OpenRead(*Module));
		EXPECT_NE(Reader, nullptr) << "reading beside the mapping";
		Reader.reset();
		// Renaming a mapped file succeeds, but the mapping follows the file to its new name.
		// Deleting it there still fails, while a fresh file can be saved under the old name.
		EXPECT_TRUE(Platform.MoveFile(*Aside, *Module)) << "renaming a mapped file";
		EXPECT_FALSE(Platform.DeleteFile(*Aside)) << "the renamed file is still held";
		ASSERT_TRUE(FFileHelper::SaveStringToFile(TEXT("new"), *Module)) << "a new file under the old name";
	}
	// The mapping closed at the end of the block, freeing the renamed file.
	EXPECT_TRUE(Platform.DeleteFile(*Aside)) << "free once the mapping closed";

	std::unique_ptr<IFileHandle> Reader(Platform.OpenRead(*Module));
	ASSERT_NE(Reader, nullptr);
	// An ordinary read handle blocks the rename that a mapping allows.
	EXPECT_FALSE(Platform.MoveFile(*Aside, *Module)) << "renaming a file held by a reader";
	EXPECT_EQ(Platform.OpenMapped(*Path("missing.dll")), nullptr) << "a missing file";
}

TEST_F(FFilesTest, ArchivesRoundTripValuesThroughFilesAndMemory)
{
	const FString File = Path("archive/values.bin");
	const FGuid Guid(1, 2, 3, 4);
	{
		std::unique_ptr<FArchive> Writer(IFileManager::Get().CreateFileWriter(*File));
		ASSERT_NE(Writer, nullptr);
		EXPECT_TRUE(Writer->IsSaving());
		int32 Number = -7;
		uint64 Big = 0x0102030405060708ULL;
		bool bFlag = true;
		FString Ansi = TEXT("plain");
		FString Wide = TEXT("中文");
		FString Empty;
		FGuid GuidCopy = Guid;
		FDateTime Date(2024, 1, 2);
		*Writer << Number << Big << bFlag << Ansi << Wide << Empty << GuidCopy << Date;
		// Bytes per value: int32 4, uint64 8 and bool 4. Each non-empty string takes a 4-byte
		// length plus 6 bytes: plain as five 1-byte characters and a terminator, the two-character
		// string as three 2-byte units. The empty string is only its length, FGuid takes 16 and
		// FDateTime 8, 64 in all.
		EXPECT_EQ(Writer->Tell(), 4 + 8 + 4 + (4 + 6) + (4 + 6) + 4 + 16 + 8);
		EXPECT_TRUE(Writer->Close());
	}
	std::unique_ptr<FArchive> Reader(IFileManager::Get().CreateFileReader(*File));
	ASSERT_NE(Reader, nullptr);
	EXPECT_TRUE(Reader->IsLoading());
	int32 Number = 0;
	uint64 Big = 0;
	bool bFlag = false;
	FString Ansi;
	FString Wide;
	// Empty starts non-empty, so the load must clear it.
	FString Empty = TEXT("x");
	FGuid LoadedGuid;
	FDateTime Date;
	*Reader << Number << Big << bFlag << Ansi << Wide << Empty << LoadedGuid << Date;
	EXPECT_FALSE(Reader->IsError());
	EXPECT_EQ(Number, -7);
	EXPECT_EQ(Big, 0x0102030405060708ULL);
	EXPECT_TRUE(bFlag);
	EXPECT_EQ(ToStd(Ansi), "plain");
	EXPECT_EQ(ToStd(Wide), "中文");
	EXPECT_TRUE(Empty.IsEmpty());
	EXPECT_EQ(LoadedGuid, Guid);
	EXPECT_EQ(Date, FDateTime(2024, 1, 2));
	EXPECT_TRUE(Reader->AtEnd());
	// Reading past the end sets the archive's error, zeroes the value and makes Close report
	// failure.
	int32 PastEnd = 5;
	*Reader << PastEnd;
	EXPECT_TRUE(Reader->IsError());
	EXPECT_EQ(PastEnd, 0);
	EXPECT_FALSE(Reader->Close());
	EXPECT_EQ(IFileManager::Get().CreateFileReader(*Path("archive/missing.bin"), FILEREAD_Silent), nullptr);

	TArray<uint8> Bytes;
	FMemoryWriter Memory(Bytes);
	// With byte swapping the most significant byte 0x11 comes first, and a swapping reader
	// restores the value.
	Memory.SetByteSwapping(true);
	uint32 Swapped = 0x11223344;
	Memory << Swapped;
	ASSERT_EQ(Bytes.Num(), 4);
	EXPECT_EQ(Bytes[0], 0x11) << "byte swapping writes big-endian";
	FMemoryReader SwappedReader(Bytes);
	SwappedReader.SetByteSwapping(true);
	uint32 Back = 0;
	SwappedReader << Back;
	EXPECT_EQ(Back, 0x11223344u);

	// A corrupt length must fail the archive, not allocate gigabytes.
	TArray<uint8> Hostile;
	FMemoryWriter HostileWriter(Hostile);
	// Read back as a string length, this negative value asks for a huge wide string from a
	// four-byte buffer. The read must set the error and leave the string empty.
	int32 Absurd = -0x40000000;
	HostileWriter << Absurd;
	FMemoryReader HostileReader(Hostile);
	FString Victim;
	HostileReader << Victim;
	EXPECT_TRUE(HostileReader.IsError());
	EXPECT_TRUE(Victim.IsEmpty());
}

TEST_F(FFilesTest, PlatformCopyReplacesTheTargetAsTheEngineDoes)
{
	IPlatformFile& Platform = FPlatformFileManager::Get().GetPlatformFile();
	WriteBytes(Root / "source.txt", "new");
	WriteBytes(Root / "target.txt", "the older and longer text");
	fs::create_directories(Root / "folder");

	struct FCase
	{
		const char* Name;
		const char* To;
		bool bCopied;
		const char* TargetAfter;
	};
	// CopyFile takes the target first. A new or existing target ends up holding exactly new, with
	// no tail of the longer text, while copying onto itself or onto a folder fails and the folder
	// stays.
	const FCase Cases[] = {
		{ "a new target", "fresh.txt", true, "new" },
		{ "an existing target is replaced whole", "target.txt", true, "new" },
		{ "onto itself", "source.txt", false, "new" },
		{ "onto a folder", "folder", false, nullptr },
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(Platform.CopyFile(*Path(Case.To), *Path("source.txt")), Case.bCopied) << Case.Name;
		if (Case.TargetAfter)
		{
			EXPECT_EQ(ReadBytes(Root / Case.To), Case.TargetAfter) << Case.Name;
		}
	}
	EXPECT_TRUE(fs::is_directory(Root / "folder"));

	WriteBytes(Root / "locked.txt", "locked");
	ASSERT_TRUE(Platform.SetReadOnly(*Path("locked.txt"), true));
	// CopyFile refuses a read-only target and leaves its content.
	EXPECT_FALSE(Platform.CopyFile(*Path("locked.txt"), *Path("source.txt"))) << "a read-only target is not opened for writing";
	EXPECT_EQ(ReadBytes(Root / "locked.txt"), "locked");
}

namespace
{
	/** One way of holding a file open, with the engine's flags. */
	enum class EOpenKind
	{
		Read,
		ReadAllowingWriters,
		Write,
		WriteAllowingReaders,
	};

	// Names a kind for the failure messages.
	const char* KindName(EOpenKind Kind)
	{
		switch (Kind)
		{
		case EOpenKind::Read: return "read";
		case EOpenKind::ReadAllowingWriters: return "read allowing writers";
		case EOpenKind::Write: return "write";
		case EOpenKind::WriteAllowingReaders: return "write allowing readers";
		}
		return "";
	}

	// Opens File as Kind and returns a handle the caller owns, or null when refused. Both write
	// kinds open in append mode, so opening them does not truncate the shared content.
	IFileHandle* OpenAs(EOpenKind Kind, const FString& File)
	{
		IPlatformFile& Platform = FPlatformFileManager::Get().GetPlatformFile();
		switch (Kind)
		{
		case EOpenKind::Read: return Platform.OpenRead(*File);
		case EOpenKind::ReadAllowingWriters: return Platform.OpenRead(*File, true);
		case EOpenKind::Write: return Platform.OpenWrite(*File, true);
		case EOpenKind::WriteAllowingReaders: return Platform.OpenWrite(*File, true, true);
		}
		return nullptr;
	}
}

// The share modes of the engine's Windows layer: readers share reading, and writing too when they allow writers;
// writers share nothing, or reading when they allow readers.
TEST_F(FFilesTest, SecondHandlesFollowWindowsShareModes)
{
	using enum EOpenKind;
	struct FCase
	{
		EOpenKind First;
		EOpenKind Second;
		bool bOpens;
	};
	// Each row gives the first kind, the second kind and whether the second opens. A reader
	// allowing writers admits a writer only when that writer allows readers.
	const FCase Cases[] = {
		{ Read, Read, true },
		{ Read, ReadAllowingWriters, true },
		{ Read, Write, false },
		{ Read, WriteAllowingReaders, false },
		{ ReadAllowingWriters, Read, true },
		{ ReadAllowingWriters, ReadAllowingWriters, true },
		{ ReadAllowingWriters, Write, false },
		{ ReadAllowingWriters, WriteAllowingReaders, true },
		{ Write, Read, false },
		{ Write, ReadAllowingWriters, false },
		{ Write, Write, false },
		{ Write, WriteAllowingReaders, false },
		{ WriteAllowingReaders, Read, false },
		{ WriteAllowingReaders, ReadAllowingWriters, true },
		{ WriteAllowingReaders, Write, false },
		{ WriteAllowingReaders, WriteAllowingReaders, false },
	};
	const FString File = Path("shared.txt");
	for (const FCase& Case : Cases)
	{
		// Each case rewrites the file, so the next case opens the same content.
		WriteBytes(Root / "shared.txt", "content");
		const std::string Name = std::string(KindName(Case.First)) + ", then " + KindName(Case.Second);
		std::unique_ptr<IFileHandle> First(OpenAs(Case.First, File));
		ASSERT_NE(First, nullptr) << Name;
		std::unique_ptr<IFileHandle> Second(OpenAs(Case.Second, File));
		EXPECT_EQ(Second != nullptr, Case.bOpens) << Name;
		// Both handles close, second first. Opening the second kind alone afterwards shows each
		// refusal came from the first handle.
		Second.reset();
		First.reset();
		std::unique_ptr<IFileHandle> Again(OpenAs(Case.Second, File));
		EXPECT_NE(Again, nullptr) << Name << ": closing the first handle lets the second in";
	}

	// A refused writer must not have cut the file: the sharing check comes before the truncation.
	WriteBytes(Root / "shared.txt", "content");
	std::unique_ptr<IFileHandle> Reader(OpenAs(Read, File));
	// A plain OpenWrite would truncate; it is refused while the reader holds the file, and the
	// content stays.
	EXPECT_EQ(FPlatformFileManager::Get().GetPlatformFile().OpenWrite(*File), nullptr);
	EXPECT_EQ(ReadBytes(Root / "shared.txt"), "content");
}

// No handle shares delete, so a file open through the layer cannot be deleted, moved or replaced, whatever its flags.
TEST_F(FFilesTest, OpenFilesCannotBeDeletedMovedOrReplaced)
{
	IFileManager& Files = IFileManager::Get();
	IPlatformFile& Platform = FPlatformFileManager::Get().GetPlatformFile();
	struct FOperation
	{
		const char* Name;
		TFunction<bool()> Run;
	};
	// Each operation runs twice per kind: with the file open it must fail and leave the content,
	// and after the handle closes it must succeed. The clean-up then removes whatever it created,
	// so every pair starts from the same files.
	const FOperation Operations[] = {
		{ "IPlatformFile::DeleteFile", [&]() { return Platform.DeleteFile(*Path("dir/open.txt")); } },
		{ "IFileManager::Delete", [&]() { return Files.Delete(*Path("dir/open.txt"), false, true, true); } },
		{ "IPlatformFile::MoveFile from it", [&]() { return Platform.MoveFile(*Path("moved.txt"), *Path("dir/open.txt")); } },
		{ "IFileManager::Move from it", [&]() { return Files.Move(*Path("moved.txt"), *Path("dir/open.txt"), true, true, false, true); } },
		{ "IFileManager::Move onto it", [&]() { return Files.Move(*Path("dir/open.txt"), *Path("other.txt"), true, true, false, true); } },
		{ "IFileManager::Copy onto it", [&]() { return Files.Copy(*Path("dir/open.txt"), *Path("other.txt"), true, true) == COPY_OK; } },
		{ "IPlatformFile::CopyFile onto it", [&]() { return Platform.CopyFile(*Path("dir/open.txt"), *Path("other.txt")); } },
		{ "FFileHelper::SaveStringToFile over it", [&]() { return FFileHelper::SaveStringToFile(TEXT("saved"), *Path("dir/open.txt")); } },
		{ "IFileManager::Move of its folder", [&]() { return Files.Move(*Path("moved-dir"), *Path("dir"), true, true, false, true); } },
		{ "IFileManager::DeleteDirectory of its folder", [&]() { return Files.DeleteDirectory(*Path("dir"), false, true); } },
	};
	const EOpenKind Kinds[] = { EOpenKind::Read, EOpenKind::ReadAllowingWriters, EOpenKind::Write, EOpenKind::WriteAllowingReaders };
	for (const EOpenKind Kind : Kinds)
	{
		for (const FOperation& Operation : Operations)
		{
			const std::string Name = std::string(Operation.Name) + " while open for " + KindName(Kind);
			WriteBytes(Root / "dir" / "open.txt", "open");
			WriteBytes(Root / "other.txt", "other");
			{
				std::unique_ptr<IFileHandle> Handle(OpenAs(Kind, Path("dir/open.txt")));
				ASSERT_NE(Handle, nullptr) << Name;
				EXPECT_FALSE(Operation.Run()) << Name;
				EXPECT_EQ(ReadBytes(Root / "dir" / "open.txt"), "open") << Name;
			}
			// The same call must now succeed, showing the open handle was what blocked it.
			EXPECT_TRUE(Operation.Run()) << Name << " once closed";
			fs::remove_all(Root / "dir");
			fs::remove_all(Root / "moved-dir");
			fs::remove(Root / "moved.txt");
		}
	}
}

TEST_F(FFilesTest, ArchivesAndCopiesHonourTheSharingFlags)
{
	IFileManager& Files = IFileManager::Get();
	const FString Live = Path("live.log");
	// FILEWRITE_AllowRead lets readers in only when they in turn allow the writer.
	std::unique_ptr<FArchive> Writer(Files.CreateFileWriter(*Live, FILEWRITE_AllowRead));
	ASSERT_NE(Writer, nullptr);
	FString Line(TEXT("line"));
	*Writer << Line;
	// Flush puts the line into the file for the readers.
	Writer->Flush();

	std::unique_ptr<FArchive> PlainReader(Files.CreateFileReader(*Live, FILEREAD_Silent));
	EXPECT_EQ(PlainReader, nullptr) << "reading a file being written needs FILEREAD_AllowWrite";
	std::unique_ptr<FArchive> SharingReader(Files.CreateFileReader(*Live, FILEREAD_Silent | FILEREAD_AllowWrite));
	EXPECT_NE(SharingReader, nullptr);

	// Copy reads its source without allowing writers unless its last argument passes
	// FILEREAD_AllowWrite.
	EXPECT_EQ(Files.Copy(*Path("copy.log"), *Live), static_cast<uint32>(COPY_Fail)) << "the copy reads without allowing the writer";
	EXPECT_EQ(Files.Copy(*Path("copy.log"), *Live, true, false, false, nullptr, FILEREAD_AllowWrite), static_cast<uint32>(COPY_OK));

	std::unique_ptr<FArchive> SecondWriter(Files.CreateFileWriter(*Live, FILEWRITE_AllowRead | FILEWRITE_Silent));
	EXPECT_EQ(SecondWriter, nullptr) << "a second writer is refused";
	// Both handles must be closed before a plain reader can open.
	SharingReader.reset();
	Writer.reset();
	std::unique_ptr<FArchive> Reader(Files.CreateFileReader(*Live, FILEREAD_Silent));
	EXPECT_NE(Reader, nullptr) << "once the writer is closed";
}
