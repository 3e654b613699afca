#include "Archive/VelumoArchiveReader.h"

#include "Containers/StringConv.h"

THIRD_PARTY_INCLUDES_START
#if PLATFORM_WINDOWS
// archive_entry.h includes windows.h itself: it comes in the engine's way first, and the Windows types it uses
// are allowed only for these headers.
#include "Windows/WindowsHWrapper.h"
#include "Windows/AllowWindowsPlatformTypes.h"
#endif
#include <archive.h>
#include <archive_entry.h>
#if PLATFORM_WINDOWS
#include "Windows/HideWindowsPlatformTypes.h"
#endif
THIRD_PARTY_INCLUDES_END

namespace
{
	/**
	 * Bytes asked of the volume files per read. Tar data reaches the writer straight from this buffer, so it
	 * is kept small enough to stay in the processor's cache between the read and the write.
	 */
	constexpr size_t VolumeBlockSize = 262144;

	/** Holes of sparse entries are handed on in pieces of this many zero bytes. */
	constexpr int64 ZeroPieceSize = 64 * 1024;

	FString FromUtf8(const char* Text)
	{
		return Text != nullptr ? FString(UTF8_TO_TCHAR(Text)) : FString();
	}

	bool SendZeros(int64 Count, TFunctionRef<bool(const uint8*, int64)> Sink)
	{
		static const uint8 Zeros[ZeroPieceSize] = {};
		while (Count > 0)
		{
			const int64 Piece = FMath::Min(Count, ZeroPieceSize);
			if (!Sink(Zeros, Piece))
			{
				return false;
			}
			Count -= Piece;
		}
		return true;
	}
}

FVelumoArchiveReader::FVelumoArchiveReader(const TArray<FString>& Volumes)
{
	Archive = archive_read_new();
	if (Archive == nullptr)
	{
		return;
	}
	archive_read_support_filter_gzip(Archive);
	archive_read_support_filter_bzip2(Archive);
	archive_read_support_filter_xz(Archive);
	archive_read_support_filter_lzma(Archive);
	archive_read_support_format_7zip(Archive);
	archive_read_support_format_zip(Archive);
	archive_read_support_format_rar(Archive);
	archive_read_support_format_rar5(Archive);
	archive_read_support_format_tar(Archive);
	// Zip names without the UTF-8 flag come from Chinese Windows far more often than from anywhere else.
	archive_read_set_options(Archive, "zip:hdrcharset=CP936");

	bOpened = Open(Volumes);
	OpenStatus = bOpened ? EVelumoArchiveStatus::Ok : ClassifyError();
}

FVelumoArchiveReader::~FVelumoArchiveReader()
{
	if (Archive != nullptr)
	{
		archive_read_free(Archive);
	}
}

bool FVelumoArchiveReader::Open(const TArray<FString>& Volumes)
{
	// An empty list would make libarchive read standard input.
	if (Volumes.IsEmpty())
	{
		return false;
	}
#if PLATFORM_WINDOWS
	TArray<const wchar_t*> Names;
	for (const FString& Volume : Volumes)
	{
		Names.Add(*Volume);
	}
	Names.Add(nullptr);
	return archive_read_open_filenames_w(Archive, Names.GetData(), VolumeBlockSize) == ARCHIVE_OK;
#else
	// libarchive 3.6 as Linux distributions ship it has no wide-path open; it passes UTF-8 bytes to the system as they are.
	Utf8Volumes.Reserve(Volumes.Num());
	for (const FString& Volume : Volumes)
	{
		const FTCHARToUTF8 Converted(*Volume);
		Utf8Volumes.Emplace(Converted.Get(), Converted.Length() + 1);
	}
	TArray<const char*> Names;
	for (const TArray<ANSICHAR>& Volume : Utf8Volumes)
	{
		Names.Add(Volume.GetData());
	}
	Names.Add(nullptr);
	return archive_read_open_filenames(Archive, Names.GetData(), VolumeBlockSize) == ARCHIVE_OK;
#endif
}

