#pragma once

#include "CoreMinimal.h"

// Host-only: how long the HTTP server waits on a client. The defaults serve the editor; tests shorten them so
// that a slow client is cut off within a test's time.
namespace UE::Host
{
	struct FHttpServerDeadlines
	{
		/** From the first byte of a request (blank lines before it included) to the blank line ending its head. */
		double HeadSeconds = 10.0;
		/** From the first byte of a request to the last byte of its body. */
		double RequestSeconds = 60.0;
		/** A connection with no request under way is closed after this long. */
		double IdleSeconds = 30.0;
	};

	HTTPSERVER_API FHttpServerDeadlines GetHttpServerDeadlines();
	/** Applies to the connections of listeners started afterwards (StopAllListeners, then StartAllListeners). */
	HTTPSERVER_API void SetHttpServerDeadlines(const FHttpServerDeadlines& Deadlines);
}
