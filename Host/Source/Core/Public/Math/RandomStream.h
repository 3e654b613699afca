#pragma once

#include "CoreTypes.h"
#include "Math/UnrealMathUtility.h"

#include <cstring>

/**
 * A seeded, repeatable random number generator (a linear congruential one: fast, with poor low bits).
 * The same seed gives the same numbers on every run.
 */
struct FRandomStream
{
public:
	FRandomStream()
		: InitialSeed(0)
		, Seed(0)
	{
	}

	FRandomStream(int32 InSeed)
	{
		Initialize(InSeed);
	}

	void Initialize(int32 InSeed)
	{
		InitialSeed = InSeed;
		Seed = static_cast<uint32>(InSeed);
	}

	void Reset() const
	{
		Seed = static_cast<uint32>(InitialSeed);
	}

	int32 GetInitialSeed() const { return InitialSeed; }
	int32 GetCurrentSeed() const { return static_cast<int32>(Seed); }

	void GenerateNewSeed()
	{
		Initialize(FMath::Rand());
	}

	/** [0, 1) */
	float GetFraction() const
	{
		MutateSeed();
		const uint32 Bits = 0x3F800000U | (Seed >> 9);
		float Result;
		std::memcpy(&Result, &Bits, sizeof(Result));
		return Result - 1.0f;
	}

	float FRand() const { return GetFraction(); }

	uint32 GetUnsignedInt() const
	{
		MutateSeed();
		return Seed;
	}

	/** 0 .. A-1; 0 when A is not positive. */
	int32 RandHelper(int32 A) const
	{
		return A > 0 ? FMath::Min(FMath::TruncToInt(GetFraction() * static_cast<float>(A)), A - 1) : 0;
	}

	/** Min..Max, both included. */
	int32 RandRange(int32 Min, int32 Max) const
	{
		const int32 Range = (Max - Min) + 1;
		return Min + RandHelper(Range);
	}

	float FRandRange(float InMin, float InMax) const
	{
		return InMin + (InMax - InMin) * GetFraction();
	}

	double FRandRange(double InMin, double InMax) const
	{
		return InMin + (InMax - InMin) * static_cast<double>(GetFraction());
	}

private:
	void MutateSeed() const
	{
		Seed = (Seed * 196314165U) + 907633515U;
	}

	int32 InitialSeed = 0;
	mutable uint32 Seed = 0;
};
