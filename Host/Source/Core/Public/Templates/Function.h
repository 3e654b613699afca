/*
 * Type-erased callables in three kinds: TFunction owns a heap copy of any callable and clones it
 * when copied, TUniqueFunction owns one that may be move-only, and TFunctionRef only points at a
 * callable owned elsewhere. The owners hold a pointer to an IFunctionCallable whose Call is
 * implemented by TCopyableCallable or TUniqueCallable around the stored functor, and InvokeFunctor
 * does the actual std::invoke. A null function pointer or an empty wrapper yields an empty owner,
 * and calling an empty owner trips check.
 */
#pragma once

#include "CoreTypes.h"
#include "Templates/FunctionFwd.h"

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace UE::Core::Private::Function
{
	// Parameters travel as forwarding references inside, so a by-value parameter is copied once, at the outer call.
	template <typename Ret, typename... ParamTypes>
	struct IFunctionCallable
	{
		virtual ~IFunctionCallable() = default;
		virtual Ret Call(ParamTypes&&... Params) = 0;
	};

	template <typename Ret, typename... ParamTypes>
	struct ICopyableFunctionCallable : IFunctionCallable<Ret, ParamTypes...>
	{
		virtual ICopyableFunctionCallable* Clone() const = 0;
	};

	template <typename Ret, typename FunctorType, typename... ParamTypes>
	Ret InvokeFunctor(FunctorType& Functor, ParamTypes&&... Params)
	{
		// Discards the callable's result when Ret is void, so a functor returning a value can
		// still bind to a void signature.
		if constexpr (std::is_void_v<Ret>)
		{
			std::invoke(Functor, std::forward<ParamTypes>(Params)...);
		}
		else
		{
			return std::invoke(Functor, std::forward<ParamTypes>(Params)...);
		}
	}

	template <typename FunctorType, typename Ret, typename... ParamTypes>
	struct TUniqueCallable final : IFunctionCallable<Ret, ParamTypes...>
	{
		template <typename InFunctorType>
		explicit TUniqueCallable(InFunctorType&& InFunctor)
			: Functor(std::forward<InFunctorType>(InFunctor))
		{
		}

		Ret Call(ParamTypes&&... Params) override
		{
			return InvokeFunctor<Ret>(Functor, std::forward<ParamTypes>(Params)...);
		}

		FunctorType Functor;
	};

	template <typename FunctorType, typename Ret, typename... ParamTypes>
	struct TCopyableCallable final : ICopyableFunctionCallable<Ret, ParamTypes...>
	{
		template <typename InFunctorType>
		explicit TCopyableCallable(InFunctorType&& InFunctor)
			: Functor(std::forward<InFunctorType>(InFunctor))
		{
		}

		Ret Call(ParamTypes&&... Params) override
		{
			return InvokeFunctor<Ret>(Functor, std::forward<ParamTypes>(Params)...);
		}

		ICopyableFunctionCallable<Ret, ParamTypes...>* Clone() const override
		{
			// Copies the stored functor into a fresh heap block; the caller owns the result, which
			// TFunction deletes in its destructor.
			return new TCopyableCallable(Functor);
		}

		FunctorType Functor;
	};

	template <typename T>
	struct TIsFunctionWrapper : std::false_type
	{
	};

	template <typename FuncType>
	struct TIsFunctionWrapper<TFunction<FuncType>> : std::true_type
	{
	};

	template <typename FuncType>
	struct TIsFunctionWrapper<TUniqueFunction<FuncType>> : std::true_type
	{
	};

	/** A null function pointer or an empty wrapper makes an empty function, as in the engine. */
	template <typename FunctorType>
	bool IsBoundCallable(const FunctorType& Functor)
	{
		// Only these kinds can be empty; a lambda or other object is always treated as bound, even
		// one that converts to bool.
		if constexpr (std::is_pointer_v<FunctorType> || std::is_member_pointer_v<FunctorType> || TIsFunctionWrapper<FunctorType>::value)
		{
			return static_cast<bool>(Functor);
		}
		else
		{
			return true;
		}
	}
}

/** A copyable owner of any callable with this signature. Calling an empty one is a fatal error. */
template <typename Ret, typename... ParamTypes>
class TFunction<Ret(ParamTypes...)>
{
	using ICallable = UE::Core::Private::Function::ICopyableFunctionCallable<Ret, ParamTypes...>;

public:
	TFunction(decltype(nullptr) = nullptr)
	{
	}

