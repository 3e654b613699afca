#include "Archive/VelumoArchiveReader.h"

#include "Archive/VelumoDecoderMemory.h"
#include "Archive/VelumoDecoderWalks.h"
#include "Archive/VelumoRar5Headers.h"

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
#include <errno.h>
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

	/** Printable ASCII as it is; every other byte, and the backslash, as \xNN. */
	FString EscapeBytes(const char* Bytes)
	{
		FString Result;
		for (const char* Byte = Bytes; *Byte != 0; ++Byte)
		{
			const uint8 Value = static_cast<uint8>(*Byte);
			if (Value >= 32 && Value < 127 && Value != '\\')
			{
				Result.AppendChar(static_cast<TCHAR>(Value));
			}
			else
			{
				Result += FString::Printf(TEXT("\\x%02X"), Value);
			}
		}
		return Result;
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

FVelumoArchiveReader::FVelumoArchiveReader(const TArray<FString>& Volumes, bool bZipCodePage, const int32* CancelFlag)
	: VolumePaths(Volumes)
	, bReadZipNames(bZipCodePage)
{
	// Every decoder libarchive could make is looked at before libarchive sees a byte: filters decode as they are
	// chosen, at the open, and a 7-Zip header decodes at the first entry. The stream around the whole file comes
	// first, since even a tar is unpacked through it.
	FVelumoDecoderCheck Check = FVelumoDecoderMemory::CheckStream(Volumes, CancelFlag);

	// libarchive's tar reader takes a header chain whole inside its next-header call, sparse maps included, however
	// much memory that takes: a tar is read through a walk over its headers instead, and no other reader gets to
	// take the stream for a tar. A tar is decided first, by the test libarchive's tar reader bids with, because its
	// first bytes are its first entry's name: "PK001_Rocks/" or "MZ_Pack/" is a name there, never a signature. Only a
	// stream that starts with a block of zeros may still go to libarchive's tar reader: that block is read as the
	// end of the archive, before any header.
	bool bEndFirst = false;
	if (!Check.IsRefused() && OpenTarStream(Check.Filter, bEndFirst))
	{
		return;
	}
	if (!Check.IsRefused())
	{
		FVelumoDecoderMemory::CheckFormats(Volumes, Check, CancelFlag);
	}
	if (Check.bCompressedStream && !Check.IsRefused())
	{
		Check.Unreadable = FindArchiveInStream(Check.Filter);
	}
	DecoderRefusal = MoveTemp(Check.Oversized);
	UnreadableHeader = MoveTemp(Check.Unreadable);
	UnsupportedMethod = MoveTemp(Check.UnsupportedMethod);
	ZipLocals = MoveTemp(Check.ZipLocals);
	ZipNames = Check.ZipNames;
	if (!DecoderRefusal.IsEmpty() || !UnreadableHeader.IsEmpty() || !UnsupportedMethod.IsEmpty())
	{
		// Nothing of the archive is read; the first NextEntry reports the refusal.
		OpenStatus = EVelumoArchiveStatus::Ok;
		return;
	}

	Archive = archive_read_new();
	if (Archive == nullptr)
	{
		return;
	}
	FVelumoDecoderMemory::EnableFilters(Archive, Check.Filter);
	// libarchive's 7-Zip reader also looks for an archive behind whatever a file starts with that might be a
	// program: it is offered only a file that starts as a 7-Zip archive does, whose header was looked at.
	if (Check.bSevenZip)
	{
		archive_read_support_format_7zip(Archive);
	}
	archive_read_support_format_zip(Archive);
	archive_read_support_format_rar(Archive);
	archive_read_support_format_rar5(Archive);
	if (bEndFirst)
	{
		archive_read_support_format_tar(Archive);
	}
	// libarchive reads all names without the UTF-8 flag one way: as UTF-8 when some record's maker wrote them so, else
	// in the code page, since such names come from Chinese Windows far more often than from anywhere else. The names of
	// another maker in the same archive are read again from their stored bytes (ReadCodePageName).
	if (bZipCodePage)
	{
		archive_read_set_options(Archive, ZipNames == EVelumoZipNames::Utf8 ? "zip:hdrcharset=UTF-8" : "zip:hdrcharset=CP936");
	}

	bOpened = OpenVolumes(Archive);
	OpenStatus = bOpened ? EVelumoArchiveStatus::Ok : ClassifyError();
}

FVelumoArchiveReader::~FVelumoArchiveReader()
{
	Close();
}

void FVelumoArchiveReader::Close()
{
	// The tar reader reads through the stream handle: it goes first.
	if (Archive != nullptr)
	{
		archive_read_free(Archive);
		Archive = nullptr;
	}
	if (Stream != nullptr)
	{
		archive_read_free(Stream);
		Stream = nullptr;
	}
	ZipNameBytes.Reset();
	Entry = nullptr;
	bOpened = false;
}

bool FVelumoArchiveReader::OpenTarStream(EVelumoStreamFilter Filter, bool& bOutEndFirst)
{
	constexpr int32 HeaderSize = 512;
	bOutEndFirst = false;
	archive* Unpacked = archive_read_new();
	if (Unpacked == nullptr)
	{
		return false;
	}
	FVelumoDecoderMemory::EnableFilters(Unpacked, Filter);
	archive_read_support_format_raw(Unpacked);
	archive_entry* Whole = nullptr;
	if (!OpenVolumes(Unpacked) || archive_read_next_header(Unpacked, &Whole) != ARCHIVE_OK)
	{
		archive_read_free(Unpacked);
		return false;
	}
	while (Lookahead.Num() < HeaderSize)
	{
		const void* Data = nullptr;
		size_t Size = 0;
		la_int64_t Offset = 0;
		if (archive_read_data_block(Unpacked, &Data, &Size, &Offset) != ARCHIVE_OK)
		{
			break;
		}
		Lookahead.Append(static_cast<const uint8*>(Data), static_cast<int32>(Size));
	}
	if (Lookahead.Num() < HeaderSize || !FVelumoTarHeaders::IsHeader(Lookahead.GetData()))
	{
		bOutEndFirst = Lookahead.Num() >= HeaderSize && FVelumoTarHeaders::IsNullBlock(Lookahead.GetData());
		Lookahead.Empty();
		archive_read_free(Unpacked);
		return false;
	}
	Stream = Unpacked;
	Archive = archive_read_new();
	if (Archive == nullptr)
	{
		return true;
	}
	archive_read_support_format_tar(Archive);
	auto ReadBlock = [](archive* Handle, void* Client, const void** OutBlock) -> la_ssize_t
	{
		return static_cast<la_ssize_t>(static_cast<FVelumoArchiveReader*>(Client)->PassTarBlock(Handle, OutBlock));
	};
	bOpened = archive_read_open(Archive, this, nullptr, ReadBlock, nullptr) == ARCHIVE_OK;
	OpenStatus = bOpened ? EVelumoArchiveStatus::Ok : ClassifyError();
	return true;
}

int64 FVelumoArchiveReader::PassTarBlock(archive* Handle, const void** OutBlock)
{
	const uint8* Block = nullptr;
	int64 Size = 0;
	if (!bLookaheadHanded)
	{
		bLookaheadHanded = true;
		Block = Lookahead.GetData();
		Size = Lookahead.Num();
	}
	while (Size == 0)
	{
		const void* Data = nullptr;
		size_t DataSize = 0;
		la_int64_t Offset = 0;
		const int Result = archive_read_data_block(Stream, &Data, &DataSize, &Offset);
		if (Result == ARCHIVE_EOF)
		{
			return 0;
		}
		if (Result != ARCHIVE_OK)
		{
			const char* Text = archive_error_string(Stream);
			archive_set_error(Handle, archive_errno(Stream), "%s", Text != nullptr ? Text : "the stream cannot be unpacked");
			return ARCHIVE_FATAL;
		}
		Block = static_cast<const uint8*>(Data);
		Size = static_cast<int64>(DataSize);
	}
	LastBlock = Block;
	LastBlockSize = Size;
	LastBlockOffset = StreamHanded;
	StreamHanded += Size;
	if (!TarHeaders.Feed(Block, Size, LastBlockOffset))
	{
		TarRefusal = TarHeaders.GetRefusal();
		archive_set_error(Handle, EINVAL, "%s", TCHAR_TO_UTF8(*TarRefusal));
		return ARCHIVE_FATAL;
	}
	*OutBlock = Block;
	return Size;
}

bool FVelumoArchiveReader::BeginTarHeaders()
{
	// The walk has to start exactly where the tar reader reads next, which is known once the entry before was
	// read to its end; the reader's only callers always read it so, or stop.
	const int64 Start = archive_filter_bytes(Archive, -1);
	if (!bDataAtEnd || Start < LastBlockOffset || Start > LastBlockOffset + LastBlockSize)
	{
		TarRefusal = FString::Printf(TEXT("tar entry %d: its headers cannot be followed"), EntryCount + 1);
		return false;
	}
	// The tar reader may hold the rest of the last block already: the headers in it are looked at now.
	TarHeaders.Begin(Start, EntryCount + 1);
	if (!TarHeaders.Feed(LastBlock + (Start - LastBlockOffset), LastBlockOffset + LastBlockSize - Start, Start))
	{
		TarRefusal = TarHeaders.GetRefusal();
		return false;
	}
	return true;
}

bool FVelumoArchiveReader::OpenVolumes(archive* Handle)
{
	// An empty list would make libarchive read standard input.
	if (VolumePaths.IsEmpty())
	{
		return false;
	}
#if PLATFORM_WINDOWS
	TArray<const wchar_t*> Names;
	for (const FString& Volume : VolumePaths)
	{
		Names.Add(*Volume);
	}
	Names.Add(nullptr);
	return archive_read_open_filenames_w(Handle, Names.GetData(), VolumeBlockSize) == ARCHIVE_OK;
#else
	// libarchive 3.6 as Linux distributions ship it has no wide-path open; it passes UTF-8 bytes to the system as they are.
	if (Utf8Volumes.IsEmpty())
	{
		for (const FString& Volume : VolumePaths)
		{
			const FTCHARToUTF8 Converted(*Volume);
			Utf8Volumes.Emplace(Converted.Get(), Converted.Length() + 1);
		}
	}
	TArray<const char*> Names;
	for (const TArray<ANSICHAR>& Volume : Utf8Volumes)
	{
		Names.Add(Volume.GetData());
	}
	Names.Add(nullptr);
	return archive_read_open_filenames(Handle, Names.GetData(), VolumeBlockSize) == ARCHIVE_OK;
#endif
}

FString FVelumoArchiveReader::FindArchiveInStream(EVelumoStreamFilter Filter)
{
	// The stream's first bytes, unpacked by the filters the archive will get and handed on as they are.
	archive* Probe = archive_read_new();
	if (Probe == nullptr)
	{
		return FString();
	}
	FVelumoDecoderMemory::EnableFilters(Probe, Filter);
	archive_read_support_format_raw(Probe);
	archive_entry* Whole = nullptr;
	const bool bOpen = OpenVolumes(Probe) && archive_read_next_header(Probe, &Whole) == ARCHIVE_OK;
	FString Refusal = FVelumoDecoderMemory::FindArchiveInStream([Probe, bOpen](uint8* Out, int64 Count)
	{
		int64 Done = 0;
		for (la_ssize_t Read = 1; bOpen && Done < Count && Read > 0; Done += FMath::Max<la_ssize_t>(Read, 0))
		{
			Read = archive_read_data(Probe, Out + Done, static_cast<size_t>(Count - Done));
		}
		return Done;
	});
	archive_read_free(Probe);
	return Refusal;
}

EVelumoArchiveNext FVelumoArchiveReader::NextEntry()
{
	Entry = nullptr;
	DataError.Empty();
	ZipMethod = INDEX_NONE;
	ZipName.Empty();
	bZipNameUnreadable = false;
	if (!bOpened || !DecoderRefusal.IsEmpty() || !UnreadableHeader.IsEmpty() || !TarRefusal.IsEmpty() || !UnsupportedMethod.IsEmpty())
	{
		return EVelumoArchiveNext::Error;
	}
	if (Stream != nullptr && !BeginTarHeaders())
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
	// A zip entry's data is decoded from where its header ends, by the method libarchive read there: only a checked
	// local header read the same way will do. A link's target was read with its header already, and a link is
	// refused anyway.
	const bool bZip = (archive_format(Archive) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP;
	const FVelumoZipLocal* Local = bZip && archive_filter_count(Archive) == 1
		? FVelumoDecoderMemory::FindCheckedZipEntry(ZipLocals, archive_filter_bytes(Archive, -1), GetFormatName(),
			archive_entry_is_data_encrypted(Header) != 0)
		: nullptr;
	if (bZip && archive_entry_filetype(Header) != AE_IFLNK && Local == nullptr)
	{
		UnreadableHeader = FString::Printf(TEXT("%s: the zip entry was not read from a local header the decoder check looked at"),
			*FromUtf8(archive_entry_pathname_utf8(Header)));
		return EVelumoArchiveNext::Error;
	}
	Entry = Header;
	if (Local != nullptr)
	{
		ZipMethod = Local->Method;
		ReadUnicodePath(*Local);
		ReadCodePageName(*Local);
	}
	++EntryCount;
	bDataAtEnd = false;
	if (!bRar5Scanned && archive_format(Archive) == ARCHIVE_FORMAT_RAR_V5)
	{
		FindRar5EncryptedFiles();
	}
	return EVelumoArchiveNext::Entry;
}

void FVelumoArchiveReader::FindRar5EncryptedFiles()
{
	bRar5Scanned = true;
	Rar5EncryptedFiles = FVelumoRar5Headers::FindEncryptedFiles(VolumePaths);
}

void FVelumoArchiveReader::ReadUnicodePath(const FVelumoZipLocal& Local)
{
	// libarchive takes the field only when its CRC matches the name as converted, which a name in the code page never
	// does: the stored bytes are looked at here.
	constexpr int32 SmallestField = 10;
	if (Local.NameSize < 0 || Local.ExtraSize < SmallestField)
	{
		return;
	}
	if (!ZipNameBytes.IsValid())
	{
		ZipNameBytes = MakeUnique<VelumoDecoderWalks::FVolumeBytes>(VolumePaths);
	}
	TArray<uint8> Stored;
	if (ZipNameBytes->ReadAt(Local.NameAt, static_cast<int64>(Local.NameSize) + Local.ExtraSize, Stored))
	{
		ZipName = FVelumoZipNames::FindUnicodePath(Stored.GetData(), Local.NameSize, Stored.GetData() + Local.NameSize, Local.ExtraSize);
	}
}

void FVelumoArchiveReader::ReadCodePageName(const FVelumoZipLocal& Local)
{
	// Only where libarchive read the name as UTF-8 while its maker wrote it in the code page. A name that two headers
	// could have given (their data at the same byte) stays as libarchive read it.
	if (!bReadZipNames || !ZipName.IsEmpty() || ZipNames != EVelumoZipNames::Utf8 || Local.Names != EVelumoZipNames::CodePage
		|| Local.bUtf8Flag || Local.NameSize <= 0)
	{
		return;
	}
	if (!ZipNameBytes.IsValid())
	{
		ZipNameBytes = MakeUnique<VelumoDecoderWalks::FVolumeBytes>(VolumePaths);
	}
	TArray<uint8> Stored;
	if (!ZipNameBytes->ReadAt(Local.NameAt, Local.NameSize, Stored))
	{
		bZipNameUnreadable = true;
		return;
	}
	if (!FVelumoZipNames::HasByteBeyondAscii(Stored.GetData(), Stored.Num()))
	{
		return;
	}
	ZipName = FVelumoZipNames::DecodeCodePage(Stored.GetData(), Stored.Num());
	bZipNameUnreadable = ZipName.IsEmpty();
}

FString FVelumoArchiveReader::GetEntryPath() const
{
	if (Entry == nullptr || bZipNameUnreadable)
	{
		return FString();
	}
	if (!ZipName.IsEmpty())
	{
		return ZipName;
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

FString FVelumoArchiveReader::DescribeUnreadableName(TFunctionRef<bool(int64 Size)> Sink)
{
	const FString Reason = bZipNameUnreadable ? FString(TEXT("the name is no text in the GBK code page (936)"))
		: Entry != nullptr && archive_error_string(Archive) != nullptr ? GetErrorText()
		: FString(TEXT("the archive gives no name"));
	const int32 Number = EntryCount;
	// A second pass that keeps names as stored finds the bytes the code page could not turn into text. This
	// reader is done with first: whatever its headers made libarchive allocate, the archive is never held twice.
	Close();
	FString Bytes;
	FVelumoArchiveReader Stored(VolumePaths, false);
	while (Stored.NextEntry() == EVelumoArchiveNext::Entry)
	{
		if (Stored.GetEntryCount() == Number)
		{
			const char* Raw = archive_entry_pathname(Stored.Entry);
			Bytes = Raw != nullptr ? EscapeBytes(Raw) : FString();
			break;
		}
		// The data of the entries before is read here, where it can be stopped, rather than skipped by libarchive.
		bool bStopped = false;
		const bool bReadOk = Stored.SkipData([&Sink, &bStopped](int64 Size)
		{
			bStopped = !Sink(Size);
			return !bStopped;
		});
		if (!bReadOk || bStopped)
		{
			break;
		}
	}
	return FString::Printf(TEXT("entry %d, name bytes \"%s\": %s"), Number, *Bytes, *Reason);
}

int64 FVelumoArchiveReader::GetEntrySize() const
{
	return Entry != nullptr && archive_entry_size_is_set(Entry) ? static_cast<int64>(archive_entry_size(Entry)) : 0;
}

bool FVelumoArchiveReader::IsDirectory() const
{
	// A name from a Unicode Path field makes a folder as libarchive's own reading does: by its "/" at the end.
	return Entry != nullptr && (archive_entry_filetype(Entry) == AE_IFDIR || ZipName.EndsWith(TEXT("/")));
}

bool FVelumoArchiveReader::IsEncrypted() const
{
	return Entry != nullptr && (archive_entry_is_encrypted(Entry) != 0 || (!Rar5EncryptedFiles.IsEmpty() && Rar5EncryptedFiles.Contains(GetEntryPath())));
}

bool FVelumoArchiveReader::IsLink() const
{
	return Entry != nullptr && (archive_entry_filetype(Entry) == AE_IFLNK || archive_entry_hardlink(Entry) != nullptr);
}

bool FVelumoArchiveReader::IsRegularFile() const
{
	return Entry != nullptr && !IsDirectory() && archive_entry_filetype(Entry) == AE_IFREG && archive_entry_hardlink(Entry) == nullptr;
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
			bDataAtEnd = true;
			return FinishData(Position, Offset, Sink);
		}
		// A warning here is a checksum that does not match: the data is damaged.
		if (Result != ARCHIVE_OK || Offset < Position)
		{
			FindUnsupportedZipMethod();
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

bool FVelumoArchiveReader::SkipData(TFunctionRef<bool(int64 Size)> Sink)
{
	if (Entry == nullptr)
	{
		return false;
	}
	// libarchive's RAR 5 reader refuses to hand out a folder's data, and it holds no decoder for one either: it
	// steps over the stored bytes, which costs no more than the archive's size.
	if (IsDirectory() && archive_format(Archive) == ARCHIVE_FORMAT_RAR_V5)
	{
		return true;
	}
	for (;;)
	{
		const void* Block = nullptr;
		size_t Size = 0;
		la_int64_t Offset = 0;
		const int Result = archive_read_data_block(Archive, &Block, &Size, &Offset);
		if (Result == ARCHIVE_EOF)
		{
			bDataAtEnd = true;
			return true;
		}
		if (Result != ARCHIVE_OK)
		{
			FindUnsupportedZipMethod();
			return false;
		}
		if (Size > 0 && !Sink(static_cast<int64>(Size)))
		{
			return true;
		}
	}
}

void FVelumoArchiveReader::FindUnsupportedZipMethod()
{
	if (ZipMethod == INDEX_NONE)
	{
		return;
	}
	constexpr int32 ZipMethodLzma = 14;
	UnsupportedMethod = FVelumoDecoderMemory::UnsupportedZipMethod(static_cast<uint8>(ZipMethod));
	// libarchive 3.6 fails on the LZMA stream of an empty file (Python's zipfile writes one for every empty member):
	// the entry is sound, this build cannot read it.
	if (UnsupportedMethod.IsEmpty() && ZipMethod == ZipMethodLzma && archive_entry_size_is_set(Entry) && archive_entry_size(Entry) == 0)
	{
		UnsupportedMethod = TEXT("LZMA (for an empty file)");
	}
}

bool FVelumoArchiveReader::FinishData(int64 Position, int64 FinalOffset, TFunctionRef<bool(const uint8*, int64)> Sink)
{
	// A sparse entry may end in a hole: libarchive gives no block for it, only the final offset.
	if (FinalOffset > Position)
	{
		if (!SendZeros(FinalOffset - Position, Sink))
		{
			return true;
		}
		Position = FinalOffset;
	}
	// libarchive ends an entry's data quietly where a volume set stops early; the recorded size shows it.
	const int64 Expected = GetEntrySize();
	if (Position < Expected)
	{
		DataError = FString::Printf(TEXT("%s: the data ends after %lld of %lld bytes: the archive is damaged or a volume is missing"),
			*GetEntryPath(), Position, Expected);
		return false;
	}
	return true;
}

FString FVelumoArchiveReader::GetErrorText() const
{
	if (!DataError.IsEmpty())
	{
		return DataError;
	}
	if (!UnsupportedMethod.IsEmpty())
	{
		const FString Where = Entry != nullptr ? GetEntryPath() : FString(TEXT("the 7-Zip archive"));
		return FString::Printf(TEXT("%s: packed with %s, a compression method this version cannot read; pack it again with plain Deflate"),
			*Where, *UnsupportedMethod);
	}
	if (!DecoderRefusal.IsEmpty())
	{
		return DecoderRefusal;
	}
	if (!UnreadableHeader.IsEmpty())
	{
		return UnreadableHeader;
	}
	if (!TarRefusal.IsEmpty())
	{
		return TarRefusal;
	}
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
	if (bOpened && (archive_read_has_encrypted_entries(Archive) > 0 || !Rar5EncryptedFiles.IsEmpty()))
	{
		return EVelumoArchiveStatus::Encrypted;
	}
	// A sound archive whose method this build lacks is no damage: like a format it does not know, it cannot be read.
	if (!UnsupportedMethod.IsEmpty())
	{
		return EVelumoArchiveStatus::Unrecognized;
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
