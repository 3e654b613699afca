/*
 * Holds a class that is T's class or derives from it; the accessors hand out that class pointer,
 * and GetDefaultObject its default object typed as T.
 */
#pragma once

#include "CoreMinimal.h"
#include "UObject/Class.h"

/** A class that is T or derives from it. */
template <typename T>
class TSubclassOf
{
public:
	TSubclassOf() = default;
	/* A null or unrelated class is stored as nullptr. */
	TSubclassOf(UClass* From)
		: Class(From && From->IsChildOf(T::StaticClass()) ? From : nullptr)
	{
	}

	UClass* Get() const
	{
		return Class;
	}
	operator UClass*() const
	{
		return Class;
	}
	UClass* operator->() const
	{
		return Class;
	}
	UClass& operator*() const
	{
		return *Class;
	}
	T* GetDefaultObject() const
	{
		return Class ? static_cast<T*>(Class->GetDefaultObject()) : nullptr;
	}

private:
	UClass* Class = nullptr;
};
