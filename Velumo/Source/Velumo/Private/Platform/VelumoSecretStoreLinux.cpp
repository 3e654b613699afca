#include "Platform/VelumoSecretStore.h"

#if PLATFORM_LINUX

#include "Containers/StringConv.h"
#include "HAL/CriticalSection.h"
#include "Misc/ScopeLock.h"

#include <atomic>

THIRD_PARTY_INCLUDES_START
#include <libsecret/secret.h>
THIRD_PARTY_INCLUDES_END

namespace
{
	// The Secret Service answers in milliseconds, or as soon as the user has typed the password into an unlock
	// prompt. The calls run off the game thread (the sign-in session queues them), but a service that never
	// answers (or a prompt nobody sees) must not hold sign-in and sign-out back for ever: a call that takes
	// longer is cancelled and fails. After such a time-out the next calls still go to the service (a sign-out
	// must be able to delete the token once it answers again), but wait only briefly, so the calls queued
	// behind a silent service fail in moments, not each after the full time-out.
	constexpr guint CallTimeoutMs = 15000;
	constexpr guint RetryTimeoutMs = 2000;

	// Shared by the stores of every target name, whose calls may run on different threads.
	std::atomic<bool> bLastCallTimedOut{ false };

	const char* const TargetAttribute = "target";

	const SecretSchema* GetSchema()
	{
		static const SecretSchema Schema = []()
		{
			SecretSchema Result = {};
			Result.name = "com.velumo.Secret";
			Result.flags = SECRET_SCHEMA_NONE;
			Result.attributes[0].name = TargetAttribute;
			Result.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
			return Result;
		}();
		return &Schema;
	}

	/** The calls of one store under way now, which CancelCalls ends from another thread. */
	class FCallsUnderWay
	{
	public:
		void Add(GCancellable* Cancellable)
		{
			FScopeLock ScopeLock(&Lock);
			Cancellables.Add(Cancellable);
		}

		void Remove(GCancellable* Cancellable)
		{
			FScopeLock ScopeLock(&Lock);
			Cancellables.RemoveSingleSwap(Cancellable);
		}

		void CancelAll()
		{
			FScopeLock ScopeLock(&Lock);
			for (GCancellable* Cancellable : Cancellables)
			{
				g_cancellable_cancel(Cancellable);
			}
		}

	private:
		FCriticalSection Lock;
		TArray<GCancellable*> Cancellables;
	};

	/**
	 * One asynchronous Secret Service call, run to its end on a private main context of the calling thread. A
	 * time-out, or the store's CancelCalls, cancels the call; it then still completes (as cancelled) and is
	 * awaited, so no callback outlives this object.
	 */
	class FSecretServiceCall
	{
	public:
		explicit FSecretServiceCall(FCallsUnderWay& InCallsUnderWay)
			: Context(g_main_context_new())
			, Cancellable(g_cancellable_new())
			, CallsUnderWay(InCallsUnderWay)
		{
			g_main_context_push_thread_default(Context);
			CallsUnderWay.Add(Cancellable);
		}

		~FSecretServiceCall()
		{
			CallsUnderWay.Remove(Cancellable);
			g_main_context_pop_thread_default(Context);
			if (Result)
			{
				g_object_unref(Result);
			}
			g_object_unref(Cancellable);
			g_main_context_unref(Context);
		}

		FSecretServiceCall(const FSecretServiceCall&) = delete;
		FSecretServiceCall& operator=(const FSecretServiceCall&) = delete;

		GCancellable* GetCancellable() const
		{
			return Cancellable;
		}

		static void OnReady(GObject*, GAsyncResult* InResult, gpointer UserData)
		{
			static_cast<FSecretServiceCall*>(UserData)->Result = G_ASYNC_RESULT(g_object_ref(InResult));
		}

		GAsyncResult* Wait()
		{
			GSource* Timeout = g_timeout_source_new(bLastCallTimedOut ? RetryTimeoutMs : CallTimeoutMs);
			g_source_set_callback(Timeout, &FSecretServiceCall::OnTimeout, this, nullptr);
			g_source_attach(Timeout, Context);
			while (!Result)
			{
				g_main_context_iteration(Context, 1);
			}
			g_source_destroy(Timeout);
			g_source_unref(Timeout);
			// A call cancelled from outside (the editor shutting down) says nothing of whether the service answers.
			if (bTimedOut || !g_cancellable_is_cancelled(Cancellable))
			{
				bLastCallTimedOut = bTimedOut;
			}
			return Result;
		}

	private:
		static gboolean OnTimeout(gpointer UserData)
		{
			FSecretServiceCall* Call = static_cast<FSecretServiceCall*>(UserData);
			Call->bTimedOut = true;
			g_cancellable_cancel(Call->Cancellable);
			return G_SOURCE_REMOVE;
		}

