#pragma once

#include "CoreTypes.h"
#include "Misc/OutputDevice.h"

/** Receives fatal errors. The host's GError logs the text; a Fatal line, or one without a verbosity, stops the program. */
class FOutputDeviceError : public FOutputDevice
{
public:
	virtual void HandleError() = 0;
};
