// Extracts one large tar (at least 1 GiB in many files of mixed sizes) with FVelumoArchiveExtractor and with
// `bsdtar -x` in the same run and prints the ratio of the best times (target: at most 1.15).
// The archive is made once and kept under the build folder (bench-data/), since writing it takes longer
// than extracting it. Then the hostile archives, each timed to its refusal.

#include "BenchHostileArchives.h"
#include "BenchSupport.h"

#include "Archive/VelumoArchiveExtractor.h"
#include "Containers/StringConv.h"

#include <archive.h>
#include <archive_entry.h>

#include <clocale>
#include <functional>
#include <cstring>

namespace
{
	constexpr uint64_t TargetBytes = 1ull << 30;
	constexpr int FolderCount = 64;
	constexpr int Repeats = 5;
	constexpr size_t WriteChunk = 1 << 20;

	struct FArchiveFacts
	{
		uint64_t Files = 0;
		uint64_t Bytes = 0;
	};

	std::filesystem::path DataFolder()
	{
		std::error_code Error;
		const std::filesystem::path Executable = std::filesystem::read_symlink("/proc/self/exe", Error);
		return Executable.parent_path().parent_path() / "bench-data";
	}

	/** Mostly small files, some medium, a few large: the mix of a typical asset pack. */
	uint64_t NextFileSize(std::mt19937_64& Random)
	{
		const uint64_t Kind = Random() % 100;
		if (Kind < 60)
		{
			return 1024 + Random() % (15 * 1024);
		}
		if (Kind < 98)
		{
			return 16 * 1024 + Random() % (112 * 1024);
		}
		return (1 << 20) + Random() % (3 << 20);
	}

	void FillPseudoRandom(std::vector<char>& Buffer, uint64_t& State)
	{
		for (size_t Index = 0; Index + sizeof(uint64_t) <= Buffer.size(); Index += sizeof(uint64_t))
		{
			State ^= State << 13;
			State ^= State >> 7;
			State ^= State << 17;
			std::memcpy(Buffer.data() + Index, &State, sizeof(State));
		}
	}

	bool WriteArchive(const std::filesystem::path& Path, FArchiveFacts& OutFacts)
	{
		archive* Writer = archive_write_new();
		archive_write_set_format_pax_restricted(Writer);
		if (archive_write_open_filename(Writer, Path.c_str()) != ARCHIVE_OK)
		{
			archive_write_free(Writer);
			return false;
		}
		std::mt19937_64 Random(2024);
		uint64_t State = 0x9E3779B97F4A7C15ull;
		std::vector<char> Chunk(WriteChunk);
		archive_entry* Entry = archive_entry_new();
		bool bOk = true;
		while (bOk && OutFacts.Bytes < TargetBytes)
		{
			const uint64_t Size = NextFileSize(Random);
			const std::string Name = "Pack/Content/Folder" + std::to_string(OutFacts.Files % FolderCount) + "/asset_" + std::to_string(OutFacts.Files) + ".uasset";
			archive_entry_clear(Entry);
			archive_entry_set_pathname(Entry, Name.c_str());
			archive_entry_set_filetype(Entry, AE_IFREG);
			archive_entry_set_perm(Entry, 0644);
			archive_entry_set_size(Entry, static_cast<la_int64_t>(Size));
			archive_entry_set_mtime(Entry, 1704067200, 0);
			bOk = archive_write_header(Writer, Entry) == ARCHIVE_OK;
			for (uint64_t Left = Size; bOk && Left > 0;)
			{
				FillPseudoRandom(Chunk, State);
				const size_t Piece = static_cast<size_t>(std::min<uint64_t>(Left, Chunk.size()));
				bOk = archive_write_data(Writer, Chunk.data(), Piece) == static_cast<la_ssize_t>(Piece);
				Left -= Piece;
			}
			++OutFacts.Files;
			OutFacts.Bytes += Size;
		}
		archive_entry_free(Entry);
		bOk = archive_write_close(Writer) == ARCHIVE_OK && bOk;
		archive_write_free(Writer);
		return bOk;
	}

