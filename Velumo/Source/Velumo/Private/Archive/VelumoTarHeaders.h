#pragma once

#include "CoreMinimal.h"

/**
 * Follows the headers of one tar entry through the unpacked stream as its bytes pass on to libarchive's tar reader,
 * which reads them whole inside its next-header call, before the entry or any cancel flag is seen: the header records
 * in front of the entry (pax, GNU long names, Solaris ACLs, volume labels), the extension blocks of an old GNU sparse
 * map, and the map a GNU 1.0 sparse entry carries at the start of its data. libarchive keeps one allocation per
 * sparse block whatever the count, so the walk refuses what would make it hold more than a few megabytes for one
 * entry. It reads fields exactly as libarchive does, or refuses the spelling. One per reader, on its thread.
 */
class FVelumoTarHeaders
{
public:
	/**
	 * The bodies of the header records in front of one entry, together. Real records hold a long name or a few
	 * attributes; each sparse block a pax record can declare takes at least two of these bytes.
	 */
	static constexpr int64 MaxRecordBytes = 256 * 1024;
	/** Header records in front of one entry (libarchive itself gives up past 32 headers). */
	static constexpr int32 MaxRecords = 16;
	/** Blocks of one sparse map, in the old GNU form (4 in the header, 21 per extension block) or in the 1.0 form. */
	static constexpr int64 MaxSparseBlocks = 65536;

	/**
	 * Whether libarchive's tar reader bids for a stream that starts with this block of 512 bytes: a valid checksum
	 * (unsigned or signed bytes), a type flag that is a letter, a digit or zero, and a plausible mode. A block of
	 * zeros is not counted: libarchive then reads the end of the archive at once.
	 */
	static bool IsHeader(const uint8* Block);

	/** Whether this block of 512 bytes is all zeros: libarchive's tar reader takes it as the end of the archive. */
	static bool IsNullBlock(const uint8* Block);

	/** Starts on the headers of the next entry, which begin at stream offset Offset. */
	void Begin(int64 Offset, int32 EntryNumber);

	/**
	 * The stream's bytes from stream offset Offset on, in order; bytes before the walk's position are passed over.
	 * False, with the refusal set, when what they declare is refused or they skip ahead of the walk.
	 */
	bool Feed(const uint8* Data, int64 Size, int64 Offset);

	/** The headers of the current entry are not all seen yet. */
	bool IsFollowing() const { return State != EState::Done; }

	const FString& GetRefusal() const { return Refusal; }

private:
	enum class EState : uint8
	{
		Header,
		Body,
		Extension,
		Map,
		Done,
	};

	bool OnHeader();
	bool OnExtension();
	bool OnBodyEnd();
	bool OnMapByte(uint8 Byte);
	void AfterEntryHeader();
	bool Refuse(const FString& Why);

	EState State = EState::Done;
	/** Stream offset of the next byte the walk expects. */
	int64 Next = 0;
	int32 Entry = 0;
	uint8 Block[512] = {};
	int32 BlockFill = 0;
	int32 Records = 0;
	int64 RecordBytes = 0;
	/** Bytes of the current record's body (its padding included) not seen yet, and those of a pax body still kept. */
	int64 BodyLeft = 0;
	int64 KeepLeft = 0;
	TArray<uint8> PaxBody;
	/** Pax records in front of the entry that set a GNU sparse version: libarchive reads a 1.0 map for each. */
	int32 SparseMaps = 0;
	int64 ExtensionBlocks = 0;
	/** The 1.0 map: lines still expected (the count's line first), and the digits of the current line. */
	int64 MapLinesLeft = 0;
	bool bMapCountRead = false;
	int32 LineDigits = 0;
	int64 LineValue = 0;
	FString Refusal;
};
