#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"

class FArchive;

namespace ETimespan
{
	inline constexpr int64 NanosecondsPerTick = 100;
	inline constexpr int64 TicksPerMicrosecond = 10;
	inline constexpr int64 TicksPerMillisecond = 10000;
	inline constexpr int64 TicksPerSecond = 10000000;
	inline constexpr int64 TicksPerMinute = 600000000;
	inline constexpr int64 TicksPerHour = 36000000000;
	inline constexpr int64 TicksPerDay = 864000000000;
	inline constexpr int64 TicksPerWeek = 6048000000000;
	inline constexpr int64 MaxTicks = 9223372036854775807;
	inline constexpr int64 MinTicks = -9223372036854775807 - 1;
}

/** A length of time in 100-nanosecond ticks; may be negative. */
struct FTimespan
{
public:
	FTimespan() = default;
	explicit constexpr FTimespan(int64 InTicks)
		: Ticks(InTicks)
	{
	}
	FTimespan(int32 Hours, int32 Minutes, int32 Seconds);
	FTimespan(int32 Days, int32 Hours, int32 Minutes, int32 Seconds);
	FTimespan(int32 Days, int32 Hours, int32 Minutes, int32 Seconds, int32 FractionNano);

	FTimespan operator+(const FTimespan& Other) const { return FTimespan(Ticks + Other.Ticks); }
	FTimespan& operator+=(const FTimespan& Other) { Ticks += Other.Ticks; return *this; }
	FTimespan operator-() const { return FTimespan(-Ticks); }
	FTimespan operator-(const FTimespan& Other) const { return FTimespan(Ticks - Other.Ticks); }
	FTimespan& operator-=(const FTimespan& Other) { Ticks -= Other.Ticks; return *this; }
	FTimespan operator*(double Scalar) const;
	FTimespan& operator*=(double Scalar) { *this = *this * Scalar; return *this; }
	FTimespan operator/(double Scalar) const;
	FTimespan& operator/=(double Scalar) { *this = *this / Scalar; return *this; }
	double operator/(const FTimespan& Other) const { return static_cast<double>(Ticks) / static_cast<double>(Other.Ticks); }
	FTimespan operator%(const FTimespan& Other) const { return FTimespan(Ticks % Other.Ticks); }
	FTimespan& operator%=(const FTimespan& Other) { Ticks %= Other.Ticks; return *this; }

	bool operator==(const FTimespan& Other) const { return Ticks == Other.Ticks; }
	bool operator!=(const FTimespan& Other) const { return Ticks != Other.Ticks; }
	bool operator<(const FTimespan& Other) const { return Ticks < Other.Ticks; }
	bool operator<=(const FTimespan& Other) const { return Ticks <= Other.Ticks; }
	bool operator>(const FTimespan& Other) const { return Ticks > Other.Ticks; }
	bool operator>=(const FTimespan& Other) const { return Ticks >= Other.Ticks; }

	int32 GetDays() const { return static_cast<int32>(Ticks / ETimespan::TicksPerDay); }
	FTimespan GetDuration() const { return FTimespan(Ticks >= 0 ? Ticks : -Ticks); }
	int32 GetFractionMicro() const { return static_cast<int32>((Ticks % ETimespan::TicksPerSecond) / ETimespan::TicksPerMicrosecond); }
	int32 GetFractionMilli() const { return static_cast<int32>((Ticks % ETimespan::TicksPerSecond) / ETimespan::TicksPerMillisecond); }
	int32 GetFractionNano() const { return static_cast<int32>((Ticks % ETimespan::TicksPerSecond) * ETimespan::NanosecondsPerTick); }
	int32 GetFractionTicks() const { return static_cast<int32>(Ticks % ETimespan::TicksPerSecond); }
	int32 GetHours() const { return static_cast<int32>((Ticks / ETimespan::TicksPerHour) % 24); }
	int32 GetMinutes() const { return static_cast<int32>((Ticks / ETimespan::TicksPerMinute) % 60); }
	int32 GetSeconds() const { return static_cast<int32>((Ticks / ETimespan::TicksPerSecond) % 60); }
	int64 GetTicks() const { return Ticks; }
	double GetTotalDays() const { return static_cast<double>(Ticks) / ETimespan::TicksPerDay; }
	double GetTotalHours() const { return static_cast<double>(Ticks) / ETimespan::TicksPerHour; }
	double GetTotalMicroseconds() const { return static_cast<double>(Ticks) / ETimespan::TicksPerMicrosecond; }
	double GetTotalMilliseconds() const { return static_cast<double>(Ticks) / ETimespan::TicksPerMillisecond; }
	double GetTotalMinutes() const { return static_cast<double>(Ticks) / ETimespan::TicksPerMinute; }
	double GetTotalSeconds() const { return static_cast<double>(Ticks) / ETimespan::TicksPerSecond; }
	bool IsZero() const { return Ticks == 0; }

	/** "[-][d.]hh:mm:ss.fff" */
	FString ToString() const;
	/** %n '-' when negative, %N '-' or '+', %d days, %D days (8 digits), %h, %m, %s, %f ms, %u us, %t ticks (7 digits). */
	FString ToString(const TCHAR* Format) const;
	/** Reads what ToString() writes. */
	static bool Parse(const FString& TimespanString, FTimespan& OutTimespan);

	/** The From* functions round to the nearest tick, halves up. */
	static FTimespan FromDays(double Days);
	static FTimespan FromHours(double Hours);
	static FTimespan FromMicroseconds(double Microseconds);
	static FTimespan FromMilliseconds(double Milliseconds);
	static FTimespan FromMinutes(double Minutes);
	static FTimespan FromSeconds(double Seconds);
	static constexpr FTimespan MaxValue() { return FTimespan(ETimespan::MaxTicks); }
	static constexpr FTimespan MinValue() { return FTimespan(ETimespan::MinTicks); }
	static constexpr FTimespan Zero() { return FTimespan(0); }
	static double Ratio(FTimespan Dividend, FTimespan Divisor) { return Dividend / Divisor; }

	friend uint32 GetTypeHash(const FTimespan& Timespan)
	{
		return static_cast<uint32>(Timespan.Ticks) ^ static_cast<uint32>(static_cast<uint64>(Timespan.Ticks) >> 32);
	}

	friend FArchive& operator<<(FArchive& Ar, FTimespan& Timespan);

private:
	int64 Ticks = 0;
};

inline FTimespan operator*(double Scalar, const FTimespan& Timespan)
{
	return Timespan * Scalar;
}
