/*
 * Wraps std::atomic behind the TAtomic interface: Load and Store take an EMemoryOrder that ToStd
 * maps to a standard order, while every other operation uses the standard default, sequentially
 * consistent. Arithmetic operators exist only for integral or pointer types, and bit operators
 * only for integral ones, as the requires clauses enforce.
 */
#pragma once

#include "CoreTypes.h"

#include <atomic>
#include <type_traits>

enum class EMemoryOrder
{
	Relaxed,
	SequentiallyConsistent
};

namespace UE::Core::Private::Atomic
{
	constexpr std::memory_order ToStd(EMemoryOrder Order)
	{
		/* Only two orders exist here, so anything other than Relaxed becomes seq_cst. */
		return Order == EMemoryOrder::Relaxed ? std::memory_order_relaxed : std::memory_order_seq_cst;
	}
}

/** An atomic value; every operation is sequentially consistent unless told otherwise. */
template <typename T>
class TAtomic
{
	static_assert(std::is_trivially_copyable_v<T>, "TAtomic holds trivially copyable values only");

public:
	constexpr TAtomic()
		: Value(T())
	{
	}

	constexpr TAtomic(T InValue)
		: Value(InValue)
	{
	}

	/* Copying is deleted because std::atomic itself cannot be copied; pass a TAtomic by reference. */
	TAtomic(const TAtomic&) = delete;
	TAtomic& operator=(const TAtomic&) = delete;

	[[nodiscard]] T Load(EMemoryOrder Order = EMemoryOrder::SequentiallyConsistent) const
	{
		return Value.load(UE::Core::Private::Atomic::ToStd(Order));
	}

	void Store(T NewValue, EMemoryOrder Order = EMemoryOrder::SequentiallyConsistent)
	{
		Value.store(NewValue, UE::Core::Private::Atomic::ToStd(Order));
	}

	/** Returns the previous value. */
	T Exchange(T NewValue)
	{
		return Value.exchange(NewValue);
	}

	/** On failure Expected receives the current value. */
	bool CompareExchange(T& Expected, T NewValue)
	{
		/* The strong form does not fail spuriously, so one call decides; on false Expected holds
		   what was read, ready for a retry loop. */
		return Value.compare_exchange_strong(Expected, NewValue);
	}

	operator T() const
	{
		return Load();
	}

	/* Returns the value just stored, not a fresh load, so a store by another thread right after
	   does not show in the result. */
	T operator=(T NewValue)
	{
		Store(NewValue);
		return NewValue;
	}

	/* The operator forms return the new value and the Exchange forms the old one: with Value 5, ++
	   yields 6 while IncrementExchange yields 5, and both leave 6 behind. */
	T operator++()
		requires(std::is_integral_v<T> || std::is_pointer_v<T>)
	{
		return ++Value;
	}

	T operator++(int)
		requires(std::is_integral_v<T> || std::is_pointer_v<T>)
	{
		return Value++;
	}

	T operator--()
		requires(std::is_integral_v<T> || std::is_pointer_v<T>)
	{
		return --Value;
	}

	T operator--(int)
		requires(std::is_integral_v<T> || std::is_pointer_v<T>)
	{
		return Value--;
	}

	template <typename DiffType>
	T operator+=(DiffType Amount)
		requires(std::is_integral_v<T> || std::is_pointer_v<T>)
	{
		return Value += Amount;
	}

	template <typename DiffType>
	T operator-=(DiffType Amount)
		requires(std::is_integral_v<T> || std::is_pointer_v<T>)
	{
		return Value -= Amount;
	}

	T operator&=(T Bits)
		requires std::is_integral_v<T>
	{
		return Value &= Bits;
	}

	T operator|=(T Bits)
		requires std::is_integral_v<T>
	{
		return Value |= Bits;
	}

	T operator^=(T Bits)
		requires std::is_integral_v<T>
	{
		return Value ^= Bits;
	}

	/** Returns the previous value. */
	template <typename DiffType>
	T AddExchange(DiffType Amount)
		requires(std::is_integral_v<T> || std::is_pointer_v<T>)
	{
		return Value.fetch_add(Amount);
	}

	template <typename DiffType>
	T SubExchange(DiffType Amount)
		requires(std::is_integral_v<T> || std::is_pointer_v<T>)
	{
		return Value.fetch_sub(Amount);
	}

	T IncrementExchange()
		requires(std::is_integral_v<T> || std::is_pointer_v<T>)
	{
		return Value.fetch_add(1);
	}

	T DecrementExchange()
		requires(std::is_integral_v<T> || std::is_pointer_v<T>)
	{
		return Value.fetch_sub(1);
	}

private:
	std::atomic<T> Value;
};
