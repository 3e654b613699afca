#pragma once

#include "CoreTypes.h"

#include <ctime>

/**
 * Clocks of the Linux host. Seconds and the cycle counters run on CLOCK_MONOTONIC: they never jump with the wall
 * clock, and only differences between readings mean anything. Cycles count microseconds, Cycles64 100 ns ticks.
 */
struct FPlatformTime
{
	static double InitTiming()
	{
		return Seconds();
	}

	[[nodiscard]] static double Seconds()
	{
		const timespec Now = Monotonic();
		return static_cast<double>(Now.tv_sec) + static_cast<double>(Now.tv_nsec) * 1.0e-9;
	}

	[[nodiscard]] static uint32 Cycles()
	{
		const timespec Now = Monotonic();
		return static_cast<uint32>(static_cast<uint64>(Now.tv_sec) * 1000000ull + static_cast<uint64>(Now.tv_nsec) / 1000ull);
	}

	[[nodiscard]] static uint64 Cycles64()
	{
		const timespec Now = Monotonic();
		return static_cast<uint64>(Now.tv_sec) * 10000000ull + static_cast<uint64>(Now.tv_nsec) / 100ull;
	}

	[[nodiscard]] static double GetSecondsPerCycle()
	{
		return 1.0e-6;
	}

	[[nodiscard]] static double GetSecondsPerCycle64()
	{
		return 1.0e-7;
	}

	[[nodiscard]] static float ToMilliseconds(uint32 CycleDiff)
	{
		return static_cast<float>(static_cast<double>(CycleDiff) * GetSecondsPerCycle() * 1000.0);
	}

	[[nodiscard]] static float ToSeconds(uint32 CycleDiff)
	{
		return static_cast<float>(static_cast<double>(CycleDiff) * GetSecondsPerCycle());
	}

	[[nodiscard]] static double ToMilliseconds64(uint64 CycleDiff)
	{
		return static_cast<double>(CycleDiff) * GetSecondsPerCycle64() * 1000.0;
	}

	[[nodiscard]] static double ToSeconds64(uint64 CycleDiff)
	{
		return static_cast<double>(CycleDiff) * GetSecondsPerCycle64();
	}

	/** Local wall-clock time; DayOfWeek counts from Sunday = 0. */
	static void SystemTime(int32& Year, int32& Month, int32& DayOfWeek, int32& Day, int32& Hour, int32& Min, int32& Sec, int32& MSec)
	{
		BreakDown(false, Year, Month, DayOfWeek, Day, Hour, Min, Sec, MSec);
	}

	static void UtcTime(int32& Year, int32& Month, int32& DayOfWeek, int32& Day, int32& Hour, int32& Min, int32& Sec, int32& MSec)
	{
		BreakDown(true, Year, Month, DayOfWeek, Day, Hour, Min, Sec, MSec);
	}

private:
	static timespec Monotonic()
	{
		timespec Now{};
		clock_gettime(CLOCK_MONOTONIC, &Now);
		return Now;
	}

	// Out of line: the calendar calls are the Linux C library's, kept out of what Windows code sees.
	static void BreakDown(bool bUtc, int32& Year, int32& Month, int32& DayOfWeek, int32& Day, int32& Hour, int32& Min, int32& Sec, int32& MSec);
};
