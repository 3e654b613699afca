#pragma once

#include "CoreMinimal.h"
#include "Async/Future.h"
#include "Site/VelumoHttp.h"
#include "Site/VelumoPromiseHolder.h"
#include "Site/VelumoSignInLock.h"
#include "Containers/Ticker.h"
#include "Delegates/Delegate.h"
#include "Misc/DateTime.h"

#include <atomic>

class FVelumoDownloadLock;
class FVelumoLoopbackListener;
class FVelumoSecretStoreQueue;
class IVelumoSecretStore;
enum class EVelumoSecretRead : uint8;
struct FVelumoHttpResult;
struct FVelumoStoredSecret;
struct FVelumoStoredSignIn;

/** What a sign-in session is made from. */
struct FVelumoAuthConfig
{
	/** The site's root, without a trailing slash. */
	FString SiteBaseUrl;
	FString ClientId;
	float LoginTimeoutSeconds = 300.0f;
	/**
	 * The lock file that the editors sharing the secret store take, one at a time, to change its sign-in; empty for a
	 * store that no other editor shares.
	 */
	FString SignInLockPath;
	/**
	 * How long a change of the stored sign-in waits for another editor's turn: as long as another editor's refresh
	 * can take, its round trip and the store's read and write around it. Longer, the other editor is stuck (a map
	 * load, a debugger), and the caller hears that another editor is changing the sign-in.
	 */
	double SignInTurnWaitSeconds = FVelumoHttp::RequestTimeoutSeconds + SignInTurnMarginSeconds;

	/** What the store's calls around a refresh's round trip may add to it. */
	static constexpr double SignInTurnMarginSeconds = 5.0;
};

/**
 * Names one sign-in of a session: the one whose token a request carried, or the state a sign-out began. A sign-in
 * is over once the user signs out or a newer sign-in starts to store its token. Whatever acts on an answer (signs
 * out, forgets the access token, sets the account) does so through the sign-in the request was made under, and the
 * session drops the act once that sign-in is over: a late answer cannot end a newer sign-in. Only the session
 * makes them; a default one names no sign-in and is never current.
 */
class FVelumoSignIn
{
public:
	FVelumoSignIn() = default;

	bool IsSet() const
	{
		return Generation != 0;
	}

	bool operator==(const FVelumoSignIn& Other) const
	{
		return Generation == Other.Generation;
	}

private:
	friend class FVelumoAuthSession;

	FVelumoSignIn(uint32 InGeneration, uint32 InSignInsBegun)
		: Generation(InGeneration)
		, SignInsBegun(InSignInsBegun)
	{
	}

	/** The session's generation when this was made; 0 for none. */
	uint32 Generation = 0;
	/** How many sign-ins had begun to store their token by then. */
	uint32 SignInsBegun = 0;
};

/** A current access token, or why there is none. */
struct FVelumoTokenResult
{
	/** Empty when none could be had. */
	FString Token;
	/** The sign-in the token belongs to; none without a token. */
	FVelumoSignIn SignIn;
	/**
	 * Empty with a token. Without one: "network" when the site could not be reached, "server" when it answered
	 * without usable tokens, "secret_store_failed" when the new refresh token could not be stored,
	 * "secret_store_unavailable" when the stored one could not be read and no cached token serves, "sign_in_busy"
	 * when another editor kept its turn at changing the sign-in past any refresh's time (these keep the session),
	 * "not_logged_in" when there is no session.
	 */
	FString Error;
};

/**
 * Signs the user in to the site (OAuth 2 authorization code with PKCE through the system browser and a loopback
 * listener) and keeps the user signed in: the refresh token lives in the secret store, the access token only in
 * memory with its expiry, renewed by one refresh request that serves every caller waiting for it. Game thread;
 * every continuation holds the session weakly. The secret store is called off the game thread, one call at a
 * time in the order asked (a keyring may take seconds), so everything that reads or writes it answers through a
 * future. Nothing is logged: tokens, codes and verifiers never reach a log.
 */
class FVelumoAuthSession : public TSharedFromThis<FVelumoAuthSession>
{
public:
	FVelumoAuthSession(const FVelumoAuthConfig& Config, TSharedRef<IVelumoSecretStore> InSecretStore,
		TFunction<void(const FString&)> InOpenUrl);
	~FVelumoAuthSession();

	FVelumoAuthSession(const FVelumoAuthSession&) = delete;
	FVelumoAuthSession& operator=(const FVelumoAuthSession&) = delete;

	/**
	 * Opens the authorize page in the browser. True once the user is signed in; false when the login fails,
	 * times out or is replaced by a later StartLogin.
	 */
	TFuture<bool> StartLogin();

