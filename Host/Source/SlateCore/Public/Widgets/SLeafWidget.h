#pragma once

#include "CoreMinimal.h"
#include "Widgets/SWidget.h"

/** A widget without children. */
class SLeafWidget : public SWidget
{
protected:
	SLeafWidget() = default;
};
