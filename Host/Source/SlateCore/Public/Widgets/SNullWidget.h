#pragma once

#include "CoreMinimal.h"
#include "Templates/SharedPointer.h"

class SWidget;

class SNullWidget
{
public:
	/** The one "nothing" widget; compare by identity. */
	static TSharedRef<SWidget> NullWidget;
};
