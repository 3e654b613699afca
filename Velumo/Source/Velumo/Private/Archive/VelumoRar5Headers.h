#pragma once

#include "CoreMinimal.h"

/**
 * Reads the block headers of RAR 5 volumes without libarchive. libarchive 3.6 skips the file encryption record
 * of a RAR 5 file header and hands out the still encrypted data as if it were plain, so the extractor looks for
 * that record itself. Stateless; any thread.
 */
class FVelumoRar5Headers
{
public:
	/**
	 * The names of the files whose data is encrypted, from every volume that starts with the RAR 5 signature.
	 * Reads headers only (data areas are skipped), and stops a volume at the first header it cannot parse.
	 */
	static TSet<FString> FindEncryptedFiles(const TArray<FString>& Volumes);
};
