/*
 * Test helpers and an in-process fake of the plugin's web site, used by automation tests. The step
 * helpers queue closures and polling waits as latent commands that run in order. FVelumoFakeServer
 * binds a random loopback port on the engine HTTP server and registers routes for an OAuth
 * authorization-code flow with PKCE, token refresh and revoke, the account, version, feedback and
 * release endpoints, and ticketed ranged downloads. All handlers read and change the server's
 * shared maps of codes, tokens, sign-ins and tickets, and share one NextId counter. Tests set hold
 * flags so answers are parked and later sent by the matching Release call. A shared Alive flag
 * makes every route answer 410 once the server is destroyed.
 */
#include "Tests/VelumoFakeServer.h"

#if WITH_DEV_AUTOMATION_TESTS

#include "Platform/VelumoCrypto.h"
#include "VelumoLog.h"
#include "VelumoSettings.h"

#include "Containers/StringConv.h"
#include "HAL/PlatformMisc.h"
#include "HAL/PlatformTime.h"
#include "HttpPath.h"
#include "HttpServerModule.h"
#include "HttpServerRequest.h"
#include "HttpServerResponse.h"
#include "IHttpRouter.h"
#include "Interfaces/IPluginManager.h"
#include "Math/RandomStream.h"
#include "Misc/AutomationTest.h"
#include "Misc/ConfigCacheIni.h"
#include "Misc/Paths.h"
#include "PlatformHttp.h"

// The latent command returns true, so the step runs exactly once, after every command queued
// before it has finished.
void FVelumoTestSteps::AddStep(TFunction<void()> Step)
{
	FAutomationTestFramework::Get().EnqueueLatentCommand(MakeShared<FFunctionLatentCommand>([Step = MoveTemp(Step)]()
	{
		Step();
		return true;
	}));
}

void FVelumoTestSteps::AddWaitUntil(FAutomationTestBase* Test, const FString& Label, TFunction<bool()> Predicate, double TimeoutSeconds)
{
	// 0.0 marks a clock that has not started, so the timeout runs from the first poll rather than
	// from queueing. A wait queued behind a long step therefore still gets its full
	// TimeoutSeconds.
	const TSharedRef<double> Deadline = MakeShared<double>(0.0);
	FAutomationTestFramework::Get().EnqueueLatentCommand(MakeShared<FFunctionLatentCommand>(
		[Test, Label, Predicate = MoveTemp(Predicate), TimeoutSeconds, Deadline]()
		{
			return PollWaitUntil(Test, Label, Predicate, TimeoutSeconds, Deadline);
		}));
}

// Returns true to end the latent command, either when the predicate holds or after logging a
// timeout. Returning false makes the framework poll again on the next frame.
bool FVelumoTestSteps::PollWaitUntil(FAutomationTestBase* Test, const FString& Label, const TFunction<bool()>& Predicate,
	double TimeoutSeconds, const TSharedRef<double>& Deadline)
{
	if (*Deadline == 0.0)
	{
		*Deadline = FPlatformTime::Seconds() + TimeoutSeconds;
	}
	// The predicate is asked before the clock: work that finishes in the frame the deadline passes counts.
	if (Predicate())
	{
		return true;
	}
	// A deadline equal to the current time still counts as time left.
	if (*Deadline >= FPlatformTime::Seconds())
	{
		return false;
	}
	Test->AddError(FString(TEXT("timed out waiting for ")) + Label);
	// Ending the command after the error lets later queued steps run instead of stalling the
	// queue.
	return true;
}

// If the plugin is not found, BaseDir is empty and the result is the relative path
// "Tests/Fixtures/Archives/<Name>".
FString GetFixtureArchivePath(const FString& Name)
{
	const TSharedPtr<IPlugin> Plugin = IPluginManager::Get().FindPlugin(TEXT("Velumo"));
	const FString BaseDir = Plugin.IsValid() ? Plugin->GetBaseDir() : FString();
	return FPaths::Combine(BaseDir, TEXT("Tests/Fixtures/Archives"), Name);
}

// With the variable unset or empty, Fixed is returned. "A-B" gives A through B inclusive, for
// example "3-5" gives 3, 4, 5. A single number N gives 1 through N. Text Atoi cannot read becomes
// 0, so "x" gives an empty list, and so does any range whose start is above its end.
TArray<int32> GetScheduleSeeds(const TCHAR* Variable, const TArray<int32>& Fixed)
{
	const FString Knob = FPlatformMisc::GetEnvironmentVariable(Variable);
	if (Knob.IsEmpty())
	{
		return Fixed;
	}
	FString First;
	FString Last;
	int32 From = 1;
	int32 To = 0;
	if (Knob.Split(TEXT("-"), &First, &Last))
	{
		From = FCString::Atoi(*First);
		To = FCString::Atoi(*Last);
	}
	else
	{
		To = FCString::Atoi(*Knob);
	}
	TArray<int32> Seeds;
	for (int32 Seed = From; Seed <= To; ++Seed)
	{
		Seeds.Add(Seed);
	}
	return Seeds;
}

// Compares case-sensitively. On a mismatch it reports both strings and returns false so the caller
// can stop early.
bool TestExactText(FAutomationTestBase& Test, const FString& What, const FString& Actual, const FString& Expected)
{
	if (Actual.Equals(Expected, ESearchCase::CaseSensitive))
	{
		return true;
	}
	Test.AddError(FString::Printf(TEXT("%s: expected \"%s\" exactly, case included, but it was \"%s\"."), *What, *Expected, *Actual));
	return false;
}

namespace
{
	// RandRange includes both ends, so candidates run from 20000 through 40000. A port may be
	// drawn twice within the 20 tries.
	constexpr int32 PortTries = 20;
	constexpr int32 LowestPort = 20000;
	constexpr int32 HighestPort = 40000;
	const TCHAR* const ClientId = TEXT("velumo");
	// Section and key of the engine ini array that holds the per-port listener overrides.
	const TCHAR* const ListenersSection = TEXT("HTTPServer.Listeners");
	const TCHAR* const ListenerOverridesKey = TEXT("ListenerOverrides");