	/**
	 * A current access token, or the empty text when none can be had. Answered once the store has been read, also
	 * for a cached token: the store's sign-in is every editor's.
	 */
	TFuture<FString> GetAccessToken();

	/** As GetAccessToken, with the reason when there is no token. */
	TFuture<FVelumoTokenResult> RequestAccessToken();

	/**
	 * What the secret store holds: a refresh token (Found), none (NotStored), or it could not be read (Failed), which
	 * says nothing of the sign-in. A store that answers that it holds none ends the session's sign-in here too
	 * (OnStoredSignInGone).
	 */
	TFuture<EVelumoSecretRead> HasStoredToken();

	/** The sign-in (or signed-out state) as it stands now. */
	FVelumoSignIn CurrentSignIn() const;

	/** Whether that sign-in still holds the session: no sign-out and no newer sign-in since it was named. */
	bool IsCurrent(const FVelumoSignIn& SignIn) const;

	/** Whether a sign-in has begun to store its token since SignIn was named. */
	bool HasSignInSince(const FVelumoSignIn& SignIn) const;

	/**
	 * Forgets the cached access token of that sign-in, so that the next request refreshes it; nothing once the
	 * sign-in is over (the token cached then is a newer sign-in's).
	 */
	void InvalidateAccessToken(const FVelumoSignIn& AskedUnder);

	/**
	 * Ends the sign-in that a refused answer was asked under. Nothing once that sign-in is over: a sign-out or a
	 * newer sign-in has dealt with its tokens, and the stored token may be a newer sign-in's (true then).
	 * Otherwise forgets both tokens: the cached one at once, the stored one once the store has answered; then
	 * broadcasts OnSessionChanged when there was something to forget and no newer sign-in has begun meanwhile, or
	 * OnSignOutFailed when the stored refresh token could not be deleted (the secret store refused, twice). False
	 * in that case.
	 */
	TFuture<bool> SignOutLocally(const FVelumoSignIn& AskedUnder);

	/**
	 * Forgets both tokens (no broadcast) and revokes the refresh token on the site; complete when the revoke
	 * request is answered, or once the store has answered when no token was stored. The cached access token
	 * goes at once, and no refresh under way can bring a token back. A pending browser login is not touched.
	 * The answer is empty once the logged-out refresh token is no longer stored (deleted, or replaced by the
	 * token of a sign-in since), or "sign_out_failed" when the secret store kept it (tried again after the
	 * revoke): the user would be signed in again at the next start.
	 *
	 * A sign-out, this one or SignOutLocally, lasts from its call until its answer. While one lasts no refresh
	 * starts: a token request answers "not_logged_in" unless a sign-in since has a token of its own.
	 *
	 * With a lock file, the sign-out is recorded beside it until it is answered. An editor closed before its turn
	 * came leaves the record, and whichever editor takes the next turn (this one at its next start included) carries
	 * the sign-out out, with the revoke, before it hands out any token or stores a sign-in.
	 */
	TFuture<FString> Logout();

	/**
	 * Asked before the first access token of a stored sign-in that this session neither made nor renewed itself
	 * (another editor's sign-in, or its renewal of this one) is handed out: whether the owner shows the account that
	 * token belongs to, following it first when it does not. The answer is empty when it does; otherwise the error
	 * code the token's callers get instead. Unbound: the token is handed out at once.
	 */
	TFunction<TFuture<FString>(const FString& AccessToken)> ConfirmStoredSignIn;

	/** Broadcast when SignOutLocally dropped a session and no newer sign-in has begun since it began. */
	FSimpleMulticastDelegate OnSessionChanged;

	/** Broadcast when SignOutLocally could not delete the stored refresh token: the user is still signed in. */
	FSimpleMulticastDelegate OnSignOutFailed;

	/**
	 * Broadcast when a token request or HasStoredToken found nothing stored, outside a sign-out of this session:
	 * another editor signed out (or the user removed the credential). The session has forgotten its cached token
	 * by then; there is nothing to delete or revoke. A store that could not be read never brings it.
	 */
	FSimpleMulticastDelegate OnStoredSignInGone;

private:
	using FLoginPromise = TSharedPtr<TVelumoPromiseHolder<bool>>;
	using FSignOutRecordPtr = TSharedPtr<FVelumoDownloadLock, ESPMode::ThreadSafe>;

	/** What a sign-out's read found in the store. */
	struct FStoreSignOut
	{
		bool bHadToken = false;
		FString RefreshToken;
		/** How many sign-ins had stored their token when the sign-out read the store. */
		uint32 StoredSignIns = 0;
	};

