#include "Site/VelumoAuthSession.h"

#include "Platform/VelumoCrypto.h"
#include "Platform/VelumoSecretStore.h"
#include "Site/VelumoHttp.h"
#include "Site/VelumoJson.h"
#include "Site/VelumoLoopbackListener.h"

#include "Dom/JsonObject.h"
#include "PlatformHttp.h"

namespace
{
	const TCHAR* const TokenPath = TEXT("/api/plugin/oauth/token");
	const TCHAR* const RevokePath = TEXT("/api/plugin/oauth/revoke");
	const TCHAR* const NotLoggedIn = TEXT("not_logged_in");
	const TCHAR* const SecretStoreFailed = TEXT("secret_store_failed");
	const TCHAR* const SignOutFailed = TEXT("sign_out_failed");

	/** Keeps the expiry arithmetic in range whatever lifetime the site announces (about 30 years). */
	constexpr double LongestLifetimeSeconds = 1.0e9;

	using FFormFields = TArray<TPair<FString, FString>>;

	FVelumoTokenResult MakeTokenResult(const FString& Token, const FString& Error)
	{
		FVelumoTokenResult Result;
		Result.Token = Token;
		Result.Error = Error;
		return Result;
	}

	TFuture<FVelumoTokenResult> MakeReadyToken(const FString& Token, const FString& Error)
	{
		return MakeFulfilledPromise<FVelumoTokenResult>(MakeTokenResult(Token, Error)).GetFuture();
	}

	bool IsRefusedGrant(const FVelumoHttpResult& Result)
	{
		return Result.bOk && (Result.Status == 400 || Result.Status == 401);
	}

	/** Why a refresh gave no token: only the site's refusal of the grant ends the session. */
	FString RefreshFailureCode(const FVelumoHttpResult& Result, const FString& ApplyFailure)
	{
		if (!Result.bOk)
		{
			return TEXT("network");
		}
		return IsRefusedGrant(Result) ? FString(NotLoggedIn) : ApplyFailure;
	}

	FString SignOutAnswer(bool bTokenGone)
	{
		return bTokenGone ? FString() : FString(SignOutFailed);
	}
}

const TMap<FString, FString> FVelumoAuthSession::OAuthRequestHeaders =
{
	{ TEXT("Content-Type"), TEXT("application/x-www-form-urlencoded") },
	{ TEXT("Accept"), TEXT("application/json") },
};

FVelumoAuthSession::FVelumoAuthSession(const FVelumoAuthConfig& Config, TSharedRef<IVelumoSecretStore> InSecretStore,
	TFunction<void(const FString&)> InOpenUrl)
	: SiteBaseUrl(Config.SiteBaseUrl)
	, ClientId(Config.ClientId)
	, LoginTimeoutSeconds(Config.LoginTimeoutSeconds)
	, SecretStore(MoveTemp(InSecretStore))
	, OpenUrl(MoveTemp(InOpenUrl))
{
}

FVelumoAuthSession::~FVelumoAuthSession()
{
	if (LoginTimeoutHandle.IsValid())
	{
		FTSTicker::RemoveTicker(LoginTimeoutHandle);
		LoginTimeoutHandle.Reset();
	}
	FLoginPromise PendingLogin = MoveTemp(LoginPromise);
	LoginPromise.Reset();
	if (PendingLogin.IsValid())
	{
		PendingLogin->Fulfil(false);
	}
	FulfilWaiters(MakeTokenResult(FString(), NotLoggedIn));
	Listener.Reset();
}

