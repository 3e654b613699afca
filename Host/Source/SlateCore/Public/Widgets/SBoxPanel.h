#pragma once

#include "CoreMinimal.h"
#include "Layout/HostSlot.h"
#include "Widgets/DeclarativeSyntaxSupport.h"
#include "Widgets/SWidget.h"

/** The common base of the vertical and horizontal boxes. */
class SBoxPanel : public SWidget
{
public:
	int32 NumSlots() const
	{
		return Slots.Num();
	}

	void ClearChildren()
	{
		Slots.Empty();
	}

	/** Host-only: the slot records in order. */
	const TArray<UE::Slate::Private::FHostSlot>& HostGetSlots() const
	{
		return Slots;
	}

	virtual void HostGetChildren(TArray<TSharedRef<SWidget>>& OutChildren) const override;
	virtual const UE::Slate::Private::FHostSlot* HostFindSlot(const SWidget& Child) const override;

protected:
	SBoxPanel() = default;

	TArray<UE::Slate::Private::FHostSlot> Slots;
};

/** AddSlot() arguments: the slot joins the panel when the expression ends. */
template <typename SlotArgumentsType>
class TScopedHostSlotArguments : public SlotArgumentsType
{
public:
	TScopedHostSlotArguments(TArray<UE::Slate::Private::FHostSlot>& InSlots)
		: Slots(InSlots)
	{
	}

	TScopedHostSlotArguments(const TScopedHostSlotArguments&) = delete;

	~TScopedHostSlotArguments()
	{
		Slots.Add(MoveTemp(this->Slot));
	}

private:
	TArray<UE::Slate::Private::FHostSlot>& Slots;
};

class SVerticalBox : public SBoxPanel
{
public:
	class FSlot
	{
	public:
		struct FSlotArguments : public UE::Slate::Private::TBasicSlotArguments<FSlotArguments>
		{
			FSlotArguments& AutoHeight()
			{
				Slot.SizeRule = UE::Slate::Private::ESizeRule::Auto;
				return Me();
			}

			FSlotArguments& FillHeight(TAttribute<float> StretchCoefficient)
			{
				Slot.SizeRule = UE::Slate::Private::ESizeRule::Fill;
				Slot.SizeValue = MoveTemp(StretchCoefficient);
				return Me();
			}

			FSlotArguments& MaxHeight(TAttribute<float> InMaxHeight)
			{
				Slot.MaxSize = MoveTemp(InMaxHeight);
				return Me();
			}
		};
	};

	using FScopedWidgetSlotArguments = TScopedHostSlotArguments<FSlot::FSlotArguments>;

	SLATE_BEGIN_ARGS(SVerticalBox) {}
		SLATE_SLOT_ARGUMENT(FSlot, Slots)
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

class SHorizontalBox : public SBoxPanel
{
public:
	class FSlot
	{
	public:
		struct FSlotArguments : public UE::Slate::Private::TBasicSlotArguments<FSlotArguments>
		{
			FSlotArguments& AutoWidth()
			{
				Slot.SizeRule = UE::Slate::Private::ESizeRule::Auto;
				return Me();
			}

			FSlotArguments& FillWidth(TAttribute<float> StretchCoefficient)
			{
				Slot.SizeRule = UE::Slate::Private::ESizeRule::Fill;
				Slot.SizeValue = MoveTemp(StretchCoefficient);
				return Me();
			}

			FSlotArguments& MaxWidth(TAttribute<float> InMaxWidth)
			{
				Slot.MaxSize = MoveTemp(InMaxWidth);
				return Me();
			}
		};
	};

	using FScopedWidgetSlotArguments = TScopedHostSlotArguments<FSlot::FSlotArguments>;

	SLATE_BEGIN_ARGS(SHorizontalBox) {}
		SLATE_SLOT_ARGUMENT(FSlot, Slots)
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
