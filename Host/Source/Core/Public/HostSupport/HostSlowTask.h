#pragma once

#include "CoreTypes.h"

// Scripting of the slow-task dialog for host tests, never for the plugin.
namespace UE::Host
{
	/**
	 * From now on a slow task shown as a dialog with a cancel button reports the user's Cancel once it has entered
	 * FrameCount progress frames. INDEX_NONE (the start state) means the user never cancels.
	 */
	CORE_API void SetSlowTaskCancelAfterFrames(int32 FrameCount);
}
