#pragma once

#include "CoreTypes.h"
#include "Templates/Function.h"
#include "Templates/SharedPointer.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

struct FTimespan;
struct FDateTime;

template <typename ResultType>
class TFuture;

template <typename ResultType>
class TSharedFuture;

template <typename ResultType>
class TPromise;

namespace UE::Core::Private::Future
{
	CORE_API double SecondsOf(const FTimespan& Duration);
	CORE_API double SecondsUntil(const FDateTime& Time);

	/** Completion and waiting, whatever the result type. */
	class FFutureState
	{
	public:
		FFutureState() = default;

		explicit FFutureState(TUniqueFunction<void()>&& InCompletionCallback)
			: CompletionCallback(std::move(InCompletionCallback))
		{
		}

		FFutureState(const FFutureState&) = delete;
		FFutureState& operator=(const FFutureState&) = delete;

		[[nodiscard]] bool IsComplete() const
		{
			return bComplete.load(std::memory_order_acquire);
		}

		void Wait() const
		{
			std::unique_lock<std::mutex> Lock(Mutex);
			Completed.wait(Lock, [this]() { return IsComplete(); });
		}

		/** True when complete within the time; a negative time only looks. */
		bool WaitFor(double Seconds) const
		{
			// Beyond a few months this is "forever"; chrono would overflow on the engine's maximum timespan.
			constexpr double ForeverSeconds = 1.0e7;
			if (Seconds >= ForeverSeconds)
			{
				Wait();
				return true;
			}
			std::unique_lock<std::mutex> Lock(Mutex);
			return Completed.wait_for(Lock, std::chrono::duration<double>(Seconds > 0.0 ? Seconds : 0.0), [this]() { return IsComplete(); });
		}

		/**
		 * Runs Continuation on the thread that completes this state, or right here when it is complete already.
		 * One continuation per state.
		 */
		void SetContinuation(TUniqueFunction<void()>&& InContinuation)
		{
			{
				std::lock_guard<std::mutex> Lock(Mutex);
				if (!IsComplete())
				{
					check(!Continuation);
					Continuation = std::move(InContinuation);
					return;
				}
			}
			InContinuation();
		}

	protected:
		/** Call once the result is stored. The callbacks run outside the lock, on the calling thread. */
		void MarkComplete()
		{
			TUniqueFunction<void()> CompletionToRun;
			TUniqueFunction<void()> ContinuationToRun;
			{
				std::lock_guard<std::mutex> Lock(Mutex);
				bComplete.store(true, std::memory_order_release);
				CompletionToRun = std::move(CompletionCallback);
				ContinuationToRun = std::move(Continuation);
			}
			Completed.notify_all();
			if (CompletionToRun)
			{
				CompletionToRun();
			}
			if (ContinuationToRun)
			{
				ContinuationToRun();
			}
		}

		mutable std::mutex Mutex;

	private:
		mutable std::condition_variable Completed;
		std::atomic<bool> bComplete{false};
		TUniqueFunction<void()> CompletionCallback;
		TUniqueFunction<void()> Continuation;
	};

	template <typename InternalResultType>
	class TFutureState final : public FFutureState
	{
	public:
		using FFutureState::FFutureState;

		template <typename... ArgTypes>
		void EmplaceResult(ArgTypes&&... Args)
		{
			{
				std::lock_guard<std::mutex> Lock(Mutex);
				// A promise is fulfilled once.
				check(!Result.has_value());
				Result.emplace(std::forward<ArgTypes>(Args)...);
			}
			MarkComplete();
		}

		/** Waits for the result. */
		const InternalResultType& GetResult() const
		{
			Wait();
			return *Result;
		}

	private:
		std::optional<InternalResultType> Result;
	};

	// Void futures carry a dummy int, references a pointer.
	template <typename ResultType>
	struct TInternalResult
	{
		using Type = ResultType;
	};

	template <typename ResultType>
	struct TInternalResult<ResultType&>
	{
		using Type = ResultType*;
	};

	template <>
	struct TInternalResult<void>
	{
		using Type = int;
	};

