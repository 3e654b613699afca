/*
 * Implements TSharedRef, TSharedPtr and TWeakPtr over a shared FReferenceControllerBase, with
 * casts, comparisons, hashes and TSharedFromThis support. Owners get a control block from
 * NewControllerFor, which pairs an existing pointer with a deleter, or from MakeShared, which
 * builds the object inside a TIntrusiveReferenceController. Each strong owner adds and releases a
 * shared reference, each TWeakPtr a weak one, and Pin turns a weak one back into a strong one only
 * while the shared count is above zero. When a pointer takes a raw object, EnableSharedFromThis
 * records a weak self-reference in any TSharedFromThis base so AsShared can work.
 */
#pragma once

#include "CoreTypes.h"
#include "Templates/SharedPointerFwd.h"
#include "Templates/TypeHash.h"

#include <atomic>
#include <new>
#include <type_traits>
#include <utility>

// Reference-counted ownership as the engine has it: one control block per object with atomic strong and weak
// counts. The object dies with the last strong reference; the block with the last weak one.

namespace SharedPointerInternals
{
	class FReferenceControllerBase
	{
	public:
		FReferenceControllerBase() = default;
		FReferenceControllerBase(const FReferenceControllerBase&) = delete;
		FReferenceControllerBase& operator=(const FReferenceControllerBase&) = delete;
		virtual ~FReferenceControllerBase() = default;

		virtual void DestroyObject() = 0;

		int32 GetSharedReferenceCount() const
		{
			return SharedReferenceCount.load(std::memory_order_acquire);
		}

		void AddSharedReference()
		{
			// Relaxed is enough here: every caller already holds a strong reference, so the count
			// cannot reach zero meanwhile.
			SharedReferenceCount.fetch_add(1, std::memory_order_relaxed);
		}

		/** Adds a strong reference unless the object is already gone (what Pin needs). */
		bool ConditionallyAddSharedReference()
		{
			int32 Count = SharedReferenceCount.load(std::memory_order_relaxed);
			// Never raises the count from zero: compare_exchange_weak reloads Count on each
			// failure, spurious ones included, and the loop stops as soon as it sees zero. If
			// another thread drops the last strong reference between load and exchange, the
			// exchange fails, the loop sees 0 and returns false.
			while (Count > 0)
			{
				if (SharedReferenceCount.compare_exchange_weak(Count, Count + 1, std::memory_order_acquire, std::memory_order_relaxed))
				{
					return true;
				}
			}
			return false;
		}

