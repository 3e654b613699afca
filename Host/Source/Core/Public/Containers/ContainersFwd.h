/*
 * Declares the containers and gives their default template arguments in one place, so the defining
 * headers must not restate them, since C++ allows a default only once per template parameter.
 */
#pragma once

#include "CoreTypes.h"
#include "Containers/ContainerAllocationPolicies.h"

// Forward declarations of the containers, for headers that only name them.

template <typename InElementType, typename InAllocatorType = FDefaultAllocator>
class TArray;

// FDefaultAllocator64 makes the array's SizeType int64.
template <typename T>
using TArray64 = TArray<T, FDefaultAllocator64>;

template <typename InElementType>
class TArrayView;

template <typename T>
using TConstArrayView = TArrayView<const T>;

template <typename ElementType, bool bInAllowDuplicateKeys = false>
struct DefaultKeyFuncs;

template <typename InElementType, typename KeyFuncs = DefaultKeyFuncs<InElementType>, typename Allocator = FDefaultSetAllocator>
class TSet;

template <typename KeyType, typename ValueType, bool bInAllowDuplicateKeys>
struct TDefaultMapHashableKeyFuncs;

// Unless told otherwise, a map rejects duplicate keys, because its key funcs are built with false.
template <typename InKeyType, typename InValueType, typename SetAllocator = FDefaultSetAllocator,
	typename KeyFuncs = TDefaultMapHashableKeyFuncs<InKeyType, InValueType, false>>
class TMap;

template <typename... Types>
struct TTuple;

template <typename KeyType, typename ValueType>
using TPair = TTuple<KeyType, ValueType>;

class FString;
