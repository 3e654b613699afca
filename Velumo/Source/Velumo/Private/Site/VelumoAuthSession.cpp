#include "Site/VelumoAuthSession.h"

#include "Download/VelumoDownloadLock.h"
#include "Platform/VelumoCrypto.h"
#include "Platform/VelumoSecretStore.h"
#include "Platform/VelumoSecretStoreQueue.h"
#include "Site/VelumoHttp.h"
#include "Site/VelumoJson.h"
#include "Site/VelumoLoopbackListener.h"
#include "Site/VelumoStoredSignIn.h"

#include "Dom/JsonObject.h"
#include "HAL/FileManager.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "PlatformHttp.h"

namespace
{
	const TCHAR* const TokenPath = TEXT("/api/plugin/oauth/token");
	const TCHAR* const RevokePath = TEXT("/api/plugin/oauth/revoke");
	const TCHAR* const NotLoggedIn = TEXT("not_logged_in");
	const TCHAR* const SecretStoreFailed = TEXT("secret_store_failed");
	const TCHAR* const SecretStoreUnavailable = TEXT("secret_store_unavailable");
	const TCHAR* const SignOutFailed = TEXT("sign_out_failed");
	const TCHAR* const SignInBusy = TEXT("sign_in_busy");

	/** Beside the lock file: a sign-out asked for and not carried out yet. */
	const TCHAR* const SignOutRecordName = TEXT("signout.pending");

	/** What carrying out a recorded sign-out found and did in the store. */
	struct FRecordedSignOut
	{
		bool bHadToken = false;
		FString RefreshToken;
		bool bDeleted = false;
	};

	/** Lets go of the record and removes it: it is open until then, and an open file is not deleted on Windows. */
	void DropSignOutRecord(TSharedPtr<FVelumoDownloadLock, ESPMode::ThreadSafe>& Record, const FString& RecordPath)
	{
		Record.Reset();
		IFileManager::Get().Delete(*RecordPath, false, false, true);
	}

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

