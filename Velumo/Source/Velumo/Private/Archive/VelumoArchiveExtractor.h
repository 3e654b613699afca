#pragma once

#include "CoreMinimal.h"

/** How an archive could be read. */
enum class EVelumoArchiveStatus : uint8
{
	Ok = 0,
	/** A volume file does not exist. */
	Missing = 1,
	/** None of the enabled formats recognises the file. */
	Unrecognized = 2,
	/** The archive or an entry is encrypted, or needs a password. */
	Encrypted = 3,
	/** Any other read failure. */
	Corrupt = 4,
	/** The caller's cancel flag was set before the listing ended. */
	Cancelled = 5,
};

/** The outcome of an extraction. */
enum class EVelumoExtractStatus : uint8
{
	Ok = 0,
	/** The archive cannot be read; the result's ArchiveStatus says why. */
	ReadFailed = 1,
	/** An entry's path is refused, or the entry is neither a plain file nor a folder. */
	UnsafePath = 2,
	/** An entry is a symbolic or a hard link. */
	LinkEntry = 3,
	/** The data written would exceed the expansion limit. */
	TooLarge = 4,
	/** The destination exists or cannot be made, a file cannot be written, or nested contents cannot be moved. */
	WriteFailed = 5,
	/** The caller's cancel flag was set; nothing of the extraction is kept. */
	Cancelled = 6,
};

struct FVelumoArchiveEntry
{
	/** As the archive gives it, not cleaned. */
	FString Path;
	/** 0 when the archive records no size. */
	int64 Size = 0;
	bool bIsDirectory = false;
};

struct FVelumoArchiveListing
{
	EVelumoArchiveStatus Status = EVelumoArchiveStatus::Ok;
	/** Empty on success; else the missing volume, libarchive's error text or "archive entry is encrypted". */
	FString Message;
	/** libarchive's name of the format ("7-Zip", "ZIP 2.0 (deflation)", ...); empty when there is no entry. */
	FString FormatName;
	/** In archive order; emptied when the listing fails. */
	TArray<FVelumoArchiveEntry> Entries;
	/**
	 * With Status Unrecognized: the archive is sound but uses a compression method this build cannot decode, named
	 * as 7-Zip or the zip format names it ("ARM64", "Deflate64"); empty otherwise.
	 */
	FString UnsupportedMethod;
};

struct FVelumoExtractResult
{
	EVelumoExtractStatus Status = EVelumoExtractStatus::Ok;
	/** Ok unless Status is ReadFailed. */
	EVelumoArchiveStatus ArchiveStatus = EVelumoArchiveStatus::Ok;
	/** Empty on success; else an entry's path, a volume's path, a fixed text or libarchive's error text. */
	FString Message;
	/** On success the folder that holds the package: absolute, "/" separators, no trailing separator. */
	FString RootDir;
	/** Plain files written (for a nested archive, those of the inner one). */
	int32 FileCount = 0;
	/** Data bytes of plain files read from the archive, outer and nested archive together. */
	int64 TotalBytes = 0;
	/**
	 * With ArchiveStatus Unrecognized: the archive (or the one nested in it) is sound but uses a compression method
	 * this build cannot decode, named as 7-Zip or the zip format names it ("ARM64", "Deflate64"); empty otherwise.
	 */
	FString UnsupportedMethod;
};

/**
 * The only code that opens archives: 7-Zip, zip, RAR 4/5 and tar with gzip, bzip2, xz or lzma, one file or
 * a set of volumes, read through libarchive and written by the extractor itself. It refuses whatever could
 * land outside the destination (absolute paths, "..", Windows device names and forbidden characters, links,
 * anything but plain files and folders), never decrypts, and stops an archive that expands past a limit
 * derived from its size. Stateless; any thread. Volumes holds at least one path, the first volume first.
 */
class FVelumoArchiveExtractor
{
public:
	/**
	 * Lists without extracting; every entry's data is read (a folder's too, should it declare any), so a damaged
	 * archive, or a file's data shorter than its entry records, fails the listing. A set of volumes that yields
	 * no entry is damaged. CancelFlag (may be null) is read atomically between entries and pieces of data;
	 * non-zero ends the listing as Cancelled.
	 */
	static FVelumoArchiveListing ListEntries(const TArray<FString>& Volumes, const int32* CancelFlag = nullptr);

	/**
	 * Creates DestDir, which must not exist yet, and extracts into it. ExpectedSize (0 when unknown) sets the
	 * expansion limit, max(20 x size, 32 MiB), which every entry's data counts against (a folder's too), and the
	 * entry limit, one entry or folder made per 4 KiB of the expansion limit (so never below 8,192): every folder
	 * the extraction makes, named by an entry or implied by a file's path, counts like an entry. A single archive
	 * at the top of the extracted tree is opened in its place (one level), under limits of its own size. No path
	 * written is longer than 1,024 characters, and data shorter than its entry records is a read failure. A folder
	 * entry that names the destination itself ("./", as archives made from a folder's contents begin) makes nothing.
	 * CancelFlag (may be null) is read atomically between entries and pieces of data; non-zero ends the
	 * extraction as Cancelled. On failure nothing of the extraction is left on disk; a folder that cannot be
	 * removed at once (a file in it held by another program) is named in the message.
	 */
	static FVelumoExtractResult Extract(const TArray<FString>& Volumes, const FString& DestDir, int64 ExpectedSize,
		const int32* CancelFlag = nullptr);

	/**
	 * The cleaned relative path with "/" separators, or empty when the path is refused: also when it is longer
	 * than 1,024 characters or a name in it longer than 255.
	 */
	static FString SanitizeEntryPath(const FString& Path);

private:
	/** What one level of extraction, or the look into a nested archive, may do. */
	struct FLimits
	{
		/** Data bytes, holes of sparse files included. */
		int64 Bytes = MAX_int64;
		/** Entries of any kind, and in an extraction the folders it makes. */
		int64 Entries = MAX_int64;
		/** The folders an extraction makes, on their own. */
		int64 Folders = MAX_int64;
		const int32* CancelFlag = nullptr;
	};

	/** The limits of one level: the expansion limit for an archive of ArchiveSize bytes, and the entries it allows. */
	static FLimits LimitsFor(int64 ArchiveSize, const int32* CancelFlag);
	static FVelumoArchiveListing ListWithin(const TArray<FString>& Volumes, const FLimits& Limits, bool& bOutOverLimit);
	static FVelumoExtractResult ExtractInto(const TArray<FString>& Volumes, const FString& DestDir, const FLimits& Limits);
	static bool IsWindowsDeviceName(const FString& Segment);
	static bool OpenNestedArchive(const FString& Dest, const int32* CancelFlag, FVelumoExtractResult& Result);
	static FString FindPackageRoot(const FString& Dest);
};
