#pragma once

#include "CoreTypes.h"
#include "Misc/OutputDevice.h"

class FText;

/** Warnings and progress for the user; on the host (GWarn) its lines go to the log. */
class FFeedbackContext : public FOutputDevice
{
public:
	virtual void Serialize(const TCHAR* V, ELogVerbosity::Type Verbosity, const FName& Category) override;
	virtual bool YesNof(const FText& /*Question*/) { return false; }
	virtual bool ReceivedUserCancel() { return false; }
	virtual bool IsPlayingInEditor() const { return false; }
};
