#pragma once

#include "CoreTypes.h"
#include "Templates/UnrealTypeTraits.h"

#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <utility>

/** Casts to an rvalue; refuses const objects, which would silently copy instead of moving. */
template <typename T>
[[nodiscard]] constexpr std::remove_reference_t<T>&& MoveTemp(T&& Obj) noexcept
{
	using CastType = std::remove_reference_t<T>;
	static_assert(std::is_lvalue_reference_v<T>, "MoveTemp called on an rvalue");
	static_assert(!std::is_const_v<CastType>, "MoveTemp called on a const object");
	return static_cast<CastType&&>(Obj);
}

template <typename T>
[[nodiscard]] constexpr std::remove_reference_t<T>&& MoveTempIfPossible(T&& Obj) noexcept
{
	return static_cast<std::remove_reference_t<T>&&>(Obj);
}

template <typename T>
[[nodiscard]] constexpr T&& Forward(std::remove_reference_t<T>& Obj) noexcept
{
	return static_cast<T&&>(Obj);
}

template <typename T>
[[nodiscard]] constexpr T&& Forward(std::remove_reference_t<T>&& Obj) noexcept
{
	return static_cast<T&&>(Obj);
}

template <typename T>
[[nodiscard]] constexpr std::decay_t<T> CopyTemp(T&& Val)
{
	return std::decay_t<T>(static_cast<T&&>(Val));
}

template <typename T>
constexpr void Swap(T& A, T& B)
{
	T Temp = static_cast<T&&>(A);
	A = static_cast<T&&>(B);
	B = static_cast<T&&>(Temp);
}

template <typename T, typename U = T>
constexpr T Exchange(T& Value, U&& NewValue)
{
	T Old = static_cast<T&&>(Value);
	Value = static_cast<U&&>(NewValue);
	return Old;
}

template <typename T>
constexpr const T& AsConst(T& Ref) noexcept
{
	return Ref;
}

template <typename T>
void AsConst(const T&& Ref) = delete;

template <typename T>
[[nodiscard]] FORCEINLINE T* IfAThenAElseB(T* A, T* B)
{
	return A ? A : B;
}

/** Restores the old value of a variable when the scope ends. */
template <typename RefType, typename AssignedType = RefType>
struct TGuardValue
{
	[[nodiscard]] TGuardValue(RefType& ReferenceValue, const AssignedType& NewValue)
		: RefValue(ReferenceValue)
		, OldValue(ReferenceValue)
	{
		RefValue = NewValue;
	}

	~TGuardValue()
	{
		RefValue = OldValue;
	}

	TGuardValue(const TGuardValue&) = delete;
	TGuardValue& operator=(const TGuardValue&) = delete;

	const AssignedType& GetOriginalValue() const
	{
		return OldValue;
	}

private:
	RefType& RefValue;
	AssignedType OldValue;
};

class FNoncopyable
{
protected:
	FNoncopyable() = default;
	~FNoncopyable() = default;

private:
	FNoncopyable(const FNoncopyable&) = delete;
	FNoncopyable& operator=(const FNoncopyable&) = delete;
};

/** Tag for constructors that build their value in place (TOptional). */
enum EInPlace
{
	InPlace
};

// Ranges: data pointer and element count for contiguous containers and C arrays.
template <typename T, SIZE_T N>
constexpr T* GetData(T (&Container)[N])
{
	return Container;
}

template <typename T>
constexpr const T* GetData(std::initializer_list<T> List)
{
	return List.begin();
}

template <typename T, SIZE_T N>
constexpr SIZE_T GetNum(T (&)[N])
{
	return N;
}

template <typename T>
constexpr SIZE_T GetNum(std::initializer_list<T> List)
{
	return List.size();
}

template <typename T>
constexpr T Align(T Val, uint64 Alignment)
{
	return (T)(((uint64)Val + Alignment - 1) & ~(Alignment - 1));
}

template <typename T>
constexpr T AlignDown(T Val, uint64 Alignment)
{
	return (T)(((uint64)Val) & ~(Alignment - 1));
}

template <typename T>
constexpr bool IsAligned(T Val, uint64 Alignment)
{
	return !((uint64)Val & (Alignment - 1));
}

template <typename T>
constexpr T DivideAndRoundUp(T Dividend, T Divisor)
{
	return (Dividend + Divisor - 1) / Divisor;
}

#define UE_NONCOPYABLE(TypeName) \
	TypeName(TypeName&&) = delete; \
	TypeName(const TypeName&) = delete; \
	TypeName& operator=(const TypeName&) = delete; \
	TypeName& operator=(TypeName&&) = delete;

#define STRUCT_OFFSET(Struct, Member) offsetof(Struct, Member)