	/**
	 * Tells which refresh token a cached access token came with, without keeping a copy of it: its S256 digest,
	 * the one PKCE uses.
	 */
	FString TokenFingerprint(const FString& RefreshToken)
	{
		return FVelumoCrypto::MakePkceChallenge(RefreshToken);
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
	, SignInLock(MakeUnique<FVelumoSignInLock>(Config.SignInLockPath, Config.SignInTurnWaitSeconds))
	, StoreQueue(MakeUnique<FVelumoSecretStoreQueue>(MoveTemp(InSecretStore)))
	, OpenUrl(MoveTemp(InOpenUrl))
	, StoredSignIns(MakeShared<std::atomic<uint32>, ESPMode::ThreadSafe>(0u))
{
	if (!Config.SignInLockPath.IsEmpty())
	{
		SignOutRecordPath = FPaths::Combine(FPaths::GetPath(Config.SignInLockPath), SignOutRecordName);
	}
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
	// Turns still awaited end unanswered; turns held by work under way go with that work.
	SignInLock.Reset();
	Listener.Reset();
	// Drops the store calls not yet started and waits for the running one; their continuations find the session gone.
	StoreQueue.Reset();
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
	// Even a cached token is handed out only once the store has been read: editors share its one sign-in, and
	// another editor's sign-out ends this editor's too.
	// While a sign-out is under way the stored token is on its way out: a refresh that read it would hand out a
	// token, and store a rotated one, after the user signed out. What can be in flight then is a sign-in storing
	// a token of its own, which its waiters get, or a sign-in since whose token is cached.
	if (!bRefreshInFlight && SignOutsUnderWay > 0 && AccessToken.IsEmpty())
	{
		return MakeReadyToken(FString(), NotLoggedIn);
	}
	const TSharedRef<TVelumoPromiseHolder<FVelumoTokenResult>> Waiter =
		MakeShared<TVelumoPromiseHolder<FVelumoTokenResult>>(MakeTokenResult(FString(), NotLoggedIn));
	RefreshWaiters.Add(Waiter);
	TFuture<FVelumoTokenResult> Result = Waiter->GetFuture();
	if (!bRefreshInFlight)
	{
		StartStoredRefresh();
	}
	return Result;
}

TFuture<EVelumoSecretRead> FVelumoAuthSession::HasStoredToken()
{
	const TWeakPtr<FVelumoAuthSession> WeakThis = AsShared();
	const uint32 ReadInGeneration = Generation;
	return StoreQueue->Read().Next([WeakThis, ReadInGeneration](const FVelumoStoredSecret& Stored)
	{
		const TSharedPtr<FVelumoAuthSession> This = WeakThis.Pin();
		if (This.IsValid() && Stored.Outcome == EVelumoSecretRead::NotStored && This->Generation == ReadInGeneration)
		{
			This->EndSignInEndedElsewhere();
		}
		return Stored.Outcome;
	});
}

FVelumoSignIn FVelumoAuthSession::CurrentSignIn() const
{
	return FVelumoSignIn(Generation, SignInsBegun);
}

bool FVelumoAuthSession::IsCurrent(const FVelumoSignIn& SignIn) const
{
	return SignIn.IsSet() && SignIn.Generation == Generation;
}

bool FVelumoAuthSession::HasSignInSince(const FVelumoSignIn& SignIn) const
{
	return SignIn.SignInsBegun != SignInsBegun;
}

void FVelumoAuthSession::InvalidateAccessToken(const FVelumoSignIn& AskedUnder)
{
	if (IsCurrent(AskedUnder))
	{
		AccessToken.Empty();
	}
}

TFuture<bool> FVelumoAuthSession::SignOutLocally(const FVelumoSignIn& AskedUnder)
{
	// A refusal of a sign-in that is over says nothing of the one that holds the session now, whose token is the
	// one stored: a sign-out since has dealt with the old tokens, or a newer sign-in has replaced them.
	if (!IsCurrent(AskedUnder))
	{
		return MakeFulfilledPromise<bool>(true).GetFuture();
	}
	return SignOutLocallyNow();
}

TFuture<bool> FVelumoAuthSession::SignOutLocallyNow(const FVelumoSignInTurnPtr& Turn)
{
	const bool bHadAccessToken = !AccessToken.IsEmpty();
	const TWeakPtr<FVelumoAuthSession> WeakThis = AsShared();
	TFuture<FSignOutResult> Outcome = SignOutOfStore(false, Turn);
	const FVelumoSignIn SignedOut = CurrentSignIn();
	return Outcome.Next([WeakThis, bHadAccessToken, SignedOut](const FSignOutResult& Result)
	{
		const TSharedPtr<FVelumoAuthSession> This = WeakThis.Pin();
		if (This.IsValid() && !Result.bTokenGone)
		{
			This->OnSignOutFailed.Broadcast();
		}
		else if (This.IsValid() && (Result.bHadToken || bHadAccessToken) && !This->HasSignInSince(SignedOut))
		{
			// A sign-in begun since holds the session now (its token may be stored already): the account it
			// brings is what the page hears, not this sign-out.
			This->OnSessionChanged.Broadcast();
		}
		return Result.bTokenGone;
	});
}

TFuture<FString> FVelumoAuthSession::Logout()
{
	// Recorded before the turn is asked for, and held open while this editor lives: should it close before its turn
	// comes, the next editor to take a turn finds the record let go of and carries the sign-out out. The record goes
	// once the sign-out is answered in this editor, whose user hears how it ended.
	if (!SignOutRecordPath.IsEmpty() && !OwnSignOutRecord.IsValid())
	{
		// Written before it is held: an empty file is none, as the one a look at a record just removed leaves.
		IFileManager::Get().MakeDirectory(*FPaths::GetPath(SignOutRecordPath), true);
		FFileHelper::SaveStringToFile(FString(TEXT("sign-out asked\n")), *SignOutRecordPath);
		OwnSignOutRecord = FSignOutRecordPtr(FVelumoDownloadLock::TryAcquire(SignOutRecordPath).Release());
	}
	++LogoutsUnderWay;
	const TWeakPtr<FVelumoAuthSession> WeakThis = AsShared();
	return SignOutOfStore(true).Next([WeakThis](const FSignOutResult& Result)
	{
		const TSharedPtr<FVelumoAuthSession> This = WeakThis.Pin();
		if (This.IsValid() && --This->LogoutsUnderWay == 0 && This->OwnSignOutRecord.IsValid())
		{
			DropSignOutRecord(This->OwnSignOutRecord, This->SignOutRecordPath);
		}
		return SignOutAnswer(Result.bTokenGone);
	});
}

TFuture<FVelumoAuthSession::FSignOutResult> FVelumoAuthSession::SignOutOfStore(bool bRevoke, const FVelumoSignInTurnPtr& Turn)
{
	AccessToken.Empty();
	CachedTokenFingerprint.Empty();
	CachedSignInId.Empty();
	BeginNewGeneration(MakeTokenResult(FString(), NotLoggedIn));
	++SignOutsUnderWay;
	const FSignOutDoneRef Done = MakeShared<TVelumoPromiseHolder<FSignOutResult>>(FSignOutResult());
	const TWeakPtr<FVelumoAuthSession> WeakThis = AsShared();
	// The sign-out keeps its turn until it is done, a second delete included: no editor stores a token meanwhile.
	const TSharedRef<FVelumoSignInTurnPtr> SignOutTurn = MakeShared<FVelumoSignInTurnPtr>(Turn);
	TFuture<FSignOutResult> Result = Done->GetFuture().Next([WeakThis, SignOutTurn](const FSignOutResult& Outcome)
	{
		SignOutTurn->Reset();
		if (const TSharedPtr<FVelumoAuthSession> This = WeakThis.Pin())
		{
			--This->SignOutsUnderWay;
		}
		return Outcome;
	});
	if (Turn.IsValid())
	{
		SignOutInTurn(bRevoke, Done);
		return Result;
	}
	// Taken at once when no other editor changes the sign-in now; then the store calls are asked right here.
	TakeTurn().Next([WeakThis, SignOutTurn, Done, bRevoke](const FVelumoSignInTurnPtr& Taken)
	{
		const TSharedPtr<FVelumoAuthSession> This = WeakThis.Pin();
		if (!This.IsValid() || !Taken.IsValid())
		{
			// Without a turn the stored token is left as it is, and the sign-out says it could not remove it.
			Done->Fulfil(FSignOutResult{ false, false });
			return;
		}
		*SignOutTurn = Taken;
		This->SignOutInTurn(bRevoke, Done);
	});
	return Result;
}

void FVelumoAuthSession::SignOutInTurn(bool bRevoke, const FSignOutDoneRef& Done)
{
	const TWeakPtr<FVelumoAuthSession> WeakThis = AsShared();
	// Each store call is a call of its own, so that shut-down can drop what has not started. The read and the
	// first delete are asked together: nothing else reaches the store between them. Their answers come back in
	// that order, so the delete's continuation finds what the read found.
	const TSharedRef<FStoreSignOut> Found = MakeShared<FStoreSignOut>();
	StoreQueue->Run<FStoreSignOut>([StoredSignIns = StoredSignIns](IVelumoSecretStore& Store)
	{
		FStoreSignOut Outcome;
		FString Secret;
		Outcome.bHadToken = Store.Read(Secret);
		Outcome.RefreshToken = Outcome.bHadToken ? FVelumoStoredSignIn::FromSecret(Secret).RefreshToken : FString();
		Outcome.StoredSignIns = StoredSignIns->load();
		return Outcome;
	}, FStoreSignOut()).Next([Found](const FStoreSignOut& Outcome)
	{
		*Found = Outcome;
	});
	StoreQueue->Delete().Next([WeakThis, Found, Done, bRevoke](bool bDeleted)
	{
		const TSharedPtr<FVelumoAuthSession> This = WeakThis.Pin();
		if (!This.IsValid())
		{
			Done->Fulfil(FSignOutResult{ Found->bHadToken, bDeleted });
			return;
		}
		This->AfterFirstDelete(*Found, bDeleted, bRevoke, Done);
	});
}

void FVelumoAuthSession::AfterFirstDelete(const FStoreSignOut& Found, bool bDeleted, bool bRevoke, const FSignOutDoneRef& Done)
{
	if (!bRevoke || !Found.bHadToken)
	{
		// Without a token read, the store may have failed to read rather than held nothing: the delete still has
		// to succeed, and there is no revoke to wait for before its second try.
		if (bDeleted)
		{
			Done->Fulfil(FSignOutResult{ Found.bHadToken, true });
			return;
		}
		DeleteAgain(Found, Done);
		return;
	}
	// The revoke goes out even when the delete failed: a token the site has revoked is useless to whoever finds
	// it. The delete is tried again once the revoke is answered, when the store has had time to recover.
	const TWeakPtr<FVelumoAuthSession> WeakThis = AsShared();
	SendRevoke(Found.RefreshToken).Next([WeakThis, Found, bDeleted, Done](const FVelumoHttpResult&)
	{
		const TSharedPtr<FVelumoAuthSession> This = WeakThis.Pin();
		if (bDeleted || !This.IsValid())
		{
			Done->Fulfil(FSignOutResult{ true, bDeleted });
			return;
		}
		This->DeleteAgain(Found, Done);
	});
}

void FVelumoAuthSession::DeleteAgain(const FStoreSignOut& Found, const FSignOutDoneRef& Done)
{
	const uint32 StoredSignInsBefore = Found.StoredSignIns;
	const bool bHadToken = Found.bHadToken;
	StoreQueue->Run<bool>([StoredSignIns = StoredSignIns, StoredSignInsBefore](IVelumoSecretStore& Store)
	{
		// Decided in the store's own order, after every call asked before: a sign-in whose token the store took
		// since has replaced the signed-out one, and its token must stay. A sign-in that only began, or whose
		// write failed, left the old token in place, as does a sign-out meanwhile whose delete failed too. No
		// refresh writes meanwhile: none starts while a sign-out is under way.
		if (StoredSignIns->load() != StoredSignInsBefore)
		{
			return true;
		}
		return Store.Delete();
	}, false).Next([Done, bHadToken](bool bGone)
	{
		Done->Fulfil(FSignOutResult{ bHadToken, bGone });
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
	FIssuedTokens Tokens;
	if (!ParseTokenResponse(Result, Tokens).IsEmpty())
	{
		FinishLogin(false);
		return;
	}
	// From here the new sign-in owns the session: a refresh still under way must not store its token over this
	// one, the access token of the sign-in it replaces is no longer handed out, and callers asking for a token
	// meanwhile wait for this one to be stored.
	AccessToken.Empty();
	++Generation;
	++SignInsBegun;
	bRefreshInFlight = true;
	// The id names this sign-in through every renewal, whichever editor renews it.
	Tokens.SignInId = FVelumoStoredSignIn::MakeSignInId();
	const uint32 SignInGeneration = Generation;
	const TWeakPtr<FVelumoAuthSession> WeakThis = AsShared();
	// The token is stored in this editor's turn, so that no other editor's refresh or sign-out of the sign-in it
	// replaces is half-way through.
	TakeTurn().Next([WeakThis, Tokens, ExchangedFor, SignInGeneration](const FVelumoSignInTurnPtr& Turn)
	{
		const TSharedPtr<FVelumoAuthSession> This = WeakThis.Pin();
		if (!This.IsValid())
		{
			return;
		}
		if (!Turn.IsValid())
		{
			This->SendRevoke(Tokens.RefreshToken);
			This->OnSignInStored(Tokens, ExchangedFor, SignInGeneration, false);
			return;
		}
		const FString Secret = FVelumoStoredSignIn{ Tokens.RefreshToken, Tokens.SignInId }.ToSecret();
		This->StoreQueue->Run<bool>([Secret, StoredSignIns = This->StoredSignIns](IVelumoSecretStore& Store)
		{
			const bool bStored = Store.Write(Secret);
			if (bStored)
			{
				StoredSignIns->fetch_add(1);
			}
			return bStored;
		}, false).Next([WeakThis, Tokens, ExchangedFor, SignInGeneration, Turn](bool bStored)
		{
			if (const TSharedPtr<FVelumoAuthSession> Session = WeakThis.Pin())
			{
				Session->OnSignInStored(Tokens, ExchangedFor, SignInGeneration, bStored);
			}
		});
	});
}

void FVelumoAuthSession::OnSignInStored(const FIssuedTokens& Tokens, const FLoginPromise& ExchangedFor,
	uint32 SignInGeneration, bool bStored)
{
	const bool bStillPending = LoginPromise.IsValid() && LoginPromise == ExchangedFor;
	if (Generation != SignInGeneration)
	{
		// Signed out, or in anew, while the token was being stored: the store calls of what came later run after
		// this write and have dealt with what it stored; the site forgets the token too.
		if (bStored)
		{
			SendRevoke(Tokens.RefreshToken);
		}
		if (bStillPending)
		{
			FinishLogin(false);
		}
		return;
	}
	if (!bStored)
	{
		bRefreshInFlight = false;
		FulfilWaiters(MakeTokenResult(FString(), SecretStoreFailed));
		if (bStillPending)
		{
			FinishLogin(false);
		}
		return;
	}
	if (!bStillPending)
	{
		// The sign-in ended (time-out, a newer sign-in) while its token was being stored, so it must not count.
		// Nothing was stored after it (a later sign-in would have moved the generation): this sign-out removes
		// exactly its token, which replaced whatever was stored before, and tells the account once it is gone.
		SendRevoke(Tokens.RefreshToken);
		SignOutLocallyNow();
		return;
	}
	TakeAccessToken(Tokens);
	bRefreshInFlight = false;
	FulfilWaiters(MakeTokenResult(AccessToken, FString()));
	FinishLogin(true);
}

void FVelumoAuthSession::OnLoginTimeout()
{
	LoginTimeoutHandle.Reset();
	FinishLogin(false);
}

void FVelumoAuthSession::StartStoredRefresh()
{
	bRefreshInFlight = true;
	const TWeakPtr<FVelumoAuthSession> WeakThis = AsShared();
	const uint32 ReadInGeneration = Generation;
	StoreQueue->Read().Next([WeakThis, ReadInGeneration](const FVelumoStoredSecret& Stored)
	{
		const TSharedPtr<FVelumoAuthSession> This = WeakThis.Pin();
		// A sign-out or a sign-in meanwhile answers the waiters itself.
		if (!This.IsValid() || This->Generation != ReadInGeneration)
		{
			return;
		}
		This->OnStoredTokenRead(Stored);
	});
}

void FVelumoAuthSession::OnStoredTokenRead(const FVelumoStoredSecret& Stored)
{
	const bool bCachedTokenServes = !AccessToken.IsEmpty() && FDateTime::UtcNow() < AccessTokenExpiry;
	if (Stored.Outcome == EVelumoSecretRead::NotStored)
	{
		EndSignInEndedElsewhere();
		return;
	}
	if (Stored.Outcome == EVelumoSecretRead::Failed)
	{
		// A keyring that cannot be read says nothing of the sign-in: a cached token still serves, and a refresh has
		// nothing to refresh with. The caller hears the store's own trouble, never a sign-out.
		bRefreshInFlight = false;
		FulfilWaiters(bCachedTokenServes ? MakeTokenResult(AccessToken, FString()) : MakeTokenResult(FString(), SecretStoreUnavailable));
		return;
	}
	// A sign-out whose editor closed before carrying it out lets no token out: the turn taken to refresh carries it out.
	if (bCachedTokenServes && HoldsStoredSignIn(FVelumoStoredSignIn::FromSecret(Stored.Secret)) && !TakeOrphanedSignOut().IsValid())
	{
		bRefreshInFlight = false;
		FulfilWaiters(MakeTokenResult(AccessToken, FString()));
		return;
	}
	// The cached token has expired, or the stored sign-in is not the one it came with: another editor's sign-in has
	// replaced it, and the cached token may be of a sign-in that is over. Another editor's renewal of the same
	// sign-in leaves the cached token serving until it expires.
	AccessToken.Empty();
	RefreshInTurn();
}

TFuture<FVelumoSignInTurnPtr> FVelumoAuthSession::TakeTurn()
{
	if (const FVelumoSignInTurnPtr Held = HeldTurn.Pin())
	{
		return MakeFulfilledPromise<FVelumoSignInTurnPtr>(Held).GetFuture();
	}
	const TSharedRef<TVelumoPromiseHolder<FVelumoSignInTurnPtr>> Waiter =
		MakeShared<TVelumoPromiseHolder<FVelumoSignInTurnPtr>>(FVelumoSignInTurnPtr());
	TFuture<FVelumoSignInTurnPtr> Result = Waiter->GetFuture();
	TurnWaiters.Add(Waiter);
	if (TurnWaiters.Num() > 1)
	{
		return Result;
	}
	const TWeakPtr<FVelumoAuthSession> WeakThis = AsShared();
	SignInLock->TakeTurn().Next([WeakThis](const FVelumoSignInTurnPtr& Turn)
	{
		const TSharedPtr<FVelumoAuthSession> This = WeakThis.Pin();
		if (!This.IsValid())
		{
			return;
		}
		const FSignOutRecordPtr Orphan = Turn.IsValid() ? This->TakeOrphanedSignOut() : FSignOutRecordPtr();
		if (!Orphan.IsValid())
		{
			This->ServeTurnWaiters(Turn);
			return;
		}
		// A sign-out the user asked for in an editor that closed before its turn came goes before whatever this turn
		// was taken for: it ran before it in the store's order and on the site.
		This->CarryOutRecordedSignOut(Turn, Orphan).Next([WeakThis, Turn](bool)
		{
			if (const TSharedPtr<FVelumoAuthSession> Session = WeakThis.Pin())
			{
				Session->ServeTurnWaiters(Turn);
			}
		});
	});
	return Result;
}

void FVelumoAuthSession::ServeTurnWaiters(const FVelumoSignInTurnPtr& Turn)
{
	if (Turn.IsValid())
	{
		HeldTurn = Turn;
	}
	TArray<TSharedRef<TVelumoPromiseHolder<FVelumoSignInTurnPtr>>> Waiters = MoveTemp(TurnWaiters);
	TurnWaiters.Reset();
	for (const TSharedRef<TVelumoPromiseHolder<FVelumoSignInTurnPtr>>& Waiting : Waiters)
	{
		Waiting->Fulfil(Turn);
	}
}

FVelumoAuthSession::FSignOutRecordPtr FVelumoAuthSession::TakeOrphanedSignOut() const
{
	// This editor's own record is held by it, so never taken here: its own sign-out carries it out.
	if (SignOutRecordPath.IsEmpty() || !IFileManager::Get().FileExists(*SignOutRecordPath))
	{
		return nullptr;
	}
	FSignOutRecordPtr Record(FVelumoDownloadLock::TryAcquire(SignOutRecordPath).Release());
	// Taking the lock makes the file when its editor removed it just before: an empty file records nothing.
	if (Record.IsValid() && IFileManager::Get().FileSize(*SignOutRecordPath) <= 0)
	{
		DropSignOutRecord(Record, SignOutRecordPath);
		return nullptr;
	}
	return Record;
}

TFuture<bool> FVelumoAuthSession::CarryOutRecordedSignOut(const FVelumoSignInTurnPtr& Turn, const FSignOutRecordPtr& Record)
{
	const TSharedRef<TVelumoPromiseHolder<bool>> Done = MakeShared<TVelumoPromiseHolder<bool>>(false);
	TFuture<bool> Result = Done->GetFuture();
	const TWeakPtr<FVelumoAuthSession> WeakThis = AsShared();
	// Read and deleted in one store call: nothing reaches the store between them.
	StoreQueue->Run<FRecordedSignOut>([](IVelumoSecretStore& Store)
	{
		FRecordedSignOut Outcome;
		FString Secret;
		Outcome.bHadToken = Store.Read(Secret);
		Outcome.RefreshToken = Outcome.bHadToken ? FVelumoStoredSignIn::FromSecret(Secret).RefreshToken : FString();
		Outcome.bDeleted = Store.Delete();
		return Outcome;
	}, FRecordedSignOut()).Next([WeakThis, Done, Turn, Held = MakeShared<FSignOutRecordPtr>(Record), RecordPath = SignOutRecordPath](
		const FRecordedSignOut& Outcome)
	{
		// A store that kept the token leaves the record to the next turn.
		if (Outcome.bDeleted)
		{
			DropSignOutRecord(*Held, RecordPath);
		}
		const TSharedPtr<FVelumoAuthSession> This = WeakThis.Pin();
		if (!This.IsValid() || !Outcome.bHadToken)
		{
			Done->Fulfil(Outcome.bDeleted);
			return;
		}
		// The turn lasts until the site has the revoke, as a sign-out's does.
		This->SendRevoke(Outcome.RefreshToken).Next([Done, Turn, bDeleted = Outcome.bDeleted](const FVelumoHttpResult&)
		{
			Done->Fulfil(bDeleted);
		});
	});
	return Result;
}

void FVelumoAuthSession::RefreshInTurn()
{
	// The site takes each refresh token once: two editors refreshing the one stored token would both be answered,
	// one with a refusal that says nothing of the sign-in. So a refresh runs in this editor's turn, from the read of
	// the token it refreshes to the write of the rotated one, and a refusal then is the site's word on what is stored.
	const TWeakPtr<FVelumoAuthSession> WeakThis = AsShared();
	const uint32 AskedInGeneration = Generation;
	TakeTurn().Next([WeakThis, AskedInGeneration](const FVelumoSignInTurnPtr& Turn)
	{
		const TSharedPtr<FVelumoAuthSession> This = WeakThis.Pin();
		// A sign-out or a sign-in meanwhile answers the waiters itself.
		if (!This.IsValid() || This->Generation != AskedInGeneration)
		{
			return;
		}
		if (!Turn.IsValid())
		{
			// Another editor kept the sign-in past any refresh's time: nothing is known of it, so nobody is signed out,
			// and the caller hears that another editor is changing it (the lock has logged it).
			This->bRefreshInFlight = false;
			This->FulfilWaiters(MakeTokenResult(FString(), SignInBusy));
			return;
		}
		// The other editor may have refreshed, signed out or signed in while this one waited: what is stored now is
		// what gets refreshed.
		This->StoreQueue->Read().Next([WeakThis, AskedInGeneration, Turn](const FVelumoStoredSecret& Stored)
		{
			const TSharedPtr<FVelumoAuthSession> Session = WeakThis.Pin();
			if (Session.IsValid() && Session->Generation == AskedInGeneration)
			{
				Session->OnTurnStoreRead(Stored, Turn);
			}
		});
	});
}

void FVelumoAuthSession::OnTurnStoreRead(const FVelumoStoredSecret& Stored, const FVelumoSignInTurnPtr& Turn)
{
	if (Stored.Outcome == EVelumoSecretRead::NotStored)
	{
		EndSignInEndedElsewhere();
		return;
	}
	if (Stored.Outcome == EVelumoSecretRead::Failed)
	{
		bRefreshInFlight = false;
		FulfilWaiters(MakeTokenResult(FString(), SecretStoreUnavailable));
		return;
	}
	const FVelumoStoredSignIn StoredSignIn = FVelumoStoredSignIn::FromSecret(Stored.Secret);
	bRefreshingOthersToken = !HoldsStoredSignIn(StoredSignIn);
	StartRefresh(StoredSignIn, false, Turn);
}

void FVelumoAuthSession::EndSignInEndedElsewhere()
{
	// There is nothing to delete or revoke: whoever emptied the store did. A cached access token is of a sign-in
	// that is over, and so is a refresh or an answer still on its way for it.
	AccessToken.Empty();
	CachedTokenFingerprint.Empty();
	CachedSignInId.Empty();
	BeginNewGeneration(MakeTokenResult(FString(), NotLoggedIn));
	// This session's own sign-out tells its listeners itself.
	if (SignOutsUnderWay == 0)
	{
		OnStoredSignInGone.Broadcast();
	}
}

void FVelumoAuthSession::StartRefresh(const FVelumoStoredSignIn& Stored, bool bRetried, const FVelumoSignInTurnPtr& Turn)
{
	bRefreshInFlight = true;
	const FString& RefreshToken = Stored.RefreshToken;
	FFormFields Fields;
	Fields.Emplace(TEXT("grant_type"), TEXT("refresh_token"));
	Fields.Emplace(TEXT("refresh_token"), RefreshToken);
	Fields.Emplace(TEXT("client_id"), ClientId);
	const TWeakPtr<FVelumoAuthSession> WeakThis = AsShared();
	const uint32 SentInGeneration = Generation;
	FVelumoHttp::Send(TEXT("POST"), SiteBaseUrl + TokenPath, OAuthRequestHeaders, FVelumoHttp::MakeFormBody(Fields))
		.Next([WeakThis, SentInGeneration, Stored, bRetried, Turn](const FVelumoHttpResult& Result)
		{
			if (const TSharedPtr<FVelumoAuthSession> This = WeakThis.Pin())
			{
				This->OnRefreshed(Result, SentInGeneration, Stored, bRetried, Turn);
			}
		});
}

void FVelumoAuthSession::OnRefreshed(const FVelumoHttpResult& Result, uint32 SentInGeneration, const FVelumoStoredSignIn& Refreshed,
	bool bRetried, const FVelumoSignInTurnPtr& Turn)
{
	const FString& RefreshToken = Refreshed.RefreshToken;
	// The user signed out (or in anew) while this refresh was under way: storing its tokens would undo that.
	if (SentInGeneration != Generation)
	{
		RevokeUnusedTokens(Result);
		return;
	}
	// Only the site's refusal means the refresh token is gone for good; an unreachable site keeps it. In this
	// editor's turn no other editor changes the stored token, but one that takes no turn (an older version) may have:
	// the store says whether the refused token is still the one stored, and a newer one is tried once.
	if (IsRefusedGrant(Result) && !bRetried)
	{
		const TWeakPtr<FVelumoAuthSession> WeakThis = AsShared();
		StoreQueue->Read().Next([WeakThis, SentInGeneration, RefreshToken, Turn](const FVelumoStoredSecret& Stored)
		{
			const TSharedPtr<FVelumoAuthSession> This = WeakThis.Pin();
			if (!This.IsValid() || This->Generation != SentInGeneration)
			{
				return;
			}
			if (Stored.Outcome == EVelumoSecretRead::NotStored)
			{
				This->EndSignInEndedElsewhere();
				return;
			}
			const FVelumoStoredSignIn Newer = FVelumoStoredSignIn::FromSecret(Stored.Secret);
			if (Stored.IsFound() && !Newer.RefreshToken.Equals(RefreshToken, ESearchCase::CaseSensitive))
			{
				This->bRefreshingOthersToken = !This->HoldsStoredSignIn(Newer);
				This->StartRefresh(Newer, true, Turn);
				return;
			}
			This->SignOutRefused(Turn);
		});
		return;
	}
	if (IsRefusedGrant(Result))
	{
		SignOutRefused(Turn);
		return;
	}
	FIssuedTokens Tokens;
	const FString ParseFailure = ParseTokenResponse(Result, Tokens);
	if (!ParseFailure.IsEmpty())
	{
		bRefreshInFlight = false;
		FulfilWaiters(MakeTokenResult(FString(), RefreshFailureCode(Result, ParseFailure)));
		return;
	}
	// The renewed sign-in keeps its id; a secret of the older form gets one now, so that the editors sharing it tell
	// their renewals from here on.
	Tokens.SignInId = Refreshed.SignInId.IsEmpty() ? FVelumoStoredSignIn::MakeSignInId() : Refreshed.SignInId;
	const FString RotatedSecret = FVelumoStoredSignIn{ Tokens.RefreshToken, Tokens.SignInId }.ToSecret();
	// The refresh stays in flight until the rotated token is stored: callers asking meanwhile wait for it. The
	// rotated token replaces only the one refreshed: another editor may have signed out, or in anew, since it was
	// read, and storing it then would undo that. Decided in the store's order, right before the write.
	const TWeakPtr<FVelumoAuthSession> WeakThis = AsShared();
	StoreQueue->Run<ERotationStored>([Refreshed = RefreshToken, Rotated = RotatedSecret](IVelumoSecretStore& Store)
	{
		FString Current;
		const EVelumoSecretRead Read = Store.ReadSecret(Current);
		if (Read == EVelumoSecretRead::NotStored)
		{
			return ERotationStored::SignedOut;
		}
		if (Read == EVelumoSecretRead::Found
			&& !FVelumoStoredSignIn::FromSecret(Current).RefreshToken.Equals(Refreshed, ESearchCase::CaseSensitive))
		{
			return ERotationStored::Replaced;
		}
		return Store.Write(Rotated) ? ERotationStored::Stored : ERotationStored::WriteFailed;
	}, ERotationStored::WriteFailed).Next([WeakThis, Tokens, SentInGeneration, Turn](ERotationStored Outcome)
	{
		// The turn lasts until the rotated token is stored (or not), so the next editor reads the token it left.
		if (const TSharedPtr<FVelumoAuthSession> This = WeakThis.Pin())
		{
			This->OnRefreshStored(Tokens, SentInGeneration, Outcome, Turn);
		}
	});
}

void FVelumoAuthSession::SignOutRefused(const FVelumoSignInTurnPtr& Turn)
{
	// The waiters hear of it once the sign-out is done, as the sign-out's listeners do.
	TArray<TSharedRef<TVelumoPromiseHolder<FVelumoTokenResult>>> Waiters = MoveTemp(RefreshWaiters);
	RefreshWaiters.Reset();
	SignOutLocallyNow(Turn).Next([Waiters](bool)
	{
		for (const TSharedRef<TVelumoPromiseHolder<FVelumoTokenResult>>& Waiter : Waiters)
		{
			Waiter->Fulfil(MakeTokenResult(FString(), NotLoggedIn));
		}
	});
}

void FVelumoAuthSession::OnRefreshStored(const FIssuedTokens& Tokens, uint32 SentInGeneration, ERotationStored Outcome,
	const FVelumoSignInTurnPtr& Turn)
{
	const bool bStored = Outcome == ERotationStored::Stored;
	// A rotated token that was not stored because another editor changed the sign-in is of no use to anyone.
	if (bStored ? SentInGeneration != Generation : Outcome != ERotationStored::WriteFailed)
	{
		SendRevoke(Tokens.RefreshToken);
	}
	if (SentInGeneration != Generation)
	{
		// What ended the session while the token was being stored runs its store calls after this write.
		return;
	}
	if (Outcome == ERotationStored::SignedOut)
	{
		EndSignInEndedElsewhere();
		return;
	}
	if (Outcome == ERotationStored::Replaced)
	{
		// Another editor's sign-in holds the store now: its token is refreshed instead.
		StartStoredRefresh();
		return;
	}
	if (!bStored)
	{
		bRefreshInFlight = false;
		FulfilWaiters(MakeTokenResult(FString(), SecretStoreFailed));
		return;
	}
	if (const FSignOutRecordPtr Orphan = TakeOrphanedSignOut())
	{
		// The user signed out in an editor that closed while this refresh held the turn: the token just stored goes,
		// revoked, before anyone gets its access token.
		CarryOutRecordedSignOut(Turn, Orphan);
		EndSignInEndedElsewhere();
		return;
	}
	TakeAccessToken(Tokens);
	if (!bRefreshingOthersToken || !ConfirmStoredSignIn)
	{
		bRefreshInFlight = false;
		FulfilWaiters(MakeTokenResult(AccessToken, FString()));
		return;
	}
	// Another editor's sign-in, or its renewal of this one: the account it belongs to is the site's to say, and no
	// caller gets the token before the owner shows that account. Callers asking meanwhile wait with the others.
	const TWeakPtr<FVelumoAuthSession> WeakThis = AsShared();
	const uint32 ConfirmedInGeneration = Generation;
	ConfirmStoredSignIn(AccessToken).Next([WeakThis, ConfirmedInGeneration](const FString& Error)
	{
		const TSharedPtr<FVelumoAuthSession> This = WeakThis.Pin();
		if (!This.IsValid() || This->Generation != ConfirmedInGeneration)
		{
			return;
		}
		This->bRefreshInFlight = false;
		if (!Error.IsEmpty())
		{
			// Not shown, so not handed out: the next caller renews the stored token and asks the owner again.
			This->CachedTokenFingerprint.Empty();
			This->CachedSignInId.Empty();
			This->AccessToken.Empty();
		}
		This->FulfilWaiters(Error.IsEmpty() ? MakeTokenResult(This->AccessToken, FString()) : MakeTokenResult(FString(), Error));
	});
}

FString FVelumoAuthSession::ParseTokenResponse(const FVelumoHttpResult& Result, FIssuedTokens& OutTokens)
{
	const FString Unusable = TEXT("server");
	if (!Result.bOk || Result.Status != 200)
	{
		return Unusable;
	}
	const TSharedPtr<FJsonObject> Json = FVelumoJson::Parse(Result.Body);
	FIssuedTokens Tokens;
	if (!Json.IsValid() || !Json->TryGetStringField(TEXT("access_token"), Tokens.AccessToken)
		|| !Json->TryGetStringField(TEXT("refresh_token"), Tokens.RefreshToken)
		|| !Json->TryGetNumberField(TEXT("expires_in"), Tokens.ExpiresInSeconds)
		|| Tokens.AccessToken.IsEmpty() || Tokens.RefreshToken.IsEmpty())
	{
		return Unusable;
	}
	Tokens.ReceivedAt = FDateTime::UtcNow();
	OutTokens = MoveTemp(Tokens);
	return FString();
}

void FVelumoAuthSession::TakeAccessToken(const FIssuedTokens& Tokens)
{
	// A token is dropped a minute before the site would refuse it; a short-lived one halfway through its life.
	const double ExpiresIn = Tokens.ExpiresInSeconds;
	const double LifetimeSeconds = ExpiresIn > 120.0 ? ExpiresIn - 60.0 : ExpiresIn * 0.5;
	const double ClampedSeconds = FMath::Clamp(LifetimeSeconds, -LongestLifetimeSeconds, LongestLifetimeSeconds);
	AccessToken = Tokens.AccessToken;
	CachedTokenFingerprint = TokenFingerprint(Tokens.RefreshToken);
	CachedSignInId = Tokens.SignInId;
	AccessTokenExpiry = Tokens.ReceivedAt + FTimespan(FMath::FloorToInt64(ClampedSeconds * ETimespan::TicksPerSecond + 0.5));
}

bool FVelumoAuthSession::HoldsStoredSignIn(const FVelumoStoredSignIn& Stored) const
{
	if (!Stored.SignInId.IsEmpty() && Stored.SignInId.Equals(CachedSignInId, ESearchCase::CaseSensitive))
	{
		return true;
	}
	// A secret of the older form names its sign-in by the token alone.
	return TokenFingerprint(Stored.RefreshToken).Equals(CachedTokenFingerprint, ESearchCase::CaseSensitive);
}

void FVelumoAuthSession::BeginNewGeneration(const FVelumoTokenResult& WaiterAnswer)
{
	++Generation;
	bRefreshInFlight = false;
	FulfilWaiters(WaiterAnswer);
}

void FVelumoAuthSession::FulfilWaiters(const FVelumoTokenResult& Outcome)
{
	FVelumoTokenResult Answer = Outcome;
	Answer.SignIn = Answer.Token.IsEmpty() ? FVelumoSignIn() : CurrentSignIn();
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