		void ReleaseSharedReference()
		{
			// The thread that takes the count from 1 to 0 destroys the object, then drops the one
			// weak reference all strong owners share. Example: one TSharedPtr and one TWeakPtr
			// give strong 1, weak 2; releasing the TSharedPtr destroys the object and leaves weak
			// 1; releasing the TWeakPtr then deletes the block.
			if (SharedReferenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
			{
				DestroyObject();
				ReleaseWeakReference();
			}
		}

		void AddWeakReference()
		{
			WeakReferenceCount.fetch_add(1, std::memory_order_relaxed);
		}

		void ReleaseWeakReference()
		{
			// The block deletes itself once no strong or weak owner remains; no pointer may touch
			// its Controller after that.
			if (WeakReferenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
			{
				delete this;
			}
		}

	private:
		// Starts at 1 because the block is made for its first owner, which adopts that reference
		// rather than adding one.
		std::atomic<int32> SharedReferenceCount{1};
		// All strong references together hold one weak reference, so the block survives the object's destructor.
		std::atomic<int32> WeakReferenceCount{1};
	};

	template <typename ObjectType>
	struct TDefaultDeleter
	{
		void operator()(ObjectType* Object) const
		{
			delete Object;
		}
	};

	template <typename ObjectType, typename DeleterType>
	class TReferenceControllerWithDeleter final : public FReferenceControllerBase
	{
	public:
		template <typename InDeleterType>
		TReferenceControllerWithDeleter(ObjectType* InObject, InDeleterType&& InDeleter)
			: Object(InObject)
			, Deleter(std::forward<InDeleterType>(InDeleter))
		{
		}

		void DestroyObject() override
		{
			// Runs the deleter the owner supplied, by default TDefaultDeleter, which calls delete;
			// the block itself lives on while weak pointers remain.
			Deleter(Object);
		}

	private:
		ObjectType* Object;
		DeleterType Deleter;
	};

	/** MakeShared's block: the object lives inside it, so one allocation serves both. */
	template <typename ObjectType>
	class TIntrusiveReferenceController final : public FReferenceControllerBase
	{
	public:
		template <typename... ArgTypes>
		explicit TIntrusiveReferenceController(ArgTypes&&... Args)
		{
			::new (static_cast<void*>(Storage)) ObjectType(std::forward<ArgTypes>(Args)...);
		}

		ObjectType* GetObjectPtr()
		{
			// launder is needed because the object was created by placement new inside raw
			// Storage, and the reinterpret_cast alone does not yield a usable pointer to it.
			return std::launder(reinterpret_cast<ObjectType*>(Storage));
		}

		void DestroyObject() override
		{
			// Only the destructor runs; Storage's memory goes with the block when the last weak
			// reference is released, so weak pointers keep the whole allocation alive.
			GetObjectPtr()->~ObjectType();
		}

	private:
		alignas(ObjectType) unsigned char Storage[sizeof(ObjectType)];
	};

	template <typename ObjectType, typename DeleterType>
	FReferenceControllerBase* NewControllerFor(ObjectType* Object, DeleterType&& Deleter)
	{
		// A null object gets no block, so a TSharedPtr built from null stays empty with a null
		// Controller and the deleter is never called.
		if (Object == nullptr)
		{
			return nullptr;
		}
		return new TReferenceControllerWithDeleter<ObjectType, std::decay_t<DeleterType>>(Object, std::forward<DeleterType>(Deleter));
	}

	/** What MakeShareable returns: converts to a TSharedPtr or TSharedRef, even where the constructor is private. */
	template <typename ObjectType>
	struct TRawPtrProxy
	{
		explicit TRawPtrProxy(ObjectType* InObject)
			: Object(InObject)
		{
		}

		ObjectType* Object;
	};

	template <typename ObjectType, typename DeleterType>
	struct TRawPtrProxyWithDeleter
	{
		template <typename InDeleterType>
		TRawPtrProxyWithDeleter(ObjectType* InObject, InDeleterType&& InDeleter)
			: Object(InObject)
			, Deleter(std::forward<InDeleterType>(InDeleter))
		{
		}

		ObjectType* Object;
		DeleterType Deleter;
	};

	/** Marks constructors that take over a reference the caller already counted. */
	enum class EAdoptReference
	{
		Adopt
	};

	template <ESPMode Mode, typename ObjectType, typename OtherType>
	void EnableSharedFromThis(FReferenceControllerBase* Controller, const ObjectType* Object, const TSharedFromThis<OtherType, Mode>* Shareable);

	// Chosen when the object has no TSharedFromThis base: overload resolution prefers the typed
	// pointer overload, and this variadic one is the fallback that does nothing.
	template <ESPMode Mode>
	inline void EnableSharedFromThis(FReferenceControllerBase*, ...)
	{
	}
}

template <class ObjectType, ESPMode Mode>
class TSharedRef
{
public:
	using ElementType = ObjectType;
	static constexpr ESPMode SPMode = Mode;

	template <typename OtherType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	explicit TSharedRef(OtherType* InObject)
		: Object(InObject)
		, Controller(SharedPointerInternals::NewControllerFor(InObject, SharedPointerInternals::TDefaultDeleter<OtherType>()))
	{
		// A null object would leave Controller null, which the TSharedRef methods dereference
		// without testing; this check rejects it.
		check(InObject != nullptr);
		// The object is passed twice: once as the pointer to record and once so overload
		// resolution can find a TSharedFromThis base.
		SharedPointerInternals::EnableSharedFromThis<Mode>(Controller, InObject, InObject);
	}

	template <typename OtherType, typename DeleterType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	TSharedRef(OtherType* InObject, DeleterType&& InDeleter)
		: Object(InObject)
		, Controller(SharedPointerInternals::NewControllerFor(InObject, std::forward<DeleterType>(InDeleter)))
	{
		check(InObject != nullptr);
		SharedPointerInternals::EnableSharedFromThis<Mode>(Controller, InObject, InObject);
	}

	template <typename OtherType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	TSharedRef(const SharedPointerInternals::TRawPtrProxy<OtherType>& InRawPtrProxy)
		: TSharedRef(InRawPtrProxy.Object)
	{
	}

