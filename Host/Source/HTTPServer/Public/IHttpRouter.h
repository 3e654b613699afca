#pragma once

#include "CoreMinimal.h"
#include "HttpPath.h"
#include "HttpRequestHandler.h"
#include "HttpRouteHandle.h"
#include "HttpServerConstants.h"

/** The routes of one listener (one port). Game thread only. */
class HTTPSERVER_API IHttpRouter : public TSharedFromThis<IHttpRouter>
{
public:
	virtual ~IHttpRouter() = default;

	/**
	 * Binds a handler to a path for the verbs in the mask; a segment ":name" matches any one request segment and
	 * arrives in PathParams["name"]. Returns a null handle for an invalid path, an unbound handler, or a path
	 * already bound for one of the verbs. The route lives as long as a copy of the handle does.
	 */
	virtual FHttpRouteHandle BindRoute(const FHttpPath& HttpPath, const EHttpServerRequestVerbs& HttpVerbs,
		const FHttpRequestHandler& Handler) = 0;
	/** Removes the route; requests to it get 404 from then on. */
	virtual void UnbindRoute(const FHttpRouteHandle& RouteHandle) = 0;

	/** Sees every request before routing; returning true means it handled the request (and calls OnComplete). */
	virtual FDelegateHandle RegisterRequestPreprocessor(FHttpRequestHandler RequestPreprocessor) = 0;
	virtual void UnregisterRequestPreprocessor(const FDelegateHandle& RequestPreprocessorHandle) = 0;
};
