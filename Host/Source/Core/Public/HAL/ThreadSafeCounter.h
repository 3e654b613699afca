#pragma once

#include "CoreTypes.h"

#include <atomic>

/** A shared 32-bit counter. Increment and Decrement return the new value; Add, Subtract, Set, Reset the old one. */
class FThreadSafeCounter
{
public:
	using IntegerType = int32;

	FThreadSafeCounter()
		: Counter(0)
	{
	}

	FThreadSafeCounter(int32 Value)
		: Counter(Value)
	{
	}

	FThreadSafeCounter(const FThreadSafeCounter& Other)
		: Counter(Other.GetValue())
	{
	}

	FThreadSafeCounter& operator=(const FThreadSafeCounter& Other) = delete;

	int32 Increment()
	{
		return Counter.fetch_add(1) + 1;
	}

	int32 Decrement()
	{
		return Counter.fetch_sub(1) - 1;
	}

	int32 Add(int32 Amount)
	{
		return Counter.fetch_add(Amount);
	}

	int32 Subtract(int32 Amount)
	{
		return Counter.fetch_sub(Amount);
	}

	int32 Set(int32 Value)
	{
		return Counter.exchange(Value);
	}

	int32 Reset()
	{
		return Counter.exchange(0);
	}

	[[nodiscard]] int32 GetValue() const
	{
		return Counter.load();
	}

private:
	std::atomic<int32> Counter;
};
