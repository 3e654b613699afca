/*
 * Stores a fixed list of values of possibly different types and gives index-based, equality,
 * ordering and hashing access to them. Each element sits in its own base class keyed by its index.
 * Tuples of exactly two types instead use a storage with named Key and Value members. Get on
 * TTuple always routes through the storage's GetElement, so both layouts look alike to callers.
 * MakeTuple and Tie build tuples, and the std::tuple_size and tuple_element specialisations
 * together with the free get overloads let TTuple be used in structured bindings.
 */
#pragma once

#include "CoreTypes.h"
#include "Templates/TypeHash.h"
#include "Templates/UnrealTemplate.h"

#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

template <typename... Types>
struct TTuple;

namespace UE::Core::Private::Tuple
{
	// The Index parameter makes every leaf a distinct base even when types repeat, e.g.
	// TTuple<int, int> inherits TTupleLeaf<0, int> and TTupleLeaf<1, int>, so the cast in
	// GetElement is never ambiguous.
	template <SIZE_T Index, typename T>
	struct TTupleLeaf
	{
		T Element;

		// Value-initialises, so a default-constructed tuple of ints holds zeros rather than
		// indeterminate values.
		constexpr TTupleLeaf() : Element() {}

		template <typename Arg>
		constexpr explicit TTupleLeaf(Arg&& InArg) : Element(static_cast<Arg&&>(InArg)) {}
	};

	template <typename Indices, typename... Types>
	struct TTupleStorage;

	// Pack expansion pairs each index with its type in order, giving one leaf base per element.
	template <SIZE_T... Indices, typename... Types>
	struct TTupleStorage<std::index_sequence<Indices...>, Types...> : TTupleLeaf<Indices, Types>...
	{
		constexpr TTupleStorage() = default;

		// The in_place tag keeps element-wise construction apart from the defaulted and copy
		// constructors; the arguments must match the elements one for one.
		template <typename... ArgTypes>
		constexpr explicit TTupleStorage(std::in_place_t, ArgTypes&&... Args)
			: TTupleLeaf<Indices, Types>(static_cast<ArgTypes&&>(Args))...
		{
		}

		template <SIZE_T Index>
		constexpr auto& GetElement() &
		{
			// std::tuple is used only to name the element type at Index, so the cast can pick the
			// matching leaf base.
			return static_cast<TTupleLeaf<Index, std::tuple_element_t<Index, std::tuple<Types...>>>&>(*this).Element;
		}

		template <SIZE_T Index>
		constexpr const auto& GetElement() const&
		{
			return static_cast<const TTupleLeaf<Index, std::tuple_element_t<Index, std::tuple<Types...>>>&>(*this).Element;
		}
	};

	// Pairs get the named members Key and Value that TMap users read.
	template <typename KeyType, typename ValueType>
	struct TTupleStorage<std::index_sequence<0, 1>, KeyType, ValueType>
	{
		// In this layout Get<0> is Key and Get<1> is Value.
		KeyType Key;
		ValueType Value;

		constexpr TTupleStorage() : Key(), Value() {}

		template <typename KeyArg, typename ValueArg>
		constexpr explicit TTupleStorage(std::in_place_t, KeyArg&& InKey, ValueArg&& InValue)
			: Key(static_cast<KeyArg&&>(InKey))
			, Value(static_cast<ValueArg&&>(InValue))
		{
		}

		template <SIZE_T Index>
		constexpr auto& GetElement() &
		{
			// if constexpr is required because Key and Value may differ in type and only one
			// branch may decide the deduced return type.
			if constexpr (Index == 0)
			{
				return Key;
			}
			else
			{
				return Value;
			}
		}

		template <SIZE_T Index>
		constexpr const auto& GetElement() const&
		{
			if constexpr (Index == 0)
			{
				return Key;
			}
			else
			{
				return Value;
			}
		}
	};

	template <typename T>
	struct TIsTuple : std::false_type
	{
	};

	template <typename... Types>
	struct TIsTuple<TTuple<Types...>> : std::true_type
	{
	};
}

template <typename... Types>
struct TTuple : UE::Core::Private::Tuple::TTupleStorage<std::index_sequence_for<Types...>, Types...>
{
private:
	using Super = UE::Core::Private::Tuple::TTupleStorage<std::index_sequence_for<Types...>, Types...>;

	template <typename... ArgTypes>
	static constexpr bool IsElementwiseInit()
	{
		// Element-wise construction needs exactly one argument per element and at least one
		// element; an empty tuple only has the default constructor.
		if constexpr (sizeof...(ArgTypes) != sizeof...(Types) || sizeof...(Types) == 0)
		{
			return false;
		}
		else if constexpr (sizeof...(Types) == 1 && (UE::Core::Private::Tuple::TIsTuple<std::decay_t<ArgTypes>>::value || ...))
		{
			return false;
		}
		else
		{
			return (std::is_constructible_v<Types, ArgTypes&&> && ...);
		}
	}

