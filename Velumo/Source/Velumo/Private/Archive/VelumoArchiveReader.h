#pragma once

#include "CoreMinimal.h"

#include "Archive/VelumoArchiveExtractor.h"
#include "Archive/VelumoDecoderMemory.h"
#include "Archive/VelumoTarHeaders.h"

#include "Templates/UniquePtr.h"

struct archive;
struct archive_entry;

namespace VelumoDecoderWalks
{
	class FVolumeBytes;
}

enum class EVelumoArchiveNext : uint8
{
	End,
	Error,
	Entry,
};

/**
 * One open archive over libarchive's read side: one file, or volumes read as one stream. Owns its handles,
 * which it frees on every path; neither copied nor shared, used on one thread at a time. A tar is read by two
 * handles in a row: one unpacks the stream, and libarchive's tar reader reads what it hands on through this
 * reader, which follows each entry's headers on the way (FVelumoTarHeaders).
 */
class FVelumoArchiveReader
{
public:
	/**
	 * bZipCodePage reads each zip name without the UTF-8 flag as its central record's maker decides (FVelumoZipNames):
	 * in the GBK code page, or in UTF-8 for records written on Unix or macOS; false keeps their bytes as stored.
	 * CancelFlag (may be null) stops the look at the archive's decoders that comes before libarchive opens it.
	 */
	explicit FVelumoArchiveReader(const TArray<FString>& Volumes, bool bZipCodePage = true, const int32* CancelFlag = nullptr);
	~FVelumoArchiveReader();

	FVelumoArchiveReader(const FVelumoArchiveReader&) = delete;
	FVelumoArchiveReader& operator=(const FVelumoArchiveReader&) = delete;

	/** Ok when the archive opened. */
	EVelumoArchiveStatus GetOpenStatus() const { return OpenStatus; }

	EVelumoArchiveNext NextEntry();
	/** Entries read so far, the current one included. */
	int32 GetEntryCount() const { return EntryCount; }

	/**
	 * The entry's name. A zip name comes from its Unicode Path field when the field's CRC matches the stored name;
	 * else a name with the UTF-8 flag is UTF-8, and the other names are read as their maker wrote them (see the
	 * constructor). A name that does not read that way comes back empty.
	 */
	FString GetEntryPath() const;
	/**
	 * For an entry whose name came back empty: its number, its name's bytes as stored (printable ASCII as is,
	 * anything else as \xNN) and why the name could not be read. This reader is closed first, so the archive is
	 * never open twice; a second one reads the entries before it once more, their data handed to Sink piece by
	 * piece. Sink answering false ends the look, and the bytes are then not shown. Nothing more is read here after.
	 */
	FString DescribeUnreadableName(TFunctionRef<bool(int64 Size)> Sink);
	/** 0 when the archive records no size. */
	int64 GetEntrySize() const;
	/** A folder by libarchive's reading, or a zip entry whose name, read apart from libarchive's, ends in "/". */
	bool IsDirectory() const;
	/** Also true for a RAR 5 file whose data alone is encrypted, which libarchive 3.6 does not mark. */
	bool IsEncrypted() const;
	/** A symbolic link, or a hard link of any type. */
	bool IsLink() const;
	bool IsRegularFile() const;

	/**
	 * Hands the current entry's data to Sink piece by piece, straight from libarchive's buffers (holes of a
	 * sparse entry as zeros, up to the entry's final offset). Sink answers false to stop early, which still
	 * counts as success. False on a read or decompression error, and when the data ends short of the entry's
	 * recorded size (a damaged archive or a missing volume).
	 */
	bool ReadData(TFunctionRef<bool(const uint8* Data, int64 Size)> Sink);

	/**
	 * Reads and drops the current entry's data, handing Sink the size of each piece as it is decompressed: for an
	 * entry of any type that is not written. Left unread, libarchive would skip that data inside NextEntry, where
	 * nothing counts it and nothing can stop it. Holes and recorded sizes do not count: only bytes decompressed.
	 * Sink answers false to stop early, which still counts as success; false on a read or decompression error.
	 */
	bool SkipData(TFunctionRef<bool(int64 Size)> Sink);

	/**
	 * Non-empty when a decoder of the archive (a block of its xz stream, an LZMA, XZ or PPMd coder of a zip entry,
	 * an LZMA, LZMA2 or PPMd coder or the BCJ2 buffers of a 7-Zip folder, in any volume) asks for more memory than
	 * a decoder may have, or a 7-Zip header is too large to look into; NextEntry then fails before libarchive
	 * allocates it, and this says which decoder.
	 */
	const FString& GetDecoderRefusal() const { return DecoderRefusal; }
	/**
	 * The decoder check refused the archive, for its memory or because it cannot see what would be decoded, or
	 * the headers of a tar entry declare more than libarchive may be made to hold for them.
	 */
	bool IsRefusedUndecoded() const { return !DecoderRefusal.IsEmpty() || !UnreadableHeader.IsEmpty() || !TarRefusal.IsEmpty(); }

