#pragma once

#include "CoreTypes.h"
#include "Math/Color.h"
#include "Styling/SlateBrush.h"

struct FSlateRoundedBoxBrush : public FSlateBrush
{
	FSlateRoundedBoxBrush(const FLinearColor& InColor, float InRadius)
		: CornerRadius(InRadius)
	{
		DrawAs = ESlateBrushDrawType::RoundedBox;
		TintColor = FSlateColor(InColor);
	}

	FSlateRoundedBoxBrush(const FLinearColor& InColor, float InRadius, const FLinearColor& InOutlineColor, float InOutlineWidth)
		: FSlateRoundedBoxBrush(InColor, InRadius)
	{
		OutlineColor = InOutlineColor;
		OutlineWidth = InOutlineWidth;
	}

	float CornerRadius = 0.0f;
	FLinearColor OutlineColor = FLinearColor(0.0f, 0.0f, 0.0f, 0.0f);
	float OutlineWidth = 0.0f;
};
