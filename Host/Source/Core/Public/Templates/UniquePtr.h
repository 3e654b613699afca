/*
 * Owns one heap object, or one heap array in the T[] specialisation, through a raw pointer, and
 * destroys it with a deleter that the owner inherits privately. Ownership moves only: the move
 * constructors and assignments take the source's pointer and leave the source null. Reset is the
 * single point where an owned object is destroyed; the destructor, nullptr assignment and move
 * assignment all go through it. MakeUnique allocates with new or new[] to match the default
 * deleter.
 */
#pragma once

#include "CoreTypes.h"

#include <type_traits>
#include <utility>

template <typename T>
struct TDefaultDelete
{
	TDefaultDelete() = default;

	/* Allows a deleter for a derived type to build one for a base type, which the converting move
	   constructor needs when it turns a TUniquePtr<Derived> into a TUniquePtr<Base>. */
	template <typename U>
		requires std::is_convertible_v<U*, T*>
	TDefaultDelete(const TDefaultDelete<U>&)
	{
	}

	void operator()(T* Ptr) const
	{
		delete Ptr;
	}
};

template <typename T>
struct TDefaultDelete<T[]>
{
	void operator()(T* Ptr) const
	{
		delete[] Ptr;
	}
};

/** Sole owner of one object; move-only. */
template <typename T, typename Deleter = TDefaultDelete<T>>
class TUniquePtr : private Deleter
{
public:
	using ElementType = T;

	TUniquePtr() = default;

	TUniquePtr(decltype(nullptr))
	{
	}

	explicit TUniquePtr(T* InPtr)
		: Ptr(InPtr)
	{
	}

	TUniquePtr(T* InPtr, const Deleter& InDeleter)
		: Deleter(InDeleter)
		, Ptr(InPtr)
	{
	}

	/* exchange leaves Other null, so its destructor deletes nothing. */
	TUniquePtr(TUniquePtr&& Other)
		: Deleter(std::move(Other.GetDeleter()))
		, Ptr(std::exchange(Other.Ptr, nullptr))
	{
	}

	/* Array owners are excluded because their objects must be freed with delete[], not by a
	   single-object deleter. */
	template <typename OtherT, typename OtherDeleter>
		requires(std::is_convertible_v<OtherT*, T*> && !std::is_array_v<OtherT>)
	TUniquePtr(TUniquePtr<OtherT, OtherDeleter>&& Other)
		: Deleter(std::move(Other.GetDeleter()))
		, Ptr(Other.Release())
	{
	}

	TUniquePtr(const TUniquePtr&) = delete;
	TUniquePtr& operator=(const TUniquePtr&) = delete;

	~TUniquePtr()
	{
		Reset();
	}

	TUniquePtr& operator=(TUniquePtr&& Other)
	{
		if (this != &Other)
		{
			/* Release runs before Reset, so the incoming pointer is taken before the currently
			   held object is deleted. That object is deleted with the old deleter, before Other's
			   deleter is moved in. */
			Reset(Other.Release());
			GetDeleter() = std::move(Other.GetDeleter());
		}
		return *this;
	}

	template <typename OtherT, typename OtherDeleter>
		requires(std::is_convertible_v<OtherT*, T*> && !std::is_array_v<OtherT>)
	TUniquePtr& operator=(TUniquePtr<OtherT, OtherDeleter>&& Other)
	{
		Reset(Other.Release());
		GetDeleter() = std::move(Other.GetDeleter());
		return *this;
	}

	TUniquePtr& operator=(decltype(nullptr))
	{
		Reset();
		return *this;
	}

	[[nodiscard]] T* Get() const
	{
		return Ptr;
	}

	[[nodiscard]] bool IsValid() const
	{
		return Ptr != nullptr;
	}

	explicit operator bool() const
	{
		return Ptr != nullptr;
	}

	/* Does not check for null. */
	T* operator->() const
	{
		return Ptr;
	}

	[[nodiscard]] T& operator*() const
	{
		return *Ptr;
	}

