#pragma once

#include "CoreMinimal.h"
#include "UObject/WeakObjectPtr.h"

#include <cstddef>
#include <type_traits>

namespace UE::CoreUObject::Private
{
	/** Counts a strong reference on the object behind Handle (garbage collection keeps it). */
	COREUOBJECT_API void AddStrongReference(const FWeakObjectPtr& Handle);
	COREUOBJECT_API void ReleaseStrongReference(const FWeakObjectPtr& Handle);
}

/**
 * Keeps its object alive through garbage collection for as long as it holds it. Should the object still go (its
 * class's module unloaded, or it was marked as garbage and collected), Get() returns null instead of a dangling
 * pointer. Make and release on the game thread.
 */
template <typename ObjectType, typename ReferencerNameProvider = void>
class TStrongObjectPtr
{
public:
	TStrongObjectPtr() = default;
	TStrongObjectPtr(std::nullptr_t)
	{
	}
	explicit TStrongObjectPtr(ObjectType* InObject)
	{
		Reset(InObject);
	}
	TStrongObjectPtr(const TStrongObjectPtr& Other)
	{
		Attach(Other.Handle);
	}
	TStrongObjectPtr(TStrongObjectPtr&& Other)
		: Handle(Other.Handle)
	{
		Other.Handle.Reset();
	}
	template <typename OtherObjectType, typename OtherProvider>
		requires std::is_convertible_v<OtherObjectType*, ObjectType*>
	TStrongObjectPtr(const TStrongObjectPtr<OtherObjectType, OtherProvider>& Other)
	{
		Attach(Other.GetHandle());
	}
	~TStrongObjectPtr()
	{
		Reset();
	}

	TStrongObjectPtr& operator=(const TStrongObjectPtr& Other)
	{
		if (this != &Other)
		{
			const FWeakObjectPtr Previous = Handle;
			Attach(Other.Handle);
			Release(Previous);
		}
		return *this;
	}
	TStrongObjectPtr& operator=(TStrongObjectPtr&& Other)
	{
		if (this != &Other)
		{
			Reset();
			Handle = Other.Handle;
			Other.Handle.Reset();
		}
		return *this;
	}

	ObjectType* Get() const
	{
		return static_cast<ObjectType*>(Handle.Get(true));
	}
	bool IsValid() const
	{
		return Get() != nullptr;
	}
	explicit operator bool() const
	{
		return IsValid();
	}
	ObjectType& operator*() const
	{
		ObjectType* Object = Get();
		check(Object);
		return *Object;
	}
	ObjectType* operator->() const
	{
		ObjectType* Object = Get();
		check(Object);
		return Object;
	}

	void Reset()
	{
		const FWeakObjectPtr Previous = Handle;
		Handle.Reset();
		Release(Previous);
	}
	void Reset(ObjectType* InNewObject)
	{
		const FWeakObjectPtr Previous = Handle;
		Attach(FWeakObjectPtr(static_cast<const UObject*>(InNewObject)));
		Release(Previous);
	}

	friend bool operator==(const TStrongObjectPtr& Lhs, const TStrongObjectPtr& Rhs)
	{
		return Lhs.Get() == Rhs.Get();
	}
	friend bool operator!=(const TStrongObjectPtr& Lhs, const TStrongObjectPtr& Rhs)
	{
		return Lhs.Get() != Rhs.Get();
	}
	friend uint32 GetTypeHash(const TStrongObjectPtr& Ptr)
	{
		return GetTypeHash(Ptr.Handle);
	}

	const FWeakObjectPtr& GetHandle() const
	{
		return Handle;
	}

private:
	void Attach(const FWeakObjectPtr& NewHandle)
	{
		Handle = NewHandle;
		if (!Handle.IsExplicitlyNull())
		{
			UE::CoreUObject::Private::AddStrongReference(Handle);
		}
	}
	static void Release(const FWeakObjectPtr& OldHandle)
	{
		if (!OldHandle.IsExplicitlyNull())
		{
			UE::CoreUObject::Private::ReleaseStrongReference(OldHandle);
		}
	}

	FWeakObjectPtr Handle;
};
