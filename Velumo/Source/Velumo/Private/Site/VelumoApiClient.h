#pragma once

#include "CoreMinimal.h"
#include "Async/Future.h"
#include "Site/VelumoAuthSession.h"
#include "Site/VelumoPromiseHolder.h"

class FJsonObject;
struct FVelumoHttpResult;

enum class EVelumoApiResultKind : uint8
{
	Ok = 0,
	Network = 1,
	NotLoggedIn = 2,
	ClientError = 3,
	PluginOutdated = 4,
	Server = 5,
	/** The plugin could not do its own part (the secret store refused the refreshed token); nothing was sent. */
	Local = 6,
};

/** The classified answer of one site API call. */
struct FVelumoApiResult
{
	EVelumoApiResultKind Kind = EVelumoApiResultKind::Network;
	/** The response status; 0 when no response arrived; 401 for a call that had no token. */
	int32 HttpStatus = 0;
	/** A lower_snake error code ("network", "not_logged_in", "secret_store_failed", or the site's own); may be empty. */
	FString Error;
	/** The response body when it is a JSON object, whatever the status. */
	TSharedPtr<FJsonObject> Json;
	/** The sign-in whose token the call carried; none for a call sent without one. What acts on the answer acts for it. */
	FVelumoSignIn SignIn;
};

/** What an install ticket grants. */
struct FVelumoInstallTicket
{
	FString Url;
	FString Tier;
	int64 Size = 0;
	/** Lower case. */
	FString Sha256;
	FString Filename;
	FString Title;
	FString Version;
};

/** The outcome of asking for an install ticket; a default one is not ok and has no error code. */
struct FVelumoTicketResult
{
	bool bOk = false;
	FString Error;
	FVelumoInstallTicket Ticket;
};

/**
 * The client of the site's API under /api/plugin/: sets the plugin's headers, adds the session's bearer token
 * to authenticated calls (retrying once after a 401 with a fresh token) and classifies every answer. Every
 * future is fulfilled, whatever happens. Game thread; continuations hold the client weakly.
 */
class FVelumoApiClient : public TSharedFromThis<FVelumoApiClient>
{
public:
	FVelumoApiClient(FString InBaseUrl, TSharedPtr<FVelumoAuthSession> InSession, FString InPluginVersion);

	/** Path begins with "/"; an empty Body sends none. */
	TFuture<FVelumoApiResult> Send(const FString& Method, const FString& Path, const FString& Body, bool bAuthenticated);
	TFuture<FVelumoApiResult> Send(const FString& Method, const FString& Path, const FString& Body, bool bAuthenticated,
		const TMap<FString, FString>& ExtraHeaders);

	TFuture<FVelumoApiResult> GetMe();
	/** The account of one access token, asked with that token alone: no refresh, no retry, no sign-out. */
	TFuture<FVelumoApiResult> GetMeWith(const FString& AccessToken);
	TFuture<FVelumoApiResult> GetResource(const FString& Id);
	/** Query is appended after "?" as it stands (not encoded). */
	TFuture<FVelumoApiResult> ListResources(const FString& Query);
	TFuture<FVelumoApiResult> GetUpdateManifest(const FString& EngineVersion);
	/** Authenticated when a refresh token is stored; an empty DeviceId sends no device header. */
	TFuture<FVelumoTicketResult> RequestInstallTicket(const FString& Slug, const FString& DeviceId);
	/** Authenticated when a refresh token is stored. */
	TFuture<FVelumoApiResult> SendFeedback(const FString& JsonBody);

	static FVelumoApiResult ClassifyResponse(const FVelumoHttpResult& Response);
	static FVelumoTicketResult ParseInstallTicket(const FVelumoApiResult& Result);

private:
	struct FRequest
	{
		FString Method;
		FString Path;
		FString Body;
		TMap<FString, FString> ExtraHeaders;
		/** The sign-in whose token the site refused on the first attempt; none before. */
		FVelumoSignIn RefusedUnder;
	};

	using FPromiseRef = TSharedRef<TVelumoPromiseHolder<FVelumoApiResult>>;

	void SendRequest(const FRequest& Request, const FString& Token, TUniqueFunction<void(FVelumoApiResult&&)> OnComplete) const;
	void SendAuthenticated(FRequest Request, bool bRetried, FPromiseRef Promise);
	void SendWithToken(FRequest Request, bool bRetried, FPromiseRef Promise, const FVelumoTokenResult& TokenResult);
	void HandleAuthenticatedResult(FRequest Request, bool bRetried, FPromiseRef Promise, FVelumoApiResult&& Result);

	/** Authenticated when the session has a stored refresh token (asked off the game thread first). */
	TFuture<FVelumoApiResult> SendIfStored(FRequest Request);

	/** The final answer of an authenticated call that got no token: why the session had none. */
	static FVelumoApiResult ResultWithoutToken(const FVelumoTokenResult& TokenResult);

	FString BaseUrl;
	TSharedPtr<FVelumoAuthSession> Session;
	FString PluginVersion;
};