	/** Makes the archive unless an earlier run left it; its facts sit beside it. */
	bool PrepareArchive(const std::filesystem::path& Archive, FArchiveFacts& OutFacts)
	{
		const std::filesystem::path FactsFile = Archive.string() + ".facts";
		if (std::filesystem::exists(Archive))
		{
			std::ifstream In(FactsFile);
			if (In >> OutFacts.Files >> OutFacts.Bytes && OutFacts.Bytes >= TargetBytes)
			{
				return true;
			}
		}
		std::filesystem::create_directories(Archive.parent_path());
		std::printf("making %s (once)\n", Archive.c_str());
		std::fflush(stdout);
		const std::filesystem::path Temp = Archive.string() + ".tmp";
		OutFacts = FArchiveFacts();
		if (!WriteArchive(Temp, OutFacts))
		{
			return false;
		}
		std::filesystem::rename(Temp, Archive);
		std::ofstream(FactsFile) << OutFacts.Files << ' ' << OutFacts.Bytes << '\n';
		return true;
	}

	double TimeSeconds(const std::function<bool()>& Function, bool& bOk)
	{
		const auto Start = std::chrono::steady_clock::now();
		bOk = Function() && bOk;
		const std::chrono::duration<double> Elapsed = std::chrono::steady_clock::now() - Start;
		return Elapsed.count();
	}

	void ClearTarget(const std::filesystem::path& Folder)
	{
		std::filesystem::remove_all(Folder);
		// Dirty pages of the previous run must not be written back during the next one.
		::sync();
	}
}

int main()
{
	// libarchive converts names through the locale, as in the editor.
	std::setlocale(LC_ALL, "C.UTF-8");

	const std::filesystem::path Archive = DataFolder() / "extract-bench.tar";
	FArchiveFacts Facts;
	if (!PrepareArchive(Archive, Facts))
	{
		std::fprintf(stderr, "extract_bench: cannot write %s\n", Archive.c_str());
		return 1;
	}

	VelumoBench::FScratchDir Scratch("extract");
	const std::filesystem::path OurTarget = Scratch.Path / "ours";
	const std::filesystem::path ToolTarget = Scratch.Path / "bsdtar";
	const TArray<FString> Volumes = { FString(UTF8_TO_TCHAR(Archive.c_str())) };
	const FString OurDest(UTF8_TO_TCHAR(OurTarget.c_str()));

	double Ours = 1.0e30;
	double Tool = 1.0e30;
	bool bOk = true;
	for (int Run = 0; Run < Repeats && bOk; ++Run)
	{
		ClearTarget(OurTarget);
		Ours = std::min(Ours, TimeSeconds([&]()
		{
			const FVelumoExtractResult Result = FVelumoArchiveExtractor::Extract(Volumes, OurDest, 0);
			return Result.Status == EVelumoExtractStatus::Ok && static_cast<uint64_t>(Result.FileCount) == Facts.Files
				&& static_cast<uint64_t>(Result.TotalBytes) == Facts.Bytes;
		}, bOk));

		ClearTarget(ToolTarget);
		std::filesystem::create_directories(ToolTarget);
		Tool = std::min(Tool, TimeSeconds([&]()
		{
			return VelumoBench::RunTool({ "bsdtar", "-x", "-f", Archive.string(), "-C", ToolTarget.string() });
		}, bOk));
	}
	ClearTarget(OurTarget);
	ClearTarget(ToolTarget);
	if (!bOk)
	{
		std::fprintf(stderr, "extract_bench: an extraction failed\n");
		return 1;
	}
	const std::string Name = "extract " + std::to_string(Facts.Bytes >> 20) + " MiB tar, " + std::to_string(Facts.Files) + " files";
	VelumoBench::PrintRatio(Name, Ours, "bsdtar -x", Tool);

	const std::vector<VelumoBench::FHostileArchive> Hostile = VelumoBench::PrepareHostileArchives(DataFolder());
	if (Hostile.empty())
	{
		std::fprintf(stderr, "extract_bench: the hostile archives are missing\n");
		return 1;
	}
	for (const VelumoBench::FHostileArchive& Case : Hostile)
	{
		const TArray<FString> HostileVolumes = { FString(UTF8_TO_TCHAR(Case.Path.c_str())) };
		EVelumoExtractStatus Status = EVelumoExtractStatus::Ok;
		double Seconds = 1.0e30;
		bool bTimed = true;
		for (int Run = 0; Run < 3; ++Run)
		{
			// As for the plain archive: the previous run's folders are removed and written back before the clock starts.
			ClearTarget(OurTarget);
			Seconds = std::min(Seconds, TimeSeconds([&]()
			{
				Status = FVelumoArchiveExtractor::Extract(HostileVolumes, OurDest, 0).Status;
				return true;
			}, bTimed));
		}
		std::printf("extract hostile %s: %s in %.3f s\n", Case.Label.c_str(), VelumoBench::ExtractStatusName(Status), Seconds);
		std::fflush(stdout);
	}
	ClearTarget(OurTarget);
	return 0;
}