	template <typename OtherType, typename DeleterType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	TSharedRef(const SharedPointerInternals::TRawPtrProxyWithDeleter<OtherType, DeleterType>& InRawPtrProxy)
		: TSharedRef(InRawPtrProxy.Object, InRawPtrProxy.Deleter)
	{
	}

	TSharedRef(const TSharedRef& Other)
		: Object(Other.Object)
		, Controller(Other.Controller)
	{
		// Unlike TSharedPtr, there is no null test: a TSharedRef holds a block from construction.
		Controller->AddSharedReference();
	}

	// A reference is never null, so "moving" copies: the source must stay valid.
	TSharedRef(TSharedRef&& Other)
		: TSharedRef(static_cast<const TSharedRef&>(Other))
	{
	}

	template <typename OtherType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	TSharedRef(const TSharedRef<OtherType, Mode>& Other)
		: Object(Other.Object)
		, Controller(Other.Controller)
	{
		Controller->AddSharedReference();
	}

	/** Shares Other's ownership but points at InObject (a member or a cast of the owned object). */
	template <typename OtherType>
	TSharedRef(const TSharedRef<OtherType, Mode>& Other, ObjectType* InObject)
		: Object(InObject)
		, Controller(Other.Controller)
	{
		check(InObject != nullptr);
		Controller->AddSharedReference();
	}

	// Adopts a count the caller already added, as ToSharedRef and MakeShared do, so no reference
	// is added here.
	TSharedRef(ObjectType* InObject, SharedPointerInternals::FReferenceControllerBase* InController, SharedPointerInternals::EAdoptReference)
		: Object(InObject)
		, Controller(InController)
	{
	}

	~TSharedRef()
	{
		// Drops this owner's strong reference; if it was the last, the object is destroyed here.
		Controller->ReleaseSharedReference();
	}

	TSharedRef& operator=(const TSharedRef& Other)
	{
		// The new reference is added before the old one is released, so assigning from a reference
		// to the same object never lets the count reach zero midway.
		TSharedRef Copy(Other);
		Swap(Copy);
		return *this;
	}

	TSharedRef& operator=(TSharedRef&& Other)
	{
		// Falls back to copy assignment so the source keeps its reference, as with the move
		// constructor.
		return *this = static_cast<const TSharedRef&>(Other);
	}

	template <typename OtherType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	TSharedRef& operator=(const SharedPointerInternals::TRawPtrProxy<OtherType>& InRawPtrProxy)
	{
		TSharedRef Copy(InRawPtrProxy);
		Swap(Copy);
		return *this;
	}

	[[nodiscard]] ObjectType& Get() const
	{
		return *Object;
	}

	[[nodiscard]] ObjectType& operator*() const
	{
		return *Object;
	}

	ObjectType* operator->() const
	{
		return Object;
	}

	[[nodiscard]] TSharedPtr<ObjectType, Mode> ToSharedPtr() const
	{
		return TSharedPtr<ObjectType, Mode>(*this);
	}

	[[nodiscard]] TWeakPtr<ObjectType, Mode> ToWeakPtr() const
	{
		return TWeakPtr<ObjectType, Mode>(*this);
	}

	[[nodiscard]] int32 GetSharedReferenceCount() const
	{
		return Controller->GetSharedReferenceCount();
	}

	[[nodiscard]] bool IsUnique() const
	{
		// With other threads holding copies, the count can change right after this returns.
		return GetSharedReferenceCount() == 1;
	}

	/** Always true; kept so generic code can treat references and pointers alike. */
	[[nodiscard]] bool IsValid() const
	{
		return true;
	}

private:
	template <class, ESPMode> friend class TSharedRef;
	template <class, ESPMode> friend class TSharedPtr;
	template <class, ESPMode> friend class TWeakPtr;

	void Swap(TSharedRef& Other)
	{
		std::swap(Object, Other.Object);
		std::swap(Controller, Other.Controller);
	}

	ObjectType* Object;
	SharedPointerInternals::FReferenceControllerBase* Controller;
};

template <class ObjectType, ESPMode Mode>
class TSharedPtr
{
public:
	using ElementType = ObjectType;
	static constexpr ESPMode SPMode = Mode;

	// Starts with no object and no block; the count methods return 0 and destruction does nothing.
	TSharedPtr(decltype(nullptr) = nullptr)
	{
	}

