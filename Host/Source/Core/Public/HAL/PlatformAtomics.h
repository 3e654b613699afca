#pragma once

#include "CoreTypes.h"

#include <type_traits>

/**
 * The engine's interlocked operations on plain integers, on the compiler's atomic builtins.
 * Increment and Decrement return the new value; Add, Exchange and CompareExchange the previous one.
 */
struct FPlatformAtomics
{
	template <typename T>
		requires(std::is_integral_v<T>)
	static T InterlockedIncrement(volatile T* Value)
	{
		return __atomic_add_fetch(Value, T(1), __ATOMIC_SEQ_CST);
	}

	template <typename T>
		requires(std::is_integral_v<T>)
	static T InterlockedDecrement(volatile T* Value)
	{
		return __atomic_sub_fetch(Value, T(1), __ATOMIC_SEQ_CST);
	}

	template <typename T>
		requires(std::is_integral_v<T>)
	static T InterlockedAdd(volatile T* Value, std::type_identity_t<T> Amount)
	{
		return __atomic_fetch_add(Value, Amount, __ATOMIC_SEQ_CST);
	}

	template <typename T>
		requires(std::is_integral_v<T>)
	static T InterlockedExchange(volatile T* Value, std::type_identity_t<T> Exchange)
	{
		return __atomic_exchange_n(Value, Exchange, __ATOMIC_SEQ_CST);
	}

	static void* InterlockedExchangePtr(void* volatile* Dest, void* Exchange)
	{
		return __atomic_exchange_n(Dest, Exchange, __ATOMIC_SEQ_CST);
	}

	template <typename T>
		requires(std::is_integral_v<T>)
	static T InterlockedCompareExchange(volatile T* Dest, std::type_identity_t<T> Exchange, std::type_identity_t<T> Comparand)
	{
		T Expected = Comparand;
		__atomic_compare_exchange_n(Dest, &Expected, Exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
		return Expected;
	}

	static void* InterlockedCompareExchangePointer(void* volatile* Dest, void* Exchange, void* Comparand)
	{
		void* Expected = Comparand;
		__atomic_compare_exchange_n(Dest, &Expected, Exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
		return Expected;
	}

	template <typename T>
		requires(std::is_integral_v<T>)
	static T InterlockedAnd(volatile T* Value, std::type_identity_t<T> AndValue)
	{
		return __atomic_fetch_and(Value, AndValue, __ATOMIC_SEQ_CST);
	}

	template <typename T>
		requires(std::is_integral_v<T>)
	static T InterlockedOr(volatile T* Value, std::type_identity_t<T> OrValue)
	{
		return __atomic_fetch_or(Value, OrValue, __ATOMIC_SEQ_CST);
	}

	template <typename T>
		requires(std::is_integral_v<T>)
	static T AtomicRead(volatile const T* Src)
	{
		return __atomic_load_n(Src, __ATOMIC_SEQ_CST);
	}

	template <typename T>
		requires(std::is_integral_v<T>)
	static T AtomicRead_Relaxed(volatile const T* Src)
	{
		return __atomic_load_n(Src, __ATOMIC_RELAXED);
	}

	template <typename T>
		requires(std::is_integral_v<T>)
	static void AtomicStore(volatile T* Src, std::type_identity_t<T> Val)
	{
		__atomic_store_n(Src, Val, __ATOMIC_SEQ_CST);
	}

	template <typename T>
		requires(std::is_integral_v<T>)
	static void AtomicStore_Relaxed(volatile T* Src, std::type_identity_t<T> Val)
	{
		__atomic_store_n(Src, Val, __ATOMIC_RELAXED);
	}

	static bool CanUseCompareExchange128()
	{
		return false;
	}
};
