#pragma once

#include "CoreTypes.h"
#include "Delegates/Delegate.h"
#include "Templates/Function.h"
#include "Templates/SharedPointer.h"

#include <type_traits>
#include <utility>

/**
 * A value or a function that yields it. A bound attribute calls its getter on every Get; once the getter's object
 * is gone, Get answers the last value it produced (or the default-constructed value).
 */
template <typename ObjectType>
class TAttribute
{
public:
	using FGetter = TDelegate<ObjectType()>;

	TAttribute()
		: Value()
		, bIsSet(false)
	{
	}

	template <typename OtherType>
		requires(!std::is_same_v<std::decay_t<OtherType>, TAttribute> && std::is_constructible_v<ObjectType, const OtherType&>)
	TAttribute(const OtherType& InInitialValue)
		: Value(InInitialValue)
		, bIsSet(true)
	{
	}

	TAttribute(ObjectType&& InInitialValue)
		: Value(MoveTemp(InInitialValue))
		, bIsSet(true)
	{
	}

	template <typename SourceType>
	TAttribute(const TSharedRef<SourceType>& InUserObject, ObjectType (SourceType::*InMethod)() const)
		: Value()
		, bIsSet(true)
		, Getter(FGetter::CreateSP(InUserObject, InMethod))
	{
	}

	template <typename SourceType>
	TAttribute(SourceType* InUserObject, ObjectType (SourceType::*InMethod)() const)
		: Value()
		, bIsSet(true)
		, Getter(FGetter::CreateSP(InUserObject, InMethod))
	{
	}

	[[nodiscard]] static TAttribute Create(const FGetter& InGetter)
	{
		TAttribute Attribute;
		Attribute.Bind(InGetter);
		return Attribute;
	}

	[[nodiscard]] static TAttribute Create(TFunction<ObjectType()>&& InLambda)
	{
		return Create(FGetter::CreateLambda(MoveTemp(InLambda)));
	}

	template <typename SourceType>
	[[nodiscard]] static TAttribute Create(SourceType* InUserObject, ObjectType (SourceType::*InMethod)() const)
	{
		return Create(FGetter::CreateSP(InUserObject, InMethod));
	}

	template <typename SourceType>
	[[nodiscard]] static TAttribute CreateSP(SourceType* InUserObject, ObjectType (SourceType::*InMethod)() const)
	{
		return Create(FGetter::CreateSP(InUserObject, InMethod));
	}

	const ObjectType& Get() const
	{
		if (Getter.IsBound())
		{
			Value = Getter.Execute();
		}
		return Value;
	}

	const ObjectType& Get(const ObjectType& DefaultValue) const
	{
		return bIsSet ? Get() : DefaultValue;
	}

	template <typename OtherType>
	void Set(const OtherType& InNewValue)
	{
		Getter.Unbind();
		Value = InNewValue;
		bIsSet = true;
	}

	[[nodiscard]] bool IsSet() const
	{
		return bIsSet;
	}

	[[nodiscard]] bool IsBound() const
	{
		return Getter.IsBound();
	}

	void Bind(const FGetter& InGetter)
	{
		bIsSet = true;
		Getter = InGetter;
	}

	template <typename FunctorType>
	void BindLambda(FunctorType&& InFunctor)
	{
		Bind(FGetter::CreateLambda(std::forward<FunctorType>(InFunctor)));
	}

	template <typename SourceType, typename MethodType>
	void BindRaw(SourceType* InUserObject, MethodType InMethod)
	{
		Bind(FGetter::CreateRaw(InUserObject, InMethod));
	}

	template <typename SourceType, typename MethodType>
	void BindSP(SourceType&& InUserObject, MethodType InMethod)
	{
		Bind(FGetter::CreateSP(std::forward<SourceType>(InUserObject), InMethod));
	}

	[[nodiscard]] const FGetter& GetBinding() const
	{
		return Getter;
	}

	bool IdenticalTo(const TAttribute& Other) const
	{
		return !IsBound() && !Other.IsBound() && bIsSet == Other.bIsSet && Value == Other.Value;
	}

private:
	mutable ObjectType Value;
	bool bIsSet;
	FGetter Getter;
};

template <typename T, typename FunctorType>
[[nodiscard]] TAttribute<T> MakeAttributeLambda(FunctorType&& InFunctor)
{
	return TAttribute<T>::Create(typename TAttribute<T>::FGetter::CreateLambda(std::forward<FunctorType>(InFunctor)));
}

template <typename SourceType, typename T>
[[nodiscard]] TAttribute<T> MakeAttributeSP(SourceType* InObject, T (SourceType::*InMethod)() const)
{
	return TAttribute<T>::Create(TAttribute<T>::FGetter::CreateSP(InObject, InMethod));
}
