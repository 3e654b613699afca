/*
 * Defines the concrete delegate bindings: each one stores a callable (a functor, a free function
 * or a member-function pointer), a tuple of payload values fixed at bind time, and a handle.
 * Execute passes the call's arguments followed by the payload to the callable. ExecuteIfSafe first
 * checks that the binding's object is still alive, by pinning a weak shared pointer or by asking
 * the installed UObject hook, and returns false without calling when it is not. Clone copies the
 * whole instance, handle included. The UObject bindings' liveness answers come from whatever
 * SetIsUObjectAliveFunction installed.
 */
#pragma once

#include "CoreTypes.h"
#include "Delegates/IDelegateInstance.h"
#include "Templates/SharedPointer.h"

#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace UE::Delegates
{
	/**
	 * Core cannot see UObject, so a UObject binding keeps a plain pointer and asks this hook whether the object still
	 * lives. CoreUObject installs the answer; until it does, every object counts as alive. The pointer handed over
	 * is the bound object's address, which is its UObject base (UObject is always the first base of a UCLASS).
	 */
	using FIsUObjectAliveFunction = bool (*)(const void* Object);

	/* The installed function becomes the source of IsSafeToExecute for the UObject method and weak
	   functor bindings below, so their answers can change once it is set. */
	CORE_API void SetIsUObjectAliveFunction(FIsUObjectAliveFunction Function);
	/* Both UObject-based bindings pass their stored pointer, cast to const void*, into this
	   function each time they check liveness. */
	CORE_API bool IsUObjectAlive(const void* Object);
}

namespace UE::Delegates::Private
{
	/* Only the two specializations below are defined, so a FuncType that is not a plain function
	   type fails with an incomplete-type error. */
	template <bool bConst, typename Class, typename FuncType>
	struct TMemFunPtrType;

	/* For example, bConst false, Class A and int(float, bool) gives int (A::*)(float, bool). */
	template <typename Class, typename Ret, typename... ArgTypes>
	struct TMemFunPtrType<false, Class, Ret(ArgTypes...)>
	{
		using Type = Ret (Class::*)(ArgTypes...);
	};

	/* The const form is needed so a method can be called through the const object pointer that
	   bConst bindings store. */
	template <typename Class, typename Ret, typename... ArgTypes>
	struct TMemFunPtrType<true, Class, Ret(ArgTypes...)>
	{
		using Type = Ret (Class::*)(ArgTypes...) const;
	};

	/** Calls with the call's own arguments first and the stored payload after them. */
	template <typename Ret, typename CallableType, typename PayloadType, typename... ArgTypes>
	Ret InvokeWithPayload(CallableType&& Callable, PayloadType& Payload, ArgTypes&&... Args)
	{
		/* std::apply unpacks the payload tuple as lvalue references, so payload values are not
		   moved and are reused on every call. For example, a call argument 1 with payload (2, 3)
		   runs Callable(1, 2, 3). For member pointers, the first forwarded argument is the object,
		   and std::invoke calls through it. */
		return std::apply(
			[&](auto&... Vars) -> Ret
			{
				/* ExecuteIfSafe always asks for void, even when the callable returns a value, so
				   this branch drops that value instead of returning a non-void value from a void
				   lambda. */
				if constexpr (std::is_void_v<Ret>)
				{
					std::invoke(std::forward<CallableType>(Callable), std::forward<ArgTypes>(Args)..., Vars...);
				}
				else
				{
					return std::invoke(std::forward<CallableType>(Callable), std::forward<ArgTypes>(Args)..., Vars...);
				}
			},
			Payload);
	}

	/* Left undefined so only function-type signatures can instantiate the interface. */
	template <typename FuncType>
	class IBaseDelegateInstance;

	template <typename Ret, typename... ParamTypes>
	class IBaseDelegateInstance<Ret(ParamTypes...)> : public IDelegateInstance
	{
	public:
		virtual Ret Execute(ParamTypes... Params) const = 0;

		/** Runs only while the bound object lives; true when it ran. */
		virtual bool ExecuteIfSafe(ParamTypes... Params) const = 0;

		/** A copy keeps the handle: both name the same binding. */
		[[nodiscard]] virtual IBaseDelegateInstance* Clone() const = 0;
	};

	/* Holds the state that all bindings share. Construction draws a fresh handle ID. The implicit
	   copy constructor, which Clone uses, copies the handle unchanged. */
	template <typename FuncType, typename... VarTypes>
	class TCommonDelegateInstanceState : public IBaseDelegateInstance<FuncType>
	{
	public:
		template <typename... InVarTypes>
		explicit TCommonDelegateInstanceState(InVarTypes&&... Vars)
			: Payload(std::forward<InVarTypes>(Vars)...)
			, Handle(FDelegateHandle::GenerateNewHandle)
		{
		}