	// Unpacks Other with Get, keeping its value category, so an rvalue source has its elements
	// moved rather than copied.
	template <typename OtherTuple, SIZE_T... Indices>
	constexpr TTuple(std::index_sequence<Indices...>, OtherTuple&& Other)
		: Super(std::in_place, static_cast<OtherTuple&&>(Other).template Get<Indices>()...)
	{
	}

	// Extra arguments come first, then the elements: with elements (1, 2), ApplyAfter(F, 0) calls
	// F(0, 1, 2). The elements are passed as const lvalues because the method is const.
	template <typename FuncType, SIZE_T... Indices, typename... ArgTypes>
	decltype(auto) ApplyAfterImpl(std::index_sequence<Indices...>, FuncType&& Func, ArgTypes&&... Args) const
	{
		return std::invoke(static_cast<FuncType&&>(Func), static_cast<ArgTypes&&>(Args)..., this->template Get<Indices>()...);
	}

	// Elements come first, then the extra arguments: with elements (1, 2), ApplyBefore(F, 0) calls
	// F(1, 2, 0).
	template <typename FuncType, SIZE_T... Indices, typename... ArgTypes>
	decltype(auto) ApplyBeforeImpl(std::index_sequence<Indices...>, FuncType&& Func, ArgTypes&&... Args) const
	{
		return std::invoke(static_cast<FuncType&&>(Func), this->template Get<Indices>()..., static_cast<ArgTypes&&>(Args)...);
	}

public:
	constexpr TTuple() = default;
	constexpr TTuple(const TTuple&) = default;
	constexpr TTuple(TTuple&&) = default;
	constexpr TTuple& operator=(const TTuple&) = default;
	constexpr TTuple& operator=(TTuple&&) = default;

	template <typename... ArgTypes>
		requires(IsElementwiseInit<ArgTypes...>())
	constexpr explicit TTuple(ArgTypes&&... Args)
		: Super(std::in_place, static_cast<ArgTypes&&>(Args)...)
	{
	}

	// Disabled when every type already matches, so that case uses the defaulted copy constructor;
	// otherwise each element is converted from its const counterpart.
	template <typename... OtherTypes>
		requires(sizeof...(OtherTypes) == sizeof...(Types) && !(std::is_same_v<Types, OtherTypes> && ...) && (std::is_constructible_v<Types, const OtherTypes&> && ...))
	constexpr TTuple(const TTuple<OtherTypes...>& Other)
		: TTuple(std::index_sequence_for<Types...>(), Other)
	{
	}

	// Same as the copy form, but each element of Other is moved into its converted element.
	template <typename... OtherTypes>
		requires(sizeof...(OtherTypes) == sizeof...(Types) && !(std::is_same_v<Types, OtherTypes> && ...) && (std::is_constructible_v<Types, OtherTypes&&> && ...))
	constexpr TTuple(TTuple<OtherTypes...>&& Other)
		: TTuple(std::index_sequence_for<Types...>(), static_cast<TTuple<OtherTypes...>&&>(Other))
	{
	}

	template <SIZE_T Index>
	constexpr auto& Get() &
	{
		return this->template GetElement<Index>();
	}

	template <SIZE_T Index>
	constexpr const auto& Get() const&
	{
		return this->template GetElement<Index>();
	}

	// Reference collapsing means a T& element still comes back as T&, so only owned values are
	// handed out as rvalues.
	template <SIZE_T Index>
	constexpr auto&& Get() &&
	{
		using ElementType = std::tuple_element_t<Index, std::tuple<Types...>>;
		return static_cast<ElementType&&>(this->template GetElement<Index>());
	}

	template <typename FuncType, typename... ArgTypes>
	decltype(auto) ApplyAfter(FuncType&& Func, ArgTypes&&... Args) const
	{
		return ApplyAfterImpl(std::index_sequence_for<Types...>(), static_cast<FuncType&&>(Func), static_cast<ArgTypes&&>(Args)...);
	}

	template <typename FuncType, typename... ArgTypes>
	decltype(auto) ApplyBefore(FuncType&& Func, ArgTypes&&... Args) const
	{
		return ApplyBeforeImpl(std::index_sequence_for<Types...>(), static_cast<FuncType&&>(Func), static_cast<ArgTypes&&>(Args)...);
	}

