#pragma once

#include "CoreMinimal.h"

/** Bounds-checked reads over one buffer of an archive's header bytes: a read past the end clears bOk and yields nothing. */
struct FVelumoByteReader
{
	FVelumoByteReader(const uint8* InData, int64 InSize, int64 InAt = 0)
		: Data(InData)
		, Size(InSize)
		, At(InAt)
	{
	}

	uint8 Byte()
	{
		if (At >= Size)
		{
			bOk = false;
			return 0;
		}
		return Data[At++];
	}

	/**
	 * Seven bits a byte, lowest first, the high bit set while more bytes follow; a number longer than MaxBytes
	 * bytes, or cut short by the end, clears bOk and yields 0.
	 */
	uint64 SevenBitNumber(int32 MaxBytes)
	{
		uint64 Value = 0;
		for (int32 Index = 0; bOk && Index < MaxBytes; ++Index)
		{
			const uint8 Next = Byte();
			Value |= static_cast<uint64>(Next & 0x7F) << (7 * Index);
			if (bOk && (Next & 0x80) == 0)
			{
				return Value;
			}
		}
		bOk = false;
		return 0;
	}

	/** Skips Count bytes and returns where they start; null when the buffer is shorter. */
	const uint8* Skip(uint64 Count)
	{
		if (!bOk || Count > static_cast<uint64>(Size - At))
		{
			bOk = false;
			return nullptr;
		}
		const uint8* Start = Data + At;
		At += static_cast<int64>(Count);
		return Start;
	}

	const uint8* Data = nullptr;
	int64 Size = 0;
	int64 At = 0;
	bool bOk = true;
};
