#pragma once

#include "CoreMinimal.h"
#include "IHttpRouter.h"

#include <memory>

class FHttpExchange;

/**
 * The routes of one listener. Routes are held weakly through their handles: a route whose handles are all
 * released is gone, as if unbound. Game thread only.
 */
class FHttpRouter : public IHttpRouter
{
public:
	virtual FHttpRouteHandle BindRoute(const FHttpPath& HttpPath, const EHttpServerRequestVerbs& HttpVerbs,
		const FHttpRequestHandler& Handler) override;
	virtual void UnbindRoute(const FHttpRouteHandle& RouteHandle) override;
	virtual FDelegateHandle RegisterRequestPreprocessor(FHttpRequestHandler RequestPreprocessor) override;
	virtual void UnregisterRequestPreprocessor(const FDelegateHandle& RequestPreprocessorHandle) override;

	/** Runs the preprocessors, then the handler of the matching route; answers 404 when nothing takes it. */
	void Dispatch(const std::shared_ptr<FHttpExchange>& Exchange);

private:
	struct FRoute
	{
		TWeakPtr<const FHttpRouteHandleInternal> Handle;
		TArray<FString> Segments;
		EHttpServerRequestVerbs Verbs = EHttpServerRequestVerbs::VERB_NONE;
	};

	struct FPreprocessor
	{
		FDelegateHandle Handle;
		FHttpRequestHandler Handler;
	};

	/** Forgets the routes whose handles are all gone. */
	void PruneReleasedRoutes();
	/** The live route for the verb whose segments match; fills OutPathParams from its ":name" segments. */
	TSharedPtr<const FHttpRouteHandleInternal> FindRoute(EHttpServerRequestVerbs Verb, const TArray<FString>& Segments,
		TMap<FString, FString>& OutPathParams);
	static bool SegmentsMatch(const TArray<FString>& RouteSegments, const TArray<FString>& RequestSegments,
		TMap<FString, FString>* OutPathParams);
	/** Two route paths that would take the same requests: same length, each pair literal-equal or a parameter. */
	static bool SegmentsOverlap(const TArray<FString>& First, const TArray<FString>& Second);

	TArray<FRoute> Routes;
	TArray<FPreprocessor> Preprocessors;
};