	// The site's codes and tokens are case-sensitive; FString keys of a map or a set are not.
	bool HoldsExactKey(const TSet<FString>& Keys, const FString& Key)
	{
		for (const FString& Stored : Keys)
		{
			if (Stored.Equals(Key, ESearchCase::CaseSensitive))
			{
				return true;
			}
		}
		return false;
	}

	// Callers run this after a case-insensitive Find. A stored "at-7" is found for "AT-7", but
	// this check rejects it.
	template <typename ValueType>
	bool HoldsExactKey(const TMap<FString, ValueType>& Map, const FString& Key)
	{
		for (const TPair<FString, ValueType>& Pair : Map)
		{
			if (Pair.Key.Equals(Key, ESearchCase::CaseSensitive))
			{
				return true;
			}
		}
		return false;
	}

	FString LoopbackBindingFor(int32 Port)
	{
		return FString::Printf(TEXT("(Port=%d,BindAddress=127.0.0.1)"), Port);
	}

	// The engine's HTTP server takes each listener's bind address from the engine config, whose default may be
	// every interface. An override for this one port keeps the fake site, and the tokens it hands out, on this
	// machine. It is read whenever the listener binds, which happens again after the listeners were stopped and
	// started, so it stays for as long as the server lives.
	/** False when the entry was there already (another live server's). */
	bool AddLoopbackBinding(int32 Port)
	{
		// Without GConfig nothing is written and false comes back, so the caller never tries to
		// remove an entry.
		if (GConfig == nullptr)
		{
			return false;
		}
		TArray<FString> Overrides;
		GConfig->GetArray(ListenersSection, ListenerOverridesKey, Overrides, GEngineIni);
		const FString Binding = LoopbackBindingFor(Port);
		// An existing entry is left as it is, and false tells the caller not to remove it if this
		// port fails.
		if (Overrides.Contains(Binding))
		{
			return false;
		}
		Overrides.Add(Binding);
		// The whole array is written back, so other ports' entries are kept.
		GConfig->SetArray(ListenersSection, ListenerOverridesKey, Overrides, GEngineIni);
		return true;
	}

	void RemoveLoopbackBinding(int32 Port)
	{
		if (GConfig == nullptr)
		{
			return;
		}
		TArray<FString> Overrides;
		GConfig->GetArray(ListenersSection, ListenerOverridesKey, Overrides, GEngineIni);
		// Remove deletes every equal entry and returns the count. Zero means there is nothing to
		// write back.
		if (Overrides.Remove(LoopbackBindingFor(Port)) == 0)
		{
			return;
		}
		// The key is removed once its last entry is gone, rather than left holding an empty array.
		if (Overrides.IsEmpty())
		{
			GConfig->RemoveKey(ListenersSection, ListenerOverridesKey, GEngineIni);
			return;
		}
		GConfig->SetArray(ListenersSection, ListenerOverridesKey, Overrides, GEngineIni);
	}
}

// Each try adds the loopback override first, because the override is read when the listener binds
// inside GetHttpRouter. A failed try removes only an override it added itself.
FVelumoFakeServer::FVelumoFakeServer()
{
	FHttpServerModule& HttpServer = FHttpServerModule::Get();
	// Once listeners are started, a new one binds inside GetHttpRouter, so a taken port gives no router and the
	// next one is tried. Before that, binding would wait for the start and no port would ever look taken.
	HttpServer.StartAllListeners();
	for (int32 Try = 0; Try < PortTries && !Router.IsValid(); ++Try)
	{
		const int32 Candidate = FMath::RandRange(LowestPort, HighestPort);
		const bool bAddedBinding = AddLoopbackBinding(Candidate);
		// The second argument asks for no router when the port cannot be bound, instead of a
		// router that never listens.
		Router = HttpServer.GetHttpRouter(static_cast<uint32>(Candidate), true);
		if (!Router.IsValid())
		{
			if (bAddedBinding)
			{
				RemoveLoopbackBinding(Candidate);
			}
			continue;
		}
		// Port is set before the routes are bound and reset to 0 below if binding them fails.
		Port = Candidate;
		BindRoutes();
		// A port that another live server of this editor already serves gives the same router, whose routes are
		// taken: binding fails there, and the next port is tried.
		if (RouteHandles.Contains(nullptr))
		{
			// Only valid handles belong to this server. Null ones mark routes the other server
			// already holds, and those are left in place.
			for (const FHttpRouteHandle& Handle : RouteHandles)
			{
				if (Handle.IsValid())
				{
					Router->UnbindRoute(Handle);
				}
			}
			RouteHandles.Empty();
			Router.Reset();
			if (bAddedBinding)
			{
				RemoveLoopbackBinding(Candidate);
			}
			Port = 0;
		}
	}
	// After every try has failed, Port stays 0 and no routes exist. Only a warning is logged, so
	// tests must check the server themselves.
	if (!Router.IsValid())
	{
		UE_LOG(LogVelumo, Warning, TEXT("The fake site server found no free loopback port in %d tries"), PortTries);
	}
}

// Alive is cleared first. Handler lambdas keep their own reference to it and answer 410 from then
// on instead of using members of the destroyed object.
FVelumoFakeServer::~FVelumoFakeServer()
{
	*Alive = false;
	if (Router.IsValid())
	{
		for (const FHttpRouteHandle& Handle : RouteHandles)
		{
			Router->UnbindRoute(Handle);
		}
		// The override is removed only when a router was obtained, because failed tries already
		// cleaned up their own entries.
		RemoveLoopbackBinding(Port);
	}
	RouteHandles.Empty();
}

// The host is fixed to the loopback address used by the listener override. Port 0 appears in the
// URL when no port was found.
FString FVelumoFakeServer::GetBaseUrl() const
{
	return FString::Printf(TEXT("http://127.0.0.1:%u"), static_cast<uint32>(Port));
}

