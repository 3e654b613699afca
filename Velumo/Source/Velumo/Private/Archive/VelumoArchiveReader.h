#pragma once

#include "CoreMinimal.h"

#include "Archive/VelumoArchiveExtractor.h"
#include "Archive/VelumoDecoderMemory.h"

struct archive;
struct archive_entry;

enum class EVelumoArchiveNext : uint8
{
	End,
	Error,
	Entry,
};

/**
 * One open archive over libarchive's read side: one file, or volumes read as one stream. Owns its handle,
 * which it frees on every path; neither copied nor shared, used on one thread at a time.
 */
class FVelumoArchiveReader
{
public:
	/** bZipCodePage reads zip names without the UTF-8 flag in the GBK code page; false keeps their bytes as stored. */
	explicit FVelumoArchiveReader(const TArray<FString>& Volumes, bool bZipCodePage = true);
	~FVelumoArchiveReader();

	FVelumoArchiveReader(const FVelumoArchiveReader&) = delete;
	FVelumoArchiveReader& operator=(const FVelumoArchiveReader&) = delete;

	/** Ok when the archive opened. */
	EVelumoArchiveStatus GetOpenStatus() const { return OpenStatus; }

	EVelumoArchiveNext NextEntry();
	/** Entries read so far, the current one included. */
	int32 GetEntryCount() const { return EntryCount; }

	FString GetEntryPath() const;
	/**
	 * For an entry whose name came back empty: its number, its name's bytes as stored (printable ASCII as is,
	 * anything else as \xNN) and why the name could not be read. The entries before it are read once more, their
	 * data handed to Sink piece by piece; Sink answering false ends the look, and the bytes are then not shown.
	 */
	FString DescribeUnreadableName(TFunctionRef<bool(int64 Size)> Sink) const;
	/** 0 when the archive records no size. */
	int64 GetEntrySize() const;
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
	/** The decoder check refused the archive, for its memory or because it cannot see what would be decoded. */
	bool IsRefusedUndecoded() const { return !DecoderRefusal.IsEmpty() || !UnreadableHeader.IsEmpty(); }

	/** Why the current entry's data fell short, else libarchive's last error, or "unknown archive error". */
	FString GetErrorText() const;
	FString GetFormatName() const;
	/** Why the last libarchive call failed: Encrypted, Unrecognized or Corrupt. */
	EVelumoArchiveStatus ClassifyError() const;

private:
	bool OpenVolumes(archive* Handle);
	/** Refuses a 7-Zip or zip archive that the filters of a compressed stream would unpack; empty when none. */
	FString FindArchiveInStream(EVelumoStreamFilter Filter);
	void FindRar5EncryptedFiles();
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
	/** The volume paths as UTF-8, alive as long as the handles that read them. */
	TArray<TArray<ANSICHAR>> Utf8Volumes;
};