		FDelegateHandle GetHandle() const override
		{
			return Handle;
		}

	protected:
		/* Mutable so a const Execute can hand the payload to callees as non-const references;
		   changes the callee makes persist into later calls. */
		mutable std::tuple<VarTypes...> Payload;
		FDelegateHandle Handle;
	};

	template <typename FuncType, typename FunctorType, typename... VarTypes>
	class TBaseFunctorDelegateInstance;

	template <typename Ret, typename... ParamTypes, typename FunctorType, typename... VarTypes>
	class TBaseFunctorDelegateInstance<Ret(ParamTypes...), FunctorType, VarTypes...> final
		: public TCommonDelegateInstanceState<Ret(ParamTypes...), VarTypes...>
	{
		using Super = TCommonDelegateInstanceState<Ret(ParamTypes...), VarTypes...>;

	public:
		template <typename InFunctorType, typename... InVarTypes>
		explicit TBaseFunctorDelegateInstance(InFunctorType&& InFunctor, InVarTypes&&... Vars)
			: Super(std::forward<InVarTypes>(Vars)...)
			, Functor(std::forward<InFunctorType>(InFunctor))
		{
		}

		Ret Execute(ParamTypes... Params) const override
		{
			/* Parameters are taken by value, so std::forward on a non-reference type moves each
			   one into the callee. */
			return InvokeWithPayload<Ret>(Functor, this->Payload, std::forward<ParamTypes>(Params)...);
		}

		/* A plain functor has no object that can die, so it always runs and reports success. */
		bool ExecuteIfSafe(ParamTypes... Params) const override
		{
			InvokeWithPayload<void>(Functor, this->Payload, std::forward<ParamTypes>(Params)...);
			return true;
		}

		bool IsSafeToExecute() const override
		{
			return true;
		}

		/* With no object there is nothing to match, so removal by object never drops this binding. */
		bool HasSameObject(const void*) const override
		{
			return false;
		}

		/* Allocated with new; the caller owns and must delete the copy. FunctorType and the
		   payload types must be copy-constructible. */
		IBaseDelegateInstance<Ret(ParamTypes...)>* Clone() const override
		{
			return new TBaseFunctorDelegateInstance(*this);
		}

	private:
		/* Mutable so a const Execute can call a functor whose call operator is non-const, such as
		   a mutable lambda. */
		mutable FunctorType Functor;
	};

	template <typename FuncType, typename... VarTypes>
	class TBaseStaticDelegateInstance;

	/* The pointer's parameters are the call parameters followed by the payload types, matching the
	   order InvokeWithPayload uses. */
	template <typename Ret, typename... ParamTypes, typename... VarTypes>
	class TBaseStaticDelegateInstance<Ret(ParamTypes...), VarTypes...> final
		: public TCommonDelegateInstanceState<Ret(ParamTypes...), VarTypes...>
	{
		using Super = TCommonDelegateInstanceState<Ret(ParamTypes...), VarTypes...>;

	public:
		using FFuncPtr = Ret (*)(ParamTypes..., VarTypes...);

		template <typename... InVarTypes>
		explicit TBaseStaticDelegateInstance(FFuncPtr InFunc, InVarTypes&&... Vars)
			: Super(std::forward<InVarTypes>(Vars)...)
			, Func(InFunc)
		{
			/* The null check runs only at bind time; Execute calls Func without testing it again. */
			check(Func != nullptr);
		}

		Ret Execute(ParamTypes... Params) const override
		{
			return InvokeWithPayload<Ret>(Func, this->Payload, std::forward<ParamTypes>(Params)...);
		}

		/* A free function has no owner to outlive, so it always runs. */
		bool ExecuteIfSafe(ParamTypes... Params) const override
		{
			InvokeWithPayload<void>(Func, this->Payload, std::forward<ParamTypes>(Params)...);
			return true;
		}

		bool IsSafeToExecute() const override
		{
			return true;
		}

		bool HasSameObject(const void*) const override
		{
			return false;
		}

		IBaseDelegateInstance<Ret(ParamTypes...)>* Clone() const override
		{
			return new TBaseStaticDelegateInstance(*this);
		}

	private:
		FFuncPtr Func;
	};

	/** No safety: the object must outlive the binding. */
	template <bool bConst, typename UserClass, typename FuncType, typename... VarTypes>
	class TBaseRawMethodDelegateInstance;

