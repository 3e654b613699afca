#include "Archive/VelumoTarHeaders.h"

#include "HAL/UnrealMemory.h"

namespace
{
	constexpr int64 BlockSize = 512;
	constexpr int32 TypeOffset = 156;
	constexpr int32 SizeOffset = 124;
	constexpr int32 SizeLength = 12;
	/** Old GNU headers: the first sparse block's offset field, and the flag that extension blocks follow. */
	constexpr int32 GnuSparseOffset = 386;
	constexpr int32 GnuExtendedFlag = 482;
	/** Extension blocks hold 21 sparse blocks and then their own flag. */
	constexpr int32 ExtensionExtendedFlag = 504;
	constexpr int64 ExtensionBlockCapacity = 21;
	constexpr int64 HeaderSparseCapacity = 4;
	/** A number line of the 1.0 map: decimal digits and a newline. libarchive reads at most 100 bytes a line. */
	constexpr int32 MaxLineDigits = 20;
	/** Sums beyond every bound here; a size that overflows reads as this. */
	constexpr int64 Huge = MAX_int64;

	/**
	 * A numeric field as libarchive's tar reader reads it: base-256 when the first byte has its high bit set,
	 * else octal after spaces and tabs, with an optional minus sign, up to the first other character.
	 */
	int64 ReadNumber(const uint8* Field, int32 Length)
	{
		if ((Field[0] & 0x80) != 0)
		{
			// Two's complement over the field with the marker bit dropped; negative when the next bit is set.
			if ((Field[0] & 0x40) != 0)
			{
				return -1;
			}
			uint64 Value = Field[0] & 0x7F;
			for (int32 Index = 1; Index < Length; ++Index)
			{
				if (Value > (MAX_uint64 >> 9))
				{
					return Huge;
				}
				Value = (Value << 8) | Field[Index];
			}
			return Value > static_cast<uint64>(MAX_int64) ? Huge : static_cast<int64>(Value);
		}
		int32 Index = 0;
		while (Index < Length && (Field[Index] == ' ' || Field[Index] == '\t'))
		{
			++Index;
		}
		bool bNegative = false;
		if (Index < Length && Field[Index] == '-')
		{
			bNegative = true;
			++Index;
		}
		int64 Value = 0;
		for (; Index < Length && Field[Index] >= '0' && Field[Index] <= '7'; ++Index)
		{
			if (Value > (Huge >> 3))
			{
				return bNegative ? -1 : Huge;
			}
			Value = Value * 8 + (Field[Index] - '0');
		}
		return bNegative && Value != 0 ? -1 : Value;
	}

	bool Contains(const TArray<uint8>& Bytes, const char* Text)
	{
		const int32 Length = FCStringAnsi::Strlen(Text);
		for (int32 At = 0; At + Length <= Bytes.Num(); ++At)
		{
			if (FMemory::Memcmp(Bytes.GetData() + At, Text, Length) == 0)
			{
				return true;
			}
		}
		return false;
	}

	int64 RoundUpToBlock(int64 Size)
	{
		return (Size + BlockSize - 1) / BlockSize * BlockSize;
	}
}

bool FVelumoTarHeaders::IsNullBlock(const uint8* Block)
{
	for (int32 Index = 0; Index < BlockSize; ++Index)
	{
		if (Block[Index] != 0)
		{
			return false;
		}
	}
	return true;
}