// Acts as a user approving the request on the authorize page. The part before the first "?" must
// equal this server's authorize page, ignoring case. Otherwise, or when there is no query, it
// returns an empty string; on success it returns the redirect URL.
FString FVelumoFakeServer::VisitAuthorizePage(const FString& AuthorizeUrl)
{
	FString Page;
	FString QueryText;
	if (!AuthorizeUrl.Split(TEXT("?"), &Page, &QueryText)
		|| !Page.Equals(GetBaseUrl() + TEXT("/oauth/plugin/authorize/"), ESearchCase::IgnoreCase))
	{
		return FString();
	}
	return AllowAuthorizeQuery(ParseForm(QueryText));
}

// Any missing or wrong parameter yields an empty string and issues no code. The challenge must be
// exactly 43 characters, and the redirect must be a loopback URL ending in /callback.
FString FVelumoFakeServer::AllowAuthorizeQuery(const TMap<FString, FString>& Query)
{
	const FString Challenge = Query.FindRef(TEXT("code_challenge"));
	const FString RedirectUri = Query.FindRef(TEXT("redirect_uri"));
	const FString State = Query.FindRef(TEXT("state"));
	const bool bValid = Query.FindRef(TEXT("client_id")).Equals(ClientId, ESearchCase::IgnoreCase)
		&& Query.FindRef(TEXT("response_type")).Equals(TEXT("code"), ESearchCase::IgnoreCase)
		&& Query.FindRef(TEXT("code_challenge_method")).Equals(TEXT("S256"), ESearchCase::IgnoreCase)
		&& Challenge.Len() == 43
		&& RedirectUri.StartsWith(TEXT("http://127.0.0.1:"), ESearchCase::IgnoreCase)
		&& RedirectUri.EndsWith(TEXT("/callback"), ESearchCase::IgnoreCase)
		&& !State.IsEmpty();
	if (!bValid)
	{
		return FString();
	}
	// NextId is shared by codes, sign-ins, tokens and tickets, so every issued value differs.
	// Starting from 1: code-1, then exchanging it gives sign-in 2, at-3 and rt-4.
	const FString Code = FString::Printf(TEXT("code-%d"), NextId++);
	FVelumoFakeAuthCode& Issued = AuthCodes.Add(Code);
	Issued.CodeChallenge = Challenge;
	Issued.RedirectUri = RedirectUri;
	// SecretsSeen collects every code, challenge, state, verifier and token this server hands out
	// or receives.
	SecretsSeen.Append({ Code, Challenge, State });
	// The state is URL-encoded. The code is not, since it holds only letters, digits and a dash.
	return RedirectUri + TEXT("?code=") + Code + TEXT("&state=") + FPlatformHttp::UrlEncode(State);
}

void FVelumoFakeServer::BindRoutes()
{
	// The handlers may hold the server plainly: its destructor unbinds them, and a request already queued for
	// one of them finds Alive false and never reaches it.
	AddDeferredRoute(TEXT("/api/plugin/oauth/token"), EHttpServerRequestVerbs::VERB_POST,
		[this](const FHttpServerRequest& Request, const FHttpResultCallback& OnComplete)
		{
			// The body is parsed here only to choose a hold list; HandleToken parses it again.
			const bool bRefresh = ParseForm(BodyToString(Request)).FindRef(TEXT("grant_type"))
				.Equals(TEXT("refresh_token"), ESearchCase::IgnoreCase);
			// The answer is built before any hold, so codes are marked used and refresh tokens
			// rotated when the request arrives. Only delivery waits.
			TUniquePtr<FHttpServerResponse> Answer = HandleToken(Request);
			if (bRefresh && bHoldRefreshes)
			{
				HeldRefreshes.Emplace(TSharedPtr<FHttpServerResponse>(Answer.Release()), OnComplete);
				return;
			}
			// Every grant type other than refresh_token lands here, including invalid ones.
			if (!bRefresh && bHoldCodeExchanges)
			{
				HeldCodeExchanges.Emplace(TSharedPtr<FHttpServerResponse>(Answer.Release()), OnComplete);
				return;
			}
			OnComplete(MoveTemp(Answer));
		});
	AddDeferredRoute(TEXT("/api/plugin/oauth/revoke"), EHttpServerRequestVerbs::VERB_POST,
		[this](const FHttpServerRequest& Request, const FHttpResultCallback& OnComplete)
		{
			TUniquePtr<FHttpServerResponse> Answer = HandleRevoke(Request);
			if (bHoldRevokes)
			{
				HeldRevokes.Emplace(TSharedPtr<FHttpServerResponse>(Answer.Release()), OnComplete);
				return;
			}
			OnComplete(MoveTemp(Answer));
		});
	AddDeferredRoute(TEXT("/api/plugin/me"), EHttpServerRequestVerbs::VERB_GET,
		[this](const FHttpServerRequest& Request, const FHttpResultCallback& OnComplete)
		{
			TUniquePtr<FHttpServerResponse> Answer = HandleMe(Request);
			// The && means NoteAccountRefusal runs only for a 401, so only refusals are recorded
			// per sign-in.
			const bool bRefusedBefore = Answer->Code == EHttpServerResponseCodes::Denied && NoteAccountRefusal(Request);
			// The account hold wins over the repeated-refusal hold.
			if (bHoldAccountAnswers)
			{
				HeldAccountAnswers.Emplace(TSharedPtr<FHttpServerResponse>(Answer.Release()), OnComplete);
				return;
			}
			// The first refusal for a sign-in is sent at once; later refusals of the same sign-in
			// are parked.
			if (bRefusedBefore && bHoldRepeatedRefusals)
			{
				HeldRepeatedRefusals.Emplace(TSharedPtr<FHttpServerResponse>(Answer.Release()), OnComplete);
				return;
			}
			OnComplete(MoveTemp(Answer));
		});
	AddRoute(TEXT("/api/plugin/version"), EHttpServerRequestVerbs::VERB_GET, [this](const FHttpServerRequest& Request)
	{
		return HandleVersion(Request);
	});
	AddRoute(TEXT("/api/plugin/feedback"), EHttpServerRequestVerbs::VERB_POST, [this](const FHttpServerRequest& Request)
	{
		return HandleFeedback(Request);
	});
	AddDeferredRoute(TEXT("/files/release"), EHttpServerRequestVerbs::VERB_GET,
		[this](const FHttpServerRequest& Request, const FHttpResultCallback& OnComplete)
		{
			// Held release requests store only the callback. The zip is read when they are
			// released, so ReleaseZip may change in between.
			if (bHoldRelease)
			{
				HeldReleases.Add(OnComplete);
				return;
			}
			OnComplete(HandleRelease(Request));
		});
	BindDownloadRoutes();
}

