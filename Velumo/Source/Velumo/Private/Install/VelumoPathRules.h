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
