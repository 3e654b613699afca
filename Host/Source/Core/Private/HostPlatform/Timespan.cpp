#include "Misc/Timespan.h"

#include "HostSupport/HostPlatformStrings.h"
#include "Serialization/Archive.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace
{
	FTimespan FromUnits(double Value, int64 TicksPerUnit)
	{
		return FTimespan(static_cast<int64>(std::floor(Value * static_cast<double>(TicksPerUnit) + 0.5)));
	}

	void AppendNumber(std::u16string& Out, int64 Value, int32 Digits)
	{
		char Buffer[32];
		std::snprintf(Buffer, sizeof(Buffer), "%0*lld", Digits, static_cast<long long>(Value));
		for (const char* Char = Buffer; *Char; ++Char)
		{
			Out += static_cast<char16_t>(*Char);
		}
	}
}

FTimespan::FTimespan(int32 Hours, int32 Minutes, int32 Seconds)
	: FTimespan(0, Hours, Minutes, Seconds, 0)
{
}

FTimespan::FTimespan(int32 Days, int32 Hours, int32 Minutes, int32 Seconds)
	: FTimespan(Days, Hours, Minutes, Seconds, 0)
{
}

FTimespan::FTimespan(int32 Days, int32 Hours, int32 Minutes, int32 Seconds, int32 FractionNano)
	: Ticks(Days * ETimespan::TicksPerDay + Hours * ETimespan::TicksPerHour + Minutes * ETimespan::TicksPerMinute
		+ Seconds * ETimespan::TicksPerSecond + FractionNano / ETimespan::NanosecondsPerTick)
{
}

FTimespan FTimespan::operator*(double Scalar) const
{
	return FTimespan(static_cast<int64>(std::floor(static_cast<double>(Ticks) * Scalar + 0.5)));
}

FTimespan FTimespan::operator/(double Scalar) const
{
	return FTimespan(static_cast<int64>(std::floor(static_cast<double>(Ticks) / Scalar + 0.5)));
}

FString FTimespan::ToString() const
{
	return ToString(GetDays() == 0 ? TEXT("%n%h:%m:%s.%f") : TEXT("%n%d.%h:%m:%s.%f"));
}

FString FTimespan::ToString(const TCHAR* Format) const
{
	if (Format == nullptr)
	{
		return FString();
	}
	const FTimespan Duration = GetDuration();
	std::u16string Out;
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
		case TEXT('n'): if (Ticks < 0) { Out += u'-'; } break;
		case TEXT('N'): Out += Ticks < 0 ? u'-' : u'+'; break;
		case TEXT('d'): AppendNumber(Out, Duration.GetDays(), 1); break;
		case TEXT('D'): AppendNumber(Out, Duration.GetDays(), 8); break;
		case TEXT('h'): AppendNumber(Out, Duration.GetHours(), 2); break;
		case TEXT('m'): AppendNumber(Out, Duration.GetMinutes(), 2); break;
		case TEXT('s'): AppendNumber(Out, Duration.GetSeconds(), 2); break;
		case TEXT('f'): AppendNumber(Out, Duration.GetFractionMilli(), 3); break;
		case TEXT('u'): AppendNumber(Out, Duration.GetFractionMicro(), 6); break;
		case TEXT('t'): AppendNumber(Out, Duration.GetFractionTicks(), 7); break;
		default: Out += *Char; break;
		}
	}
	return UE::Host::Platform::ToFString(Out);
}

bool FTimespan::Parse(const FString& TimespanString, FTimespan& OutTimespan)
{
	std::u16string_view Text = UE::Host::Platform::View(TimespanString);
	int64 Sign = 1;
	if (!Text.empty() && (Text[0] == u'-' || Text[0] == u'+'))
	{
		Sign = Text[0] == u'-' ? -1 : 1;
		Text.remove_prefix(1);
	}
	// [d.]hh:mm:ss[.fff]
	int64 Fields[5] = { 0, 0, 0, 0, 0 };
	int32 Field = 0;
	int32 FractionDigits = 0;
	const size_t FirstColon = Text.find(u':');
	const size_t DaysDot = Text.find(u'.');
	const bool bHasDays = DaysDot != std::u16string_view::npos && FirstColon != std::u16string_view::npos && DaysDot < FirstColon;
	Field = bHasDays ? 0 : 1;
	bool bSawDigit = false;
	for (char16_t Char : Text)
	{
		if (Char >= u'0' && Char <= u'9')
		{
			if (Field == 4 && ++FractionDigits > 7)
			{
				continue;
			}
			Fields[Field] = Fields[Field] * 10 + (Char - u'0');
			bSawDigit = true;
			continue;
		}
		const bool bNext = (Char == u'.' && (Field == 0 || Field == 3)) || (Char == u':' && (Field == 1 || Field == 2));
		if (!bNext || !bSawDigit)
		{
			return false;
		}
		++Field;
		bSawDigit = false;
	}
	if (Field < 3 || !bSawDigit || Fields[2] > 59 || Fields[3] > 59)
	{
		return false;
	}
	while (FractionDigits++ < 7 && Field == 4)
	{
		Fields[4] *= 10;
	}
	const int64 Total = Fields[0] * ETimespan::TicksPerDay + Fields[1] * ETimespan::TicksPerHour + Fields[2] * ETimespan::TicksPerMinute
		+ Fields[3] * ETimespan::TicksPerSecond + (Field == 4 ? Fields[4] : 0);
	OutTimespan = FTimespan(Sign * Total);
	return true;
}

FTimespan FTimespan::FromDays(double Days)
{
	return FromUnits(Days, ETimespan::TicksPerDay);
}

FTimespan FTimespan::FromHours(double Hours)
{
	return FromUnits(Hours, ETimespan::TicksPerHour);
}

FTimespan FTimespan::FromMicroseconds(double Microseconds)
{
	return FromUnits(Microseconds, ETimespan::TicksPerMicrosecond);
}

FTimespan FTimespan::FromMilliseconds(double Milliseconds)
{
	return FromUnits(Milliseconds, ETimespan::TicksPerMillisecond);
}

FTimespan FTimespan::FromMinutes(double Minutes)
{
	return FromUnits(Minutes, ETimespan::TicksPerMinute);
}

FTimespan FTimespan::FromSeconds(double Seconds)
{
	return FromUnits(Seconds, ETimespan::TicksPerSecond);
}

FArchive& operator<<(FArchive& Ar, FTimespan& Timespan)
{
	return Ar << Timespan.Ticks;
}