	template <bool bConst, typename UserClass, typename Ret, typename... ParamTypes, typename... VarTypes>
	class TBaseRawMethodDelegateInstance<bConst, UserClass, Ret(ParamTypes...), VarTypes...> final
		: public TCommonDelegateInstanceState<Ret(ParamTypes...), VarTypes...>
	{
		using Super = TCommonDelegateInstanceState<Ret(ParamTypes...), VarTypes...>;
		using FObjectPtr = std::conditional_t<bConst, const UserClass*, UserClass*>;

	public:
		using FMethodPtr = typename TMemFunPtrType<bConst, UserClass, Ret(ParamTypes..., VarTypes...)>::Type;

		/* The object and method are stored as given; nothing here extends or tracks the object's
		   lifetime. */
		template <typename... InVarTypes>
		TBaseRawMethodDelegateInstance(FObjectPtr InUserObject, FMethodPtr InMethodPtr, InVarTypes&&... Vars)
			: Super(std::forward<InVarTypes>(Vars)...)
			, UserObject(InUserObject)
			, MethodPtr(InMethodPtr)
		{
			check(UserObject != nullptr && MethodPtr != nullptr);
		}

		Ret Execute(ParamTypes... Params) const override
		{
			/* UserObject goes first among the forwarded arguments, so this runs
			   (UserObject->*MethodPtr)(Params..., payload...). */
			return InvokeWithPayload<Ret>(MethodPtr, this->Payload, UserObject, std::forward<ParamTypes>(Params)...);
		}

		bool ExecuteIfSafe(ParamTypes... Params) const override
		{
			InvokeWithPayload<void>(MethodPtr, this->Payload, UserObject, std::forward<ParamTypes>(Params)...);
			return true;
		}

		/* There is no way to tell whether a raw object was freed, so this stays true and the
		   default IsCompactable never drops the binding. */
		bool IsSafeToExecute() const override
		{
			return true;
		}

		/* This compares addresses, so the caller must pass the same pointer value that was bound;
		   a pointer to a different base subobject may differ. */
		bool HasSameObject(const void* InUserObject) const override
		{
			return static_cast<const void*>(UserObject) == InUserObject;
		}

		IBaseDelegateInstance<Ret(ParamTypes...)>* Clone() const override
		{
			return new TBaseRawMethodDelegateInstance(*this);
		}

	private:
		FObjectPtr UserObject;
		FMethodPtr MethodPtr;
	};

	/** Holds the object weakly; the call pins it, so it stays alive while the method runs. */
	template <bool bConst, typename UserClass, ESPMode Mode, typename FuncType, typename... VarTypes>
	class TBaseSPMethodDelegateInstance;

	template <bool bConst, typename UserClass, ESPMode Mode, typename Ret, typename... ParamTypes, typename... VarTypes>
	class TBaseSPMethodDelegateInstance<bConst, UserClass, Mode, Ret(ParamTypes...), VarTypes...> final
		: public TCommonDelegateInstanceState<Ret(ParamTypes...), VarTypes...>
	{
		using Super = TCommonDelegateInstanceState<Ret(ParamTypes...), VarTypes...>;
		using FObjectType = std::conditional_t<bConst, const UserClass, UserClass>;

	public:
		using FMethodPtr = typename TMemFunPtrType<bConst, UserClass, Ret(ParamTypes..., VarTypes...)>::Type;

		/* The TSharedRef guarantees a live object at bind time, but it is stored weakly, so the
		   binding itself does not keep the object alive. */
		template <typename... InVarTypes>
		TBaseSPMethodDelegateInstance(const TSharedRef<FObjectType, Mode>& InUserObject, FMethodPtr InMethodPtr, InVarTypes&&... Vars)
			: Super(std::forward<InVarTypes>(Vars)...)
			, UserObject(InUserObject)
			, MethodPtr(InMethodPtr)
		{
			check(MethodPtr != nullptr);
		}

		Ret Execute(ParamTypes... Params) const override
		{
			/* Pinning holds a strong reference for the whole call, so the object cannot be
			   destroyed while its method runs, even if the method releases other references. */
			const TSharedPtr<FObjectType, Mode> Pinned = UserObject.Pin();
			/* Execute requires a live object; callers unsure of that should use ExecuteIfSafe. */
			check(Pinned.IsValid());
			return InvokeWithPayload<Ret>(MethodPtr, this->Payload, Pinned.Get(), std::forward<ParamTypes>(Params)...);
		}

		bool ExecuteIfSafe(ParamTypes... Params) const override
		{
			const TSharedPtr<FObjectType, Mode> Pinned = UserObject.Pin();
			if (!Pinned.IsValid())
			{
				return false;
			}
			InvokeWithPayload<void>(MethodPtr, this->Payload, Pinned.Get(), std::forward<ParamTypes>(Params)...);
			return true;
		}

		bool IsSafeToExecute() const override
		{
			/* This answer can be stale by the time a call runs, which is why Execute and
			   ExecuteIfSafe pin again instead of relying on it. */
			return UserObject.IsValid();
		}

		bool HasSameObject(const void* InUserObject) const override
		{
			return UserObject.HasSameObject(InUserObject);
		}

		IBaseDelegateInstance<Ret(ParamTypes...)>* Clone() const override
		{
			return new TBaseSPMethodDelegateInstance(*this);
		}

	private:
		TWeakPtr<FObjectType, Mode> UserObject;
		FMethodPtr MethodPtr;
	};

