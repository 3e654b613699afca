#pragma once

#include "CoreMinimal.h"
#include "UObject/ObjectMacros.h"

class UObject;
class UClass;
class UPackage;

namespace UE::CoreUObject::Private
{
	class FObjectRegistry;
}

/**
 * The low-level state of every object: class, name, outer, flags and its slot in the object registry. Objects
 * are made only through NewObject (or the reflection registration); the constructor picks these values up from
 * the object initializer of the construction in progress.
 */
class COREUOBJECT_API UObjectBase
{
public:
	UObjectBase(const UObjectBase&) = delete;
	UObjectBase& operator=(const UObjectBase&) = delete;

	UClass* GetClass() const
	{
		return ClassPrivate;
	}
	UObject* GetOuter() const
	{
		return OuterPrivate;
	}
	FName GetFName() const
	{
		return NamePrivate;
	}
	EObjectFlags GetFlags() const
	{
		return ObjectFlags;
	}
	/** The object's index in the registry; unique among live objects. */
	int32 GetUniqueID() const
	{
		return InternalIndex;
	}
	bool IsValidLowLevel() const;
	bool IsValidLowLevelFast(bool bRecursive = true) const
	{
		(void)bRecursive;
		return IsValidLowLevel();
	}

protected:
	UObjectBase();
	virtual ~UObjectBase();

	EObjectFlags ObjectFlags = RF_NoFlags;

private:
	friend class UE::CoreUObject::Private::FObjectRegistry;

	int32 InternalIndex = INDEX_NONE;
	UClass* ClassPrivate = nullptr;
	FName NamePrivate;
	UObject* OuterPrivate = nullptr;
};
