#include "Framework/Application/SlateApplication.h"

#include "CoreGlobals.h"
#include "Framework/Docking/TabManager.h"
#include "HAL/PlatformTime.h"
#include "HostSlateInternal.h"
#include "HostSupport/HostSlate.h"
#include "Logging/LogMacros.h"
#include "SlateHostPrivate.h"

#include <deque>

DEFINE_LOG_CATEGORY_STATIC(LogSlate, Log, All);

namespace
{
	FSlateApplication*& ApplicationInstance()
	{
		static FSlateApplication* Instance = nullptr;
		return Instance;
	}

	std::deque<TFunction<void(const TSharedRef<SWindow>&)>>& ModalWindowActions()
	{
		static std::deque<TFunction<void(const TSharedRef<SWindow>&)>>* Actions = new std::deque<TFunction<void(const TSharedRef<SWindow>&)>>();
		return *Actions;
	}

	bool TreeHolds(const TSharedRef<SWidget>& Root, const SWidget* Target, int32 Depth)
	{
		// Trees are shallow; the bound keeps a widget that holds itself from looping forever.
		if (&Root.Get() == Target)
		{
			return true;
		}
		if (Depth > 256)
		{
			return false;
		}
		TArray<TSharedRef<SWidget>> Children;
		Root->HostGetChildren(Children);
		for (const TSharedRef<SWidget>& Child : Children)
		{
			if (TreeHolds(Child, Target, Depth + 1))
			{
				return true;
			}
		}
		return false;
	}
}

namespace UE::Slate::Private
{
	double GetSlateCurrentTime()
	{
		return FSlateApplication::IsInitialized() ? FSlateApplication::Get().GetCurrentTime() : 0.0;
	}

	void RequestDestroyWindow(const TSharedRef<SWindow>& Window)
	{
		if (FSlateApplication::IsInitialized())
		{
			FSlateApplication::Get().RequestDestroyWindow(Window);
			return;
		}
		Window->NotifyWindowBeingDestroyed();
	}
}

namespace UE::Host
{
	void PushModalWindowAction(TFunction<void(const TSharedRef<SWindow>&)> Action)
	{
		ModalWindowActions().push_back(MoveTemp(Action));
	}

	void ClearModalWindowActions()
	{
		ModalWindowActions().clear();
	}

	TArray<TSharedRef<SWindow>> GetOpenWindows()
	{
		return FSlateApplication::IsInitialized() ? FSlateApplication::Get().GetTopLevelWindows() : TArray<TSharedRef<SWindow>>();
	}

	void CloseWindowAsUser(const TSharedRef<SWindow>& Window)
	{
		UE_LOG(LogSlate, Display, TEXT("Window \"%s\" closed by the user"), *Window->GetTitle().ToString());
		Window->RequestDestroyWindow();
	}
}

FSlateApplication::FSlateApplication()
	: CurrentTime(FPlatformTime::Seconds())
{
}

FSlateApplication::~FSlateApplication() = default;

FSlateApplication& FSlateApplication::Create()
{
	FSlateApplication*& Instance = ApplicationInstance();
	if (Instance == nullptr)
	{
		Instance = new FSlateApplication();
	}
	return *Instance;
}

bool FSlateApplication::IsInitialized()
{
	return ApplicationInstance() != nullptr;
}

FSlateApplication& FSlateApplication::Get()
{
	check(IsInitialized());
	return *ApplicationInstance();
}

void FSlateApplication::Shutdown(bool bShutdownPlatform)
{
	(void)bShutdownPlatform;
	FSlateApplication*& Instance = ApplicationInstance();
	if (Instance == nullptr)
	{
		return;
	}
	// Closing runs the windows' closed handlers while the application still answers; then it is gone.
	while (Instance->Windows.Num() > 0)
	{
		Instance->CloseWindow(Instance->Windows.Last());
	}
	UE::Slate::Private::ShutdownNotifications();
	FGlobalTabmanager::Get()->HostCloseAllTabs();
	delete Instance;
	Instance = nullptr;
	ModalWindowActions().clear();
}

TSharedRef<SWindow> FSlateApplication::AddWindow(TSharedRef<SWindow> InSlateWindow, const bool bShowImmediately)
{
	(void)bShowImmediately;
	checkf(IsInGameThread(), TEXT("Windows are opened on the game thread"));
	if (!Windows.Contains(InSlateWindow))
	{
		Windows.Add(InSlateWindow);
		UE_LOG(LogSlate, Display, TEXT("Window \"%s\" opened"), *InSlateWindow->GetTitle().ToString());
	}
	return InSlateWindow;
}

