#include "Async/Future.h"

#include "Misc/DateTime.h"
#include "Misc/Timespan.h"

namespace UE::Core::Private::Future
{
	double SecondsOf(const FTimespan& Duration)
	{
		return Duration.GetTotalSeconds();
	}

	double SecondsUntil(const FDateTime& Time)
	{
		return (Time - FDateTime::UtcNow()).GetTotalSeconds();
	}
}
