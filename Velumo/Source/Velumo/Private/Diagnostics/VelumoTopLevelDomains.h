#pragma once

#include "CoreMinimal.h"

/**
 * The top-level domains of the DNS root zone, as the ICANN section of the Public Suffix List names them (Latin names
 * and internationalised ones in their own script), compiled in so that what counts as an e-mail address does not
 * change with the machine. Any thread.
 */
class FVelumoTopLevelDomains
{
public:
	/**
	 * Whether the Length characters at Name, in any letter case, are a top-level domain; a name in its "xn--" form
	 * counts as one.
	 */
	static bool Contains(const TCHAR* Name, int32 Length);
};
