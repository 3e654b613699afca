#include "HAL/PlatformTime.h"

#include <ctime>

void FPlatformTime::BreakDown(bool bUtc, int32& Year, int32& Month, int32& DayOfWeek, int32& Day, int32& Hour, int32& Min, int32& Sec, int32& MSec)
{
	timespec Now{};
	clock_gettime(CLOCK_REALTIME, &Now);
	tm Parts{};
	if (bUtc)
	{
		gmtime_r(&Now.tv_sec, &Parts);
	}
	else
	{
		localtime_r(&Now.tv_sec, &Parts);
	}
	Year = Parts.tm_year + 1900;
	Month = Parts.tm_mon + 1;
	DayOfWeek = Parts.tm_wday;
	Day = Parts.tm_mday;
	Hour = Parts.tm_hour;
	Min = Parts.tm_min;
	Sec = Parts.tm_sec;
	MSec = static_cast<int32>(Now.tv_nsec / 1000000);
}
