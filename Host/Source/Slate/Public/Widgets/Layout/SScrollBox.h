#pragma once

#include "CoreMinimal.h"
#include "Widgets/SBoxPanel.h"

/** A column (or row) of slots that scrolls. */
class SScrollBox : public SBoxPanel
{
public:
	class FSlot
	{
	public:
		struct FSlotArguments : public UE::Slate::Private::TBasicSlotArguments<FSlotArguments>
		{
		};
	};

	using FScopedWidgetSlotArguments = TScopedHostSlotArguments<FSlot::FSlotArguments>;

	SLATE_BEGIN_ARGS(SScrollBox)
		: _Orientation(Orient_Vertical)
		, _ScrollBarAlwaysVisible(false)
		{}
		SLATE_SLOT_ARGUMENT(FSlot, Slots)
		SLATE_ARGUMENT(EOrientation, Orientation)
		SLATE_ARGUMENT(bool, ScrollBarAlwaysVisible)
	SLATE_END_ARGS()

	static FSlot::FSlotArguments Slot()
	{
		return FSlot::FSlotArguments();
	}

	FScopedWidgetSlotArguments AddSlot()
	{
		return FScopedWidgetSlotArguments(Slots);
	}

	void Construct(const FArguments& InArgs);
};
