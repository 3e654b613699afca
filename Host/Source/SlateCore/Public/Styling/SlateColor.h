#pragma once

#include "CoreTypes.h"
#include "Math/Color.h"

namespace ESlateColorStylingMode
{
	enum Type : uint8
	{
		UseColor_Specified,
		UseColor_Foreground,
		UseColor_Foreground_Subdued,
	};
}

struct FSlateColor
{
	FSlateColor()
		: SpecifiedColor(FLinearColor(1.0f, 1.0f, 1.0f, 1.0f))
		, ColorUseRule(ESlateColorStylingMode::UseColor_Foreground)
	{
	}

	FSlateColor(const FLinearColor& InColor)
		: SpecifiedColor(InColor)
		, ColorUseRule(ESlateColorStylingMode::UseColor_Specified)
	{
	}

	static FSlateColor UseForeground()
	{
		return FSlateColor(ESlateColorStylingMode::UseColor_Foreground);
	}

	static FSlateColor UseSubduedForeground()
	{
		return FSlateColor(ESlateColorStylingMode::UseColor_Foreground_Subdued);
	}

	const FLinearColor& GetSpecifiedColor() const
	{
		return SpecifiedColor;
	}

	bool IsColorSpecified() const
	{
		return ColorUseRule == ESlateColorStylingMode::UseColor_Specified;
	}

	bool operator==(const FSlateColor& Other) const
	{
		return ColorUseRule == Other.ColorUseRule && (!IsColorSpecified() || SpecifiedColor == Other.SpecifiedColor);
	}

private:
	explicit FSlateColor(ESlateColorStylingMode::Type InRule)
		: SpecifiedColor(FLinearColor(1.0f, 1.0f, 1.0f, 1.0f))
		, ColorUseRule(InRule)
	{
	}

	FLinearColor SpecifiedColor;
	ESlateColorStylingMode::Type ColorUseRule;
};
