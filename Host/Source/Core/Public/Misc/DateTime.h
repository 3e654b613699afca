/*
 * Represents a date and time as one signed 64-bit count of 100-nanosecond ticks, so comparison,
 * hashing and arithmetic with FTimespan all work directly on that count. Time-of-day parts come
 * from dividing by the ETimespan tick constants and taking a remainder. Julian-day and Unix
 * conversions shift by fixed epochs: tick zero is Julian day 1721425.5, and Unix time counts from
 * FDateTime(1970, 1, 1).
 */
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"
#include "Misc/Timespan.h"

class FArchive;

/* Monday is 0 and Sunday is 6. */
enum class EDayOfWeek
{
	Monday = 0,
	Tuesday,
	Wednesday,
	Thursday,
	Friday,
	Saturday,
	Sunday
};

enum class EMonthOfYear
{
	/* Months run from 1 to 12, so GetMonthOfYear can cast GetMonth directly. */
	January = 1,
	February,
	March,
	April,
	May,
	June,
	July,
	August,
	September,
	October,
	November,
	December
};

/** A point in time in 100-nanosecond ticks since 0001-01-01 00:00:00. Values from UtcNow() are UTC. */
struct FDateTime
{
public:
	/** Zero ticks: 0001-01-01, the "unset" value. */
	FDateTime() = default;
	/* Not explicit, so an int64 converts implicitly to FDateTime. */
	constexpr FDateTime(int64 InTicks)
		: Ticks(InTicks)
	{
	}
	FDateTime(int32 Year, int32 Month, int32 Day, int32 Hour = 0, int32 Minute = 0, int32 Second = 0, int32 Millisecond = 0);

	FDateTime operator+(const FTimespan& Other) const { return FDateTime(Ticks + Other.GetTicks()); }
	FDateTime& operator+=(const FTimespan& Other) { Ticks += Other.GetTicks(); return *this; }
	FDateTime operator-(const FTimespan& Other) const { return FDateTime(Ticks - Other.GetTicks()); }
	FDateTime& operator-=(const FTimespan& Other) { Ticks -= Other.GetTicks(); return *this; }
	/* Subtracting two dates gives a span, while subtracting a span gives a date. */
	FTimespan operator-(const FDateTime& Other) const { return FTimespan(Ticks - Other.Ticks); }

	bool operator==(const FDateTime& Other) const { return Ticks == Other.Ticks; }
	bool operator!=(const FDateTime& Other) const { return Ticks != Other.Ticks; }
	bool operator<(const FDateTime& Other) const { return Ticks < Other.Ticks; }
	bool operator<=(const FDateTime& Other) const { return Ticks <= Other.Ticks; }
	bool operator>(const FDateTime& Other) const { return Ticks > Other.Ticks; }
	bool operator>=(const FDateTime& Other) const { return Ticks >= Other.Ticks; }

	/* Removes the remainder of a whole day of ticks; for non-negative ticks this rounds down to
	   midnight. */
	FDateTime GetDate() const { return FDateTime(Ticks - (Ticks % ETimespan::TicksPerDay)); }
	void GetDate(int32& OutYear, int32& OutMonth, int32& OutDay) const;
	int32 GetDay() const;
	EDayOfWeek GetDayOfWeek() const;
	int32 GetDayOfYear() const;
	/* Whole hours modulo 24: 1.5 days of ticks is 36 hours, which gives 12. */
	int32 GetHour() const { return static_cast<int32>((Ticks / ETimespan::TicksPerHour) % 24); }
	int32 GetHour12() const;
	/* Tick zero maps to Julian day 1721425.5, and each day of ticks adds one. */
	double GetJulianDay() const { return 1721425.5 + static_cast<double>(Ticks) / ETimespan::TicksPerDay; }
	/* Shifts by 2400000.5, so tick zero is modified Julian day -678575. */
	double GetModifiedJulianDay() const { return GetJulianDay() - 2400000.5; }
	int32 GetMillisecond() const { return static_cast<int32>((Ticks / ETimespan::TicksPerMillisecond) % 1000); }
	int32 GetMinute() const { return static_cast<int32>((Ticks / ETimespan::TicksPerMinute) % 60); }
	int32 GetMonth() const;
	EMonthOfYear GetMonthOfYear() const { return static_cast<EMonthOfYear>(GetMonth()); }
	int32 GetSecond() const { return static_cast<int32>((Ticks / ETimespan::TicksPerSecond) % 60); }
	int64 GetTicks() const { return Ticks; }
	FTimespan GetTimeOfDay() const { return FTimespan(Ticks % ETimespan::TicksPerDay); }
	int32 GetYear() const;
	bool IsAfternoon() const { return GetHour() >= 12; }
	bool IsMorning() const { return GetHour() < 12; }

