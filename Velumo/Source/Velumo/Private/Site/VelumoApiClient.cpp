#include "Site/VelumoApiClient.h"

#include "Platform/VelumoSecretStore.h"
#include "Site/VelumoAuthSession.h"
#include "Site/VelumoHttp.h"
#include "Site/VelumoJson.h"

#include "Dom/JsonObject.h"
#include "Misc/EngineVersion.h"
#include "PlatformHttp.h"

namespace
{
	const TCHAR* const NotLoggedIn = TEXT("not_logged_in");

	FVelumoApiResult MakeResult(EVelumoApiResultKind Kind, int32 HttpStatus, const FString& Error)
	{
		FVelumoApiResult Result;
		Result.Kind = Kind;
		Result.HttpStatus = HttpStatus;
		Result.Error = Error;
		return Result;
	}

	FVelumoApiResult MakeNotLoggedIn()
	{
		return MakeResult(EVelumoApiResultKind::NotLoggedIn, 401, NotLoggedIn);
	}

	FVelumoTicketResult ParseTicketObject(const FJsonObject& TicketJson, const FJsonObject* ResourceJson)
	{
		FVelumoTicketResult Result;
		FVelumoInstallTicket& Ticket = Result.Ticket;
		TicketJson.TryGetStringField(TEXT("url"), Ticket.Url);
		TicketJson.TryGetStringField(TEXT("tier"), Ticket.Tier);
		TicketJson.TryGetStringField(TEXT("sha256"), Ticket.Sha256);
		TicketJson.TryGetStringField(TEXT("filename"), Ticket.Filename);
		Ticket.Sha256.ToLowerInline();
		double Size = 0.0;
		TicketJson.TryGetNumberField(TEXT("size"), Size);
		// The fraction is dropped; sizes beyond what a file can have are no sizes at all.
		Ticket.Size = Size >= 1.0 && Size < 9.0e18 ? static_cast<int64>(Size) : 0;
		if (ResourceJson != nullptr)
		{
			ResourceJson->TryGetStringField(TEXT("title"), Ticket.Title);
			ResourceJson->TryGetStringField(TEXT("version"), Ticket.Version);
		}
		if (Ticket.Url.IsEmpty() || Ticket.Size < 1)
		{
			Result.Error = TEXT("server");
			return Result;
		}
		Result.bOk = true;
		return Result;
	}
}

FVelumoApiClient::FVelumoApiClient(FString InBaseUrl, TSharedPtr<FVelumoAuthSession> InSession, FString InPluginVersion)
	: BaseUrl(MoveTemp(InBaseUrl))
	, Session(MoveTemp(InSession))
	, PluginVersion(MoveTemp(InPluginVersion))
{
}

TFuture<FVelumoApiResult> FVelumoApiClient::Send(const FString& Method, const FString& Path, const FString& Body, bool bAuthenticated)
{
	return Send(Method, Path, Body, bAuthenticated, TMap<FString, FString>());
}

TFuture<FVelumoApiResult> FVelumoApiClient::Send(const FString& Method, const FString& Path, const FString& Body,
	bool bAuthenticated, const TMap<FString, FString>& ExtraHeaders)
{
	// A call dropped before its answer (the client or the session gone at shut-down) ends as unreachable.
	const FPromiseRef Promise =
		MakeShared<TVelumoPromiseHolder<FVelumoApiResult>>(MakeResult(EVelumoApiResultKind::Network, 0, TEXT("network")));
	TFuture<FVelumoApiResult> Result = Promise->GetFuture();
	FRequest Request{ Method, Path, Body, ExtraHeaders, FVelumoSignIn() };
	if (!bAuthenticated)
	{
		SendRequest(Request, FString(), [Promise](FVelumoApiResult&& ApiResult)
		{
			Promise->Fulfil(MoveTemp(ApiResult));
		});
		return Result;
	}
	SendAuthenticated(MoveTemp(Request), false, Promise);
	return Result;
}

TFuture<FVelumoApiResult> FVelumoApiClient::GetMe()
{
	return Send(TEXT("GET"), TEXT("/api/plugin/me"), FString(), true);
}

