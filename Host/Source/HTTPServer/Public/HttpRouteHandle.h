#pragma once

#include "CoreMinimal.h"
#include "HttpRequestHandler.h"
#include "HttpServerConstants.h"

/** What a bound route is. The route stays bound while any FHttpRouteHandle to it lives and until UnbindRoute. */
struct HTTPSERVER_API FHttpRouteHandleInternal
{
	FHttpRouteHandleInternal(FString InPath, EHttpServerRequestVerbs InVerbs, FHttpRequestHandler InHandler);

	const FString Path;
	const EHttpServerRequestVerbs Verbs;
	const FHttpRequestHandler Handler;
};

typedef TSharedPtr<const FHttpRouteHandleInternal> FHttpRouteHandle;