EVelumoArchiveNext FVelumoArchiveReader::NextEntry()
{
	Entry = nullptr;
	if (!bOpened)
	{
		return EVelumoArchiveNext::Error;
	}
	archive_entry* Header = nullptr;
	const int Result = archive_read_next_header(Archive, &Header);
	if (Result == ARCHIVE_EOF)
	{
		return EVelumoArchiveNext::End;
	}
	if (Result < ARCHIVE_WARN || Header == nullptr)
	{
		return EVelumoArchiveNext::Error;
	}
	Entry = Header;
	return EVelumoArchiveNext::Entry;
}

FString FVelumoArchiveReader::GetEntryPath() const
{
	if (Entry == nullptr)
	{
		return FString();
	}
#if PLATFORM_WINDOWS
	if (const wchar_t* Wide = archive_entry_pathname_w(Entry))
	{
		return FString(Wide);
	}
#endif
	// Where wchar_t is not UTF-16 the locale's names are UTF-8 (the editor runs with a UTF-8 LC_CTYPE).
	if (const char* Utf8 = archive_entry_pathname_utf8(Entry))
	{
		return FromUtf8(Utf8);
	}
	return FromUtf8(archive_entry_pathname(Entry));
}

int64 FVelumoArchiveReader::GetEntrySize() const
{
	return Entry != nullptr && archive_entry_size_is_set(Entry) ? static_cast<int64>(archive_entry_size(Entry)) : 0;
}

bool FVelumoArchiveReader::IsDirectory() const
{
	return Entry != nullptr && archive_entry_filetype(Entry) == AE_IFDIR;
}

bool FVelumoArchiveReader::IsEncrypted() const
{
	return Entry != nullptr && archive_entry_is_encrypted(Entry) != 0;
}

bool FVelumoArchiveReader::IsLink() const
{
	return Entry != nullptr && (archive_entry_filetype(Entry) == AE_IFLNK || archive_entry_hardlink(Entry) != nullptr);
}

bool FVelumoArchiveReader::IsRegularFile() const
{
	return Entry != nullptr && archive_entry_filetype(Entry) == AE_IFREG && archive_entry_hardlink(Entry) == nullptr;
}

bool FVelumoArchiveReader::ReadData(TFunctionRef<bool(const uint8* Data, int64 Size)> Sink)
{
	if (Entry == nullptr)
	{
		return false;
	}
	int64 Position = 0;
	for (;;)
	{
		const void* Block = nullptr;
		size_t Size = 0;
		la_int64_t Offset = 0;
		const int Result = archive_read_data_block(Archive, &Block, &Size, &Offset);
		if (Result == ARCHIVE_EOF)
		{
			return true;
		}
		// A warning here is a checksum that does not match: the data is damaged.
		if (Result != ARCHIVE_OK || Offset < Position)
		{
			return false;
		}
		if (Offset > Position && !SendZeros(Offset - Position, Sink))
		{
			return true;
		}
		if (Size > 0 && !Sink(static_cast<const uint8*>(Block), static_cast<int64>(Size)))
		{
			return true;
		}
		Position = Offset + static_cast<int64>(Size);
	}
}

FString FVelumoArchiveReader::GetErrorText() const
{
	const char* Text = Archive != nullptr ? archive_error_string(Archive) : nullptr;
	return Text != nullptr ? FromUtf8(Text) : FString(TEXT("unknown archive error"));
}

FString FVelumoArchiveReader::GetFormatName() const
{
	return Archive != nullptr ? FromUtf8(archive_format_name(Archive)) : FString();
}

EVelumoArchiveStatus FVelumoArchiveReader::ClassifyError() const
{
	// Only after a successful open: libarchive 3.6 dereferences the chosen format, and an open that
	// recognised no format leaves none (a single .png offered as a package crashed the editor here).
	if (bOpened && archive_read_has_encrypted_entries(Archive) > 0)
	{
		return EVelumoArchiveStatus::Encrypted;
	}
	const FString Text = GetErrorText().ToLower();
	if (Text.Contains(TEXT("encrypt")) || Text.Contains(TEXT("password")) || Text.Contains(TEXT("passphrase")))
	{
		return EVelumoArchiveStatus::Encrypted;
	}
	if (Text.Contains(TEXT("unrecognized archive format")))
	{
		return EVelumoArchiveStatus::Unrecognized;
	}
	return EVelumoArchiveStatus::Corrupt;
}
