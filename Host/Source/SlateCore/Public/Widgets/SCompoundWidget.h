#pragma once

#include "CoreMinimal.h"
#include "Layout/HostSlot.h"
#include "Widgets/SWidget.h"

/** The one child slot of a compound widget: `ChildSlot.Padding(4)[ Content ]`. */
class FCompoundWidgetOneChildSlot : public UE::Slate::Private::TBasicSlotArguments<FCompoundWidgetOneChildSlot>
{
public:
	TSharedRef<SWidget> GetWidget() const
	{
		return Slot.Widget;
	}

	FMargin GetPadding() const
	{
		return Slot.Padding.Get();
	}
};

/** A widget made of other widgets, held in its one child slot. */
class SCompoundWidget : public SWidget
{
public:
	virtual void HostGetChildren(TArray<TSharedRef<SWidget>>& OutChildren) const override;
	virtual const UE::Slate::Private::FHostSlot* HostFindSlot(const SWidget& Child) const override;

protected:
	SCompoundWidget() = default;

	FCompoundWidgetOneChildSlot ChildSlot;
};
