#pragma once

#include "CoreMinimal.h"

/** What the look at a 7-Zip archive's coders found; both empty when nothing is refused. */
struct FVelumoSevenZipCoderCheck
{
	/** A coder asks for more memory than a decoder may use, or the header is too large to look into. */
	FString Oversized;
	/** The compressed header that holds the coders is damaged, or packed by a coder the check cannot decode. */
	FString Unreadable;
};

/**
 * Reads the LZMA, LZMA2 and XZ coder properties of zip and 7-Zip archives before libarchive decodes their data.
 * libarchive hands the dictionary size an archive declares to the decoder as it is, and the decoder allocates it
 * whole: one entry of a few bytes could make it ask for gigabytes at once, which Windows charges up front.
 * Stateless; any thread.
 */
class FVelumoDecoderMemory
{
public:
	/** Four times the largest dictionary of the usual presets (64 MiB for 7-Zip's and xz's strongest). */
	static constexpr int64 MaxDictionaryBytes = 256 * 1024 * 1024;
	/** The largest 7-Zip header looked into, unpacked: a header this size lists hundreds of thousands of files. */
	static constexpr int64 MaxSevenZipHeaderBytes = 64 * 1024 * 1024;

	/**
	 * Checks every coder of the 7-Zip archive at Path against MaxDictionaryBytes (nothing is refused when the file
	 * is no 7-Zip archive). A compressed header is checked in two steps: its own coder, then, decoded through
	 * libarchive's LZMA or XZ filter (LZMA, LZMA2 or Copy headers, as 7-Zip and py7zr write them), the coders it
	 * holds. An encrypted header is left to libarchive, which refuses it before it decodes anything.
	 */
	static FVelumoSevenZipCoderCheck CheckSevenZipCoders(const FString& Path);

	/** The same for a zip archive: the central directory, with the local header of each LZMA or XZ entry. */
	static FString FindOversizedZipCoder(const FString& Path);
};