	template <typename OtherType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	explicit TSharedPtr(OtherType* InObject)
		: Object(InObject)
		, Controller(SharedPointerInternals::NewControllerFor(InObject, SharedPointerInternals::TDefaultDeleter<OtherType>()))
	{
		// With a null InObject the Controller is null too, and the null pointer reaches
		// EnableSharedFromThis as Shareable, so nothing is recorded.
		SharedPointerInternals::EnableSharedFromThis<Mode>(Controller, InObject, InObject);
	}

	template <typename OtherType, typename DeleterType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	TSharedPtr(OtherType* InObject, DeleterType&& InDeleter)
		: Object(InObject)
		, Controller(SharedPointerInternals::NewControllerFor(InObject, std::forward<DeleterType>(InDeleter)))
	{
		SharedPointerInternals::EnableSharedFromThis<Mode>(Controller, InObject, InObject);
	}

	template <typename OtherType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	TSharedPtr(const SharedPointerInternals::TRawPtrProxy<OtherType>& InRawPtrProxy)
		: TSharedPtr(InRawPtrProxy.Object)
	{
	}

	template <typename OtherType, typename DeleterType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	TSharedPtr(const SharedPointerInternals::TRawPtrProxyWithDeleter<OtherType, DeleterType>& InRawPtrProxy)
		: TSharedPtr(InRawPtrProxy.Object, InRawPtrProxy.Deleter)
	{
	}

	TSharedPtr(const TSharedPtr& Other)
		: Object(Other.Object)
		, Controller(Other.Controller)
	{
		AddReference();
	}

	// Moving steals both pointers, so the count stays the same and the source becomes empty.
	TSharedPtr(TSharedPtr&& Other)
		: Object(std::exchange(Other.Object, nullptr))
		, Controller(std::exchange(Other.Controller, nullptr))
	{
	}

	template <typename OtherType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	TSharedPtr(const TSharedPtr<OtherType, Mode>& Other)
		: Object(Other.Object)
		, Controller(Other.Controller)
	{
		AddReference();
	}

	template <typename OtherType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	TSharedPtr(TSharedPtr<OtherType, Mode>&& Other)
		: Object(std::exchange(Other.Object, nullptr))
		, Controller(std::exchange(Other.Controller, nullptr))
	{
	}

	template <typename OtherType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	TSharedPtr(const TSharedRef<OtherType, Mode>& Other)
		: Object(Other.Object)
		, Controller(Other.Controller)
	{
		AddReference();
	}

	/** Shares Other's ownership but points at InObject (a member or a cast of the owned object). */
	template <typename OtherType>
	TSharedPtr(const TSharedPtr<OtherType, Mode>& Other, ObjectType* InObject)
		: Object(InObject)
		, Controller(Other.Controller)
	{
		// The aliased pointer may differ from the owned object, yet the last release still
		// destroys the block's own object, not InObject.
		AddReference();
	}

	template <typename OtherType>
	TSharedPtr(const TSharedRef<OtherType, Mode>& Other, ObjectType* InObject)
		: Object(InObject)
		, Controller(Other.Controller)
	{
		AddReference();
	}

	TSharedPtr(ObjectType* InObject, SharedPointerInternals::FReferenceControllerBase* InController, SharedPointerInternals::EAdoptReference)
		: Object(InObject)
		, Controller(InController)
	{
	}

	~TSharedPtr()
	{
		ReleaseReference();
	}

	TSharedPtr& operator=(decltype(nullptr))
	{
		Reset();
		return *this;
	}

	TSharedPtr& operator=(const TSharedPtr& Other)
	{
		TSharedPtr Copy(Other);
		Swap(Copy);
		return *this;
	}

	TSharedPtr& operator=(TSharedPtr&& Other)
	{
		TSharedPtr Moved(std::move(Other));
		Swap(Moved);
		return *this;
	}

	template <typename OtherType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	TSharedPtr& operator=(const SharedPointerInternals::TRawPtrProxy<OtherType>& InRawPtrProxy)
	{
		TSharedPtr Copy(InRawPtrProxy);
		Swap(Copy);
		return *this;
	}

	[[nodiscard]] ObjectType* Get() const
	{
		return Object;
	}

	[[nodiscard]] bool IsValid() const
	{
		return Object != nullptr;
	}

	explicit operator bool() const
	{
		return Object != nullptr;
	}

	[[nodiscard]] std::add_lvalue_reference_t<ObjectType> operator*() const
	{
		check(IsValid());
		return *Object;
	}

