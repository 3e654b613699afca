/*
 * Downcasts between object types: each asks the object system whether Src's class is To, or for
 * Cast also a class derived from it, and returns nullptr otherwise or for a null Src; CastChecked
 * also checks the result.
 */
#pragma once

#include "CoreTypes.h"
#include "Misc/AssertionMacros.h"

#include <type_traits>

class UObject;
class UClass;

namespace UE::CoreUObject::Private
{
	COREUOBJECT_API bool IsObjectOfClass(const UObject* Object, const UClass* Class);
	COREUOBJECT_API bool IsObjectOfExactClass(const UObject* Object, const UClass* Class);
}

/** Src as a To when its class is To or derives from it, else nullptr. */
template <typename To, typename From>
To* Cast(From* Src)
{
	static_assert(std::is_base_of_v<UObject, std::remove_cv_t<From>>, "Cast works on UObjects");
	if (Src && UE::CoreUObject::Private::IsObjectOfClass(Src, To::StaticClass()))
	{
		/* Goes through UObject with cv removed, so From and To meet at their common base. */
		return static_cast<To*>(static_cast<UObject*>(const_cast<std::remove_cv_t<From>*>(Src)));
	}
	return nullptr;
}

template <typename To, typename From>
const To* Cast(const From* Src)
{
	return Cast<To>(const_cast<From*>(Src));
}

template <typename To, typename From>
To* CastChecked(From* Src)
{
	To* Result = Cast<To>(Src);
	check(Result);
	return Result;
}

template <typename To, typename From>
const To* CastChecked(const From* Src)
{
	const To* Result = Cast<To>(Src);
	check(Result);
	return Result;
}

template <typename To, typename From>
To* ExactCast(From* Src)
{
	/* An object of a subclass of To fails here, though Cast would accept it. */
	if (Src && UE::CoreUObject::Private::IsObjectOfExactClass(Src, To::StaticClass()))
	{
		return static_cast<To*>(static_cast<UObject*>(const_cast<std::remove_cv_t<From>*>(Src)));
	}
	return nullptr;
}