	/** How a sign-out ended. */
	struct FSignOutResult
	{
		bool bHadToken = false;
		/** No refresh token of the signed-out session is stored any more; false when the store kept it. */
		bool bTokenGone = false;
	};
	using FSignOutDoneRef = TSharedRef<TVelumoPromiseHolder<FSignOutResult>>;

	/** What became of a refresh's rotated token. */
	enum class ERotationStored : uint8
	{
		Stored,
		WriteFailed,
		/** Nothing was stored any more: another editor signed out. */
		SignedOut,
		/** Another token was stored: another editor signed in anew. */
		Replaced,
	};

	/** What a token answer of the site issued. */
	struct FIssuedTokens
	{
		FString AccessToken;
		FString RefreshToken;
		double ExpiresInSeconds = 0.0;
		/** When the answer arrived; the access token's lifetime counts from here. */
		FDateTime ReceivedAt;
		/** The id of the sign-in the tokens renew, or of the new sign-in they make. */
		FString SignInId;
	};

	/** Turn: the one a refused refresh holds; null takes one. */
	TFuture<bool> SignOutLocallyNow(const FVelumoSignInTurnPtr& Turn = nullptr);
	void FinishLogin(bool bOk);
	void HandleLoginCallback(const TMap<FString, FString>& Query);
	void OnCodeExchanged(const FVelumoHttpResult& Result, const FLoginPromise& ExchangedFor);
	void OnSignInStored(const FIssuedTokens& Tokens, const FLoginPromise& ExchangedFor, uint32 SignInGeneration, bool bStored);
	void OnLoginTimeout();
	/** Reads the stored refresh token and refreshes with it unless the cached token is of it; the waiters hear the outcome. */
	void StartStoredRefresh();
	void OnStoredTokenRead(const FVelumoStoredSecret& Stored);
	/** The store holds no sign-in while this session may show one: it ends here too, without a store call. */
	void EndSignInEndedElsewhere();
	/**
	 * This editor's turn at the stored sign-in: the one its own change under way holds, which its other changes share
	 * (the store queue and the generations order them), or a turn taken from the other editors.
	 */
	TFuture<FVelumoSignInTurnPtr> TakeTurn();
	/** Hands the turn to this session's changes waiting for it. */
	void ServeTurnWaiters(const FVelumoSignInTurnPtr& Turn);
	/**
	 * The record of a sign-out that the user asked for in an editor that closed before carrying it out, held now by
	 * this one; null when there is none (a sign-out whose editor lives is that editor's to carry out).
	 */
	FSignOutRecordPtr TakeOrphanedSignOut() const;
	/**
	 * In Turn: deletes what is stored and revokes it, and drops the record once nothing is stored; true then. The
	 * session's own state is the caller's to end.
	 */
	TFuture<bool> CarryOutRecordedSignOut(const FVelumoSignInTurnPtr& Turn, const FSignOutRecordPtr& Record);
	/** Takes this editor's turn at the stored sign-in, reads the store again and refreshes what it holds then. */
	void RefreshInTurn();
	void OnTurnStoreRead(const FVelumoStoredSecret& Stored, const FVelumoSignInTurnPtr& Turn);
	/** bRetried: RefreshToken was read again after the site refused the one read before. Turn lasts until it is stored. */
	void StartRefresh(const FVelumoStoredSignIn& Stored, bool bRetried, const FVelumoSignInTurnPtr& Turn);
	void OnRefreshed(const FVelumoHttpResult& Result, uint32 SentInGeneration, const FVelumoStoredSignIn& Refreshed, bool bRetried,
		const FVelumoSignInTurnPtr& Turn);
	/** The site refused the stored refresh token: signs out in the same turn, and the waiters hear of it once that is done. */
	void SignOutRefused(const FVelumoSignInTurnPtr& Turn);
	void OnRefreshStored(const FIssuedTokens& Tokens, uint32 SentInGeneration, ERotationStored Outcome, const FVelumoSignInTurnPtr& Turn);
	/**
	 * Both sign-outs: ends the session's tokens, reads and deletes the stored one (revoking it on the site when
	 * bRevoke) and tries a failed delete once more. The sign-out lasts until the future is fulfilled.
	 */
	TFuture<FSignOutResult> SignOutOfStore(bool bRevoke, const FVelumoSignInTurnPtr& Turn = nullptr);
	/** The sign-out's read and first delete, in its turn. */
	void SignOutInTurn(bool bRevoke, const FSignOutDoneRef& Done);
	void AfterFirstDelete(const FStoreSignOut& Found, bool bDeleted, bool bRevoke, const FSignOutDoneRef& Done);
	/** Deletes again, unless a sign-in has stored a token of its own since the sign-out read the store. */
	void DeleteAgain(const FStoreSignOut& Found, const FSignOutDoneRef& Done);

