/*
 * Defines a single-cast delegate, a multicast list of void delegates, and the macros that declare
 * named delegate and event types. TDelegate owns at most one binding instance through a
 * shared_ptr: the Create* factories build a concrete instance type from the private instance
 * templates, and each Bind* method assigns a freshly created delegate over the old one. Copying a
 * TDelegate copies through the instance's Clone, while moving hands over the pointer.
 * TMulticastDelegate keeps a vector of TDelegate and counts nested Broadcast calls. While that
 * count is non-zero, removals only empty a slot, and the outermost Broadcast then erases empty and
 * compactable slots.
 */
#pragma once

#include "CoreTypes.h"
#include "Delegates/DelegateInstancesImpl.h"
#include "Delegates/IDelegateInstance.h"
#include "Templates/SharedPointer.h"

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

// Only the function-type partial specialization below is defined, so naming TDelegate with
// anything other than a function signature gives an incomplete type.
template <typename DelegateSignature>
class TDelegate;

// Only the void(ParamTypes...) specialization is defined, so a multicast delegate with a non-void
// return type is an incomplete type.
template <typename DelegateSignature>
class TMulticastDelegate;

/**
 * A single-cast delegate. Shared-pointer and UObject bindings hold their object weakly: once it is gone the delegate
 * is no longer bound and ExecuteIfBound does nothing. Raw bindings have no such safety.
 */
template <typename Ret, typename... ParamTypes>
class TDelegate<Ret(ParamTypes...)>
{
	using FInstance = UE::Delegates::Private::IBaseDelegateInstance<Ret(ParamTypes...)>;

	// Member-function pointer type whose parameters are the delegate's own parameters followed by
	// the decayed payload types, and bConst selects a const method. For example,
	// TDelegate<void(int)> with a float payload needs a method taking (int, float).
	template <bool bConst, typename UserClass, typename... VarTypes>
	using TMethodPtr = typename UE::Delegates::Private::TMemFunPtrType<bConst, UserClass, Ret(ParamTypes..., std::decay_t<VarTypes>...)>::Type;

public:
	using RetValType = Ret;
	using TFuncType = Ret(ParamTypes...);

	// Leaves Instance empty, so the delegate starts unbound.
	TDelegate() = default;

	// Lets nullptr be assigned or passed where a delegate is expected, giving an unbound delegate.
	TDelegate(decltype(nullptr))
	{
	}

	// Takes ownership of the pointer returned by the source instance's Clone, so the copy holds
	// its own instance rather than sharing the source's. An unbound source gives an unbound copy.
	TDelegate(const TDelegate& Other)
		: Instance(Other.Instance ? std::shared_ptr<FInstance>(Other.Instance->Clone()) : nullptr)
	{
	}

	// Moves the shared_ptr, so Other is left unbound.
	TDelegate(TDelegate&& Other) = default;

	TDelegate& operator=(const TDelegate& Other)
	{
		// Skips cloning an instance only to replace it with its own clone.
		if (this != &Other)
		{
			// Reassigning Instance releases this delegate's old reference. An unbound Other makes
			// this delegate unbound too.
			Instance = Other.Instance ? std::shared_ptr<FInstance>(Other.Instance->Clone()) : nullptr;
		}
		return *this;
	}

	TDelegate& operator=(TDelegate&& Other) = default;

	// The functor and each payload value are stored decayed, and the payload values are appended
	// after the call arguments when the functor runs.
	template <typename FunctorType, typename... VarTypes>
	[[nodiscard]] static TDelegate CreateLambda(FunctorType&& InFunctor, VarTypes&&... Vars)
	{
		using FBound = UE::Delegates::Private::TBaseFunctorDelegateInstance<Ret(ParamTypes...), std::decay_t<FunctorType>, std::decay_t<VarTypes>...>;
		// Goes through the private constructor, which takes ownership of the new instance.
		return TDelegate(new FBound(std::forward<FunctorType>(InFunctor), std::forward<VarTypes>(Vars)...));
	}

	// type_identity_t keeps the function pointer out of template deduction, so VarTypes is deduced
	// from the payload alone. An overloaded function name, or a captureless lambda, is then
	// converted to the exact pointer type.
	template <typename... VarTypes>
	[[nodiscard]] static TDelegate CreateStatic(std::type_identity_t<Ret (*)(ParamTypes..., std::decay_t<VarTypes>...)> InFunc, VarTypes&&... Vars)
	{
		using FBound = UE::Delegates::Private::TBaseStaticDelegateInstance<Ret(ParamTypes...), std::decay_t<VarTypes>...>;
		return TDelegate(new FBound(InFunc, std::forward<VarTypes>(Vars)...));
	}

	// The requires clause keeps const UserClass out of this overload, so a pointer to const
	// reaches the const overload below and can bind only const methods.
	template <typename UserClass, typename... VarTypes>
		requires(!std::is_const_v<UserClass>)
	[[nodiscard]] static TDelegate CreateRaw(UserClass* InUserObject, TMethodPtr<false, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		using FBound = UE::Delegates::Private::TBaseRawMethodDelegateInstance<false, UserClass, Ret(ParamTypes...), std::decay_t<VarTypes>...>;
		return TDelegate(new FBound(InUserObject, InFunc, std::forward<VarTypes>(Vars)...));
	}

