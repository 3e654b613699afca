#pragma once

#include "CoreMinimal.h"

#if WITH_DEV_AUTOMATION_TESTS

#include "HttpRequestHandler.h"
#include "HttpRouteHandle.h"
#include "HttpServerConstants.h"

class FAutomationTestBase;
class IHttpRouter;

/**
 * Lets a test go on over later editor frames: steps and waits join the running test's queue of latent
 * commands and run one at a time, in the order queued. Game thread.
 */
class FVelumoTestSteps
{
public:
	/** Step runs exactly once, in the frame in which it becomes the current command. */
	static void AddStep(TFunction<void()> Step);

	/**
	 * Polls Predicate once a frame until it holds. TimeoutSeconds count from the first poll, so a wait
	 * behind slow steps still gets its whole time; on time-out Test gets the one error
	 * "timed out waiting for <Label>" and the commands queued after the wait still run.
	 */
	static void AddWaitUntil(FAutomationTestBase* Test, const FString& Label, TFunction<bool()> Predicate, double TimeoutSeconds);

	/** One poll of a wait; Deadline is 0 until the first poll. True when the wait is over. */
	static bool PollWaitUntil(FAutomationTestBase* Test, const FString& Label, const TFunction<bool()>& Predicate,
		double TimeoutSeconds, const TSharedRef<double>& Deadline);
};

/** A fixture archive shipped in the plugin's Tests/Fixtures/Archives folder. */
FString GetFixtureArchivePath(const FString& Name);

/**
 * A text check where case matters (digests, base64url, tokens, spelled paths). TestEqual on two strings is
 * case-sensitive in 5.3 and ignores case in later engines, so these checks spell out what they mean.
 */
bool TestExactText(FAutomationTestBase& Test, const FString& What, const FString& Actual, const FString& Expected);

/** One authorization code that the fake authorize page issued. */
struct FVelumoFakeAuthCode
{
	FString CodeChallenge;
	FString RedirectUri;
	bool bUsed = false;
};

/**
 * Plays the site for the automation tests on a loopback port of the engine's HTTP server: the OAuth token and
 * revoke endpoints, the account, and the authorize page that the system browser would show. It keeps the
 * site's state (codes, tokens), counts what it was asked and has switches that tests set; every member is
 * public for that. Made with MakeShared, one per fixture. Game thread: the routes run there too.
 */
class FVelumoFakeServer
{
public:
	/** Listens on 127.0.0.1 at a free port from 20000 to 40000 and binds the routes. */
	FVelumoFakeServer();

	/** Unbinds the routes; a request that is already on its way is answered 410 "gone". */
	~FVelumoFakeServer();

	FVelumoFakeServer(const FVelumoFakeServer&) = delete;
	FVelumoFakeServer& operator=(const FVelumoFakeServer&) = delete;

	/** "http://127.0.0.1:<Port>": the site address to give the services under test. */
	FString GetBaseUrl() const;

	/**
	 * Plays the system browser on the authorize page that a sign-in opens: the redirect address with a new
	 * code and the state, or the empty text when the page refuses the request.
	 */
	FString VisitAuthorizePage(const FString& AuthorizeUrl);

	using FRouteHandler = TFunction<TUniquePtr<FHttpServerResponse>(const FHttpServerRequest&)>;

	void BindRoutes();
	void AddRoute(const TCHAR* Path, EHttpServerRequestVerbs Verbs, FRouteHandler Handler);
	/** What the router calls: the route's handler while the server lives, 410 "gone" after. */
	static bool GuardRoute(const FHttpServerRequest& Request, const FHttpResultCallback& OnComplete,
		const TSharedRef<bool>& bServerAlive, const FRouteHandler& Handler);

	TUniquePtr<FHttpServerResponse> HandleToken(const FHttpServerRequest& Request);
	TUniquePtr<FHttpServerResponse> ExchangeCode(const TMap<FString, FString>& Form);
	TUniquePtr<FHttpServerResponse> ExchangeRefreshToken(const TMap<FString, FString>& Form);
	TUniquePtr<FHttpServerResponse> HandleRevoke(const FHttpServerRequest& Request);
	TUniquePtr<FHttpServerResponse> HandleMe(const FHttpServerRequest& Request);

	static FString GetHeader(const FHttpServerRequest& Request, const FString& Name);
	static TUniquePtr<FHttpServerResponse> JsonResponse(int32 Code, const FString& Body);
	static TUniquePtr<FHttpServerResponse> ErrorResponse(int32 Code, const FString& Error);
	/** A form or query: '+' is a blank in values, names and values are percent-decoded, a later name wins. */
	static TMap<FString, FString> ParseForm(const FString& Text);
	/** The body as UTF-8 text; one NUL byte at its end is dropped. */
	static FString BodyToString(const FHttpServerRequest& Request);
	bool IsAuthorized(const FHttpServerRequest& Request) const;
	/** Issues an access and a refresh token for the sign-in and answers the token endpoint's JSON text. */
	FString IssueTokens(int32 SignIn);

	/** Whether the signed-in account is a member. */
	bool bMember = false;
	/** Number of refresh grants received. */
	int32 RefreshRequests = 0;
	/** Number of account requests, answered or refused. */
	int32 MeRequests = 0;
	/** Number of revoke requests that removed a live refresh token. */
	int32 TokensRevoked = 0;
	/** Set once a refresh grant presents a refresh token that was already exchanged. */
	bool bRefreshTokenReused = false;
	/**
	 * Every code and token the server issued, and every PKCE verifier, challenge and state it was sent, for
	 * tests that make sure none of them ends up where it must not (the log).
	 */
	TArray<FString> SecretsSeen;
	/** 0 when no port could be bound. */
	int32 Port = 0;
	/** Shared with every bound route; false from the start of destruction. */
	TSharedRef<bool> Alive = MakeShared<bool>(true);
	TSharedPtr<IHttpRouter> Router;
	TArray<FHttpRouteHandle> RouteHandles;
	TMap<FString, FVelumoFakeAuthCode> AuthCodes;
	/** The access tokens that the bearer check accepts. */
	TSet<FString> AccessTokens;
	/** Live refresh token to the number of the sign-in it belongs to. */
	TMap<FString, int32> RefreshTokens;
	TSet<FString> UsedRefreshTokens;
	/** Codes, sign-ins and tokens all take their numbers from here. */
	int32 NextId = 1;
};

#endif