void FSlateApplication::AddModalWindow(TSharedRef<SWindow> InSlateWindow, const TSharedPtr<const SWidget> InParentWidget, bool bSlowTaskWindow)
{
	(void)InParentWidget;
	InSlateWindow->SetAsModalWindow();
	AddWindow(InSlateWindow);
	UE_LOG(LogSlate, Display, TEXT("Modal window \"%s\":\n%s"), *InSlateWindow->GetTitle().ToString(),
		*UE::Host::DescribeWidgets(InSlateWindow));
	if (bSlowTaskWindow)
	{
		return;
	}
	std::deque<TFunction<void(const TSharedRef<SWindow>&)>>& Actions = ModalWindowActions();
	if (!Actions.empty())
	{
		TFunction<void(const TSharedRef<SWindow>&)> Action = MoveTemp(Actions.front());
		Actions.pop_front();
		Action(InSlateWindow);
	}
	// The call returns only once the window is gone: one nobody answered is dismissed, as a user closing it.
	if (Windows.Contains(InSlateWindow))
	{
		UE::Host::CloseWindowAsUser(InSlateWindow);
	}
}

void FSlateApplication::RequestDestroyWindow(TSharedRef<SWindow> WindowToDestroy)
{
	CloseWindow(WindowToDestroy);
}

void FSlateApplication::DestroyWindowImmediately(TSharedRef<SWindow> WindowToDestroy)
{
	CloseWindow(WindowToDestroy);
}

void FSlateApplication::CloseWindow(TSharedRef<SWindow> Window)
{
	// The window leaves the list first, so a handler that asks again finds nothing more to do.
	const bool bWasOpen = Windows.Remove(Window) > 0;
	if (bWasOpen)
	{
		UE_LOG(LogSlate, Display, TEXT("Window \"%s\" closed"), *Window->GetTitle().ToString());
	}
	Window->NotifyWindowBeingDestroyed();
}

TSharedPtr<SWindow> FSlateApplication::FindWidgetWindow(TSharedRef<const SWidget> InWidget) const
{
	for (const TSharedRef<SWindow>& Window : Windows)
	{
		if (TreeHolds(Window, &InWidget.Get(), 0))
		{
			return Window;
		}
	}
	return nullptr;
}

const void* FSlateApplication::FindBestParentWindowHandleForDialogs(const TSharedPtr<SWidget>& InWidget,
	const ESlateParentWindowSearchMethod InParentWindowSearchMethod)
{
	(void)InWidget;
	(void)InParentWindowSearchMethod;
	return nullptr;
}

TSharedPtr<SWindow> FSlateApplication::FindBestParentWindowForDialogs(const TSharedPtr<SWidget>& InWidget,
	const ESlateParentWindowSearchMethod InParentWindowSearchMethod)
{
	(void)InParentWindowSearchMethod;
	if (InWidget.IsValid())
	{
		if (TSharedPtr<SWindow> Window = FindWidgetWindow(InWidget.ToSharedRef()))
		{
			return Window;
		}
	}
	return GetActiveTopLevelWindow();
}

TSharedPtr<SWindow> FSlateApplication::GetActiveTopLevelWindow() const
{
	return Windows.Num() > 0 ? TSharedPtr<SWindow>(Windows.Last()) : nullptr;
}

void FSlateApplication::Tick()
{
	HostTickAt(FPlatformTime::Seconds());
}

void FSlateApplication::HostTickAt(double InCurrentTime)
{
	DeltaTime = bHasTicked ? static_cast<float>(InCurrentTime - CurrentTime) : 0.0f;
	CurrentTime = InCurrentTime;
	bHasTicked = true;
	// As on screen: only what a window shows is ticked; a collapsed widget and a closed window's tree are not.
	const TArray<TSharedRef<SWindow>> OpenWindows = Windows;
	for (const TSharedRef<SWindow>& Window : OpenWindows)
	{
		for (const UE::Host::FWidgetLine& Line : UE::Host::WalkWidgets(Window))
		{
			Line.Widget->HostTick(CurrentTime, DeltaTime);
		}
	}
	UE::Slate::Private::TickNotifications(CurrentTime);
}
