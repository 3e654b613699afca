#pragma once

#include "CoreTypes.h"
#include "Fonts/SlateFontInfo.h"
#include "Styling/ISlateStyle.h"

class FCoreStyle
{
public:
	static const ISlateStyle& Get();
	static FSlateFontInfo GetDefaultFontStyle(const FName InTypefaceFontName, const float InSize,
		const FFontOutlineSettings& InOutlineSettings = FFontOutlineSettings());
};
