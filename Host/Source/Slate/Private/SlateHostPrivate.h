#pragma once

#include "CoreMinimal.h"

namespace UE::Slate::Private
{
	/** Ages the notifications: fire-and-forget ones expire, fading ones go. */
	void TickNotifications(double CurrentTime);
	void ShutdownNotifications();
}