	// Accepts a pointer to const and a const member-function pointer.
	template <typename UserClass, typename... VarTypes>
	[[nodiscard]] static TDelegate CreateRaw(const UserClass* InUserObject, TMethodPtr<true, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		using FBound = UE::Delegates::Private::TBaseRawMethodDelegateInstance<true, UserClass, Ret(ParamTypes...), std::decay_t<VarTypes>...>;
		return TDelegate(new FBound(InUserObject, InFunc, std::forward<VarTypes>(Vars)...));
	}

	// Stores the shared reference in an SP instance, which the class comment describes as holding
	// the object weakly.
	template <typename UserClass, ESPMode Mode, typename... VarTypes>
		requires(!std::is_const_v<UserClass>)
	[[nodiscard]] static TDelegate CreateSP(const TSharedRef<UserClass, Mode>& InUserObjectRef, TMethodPtr<false, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		using FBound = UE::Delegates::Private::TBaseSPMethodDelegateInstance<false, UserClass, Mode, Ret(ParamTypes...), std::decay_t<VarTypes>...>;
		return TDelegate(new FBound(InUserObjectRef, InFunc, std::forward<VarTypes>(Vars)...));
	}

	// UserClass may come in const-qualified from the reference, so const is removed to form the
	// const method-pointer type of the plain class.
	template <typename UserClass, ESPMode Mode, typename... VarTypes>
	[[nodiscard]] static TDelegate CreateSP(const TSharedRef<UserClass, Mode>& InUserObjectRef, TMethodPtr<true, std::remove_const_t<UserClass>, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		using FBound = UE::Delegates::Private::TBaseSPMethodDelegateInstance<true, std::remove_const_t<UserClass>, Mode, Ret(ParamTypes...), std::decay_t<VarTypes>...>;
		return TDelegate(new FBound(InUserObjectRef, InFunc, std::forward<VarTypes>(Vars)...));
	}

	/** For an object that derives TSharedFromThis; a shared owner must already exist. */
	template <typename UserClass, typename... VarTypes>
		requires(!std::is_const_v<UserClass>)
	[[nodiscard]] static TDelegate CreateSP(UserClass* InUserObject, TMethodPtr<false, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		// Turns the raw pointer into a TSharedRef through SharedRefOf and reuses the reference
		// overload.
		return CreateSP(UE::Delegates::Private::SharedRefOf(InUserObject), InFunc, std::forward<VarTypes>(Vars)...);
	}

	template <typename UserClass, typename... VarTypes>
	[[nodiscard]] static TDelegate CreateSP(const UserClass* InUserObject, TMethodPtr<true, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		// Same conversion for a pointer to const, reaching the const-method overload above.
		return CreateSP(UE::Delegates::Private::SharedRefOf(InUserObject), InFunc, std::forward<VarTypes>(Vars)...);
	}

	// Ties a functor to a shared object instead of a member function, and the functor is stored
	// decayed with its payload.
	template <typename UserClass, ESPMode Mode, typename FunctorType, typename... VarTypes>
	[[nodiscard]] static TDelegate CreateSPLambda(const TSharedRef<UserClass, Mode>& InUserObjectRef, FunctorType&& InFunctor, VarTypes&&... Vars)
	{
		using FBound = UE::Delegates::Private::TBaseSPLambdaDelegateInstance<UserClass, Mode, Ret(ParamTypes...), std::decay_t<FunctorType>, std::decay_t<VarTypes>...>;
		return TDelegate(new FBound(InUserObjectRef, std::forward<FunctorType>(InFunctor), std::forward<VarTypes>(Vars)...));
	}

	template <typename UserClass, typename FunctorType, typename... VarTypes>
	[[nodiscard]] static TDelegate CreateSPLambda(const UserClass* InUserObject, FunctorType&& InFunctor, VarTypes&&... Vars)
	{
		// Converts the pointer with SharedRefOf, like CreateSP, and forwards to the reference
		// overload.
		return CreateSPLambda(UE::Delegates::Private::SharedRefOf(InUserObject), std::forward<FunctorType>(InFunctor), std::forward<VarTypes>(Vars)...);
	}

	// Binds a member function of an object reached through the UObject instance type, whose
	// liveness the class comment says is tracked weakly.
	template <typename UserClass, typename... VarTypes>
		requires(!std::is_const_v<UserClass>)
	[[nodiscard]] static TDelegate CreateUObject(UserClass* InUserObject, TMethodPtr<false, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		using FBound = UE::Delegates::Private::TBaseUObjectMethodDelegateInstance<false, UserClass, Ret(ParamTypes...), std::decay_t<VarTypes>...>;
		return TDelegate(new FBound(InUserObject, InFunc, std::forward<VarTypes>(Vars)...));
	}

	// Const counterpart: a pointer to const binds only const methods.
	template <typename UserClass, typename... VarTypes>
	[[nodiscard]] static TDelegate CreateUObject(const UserClass* InUserObject, TMethodPtr<true, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		using FBound = UE::Delegates::Private::TBaseUObjectMethodDelegateInstance<true, UserClass, Ret(ParamTypes...), std::decay_t<VarTypes>...>;
		return TDelegate(new FBound(InUserObject, InFunc, std::forward<VarTypes>(Vars)...));
	}

