// libFuzzer target over the decoder check and libarchive's reading of what it let through: each input is opened by
// the plugin's own archive reader (the check of every decoder, the look into a compressed stream, the tar header
// walk and the zip local-header gate all live there), its entries' headers are read, and the first megabyte of data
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
#include <fcntl.h>
#include <filesystem>
#include <sanitizer/allocator_interface.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
	/**
	 * Decoded bytes read per input. Decoders are made at an entry's first block; the rest of the budget lets the
	 * reads reach later entries (a tar's next header, a 7-Zip archive's next folder) without decoding bombs whole.
	 */
	constexpr int64 DataBudget = 1024 * 1024;
	/** Entries read per input at most: a header that lists more adds no new decoder, only time. */
	constexpr int32 MaxEntries = 4096;

	constexpr uintptr_t HugePage = 2 * 1024 * 1024;
	/** AddressSanitizer's shadow on x86-64: a byte for every eight, at this offset. */
	constexpr uintptr_t ShadowOffset = 0x7fff8000;

	void AskForHugePages(uintptr_t Begin, uintptr_t End)
	{
		Begin = (Begin + HugePage - 1) & ~(HugePage - 1);
		End &= ~(HugePage - 1);
		if (End > Begin)
		{
			madvise(reinterpret_cast<void*>(Begin), End - Begin, MADV_HUGEPAGE);
		}
	}

	/**
	 * A decoder's dictionary or model within the bound is still up to 256 MiB, which liblzma clears before use; in
	 * small pages (and its shadow on free) that costs more than everything else an input does. Such blocks, and their
	 * shadow, are asked to be backed by huge pages. Larger ones are findings and are not touched.
	 */
	void OnAllocation(const volatile void* Pointer, size_t Size)
	{
		if (Size < 4 * HugePage || Size > (size_t(256) << 20) + HugePage)
		{
			return;
		}
		const uintptr_t Begin = reinterpret_cast<uintptr_t>(Pointer);
		AskForHugePages(Begin, Begin + Size);
		AskForHugePages((Begin >> 3) + ShadowOffset, ((Begin + Size) >> 3) + ShadowOffset);
	}

	void OnFree(const volatile void*)
	{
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
	__sanitizer_install_malloc_and_free_hooks(OnAllocation, OnFree);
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