void FVelumoFakeServer::BindDownloadRoutes()
{
	AddRoute(TEXT("/api/plugin/resources/:slug/install-ticket"), EHttpServerRequestVerbs::VERB_POST,
		[this](const FHttpServerRequest& Request)
		{
			return HandleInstallTicket(Request);
		});
	AddDeferredRoute(TEXT("/d/:token"), EHttpServerRequestVerbs::VERB_GET,
		[this](const FHttpServerRequest& Request, const FHttpResultCallback& OnComplete)
		{
			HandleDownload(Request, OnComplete);
		});
}

// The handler always returns true, marking the request as handled. A failed bind still adds its
// handle, which the constructor looks for.
void FVelumoFakeServer::AddDeferredRoute(const TCHAR* Path, EHttpServerRequestVerbs Verbs, FDeferredRouteHandler Handler)
{
	const FHttpRequestHandler Guarded = FHttpRequestHandler::CreateLambda(
		[bServerAlive = Alive, Handler = MoveTemp(Handler)](const FHttpServerRequest& Request, const FHttpResultCallback& OnComplete)
		{
			if (!*bServerAlive)
			{
				OnComplete(ErrorResponse(410, TEXT("gone")));
				return true;
			}
			Handler(Request, OnComplete);
			return true;
		});
	// The constructor relies on BindRoute giving a null handle when this path and verb are already
	// bound on the router.
	RouteHandles.Add(Router->BindRoute(FHttpPath(Path), Verbs, Guarded));
}

void FVelumoFakeServer::AddRoute(const TCHAR* Path, EHttpServerRequestVerbs Verbs, FRouteHandler Handler)
{
	const FHttpRequestHandler Guarded = FHttpRequestHandler::CreateLambda(
		[bServerAlive = Alive, Handler = MoveTemp(Handler)](const FHttpServerRequest& Request, const FHttpResultCallback& OnComplete)
		{
			return GuardRoute(Request, OnComplete, bServerAlive, Handler);
		});
	RouteHandles.Add(Router->BindRoute(FHttpPath(Path), Verbs, Guarded));
}

// Synchronous routes: the handler's answer, or 410 "gone" once the server is destroyed, goes
// straight to the callback.
bool FVelumoFakeServer::GuardRoute(const FHttpServerRequest& Request, const FHttpResultCallback& OnComplete,
	const TSharedRef<bool>& bServerAlive, const FRouteHandler& Handler)
{
	OnComplete(*bServerAlive ? Handler(Request) : ErrorResponse(410, TEXT("gone")));
	return true;
}

// client_id is checked before the grant type, so a bad client gets invalid_client whatever else
// the form holds.
TUniquePtr<FHttpServerResponse> FVelumoFakeServer::HandleToken(const FHttpServerRequest& Request)
{
	const TMap<FString, FString> Form = ParseForm(BodyToString(Request));
	if (!Form.FindRef(TEXT("client_id")).Equals(ClientId, ESearchCase::IgnoreCase))
	{
		return ErrorResponse(400, TEXT("invalid_client"));
	}
	const FString GrantType = Form.FindRef(TEXT("grant_type"));
	if (GrantType.Equals(TEXT("authorization_code"), ESearchCase::IgnoreCase))
	{
		return ExchangeCode(Form);
	}
	if (GrantType.Equals(TEXT("refresh_token"), ESearchCase::IgnoreCase))
	{
		return ExchangeRefreshToken(Form);
	}
	return ErrorResponse(400, TEXT("unsupported_grant_type"));
}

// The verifier is recorded even when the grant fails. Codes stay in AuthCodes marked used, so a
// second exchange of the same code gets invalid_grant. The redirect URI and challenge must match
// exactly, including case.
TUniquePtr<FHttpServerResponse> FVelumoFakeServer::ExchangeCode(const TMap<FString, FString>& Form)
{
	const FString Verifier = Form.FindRef(TEXT("code_verifier"));
	if (!Verifier.IsEmpty())
	{
		SecretsSeen.Add(Verifier);
	}
	const FString Code = Form.FindRef(TEXT("code"));
	FVelumoFakeAuthCode* Issued = AuthCodes.Find(Code);
	const bool bGranted = Issued != nullptr && HoldsExactKey(AuthCodes, Code) && !Issued->bUsed
		&& Form.FindRef(TEXT("redirect_uri")).Equals(Issued->RedirectUri, ESearchCase::CaseSensitive)
		&& FVelumoCrypto::MakePkceChallenge(Verifier).Equals(Issued->CodeChallenge, ESearchCase::CaseSensitive);
	if (!bGranted)
	{
		return ErrorResponse(400, TEXT("invalid_grant"));
	}
	Issued->bUsed = true;
	const int32 SignIn = NextId++;
	// The sign-in takes whatever account SignInAccount names at this moment. Changing it between
	// sign-ins gives each sign-in a different account.
	SignInAccounts.Add(SignIn, SignInAccount);
	return JsonResponse(200, IssueTokens(SignIn));
}