	// Removes const from UserClass, so one template serves both const and non-const object
	// pointers.
	template <typename UserClass, typename FunctorType, typename... VarTypes>
	[[nodiscard]] static TDelegate CreateWeakLambda(UserClass* InUserObject, FunctorType&& InFunctor, VarTypes&&... Vars)
	{
		using FBound = UE::Delegates::Private::TWeakBaseFunctorDelegateInstance<std::remove_const_t<UserClass>, Ret(ParamTypes...), std::decay_t<FunctorType>, std::decay_t<VarTypes>...>;
		return TDelegate(new FBound(InUserObject, std::forward<FunctorType>(InFunctor), std::forward<VarTypes>(Vars)...));
	}

	// Each Bind* method builds a fresh delegate with the matching Create* and move-assigns it over
	// this one, so any earlier binding is dropped.
	template <typename FunctorType, typename... VarTypes>
	void BindLambda(FunctorType&& InFunctor, VarTypes&&... Vars)
	{
		*this = CreateLambda(std::forward<FunctorType>(InFunctor), std::forward<VarTypes>(Vars)...);
	}

	// The function pointer is non-deduced here for the same reason as in CreateStatic.
	template <typename... VarTypes>
	void BindStatic(std::type_identity_t<Ret (*)(ParamTypes..., std::decay_t<VarTypes>...)> InFunc, VarTypes&&... Vars)
	{
		*this = CreateStatic(InFunc, std::forward<VarTypes>(Vars)...);
	}

	template <typename UserClass, typename... VarTypes>
		requires(!std::is_const_v<UserClass>)
	void BindRaw(UserClass* InUserObject, TMethodPtr<false, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		*this = CreateRaw(InUserObject, InFunc, std::forward<VarTypes>(Vars)...);
	}

	template <typename UserClass, typename... VarTypes>
	void BindRaw(const UserClass* InUserObject, TMethodPtr<true, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		*this = CreateRaw(InUserObject, InFunc, std::forward<VarTypes>(Vars)...);
	}

	template <typename UserClass, ESPMode Mode, typename... VarTypes>
		requires(!std::is_const_v<UserClass>)
	void BindSP(const TSharedRef<UserClass, Mode>& InUserObjectRef, TMethodPtr<false, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		*this = CreateSP(InUserObjectRef, InFunc, std::forward<VarTypes>(Vars)...);
	}

	template <typename UserClass, ESPMode Mode, typename... VarTypes>
	void BindSP(const TSharedRef<UserClass, Mode>& InUserObjectRef, TMethodPtr<true, std::remove_const_t<UserClass>, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		*this = CreateSP(InUserObjectRef, InFunc, std::forward<VarTypes>(Vars)...);
	}

	// Goes through the raw-pointer CreateSP, so the same need for an existing shared owner
	// applies.
	template <typename UserClass, typename... VarTypes>
		requires(!std::is_const_v<UserClass>)
	void BindSP(UserClass* InUserObject, TMethodPtr<false, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		*this = CreateSP(InUserObject, InFunc, std::forward<VarTypes>(Vars)...);
	}

	template <typename UserClass, typename... VarTypes>
	void BindSP(const UserClass* InUserObject, TMethodPtr<true, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		*this = CreateSP(InUserObject, InFunc, std::forward<VarTypes>(Vars)...);
	}

	template <typename UserClass, ESPMode Mode, typename FunctorType, typename... VarTypes>
	void BindSPLambda(const TSharedRef<UserClass, Mode>& InUserObjectRef, FunctorType&& InFunctor, VarTypes&&... Vars)
	{
		*this = CreateSPLambda(InUserObjectRef, std::forward<FunctorType>(InFunctor), std::forward<VarTypes>(Vars)...);
	}

	template <typename UserClass, typename FunctorType, typename... VarTypes>
	void BindSPLambda(const UserClass* InUserObject, FunctorType&& InFunctor, VarTypes&&... Vars)
	{
		*this = CreateSPLambda(InUserObject, std::forward<FunctorType>(InFunctor), std::forward<VarTypes>(Vars)...);
	}

	template <typename UserClass, typename... VarTypes>
		requires(!std::is_const_v<UserClass>)
	void BindUObject(UserClass* InUserObject, TMethodPtr<false, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		*this = CreateUObject(InUserObject, InFunc, std::forward<VarTypes>(Vars)...);
	}

	template <typename UserClass, typename... VarTypes>
	void BindUObject(const UserClass* InUserObject, TMethodPtr<true, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		*this = CreateUObject(InUserObject, InFunc, std::forward<VarTypes>(Vars)...);
	}

	// UserClass is not stripped of const here, but CreateWeakLambda strips it.
	template <typename UserClass, typename FunctorType, typename... VarTypes>
	void BindWeakLambda(UserClass* InUserObject, FunctorType&& InFunctor, VarTypes&&... Vars)
	{
		*this = CreateWeakLambda(InUserObject, std::forward<FunctorType>(InFunctor), std::forward<VarTypes>(Vars)...);
	}

