#include "Site/VelumoApiClient.h"
#include "Site/VelumoHttp.h"
#include "Tests/VelumoFakeServer.h"

#include "Misc/AutomationTest.h"

#if WITH_DEV_AUTOMATION_TESTS

namespace
{
	FVelumoHttpResult MakeResponse(bool bOk, int32 Status, const TCHAR* Body)
	{
		FVelumoHttpResult Response;
		Response.bOk = bOk;
		Response.Status = Status;
		Response.Body = Body;
		return Response;
	}
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoApiAnswersTest, "Velumo.Api.Answers",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoApiAnswersTest::RunTest(const FString&)
{
	struct FClassifyCase
	{
		const TCHAR* Name;
		bool bOk;
		int32 Status;
		const TCHAR* Body;
		EVelumoApiResultKind Kind;
		const TCHAR* Error;
		bool bJson;
	};
	const FClassifyCase ClassifyCases[] =
	{
		{ TEXT("no response"), false, 0, TEXT(""), EVelumoApiResultKind::Network, TEXT("network"), false },
		{ TEXT("200 object"), true, 200, TEXT("{\"a\":1}"), EVelumoApiResultKind::Ok, TEXT(""), true },
		{ TEXT("200 array"), true, 200, TEXT("[1]"), EVelumoApiResultKind::Ok, TEXT(""), false },
		{ TEXT("401 with the site's own code"), true, 401, TEXT("{\"error\":\"expired\"}"), EVelumoApiResultKind::NotLoggedIn, TEXT("not_logged_in"), true },
		{ TEXT("426"), true, 426, TEXT(""), EVelumoApiResultKind::PluginOutdated, TEXT("plugin_outdated"), false },
		{ TEXT("429 without a body"), true, 429, TEXT(""), EVelumoApiResultKind::ClientError, TEXT("rate_limited"), false },
		{ TEXT("429 with a code"), true, 429, TEXT("{\"error\":\"quota_exhausted\"}"), EVelumoApiResultKind::ClientError, TEXT("quota_exhausted"), true },
		{ TEXT("404 without a body"), true, 404, TEXT(""), EVelumoApiResultKind::ClientError, TEXT(""), false },
		{ TEXT("503 with a page"), true, 503, TEXT("<html>busy</html>"), EVelumoApiResultKind::Server, TEXT("server"), false },
		{ TEXT("500 with a code"), true, 500, TEXT("{\"error\":\"x\"}"), EVelumoApiResultKind::Server, TEXT("x"), true },
		{ TEXT("302"), true, 302, TEXT(""), EVelumoApiResultKind::Server, TEXT("server"), false },
	};
	for (const FClassifyCase& Case : ClassifyCases)
	{
		const FVelumoApiResult Result = FVelumoApiClient::ClassifyResponse(MakeResponse(Case.bOk, Case.Status, Case.Body));
		TestTrue(FString::Printf(TEXT("%s: kind"), Case.Name), Result.Kind == Case.Kind);
		TestEqual(FString::Printf(TEXT("%s: error"), Case.Name), Result.Error, Case.Error);
		TestEqual(FString::Printf(TEXT("%s: status"), Case.Name), Result.HttpStatus, Case.Status);
		TestEqual(FString::Printf(TEXT("%s: json"), Case.Name), Result.Json.IsValid(), Case.bJson);
	}

	struct FTicketCase
	{
		const TCHAR* Name;
		int32 Status;
		const TCHAR* Body;
		bool bOk;
		const TCHAR* Error;
	};
	const FTicketCase TicketCases[] =
	{
		{ TEXT("size 0"), 200, TEXT("{\"ticket\":{\"url\":\"https://cdn.example/a\",\"size\":0}}"), false, TEXT("server") },
		{ TEXT("no url"), 200, TEXT("{\"ticket\":{\"size\":5}}"), false, TEXT("server") },
		{ TEXT("no ticket"), 200, TEXT("{}"), false, TEXT("server") },
		{ TEXT("membership refused"), 403, TEXT("{\"error\":\"membership_required\"}"), false, TEXT("membership_required") },
		{ TEXT("404 without a body"), 404, TEXT(""), false, TEXT("server") },
		{ TEXT("signed out"), 401, TEXT(""), false, TEXT("not_logged_in") },
	};
	for (const FTicketCase& Case : TicketCases)
	{
		const FVelumoTicketResult Result = FVelumoApiClient::ParseInstallTicket(
			FVelumoApiClient::ClassifyResponse(MakeResponse(true, Case.Status, Case.Body)));
		TestEqual(FString::Printf(TEXT("ticket, %s: ok"), Case.Name), Result.bOk, Case.bOk);
		TestEqual(FString::Printf(TEXT("ticket, %s: error"), Case.Name), Result.Error, Case.Error);
	}

	const FVelumoTicketResult Good = FVelumoApiClient::ParseInstallTicket(FVelumoApiClient::ClassifyResponse(MakeResponse(true, 200,
		TEXT("{\"ticket\":{\"url\":\"https://cdn.example/d/1\",\"tier\":\"premium\",\"size\":12.9,\"sha256\":\"ABCDEF\",\"filename\":\"pack.zip\"},")
		TEXT("\"resource\":{\"title\":\"Pack\",\"version\":\"v2\"}}"))));
	TestTrue(TEXT("usable ticket"), Good.bOk);
	TestEqual(TEXT("the fraction of the size dropped"), Good.Ticket.Size, static_cast<int64>(12));
	TestExactText(*this, TEXT("digest in lower case"), Good.Ticket.Sha256, TEXT("abcdef"));
	TestExactText(*this, TEXT("address"), Good.Ticket.Url, TEXT("https://cdn.example/d/1"));
	TestEqual(TEXT("tier"), Good.Ticket.Tier, TEXT("premium"));
	TestExactText(*this, TEXT("file name"), Good.Ticket.Filename, TEXT("pack.zip"));
	TestEqual(TEXT("title from the resource"), Good.Ticket.Title, TEXT("Pack"));
	TestEqual(TEXT("version from the resource"), Good.Ticket.Version, TEXT("v2"));
	return true;
}

#endif
