#pragma once

#include "CoreMinimal.h"

#include "Archive/VelumoZipNames.h"

struct archive;

/** The xz or lzma stream that wraps a whole archive file: libarchive is handed this one and sniffs for no other. */
enum class EVelumoStreamFilter : uint8
{
	None,
	Xz,
	Lzma,
};

/** A zip local header the check looked at, as libarchive reads it. */
struct FVelumoZipLocal
{
	/** The method libarchive decodes the data with: the low byte of the header's field. */
	uint8 Method = 0;
	/** False for an entry that asks for a password: libarchive makes no decoder for its data without one. */
	bool bDecoderChecked = true;
	/**
	 * Where the header's name begins in the volumes read as one stream, and its length in bytes; INDEX_NONE when
	 * another header whose data begins at the same byte has another name, so which one libarchive read is not known.
	 */
	int64 NameAt = 0;
	int32 NameSize = 0;
	/** The length of the header's extra field, which follows its name. */
	int32 ExtraSize = 0;
	/** The header's UTF-8 flag, by which libarchive reads its name as UTF-8 whatever it was asked. */
	bool bUtf8Flag = false;
	/** How the name is read when it has neither the flag nor a Unicode Path field: by the maker of its central record. */
	EVelumoZipNames Names = EVelumoZipNames::CodePage;
};

/** What the look at an archive's decoders found; Oversized and Unreadable both empty when nothing is refused. */
struct FVelumoDecoderCheck
{
	/** A decoder asks for more memory than a decoder may use, or a header is too large to look into. */
	FString Oversized;
	/** A header that holds decoders is damaged, or laid out so that the check cannot see what libarchive will decode. */
	FString Unreadable;
	/**
	 * A 7-Zip folder uses a method libarchive cannot decode, by the name 7-Zip gives it ("ARM64", "Deflate64"): the
	 * archive is sound, but this build cannot read it.
	 */
	FString UnsupportedMethod;
	EVelumoStreamFilter Filter = EVelumoStreamFilter::None;
	/** The file is a compressed stream (gzip, bzip2, xz or lzma): what it holds is looked at before the archive opens. */
	bool bCompressedStream = false;
	/**
	 * The file itself starts with 7-Zip's signature, and its header was looked at: the one place libarchive may read
	 * a 7-Zip archive from. Without it libarchive is not offered the format, so it never looks for one behind
	 * whatever a file starts with.
	 */
	bool bSevenZip = false;
	/** The zip local headers looked at, by where their data begins: libarchive must read no other. */
	TMap<int64, TArray<FVelumoZipLocal>> ZipLocals;
	/**
	 * How libarchive is asked to read the zip's names without the UTF-8 flag, for the whole archive: as UTF-8 when
	 * some record's maker wrote them so. Each header's own reading is its Names.
	 */
	EVelumoZipNames ZipNames = EVelumoZipNames::CodePage;

	bool IsRefused() const { return !Oversized.IsEmpty() || !Unreadable.IsEmpty() || !UnsupportedMethod.IsEmpty(); }
};

/**
 * The libarchive that reads the archives, as far as what it decodes hangs on it: its version, and the liblzma and
 * libzstd it runs with. Read at run time, since the Windows build takes a newer libarchive than Linux ships.
 */
struct FVelumoLibArchiveBuild
{
	/** As archive_version_number() counts: 3006002 for 3.6.2. */
	int32 Version = 0;
	/** The version of the liblzma libarchive runs with, counted the same way (5004001 for 5.4.1); 0 without one. */
	int32 LzmaVersion = 0;
	/** libarchive was built with libzstd. */
	bool bZstd = false;

	/** The libarchive linked into this process, read once. */
	static const FVelumoLibArchiveBuild& Linked();
};

/**
 * Reads what libarchive's decoders will be asked to allocate before they are made: the LZMA, LZMA2, XZ and PPMd
 * coders of zip and 7-Zip archives, the BCJ2 buffers of 7-Zip and the xz stream around a tar. libarchive hands the
 * dictionary or model size an archive declares to the decoder as it is, and the decoder allocates it whole: a few
 * bytes could make it ask for gigabytes at once, which Windows charges up front. The check reads the bytes
 * libarchive trusts at the offsets it uses, across all volumes, and refuses what it cannot vouch for. Stateless;
 * any thread.
 */
