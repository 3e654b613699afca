#pragma once

#include "CoreMinimal.h"

/** Names one key of a curve for as long as the key lives, whatever its index. */
struct FKeyHandle
{
	/** A new handle, unique in this run. */
	ENGINE_API FKeyHandle();

	static FKeyHandle Invalid()
	{
		return FKeyHandle(0);
	}

	bool IsValid() const
	{
		return Index != 0;
	}

	bool operator==(const FKeyHandle& Other) const
	{
		return Index == Other.Index;
	}
	bool operator!=(const FKeyHandle& Other) const
	{
		return Index != Other.Index;
	}

	friend uint32 GetTypeHash(const FKeyHandle& Handle)
	{
		return Handle.Index;
	}

private:
	explicit FKeyHandle(uint32 InIndex)
		: Index(InIndex)
	{
	}

	uint32 Index;
};
