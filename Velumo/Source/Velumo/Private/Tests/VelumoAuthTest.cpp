#include "Platform/VelumoCrypto.h"
#include "Platform/VelumoSecretStore.h"
#include "Site/VelumoApiClient.h"
#include "Site/VelumoAuthSession.h"
#include "Site/VelumoHttp.h"
#include "Site/VelumoStoredSignIn.h"
#include "Tests/VelumoFakeServer.h"
#include "Tests/VelumoUnreliableSecretStore.h"
#include "Text/VelumoText.h"
#include "VelumoSettings.h"

#include "Containers/StringConv.h"
#include "Containers/Ticker.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformMisc.h"
#include "HAL/PlatformOutputDevices.h"
#include "HttpModule.h"
#include "HttpServerModule.h"
#include "IHttpRouter.h"
#include "Interfaces/IHttpRequest.h"
#include "Interfaces/IHttpResponse.h"
#include "Misc/AutomationTest.h"
#include "Misc/ConfigCacheIni.h"
#include "Misc/FileHelper.h"
#include "Misc/Guid.h"
#include "Misc/OutputDeviceRedirector.h"
#include "Misc/Paths.h"

#include <atomic>

#if WITH_DEV_AUTOMATION_TESTS && PLATFORM_LINUX
THIRD_PARTY_INCLUDES_START
#include <gio/gio.h>
#include <libsecret/secret.h>
// The password calls go through libsecret's shared backend, whose header this libsecret's secret.h leaves out.
#define __SECRET_INSIDE_HEADER__
#include <libsecret/secret-backend.h>
#undef __SECRET_INSIDE_HEADER__
#include <stdlib.h>
THIRD_PARTY_INCLUDES_END
#endif

