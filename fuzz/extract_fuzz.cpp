// libFuzzer target over the whole archive extractor: each input is written to a file and handed to ListEntries and
// to Extract, as the plugin hands them a download, and whatever an extraction leaves on disk is looked at. Slower
// than archive_fuzz (every entry is decoded and written whole); run it with `VELUMO_FUZZ_TARGET=extract_fuzz
// ./velumo.sh fuzz`. Mutations know the archive formats' header fields (ArchiveMutator.h).

#include "Archive/VelumoArchiveExtractor.h"
#include "ArchiveMutator.h"
#include "Containers/StringConv.h"

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{
	std::filesystem::path ScratchFolder;
	std::filesystem::path InputPath;
	std::filesystem::path OutputPath;

	/**
	 * ListEntries has no byte limit of its own (a caller bounds it with its cancel flag): a listing that is still
	 * reading data after this long is cancelled, as a caller would, so that the holes of a sparse file declaring
	 * petabytes do not read as a finding. Work that the flag cannot stop still runs into libFuzzer's -timeout.
	 */
	constexpr std::chrono::seconds ListingTime(5);
	int32 ListingCancel = 0;
	std::atomic<int64_t> ListingDeadline(INT64_MAX);

	void WatchListings()
	{
		for (;;)
		{
			std::this_thread::sleep_for(std::chrono::milliseconds(50));
			if (std::chrono::steady_clock::now().time_since_epoch().count() > ListingDeadline.load())
			{
				__atomic_store_n(&ListingCancel, 1, __ATOMIC_SEQ_CST);
			}
		}
	}
}

extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv)
{
	(void)Argc;
	(void)Argv;
	// libarchive converts names through the locale, as in the editor.
	std::setlocale(LC_ALL, "C.UTF-8");
	const char* Base = std::getenv("VELUMO_FUZZ_SCRATCH");
	ScratchFolder = std::filesystem::path(Base != nullptr && *Base != 0 ? Base : "/tmp") / ("velumo-fuzz-" + std::to_string(getpid()));
	std::filesystem::remove_all(ScratchFolder);
	std::filesystem::create_directories(ScratchFolder);
	InputPath = ScratchFolder / "input";
	OutputPath = ScratchFolder / "out";
	std::atexit([]() { std::error_code Ignored; std::filesystem::remove_all(ScratchFolder, Ignored); });
	std::thread(WatchListings).detach();
	return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* Data, size_t Size, size_t MaxSize, unsigned int Seed)
{
	return VelumoFuzz::MutateArchive(Data, Size, MaxSize, Seed);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	{
		std::ofstream Out(InputPath, std::ios::binary | std::ios::trunc);
		Out.write(reinterpret_cast<const char*>(Data), static_cast<std::streamsize>(Size));
		if (!Out)
		{
			std::fprintf(stderr, "archive_fuzz: cannot write %s\n", InputPath.c_str());
			std::abort();
		}
	}
	const TArray<FString> Volumes = { FString(UTF8_TO_TCHAR(InputPath.c_str())) };
	const FString Dest(UTF8_TO_TCHAR(OutputPath.c_str()));

	__atomic_store_n(&ListingCancel, 0, __ATOMIC_SEQ_CST);
	ListingDeadline.store((std::chrono::steady_clock::now() + ListingTime).time_since_epoch().count());
	const FVelumoArchiveListing Listing = FVelumoArchiveExtractor::ListEntries(Volumes, &ListingCancel);
	ListingDeadline.store(INT64_MAX);
	if (Listing.Status != EVelumoArchiveStatus::Ok && !Listing.Entries.IsEmpty())
	{
		std::fprintf(stderr, "archive_fuzz: a failed listing kept its entries\n");
		std::abort();
	}

	const FVelumoExtractResult Result = FVelumoArchiveExtractor::Extract(Volumes, Dest, 0);
	// Nothing of an extraction lands beside its destination, and nothing of a failed one is left.
	for (const std::filesystem::directory_entry& Item : std::filesystem::directory_iterator(ScratchFolder))
	{
		const std::filesystem::path Name = Item.path().filename();
		if (Name != "input" && !(Name == "out" && Result.Status == EVelumoExtractStatus::Ok))
		{
			std::fprintf(stderr, "archive_fuzz: the extraction (status %d) left %s\n", static_cast<int>(Result.Status), Item.path().c_str());
			std::abort();
		}
	}
	if (Result.Status == EVelumoExtractStatus::Ok && !Result.RootDir.StartsWith(Dest))
	{
		std::fprintf(stderr, "archive_fuzz: the package root lies outside the destination\n");
		std::abort();
	}
	std::error_code Ignored;
	std::filesystem::remove_all(OutputPath, Ignored);
	return 0;
}