TFuture<FVelumoApiResult> FVelumoApiClient::GetMeWith(const FString& AccessToken)
{
	const FPromiseRef Promise =
		MakeShared<TVelumoPromiseHolder<FVelumoApiResult>>(MakeResult(EVelumoApiResultKind::Network, 0, TEXT("network")));
	TFuture<FVelumoApiResult> Result = Promise->GetFuture();
	SendRequest(FRequest{ TEXT("GET"), TEXT("/api/plugin/me"), FString(), TMap<FString, FString>(), FVelumoSignIn() }, AccessToken,
		[Promise](FVelumoApiResult&& ApiResult)
		{
			Promise->Fulfil(MoveTemp(ApiResult));
		});
	return Result;
}

TFuture<FVelumoApiResult> FVelumoApiClient::GetResource(const FString& Id)
{
	return Send(TEXT("GET"), TEXT("/api/plugin/resources/") + FPlatformHttp::UrlEncode(Id), FString(), true);
}

TFuture<FVelumoApiResult> FVelumoApiClient::ListResources(const FString& Query)
{
	FString Path = TEXT("/api/plugin/resources");
	if (!Query.IsEmpty())
	{
		Path += TEXT("?") + Query;
	}
	return Send(TEXT("GET"), Path, FString(), true);
}

TFuture<FVelumoApiResult> FVelumoApiClient::GetUpdateManifest(const FString& EngineVersion)
{
	return Send(TEXT("GET"), TEXT("/api/plugin/version?engine=") + FPlatformHttp::UrlEncode(EngineVersion), FString(), false);
}

TFuture<FVelumoTicketResult> FVelumoApiClient::RequestInstallTicket(const FString& Slug, const FString& DeviceId)
{
	TMap<FString, FString> ExtraHeaders;
	const FEngineVersion& Engine = FEngineVersion::Current();
	if (Engine.GetMajor() != 0)
	{
		ExtraHeaders.Add(TEXT("X-Velumo-Engine"), FString::Printf(TEXT("%d.%d"), Engine.GetMajor(), Engine.GetMinor()));
	}
	if (!DeviceId.IsEmpty())
	{
		ExtraHeaders.Add(TEXT("X-Brindle-Device"), DeviceId);
	}
	const FString Path = TEXT("/api/plugin/resources/") + FPlatformHttp::UrlEncode(Slug) + TEXT("/install-ticket");
	return SendIfStored(FRequest{ TEXT("POST"), Path, TEXT("{}"), ExtraHeaders, FVelumoSignIn() })
		.Next([](const FVelumoApiResult& Result)
		{
			return ParseInstallTicket(Result);
		});
}

TFuture<FVelumoApiResult> FVelumoApiClient::SendFeedback(const FString& JsonBody)
{
	return SendIfStored(FRequest{ TEXT("POST"), TEXT("/api/plugin/feedback"), JsonBody, TMap<FString, FString>(), FVelumoSignIn() });
}

FVelumoApiResult FVelumoApiClient::ClassifyResponse(const FVelumoHttpResult& Response)
{
	if (!Response.bOk)
	{
		return MakeResult(EVelumoApiResultKind::Network, 0, TEXT("network"));
	}
	FVelumoApiResult Result;
	Result.HttpStatus = Response.Status;
	Result.Json = FVelumoJson::Parse(Response.Body);
	FString SiteError;
	if (Result.Json.IsValid())
	{
		Result.Json->TryGetStringField(TEXT("error"), SiteError);
	}

	const int32 Status = Response.Status;
	if (Status >= 200 && Status <= 299)
	{
		Result.Kind = EVelumoApiResultKind::Ok;
		Result.Error = SiteError;
	}
	else if (Status == 401)
	{
		Result.Kind = EVelumoApiResultKind::NotLoggedIn;
		Result.Error = NotLoggedIn;
	}
	else if (Status == 426)
	{
		Result.Kind = EVelumoApiResultKind::PluginOutdated;
		Result.Error = TEXT("plugin_outdated");
	}
	else if (Status >= 400 && Status <= 499)
	{
		Result.Kind = EVelumoApiResultKind::ClientError;
		Result.Error = SiteError.IsEmpty() && Status == 429 ? FString(TEXT("rate_limited")) : SiteError;
	}
	else
	{
		Result.Kind = EVelumoApiResultKind::Server;
		Result.Error = SiteError.IsEmpty() ? FString(TEXT("server")) : SiteError;
	}
	return Result;
}

