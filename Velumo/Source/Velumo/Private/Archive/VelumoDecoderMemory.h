#pragma once

#include "CoreMinimal.h"

/**
 * Reads the LZMA, LZMA2 and XZ coder properties of zip and 7-Zip archives without libarchive. libarchive hands the
 * dictionary size an archive declares to the decoder as it is, and the decoder allocates it whole: one entry of a
 * few bytes could make it ask for gigabytes at once, which Windows charges up front. Stateless; any thread.
 */
class FVelumoDecoderMemory
{
public:
	/** Four times the largest dictionary of the usual presets (64 MiB for 7-Zip's and xz's strongest). */
	static constexpr int64 MaxDictionaryBytes = 256 * 1024 * 1024;

	/**
	 * Empty when no coder of the 7-Zip archive at Path asks for a dictionary over MaxDictionaryBytes (or the file is
	 * no 7-Zip archive); else which one does. Reads the header's coders before libarchive decodes anything; the
	 * coders inside a compressed header are out of its reach, the coder of that header itself is checked.
	 */
	static FString FindOversizedSevenZipCoder(const FString& Path);

	/** The same for a zip archive: the central directory, with the local header of each LZMA or XZ entry. */
	static FString FindOversizedZipCoder(const FString& Path);
};