	/** Empty when the answer carries usable tokens (in OutTokens); else "server". */
	static FString ParseTokenResponse(const FVelumoHttpResult& Result, FIssuedTokens& OutTokens);
	/** Caches the access token of an answer whose refresh token is stored. */
	void TakeAccessToken(const FIssuedTokens& Tokens);
	/** Whether the stored sign-in is the one the cached token belongs to, renewed since or not, by whichever editor. */
	bool HoldsStoredSignIn(const FVelumoStoredSignIn& Stored) const;

	/**
	 * Ends the current session (sign-out, or a new sign-in): a refresh still under way belongs to the old one,
	 * so its waiters get WaiterAnswer now and its late answer is never applied.
	 */
	void BeginNewGeneration(const FVelumoTokenResult& WaiterAnswer);
	void FulfilWaiters(const FVelumoTokenResult& Answer);

	/** Revokes the refresh token of an answer that came too late to be used, so it does not stay valid on the site. */
	void RevokeUnusedTokens(const FVelumoHttpResult& Result) const;
	TFuture<FVelumoHttpResult> SendRevoke(const FString& RefreshToken) const;

	static const TMap<FString, FString> OAuthRequestHeaders;

	FString SiteBaseUrl;
	FString ClientId;
	float LoginTimeoutSeconds = 300.0f;
	/**
	 * Beside the lock file: a sign-out the user asked for that no editor has carried out yet. Holds no secret; empty
	 * without a lock file. The editor that asked holds it open while it lives, as a lock: a record that no editor
	 * holds is an orphan, and whichever editor finds it carries it out.
	 */
	FString SignOutRecordPath;
	/** This editor's record of the user's sign-outs under way. */
	FSignOutRecordPtr OwnSignOutRecord;
	int32 LogoutsUnderWay = 0;
	/** Whose turn it is, among the editors sharing the store, to change its sign-in. */
	TUniquePtr<FVelumoSignInLock> SignInLock;
	/** The turn that this session's changes under way hold; it goes with the last of them. */
	TWeakPtr<FVelumoSignInTurn, ESPMode::ThreadSafe> HeldTurn;
	/** This session's changes waiting for the one turn it asked the other editors for; they all share it. */
	TArray<TSharedRef<TVelumoPromiseHolder<FVelumoSignInTurnPtr>>> TurnWaiters;
	/** Holds the secret store: every call of it goes through here, off the game thread. */
	TUniquePtr<FVelumoSecretStoreQueue> StoreQueue;
	TFunction<void(const FString&)> OpenUrl;
	TUniquePtr<FVelumoLoopbackListener> Listener;
	FLoginPromise LoginPromise;
	FTSTicker::FDelegateHandle LoginTimeoutHandle;
	FString CodeVerifier;
	FString OAuthState;
	FString RedirectUri;
	FString AccessToken;
	/**
	 * Names the refresh token that AccessToken came with (a digest, not the token); kept when the access token
	 * expires, emptied when the sign-in ends, so that a stored token it does not name is another editor's.
	 */
	FString CachedTokenFingerprint;
	/**
	 * The id of the sign-in that AccessToken belongs to, which its renewals keep; emptied with the fingerprint. A
	 * stored sign-in of this id is this session's, whichever editor renewed it last.
	 */
	FString CachedSignInId;
	/** The refresh under way renews a stored token that CachedTokenFingerprint does not name. */
	bool bRefreshingOthersToken = false;
	FDateTime AccessTokenExpiry;
	bool bRefreshInFlight = false;
	/** Sign-outs begun and not yet answered; while there are any, no refresh starts. */
	int32 SignOutsUnderWay = 0;
	TArray<TSharedRef<TVelumoPromiseHolder<FVelumoTokenResult>>> RefreshWaiters;
	/**
	 * Advances whenever the session's tokens are replaced or dropped from outside a refresh: at a sign-out, and
	 * when a sign-in starts to store its refresh token. Starts at 1, so that no sign-in names generation 0.
	 */
	uint32 Generation = 1;
	/** Sign-ins that began to store their refresh token. */
	uint32 SignInsBegun = 0;
	/**
	 * Counts the browser sign-ins whose refresh token the store took. Raised and read only by store calls, so in
	 * the store's own order: a sign-out that deletes again can tell whether a newer token has replaced its own.
	 */
	TSharedRef<std::atomic<uint32>, ESPMode::ThreadSafe> StoredSignIns;
};
