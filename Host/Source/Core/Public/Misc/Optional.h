#pragma once

#include "CoreTypes.h"
#include "Templates/TypeHash.h"
#include "Templates/UnrealTemplate.h"

#include <new>
#include <type_traits>

struct FNullOpt
{
	explicit constexpr FNullOpt(int) {}
};

inline constexpr FNullOpt NullOpt{0};

/** A value that may be unset. Reading the value of an unset optional is a fatal check. */
template <typename OptionalType>
struct TOptional
{
	using ElementType = OptionalType;

	constexpr TOptional() = default;

	constexpr TOptional(FNullOpt)
	{
	}

	TOptional(const OptionalType& InValue)
	{
		Construct(InValue);
	}

	TOptional(OptionalType&& InValue)
	{
		Construct(static_cast<OptionalType&&>(InValue));
	}

	template <typename... ArgsType>
	explicit TOptional(EInPlace, ArgsType&&... Args)
	{
		Construct(static_cast<ArgsType&&>(Args)...);
	}

	TOptional(const TOptional& Other)
	{
		if (Other.bIsSet)
		{
			Construct(*Other.GetStorage());
		}
	}

	TOptional(TOptional&& Other)
	{
		if (Other.bIsSet)
		{
			Construct(static_cast<OptionalType&&>(*Other.GetStorage()));
		}
	}

	~TOptional()
	{
		Reset();
	}

	TOptional& operator=(const TOptional& Other)
	{
		if (this != &Other)
		{
			if (Other.bIsSet)
			{
				Assign(*Other.GetStorage());
			}
			else
			{
				Reset();
			}
		}
		return *this;
	}

	TOptional& operator=(TOptional&& Other)
	{
		if (this != &Other)
		{
			if (Other.bIsSet)
			{
				Assign(static_cast<OptionalType&&>(*Other.GetStorage()));
			}
			else
			{
				Reset();
			}
		}
		return *this;
	}

	TOptional& operator=(const OptionalType& InValue)
	{
		Assign(InValue);
		return *this;
	}

	TOptional& operator=(OptionalType&& InValue)
	{
		Assign(static_cast<OptionalType&&>(InValue));
		return *this;
	}

	TOptional& operator=(FNullOpt)
	{
		Reset();
		return *this;
	}

	void Reset()
	{
		if (bIsSet)
		{
			bIsSet = false;
			GetStorage()->~OptionalType();
		}
	}

	template <typename... ArgsType>
	OptionalType& Emplace(ArgsType&&... Args)
	{
		Reset();
		Construct(static_cast<ArgsType&&>(Args)...);
		return *GetStorage();
	}

	[[nodiscard]] bool IsSet() const
	{
		return bIsSet;
	}

	explicit operator bool() const
	{
		return bIsSet;
	}

	[[nodiscard]] OptionalType& GetValue()
	{
		checkf(bIsSet, TEXT("It is an error to call GetValue() on an unset TOptional."));
		return *GetStorage();
	}

	[[nodiscard]] const OptionalType& GetValue() const
	{
		checkf(bIsSet, TEXT("It is an error to call GetValue() on an unset TOptional."));
		return *GetStorage();
	}

	OptionalType* operator->()
	{
		return &GetValue();
	}

	const OptionalType* operator->() const
	{
		return &GetValue();
	}

	OptionalType& operator*()
	{
		return GetValue();
	}

	const OptionalType& operator*() const
	{
		return GetValue();
	}

	[[nodiscard]] const OptionalType& Get(const OptionalType& DefaultValue) const
	{
		return bIsSet ? *GetStorage() : DefaultValue;
	}

	[[nodiscard]] OptionalType* GetPtrOrNull()
	{
		return bIsSet ? GetStorage() : nullptr;
	}

	[[nodiscard]] const OptionalType* GetPtrOrNull() const
	{
		return bIsSet ? GetStorage() : nullptr;
	}

	friend bool operator==(const TOptional& Lhs, const TOptional& Rhs)
	{
		if (Lhs.bIsSet != Rhs.bIsSet)
		{
			return false;
		}
		return !Lhs.bIsSet || *Lhs.GetStorage() == *Rhs.GetStorage();
	}

	friend bool operator!=(const TOptional& Lhs, const TOptional& Rhs)
	{
		return !(Lhs == Rhs);
	}

	friend uint32 GetTypeHash(const TOptional& Optional)
	{
		return Optional.bIsSet ? GetTypeHash(*Optional.GetStorage()) : 0;
	}

private:
	template <typename... ArgsType>
	void Construct(ArgsType&&... Args)
	{
		::new (static_cast<void*>(Storage)) OptionalType(static_cast<ArgsType&&>(Args)...);
		bIsSet = true;
	}

	template <typename ArgType>
	void Assign(ArgType&& Arg)
	{
		if (bIsSet)
		{
			*GetStorage() = static_cast<ArgType&&>(Arg);
			return;
		}
		Construct(static_cast<ArgType&&>(Arg));
	}

	OptionalType* GetStorage()
	{
		return std::launder(reinterpret_cast<OptionalType*>(Storage));
	}

	const OptionalType* GetStorage() const
	{
		return std::launder(reinterpret_cast<const OptionalType*>(Storage));
	}

	alignas(OptionalType) unsigned char Storage[sizeof(OptionalType)];
	bool bIsSet = false;
};

template <typename T>
[[nodiscard]] TOptional<std::decay_t<T>> MakeOptional(T&& Value)
{
	return TOptional<std::decay_t<T>>(static_cast<T&&>(Value));
}