bool FVelumoTarHeaders::IsHeader(const uint8* Header)
{
	constexpr int32 ChecksumOffset = 148;
	constexpr int32 ChecksumLength = 8;
	for (int32 Index = ChecksumOffset; Index < ChecksumOffset + ChecksumLength; ++Index)
	{
		const uint8 Char = Header[Index];
		if (Char != ' ' && Char != 0 && (Char < '0' || Char > '7'))
		{
			return false;
		}
	}
	const int64 Recorded = ReadNumber(Header + ChecksumOffset, ChecksumLength);
	int64 Unsigned = 0;
	int64 Signed = 0;
	for (int32 Index = 0; Index < BlockSize; ++Index)
	{
		const bool bChecksumField = Index >= ChecksumOffset && Index < ChecksumOffset + ChecksumLength;
		Unsigned += bChecksumField ? ' ' : Header[Index];
		Signed += bChecksumField ? ' ' : static_cast<int8>(Header[Index]);
	}
	// libarchive compares in an int: the recorded value is truncated to one as well.
	const int32 Truncated = static_cast<int32>(Recorded);
	if (Truncated != Unsigned && Truncated != Signed)
	{
		return false;
	}
	const uint8 Type = Header[TypeOffset];
	if (Type != 0 && !(Type >= '0' && Type <= '9') && !(Type >= 'A' && Type <= 'Z') && !(Type >= 'a' && Type <= 'z'))
	{
		return false;
	}
	const uint8 Mode = Header[100];
	return Mode == 0 || Mode == 255 || Mode == ' ' || (Mode >= '0' && Mode <= '7');
}

void FVelumoTarHeaders::Begin(int64 Offset, int32 EntryNumber)
{
	State = EState::Header;
	Next = Offset;
	Entry = EntryNumber;
	BlockFill = 0;
	Records = 0;
	RecordBytes = 0;
	BodyLeft = 0;
	KeepLeft = 0;
	PaxBody.Reset();
	SparseMaps = 0;
	ExtensionBlocks = 0;
	MapLinesLeft = 0;
	bMapCountRead = false;
	LineDigits = 0;
	LineValue = 0;
}

bool FVelumoTarHeaders::Feed(const uint8* Data, int64 Size, int64 Offset)
{
	if (!Refusal.IsEmpty())
	{
		return false;
	}
	if (State == EState::Done || Offset + Size <= Next)
	{
		return true;
	}
	if (Offset > Next)
	{
		return Refuse(TEXT("the tar stream skipped ahead of its headers"));
	}
	int64 At = Next - Offset;
	while (At < Size && State != EState::Done)
	{
		const int64 Left = Size - At;
		switch (State)
		{
		case EState::Header:
		case EState::Extension:
		{
			const int64 Piece = FMath::Min<int64>(BlockSize - BlockFill, Left);
			FMemory::Memcpy(Block + BlockFill, Data + At, Piece);
			BlockFill += static_cast<int32>(Piece);
			At += Piece;
			Next += Piece;
			if (BlockFill == BlockSize)
			{
				BlockFill = 0;
				if (!(State == EState::Header ? OnHeader() : OnExtension()))
				{
					return false;
				}
			}
			break;
		}
		case EState::Body:
		{
			const int64 Piece = FMath::Min(BodyLeft, Left);
			const int64 Kept = FMath::Min(KeepLeft, Piece);
			if (Kept > 0)
			{
				PaxBody.Append(Data + At, static_cast<int32>(Kept));
				KeepLeft -= Kept;
			}
			At += Piece;
			Next += Piece;
			BodyLeft -= Piece;
			if (BodyLeft == 0 && !OnBodyEnd())
			{
				return false;
			}
			break;
		}
		case EState::Map:
			++Next;
			if (!OnMapByte(Data[At++]))
			{
				return false;
			}
			break;
		default:
			break;
		}
	}
	return true;
}