	/** A functor that runs only while its shared owner lives. */
	template <typename UserClass, ESPMode Mode, typename FuncType, typename FunctorType, typename... VarTypes>
	class TBaseSPLambdaDelegateInstance;

	/* The context is pinned only to keep it alive and to gate the call; the functor never receives
	   it as an argument. */
	template <typename UserClass, ESPMode Mode, typename Ret, typename... ParamTypes, typename FunctorType, typename... VarTypes>
	class TBaseSPLambdaDelegateInstance<UserClass, Mode, Ret(ParamTypes...), FunctorType, VarTypes...> final
		: public TCommonDelegateInstanceState<Ret(ParamTypes...), VarTypes...>
	{
		using Super = TCommonDelegateInstanceState<Ret(ParamTypes...), VarTypes...>;

	public:
		template <typename InFunctorType, typename... InVarTypes>
		TBaseSPLambdaDelegateInstance(const TSharedRef<UserClass, Mode>& InContext, InFunctorType&& InFunctor, InVarTypes&&... Vars)
			: Super(std::forward<InVarTypes>(Vars)...)
			, Context(InContext)
			, Functor(std::forward<InFunctorType>(InFunctor))
		{
		}

		Ret Execute(ParamTypes... Params) const override
		{
			const TSharedPtr<UserClass, Mode> Pinned = Context.Pin();
			check(Pinned.IsValid());
			/* Pinned is unused here except to hold the context alive until the functor returns. */
			return InvokeWithPayload<Ret>(Functor, this->Payload, std::forward<ParamTypes>(Params)...);
		}

		bool ExecuteIfSafe(ParamTypes... Params) const override
		{
			const TSharedPtr<UserClass, Mode> Pinned = Context.Pin();
			if (!Pinned.IsValid())
			{
				return false;
			}
			InvokeWithPayload<void>(Functor, this->Payload, std::forward<ParamTypes>(Params)...);
			return true;
		}

		bool IsSafeToExecute() const override
		{
			/* This reports whether the weak pointer still refers to a live context; it gates
			   removal through IsCompactable, not the call itself. */
			return Context.IsValid();
		}

		bool HasSameObject(const void* InUserObject) const override
		{
			return Context.HasSameObject(InUserObject);
		}

		IBaseDelegateInstance<Ret(ParamTypes...)>* Clone() const override
		{
			return new TBaseSPLambdaDelegateInstance(*this);
		}

	private:
		TWeakPtr<UserClass, Mode> Context;
		mutable FunctorType Functor;
	};

	/** A UObject method; inert once IsUObjectAlive says the object is gone. */
	template <bool bConst, typename UserClass, typename FuncType, typename... VarTypes>
	class TBaseUObjectMethodDelegateInstance;

