#pragma once

#include "CoreTypes.h"
#include "Delegates/Delegate.h"

/** Engine-wide events. The host editor broadcasts them at the matching points of its start-up and shut-down. */
class FCoreDelegates
{
public:
	/** Once, at the end of engine start-up, just before the first frame. Not for modules loaded afterwards. */
	static CORE_API FSimpleMulticastDelegate OnFEngineLoopInitComplete;

	/** Once the engine is initialised, just before OnFEngineLoopInitComplete. */
	static CORE_API FSimpleMulticastDelegate OnPostEngineInit;

	/** When the engine starts to shut down, before the modules are. */
	static CORE_API FSimpleMulticastDelegate OnEnginePreExit;

	static CORE_API FSimpleMulticastDelegate OnPreExit;
	static CORE_API FSimpleMulticastDelegate OnExit;
};
