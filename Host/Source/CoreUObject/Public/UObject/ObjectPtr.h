#pragma once

#include "CoreTypes.h"
#include "Templates/TypeHash.h"

#include <cstddef>
#include <type_traits>

class UObject;

/** The engine's object pointer for reflected members: behaves like a raw pointer to T. */
template <typename T>
class TObjectPtr
{
public:
	using ElementType = T;

	TObjectPtr() = default;
	TObjectPtr(std::nullptr_t)
	{
	}
	TObjectPtr(T* InObject)
		: Object(InObject)
	{
	}
	template <typename U>
		requires std::is_convertible_v<U*, T*>
	TObjectPtr(const TObjectPtr<U>& Other)
		: Object(Other.Get())
	{
	}

	TObjectPtr& operator=(T* InObject)
	{
		Object = InObject;
		return *this;
	}
	TObjectPtr& operator=(std::nullptr_t)
	{
		Object = nullptr;
		return *this;
	}

	T* Get() const
	{
		return Object;
	}
	operator T*() const
	{
		return Object;
	}
	T* operator->() const
	{
		return Object;
	}
	T& operator*() const
	{
		return *Object;
	}
	explicit operator bool() const
	{
		return Object != nullptr;
	}

	template <typename U>
	bool operator==(const TObjectPtr<U>& Other) const
	{
		return Object == Other.Get();
	}
	template <typename U>
	bool operator==(U* Other) const
	{
		return Object == Other;
	}
	bool operator==(std::nullptr_t) const
	{
		return Object == nullptr;
	}

	friend uint32 GetTypeHash(const TObjectPtr& Ptr)
	{
		return GetTypeHash(static_cast<const void*>(Ptr.Object));
	}

private:
	T* Object = nullptr;
};

template <typename T>
T* ToRawPtr(const TObjectPtr<T>& Ptr)
{
	return Ptr.Get();
}

template <typename T>
T* ToRawPtr(T* Ptr)
{
	return Ptr;
}