// RefreshRequests counts forced failures too. A reused token sets bRefreshTokenReused and then
// fails with invalid_grant, because a used token was removed from RefreshTokens. A good token is
// rotated: it is removed and a new pair is issued for the same sign-in number.
TUniquePtr<FHttpServerResponse> FVelumoFakeServer::ExchangeRefreshToken(const TMap<FString, FString>& Form)
{
	++RefreshRequests;
	if (RefreshFailureStatus != 0)
	{
		return ErrorResponse(RefreshFailureStatus, TEXT("unavailable"));
	}
	const FString Token = Form.FindRef(TEXT("refresh_token"));
	if (UsedRefreshTokens.Contains(Token))
	{
		bRefreshTokenReused = true;
	}
	const int32* SignIn = RefreshTokens.Find(Token);
	if (SignIn == nullptr || !HoldsExactKey(RefreshTokens, Token))
	{
		return ErrorResponse(400, TEXT("invalid_grant"));
	}
	const int32 SignInNumber = *SignIn;
	RefreshTokens.Remove(Token);
	UsedRefreshTokens.Add(Token);
	return JsonResponse(200, IssueTokens(SignInNumber));
}

// Only refresh tokens are revoked; access tokens stay valid. An unknown token still gets 200 with
// "{}". With RevokeStatus other than 200, nothing is revoked.
TUniquePtr<FHttpServerResponse> FVelumoFakeServer::HandleRevoke(const FHttpServerRequest& Request)
{
	const TMap<FString, FString> Form = ParseForm(BodyToString(Request));
	const FString Token = Form.FindRef(TEXT("token"));
	if (RevokeStatus != 200)
	{
		return ErrorResponse(RevokeStatus, TEXT("unavailable"));
	}
	// The exact check comes first, because Remove alone would also drop a token that differs only
	// by case.
	if (HoldsExactKey(RefreshTokens, Token) && RefreshTokens.Remove(Token) > 0)
	{
		++TokensRevoked;
	}
	return JsonResponse(200, TEXT("{}"));
}

TUniquePtr<FHttpServerResponse> FVelumoFakeServer::HandleMe(const FHttpServerRequest& Request)
{
	// MeRequests counts every call, including forced failures and refusals.
	++MeRequests;
	if (AccountFailureStatus != 0)
	{
		return ErrorResponse(AccountFailureStatus, TEXT("unavailable"));
	}
	if (!IsAuthorized(Request))
	{
		return ErrorResponse(401, TEXT("not_logged_in"));
	}
	return JsonResponse(200, FString::Printf(
		TEXT("{\"account\":{\"id\":\"%s\",\"displayName\":\"Tester\"},")
		TEXT("\"membership\":{\"active\":%s,\"tier\":\"%s\"},")
		TEXT("\"free\":{\"usedToday\":0,\"dailyLimit\":3,\"maxBytes\":2147483648}}"),
		*AccountOfBearer(Request), bMember ? TEXT("true") : TEXT("false"), bMember ? TEXT("premium") : TEXT("free")));
}

// Without a ReleaseZip, "files" is an empty array. Each platform entry points at this server's
// /files/release. The engine query value is echoed back; downloadUrl uses the settings' default
// site, not this server.
TUniquePtr<FHttpServerResponse> FVelumoFakeServer::HandleVersion(const FHttpServerRequest& Request)
{
	++VersionRequests;
	const FString Engine = Request.QueryParams.FindRef(TEXT("engine"));
	TArray<FString> Files;
	if (ReleaseZip.Num() > 0)
	{
		const FString Sha = ReleaseSha256Override.IsEmpty() ? FVelumoCrypto::Sha256Hex(ReleaseZip) : ReleaseSha256Override;
		for (const TCHAR* Platform : { TEXT("Win64"), TEXT("Mac"), TEXT("Linux") })
		{
			Files.Add(FString::Printf(TEXT("{\"engine\":\"%s\",\"platform\":\"%s\",\"url\":\"%s/files/release\",\"sha256\":\"%s\"}"),
				*Engine, Platform, *GetBaseUrl(), *Sha));
		}
	}
	return JsonResponse(200, FString::Printf(
		TEXT("{\"latest\":\"%s\",\"minimum\":\"%s\",\"downloadUrl\":\"%s/unreal-plugin/?engine=%s\",\"files\":[%s]}"),
		*LatestVersion, *MinimumVersion, UVelumoSettings::DefaultSiteBaseUrl, *Engine, *FString::Join(Files, TEXT(","))));
}

// The body is stored only when FeedbackStatus is 201, and the id is the count after adding, so the
// first gets "1". Any other status returns its code with the rate_limited error.
TUniquePtr<FHttpServerResponse> FVelumoFakeServer::HandleFeedback(const FHttpServerRequest& Request)
{
	const FString Body = BodyToString(Request);
	if (FeedbackStatus != 201)
	{
		return ErrorResponse(FeedbackStatus, TEXT("rate_limited"));
	}
	FeedbackBodies.Add(Body);
	return JsonResponse(201, FString::Printf(TEXT("{\"id\":\"%d\"}"), FeedbackBodies.Num()));
}

TUniquePtr<FHttpServerResponse> FVelumoFakeServer::HandleRelease(const FHttpServerRequest& /*Request*/)
{
	// The zip is copied for each answer. An empty ReleaseZip gives an empty 200 body.
	TUniquePtr<FHttpServerResponse> Response = FHttpServerResponse::Create(TArray<uint8>(ReleaseZip), TEXT("application/zip"));
	Response->Code = EHttpServerResponseCodes::Ok;
	return Response;
}

void FVelumoFakeServer::ReleaseHeldReleases()
{
	// The list is moved out before any callback runs, so requests held during the loop wait for
	// the next release. An empty request is enough because HandleRelease ignores it.
	TArray<FHttpResultCallback> Held = MoveTemp(HeldReleases);
	HeldReleases.Reset();
	for (const FHttpResultCallback& OnComplete : Held)
	{
		OnComplete(HandleRelease(FHttpServerRequest()));
	}
}

