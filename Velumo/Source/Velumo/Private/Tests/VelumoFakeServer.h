#pragma once

#include "CoreMinimal.h"

#if WITH_DEV_AUTOMATION_TESTS

#include "HttpRequestHandler.h"
#include "HttpRouteHandle.h"
#include "HttpServerConstants.h"
#include "HttpResultCallback.h"
#include "Platform/VelumoCrypto.h"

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
 * The seeds a schedule generator runs: Variable="N" runs 1 to N, "A-B" runs A to B; without it, Fixed, the set that
 * CI runs.
 */
TArray<int32> GetScheduleSeeds(const TCHAR* Variable, const TArray<int32>& Fixed);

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

/** A file of its own that tickets for one slug serve in place of the default payload. */
struct FVelumoFakeResource
{
	TArray<uint8> Bytes;
	/** Lower-case hex. */
	FString Sha256;
	FString FileName;
	/** Put into the ticket answer as it is: no quotes or backslashes. */
	FString Title;
};

/** A download answer that a test puts in place of one that would be due: a status with a body of its own. */
struct FVelumoFakeDownloadAnswer
{
	/** 200 sends the whole file and 206 the range asked for, with its usual headers; any other status an error page. */
	int32 Status = 503;
	/** Length of the body: the error page's, or at most that many of the file's bytes. */
	int64 BodyBytes = 0;
	/** Taken by the first download request whose range starts at or after this byte. */
	int64 FromByte = 0;
};

