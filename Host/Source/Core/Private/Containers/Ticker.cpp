#include "Containers/Ticker.h"

#include "HostSupport/HostGameThread.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

struct FTSTicker::FElement
{
	FElement(FTSTicker* InOwner, double InFireTime, float InDelayTime, const FTickerDelegate& InDelegate)
		: Owner(InOwner)
		, FireTime(InFireTime)
		, DelayTime(InDelayTime)
		, Delegate(InDelegate)
	{
	}

	FTSTicker* const Owner;
	// FireTime and bRemoved are guarded by the owner's mutex.
	double FireTime;
	const float DelayTime;
	FTickerDelegate Delegate;
	bool bRemoved = false;
};

struct FTSTicker::FImpl
{
	std::mutex Mutex;
	std::condition_variable ElementFinished;
	std::vector<TSharedPtr<FElement>> Elements;
	// Added since the last Tick; they join at the start of the next one.
	std::vector<TSharedPtr<FElement>> AddedElements;
	double CurrentTime = 0.0;
	const FElement* RunningElement = nullptr;
	std::thread::id TickingThread;

	void Forget(const FElement* Element)
	{
		const auto IsElement = [Element](const TSharedPtr<FElement>& Candidate) { return Candidate.Get() == Element; };
		std::erase_if(Elements, IsElement);
		std::erase_if(AddedElements, IsElement);
	}
};

FTSTicker::FTSTicker()
	: Impl(MakeUnique<FImpl>())
{
}

FTSTicker::~FTSTicker() = default;

FTSTicker& FTSTicker::GetCoreTicker()
{
	// Never destroyed: ticker objects may remove themselves while static objects are torn down at exit.
	static FTSTicker* const CoreTicker = new FTSTicker();
	return *CoreTicker;
}

FTSTicker::FDelegateHandle FTSTicker::AddTicker(const FTickerDelegate& InDelegate, float InDelay)
{
	std::lock_guard<std::mutex> Lock(Impl->Mutex);
	TSharedPtr<FElement> Element = MakeShared<FElement>(this, Impl->CurrentTime + InDelay, InDelay, InDelegate);
	Impl->AddedElements.push_back(Element);
	return Element;
}

FTSTicker::FDelegateHandle FTSTicker::AddTicker(const TCHAR* InName, float InDelay, TFunction<bool(float)> Function)
{
	(void)InName;
	return AddTicker(FTickerDelegate::CreateLambda(std::move(Function)), InDelay);
}

void FTSTicker::RemoveTicker(FDelegateHandle Handle)
{
	const TSharedPtr<FElement> Element = Handle.Pin();
	if (!Element.IsValid())
	{
		return;
	}
	FImpl& Impl = *Element->Owner->Impl;
	std::unique_lock<std::mutex> Lock(Impl.Mutex);
	Element->bRemoved = true;
	Impl.Forget(Element.Get());
	// A run on another thread is waited out, so the callback never starts or continues after this returns. From
	// inside the callback itself there is nothing to wait for.
	Impl.ElementFinished.wait(Lock, [&Impl, &Element]()
	{
		return Impl.RunningElement != Element.Get() || Impl.TickingThread == std::this_thread::get_id();
	});
}

void FTSTicker::Tick(float DeltaTime)
{
	std::vector<TSharedPtr<FElement>> Snapshot;
	{
		std::lock_guard<std::mutex> Lock(Impl->Mutex);
		for (TSharedPtr<FElement>& Added : Impl->AddedElements)
		{
			Impl->Elements.push_back(std::move(Added));
		}
		Impl->AddedElements.clear();
		Impl->CurrentTime += DeltaTime;
		Impl->TickingThread = std::this_thread::get_id();
		// The snapshot keeps each element, and its callback's captures, alive while it runs.
		Snapshot = Impl->Elements;
	}

	for (const TSharedPtr<FElement>& Element : Snapshot)
	{
		{
			std::lock_guard<std::mutex> Lock(Impl->Mutex);
			if (Element->bRemoved || Element->FireTime > Impl->CurrentTime)
			{
				continue;
			}
			Impl->RunningElement = Element.Get();
		}

		const bool bKeep = Element->Delegate.IsBound() && Element->Delegate.Execute(DeltaTime);

		{
			std::lock_guard<std::mutex> Lock(Impl->Mutex);
			Impl->RunningElement = nullptr;
			if (bKeep && !Element->bRemoved)
			{
				Element->FireTime = Impl->CurrentTime + Element->DelayTime;
			}
			else
			{
				Element->bRemoved = true;
				Impl->Forget(Element.Get());
			}
		}
		Impl->ElementFinished.notify_all();
	}

	std::lock_guard<std::mutex> Lock(Impl->Mutex);
	Impl->TickingThread = std::thread::id();
}

void FTSTicker::Reset()
{
	std::vector<TSharedPtr<FElement>> Dropped;
	{
		std::lock_guard<std::mutex> Lock(Impl->Mutex);
		for (std::vector<TSharedPtr<FElement>>* List : { &Impl->Elements, &Impl->AddedElements })
		{
			for (TSharedPtr<FElement>& Element : *List)
			{
				Element->bRemoved = true;
				Dropped.push_back(std::move(Element));
			}
			List->clear();
		}
	}
	// The callbacks' captures are destroyed outside the lock: they may remove tickers themselves.
}

double FTSTicker::GetSecondsToNextFire() const
{
	// "Never" is a day: long enough for any frame loop to treat as idle, short enough for any clock arithmetic.
	constexpr double NoTickerSeconds = 86400.0;
	std::lock_guard<std::mutex> Lock(Impl->Mutex);
	double Earliest = Impl->CurrentTime + NoTickerSeconds;
	for (const std::vector<TSharedPtr<FElement>>* List : { &Impl->Elements, &Impl->AddedElements })
	{
		for (const TSharedPtr<FElement>& Element : *List)
		{
			if (!Element->bRemoved)
			{
				Earliest = std::min(Earliest, Element->FireTime);
			}
		}
	}
	return std::max(0.0, Earliest - Impl->CurrentTime);
}

FTSTickerObjectBase::FTSTickerObjectBase(float InDelay, FTSTicker& InTicker)
{
	TickHandle = InTicker.AddTicker(FTickerDelegate::CreateRaw(this, &FTSTickerObjectBase::Tick), InDelay);
}

FTSTickerObjectBase::~FTSTickerObjectBase()
{
	FTSTicker::RemoveTicker(TickHandle);
}

namespace UE::Host
{
	double GetCoreTickerSecondsToNextFire()
	{
		return FTSTicker::GetCoreTicker().GetSecondsToNextFire();
	}
}
