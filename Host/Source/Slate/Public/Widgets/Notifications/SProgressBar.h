#pragma once

#include "CoreMinimal.h"
#include "Styling/SlateTypes.h"
#include "Widgets/DeclarativeSyntaxSupport.h"
#include "Widgets/SLeafWidget.h"

namespace EProgressBarFillType
{
	enum Type
	{
		LeftToRight,
		RightToLeft,
		FillFromCenter,
		TopToBottom,
		BottomToTop,
	};
}

/** A bar at a fraction from 0 to 1; an unset fraction is the indeterminate marquee. */
class SProgressBar : public SLeafWidget
{
public:
	SLATE_BEGIN_ARGS(SProgressBar)
		: _BarFillType(EProgressBarFillType::LeftToRight)
		, _Percent(TOptional<float>())
		{}
		SLATE_STYLE_ARGUMENT(FProgressBarStyle, Style)
		SLATE_ARGUMENT(EProgressBarFillType::Type, BarFillType)
		SLATE_ATTRIBUTE(TOptional<float>, Percent)
		SLATE_ATTRIBUTE(FSlateColor, FillColorAndOpacity)
		SLATE_ATTRIBUTE(FVector2D, BorderPadding)
	SLATE_END_ARGS()

	void Construct(const FArguments& InArgs);
	void SetPercent(TAttribute<TOptional<float>> InPercent);

	TOptional<float> HostGetPercent() const { return Percent.Get(TOptional<float>()); }

	virtual void HostDescribe(UE::Host::FWidgetDescription& OutDescription) const override;

private:
	TAttribute<TOptional<float>> Percent;
};
