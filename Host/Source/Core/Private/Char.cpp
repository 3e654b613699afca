#include "Misc/Char.h"

THIRD_PARTY_INCLUDES_START
#include <unicode/uchar.h>
THIRD_PARTY_INCLUDES_END

// Surrogate halves are never letters or digits; ICU reports them as such, so no special case is needed.
namespace UE::Core::Private
{
	bool IsUnicodeAlpha(uint32 CodeUnit)
	{
		return u_isalpha(static_cast<UChar32>(CodeUnit));
	}

	bool IsUnicodeAlnum(uint32 CodeUnit)
	{
		return u_isalnum(static_cast<UChar32>(CodeUnit));
	}

	bool IsUnicodeUpper(uint32 CodeUnit)
	{
		return u_isupper(static_cast<UChar32>(CodeUnit));
	}

	bool IsUnicodeLower(uint32 CodeUnit)
	{
		return u_islower(static_cast<UChar32>(CodeUnit));
	}

	bool IsUnicodePunct(uint32 CodeUnit)
	{
		return u_ispunct(static_cast<UChar32>(CodeUnit));
	}

	bool IsUnicodeGraph(uint32 CodeUnit)
	{
		return u_isgraph(static_cast<UChar32>(CodeUnit));
	}

	bool IsUnicodePrint(uint32 CodeUnit)
	{
		return u_isprint(static_cast<UChar32>(CodeUnit));
	}
}
