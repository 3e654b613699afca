#pragma once

#include "CoreMinimal.h"
#include "Containers/Array.h"
#include "Templates/SharedPointer.h"
#include "Widgets/SWindow.h"

enum class ESlateParentWindowSearchMethod
{
	ActiveWindow,
	MainWindow,
};

/**
 * The Slate application: the open windows and the frame's Slate step (active timers, notifications). Nothing is
 * drawn. A modal window returns at once: answered by the action a test or the run scripted (HostSupport/HostSlate.h),
 * else closed as a user dismissing it would.
 */
class FSlateApplication
{
public:
	static FSlateApplication& Create();
	static bool IsInitialized();
	static FSlateApplication& Get();
	/** Closes every window and ends the application. */
	static void Shutdown(bool bShutdownPlatform = true);

	TSharedRef<SWindow> AddWindow(TSharedRef<SWindow> InSlateWindow, const bool bShowImmediately = true);
	void AddModalWindow(TSharedRef<SWindow> InSlateWindow, const TSharedPtr<const SWidget> InParentWidget, bool bSlowTaskWindow = false);
	void RequestDestroyWindow(TSharedRef<SWindow> WindowToDestroy);
	void DestroyWindowImmediately(TSharedRef<SWindow> WindowToDestroy);

	/** The window whose tree holds the widget; null when it is in none. */
	TSharedPtr<SWindow> FindWidgetWindow(TSharedRef<const SWidget> InWidget) const;
	const void* FindBestParentWindowHandleForDialogs(const TSharedPtr<SWidget>& InWidget,
		const ESlateParentWindowSearchMethod InParentWindowSearchMethod = ESlateParentWindowSearchMethod::ActiveWindow);
	TSharedPtr<SWindow> FindBestParentWindowForDialogs(const TSharedPtr<SWidget>& InWidget,
		const ESlateParentWindowSearchMethod InParentWindowSearchMethod = ESlateParentWindowSearchMethod::ActiveWindow);
	TSharedPtr<SWindow> GetActiveTopLevelWindow() const;
	TSharedPtr<SWindow> GetActiveModalWindow() const { return nullptr; }
	const TArray<TSharedRef<SWindow>> GetTopLevelWindows() const { return Windows; }
	TArray<TSharedRef<SWindow>> GetInteractiveTopLevelWindows() const { return Windows; }
	bool CanAddModalWindow() const { return true; }

	/** Seconds on Slate's clock, read once per frame before widgets tick. */
	double GetCurrentTime() const { return CurrentTime; }
	float GetDeltaTime() const { return DeltaTime; }

	/** The frame's Slate step: runs the due active timers of the widgets in open windows and ages notifications. */
	void Tick();

	/** Host-only: a Slate step at the given clock reading (tests drive the clock themselves). */
	void HostTickAt(double InCurrentTime);

	~FSlateApplication();

private:
	FSlateApplication();

	void CloseWindow(TSharedRef<SWindow> Window);

	TArray<TSharedRef<SWindow>> Windows;
	double CurrentTime = 0.0;
	float DeltaTime = 0.0f;
	bool bHasTicked = false;
};