	ObjectType* operator->() const
	{
		check(IsValid());
		return Object;
	}

	/** The pointer must be valid. */
	[[nodiscard]] TSharedRef<ObjectType, Mode> ToSharedRef() const
	{
		// Adds the reference first and then adopts it, so the returned TSharedRef and this pointer
		// each own one count.
		check(IsValid());
		Controller->AddSharedReference();
		return TSharedRef<ObjectType, Mode>(Object, Controller, SharedPointerInternals::EAdoptReference::Adopt);
	}

	[[nodiscard]] TWeakPtr<ObjectType, Mode> ToWeakPtr() const
	{
		return TWeakPtr<ObjectType, Mode>(*this);
	}

	void Reset()
	{
		// The old reference moves into Empty and is released when Empty goes out of scope, by
		// which time this pointer is already null.
		TSharedPtr Empty;
		Swap(Empty);
	}

	[[nodiscard]] int32 GetSharedReferenceCount() const
	{
		// An empty pointer reports 0, so IsUnique is false for it.
		return Controller ? Controller->GetSharedReferenceCount() : 0;
	}

	[[nodiscard]] bool IsUnique() const
	{
		return GetSharedReferenceCount() == 1;
	}

private:
	template <class, ESPMode> friend class TSharedRef;
	template <class, ESPMode> friend class TSharedPtr;
	template <class, ESPMode> friend class TWeakPtr;

	void AddReference()
	{
		if (Controller)
		{
			Controller->AddSharedReference();
		}
	}

	void ReleaseReference()
	{
		if (Controller)
		{
			Controller->ReleaseSharedReference();
		}
	}

	void Swap(TSharedPtr& Other)
	{
		std::swap(Object, Other.Object);
		std::swap(Controller, Other.Controller);
	}

	ObjectType* Object = nullptr;
	SharedPointerInternals::FReferenceControllerBase* Controller = nullptr;
};

template <class ObjectType, ESPMode Mode>
class TWeakPtr
{
public:
	using ElementType = ObjectType;
	static constexpr ESPMode SPMode = Mode;

	TWeakPtr(decltype(nullptr) = nullptr)
	{
	}

	template <typename OtherType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	TWeakPtr(const TSharedRef<OtherType, Mode>& Shared)
		: Object(Shared.Object)
		, Controller(Shared.Controller)
	{
		// Weak pointers add only to the weak count, so they keep the block, not the object, alive.
		AddReference();
	}

	template <typename OtherType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	TWeakPtr(const TSharedPtr<OtherType, Mode>& Shared)
		: Object(Shared.Object)
		, Controller(Shared.Controller)
	{
		AddReference();
	}

	TWeakPtr(const TWeakPtr& Other)
		: Object(Other.Object)
		, Controller(Other.Controller)
	{
		AddReference();
	}

	TWeakPtr(TWeakPtr&& Other)
		: Object(std::exchange(Other.Object, nullptr))
		, Controller(std::exchange(Other.Controller, nullptr))
	{
	}

	template <typename OtherType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	TWeakPtr(const TWeakPtr<OtherType, Mode>& Other)
		: Object(Other.Object)
		, Controller(Other.Controller)
	{
		AddReference();
	}

	template <typename OtherType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	TWeakPtr(TWeakPtr<OtherType, Mode>&& Other)
		: Object(std::exchange(Other.Object, nullptr))
		, Controller(std::exchange(Other.Controller, nullptr))
	{
	}

	// Adds a weak reference of its own; UpdateWeakReferenceInternal builds one this way to record
	// an owner.
	TWeakPtr(ObjectType* InObject, SharedPointerInternals::FReferenceControllerBase* InController)
		: Object(InObject)
		, Controller(InController)
	{
		AddReference();
	}

	~TWeakPtr()
	{
		ReleaseReference();
	}

	TWeakPtr& operator=(decltype(nullptr))
	{
		Reset();
		return *this;
	}

	TWeakPtr& operator=(const TWeakPtr& Other)
	{
		TWeakPtr Copy(Other);
		Swap(Copy);
		return *this;
	}

	TWeakPtr& operator=(TWeakPtr&& Other)
	{
		TWeakPtr Moved(std::move(Other));
		Swap(Moved);
		return *this;
	}

