#pragma once

#include "CoreTypes.h"
#include "Templates/Less.h"

#include <type_traits>

/** Arrays of raw pointers sort by the pointed-to values, as in the engine; smart pointers are left alone. */
template <typename T, typename PredicateType>
struct TDereferenceWrapper
{
	const PredicateType& Predicate;

	constexpr bool operator()(const T& A, const T& B) const
	{
		return Predicate(A, B);
	}
};

template <typename T, typename PredicateType>
struct TDereferenceWrapper<T*, PredicateType>
{
	const PredicateType& Predicate;

	constexpr bool operator()(T* A, T* B) const
	{
		return Predicate(*A, *B);
	}
};
