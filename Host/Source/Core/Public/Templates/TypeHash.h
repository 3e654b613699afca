#pragma once

#include "CoreTypes.h"

#include <cstring>
#include <type_traits>

/** Mixes two hashes; order-dependent. */
[[nodiscard]] inline constexpr uint32 HashCombine(uint32 A, uint32 C)
{
	// Bob Jenkins' final mix, as the engine uses for combining hashes.
	uint32 B = 0x9e3779b9;
	A += B;

	A -= B; A -= C; A ^= (C >> 13);
	B -= C; B -= A; B ^= (A << 8);
	C -= A; C -= B; C ^= (B >> 13);
	A -= B; A -= C; A ^= (C >> 12);
	B -= C; B -= A; B ^= (A << 16);
	C -= A; C -= B; C ^= (B >> 5);
	A -= B; A -= C; A ^= (C >> 3);
	B -= C; B -= A; B ^= (A << 10);
	C -= A; C -= B; C ^= (B >> 15);

	return C;
}

/** A cheaper combine for values that only live in memory (never persisted). */
[[nodiscard]] inline constexpr uint32 HashCombineFast(uint32 A, uint32 B)
{
	return A ^ (B + 0x9e3779b9 + (A << 6) + (A >> 2));
}

[[nodiscard]] inline uint32 PointerHash(const void* Key)
{
	const UPTRINT PtrInt = reinterpret_cast<UPTRINT>(Key) >> 4;
	uint64 Mixed = static_cast<uint64>(PtrInt) * 0x9E3779B97F4A7C15ull;
	return static_cast<uint32>(Mixed >> 32);
}

[[nodiscard]] inline uint32 PointerHash(const void* Key, uint32 C)
{
	return HashCombineFast(PointerHash(Key), C);
}

template <typename ScalarType>
	requires(std::is_integral_v<ScalarType> && !std::is_same_v<ScalarType, bool>)
[[nodiscard]] inline constexpr uint32 GetTypeHash(ScalarType Value)
{
	if constexpr (sizeof(ScalarType) <= 4)
	{
		return static_cast<uint32>(Value);
	}
	else
	{
		const uint64 Wide = static_cast<uint64>(Value);
		return static_cast<uint32>(Wide) + (static_cast<uint32>(Wide >> 32) * 23);
	}
}

[[nodiscard]] inline constexpr uint32 GetTypeHash(bool Value)
{
	return Value ? 1u : 0u;
}

[[nodiscard]] inline uint32 GetTypeHash(float Value)
{
	// +0 and -0 compare equal, so they must hash equal.
	if (Value == 0.0f)
	{
		return 0;
	}
	uint32 Bits = 0;
	std::memcpy(&Bits, &Value, sizeof(Bits));
	return Bits;
}

[[nodiscard]] inline uint32 GetTypeHash(double Value)
{
	if (Value == 0.0)
	{
		return 0;
	}
	uint64 Bits = 0;
	std::memcpy(&Bits, &Value, sizeof(Bits));
	return GetTypeHash(Bits);
}

template <typename EnumType>
	requires std::is_enum_v<EnumType>
[[nodiscard]] inline constexpr uint32 GetTypeHash(EnumType Value)
{
	return GetTypeHash(static_cast<std::underlying_type_t<EnumType>>(Value));
}

template <typename T>
[[nodiscard]] inline uint32 GetTypeHash(T* Value)
{
	return PointerHash(Value);
}

[[nodiscard]] inline uint32 GetTypeHash(std::nullptr_t)
{
	return 0;
}

/** Hash of a type through its GetTypeHash overload, found by argument-dependent lookup. */
template <typename T>
[[nodiscard]] inline uint32 GetTypeHashHelper(const T& Value)
{
	return GetTypeHash(Value);
}