	void Unbind()
	{
		// Drops only this delegate's reference. An Execute or Broadcast already running holds its
		// own copy, so the instance lives until that call returns.
		Instance.reset();
	}

	/** False when unbound and when the bound object has died. */
	[[nodiscard]] bool IsBound() const
	{
		// Liveness is decided by the instance's IsSafeToExecute, so a bound delegate can still
		// report false.
		return Instance && Instance->IsSafeToExecute();
	}

	[[nodiscard]] bool IsBoundToObject(const void* InUserObject) const
	{
		// A null object never matches, so asking about nullptr is always false.
		return InUserObject != nullptr && Instance && Instance->HasSameObject(InUserObject);
	}

	[[nodiscard]] FDelegateHandle GetHandle() const
	{
		// An unbound delegate yields a default handle, which Add also returns for an unbound
		// delegate.
		return Instance ? Instance->GetHandle() : FDelegateHandle();
	}

	/** Calling an unbound delegate is a fatal error. */
	Ret Execute(ParamTypes... Params) const
	{
		// The local reference keeps the binding alive if the callee rebinds or unbinds this delegate.
		const std::shared_ptr<FInstance> Running = Instance;
		// Only the presence of a binding is checked. Whether its object still lives is not, and
		// callers wanting that test use IsBound or ExecuteIfBound.
		check(Running != nullptr);
		// Forwarding by ParamTypes moves by-value arguments into the instance and passes reference
		// arguments through unchanged.
		return Running->Execute(std::forward<ParamTypes>(Params)...);
	}

	/** Runs the binding when it is bound and its object lives; true when it ran. */
	bool ExecuteIfBound(ParamTypes... Params) const
		requires std::is_void_v<Ret>
	{
		const std::shared_ptr<FInstance> Running = Instance;
		return Running != nullptr && Running->ExecuteIfSafe(std::forward<ParamTypes>(Params)...);
	}

private:
	// Lets the multicast list read Instance and FInstance directly, checking for an empty slot
	// without the liveness test that IsBound adds.
	template <typename> friend class TMulticastDelegate;

	// The only way to get a bound delegate. It takes ownership of a newly allocated instance from
	// the Create* factories.
	explicit TDelegate(FInstance* InInstance)
		: Instance(InInstance)
	{
	}

	// Empty means unbound. A non-empty pointer may still refer to a binding whose object has died.
	std::shared_ptr<FInstance> Instance;
};

/**
 * A list of void delegates. Listeners may add or remove bindings (their own included) during Broadcast: one that is
 * removed is not called afterwards, one that is added is first called by the next Broadcast. Bindings whose object
 * died are skipped and dropped. Call order is not part of the contract.
 */
template <typename... ParamTypes>
class TMulticastDelegate<void(ParamTypes...)>
{
	// Same method-pointer shape as in TDelegate, fixed to a void return.
	template <bool bConst, typename UserClass, typename... VarTypes>
	using TMethodPtr = typename UE::Delegates::Private::TMemFunPtrType<bConst, UserClass, void(ParamTypes..., std::decay_t<VarTypes>...)>::Type;

public:
	using FDelegate = TDelegate<void(ParamTypes...)>;

	// Starts with an empty list and a broadcast depth of zero.
	TMulticastDelegate() = default;

	// A copy takes the live bindings only; it is never itself in the middle of a broadcast.
	TMulticastDelegate(const TMulticastDelegate& Other)
	{
		// Skips slots emptied during a broadcast of Other, and each kept binding is copied through
		// TDelegate's cloning copy constructor. The new object's depth stays zero.
		CopyBindingsFrom(Other);
	}

	TMulticastDelegate& operator=(const TMulticastDelegate& Other)
	{
		// Without this check, Clear would empty the list before it was copied from itself.
		if (this != &Other)
		{
			// Clear goes through RemoveAt, so the old bindings are erased unless this object is in
			// the middle of its own Broadcast.
			Clear();
			CopyBindingsFrom(Other);
		}
		return *this;
	}

	FDelegateHandle Add(const FDelegate& InNewDelegate)
	{
		// Copies the delegate, cloning its instance, and hands the copy to the rvalue overload.
		return Add(FDelegate(InNewDelegate));
	}

	FDelegateHandle Add(FDelegate&& InNewDelegate)
	{
		// An unbound delegate is not stored, and the default handle returned never matches in
		// Remove.
		if (!InNewDelegate.Instance)
		{
			return FDelegateHandle();
		}
		// Prunes empty and compactable slots before appending, so a list that is never broadcast
		// does not keep growing with dead bindings. During a Broadcast this does nothing.
		CompactIfIdle();
		// The handle must be read before the move, which leaves InNewDelegate empty.
		const FDelegateHandle Handle = InNewDelegate.GetHandle();
		// New bindings go at the end, past the count Broadcast took, so one added mid-broadcast
		// first runs in the next Broadcast.
		InvocationList.push_back(std::move(InNewDelegate));
		return Handle;
	}

	// Every Add* helper builds through the matching FDelegate factory and then Add, so all of
	// Add's rules apply to them.
	template <typename FunctorType, typename... VarTypes>
	FDelegateHandle AddLambda(FunctorType&& InFunctor, VarTypes&&... Vars)
	{
		return Add(FDelegate::CreateLambda(std::forward<FunctorType>(InFunctor), std::forward<VarTypes>(Vars)...));
	}

