/*
 * Keeps one process-wide random state behind a single mutex, so every function here can be called
 * from any thread. Rand, FRand, RandInit and both RandRange overloads draw from one Mersenne
 * Twister engine, while SRand, SRandInit and GetRandSeed use a separate integer seed that the
 * engine never touches.
 */
#include "Math/UnrealMathUtility.h"

#include <cstdlib>
#include <mutex>
#include <random>

namespace
{
	// The engine starts from a nondeterministic seed unless RandInit is called; SRandSeed starts
	// at 0.
	struct FSharedRandom
	{
		std::mutex Mutex;
		std::mt19937 Engine{ std::random_device{}() };
		int32 SRandSeed = 0;
	};

	FSharedRandom& GetSharedRandom()
	{
		// Heap-allocated and never deleted, so calls made during static destruction still find a
		// live state.
		static FSharedRandom* Random = new FSharedRandom();
		return *Random;
	}
}

int32 FGenericPlatformMath::Rand()
{
	FSharedRandom& Random = GetSharedRandom();
	std::lock_guard<std::mutex> Lock(Random.Mutex);
	// Both bounds are inclusive, so the result lies in [0, RAND_MAX].
	return std::uniform_int_distribution<int32>(0, RAND_MAX)(Random.Engine);
}

void FGenericPlatformMath::RandInit(int32 Seed)
{
	FSharedRandom& Random = GetSharedRandom();
	std::lock_guard<std::mutex> Lock(Random.Mutex);
	// A negative seed wraps to unsigned; for example, -1 seeds with 4294967295.
	Random.Engine.seed(static_cast<uint32>(Seed));
}

float FGenericPlatformMath::FRand()
{
	FSharedRandom& Random = GetSharedRandom();
	std::lock_guard<std::mutex> Lock(Random.Mutex);
	// 24 random bits: every value is exact in a float and strictly below 1.
	return static_cast<float>(Random.Engine() >> 8) / 16777216.0f;
}

void FGenericPlatformMath::SRandInit(int32 Seed)
{
	FSharedRandom& Random = GetSharedRandom();
	std::lock_guard<std::mutex> Lock(Random.Mutex);
	// Seeds only SRand; the Rand family is unaffected.
	Random.SRandSeed = Seed;
}

int32 FGenericPlatformMath::GetRandSeed()
{
	FSharedRandom& Random = GetSharedRandom();
	std::lock_guard<std::mutex> Lock(Random.Mutex);
	return Random.SRandSeed;
}

float FGenericPlatformMath::SRand()
{
	FSharedRandom& Random = GetSharedRandom();
	std::lock_guard<std::mutex> Lock(Random.Mutex);
	// Unsigned arithmetic wraps modulo 2^32; from seed 0 the next seed is 907633515, whose top 24
	// bits are 3545443, so SRand returns about 0.2113.
	Random.SRandSeed = static_cast<int32>(static_cast<uint32>(Random.SRandSeed) * 196314165U + 907633515U);
	return static_cast<float>(static_cast<uint32>(Random.SRandSeed) >> 8) / 16777216.0f;
}

int32 FMath::RandRange(int32 Min, int32 Max)
{
	// An empty or inverted range returns Min, so RandRange(7, 3) is 7 without touching the engine.
	if (Max <= Min)
	{
		return Min;
	}
	FSharedRandom& Random = GetSharedRandom();
	std::lock_guard<std::mutex> Lock(Random.Mutex);
	return std::uniform_int_distribution<int32>(Min, Max)(Random.Engine);
}

int64 FMath::RandRange(int64 Min, int64 Max)
{
	if (Max <= Min)
	{
		return Min;
	}
	FSharedRandom& Random = GetSharedRandom();
	std::lock_guard<std::mutex> Lock(Random.Mutex);
	return std::uniform_int_distribution<int64>(Min, Max)(Random.Engine);
}
