#include "Archive/VelumoDecoderWalks.h"

#include "Misc/Crc.h"

using namespace VelumoDecoderWalks;

namespace
{
	constexpr int64 XzStreamHeaderSize = 12;
	constexpr uint64 XzFilterLzma2 = 0x21;
	constexpr uint64 XzFilterLzma1 = 0x4000000000000001ull;
	/** Delta and the branch converters of liblzma, 0x03 to 0x0B: their memory is small and fixed. */
	constexpr uint64 XzLastSmallFilter = 0x0B;

	/** The largest dictionary the blocks of an xz stream ask for, and whether the walk could follow them all. */
	struct FXzWalk
	{
		uint64 Largest = 0;
		bool bFollowed = true;
	};

	int64 XzCheckSize(uint8 Flags)
	{
		static const uint8 Sizes[16] = { 0, 4, 4, 4, 8, 8, 8, 16, 16, 16, 32, 32, 32, 64, 64, 64 };
		return Sizes[Flags & 0x0F];
	}

	int64 AlignFour(int64 Size)
	{
		return (Size + 3) & ~int64(3);
	}

	bool ReadXzNumber(FVolumeBytes& Bytes, int64& At, uint64& Out)
	{
		const int64 Available = FMath::Min<int64>(9, Bytes.Size() - At);
		const uint8* Data = Bytes.Peek(At, Available);
		if (Data == nullptr)
		{
			return false;
		}
		FBytes Number{ Data, Available };
		Out = Number.XzNumber();
		At += Number.At;
		return Number.bOk;
	}

	/**
	 * Where the LZMA2 chunks that begin at At end, from their headers alone: each gives its packed size, which the
	 * decoder holds it to. -1 when they break off.
	 */
	int64 Lzma2ChunksEnd(FVolumeBytes& Bytes, int64 At, FXzSteps& Steps)
	{
		for (;;)
		{
			const uint8* Control = Bytes.Peek(At, 1);
			if (Control == nullptr || !Steps.Take())
			{
				return -1;
			}
			if (*Control == 0x00)
			{
				return At + 1;
			}
			if (*Control == 0x01 || *Control == 0x02)
			{
				const uint8* Header = Bytes.Peek(At, 3);
				if (Header == nullptr)
				{
					return -1;
				}
				At += 3 + ((int64(Header[1]) << 8) | Header[2]) + 1;
			}
			else if (*Control >= 0x80)
			{
				const int64 HeaderSize = *Control >= 0xC0 ? 6 : 5;
				const uint8* Header = Bytes.Peek(At, HeaderSize);
				if (Header == nullptr)
				{
					return -1;
				}
				At += HeaderSize + ((int64(Header[3]) << 8) | Header[4]) + 1;
			}
			else
			{
				return -1;
			}
		}
	}

	/** One block from its header at At, which moves past the block; false where the walk cannot follow it. */
	bool WalkXzBlock(FVolumeBytes& Bytes, int64& At, int64 CheckSize, uint64& InOutLargest, FXzSteps& Steps)
	{
		if (!Steps.Take())
		{
			return false;
		}
		const uint8* SizeByte = Bytes.Peek(At, 1);
		TArray<uint8> Header;
		if (SizeByte == nullptr || !Bytes.ReadAt(At, (int64(*SizeByte) + 1) * 4, Header))
		{
			return false;
		}
		// liblzma decodes nothing of a block whose header fails its checksum.
		const int32 HeaderSize = Header.Num();
		if (FCrc::MemCrc32(Header.GetData(), HeaderSize - 4) != static_cast<uint32>(ReadLittle(&Header[HeaderSize - 4], 4)))
		{
			return false;
		}
		FBytes Fields{ Header.GetData(), HeaderSize - 4, 1 };
		const uint8 Flags = Fields.Byte();
		const bool bPackedSize = (Flags & 0x40) != 0;
		const uint64 PackedSize = bPackedSize ? Fields.XzNumber() : 0;
		if (Flags & 0x80)
		{
			Fields.XzNumber();
		}
		uint64 Last = 0;
		for (int32 Filter = 0; Filter <= (Flags & 0x03) && Fields.bOk; ++Filter)
		{
			const uint64 Id = Fields.XzNumber();
			const uint64 PropertiesSize = Fields.XzNumber();
			const uint8* Properties = Fields.Skip(PropertiesSize);
			if (!Fields.bOk)
			{
				return false;
			}
			if (Id == XzFilterLzma2 && PropertiesSize == 1)
			{
				InOutLargest = FMath::Max(InOutLargest, Lzma2Dictionary(Properties[0]));
			}
			else if (Id == XzFilterLzma1 && PropertiesSize == 5)
			{
				InOutLargest = FMath::Max(InOutLargest, ReadLittle(Properties + 1, 4));
			}
			else if (Id < 0x03 || Id > XzLastSmallFilter)
			{
				return false;
			}
			Last = Id;
		}
		if (!Fields.bOk || (Flags & 0x3C) != 0)
		{
			return false;
		}
		const int64 DataStart = At + HeaderSize;
		int64 DataEnd = -1;
		if (bPackedSize && PackedSize > 0 && PackedSize <= static_cast<uint64>(Bytes.Size() - DataStart))
		{
			DataEnd = DataStart + static_cast<int64>(PackedSize);
		}
		else if (!bPackedSize && Last == XzFilterLzma2)
		{
			DataEnd = Lzma2ChunksEnd(Bytes, DataStart, Steps);
		}
		// LZMA1 without a packed size ends only where its decoder says: the next block cannot be found.
		if (DataEnd < 0)
		{
			return false;
		}
		At = At + AlignFour(DataEnd - At) + CheckSize;
		return At <= Bytes.Size();
	}