	template <typename... VarTypes>
	FDelegateHandle AddStatic(std::type_identity_t<void (*)(ParamTypes..., std::decay_t<VarTypes>...)> InFunc, VarTypes&&... Vars)
	{
		return Add(FDelegate::CreateStatic(InFunc, std::forward<VarTypes>(Vars)...));
	}

	template <typename UserClass, typename... VarTypes>
		requires(!std::is_const_v<UserClass>)
	FDelegateHandle AddRaw(UserClass* InUserObject, TMethodPtr<false, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		return Add(FDelegate::CreateRaw(InUserObject, InFunc, std::forward<VarTypes>(Vars)...));
	}

	template <typename UserClass, typename... VarTypes>
	FDelegateHandle AddRaw(const UserClass* InUserObject, TMethodPtr<true, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		return Add(FDelegate::CreateRaw(InUserObject, InFunc, std::forward<VarTypes>(Vars)...));
	}

	template <typename UserClass, ESPMode Mode, typename... VarTypes>
		requires(!std::is_const_v<UserClass>)
	FDelegateHandle AddSP(const TSharedRef<UserClass, Mode>& InUserObjectRef, TMethodPtr<false, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		return Add(FDelegate::CreateSP(InUserObjectRef, InFunc, std::forward<VarTypes>(Vars)...));
	}

	template <typename UserClass, ESPMode Mode, typename... VarTypes>
	FDelegateHandle AddSP(const TSharedRef<UserClass, Mode>& InUserObjectRef, TMethodPtr<true, std::remove_const_t<UserClass>, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		return Add(FDelegate::CreateSP(InUserObjectRef, InFunc, std::forward<VarTypes>(Vars)...));
	}

	template <typename UserClass, typename... VarTypes>
		requires(!std::is_const_v<UserClass>)
	FDelegateHandle AddSP(UserClass* InUserObject, TMethodPtr<false, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		return Add(FDelegate::CreateSP(InUserObject, InFunc, std::forward<VarTypes>(Vars)...));
	}

	template <typename UserClass, typename... VarTypes>
	FDelegateHandle AddSP(const UserClass* InUserObject, TMethodPtr<true, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		return Add(FDelegate::CreateSP(InUserObject, InFunc, std::forward<VarTypes>(Vars)...));
	}

	template <typename UserClass, ESPMode Mode, typename FunctorType, typename... VarTypes>
	FDelegateHandle AddSPLambda(const TSharedRef<UserClass, Mode>& InUserObjectRef, FunctorType&& InFunctor, VarTypes&&... Vars)
	{
		return Add(FDelegate::CreateSPLambda(InUserObjectRef, std::forward<FunctorType>(InFunctor), std::forward<VarTypes>(Vars)...));
	}

	template <typename UserClass, typename FunctorType, typename... VarTypes>
	FDelegateHandle AddSPLambda(const UserClass* InUserObject, FunctorType&& InFunctor, VarTypes&&... Vars)
	{
		return Add(FDelegate::CreateSPLambda(InUserObject, std::forward<FunctorType>(InFunctor), std::forward<VarTypes>(Vars)...));
	}

	template <typename UserClass, typename... VarTypes>
		requires(!std::is_const_v<UserClass>)
	FDelegateHandle AddUObject(UserClass* InUserObject, TMethodPtr<false, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		return Add(FDelegate::CreateUObject(InUserObject, InFunc, std::forward<VarTypes>(Vars)...));
	}

	template <typename UserClass, typename... VarTypes>
	FDelegateHandle AddUObject(const UserClass* InUserObject, TMethodPtr<true, UserClass, VarTypes...> InFunc, VarTypes&&... Vars)
	{
		return Add(FDelegate::CreateUObject(InUserObject, InFunc, std::forward<VarTypes>(Vars)...));
	}

	template <typename UserClass, typename FunctorType, typename... VarTypes>
	FDelegateHandle AddWeakLambda(UserClass* InUserObject, FunctorType&& InFunctor, VarTypes&&... Vars)
	{
		return Add(FDelegate::CreateWeakLambda(InUserObject, std::forward<FunctorType>(InFunctor), std::forward<VarTypes>(Vars)...));
	}

	/** True when a binding with this handle was removed. */
	bool Remove(FDelegateHandle Handle)
	{
		// An invalid handle matches nothing, so the list is not searched.
		if (!Handle.IsValid())
		{
			return false;
		}
		// A linear scan that stops at the first binding with an equal handle.
		for (SIZE_T Index = 0; Index < InvocationList.size(); ++Index)
		{
			FDelegate& Delegate = InvocationList[Index];
			// Empty slots, left by removals during a broadcast, are skipped.
			if (Delegate.Instance && Delegate.Instance->GetHandle() == Handle)
			{
				// RemoveAt either erases the slot or, inside a broadcast, only unbinds it.
				RemoveAt(Index);
				return true;
			}
		}
		return false;
	}

