#pragma once

#include "CoreMinimal.h"

/** Who added a menu entry: an object's address or a name. */
struct FToolMenuOwner
{
	FToolMenuOwner() = default;

	FToolMenuOwner(void* InPointer)
		: Pointer(InPointer)
		, ValueType(InPointer != nullptr ? EValueType::Pointer : EValueType::None)
	{
	}

	FToolMenuOwner(const WIDECHAR* InValue)
		: FToolMenuOwner(FName(InValue))
	{
	}

	FToolMenuOwner(const ANSICHAR* InValue)
		: FToolMenuOwner(FName(InValue))
	{
	}

	FToolMenuOwner(const FName InValue)
		: Name(InValue)
		, ValueType(InValue.IsNone() ? EValueType::None : EValueType::Name)
	{
	}

	bool IsSet() const
	{
		return ValueType != EValueType::None;
	}

	FName TryGetName() const
	{
		return ValueType == EValueType::Name ? Name : NAME_None;
	}

	bool operator==(const FToolMenuOwner& Other) const
	{
		return ValueType == Other.ValueType && Pointer == Other.Pointer && Name == Other.Name;
	}

	bool operator!=(const FToolMenuOwner& Other) const
	{
		return !(*this == Other);
	}

private:
	enum class EValueType : uint8
	{
		None,
		Pointer,
		Name,
	};

	void* Pointer = nullptr;
	FName Name;
	EValueType ValueType = EValueType::None;
};
