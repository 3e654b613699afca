#pragma once

#include "CoreMinimal.h"

#include "Archive/VelumoArchiveExtractor.h"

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
	explicit FVelumoArchiveReader(const TArray<FString>& Volumes);
	~FVelumoArchiveReader();

	FVelumoArchiveReader(const FVelumoArchiveReader&) = delete;
	FVelumoArchiveReader& operator=(const FVelumoArchiveReader&) = delete;

	/** Ok when the archive opened. */
	EVelumoArchiveStatus GetOpenStatus() const { return OpenStatus; }

	EVelumoArchiveNext NextEntry();

	FString GetEntryPath() const;
	/** 0 when the archive records no size. */
	int64 GetEntrySize() const;
	bool IsDirectory() const;
	bool IsEncrypted() const;
	/** A symbolic link, or a hard link of any type. */
	bool IsLink() const;
	bool IsRegularFile() const;

	/**
	 * Hands the current entry's data to Sink piece by piece, straight from libarchive's buffers (holes of a
	 * sparse entry as zeros). Sink answers false to stop early, which still counts as success. False on a
	 * read or decompression error.
	 */
	bool ReadData(TFunctionRef<bool(const uint8* Data, int64 Size)> Sink);

	/** libarchive's last error, or "unknown archive error". */
	FString GetErrorText() const;
	FString GetFormatName() const;
	/** Why the last libarchive call failed: Encrypted, Unrecognized or Corrupt. */
	EVelumoArchiveStatus ClassifyError() const;

private:
	bool Open(const TArray<FString>& Volumes);

	archive* Archive = nullptr;
	archive_entry* Entry = nullptr;
	EVelumoArchiveStatus OpenStatus = EVelumoArchiveStatus::Corrupt;
	/** A format was chosen; libarchive 3.6 crashes when asked about encryption before that. */
	bool bOpened = false;
	/** The volume paths as UTF-8, alive as long as the handle that reads them. */
	TArray<TArray<ANSICHAR>> Utf8Volumes;
};