TFuture<bool> FVelumoAuthSession::StartLogin()
{
	FinishLogin(false);
	LoginPromise = MakeShared<TVelumoPromiseHolder<bool>>(false);
	TFuture<bool> Result = LoginPromise->GetFuture();

	CodeVerifier = FVelumoCrypto::RandomBase64Url(32);
	OAuthState = FVelumoCrypto::RandomBase64Url(16);
	// Without the system's random source there is no secret verifier or state to sign in with.
	if (CodeVerifier.IsEmpty() || OAuthState.IsEmpty() || !OpenUrl)
	{
		FinishLogin(false);
		return Result;
	}

	const TWeakPtr<FVelumoAuthSession> WeakThis = AsShared();
	Listener = MakeUnique<FVelumoLoopbackListener>();
	const bool bListening = Listener->Start([WeakThis](const TMap<FString, FString>& Query)
	{
		if (const TSharedPtr<FVelumoAuthSession> This = WeakThis.Pin())
		{
			This->HandleLoginCallback(Query);
		}
	});
	if (!bListening)
	{
		FinishLogin(false);
		return Result;
	}
	RedirectUri = FString::Printf(TEXT("http://127.0.0.1:%d/callback"), Listener->GetPort());

	LoginTimeoutHandle = FTSTicker::GetCoreTicker().AddTicker(FTickerDelegate::CreateLambda([WeakThis](float)
	{
		if (const TSharedPtr<FVelumoAuthSession> This = WeakThis.Pin())
		{
			This->OnLoginTimeout();
		}
		return false;
	}), LoginTimeoutSeconds);

	// The challenge is base64url already, so it goes into the query as it is.
	const FString AuthorizeUrl = SiteBaseUrl + TEXT("/oauth/plugin/authorize/?response_type=code&client_id=")
		+ FPlatformHttp::UrlEncode(ClientId)
		+ TEXT("&redirect_uri=") + FPlatformHttp::UrlEncode(RedirectUri)
		+ TEXT("&code_challenge=") + FVelumoCrypto::MakePkceChallenge(CodeVerifier)
		+ TEXT("&code_challenge_method=S256&state=") + FPlatformHttp::UrlEncode(OAuthState);
	OpenUrl(AuthorizeUrl);
	return Result;
}

TFuture<FString> FVelumoAuthSession::GetAccessToken()
{
	return RequestAccessToken().Next([](const FVelumoTokenResult& Result)
	{
		return Result.Token;
	});
}

TFuture<FVelumoTokenResult> FVelumoAuthSession::RequestAccessToken()
{
	if (!AccessToken.IsEmpty() && FDateTime::UtcNow() < AccessTokenExpiry)
	{
		return MakeReadyToken(AccessToken, FString());
	}
	FString RefreshToken;
	if (!SecretStore->Read(RefreshToken))
	{
		return MakeReadyToken(FString(), NotLoggedIn);
	}
	const TSharedRef<TVelumoPromiseHolder<FVelumoTokenResult>> Waiter =
		MakeShared<TVelumoPromiseHolder<FVelumoTokenResult>>(MakeTokenResult(FString(), NotLoggedIn));
	RefreshWaiters.Add(Waiter);
	TFuture<FVelumoTokenResult> Result = Waiter->GetFuture();
	if (!bRefreshInFlight)
	{
		StartRefresh(RefreshToken);
	}
	return Result;
}

bool FVelumoAuthSession::HasStoredToken() const
{
	FString RefreshToken;
	return SecretStore->Read(RefreshToken);
}

void FVelumoAuthSession::InvalidateAccessToken()
{
	AccessToken.Empty();
}

bool FVelumoAuthSession::SignOutLocally()
{
	FString RefreshToken;
	const bool bHadSession = SecretStore->Read(RefreshToken) || !AccessToken.IsEmpty();
	AccessToken.Empty();
	const bool bDeleted = DeleteStoredToken();
	BeginNewGeneration(MakeTokenResult(FString(), NotLoggedIn));
	if (bHadSession)
	{
		OnSessionChanged.Broadcast();
	}
	return bDeleted;
}

TFuture<FString> FVelumoAuthSession::Logout()
{
	FString RefreshToken;
	const bool bHadToken = SecretStore->Read(RefreshToken);
	AccessToken.Empty();
	// Without a token read, the store may have failed to read rather than held nothing: the delete still has to
	// succeed, and there is no revoke to wait for before its second try.
	const bool bDeleted = bHadToken ? SecretStore->Delete() : DeleteStoredToken();
	BeginNewGeneration(MakeTokenResult(FString(), NotLoggedIn));
	if (!bHadToken)
	{
		return MakeFulfilledPromise<FString>(SignOutAnswer(bDeleted)).GetFuture();
	}
	// The revoke goes out even when the delete failed: a token the site has revoked is useless to whoever finds
	// it. The delete is tried again once the revoke is answered, when the store has had time to recover.
	const TWeakPtr<FVelumoAuthSession> WeakThis = AsShared();
	const uint32 LoggedOutGeneration = Generation;
	return SendRevoke(RefreshToken).Next([WeakThis, bDeleted, LoggedOutGeneration](const FVelumoHttpResult&)
	{
		if (bDeleted)
		{
			return FString();
		}
		const TSharedPtr<FVelumoAuthSession> This = WeakThis.Pin();
		if (!This.IsValid())
		{
			return SignOutAnswer(false);
		}
		// A sign-in since then has stored its own token in place of this one, which must not be deleted.
		if (This->Generation != LoggedOutGeneration)
		{
			return FString();
		}
		return SignOutAnswer(This->SecretStore->Delete());
	});
}

