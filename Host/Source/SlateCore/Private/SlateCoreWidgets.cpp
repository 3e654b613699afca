#include "Containers/StringConv.h"
#include "Layout/Visibility.h"
#include "Widgets/SBoxPanel.h"
#include "Widgets/SCompoundWidget.h"
#include "Widgets/SLeafWidget.h"
#include "Widgets/SNullWidget.h"
#include "Widgets/SOverlay.h"
#include "Widgets/SWidget.h"
#include "Widgets/SWindow.h"

#include "HostSlateInternal.h"

const EVisibility EVisibility::Visible(EVisibility::VIS_Visible);
const EVisibility EVisibility::Collapsed(EVisibility::VIS_Collapsed);
const EVisibility EVisibility::Hidden(EVisibility::VIS_Hidden);
const EVisibility EVisibility::HitTestInvisible(EVisibility::VIS_HitTestInvisible);
const EVisibility EVisibility::SelfHitTestInvisible(EVisibility::VIS_SelfHitTestInvisible);
const EVisibility EVisibility::All(EVisibility::VIS_All);

FString EVisibility::ToString() const
{
	switch (Value)
	{
	case VIS_Visible: return TEXT("Visible");
	case VIS_Collapsed: return TEXT("Collapsed");
	case VIS_Hidden: return TEXT("Hidden");
	case VIS_HitTestInvisible: return TEXT("HitTestInvisible");
	case VIS_SelfHitTestInvisible: return TEXT("SelfHitTestInvisible");
	default: return TEXT("All");
	}
}

namespace
{
	class SNullWidgetContent : public SLeafWidget
	{
	public:
		SNullWidgetContent()
		{
			HostSetTypeName("SNullWidget");
		}
	};

	void AppendSlotWidgets(const TArray<UE::Slate::Private::FHostSlot>& Slots, TArray<TSharedRef<SWidget>>& OutChildren)
	{
		for (const UE::Slate::Private::FHostSlot& Slot : Slots)
		{
			OutChildren.Add(Slot.Widget);
		}
	}

	template <typename SlotArgumentsType>
	void TakeSlots(const TArray<SlotArgumentsType>& InSlots, TArray<UE::Slate::Private::FHostSlot>& OutSlots)
	{
		for (const SlotArgumentsType& Arguments : InSlots)
		{
			OutSlots.Add(Arguments.Slot);
		}
	}
}

TSharedRef<SWidget> SNullWidget::NullWidget = MakeShared<SNullWidgetContent>();

bool FActiveTimerHandle::ExecuteIfPending(double CurrentTime)
{
	if (!IsPendingExecution(CurrentTime))
	{
		return true;
	}
	if (!TimerFunction.IsBound())
	{
		return false;
	}
	const float DeltaTime = static_cast<float>(CurrentTime - LastExecutionTime);
	LastExecutionTime = CurrentTime;
	NextExecutionTime = CurrentTime + ExecutionPeriod;
	return TimerFunction.Execute(CurrentTime, DeltaTime) == EActiveTimerReturnType::Continue;
}

SWidget::SWidget()
	: EnabledState(true)
	, Visibility(EVisibility::Visible)
	, TypeOfWidget(TEXT("SWidget"))
{
}

SWidget::~SWidget() = default;

TSharedRef<FActiveTimerHandle> SWidget::RegisterActiveTimer(float TickPeriod, FWidgetActiveTimerDelegate TickFunction)
{
	const double Now = UE::Slate::Private::GetSlateCurrentTime();
	TSharedRef<FActiveTimerHandle> Handle = MakeShared<FActiveTimerHandle>(TickPeriod, MoveTemp(TickFunction), Now + TickPeriod);
	ActiveTimers.Add(Handle);
	return Handle;
}

void SWidget::UnRegisterActiveTimer(const TSharedRef<FActiveTimerHandle>& ActiveTimerHandle)
{
	ActiveTimers.RemoveAll([&ActiveTimerHandle](const TSharedRef<FActiveTimerHandle>& Handle) { return Handle == ActiveTimerHandle; });
}

void SWidget::HostTick(double CurrentTime, float DeltaTime)
{
	(void)DeltaTime;
	// A timer may register or remove timers: run over a copy and drop the stopped ones afterwards.
	const TArray<TSharedRef<FActiveTimerHandle>> Timers = ActiveTimers;
	for (const TSharedRef<FActiveTimerHandle>& Timer : Timers)
	{
		if (!Timer->ExecuteIfPending(CurrentTime))
		{
			UnRegisterActiveTimer(Timer);
		}
	}
}

