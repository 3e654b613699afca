#pragma once

#include "CoreMinimal.h"

class UObject;

/**
 * A reference that does not keep its object alive: it turns null once the object is destroyed (or marked as
 * garbage), and a later object in the same registry slot never revives it.
 */
struct COREUOBJECT_API FWeakObjectPtr
{
	FWeakObjectPtr() = default;
	FWeakObjectPtr(std::nullptr_t)
	{
	}
	FWeakObjectPtr(const UObject* Object)
	{
		*this = Object;
	}

	void operator=(const UObject* Object);
	void Reset()
	{
		ObjectIndex = INDEX_NONE;
		ObjectSerialNumber = 0;
	}

	UObject* Get() const;
	UObject* Get(bool bEvenIfGarbage) const;
	UObject* GetEvenIfUnreachable() const
	{
		return Get(true);
	}
	bool IsValid() const
	{
		return Get() != nullptr;
	}
	bool IsValid(bool bEvenIfGarbage, bool bThreadsafeTest = false) const
	{
		(void)bThreadsafeTest;
		return Get(bEvenIfGarbage) != nullptr;
	}
	/** Once pointed at an object that is now gone. */
	bool IsStale(bool bIncludingGarbage = true, bool bThreadsafeTest = false) const;
	bool IsExplicitlyNull() const
	{
		return ObjectIndex == INDEX_NONE;
	}

	bool operator==(const FWeakObjectPtr& Other) const
	{
		return ObjectIndex == Other.ObjectIndex && ObjectSerialNumber == Other.ObjectSerialNumber;
	}
	bool operator!=(const FWeakObjectPtr& Other) const
	{
		return !(*this == Other);
	}
	friend uint32 GetTypeHash(const FWeakObjectPtr& Ptr)
	{
		return static_cast<uint32>(Ptr.ObjectIndex) ^ (static_cast<uint32>(Ptr.ObjectSerialNumber) * 2654435761u);
	}

	int32 GetObjectIndex() const
	{
		return ObjectIndex;
	}
	int32 GetSerialNumber() const
	{
		return ObjectSerialNumber;
	}

private:
	int32 ObjectIndex = INDEX_NONE;
	int32 ObjectSerialNumber = 0;
};

#include "UObject/WeakObjectPtrTemplates.h"