void FVelumoAuthSession::FinishLogin(bool bOk)
{
	if (LoginTimeoutHandle.IsValid())
	{
		FTSTicker::RemoveTicker(LoginTimeoutHandle);
		LoginTimeoutHandle.Reset();
	}
	if (Listener.IsValid())
	{
		Listener->Stop();
	}
	CodeVerifier.Empty();
	OAuthState.Empty();
	FLoginPromise PendingLogin = MoveTemp(LoginPromise);
	LoginPromise.Reset();
	if (PendingLogin.IsValid())
	{
		PendingLogin->Fulfil(bOk);
	}
}

void FVelumoAuthSession::HandleLoginCallback(const TMap<FString, FString>& Query)
{
	const FString Code = Query.FindRef(TEXT("code"));
	const FString State = Query.FindRef(TEXT("state"));
	const bool bValid = LoginPromise.IsValid() && !OAuthState.IsEmpty()
		&& State.Equals(OAuthState, ESearchCase::IgnoreCase) && !Code.IsEmpty() && !Query.Contains(TEXT("error"));
	if (!bValid)
	{
		FinishLogin(false);
		return;
	}

	FFormFields Fields;
	Fields.Emplace(TEXT("grant_type"), TEXT("authorization_code"));
	Fields.Emplace(TEXT("code"), Code);
	Fields.Emplace(TEXT("code_verifier"), CodeVerifier);
	Fields.Emplace(TEXT("redirect_uri"), RedirectUri);
	Fields.Emplace(TEXT("client_id"), ClientId);
	const TWeakPtr<FVelumoAuthSession> WeakThis = AsShared();
	const FLoginPromise ExchangedFor = LoginPromise;
	FVelumoHttp::Send(TEXT("POST"), SiteBaseUrl + TokenPath, OAuthRequestHeaders, FVelumoHttp::MakeFormBody(Fields))
		.Next([WeakThis, ExchangedFor](const FVelumoHttpResult& Result)
		{
			if (const TSharedPtr<FVelumoAuthSession> This = WeakThis.Pin())
			{
				This->OnCodeExchanged(Result, ExchangedFor);
			}
		});
}

void FVelumoAuthSession::OnCodeExchanged(const FVelumoHttpResult& Result, const FLoginPromise& ExchangedFor)
{
	// A login that ended meanwhile (time-out, a newer login) never takes tokens, even good ones.
	if (!LoginPromise.IsValid() || LoginPromise != ExchangedFor)
	{
		RevokeUnusedTokens(Result);
		return;
	}
	const bool bOk = ApplyTokenResponse(Result).IsEmpty();
	if (bOk)
	{
		BeginNewGeneration(MakeTokenResult(AccessToken, FString()));
	}
	FinishLogin(bOk);
}

void FVelumoAuthSession::OnLoginTimeout()
{
	LoginTimeoutHandle.Reset();
	FinishLogin(false);
}

void FVelumoAuthSession::StartRefresh(const FString& RefreshToken)
{
	bRefreshInFlight = true;
	FFormFields Fields;
	Fields.Emplace(TEXT("grant_type"), TEXT("refresh_token"));
	Fields.Emplace(TEXT("refresh_token"), RefreshToken);
	Fields.Emplace(TEXT("client_id"), ClientId);
	const TWeakPtr<FVelumoAuthSession> WeakThis = AsShared();
	const uint32 SentInGeneration = Generation;
	FVelumoHttp::Send(TEXT("POST"), SiteBaseUrl + TokenPath, OAuthRequestHeaders, FVelumoHttp::MakeFormBody(Fields))
		.Next([WeakThis, SentInGeneration](const FVelumoHttpResult& Result)
		{
			if (const TSharedPtr<FVelumoAuthSession> This = WeakThis.Pin())
			{
				This->OnRefreshed(Result, SentInGeneration);
			}
		});
}