	/** One stream from its header at At through its footer, every block header on the way. */
	bool WalkXzStream(FVolumeBytes& Bytes, int64& At, uint64& InOutLargest, FXzSteps& Steps)
	{
		TArray<uint8> StreamHeader;
		if (!Bytes.ReadAt(At, XzStreamHeaderSize, StreamHeader) || !StartsWith(StreamHeader.GetData(), StreamHeader.Num(), XzMagic, sizeof(XzMagic))
			|| StreamHeader[6] != 0 || (StreamHeader[7] & 0xF0) != 0
			|| FCrc::MemCrc32(&StreamHeader[6], 2) != static_cast<uint32>(ReadLittle(&StreamHeader[8], 4)))
		{
			return false;
		}
		const int64 CheckSize = XzCheckSize(StreamHeader[7]);
		At += XzStreamHeaderSize;
		for (const uint8* Indicator = Bytes.Peek(At, 1); Indicator == nullptr || *Indicator != 0x00; Indicator = Bytes.Peek(At, 1))
		{
			if (Indicator == nullptr || !WalkXzBlock(Bytes, At, CheckSize, InOutLargest, Steps))
			{
				return false;
			}
		}
		// The index: its records, padding and checksum, then the stream footer.
		const int64 IndexStart = At++;
		uint64 Records = 0;
		if (!ReadXzNumber(Bytes, At, Records))
		{
			return false;
		}
		for (uint64 Record = 0; Record < Records; ++Record)
		{
			uint64 Unused = 0;
			if (!Steps.Take() || !ReadXzNumber(Bytes, At, Unused) || !ReadXzNumber(Bytes, At, Unused))
			{
				return false;
			}
		}
		At = IndexStart + AlignFour(At - IndexStart) + 4;
		const uint8* Footer = Bytes.Peek(At, XzStreamHeaderSize);
		if (Footer == nullptr || Footer[10] != 'Y' || Footer[11] != 'Z')
		{
			return false;
		}
		At += XzStreamHeaderSize;
		return true;
	}

	/**
	 * Every block of the xz stream at At and, when bConcatenated (libarchive's xz filter), of each stream after it
	 * past zero padding. Bytes after that are no stream: liblzma stops there with an error and decodes nothing more.
	 */
	FXzWalk WalkXz(FVolumeBytes& Bytes, int64 At, bool bConcatenated, FXzSteps& Steps)
	{
		FXzWalk Walk;
		Walk.bFollowed = WalkXzStream(Bytes, At, Walk.Largest, Steps);
		while (Walk.bFollowed && bConcatenated)
		{
			for (const uint8* Padding = Bytes.Peek(At, 4); Padding != nullptr && ReadLittle(Padding, 4) == 0 && Steps.Take(); Padding = Bytes.Peek(At, 4))
			{
				At += 4;
			}
			const uint8* Next = Bytes.Peek(At, sizeof(XzMagic));
			if (!StartsWith(Next, sizeof(XzMagic), XzMagic, sizeof(XzMagic)))
			{
				break;
			}
			Walk.bFollowed = WalkXzStream(Bytes, At, Walk.Largest, Steps);
		}
		return Walk;
	}
}

void VelumoDecoderWalks::CheckXz(FVolumeBytes& Bytes, int64 At, bool bConcatenated, const FString& What, FVelumoDecoderCheck& Check, FXzSteps& Steps)
{
	const FXzWalk Walk = WalkXz(Bytes, At, bConcatenated, Steps);
	if (Steps.bCancelled)
	{
		Check.Unreadable = CancelledCheck;
	}
	else if (IsOversized(Walk.Largest))
	{
		Check.Oversized = Describe(What, TEXT("xz block dictionary"), Walk.Largest);
	}
	else if (Steps.Left < 0)
	{
		Check.Unreadable = What + TEXT(": the xz streams of the archive run into the same blocks, so they cannot all be checked");
	}
	else if (!Walk.bFollowed)
	{
		Check.Unreadable = What + TEXT(": the xz stream is damaged, so the blocks it holds cannot be checked");
	}
}

bool VelumoDecoderWalks::IsLzmaBid(const uint8* Head, int64 Size)
{
	if (Size < 14 || Head[0] > 224)
	{
		return false;
	}
	const bool bUsualStart = (Head[0] == 0x5D || Head[0] == 0x5E) && ReadLittle(Head + 5, 8) == MAX_uint64;
	const uint64 Dictionary = ReadLittle(Head + 1, 4);
	const bool bPreset = FMath::IsPowerOfTwo(Dictionary) && Dictionary >= 0x1000 && Dictionary <= 0x8000000;
	const bool bReduced = bUsualStart && Dictionary >= 0x300000 && Dictionary <= 0x3F00000 && (Dictionary & 0xFFFFF) == 0;
	return bPreset || bReduced;
}