	template <typename OtherType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	TWeakPtr& operator=(const TSharedPtr<OtherType, Mode>& Shared)
	{
		TWeakPtr Copy(Shared);
		Swap(Copy);
		return *this;
	}

	template <typename OtherType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	TWeakPtr& operator=(const TSharedRef<OtherType, Mode>& Shared)
	{
		TWeakPtr Copy(Shared);
		Swap(Copy);
		return *this;
	}

	/** A strong pointer while the object lives, else an invalid one. */
	[[nodiscard]] TSharedPtr<ObjectType, Mode> Pin() const
	{
		// Pinning goes through ConditionallyAddSharedReference, so a weak pointer to a destroyed
		// object yields an empty TSharedPtr even while its block lives, and the count added there
		// is adopted, not added twice.
		if (Controller && Controller->ConditionallyAddSharedReference())
		{
			return TSharedPtr<ObjectType, Mode>(Object, Controller, SharedPointerInternals::EAdoptReference::Adopt);
		}
		return TSharedPtr<ObjectType, Mode>();
	}

	[[nodiscard]] bool IsValid() const
	{
		// On another thread the answer can be stale at once; use Pin when the object is going to
		// be used.
		return Object != nullptr && Controller != nullptr && Controller->GetSharedReferenceCount() > 0;
	}

	void Reset()
	{
		TWeakPtr Empty;
		Swap(Empty);
	}

	[[nodiscard]] bool HasSameObject(const void* InOtherPtr) const
	{
		// Compares the live address: once the object is gone Pin gives null, so the result is then
		// true only for a null InOtherPtr.
		return Pin().Get() == InOtherPtr;
	}

private:
	template <class, ESPMode> friend class TWeakPtr;
	template <class OtherType, ESPMode OtherMode> friend uint32 GetTypeHash(const TWeakPtr<OtherType, OtherMode>& Weak);

	void AddReference()
	{
		if (Controller)
		{
			Controller->AddWeakReference();
		}
	}

	void ReleaseReference()
	{
		if (Controller)
		{
			Controller->ReleaseWeakReference();
		}
	}

	void Swap(TWeakPtr& Other)
	{
		std::swap(Object, Other.Object);
		std::swap(Controller, Other.Controller);
	}

	ObjectType* Object = nullptr;
	SharedPointerInternals::FReferenceControllerBase* Controller = nullptr;
};

template <typename CastToType, typename CastFromType, ESPMode Mode>
[[nodiscard]] TSharedRef<CastToType, Mode> StaticCastSharedRef(const TSharedRef<CastFromType, Mode>& InSharedRef)
{
	// The result shares InSharedRef's block; only the pointer it hands out is cast.
	return TSharedRef<CastToType, Mode>(InSharedRef, static_cast<CastToType*>(&InSharedRef.Get()));
}

template <typename CastToType, typename CastFromType, ESPMode Mode>
[[nodiscard]] TSharedPtr<CastToType, Mode> StaticCastSharedPtr(const TSharedPtr<CastFromType, Mode>& InSharedPtr)
{
	if (!InSharedPtr.IsValid())
	{
		return TSharedPtr<CastToType, Mode>();
	}
	// An empty source returns at once, so the result never shares a block while pointing at
	// nothing.
	return TSharedPtr<CastToType, Mode>(InSharedPtr, static_cast<CastToType*>(InSharedPtr.Get()));
}

template <typename CastToType, typename CastFromType, ESPMode Mode>
[[nodiscard]] TWeakPtr<CastToType, Mode> StaticCastWeakPtr(const TWeakPtr<CastFromType, Mode>& InWeakPtr)
{
	// Goes through Pin, so a weak pointer whose object is gone casts to an empty TWeakPtr, not one
	// that shares the old block.
	return TWeakPtr<CastToType, Mode>(StaticCastSharedPtr<CastToType>(InWeakPtr.Pin()));
}

template <typename CastToType, typename CastFromType, ESPMode Mode>
[[nodiscard]] TSharedRef<CastToType, Mode> ConstCastSharedRef(const TSharedRef<CastFromType, Mode>& InSharedRef)
{
	return TSharedRef<CastToType, Mode>(InSharedRef, const_cast<CastToType*>(&InSharedRef.Get()));
}

template <typename CastToType, typename CastFromType, ESPMode Mode>
[[nodiscard]] TSharedPtr<CastToType, Mode> ConstCastSharedPtr(const TSharedPtr<CastFromType, Mode>& InSharedPtr)
{
	if (!InSharedPtr.IsValid())
	{
		return TSharedPtr<CastToType, Mode>();
	}
	return TSharedPtr<CastToType, Mode>(InSharedPtr, const_cast<CastToType*>(InSharedPtr.Get()));
}

/**
 * Lets an object hand out shared references to itself. The reference is set when the first shared pointer takes
 * the object, so AsShared asserts in the constructor and after the last owner let go.
 */
template <class ObjectType, ESPMode Mode>
class TSharedFromThis
{
public:
	[[nodiscard]] TSharedRef<ObjectType, Mode> AsShared()
	{
		TSharedPtr<ObjectType, Mode> SharedThis = WeakThis.Pin();
		check(SharedThis.IsValid());
		return SharedThis.ToSharedRef();
	}

