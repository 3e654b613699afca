#pragma once

#include "CoreMinimal.h"
#include "UObject/WeakObjectPtr.h"

#include <cstddef>
#include <type_traits>

template <typename T>
class TObjectPtr;

/** A typed FWeakObjectPtr. */
template <typename T, typename TWeakObjectPtrBase = FWeakObjectPtr>
struct TWeakObjectPtr
{
	using ElementType = T;

	TWeakObjectPtr() = default;
	TWeakObjectPtr(std::nullptr_t)
	{
	}
	template <typename U>
		requires std::is_convertible_v<U*, T*>
	TWeakObjectPtr(U* Object)
		: Weak(static_cast<const UObject*>(static_cast<const T*>(Object)))
	{
	}
	template <typename U>
		requires std::is_convertible_v<U*, T*>
	TWeakObjectPtr(const TObjectPtr<U>& Object)
		: TWeakObjectPtr(Object.Get())
	{
	}
	template <typename U>
		requires std::is_convertible_v<U*, T*>
	TWeakObjectPtr(const TWeakObjectPtr<U>& Other)
		: Weak(Other.GetWeakPtr())
	{
	}

	template <typename U>
		requires std::is_convertible_v<U*, T*>
	TWeakObjectPtr& operator=(U* Object)
	{
		Weak = static_cast<const UObject*>(static_cast<const T*>(Object));
		return *this;
	}
	TWeakObjectPtr& operator=(std::nullptr_t)
	{
		Weak.Reset();
		return *this;
	}

	void Reset()
	{
		Weak.Reset();
	}
	T* Get() const
	{
		return static_cast<T*>(Weak.Get());
	}
	T* Get(bool bEvenIfGarbage) const
	{
		return static_cast<T*>(Weak.Get(bEvenIfGarbage));
	}
	bool IsValid() const
	{
		return Weak.IsValid();
	}
	bool IsValid(bool bEvenIfGarbage, bool bThreadsafeTest = false) const
	{
		return Weak.IsValid(bEvenIfGarbage, bThreadsafeTest);
	}
	bool IsStale(bool bIncludingGarbage = true, bool bThreadsafeTest = false) const
	{
		return Weak.IsStale(bIncludingGarbage, bThreadsafeTest);
	}
	bool IsExplicitlyNull() const
	{
		return Weak.IsExplicitlyNull();
	}
	explicit operator bool() const
	{
		return IsValid();
	}
	T& operator*() const
	{
		return *Get();
	}
	T* operator->() const
	{
		return Get();
	}

	template <typename U>
	bool operator==(const TWeakObjectPtr<U>& Other) const
	{
		return Weak == Other.GetWeakPtr();
	}
	template <typename U>
	bool operator!=(const TWeakObjectPtr<U>& Other) const
	{
		return !(Weak == Other.GetWeakPtr());
	}
	bool operator==(const T* Other) const
	{
		return Get() == Other;
	}
	bool operator!=(const T* Other) const
	{
		return Get() != Other;
	}
	bool operator==(std::nullptr_t) const
	{
		return !IsValid();
	}
	bool operator!=(std::nullptr_t) const
	{
		return IsValid();
	}

	friend uint32 GetTypeHash(const TWeakObjectPtr& Ptr)
	{
		return GetTypeHash(Ptr.Weak);
	}

	const FWeakObjectPtr& GetWeakPtr() const
	{
		return Weak;
	}

private:
	FWeakObjectPtr Weak;
};

template <typename T>
TWeakObjectPtr<T> MakeWeakObjectPtr(T* Object)
{
	return TWeakObjectPtr<T>(Object);
}
