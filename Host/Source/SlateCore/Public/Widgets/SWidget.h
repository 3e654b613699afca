#pragma once

#include "CoreMinimal.h"
#include "Containers/Array.h"
#include "Delegates/Delegate.h"
#include "Input/Reply.h"
#include "Layout/Children.h"
#include "Internationalization/Text.h"
#include "Layout/Margin.h"
#include "Layout/Visibility.h"
#include "Misc/Attribute.h"
#include "Misc/Optional.h"
#include "Styling/SlateTypes.h"
#include "Templates/SharedPointer.h"
#include "Types/SlateEnums.h"

class SWidget;
class SWindow;
struct FSlateBaseNamedArgs;

namespace UE::Slate::Private
{
	struct FHostSlot;
}

enum class EActiveTimerReturnType : uint8
{
	Stop = 0,
	Continue,
};

DECLARE_DELEGATE_RetVal_TwoParams(EActiveTimerReturnType, FWidgetActiveTimerDelegate, double /*InCurrentTime*/, float /*InDeltaTime*/);

/** One registered active timer; the widget that registered it owns it. */
class FActiveTimerHandle
{
public:
	FActiveTimerHandle(float InExecutionPeriod, FWidgetActiveTimerDelegate InTimerFunction, double InNextExecutionTime)
		: ExecutionPeriod(InExecutionPeriod)
		, TimerFunction(MoveTemp(InTimerFunction))
		, NextExecutionTime(InNextExecutionTime)
		, LastExecutionTime(InNextExecutionTime - InExecutionPeriod)
	{
	}

	/** Runs the timer when it is due; false when it asked to stop (or its function is gone). */
	bool ExecuteIfPending(double CurrentTime);

	bool IsPendingExecution(double CurrentTime) const
	{
		return CurrentTime >= NextExecutionTime;
	}

private:
	float ExecutionPeriod = 0.0f;
	FWidgetActiveTimerDelegate TimerFunction;
	double NextExecutionTime = 0.0;
	double LastExecutionTime = 0.0;
};

namespace UE::Host
{
	/** What a user would read off one widget; filled by the widget itself. */
	struct FWidgetDescription
	{
		FString Text;
		bool bHasCheckState = false;
		ECheckBoxState CheckState = ECheckBoxState::Unchecked;
		bool bHasProgress = false;
		/** Unset: an indeterminate bar. */
		TOptional<float> Progress;
		/** Anything else worth printing (a hint text, a style name, "read-only"). */
		FString Detail;
	};
}

/** The base of every widget. Nothing is drawn: the host walks widgets and prints what they show. */
class SWidget : public TSharedFromThis<SWidget>
{
public:
	virtual ~SWidget();

	SWidget(const SWidget&) = delete;
	SWidget& operator=(const SWidget&) = delete;

	/** The function first runs one period after now (every frame for a period of 0), while the widget is in a window. */
	TSharedRef<FActiveTimerHandle> RegisterActiveTimer(float TickPeriod, FWidgetActiveTimerDelegate TickFunction);
	void UnRegisterActiveTimer(const TSharedRef<FActiveTimerHandle>& ActiveTimerHandle);
	bool HasActiveTimers() const
	{
		return ActiveTimers.Num() > 0;
	}

	/** The widget's own enabled state (a parent may still disable it). */
	bool IsEnabled() const
	{
		return EnabledState.Get(true);
	}

	void SetEnabled(TAttribute<bool> InEnabledState)
	{
		EnabledState = MoveTemp(InEnabledState);
	}

	EVisibility GetVisibility() const
	{
		return Visibility.Get(EVisibility::Visible);
	}

	virtual void SetVisibility(TAttribute<EVisibility> InVisibility)
	{
		Visibility = MoveTemp(InVisibility);
	}

	void SetToolTipText(const TAttribute<FText>& InToolTipText)
	{
		ToolTipText = InToolTipText;
	}

	/** The children in slot order; the pointer stays valid while the widget lives, its content until the next call. */
	FChildren* GetChildren();

	FName GetType() const
	{
		return TypeOfWidget;
	}

	FString GetTypeAsString() const
	{
		return TypeOfWidget.ToString();
	}

	FName GetTag() const
	{
		return Tag;
	}

	/** Applies the arguments every widget takes; SNew calls it before Construct. */
	void SWidgetConstruct(const FSlateBaseNamedArgs& Args);

	// Host-only: the tree walk, the printout and the frame loop's timer tick. The plugin never calls these.
	virtual void HostGetChildren(TArray<TSharedRef<SWidget>>& /*OutChildren*/) const
	{
	}

	virtual void HostDescribe(UE::Host::FWidgetDescription& /*OutDescription*/) const
	{
	}

	/** Host-only: the slot that holds Child here (padding, alignment, size rule); null when the widget keeps none. */
	virtual const UE::Slate::Private::FHostSlot* HostFindSlot(const SWidget& /*Child*/) const
	{
		return nullptr;
	}

	/** Host-only: a frame passed (the frame loop's Slate step); runs the due active timers. */
	virtual void HostTick(double CurrentTime, float DeltaTime);

	FText HostGetToolTipText() const
	{
		return ToolTipText.Get(FText::GetEmpty());
	}

	void HostSetTypeName(const char* InTypeName);

protected:
	SWidget();

	TAttribute<bool> EnabledState;
	TAttribute<EVisibility> Visibility;
	TAttribute<FText> ToolTipText;
	FName Tag;
	FName TypeOfWidget;
	TArray<TSharedRef<FActiveTimerHandle>> ActiveTimers;
	FChildren HostChildren;
};
