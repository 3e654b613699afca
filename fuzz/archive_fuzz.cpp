// libFuzzer target over the archive extractor: each input is written to a file and handed to ListEntries and to
// Extract, as the plugin hands them a download. Built with AddressSanitizer and UBSan; run through
// `./velumo.sh fuzz`, which caps a single allocation at the decoder bound and the resident size, so an archive
// that makes libarchive (or the check in front of it) ask for more memory than a decoder may have is a finding.
//
// The mutator keeps the checksums libarchive verifies before it trusts a header (the 7-Zip start header and
// next header, tar header blocks) in step with the mutated bytes, so mutations reach the code behind them.

#include "Archive/VelumoArchiveExtractor.h"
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

extern "C" size_t LLVMFuzzerMutate(uint8_t* Data, size_t Size, size_t MaxSize);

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

	uint32_t Crc32(const uint8_t* Data, size_t Size)
	{
		static uint32_t Table[256] = {};
		if (Table[1] == 0)
		{
			for (uint32_t Index = 0; Index < 256; ++Index)
			{
				uint32_t Value = Index;
				for (int Bit = 0; Bit < 8; ++Bit)
				{
					Value = (Value & 1) != 0 ? 0xEDB88320u ^ (Value >> 1) : Value >> 1;
				}
				Table[Index] = Value;
			}
		}
		uint32_t Crc = 0xFFFFFFFFu;
		for (size_t Index = 0; Index < Size; ++Index)
		{
			Crc = Table[(Crc ^ Data[Index]) & 0xFF] ^ (Crc >> 8);
		}
		return Crc ^ 0xFFFFFFFFu;
	}

	uint64_t ReadLittle64(const uint8_t* Data)
	{
		uint64_t Value = 0;
		for (int Index = 7; Index >= 0; --Index)
		{
			Value = (Value << 8) | Data[Index];
		}
		return Value;
	}

	void WriteLittle32(uint8_t* Data, uint32_t Value)
	{
		for (int Index = 0; Index < 4; ++Index)
		{
			Data[Index] = static_cast<uint8_t>(Value >> (8 * Index));
		}
	}

	/** The next header's CRC, where it lies inside the input, then the start header's own. */
	void FixSevenZipCrcs(uint8_t* Data, size_t Size)
	{
		static const uint8_t Signature[6] = { '7', 'z', 0xBC, 0xAF, 0x27, 0x1C };
		if (Size < 32 || std::memcmp(Data, Signature, sizeof(Signature)) != 0)
		{
			return;
		}
		const uint64_t NextOffset = ReadLittle64(Data + 12);
		const uint64_t NextSize = ReadLittle64(Data + 20);
		if (NextOffset <= Size - 32 && NextSize <= Size - 32 - NextOffset)
		{
			WriteLittle32(Data + 28, Crc32(Data + 32 + NextOffset, NextSize));
		}
		WriteLittle32(Data + 8, Crc32(Data + 12, 20));
	}

	/** Every 512-byte block that carries the ustar magic gets the checksum of its bytes. */
	void FixTarChecksums(uint8_t* Data, size_t Size)
	{
		for (size_t Block = 0; Block + 512 <= Size; Block += 512)
		{
			uint8_t* Header = Data + Block;
			if (std::memcmp(Header + 257, "ustar", 5) != 0)
			{
				continue;
			}
			std::memset(Header + 148, ' ', 8);
			uint32_t Sum = 0;
			for (int Index = 0; Index < 512; ++Index)
			{
				Sum += Header[Index];
			}
			char Field[8];
			std::snprintf(Field, sizeof(Field), "%06o", Sum & 0777777);
			std::memcpy(Header + 148, Field, 6);
			Header[154] = 0;
			Header[155] = ' ';
		}
	}
}

extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv)
{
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
	(void)Seed;
	Size = LLVMFuzzerMutate(Data, Size, MaxSize);
	FixSevenZipCrcs(Data, Size);
	FixTarChecksums(Data, Size);
	return Size;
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
