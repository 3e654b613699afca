#pragma once

#include "CoreMinimal.h"

/** How the names of a zip that carry neither the UTF-8 flag nor a Unicode Path field are read. */
enum class EVelumoZipNames : uint8
{
	/** In the GBK code page, as Windows writes them on Chinese systems. */
	CodePage,
	/** As UTF-8: the archive was written on Unix or macOS, and every such name beyond ASCII is UTF-8. */
	Utf8,
};

/**
 * Decides how a zip's names are read, once for the whole archive, from the records of its central directory, and
 * finds the Unicode Path field (Info-ZIP's 0x7075) that names an entry. Name by name, a GBK name whose bytes happen
 * to be UTF-8 as well (石头, 沙漠) would be read otherwise than its neighbours, and one folder would land as two. One
 * per walk over a central directory; any thread.
 */
class FVelumoZipNames
{
public:
	/** Takes one central record: Record holds its 46 fixed bytes, Name and Extra its stored name and extra field. */
	void AddCentralRecord(const uint8* Record, const TArray<uint8>& Name, const TArray<uint8>& Extra);

	/** Utf8 only when some record took part and all of them came from Unix or macOS with UTF-8 names. */
	EVelumoZipNames Decide() const;

	/**
	 * The name a Unicode Path field in Extra gives: the field's CRC-32 is that of the stored Name, so it names this
	 * entry and was not left behind by a tool that renamed it, and its text is UTF-8. Empty when no field does.
	 */
	static FString FindUnicodePath(const uint8* Name, int64 NameSize, const uint8* Extra, int64 ExtraSize);

private:
	bool bAnyBeyondAscii = false;
	bool bAllUtf8 = true;
};