	/** Removes every binding to this object; returns how many there were. */
	int32 RemoveAll(const void* InUserObject)
	{
		int32 Removed = 0;
		// Walks backwards so erasing at Index does not shift entries still to be visited. With 3
		// entries it visits indices 2, 1 and 0, then the test 0-- > 0 fails. An empty list is
		// never entered.
		for (SIZE_T Index = InvocationList.size(); Index-- > 0;)
		{
			// TDelegate::IsBoundToObject rejects null, so RemoveAll(nullptr) returns 0.
			if (InvocationList[Index].IsBoundToObject(InUserObject))
			{
				RemoveAt(Index);
				// Also counts slots that are only unbound because a broadcast is running.
				++Removed;
			}
		}
		return Removed;
	}

	void Clear()
	{
		// Same backwards walk through RemoveAt, so during a Broadcast every slot is emptied but
		// the vector keeps its size until compaction.
		for (SIZE_T Index = InvocationList.size(); Index-- > 0;)
		{
			RemoveAt(Index);
		}
	}

	[[nodiscard]] bool IsBound() const
	{
		// True when at least one binding is present and its object lives. Empty slots and dead
		// objects do not count.
		for (const FDelegate& Delegate : InvocationList)
		{
			if (Delegate.IsBound())
			{
				return true;
			}
		}
		return false;
	}

	[[nodiscard]] bool IsBoundToObject(const void* InUserObject) const
	{
		for (const FDelegate& Delegate : InvocationList)
		{
			if (Delegate.IsBoundToObject(InUserObject))
			{
				return true;
			}
		}
		return false;
	}

	void Broadcast(ParamTypes... Params) const
	{
		// Nested Broadcast calls from inside a listener raise the depth further, and RemoveAt and
		// CompactIfIdle read it to avoid erasing while any loop runs.
		++BroadcastDepth;
		// Listeners added from here on wait for the next Broadcast.
		const SIZE_T Count = InvocationList.size();
		for (SIZE_T Index = 0; Index < Count; ++Index)
		{
			// The list may grow (and move) under a listener, and a listener may remove itself: call through a copy of
			// the binding's reference.
			const std::shared_ptr<typename FDelegate::FInstance> Running = InvocationList[Index].Instance;
			// Slots emptied earlier in this or an enclosing broadcast are skipped.
			if (Running)
			{
				// Arguments are passed as lvalues rather than forwarded, so a later listener never
				// sees a value that an earlier one moved from.
				Running->ExecuteIfSafe(Params...);
			}
		}
		// Decrementing before compacting means only the outermost Broadcast, back at depth zero,
		// erases anything.
		--BroadcastDepth;
		// Erases the slots emptied during the broadcast and any binding the instance reports as
		// compactable.
		CompactIfIdle();
	}

private:
	// Appends to the current list rather than replacing it, which is why operator= calls Clear
	// first.
	void CopyBindingsFrom(const TMulticastDelegate& Other)
	{
		for (const FDelegate& Delegate : Other.InvocationList)
		{
			if (Delegate.Instance)
			{
				InvocationList.push_back(Delegate);
			}
		}
	}

	// The choice between erasing and emptying depends only on BroadcastDepth, so the same call is
	// correct inside and outside a Broadcast.
	void RemoveAt(SIZE_T Index)
	{
		// During a broadcast the slot is only emptied, so the running loop's indices stay right.
		if (BroadcastDepth > 0)
		{
			InvocationList[Index].Unbind();
			return;
		}
		// Outside a broadcast the entry is erased and later entries shift down by one.
		InvocationList.erase(InvocationList.begin() + static_cast<std::ptrdiff_t>(Index));
	}

	// Const so that the const Broadcast can call it, which is why InvocationList is mutable.
	void CompactIfIdle() const
	{
		if (BroadcastDepth > 0)
		{
			return;
		}
		std::erase_if(InvocationList, [](const FDelegate& Delegate)
		{
			// Keeps a slot only when it has an instance that does not report itself compactable.
			return !Delegate.Instance || Delegate.Instance->IsCompactable();
		});
	}

	// Mutable so that const Broadcast can compact it, and it may hold empty slots only until the
	// next idle compaction.
	mutable std::vector<FDelegate> InvocationList;
	// Count of Broadcast calls currently on the stack for this object. Zero means the list may be
	// erased from.
	mutable int32 BroadcastDepth = 0;
};

// With no arguments after ReturnType, the signature becomes ReturnType(), a delegate with no
// parameters.
#define FUNC_DECLARE_DELEGATE(DelegateName, ReturnType, ...) typedef TDelegate<ReturnType(__VA_ARGS__)> DelegateName;
// Only void ReturnType yields a complete type, because of the single multicast specialization.
#define FUNC_DECLARE_MULTICAST_DELEGATE(MulticastDelegateName, ReturnType, ...) typedef TMulticastDelegate<ReturnType(__VA_ARGS__)> MulticastDelegateName;
// Declares a distinct class derived from the multicast delegate, with OwningType named as a
// friend. The void-only limit of the multicast specialization applies here too.
#define FUNC_DECLARE_EVENT(OwningType, EventName, ReturnType, ...) \
	class EventName : public TMulticastDelegate<ReturnType(__VA_ARGS__)> \
	{ \
		friend class OwningType; \
	};

