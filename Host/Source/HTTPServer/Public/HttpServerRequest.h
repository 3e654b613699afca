#pragma once

#include "CoreMinimal.h"
#include "HttpPath.h"
#include "HttpServerConstants.h"
#include "HttpServerHttpVersion.h"
#include "IPAddress.h"

/** One request as the router hands it to a route handler, on the game thread. */
struct HTTPSERVER_API FHttpServerRequest
{
	FHttpServerRequest() = default;

	EHttpServerRequestVerbs Verb = EHttpServerRequestVerbs::VERB_NONE;
	/** The path after the bound route's own path: "/" when the request names the route exactly. */
	FHttpPath RelativePath;
	/** Header names as the client spelt them (lookups ignore case); each header's values in arrival order. */
	TMap<FString, TArray<FString>> Headers;
	/** The ":name" segments of the route, keyed without the colon, percent-decoded. */
	TMap<FString, FString> PathParams;
	/** The query's pairs, percent-decoded with '+' as a blank; a repeated name keeps the last value. */
	TMap<FString, FString> QueryParams;
	/** The body bytes exactly as received (after any chunked framing is removed). */
	TArray<uint8> Body;
	TSharedPtr<FInternetAddr> PeerAddress;
	HttpVersion::EHttpServerHttpVersion HttpVersion = HttpVersion::EHttpServerHttpVersion::HTTP_VERSION_1_1;
};