	template <typename ResultType>
	using TStateFor = TFutureState<typename TInternalResult<ResultType>::Type>;

	template <typename ResultType>
	using TStatePtrFor = TSharedPtr<TStateFor<ResultType>, ESPMode::ThreadSafe>;

	template <typename ResultType, typename CallableType, typename... ArgTypes>
	void FulfilWith(TPromise<ResultType>& Promise, CallableType& Callable, ArgTypes&&... Args)
	{
		if constexpr (std::is_void_v<ResultType>)
		{
			Callable(std::forward<ArgTypes>(Args)...);
			Promise.SetValue();
		}
		else
		{
			Promise.SetValue(Callable(std::forward<ArgTypes>(Args)...));
		}
	}

	/** What futures share: the state, readiness, waiting and the continuations. */
	template <typename ResultType>
	class TFutureBase
	{
	public:
		using FStatePtr = TStatePtrFor<ResultType>;

		[[nodiscard]] bool IsReady() const
		{
			return State.IsValid() && State->IsComplete();
		}

		[[nodiscard]] bool IsValid() const
		{
			return State.IsValid();
		}

		void Wait() const
		{
			if (State.IsValid())
			{
				State->Wait();
			}
		}

		bool WaitFor(const FTimespan& Duration) const
		{
			return State.IsValid() && State->WaitFor(SecondsOf(Duration));
		}

		bool WaitUntil(const FDateTime& Time) const
		{
			return State.IsValid() && State->WaitFor(SecondsUntil(Time));
		}

		void Reset()
		{
			State.Reset();
		}

		/**
		 * Continuation(TFuture<ResultType>) runs on the thread that fulfils the promise, or inline when the result is
		 * already there. This future becomes invalid; the returned one carries the continuation's result.
		 */
		template <typename Func>
		auto Then(Func Continuation)
		{
			using FContinuationResult = std::invoke_result_t<Func&, TFuture<ResultType>>;
			check(State.IsValid());

			TPromise<FContinuationResult> Promise;
			TFuture<FContinuationResult> FutureResult = Promise.GetFuture();
			FStatePtr MovedState = std::move(State);
			// The state owns the continuation, so the continuation holds the state weakly; whoever completes the
			// state holds it strongly while the continuation runs.
			TWeakPtr<TStateFor<ResultType>, ESPMode::ThreadSafe> WeakState = MovedState;
			MovedState->SetContinuation(
				[Promise = std::move(Promise), Continuation = std::move(Continuation), WeakState]() mutable
				{
					FulfilWith(Promise, Continuation, TFuture<ResultType>(WeakState.Pin()));
				});
			return FutureResult;
		}

		/** Continuation(result) once the value is there; see Then for the thread. */
		template <typename Func>
		auto Next(Func Continuation)
		{
			static_assert(!std::is_void_v<ResultType>, "a void future has no value to pass on: use Then");
			return Then(
				[Continuation = std::move(Continuation)](TFuture<ResultType> Self) mutable
				{
					return Continuation(Self.Get());
				});
		}

	protected:
		TFutureBase() = default;

		explicit TFutureBase(const FStatePtr& InState)
			: State(InState)
		{
		}

		TFutureBase(TFutureBase&&) = default;
		TFutureBase& operator=(TFutureBase&&) = default;
		TFutureBase(const TFutureBase&) = default;
		TFutureBase& operator=(const TFutureBase&) = default;
		~TFutureBase() = default;

		const FStatePtr& GetState() const
		{
			check(State.IsValid());
			return State;
		}

		FStatePtr State;
	};

	template <typename ResultType>
	class TPromiseBase
	{
	public:
		using FStatePtr = TStatePtrFor<ResultType>;

		TPromiseBase(const TPromiseBase&) = delete;
		TPromiseBase& operator=(const TPromiseBase&) = delete;

	protected:
		TPromiseBase()
			: State(MakeShared<TStateFor<ResultType>, ESPMode::ThreadSafe>())
		{
		}

		explicit TPromiseBase(TUniqueFunction<void()>&& CompletionCallback)
			: State(MakeShared<TStateFor<ResultType>, ESPMode::ThreadSafe>(std::move(CompletionCallback)))
		{
		}