	[[nodiscard]] TSharedRef<ObjectType const, Mode> AsShared() const
	{
		TSharedPtr<ObjectType const, Mode> SharedThis = WeakThis.Pin();
		check(SharedThis.IsValid());
		return SharedThis.ToSharedRef();
	}

	[[nodiscard]] TWeakPtr<ObjectType, Mode> AsWeak()
	{
		return WeakThis;
	}

	[[nodiscard]] TWeakPtr<ObjectType const, Mode> AsWeak() const
	{
		return WeakThis;
	}

	[[nodiscard]] bool DoesSharedInstanceExist() const
	{
		return WeakThis.IsValid();
	}

	/** Called by the shared pointers when they take ownership; keeps the first live owner. */
	void UpdateWeakReferenceInternal(SharedPointerInternals::FReferenceControllerBase* Controller, ObjectType* Object) const
	{
		if (!WeakThis.IsValid())
		{
			// While WeakThis is live a second block for the same object is ignored; once that
			// first owner has died, a new owner replaces it.
			WeakThis = TWeakPtr<ObjectType, Mode>(Object, Controller);
		}
	}

protected:
	TSharedFromThis() = default;

	// A copy is a different object with its own owners.
	TSharedFromThis(const TSharedFromThis&)
	{
	}

	TSharedFromThis& operator=(const TSharedFromThis&)
	{
		return *this;
	}

	~TSharedFromThis() = default;

	template <class OtherType>
	[[nodiscard]] static TSharedRef<OtherType, Mode> SharedThis(OtherType* ThisPtr)
	{
		// Casts the base's AsShared result down to the caller's own type, which must derive from
		// this TSharedFromThis for the static_cast to compile.
		return StaticCastSharedRef<OtherType>(ThisPtr->AsShared());
	}