// A ticket is issued either for a valid bearer or for any request with the device header, and the
// device header also makes the tier premium. Each ticket gets UsesPerTicket downloads. Slugs
// without a registered resource fall back to Payload, PayloadSha256 and fixed file and title
// names.
TUniquePtr<FHttpServerResponse> FVelumoFakeServer::HandleInstallTicket(const FHttpServerRequest& Request)
{
	const FString Device = GetHeader(Request, TEXT("X-Brindle-Device"));
	if (!Device.IsEmpty())
	{
		DeviceHeaders.Add(Device);
	}
	if (!IsAuthorized(Request) && Device.IsEmpty())
	{
		return ErrorResponse(401, TEXT("not_logged_in"));
	}
	const TCHAR* Tier = bMember || !Device.IsEmpty() ? TEXT("premium") : TEXT("free");
	const FString Token = FString::Printf(TEXT("tk-%d"), NextId++);
	Tickets.Add(Token, UsesPerTicket);
	TicketAccounts.Add(Token, TPair<FString, FString>(Request.PathParams.FindRef(TEXT("slug")),
		IsAuthorized(Request) ? AccountOfBearer(Request) : FString()));
	++TicketsIssued;
	const FString Slug = Request.PathParams.FindRef(TEXT("slug"));
	const TSharedRef<const FVelumoFakeResource>* Resource = Resources.Find(Slug);
	if (Resource != nullptr)
	{
		TicketResources.Add(Token, *Resource);
	}
	const FString Sha256 = Resource != nullptr ? (*Resource)->Sha256 : PayloadSha256;
	return JsonResponse(200, FString::Printf(
		TEXT("{\"ticket\":{\"url\":\"%s/d/%s\",\"tier\":\"%s\",\"size\":%d,\"sha256\":\"%s\",\"filename\":\"%s\"},")
		TEXT("\"resource\":{\"slug\":\"%s\",\"title\":\"%s\",\"version\":\"2026-10-01T00:00:00Z\"}}"),
		*GetBaseUrl(), *Token, Tier, Resource != nullptr ? (*Resource)->Bytes.Num() : Payload.Num(),
		TicketSha256Override.IsEmpty() ? *Sha256 : *TicketSha256Override,
		Resource != nullptr ? *(*Resource)->FileName : TEXT("pack.zip"), *Slug,
		Resource != nullptr ? *(*Resource)->Title : TEXT("Pack")));
}

// The answer is built at once, so ticket uses and counters change on arrival even when delivery is
// held.
void FVelumoFakeServer::HandleDownload(const FHttpServerRequest& Request, const FHttpResultCallback& OnComplete)
{
	TUniquePtr<FHttpServerResponse> Response = AnswerDownload(Request);
	if (!bHoldDownloads)
	{
		OnComplete(MoveTemp(Response));
		return;
	}
	HeldDownloads.Emplace(TSharedPtr<FHttpServerResponse>(Response.Release()), OnComplete);
}

namespace
{
	/** Sends every held answer, in arrival order, and empties the list. */
	void AnswerHeld(TArray<TPair<TSharedPtr<FHttpServerResponse>, FHttpResultCallback>>& HeldAnswers)
	{
		TArray<TPair<TSharedPtr<FHttpServerResponse>, FHttpResultCallback>> Held = MoveTemp(HeldAnswers);
		HeldAnswers.Reset();
		for (TPair<TSharedPtr<FHttpServerResponse>, FHttpResultCallback>& Entry : Held)
		{
			// The response is moved out of the shared pointer into a new unique one, because the
			// callback takes ownership.
			Entry.Value(MakeUnique<FHttpServerResponse>(MoveTemp(*Entry.Key)));
		}
	}
}

void FVelumoFakeServer::ReleaseHeldDownloads()
{
	AnswerHeld(HeldDownloads);
}

void FVelumoFakeServer::ReleaseHeldRevokes()
{
	AnswerHeld(HeldRevokes);
}

void FVelumoFakeServer::ReleaseHeldRefreshes()
{
	AnswerHeld(HeldRefreshes);
}

void FVelumoFakeServer::ReleaseHeldAccountAnswers()
{
	AnswerHeld(HeldAccountAnswers);
}

void FVelumoFakeServer::ReleaseHeldRepeatedRefusals()
{
	AnswerHeld(HeldRepeatedRefusals);
}

// Unknown tokens, or headers without a Bearer prefix, give sign-in 0; they return false and record
// nothing. Otherwise, for sign-in 2, the first call returns false and later calls return true.
bool FVelumoFakeServer::NoteAccountRefusal(const FHttpServerRequest& Request)
{
	const FString Authorization = GetHeader(Request, TEXT("Authorization"));
	const int32 SignIn = Authorization.StartsWith(TEXT("Bearer "), ESearchCase::IgnoreCase) ? SignInOf(Authorization.Mid(7)) : 0;
	if (SignIn == 0)
	{
		return false;
	}
	bool bRefusedBefore = false;
	RefusedSignIns.Add(SignIn, &bRefusedBefore);
	return bRefusedBefore;
}

void FVelumoFakeServer::ReleaseHeldCodeExchanges()
{
	AnswerHeld(HeldCodeExchanges);
}

// 0 means the token is unknown, or differs from a stored one only by case.
int32 FVelumoFakeServer::SignInOf(const FString& Token) const
{
	const int32* SignIn = TokenSignIns.Find(Token);
	return SignIn != nullptr && HoldsExactKey(TokenSignIns, Token) ? *SignIn : 0;
}

namespace
{
	/** The leading decimal digits of Text; 0 when there are none. */
	int64 LeadingNumber(const FString& Text)
	{
		int64 Value = 0;
		// Reading at most 18 digits keeps Value below 10^18, inside int64. "500abc" gives 500; ""
		// gives 0.
		for (int32 Index = 0; Index < Text.Len() && Index < 18 && FChar::IsDigit(Text[Index]); ++Index)
		{
			Value = Value * 10 + (Text[Index] - TEXT('0'));
		}
		return Value;
	}
}