		TPromiseBase(TPromiseBase&& Other)
			: State(std::move(Other.State))
			, bFutureRetrieved(Other.bFutureRetrieved)
		{
		}

		TPromiseBase& operator=(TPromiseBase&& Other)
		{
			if (this != &Other)
			{
				ReportIfBroken();
				State = std::move(Other.State);
				bFutureRetrieved = Other.bFutureRetrieved;
			}
			return *this;
		}

		~TPromiseBase()
		{
			ReportIfBroken();
		}

		TFuture<ResultType> TakeFuture()
		{
			check(State.IsValid() && !bFutureRetrieved);
			bFutureRetrieved = true;
			return TFuture<ResultType>(State);
		}

		const FStatePtr& GetState() const
		{
			check(State.IsValid());
			return State;
		}

	private:
		// A future of a promise dropped without a value never becomes ready. The engine checks it, so it is fatal here
		// too: a plugin that leaves a promise unfulfilled on some path crashes the editor.
		void ReportIfBroken()
		{
			if (State.IsValid() && !State->IsComplete())
			{
				::UE::Host::CheckFailed("promise destroyed without a value", __FILE__, __LINE__);
			}
		}

		FStatePtr State;
		bool bFutureRetrieved = false;
	};
}

/** The read side of a promise. Move-only; destroying it never blocks and does not cancel the work. */
template <typename ResultType>
class TFuture : public UE::Core::Private::Future::TFutureBase<ResultType>
{
	using Super = UE::Core::Private::Future::TFutureBase<ResultType>;

public:
	TFuture() = default;

	explicit TFuture(const typename Super::FStatePtr& InState)
		: Super(InState)
	{
	}

	TFuture(TFuture&&) = default;
	TFuture& operator=(TFuture&&) = default;
	TFuture(const TFuture&) = delete;
	TFuture& operator=(const TFuture&) = delete;

	/** Waits for the value; the future stays valid. */
	const ResultType& Get() const
	{
		return this->GetState()->GetResult();
	}

	[[nodiscard]] TSharedFuture<ResultType> Share()
	{
		return TSharedFuture<ResultType>(std::move(this->State));
	}
};

template <typename ResultType>
class TFuture<ResultType&> : public UE::Core::Private::Future::TFutureBase<ResultType&>
{
	using Super = UE::Core::Private::Future::TFutureBase<ResultType&>;

public:
	TFuture() = default;

	explicit TFuture(const typename Super::FStatePtr& InState)
		: Super(InState)
	{
	}

	TFuture(TFuture&&) = default;
	TFuture& operator=(TFuture&&) = default;
	TFuture(const TFuture&) = delete;
	TFuture& operator=(const TFuture&) = delete;

	ResultType& Get() const
	{
		return *this->GetState()->GetResult();
	}

	[[nodiscard]] TSharedFuture<ResultType&> Share()
	{
		return TSharedFuture<ResultType&>(std::move(this->State));
	}
};

template <>
class TFuture<void> : public UE::Core::Private::Future::TFutureBase<void>
{
	using Super = UE::Core::Private::Future::TFutureBase<void>;

public:
	TFuture() = default;

	explicit TFuture(const Super::FStatePtr& InState)
		: Super(InState)
	{
	}

	TFuture(TFuture&&) = default;
	TFuture& operator=(TFuture&&) = default;
	TFuture(const TFuture&) = delete;
	TFuture& operator=(const TFuture&) = delete;

	/** Waits for completion. */
	void Get() const
	{
		GetState()->GetResult();
	}

	[[nodiscard]] TSharedFuture<void> Share();
};

/** A copyable future: every copy reads the same result. */
template <typename ResultType>
class TSharedFuture : public UE::Core::Private::Future::TFutureBase<ResultType>
{
	using Super = UE::Core::Private::Future::TFutureBase<ResultType>;

public:
	TSharedFuture() = default;

	explicit TSharedFuture(const typename Super::FStatePtr& InState)
		: Super(InState)
	{
	}

