#pragma once

#include "CoreTypes.h"

#include <cstring>

/** The engine's memory helpers that the plugin uses: plain copies (overlapping or not) and comparisons of bytes. */
struct FMemory
{
	static void* Memcpy(void* Dest, const void* Src, SIZE_T Count)
	{
		return Count == 0 ? Dest : std::memcpy(Dest, Src, Count);
	}

	static void* Memmove(void* Dest, const void* Src, SIZE_T Count)
	{
		return Count == 0 ? Dest : std::memmove(Dest, Src, Count);
	}

	static int32 Memcmp(const void* A, const void* B, SIZE_T Count)
	{
		return Count == 0 ? 0 : std::memcmp(A, B, Count);
	}
};