// Checks run in this order: forced failure status, scripted error answer, ticket uses, then the
// range. A scripted answer is consumed before the ticket is checked.
TUniquePtr<FHttpServerResponse> FVelumoFakeServer::AnswerDownload(const FHttpServerRequest& Request)
{
	++DownloadRequests;
	if (DownloadFailureStatus != 0)
	{
		return ErrorResponse(DownloadFailureStatus, TEXT("unavailable"));
	}
	if (TUniquePtr<FHttpServerResponse> Scripted = TakeScriptedAnswer(Request))
	{
		return Scripted;
	}
	// BytesAnswer is set by TakeScriptedAnswer for scripted 200 and 206 answers, and it applies to
	// this one request only.
	const bool bScripted = BytesAnswer.IsSet();
	const FVelumoFakeDownloadAnswer Scripted = bScripted ? BytesAnswer.GetValue() : FVelumoFakeDownloadAnswer();
	BytesAnswer.Reset();
	const FString Token = Request.PathParams.FindRef(TEXT("token"));
	int32* UsesLeft = Tickets.Find(Token);
	// Unknown or used-up tickets get 410 ticket_expired.
	if (UsesLeft == nullptr || *UsesLeft <= 0)
	{
		return ErrorResponse(410, TEXT("ticket_expired"));
	}
	--*UsesLeft;
	const FString Range = GetHeader(Request, TEXT("Range"));
	// Every answered request appends an entry, even an empty one, so the list lines up with the
	// requests.
	RangeHeaders.Add(Range);
	const FString IfRange = GetHeader(Request, TEXT("If-Range"));
	IfRangeHeaders.Add(IfRange);
	if (bNewETagPerAnswer)
	{
		// A weak tag stays weak: W/"x" becomes W/"node-1", so an If-Range from the previous answer
		// no longer matches.
		ETag = FString::Printf(TEXT("%s\"node-%d\""), ETag.StartsWith(TEXT("W/"), ESearchCase::CaseSensitive) ? TEXT("W/") : TEXT(""),
			++ETagsIssued);
	}
	// If-Range matches only by strong comparison: a weak tag on either side makes the range be ignored.
	const bool bRangeAllowed = IfRange.IsEmpty()
		|| (!IfRange.StartsWith(TEXT("W/"), ESearchCase::CaseSensitive) && !ETag.StartsWith(TEXT("W/"), ESearchCase::CaseSensitive)
			&& IfRange.Equals(ETag, ESearchCase::CaseSensitive));
	// The whole file is sent when ranges are ignored, when If-Range does not match strongly, or
	// when a scripted 200 asks for it.
	const bool bWhole = bIgnoreRanges || !bRangeAllowed || (bScripted && Scripted.Status == 200);

	const TSharedRef<const FVelumoFakeResource>* Resource = TicketResources.Find(Token);
	const TArray<uint8>& Served = Resource != nullptr ? (*Resource)->Bytes : Payload;
	const int64 Size = Served.Num();
	int64 First = 0;
	int64 Wanted = Size - 1;
	FString Before;
	FString After;
	// "bytes=100-199" gives First 100 and Wanted 199. "bytes=100-" keeps Wanted at Size-1.
	// "bytes=-500" has an empty start and gives First 0 and Wanted 500.
	if (Range.StartsWith(TEXT("bytes="), ESearchCase::IgnoreCase) && Range.Mid(6).Split(TEXT("-"), &Before, &After))
	{
		First = LeadingNumber(Before);
		if (!After.IsEmpty())
		{
			Wanted = LeadingNumber(After);
		}
	}
	// The shift moves the start actually served, and Content-Range reports the shifted start. A
	// whole answer resets it below.
	First += AnsweredRangeShift;
	if (bWhole)
	{
		First = 0;
		Wanted = Size - 1;
	}
	// With an empty Size 0 file, even a whole answer gets 416, because First 0 is not below Size
	// 0.
	if (First >= Size)
	{
		return JsonResponse(416, TEXT("{}"));
	}
	// An end before the start gives an empty answer.
	const int64 Last = FMath::Min3(First + (bScripted ? Scripted.BodyBytes : BytesPerResponse) - 1, Wanted, Size - 1);
	const int64 Count = FMath::Max<int64>(Last - First + 1, 0);
	TArray<uint8> Body(Served.GetData() + First, static_cast<int32>(Count));
	TUniquePtr<FHttpServerResponse> Response = FHttpServerResponse::Create(MoveTemp(Body), TEXT("application/octet-stream"));
	// 206 answers carry Content-Range. Every answer carries the current ETag.
	Response->Code = static_cast<EHttpServerResponseCodes>(bWhole ? 200 : 206);
	if (!bWhole)
	{
		Response->Headers.Add(TEXT("Content-Range"), { FString::Printf(TEXT("bytes %lld-%lld/%lld"), First, Last, Size) });
	}
	Response->Headers.Add(TEXT("ETag"), { ETag });
	return Response;
}

// The start byte is taken from Range, or 0 when there is none. The first scripted answer in list
// order whose FromByte is not above that start is removed and used. A 200 or 206 is handed to
// AnswerDownload through BytesAnswer; any other status becomes an HTML body.
TUniquePtr<FHttpServerResponse> FVelumoFakeServer::TakeScriptedAnswer(const FHttpServerRequest& Request)
{
	FString Before;
	FString After;
	const FString Range = GetHeader(Request, TEXT("Range"));
	const int64 First = Range.StartsWith(TEXT("bytes="), ESearchCase::IgnoreCase) && Range.Mid(6).Split(TEXT("-"), &Before, &After)
		? LeadingNumber(Before) : 0;
	const int32 Index = ScriptedAnswers.IndexOfByPredicate([First](const FVelumoFakeDownloadAnswer& Answer) { return First >= Answer.FromByte; });
	if (Index == INDEX_NONE)
	{
		return nullptr;
	}
	const FVelumoFakeDownloadAnswer Answer = ScriptedAnswers[Index];
	ScriptedAnswers.RemoveAt(Index);
	++ScriptedAnswersGiven;
	if (Answer.Status == 200 || Answer.Status == 206)
	{
		BytesAnswer = Answer;
		return nullptr;
	}
	const FString Page = FString::Printf(TEXT("<html><body>error %d</body></html>"), Answer.Status);
	TArray<uint8> Body;
	Body.SetNumUninitialized(static_cast<int32>(Answer.BodyBytes));
	// The page text repeats to fill BodyBytes; twice its length gives two copies. Characters are
	// cast to bytes, and the page text is ASCII.
	for (int32 Byte = 0; Byte < Body.Num(); ++Byte)
	{
		Body[Byte] = static_cast<uint8>(Page[Byte % Page.Len()]);
	}
	TUniquePtr<FHttpServerResponse> Response = FHttpServerResponse::Create(MoveTemp(Body), TEXT("text/html"));
	Response->Code = static_cast<EHttpServerResponseCodes>(Answer.Status);
	return Response;
}