	/** "Tue, 02 Jan 2024 03:04:05 GMT" (RFC 1123); the value is taken as UTC. */
	FString ToHttpDate() const;
	/** "2024-01-02T03:04:05.678Z"; the value is taken as UTC. */
	FString ToIso8601() const;
	/** "2024.01.02-03.04.05" */
	FString ToString() const;
	/** %a am/pm, %A AM/PM, %d day, %D day of year, %m month, %y year (2), %Y year (4), %h hour (12), %H hour (24), %M, %S, %s ms; other letters stand as they are. */
	FString ToString(const TCHAR* Format) const;
	/* Whole seconds since 1970-01-01, truncated toward zero by integer division; earlier dates
	   give negative values. */
	int64 ToUnixTimestamp() const { return (Ticks - FDateTime(1970, 1, 1).Ticks) / ETimespan::TicksPerSecond; }
	double ToUnixTimestampDecimal() const { return static_cast<double>(Ticks - FDateTime(1970, 1, 1).Ticks) / ETimespan::TicksPerSecond; }

	static int32 DaysInMonth(int32 Year, int32 Month);
	static int32 DaysInYear(int32 Year) { return IsLeapYear(Year) ? 366 : 365; }
	static FDateTime FromJulianDay(double JulianDay) { return FDateTime(static_cast<int64>((JulianDay - 1721425.5) * ETimespan::TicksPerDay)); }
	static FDateTime FromUnixTimestamp(int64 UnixTime) { return FDateTime(1970, 1, 1) + FTimespan(UnixTime * ETimespan::TicksPerSecond); }
	static FDateTime FromUnixTimestampDecimal(double UnixTime);
	static bool IsLeapYear(int32 Year);
	/* One tick before 3652059 whole days. */
	static FDateTime MaxValue() { return FDateTime(3652059 * ETimespan::TicksPerDay - 1); }
	static FDateTime MinValue() { return FDateTime(0); }
	/** Local time. */
	static FDateTime Now();
	/** "YYYY.MM.DD-HH.MM.SS" with an optional ":mmm" (what ToString() writes); also "YYYY.MM.DD". */
	static bool Parse(const FString& DateTimeString, FDateTime& OutDateTime);
	/** RFC 1123, RFC 850 and asctime forms; the result is UTC. */
	static bool ParseHttpDate(const FString& HttpDate, FDateTime& OutDateTime);
	/** "YYYY-MM-DD[THH:MM[:SS[.fff]]][Z|+hh:mm|-hh:mm]"; any zone in, UTC out. */
	static bool ParseIso8601(const TCHAR* DateTimeString, FDateTime& OutDateTime);
	static FDateTime Today() { return Now().GetDate(); }
	static FDateTime UtcNow();
	static bool Validate(int32 Year, int32 Month, int32 Day, int32 Hour, int32 Minute, int32 Second, int32 Millisecond);

	friend uint32 GetTypeHash(const FDateTime& DateTime)
	{
		/* XORs the low and high 32-bit halves of the ticks, shifting as unsigned so negative
		   values do not sign-extend. */
		return static_cast<uint32>(DateTime.Ticks) ^ static_cast<uint32>(static_cast<uint64>(DateTime.Ticks) >> 32);
	}

	friend FArchive& operator<<(FArchive& Ar, FDateTime& DateTime);

private:
	/* The only state: copying, comparison and hashing all work on this value alone. */
	int64 Ticks = 0;
};
