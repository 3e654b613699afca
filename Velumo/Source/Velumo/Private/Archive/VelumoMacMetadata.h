#pragma once

#include "CoreMinimal.h"

/**
 * The metadata macOS adds to what it packs: Finder's Compress keeps the extended attributes of every file and folder
 * (a downloaded one always has some) as an AppleDouble twin, "._" and its name, in a __MACOSX mirror of the tree.
 * A twin is no part of the package. Reads the file system only; stateless, any thread.
 */
class FVelumoMacMetadata
{
public:
	/**
	 * Whether the file at RelativePath ("/" separators) under Root is such a twin: it lies in a __MACOSX folder, its
	 * name is "._" and a name, it starts as an AppleDouble file (version 2, what macOS writes) does, and what it
	 * describes is there: the same path without that __MACOSX and without the "._". Anything short of that (a user's
	 * own "._notes.txt", a twin whose file is gone) is an ordinary file.
	 */
	static bool IsMirroredTwin(const FString& Root, const FString& RelativePath);

	/** Whether Name, a folder directly inside Root, is a __MACOSX mirror: it holds files, and all of them are twins. */
	static bool IsMirrorFolder(const FString& Root, const FString& Name);

	/** Whether RelativePath ("/" separators) is a __MACOSX folder or lies in one; looks at the path only. */
	static bool IsInMirrorFolder(const FString& RelativePath);
};