// The fixed seed gives the same bytes on every run, so sizes, hashes and ranges repeat across
// tests.
TArray<uint8> FVelumoFakeServer::MakeDefaultPayload()
{
	constexpr int32 DefaultPayloadSize = 3150049;
	FRandomStream Stream(1234);
	TArray<uint8> Bytes;
	Bytes.SetNumUninitialized(DefaultPayloadSize);
	for (uint8& Byte : Bytes)
	{
		// GetFraction lies in [0, 1), so the product truncates to 0 through 255.
		Byte = static_cast<uint8>(Stream.GetFraction() * 256.0f);
	}
	return Bytes;
}

// Returns only the first value, or empty when the header is absent. FString map keys ignore case,
// so "range" finds "Range".
FString FVelumoFakeServer::GetHeader(const FHttpServerRequest& Request, const FString& Name)
{
	const TArray<FString>* Values = Request.Headers.Find(Name);
	return Values != nullptr && Values->Num() > 0 ? (*Values)[0] : FString();
}

// Any int is cast to a response code unchecked, which lets tests send statuses such as 416 or 503.
TUniquePtr<FHttpServerResponse> FVelumoFakeServer::JsonResponse(int32 Code, const FString& Body)
{
	TUniquePtr<FHttpServerResponse> Response = FHttpServerResponse::Create(Body, TEXT("application/json"));
	Response->Code = static_cast<EHttpServerResponseCodes>(Code);
	return Response;
}

TUniquePtr<FHttpServerResponse> FVelumoFakeServer::ErrorResponse(int32 Code, const FString& Error)
{
	return JsonResponse(Code, FString::Printf(TEXT("{\"error\":\"%s\"}"), *Error));
}

// Empty pieces are dropped. A piece without "=" becomes a name with an empty value. "+" becomes a
// space before decoding, so "%2B" stays "+". A repeated name keeps its last value. "a=1&b=x+y"
// gives a "1" and b "x y".
TMap<FString, FString> FVelumoFakeServer::ParseForm(const FString& Text)
{
	TMap<FString, FString> Fields;
	TArray<FString> Pieces;
	Text.ParseIntoArray(Pieces, TEXT("&"), true);
	for (const FString& Piece : Pieces)
	{
		FString Name = Piece;
		FString Value;
		int32 Equals = INDEX_NONE;
		if (Piece.FindChar(TEXT('='), Equals))
		{
			Name = Piece.Left(Equals);
			Value = Piece.Mid(Equals + 1);
		}
		Value.ReplaceInline(TEXT("+"), TEXT(" "));
		Fields.Add(FPlatformHttp::UrlDecode(Name), FPlatformHttp::UrlDecode(Value));
	}
	return Fields;
}

FString FVelumoFakeServer::BodyToString(const FHttpServerRequest& Request)
{
	// One trailing NUL is dropped, and the rest is converted from UTF-8 with an explicit length.
	int32 Length = Request.Body.Num();
	if (Length > 0 && Request.Body[Length - 1] == 0)
	{
		--Length;
	}
	const FUTF8ToTCHAR Text(reinterpret_cast<const ANSICHAR*>(Request.Body.GetData()), Length);
	return FString(Text.Length(), Text.Get());
}

FString FVelumoFakeServer::AccountOfBearer(const FHttpServerRequest& Request) const
{
	const FString Authorization = GetHeader(Request, TEXT("Authorization"));
	// Mid(7) skips "Bearer ". An unknown token gives sign-in 0, which normally has no account.
	const FString* Account = SignInAccounts.Find(SignInOf(Authorization.Mid(7)));
	// Tokens a test planted without a sign-in belong to the first account.
	return Account != nullptr ? *Account : FString(TEXT("acct-1"));
}

bool FVelumoFakeServer::IsAuthorized(const FHttpServerRequest& Request) const
{
	const FString Authorization = GetHeader(Request, TEXT("Authorization"));
	// bRefuseAccessTokens refuses every token. Otherwise the token must be stored exactly, and its
	// sign-in must be above RefuseSignInsUpTo. With a limit of 2, sign-in 2 is refused and sign-in
	// 6 accepted. A token with no sign-in counts as 0.
	if (bRefuseAccessTokens || !Authorization.StartsWith(TEXT("Bearer "), ESearchCase::IgnoreCase))
	{
		return false;
	}
	const FString Token = Authorization.Mid(7);
	return HoldsExactKey(AccessTokens, Token) && SignInOf(Token) > RefuseSignInsUpTo;
}

// Both tokens map to the sign-in, but only the refresh token can be refreshed or revoked. With
// NextId at 3 this gives at-3 and rt-4.
FString FVelumoFakeServer::IssueTokens(int32 SignIn)
{
	const FString NewAccessToken = FString::Printf(TEXT("at-%d"), NextId++);
	const FString NewRefreshToken = FString::Printf(TEXT("rt-%d"), NextId++);
	AccessTokens.Add(NewAccessToken);
	RefreshTokens.Add(NewRefreshToken, SignIn);
	TokenSignIns.Add(NewAccessToken, SignIn);
	TokenSignIns.Add(NewRefreshToken, SignIn);
	SecretsSeen.Append({ NewAccessToken, NewRefreshToken });
	return FString::Printf(TEXT("{\"access_token\":\"%s\",\"token_type\":\"Bearer\",\"expires_in\":%d,\"refresh_token\":\"%s\"}"),
		*NewAccessToken, ExpiresInSeconds, *NewRefreshToken);
}

#endif