// The DECLARE_DELEGATE family fixes a void return, and passes the listed parameter types in order.
#define DECLARE_DELEGATE(DelegateName) FUNC_DECLARE_DELEGATE(DelegateName, void)
#define DECLARE_DELEGATE_OneParam(DelegateName, Param1Type) FUNC_DECLARE_DELEGATE(DelegateName, void, Param1Type)
#define DECLARE_DELEGATE_TwoParams(DelegateName, Param1Type, Param2Type) FUNC_DECLARE_DELEGATE(DelegateName, void, Param1Type, Param2Type)
#define DECLARE_DELEGATE_ThreeParams(DelegateName, Param1Type, Param2Type, Param3Type) FUNC_DECLARE_DELEGATE(DelegateName, void, Param1Type, Param2Type, Param3Type)
#define DECLARE_DELEGATE_FourParams(DelegateName, Param1Type, Param2Type, Param3Type, Param4Type) FUNC_DECLARE_DELEGATE(DelegateName, void, Param1Type, Param2Type, Param3Type, Param4Type)
#define DECLARE_DELEGATE_FiveParams(DelegateName, Param1Type, Param2Type, Param3Type, Param4Type, Param5Type) FUNC_DECLARE_DELEGATE(DelegateName, void, Param1Type, Param2Type, Param3Type, Param4Type, Param5Type)
#define DECLARE_DELEGATE_SixParams(DelegateName, Param1Type, Param2Type, Param3Type, Param4Type, Param5Type, Param6Type) FUNC_DECLARE_DELEGATE(DelegateName, void, Param1Type, Param2Type, Param3Type, Param4Type, Param5Type, Param6Type)
#define DECLARE_DELEGATE_SevenParams(DelegateName, Param1Type, Param2Type, Param3Type, Param4Type, Param5Type, Param6Type, Param7Type) FUNC_DECLARE_DELEGATE(DelegateName, void, Param1Type, Param2Type, Param3Type, Param4Type, Param5Type, Param6Type, Param7Type)
#define DECLARE_DELEGATE_EightParams(DelegateName, Param1Type, Param2Type, Param3Type, Param4Type, Param5Type, Param6Type, Param7Type, Param8Type) FUNC_DECLARE_DELEGATE(DelegateName, void, Param1Type, Param2Type, Param3Type, Param4Type, Param5Type, Param6Type, Param7Type, Param8Type)
#define DECLARE_DELEGATE_NineParams(DelegateName, Param1Type, Param2Type, Param3Type, Param4Type, Param5Type, Param6Type, Param7Type, Param8Type, Param9Type) FUNC_DECLARE_DELEGATE(DelegateName, void, Param1Type, Param2Type, Param3Type, Param4Type, Param5Type, Param6Type, Param7Type, Param8Type, Param9Type)

// Unlike the void family, the return type comes before the delegate name in these macros.
#define DECLARE_DELEGATE_RetVal(ReturnValueType, DelegateName) FUNC_DECLARE_DELEGATE(DelegateName, ReturnValueType)
#define DECLARE_DELEGATE_RetVal_OneParam(ReturnValueType, DelegateName, Param1Type) FUNC_DECLARE_DELEGATE(DelegateName, ReturnValueType, Param1Type)
#define DECLARE_DELEGATE_RetVal_TwoParams(ReturnValueType, DelegateName, Param1Type, Param2Type) FUNC_DECLARE_DELEGATE(DelegateName, ReturnValueType, Param1Type, Param2Type)
#define DECLARE_DELEGATE_RetVal_ThreeParams(ReturnValueType, DelegateName, Param1Type, Param2Type, Param3Type) FUNC_DECLARE_DELEGATE(DelegateName, ReturnValueType, Param1Type, Param2Type, Param3Type)
#define DECLARE_DELEGATE_RetVal_FourParams(ReturnValueType, DelegateName, Param1Type, Param2Type, Param3Type, Param4Type) FUNC_DECLARE_DELEGATE(DelegateName, ReturnValueType, Param1Type, Param2Type, Param3Type, Param4Type)
#define DECLARE_DELEGATE_RetVal_FiveParams(ReturnValueType, DelegateName, Param1Type, Param2Type, Param3Type, Param4Type, Param5Type) FUNC_DECLARE_DELEGATE(DelegateName, ReturnValueType, Param1Type, Param2Type, Param3Type, Param4Type, Param5Type)
#define DECLARE_DELEGATE_RetVal_SixParams(ReturnValueType, DelegateName, Param1Type, Param2Type, Param3Type, Param4Type, Param5Type, Param6Type) FUNC_DECLARE_DELEGATE(DelegateName, ReturnValueType, Param1Type, Param2Type, Param3Type, Param4Type, Param5Type, Param6Type)
#define DECLARE_DELEGATE_RetVal_SevenParams(ReturnValueType, DelegateName, Param1Type, Param2Type, Param3Type, Param4Type, Param5Type, Param6Type, Param7Type) FUNC_DECLARE_DELEGATE(DelegateName, ReturnValueType, Param1Type, Param2Type, Param3Type, Param4Type, Param5Type, Param6Type, Param7Type)
#define DECLARE_DELEGATE_RetVal_EightParams(ReturnValueType, DelegateName, Param1Type, Param2Type, Param3Type, Param4Type, Param5Type, Param6Type, Param7Type, Param8Type) FUNC_DECLARE_DELEGATE(DelegateName, ReturnValueType, Param1Type, Param2Type, Param3Type, Param4Type, Param5Type, Param6Type, Param7Type, Param8Type)
#define DECLARE_DELEGATE_RetVal_NineParams(ReturnValueType, DelegateName, Param1Type, Param2Type, Param3Type, Param4Type, Param5Type, Param6Type, Param7Type, Param8Type, Param9Type) FUNC_DECLARE_DELEGATE(DelegateName, ReturnValueType, Param1Type, Param2Type, Param3Type, Param4Type, Param5Type, Param6Type, Param7Type, Param8Type, Param9Type)