bool FVelumoTarHeaders::OnHeader()
{
	// libarchive reads one block of zeros as the end of the archive, before it looks at the checksum. Any other
	// block is taken as a header here whatever its checksum: one libarchive finds damaged ends its look anyway.
	if (IsNullBlock(Block))
	{
		State = EState::Done;
		return true;
	}
	const uint8 Type = Block[TypeOffset];
	const bool bRecord = Type == 'x' || Type == 'X' || Type == 'g' || Type == 'L' || Type == 'K' || Type == 'A';
	if (bRecord || Type == 'V')
	{
		if (++Records > MaxRecords)
		{
			return Refuse(FString::Printf(TEXT("more than %d header records"), MaxRecords));
		}
	}
	if (Type == 'V')
	{
		// A volume label is passed over on its own; libarchive looks at no body.
		return true;
	}
	if (bRecord)
	{
		const int64 Size = ReadNumber(Block + SizeOffset, SizeLength);
		if (Size < 0 || Size > MaxRecordBytes - RecordBytes)
		{
			return Refuse(FString::Printf(TEXT("header records of more than %lld bytes"), MaxRecordBytes));
		}
		RecordBytes += Size;
		BodyLeft = RoundUpToBlock(Size);
		KeepLeft = Type == 'x' || Type == 'X' ? Size : 0;
		PaxBody.Reset();
		State = EState::Body;
		return BodyLeft > 0 || OnBodyEnd();
	}
	// The entry's own header. libarchive reads an old GNU sparse map from any header with GNU's magic whose first
	// block is set, and goes on through extension blocks while the flag before them is set.
	if (FMemory::Memcmp(Block + 257, "ustar  \0", 8) == 0 && Block[GnuSparseOffset] != 0 && Block[GnuExtendedFlag] != 0)
	{
		ExtensionBlocks = 0;
		State = EState::Extension;
		return true;
	}
	AfterEntryHeader();
	return true;
}

bool FVelumoTarHeaders::OnExtension()
{
	++ExtensionBlocks;
	if (HeaderSparseCapacity + ExtensionBlocks * ExtensionBlockCapacity > MaxSparseBlocks)
	{
		return Refuse(FString::Printf(TEXT("a sparse map of more than %lld blocks"), MaxSparseBlocks));
	}
	if (Block[ExtensionExtendedFlag] == 0)
	{
		AfterEntryHeader();
	}
	return true;
}

bool FVelumoTarHeaders::OnBodyEnd()
{
	// libarchive reads a 1.0 sparse map for every pax record that sets the sparse version, whatever the version.
	if (Contains(PaxBody, "GNU.sparse.major") || Contains(PaxBody, "GNU.sparse.minor"))
	{
		if (++SparseMaps > 1)
		{
			return Refuse(TEXT("more than one sparse map"));
		}
	}
	PaxBody.Reset();
	State = EState::Header;
	return true;
}

void FVelumoTarHeaders::AfterEntryHeader()
{
	if (SparseMaps == 0)
	{
		State = EState::Done;
		return;
	}
	State = EState::Map;
	bMapCountRead = false;
	MapLinesLeft = 1;
	LineDigits = 0;
	LineValue = 0;
}

bool FVelumoTarHeaders::OnMapByte(uint8 Byte)
{
	// Only the plain spelling is taken: one number of at most 20 digits a line. libarchive would also skip comment
	// lines, which would let the map run on without bound.
	if (Byte >= '0' && Byte <= '9' && LineDigits < MaxLineDigits)
	{
		++LineDigits;
		LineValue = LineValue > (Huge - 9) / 10 ? Huge : LineValue * 10 + (Byte - '0');
		return true;
	}
	if (Byte != '\n' || LineDigits == 0)
	{
		return Refuse(TEXT("a sparse map that is not one number a line"));
	}
	if (!bMapCountRead)
	{
		if (LineValue > MaxSparseBlocks)
		{
			return Refuse(FString::Printf(TEXT("a sparse map of %lld blocks, more than %lld"), LineValue, MaxSparseBlocks));
		}
		bMapCountRead = true;
		MapLinesLeft = 2 * LineValue + 1;
	}
	LineDigits = 0;
	LineValue = 0;
	if (--MapLinesLeft == 0)
	{
		State = EState::Done;
	}
	return true;
}

bool FVelumoTarHeaders::Refuse(const FString& Why)
{
	State = EState::Done;
	Refusal = FString::Printf(TEXT("tar entry %d: %s"), Entry, *Why);
	return false;
}