	/**
	 * Non-empty when the archive is sound but uses a compression method libarchive here cannot decode, named as 7-Zip
	 * or the zip format names it ("ARM64", "Deflate64"): a 7-Zip folder's method, found before libarchive opens the
	 * archive, or the method of a zip entry whose data could not be read. ClassifyError is then Unrecognized.
	 */
	const FString& GetUnsupportedMethod() const { return UnsupportedMethod; }

	/** Why the current entry's data fell short, else libarchive's last error, or "unknown archive error". */
	FString GetErrorText() const;
	FString GetFormatName() const;
	/** Why the last libarchive call failed: Encrypted, Unrecognized or Corrupt. */
	EVelumoArchiveStatus ClassifyError() const;

private:
	bool OpenVolumes(archive* Handle);
	/**
	 * Opens the stream unpacked, and when its first block is a tar header, libarchive's tar reader over it; false
	 * when it is no tar, with bOutEndFirst set when it starts with a block of zeros.
	 */
	bool OpenTarStream(EVelumoStreamFilter Filter, bool& bOutEndFirst);
	/** The tar reader's read callback: the next unpacked block, once the walk has looked at it; 0 at the end. */
	int64 PassTarBlock(archive* Handle, const void** OutBlock);
	/** Before the tar reader reads the next entry's headers: the walk starts where it will read them. */
	bool BeginTarHeaders();
	void Close();
	/** Refuses a 7-Zip or zip archive that the filters of a compressed stream would unpack; empty when none. */
	FString FindArchiveInStream(EVelumoStreamFilter Filter);
	void FindRar5EncryptedFiles();
	/** After a zip entry's header: its name from its Unicode Path field, when one names it. */
	void ReadUnicodePath(const FVelumoZipLocal& Local);
	/** After a zip entry's header: its name from its stored bytes, when its maker wrote it otherwise than libarchive read it. */
	void ReadCodePageName(const FVelumoZipLocal& Local);
	/** After a failed read of a zip entry's data: names the method when libarchive cannot decode it. */
	void FindUnsupportedZipMethod();
	bool FinishData(int64 Position, int64 FinalOffset, TFunctionRef<bool(const uint8*, int64)> Sink);

	TArray<FString> VolumePaths;
	archive* Archive = nullptr;
	archive_entry* Entry = nullptr;
	EVelumoArchiveStatus OpenStatus = EVelumoArchiveStatus::Corrupt;
	/** A format was chosen; libarchive 3.6 crashes when asked about encryption before that. */
	bool bOpened = false;
	int32 EntryCount = 0;
	/** Set when the current entry's data ended short; libarchive itself saw no error. */
	FString DataError;
	/** Files whose data is encrypted, looked up once, at the first entry of a RAR 5 archive. */
	TSet<FString> Rar5EncryptedFiles;
	bool bRar5Scanned = false;
	FString DecoderRefusal;
	/** A header that hides decoders from the check above: NextEntry fails as on a damaged archive. */
	FString UnreadableHeader;
	/** The checked zip local headers, by where their data begins. */
	TMap<int64, TArray<FVelumoZipLocal>> ZipLocals;
	/** The current zip entry's method, or -1 for another format. */
	int32 ZipMethod = INDEX_NONE;
	/** Zip names without the flag are read at all (the constructor's bZipCodePage), and how libarchive reads them. */
	bool bReadZipNames = true;
	EVelumoZipNames ZipNames = EVelumoZipNames::CodePage;
	/** The current zip entry's name from its Unicode Path field or its stored bytes; empty when libarchive's reading stands. */
	FString ZipName;
	/** The current zip entry's stored name is no text the way its maker wrote it. */
	bool bZipNameUnreadable = false;
	/** The volumes, opened for the stored bytes of zip names only when a header has room for a Unicode Path field. */
	TUniquePtr<VelumoDecoderWalks::FVolumeBytes> ZipNameBytes;
	FString UnsupportedMethod;
	/** A tar's unpacked stream; Archive is then the tar reader over it. */
	archive* Stream = nullptr;
	/** The stream's first bytes, read to tell a tar, then handed on first. */
	TArray<uint8> Lookahead;
	bool bLookaheadHanded = false;
	/** The block handed on last (alive until the next), where it starts in the stream, and the bytes handed on. */
	const uint8* LastBlock = nullptr;
	int64 LastBlockSize = 0;
	int64 LastBlockOffset = 0;
	int64 StreamHanded = 0;
	FVelumoTarHeaders TarHeaders;
	/** The current entry's data was read to its end, so the tar reader's position is where the next headers begin. */
	bool bDataAtEnd = true;
	/** The headers of a tar entry declare more than they may, or could not be followed. */
	FString TarRefusal;
	/** The volume paths as UTF-8, alive as long as the handles that read them. */
	TArray<TArray<ANSICHAR>> Utf8Volumes;
};
