#pragma once

#include "CoreMinimal.h"
#include "HttpResultCallback.h"
#include "HttpServerRequest.h"

/**
 * A route handler, called on the game thread. Returning true promises one call of OnComplete (now or later);
 * returning false means it never comes, and the server answers 404.
 */
typedef TDelegate<bool(const FHttpServerRequest& Request, const FHttpResultCallback& OnComplete)> FHttpRequestHandler;