class FVelumoDecoderMemory
{
public:
	/** Four times the largest dictionary of the usual presets (64 MiB for 7-Zip's and xz's strongest). */
	static constexpr int64 MaxDictionaryBytes = 256 * 1024 * 1024;
	/** The largest 7-Zip header looked into, unpacked: a header this size lists hundreds of thousands of files. */
	static constexpr int64 MaxSevenZipHeaderBytes = 64 * 1024 * 1024;
	/**
	 * What libarchive may allocate for the tables a 7-Zip header counts (files, folders, pack streams, sub-streams,
	 * digests) before it reads them: some 2.5 million files, more than a header of the size above lists.
	 */
	static constexpr int64 MaxSevenZipTableBytes = 256 * 1024 * 1024;
	/**
	 * The most zip local headers looked at, one per central record or, in a zip read as a stream, per header
	 * signature: far beyond real packages, and a bound on what the check keeps.
	 */
	static constexpr int32 MaxZipLocalHeaders = 1024 * 1024;
	/** How far into a file behind a program stub libarchive may find a 7-Zip archive, with room to spare. */
	static constexpr int64 StubSearchEnd = 2 * 1024 * 1024;

	/**
	 * Looks at the volumes read as one stream, before libarchive opens them: CheckStream, then, for a file that is no
	 * tar, CheckFormats. The reader runs the two apart, with its look for a tar between them.
	 */
	static FVelumoDecoderCheck CheckArchive(const TArray<FString>& Volumes, const int32* CancelFlag = nullptr,
		const FVelumoLibArchiveBuild& Build = FVelumoLibArchiveBuild::Linked());

	/**
	 * The stream that wraps the whole file, before anything unpacks it: every block of a file that is an xz stream
	 * (an lzma stream that libarchive takes declares at most 128 MiB). Sets Filter and bCompressedStream. CancelFlag
	 * (may be null) is read atomically as the walk goes; once set, the look stops and refuses the archive.
	 */
	static FVelumoDecoderCheck CheckStream(const TArray<FString>& Volumes, const int32* CancelFlag = nullptr);

	/**
	 * For a file whose stream is no tar (a tar is decided first, and then no other format is looked for in it): every
	 * coder of a 7-Zip archive that starts the file (a compressed header is decoded through libarchive's LZMA or XZ
	 * filter, as 7-Zip and py7zr write them); every local header a zip's central directory leads libarchive to, or
	 * every local header signature of a zip that libarchive reads as a stream. A program (a valid executable header)
	 * with a 7-Zip archive behind it is refused as a self-extractor. A 7-Zip header is read field by field as
	 * libarchive reads it; a field that could be read in two ways is let through only as 7-Zip writes it, and the
	 * counts libarchive allocates for are held to MaxSevenZipTableBytes. CancelFlag as for CheckStream. A 7-Zip method
	 * is named unsupported by what Build decodes.
	 */
	static void CheckFormats(const TArray<FString>& Volumes, FVelumoDecoderCheck& Check, const int32* CancelFlag = nullptr,
		const FVelumoLibArchiveBuild& Build = FVelumoLibArchiveBuild::Linked());

	/**
	 * For a compressed stream that is no tar: refuses what libarchive could read from the first bytes it unpacks
	 * (Read hands them out; up to StubSearchEnd bytes are asked for when they start like a program) with a decoder
	 * this check cannot see before it runs: a 7-Zip archive, which decodes its header as it opens, also behind the
	 * stub of a program, or a zip, read as a stream of local headers.
	 */
	static FString FindArchiveInStream(TFunctionRef<int64(uint8* Out, int64 Count)> Read);

	/**
	 * For a zip entry libarchive has just read, whose data begins at DataStart and whose method libarchive names in
	 * FormatName ("ZIP 2.0 (deflation)"): the local header the check looked at that starts its data there with that
	 * method, its decoder looked at unless the entry asks for a password; null when there is none.
	 */
	static const FVelumoZipLocal* FindCheckedZipEntry(const TMap<int64, TArray<FVelumoZipLocal>>& Locals, int64 DataStart,
		const FString& FormatName, bool bEncrypted);

	/**
	 * The name of a zip method Build cannot decode, as the zip format names it ("Deflate64", "Implode"); empty for one
	 * it decodes (Stored, Deflate, BZip2, LZMA, XZ, PPMd, and Zstandard where libarchive was built with it).
	 */
	static FString UnsupportedZipMethod(uint8 Method, const FVelumoLibArchiveBuild& Build = FVelumoLibArchiveBuild::Linked());

	/**
	 * Whether Bytes read as UTF-8 hold text beyond ASCII: every sequence well formed (no overlong form, surrogate or
	 * code point past U+10FFFF), no NUL, and at least one byte above 0x7F.
	 */
	static bool IsUtf8BeyondAscii(const uint8* Bytes, int64 Size);

	/** Enables gzip and bzip2 by content, and the one xz or lzma stream the check vouched for. */
	static void EnableFilters(archive* Handle, EVelumoStreamFilter Filter);
};