FVelumoTicketResult FVelumoApiClient::ParseInstallTicket(const FVelumoApiResult& Result)
{
	const TSharedPtr<FJsonObject>* TicketJson = nullptr;
	const bool bHasTicket = Result.Kind == EVelumoApiResultKind::Ok && Result.Json.IsValid()
		&& Result.Json->TryGetObjectField(TEXT("ticket"), TicketJson) && TicketJson != nullptr && TicketJson->IsValid();
	if (!bHasTicket)
	{
		FVelumoTicketResult Failed;
		Failed.Error = Result.Error.IsEmpty() ? FString(TEXT("server")) : Result.Error;
		return Failed;
	}
	const TSharedPtr<FJsonObject>* ResourceJson = nullptr;
	const bool bHasResource = Result.Json->TryGetObjectField(TEXT("resource"), ResourceJson)
		&& ResourceJson != nullptr && ResourceJson->IsValid();
	return ParseTicketObject(**TicketJson, bHasResource ? ResourceJson->Get() : nullptr);
}

void FVelumoApiClient::SendRequest(const FRequest& Request, const FString& Token,
	TUniqueFunction<void(FVelumoApiResult&&)> OnComplete) const
{
	// Extra headers of the same name replace a default in place: the map's keys ignore case.
	TMap<FString, FString> Headers;
	Headers.Add(TEXT("Accept"), TEXT("application/json"));
	Headers.Add(TEXT("X-Velumo-Version"), PluginVersion);
	for (const TPair<FString, FString>& Header : Request.ExtraHeaders)
	{
		Headers.Add(Header.Key, Header.Value);
	}
	if (!Token.IsEmpty())
	{
		Headers.Add(TEXT("Authorization"), TEXT("Bearer ") + Token);
	}
	if (!Request.Body.IsEmpty())
	{
		Headers.Add(TEXT("Content-Type"), TEXT("application/json"));
	}
	FVelumoHttp::Send(Request.Method, BaseUrl + Request.Path, Headers, Request.Body)
		.Next([OnComplete = MoveTemp(OnComplete)](const FVelumoHttpResult& Response) mutable
		{
			OnComplete(ClassifyResponse(Response));
		});
}

void FVelumoApiClient::SendAuthenticated(FRequest Request, bool bRetried, FPromiseRef Promise)
{
	if (!Session.IsValid())
	{
		Promise->Fulfil(MakeNotLoggedIn());
		return;
	}
	const TWeakPtr<FVelumoApiClient> WeakThis = AsShared();
	Session->RequestAccessToken().Next(
		[WeakThis, Request = MoveTemp(Request), bRetried, Promise](const FVelumoTokenResult& TokenResult) mutable
		{
			const TSharedPtr<FVelumoApiClient> This = WeakThis.Pin();
			if (!This.IsValid())
			{
				Promise->Fulfil(MakeNotLoggedIn());
				return;
			}
			if (TokenResult.Token.IsEmpty())
			{
				Promise->Fulfil(ResultWithoutToken(TokenResult));
				return;
			}
			This->SendWithToken(MoveTemp(Request), bRetried, Promise, TokenResult);
		});
}

void FVelumoApiClient::SendWithToken(FRequest Request, bool bRetried, FPromiseRef Promise, const FVelumoTokenResult& TokenResult)
{
	const TWeakPtr<FVelumoApiClient> WeakThis = AsShared();
	const FRequest Sent = Request;
	const FVelumoSignIn SignIn = TokenResult.SignIn;
	SendRequest(Sent, TokenResult.Token, [WeakThis, Request = MoveTemp(Request), bRetried, Promise, SignIn](FVelumoApiResult&& Result) mutable
	{
		Result.SignIn = SignIn;
		const TSharedPtr<FVelumoApiClient> This = WeakThis.Pin();
		if (!This.IsValid())
		{
			Promise->Fulfil(MoveTemp(Result));
			return;
		}
		This->HandleAuthenticatedResult(MoveTemp(Request), bRetried, Promise, MoveTemp(Result));
	});
}