FChildren* SWidget::GetChildren()
{
	TArray<TSharedRef<SWidget>> Children;
	HostGetChildren(Children);
	HostChildren.HostSet(MoveTemp(Children));
	return &HostChildren;
}

int32 FChildren::Num() const
{
	return Widgets.Num();
}

TSharedRef<SWidget> FChildren::GetChildAt(int32 Index)
{
	check(Widgets.IsValidIndex(Index));
	return Widgets[Index];
}

TSharedRef<const SWidget> FChildren::GetChildAt(int32 Index) const
{
	check(Widgets.IsValidIndex(Index));
	return Widgets[Index];
}

void FChildren::HostSet(TArray<TSharedRef<SWidget>>&& InWidgets)
{
	Widgets = MoveTemp(InWidgets);
}

void SWidget::SWidgetConstruct(const FSlateBaseNamedArgs& Args)
{
	EnabledState = Args._IsEnabled;
	Visibility = Args._Visibility;
	ToolTipText = Args._ToolTipText;
	Tag = Args._Tag;
}

void SWidget::HostSetTypeName(const char* InTypeName)
{
	TypeOfWidget = FName(UTF8_TO_TCHAR(InTypeName));
}

void SCompoundWidget::HostGetChildren(TArray<TSharedRef<SWidget>>& OutChildren) const
{
	OutChildren.Add(ChildSlot.GetWidget());
}

const UE::Slate::Private::FHostSlot* SCompoundWidget::HostFindSlot(const SWidget& Child) const
{
	return &ChildSlot.GetWidget().Get() == &Child ? &ChildSlot.Slot : nullptr;
}

void SBoxPanel::HostGetChildren(TArray<TSharedRef<SWidget>>& OutChildren) const
{
	AppendSlotWidgets(Slots, OutChildren);
}

const UE::Slate::Private::FHostSlot* SBoxPanel::HostFindSlot(const SWidget& Child) const
{
	return Slots.FindByPredicate([&Child](const UE::Slate::Private::FHostSlot& Slot) { return &Slot.Widget.Get() == &Child; });
}

void SVerticalBox::Construct(const FArguments& InArgs)
{
	TakeSlots(InArgs._Slots, Slots);
}

void SHorizontalBox::Construct(const FArguments& InArgs)
{
	TakeSlots(InArgs._Slots, Slots);
}

void SOverlay::Construct(const FArguments& InArgs)
{
	TakeSlots(InArgs._Slots, Slots);
}

void SWindow::Construct(const FArguments& InArgs)
{
	Title = InArgs._Title;
	ClientSize = InArgs._ClientSize;
	SizingRule = InArgs._SizingRule;
	AutoCenter = InArgs._AutoCenter;
	bHasMaximizeButton = InArgs._SupportsMaximize;
	bHasMinimizeButton = InArgs._SupportsMinimize;
	bHasCloseButton = InArgs._HasCloseButton;
	ChildSlot[InArgs._Content.Widget];
}

void SWindow::SetContent(TSharedRef<SWidget> InContent)
{
	ChildSlot[InContent];
}

TSharedRef<const SWidget> SWindow::GetContent() const
{
	return ChildSlot.GetWidget();
}

FText SWindow::GetTitle() const
{
	return Title.Get(FText::GetEmpty());
}

void SWindow::SetTitle(const FText& InTitle)
{
	Title = InTitle;
}

void SWindow::SetOnWindowClosed(const FOnWindowClosed& InDelegate)
{
	OnWindowClosed = InDelegate;
}

void SWindow::RequestDestroyWindow()
{
	UE::Slate::Private::RequestDestroyWindow(StaticCastSharedRef<SWindow>(AsShared()));
}

void SWindow::DestroyWindowImmediately()
{
	UE::Slate::Private::RequestDestroyWindow(StaticCastSharedRef<SWindow>(AsShared()));
}

void SWindow::NotifyWindowBeingDestroyed()
{
	if (bClosedNotified)
	{
		return;
	}
	bClosedNotified = true;
	const TSharedRef<SWindow> Self = StaticCastSharedRef<SWindow>(AsShared());
	OnWindowClosed.ExecuteIfBound(Self);
	WindowClosedEvent.Broadcast(Self);
}

void SWindow::HostDescribe(UE::Host::FWidgetDescription& OutDescription) const
{
	OutDescription.Text = GetTitle().ToString();
	OutDescription.Detail = FString::Printf(TEXT("%.0fx%.0f%s"), ClientSize.X, ClientSize.Y, bIsModalWindow ? TEXT(" modal") : TEXT(""));
}
