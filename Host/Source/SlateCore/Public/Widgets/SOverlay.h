#pragma once

#include "CoreMinimal.h"
#include "Widgets/SBoxPanel.h"

/** Layers drawn in slot order: later slots lie above earlier ones. */
class SOverlay : public SBoxPanel
{
public:
	class FOverlaySlot
	{
	public:
		struct FSlotArguments : public UE::Slate::Private::TBasicSlotArguments<FSlotArguments>
		{
		};
	};

	using FScopedWidgetSlotArguments = TScopedHostSlotArguments<FOverlaySlot::FSlotArguments>;

	SLATE_BEGIN_ARGS(SOverlay) {}
		SLATE_SLOT_ARGUMENT(FOverlaySlot, Slots)
	SLATE_END_ARGS()

	static FOverlaySlot::FSlotArguments Slot()
	{
		return FOverlaySlot::FSlotArguments();
	}

	FScopedWidgetSlotArguments AddSlot()
	{
		return FScopedWidgetSlotArguments(Slots);
	}

	void Construct(const FArguments& InArgs);
};
