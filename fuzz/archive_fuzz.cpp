// libFuzzer target over the decoder check and libarchive's reading of what it let through: each input is opened by
// the plugin's own archive reader (the check of every decoder, the look into a compressed stream, the tar header
// walk and the zip local-header gate all live there), its entries' headers are read, and the first 256 KiB of data
// is decoded, enough for libarchive to make each entry's decoder. Nothing is extracted. `./velumo.sh fuzz` runs it
// with -malloc_limit_mb, so that one allocation past the decoder bound while the check let the archive through is
// a finding (out-of-memory with libarchive's stack), as is any sanitizer report.
//
// The input is written to a file in memory (/dev/shm) because the check and the reader read volumes by path, as the
// plugin hands them a download; the file system is the only thing between them and the input.
//
// Mutations know the header fields of 7-Zip, zip, xz and tar (ArchiveMutator.h).

#include "Archive/VelumoArchiveReader.h"
#include "Containers/StringConv.h"
#include "ArchiveMutator.h"

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <lzma.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
	/**
	 * Decoded bytes read per input. Decoders are made at an entry's first block; the rest of the budget lets the
	 * reads reach later entries (a tar's next header, a 7-Zip archive's next folder) without decoding bombs whole.
	 */
	constexpr int64 DataBudget = 256 * 1024;
	/** Entries read per input at most: a header that lists more adds no new decoder, only time. */
	constexpr int32 MaxEntries = 4096;

	/** What a decoder may have, with the MiB a decoder adds to a dictionary or model of exactly that size. */
	constexpr size_t DecoderBound = (size_t(256) << 20) + (size_t(1) << 20);
	/** liblzma's allocations from here up to the bound fail at once in this target (see LzmaAllocate). */
	constexpr size_t LargeDictionary = size_t(8) << 20;

	/**
	 * liblzma clears a dictionary before it decodes into it, and a dictionary within the bound may be 256 MiB: a
	 * single such input took longer than a thousand others. What a decoder does with a large dictionary shows
	 * nothing the allocation itself does not, so here liblzma is refused such a block (the entry then fails as on
	 * a machine out of memory) and the fuzzer spends its time on headers. A request past the bound still goes to
	 * malloc, where -malloc_limit_mb reports it with libarchive's stack.
	 */
	void* LzmaAllocate(void*, size_t Count, size_t Size)
	{
		if (Size != 0 && Count > SIZE_MAX / Size)
		{
			return nullptr;
		}
		const size_t Bytes = Count * Size;
		return Bytes >= LargeDictionary && Bytes <= DecoderBound ? nullptr : std::malloc(Bytes);
	}

	void LzmaFree(void*, void* Block)
	{
		std::free(Block);
	}

	const lzma_allocator FuzzAllocator = { LzmaAllocate, LzmaFree, nullptr };

	template <typename FFunction>
	FFunction RealLzma(const char* Name)
	{
		FFunction Function = reinterpret_cast<FFunction>(dlsym(RTLD_NEXT, Name));
		if (Function == nullptr)
		{
			std::fprintf(stderr, "archive_fuzz: liblzma has no %s\n", Name);
			std::abort();
		}
		return Function;
	}

	std::filesystem::path ScratchFolder;
	std::string InputPath;
	TArray<FString> Volumes;

	bool WriteInput(const uint8_t* Data, size_t Size)
	{
		const int File = open(InputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
		if (File < 0)
		{
			return false;
		}
		size_t Done = 0;
		while (Done < Size)
		{
			const ssize_t Written = write(File, Data + Done, Size - Done);
			if (Written <= 0)
			{
				close(File);
				return false;
			}
			Done += static_cast<size_t>(Written);
		}
		return close(File) == 0;
	}

	/** The reader's walk over every entry as the plugin's listing does it, with the data read up to the budget. */
	void ReadEntries(FVelumoArchiveReader& Reader)
	{
		int64 Left = DataBudget;
		const auto Take = [&Left](int64 Size)
		{
			Left -= Size;
			return Left > 0;
		};
		while (Reader.GetEntryCount() < MaxEntries && Reader.NextEntry() == EVelumoArchiveNext::Entry)
		{
			// An encrypted entry ends the plugin's read there.
			if (Reader.IsEncrypted())
			{
				return;
			}
			const bool bReadOk = Reader.IsRegularFile()
				? Reader.ReadData([&Take](const uint8*, int64 Size) { return Take(Size); })
				: Reader.SkipData([&Take](int64 Size) { return Take(Size); });
			if (!bReadOk || Left <= 0)
			{
				return;
			}
		}
	}
}

// The decoders libarchive makes, here, with the allocator above (this program exports these names, so libarchive's calls
// reach them first).
extern "C" lzma_ret lzma_stream_decoder(lzma_stream* Stream, uint64_t MemoryLimit, uint32_t Flags)
{
	static const auto Real = RealLzma<lzma_ret (*)(lzma_stream*, uint64_t, uint32_t)>("lzma_stream_decoder");
	Stream->allocator = &FuzzAllocator;
	return Real(Stream, MemoryLimit, Flags);
}

extern "C" lzma_ret lzma_alone_decoder(lzma_stream* Stream, uint64_t MemoryLimit)
{
	static const auto Real = RealLzma<lzma_ret (*)(lzma_stream*, uint64_t)>("lzma_alone_decoder");
	Stream->allocator = &FuzzAllocator;
	return Real(Stream, MemoryLimit);
}

extern "C" lzma_ret lzma_raw_decoder(lzma_stream* Stream, const lzma_filter* Filters)
{
	static const auto Real = RealLzma<lzma_ret (*)(lzma_stream*, const lzma_filter*)>("lzma_raw_decoder");
	Stream->allocator = &FuzzAllocator;
	return Real(Stream, Filters);
}

extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv)
{
	(void)Argc;
	(void)Argv;
	// libarchive converts names through the locale, as in the editor.
	std::setlocale(LC_ALL, "C.UTF-8");
	const char* Base = std::getenv("VELUMO_FUZZ_SCRATCH");
	const std::filesystem::path Root = Base != nullptr && *Base != 0 ? Base : (std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp");
	ScratchFolder = Root / ("velumo-fuzz-" + std::to_string(getpid()));
	std::filesystem::remove_all(ScratchFolder);
	std::filesystem::create_directories(ScratchFolder);
	InputPath = (ScratchFolder / "input").string();
	Volumes = { FString(UTF8_TO_TCHAR(InputPath.c_str())) };
	std::atexit([]() { std::error_code Ignored; std::filesystem::remove_all(ScratchFolder, Ignored); });
	return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* Data, size_t Size, size_t MaxSize, unsigned int Seed)
{
	return VelumoFuzz::MutateArchive(Data, Size, MaxSize, Seed);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	if (!WriteInput(Data, Size))
	{
		std::fprintf(stderr, "archive_fuzz: cannot write %s\n", InputPath.c_str());
		std::abort();
	}
	FVelumoArchiveReader Reader(Volumes);
	if (Reader.GetOpenStatus() == EVelumoArchiveStatus::Ok)
	{
		ReadEntries(Reader);
	}
	return 0;
}