/**
 * Plays the site for the automation tests on a loopback port of the engine's HTTP server: the OAuth token and
 * revoke endpoints, the account, install tickets with the downloads they grant, the plugin versions with their
 * release archive, problem reports, and the authorize page that the system browser would show. It keeps the site's state (codes, tokens, tickets), counts what it was asked and
 * has switches that tests set; every member is public for that. Made with MakeShared, one per fixture. Game
 * thread: the routes run there too.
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
	/** The authorize page on its parsed query, as a user who allows access: the redirect address, or empty. */
	FString AllowAuthorizeQuery(const TMap<FString, FString>& Query);

	using FRouteHandler = TFunction<TUniquePtr<FHttpServerResponse>(const FHttpServerRequest&)>;
	/** A handler that may answer later, through the callback. */
	using FDeferredRouteHandler = TFunction<void(const FHttpServerRequest&, const FHttpResultCallback&)>;

	void BindRoutes();
	void BindDownloadRoutes();
	void AddRoute(const TCHAR* Path, EHttpServerRequestVerbs Verbs, FRouteHandler Handler);
	void AddDeferredRoute(const TCHAR* Path, EHttpServerRequestVerbs Verbs, FDeferredRouteHandler Handler);
	/** What the router calls: the route's handler while the server lives, 410 "gone" after. */
	static bool GuardRoute(const FHttpServerRequest& Request, const FHttpResultCallback& OnComplete,
		const TSharedRef<bool>& bServerAlive, const FRouteHandler& Handler);

	TUniquePtr<FHttpServerResponse> HandleToken(const FHttpServerRequest& Request);
	TUniquePtr<FHttpServerResponse> ExchangeCode(const TMap<FString, FString>& Form);
	TUniquePtr<FHttpServerResponse> ExchangeRefreshToken(const TMap<FString, FString>& Form);
	TUniquePtr<FHttpServerResponse> HandleRevoke(const FHttpServerRequest& Request);
	TUniquePtr<FHttpServerResponse> HandleMe(const FHttpServerRequest& Request);
	TUniquePtr<FHttpServerResponse> HandleVersion(const FHttpServerRequest& Request);
	TUniquePtr<FHttpServerResponse> HandleFeedback(const FHttpServerRequest& Request);
	TUniquePtr<FHttpServerResponse> HandleRelease(const FHttpServerRequest& Request);
	/** Answers every release request held back while bHoldRelease was set. */
	void ReleaseHeldReleases();
	/** Answers every revoke request held back while bHoldRevokes was set, in arrival order. */
	void ReleaseHeldRevokes();
	/** Answers every refresh grant held back while bHoldRefreshes was set, in arrival order. */
	void ReleaseHeldRefreshes();
	/** Answers every account request held back while bHoldAccountAnswers was set, in arrival order. */
	void ReleaseHeldAccountAnswers();
	/** Answers every refusal held back while bHoldRepeatedRefusals was set, in arrival order. */
	void ReleaseHeldRepeatedRefusals();
	/**
	 * Notes that the sign-in of the request's access token had an account call refused; true when one of its
	 * account calls was refused before.
	 */
	bool NoteAccountRefusal(const FHttpServerRequest& Request);
	/** Answers every code exchange held back while bHoldCodeExchanges was set, in arrival order. */
	void ReleaseHeldCodeExchanges();
	/** The number of the sign-in that issued an access or refresh token (refreshes keep it); 0 for a token never issued. */
	int32 SignInOf(const FString& Token) const;
	/** The account of the request's bearer token's sign-in. */
	FString AccountOfBearer(const FHttpServerRequest& Request) const;
	TUniquePtr<FHttpServerResponse> HandleInstallTicket(const FHttpServerRequest& Request);
	void HandleDownload(const FHttpServerRequest& Request, const FHttpResultCallback& OnComplete);
	TUniquePtr<FHttpServerResponse> AnswerDownload(const FHttpServerRequest& Request);
	/** The first of ScriptedAnswers that this request's range reaches, taken from the list; null when none. */
	TUniquePtr<FHttpServerResponse> TakeScriptedAnswer(const FHttpServerRequest& Request);

	/** Answers every download request held back while bHoldDownloads was set, in arrival order. */
	void ReleaseHeldDownloads();

	/** The default payload: the same pseudo-random bytes on every run. */
	static TArray<uint8> MakeDefaultPayload();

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

	/** The file that every download ticket serves. */
	TArray<uint8> Payload = MakeDefaultPayload();
	/** Lower-case hex; what tickets announce. */
	FString PayloadSha256 = FVelumoCrypto::Sha256Hex(Payload);
	/** Slug to the file its tickets serve; a slug without one gets Payload. */
	TMap<FString, TSharedRef<const FVelumoFakeResource>> Resources;
	/** Ticket token to the resource it serves; tickets of the default payload have none. */
	TMap<FString, TSharedRef<const FVelumoFakeResource>> TicketResources;
	/** The most bytes one download answer carries; 0 gives empty 206 answers. */
	int64 BytesPerResponse = 1024 * 1024;
	/** Download requests a newly issued ticket allows. */
	int32 UsesPerTicket = 1000;
	/** When not empty, tickets announce it instead of PayloadSha256. */
	FString TicketSha256Override;
	/** The entity tag of every download answer; If-Range honours a range only on a strong match with it. */
	FString ETag = TEXT("\"blob-1\"");
	/**
	 * Plays a server whose nodes each tag the same bytes their own way: every download answer carries a tag never
	 * seen before (weak when ETag is), so If-Range never matches.
	 */
	bool bNewETagPerAnswer = false;
	/** Tags handed out while bNewETagPerAnswer was set. */
	int32 ETagsIssued = 0;
	/** Plays a server that ignores Range: every download answer is a 200 with the first bytes of the payload. */
	bool bIgnoreRanges = false;
	/** Plays a server that answers another range than the one asked for: its 206 starts this many bytes later and says so. */
	int64 AnsweredRangeShift = 0;
	/** When not 0, every download request is answered with this status and no payload: plays a server in trouble. */
	int32 DownloadFailureStatus = 0;
	/**
	 * Answers to give in place of due ones, each once, in order: a request takes the first whose FromByte its range
	 * reaches. Such an answer spends no ticket use and is not noted in RangeHeaders, as if a proxy in front gave it.
	 */
	TArray<FVelumoFakeDownloadAnswer> ScriptedAnswers;
	/** Download requests that got a scripted answer. */
	int32 ScriptedAnswersGiven = 0;
	/** A scripted 200 or 206 that the request being answered took; its bytes come from the file as usual. */
	TOptional<FVelumoFakeDownloadAnswer> BytesAnswer;
	/** Holds download answers back until ReleaseHeldDownloads, so that a test can act while a request runs. */
	bool bHoldDownloads = false;
	/** Download requests held back, with their answers made when they arrived; a test releases them before it ends. */
	TArray<TPair<TSharedPtr<FHttpServerResponse>, FHttpResultCallback>> HeldDownloads;
	/** Number of install tickets issued. */
	int32 TicketsIssued = 0;
	/** The Range header of every download request that spent a ticket use; empty text when it had none. */
	TArray<FString> RangeHeaders;
	/** The If-Range header of every download request that spent a ticket use; empty text when it had none. */
	TArray<FString> IfRangeHeaders;
	/** The device header of every install-ticket request that carried a non-empty one. */
	TArray<FString> DeviceHeaders;
	/** Download requests, refused ones included. */
	int32 DownloadRequests = 0;
	/** Ticket token to the download requests it still allows. */
	TMap<FString, int32> Tickets;
	/** Whether the signed-in account is a member. */
	bool bMember = false;
	/** The account that the next sign-ins are made with: whom the user signs in as on the site's page. */
	FString SignInAccount = TEXT("acct-1");
	/** Sign-in number to the account it was made with. */
	TMap<int32, FString> SignInAccounts;
	/** Ticket token to the slug it is for and the account whose access token asked for it (empty for a device). */
	TMap<FString, TPair<FString, FString>> TicketAccounts;
	/** Number of refresh grants received. */
	int32 RefreshRequests = 0;
	/** Number of account requests, answered or refused. */
	int32 MeRequests = 0;
	/** When not 0, every refresh grant is answered with this status and no tokens: plays a token endpoint in trouble. */
	int32 RefreshFailureStatus = 0;
	/** When not 0, every account request is answered with this status: plays an account call in trouble. */
	int32 AccountFailureStatus = 0;
	/** Number of revoke requests that removed a live refresh token. */
	int32 TokensRevoked = 0;
	/**
	 * Holds revoke answers back until ReleaseHeldRevokes (the token is revoked when the request arrives), so that
	 * a test can act while a sign-out waits for the site.
	 */
	bool bHoldRevokes = false;
	/** Revoke requests held back, with their answers made when they arrived; a test releases them before it ends. */
	TArray<TPair<TSharedPtr<FHttpServerResponse>, FHttpResultCallback>> HeldRevokes;
	/** Any other status plays a site in trouble: the revoke is answered with it and the token stays live. */
	int32 RevokeStatus = 200;
	/**
	 * Holds refresh-grant answers back until ReleaseHeldRefreshes (the tokens rotate when the request arrives),
	 * so that a test can act while a refresh waits for the site.
	 */
	bool bHoldRefreshes = false;
	TArray<TPair<TSharedPtr<FHttpServerResponse>, FHttpResultCallback>> HeldRefreshes;
	/** The lifetime that token answers announce; 0 makes every token request refresh. */
	int32 ExpiresInSeconds = 900;
	/** Plays a site that no longer takes this sign-in's access tokens, even fresh ones. */
	bool bRefuseAccessTokens = false;
	/**
	 * Holds account answers back until ReleaseHeldAccountAnswers (decided when the request arrives, with the
	 * tokens live then), so that a test can sign out and in while an account call waits for the site.
	 */
	bool bHoldAccountAnswers = false;
	TArray<TPair<TSharedPtr<FHttpServerResponse>, FHttpResultCallback>> HeldAccountAnswers;
	/**
	 * Holds the refusal of an account call back until ReleaseHeldRepeatedRefusals when its sign-in had an account
	 * call refused before: as a rule the client's retry with a refreshed token, held while the first refusal went
	 * through, so that a test can sign out and in before the retry's refusal lands.
	 */
	bool bHoldRepeatedRefusals = false;
	TArray<TPair<TSharedPtr<FHttpServerResponse>, FHttpResultCallback>> HeldRepeatedRefusals;
	/** The sign-ins that had an account call refused. */
	TSet<int32> RefusedSignIns;
	/**
	 * Plays a site that no longer knows the sign-ins numbered up to this one: their access tokens are refused,
	 * fresh ones from a refresh too, while later sign-ins are served.
	 */
	int32 RefuseSignInsUpTo = 0;
	/**
	 * Holds the answers of code exchanges until ReleaseHeldCodeExchanges (the tokens are issued when the request
	 * arrives), so that a test can act while a sign-in's tokens are on their way.
	 */
	bool bHoldCodeExchanges = false;
	TArray<TPair<TSharedPtr<FHttpServerResponse>, FHttpResultCallback>> HeldCodeExchanges;
	/** Set once a refresh grant presents a refresh token that was already exchanged. */
	bool bRefreshTokenReused = false;
	/**
	 * Every code and token the server issued, and every PKCE verifier, challenge and state it was sent, for
	 * tests that make sure none of them ends up where it must not (the log).
	 */
	TArray<FString> SecretsSeen;
	/** The latest plugin version that the version answer names. */
	FString LatestVersion = TEXT("1.0.0");
	/** The minimum plugin version that the version answer names. */
	FString MinimumVersion = TEXT("1.0.0");
	/** The release archive; while it is empty the version answer lists no files. */
	TArray<uint8> ReleaseZip;
	/** When not empty, the version answer's files announce it instead of the SHA-256 of ReleaseZip. */
	FString ReleaseSha256Override;
	/** Holds release answers back until ReleaseHeldReleases: plays a site that never sends the archive. */
	bool bHoldRelease = false;
	TArray<FHttpResultCallback> HeldReleases;
	/** The body of every accepted problem report, in arrival order. */
	TArray<FString> FeedbackBodies;
	/** 201 accepts problem reports; any other status refuses them as "rate_limited". */
	int32 FeedbackStatus = 201;
	int32 VersionRequests = 0;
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
	/** Every token issued, live or not, to the number of the sign-in it belongs to. */
	TMap<FString, int32> TokenSignIns;
	TSet<FString> UsedRefreshTokens;
	/** Codes, sign-ins and tokens all take their numbers from here. */
	int32 NextId = 1;
};

#endif