void FVelumoAuthSession::OnRefreshed(const FVelumoHttpResult& Result, uint32 SentInGeneration)
{
	// The user signed out (or in anew) while this refresh was under way: writing its tokens back would undo that.
	if (SentInGeneration != Generation)
	{
		RevokeUnusedTokens(Result);
		return;
	}
	bRefreshInFlight = false;
	FVelumoTokenResult Answer;
	const FString ApplyFailure = ApplyTokenResponse(Result);
	if (ApplyFailure.IsEmpty())
	{
		Answer.Token = AccessToken;
	}
	else
	{
		Answer.Error = RefreshFailureCode(Result, ApplyFailure);
	}
	TArray<TSharedRef<TVelumoPromiseHolder<FVelumoTokenResult>>> Waiters = MoveTemp(RefreshWaiters);
	RefreshWaiters.Reset();
	// Only the site's refusal means the refresh token is gone for good; an unreachable site keeps it.
	if (IsRefusedGrant(Result))
	{
		SignOutLocally();
	}
	for (const TSharedRef<TVelumoPromiseHolder<FVelumoTokenResult>>& Waiter : Waiters)
	{
		Waiter->Fulfil(Answer);
	}
}

FString FVelumoAuthSession::ApplyTokenResponse(const FVelumoHttpResult& Result)
{
	const FString Unusable = TEXT("server");
	if (!Result.bOk || Result.Status != 200)
	{
		return Unusable;
	}
	const TSharedPtr<FJsonObject> Json = FVelumoJson::Parse(Result.Body);
	FString NewAccessToken;
	FString NewRefreshToken;
	double ExpiresIn = 0.0;
	if (!Json.IsValid() || !Json->TryGetStringField(TEXT("access_token"), NewAccessToken)
		|| !Json->TryGetStringField(TEXT("refresh_token"), NewRefreshToken)
		|| !Json->TryGetNumberField(TEXT("expires_in"), ExpiresIn)
		|| NewAccessToken.IsEmpty() || NewRefreshToken.IsEmpty())
	{
		return Unusable;
	}
	if (!SecretStore->Write(NewRefreshToken))
	{
		return SecretStoreFailed;
	}
	// A token is dropped a minute before the site would refuse it; a short-lived one halfway through its life.
	const double LifetimeSeconds = ExpiresIn > 120.0 ? ExpiresIn - 60.0 : ExpiresIn * 0.5;
	const double ClampedSeconds = FMath::Clamp(LifetimeSeconds, -LongestLifetimeSeconds, LongestLifetimeSeconds);
	AccessToken = NewAccessToken;
	AccessTokenExpiry = FDateTime::UtcNow() + FTimespan(FMath::FloorToInt64(ClampedSeconds * ETimespan::TicksPerSecond + 0.5));
	return FString();
}

bool FVelumoAuthSession::DeleteStoredToken()
{
	return SecretStore->Delete() || SecretStore->Delete();
}

void FVelumoAuthSession::BeginNewGeneration(const FVelumoTokenResult& WaiterAnswer)
{
	++Generation;
	bRefreshInFlight = false;
	FulfilWaiters(WaiterAnswer);
}

void FVelumoAuthSession::FulfilWaiters(const FVelumoTokenResult& Answer)
{
	TArray<TSharedRef<TVelumoPromiseHolder<FVelumoTokenResult>>> Waiters = MoveTemp(RefreshWaiters);
	RefreshWaiters.Reset();
	for (const TSharedRef<TVelumoPromiseHolder<FVelumoTokenResult>>& Waiter : Waiters)
	{
		Waiter->Fulfil(Answer);
	}
}

void FVelumoAuthSession::RevokeUnusedTokens(const FVelumoHttpResult& Result) const
{
	if (!Result.bOk || Result.Status != 200)
	{
		return;
	}
	const TSharedPtr<FJsonObject> Json = FVelumoJson::Parse(Result.Body);
	FString RefreshToken;
	if (Json.IsValid() && Json->TryGetStringField(TEXT("refresh_token"), RefreshToken) && !RefreshToken.IsEmpty())
	{
		SendRevoke(RefreshToken);
	}
}

TFuture<FVelumoHttpResult> FVelumoAuthSession::SendRevoke(const FString& RefreshToken) const
{
	FFormFields Fields;
	Fields.Emplace(TEXT("token"), RefreshToken);
	Fields.Emplace(TEXT("token_type_hint"), TEXT("refresh_token"));
	Fields.Emplace(TEXT("client_id"), ClientId);
	return FVelumoHttp::Send(TEXT("POST"), SiteBaseUrl + RevokePath, OAuthRequestHeaders, FVelumoHttp::MakeFormBody(Fields));
}
