#pragma once

#include "CoreMinimal.h"

/**
 * The metadata macOS adds to what it packs: it keeps the extended attributes of every file and folder (a downloaded
 * one always has some) as an AppleDouble twin, "._" and its name. Finder's Compress puts the twins in a __MACOSX mirror
 * of the tree; macOS tar, ditto without sequestering and a Mac's copy onto a disk without extended attributes (an
 * exFAT stick, an SMB share) put each beside what it describes. A twin is no part of the package. Reads the file
 * system only; stateless, any thread.
 */
class FVelumoMacMetadata
{
public:
	/**
	 * Whether the file at Path is such a twin: its name is "._" and a name, and its bytes start with the AppleDouble
	 * magic number. Where it lies does not matter, nor whether what it describes is there (a pack may leave that
	 * out): the bytes are the twin's own. Anything short of that (a user's own "._notes.txt") is an ordinary file.
	 * Reads the first bytes of a file of such a name only.
	 */
	static bool IsTwin(const FString& Path);

	/** Whether Name, a folder directly inside Root, is a __MACOSX mirror: it holds files, and all of them are twins. */
	static bool IsMirrorFolder(const FString& Root, const FString& Name);

	/** Whether RelativePath ("/" separators) is a __MACOSX folder or lies in one; looks at the path only. */
	static bool IsInMirrorFolder(const FString& RelativePath);
};
