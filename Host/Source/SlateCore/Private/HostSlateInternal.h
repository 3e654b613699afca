#pragma once

#include "CoreMinimal.h"
#include "Templates/SharedPointer.h"

class SWindow;

// Host-only glue between SlateCore and Slate (one module in the engine's split, one library here).
namespace UE::Slate::Private
{
	/** The Slate application's clock (seconds); 0 before the application exists. */
	double GetSlateCurrentTime();

	/** Closes the window: the closed handlers run once and the window leaves the application's list. */
	void RequestDestroyWindow(const TSharedRef<SWindow>& Window);
}