	friend constexpr bool operator==(const TTuple& Lhs, const TTuple& Rhs)
	{
		// The && fold compares left to right and stops at the first unequal element.
		return Lhs.EqualsImpl(Rhs, std::index_sequence_for<Types...>());
	}

	friend constexpr bool operator!=(const TTuple& Lhs, const TTuple& Rhs)
	{
		return !(Lhs == Rhs);
	}

	// Lexicographic order using only each element's operator<.
	friend constexpr bool operator<(const TTuple& Lhs, const TTuple& Rhs)
	{
		return Lhs.LessImpl<0>(Rhs);
	}

	friend uint32 GetTypeHash(const TTuple& Tuple)
	{
		return Tuple.HashImpl(std::index_sequence_for<Types...>());
	}

private:
	template <SIZE_T... Indices>
	constexpr bool EqualsImpl(const TTuple& Other, std::index_sequence<Indices...>) const
	{
		return ((this->template Get<Indices>() == Other.template Get<Indices>()) && ...);
	}

	// Example: (1, 5) < (2, 0) is decided at index 0; (1, 5) against (1, 7) ties at index 0 and is
	// decided at index 1. Equal tuples reach Index == sizeof...(Types) and give false.
	template <SIZE_T Index>
	constexpr bool LessImpl(const TTuple& Other) const
	{
		if constexpr (Index == sizeof...(Types))
		{
			return false;
		}
		else
		{
			if (this->template Get<Index>() < Other.template Get<Index>())
			{
				return true;
			}
			if (Other.template Get<Index>() < this->template Get<Index>())
			{
				return false;
			}
			return LessImpl<Index + 1>(Other);
		}
	}

	template <SIZE_T... Indices>
	uint32 HashImpl(std::index_sequence<Indices...>) const
	{
		// Starts at zero and folds each element's hash in order through HashCombine, which is
		// order-dependent, so (1, 2) and (2, 1) generally hash differently.
		uint32 Hash = 0;
		((Hash = HashCombine(Hash, GetTypeHash(this->template Get<Indices>()))), ...);
		return Hash;
	}
};

template <typename KeyType, typename ValueType>
using TPair = TTuple<KeyType, ValueType>;

template <typename... Types>
[[nodiscard]] constexpr TTuple<std::decay_t<Types>...> MakeTuple(Types&&... Args)
{
	// Decaying strips references and cv-qualifiers and turns arrays into pointers, so the tuple
	// stores its own values.
	return TTuple<std::decay_t<Types>...>(static_cast<Types&&>(Args)...);
}

template <typename... Types>
[[nodiscard]] constexpr TTuple<Types&...> Tie(Types&... Args)
{
	// Holds references to the caller's variables, so reading through Get sees their current
	// values.
	return TTuple<Types&...>(Args...);
}

template <typename TupleType>
struct TTupleArity;

template <typename... Types>
struct TTupleArity<TTuple<Types...>>
{
	static constexpr uint32 Value = sizeof...(Types);
};

// Lets const tuples be counted without stripping const first.
template <typename... Types>
struct TTupleArity<const TTuple<Types...>> : TTupleArity<TTuple<Types...>>
{
};

template <SIZE_T Index, typename TupleType>
struct TTupleElement;

template <SIZE_T Index, typename... Types>
struct TTupleElement<Index, TTuple<Types...>>
{
	using Type = std::tuple_element_t<Index, std::tuple<Types...>>;
};

// Removes cv-qualifiers but not references before checking.
template <typename T>
struct TIsTuple : UE::Core::Private::Tuple::TIsTuple<std::remove_cv_t<T>>
{
};

// Structured bindings: auto& [Key, Value] = Pair;
template <SIZE_T Index, typename... Types>
constexpr auto& get(TTuple<Types...>& Tuple)
{
	return Tuple.template Get<Index>();
}

template <SIZE_T Index, typename... Types>
constexpr const auto& get(const TTuple<Types...>& Tuple)
{
	return Tuple.template Get<Index>();
}

template <SIZE_T Index, typename... Types>
constexpr auto&& get(TTuple<Types...>&& Tuple)
{
	return static_cast<TTuple<Types...>&&>(Tuple).template Get<Index>();
}

namespace std
{
	// With the get overloads above, this lets structured bindings unpack a TTuple, e.g. auto&
	// [Key, Value] = Pair.
	template <typename... Types>
	struct tuple_size<TTuple<Types...>> : std::integral_constant<std::size_t, sizeof...(Types)>
	{
	};

	template <std::size_t Index, typename... Types>
	struct tuple_element<Index, TTuple<Types...>>
	{
		using type = std::tuple_element_t<Index, std::tuple<Types...>>;
	};
}

template <typename KeyType, typename ValueType>
using TKeyValuePair = TPair<KeyType, ValueType>;