	TSharedFuture(TFuture<ResultType>&& Future)
		: TSharedFuture(Future.Share())
	{
	}

	TSharedFuture(const TSharedFuture&) = default;
	TSharedFuture& operator=(const TSharedFuture&) = default;
	TSharedFuture(TSharedFuture&&) = default;
	TSharedFuture& operator=(TSharedFuture&&) = default;

	decltype(auto) Get() const
	{
		if constexpr (std::is_void_v<ResultType>)
		{
			this->GetState()->GetResult();
		}
		else if constexpr (std::is_reference_v<ResultType>)
		{
			return static_cast<ResultType>(*this->GetState()->GetResult());
		}
		else
		{
			return static_cast<const ResultType&>(this->GetState()->GetResult());
		}
	}

	// A shared future has no single owner of the state, so it offers no continuations.
	template <typename Func>
	auto Then(Func) = delete;

	template <typename Func>
	auto Next(Func) = delete;
};

inline TSharedFuture<void> TFuture<void>::Share()
{
	return TSharedFuture<void>(std::move(State));
}

/** The write side: set the value once. Move-only. */
template <typename ResultType>
class TPromise : public UE::Core::Private::Future::TPromiseBase<ResultType>
{
	using Super = UE::Core::Private::Future::TPromiseBase<ResultType>;

public:
	TPromise() = default;

	/** CompletionCallback runs on the fulfilling thread once the value is set. */
	explicit TPromise(TUniqueFunction<void()>&& CompletionCallback)
		: Super(std::move(CompletionCallback))
	{
	}

	TPromise(TPromise&&) = default;
	TPromise& operator=(TPromise&&) = default;

	/** Call once. */
	[[nodiscard]] TFuture<ResultType> GetFuture()
	{
		return this->TakeFuture();
	}

	void SetValue(const ResultType& Result)
	{
		EmplaceValue(Result);
	}

	void SetValue(ResultType&& Result)
	{
		EmplaceValue(std::move(Result));
	}

	template <typename... ArgTypes>
	void EmplaceValue(ArgTypes&&... Args)
	{
		this->GetState()->EmplaceResult(std::forward<ArgTypes>(Args)...);
	}
};

template <typename ResultType>
class TPromise<ResultType&> : public UE::Core::Private::Future::TPromiseBase<ResultType&>
{
	using Super = UE::Core::Private::Future::TPromiseBase<ResultType&>;

public:
	TPromise() = default;

	explicit TPromise(TUniqueFunction<void()>&& CompletionCallback)
		: Super(std::move(CompletionCallback))
	{
	}

	TPromise(TPromise&&) = default;
	TPromise& operator=(TPromise&&) = default;

	[[nodiscard]] TFuture<ResultType&> GetFuture()
	{
		return this->TakeFuture();
	}

	void SetValue(ResultType& Result)
	{
		this->GetState()->EmplaceResult(&Result);
	}

	void EmplaceValue(ResultType& Result)
	{
		SetValue(Result);
	}
};

template <>
class TPromise<void> : public UE::Core::Private::Future::TPromiseBase<void>
{
	using Super = UE::Core::Private::Future::TPromiseBase<void>;

public:
	TPromise() = default;

	explicit TPromise(TUniqueFunction<void()>&& CompletionCallback)
		: Super(std::move(CompletionCallback))
	{
	}

	TPromise(TPromise&&) = default;
	TPromise& operator=(TPromise&&) = default;

	[[nodiscard]] TFuture<void> GetFuture()
	{
		return TakeFuture();
	}

	void SetValue()
	{
		GetState()->EmplaceResult(0);
	}

	void EmplaceValue()
	{
		SetValue();
	}
};

/** A promise whose value is already set: its future is ready and continuations on it run inline. */
template <typename ResultType, typename... ArgTypes>
[[nodiscard]] TPromise<ResultType> MakeFulfilledPromise(ArgTypes&&... Args)
{
	TPromise<ResultType> Promise;
	Promise.EmplaceValue(std::forward<ArgTypes>(Args)...);
	return Promise;
}
