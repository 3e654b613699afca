#include "Diagnostics/VelumoDiagnostics.h"
#include "Platform/VelumoSecretStore.h"
#include "Site/VelumoJson.h"
#include "Tests/VelumoFakeServer.h"
#include "UI/VelumoController.h"
#include "UI/VelumoControllerConfig.h"
#include "VelumoLog.h"

#include "Async/Async.h"
#include "Dom/JsonObject.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformProcess.h"
#include "Misc/AutomationTest.h"
#include "Misc/FileHelper.h"
#include "Misc/Guid.h"
#include "Misc/Optional.h"
#include "Misc/Paths.h"

#if WITH_DEV_AUTOMATION_TESTS

namespace
{
	const TCHAR* const DownloadHost = TEXT("cdn.brindle-assets.com");
	const TCHAR* const Ticket = TEXT("HT3KW8BZRAQ5LMXV2DGCE7YNU4SFJP9WT6BHKQ3ZRMVA8XCE");
	const TCHAR* const UserName = TEXT("Lindqvist");
	const TCHAR* const Email = TEXT("m.lindqvist@example.org");

	FString TestFilePath(const TCHAR* Extension)
	{
		return FPaths::ConvertRelativePathToFull(FPaths::Combine(FPaths::ProjectSavedDir(), TEXT("VelumoTests"),
			FGuid::NewGuid().ToString(EGuidFormats::Digits) + Extension));
	}

	/** A user's home folder below C:/Users, written the way Windows gives it. */
	FString HomeFolder()
	{
		return FString(TEXT("C:/Users/")) + UserName;
	}

	TArray<FVelumoPathReplacement> HomeReplacement()
	{
		TArray<FVelumoPathReplacement> Table;
		Table.Emplace(HomeFolder(), TEXT("<home>"));
		return Table;
	}

	FString AccessToken(const TCHAR* Body)
	{
		return FString::Printf(TEXT("%s.%s"), FVelumoDiagnostics::AccessTokenPrefix, Body);
	}

	struct FVelumoFeedbackTestFixture
	{
		FVelumoFeedbackTestFixture()
			: Server(MakeShared<FVelumoFakeServer>())
			, Root(FPaths::ConvertRelativePathToFull(FPaths::Combine(FPaths::ProjectSavedDir(), TEXT("VelumoTests"),
				FGuid::NewGuid().ToString(EGuidFormats::Short))))
		{
			FVelumoControllerConfig Config;
			Config.SiteBaseUrl = Server->GetBaseUrl();
			Config.PortalBaseUrl = Server->GetBaseUrl() + TEXT("/velumo/");
			Config.ProjectDir = FPaths::Combine(Root, TEXT("project"));
			Config.DownloadDirectory = FPaths::Combine(Root, TEXT("downloads"));
			Config.StateDir = FPaths::Combine(Root, TEXT("s"));
			Config.PluginVersion = TEXT("1.0.0");
			Config.SecretStore = IVelumoSecretStore::CreateInMemory();
			Config.OpenUrl = [](const FString&) {};
			Controller = FVelumoController::Create(Config);
		}

		~FVelumoFeedbackTestFixture()
		{
			IFileManager::Get().DeleteDirectory(*Root, false, true);
			Result.Reset();
			Controller.Reset();
		}

