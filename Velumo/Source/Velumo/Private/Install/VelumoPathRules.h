#pragma once

#include "CoreMinimal.h"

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
};