#if WITH_DEV_AUTOMATION_TESTS

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoPkceTest, "Velumo.Auth.Pkce",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoPkceTest::RunTest(const FString&)
{
	// RFC 7636, appendix B.
	TestExactText(*this, TEXT("S256 challenge"), FVelumoCrypto::MakePkceChallenge(TEXT("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
		TEXT("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));

	const FString A = FVelumoCrypto::RandomBase64Url(32);
	TestEqual(TEXT("32 random bytes are 43 characters"), A.Len(), 43);
	const FString B = FVelumoCrypto::RandomBase64Url(32);
	TestNotEqual(TEXT("random"), B, A);
	TestFalse(TEXT("url-safe"), A.Contains(TEXT("+")) || A.Contains(TEXT("/")) || A.Contains(TEXT("=")));

	TestExactText(*this, TEXT("sha256 of nothing"), FVelumoCrypto::Sha256Hex(TArray<uint8>()),
		TEXT("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoSystemSecretStoreTest, "Velumo.Auth.SystemSecretStore",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoSystemSecretStoreTest::RunTest(const FString&)
{
	// Every run has a credential of its own; each operation goes through a new store, so that no instance can
	// answer from its own memory.
	const FString TargetName = TEXT("Velumo/test-") + FGuid::NewGuid().ToString(EGuidFormats::Digits);
	const FString Token = TEXT("rt-") + FString::ChrN(300, TEXT('q')) + TEXT("-令牌");

	const TSharedRef<IVelumoSecretStore> Writer = IVelumoSecretStore::CreateSystem(TargetName);
	const bool bWritten = Writer->Write(Token);
#if PLATFORM_WINDOWS
	// Read before anything else runs, the writer's release among them: a free may change the last error.
	const uint32 WriteError = FPlatformMisc::GetLastError();
#endif
	if (!bWritten)
	{
#if PLATFORM_WINDOWS
		// ERROR_NO_SUCH_LOGON_SESSION: an SSH session has no credential store.
		if (WriteError == 1312)
		{
			AddWarning(TEXT("Credential Manager is not available in this logon session (SSH); run the test in an interactive session"));
			return true;
		}
#else
		AddError(TEXT("The Secret Service did not store the secret: is a keyring running and unlocked on the session bus?"));
#endif
	}

	FString Ignored;
	TestTrue(TEXT("saved"), IVelumoSecretStore::CreateSystem(TargetName)->Read(Ignored));

	FString ReadBack;
	TestTrue(TEXT("read back by another instance (it outlives this one)"), IVelumoSecretStore::CreateSystem(TargetName)->Read(ReadBack));
	TestExactText(*this, TEXT("unchanged"), ReadBack, Token);

	// Only the answer "nothing stored" tells an editor that the user signed out in another one.
	const int32 NotStored = static_cast<int32>(EVelumoSecretRead::NotStored);
	FString Other = TEXT("untouched");
	TestEqual(TEXT("another target name holds nothing"),
		static_cast<int32>(IVelumoSecretStore::CreateSystem(TargetName + TEXT("-other"))->ReadSecret(Other)), NotStored);

	IVelumoSecretStore::CreateSystem(TargetName)->Delete();

	FString AfterDelete = TEXT("untouched");
	TestEqual(TEXT("deleted: nothing stored"), static_cast<int32>(IVelumoSecretStore::CreateSystem(TargetName)->ReadSecret(AfterDelete)),
		NotStored);
	TestEqual(TEXT("a read that finds nothing leaves the text as it was"), AfterDelete, TEXT("untouched"));
	return true;
}

namespace
{
	constexpr double WaitSeconds = 20.0;

	/**
	 * A fake site, an in-memory secret store, a sign-in session and an API client against that site. The
	 * session's browser is played by the fixture: it lets the fake site answer the authorize page and follows
	 * the redirect to the session's loopback listener. Held by every latent step that needs it.
	 */
	struct FVelumoAuthTestFixture
	{
		FVelumoAuthTestFixture()
			: Server(MakeShared<FVelumoFakeServer>())
			, Secrets(IVelumoSecretStore::CreateInMemory())
			, RewriteRedirect([](const FString& Redirect) { return Redirect; })
		{
			MakeServices();
		}

		/** A session and an API client over the fake site and the current secret store. */
		void MakeServices()
		{
			FVelumoAuthConfig Config;
			Config.SiteBaseUrl = Server->GetBaseUrl();
			Config.ClientId = TEXT("velumo");
			Config.LoginTimeoutSeconds = 300.0f;
			Config.SignInLockPath = SignInLockPath;
			// The session dies with the fixture, so its browser may hold the fixture plainly.
			Session = MakeShared<FVelumoAuthSession>(Config, Secrets, [this](const FString& Address)
			{
				FollowAuthorizeUrl(Address);
			});
			Api = MakeShared<FVelumoApiClient>(Server->GetBaseUrl(), Session, TEXT("1.0.0"));
		}

		void FollowAuthorizeUrl(const FString& Address)
		{
			OpenedUrl = Address;
			const FString Redirect = Server.IsValid() ? Server->VisitAuthorizePage(Address) : FString();
			if (Redirect.IsEmpty())
			{
				return;
			}
			const TSharedRef<IHttpRequest, ESPMode::ThreadSafe> Request = FHttpModule::Get().CreateRequest();
			Request->SetVerb(TEXT("GET"));
			Request->SetURL(RewriteRedirect(Redirect));
			Request->ProcessRequest();
		}

		/** The stored refresh token, whichever form the secret has. */
		bool ReadsStoredToken(FString& OutToken) const
		{
			FString Secret;
			if (!Secrets->Read(Secret))
			{
				return false;
			}
			OutToken = FVelumoStoredSignIn::FromSecret(Secret).RefreshToken;
			return true;
		}

		TSharedPtr<FVelumoFakeServer> Server;
		TSharedRef<IVelumoSecretStore> Secrets;
		TSharedPtr<FVelumoAuthSession> Session;
		TSharedPtr<FVelumoApiClient> Api;
		/** Empty: a store no other editor shares. */
		FString SignInLockPath;
		FString OpenedUrl;
		TFunction<FString(const FString&)> RewriteRedirect;
	};

	using FFixtureRef = TSharedRef<FVelumoAuthTestFixture>;

	/** A future that a later step fills and later waits and steps read; empty until then. */
	template <typename ResultType>
	using THolder = TSharedRef<TFuture<ResultType>>;

	template <typename ResultType>
	THolder<ResultType> MakeHolder()
	{
		return MakeShared<TFuture<ResultType>>();
	}

	template <typename ResultType>
	bool IsReady(const THolder<ResultType>& Holder)
	{
		return Holder->IsValid() && Holder->IsReady();
	}

	FString ForgeRedirectState(const FString& Redirect)
	{
		FString BeforeState;
		if (!Redirect.Split(TEXT("&state="), &BeforeState, nullptr))
		{
			BeforeState = Redirect;
		}
		return BeforeState + TEXT("&state=forged");
	}

	/** Starts the fixture's browser sign-in and queues the wait for it. */
	THolder<bool> LogIn(FAutomationTestBase* Test, const FFixtureRef& Fixture)
	{
		const THolder<bool> Login = MakeShared<TFuture<bool>>(Fixture->Session->StartLogin());
		FVelumoTestSteps::AddWaitUntil(Test, TEXT("login"), [Login]() { return IsReady(Login); }, WaitSeconds);
		return Login;
	}

	/** Whether Token stands in Text as a word of its own: "at-3" is not in "at-30". */
	bool ContainsToken(const FString& Text, const FString& Token)
	{
		const auto IsTokenCharacter = [](TCHAR Character)
		{
			return FChar::IsAlnum(Character) || Character == TEXT('-') || Character == TEXT('_');
		};
		int32 From = 0;
		while (true)
		{
			const int32 At = Text.Find(Token, ESearchCase::CaseSensitive, ESearchDir::FromStart, From);
			if (At == INDEX_NONE)
			{
				return false;
			}
			const int32 End = At + Token.Len();
			const bool bStartsWord = At == 0 || !IsTokenCharacter(Text[At - 1]);
			const bool bEndsWord = End == Text.Len() || !IsTokenCharacter(Text[End]);
			if (bStartsWord && bEndsWord)
			{
				return true;
			}
			From = At + 1;
		}
	}
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoLoginTest, "Velumo.Auth.Login",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoLoginTest::RunTest(const FString&)
{
	const FFixtureRef Fixture = MakeShared<FVelumoAuthTestFixture>();
	const THolder<bool> Login = LogIn(this, Fixture);
	const THolder<FString> Token = MakeHolder<FString>();
	FVelumoTestSteps::AddStep([this, Fixture, Login, Token]()
	{
		TestTrue(TEXT("logged in"), IsReady(Login) && Login->Get());
		TestTrue(TEXT("loopback on 127.0.0.1"), Fixture->OpenedUrl.Contains(TEXT("redirect_uri=http%3A%2F%2F127.0.0.1%3A")));
		FString Stored;
		TestTrue(TEXT("refresh token in the secret store"), Fixture->ReadsStoredToken(Stored) && Stored.StartsWith(TEXT("rt-")));
		*Token = Fixture->Session->GetAccessToken();
	});
	// The session answers once it has read the store, so it must live until then.
	FVelumoTestSteps::AddWaitUntil(this, TEXT("access token"), [Fixture, Token]() { return IsReady(Token); }, WaitSeconds);
	FVelumoTestSteps::AddStep([this, Token]()
	{
		TestTrue(TEXT("access token"), IsReady(Token) && Token->Get().StartsWith(TEXT("at-")));
	});

	// A redirect whose state is not the pending sign-in's is someone else's: it must end the sign-in at once.
	const FFixtureRef Forged = MakeShared<FVelumoAuthTestFixture>();
	Forged->RewriteRedirect = &ForgeRedirectState;
	const THolder<bool> ForgedLogin = MakeShared<TFuture<bool>>(Forged->Session->StartLogin());
	FVelumoTestSteps::AddWaitUntil(this, TEXT("forged login"), [ForgedLogin]() { return IsReady(ForgedLogin); }, WaitSeconds);
	FVelumoTestSteps::AddStep([this, Forged, ForgedLogin]()
	{
		TestFalse(TEXT("forged state refused"), !IsReady(ForgedLogin) || ForgedLogin->Get());
		FString Stored;
		TestFalse(TEXT("nothing stored"), Forged->ReadsStoredToken(Stored));
	});
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoRefreshTest, "Velumo.Auth.Refresh",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoRefreshTest::RunTest(const FString&)
{
	const FFixtureRef Fixture = MakeShared<FVelumoAuthTestFixture>();
	LogIn(this, Fixture);
	const TSharedRef<FString> Old = MakeShared<FString>();
	const THolder<FString> A = MakeHolder<FString>();
	const THolder<FString> B = MakeHolder<FString>();
	FVelumoTestSteps::AddStep([Fixture, Old, A, B]()
	{
		Fixture->ReadsStoredToken(*Old);
		Fixture->Session->InvalidateAccessToken(Fixture->Session->CurrentSignIn());
		*A = Fixture->Session->GetAccessToken();
		*B = Fixture->Session->GetAccessToken();
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("refreshed tokens"), [A, B]() { return IsReady(A) && IsReady(B); }, WaitSeconds);
	FVelumoTestSteps::AddStep([this, Fixture, Old, A, B]()
	{
		TestEqual(TEXT("one refresh for both callers"), Fixture->Server->RefreshRequests, 1);
		const FString First = IsReady(A) ? A->Get() : FString();
		TestTrue(TEXT("a new access token"), First.StartsWith(TEXT("at-")));
		TestExactText(*this, TEXT("both got it"), IsReady(B) ? B->Get() : FString(TEXT("<not ready>")), First);
		FString Rotated;
		Fixture->ReadsStoredToken(Rotated);
		TestNotEqual(TEXT("the refresh token rotated"), Rotated, *Old);
		TestFalse(TEXT("a used refresh token was never sent again"), Fixture->Server->bRefreshTokenReused);
	});
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoReloginTest, "Velumo.Auth.ReloginOn401",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoReloginTest::RunTest(const FString&)
{
	const FFixtureRef Fixture = MakeShared<FVelumoAuthTestFixture>();
	const TSharedRef<int32> Announcements = MakeShared<int32>(0);
	Fixture->Session->OnSessionChanged.AddLambda([Announcements]() { ++*Announcements; });
	LogIn(this, Fixture);

	const THolder<FVelumoApiResult> A = MakeHolder<FVelumoApiResult>();
	FVelumoTestSteps::AddStep([Fixture, A]()
	{
		// The site forgets the access token; the refresh token is still good.
		Fixture->Server->AccessTokens.Empty();
		*A = Fixture->Api->GetMe();
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("me after 401"), [A]() { return IsReady(A); }, WaitSeconds);

	const THolder<FVelumoApiResult> B = MakeHolder<FVelumoApiResult>();
	FVelumoTestSteps::AddStep([this, Fixture, Announcements, A, B]()
	{
		TestTrue(TEXT("succeeded after refreshing"), IsReady(A) && A->Get().Kind == EVelumoApiResultKind::Ok);
		TestEqual(TEXT("asked twice"), Fixture->Server->MeRequests, 2);
		TestEqual(TEXT("still logged in"), *Announcements, 0);
		// Now the site knows neither token.
		Fixture->Server->AccessTokens.Empty();
		Fixture->Server->RefreshTokens.Empty();
		*B = Fixture->Api->GetMe();
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("me without a session"), [B]() { return IsReady(B); }, WaitSeconds);
	FVelumoTestSteps::AddStep([this, Fixture, Announcements, B]()
	{
		TestTrue(TEXT("not logged in"), IsReady(B) && B->Get().Kind == EVelumoApiResultKind::NotLoggedIn);
		TestEqual(TEXT("told the UI once"), *Announcements, 1);
		FString Stored;
		TestFalse(TEXT("dead refresh token forgotten"), Fixture->ReadsStoredToken(Stored));
	});
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoLogoutTest, "Velumo.Auth.Logout",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoLogoutTest::RunTest(const FString&)
{
	const FFixtureRef Fixture = MakeShared<FVelumoAuthTestFixture>();
	LogIn(this, Fixture);
	const THolder<FString> SignOut = MakeHolder<FString>();
	FVelumoTestSteps::AddStep([Fixture, SignOut]()
	{
		*SignOut = Fixture->Session->Logout();
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("logout"), [SignOut]() { return IsReady(SignOut); }, WaitSeconds);
	const THolder<EVelumoSecretRead> HasToken = MakeHolder<EVelumoSecretRead>();
	FVelumoTestSteps::AddStep([this, Fixture, SignOut, HasToken]()
	{
		TestEqual(TEXT("signed out without complaint"), IsReady(SignOut) ? SignOut->Get() : FString(TEXT("<not ready>")), FString());
		TestEqual(TEXT("revoked on the server"), Fixture->Server->TokensRevoked, 1);
		FString Stored;
		TestFalse(TEXT("forgotten locally"), Fixture->ReadsStoredToken(Stored));
		*HasToken = Fixture->Session->HasStoredToken();
	});
	// The session (and its store queue) must live until the read is answered: a queue that goes first drops the read.
	FVelumoTestSteps::AddWaitUntil(this, TEXT("stored token asked"), [Fixture, HasToken]() { return IsReady(HasToken); }, WaitSeconds);
	FVelumoTestSteps::AddStep([this, HasToken]()
	{
		TestEqual(TEXT("no session"), IsReady(HasToken) ? static_cast<int32>(HasToken->Get()) : -1,
			static_cast<int32>(EVelumoSecretRead::NotStored));
	});
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoLogoutStoreFailuresTest, "Velumo.Auth.LogoutStoreFailures",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoLogoutStoreFailuresTest::RunTest(const FString&)
{
	// A sign-out that leaves the refresh token in the store would sign the user in again at the next start: it
	// must try the delete again, and say so when the token is still there. Another sign-out while the revoke is
	// on its way does not excuse it from trying again: only a new sign-in's token must not be deleted.
	enum class EMeanwhile : uint8 { Nothing, LocalSignOut, SecondLogout };
	struct FCase
	{
		const TCHAR* Label;
		bool bRefuseReads;
		int32 DeletesToRefuse;
		EMeanwhile Meanwhile;
		const TCHAR* Answer;
		int32 Revoked;
		bool bStillStored;
		int32 MostDeleteCalls;
	};
	const FCase Cases[] =
	{
		{ TEXT("the store answers"), false, 0, EMeanwhile::Nothing, TEXT(""), 1, false, 2 },
		{ TEXT("a delete refused once"), false, 1, EMeanwhile::Nothing, TEXT(""), 1, false, 2 },
		{ TEXT("every delete refused"), false, 100, EMeanwhile::Nothing, TEXT("sign_out_failed"), 1, true, 2 },
		{ TEXT("the store silent"), true, 100, EMeanwhile::Nothing, TEXT("sign_out_failed"), 0, true, 2 },
		{ TEXT("the store silent, then back"), true, 1, EMeanwhile::Nothing, TEXT(""), 0, false, 2 },
		{ TEXT("a local sign-out meanwhile, the store back after it"), false, 3, EMeanwhile::LocalSignOut, TEXT(""), 1, false, 4 },
		{ TEXT("a local sign-out meanwhile, every delete refused"), false, 100, EMeanwhile::LocalSignOut, TEXT("sign_out_failed"), 1, true, 4 },
		{ TEXT("a second sign-out meanwhile, every delete refused"), false, 100, EMeanwhile::SecondLogout, TEXT("sign_out_failed"), 1, true, 4 },
	};
	for (const FCase& Case : Cases)
	{
		const FFixtureRef Fixture = MakeShared<FVelumoAuthTestFixture>();
		const TSharedRef<FVelumoUnreliableSecretStore> Store = MakeShared<FVelumoUnreliableSecretStore>();
		Fixture->Secrets = Store;
		Fixture->MakeServices();
		Store->Secret = TEXT("rt-stored");
		Fixture->Server->RefreshTokens.Add(Store->Secret, 1);
		Store->bRefuseReads = Case.bRefuseReads;
		Store->DeletesToRefuse = Case.DeletesToRefuse;
		const THolder<FString> SignOut = MakeShared<TFuture<FString>>(Fixture->Session->Logout());
		const THolder<FString> SecondSignOut = MakeHolder<FString>();
		if (Case.Meanwhile == EMeanwhile::LocalSignOut)
		{
			Fixture->Session->SignOutLocally(Fixture->Session->CurrentSignIn());
		}
		else if (Case.Meanwhile == EMeanwhile::SecondLogout)
		{
			*SecondSignOut = Fixture->Session->Logout();
		}
		FVelumoTestSteps::AddWaitUntil(this, TEXT("logout"), [Case, SignOut, SecondSignOut]()
		{
			return IsReady(SignOut) && (Case.Meanwhile != EMeanwhile::SecondLogout || IsReady(SecondSignOut));
		}, WaitSeconds);
		FVelumoTestSteps::AddStep([this, Case, Fixture, Store, SignOut]()
		{
			TestEqual(FString::Printf(TEXT("%s: answer"), Case.Label), IsReady(SignOut) ? SignOut->Get() : FString(TEXT("<not ready>")), FString(Case.Answer));
			TestEqual(FString::Printf(TEXT("%s: revoked on the site"), Case.Label), Fixture->Server->TokensRevoked, Case.Revoked);
			TestEqual(FString::Printf(TEXT("%s: token still stored"), Case.Label), !Store->Secret.IsEmpty(), Case.bStillStored);
			TestTrue(FString::Printf(TEXT("%s: the delete tried, but not without end"), Case.Label),
				Store->DeleteCalls >= 1 && Store->DeleteCalls <= Case.MostDeleteCalls);
		});
	}

	// The local sign-out (the site refused the token) tells its caller the same way.
	const TSharedRef<FVelumoUnreliableSecretStore> Store = MakeShared<FVelumoUnreliableSecretStore>();
	FVelumoAuthConfig Config;
	Config.SiteBaseUrl = TEXT("http://127.0.0.1:1");
	Config.ClientId = TEXT("velumo");
	const TSharedRef<FVelumoAuthSession> Session = MakeShared<FVelumoAuthSession>(Config, Store, [](const FString&) {});
	Store->Secret = TEXT("rt-local");
	Store->DeletesToRefuse = 1;
	// Listeners hear a sign-out only once the token is gone, and a failure when it stays.
	const TSharedRef<int32> SignedOut = MakeShared<int32>(0);
	const TSharedRef<int32> Failed = MakeShared<int32>(0);
	Session->OnSessionChanged.AddLambda([SignedOut]() { ++*SignedOut; });
	Session->OnSignOutFailed.AddLambda([Failed]() { ++*Failed; });
	const THolder<bool> RefusedOnce = MakeShared<TFuture<bool>>(Session->SignOutLocally(Session->CurrentSignIn()));
	FVelumoTestSteps::AddWaitUntil(this, TEXT("local sign-out"), [RefusedOnce]() { return IsReady(RefusedOnce); }, WaitSeconds);
	const THolder<bool> RefusedTwice = MakeHolder<bool>();
	FVelumoTestSteps::AddStep([this, Session, Store, RefusedOnce, RefusedTwice, SignedOut, Failed]()
	{
		TestTrue(TEXT("local sign-out: a delete refused once is tried again"), IsReady(RefusedOnce) && RefusedOnce->Get() && Store->Secret.IsEmpty());
		TestEqual(TEXT("local sign-out: signed out"), *SignedOut, 1);
		TestEqual(TEXT("local sign-out: no failure"), *Failed, 0);
		Store->Secret = TEXT("rt-local");
		Store->DeletesToRefuse = 2;
		*RefusedTwice = Session->SignOutLocally(Session->CurrentSignIn());
	});
	// The session lives to the end: one that went would answer every sign-out as failed.
	FVelumoTestSteps::AddWaitUntil(this, TEXT("second local sign-out"), [Session, RefusedTwice]() { return IsReady(RefusedTwice); }, WaitSeconds);
	FVelumoTestSteps::AddStep([this, Session, Store, RefusedTwice, SignedOut, Failed]()
	{
		TestFalse(TEXT("local sign-out: a token that stays is reported"), !IsReady(RefusedTwice) || RefusedTwice->Get());
		TestEqual(TEXT("local sign-out: the token stays"), Store->Secret, FString(TEXT("rt-local")));
		TestEqual(TEXT("local sign-out: not announced as signed out"), *SignedOut, 1);
		TestEqual(TEXT("local sign-out: announced as failed"), *Failed, 1);
	});
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoLogoutDuringSignInTest, "Velumo.Auth.LogoutDuringSignIn",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoLogoutDuringSignInTest::RunTest(const FString&)
{
	// A sign-out whose delete hangs and then fails while the user signs in again. Its second delete may be
	// skipped only when a new sign-in's token is actually in the store: a sign-in that merely got its tokens
	// from the site, and then failed to store them, leaves the old token there. The first sign-in's code
	// exchange finishes while the delete hangs; the site holds the revoke until every sign-in has ended, so the
	// second delete comes after their writes.
	struct FCase
	{
		const TCHAR* Label;
		/** Whether the store takes the token of each sign-in after the sign-out (so whether it signs in). */
		TArray<bool> WritesTaken;
		bool bSecondDeleteRefused;
		/** The session ends (the editor shuts down) before the revoke is answered. */
		bool bShutDown;
		const TCHAR* Answer;
		int32 DeleteCalls;
		/** "the old token", "nothing" or "the signed-in token" (of the last sign-in that succeeded). */
		const TCHAR* Stored;
	};
	const FCase Cases[] =
	{
		{ TEXT("a sign-in whose write fails, the second delete refused"), { false }, true, false, TEXT("sign_out_failed"), 2, TEXT("the old token") },
		{ TEXT("a sign-in whose write fails, the second delete done"), { false }, false, false, TEXT(""), 2, TEXT("nothing") },
		{ TEXT("a sign-in whose token is stored"), { true }, true, false, TEXT(""), 1, TEXT("the signed-in token") },
		{ TEXT("two sign-ins, neither stored"), { false, false }, true, false, TEXT("sign_out_failed"), 2, TEXT("the old token") },
		{ TEXT("two sign-ins, the second stored"), { false, true }, true, false, TEXT(""), 1, TEXT("the signed-in token") },
		{ TEXT("two sign-ins, the first stored"), { true, false }, true, false, TEXT(""), 1, TEXT("the signed-in token") },
		{ TEXT("a sign-in whose write fails, shut-down before the second delete"), { false }, false, true, TEXT("sign_out_failed"), 1, TEXT("the old token") },
	};
	for (const FCase& Case : Cases)
	{
		const FFixtureRef Fixture = MakeShared<FVelumoAuthTestFixture>();
		const TSharedRef<FVelumoUnreliableSecretStore> Store = MakeShared<FVelumoUnreliableSecretStore>();
		Fixture->Secrets = Store;
		Fixture->MakeServices();
		LogIn(this, Fixture);

		const TSharedRef<FString> OldToken = MakeShared<FString>();
		const TSharedRef<FString> LastSignIn = MakeShared<FString>();
		const THolder<FString> SignOut = MakeHolder<FString>();
		FVelumoTestSteps::AddStep([this, Case, Fixture, Store, OldToken, SignOut]()
		{
			*OldToken = Store->GetSecret();
			TestFalse(FString::Printf(TEXT("%s: signed in first"), Case.Label), OldToken->IsEmpty());
			Store->ScriptedWrites = Case.WritesTaken;
			Store->HoldDeletes(1);
			Store->DeletesToRefuse = Case.bSecondDeleteRefused ? 2 : 1;
			Fixture->Server->bHoldRevokes = true;
			*SignOut = Fixture->Session->Logout();
		});
		FVelumoTestSteps::AddWaitUntil(this, TEXT("the sign-out's delete hangs"), [Store]() { return Store->IsCallHeld(); }, WaitSeconds);

		for (int32 SignIn = 0; SignIn < Case.WritesTaken.Num(); ++SignIn)
		{
			const THolder<bool> Login = MakeHolder<bool>();
			FVelumoTestSteps::AddStep([Fixture, Login]()
			{
				*Login = Fixture->Session->StartLogin();
			});
			if (SignIn == 0)
			{
				FVelumoTestSteps::AddWaitUntil(this, TEXT("the site issued the sign-in's tokens"), [Fixture]()
				{
					return Fixture->Server->RefreshTokens.Num() > 1;
				}, WaitSeconds);
				FVelumoTestSteps::AddStep([Store]()
				{
					Store->ReleaseCalls();
				});
			}
			FVelumoTestSteps::AddWaitUntil(this, TEXT("the sign-in ended"), [Login]() { return IsReady(Login); }, WaitSeconds);
			FVelumoTestSteps::AddStep([this, Case, SignIn, Store, Login, LastSignIn]()
			{
				const bool bSignedIn = IsReady(Login) && Login->Get();
				TestEqual(FString::Printf(TEXT("%s: sign-in %d"), Case.Label, SignIn + 1), bSignedIn, Case.WritesTaken[SignIn]);
				if (bSignedIn)
				{
					*LastSignIn = Store->GetSecret();
				}
			});
		}

		FVelumoTestSteps::AddWaitUntil(this, TEXT("the revoke reached the site"), [Fixture]()
		{
			return Fixture->Server->HeldRevokes.Num() > 0;
		}, WaitSeconds);
		FVelumoTestSteps::AddStep([Case, Fixture]()
		{
			if (Case.bShutDown)
			{
				Fixture->Api.Reset();
				Fixture->Session.Reset();
			}
			Fixture->Server->bHoldRevokes = false;
			Fixture->Server->ReleaseHeldRevokes();
		});
		FVelumoTestSteps::AddWaitUntil(this, TEXT("logout"), [SignOut]() { return IsReady(SignOut); }, WaitSeconds);
		FVelumoTestSteps::AddStep([this, Case, Fixture, Store, OldToken, LastSignIn, SignOut]()
		{
			// Whatever failed above, nothing may go on hanging.
			Store->ReleaseCalls();
			Fixture->Server->ReleaseHeldRevokes();
			TestEqual(FString::Printf(TEXT("%s: answer"), Case.Label), IsReady(SignOut) ? SignOut->Get() : FString(TEXT("<not ready>")), FString(Case.Answer));
			TestEqual(FString::Printf(TEXT("%s: delete calls"), Case.Label), Store->DeleteCalls, Case.DeleteCalls);
			// Named rather than shown: a token in a failure line would reach the log.
			const FString Stored = Store->GetSecret();
			FString StoredName = TEXT("another token");
			if (Stored.IsEmpty())
			{
				StoredName = TEXT("nothing");
			}
			else if (Stored.Equals(*OldToken, ESearchCase::CaseSensitive))
			{
				StoredName = TEXT("the old token");
			}
			else if (Stored.Equals(*LastSignIn, ESearchCase::CaseSensitive))
			{
				StoredName = TEXT("the signed-in token");
			}
			TestEqual(FString::Printf(TEXT("%s: what stays stored"), Case.Label), StoredName, FString(Case.Stored));
		});
	}
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoRefreshNotStoredTest, "Velumo.Auth.RefreshNotStored",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoRefreshNotStoredTest::RunTest(const FString&)
{
	// The site answers the refresh, but this computer cannot store the new refresh token: a failure of our own,
	// neither the site's ("server") nor a sign-out.
	const FFixtureRef Fixture = MakeShared<FVelumoAuthTestFixture>();
	const TSharedRef<FVelumoUnreliableSecretStore> Store = MakeShared<FVelumoUnreliableSecretStore>();
	Fixture->Secrets = Store;
	Fixture->MakeServices();
	Store->Secret = TEXT("rt-kept");
	Store->bRefuseWrites = true;
	Fixture->Server->RefreshTokens.Add(Store->Secret, 1);
	const TSharedRef<int32> Announcements = MakeShared<int32>(0);
	Fixture->Session->OnSessionChanged.AddLambda([Announcements]() { ++*Announcements; });

	const THolder<FVelumoApiResult> Me = MakeShared<TFuture<FVelumoApiResult>>(Fixture->Api->GetMe());
	FVelumoTestSteps::AddWaitUntil(this, TEXT("me with an unstorable refresh"), [Me]() { return IsReady(Me); }, WaitSeconds);
	FVelumoTestSteps::AddStep([this, Fixture, Store, Announcements, Me]()
	{
		const FVelumoApiResult Result = IsReady(Me) ? Me->Get() : FVelumoApiResult();
		TestTrue(TEXT("a local failure"), IsReady(Me) && Result.Kind == EVelumoApiResultKind::Local);
		TestEqual(TEXT("its own code"), Result.Error, TEXT("secret_store_failed"));
		TestEqual(TEXT("no response for this call"), Result.HttpStatus, 0);
		TestEqual(TEXT("the site refreshed"), Fixture->Server->RefreshRequests, 1);
		TestEqual(TEXT("no call without a token"), Fixture->Server->MeRequests, 0);
		TestEqual(TEXT("no sign-out announced"), *Announcements, 0);
		TestEqual(TEXT("the stored token untouched"), Store->Secret, TEXT("rt-kept"));
	});
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoLogoutDuringRefreshTest, "Velumo.Auth.LogoutDuringRefresh",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoLogoutDuringRefreshTest::RunTest(const FString&)
{
	const FFixtureRef Fixture = MakeShared<FVelumoAuthTestFixture>();
	LogIn(this, Fixture);
	const THolder<FString> Token = MakeHolder<FString>();
	FVelumoTestSteps::AddStep([Fixture, Token]()
	{
		Fixture->Session->InvalidateAccessToken(Fixture->Session->CurrentSignIn());
		*Token = Fixture->Session->GetAccessToken();
	});
	const THolder<FString> SignOut = MakeHolder<FString>();
	FVelumoTestSteps::AddWaitUntil(this, TEXT("the site rotated the refresh token"), [Fixture, SignOut]()
	{
		if (Fixture->Server->RefreshRequests == 0)
		{
			return false;
		}
		// The site has just issued new tokens, and their answer is still on its way: sign out before it lands.
		*SignOut = Fixture->Session->Logout();
		return true;
	}, WaitSeconds);
	FVelumoTestSteps::AddWaitUntil(this, TEXT("the late tokens dealt with"), [Fixture, Token, SignOut]()
	{
		return IsReady(Token) && IsReady(SignOut) && Fixture->Server->RefreshTokens.Num() == 0;
	}, WaitSeconds);
	FVelumoTestSteps::AddStep([this, Fixture, Token]()
	{
		TestTrue(TEXT("no token for the caller that waited"), IsReady(Token) && Token->Get().IsEmpty());
		FString Stored;
		TestFalse(TEXT("still signed out"), Fixture->ReadsStoredToken(Stored));
		TestEqual(TEXT("the late refresh token revoked on the site"), Fixture->Server->TokensRevoked, 1);
	});
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoLateRefusalTest, "Velumo.Auth.LateRefusalAfterNewSignIn",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoLateRefusalTest::RunTest(const FString&)
{
	// An account call of the first sign-in is refused; its answer is held while the user signs out and in again.
	// When it lands, it speaks of the first sign-in only: the second one's token stays stored and is never
	// forgotten or refreshed away on its account.
	struct FCase
	{
		const TCHAR* Label;
		/** Held: the answer to the retry with a refreshed token; else the answer to the first attempt. */
		bool bHoldRetry;
	};
	const FCase Cases[] =
	{
		{ TEXT("the second refusal held"), true },
		{ TEXT("the first refusal held"), false },
	};
	for (const FCase& Case : Cases)
	{
		const FFixtureRef Fixture = MakeShared<FVelumoAuthTestFixture>();
		const TSharedRef<int32> Announcements = MakeShared<int32>(0);
		Fixture->Session->OnSessionChanged.AddLambda([Announcements]() { ++*Announcements; });
		Fixture->Session->OnSignOutFailed.AddLambda([Announcements]() { ++*Announcements; });
		LogIn(this, Fixture);

		const THolder<FVelumoApiResult> Call = MakeHolder<FVelumoApiResult>();
		FVelumoTestSteps::AddStep([Case, Fixture, Call]()
		{
			// The site no longer takes the first sign-in's access tokens, not even a refreshed one.
			Fixture->Server->bRefuseAccessTokens = true;
			Fixture->Server->bHoldRefreshes = Case.bHoldRetry;
			Fixture->Server->bHoldAccountAnswers = !Case.bHoldRetry;
			*Call = Fixture->Api->GetMe();
		});
		if (Case.bHoldRetry)
		{
			FVelumoTestSteps::AddWaitUntil(this, TEXT("the refresh after the first refusal"), [Fixture]()
			{
				if (Fixture->Server->HeldRefreshes.Num() == 0)
				{
					return false;
				}
				Fixture->Server->bHoldAccountAnswers = true;
				Fixture->Server->bHoldRefreshes = false;
				Fixture->Server->ReleaseHeldRefreshes();
				return true;
			}, WaitSeconds);
		}
		FVelumoTestSteps::AddWaitUntil(this, TEXT("the account answer held"), [Fixture]()
		{
			return Fixture->Server->HeldAccountAnswers.Num() > 0;
		}, WaitSeconds);
		const THolder<FString> SignOut = MakeHolder<FString>();
		FVelumoTestSteps::AddStep([Fixture, SignOut]()
		{
			Fixture->Server->bRefuseAccessTokens = false;
			*SignOut = Fixture->Session->Logout();
		});
		const THolder<bool> SignIn = MakeHolder<bool>();
		FVelumoTestSteps::AddWaitUntil(this, TEXT("sign-out"), [Fixture, SignOut, SignIn]()
		{
			if (!IsReady(SignOut))
			{
				return false;
			}
			*SignIn = Fixture->Session->StartLogin();
			return true;
		}, WaitSeconds);
		FVelumoTestSteps::AddWaitUntil(this, TEXT("second sign-in"), [SignIn]() { return IsReady(SignIn); }, WaitSeconds);
		const TSharedRef<FString> Stored = MakeShared<FString>();
		FVelumoTestSteps::AddStep([this, Case, Fixture, SignOut, SignIn, Stored]()
		{
			TestTrue(FString::Printf(TEXT("%s: signed out"), Case.Label), SignOut->Get().IsEmpty());
			TestTrue(FString::Printf(TEXT("%s: signed in again"), Case.Label), IsReady(SignIn) && SignIn->Get());
			Fixture->ReadsStoredToken(*Stored);
			Fixture->Server->bHoldAccountAnswers = false;
			Fixture->Server->ReleaseHeldAccountAnswers();
		});
		FVelumoTestSteps::AddWaitUntil(this, TEXT("the held call's end"), [Call]() { return IsReady(Call); }, WaitSeconds);
		const THolder<FString> Token = MakeHolder<FString>();
		FVelumoTestSteps::AddStep([this, Case, Fixture, Announcements, Stored, Token]()
		{
			FString Now;
			TestTrue(FString::Printf(TEXT("%s: the new sign-in's token stays stored"), Case.Label),
				Fixture->ReadsStoredToken(Now) && !Stored->IsEmpty() && Now.Equals(*Stored, ESearchCase::CaseSensitive));
			TestEqual(FString::Printf(TEXT("%s: nobody heard of a sign-out"), Case.Label), *Announcements, 0);
			*Token = Fixture->Session->GetAccessToken();
		});
		FVelumoTestSteps::AddWaitUntil(this, TEXT("token"), [Token]() { return IsReady(Token); }, WaitSeconds);
		FVelumoTestSteps::AddStep([this, Case, Fixture, Token]()
		{
			TestFalse(FString::Printf(TEXT("%s: the new sign-in still gives tokens"), Case.Label), Token->Get().IsEmpty());
			TestFalse(FString::Printf(TEXT("%s: no refresh token was sent twice"), Case.Label), Fixture->Server->bRefreshTokenReused);
		});
	}
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoRefreshDuringLogoutTest, "Velumo.Auth.RefreshDuringLogout",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoRefreshDuringLogoutTest::RunTest(const FString&)
{
	// A caller asks for a token just after the user signed out, while the stored token still waits for its second
	// delete (the first was refused) and the site cannot revoke it (503). Whichever the site answers first, the
	// revoke or a refresh, the sign-out must leave no token stored, and nobody may get a token after it began.
	struct FCase
	{
		const TCHAR* Label;
		bool bRevokeFirst;
	};
	const FCase Cases[] =
	{
		{ TEXT("the revoke answered first"), true },
		{ TEXT("a refresh answered first"), false },
	};
	for (const FCase& Case : Cases)
	{
		const FFixtureRef Fixture = MakeShared<FVelumoAuthTestFixture>();
		const TSharedRef<FVelumoUnreliableSecretStore> Store = MakeShared<FVelumoUnreliableSecretStore>();
		Fixture->Secrets = Store;
		Fixture->MakeServices();
		Store->Secret = TEXT("rt-stored");
		Fixture->Server->RefreshTokens.Add(Store->Secret, 1);
		Store->DeletesToRefuse = 1;
		Fixture->Server->RevokeStatus = 503;
		Fixture->Server->bHoldRefreshes = Case.bRevokeFirst;
		Fixture->Server->bHoldRevokes = !Case.bRevokeFirst;
		const THolder<FString> SignOut = MakeShared<TFuture<FString>>(Fixture->Session->Logout());
		const THolder<FString> Token = MakeShared<TFuture<FString>>(Fixture->Session->GetAccessToken());
		const THolder<FString> First = Case.bRevokeFirst ? SignOut : Token;
		FVelumoTestSteps::AddWaitUntil(this, TEXT("the first answer"), [First]() { return IsReady(First); }, WaitSeconds);
		FVelumoTestSteps::AddStep([Fixture]()
		{
			Fixture->Server->bHoldRefreshes = false;
			Fixture->Server->bHoldRevokes = false;
			Fixture->Server->ReleaseHeldRefreshes();
			Fixture->Server->ReleaseHeldRevokes();
		});
		FVelumoTestSteps::AddWaitUntil(this, TEXT("the sign-out and the token request answered"), [SignOut, Token]()
		{
			return IsReady(SignOut) && IsReady(Token);
		}, WaitSeconds);
		FVelumoTestSteps::AddStep([this, Case, Fixture, Store, SignOut, Token]()
		{
			TestEqual(FString::Printf(TEXT("%s: signed out"), Case.Label), IsReady(SignOut) ? SignOut->Get() : FString(TEXT("<not ready>")), FString());
			TestTrue(FString::Printf(TEXT("%s: no token after the sign-out began"), Case.Label), IsReady(Token) && Token->Get().IsEmpty());
			TestTrue(FString::Printf(TEXT("%s: nothing stored"), Case.Label), Store->GetSecret().IsEmpty());
			TestEqual(FString::Printf(TEXT("%s: no refresh with the signed-out token"), Case.Label), Fixture->Server->RefreshRequests, 0);
		});
	}
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoRefreshOfflineTest, "Velumo.Auth.RefreshOffline",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoRefreshOfflineTest::RunTest(const FString&)
{
	// The API answers, but the token endpoint cannot be reached: nothing listens on port 1.
	const FFixtureRef Fixture = MakeShared<FVelumoAuthTestFixture>();
	FVelumoAuthConfig Offline;
	Offline.SiteBaseUrl = TEXT("http://127.0.0.1:1");
	Offline.ClientId = TEXT("velumo");
	Fixture->Session = MakeShared<FVelumoAuthSession>(Offline, Fixture->Secrets, [](const FString&) {});
	Fixture->Api = MakeShared<FVelumoApiClient>(Fixture->Server->GetBaseUrl(), Fixture->Session, TEXT("1.0.0"));
	Fixture->Secrets->Write(TEXT("rt-offline"));
	const TSharedRef<int32> Announcements = MakeShared<int32>(0);
	Fixture->Session->OnSessionChanged.AddLambda([Announcements]() { ++*Announcements; });

	const THolder<FVelumoApiResult> Me = MakeShared<TFuture<FVelumoApiResult>>(Fixture->Api->GetMe());
	FVelumoTestSteps::AddWaitUntil(this, TEXT("me without network"), [Me]() { return IsReady(Me); }, WaitSeconds);
	FVelumoTestSteps::AddStep([this, Fixture, Announcements, Me]()
	{
		const FVelumoApiResult Result = IsReady(Me) ? Me->Get() : FVelumoApiResult();
		TestTrue(TEXT("a network failure"), IsReady(Me) && Result.Kind == EVelumoApiResultKind::Network);
		TestEqual(TEXT("reported as network"), Result.Error, TEXT("network"));
		TestEqual(TEXT("no response"), Result.HttpStatus, 0);
		TestEqual(TEXT("no call without a token"), Fixture->Server->MeRequests, 0);
		FString Stored;
		TestTrue(TEXT("the stored token kept"), Fixture->ReadsStoredToken(Stored));
		TestExactText(*this, TEXT("the stored token"), Stored, TEXT("rt-offline"));
		TestEqual(TEXT("no sign-out announced"), *Announcements, 0);
	});
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoStoredSignInFormsTest, "Velumo.Auth.StoredSignInForms",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoStoredSignInFormsTest::RunTest(const FString&)
{
	struct FCase
	{
		const TCHAR* Label;
		FString Secret;
		FString RefreshToken;
		FString SignInId;
	};
	const FString LongToken = TEXT("rt-") + FString::ChrN(FVelumoStoredSignIn::MaxSecretBytes, TEXT('x'));
	const FCase Cases[] =
	{
		{ TEXT("the newer form"), FVelumoStoredSignIn{ TEXT("rt-7"), TEXT("id-1") }.ToSecret(), TEXT("rt-7"), TEXT("id-1") },
		{ TEXT("a token stored alone, as older versions did"), TEXT("rt-7"), TEXT("rt-7"), FString() },
		{ TEXT("a token that only looks like JSON"), TEXT("{rt-7"), TEXT("{rt-7"), FString() },
		{ TEXT("an object without a sign-in"), TEXT("{\"refreshToken\":\"rt-7\"}"), TEXT("{\"refreshToken\":\"rt-7\"}"), FString() },
		{ TEXT("a sign-in id that is no string"), TEXT("{\"signIn\":7,\"refreshToken\":\"rt-7\"}"), TEXT("{\"signIn\":7,\"refreshToken\":\"rt-7\"}"), FString() },
		{ TEXT("a token too long to share a credential with the id"), FVelumoStoredSignIn{ LongToken, TEXT("id-1") }.ToSecret(), LongToken, FString() },
	};
	for (const FCase& Case : Cases)
	{
		const FVelumoStoredSignIn Read = FVelumoStoredSignIn::FromSecret(Case.Secret);
		TestExactText(*this, FString::Printf(TEXT("%s: the refresh token"), Case.Label), Read.RefreshToken, Case.RefreshToken);
		TestExactText(*this, FString::Printf(TEXT("%s: the sign-in"), Case.Label), Read.SignInId, Case.SignInId);
	}
	const FString Stored = FVelumoStoredSignIn{ TEXT("rt-\"quoted\"\\"), FVelumoStoredSignIn::MakeSignInId() }.ToSecret();
	TestTrue(TEXT("the form fits in one Credential Manager credential"),
		FTCHARToUTF8(*FVelumoStoredSignIn{ FString::ChrN(2400, TEXT('r')), FVelumoStoredSignIn::MakeSignInId() }.ToSecret()).Length()
			<= FVelumoStoredSignIn::MaxSecretBytes);
	TestExactText(*this, TEXT("a token with quotes and backslashes reads back"), FVelumoStoredSignIn::FromSecret(Stored).RefreshToken,
		TEXT("rt-\"quoted\"\\"));
	TestNotEqual(TEXT("each sign-in has an id of its own"), FVelumoStoredSignIn::MakeSignInId(), FVelumoStoredSignIn::MakeSignInId());
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoRenewedElsewhereTest, "Velumo.Auth.RenewedElsewhere",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoRenewedElsewhereTest::RunTest(const FString&)
{
	// Two sessions over one store ask in turn for tokens that last. Once each holds the sign-in (the one that did
	// not make it renews it once and asks the owner which account it is), the other's renewal leaves each session's
	// token serving: no refresh grant and no account check until the tokens expire, as for one session alone. A
	// secret stored in the older form is read, renewed and named from then on.
	struct FCase
	{
		const TCHAR* Label;
		bool bOlderForm;
		/** Refresh grants and owner checks (A, B) before the asks settle. */
		int32 Refreshes;
		int32 ChecksA;
		int32 ChecksB;
	};
	const FCase Cases[] =
	{
		{ TEXT("signed in in A"), false, 1, 0, 1 },
		{ TEXT("a secret stored in the older form"), true, 2, 1, 1 },
	};
	constexpr int32 Asks = 8;
	for (const FCase& Case : Cases)
	{
		const FFixtureRef Fixture = MakeShared<FVelumoAuthTestFixture>();
		const TSharedRef<TArray<int32>> Checks = MakeShared<TArray<int32>>();
		Checks->Init(0, 2);
		const TSharedRef<TSharedPtr<FVelumoAuthSession>> Other = MakeShared<TSharedPtr<FVelumoAuthSession>>();
		LogIn(this, Fixture);
		FVelumoTestSteps::AddStep([Case, Fixture, Checks, Other]()
		{
			if (Case.bOlderForm)
			{
				// An editor of an older version left the token alone; this one starts afresh on it.
				FString Token;
				Fixture->ReadsStoredToken(Token);
				Fixture->Secrets->Write(Token);
				Fixture->MakeServices();
			}
			FVelumoAuthConfig Config;
			Config.SiteBaseUrl = Fixture->Server->GetBaseUrl();
			Config.ClientId = TEXT("velumo");
			*Other = MakeShared<FVelumoAuthSession>(Config, Fixture->Secrets, [](const FString&) {});
			const TSharedPtr<FVelumoAuthSession> Sessions[2] = { Fixture->Session, *Other };
			for (int32 Index = 0; Index < 2; ++Index)
			{
				Sessions[Index]->ConfirmStoredSignIn = [Checks, Index](const FString&)
				{
					++(*Checks)[Index];
					return MakeFulfilledPromise<FString>(FString()).GetFuture();
				};
			}
			Fixture->Server->RefreshRequests = 0;
			Fixture->Server->MeRequests = 0;
		});
		const TSharedRef<TArray<FString>> Tokens = MakeShared<TArray<FString>>();
		for (int32 Ask = 0; Ask < Asks; ++Ask)
		{
			// The older form's new session asks first; otherwise the session that did not sign in does.
			const bool bAsksA = Case.bOlderForm ? Ask % 2 == 0 : Ask % 2 == 1;
			const THolder<FString> Token = MakeHolder<FString>();
			FVelumoTestSteps::AddStep([Fixture, Other, Token, bAsksA]()
			{
				*Token = (bAsksA ? Fixture->Session : *Other)->GetAccessToken();
			});
			FVelumoTestSteps::AddWaitUntil(this, TEXT("the token"), [Token]() { return IsReady(Token); }, WaitSeconds);
			FVelumoTestSteps::AddStep([Token, Tokens]()
			{
				Tokens->Add(Token->Get());
			});
		}
		FVelumoTestSteps::AddStep([this, Case, Fixture, Checks, Other, Tokens]()
		{
			for (int32 Ask = 0; Ask < Tokens->Num(); ++Ask)
			{
				TestFalse(FString::Printf(TEXT("%s: ask %d got a token"), Case.Label, Ask), (*Tokens)[Ask].IsEmpty());
			}
			const FVelumoFakeServer& Server = *Fixture->Server;
			TestEqual(FString::Printf(TEXT("%s: refresh grants"), Case.Label), Server.RefreshRequests, Case.Refreshes);
			TestEqual(FString::Printf(TEXT("%s: A's checks of a sign-in it did not make"), Case.Label), (*Checks)[0], Case.ChecksA);
			TestEqual(FString::Printf(TEXT("%s: B's checks of a sign-in it did not make"), Case.Label), (*Checks)[1], Case.ChecksB);
			FString Secret;
			Fixture->Secrets->Read(Secret);
			const FVelumoStoredSignIn Stored = FVelumoStoredSignIn::FromSecret(Secret);
			TestTrue(FString::Printf(TEXT("%s: the stored token is live"), Case.Label), Server.RefreshTokens.Contains(Stored.RefreshToken));
			TestFalse(FString::Printf(TEXT("%s: the store names the sign-in"), Case.Label), Stored.SignInId.IsEmpty());
			TestFalse(FString::Printf(TEXT("%s: no refresh token was sent twice"), Case.Label), Server.bRefreshTokenReused);
			Other->Reset();
		});
	}
	return true;
}

namespace
{
	/** The plugin's warnings written while it lives. */
	class FVelumoAuthWarningListener : public FOutputDevice
	{
	public:
		FVelumoAuthWarningListener()
		{
			GLog->AddOutputDevice(this);
		}

		virtual ~FVelumoAuthWarningListener() override
		{
			GLog->RemoveOutputDevice(this);
		}

		virtual void Serialize(const TCHAR* V, ELogVerbosity::Type Verbosity, const FName& Category) override
		{
			if (Verbosity == ELogVerbosity::Warning && Category == FName(TEXT("LogVelumo")))
			{
				Warnings.Add(V);
			}
		}

		int32 CountContaining(const FString& Text) const
		{
			return Warnings.FilterByPredicate([&Text](const FString& Line) { return Line.Contains(Text); }).Num();
		}

		TArray<FString> Warnings;
	};

	/** A second session over the fixture's store, site and lock file, as another editor of the same user has. */
	TSharedRef<FVelumoAuthSession> OpenAnotherSession(const FFixtureRef& Fixture, double TurnWaitSeconds)
	{
		FVelumoAuthConfig Config;
		Config.SiteBaseUrl = Fixture->Server->GetBaseUrl();
		Config.ClientId = TEXT("velumo");
		Config.SignInLockPath = Fixture->SignInLockPath;
		Config.SignInTurnWaitSeconds = TurnWaitSeconds;
		return MakeShared<FVelumoAuthSession>(Config, Fixture->Secrets, [](const FString&) {});
	}
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoTurnHeldElsewhereTest, "Velumo.Auth.TurnHeldElsewhere",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoTurnHeldElsewhereTest::RunTest(const FString&)
{
	// Another editor's refresh holds the turn past its round trip (its answer held by the site, as a map load or a
	// debugger holds its game thread). This editor's page is answered once a refresh could have ended, with the true
	// reason in both languages and in the log; nobody is signed out, and once the other editor lets go, both are
	// served. A lock file that no editor can hold is told once, with its path.
	TestTrue(TEXT("a turn is waited for no longer than another editor's refresh can take"),
		FVelumoAuthConfig().SignInTurnWaitSeconds <= FVelumoHttp::RequestTimeoutSeconds + FVelumoAuthConfig::SignInTurnMarginSeconds);
	const FString Root = FPaths::Combine(FPaths::ProjectSavedDir(), TEXT("VelumoTurns"), FGuid::NewGuid().ToString(EGuidFormats::Digits));
	const FFixtureRef Fixture = MakeShared<FVelumoAuthTestFixture>();
	Fixture->SignInLockPath = FPaths::Combine(Root, TEXT("signin.lock"));
	Fixture->MakeServices();
	Fixture->Server->ExpiresInSeconds = 0;
	const TSharedRef<FVelumoAuthWarningListener> Log = MakeShared<FVelumoAuthWarningListener>();
	LogIn(this, Fixture);
	// The bound is the test's: the fixture's editor waits as long as a refresh can take, the other one briefly.
	const TSharedRef<FVelumoAuthSession> Other = OpenAnotherSession(Fixture, 0.5);
	const TSharedRef<FVelumoApiClient> OtherApi = MakeShared<FVelumoApiClient>(Fixture->Server->GetBaseUrl(), Other, TEXT("1.0.0"));
	const THolder<FVelumoTokenResult> HoldingToken = MakeHolder<FVelumoTokenResult>();
	FVelumoTestSteps::AddStep([Fixture, HoldingToken]()
	{
		Fixture->Server->bHoldRefreshes = true;
		*HoldingToken = Fixture->Session->RequestAccessToken();
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("the first editor's refresh reaches the site"), [Fixture]()
	{
		return Fixture->Server->HeldRefreshes.Num() > 0;
	}, WaitSeconds);
	const THolder<FVelumoTokenResult> Waited = MakeHolder<FVelumoTokenResult>();
	const THolder<FVelumoApiResult> Called = MakeHolder<FVelumoApiResult>();
	FVelumoTestSteps::AddStep([Other, OtherApi, Waited, Called]()
	{
		*Waited = Other->RequestAccessToken();
		*Called = OtherApi->GetMe();
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("the page's answer"), [Fixture, Other, OtherApi, Waited, Called]()
	{
		return IsReady(Waited) && IsReady(Called);
	}, WaitSeconds);
	FVelumoTestSteps::AddStep([this, Fixture, Log, Waited, Called]()
	{
		TestExactText(*this, TEXT("the page hears that another editor is changing the sign-in"), Waited->Get().Error, TEXT("sign_in_busy"));
		TestTrue(TEXT("no token then"), Waited->Get().Token.IsEmpty());
		TestExactText(*this, TEXT("a call that needs a token says so too"), Called->Get().Error, TEXT("sign_in_busy"));
		TestEqual(TEXT("as this computer's trouble, no sign-out"), static_cast<int32>(Called->Get().Kind), static_cast<int32>(EVelumoApiResultKind::Local));
		FString& Language = GetMutableDefault<UVelumoSettings>()->Language;
		const FString LanguageBefore = Language;
		Language = TEXT("en");
		TestExactText(*this, TEXT("the English text"), FVelumoText::MessageForCode(Called->Get().Error).ToString(),
			TEXT("Another Unreal Editor is changing your BRINDLE sign-in. Try again in a moment."));
		Language = TEXT("zh");
		TestExactText(*this, TEXT("the Chinese text"), FVelumoText::MessageForCode(Called->Get().Error).ToString(),
			TEXT("另一个虚幻编辑器正在更新 BRINDLE 登录信息，请稍后再试。"));
		Language = LanguageBefore;
		TestTrue(TEXT("the log says another editor is changing the sign-in"), Log->CountContaining(TEXT("Another editor has been changing the BRINDLE sign-in")) > 0);
		Fixture->Server->bHoldRefreshes = false;
		Fixture->Server->ReleaseHeldRefreshes();
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("the first editor's token"), [Fixture, Other, OtherApi, HoldingToken]() { return IsReady(HoldingToken); },
		WaitSeconds);
	const THolder<FVelumoTokenResult> Later = MakeHolder<FVelumoTokenResult>();
	FVelumoTestSteps::AddStep([Other, Later]()
	{
		*Later = Other->RequestAccessToken();
	});
	// Both sessions live until their answers are read: a session that goes answers its callers as signed out.
	FVelumoTestSteps::AddWaitUntil(this, TEXT("the other editor's token"), [Fixture, Other, Later]() { return IsReady(Later); }, WaitSeconds);
	FVelumoTestSteps::AddStep([this, Fixture, Other, HoldingToken, Later]()
	{
		TestFalse(FString::Printf(TEXT("the first editor got its token (%s)"), *HoldingToken->Get().Error), HoldingToken->Get().Token.IsEmpty());
		TestFalse(FString::Printf(TEXT("the other editor gets one once the turn is let go of (%s)"), *Later->Get().Error),
			Later->Get().Token.IsEmpty());
	});

	// A folder where the lock file should be: no editor can hold it.
	const FFixtureRef Unusable = MakeShared<FVelumoAuthTestFixture>();
	Unusable->SignInLockPath = FPaths::Combine(Root, TEXT("folder"), TEXT("signin.lock"));
	IFileManager::Get().MakeDirectory(*Unusable->SignInLockPath, true);
	Unusable->MakeServices();
	Unusable->Server->ExpiresInSeconds = 0;
	LogIn(this, Unusable);
	const THolder<FString> First = MakeHolder<FString>();
	const THolder<FString> Second = MakeHolder<FString>();
	FVelumoTestSteps::AddStep([Unusable, First]()
	{
		*First = Unusable->Session->GetAccessToken();
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("a token without a lock"), [Unusable, First]() { return IsReady(First); }, WaitSeconds);
	FVelumoTestSteps::AddStep([Unusable, Second]()
	{
		*Second = Unusable->Session->GetAccessToken();
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("another token without a lock"), [Unusable, Second]() { return IsReady(Second); }, WaitSeconds);
	FVelumoTestSteps::AddStep([this, Unusable, Log, First, Second, Root]()
	{
		TestFalse(TEXT("served without a lock"), First->Get().IsEmpty() || Second->Get().IsEmpty());
		TestEqual(TEXT("a lock that cannot be held is told once, with its path"), Log->CountContaining(Unusable->SignInLockPath), 1);
		IFileManager::Get().DeleteDirectory(*Root, false, true);
	});
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoNoSecretsInLogTest, "Velumo.Auth.NoSecretsInLog",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoNoSecretsInLogTest::RunTest(const FString&)
{
	// One pass over every road a secret travels: authorize page, redirect, code exchange, refresh, bearer call
	// and revoke. Then none of what the site issued or was sent may stand in the log.
	const FFixtureRef Fixture = MakeShared<FVelumoAuthTestFixture>();
	LogIn(this, Fixture);
	const THolder<FVelumoApiResult> Me = MakeHolder<FVelumoApiResult>();
	FVelumoTestSteps::AddStep([Fixture, Me]()
	{
		Fixture->Session->InvalidateAccessToken(Fixture->Session->CurrentSignIn());
		*Me = Fixture->Api->GetMe();
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("me with a refreshed token"), [Me]() { return IsReady(Me); }, WaitSeconds);
	const THolder<FString> SignOut = MakeHolder<FString>();
	FVelumoTestSteps::AddStep([Fixture, SignOut]()
	{
		*SignOut = Fixture->Session->Logout();
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("logout"), [SignOut]() { return IsReady(SignOut); }, WaitSeconds);
	FVelumoTestSteps::AddStep([this, Fixture, Me]()
	{
		TestTrue(TEXT("the whole road was taken"), IsReady(Me) && Me->Get().Kind == EVelumoApiResultKind::Ok
			&& Fixture->Server->RefreshRequests == 1 && Fixture->Server->TokensRevoked == 1);
		GLog->Flush();
		const FString LogPath(FPlatformOutputDevices::GetAbsoluteLogFilename());
		FString Log;
		// The editor holds its log open for writing; Windows lets a reader in only if it allows that writer.
		if (!TestTrue(TEXT("the log file was read"), FFileHelper::LoadFileToString(Log, *LogPath, FFileHelper::EHashOptions::None, FILEREAD_AllowWrite)))
		{
			return;
		}
		const TArray<FString>& Secrets = Fixture->Server->SecretsSeen;
		TestTrue(TEXT("the site saw codes, tokens, a verifier and a state"), Secrets.Num() >= 8);
		for (int32 Index = 0; Index < Secrets.Num(); ++Index)
		{
			// The check's own text must not carry the secret into the log.
			TestFalse(FString::Printf(TEXT("secret %d of the sign-in is not in the log"), Index), ContainsToken(Log, Secrets[Index]));
		}
	});
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoFakeServerUnbindTest, "Velumo.Auth.FakeServerUnbinds",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoFakeServerUnbindTest::RunTest(const FString&)
{
	// Servers come and go on random ports of one engine HTTP server: a port that an earlier server used must
	// not keep that server's routes, or a later server there could not bind its own.
	TSharedPtr<FVelumoFakeServer> Server = MakeShared<FVelumoFakeServer>();
	const int32 Port = Server->Port;
	if (!TestTrue(TEXT("the server listens"), Port != 0 && !Server->RouteHandles.Contains(nullptr)))
	{
		return true;
	}
	Server.Reset();

	const TSharedPtr<IHttpRouter> Router = FHttpServerModule::Get().GetHttpRouter(static_cast<uint32>(Port));
	if (!TestTrue(TEXT("the port's router"), Router.IsValid()))
	{
		return true;
	}
	const FHttpRouteHandle Handle = Router->BindRoute(FHttpPath(TEXT("/api/plugin/oauth/token")),
		EHttpServerRequestVerbs::VERB_POST, FHttpRequestHandler::CreateLambda([](const FHttpServerRequest&, const FHttpResultCallback&)
		{
			return false;
		}));
	TestTrue(TEXT("the destroyed server's route is free again"), Handle.IsValid());
	if (Handle.IsValid())
	{
		Router->UnbindRoute(Handle);
	}
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoFakeServerBindingTest, "Velumo.Auth.FakeServerKeepsLoopbackBinding",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoFakeServerBindingTest::RunTest(const FString&)
{
	// The engine reads a listener's bind address each time it binds, again when the listeners are restarted, and
	// its default may be every interface: the server's loopback override must last as long as the server.
	TSharedPtr<FVelumoFakeServer> Server = MakeShared<FVelumoFakeServer>();
	if (!TestTrue(TEXT("the server listens"), Server->Port != 0) || !TestNotNull(TEXT("config"), GConfig))
	{
		return true;
	}
	const FString Binding = FString::Printf(TEXT("(Port=%d,BindAddress=127.0.0.1)"), Server->Port);
	const auto HasBinding = [Binding]()
	{
		TArray<FString> Overrides;
		GConfig->GetArray(TEXT("HTTPServer.Listeners"), TEXT("ListenerOverrides"), Overrides, GEngineIni);
		return Overrides.Contains(Binding);
	};
	TestTrue(TEXT("the override is kept while the server lives"), HasBinding());

	FHttpServerModule::Get().StopAllListeners();
	FHttpServerModule::Get().StartAllListeners();
	const TSharedRef<int32> Status = MakeShared<int32>(-1);
	const TSharedRef<IHttpRequest, ESPMode::ThreadSafe> Request = FHttpModule::Get().CreateRequest();
	Request->SetVerb(TEXT("GET"));
	Request->SetURL(Server->GetBaseUrl() + TEXT("/api/plugin/me"));
	Request->OnProcessRequestComplete().BindLambda([Status](FHttpRequestPtr, FHttpResponsePtr Response, bool bConnected)
	{
		*Status = bConnected && Response.IsValid() ? Response->GetResponseCode() : 0;
	});
	Request->ProcessRequest();
	FVelumoTestSteps::AddWaitUntil(this, TEXT("the account request after the restart"), [Status]()
	{
		return *Status >= 0;
	}, WaitSeconds);
	FVelumoTestSteps::AddStep([this, Server, Status, HasBinding]() mutable
	{
		TestEqual(TEXT("the server answers on loopback after the listeners restarted"), *Status, 401);
		Server.Reset();
		TestFalse(TEXT("the override goes with the server"), HasBinding());
	});
	return true;
}

#if PLATFORM_LINUX
namespace
{
	/**
	 * The calls that silent services have dropped in this run. Counted on the bus's own thread, possibly after a
	 * service is gone: so a counter that lives as long as the module, there from its load.
	 */
	std::atomic<int32> DroppedSecretServiceCalls{ 0 };

	/**
	 * A Secret Service that takes every call and never answers: a connection of its own to the session bus that
	 * drops every method call it receives unread, and counts it. Only the question of libsecret's service proxy
	 * for the service's properties is answered (with none), so that the proxy can stand and the secrets calls
	 * themselves wait. While it stands it is the service of libsecret's shared backend. Stop makes it go away:
	 * the bus then fails every call still waiting on it at once.
	 */
	class FSilentSecretService
	{
	public:
		~FSilentSecretService()
		{
			Stop();
			Restore();
		}

		/** Empty on success, else why it could not stand up. */
		FString Start()
		{
			GError* Error = nullptr;
			gchar* Address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &Error);
			if (Address != nullptr)
			{
				Connection = g_dbus_connection_new_for_address_sync(Address,
					static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
					nullptr, nullptr, &Error);
				g_free(Address);
			}
			if (Connection == nullptr)
			{
				const FString Reason = Error != nullptr ? FString(UTF8_TO_TCHAR(Error->message)) : FString(TEXT("no session bus"));
				g_clear_error(&Error);
				return Reason;
			}
			DroppedBeforeStart = DroppedSecretServiceCalls.load();
			g_dbus_connection_add_filter(Connection, &FSilentSecretService::OnMessage, nullptr, nullptr);
			setenv("SECRET_SERVICE_BUS_NAME", g_dbus_connection_get_unique_name(Connection), 1);
			bRedirected = true;
			return TakeSharedBackend();
		}

		/** The calls that reached this service and were left unanswered. */
		int32 GetDroppedCalls() const
		{
			return DroppedSecretServiceCalls.load() - DroppedBeforeStart;
		}

		void Stop()
		{
			if (Connection == nullptr)
			{
				return;
			}
			g_dbus_connection_close_sync(Connection, nullptr, nullptr);
			g_object_unref(Connection);
			Connection = nullptr;
		}

		/** Points libsecret at the real service again; only once no store call is under way. */
		void Restore()
		{
			if (!bRedirected)
			{
				return;
			}
			unsetenv("SECRET_SERVICE_BUS_NAME");
			secret_service_disconnect();
			bRedirected = false;
		}

	private:
		/**
		 * libsecret keeps the first shared backend (the service the password calls use) that is made, and drops
		 * any made later. A store call under way when the stand-in comes (the editor's own read at start-up, when
		 * this test runs first) may still be making one on the real keyring, and would keep it after a mere
		 * disconnect: every later call would then reach the real keyring. So this makes the shared backend on the
		 * stand-in and asks again which one is kept, until it is the stand-in's; from then on a late one from
		 * elsewhere is the one dropped.
		 */
		FString TakeSharedBackend()
		{
			const FString Name = UTF8_TO_TCHAR(g_dbus_connection_get_unique_name(Connection));
			constexpr int32 Attempts = 10;
			for (int32 Attempt = 0; Attempt < Attempts; ++Attempt)
			{
				secret_service_disconnect();
				SecretBackend* Made = nullptr;
				SecretBackend* Kept = nullptr;
				FString Problem = GetSharedBackend(Made);
				if (Problem.IsEmpty())
				{
					Problem = GetSharedBackend(Kept);
				}
				const FString KeptName = Kept != nullptr && G_IS_DBUS_PROXY(Kept)
					? FString(UTF8_TO_TCHAR(g_dbus_proxy_get_name(G_DBUS_PROXY(Kept)))) : FString();
				// A backend just made and kept comes with libsecret's own reference, not one for the caller.
				if (Made != nullptr && Made != Kept)
				{
					g_object_unref(Made);
				}
				if (Kept != nullptr)
				{
					g_object_unref(Kept);
				}
				if (!Problem.IsEmpty())
				{
					return Problem;
				}
				if (KeptName.Equals(Name, ESearchCase::CaseSensitive))
				{
					return FString();
				}
			}
			return TEXT("libsecret kept a shared backend other than the stand-in");
		}

		/** libsecret's shared backend, made now when there is none; empty text on success, else why not. */
		static FString GetSharedBackend(SecretBackend*& OutBackend)
		{
			GMainContext* Context = g_main_context_new();
			g_main_context_push_thread_default(Context);
			GAsyncResult* Result = nullptr;
			secret_backend_get(SECRET_BACKEND_NONE, nullptr, [](GObject*, GAsyncResult* InResult, gpointer UserData)
			{
				*static_cast<GAsyncResult**>(UserData) = G_ASYNC_RESULT(g_object_ref(InResult));
			}, &Result);
			while (Result == nullptr)
			{
				g_main_context_iteration(Context, 1);
			}
			GError* Error = nullptr;
			OutBackend = secret_backend_get_finish(Result, &Error);
			g_object_unref(Result);
			g_main_context_pop_thread_default(Context);
			g_main_context_unref(Context);
			if (OutBackend != nullptr)
			{
				return FString();
			}
			const FString Reason = Error != nullptr ? FString(UTF8_TO_TCHAR(Error->message)) : FString(TEXT("no shared backend"));
			g_clear_error(&Error);
			return Reason;
		}

		static GDBusMessage* OnMessage(GDBusConnection* InConnection, GDBusMessage* Message, gboolean bIncoming, gpointer)
		{
			if (!bIncoming || g_dbus_message_get_message_type(Message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
			{
				return Message;
			}
			if (g_strcmp0(g_dbus_message_get_interface(Message), "org.freedesktop.DBus.Properties") == 0
				&& g_strcmp0(g_dbus_message_get_member(Message), "GetAll") == 0)
			{
				GVariant* NoProperties = g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0);
				GDBusMessage* Reply = g_dbus_message_new_method_reply(Message);
				g_dbus_message_set_body(Reply, g_variant_new_tuple(&NoProperties, 1));
				g_dbus_connection_send_message(InConnection, Reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
				g_object_unref(Reply);
			}
			else
			{
				DroppedSecretServiceCalls.fetch_add(1);
			}
			g_object_unref(Message);
			return nullptr;
		}

		GDBusConnection* Connection = nullptr;
		bool bRedirected = false;
		int32 DroppedBeforeStart = 0;
	};

	// Redirects the session's Secret Service to Silent and makes the services on the system store; null, with
	// the reason reported, when the redirect cannot be made.
	TSharedPtr<FVelumoAuthTestFixture> StartOnSilentKeyring(FAutomationTestBase* Test, const TSharedRef<FSilentSecretService>& Silent)
	{
		const FString Problem = Silent->Start();
		if (!Problem.IsEmpty())
		{
			Test->AddError(FString::Printf(TEXT("No silent Secret Service on the session bus: %s"), *Problem));
			return nullptr;
		}
		const FFixtureRef Fixture = MakeShared<FVelumoAuthTestFixture>();
		Fixture->Secrets = IVelumoSecretStore::CreateSystem(TEXT("Velumo/test-") + FGuid::NewGuid().ToString(EGuidFormats::Digits));
		Fixture->MakeServices();
		return Fixture;
	}
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoHangingKeyringTest, "Velumo.Auth.HangingKeyring",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoHangingKeyringTest::RunTest(const FString&)
{
	// The keyring stops answering (locked behind a prompt nobody sees, or hung) while the user signs in and the
	// editor asks for tokens. Frames must go on while the store calls wait; once the store fails, the sign-in
	// fails as a store failure and nothing counts as signed in.
	const TSharedRef<FSilentSecretService> Silent = MakeShared<FSilentSecretService>();
	const TSharedPtr<FVelumoAuthTestFixture> Started = StartOnSilentKeyring(this, Silent);
	if (!Started)
	{
		return true;
	}
	const FFixtureRef Fixture = Started.ToSharedRef();

	const TSharedRef<int32> Frames = MakeShared<int32>(0);
	const TSharedRef<FTSTicker::FDelegateHandle> Ticker = MakeShared<FTSTicker::FDelegateHandle>(
		FTSTicker::GetCoreTicker().AddTicker(FTickerDelegate::CreateLambda([Frames](float)
		{
			++*Frames;
			return true;
		}), 0.01f));

	const THolder<bool> Login = MakeShared<TFuture<bool>>(Fixture->Session->StartLogin());
	const TSharedRef<int32> FramesAtCall = MakeShared<int32>(0);
	const THolder<EVelumoSecretRead> HasToken = MakeHolder<EVelumoSecretRead>();
	const THolder<FVelumoTokenResult> Token = MakeHolder<FVelumoTokenResult>();
	FVelumoTestSteps::AddWaitUntil(this, TEXT("the site issued the sign-in's tokens"), [Fixture, HasToken, Token]()
	{
		if (Fixture->Server->RefreshTokens.Num() == 0)
		{
			return false;
		}
		// The token answer reaches the session in a frame or two, and its refresh token goes to the silent store.
		*HasToken = Fixture->Session->HasStoredToken();
		*Token = Fixture->Session->RequestAccessToken();
		return true;
	}, WaitSeconds);
	// Not the real keyring, which would answer at once: the calls must reach the silent service and wait there.
	FVelumoTestSteps::AddWaitUntil(this, TEXT("a store call reaching the silent service"), [Silent, Frames, FramesAtCall]()
	{
		*FramesAtCall = *Frames;
		return Silent->GetDroppedCalls() > 0;
	}, WaitSeconds);
	FVelumoTestSteps::AddWaitUntil(this, TEXT("frames while the keyring is silent"), [Frames, FramesAtCall]()
	{
		return *Frames >= *FramesAtCall + 20;
	}, WaitSeconds);
	FVelumoTestSteps::AddStep([this, Silent, Login, HasToken, Token]()
	{
		TestFalse(TEXT("the sign-in waits for the store, the editor does not"), IsReady(Login));
		TestFalse(TEXT("the stored-token question waits with it"), IsReady(HasToken));
		TestFalse(TEXT("the token request waits with it"), IsReady(Token));
		Silent->Stop();
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("the store calls failed"), [Login, HasToken, Token]()
	{
		return IsReady(Login) && IsReady(HasToken) && IsReady(Token);
	}, WaitSeconds);
	const THolder<FString> SignOut = MakeHolder<FString>();
	FVelumoTestSteps::AddStep([this, Fixture, Login, HasToken, Token, SignOut]()
	{
		TestFalse(TEXT("not signed in without a stored refresh token"), !IsReady(Login) || Login->Get());
		TestTrue(TEXT("nothing reads as stored"), IsReady(HasToken) && HasToken->Get() != EVelumoSecretRead::Found);
		const FVelumoTokenResult Result = IsReady(Token) ? Token->Get() : FVelumoTokenResult();
		TestTrue(TEXT("no access token"), Result.Token.IsEmpty());
		TestEqual(TEXT("told why"), Result.Error, FString(TEXT("secret_store_failed")));
		*SignOut = Fixture->Session->Logout();
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("sign-out with the store gone"), [SignOut]() { return IsReady(SignOut); }, WaitSeconds);
	FVelumoTestSteps::AddStep([this, Silent, Ticker, SignOut]()
	{
		TestEqual(TEXT("a sign-out the store cannot confirm says so"), IsReady(SignOut) ? SignOut->Get() : FString(), FString(TEXT("sign_out_failed")));
		FTSTicker::RemoveTicker(*Ticker);
		Ticker->Reset();
		Silent->Restore();
	});
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoShutDownOnSilentKeyringTest, "Velumo.Auth.ShutDownOnSilentKeyring",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoShutDownOnSilentKeyringTest::RunTest(const FString&)
{
	// The editor shuts down while a sign-out waits for a keyring that does not answer. Shut-down must not wait
	// out the keyring's time-outs: the call under way is cancelled and the sign-out's later calls are never made.
	// The sign-out then answers that the token may still be stored.
	const TSharedRef<FSilentSecretService> Silent = MakeShared<FSilentSecretService>();
	const TSharedPtr<FVelumoAuthTestFixture> Started = StartOnSilentKeyring(this, Silent);
	if (!Started)
	{
		return true;
	}
	const FFixtureRef Fixture = Started.ToSharedRef();
	const THolder<FString> SignOut = MakeShared<TFuture<FString>>(Fixture->Session->Logout());
	FVelumoTestSteps::AddWaitUntil(this, TEXT("the sign-out's first call reaching the silent service"), [Silent]()
	{
		return Silent->GetDroppedCalls() > 0;
	}, WaitSeconds);
	FVelumoTestSteps::AddStep([this, Fixture, Silent]()
	{
		Fixture->Api.Reset();
		Fixture->Session.Reset();
		TestEqual(TEXT("one call reached the keyring: the one under way was cancelled, the rest never made"),
			Silent->GetDroppedCalls(), 1);
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("the sign-out's answer"), [SignOut]() { return IsReady(SignOut); }, WaitSeconds);
	FVelumoTestSteps::AddStep([this, Silent, SignOut]()
	{
		TestEqual(TEXT("a sign-out cut short says so"), IsReady(SignOut) ? SignOut->Get() : FString(), FString(TEXT("sign_out_failed")));
		Silent->Stop();
		Silent->Restore();
	});
	return true;
}
#endif

#endif
