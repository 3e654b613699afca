#include "Misc/DateTime.h"

#include "HostSupport/HostPlatformStrings.h"
#include "Serialization/Archive.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

using UE::Host::Platform::ToFString;
using UE::Host::Platform::View;

namespace
{
	// Days from 0001-01-01 to 1970-01-01 in the proleptic Gregorian calendar.
	constexpr int64 DaysToUnixEpoch = 719162;

	/** Days since 1970-01-01 for a proleptic Gregorian date (month 1..12). */
	int64 DaysFromCivil(int64 Year, int64 Month, int64 Day)
	{
		Year -= Month <= 2 ? 1 : 0;
		const int64 Era = (Year >= 0 ? Year : Year - 399) / 400;
		const int64 YearOfEra = Year - Era * 400;
		const int64 DayOfYear = (153 * (Month + (Month > 2 ? -3 : 9)) + 2) / 5 + Day - 1;
		const int64 DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
		return Era * 146097 + DayOfEra - 719468;
	}

	void CivilFromDays(int64 Days, int32& OutYear, int32& OutMonth, int32& OutDay)
	{
		Days += 719468;
		const int64 Era = (Days >= 0 ? Days : Days - 146096) / 146097;
		const int64 DayOfEra = Days - Era * 146097;
		const int64 YearOfEra = (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
		const int64 DayOfYear = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
		const int64 MonthIndex = (5 * DayOfYear + 2) / 153;
		OutDay = static_cast<int32>(DayOfYear - (153 * MonthIndex + 2) / 5 + 1);
		OutMonth = static_cast<int32>(MonthIndex < 10 ? MonthIndex + 3 : MonthIndex - 9);
		OutYear = static_cast<int32>(YearOfEra + Era * 400 + (OutMonth <= 2 ? 1 : 0));
	}

	const char* const DayNames[] = { "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun" };
	const char* const MonthNames[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };

	void AppendNumber(std::u16string& Out, int64 Value, int32 Digits)
	{
		char Buffer[32];
		std::snprintf(Buffer, sizeof(Buffer), "%0*lld", Digits, static_cast<long long>(Value));
		for (const char* Char = Buffer; *Char; ++Char)
		{
			Out += static_cast<char16_t>(*Char);
		}
	}

	void AppendAscii(std::u16string& Out, const char* Text)
	{
		for (; *Text; ++Text)
		{
			Out += static_cast<char16_t>(*Text);
		}
	}

	/** A small cursor over the text being parsed. */
	struct FScanner
	{
		std::u16string_view Text;
		size_t Pos = 0;

		bool AtEnd() const { return Pos >= Text.size(); }
		char16_t Peek() const { return AtEnd() ? u'\0' : Text[Pos]; }

		bool Accept(char16_t Char)
		{
			if (Peek() != Char)
			{
				return false;
			}
			++Pos;
			return true;
		}

		bool ReadDigits(int32 Count, int32& OutValue)
		{
			int32 Value = 0;
			for (int32 Index = 0; Index < Count; ++Index)
			{
				const char16_t Char = Peek();
				if (Char < u'0' || Char > u'9')
				{
					return false;
				}
				Value = Value * 10 + (Char - u'0');
				++Pos;
			}
			OutValue = Value;
			return true;
		}
	};

	int32 ParseMonthName(std::u16string_view Name)
	{
		const std::u16string Lower = UE::Host::Platform::ToLowerAscii(Name);
		for (int32 Index = 0; Index < 12; ++Index)
		{
			std::u16string Candidate;
			AppendAscii(Candidate, MonthNames[Index]);
			if (UE::Host::Platform::ToLowerAscii(Candidate) == Lower)
			{
				return Index + 1;
			}
		}
		return 0;
	}

	bool ParseNumber(std::u16string_view Text, int32& OutValue)
	{
		if (Text.empty() || Text.size() > 9)
		{
			return false;
		}
		int32 Value = 0;
		for (char16_t Char : Text)
		{
			if (Char < u'0' || Char > u'9')
			{
				return false;
			}
			Value = Value * 10 + (Char - u'0');
		}
		OutValue = Value;
		return true;
	}

	bool ParseClock(std::u16string_view Text, int32& OutHour, int32& OutMinute, int32& OutSecond)
	{
		FScanner Scanner{ Text };
		return Scanner.ReadDigits(2, OutHour) && Scanner.Accept(u':') && Scanner.ReadDigits(2, OutMinute) && Scanner.Accept(u':')
			&& Scanner.ReadDigits(2, OutSecond) && Scanner.AtEnd();
	}

	std::vector<std::u16string_view> SplitTokens(std::u16string_view Text, std::u16string_view Separators)
	{
		std::vector<std::u16string_view> Tokens;
		size_t Start = 0;
		for (size_t Index = 0; Index <= Text.size(); ++Index)
		{
			if (Index == Text.size() || Separators.find(Text[Index]) != std::u16string_view::npos)
			{
				if (Index > Start)
				{
					Tokens.push_back(Text.substr(Start, Index - Start));
				}
				Start = Index + 1;
			}
		}
		return Tokens;
	}
}

FDateTime::FDateTime(int32 Year, int32 Month, int32 Day, int32 Hour, int32 Minute, int32 Second, int32 Millisecond)
{
	const int64 Days = DaysFromCivil(Year, Month, Day) + DaysToUnixEpoch;
	Ticks = Days * ETimespan::TicksPerDay + Hour * ETimespan::TicksPerHour + Minute * ETimespan::TicksPerMinute
		+ Second * ETimespan::TicksPerSecond + Millisecond * ETimespan::TicksPerMillisecond;
}

void FDateTime::GetDate(int32& OutYear, int32& OutMonth, int32& OutDay) const
{
	CivilFromDays(Ticks / ETimespan::TicksPerDay - DaysToUnixEpoch, OutYear, OutMonth, OutDay);
}

int32 FDateTime::GetDay() const
{
	int32 Year, Month, Day;
	GetDate(Year, Month, Day);
	return Day;
}

EDayOfWeek FDateTime::GetDayOfWeek() const
{
	// 0001-01-01 was a Monday.
	return static_cast<EDayOfWeek>((Ticks / ETimespan::TicksPerDay) % 7);
}

int32 FDateTime::GetDayOfYear() const
{
	const int32 Year = GetYear();
	return static_cast<int32>(Ticks / ETimespan::TicksPerDay - FDateTime(Year, 1, 1).Ticks / ETimespan::TicksPerDay) + 1;
}

int32 FDateTime::GetHour12() const
{
	const int32 Hour = GetHour();
	if (Hour < 1)
	{
		return 12;
	}
	return Hour > 12 ? Hour - 12 : Hour;
}

int32 FDateTime::GetMonth() const
{
	int32 Year, Month, Day;
	GetDate(Year, Month, Day);
	return Month;
}

int32 FDateTime::GetYear() const
{
	int32 Year, Month, Day;
	GetDate(Year, Month, Day);
	return Year;
}

FString FDateTime::ToHttpDate() const
{
	int32 Year, Month, Day;
	GetDate(Year, Month, Day);
	std::u16string Out;
	AppendAscii(Out, DayNames[static_cast<int32>(GetDayOfWeek())]);
	AppendAscii(Out, ", ");
	AppendNumber(Out, Day, 2);
	Out += u' ';
	AppendAscii(Out, MonthNames[Month - 1]);
	Out += u' ';
	AppendNumber(Out, Year, 4);
	Out += u' ';
	AppendNumber(Out, GetHour(), 2);
	Out += u':';
	AppendNumber(Out, GetMinute(), 2);
	Out += u':';
	AppendNumber(Out, GetSecond(), 2);
	AppendAscii(Out, " GMT");
	return ToFString(Out);
}

FString FDateTime::ToIso8601() const
{
	return ToString(TEXT("%Y-%m-%dT%H:%M:%S.%sZ"));
}

FString FDateTime::ToString() const
{
	return ToString(TEXT("%Y.%m.%d-%H.%M.%S"));
}

FString FDateTime::ToString(const TCHAR* Format) const
{
	std::u16string Out;
	if (Format == nullptr)
	{
		return FString();
	}
	int32 Year, Month, Day;
	GetDate(Year, Month, Day);
	for (const TCHAR* Char = Format; *Char; ++Char)
	{
		if (*Char != TEXT('%') || Char[1] == TEXT('\0'))
		{
			Out += *Char;
			continue;
		}
		++Char;
		switch (*Char)
		{
		case TEXT('a'): AppendAscii(Out, IsMorning() ? "am" : "pm"); break;
		case TEXT('A'): AppendAscii(Out, IsMorning() ? "AM" : "PM"); break;
		case TEXT('d'): AppendNumber(Out, Day, 2); break;
		case TEXT('D'): AppendNumber(Out, GetDayOfYear(), 3); break;
		case TEXT('m'): AppendNumber(Out, Month, 2); break;
		case TEXT('y'): AppendNumber(Out, Year % 100, 2); break;
		case TEXT('Y'): AppendNumber(Out, Year, 4); break;
		case TEXT('h'): AppendNumber(Out, GetHour12(), 2); break;
		case TEXT('H'): AppendNumber(Out, GetHour(), 2); break;
		case TEXT('M'): AppendNumber(Out, GetMinute(), 2); break;
		case TEXT('S'): AppendNumber(Out, GetSecond(), 2); break;
		case TEXT('s'): AppendNumber(Out, GetMillisecond(), 3); break;
		default: Out += *Char; break;
		}
	}
	return ToFString(Out);
}

int32 FDateTime::DaysInMonth(int32 Year, int32 Month)
{
	static const int32 Days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
	if (Month < 1 || Month > 12)
	{
		return 0;
	}
	return Month == 2 && IsLeapYear(Year) ? 29 : Days[Month - 1];
}

FDateTime FDateTime::FromUnixTimestampDecimal(double UnixTime)
{
	return FDateTime(1970, 1, 1) + FTimespan(static_cast<int64>(std::floor(UnixTime * ETimespan::TicksPerSecond + 0.5)));
}

bool FDateTime::IsLeapYear(int32 Year)
{
	return (Year % 4 == 0) && (Year % 100 != 0 || Year % 400 == 0);
}

FDateTime FDateTime::Now()
{
	timespec Spec{};
	clock_gettime(CLOCK_REALTIME, &Spec);
	std::tm Local{};
	const time_t Seconds = Spec.tv_sec;
	localtime_r(&Seconds, &Local);
	return UtcNow() + FTimespan(static_cast<int64>(Local.tm_gmtoff) * ETimespan::TicksPerSecond);
}

FDateTime FDateTime::UtcNow()
{
	timespec Spec{};
	clock_gettime(CLOCK_REALTIME, &Spec);
	const int64 UnixTicks = static_cast<int64>(Spec.tv_sec) * ETimespan::TicksPerSecond + Spec.tv_nsec / ETimespan::NanosecondsPerTick;
	return FDateTime(DaysToUnixEpoch * ETimespan::TicksPerDay + UnixTicks);
}

bool FDateTime::Parse(const FString& DateTimeString, FDateTime& OutDateTime)
{
	const std::vector<std::u16string_view> Tokens = SplitTokens(View(DateTimeString), u".-: ");
	if (Tokens.size() != 3 && Tokens.size() != 6 && Tokens.size() != 7)
	{
		return false;
	}
	int32 Values[7] = { 0, 0, 0, 0, 0, 0, 0 };
	for (size_t Index = 0; Index < Tokens.size(); ++Index)
	{
		if (!ParseNumber(Tokens[Index], Values[Index]))
		{
			return false;
		}
	}
	if (!Validate(Values[0], Values[1], Values[2], Values[3], Values[4], Values[5], Values[6]))
	{
		return false;
	}
	OutDateTime = FDateTime(Values[0], Values[1], Values[2], Values[3], Values[4], Values[5], Values[6]);
	return true;
}

bool FDateTime::ParseHttpDate(const FString& HttpDate, FDateTime& OutDateTime)
{
	const std::vector<std::u16string_view> Tokens = SplitTokens(View(HttpDate), u" ,\t");
	int32 Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
	std::u16string_view Clock;
	std::u16string_view Zone;
	if (Tokens.size() == 6)
	{
		// Sun, 06 Nov 1994 08:49:37 GMT
		Month = ParseMonthName(Tokens[2]);
		if (!ParseNumber(Tokens[1], Day) || !ParseNumber(Tokens[3], Year))
		{
			return false;
		}
		Clock = Tokens[4];
		Zone = Tokens[5];
	}
	else if (Tokens.size() == 4)
	{
		// Sunday, 06-Nov-94 08:49:37 GMT
		const std::vector<std::u16string_view> DateParts = SplitTokens(Tokens[1], u"-");
		if (DateParts.size() != 3 || !ParseNumber(DateParts[0], Day) || !ParseNumber(DateParts[2], Year))
		{
			return false;
		}
		Month = ParseMonthName(DateParts[1]);
		if (DateParts[2].size() == 2)
		{
			Year += Year < 70 ? 2000 : 1900;
		}
		Clock = Tokens[2];
		Zone = Tokens[3];
	}
	else if (Tokens.size() == 5)
	{
		// Sun Nov  6 08:49:37 1994
		Month = ParseMonthName(Tokens[1]);
		if (!ParseNumber(Tokens[2], Day) || !ParseNumber(Tokens[4], Year))
		{
			return false;
		}
		Clock = Tokens[3];
		Zone = u"GMT";
	}
	else
	{
		return false;
	}
	const bool bUtc = UE::Host::Platform::EqualsIgnoreCaseAscii(Zone, u"GMT") || UE::Host::Platform::EqualsIgnoreCaseAscii(Zone, u"UTC");
	if (Month == 0 || !bUtc || !ParseClock(Clock, Hour, Minute, Second) || !Validate(Year, Month, Day, Hour, Minute, Second, 0))
	{
		return false;
	}
	OutDateTime = FDateTime(Year, Month, Day, Hour, Minute, Second);
	return true;
}

bool FDateTime::ParseIso8601(const TCHAR* DateTimeString, FDateTime& OutDateTime)
{
	if (DateTimeString == nullptr)
	{
		return false;
	}
	FScanner Scanner{ std::u16string_view(DateTimeString) };
	int32 Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
	if (!Scanner.ReadDigits(4, Year) || !Scanner.Accept(u'-') || !Scanner.ReadDigits(2, Month) || !Scanner.Accept(u'-') || !Scanner.ReadDigits(2, Day))
	{
		return false;
	}
	int64 FractionTicks = 0;
	int64 OffsetMinutes = 0;
	if (Scanner.Accept(u'T') || Scanner.Accept(u't'))
	{
		if (!Scanner.ReadDigits(2, Hour) || !Scanner.Accept(u':') || !Scanner.ReadDigits(2, Minute))
		{
			return false;
		}
		if (Scanner.Accept(u':') && !Scanner.ReadDigits(2, Second))
		{
			return false;
		}
		if (Scanner.Accept(u'.') || Scanner.Accept(u','))
		{
			int32 Digits = 0;
			int64 Scale = ETimespan::TicksPerSecond;
			while (Scanner.Peek() >= u'0' && Scanner.Peek() <= u'9')
			{
				// Digits past the tick resolution are dropped.
				if (Scale > 1)
				{
					Scale /= 10;
					FractionTicks += (Scanner.Peek() - u'0') * Scale;
				}
				++Scanner.Pos;
				++Digits;
			}
			if (Digits == 0)
			{
				return false;
			}
		}
		if (Scanner.Accept(u'Z') || Scanner.Accept(u'z'))
		{
		}
		else if (Scanner.Peek() == u'+' || Scanner.Peek() == u'-')
		{
			const int64 Sign = Scanner.Peek() == u'-' ? -1 : 1;
			++Scanner.Pos;
			int32 OffsetHours = 0;
			int32 OffsetMins = 0;
			if (!Scanner.ReadDigits(2, OffsetHours))
			{
				return false;
			}
			const bool bColon = Scanner.Accept(u':');
			if ((bColon || !Scanner.AtEnd()) && !Scanner.ReadDigits(2, OffsetMins))
			{
				return false;
			}
			if (OffsetHours > 23 || OffsetMins > 59)
			{
				return false;
			}
			OffsetMinutes = Sign * (OffsetHours * 60 + OffsetMins);
		}
	}
	if (!Scanner.AtEnd() || !Validate(Year, Month, Day, Hour, Minute, Second, 0))
	{
		return false;
	}
	const FDateTime Local = FDateTime(Year, Month, Day, Hour, Minute, Second) + FTimespan(FractionTicks);
	OutDateTime = Local - FTimespan(OffsetMinutes * ETimespan::TicksPerMinute);
	return true;
}

bool FDateTime::Validate(int32 Year, int32 Month, int32 Day, int32 Hour, int32 Minute, int32 Second, int32 Millisecond)
{
	return Year >= 1 && Year <= 9999 && Month >= 1 && Month <= 12 && Day >= 1 && Day <= DaysInMonth(Year, Month) && Hour >= 0 && Hour <= 23
		&& Minute >= 0 && Minute <= 59 && Second >= 0 && Second <= 59 && Millisecond >= 0 && Millisecond <= 999;
}

FArchive& operator<<(FArchive& Ar, FDateTime& DateTime)
{
	return Ar << DateTime.Ticks;
}
