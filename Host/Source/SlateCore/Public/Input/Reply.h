#pragma once

#include "CoreTypes.h"

/** What an event handler answers: whether it took the event. */
class FReply
{
public:
	static FReply Handled()
	{
		return FReply(true);
	}

	static FReply Unhandled()
	{
		return FReply(false);
	}

	bool IsEventHandled() const
	{
		return bIsHandled;
	}

private:
	explicit FReply(bool bInHandled)
		: bIsHandled(bInHandled)
	{
	}

	bool bIsHandled = false;
};