	template <typename FunctorType>
		requires(!std::is_same_v<std::decay_t<FunctorType>, TFunction> && std::is_invocable_r_v<Ret, std::decay_t<FunctorType>&, ParamTypes...>)
	TFunction(FunctorType&& InFunc)
	{
		// An unbound source leaves Callable null, so the new TFunction compares equal to nullptr
		// instead of wrapping an empty callable.
		if (UE::Core::Private::Function::IsBoundCallable(InFunc))
		{
			Callable = new UE::Core::Private::Function::TCopyableCallable<std::decay_t<FunctorType>, Ret, ParamTypes...>(std::forward<FunctorType>(InFunc));
		}
	}

	// Copying clones the held callable, so two TFunctions never share a functor; an empty source
	// gives an empty copy.
	TFunction(const TFunction& Other)
		: Callable(Other.Callable ? Other.Callable->Clone() : nullptr)
	{
	}

	TFunction(TFunction&& Other)
		: Callable(std::exchange(Other.Callable, nullptr))
	{
	}

	~TFunction()
	{
		delete Callable;
	}

	TFunction& operator=(const TFunction& Other)
	{
		// Copy first, then swap: if the clone throws, this object is unchanged, and the old
		// callable is deleted along with Copy.
		TFunction Copy(Other);
		std::swap(Callable, Copy.Callable);
		return *this;
	}

	TFunction& operator=(TFunction&& Other)
	{
		TFunction Moved(std::move(Other));
		std::swap(Callable, Moved.Callable);
		return *this;
	}

	TFunction& operator=(decltype(nullptr))
	{
		Reset();
		return *this;
	}

	template <typename FunctorType>
		requires(!std::is_same_v<std::decay_t<FunctorType>, TFunction> && std::is_invocable_r_v<Ret, std::decay_t<FunctorType>&, ParamTypes...>)
	TFunction& operator=(FunctorType&& InFunc)
	{
		return *this = TFunction(std::forward<FunctorType>(InFunc));
	}

	// Though the method is const, Call is not, so a stateful functor can change through a const
	// TFunction.
	Ret operator()(ParamTypes... Params) const
	{
		check(Callable != nullptr);
		return Callable->Call(std::forward<ParamTypes>(Params)...);
	}

	[[nodiscard]] bool IsSet() const
	{
		return Callable != nullptr;
	}

	explicit operator bool() const
	{
		return Callable != nullptr;
	}

	void Reset()
	{
		// Callable is cleared before the delete, so this object already reads as empty while the
		// old callable's destructor runs.
		delete std::exchange(Callable, nullptr);
	}

	friend bool operator==(const TFunction& Func, decltype(nullptr))
	{
		return !Func;
	}

private:
	// Lets TUniqueFunction take or clone a TFunction's Callable directly.
	template <typename> friend class TUniqueFunction;

	ICallable* Callable = nullptr;
};

/** Like TFunction but move-only, so it can own move-only captures. */
template <typename Ret, typename... ParamTypes>
class TUniqueFunction<Ret(ParamTypes...)>
{
	using ICallable = UE::Core::Private::Function::IFunctionCallable<Ret, ParamTypes...>;

public:
	TUniqueFunction(decltype(nullptr) = nullptr)
	{
	}

	template <typename FunctorType>
		requires(!std::is_same_v<std::decay_t<FunctorType>, TUniqueFunction> && !std::is_same_v<std::decay_t<FunctorType>, TFunction<Ret(ParamTypes...)>>
			&& std::is_invocable_r_v<Ret, std::decay_t<FunctorType>&, ParamTypes...>)
	TUniqueFunction(FunctorType&& InFunc)
	{
		if (UE::Core::Private::Function::IsBoundCallable(InFunc))
		{
			Callable = new UE::Core::Private::Function::TUniqueCallable<std::decay_t<FunctorType>, Ret, ParamTypes...>(std::forward<FunctorType>(InFunc));
		}
	}

	// Takes over the TFunction's callable without cloning: a copyable callable is also an
	// IFunctionCallable, and its virtual destructor frees it through either pointer type.
	TUniqueFunction(TFunction<Ret(ParamTypes...)>&& Other)
		: Callable(std::exchange(Other.Callable, nullptr))
	{
	}

	// Clones, leaving the source TFunction usable.
	TUniqueFunction(const TFunction<Ret(ParamTypes...)>& Other)
		: Callable(Other.Callable ? Other.Callable->Clone() : nullptr)
	{
	}

