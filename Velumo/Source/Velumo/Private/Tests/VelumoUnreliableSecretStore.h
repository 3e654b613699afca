#pragma once

#include "CoreMinimal.h"

#if WITH_DEV_AUTOMATION_TESTS

#include "Platform/VelumoSecretStore.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

/**
 * A secret store that fails on demand the way the system store fails when its service does not answer in time:
 * a refused call changes nothing and reports failure (a read as one that could not answer). It can also hold its calls,
 * as a keyring behind a prompt does, until the test lets them go on or the store's user cancels them. The
 * session calls it on its store thread; a test sets the public switches before the calls it scripts and reads
 * the rest once they are answered, or uses the locked setters and getters while a call may run.
 */
class FVelumoUnreliableSecretStore final : public IVelumoSecretStore
{
public:
	virtual bool Write(const FString& InSecret) override
	{
		std::unique_lock<std::mutex> Guard(Mutex);
		if (!WaitIfHeld(Guard, false))
		{
			return false;
		}
		bool bRefused = bRefuseWrites;
		if (ScriptedWrites.Num() > 0)
		{
			bRefused = !ScriptedWrites[0];
			ScriptedWrites.RemoveAt(0);
		}
		if (bRefused)
		{
			return false;
		}
		Secret = InSecret;
		return true;
	}

	virtual EVelumoSecretRead ReadSecret(FString& OutSecret) override
	{
		std::unique_lock<std::mutex> Guard(Mutex);
		if (!WaitIfHeld(Guard, false) || bRefuseReads)
		{
			return EVelumoSecretRead::Failed;
		}
		if (Secret.IsEmpty())
		{
			return EVelumoSecretRead::NotStored;
		}
		OutSecret = Secret;
		return EVelumoSecretRead::Found;
	}

	virtual bool Delete() override
	{
		std::unique_lock<std::mutex> Guard(Mutex);
		++DeleteCalls;
		if (!WaitIfHeld(Guard, true))
		{
			return false;
		}
		if (DeletesToRefuse > 0)
		{
			--DeletesToRefuse;
			return false;
		}
		Secret.Empty();
		return true;
	}

	/** A held call ends at once, failed, as a cancelled keyring call does. */
	virtual void CancelCalls() override
	{
		{
			std::lock_guard<std::mutex> Guard(Mutex);
			if (bCallHeld)
			{
				bCancelHeld = true;
			}
		}
		Released.notify_all();
	}

	/** The next Count deletes wait for ReleaseCalls; they are then answered as DeletesToRefuse says. */
	void HoldDeletes(int32 Count)
	{
		std::lock_guard<std::mutex> Guard(Mutex);
		CallsToHold = Count;
		bHoldAnyCall = false;
	}

	/** The next Count calls of any kind wait for ReleaseCalls. */
	void HoldCalls(int32 Count)
	{
		std::lock_guard<std::mutex> Guard(Mutex);
		CallsToHold = Count;
		bHoldAnyCall = true;
	}

	/** Lets every held call go on, and no later one wait. */
	void ReleaseCalls()
	{
		{
			std::lock_guard<std::mutex> Guard(Mutex);
			CallsToHold = 0;
			bReleased = true;
		}
		Released.notify_all();
	}

	bool IsCallHeld()
	{
		std::lock_guard<std::mutex> Guard(Mutex);
		return bCallHeld;
	}

	/** Held calls that a cancel ended, and held calls that ran out the safety bound (which must never happen). */
	int32 GetCancelledCalls()
	{
		std::lock_guard<std::mutex> Guard(Mutex);
		return CancelledCalls;
	}

	int32 GetOverdueCalls()
	{
		std::lock_guard<std::mutex> Guard(Mutex);
		return OverdueCalls;
	}

	FString GetSecret()
	{
		std::lock_guard<std::mutex> Guard(Mutex);
		return Secret;
	}

	void SetSecret(const FString& InSecret)
	{
		std::lock_guard<std::mutex> Guard(Mutex);
		Secret = InSecret;
	}

	void SetRefuseReads(bool bRefuse)
	{
		std::lock_guard<std::mutex> Guard(Mutex);
		bRefuseReads = bRefuse;
	}

	void SetDeletesToRefuse(int32 Count)
	{
		std::lock_guard<std::mutex> Guard(Mutex);
		DeletesToRefuse = Count;
	}

	void SetRefuseWrites(bool bRefuse)
	{
		std::lock_guard<std::mutex> Guard(Mutex);
		bRefuseWrites = bRefuse;
	}

	int32 GetDeleteCalls()
	{
		std::lock_guard<std::mutex> Guard(Mutex);
		return DeleteCalls;
	}

	FString Secret;
	bool bRefuseWrites = false;
	/** The answers to the next writes, in order (true: stored); once they are used up, bRefuseWrites decides. */
	TArray<bool> ScriptedWrites;
	bool bRefuseReads = false;
	int32 DeletesToRefuse = 0;
	int32 DeleteCalls = 0;

private:
	/** Waits while this call is held; false when a cancel ended the wait. */
	bool WaitIfHeld(std::unique_lock<std::mutex>& Guard, bool bDelete)
	{
		if (CallsToHold <= 0 || (!bDelete && !bHoldAnyCall))
		{
			return true;
		}
		--CallsToHold;
		bCallHeld = true;
		bReleased = false;
		// Bounded, so that a test that ends without letting go cannot hang the editor's shut-down.
		const bool bEnded = Released.wait_for(Guard, std::chrono::seconds(60), [this]() { return bReleased || bCancelHeld; });
		const bool bCancelled = bCancelHeld;
		bCallHeld = false;
		bCancelHeld = false;
		if (!bEnded)
		{
			++OverdueCalls;
		}
		if (bCancelled)
		{
			++CancelledCalls;
			return false;
		}
		return true;
	}

	std::mutex Mutex;
	std::condition_variable Released;
	int32 CallsToHold = 0;
	bool bHoldAnyCall = false;
	bool bReleased = false;
	bool bCallHeld = false;
	bool bCancelHeld = false;
	int32 CancelledCalls = 0;
	int32 OverdueCalls = 0;
};

#endif
