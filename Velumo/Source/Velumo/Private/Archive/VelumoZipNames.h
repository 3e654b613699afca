#pragma once

#include "CoreMinimal.h"

/** How the names of a zip that carry neither the UTF-8 flag nor a Unicode Path field are read. */
enum class EVelumoZipNames : uint8
{
	/** In the GBK code page, as Windows writes them on Chinese systems. */
	CodePage,
	/** As UTF-8: the record was written on Unix or macOS, and every such name of those records beyond ASCII is UTF-8. */
	Utf8,
};

/**
 * Decides how a zip's names are read, from the records of its central directory, by the maker of each record: a
 * record's "version made by" host. Records from Unix or macOS are read as UTF-8 when every such name among them
 * is UTF-8; records from any other host are read in the code page. The tools of one maker are read alike, never
 * name by name: a GBK name whose bytes happen to be UTF-8 as well (石头, 沙漠) would be read otherwise than its
 * neighbours, and one folder would land as two. Also finds the Unicode Path field (Info-ZIP's 0x7075) that names an
 * entry. One per walk over a central directory; any thread.
 */
class FVelumoZipNames
{
public:
	/**
	 * Takes one central record: Record holds its 46 fixed bytes, Name and Extra its stored name and extra field, and
	 * LocalOffset where the local header it names begins in the volumes read as one stream (-1 when not known). The
	 * first record that names a local header is its maker's record.
	 */
	void AddCentralRecord(const uint8* Record, const TArray<uint8>& Name, const TArray<uint8>& Extra, int64 LocalOffset);

	/**
	 * The local headers are matched to records only where their stored names agree with the records': for a zip read
	 * as a stream, whose local headers libarchive finds without the central directory.
	 */
	void MatchNames() { bMatchNames = true; }

	/**
	 * How libarchive is asked to read the names without the flag, for the whole archive: as UTF-8 when some record is
	 * read so, else in the code page. Names of the other makers are then read by ReadingOf.
	 */
	EVelumoZipNames Decide() const;

	/**
	 * How the name of the local header at LocalOffset is read, by the maker of the record that names it; in the code
	 * page when no record does. LocalName is the header's stored name (looked at only after MatchNames).
	 */
	EVelumoZipNames ReadingOf(int64 LocalOffset, const TArray<uint8>& LocalName) const;

	/** Whether ReadingOf looks at LocalName: the caller reads it only then. */
	bool MatchesNames() const { return bMatchNames; }

	/**
	 * The name a Unicode Path field in Extra gives: the field's CRC-32 is that of the stored Name, so it names this
	 * entry and was not left behind by a tool that renamed it, and its text is UTF-8. Empty when no field does.
	 */
	static FString FindUnicodePath(const uint8* Name, int64 NameSize, const uint8* Extra, int64 ExtraSize);

	/**
	 * A stored name read in the GBK code page (Windows' 936) as libarchive's conversion reads it on this platform;
	 * empty when the bytes are no text there or hold a NUL.
	 */
	static FString DecodeCodePage(const uint8* Bytes, int64 Size);

	static bool HasByteBeyondAscii(const uint8* Bytes, int64 Size);

private:
	/** The maker of one local header's record, and the stored name the record gives. */
	struct FMaker
	{
		bool bUnix = false;
		uint32 NameCrc = 0;
		int32 NameSize = 0;
	};

	/** By where each local header begins; one per header, so bounded as the headers are. */
	TMap<int64, FMaker> Makers;
	bool bMatchNames = false;
	/** Some record from Unix or macOS has a name beyond ASCII that takes part, and all such names are UTF-8. */
	bool bUnixBeyondAscii = false;
	bool bUnixAllUtf8 = true;
};