	/** Gives up ownership without destroying the object. */
	[[nodiscard]] T* Release()
	{
		return std::exchange(Ptr, nullptr);
	}

	void Reset(T* InPtr = nullptr)
	{
		/* The new pointer is stored before the old object is deleted, so the owner already holds
		   the new state while the deleter runs. Resetting an empty owner does not call the
		   deleter. */
		T* Old = std::exchange(Ptr, InPtr);
		if (Old != nullptr)
		{
			GetDeleter()(Old);
		}
	}

	Deleter& GetDeleter()
	{
		return static_cast<Deleter&>(*this);
	}

	const Deleter& GetDeleter() const
	{
		return static_cast<const Deleter&>(*this);
	}

private:
	T* Ptr = nullptr;
};

template <typename T, typename Deleter>
class TUniquePtr<T[], Deleter> : private Deleter
{
public:
	using ElementType = T;

	TUniquePtr() = default;

	TUniquePtr(decltype(nullptr))
	{
	}

	explicit TUniquePtr(T* InPtr)
		: Ptr(InPtr)
	{
	}

	TUniquePtr(TUniquePtr&& Other)
		: Deleter(std::move(Other.GetDeleter()))
		, Ptr(std::exchange(Other.Ptr, nullptr))
	{
	}

	TUniquePtr(const TUniquePtr&) = delete;
	TUniquePtr& operator=(const TUniquePtr&) = delete;

	~TUniquePtr()
	{
		Reset();
	}

	TUniquePtr& operator=(TUniquePtr&& Other)
	{
		if (this != &Other)
		{
			Reset(Other.Release());
			GetDeleter() = std::move(Other.GetDeleter());
		}
		return *this;
	}

	TUniquePtr& operator=(decltype(nullptr))
	{
		Reset();
		return *this;
	}

	[[nodiscard]] T* Get() const
	{
		return Ptr;
	}

	[[nodiscard]] bool IsValid() const
	{
		return Ptr != nullptr;
	}

	explicit operator bool() const
	{
		return Ptr != nullptr;
	}

	/* No bounds check, because the owner does not store the array length. */
	[[nodiscard]] T& operator[](SIZE_T Index) const
	{
		return Ptr[Index];
	}

	[[nodiscard]] T* Release()
	{
		return std::exchange(Ptr, nullptr);
	}

	void Reset(T* InPtr = nullptr)
	{
		T* Old = std::exchange(Ptr, InPtr);
		if (Old != nullptr)
		{
			GetDeleter()(Old);
		}
	}

	Deleter& GetDeleter()
	{
		return static_cast<Deleter&>(*this);
	}

	const Deleter& GetDeleter() const
	{
		return static_cast<const Deleter&>(*this);
	}

private:
	T* Ptr = nullptr;
};

template <typename LhsT, typename LhsDeleter, typename RhsT, typename RhsDeleter>
[[nodiscard]] bool operator==(const TUniquePtr<LhsT, LhsDeleter>& Lhs, const TUniquePtr<RhsT, RhsDeleter>& Rhs)
{
	/* Compares addresses only, never the pointed-to objects. */
	return Lhs.Get() == Rhs.Get();
}

template <typename T, typename Deleter>
[[nodiscard]] bool operator==(const TUniquePtr<T, Deleter>& Lhs, decltype(nullptr))
{
	return !Lhs.IsValid();
}

template <typename T, typename... TArgs>
	requires(!std::is_array_v<T>)
[[nodiscard]] TUniquePtr<T> MakeUnique(TArgs&&... Args)
{
	return TUniquePtr<T>(new T(std::forward<TArgs>(Args)...));
}

/** Array form: Size value-initialised elements. */
template <typename T>
	requires(std::is_unbounded_array_v<T>)
[[nodiscard]] TUniquePtr<T> MakeUnique(SIZE_T Size)
{
	using ElementType = std::remove_extent_t<T>;
	/* The trailing () value-initialises, so MakeUnique<int[]>(4) yields four zeros. */
	return TUniquePtr<T>(new ElementType[Size]());
}
