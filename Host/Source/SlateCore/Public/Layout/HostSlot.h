#pragma once

#include "CoreMinimal.h"
#include "Layout/Margin.h"
#include "Misc/Attribute.h"
#include "Types/SlateEnums.h"
#include "Widgets/SNullWidget.h"
#include "Widgets/SWidget.h"

// Host-only: the one slot record behind the engine's slot types, and the chainable arguments they share.
namespace UE::Slate::Private
{
	enum class ESizeRule : uint8
	{
		Auto,
		Fill,
	};

	struct FHostSlot
	{
		FHostSlot()
			: Widget(SNullWidget::NullWidget)
		{
		}

		TSharedRef<SWidget> Widget;
		TAttribute<FMargin> Padding = FMargin();
		EHorizontalAlignment HAlignment = HAlign_Fill;
		EVerticalAlignment VAlignment = VAlign_Fill;
		ESizeRule SizeRule = ESizeRule::Fill;
		TAttribute<float> SizeValue = 1.0f;
		TAttribute<float> MaxSize = 0.0f;
	};

	template <typename ArgumentsType>
	struct TBasicSlotArguments
	{
		ArgumentsType& Padding(TAttribute<FMargin> InPadding)
		{
			Slot.Padding = MoveTemp(InPadding);
			return Me();
		}

		ArgumentsType& Padding(float Uniform)
		{
			return Padding(TAttribute<FMargin>(FMargin(Uniform)));
		}

		ArgumentsType& Padding(float Horizontal, float Vertical)
		{
			return Padding(TAttribute<FMargin>(FMargin(Horizontal, Vertical)));
		}

		ArgumentsType& Padding(float Left, float Top, float Right, float Bottom)
		{
			return Padding(TAttribute<FMargin>(FMargin(Left, Top, Right, Bottom)));
		}

		ArgumentsType& HAlign(EHorizontalAlignment InAlignment)
		{
			Slot.HAlignment = InAlignment;
			return Me();
		}

		ArgumentsType& VAlign(EVerticalAlignment InAlignment)
		{
			Slot.VAlignment = InAlignment;
			return Me();
		}

		ArgumentsType& operator[](const TSharedRef<SWidget>& InChildWidget)
		{
			Slot.Widget = InChildWidget;
			return Me();
		}

		ArgumentsType& AttachWidget(const TSharedRef<SWidget>& InChildWidget)
		{
			return (*this)[InChildWidget];
		}

		ArgumentsType& Me()
		{
			return static_cast<ArgumentsType&>(*this);
		}

		FHostSlot Slot;
	};
}
