#pragma once

#include "CoreTypes.h"
#include "UObject/NameTypes.h"

class ISlateStyle;

/** The style sets known by name. Registering a second set under a taken name is a fatal error, as in the engine. */
class FSlateStyleRegistry
{
public:
	static void RegisterSlateStyle(const ISlateStyle& InSlateStyle);
	static void UnRegisterSlateStyle(const ISlateStyle& InSlateStyle);
	static void UnRegisterSlateStyle(const FName StyleSetName);
	static const ISlateStyle* FindSlateStyle(const FName& InSlateStyleName);
};