void FVelumoApiClient::HandleAuthenticatedResult(FRequest Request, bool bRetried, FPromiseRef Promise, FVelumoApiResult&& Result)
{
	if (Result.Kind != EVelumoApiResultKind::NotLoggedIn)
	{
		Promise->Fulfil(MoveTemp(Result));
		return;
	}
	if (bRetried && !(Request.RefusedUnder == Result.SignIn))
	{
		// The retry went out under another sign-in than the refused one: no sign-in was refused twice.
		Promise->Fulfil(MoveTemp(Result));
		return;
	}
	if (bRetried)
	{
		// Refused even with a freshly refreshed token: the site no longer knows this sign-in. The caller hears
		// of it once the session is signed out, as the session's listeners do. A sign-in that is over by now is
		// not the one stored: the session leaves it alone.
		Session->SignOutLocally(Result.SignIn).Next([Promise, Final = MoveTemp(Result)](bool)
		{
			Promise->Fulfil(Final);
		});
		return;
	}
	Session->InvalidateAccessToken(Result.SignIn);
	Request.RefusedUnder = Result.SignIn;
	SendAuthenticated(MoveTemp(Request), true, Promise);
}

TFuture<FVelumoApiResult> FVelumoApiClient::SendIfStored(FRequest Request)
{
	if (!Session.IsValid())
	{
		return Send(Request.Method, Request.Path, Request.Body, false, Request.ExtraHeaders);
	}
	const FPromiseRef Promise =
		MakeShared<TVelumoPromiseHolder<FVelumoApiResult>>(MakeResult(EVelumoApiResultKind::Network, 0, TEXT("network")));
	TFuture<FVelumoApiResult> Result = Promise->GetFuture();
	const TWeakPtr<FVelumoApiClient> WeakThis = AsShared();
	Session->HasStoredToken().Next([WeakThis, Request = MoveTemp(Request), Promise](EVelumoSecretRead Stored)
	{
		const TSharedPtr<FVelumoApiClient> This = WeakThis.Pin();
		if (!This.IsValid())
		{
			return;
		}
		// A store that could not be read may hold the sign-in: the session serves the token it has, or says why it
		// has none. Only a store that holds nothing makes the call one without a sign-in.
		const bool bAuthenticated = Stored != EVelumoSecretRead::NotStored;
		This->Send(Request.Method, Request.Path, Request.Body, bAuthenticated, Request.ExtraHeaders)
			.Next([Promise](const FVelumoApiResult& ApiResult)
			{
				Promise->Fulfil(ApiResult);
			});
	});
	return Result;
}

FVelumoApiResult FVelumoApiClient::ResultWithoutToken(const FVelumoTokenResult& TokenResult)
{
	// Only a session that is gone is "not logged in". A refresh that failed keeps the session, and the caller
	// hears why: the site could not be reached, answered without usable tokens, or this computer could not
	// store the new refresh token.
	struct FCodeKind
	{
		const TCHAR* Code;
		EVelumoApiResultKind Kind;
	};
	const FCodeKind Kept[] =
	{
		{ TEXT("network"), EVelumoApiResultKind::Network },
		{ TEXT("server"), EVelumoApiResultKind::Server },
		{ TEXT("secret_store_failed"), EVelumoApiResultKind::Local },
		{ TEXT("secret_store_unavailable"), EVelumoApiResultKind::Local },
		{ TEXT("sign_in_busy"), EVelumoApiResultKind::Local },
	};
	for (const FCodeKind& Entry : Kept)
	{
		if (TokenResult.Error.Equals(Entry.Code, ESearchCase::CaseSensitive))
		{
			return MakeResult(Entry.Kind, 0, TokenResult.Error);
		}
	}
	return MakeNotLoggedIn();
}
