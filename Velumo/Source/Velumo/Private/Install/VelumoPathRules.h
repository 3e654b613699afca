#pragma once

#include "CoreMinimal.h"

/** A path of a list that lies under another path of the same list; both are indices into the list. */
struct FVelumoNestedPath
{
	int32 Inner = INDEX_NONE;
	int32 Outer = INDEX_NONE;
};

/**
 * Path rules for names read from packages and for folders the install rules name. Packages come from Windows,
 * where folder names ignore case; on Linux the same names must be found on disk ignoring case too. Stateless.
 */
class FVelumoPathRules
{
public:
	/**
	 * Whether a name read from a package (a plugin root, a mount point) is one plain path segment: not empty,
	 * not "." or "..", no "/" or "\", and nothing the archive rules refuse (colons, device names, ...).
	 */
	static bool IsSafeSegment(const FString& Segment);

	/**
	 * The full path of the folder Name directly inside Parent, matched ignoring case (an exact match first,
	 * else the first in ascending order); empty when there is none.
	 */
	static FString FindChildFolder(const FString& Parent, const FString& Name);

	/**
	 * The paths of the list that lie under another of its paths ("A/B" under "A", not "AB" nor "A" itself), each
	 * with the nearest such path, in list order of the inner one. "/" separators, compared ignoring case. One sort,
	 * so a list of any length costs n log n.
	 */
	static TArray<FVelumoNestedPath> FindNestedPaths(const TArray<FString>& Paths);
};

/**
 * Relative paths below one folder as its disk spells them. Packages come from Windows, where a package's
 * Content/Trees is the project's Content/trees; on Linux only the disk's spelling finds that folder, and a test or
 * a move under the package's spelling would miss it or make a second one. Each folder is listed once, so the
 * answers describe the disk as it was at the first look. One operation, one thread.
 */
class FVelumoDiskSpelling
{
public:
	explicit FVelumoDiskSpelling(FString InBaseDir);

	/**
	 * Relative as the disk spells it: each level that exists keeps the name found there, matched ignoring case (an
	 * exact match first, else the first in ascending order); from the first missing level on the names stay as
	 * given. A path that begins with "/" is returned as it is.
	 */
	FString Resolve(const FString& Relative);

	/** Whether a file or a folder is at Relative, every level matched ignoring case, as Windows finds it. */
	bool Exists(const FString& Relative);

private:
	FString ResolveLevels(const FString& Relative, bool& bOutFound);
	const FString* FindEntry(const FString& Folder, const FString& Name);
	const TArray<FString>& NamesIn(const FString& Folder);

	FString BaseDir;
	/** Per listed folder, as spelled: its entries' names, sorted ignoring case and then exactly. */
	TArray<TPair<FString, TArray<FString>>> Listings;
	/**
	 * The listings by folder. FString keys ignore case, while on Linux Trees and trees are two folders: the exact
	 * one is picked among the few that share a key.
	 */
	TMap<FString, TArray<int32>> ListingsByFolder;
};
