/*
 * Allocator policies here are empty tag types, and the only thing they carry is an index type.
 * TSizedHeapAllocator picks int64 when IndexSize is 64 and int32 otherwise. Every other policy,
 * whether inline, fixed, bit-array, sparse-array or set, derives from the default heap policy or
 * is a plain empty class. TAllocatorSizeType reads the index type back from a policy.
 */
#pragma once

#include "CoreTypes.h"

#include <type_traits>

// The host's containers all allocate from the heap; the engine's allocator policies remain as tags so that
// declarations such as TArray<uint8, TInlineAllocator<64>> and TArray64 compile and behave the same.

template <int IndexSize>
class TSizedHeapAllocator
{
public:
	using SizeType = std::conditional_t<IndexSize == 64, int64, int32>;
};

template <int IndexSize>
class TSizedDefaultAllocator : public TSizedHeapAllocator<IndexSize>
{
};

using FHeapAllocator = TSizedHeapAllocator<32>;
using FDefaultAllocator = TSizedDefaultAllocator<32>;
using FDefaultAllocator64 = TSizedDefaultAllocator<64>;

template <uint32 NumInlineElements, typename SecondaryAllocator = FDefaultAllocator>
class TInlineAllocator : public FDefaultAllocator
{
};

template <uint32 NumInlineElements>
class TFixedAllocator : public FDefaultAllocator
{
};

template <uint32 NumInlineElements, int IndexSize = 32>
class TSizedInlineAllocator : public TSizedDefaultAllocator<IndexSize>
{
};

class FDefaultBitArrayAllocator : public FDefaultAllocator
{
};

class FDefaultSparseArrayAllocator
{
};

class FDefaultSetAllocator
{
};

template <uint32 NumInlineElements, typename SecondaryAllocator = FDefaultSetAllocator>
class TInlineSetAllocator : public FDefaultSetAllocator
{
};

template <uint32 NumInlineElements>
class TFixedSetAllocator : public FDefaultSetAllocator
{
};

// Partial specialisations match only the exact allocator type, so every policy other than the two
// below yields int32 here, including derived ones.
template <typename AllocatorType>
struct TAllocatorSizeType
{
	using Type = int32;
};

template <int IndexSize>
struct TAllocatorSizeType<TSizedHeapAllocator<IndexSize>>
{
	using Type = typename TSizedHeapAllocator<IndexSize>::SizeType;
};

template <int IndexSize>
struct TAllocatorSizeType<TSizedDefaultAllocator<IndexSize>>
{
	using Type = typename TSizedHeapAllocator<IndexSize>::SizeType;
};