	template <bool bConst, typename UserClass, typename Ret, typename... ParamTypes, typename... VarTypes>
	class TBaseUObjectMethodDelegateInstance<bConst, UserClass, Ret(ParamTypes...), VarTypes...> final
		: public TCommonDelegateInstanceState<Ret(ParamTypes...), VarTypes...>
	{
		using Super = TCommonDelegateInstanceState<Ret(ParamTypes...), VarTypes...>;
		using FObjectPtr = std::conditional_t<bConst, const UserClass*, UserClass*>;

	public:
		using FMethodPtr = typename TMemFunPtrType<bConst, UserClass, Ret(ParamTypes..., VarTypes...)>::Type;

		template <typename... InVarTypes>
		TBaseUObjectMethodDelegateInstance(FObjectPtr InUserObject, FMethodPtr InMethodPtr, InVarTypes&&... Vars)
			: Super(std::forward<InVarTypes>(Vars)...)
			, UserObject(InUserObject)
			, MethodPtr(InMethodPtr)
		{
			check(UserObject != nullptr && MethodPtr != nullptr);
		}

		Ret Execute(ParamTypes... Params) const override
		{
			/* Unlike the shared-pointer bindings, nothing pins the object here; liveness is
			   checked only once, before the call. */
			check(IsSafeToExecute());
			return InvokeWithPayload<Ret>(MethodPtr, this->Payload, UserObject, std::forward<ParamTypes>(Params)...);
		}

		bool ExecuteIfSafe(ParamTypes... Params) const override
		{
			if (!IsSafeToExecute())
			{
				return false;
			}
			InvokeWithPayload<void>(MethodPtr, this->Payload, UserObject, std::forward<ParamTypes>(Params)...);
			return true;
		}

		bool IsSafeToExecute() const override
		{
			/* The address passed must be the UObject base for the hook to recognise it, which the
			   casting convention in the namespace comment relies on. */
			return UE::Delegates::IsUObjectAlive(static_cast<const void*>(UserObject));
		}

		bool HasSameObject(const void* InUserObject) const override
		{
			return static_cast<const void*>(UserObject) == InUserObject;
		}

		IBaseDelegateInstance<Ret(ParamTypes...)>* Clone() const override
		{
			return new TBaseUObjectMethodDelegateInstance(*this);
		}

	private:
		FObjectPtr UserObject;
		FMethodPtr MethodPtr;
	};

	/** A functor with a UObject as its lifetime context (CreateWeakLambda). */
	template <typename UserClass, typename FuncType, typename FunctorType, typename... VarTypes>
	class TWeakBaseFunctorDelegateInstance;

	/* The lifetime context is held as a plain const pointer and is only used to ask the hook
	   whether the functor may run. */
	template <typename UserClass, typename Ret, typename... ParamTypes, typename FunctorType, typename... VarTypes>
	class TWeakBaseFunctorDelegateInstance<UserClass, Ret(ParamTypes...), FunctorType, VarTypes...> final
		: public TCommonDelegateInstanceState<Ret(ParamTypes...), VarTypes...>
	{
		using Super = TCommonDelegateInstanceState<Ret(ParamTypes...), VarTypes...>;

	public:
		template <typename InFunctorType, typename... InVarTypes>
		TWeakBaseFunctorDelegateInstance(const UserClass* InContext, InFunctorType&& InFunctor, InVarTypes&&... Vars)
			: Super(std::forward<InVarTypes>(Vars)...)
			, Context(InContext)
			, Functor(std::forward<InFunctorType>(InFunctor))
		{
			check(Context != nullptr);
		}

		Ret Execute(ParamTypes... Params) const override
		{
			/* Execute on a dead context fails this check instead of running the functor. */
			check(IsSafeToExecute());
			return InvokeWithPayload<Ret>(Functor, this->Payload, std::forward<ParamTypes>(Params)...);
		}

		bool ExecuteIfSafe(ParamTypes... Params) const override
		{
			if (!IsSafeToExecute())
			{
				return false;
			}
			InvokeWithPayload<void>(Functor, this->Payload, std::forward<ParamTypes>(Params)...);
			return true;
		}

		bool IsSafeToExecute() const override
		{
			/* The functor's own captures are not checked; only the context object's liveness
			   decides whether it runs. */
			return UE::Delegates::IsUObjectAlive(static_cast<const void*>(Context));
		}

		bool HasSameObject(const void* InUserObject) const override
		{
			return static_cast<const void*>(Context) == InUserObject;
		}

		IBaseDelegateInstance<Ret(ParamTypes...)>* Clone() const override
		{
			return new TWeakBaseFunctorDelegateInstance(*this);
		}

	private:
		/* This is not a weak reference: after the object dies the pointer dangles, and only the
		   hook's answer keeps it from being used. */
		const UserClass* Context;
		mutable FunctorType Functor;
	};

	/** The shared reference of an object that derives TSharedFromThis, typed as the object itself. */
	template <typename UserClass>
	auto SharedRefOf(UserClass* InUserObject)
	{
		/* A null object would fail here, before AsShared could dereference it. */
		check(InUserObject != nullptr);
		/* AsShared returns a reference typed as the TSharedFromThis base, so it is cast back to
		   UserClass to match the TSharedRef<UserClass, Mode> that the shared-pointer bindings'
		   constructors take. */
		return StaticCastSharedRef<UserClass>(InUserObject->AsShared());
	}
}
