#pragma once

#include "CoreTypes.h"

#include <atomic>

/** A shared 64-bit counter. Increment and Decrement return the new value; Add, Subtract, Set, Reset the old one. */
class FThreadSafeCounter64
{
public:
	using IntegerType = int64;

	FThreadSafeCounter64()
		: Counter(0)
	{
	}

	FThreadSafeCounter64(int64 Value)
		: Counter(Value)
	{
	}

	FThreadSafeCounter64(const FThreadSafeCounter64& Other)
		: Counter(Other.GetValue())
	{
	}

	FThreadSafeCounter64& operator=(const FThreadSafeCounter64& Other) = delete;

	int64 Increment()
	{
		return Counter.fetch_add(1) + 1;
	}

	int64 Decrement()
	{
		return Counter.fetch_sub(1) - 1;
	}

	int64 Add(int64 Amount)
	{
		return Counter.fetch_add(Amount);
	}

	int64 Subtract(int64 Amount)
	{
		return Counter.fetch_sub(Amount);
	}

	int64 Set(int64 Value)
	{
		return Counter.exchange(Value);
	}

	int64 Reset()
	{
		return Counter.exchange(0);
	}

	[[nodiscard]] int64 GetValue() const
	{
		return Counter.load();
	}

private:
	std::atomic<int64> Counter;
};