// Multicast declarations are void-only to match the single TMulticastDelegate specialization.
#define DECLARE_MULTICAST_DELEGATE(DelegateName) FUNC_DECLARE_MULTICAST_DELEGATE(DelegateName, void)
#define DECLARE_MULTICAST_DELEGATE_OneParam(DelegateName, Param1Type) FUNC_DECLARE_MULTICAST_DELEGATE(DelegateName, void, Param1Type)
#define DECLARE_MULTICAST_DELEGATE_TwoParams(DelegateName, Param1Type, Param2Type) FUNC_DECLARE_MULTICAST_DELEGATE(DelegateName, void, Param1Type, Param2Type)
#define DECLARE_MULTICAST_DELEGATE_ThreeParams(DelegateName, Param1Type, Param2Type, Param3Type) FUNC_DECLARE_MULTICAST_DELEGATE(DelegateName, void, Param1Type, Param2Type, Param3Type)
#define DECLARE_MULTICAST_DELEGATE_FourParams(DelegateName, Param1Type, Param2Type, Param3Type, Param4Type) FUNC_DECLARE_MULTICAST_DELEGATE(DelegateName, void, Param1Type, Param2Type, Param3Type, Param4Type)
#define DECLARE_MULTICAST_DELEGATE_FiveParams(DelegateName, Param1Type, Param2Type, Param3Type, Param4Type, Param5Type) FUNC_DECLARE_MULTICAST_DELEGATE(DelegateName, void, Param1Type, Param2Type, Param3Type, Param4Type, Param5Type)
#define DECLARE_MULTICAST_DELEGATE_SixParams(DelegateName, Param1Type, Param2Type, Param3Type, Param4Type, Param5Type, Param6Type) FUNC_DECLARE_MULTICAST_DELEGATE(DelegateName, void, Param1Type, Param2Type, Param3Type, Param4Type, Param5Type, Param6Type)
#define DECLARE_MULTICAST_DELEGATE_SevenParams(DelegateName, Param1Type, Param2Type, Param3Type, Param4Type, Param5Type, Param6Type, Param7Type) FUNC_DECLARE_MULTICAST_DELEGATE(DelegateName, void, Param1Type, Param2Type, Param3Type, Param4Type, Param5Type, Param6Type, Param7Type)
#define DECLARE_MULTICAST_DELEGATE_EightParams(DelegateName, Param1Type, Param2Type, Param3Type, Param4Type, Param5Type, Param6Type, Param7Type, Param8Type) FUNC_DECLARE_MULTICAST_DELEGATE(DelegateName, void, Param1Type, Param2Type, Param3Type, Param4Type, Param5Type, Param6Type, Param7Type, Param8Type)
#define DECLARE_MULTICAST_DELEGATE_NineParams(DelegateName, Param1Type, Param2Type, Param3Type, Param4Type, Param5Type, Param6Type, Param7Type, Param8Type, Param9Type) FUNC_DECLARE_MULTICAST_DELEGATE(DelegateName, void, Param1Type, Param2Type, Param3Type, Param4Type, Param5Type, Param6Type, Param7Type, Param8Type, Param9Type)

// The owning type comes first, then the event name, then the parameter types.
#define DECLARE_EVENT(OwningType, EventName) FUNC_DECLARE_EVENT(OwningType, EventName, void)
#define DECLARE_EVENT_OneParam(OwningType, EventName, Param1Type) FUNC_DECLARE_EVENT(OwningType, EventName, void, Param1Type)
#define DECLARE_EVENT_TwoParams(OwningType, EventName, Param1Type, Param2Type) FUNC_DECLARE_EVENT(OwningType, EventName, void, Param1Type, Param2Type)
#define DECLARE_EVENT_ThreeParams(OwningType, EventName, Param1Type, Param2Type, Param3Type) FUNC_DECLARE_EVENT(OwningType, EventName, void, Param1Type, Param2Type, Param3Type)
#define DECLARE_EVENT_FourParams(OwningType, EventName, Param1Type, Param2Type, Param3Type, Param4Type) FUNC_DECLARE_EVENT(OwningType, EventName, void, Param1Type, Param2Type, Param3Type, Param4Type)

// A single-cast and a multicast delegate that both take no arguments and return nothing.
DECLARE_DELEGATE(FSimpleDelegate)
DECLARE_MULTICAST_DELEGATE(FSimpleMulticastDelegate)
