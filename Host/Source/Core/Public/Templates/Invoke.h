#pragma once

#include "CoreTypes.h"

#include <functional>
#include <type_traits>

/** Calls a callable, a member function pointer or a member data pointer with the given arguments. */
template <typename FuncType, typename... ArgTypes>
FORCEINLINE decltype(auto) Invoke(FuncType&& Func, ArgTypes&&... Args)
{
	return std::invoke(static_cast<FuncType&&>(Func), static_cast<ArgTypes&&>(Args)...);
}

template <typename FuncType, typename... ArgTypes>
using TInvokeResult_T = std::invoke_result_t<FuncType, ArgTypes...>;

template <typename FuncType, typename... ArgTypes>
struct TInvokeResult
{
	using Type = std::invoke_result_t<FuncType, ArgTypes...>;
};
