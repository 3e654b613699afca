#pragma once

#include "CoreTypes.h"

/** CRC-32 with the IEEE polynomial, as zlib computes it. */
struct FCrc
{
	static uint32 MemCrc32(const void* Data, int32 Length, uint32 CRC = 0);
	/** Each character counts as four little-endian bytes. */
	template <typename CharType>
	static uint32 StrCrc32(const CharType* Data, uint32 CRC = 0)
	{
		CRC = ~CRC;
		for (; *Data; ++Data)
		{
			uint32 Char = static_cast<uint32>(*Data);
			for (int32 Byte = 0; Byte < 4; ++Byte)
			{
				CRC = UpdateByte(CRC, static_cast<uint8>(Char & 0xFF));
				Char >>= 8;
			}
		}
		return ~CRC;
	}

private:
	static uint32 UpdateByte(uint32 CRC, uint8 Byte);
};
