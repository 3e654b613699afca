#include "HttpRouter.h"

#include "HttpServerExchange.h"
#include "HttpServerRequest.h"
#include "HttpServerResponse.h"

namespace
{
	bool IsParameter(const FString& Segment)
	{
		return Segment.Len() > 1 && Segment[0] == TEXT(':');
	}

	int32 CountLiterals(const TArray<FString>& Segments)
	{
		int32 Literals = 0;
		for (const FString& Segment : Segments)
		{
			Literals += IsParameter(Segment) ? 0 : 1;
		}
		return Literals;
	}
}

FHttpRouteHandleInternal::FHttpRouteHandleInternal(FString InPath, EHttpServerRequestVerbs InVerbs,
	FHttpRequestHandler InHandler)
	: Path(MoveTemp(InPath))
	, Verbs(InVerbs)
	, Handler(MoveTemp(InHandler))
{
}

FHttpRouteHandle FHttpRouter::BindRoute(const FHttpPath& HttpPath, const EHttpServerRequestVerbs& HttpVerbs,
	const FHttpRequestHandler& Handler)
{
	PruneReleasedRoutes();
	if (!HttpPath.IsValidPath() || HttpVerbs == EHttpServerRequestVerbs::VERB_NONE || !Handler.IsBound())
	{
		return FHttpRouteHandle();
	}
	TArray<FString> Segments;
	HttpPath.ParsePathTokens(Segments);
	for (const FRoute& Route : Routes)
	{
		if (EnumHasAnyFlags(Route.Verbs, HttpVerbs) && SegmentsOverlap(Route.Segments, Segments))
		{
			return FHttpRouteHandle();
		}
	}
	const TSharedRef<const FHttpRouteHandleInternal> Handle
		= MakeShared<FHttpRouteHandleInternal>(HttpPath.GetPath(), HttpVerbs, Handler);
	FRoute Route;
	Route.Handle = Handle;
	Route.Segments = MoveTemp(Segments);
	Route.Verbs = HttpVerbs;
	Routes.Add(MoveTemp(Route));
	return Handle;
}

void FHttpRouter::UnbindRoute(const FHttpRouteHandle& RouteHandle)
{
	const FHttpRouteHandleInternal* Target = RouteHandle.Get();
	if (Target == nullptr)
	{
		return;
	}
	Routes.RemoveAll([Target](const FRoute& Route)
	{
		return Route.Handle.Pin().Get() == Target;
	});
}

FDelegateHandle FHttpRouter::RegisterRequestPreprocessor(FHttpRequestHandler RequestPreprocessor)
{
	FPreprocessor Preprocessor;
	Preprocessor.Handle = FDelegateHandle(FDelegateHandle::GenerateNewHandle);
	Preprocessor.Handler = MoveTemp(RequestPreprocessor);
	const FDelegateHandle Handle = Preprocessor.Handle;
	Preprocessors.Add(MoveTemp(Preprocessor));
	return Handle;
}

void FHttpRouter::UnregisterRequestPreprocessor(const FDelegateHandle& RequestPreprocessorHandle)
{
	Preprocessors.RemoveAll([&RequestPreprocessorHandle](const FPreprocessor& Preprocessor)
	{
		return Preprocessor.Handle == RequestPreprocessorHandle;
	});
}

void FHttpRouter::Dispatch(const std::shared_ptr<FHttpExchange>& Exchange)
{
	FHttpServerRequest Request = Exchange->TakeServerRequest();
	const FHttpResultCallback OnComplete = [Exchange](TUniquePtr<FHttpServerResponse>&& Response)
	{
		Exchange->Answer(MoveTemp(Response));
	};
	// Copies: a handler may register or bind while it runs.
	const TArray<FPreprocessor> PreprocessorsNow = Preprocessors;
	for (const FPreprocessor& Preprocessor : PreprocessorsNow)
	{
		if (Preprocessor.Handler.IsBound() && Preprocessor.Handler.Execute(Request, OnComplete))
		{
			return;
		}
	}
	const TSharedPtr<const FHttpRouteHandleInternal> Route
		= FindRoute(Request.Verb, Exchange->GetPathSegments(), Request.PathParams);
	if (Route.IsValid() && Route->Handler.IsBound() && Route->Handler.Execute(Request, OnComplete))
	{
		return;
	}
	// Nothing took the request, or its handler declined it: it will never be answered otherwise.
	Exchange->Answer(FHttpServerResponse::Error(EHttpServerResponseCodes::NotFound));
}

void FHttpRouter::PruneReleasedRoutes()
{
	Routes.RemoveAll([](const FRoute& Route)
	{
		return !Route.Handle.IsValid();
	});
}

TSharedPtr<const FHttpRouteHandleInternal> FHttpRouter::FindRoute(EHttpServerRequestVerbs Verb,
	const TArray<FString>& Segments, TMap<FString, FString>& OutPathParams)
{
	PruneReleasedRoutes();
	const FRoute* Best = nullptr;
	for (const FRoute& Route : Routes)
	{
		if (!EnumHasAnyFlags(Route.Verbs, Verb) || !SegmentsMatch(Route.Segments, Segments, nullptr))
		{
			continue;
		}
		// A literal segment is a closer match than a parameter: "/d/latest" wins over "/d/:token".
		if (Best == nullptr || CountLiterals(Route.Segments) > CountLiterals(Best->Segments))
		{
			Best = &Route;
		}
	}
	if (Best == nullptr)
	{
		return nullptr;
	}
	SegmentsMatch(Best->Segments, Segments, &OutPathParams);
	return Best->Handle.Pin();
}

bool FHttpRouter::SegmentsMatch(const TArray<FString>& RouteSegments, const TArray<FString>& RequestSegments,
	TMap<FString, FString>* OutPathParams)
{
	if (RouteSegments.Num() != RequestSegments.Num())
	{
		return false;
	}
	for (int32 Index = 0; Index < RouteSegments.Num(); ++Index)
	{
		const FString& RouteSegment = RouteSegments[Index];
		if (IsParameter(RouteSegment))
		{
			if (OutPathParams != nullptr)
			{
				OutPathParams->Add(RouteSegment.RightChop(1), RequestSegments[Index]);
			}
			continue;
		}
		if (!RouteSegment.Equals(RequestSegments[Index], ESearchCase::CaseSensitive))
		{
			return false;
		}
	}
	return true;
}

bool FHttpRouter::SegmentsOverlap(const TArray<FString>& First, const TArray<FString>& Second)
{
	if (First.Num() != Second.Num())
	{
		return false;
	}
	for (int32 Index = 0; Index < First.Num(); ++Index)
	{
		const bool bFirstIsParameter = IsParameter(First[Index]);
		if (bFirstIsParameter != IsParameter(Second[Index]))
		{
			return false;
		}
		if (!bFirstIsParameter && !First[Index].Equals(Second[Index], ESearchCase::CaseSensitive))
		{
			return false;
		}
	}
	return true;
}