		GMainContext* Context;
		GCancellable* Cancellable;
		FCallsUnderWay& CallsUnderWay;
		GAsyncResult* Result = nullptr;
		bool bTimedOut = false;
	};

	/** The Secret Service backing of the system store: one item per target name in the user's default collection. */
	class FVelumoSystemSecretStore final : public IVelumoSecretStore
	{
	public:
		explicit FVelumoSystemSecretStore(const FString& InTargetName)
			: TargetName(InTargetName)
		{
		}

		virtual bool Write(const FString& Secret) override
		{
			const FTCHARToUTF8 Target(*TargetName);
			const FTCHARToUTF8 Utf8(*Secret);
			SecretValue* Value = secret_value_new(Utf8.Get(), Utf8.Length(), "text/plain");
			FSecretServiceCall Call(CallsUnderWay);
			// The default collection persists across sessions (the session collection would not), and storing
			// under the same attributes replaces the earlier item.
			secret_password_store_binary(GetSchema(), SECRET_COLLECTION_DEFAULT, Target.Get(), Value,
				Call.GetCancellable(), &FSecretServiceCall::OnReady, &Call, TargetAttribute, Target.Get(), nullptr);
			secret_value_unref(Value);
			GError* Error = nullptr;
			const bool bStored = secret_password_store_finish(Call.Wait(), &Error) != 0;
			g_clear_error(&Error);
			return bStored;
		}

		virtual EVelumoSecretRead ReadSecret(FString& OutSecret) override
		{
			const FTCHARToUTF8 Target(*TargetName);
			FSecretServiceCall Call(CallsUnderWay);
			secret_password_lookup(GetSchema(), Call.GetCancellable(), &FSecretServiceCall::OnReady, &Call,
				TargetAttribute, Target.Get(), nullptr);
			GError* Error = nullptr;
			SecretValue* Value = secret_password_lookup_binary_finish(Call.Wait(), &Error);
			const bool bFailed = Error != nullptr;
			g_clear_error(&Error);
			if (bFailed)
			{
				return EVelumoSecretRead::Failed;
			}
			if (!Value)
			{
				return HoldsLockedItem();
			}
			gsize Length = 0;
			const gchar* Bytes = secret_value_get(Value, &Length);
			// Another tool may have stored the text with its terminating zero.
			if (Length > 0 && Bytes[Length - 1] == '\0')
			{
				--Length;
			}
			const FUTF8ToTCHAR Decoded(Bytes, static_cast<int32>(Length));
			OutSecret = FString(Decoded.Length(), Decoded.Get());
			secret_value_unref(Value);
			return OutSecret.IsEmpty() ? EVelumoSecretRead::NotStored : EVelumoSecretRead::Found;
		}

		virtual bool Delete() override
		{
			const FTCHARToUTF8 Target(*TargetName);
			FSecretServiceCall Call(CallsUnderWay);
			secret_password_clear(GetSchema(), Call.GetCancellable(), &FSecretServiceCall::OnReady, &Call,
				TargetAttribute, Target.Get(), nullptr);
			// False without an error means there was nothing to delete; an error (a time-out among them) means the
			// item may still be there.
			GError* Error = nullptr;
			secret_password_clear_finish(Call.Wait(), &Error);
			const bool bGone = Error == nullptr;
			g_clear_error(&Error);
			return bGone;
		}

		virtual void CancelCalls() override
		{
			CallsUnderWay.CancelAll();
		}

	private:
		/**
		 * A lookup gives no value and no error also when the item is there but stays locked (an unlock prompt
		 * dismissed or unanswered). A search that neither unlocks nor prompts lists locked items too: only when it
		 * finds none is nothing stored.
		 */
		EVelumoSecretRead HoldsLockedItem()
		{
			const FTCHARToUTF8 Target(*TargetName);
			FSecretServiceCall Call(CallsUnderWay);
			secret_password_search(GetSchema(), SECRET_SEARCH_ALL, Call.GetCancellable(), &FSecretServiceCall::OnReady,
				&Call, TargetAttribute, Target.Get(), nullptr);
			GError* Error = nullptr;
			GList* Items = secret_password_search_finish(Call.Wait(), &Error);
			const bool bFailed = Error != nullptr;
			g_clear_error(&Error);
			const bool bFound = Items != nullptr;
			g_list_free_full(Items, g_object_unref);
			return bFailed || bFound ? EVelumoSecretRead::Failed : EVelumoSecretRead::NotStored;
		}

		FString TargetName;
		FCallsUnderWay CallsUnderWay;
	};
}

TSharedRef<IVelumoSecretStore> IVelumoSecretStore::CreateSystem(const FString& TargetName)
{
	return MakeShared<FVelumoSystemSecretStore>(TargetName);
}

#endif