	template <class OtherType>
	[[nodiscard]] static TSharedRef<OtherType const, Mode> SharedThis(const OtherType* ThisPtr)
	{
		return StaticCastSharedRef<OtherType const>(ThisPtr->AsShared());
	}

private:
	// mutable lets the const UpdateWeakReferenceInternal record the owner, since the shared
	// pointers reach it through a const pointer.
	mutable TWeakPtr<ObjectType, Mode> WeakThis;
};

namespace SharedPointerInternals
{
	template <ESPMode Mode, typename ObjectType, typename OtherType>
	void EnableSharedFromThis(FReferenceControllerBase* Controller, const ObjectType* Object, const TSharedFromThis<OtherType, Mode>* Shareable)
	{
		if (Shareable != nullptr)
		{
			// Object arrives as const so that any cv-qualified type is accepted; the weak
			// reference stores the non-const pointer.
			Shareable->UpdateWeakReferenceInternal(Controller, const_cast<OtherType*>(static_cast<const OtherType*>(Object)));
		}
	}
}

/** Builds the object and its control block in one allocation; the constructor must be public. */
template <typename InObjectType, ESPMode InMode = ESPMode::ThreadSafe, typename... InArgTypes>
[[nodiscard]] TSharedRef<InObjectType, InMode> MakeShared(InArgTypes&&... Args)
{
	using FController = SharedPointerInternals::TIntrusiveReferenceController<std::remove_cv_t<InObjectType>>;
	// One new allocates both the block and the object; the block's initial strong count of 1 is
	// the one the returned TSharedRef adopts.
	FController* Controller = new FController(std::forward<InArgTypes>(Args)...);
	InObjectType* Object = Controller->GetObjectPtr();
	// Recording the self-reference raises the weak count to 2: one for all strong owners together,
	// one for WeakThis.
	SharedPointerInternals::EnableSharedFromThis<InMode>(Controller, Object, Object);
	return TSharedRef<InObjectType, InMode>(Object, Controller, SharedPointerInternals::EAdoptReference::Adopt);
}

template <typename ObjectType>
[[nodiscard]] SharedPointerInternals::TRawPtrProxy<ObjectType> MakeShareable(ObjectType* InObject)
{
	// Only records the pointer; the block is made when the proxy converts to a TSharedPtr or
	// TSharedRef, so a proxy that is never converted owns nothing.
	return SharedPointerInternals::TRawPtrProxy<ObjectType>(InObject);
}

template <typename ObjectType, typename DeleterType>
[[nodiscard]] SharedPointerInternals::TRawPtrProxyWithDeleter<ObjectType, std::decay_t<DeleterType>> MakeShareable(ObjectType* InObject, DeleterType&& InDeleter)
{
	return SharedPointerInternals::TRawPtrProxyWithDeleter<ObjectType, std::decay_t<DeleterType>>(InObject, std::forward<DeleterType>(InDeleter));
}

// Comparisons look at the pointed-to objects; C++20 derives != and the reversed forms.

template <typename TypeA, typename TypeB, ESPMode Mode>
[[nodiscard]] bool operator==(const TSharedRef<TypeA, Mode>& A, const TSharedRef<TypeB, Mode>& B)
{
	// Compares object addresses, so two references sharing one block but aliasing different
	// members compare unequal.
	return &A.Get() == &B.Get();
}

template <typename TypeA, typename TypeB, ESPMode Mode>
[[nodiscard]] bool operator==(const TSharedPtr<TypeA, Mode>& A, const TSharedPtr<TypeB, Mode>& B)
{
	return A.Get() == B.Get();
}

template <typename TypeA, typename TypeB, ESPMode Mode>
[[nodiscard]] bool operator==(const TSharedPtr<TypeA, Mode>& A, const TSharedRef<TypeB, Mode>& B)
{
	return A.Get() == &B.Get();
}

template <typename ObjectType, ESPMode Mode>
[[nodiscard]] bool operator==(const TSharedPtr<ObjectType, Mode>& A, decltype(nullptr))
{
	// Null means no object, so a pointer that holds a block but aliases null also counts as null.
	return !A.IsValid();
}

template <typename TypeA, typename TypeB, ESPMode Mode>
[[nodiscard]] bool operator==(const TWeakPtr<TypeA, Mode>& A, const TWeakPtr<TypeB, Mode>& B)
{
	// Both sides are pinned, so two weak pointers to destroyed objects compare equal, both being
	// null.
	return A.Pin().Get() == B.Pin().Get();
}

template <typename TypeA, typename TypeB, ESPMode Mode>
[[nodiscard]] bool operator==(const TWeakPtr<TypeA, Mode>& A, const TSharedPtr<TypeB, Mode>& B)
{
	return A.Pin().Get() == B.Get();
}

template <typename TypeA, typename TypeB, ESPMode Mode>
[[nodiscard]] bool operator==(const TWeakPtr<TypeA, Mode>& A, const TSharedRef<TypeB, Mode>& B)
{
	return A.Pin().Get() == &B.Get();
}

template <typename ObjectType, ESPMode Mode>
[[nodiscard]] bool operator==(const TWeakPtr<ObjectType, Mode>& A, decltype(nullptr))
{
	// Tests IsValid, so a weak pointer whose object has died equals nullptr.
	return !A.IsValid();
}

template <typename ObjectType, ESPMode Mode>
[[nodiscard]] uint32 GetTypeHash(const TSharedRef<ObjectType, Mode>& Shared)
{
	// Hashes the object address, matching operator==, so equal references hash alike.
	return PointerHash(&Shared.Get());
}

template <typename ObjectType, ESPMode Mode>
[[nodiscard]] uint32 GetTypeHash(const TSharedPtr<ObjectType, Mode>& Shared)
{
	// An empty pointer hashes as a null address, the same as any other empty one.
	return PointerHash(Shared.Get());
}

// Hashes the address it was given, not a pinned one, so the hash of a key does not change when its object dies.
template <typename ObjectType, ESPMode Mode>
[[nodiscard]] uint32 GetTypeHash(const TWeakPtr<ObjectType, Mode>& Weak)
{
	return PointerHash(Weak.Object);
}