	TUniqueFunction(TUniqueFunction&& Other)
		: Callable(std::exchange(Other.Callable, nullptr))
	{
	}

	// Copying is deleted because the stored functor may be move-only and TUniqueCallable has no
	// Clone.
	TUniqueFunction(const TUniqueFunction&) = delete;
	TUniqueFunction& operator=(const TUniqueFunction&) = delete;

	~TUniqueFunction()
	{
		delete Callable;
	}

	TUniqueFunction& operator=(TUniqueFunction&& Other)
	{
		TUniqueFunction Moved(std::move(Other));
		std::swap(Callable, Moved.Callable);
		return *this;
	}

	TUniqueFunction& operator=(decltype(nullptr))
	{
		Reset();
		return *this;
	}

	template <typename FunctorType>
		requires(!std::is_same_v<std::decay_t<FunctorType>, TUniqueFunction> && std::is_invocable_r_v<Ret, std::decay_t<FunctorType>&, ParamTypes...>)
	TUniqueFunction& operator=(FunctorType&& InFunc)
	{
		// Builds a temporary owner and move-assigns it, so the previous callable is deleted only
		// after the new one exists.
		return *this = TUniqueFunction(std::forward<FunctorType>(InFunc));
	}

	Ret operator()(ParamTypes... Params) const
	{
		check(Callable != nullptr);
		return Callable->Call(std::forward<ParamTypes>(Params)...);
	}

	[[nodiscard]] bool IsSet() const
	{
		return Callable != nullptr;
	}

	explicit operator bool() const
	{
		return Callable != nullptr;
	}

	void Reset()
	{
		delete std::exchange(Callable, nullptr);
	}

	friend bool operator==(const TUniqueFunction& Func, decltype(nullptr))
	{
		return !Func;
	}

private:
	ICallable* Callable = nullptr;
};

/** A non-owning view of a callable, for parameters only: it dangles once the callable is gone. */
template <typename Ret, typename... ParamTypes>
class TFunctionRef<Ret(ParamTypes...)>
{
public:
	// A plain function cannot be stored through void*, so it goes into the function-pointer member
	// and is called by CallFunction; any other callable is stored by address and called by
	// CallObject. The const_cast only fits the address into void*: CallObject casts back to
	// FunctorNoRef, which keeps any const.
	template <typename FunctorType>
		requires(!std::is_same_v<std::remove_cvref_t<FunctorType>, TFunctionRef> && std::is_invocable_r_v<Ret, FunctorType&, ParamTypes...>)
	TFunctionRef(FunctorType&& InFunc)
	{
		using FunctorNoRef = std::remove_reference_t<FunctorType>;
		if constexpr (std::is_function_v<FunctorNoRef>)
		{
			Storage.Function = reinterpret_cast<void (*)()>(&InFunc);
			Callback = &CallFunction<FunctorNoRef>;
		}
		else
		{
			Storage.Object = const_cast<void*>(static_cast<const void*>(std::addressof(InFunc)));
			Callback = &CallObject<FunctorNoRef>;
		}
	}

	TFunctionRef(const TFunctionRef&) = default;
	// Assignment is deleted, so a reference cannot be re-pointed after construction.
	TFunctionRef& operator=(const TFunctionRef&) = delete;

	Ret operator()(ParamTypes... Params) const
	{
		// Callback was chosen at construction for the callable's exact type, so this call needs no
		// virtual dispatch or allocation.
		return Callback(Storage, std::forward<ParamTypes>(Params)...);
	}

private:
	union FStorage
	{
		void* Object;
		void (*Function)();
	};

	template <typename FunctorType>
	static Ret CallObject(const FStorage& InStorage, ParamTypes&&... Params)
	{
		FunctorType& Functor = *static_cast<FunctorType*>(InStorage.Object);
		return UE::Core::Private::Function::InvokeFunctor<Ret>(Functor, std::forward<ParamTypes>(Params)...);
	}

	template <typename FunctionType>
	static Ret CallFunction(const FStorage& InStorage, ParamTypes&&... Params)
	{
		FunctionType* Function = reinterpret_cast<FunctionType*>(InStorage.Function);
		return UE::Core::Private::Function::InvokeFunctor<Ret>(*Function, std::forward<ParamTypes>(Params)...);
	}

	FStorage Storage;
	Ret (*Callback)(const FStorage&, ParamTypes&&...);
};
