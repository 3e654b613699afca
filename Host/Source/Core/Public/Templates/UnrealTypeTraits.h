#pragma once

#include "CoreTypes.h"

#include <initializer_list>
#include <type_traits>

// The engine's type-trait names, mapped onto the standard library where one exists.

template <bool bPredicate, typename Result = void>
struct TEnableIf
{
};

template <typename Result>
struct TEnableIf<true, Result>
{
	using Type = Result;
};

template <bool bPredicate, typename Result = void>
using TEnableIfT = typename TEnableIf<bPredicate, Result>::Type;

template <typename... Types>
struct TAnd : std::conjunction<Types...>
{
};

template <typename... Types>
struct TOr : std::disjunction<Types...>
{
};

template <typename Type>
struct TNot : std::negation<Type>
{
};

template <typename A, typename B>
struct TIsSame : std::is_same<A, B>
{
};

template <typename T>
struct TRemoveReference
{
	using Type = std::remove_reference_t<T>;
};

template <typename T>
struct TRemoveCV
{
	using Type = std::remove_cv_t<T>;
};

template <typename T>
struct TRemovePointer
{
	using Type = std::remove_pointer_t<T>;
};

template <typename T>
struct TDecay
{
	using Type = std::decay_t<T>;
};

template <typename T>
struct TIsArithmetic : std::is_arithmetic<T>
{
};

template <typename T>
struct TIsIntegral : std::is_integral<T>
{
};

template <typename T>
struct TIsFloatingPoint : std::is_floating_point<T>
{
};

template <typename T>
struct TIsSigned : std::is_signed<T>
{
};

template <typename T>
struct TIsPointer : std::is_pointer<std::remove_cv_t<T>>
{
};

template <typename T>
struct TIsEnum : std::is_enum<T>
{
};

template <typename T>
struct TIsEnumClass : std::bool_constant<std::is_enum_v<T> && !std::is_convertible_v<T, std::underlying_type_t<std::conditional_t<std::is_enum_v<T>, T, int>>>>
{
};

template <typename T>
struct TIsPODType : std::bool_constant<std::is_trivial_v<T> && std::is_standard_layout_v<T>>
{
};

template <typename T>
struct TIsTriviallyDestructible : std::is_trivially_destructible<T>
{
};

template <typename T>
struct TIsTriviallyCopyConstructible : std::is_trivially_copy_constructible<T>
{
};

template <typename T>
struct TIsTriviallyCopyAssignable : std::is_trivially_copy_assignable<T>
{
};

template <typename T>
struct TIsTrivial : std::is_trivial<T>
{
};

template <typename T>
struct TIsZeroConstructType : std::bool_constant<std::is_enum_v<T> || std::is_arithmetic_v<T> || std::is_pointer_v<T>>
{
};

template <typename T>
struct TIsLValueReferenceType : std::is_lvalue_reference<T>
{
};

template <typename T>
struct TIsRValueReferenceType : std::is_rvalue_reference<T>
{
};

template <typename T>
struct TIsReferenceType : std::is_reference<T>
{
};

template <typename T>
struct TIsConst : std::is_const<T>
{
};

template <typename From, typename To>
struct TIsConvertible : std::is_convertible<From, To>
{
};

template <typename Derived, typename Base>
struct TIsDerivedFrom : std::is_base_of<Base, Derived>
{
	static constexpr bool IsDerived = std::is_base_of_v<Base, Derived>;
};

template <typename T, typename... Args>
struct TIsConstructible : std::is_constructible<T, Args...>
{
};

template <typename T>
struct TIsFunction : std::is_function<T>
{
};

template <bool bCondition, typename TrueType, typename FalseType>
struct TChooseClass
{
	using Result = std::conditional_t<bCondition, TrueType, FalseType>;
};

/** Parameter-passing helper: small arithmetic values by copy, everything else by const reference. */
template <typename T>
struct TCallTraits
{
	using ValueType = T;
	using Reference = T&;
	using ConstReference = const T&;
	using ParamType = std::conditional_t<std::is_arithmetic_v<T> || std::is_pointer_v<T> || std::is_enum_v<T>, const T, const T&>;
	using ConstPointerType = ParamType;
};

template <typename T>
struct TTypeTraits
{
	using ConstInitType = typename TCallTraits<T>::ParamType;
	using ConstPointerType = typename TCallTraits<T>::ConstPointerType;
};

/** Containers with contiguous storage; specialised by TArray, FString and the views. */
template <typename T>
struct TIsContiguousContainer
{
	static constexpr bool Value = false;
};

template <typename T>
struct TIsContiguousContainer<const T> : TIsContiguousContainer<T>
{
};

template <typename T>
struct TIsContiguousContainer<T&> : TIsContiguousContainer<T>
{
};

template <typename T, SIZE_T N>
struct TIsContiguousContainer<T[N]>
{
	static constexpr bool Value = true;
};

template <typename T>
struct TIsContiguousContainer<std::initializer_list<T>>
{
	static constexpr bool Value = true;
};

template <typename T>
struct TIsTArray
{
	static constexpr bool Value = false;
};

/** True for types that may be bitwise zeroed to default-construct them. */
template <typename T>
struct TIsBitwiseConstructible : std::is_trivially_copyable<T>
{
};
