#pragma once

#include "CoreTypes.h"
#include "UObject/NameTypes.h"

/** Base of the widget styles a style set holds by name. */
struct FSlateWidgetStyle
{
	virtual ~FSlateWidgetStyle() = default;
	virtual const FName GetTypeName() const = 0;
};
