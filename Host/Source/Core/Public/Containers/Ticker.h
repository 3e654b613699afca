#pragma once

#include "CoreTypes.h"
#include "Delegates/Delegate.h"
#include "Templates/Function.h"
#include "Templates/SharedPointer.h"
#include "Templates/UniquePtr.h"

/** Returns true to be called again after its delay, false to be removed. The argument is the frame's delta time. */
DECLARE_DELEGATE_RetVal_OneParam(bool, FTickerDelegate, float);

namespace UE::Host
{
	CORE_API double GetCoreTickerSecondsToNextFire();
}

/**
 * A thread-safe ticker. Tickers may be added and removed from any thread; an added one joins at the next Tick and
 * first fires once its delay has passed, then every delay while it returns true (delay 0: every Tick), at most
 * once per Tick. RemoveTicker waits for a run in progress on another thread, and is safe inside the ticker's own
 * callback.
 */
class FTSTicker
{
public:
	struct FElement;

	/** Not the delegate system's FDelegateHandle: a weak pointer to the entry. Reset it after RemoveTicker. */
	using FDelegateHandle = TWeakPtr<FElement>;

	CORE_API FTSTicker();
	CORE_API ~FTSTicker();
	FTSTicker(const FTSTicker&) = delete;
	FTSTicker& operator=(const FTSTicker&) = delete;

	/** The one ticked by the game thread each frame. */
	CORE_API static FTSTicker& GetCoreTicker();

	CORE_API FDelegateHandle AddTicker(const FTickerDelegate& InDelegate, float InDelay = 0.0f);
	CORE_API FDelegateHandle AddTicker(const TCHAR* InName, float InDelay, TFunction<bool(float)> Function);

	CORE_API static void RemoveTicker(FDelegateHandle Handle);

	CORE_API void Tick(float DeltaTime);

	/** Removes every ticker. */
	CORE_API void Reset();

private:
	friend double UE::Host::GetCoreTickerSecondsToNextFire();

	struct FImpl;

	double GetSecondsToNextFire() const;

	TUniquePtr<FImpl> Impl;
};

/** Ticked by a ticker (the core ticker unless told otherwise) from construction to destruction. */
class FTSTickerObjectBase
{
public:
	/** Return false to stop being ticked. */
	virtual bool Tick(float DeltaTime) = 0;

	CORE_API explicit FTSTickerObjectBase(float InDelay = 0.0f, FTSTicker& InTicker = FTSTicker::GetCoreTicker());
	CORE_API virtual ~FTSTickerObjectBase();

	FTSTickerObjectBase(const FTSTickerObjectBase&) = delete;
	FTSTickerObjectBase& operator=(const FTSTickerObjectBase&) = delete;

private:
	FTSTicker::FDelegateHandle TickHandle;
};
