#pragma once

#include "CoreMinimal.h"
#include "HttpServerResponse.h"

/**
 * Hands a handler's response to the server. Call it once, from the game thread, then or later; the response goes
 * out when it is called.
 */
typedef TFunction<void(TUniquePtr<FHttpServerResponse>&& Response)> FHttpResultCallback;
