#pragma once

// The hostile archives that the extraction and the analysis benches time: each must end, refused, well under a
// second. Most are the suite's fixtures (an archive inside a zip declaring 2^60 bytes of sparse holes, or 256 GiB
// of bzip2 streams of zeros; decoders asked for gigabytes of dictionary or model; 1,000 empty files 400 folders
// deep; a folder entry declaring 1 GiB of bzip2 streams of zeros); one is made here once and kept under bench-data/
// (a 7-Zip archive of two million empty files, whose header compresses to a few bytes per entry). The deep folders
// just inside the folder limit extract, and show what the package analysis makes of the deepest tree an archive of
// the floor's size may leave.

#include "BenchSupport.h"

#include "Archive/VelumoArchiveExtractor.h"
#include "Containers/StringConv.h"

#include <archive.h>
#include <archive_entry.h>

namespace VelumoBench
{
	struct FHostileArchive
	{
		std::string Label;
		std::filesystem::path Path;
	};

	/** <build>/bench/<program> -> <build>/stage/.../Tests/Fixtures/Archives, where the build stages the fixtures. */
	inline std::filesystem::path FixtureArchiveFolder()
	{
		const std::filesystem::path Build = std::filesystem::canonical("/proc/self/exe").parent_path().parent_path();
		return Build / "stage" / "VelumoSample" / "Plugins" / "Velumo" / "Tests" / "Fixtures" / "Archives";
	}

	inline bool WriteManyEmptyFiles7z(const std::filesystem::path& Path, int Count)
	{
		archive* Writer = archive_write_new();
		archive_write_set_format_7zip(Writer);
		if (archive_write_open_filename(Writer, Path.c_str()) != ARCHIVE_OK)
		{
			archive_write_free(Writer);
			return false;
		}
		archive_entry* Entry = archive_entry_new();
		bool bOk = true;
		char Name[64];
		for (int Index = 0; bOk && Index < Count; ++Index)
		{
			std::snprintf(Name, sizeof(Name), "Content/Empty/f%07d", Index);
			archive_entry_clear(Entry);
			archive_entry_set_pathname(Entry, Name);
			archive_entry_set_filetype(Entry, AE_IFREG);
			archive_entry_set_perm(Entry, 0644);
			archive_entry_set_size(Entry, 0);
			archive_entry_set_mtime(Entry, 1704067200, 0);
			bOk = archive_write_header(Writer, Entry) == ARCHIVE_OK;
		}
		archive_entry_free(Entry);
		bOk = archive_write_close(Writer) == ARCHIVE_OK && bOk;
		archive_write_free(Writer);
		return bOk;
	}

	/** The hostile archives, the made one first made when missing; empty when one cannot be had. */
	inline std::vector<FHostileArchive> PrepareHostileArchives(const std::filesystem::path& DataFolder)
	{
		constexpr int EmptyFiles = 2000000;
		const std::filesystem::path Many = DataFolder / "hostile-2m-empty-files.7z";
		if (!std::filesystem::exists(Many))
		{
			std::printf("making %s (once)\n", Many.c_str());
			std::fflush(stdout);
			std::filesystem::create_directories(DataFolder);
			const std::filesystem::path Temp = Many.string() + ".tmp";
			if (!WriteManyEmptyFiles7z(Temp, EmptyFiles))
			{
				return {};
			}
			std::filesystem::rename(Temp, Many);
		}
		const std::filesystem::path Fixtures = FixtureArchiveFolder();
		std::vector<FHostileArchive> Archives = {
			{ "zip holding a tar of 2^60 bytes of sparse holes", Fixtures / "nested-sparse.zip" },
			{ "zip holding a tar.bz2 of 256 GiB of zeros", Fixtures / "nested-bzip2.zip" },
			{ "7z of 2,000,000 empty files", Many },
			{ "tar.xz whose block asks for a 4 GiB dictionary", Fixtures / "tar-xz-huge-dict.tar.xz" },
			{ "zip whose XZ entry's second block asks for 4 GiB", Fixtures / "zip-xz-second-block.zip" },
			{ "7z whose PPMd coder asks for a 3.75 GiB model", Fixtures / "7z-ppmd-huge-model.7z" },
			{ "tgz of 1,000 empty files 400 folders deep", Fixtures / "deep-folders.tgz" },
			{ "tar.bz2 of a folder declaring 1 GiB of zeros", Fixtures / "folder-data.tar.bz2" },
			{ "tgz whose entry carries a sparse map of 20,000,000 blocks", Fixtures / "tar-sparse-map-huge.tgz" },
			{ "tgz of 5 empty files 400 folders deep (allowed)", Fixtures / "deep-folders-allowed.tgz" },
		};
		for (const FHostileArchive& Archive : Archives)
		{
			if (!std::filesystem::exists(Archive.Path))
			{
				std::fprintf(stderr, "missing %s\n", Archive.Path.c_str());
				return {};
			}
		}
		return Archives;
	}

	inline const char* ExtractStatusName(EVelumoExtractStatus Status)
	{
		switch (Status)
		{
		case EVelumoExtractStatus::Ok: return "ok";
		case EVelumoExtractStatus::ReadFailed: return "read failed";
		case EVelumoExtractStatus::UnsafePath: return "unsafe path";
		case EVelumoExtractStatus::LinkEntry: return "link entry";
		case EVelumoExtractStatus::TooLarge: return "too large";
		case EVelumoExtractStatus::WriteFailed: return "write failed";
		case EVelumoExtractStatus::Cancelled: return "cancelled";
		}
		return "?";
	}
}