		TSharedPtr<FVelumoFakeServer> Server;
		FString Root;
		TSharedPtr<FVelumoController, ESPMode::ThreadSafe> Controller;
		TOptional<FString> Result;
	};
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoFeedbackRedactTest, "Velumo.Feedback.Redact",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoFeedbackRedactTest::RunTest(const FString&)
{
	const FString Home = HomeFolder();
	TArray<FVelumoPathReplacement> Table = HomeReplacement();
	Table.Emplace(TEXT("D:/project/Test_58"), TEXT("<project>"));
	const FString Text = FString::Printf(TEXT("Mounting D:\\project\\Test_58\\Plugins\\Velumo from %s/AppData/Local/Velumo\n")
		TEXT("GET https://%s/d/%s failed\n")
		TEXT("Authorization: Bearer %s\n")
		TEXT("refresh_token=Qw7LpR2vXk9TzB4nMy6HcJ1dFs8 linked %s\n"),
		*Home.ToLower(), DownloadHost, Ticket, *AccessToken(TEXT("kP4rTz8QmWvA1sN.Hd7xLq2BvRe9")), Email);

	const FString Redacted = FVelumoDiagnostics::Redact(Text, Table);
	TestFalse(TEXT("no home folder (any case, any slash)"), Redacted.Contains(UserName));
	TestFalse(TEXT("no project path"), Redacted.Contains(TEXT("Test_58")));
	TestTrue(TEXT("placeholders instead"), Redacted.Contains(TEXT("<project>")) && Redacted.Contains(TEXT("<home>")));
	TestFalse(TEXT("no download ticket"), Redacted.Contains(TEXT("HT3KW8BZ")));
	TestFalse(TEXT("no access token"), Redacted.Contains(TEXT("kP4rTz8Q")));
	TestFalse(TEXT("no refresh token"), Redacted.Contains(TEXT("Qw7LpR2v")));
	TestFalse(TEXT("no email address"), Redacted.Contains(Email));
	TestTrue(TEXT("what happened is still readable"),
		Redacted.Contains(TEXT("failed")) && Redacted.Contains(FString(DownloadHost) + TEXT("/d/")));
	return true;
}

// What the plugin and the HTTP layer under it write to the log while it works, with the real folders of this
// machine: none of it may carry a token, a code, a ticket or the user's home folder into a report.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoFeedbackRedactLogLinesTest, "Velumo.Feedback.RedactLogLines",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoFeedbackRedactLogLinesTest::RunTest(const FString&)
{
	const FString HomeDir = FPlatformProcess::UserHomeDir();
	const FString Project = FPaths::Combine(HomeDir, TEXT("Documents/Unreal Projects/Test_58"));
	TArray<FVelumoPathReplacement> Replacements = FVelumoDiagnostics::MakePathReplacements(Project);
	// Home folders as Windows gives them to an editor there: a name with a space, and one beyond ASCII.
	Replacements.Emplace(TEXT("C:/Users/Some User"), TEXT("<home>"));
	Replacements.Emplace(TEXT("C:/Users/\u00D6konom"), TEXT("<home>"));
	FString Home = HomeDir;
	FPaths::NormalizeDirectoryName(Home);
	const FString BackslashHome = Home.Replace(TEXT("/"), TEXT("\\"));

	struct FCase { FString Line; FString Secret; FString Kept; };
	const FCase Cases[] =
	{
		{ FString::Printf(TEXT("LogHttp: Warning: 0x7f3a Request failed, libcurl error: 28 (Timeout was reached) URL=https://%s/d/%s"),
			DownloadHost, Ticket), TEXT("HT3KW8BZ"), TEXT("libcurl error: 28") },
		{ FString::Printf(TEXT("LogHttp: Warning: Retry 1 of https://%s/d/Zk3v-Q9xR_2mB7nL4pT8wY on 503"), DownloadHost),
			TEXT("Zk3v-Q9xR"), TEXT("on 503") },
		{ TEXT("LogHttp: Error: POST /api/plugin/oauth/token grant_type=authorization_code&code=Sp1xK9Lw3Qe&redirect_uri=http%3A%2F%2F127.0.0.1%3A4242%2Fcallback&code_verifier=Vq8mT2kLp5R"),
			TEXT("Sp1xK9Lw3Qe"), TEXT("grant_type=authorization_code") },
		{ TEXT("LogHttp: Error: POST /api/plugin/oauth/token grant_type=authorization_code&code=Sp1xK9Lw3Qe&code_verifier=Vq8mT2kLp5R"),
			TEXT("Vq8mT2kLp5R"), TEXT("code_verifier=<redacted>") },
		{ TEXT("LogHttp: Warning: POST /api/plugin/oauth/revoke token=Rt5nQ8wLz2 failed"), TEXT("Rt5nQ8wLz2"), TEXT("failed") },
		{ TEXT("LogHttp: Warning: refresh_token=Rt5nQ8wLz2&client_id=velumo refused"), TEXT("Rt5nQ8wLz2"), TEXT("client_id=velumo") },
		{ TEXT("LogHttp: Warning: GET http://127.0.0.1:4242/callback?code=Cb7yU3pK&state=s1 ended"), TEXT("Cb7yU3pK"), TEXT("/callback") },
		{ TEXT("LogHttp: Warning: {\"access_token=Ax9vB2nM\"} in a body"), TEXT("Ax9vB2nM"), TEXT("in a body") },
		{ FString(TEXT("LogHttp: Warning: Authorization: Bearer ")) + AccessToken(TEXT("eyJhbGciOi.Jz8Kq")), TEXT("eyJhbGciOi"),
			TEXT("Authorization: Bearer") },
		{ FString(TEXT("LogVelumo: Warning: token ")) + AccessToken(TEXT("eyJhbGciOi.Jz8Kq")) + TEXT(" expired"), TEXT("eyJhbGciOi"),
			TEXT("expired") },
		{ FString::Printf(TEXT("LogVelumo: Warning: Roll-back could not restore every replaced file; they stay in %s/Saved/Velumo/Backups/20261214-1"),
			*Project), Home, TEXT("Saved/Velumo/Backups") },
		{ FString::Printf(TEXT("LogVelumo: Display: Installed into %s\\Content\\Pack"), *Project.Replace(TEXT("/"), TEXT("\\"))),
			BackslashHome, TEXT("Content") },
		{ FString::Printf(TEXT("LogVelumo: Display: Download folder %s/Downloads/Velumo"), *Home.ToUpper()), Home, TEXT("Downloads") },
		{ FString::Printf(TEXT("LogVelumo: Warning: Problem report not accepted: HTTP 429, rate_limited; contact %s"), Email), Email,
			TEXT("Problem report not accepted: HTTP 429, rate_limited") },
		// The home folder as JSON escapes it, with mixed slashes, URL-encoded, as an 8.3 name, and in another case.
		{ TEXT("LogVelumo: Warning: {\"path\":\"C:\\\\Users\\\\Some User\\\\AppData\\\\Local\"}"), TEXT("Some User"), TEXT("AppData") },
		{ TEXT("LogVelumo: Warning: cannot read C:/Users\\Some User\\Documents\\a.txt"), TEXT("Some User"), TEXT("Documents") },
		{ TEXT("LogHttp: Warning: file:///C:/Users/Some%20User/AppData/x.zip failed"), TEXT("Some%20User"), TEXT("AppData") },
		{ TEXT("LogVelumo: Warning: temp C:\\Users\\SOMEUS~1\\AppData\\Local\\Temp"), TEXT("SOMEUS~1"), TEXT("AppData") },
		{ TEXT("LogVelumo: Warning: C:/USERS/\u00D6KONOM/Documents is read-only"), TEXT("\u00D6KONOM"), TEXT("Documents") },
		// Tokens and secrets however they are written.
		{ TEXT("LogHttp: Warning: body {\"refresh_token\":\"r7GkQ2mVx9\",\"expires_in\":3600}"), TEXT("r7GkQ2mVx9"), TEXT("expires_in") },
		{ TEXT("LogVelumo: Warning: access_token=\"Ax9vB2nMq\" refused"), TEXT("Ax9vB2nMq"), TEXT("refused") },
		{ TEXT("LogHttp: Warning: authorization: bearer eyJhbGciOi.Jz8Kq"), TEXT("eyJhbGciOi"), TEXT("authorization: bearer") },
		{ TEXT("LogHttp: Warning: Authorization: Basic dXNlcjpwYXNzd29yZA== refused"), TEXT("dXNlcjpw"), TEXT("refused") },
		{ TEXT("LogHttp: Warning: Cookie: session=Sx8vN2qLp; theme=dark"), TEXT("Sx8vN2qLp"), TEXT("Cookie: ") },
		{ TEXT("LogHttp: Warning: client_secret=Cs9kW2xQ&grant_type=refresh_token"), TEXT("Cs9kW2xQ"), TEXT("grant_type") },
		{ TEXT("LogHttp: Warning: login password=Pw7hunter2 failed"), TEXT("Pw7hunter2"), TEXT("failed") },
		{ TEXT("LogHttp: Warning: GET /login%3Faccess_token%3DAt5kR8nQ%26state%3Dx1"), TEXT("At5kR8nQ"), TEXT("state%3Dx1") },
		{ TEXT("LogHttp: Warning: GET https://store.example.com/o?X-Amz-Signature=3f9a8b7c6d&X-Amz-Expires=300"), TEXT("3f9a8b7c6d"),
			TEXT("X-Amz-Expires=300") },
		{ TEXT("LogVelumo: Warning: contact some.user%40example.com"), TEXT("some.user"), TEXT("contact") },
		{ TEXT("LogVelumo: Warning: from gr\u00FCn.\u00F6l@example.de today"), TEXT("gr\u00FCn"), TEXT("today") },
		{ TEXT("LogVelumo: Warning: from \u7528\u6237@\u4F8B\u5B50.\u4E2D\u56FD today"), TEXT("\u7528\u6237"), TEXT("today") },
		// Chinese, Japanese and Korean go on from an address without a space; a domain in its "xn--" form.
		{ TEXT("LogVelumo: Warning: \u7528\u6237jane.doe@qq.com\u767B\u5F55\u5931\u8D25"), TEXT("jane.doe"), TEXT("\u767B\u5F55\u5931\u8D25") },
		{ TEXT("LogVelumo: Warning: jane.doe@gmail.com\u3067\u30ED\u30B0\u30A4\u30F3\u3067\u304D\u307E\u305B\u3093"), TEXT("jane.doe"),
			TEXT("\u3067\u30ED\u30B0\u30A4\u30F3\u3067\u304D\u307E\u305B\u3093") },
		{ TEXT("LogVelumo: Warning: minji.kim@naver.com\uC73C\uB85C \uB85C\uADF8\uC778 \uC2E4\uD328"), TEXT("minji.kim"),
			TEXT("\uC73C\uB85C \uB85C\uADF8\uC778 \uC2E4\uD328") },
		{ TEXT("LogVelumo: Warning: reply to ivan.petrov@xn--e1afmkfd.xn--p1ai today"), TEXT("ivan.petrov"), TEXT("reply to") },
		{ TEXT("LogVelumo: Warning: reply to ivan.petrov@xn--e1afmkfd.xn--p1ai\u3078"), TEXT("xn--e1afmkfd"), TEXT("\u3078") },
		// Internationalised addresses stay whole: a Cyrillic local part beside Latin letters, a label of two scripts.
		{ TEXT("LogVelumo: Warning: from \u0438\u0432\u0430\u043Dpetrov@mail.ru today"), TEXT("petrov"), TEXT("today") },
		{ TEXT("LogVelumo: Warning: from li.wei@abc\u4E2D\u6587.com today"), TEXT("\u4E2D\u6587"), TEXT("today") },
		{ TEXT("LogVelumo: Warning: from \u674Ejane@\u4F8B\u5B50.\u4E2D\u56FDtoday"), TEXT("\u674Ejane"), TEXT("today") },
		// Words that only contain a rule's name stay as they are.
		{ TEXT("LogVelumo: Warning: cannot load /Game/Combat.uasset"), FString(), TEXT("Combat.uasset") },
		{ TEXT("LogHttp: Warning: answer errorcode=42"), FString(), TEXT("errorcode=42") },
	};
	for (const FCase& Case : Cases)
	{
		const FString Redacted = FVelumoDiagnostics::Redact(Case.Line, Replacements);
		TestTrue(FString::Printf(TEXT("\"%s\" hides \"%s\""), *Redacted, *Case.Secret),
			Case.Secret.IsEmpty() || !Redacted.Contains(Case.Secret));
		TestTrue(FString::Printf(TEXT("\"%s\" keeps \"%s\""), *Redacted, *Case.Kept), Redacted.Contains(Case.Kept));
	}
	return true;
}

// Each secret in the spellings, encodings and quotings that logs give it, and the words that only look like one:
// the whole redacted line is compared, so a rule that takes too little or too much shows.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoFeedbackRedactFormsTest, "Velumo.Feedback.RedactForms",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoFeedbackRedactFormsTest::RunTest(const FString&)
{
	TArray<FVelumoPathReplacement> Replacements;
	Replacements.Emplace(TEXT("C:/Users/first.last"), TEXT("<home>"));
	Replacements.Emplace(TEXT("C:/Users/Some User"), TEXT("<home>"));
	Replacements.Emplace(TEXT("C:/Users/\u00D6konom"), TEXT("<home>"));
	const FString Jwt = TEXT("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.c2lnbmF0dXJlLXZhbHVl");

	struct FCase { FString Line; FString Expected; };
	const FCase Cases[] =
	{
		// "=" and the characters around a value, URL-encoded in lower-case hex or twice.
		{ TEXT("GET /login%3faccess_token%3dAt5kR8nQ%26state%3dx1"), TEXT("GET /login%3faccess_token%3d<redacted>%26state%3dx1") },
		{ TEXT("GET /cb%253Faccess_token%253DAt5kR8nQ%2526state%253Dx1"), TEXT("GET /cb%253Faccess_token%253D<redacted>%2526state%253Dx1") },
		{ TEXT("GET /cb%3Fstate%3Dx1%26code%3DSp1xK9Lw"), TEXT("GET /cb%3Fstate%3Dx1%26code%3D<redacted>") },
		{ TEXT("q=%7B%22password%22%3A%22Pw7hunter2%22%7D"), TEXT("q=%7B%22password%22%3A%22<redacted>%22%7D") },
		{ TEXT("contact some.user%2540example.org today"), TEXT("contact <email> today") },
		{ TEXT("contact some.user%40example.org today"), TEXT("contact <email> today") },
		// A quoted value runs to its closing quote.
		{ TEXT("{\"password\":\"correct horse battery staple\",\"n\":1}"), TEXT("{\"password\":\"<redacted>\",\"n\":1}") },
		{ TEXT("{\"refresh_token\":\"Ab12\\/Cd34\\/Ef56\"}"), TEXT("{\"refresh_token\":\"<redacted>\"}") },
		{ TEXT("{\"password\":\"say \\\"hi\\\" twice\"}"), TEXT("{\"password\":\"<redacted>\"}") },
		{ TEXT("{\\\"password\\\":\\\"two words\\\"}"), TEXT("{\\\"password\\\":\\\"<redacted>\\\"}") },
		{ TEXT("password='two words' kept"), TEXT("password='<redacted>' kept") },
		{ TEXT("{\"pin\": 4242, \"n\":1}"), TEXT("{\"pin\": 4242, \"n\":1}") },
		{ TEXT("{\"client_secret\": 4242, \"n\":1}"), TEXT("{\"client_secret\": <redacted>, \"n\":1}") },
		// Names in any spelling and letter case.
		{ TEXT("{\"accessToken\":\"At5kR8nQ\",\"refreshToken\":\"Rt5nQ8wL\",\"idToken\":\"It7xW2pK\",\"token_type\":\"Bearer\"}"),
			TEXT("{\"accessToken\":\"<redacted>\",\"refreshToken\":\"<redacted>\",\"idToken\":\"<redacted>\",\"token_type\":\"Bearer\"}") },
		{ TEXT("id_token=It7xW2pK&api_key=Ak3mZ9qR&apikey=Ak3mZ9qR&apiKey=Ak3mZ9qR&APIKey=Ak3mZ9qR&n=1"),
			TEXT("id_token=<redacted>&api_key=<redacted>&apikey=<redacted>&apiKey=<redacted>&APIKey=<redacted>&n=1") },
		{ TEXT("{\"secret\":\"Sc4vN8kL\",\"passwd\":\"Pw2jH6tY\",\"clientSecret\":\"Cs9kW2xQ\",\"ACCESS-TOKEN\":\"At5kR8nQ\"}"),
			TEXT("{\"secret\":\"<redacted>\",\"passwd\":\"<redacted>\",\"clientSecret\":\"<redacted>\",\"ACCESS-TOKEN\":\"<redacted>\"}") },
		{ TEXT("X-Amz-Security-Token: FwoGZXIvYXdzEJr//x+y="), TEXT("X-Amz-Security-Token: <redacted>") },
		{ TEXT("X-Auth-Token: At5kR8nQ sent"), TEXT("X-Auth-Token: <redacted> sent") },
		{ TEXT("x-api-key:Ak3mZ9qR sent"), TEXT("x-api-key:<redacted> sent") },
		{ TEXT("refresh_token: Rt5nQ8wL sent"), TEXT("refresh_token: <redacted> sent") },
		{ TEXT("Authorization: Token tk_Tk8mQ2vL sent"), TEXT("Authorization: Token <token> sent") },
		{ TEXT("AUTHORIZATION: Digest dXNlcjpwYXNz sent"), TEXT("AUTHORIZATION: Digest <token> sent") },
		{ TEXT("{\"Authorization\":\"Bearer Ab12\\/Cd34 x\"}"), TEXT("{\"Authorization\":\"Bearer <token>\"}") },
		{ TEXT("GET /o?X-Goog-Signature=3f9a8b7c&X-Goog-Date=20261214"), TEXT("GET /o?X-Goog-Signature=<redacted>&X-Goog-Date=20261214") },
		{ TEXT("GET /c/f?sv=2022&sig=Qm9v%2Bb3I%3D&se=2026"), TEXT("GET /c/f?sv=2022&sig=<redacted>&se=2026") },
		// A JSON web token anywhere in a line.
		{ FString::Printf(TEXT("session %s ended"), *Jwt), TEXT("session <token> ended") },
		{ FString::Printf(TEXT("GET /callback#%s"), *Jwt), TEXT("GET /callback#<token>") },
		// The home folder escaped twice, in its 8.3 form with a dot, and URL-encoded in lower-case hex or twice.
		{ TEXT("{\\\"path\\\":\\\"C:\\\\\\\\Users\\\\\\\\first.last\\\\\\\\AppData\\\"}"), TEXT("{\\\"path\\\":\\\"<home>\\\\\\\\AppData\\\"}") },
		{ TEXT("temp C:\\Users\\FIRST~1.LAS\\AppData\\Local\\Temp"), TEXT("temp <home>\\AppData\\Local\\Temp") },
		{ TEXT("temp C:\\Users\\FIRS~12.LAS\\AppData"), TEXT("temp <home>\\AppData") },
		{ TEXT("file:///C:/Users/%c3%b6konom/AppData/x.zip"), TEXT("file:///<home>/AppData/x.zip") },
		{ TEXT("file:///C:/Users/Some%2520User/AppData"), TEXT("file:///<home>/AppData") },
		{ TEXT("C%3A%2FUsers%2F%C3%96KONOM%2FAppData"), TEXT("<home>%2FAppData") },
		// Words that stay.
		{ TEXT("installFailed {\"slug\":\"stone-kit\",\"code\":\"archive_encrypted\"}"),
			TEXT("installFailed {\"slug\":\"stone-kit\",\"code\":\"archive_encrypted\"}") },
		{ TEXT("{\"error\":\"server\",\"code\":\"E1042\"}"), TEXT("{\"error\":\"server\",\"code\":\"E1042\"}") },
		{ TEXT("the bearer of this ticket"), TEXT("the bearer of this ticket") },
		{ TEXT("answer error-code=42, exit.code=3"), TEXT("answer error-code=42, exit.code=3") },
		{ TEXT("cannot import /Game/bat.uasset or bat.fbx"), TEXT("cannot import /Game/bat.uasset or bat.fbx") },
		{ TEXT("{\"token_type\":\"Bearer\",\"expires_in\":3600}"), TEXT("{\"token_type\":\"Bearer\",\"expires_in\":3600}") },
	};
	for (const FCase& Case : Cases)
	{
		TestEqual(FString::Printf(TEXT("redacting \"%s\""), *Case.Line), FVelumoDiagnostics::Redact(Case.Line, Replacements), Case.Expected);
	}
	return true;
}

// One decoding before every rule: secrets written JSON-escaped, URL-encoded or in a query, Authorization in any
// value form, secret words anywhere in a compound name, the user's folder in every path form Windows and its tools
// write; and what only looks like a secret or a folder stays (a file named like an address, a longer user name).
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoFeedbackRedactSpellingsTest, "Velumo.Feedback.RedactSpellings",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoFeedbackRedactSpellingsTest::RunTest(const FString&)
{
	TArray<FVelumoPathReplacement> Replacements;
	Replacements.Emplace(TEXT("C:/Users/Some User"), TEXT("<home>"));
	Replacements.Emplace(TEXT("C:\\Users\\J\u00F6rg M\u00FCller\\"), TEXT("<home>"));
	Replacements.Emplace(TEXT("C:/Users/O'Brien (Dev)+1$"), TEXT("<home>"));
	Replacements.Emplace(TEXT("C:/Users/dev"), TEXT("<home>"));
	Replacements.Emplace(TEXT("D:/project/Test_58"), TEXT("<project>"));

	struct FCase { const TCHAR* Line; const TCHAR* Expected; };
	const FCase Cases[] =
	{
		// Authorization, whatever form its value takes.
		{ TEXT("{\"Authorization\":[\"Basic dXNlcjpwYXNzd29yZA==\"]}"), TEXT("{\"Authorization\":[\"Basic <token>\"]}") },
		{ TEXT("map[Accept:[*/*] Authorization:[Basic dXNlcjpwYXNzd29yZA==]]"), TEXT("map[Accept:[*/*] Authorization:[Basic <token>]]") },
		{ TEXT("Authorization: dXNlcjpwYXNzd29yZA== sent"), TEXT("Authorization: <token> sent") },
		{ TEXT("{\"authorization\": \"Ak3mZ9qR\"}"), TEXT("{\"authorization\": \"<token>\"}") },
		{ TEXT("GET /v1?Authorization=Bearer%20Ab12Cd34Ef56&n=1"), TEXT("GET /v1?Authorization=Bearer%20<token>&n=1") },
		{ TEXT("GET /v1?Authorization=Bearer+Ab12Cd34Ef56&n=1"), TEXT("GET /v1?Authorization=Bearer+<token>&n=1") },
		{ TEXT("Authorization: Bearer Ab12Cd34\\/Ef56Gh78 sent"), TEXT("Authorization: Bearer <token> sent") },
		// JSON written with \u escapes.
		{ TEXT("{\\u0022access_token\\u0022:\\u0022At5kR8nQ\\u0022,\\u0022n\\u0022:1}"),
			TEXT("{\\u0022access_token\\u0022:\\u0022<redacted>\\u0022,\\u0022n\\u0022:1}") },
		{ TEXT("GET /cb?state=s1\\u0026code=Sp1xK9Lw ended"), TEXT("GET /cb?state=s1\\u0026code=<redacted> ended") },
		{ TEXT("{\"password\":\"say \\u0022hi\\u0022 twice\"}"), TEXT("{\"password\":\"<redacted>\"}") },
		// A secret's word anywhere in the name.
		{ TEXT("GET /maps?key=AIzaSyD4kR8nQ&n=1"), TEXT("GET /maps?key=<redacted>&n=1") },
		{ TEXT("{\"private_key\":\"-----BEGIN PRIVATE KEY-----\\nMIIEvQIBADAN\\n-----END PRIVATE KEY-----\\n\",\"n\":1}"),
			TEXT("{\"private_key\":\"<redacted>\",\"n\":1}") },
		{ TEXT("AWS_SECRET_ACCESS_KEY=wJalrXUtnFEMI/K7MDENG sent"), TEXT("AWS_SECRET_ACCESS_KEY=<redacted> sent") },
		{ TEXT("{\"cookies\":{\"sessionid\":\"Sx8vN2qLp\"}}"), TEXT("{\"cookies\":{\"sessionid\":\"<redacted>\"}}") },
		{ TEXT("Server=db;User Id=sa;Pwd=Pw7hunter2;Encrypt=true"), TEXT("Server=db;User Id=sa;Pwd=<redacted>;Encrypt=true") },
		{ TEXT("secret_value=Sc4vN8kL sent"), TEXT("secret_value=<redacted> sent") },
		{ TEXT("POST /login password=correct%20horse%3Bbattery&n=1"), TEXT("POST /login password=<redacted>&n=1") },
		{ TEXT("{\"tokens\":[\"At5kR8nQ\",\"Rt5nQ8wL\"],\"n\":1}"), TEXT("{\"tokens\":[<redacted>],\"n\":1}") },
		{ TEXT("key_count=3 session_timeout=30 keyboard=us token_type=Bearer"),
			TEXT("key_count=3 session_timeout=30 keyboard=us token_type=Bearer") },
		// The user's folder under any drive, share or root, escaped, and in its 8.3 form.
		{ TEXT("copy \\\\DESKTOP-7\\C$\\Users\\Some User\\AppData\\Local"), TEXT("copy <home>\\AppData\\Local") },
		{ TEXT("open /c/Users/Some User/AppData"), TEXT("open <home>/AppData") },
		{ TEXT("in \\Users\\Some User\\Desktop"), TEXT("in <home>\\Desktop") },
		{ TEXT("ls /home/some user/.cache"), TEXT("ls <home>/.cache") },
		{ TEXT("{\"path\":\"C:\\\\Users\\\\J\\u00f6rg M\\u00fcller\\\\AppData\"}"), TEXT("{\"path\":\"<home>\\\\AppData\"}") },
		{ TEXT("temp C:\\Users\\J\u00D6RGM~1\\AppData"), TEXT("temp <home>\\AppData") },
		{ TEXT("temp C:\\Users\\O'BRIE~1\\AppData"), TEXT("temp <home>\\AppData") },
		{ TEXT("file:///C:/Users/O%27Brien%20(Dev)%2B1%24/x"), TEXT("file:///<home>/x") },
		{ TEXT("C:/USERS/SOME+USER/x"), TEXT("<home>/x") },
		// A folder and an address end at a boundary; a file type is no domain.
		{ TEXT("from C:\\Users\\developer\\Desktop and D:/project/Test_589"), TEXT("from C:\\Users\\developer\\Desktop and D:/project/Test_589") },
		{ TEXT("from C:\\Users\\dev\\Desktop and C:/Users/dev."), TEXT("from <home>\\Desktop and <home>.") },
		{ TEXT("imported /Game/Hero@Run.fbx and icon@2x.png"), TEXT("imported /Game/Hero@Run.fbx and icon@2x.png") },
		{ TEXT("mail some.user@example.org today"), TEXT("mail <email> today") },
	};
	for (const FCase& Case : Cases)
	{
		TestEqual(FString::Printf(TEXT("redacting \"%s\""), Case.Line), FVelumoDiagnostics::Redact(Case.Line, Replacements),
			FString(Case.Expected));
	}
	return true;
}

// The project's folder in every form a log gives it: relative to the engine's binaries folder, as the engine writes
// it when the project shares the engine's drive or more of its folders (beside the engine, inside the engine's
// installation, both under the user's home folder), also after the binaries folder's own path, behind a share, as
// MSYS and WSL write a drive, and in 8.3 form, so a client's name or a codename in its path is never sent. A project
// folder of one name below its drive is found only where a drive or a relative path leads to it: the engine's
// /Game/... asset paths stay, and so do the engine's own relative paths beside a project named like one of them.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoFeedbackRedactProjectFolderTest, "Velumo.Feedback.RedactProjectFolder",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoFeedbackRedactProjectFolderTest::RunTest(const FString&)
{
	// As MakePathReplacements gives them on Windows, with the engine installed on the project's drive.
	TArray<FVelumoPathReplacement> Replacements;
	Replacements.Emplace(TEXT("C:/Work/ClientAcme/Keep Of Ashes/"), TEXT("<project>"));
	Replacements.Emplace(TEXT("C:/Program Files/Epic Games/UE_5.3/Engine/"), TEXT("<engine>/"));
	Replacements.Emplace(TEXT("C:/Users/Some User"), TEXT("<home>"));
	Replacements.Emplace(TEXT("C:/Users/Some User/Documents"), TEXT("<documents>"));
	TArray<FVelumoPathReplacement> OneFolder;
	OneFolder.Emplace(TEXT("D:/Game/"), TEXT("<project>"));
	// Engines built from source sit beside the projects, often named after clients.
	const auto EngineAndProject = [&Replacements](const TCHAR* Project, const TCHAR* Engine)
	{
		TArray<FVelumoPathReplacement> Table = Replacements;
		Table[0].Key = Project;
		Table[1].Key = Engine;
		return Table;
	};
	const TArray<FVelumoPathReplacement> SharedWork = EngineAndProject(TEXT("D:/Work/ClientX_Secret/MyGame/"), TEXT("D:/Work/UnrealEngine/Engine/"));
	const TArray<FVelumoPathReplacement> InEngineRoot = EngineAndProject(TEXT("D:/UE_Source/ClientXShooter/"), TEXT("D:/UE_Source/Engine/"));
	TArray<FVelumoPathReplacement> UnderHome;
	UnderHome.Emplace(TEXT("C:/Users/Jane Doe/ClientYArena/"), TEXT("<project>"));
	UnderHome.Emplace(TEXT("C:/Users/Jane Doe/UnrealEngine/Engine/"), TEXT("<engine>/"));
	UnderHome.Emplace(TEXT("C:/Users/Jane Doe"), TEXT("<home>"));
	UnderHome.Emplace(TEXT("C:/Users/Jane Doe/Documents"), TEXT("<documents>"));
	const TArray<FVelumoPathReplacement> NamedLikeEngine = EngineAndProject(TEXT("D:/Work/Samples/"), TEXT("D:/Work/UnrealEngine/Engine/"));

	struct FCase { const TArray<FVelumoPathReplacement>& Table; const TCHAR* Line; const TCHAR* Expected; };
	const FCase Cases[] =
	{
		{ Replacements, TEXT("LogPakFile: Display: Mounting ../../../../../../Work/ClientAcme/Keep Of Ashes/Content/Paks/pakchunk0.pak"),
			TEXT("LogPakFile: Display: Mounting ../../../../../..<project>/Content/Paks/pakchunk0.pak") },
		{ Replacements, TEXT("LogVelumo: Warning: cannot write ..\\..\\..\\..\\..\\..\\Work\\ClientAcme\\Keep Of Ashes\\Saved"),
			TEXT("LogVelumo: Warning: cannot write ..\\..\\..\\..\\..\\..<project>\\Saved") },
		{ Replacements, TEXT("{\"dir\":\"../../../../../../Work/ClientAcme/Keep%20Of%20Ashes/Plugins\"}"),
			TEXT("{\"dir\":\"../../../../../..<project>/Plugins\"}") },
		{ Replacements, TEXT("temp C:\\Work\\CLIENT~1\\KEEPOF~1\\Intermediate"), TEXT("temp <project>\\Intermediate") },
		{ Replacements, TEXT("copy \\\\BUILD-07\\C$\\Work\\ClientAcme\\Keep Of Ashes\\Content"), TEXT("copy <project>\\Content") },
		{ Replacements, TEXT("open /c/Work/ClientAcme/Keep Of Ashes/Content"), TEXT("open <project>/Content") },
		{ Replacements, TEXT("open /mnt/c/Work/ClientAcme/Keep Of Ashes/Content"), TEXT("open <project>/Content") },
		{ Replacements, TEXT("under \\Work\\ClientAcme\\Keep Of Ashes\\Config"), TEXT("under <project>\\Config") },
		{ Replacements, TEXT("ini C:\\PROGRA~1\\EPICGA~1\\UE_5.3\\Engine\\Config"), TEXT("ini <engine>/\\Config") },
		{ Replacements, TEXT("saved ../../../../../../Users/Some User/Documents/Notes"), TEXT("saved ../../../../../..<documents>/Notes") },
		// A longer name, and another client's folder of the same name, stay.
		{ Replacements, TEXT("../../Work/ClientAcme/Keep Of Ashes2/Content and ../../Work/ClientB/Keep Of Ashes"),
			TEXT("../../Work/ClientAcme/Keep Of Ashes2/Content and ../../Work/ClientB/Keep Of Ashes") },
		{ OneFolder, TEXT("Mounting ../../../../../../Game/Content and D:\\Game\\Saved and /d/Game/Config"),
			TEXT("Mounting ../../../../../..<project>/Content and <project>\\Saved and <project>/Config") },
		{ OneFolder, TEXT("LogStreaming: Warning: Package:/Game/Maps/Keep failed; see /Game/Maps"),
			TEXT("LogStreaming: Warning: Package:/Game/Maps/Keep failed; see /Game/Maps") },
		// The engine and the project share D:/Work: the engine leaves it out, in any case, with either slash.
		{ SharedWork, TEXT("LogVelumo: Warning: cannot read ../../../../ClientX_Secret/MyGame/Content/A.uasset"),
			TEXT("LogVelumo: Warning: cannot read ../../../..<project>/Content/A.uasset") },
		{ SharedWork, TEXT("LogWindows: Failed to load '../../../../ClientX_Secret/MyGame/Plugins/Velumo/Binaries/Win64/UnrealEditor-Velumo.dll'"),
			TEXT("LogWindows: Failed to load '../../../..<project>/Plugins/Velumo/Binaries/Win64/UnrealEditor-Velumo.dll'") },
		{ SharedWork, TEXT("LogVelumo: Error: D:/Work/UnrealEngine/Engine/Binaries/Win64/../../../../ClientX_Secret/MyGame/x"),
			TEXT("LogVelumo: Error: <engine>//Binaries/Win64/../../../..<project>/x") },
		{ SharedWork, TEXT("LogVelumo: Warning: cannot write ..\\..\\..\\..\\CLIENTX_SECRET\\mygame\\Saved"),
			TEXT("LogVelumo: Warning: cannot write ..\\..\\..\\..<project>\\Saved") },
		{ SharedWork, TEXT("{\"dir\":\"..\\\\..\\\\..\\\\..\\\\ClientX_Secret\\\\MyGame\\\\Config\"}"),
			TEXT("{\"dir\":\"..\\\\..\\\\..\\\\..<project>\\\\Config\"}") },
		{ SharedWork, TEXT("temp ..\\..\\..\\..\\CLIENT~1\\MyGame\\Intermediate"), TEXT("temp ..\\..\\..\\..<project>\\Intermediate") },
		{ SharedWork, TEXT("opened ../ClientX_Secret/MyGame/Config/DefaultGame.ini"), TEXT("opened ..<project>/Config/DefaultGame.ini") },
		// The engine's own paths, asset paths and another client's project of the same name stay.
		{ SharedWork, TEXT("../../../Engine/Binaries/Win64/UnrealEditor-Core.dll, ../../Plugins/Runtime/HTTP, /Game/MyGame/Maps/Arena and ../../../../ClientB/MyGame/Content"),
			TEXT("../../../Engine/Binaries/Win64/UnrealEditor-Core.dll, ../../Plugins/Runtime/HTTP, /Game/MyGame/Maps/Arena and ../../../../ClientB/MyGame/Content") },
		// The project inside the engine's installation, beside its Engine folder.
		{ InEngineRoot, TEXT("LogPakFile: Display: Mounting ../../../ClientXShooter/Content/Paks/pakchunk0.pak"),
			TEXT("LogPakFile: Display: Mounting ../../..<project>/Content/Paks/pakchunk0.pak") },
		{ InEngineRoot, TEXT("LogVelumo: Warning: D:\\UE_Source\\Engine\\Binaries\\Win64\\..\\..\\..\\ClientXShooter\\Saved"),
			TEXT("LogVelumo: Warning: <engine>/\\Binaries\\Win64\\..\\..\\..<project>\\Saved") },
		{ InEngineRoot, TEXT("../../../Engine/Plugins/Runtime/HTTP and ../../../Samples/StarterContent"),
			TEXT("../../../Engine/Plugins/Runtime/HTTP and ../../../Samples/StarterContent") },
		// Both beside each other under the home folder.
		{ UnderHome, TEXT("LogVelumo: Warning: C:/Users/Jane Doe/UnrealEngine/Engine/Binaries/Win64/../../../../ClientYArena/Content"),
			TEXT("LogVelumo: Warning: <engine>//Binaries/Win64/../../../..<project>/Content") },
		{ UnderHome, TEXT("cannot read ../../../../ClientYArena/Config/DefaultEngine.ini"), TEXT("cannot read ../../../..<project>/Config/DefaultEngine.ini") },
		// A project named like a folder of the engine's installation: the engine's own Samples stay.
		{ NamedLikeEngine, TEXT("../../../../Samples/Content and ../../../Samples/StarterContent"),
			TEXT("../../../..<project>/Content and ../../../Samples/StarterContent") },
		// A run right after a name's colon, and one with a "./" in it, counts the ".." it holds.
		{ InEngineRoot, TEXT("LogVelumo: Display: ProjectDir:../../../ClientXShooter/"), TEXT("LogVelumo: Display: ProjectDir:../../..<project>/") },
		{ SharedWork, TEXT("opened file:../../../../MyGame/Content/A.uasset"), TEXT("opened file:../../../..<project>/Content/A.uasset") },
		{ SharedWork, TEXT("cannot read ../.././../../MyGame/Saved and ..\\..\\.\\..\\..\\.\\MyGame\\Config"),
			TEXT("cannot read ../.././../..<project>/Saved and ..\\..\\.\\..\\..\\.<project>\\Config") },
		{ InEngineRoot, TEXT("Mounting ./../.././../ClientXShooter/Content/Paks/pakchunk0.pak"), TEXT("Mounting ./../.././..<project>/Content/Paks/pakchunk0.pak") },
		{ NamedLikeEngine, TEXT("ProjectDir:../.././../Samples/StarterContent and file:.././../../Samples/Content and ProjectDir:../../.././../Samples/Maps"),
			TEXT("ProjectDir:../.././../Samples/StarterContent and file:.././../../Samples/Content and ProjectDir:../../.././..<project>/Maps") },
	};
	for (const FCase& Case : Cases)
	{
		TestEqual(FString::Printf(TEXT("redacting \"%s\""), Case.Line), FVelumoDiagnostics::Redact(Case.Line, Case.Table), FString(Case.Expected));
	}
	// However long the run of ".." before it.
	FString Parents;
	for (int32 Index = 0; Index < 100000; ++Index)
	{
		Parents += TEXT("../");
	}
	const FString Redacted = FVelumoDiagnostics::Redact(Parents + TEXT("ClientX_Secret/MyGame/Content"), SharedWork);
	const FString Expected = Parents.LeftChop(1) + TEXT("<project>/Content");
	TestEqual(TEXT("after 100,000 \"../\": the end"), Redacted.Right(40), Expected.Right(40));
	TestEqual(TEXT("after 100,000 \"../\": the length"), Redacted.Len(), Expected.Len());
	return true;
}

// Rules the redaction states, where they must hold: the credentials of any Authorization scheme, a secret's word
// run together with other words, a form value holding an encoded "&" or quote, the password of a URL, and the
// plugin's secrets as HTML and JSON escaped twice write them.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoFeedbackRedactStatedRulesTest, "Velumo.Feedback.RedactStatedRules",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoFeedbackRedactStatedRulesTest::RunTest(const FString&)
{
	struct FCase { const TCHAR* Line; const TCHAR* Expected; };
	const FCase Cases[] =
	{
		// A scheme's credentials, whatever the scheme; a first word that looks like a token goes with what follows it.
		{ TEXT("Authorization: SharedKey myacct:ctzMq410Jd8Vb3Kw9Lp2Xr7Yt5Zn1Qa6Bs4Cu0Dv8Ew= sent"), TEXT("Authorization: <token> sent") },
		{ TEXT("Authorization: MAC id=\"h480djs93hd8\",nonce=\"264095:dj83hs9s\",mac=\"SLDJd4mg43cjQfElUs3Qub4L6xE=\" sent"),
			TEXT("Authorization: MAC <token> sent") },
		{ TEXT("Authorization: Digest username=\"jdoe\", realm=\"site\", response=\"6629fae49393a05397450978507c4ef1\""),
			TEXT("Authorization: Digest <token>") },
		{ TEXT("Authorization: AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20261214/us-east-1/s3/aws4_request, SignedHeaders=host;x-amz-date, Signature=fe5f80f77d5fa3be"),
			TEXT("Authorization: AWS4-HMAC-SHA256 <token>") },
		{ TEXT("{\"headers\":\"Authorization: MAC id=\\\"h480djs93hd8\\\",mac=\\\"SLDJd4mg43cjQfElUs3Qub4L6xE=\\\"\"}"),
			TEXT("{\"headers\":\"Authorization: MAC <token>\"}") },
		// Secrets' words run together with others, in any case; a short one only after a word that makes it a secret.
		{ TEXT("accesstoken=At5kR8nQ&authtoken=Au7mW3xZ&CLIENTSECRET=Cs9kW2xQ&n=1"),
			TEXT("accesstoken=<redacted>&authtoken=<redacted>&CLIENTSECRET=<redacted>&n=1") },
		{ TEXT("{\"privatekey\":\"Pk4nR8wQ\",\"dbpassword\":\"Db7xK2mL\",\"accesstokens\":[\"At5kR8nQ\"],\"monkey\":\"banana\"}"),
			TEXT("{\"privatekey\":\"<redacted>\",\"dbpassword\":\"<redacted>\",\"accesstokens\":[<redacted>],\"monkey\":\"banana\"}") },
		// In a form only a raw "&" ends a value; in a URL inside a URL the encoded one does.
		{ TEXT("POST /login password=Pw%26Tail7abcQ&remember=1"), TEXT("POST /login password=<redacted>&remember=1") },
		{ TEXT("POST /login password=Pw%22Tail7abcQ&remember=1"), TEXT("POST /login password=<redacted>&remember=1") },
		{ TEXT("POST /token client_secret=Cs9%26kW%3D2xQ&grant_type=refresh_token"),
			TEXT("POST /token client_secret=<redacted>&grant_type=refresh_token") },
		{ TEXT("GET /login%3Faccess_token%3DAt5kR8nQ%26state%3Dx1"), TEXT("GET /login%3Faccess_token%3D<redacted>%26state%3Dx1") },
		// The password of a URL's user information.
		{ TEXT("proxy http://admin:Us3rInfoPw@10.0.0.5:3128 refused"), TEXT("proxy http://admin:<redacted>@10.0.0.5:3128 refused") },
		{ TEXT("proxy=http://svc:Pr0xyPw@proxy.corp.example.com:8080"), TEXT("proxy=http://svc:<redacted>@proxy.corp.example.com:8080") },
		{ TEXT("GET https://jane:p%40ss%3Aw0rd@cdn.example.com/x"), TEXT("GET https://jane:<redacted>@cdn.example.com/x") },
		{ TEXT("GET http://127.0.0.1:4242/callback?state=s1"), TEXT("GET http://127.0.0.1:4242/callback?state=s1") },
		// HTML character references and JSON escaped twice.
		{ TEXT("{&quot;access_token&quot;:&quot;At5kR8nQ&quot;,&quot;n&quot;:1}"),
			TEXT("{&quot;access_token&quot;:&quot;<redacted>&quot;,&quot;n&quot;:1}") },
		{ TEXT("{&amp;quot;refresh_token&amp;quot;:&amp;quot;Rt5nQ8wLz2&amp;quot;}"),
			TEXT("{&amp;quot;refresh_token&amp;quot;:&amp;quot;<redacted>&amp;quot;}") },
		{ TEXT("GET /callback?state=s1&amp;code=Sp1xK9Lw&amp;n=1"), TEXT("GET /callback?state=s1&amp;code=<redacted>&amp;n=1") },
		{ TEXT("contact jane.doe&#64;studio-mail.com or jane.doe&commat;studio-mail.com today"), TEXT("contact <email> or <email> today") },
		{ TEXT("{\\\\u0022refresh_token\\\\u0022:\\\\u0022Rt5nQ8wLz2\\\\u0022}"), TEXT("{\\\\u0022refresh_token\\\\u0022:\\\\u0022<redacted>\\\\u0022}") },
		{ TEXT("{\\\\\\\"refresh_token\\\\\\\":\\\\\\\"Rt5nQ8wLz2\\\\\\\"}"), TEXT("{\\\\\\\"refresh_token\\\\\\\":\\\\\\\"<redacted>\\\\\\\"}") },
	};
	const TArray<FVelumoPathReplacement> NoPaths;
	for (const FCase& Case : Cases)
	{
		TestEqual(FString::Printf(TEXT("redacting \"%s\""), Case.Line), FVelumoDiagnostics::Redact(Case.Line, NoPaths), FString(Case.Expected));
	}
	return true;
}

// What support reads stays: an engine log category and the severity after it, prose after a name that holds a
// secret's word but no value of a secret's shape, and files named with "@" whose type is no top-level domain; an
// address whose domain ends in one still goes.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoFeedbackRedactKeepsProseTest, "Velumo.Feedback.RedactKeepsProse",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoFeedbackRedactKeepsProseTest::RunTest(const FString&)
{
	struct FCase { const TCHAR* Line; const TCHAR* Expected; };
	const FCase Cases[] =
	{
		{ TEXT("LogOnlineSession: Warning: Session 'GameSession' does not exist"), TEXT("LogOnlineSession: Warning: Session 'GameSession' does not exist") },
		{ TEXT("LogVelumo: Warning: Token_Coin.uasset: package is read-only, save failed"),
			TEXT("LogVelumo: Warning: Token_Coin.uasset: package is read-only, save failed") },
		{ TEXT("LogHttp: Warning: Authorization: failed (401)"), TEXT("LogHttp: Warning: Authorization: failed (401)") },
		{ TEXT("SessionKey: expired, sign in again"), TEXT("SessionKey: expired, sign in again") },
		{ TEXT("imported Rock@LOD1.blend, Hero@Idle.max, Hero@Walk.bvh and icon@2x.webp"),
			TEXT("imported Rock@LOD1.blend, Hero@Idle.max, Hero@Walk.bvh and icon@2x.webp") },
		{ TEXT("installed stone-kit@1.2.3.zip into /Game/Anims/Hero@Run.Hero@Run"), TEXT("installed stone-kit@1.2.3.zip into /Game/Anims/Hero@Run.Hero@Run") },
		// So do they with a sentence in another script right after them.
		{ TEXT("\u5BFC\u5165Hero@Idle.abc\u5931\u8D25\uFF0Cstone-kit@1.2.3.zip\u5DF2\u5B89\u88C5"),
			TEXT("\u5BFC\u5165Hero@Idle.abc\u5931\u8D25\uFF0Cstone-kit@1.2.3.zip\u5DF2\u5B89\u88C5") },
		// A value of a secret's shape still goes after a name and ": ", and addresses at real domains go.
		{ TEXT("X-Session-Token: Sx8vN2qLp sent"), TEXT("X-Session-Token: <redacted> sent") },
		{ TEXT("contact jane.doe@studio-mail.com, li.wei@163.com or info@example.museum"), TEXT("contact <email>, <email> or <email>") },
	};
	const TArray<FVelumoPathReplacement> NoPaths;
	for (const FCase& Case : Cases)
	{
		TestEqual(FString::Printf(TEXT("redacting \"%s\""), Case.Line), FVelumoDiagnostics::Redact(Case.Line, NoPaths), FString(Case.Expected));
	}
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoFeedbackLogTest, "Velumo.Feedback.RecentLog",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoFeedbackLogTest::RunTest(const FString&)
{
	FString Log;
	for (int32 Index = 0; Index < 500; ++Index)
	{
		Log += FString::Printf(TEXT("LogStreaming: Display: unrelated %d\n"), Index);
		Log += FString::Printf(TEXT("LogVelumo: Display: step %d\n"), Index);
	}
	Log += FString::Printf(TEXT("LogHttp: Warning: GET https://%s/d/x completed with reason 'Other'\n"), DownloadHost);
	Log += TEXT("LogSlate: Error: something broke\n");
	const FString Path = TestFilePath(TEXT(".log"));
	FFileHelper::SaveStringToFile(Log, *Path);

	const TArray<FVelumoPathReplacement> NoPaths;
	const TArray<FString> Lines = FVelumoDiagnostics::ReadRecentLogLines(Path, 50, NoPaths);
	IFileManager::Get().Delete(*Path);
	TestEqual(TEXT("at most the asked number"), Lines.Num(), 50);
	TestTrue(TEXT("the newest lines"), Lines.Num() > 0 && Lines.Last().Contains(TEXT("something broke")));
	TestTrue(TEXT("HTTP warnings kept"), Lines.ContainsByPredicate([](const FString& Line) { return Line.Contains(TEXT("LogHttp: Warning")); }));
	TestFalse(TEXT("unrelated lines left out"), Lines.ContainsByPredicate([](const FString& Line) { return Line.Contains(TEXT("unrelated")); }));
	TestTrue(TEXT("oldest first"), Lines.Num() > 0 && Lines[0].Contains(TEXT("step 452")));
	TestEqual(TEXT("a missing log is just empty"), FVelumoDiagnostics::ReadRecentLogLines(Path, 50, NoPaths).Num(), 0);
	return true;
}

// The 2 MiB tail may start inside a line: what is left of it can have lost the name that marks its secret, and
// still be kept for another word in it, so the cut line goes whole.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoFeedbackTailCutLineTest, "Velumo.Feedback.TailCutLine",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoFeedbackTailCutLineTest::RunTest(const FString&)
{
	constexpr int32 TailBytes = 2 * 1024 * 1024;
	const FString CutLine = TEXT("LogHttp: Warning: POST /oauth/token client_secret=EnSeCrEt99xyzQ&client_id=velumo failed: 503\n");
	const int32 CutAt = CutLine.Find(TEXT("EnSeCrEt"));
	const FString LastLine = TEXT("LogVelumo: Display: after the cut\n");
	// Filler lines of the kind the reader skips, sized so that the tail starts at CutAt in the first line.
	FString Log = CutLine;
	const FString Filler = TEXT("LogStreaming: Display: filler\n");
	const int32 FillerBytes = TailBytes - (CutLine.Len() - CutAt) - LastLine.Len();
	while (Log.Len() - CutLine.Len() + Filler.Len() < FillerBytes)
	{
		Log += Filler;
	}
	Log += FString::ChrN(FillerBytes - (Log.Len() - CutLine.Len()) - 1, TEXT('.')) + TEXT("\n") + LastLine;
	const FString Path = TestFilePath(TEXT(".log"));
	FFileHelper::SaveStringToFile(Log, *Path);

	const TArray<FVelumoPathReplacement> NoPaths;
	const TArray<FString> Lines = FVelumoDiagnostics::ReadRecentLogLines(Path, 50, NoPaths);
	IFileManager::Get().Delete(*Path);
	TestEqual(TEXT("the tail starts inside the first line"), Log.Len() - TailBytes, CutAt);
	TestFalse(TEXT("no piece of the cut line"), Lines.ContainsByPredicate([](const FString& Line) { return Line.Contains(TEXT("EnSeCrEt")); }));
	TestTrue(TEXT("the whole lines after it"), Lines.Num() == 1 && Lines[0] == LastLine.TrimEnd());
	return true;
}

// A line is redacted before it is cut: cut first, a ticket, token or path that crosses the cut loses the part
// that the rules recognise and the rest of it goes out as it was.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoFeedbackCutAfterRedactTest, "Velumo.Feedback.CutAfterRedact",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoFeedbackCutAfterRedactTest::RunTest(const FString&)
{
	const FString Home = HomeFolder();
	const TArray<FVelumoPathReplacement> Table = HomeReplacement();

	const FString TicketStart = TEXT("LogVelumo: Warning: ");
	const FString TicketUrl = FString::Printf(TEXT(" GET https://%s/d/"), DownloadHost);
	// The ticket begins 10 characters before the cut at 500.
	const FString TicketLine = TicketStart + FString::ChrN(490 - TicketStart.Len() - TicketUrl.Len(), TEXT('.')) + TicketUrl + Ticket
		+ TEXT(" failed ") + FString::ChrN(300, TEXT('.'));
	const FString HomeLine = TicketStart + FString::ChrN(495 - TicketStart.Len(), TEXT('.')) + Home + TEXT("/Documents ")
		+ FString::ChrN(300, TEXT('.'));
	const FString Path = TestFilePath(TEXT(".log"));
	FFileHelper::SaveStringToFile(TicketLine + TEXT("\n") + HomeLine + TEXT("\n"), *Path);

	const TArray<FString> Lines = FVelumoDiagnostics::ReadRecentLogLines(Path, 10, Table);
	IFileManager::Get().Delete(*Path);
	TestEqual(TEXT("both lines"), Lines.Num(), 2);
	for (const FString& Line : Lines)
	{
		TestTrue(TEXT("cut to 500 characters"), Line.Len() <= 500);
		TestFalse(TEXT("no piece of the ticket"), Line.Contains(FString(Ticket).Left(6)));
		TestFalse(TEXT("no piece of the home folder"), Line.Contains(TEXT("C:/Us")));
	}
	return true;
}

// Each of the plugin's secrets across each cut that reading the log makes: the 500 characters a line keeps, on a
// line as written and on one that an id_token of 3,700 characters made shorter, so that the 500 characters reach
// past character 4,096 of the line as written. No character of a cut secret may be sent: each line comes out as
// the whole line redacted, then cut.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoFeedbackSecretsAcrossCutsTest, "Velumo.Feedback.SecretsAcrossCuts",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoFeedbackSecretsAcrossCutsTest::RunTest(const FString&)
{
	TArray<FVelumoPathReplacement> Table;
	Table.Emplace(TEXT("C:/Users/Some User"), TEXT("<home>"));
	Table.Emplace(TEXT("C:/Users/Some User/OneDrive/Documents"), TEXT("<documents>"));
	Table.Emplace(TEXT("D:/Projects/Test_58"), TEXT("<project>"));
	// The secret, and the part of it that must not be sent.
	struct FSecret { FString Text; FString Core; };
	const FSecret Secrets[] =
	{
		{ TEXT("\"email\":\"jane.doe@studio-mail.com\""), TEXT("jane.doe@studio-mail.com") },
		{ TEXT("\"dir\":\"C:\\\\Users\\\\Some User\\\\AppData\""), TEXT("Some User") },
		{ TEXT("saved to C:/Users/Some User/OneDrive/Documents/Velumo"), TEXT("OneDrive/Documents") },
		{ TEXT("project D:\\Projects\\Test_58\\Saved"), TEXT("Projects\\Test_58") },
		{ FString::Printf(TEXT("GET https://%s/d/%s failed"), DownloadHost, Ticket), Ticket },
		{ TEXT("{\"id_token\":\"eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiJqYW5lIn0.c2lnbmF0dXJlX3ZhbHVl\"}"),
			TEXT("eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiJqYW5lIn0.c2lnbmF0dXJlX3ZhbHVl") },
		{ FString(TEXT("Authorization: Bearer ")) + AccessToken(TEXT("kP4rTz8QmWvA1sN.Hd7xLq2BvRe9")), TEXT("kP4rTz8QmWvA1sN.Hd7xLq2BvRe9") },
		{ FString(TEXT("token ")) + AccessToken(TEXT("kP4rTz8QmWvA1sN.Hd7xLq2BvRe9")), TEXT("kP4rTz8QmWvA1sN.Hd7xLq2BvRe9") },
		{ TEXT("grant_type=refresh_token&refresh_token=Qw7LpR2vXk9TzB4nMy6HcJ1dFs8&client_id=velumo"), TEXT("Qw7LpR2vXk9TzB4nMy6HcJ1dFs8") },
		{ TEXT("GET /callback?code=Sp1xK9Lw3QeZr5Tb&state=s1"), TEXT("Sp1xK9Lw3QeZr5Tb") },
		{ TEXT("code_verifier=Vq8mT2kLp5RzW4nXb7Yc3Hd6Jf9Gs2Qa"), TEXT("Vq8mT2kLp5RzW4nXb7Yc3Hd6Jf9Gs2Qa") },
	};
	const FString IdToken = FString(TEXT("eyJhbGciOiJSUzI1NiJ9.eyJ")) + FString::ChrN(3650, TEXT('Q')) + TEXT(".c2lnbmF0dXJl");
	struct FCut { FString Start; int32 At; };
	const FCut Cuts[] =
	{
		{ TEXT("LogVelumo: Warning: "), 500 },
		{ FString::Printf(TEXT("LogHttp: Warning: {\"id_token\":\"%s\","), *IdToken), 4096 },
	};
	TArray<FString> Lines;
	for (const FCut& Cut : Cuts)
	{
		for (const FSecret& Secret : Secrets)
		{
			// The cut falls in the middle of the part that must not be sent.
			const int32 SecretStart = Cut.At - Secret.Text.Find(Secret.Core, ESearchCase::CaseSensitive) - Secret.Core.Len() / 2;
			Lines.Add(Cut.Start + FString::ChrN(SecretStart - Cut.Start.Len(), TEXT(' ')) + Secret.Text + TEXT(" done"));
		}
	}
	const FString Path = TestFilePath(TEXT(".log"));
	FFileHelper::SaveStringToFile(FString::Join(Lines, TEXT("\n")) + TEXT("\n"), *Path);
	const TArray<FString> Read = FVelumoDiagnostics::ReadRecentLogLines(Path, Lines.Num(), Table);
	IFileManager::Get().Delete(*Path);
	if (!TestEqual(TEXT("every line"), Read.Num(), Lines.Num()))
	{
		return true;
	}
	for (int32 Index = 0; Index < Lines.Num(); ++Index)
	{
		const FSecret& Secret = Secrets[Index % UE_ARRAY_COUNT(Secrets)];
		const FString Piece = Secret.Core.Left(5);
		const int32 CutAt = Cuts[Index / UE_ARRAY_COUNT(Secrets)].At;
		TestFalse(FString::Printf(TEXT("no piece of \"%s\" across %d: \"%s\""), *Secret.Core, CutAt, *Read[Index].Right(60)),
			Read[Index].Contains(Piece, ESearchCase::CaseSensitive));
		TestEqual(FString::Printf(TEXT("\"%s\" across %d: the line redacted, then cut"), *Secret.Core, CutAt), Read[Index],
			FVelumoDiagnostics::Redact(Lines[Index], Table).Left(500));
	}
	return true;
}

// A kept line may be as long as the whole tail that is read. Redacting it costs what its first few thousand
// characters cost, and what crosses the cut is still redacted: here a run of address characters without an "@"
// (the kind an e-mail rule can stall on), with an address and a token at the cut.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoFeedbackLongLineTest, "Velumo.Feedback.LongLine",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoFeedbackLongLineTest::RunTest(const FString&)
{
	const FString Start = FString(TEXT("LogVelumo: Warning: ")) + Email + TEXT(" ");
	const FString Token = FString(TEXT(" Authorization: Bearer ")) + AccessToken(TEXT("kP4rTz8QmWvA1sN"));
	const FString Line = Start + FString::ChrN(490 - Start.Len() - 23, TEXT('a')) + Token + TEXT(" ")
		+ FString::ChrN(2 * 1024 * 1024 - 600, TEXT('.')) + TEXT("b1");
	const FString Path = TestFilePath(TEXT(".log"));
	FFileHelper::SaveStringToFile(TEXT("LogVelumo: Display: before\n") + Line + TEXT("\n"), *Path);

	const TArray<FString> Lines = FVelumoDiagnostics::ReadRecentLogLines(Path, 10, HomeReplacement());
	IFileManager::Get().Delete(*Path);
	if (!TestEqual(TEXT("both lines"), Lines.Num(), 2))
	{
		return true;
	}
	TestTrue(TEXT("cut to 500 characters"), Lines[1].Len() <= 500);
	TestFalse(TEXT("no e-mail address"), Lines[1].Contains(Email));
	TestFalse(TEXT("no piece of the token across the cut"), Lines[1].Contains(TEXT("kP4rT")));
	TestTrue(TEXT("the placeholders"), Lines[1].Contains(TEXT("<email>")) && Lines[1].Contains(TEXT("Bearer <token>")));
	return true;
}

// The diagnostics as the report carries them, with a line of the real editor log that names secrets and folders.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoFeedbackDiagnosticsTest, "Velumo.Feedback.Diagnostics",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoFeedbackDiagnosticsTest::RunTest(const FString&)
{
	const TSharedRef<FVelumoFeedbackTestFixture> Fixture = MakeShared<FVelumoFeedbackTestFixture>();
	FString Home = FPlatformProcess::UserHomeDir();
	FPaths::NormalizeDirectoryName(Home);
	UE_LOG(LogVelumo, Warning, TEXT("Diagnostics test: GET https://%s/d/%s with Authorization: Bearer %s from %s/project/Saved and %s/x"),
		DownloadHost, Ticket, *AccessToken(TEXT("kP4rTz8QmWvA1sN")), *Fixture->Root, *Home);

	Fixture->Controller->BuildDiagnostics().Next([Fixture](TSharedRef<FJsonObject> Diagnostics)
	{
		AsyncTask(ENamedThreads::GameThread, [Fixture, Text = FVelumoJson::Serialize(Diagnostics)]()
		{
			Fixture->Result = Text;
		});
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("diagnostics built"), [Fixture]() { return Fixture->Result.IsSet(); }, 20.0);
	FVelumoTestSteps::AddStep([this, Fixture, Home]()
	{
		const FString Text = Fixture->Result.Get(FString());
		const TCHAR* const Keys[] = { TEXT("pluginVersion"), TEXT("engineVersion"), TEXT("platform"), TEXT("os"), TEXT("language"),
			TEXT("project"), TEXT("loggedIn"), TEXT("member"), TEXT("update"), TEXT("latest"), TEXT("downloads"), TEXT("log") };
		int32 Previous = INDEX_NONE;
		for (const TCHAR* Key : Keys)
		{
			const int32 At = Text.Find(FString::Printf(TEXT("\"%s\":"), Key), ESearchCase::CaseSensitive);
			TestTrue(FString::Printf(TEXT("\"%s\" in its place"), Key), At > Previous);
			Previous = At;
		}
		TestTrue(TEXT("what a signed-out plugin without an answer says"), Text.Contains(TEXT("\"platform\":\"Win64\""))
			&& Text.Contains(TEXT("\"loggedIn\":false")) && Text.Contains(TEXT("\"update\":\"unknown\""))
			&& Text.Contains(TEXT("\"downloads\":[]")) && Text.Contains(TEXT("\"project\":\"blueprint\"")));
		TestTrue(TEXT("the log line is there"), Text.Contains(TEXT("Diagnostics test: GET")));
		TestTrue(TEXT("with placeholders"), Text.Contains(TEXT("/d/<ticket>")) && Text.Contains(TEXT("Bearer <token>"))
			&& Text.Contains(TEXT("<project>/Saved")));
		TestFalse(TEXT("no download ticket"), Text.Contains(TEXT("HT3KW8BZ")));
		TestFalse(TEXT("no access token"), Text.Contains(TEXT("kP4rTz8Q")));
		TestFalse(TEXT("no project path"), Text.Contains(Fixture->Root));
		TestTrue(TEXT("no home folder"), Home.Len() < 3 || !Text.Contains(Home + TEXT("/")));
	});
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoFeedbackSendTest, "Velumo.Feedback.Send",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoFeedbackSendTest::RunTest(const FString&)
{
	const TSharedRef<FVelumoFeedbackTestFixture> A = MakeShared<FVelumoFeedbackTestFixture>();
	const TSharedRef<FVelumoFeedbackTestFixture> B = MakeShared<FVelumoFeedbackTestFixture>();
	B->Server->FeedbackStatus = 429;

	FVelumoTestSteps::AddStep([A, B]()
	{
		A->Controller->SendProblemReport(TEXT("The download stops at 50%."), Email, true).Next([A](const FString& Code)
		{
			A->Result = Code;
		});
		B->Controller->SendProblemReport(TEXT("again"), FString(), false).Next([B](const FString& Code)
		{
			B->Result = Code;
		});
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("reports answered"), [A, B]()
	{
		return A->Result.IsSet() && B->Result.IsSet();
	}, 20.0);
	FVelumoTestSteps::AddStep([this, A, B]()
	{
		TestEqualInsensitive(TEXT("accepted"), *A->Result.Get(TEXT("unanswered")), TEXT(""));
		TestEqual(TEXT("one report"), A->Server->FeedbackBodies.Num(), 1);
		const FString Body = A->Server->FeedbackBodies.Num() > 0 ? A->Server->FeedbackBodies[0] : FString();
		TestTrue(TEXT("the message"), Body.Contains(TEXT("The download stops at 50%.")));
		TestTrue(TEXT("the contact address"), Body.Contains(Email));
		TestTrue(TEXT("the plugin version"), Body.Contains(TEXT("\"pluginVersion\":\"1.0.0\"")));
		TestTrue(TEXT("the diagnostics"), Body.Contains(TEXT("\"diagnostics\":{")));
		TestFalse(TEXT("no project path"), Body.Contains(A->Root));
		FString Home = FPlatformProcess::UserHomeDir();
		FPaths::NormalizeDirectoryName(Home);
		TestTrue(TEXT("no home folder"), Home.Len() < 3 || !Body.Contains(Home + TEXT("/")));
		TestEqualInsensitive(TEXT("too many reports"), *B->Result.Get(TEXT("unanswered")), TEXT("rate_limited"));
		TestEqual(TEXT("a refused report is not recorded"), B->Server->FeedbackBodies.Num(), 0);
	});
	return true;
}

#endif
