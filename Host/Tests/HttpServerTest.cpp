// The HTTP server module as the fake site server uses it: loopback listeners that bind when started, with the
// bind address the engine config gives at that moment, routes with path parameters and verbs, requests and
// responses as they cross the wire, handlers on the game thread, answers given later, the HTTP/1.1 framing that
// real clients (curl among them) rely on, and the limits that keep slow or many clients from holding the server.
// The clients are plain sockets on worker threads while the test thread plays the game thread.

#include "HttpConnectionLoop.h"
#include "HttpPath.h"
#include "HttpServerModule.h"
#include "HttpServerRequest.h"
#include "HttpServerResponse.h"
#include "IHttpRouter.h"

#include "Containers/StringConv.h"
#include "Containers/Ticker.h"
#include "CoreGlobals.h"
#include "HostSupport/HostGameThread.h"
#include "HostSupport/HostHttpServer.h"
#include "Misc/ConfigCacheIni.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
	using FClock = std::chrono::steady_clock;

	const TCHAR* const ListenersSection = TEXT("HTTPServer.Listeners");
	const TCHAR* const DefaultBindAddressKey = TEXT("DefaultBindAddress");
	const TCHAR* const ListenerOverridesKey = TEXT("ListenerOverrides");

	std::string ToStd(const FString& Text)
	{
		return std::string(TCHAR_TO_UTF8(*Text));
	}

	FString ToF(const std::string& Text)
	{
		return FString(UTF8_TO_TCHAR(Text.c_str()));
	}

	std::string Lower(std::string Text)
	{
		for (char& Char : Text)
		{
			Char = static_cast<char>(std::tolower(static_cast<unsigned char>(Char)));
		}
		return Text;
	}

	struct FRawResponse
	{
		int Status = 0;
		std::string StatusLine;
		std::vector<std::pair<std::string, std::string>> Headers;
		std::string Body;

		std::string Header(const std::string& Name) const
		{
			for (const std::pair<std::string, std::string>& Header : Headers)
			{
				if (Lower(Header.first) == Lower(Name))
				{
					return Header.second;
				}
			}
			return std::string();
		}

		bool HasHeader(const std::string& Name) const
		{
			for (const std::pair<std::string, std::string>& Header : Headers)
			{
				if (Lower(Header.first) == Lower(Name))
				{
					return true;
				}
			}
			return false;
		}
	};

	/** A blocking client socket whose reads and writes give up after a while instead of hanging the test. */
	int OpenClient(uint32 Port, const char* Host = "127.0.0.1")
	{
		const int Descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
		timeval Timeout = { 20, 0 };
		setsockopt(Descriptor, SOL_SOCKET, SO_RCVTIMEO, &Timeout, sizeof(Timeout));
		setsockopt(Descriptor, SOL_SOCKET, SO_SNDTIMEO, &Timeout, sizeof(Timeout));
		// Each send goes out as its own segment, so that the pieces of a request reach the server apart.
		const int One = 1;
		setsockopt(Descriptor, IPPROTO_TCP, TCP_NODELAY, &One, sizeof(One));
		sockaddr_in Address = {};
		Address.sin_family = AF_INET;
		inet_pton(AF_INET, Host, &Address.sin_addr);
		Address.sin_port = htons(static_cast<uint16_t>(Port));
		if (connect(Descriptor, reinterpret_cast<const sockaddr*>(&Address), sizeof(Address)) != 0)
		{
			close(Descriptor);
			return -1;
		}
		return Descriptor;
	}

	bool SendAll(int Descriptor, const std::string& Bytes)
	{
		std::size_t Sent = 0;
		while (Sent < Bytes.size())
		{
			const ssize_t Count = send(Descriptor, Bytes.data() + Sent, Bytes.size() - Sent, MSG_NOSIGNAL);
			if (Count <= 0)
			{
				return false;
			}
			Sent += static_cast<std::size_t>(Count);
		}
		return true;
	}

	bool ReadMore(int Descriptor, std::string& Into)
	{
		char Buffer[65536];
		const ssize_t Count = recv(Descriptor, Buffer, sizeof(Buffer), 0);
		if (Count <= 0)
		{
			return false;
		}
		Into.append(Buffer, static_cast<std::size_t>(Count));
		return true;
	}

	/** Reads one response; Carry keeps what belongs to the next one. */
	bool ReadResponse(int Descriptor, std::string& Carry, FRawResponse& Out, bool bNoBody = false)
	{
		Out = FRawResponse();
		std::size_t HeadEnd = 0;
		while ((HeadEnd = Carry.find("\r\n\r\n")) == std::string::npos)
		{
			if (!ReadMore(Descriptor, Carry))
			{
				return false;
			}
		}
		std::istringstream Head(Carry.substr(0, HeadEnd));
		Carry.erase(0, HeadEnd + 4);
		std::getline(Head, Out.StatusLine);
		Out.StatusLine = Out.StatusLine.substr(0, Out.StatusLine.find('\r'));
		Out.Status = std::atoi(Out.StatusLine.substr(9, 3).c_str());
		std::string Line;
		while (std::getline(Head, Line))
		{
			Line = Line.substr(0, Line.find('\r'));
			const std::size_t Colon = Line.find(": ");
			Out.Headers.emplace_back(Line.substr(0, Colon), Colon == std::string::npos ? "" : Line.substr(Colon + 2));
		}
		if (bNoBody || Out.Status < 200 || Out.Status == 204 || Out.Status == 304)
		{
			return true;
		}
		if (Out.HasHeader("Content-Length"))
		{
			const std::size_t Length = std::stoull(Out.Header("Content-Length"));
			while (Carry.size() < Length)
			{
				if (!ReadMore(Descriptor, Carry))
				{
					return false;
				}
			}
			Out.Body = Carry.substr(0, Length);
			Carry.erase(0, Length);
			return true;
		}
		while (ReadMore(Descriptor, Carry))
		{
		}
		Out.Body = std::move(Carry);
		Carry.clear();
		return true;
	}

	/** True when the server closes the connection without sending anything more. */
	bool ClosesWithoutMore(int Descriptor, std::string& Carry)
	{
		return Carry.empty() && !ReadMore(Descriptor, Carry) && Carry.empty();
	}

	/** The dotted address a socket listens on at Port, from the kernel's table; empty when none listens. */
	std::string ListeningAddressOf(uint32 Port)
	{
		char PortHex[8];
		std::snprintf(PortHex, sizeof(PortHex), "%04X", Port);
		std::ifstream Table("/proc/net/tcp");
		std::string Line;
		while (std::getline(Table, Line))
		{
			std::istringstream Fields(Line);
			std::string Slot;
			std::string Local;
			std::string Remote;
			std::string State;
			Fields >> Slot >> Local >> Remote >> State;
			if (State != "0A" || Local.size() != 13 || Local.substr(9) != PortHex)
			{
				continue;
			}
			// The table writes the address as one hexadecimal number in the machine's (little-endian) order.
			in_addr Address = {};
			Address.s_addr = static_cast<in_addr_t>(std::stoul(Local.substr(0, 8), nullptr, 16));
			char Text[INET_ADDRSTRLEN] = {};
			inet_ntop(AF_INET, &Address, Text, sizeof(Text));
			return Text;
		}
		return std::string();
	}

	/** A socket listening on a port of its own; the port is taken while it is open. */
	int ListenOnSomePort(uint32& OutPort)
	{
		const int Descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
		sockaddr_in Address = {};
		Address.sin_family = AF_INET;
		Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		bind(Descriptor, reinterpret_cast<const sockaddr*>(&Address), sizeof(Address));
		listen(Descriptor, 1);
		socklen_t Length = sizeof(Address);
		getsockname(Descriptor, reinterpret_cast<sockaddr*>(&Address), &Length);
		OutPort = ntohs(Address.sin_port);
		return Descriptor;
	}

	/** A port nothing listens on right now (the system's pick for a socket that is then closed). */
	uint32 PickFreePort()
	{
		const int Descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
		sockaddr_in Address = {};
		Address.sin_family = AF_INET;
		Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		bind(Descriptor, reinterpret_cast<const sockaddr*>(&Address), sizeof(Address));
		socklen_t Length = sizeof(Address);
		getsockname(Descriptor, reinterpret_cast<sockaddr*>(&Address), &Length);
		close(Descriptor);
		return ntohs(Address.sin_port);
	}

	std::string PatternBytes(std::size_t Size)
	{
		std::string Bytes(Size, '\0');
		uint32 State = 12345;
		for (char& Byte : Bytes)
		{
			State = State * 1103515245u + 12345u;
			Byte = static_cast<char>(State >> 24);
		}
		return Bytes;
	}

	/** What a handler saw of one request. */
	struct FSeenRequest
	{
		int Calls = 0;
		bool bOnGameThread = false;
		EHttpServerRequestVerbs Verb = EHttpServerRequestVerbs::VERB_NONE;
		FString RelativePath;
		TMap<FString, FString> PathParams;
		TMap<FString, FString> QueryParams;
		TMap<FString, TArray<FString>> Headers;
		TArray<uint8> Body;
		FString Peer;
	};

	/** Records the request and answers 200 with Name as text. */
	FHttpRequestHandler RecordingHandler(const std::shared_ptr<FSeenRequest>& Seen, const FString& Name)
	{
		return FHttpRequestHandler::CreateLambda([Seen, Name](const FHttpServerRequest& Request, const FHttpResultCallback& OnComplete)
		{
			++Seen->Calls;
			Seen->bOnGameThread = IsInGameThread();
			Seen->Verb = Request.Verb;
			Seen->RelativePath = Request.RelativePath.GetPath();
			Seen->PathParams = Request.PathParams;
			Seen->QueryParams = Request.QueryParams;
			Seen->Headers = Request.Headers;
			Seen->Body = Request.Body;
			Seen->Peer = Request.PeerAddress.IsValid() ? Request.PeerAddress->ToString(false) : FString();
			OnComplete(FHttpServerResponse::Create(Name, TEXT("text/plain")));
			return true;
		});
	}

	FHttpRequestHandler TextHandler(const FString& Text)
	{
		return FHttpRequestHandler::CreateLambda([Text](const FHttpServerRequest&, const FHttpResultCallback& OnComplete)
		{
			OnComplete(FHttpServerResponse::Create(Text, TEXT("text/plain")));
			return true;
		});
	}

	FHttpRequestHandler EchoBodyHandler()
	{
		return FHttpRequestHandler::CreateLambda([](const FHttpServerRequest& Request, const FHttpResultCallback& OnComplete)
		{
			TArray<uint8> Body = Request.Body;
			OnComplete(FHttpServerResponse::Create(MoveTemp(Body), TEXT("application/octet-stream")));
			return true;
		});
	}

	std::string SimpleRequest(const std::string& Method, const std::string& Target, const std::string& Body = std::string())
	{
		return Method + " " + Target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: "
			+ std::to_string(Body.size()) + "\r\n\r\n" + Body;
	}
}

class HttpServerTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		UE::Host::SetGameThread();
		if (GConfig == nullptr)
		{
			FConfigCacheIni::InitializeConfigSystem();
		}
		// The listeners read their bind address from the engine config; the host refuses anything but loopback.
		SetListenerConfig(TEXT("127.0.0.1"), {});
		Module = &FHttpServerModule::Get();
		Port = PickFreePort();
		Router = Module->GetHttpRouter(Port, true);
		ASSERT_TRUE(Router.IsValid());
		Module->StartAllListeners();
	}

	void TearDown() override
	{
		// No I/O thread outlives the test; the next test's start serves every listener again.
		if (Module != nullptr)
		{
			Module->StopAllListeners();
		}
		UE::Host::RunGameThreadTasks();
		UE::Host::SetHttpServerDeadlines(UE::Host::FHttpServerDeadlines());
		SetListenerConfig(nullptr, {});
	}

	/** DefaultBindAddress (nullptr: none) and ListenerOverrides (empty: none) of the engine config. */
	static void SetListenerConfig(const TCHAR* DefaultBindAddress, const TArray<FString>& Overrides)
	{
		if (DefaultBindAddress != nullptr)
		{
			GConfig->SetString(ListenersSection, DefaultBindAddressKey, DefaultBindAddress, GEngineIni);
		}
		else
		{
			GConfig->RemoveKey(ListenersSection, DefaultBindAddressKey, GEngineIni);
		}
		if (Overrides.Num() > 0)
		{
			GConfig->SetArray(ListenersSection, ListenerOverridesKey, Overrides, GEngineIni);
		}
		else
		{
			GConfig->RemoveKey(ListenersSection, ListenerOverridesKey, GEngineIni);
		}
	}

	/** Connections of listeners started from now on get these deadlines. */
	void RestartWithDeadlines(const UE::Host::FHttpServerDeadlines& Deadlines)
	{
		UE::Host::SetHttpServerDeadlines(Deadlines);
		Module->StopAllListeners();
		Module->StartAllListeners();
	}

	/** One frame of the game thread, as the editor runs it. */
	void PumpOnce()
	{
		UE::Host::RunGameThreadTasks();
		FTSTicker::GetCoreTicker().Tick(0.005f);
		UE::Host::WaitForGameThreadWork(0.005);
	}

	template <typename PredicateType>
	bool PumpUntil(PredicateType Predicate)
	{
		const FClock::time_point Deadline = FClock::now() + std::chrono::seconds(60);
		while (!Predicate() && FClock::now() < Deadline)
		{
			PumpOnce();
		}
		return Predicate();
	}

	template <typename ResultType>
	ResultType Await(std::future<ResultType>& Future)
	{
		PumpUntil([&Future]()
		{
			return Future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
		});
		return Future.get();
	}

	/** Sends Raw on a new connection and reads one response (Status 0 when none came). */
	FRawResponse Exchange(const std::string& Raw, bool bNoBody = false)
	{
		const uint32 TargetPort = Port;
		std::future<FRawResponse> Future = std::async(std::launch::async, [TargetPort, Raw, bNoBody]()
		{
			FRawResponse Response;
			const int Descriptor = OpenClient(TargetPort);
			std::string Carry;
			if (Descriptor >= 0 && SendAll(Descriptor, Raw))
			{
				ReadResponse(Descriptor, Carry, Response, bNoBody);
			}
			if (Descriptor >= 0)
			{
				close(Descriptor);
			}
			return Response;
		});
		return Await(Future);
	}

	FHttpServerModule* Module = nullptr;
	uint32 Port = 0;
	TSharedPtr<IHttpRouter> Router;
};

TEST_F(HttpServerTest, RoutesMatchWholePathsVerbsAndParameters)
{
	const std::shared_ptr<FSeenRequest> Seen = std::make_shared<FSeenRequest>();
	const FHttpRouteHandle Ticket = Router->BindRoute(FHttpPath(TEXT("/api/plugin/resources/:slug/install-ticket")),
		EHttpServerRequestVerbs::VERB_POST, RecordingHandler(Seen, TEXT("ticket")));
	const FHttpRouteHandle Download = Router->BindRoute(FHttpPath(TEXT("/d/:token")),
		EHttpServerRequestVerbs::VERB_GET, RecordingHandler(Seen, TEXT("download")));
	const FHttpRouteHandle Me = Router->BindRoute(FHttpPath(TEXT("/api/plugin/me")),
		EHttpServerRequestVerbs::VERB_GET | EHttpServerRequestVerbs::VERB_POST, RecordingHandler(Seen, TEXT("me")));
	ASSERT_TRUE(Ticket.IsValid() && Download.IsValid() && Me.IsValid());

	struct FCase
	{
		const char* Method;
		const char* Target;
		int Status;
		const char* Body;
		EHttpServerRequestVerbs Verb;
		const char* ParamName;
		const char* ParamValue;
	};
	const FCase Cases[] =
	{
		{ "GET", "/d/tk-1", 200, "download", EHttpServerRequestVerbs::VERB_GET, "token", "tk-1" },
		{ "GET", "/d/tk%2F2%20x?from=1", 200, "download", EHttpServerRequestVerbs::VERB_GET, "token", "tk/2 x" },
		{ "POST", "/api/plugin/resources/oak%20tree/install-ticket", 200, "ticket", EHttpServerRequestVerbs::VERB_POST, "slug", "oak tree" },
		{ "GET", "/api/plugin/me", 200, "me", EHttpServerRequestVerbs::VERB_GET, nullptr, nullptr },
		{ "POST", "//api/plugin/me/", 200, "me", EHttpServerRequestVerbs::VERB_POST, nullptr, nullptr },
		{ "GET", "/api/plugin/resources/oak/install-ticket", 404, nullptr, EHttpServerRequestVerbs::VERB_NONE, nullptr, nullptr },
		{ "PUT", "/api/plugin/me", 404, nullptr, EHttpServerRequestVerbs::VERB_NONE, nullptr, nullptr },
		{ "GET", "/d", 404, nullptr, EHttpServerRequestVerbs::VERB_NONE, nullptr, nullptr },
		{ "GET", "/d/a/b", 404, nullptr, EHttpServerRequestVerbs::VERB_NONE, nullptr, nullptr },
		{ "GET", "/D/tk-1", 404, nullptr, EHttpServerRequestVerbs::VERB_NONE, nullptr, nullptr },
		{ "GET", "/api/plugin/me/extra", 404, nullptr, EHttpServerRequestVerbs::VERB_NONE, nullptr, nullptr },
		{ "BREW", "/api/plugin/me", 404, nullptr, EHttpServerRequestVerbs::VERB_NONE, nullptr, nullptr },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(std::string(Case.Method) + " " + Case.Target);
		*Seen = FSeenRequest();
		const FRawResponse Response = Exchange(SimpleRequest(Case.Method, Case.Target));
		EXPECT_EQ(Response.Status, Case.Status);
		if (Case.Status != 200)
		{
			EXPECT_EQ(Seen->Calls, 0);
			continue;
		}
		EXPECT_EQ(Response.Body, Case.Body);
		ASSERT_EQ(Seen->Calls, 1);
		EXPECT_TRUE(Seen->bOnGameThread);
		EXPECT_TRUE(Seen->Verb == Case.Verb);
		EXPECT_EQ(ToStd(Seen->RelativePath), "/");
		EXPECT_EQ(ToStd(Seen->Peer), "127.0.0.1");
		if (Case.ParamName != nullptr)
		{
			const FString* Value = Seen->PathParams.Find(ToF(Case.ParamName));
			ASSERT_NE(Value, nullptr);
			EXPECT_EQ(ToStd(*Value), Case.ParamValue);
		}
	}

	// A HEAD request is never routed, and its answer carries no body (or the client would read it as the next one).
	const FRawResponse Head = Exchange("HEAD /d/tk-1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", true);
	EXPECT_EQ(Head.Status, 404);
}

TEST_F(HttpServerTest, RequestsCarryHeadersQueryAndExactBodyBytes)
{
	const std::shared_ptr<FSeenRequest> Seen = std::make_shared<FSeenRequest>();
	const FHttpRouteHandle Route = Router->BindRoute(FHttpPath(TEXT("/api/plugin/feedback")),
		EHttpServerRequestVerbs::VERB_POST, RecordingHandler(Seen, TEXT("ok")));
	const std::string Body("a\0b\r\n\xE4\xB8\xAD", 8);
	const std::string Raw = "POST /api/plugin/feedback?engine=5.3&name=a%2Bb+c&engine=5.4&flag&=x&%E4%B8%AD=%E6%96%87 HTTP/1.1\r\n"
		"Host: 127.0.0.1\r\n"
		"X-Brindle-Device: dev-1\r\n"
		"X-Multi: first\r\n"
		"x-multi: second\r\n"
		"Authorization:   Bearer at-3  \r\n"
		"Connection: close\r\n"
		"Content-Length: 8\r\n\r\n" + Body;
	const FRawResponse Response = Exchange(Raw);
	EXPECT_EQ(Response.Status, 200);
	ASSERT_EQ(Seen->Calls, 1);

	EXPECT_EQ(Seen->Body.Num(), 8);
	EXPECT_EQ(std::string(reinterpret_cast<const char*>(Seen->Body.GetData()), Seen->Body.Num()), Body);

	const TArray<FString>* Device = Seen->Headers.Find(TEXT("x-brindle-device"));
	ASSERT_NE(Device, nullptr);
	ASSERT_EQ(Device->Num(), 1);
	EXPECT_EQ(ToStd((*Device)[0]), "dev-1");
	const TArray<FString>* Multi = Seen->Headers.Find(TEXT("X-MULTI"));
	ASSERT_NE(Multi, nullptr);
	ASSERT_EQ(Multi->Num(), 2);
	EXPECT_EQ(ToStd((*Multi)[0]), "first");
	EXPECT_EQ(ToStd((*Multi)[1]), "second");
	const TArray<FString>* Authorization = Seen->Headers.Find(TEXT("Authorization"));
	ASSERT_NE(Authorization, nullptr);
	EXPECT_EQ(ToStd((*Authorization)[0]), "Bearer at-3");

	struct FQueryCase
	{
		const char* Name;
		const char* Value;
	};
	const FQueryCase Queries[] =
	{
		{ "engine", "5.4" },
		{ "name", "a+b c" },
		{ "flag", "" },
		{ "", "x" },
		{ "\xE4\xB8\xAD", "\xE6\x96\x87" },
	};
	for (const FQueryCase& Query : Queries)
	{
		const FString* Value = Seen->QueryParams.Find(ToF(Query.Name));
		ASSERT_NE(Value, nullptr) << Query.Name;
		EXPECT_EQ(ToStd(*Value), Query.Value) << Query.Name;
	}
	EXPECT_EQ(Seen->QueryParams.Num(), 5);
}

TEST_F(HttpServerTest, ResponsesGoOutAsTheHandlerMadeThem)
{
	const FHttpRouteHandle Route = Router->BindRoute(FHttpPath(TEXT("/r/:case")), EHttpServerRequestVerbs::VERB_GET,
		FHttpRequestHandler::CreateLambda([](const FHttpServerRequest& Request, const FHttpResultCallback& OnComplete)
		{
			const FString Case = Request.PathParams.FindRef(TEXT("case"));
			TUniquePtr<FHttpServerResponse> Response;
			if (Case == TEXT("created"))
			{
				Response = FHttpServerResponse::Create(TEXT("{\"a\":\"\u4e2d\"}"), TEXT("application/json"));
				Response->Code = EHttpServerResponseCodes::Created;
			}
			else if (Case == TEXT("range"))
			{
				TArray<uint8> Bytes;
				Bytes.Add(0);
				Bytes.Add(255);
				Response = FHttpServerResponse::Create(MoveTemp(Bytes), TEXT("application/octet-stream"));
				Response->Code = static_cast<EHttpServerResponseCodes>(206);
				Response->Headers.Add(TEXT("Content-Range"), { TEXT("bytes 5-6/100") });
				Response->Headers.Add(TEXT("ETag"), { TEXT("\"blob-1\"") });
			}
			else if (Case == TEXT("unsatisfiable"))
			{
				Response = FHttpServerResponse::Create(TEXT("{}"), TEXT("application/json"));
				Response->Code = static_cast<EHttpServerResponseCodes>(416);
			}
			else if (Case == TEXT("nocontent"))
			{
				Response = FHttpServerResponse::Ok();
			}
			else if (Case == TEXT("gone"))
			{
				Response = FHttpServerResponse::Error(EHttpServerResponseCodes::Gone, TEXT("gone"), TEXT("no \"more\""));
			}
			else if (Case == TEXT("headers"))
			{
				Response = FHttpServerResponse::Create(TEXT("x"), TEXT("text/plain"));
				Response->Headers.Add(TEXT("X-Twice"), { TEXT("one"), TEXT("two") });
				Response->Headers.Add(TEXT("X-Split"), { TEXT("a\r\nX-Injected: 1") });
				Response->Headers.Add(TEXT("Content-Length"), { TEXT("999") });
			}
			OnComplete(MoveTemp(Response));
			return true;
		}));
	ASSERT_TRUE(Route.IsValid());

	const FRawResponse Created = Exchange(SimpleRequest("GET", "/r/created"));
	EXPECT_EQ(Created.StatusLine, "HTTP/1.1 201 Created");
	EXPECT_EQ(Created.Header("Content-Type"), "application/json");
	EXPECT_EQ(Created.Body, "{\"a\":\"\xE4\xB8\xAD\"}");
	EXPECT_EQ(Created.Header("Content-Length"), "11");

	const FRawResponse Range = Exchange(SimpleRequest("GET", "/r/range"));
	EXPECT_EQ(Range.Status, 206);
	EXPECT_EQ(Range.Header("Content-Range"), "bytes 5-6/100");
	EXPECT_EQ(Range.Header("ETag"), "\"blob-1\"");
	EXPECT_EQ(Range.Body, std::string("\0\xFF", 2));

	const FRawResponse Unsatisfiable = Exchange(SimpleRequest("GET", "/r/unsatisfiable"));
	EXPECT_EQ(Unsatisfiable.Status, 416);
	EXPECT_EQ(Unsatisfiable.Body, "{}");

	const FRawResponse NoContent = Exchange(SimpleRequest("GET", "/r/nocontent"));
	EXPECT_EQ(NoContent.Status, 204);
	EXPECT_FALSE(NoContent.HasHeader("Content-Length"));

	const FRawResponse Gone = Exchange(SimpleRequest("GET", "/r/gone"));
	EXPECT_EQ(Gone.Status, 410);
	EXPECT_EQ(Gone.Header("Content-Type"), "application/json");
	EXPECT_EQ(Gone.Body, "{\"errorCode\":\"gone\",\"errorMessage\":\"no \\\"more\\\"\"}");

	const FRawResponse Headers = Exchange(SimpleRequest("GET", "/r/headers"));
	EXPECT_EQ(Headers.Status, 200);
	EXPECT_EQ(Headers.Body, "x");
	EXPECT_EQ(Headers.Header("Content-Length"), "1");
	EXPECT_FALSE(Headers.HasHeader("X-Injected"));
	EXPECT_FALSE(Headers.HasHeader("X-Split"));
	int Twice = 0;
	for (const std::pair<std::string, std::string>& Header : Headers.Headers)
	{
		Twice += Header.first == "X-Twice" ? 1 : 0;
	}
	EXPECT_EQ(Twice, 2);
}

TEST_F(HttpServerTest, AnswerMayComeLaterAndOnlyOnce)
{
	TArray<FHttpResultCallback> Pending;
	int32 Calls = 0;
	const FHttpRouteHandle Route = Router->BindRoute(FHttpPath(TEXT("/later")), EHttpServerRequestVerbs::VERB_GET,
		FHttpRequestHandler::CreateLambda([&Pending, &Calls](const FHttpServerRequest&, const FHttpResultCallback& OnComplete)
		{
			++Calls;
			if (Calls == 1)
			{
				Pending.Add(OnComplete);
				return true;
			}
			OnComplete(FHttpServerResponse::Create(TEXT("second"), TEXT("text/plain")));
			return true;
		}));
	ASSERT_TRUE(Route.IsValid());

	// One keep-alive connection: the first answer is given late, and twice; the second request must get its own.
	const uint32 TargetPort = Port;
	std::future<std::vector<FRawResponse>> Client = std::async(std::launch::async, [TargetPort]()
	{
		std::vector<FRawResponse> Responses;
		const int Descriptor = OpenClient(TargetPort);
		std::string Carry;
		const std::string Request = "GET /later HTTP/1.1\r\nHost: x\r\n\r\n";
		for (int Index = 0; Index < 2 && Descriptor >= 0; ++Index)
		{
			FRawResponse Response;
			if (!SendAll(Descriptor, Request) || !ReadResponse(Descriptor, Carry, Response))
			{
				break;
			}
			Responses.push_back(Response);
		}
		if (Descriptor >= 0)
		{
			close(Descriptor);
		}
		return Responses;
	});

	ASSERT_TRUE(PumpUntil([&Pending]() { return Pending.Num() == 1; }));
	for (int Frame = 0; Frame < 20; ++Frame)
	{
		PumpOnce();
	}
	EXPECT_NE(Client.wait_for(std::chrono::seconds(0)), std::future_status::ready);
	Pending[0](FHttpServerResponse::Create(TEXT("first"), TEXT("text/plain")));
	Pending[0](FHttpServerResponse::Create(TEXT("duplicate"), TEXT("text/plain")));

	const std::vector<FRawResponse> Responses = Await(Client);
	ASSERT_EQ(Responses.size(), 2u);
	EXPECT_EQ(Responses[0].Body, "first");
	EXPECT_EQ(Responses[1].Body, "second");
	EXPECT_EQ(Calls, 2);
}

TEST_F(HttpServerTest, LateAnswersAfterTheClientOrTheServerLeftAreHarmless)
{
	TArray<FHttpResultCallback> Pending;
	const FHttpRouteHandle Route = Router->BindRoute(FHttpPath(TEXT("/hold")), EHttpServerRequestVerbs::VERB_GET,
		FHttpRequestHandler::CreateLambda([&Pending](const FHttpServerRequest&, const FHttpResultCallback& OnComplete)
		{
			Pending.Add(OnComplete);
			return true;
		}));
	const uint32 TargetPort = Port;
	std::future<void> Leaver = std::async(std::launch::async, [TargetPort]()
	{
		const int Descriptor = OpenClient(TargetPort);
		SendAll(Descriptor, "GET /hold HTTP/1.1\r\nHost: x\r\n\r\n");
		close(Descriptor);
	});
	Await(Leaver);
	ASSERT_TRUE(PumpUntil([&Pending]() { return Pending.Num() == 1; }));
	for (int Frame = 0; Frame < 5; ++Frame)
	{
		PumpOnce();
	}
	Pending[0](FHttpServerResponse::Create(TEXT("nobody listens"), TEXT("text/plain")));

	std::future<void> Waiter = std::async(std::launch::async, [TargetPort]()
	{
		const int Descriptor = OpenClient(TargetPort);
		SendAll(Descriptor, "GET /hold HTTP/1.1\r\nHost: x\r\n\r\n");
		std::string Carry;
		ReadMore(Descriptor, Carry);
		close(Descriptor);
	});
	ASSERT_TRUE(PumpUntil([&Pending]() { return Pending.Num() == 2; }));
	// Stopping closes the waiting connection; the answer that comes afterwards goes nowhere.
	Module->StopAllListeners();
	Await(Waiter);
	Pending[1](FHttpServerResponse::Create(TEXT("too late"), TEXT("text/plain")));
	Module->StartAllListeners();

	const FHttpRouteHandle Alive = Router->BindRoute(FHttpPath(TEXT("/alive")), EHttpServerRequestVerbs::VERB_GET,
		TextHandler(TEXT("yes")));
	EXPECT_EQ(Exchange(SimpleRequest("GET", "/alive")).Body, "yes");
}

TEST_F(HttpServerTest, RequestsNobodyAnswersGet404Or500)
{
	const FHttpRouteHandle Declines = Router->BindRoute(FHttpPath(TEXT("/declines")), EHttpServerRequestVerbs::VERB_GET,
		FHttpRequestHandler::CreateLambda([](const FHttpServerRequest&, const FHttpResultCallback&)
		{
			return false;
		}));
	const FHttpRouteHandle Drops = Router->BindRoute(FHttpPath(TEXT("/drops")), EHttpServerRequestVerbs::VERB_GET,
		FHttpRequestHandler::CreateLambda([](const FHttpServerRequest&, const FHttpResultCallback&)
		{
			return true;
		}));
	EXPECT_EQ(Exchange(SimpleRequest("GET", "/declines")).Status, 404);
	EXPECT_EQ(Exchange(SimpleRequest("GET", "/drops")).Status, 500);
}

TEST_F(HttpServerTest, RoutesLiveWhileTheirHandlesDo)
{
	FHttpRouteHandle First = Router->BindRoute(FHttpPath(TEXT("/x/:id")), EHttpServerRequestVerbs::VERB_GET, TextHandler(TEXT("one")));
	ASSERT_TRUE(First.IsValid());
	EXPECT_EQ(Exchange(SimpleRequest("GET", "/x/1")).Body, "one");

	EXPECT_FALSE(Router->BindRoute(FHttpPath(TEXT("/x/:id")), EHttpServerRequestVerbs::VERB_GET, TextHandler(TEXT("dup"))).IsValid());
	EXPECT_FALSE(Router->BindRoute(FHttpPath(TEXT("/x/:other/")), EHttpServerRequestVerbs::VERB_GET | EHttpServerRequestVerbs::VERB_PUT,
		TextHandler(TEXT("dup"))).IsValid());
	EXPECT_FALSE(Router->BindRoute(FHttpPath(TEXT("no-slash")), EHttpServerRequestVerbs::VERB_GET, TextHandler(TEXT("bad"))).IsValid());
	EXPECT_FALSE(Router->BindRoute(FHttpPath(TEXT("/unbound")), EHttpServerRequestVerbs::VERB_GET, FHttpRequestHandler()).IsValid());

	const FHttpRouteHandle Post = Router->BindRoute(FHttpPath(TEXT("/x/:id")), EHttpServerRequestVerbs::VERB_POST, TextHandler(TEXT("post")));
	const FHttpRouteHandle Latest = Router->BindRoute(FHttpPath(TEXT("/x/latest")), EHttpServerRequestVerbs::VERB_GET, TextHandler(TEXT("latest")));
	ASSERT_TRUE(Post.IsValid() && Latest.IsValid());
	EXPECT_EQ(Exchange(SimpleRequest("POST", "/x/1")).Body, "post");
	EXPECT_EQ(Exchange(SimpleRequest("GET", "/x/latest")).Body, "latest");

	Router->UnbindRoute(First);
	EXPECT_EQ(Exchange(SimpleRequest("GET", "/x/1")).Status, 404);
	EXPECT_EQ(Exchange(SimpleRequest("POST", "/x/1")).Body, "post");

	FHttpRouteHandle Again = Router->BindRoute(FHttpPath(TEXT("/x/:id")), EHttpServerRequestVerbs::VERB_GET, TextHandler(TEXT("again")));
	ASSERT_TRUE(Again.IsValid());
	EXPECT_EQ(Exchange(SimpleRequest("GET", "/x/2")).Body, "again");

	// Releasing the last handle unbinds as well, and frees the path for a new route.
	FHttpRouteHandle Copy = Again;
	Again.Reset();
	EXPECT_EQ(Exchange(SimpleRequest("GET", "/x/3")).Body, "again");
	Copy.Reset();
	EXPECT_EQ(Exchange(SimpleRequest("GET", "/x/3")).Status, 404);
	EXPECT_TRUE(Router->BindRoute(FHttpPath(TEXT("/x/:id")), EHttpServerRequestVerbs::VERB_GET, TextHandler(TEXT("new"))).IsValid());
}

TEST_F(HttpServerTest, ListenersArePerPortOnLoopbackOnly)
{
	EXPECT_EQ(Module->GetHttpRouter(Port, true).Get(), Router.Get());

	// A port another socket listens on cannot be had when failure is asked for.
	const int Taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_in Address = {};
	Address.sin_family = AF_INET;
	Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	ASSERT_EQ(bind(Taken, reinterpret_cast<const sockaddr*>(&Address), sizeof(Address)), 0);
	ASSERT_EQ(listen(Taken, 1), 0);
	socklen_t Length = sizeof(Address);
	getsockname(Taken, reinterpret_cast<sockaddr*>(&Address), &Length);
	const uint32 TakenPort = ntohs(Address.sin_port);
	EXPECT_FALSE(Module->GetHttpRouter(TakenPort, true).IsValid());
	close(Taken);

	// The listening socket is bound to 127.0.0.1, never to all interfaces.
	EXPECT_EQ(ListeningAddressOf(Port), "127.0.0.1");

	// Stopping closes the port; starting again serves the same routes.
	const FHttpRouteHandle Route = Router->BindRoute(FHttpPath(TEXT("/ping")), EHttpServerRequestVerbs::VERB_GET, TextHandler(TEXT("pong")));
	Module->StopAllListeners();
	EXPECT_TRUE(Module->HasPendingListeners());
	const int Refused = OpenClient(Port);
	EXPECT_LT(Refused, 0);
	if (Refused >= 0)
	{
		close(Refused);
	}
	Module->StartAllListeners();
	EXPECT_FALSE(Module->HasPendingListeners());
	EXPECT_EQ(Exchange(SimpleRequest("GET", "/ping")).Body, "pong");
}

TEST_F(HttpServerTest, KeepAliveServesPipelinedRequestsInOrder)
{
	const FHttpRouteHandle Route = Router->BindRoute(FHttpPath(TEXT("/n/:n")), EHttpServerRequestVerbs::VERB_GET,
		FHttpRequestHandler::CreateLambda([](const FHttpServerRequest& Request, const FHttpResultCallback& OnComplete)
		{
			OnComplete(FHttpServerResponse::Create(Request.PathParams.FindRef(TEXT("n")), TEXT("text/plain")));
			return true;
		}));
	const uint32 TargetPort = Port;
	std::future<std::pair<std::vector<std::string>, bool>> Client = std::async(std::launch::async, [TargetPort]()
	{
		std::vector<std::string> Bodies;
		const int Descriptor = OpenClient(TargetPort);
		const std::string Pipelined = "GET /n/1 HTTP/1.1\r\nHost: x\r\n\r\n"
			"\r\nGET /n/2 HTTP/1.1\r\nHost: x\r\n\r\n"
			"GET /n/3 HTTP/1.0\r\n\r\n";
		SendAll(Descriptor, Pipelined);
		std::string Carry;
		FRawResponse Response;
		while (Bodies.size() < 3 && ReadResponse(Descriptor, Carry, Response))
		{
			Bodies.push_back(Response.Body);
		}
		// An HTTP/1.0 request without keep-alive ends the connection.
		const bool bClosed = ClosesWithoutMore(Descriptor, Carry);
		close(Descriptor);
		return std::make_pair(Bodies, bClosed);
	});
	const std::pair<std::vector<std::string>, bool> Result = Await(Client);
	EXPECT_EQ(Result.first, (std::vector<std::string>{ "1", "2", "3" }));
	EXPECT_TRUE(Result.second);
}

TEST_F(HttpServerTest, BodiesArriveWithExpectContinueAndChunkedFraming)
{
	const FHttpRouteHandle Route = Router->BindRoute(FHttpPath(TEXT("/echo")), EHttpServerRequestVerbs::VERB_POST, EchoBodyHandler());
	const uint32 TargetPort = Port;
	std::future<std::vector<FRawResponse>> Client = std::async(std::launch::async, [TargetPort]()
	{
		std::vector<FRawResponse> Responses;
		const int Descriptor = OpenClient(TargetPort);
		std::string Carry;
		FRawResponse Response;
		// The client waits for the interim answer before it sends the body.
		SendAll(Descriptor, "POST /echo HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n");
		if (ReadResponse(Descriptor, Carry, Response))
		{
			Responses.push_back(Response);
			SendAll(Descriptor, "hello");
			if (ReadResponse(Descriptor, Carry, Response))
			{
				Responses.push_back(Response);
			}
		}
		SendAll(Descriptor, "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
			"4\r\nWiki\r\n5;name=value\r\npedia\r\nE\r\n in\r\n\r\nchunks.\r\n0\r\nX-Trailer: t\r\n\r\n");
		if (ReadResponse(Descriptor, Carry, Response))
		{
			Responses.push_back(Response);
		}
		close(Descriptor);
		return Responses;
	});
	const std::vector<FRawResponse> Responses = Await(Client);
	ASSERT_EQ(Responses.size(), 3u);
	EXPECT_EQ(Responses[0].StatusLine, "HTTP/1.1 100 Continue");
	EXPECT_EQ(Responses[1].Status, 200);
	EXPECT_EQ(Responses[1].Body, "hello");
	EXPECT_EQ(Responses[2].Status, 200);
	EXPECT_EQ(Responses[2].Body, "Wikipedia in\r\n\r\nchunks.");
}

TEST_F(HttpServerTest, MalformedRequestsAreRefusedAndClosed)
{
	const FHttpRouteHandle Route = Router->BindRoute(FHttpPath(TEXT("/x")), EHttpServerRequestVerbs::VERB_GET | EHttpServerRequestVerbs::VERB_POST,
		TextHandler(TEXT("x")));
	struct FCase
	{
		const char* Name;
		std::string Raw;
		int Status;
	};
	const FCase Cases[] =
	{
		{ "no request line", "NONSENSE\r\n\r\n", 400 },
		{ "bad length", "POST /x HTTP/1.1\r\nContent-Length: 12abc\r\n\r\n", 400 },
		{ "two lengths", "POST /x HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400 },
		{ "folded header", "GET /x HTTP/1.1\r\nX-A: 1\r\n  continued\r\n\r\n", 400 },
		{ "header without colon", "GET /x HTTP/1.1\r\nX-A 1\r\n\r\n", 400 },
		{ "space before colon", "GET /x HTTP/1.1\r\nX-A : 1\r\n\r\n", 400 },
		{ "version", "GET /x HTTP/2.0\r\n\r\n", 505 },
		{ "coding", "POST /x HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", 501 },
		{ "bad chunk size", "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400 },
		{ "chunk without CRLF", "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\naXY", 400 },
		{ "huge body", "POST /x HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n", 413 },
		{ "body one byte over the cap", "POST /x HTTP/1.1\r\nContent-Length: "
			+ std::to_string(FHttpRequestParser::MaxBodyBytes + 1) + "\r\n\r\n", 413 },
		{ "chunk one byte over the cap", "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n400001\r\n", 413 },
		{ "huge head", "GET /x HTTP/1.1\r\nX-Big: " + std::string(70 * 1024, 'a') + "\r\n\r\n", 431 },
	};
	const uint32 TargetPort = Port;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const std::string Raw = Case.Raw;
		std::future<std::pair<FRawResponse, bool>> Client = std::async(std::launch::async, [TargetPort, Raw]()
		{
			const int Descriptor = OpenClient(TargetPort);
			SendAll(Descriptor, Raw);
			std::string Carry;
			FRawResponse Response;
			ReadResponse(Descriptor, Carry, Response);
			const bool bClosed = ClosesWithoutMore(Descriptor, Carry);
			close(Descriptor);
			return std::make_pair(Response, bClosed);
		});
		const std::pair<FRawResponse, bool> Result = Await(Client);
		EXPECT_EQ(Result.first.Status, Case.Status);
		EXPECT_EQ(Result.first.Header("Connection"), "close");
		EXPECT_TRUE(Result.second);
	}
	// The listener is still fine.
	EXPECT_EQ(Exchange(SimpleRequest("GET", "/x")).Body, "x");
}

TEST_F(HttpServerTest, LargeBodiesGoBothWaysIntact)
{
	const std::string Big = PatternBytes(24 * 1024 * 1024 + 7);
	const FHttpRouteHandle Download = Router->BindRoute(FHttpPath(TEXT("/big")), EHttpServerRequestVerbs::VERB_GET,
		FHttpRequestHandler::CreateLambda([&Big](const FHttpServerRequest&, const FHttpResultCallback& OnComplete)
		{
			TArray<uint8> Bytes;
			Bytes.Append(reinterpret_cast<const uint8*>(Big.data()), static_cast<int32>(Big.size()));
			OnComplete(FHttpServerResponse::Create(MoveTemp(Bytes), TEXT("application/octet-stream")));
			return true;
		}));
	const FHttpRouteHandle Upload = Router->BindRoute(FHttpPath(TEXT("/echo")), EHttpServerRequestVerbs::VERB_POST, EchoBodyHandler());

	const FRawResponse Downloaded = Exchange(SimpleRequest("GET", "/big"));
	EXPECT_EQ(Downloaded.Status, 200);
	EXPECT_EQ(Downloaded.Body.size(), Big.size());
	EXPECT_TRUE(Downloaded.Body == Big);

	const std::string Sent = Big.substr(0, 3 * 1024 * 1024 + 1);
	const FRawResponse Echoed = Exchange(SimpleRequest("POST", "/echo", Sent));
	EXPECT_EQ(Echoed.Status, 200);
	EXPECT_TRUE(Echoed.Body == Sent);

	// A body of exactly the cap is taken whole.
	const std::string Largest = Big.substr(0, FHttpRequestParser::MaxBodyBytes);
	const FRawResponse EchoedLargest = Exchange(SimpleRequest("POST", "/echo", Largest));
	EXPECT_EQ(EchoedLargest.Status, 200);
	EXPECT_TRUE(EchoedLargest.Body == Largest);
}

TEST_F(HttpServerTest, CurlReusesConnectionsAndPostsWithExpectContinue)
{
	if (std::system("command -v curl >/dev/null 2>&1") != 0)
	{
		GTEST_SKIP() << "curl is not installed";
	}
	const FHttpRouteHandle Echo = Router->BindRoute(FHttpPath(TEXT("/echo")), EHttpServerRequestVerbs::VERB_POST, EchoBodyHandler());
	const FHttpRouteHandle Text = Router->BindRoute(FHttpPath(TEXT("/text")), EHttpServerRequestVerbs::VERB_GET, TextHandler(TEXT("hi")));

	const std::string BodyPath = ::testing::TempDir() + "velumo-http-server-body-" + std::to_string(::getpid());
	const std::string Body = PatternBytes(2 * 1024 * 1024);
	{
		std::ofstream Out(BodyPath, std::ios::binary);
		Out << Body;
	}
	const std::string Base = "http://127.0.0.1:" + std::to_string(Port);
	// Two URLs in one run share a connection: the second reports no new connect.
	const std::string Command = "curl --noproxy '*' -s -w '%{http_code} %{num_connects}\\n' -o /dev/null "
		+ Base + "/text -o /dev/null " + Base + "/text; curl --noproxy '*' -s -H 'Expect: 100-continue' --data-binary @" + BodyPath
		+ " -w '\\n%{http_code}' " + Base + "/echo";
	std::future<std::string> Run = std::async(std::launch::async, [Command]()
	{
		std::string Output;
		FILE* Pipe = popen(Command.c_str(), "r");
		if (Pipe == nullptr)
		{
			return Output;
		}
		char Buffer[65536];
		std::size_t Count = 0;
		while ((Count = fread(Buffer, 1, sizeof(Buffer), Pipe)) > 0)
		{
			Output.append(Buffer, Count);
		}
		pclose(Pipe);
		return Output;
	});
	const std::string Output = Await(Run);
	std::remove(BodyPath.c_str());
	const std::string Expected = "200 1\n200 0\n" + Body + "\n200";
	EXPECT_EQ(Output.size(), Expected.size());
	EXPECT_TRUE(Output == Expected) << Output.substr(0, 40);
}

TEST_F(HttpServerTest, ListenersBindWhenStartedWithTheConfigOfThatMoment)
{
	const FHttpRouteHandle Route = Router->BindRoute(FHttpPath(TEXT("/ping")), EHttpServerRequestVerbs::VERB_GET, TextHandler(TEXT("pong")));
	struct FCase
	{
		const char* Name;
		const TCHAR* DefaultBindAddress;
		/** "%d" stands for the listener's port. */
		std::vector<const TCHAR*> Overrides;
		/** Empty when the listener must not bind. */
		std::string BoundAddress;
	};
	const FCase Cases[] =
	{
		{ "the default address", TEXT("127.0.0.1"), {}, "127.0.0.1" },
		{ "the port's override wins", TEXT("any"), { TEXT("(Port=%d,BindAddress=127.0.0.2)") }, "127.0.0.2" },
		{ "another port's override", TEXT("127.0.0.1"), { TEXT("(Port=1,BindAddress=127.0.0.2)") }, "127.0.0.1" },
		{ "override spaced and quoted", nullptr, { TEXT("(Port=1,BindAddress=127.0.0.3)"), TEXT(" ( BindAddress = \"127.0.0.2\" , Port = %d ) ") }, "127.0.0.2" },
		{ "every interface", TEXT("any"), {}, "" },
		{ "every interface by number", TEXT("0.0.0.0"), {}, "" },
		{ "nothing configured", nullptr, {}, "" },
		{ "a host name", TEXT("localhost"), {}, "" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Module->StopAllListeners();
		const uint32 NewPort = PickFreePort();
		// What the config says while the listener is made must not matter: it binds at the start.
		SetListenerConfig(TEXT("127.0.0.4"), { FString::Printf(TEXT("(Port=%u,BindAddress=127.0.0.5)"), NewPort) });
		const TSharedPtr<IHttpRouter> NewRouter = Module->GetHttpRouter(NewPort, true);
		ASSERT_TRUE(NewRouter.IsValid());
		EXPECT_EQ(ListeningAddressOf(NewPort), "");
		EXPECT_TRUE(Module->HasPendingListeners());

		TArray<FString> Overrides;
		for (const TCHAR* Override : Case.Overrides)
		{
			Overrides.Add(FString(Override).Replace(TEXT("%d"), *FString::Printf(TEXT("%u"), NewPort)));
		}
		SetListenerConfig(Case.DefaultBindAddress, Overrides);
		Module->StartAllListeners();
		EXPECT_EQ(ListeningAddressOf(NewPort), Case.BoundAddress);
		SetListenerConfig(TEXT("127.0.0.1"), {});
	}
	Module->StopAllListeners();
	Module->StartAllListeners();
	EXPECT_FALSE(Module->HasPendingListeners());
	EXPECT_EQ(Exchange(SimpleRequest("GET", "/ping")).Body, "pong");
}

TEST_F(HttpServerTest, NewListenersBindAtOnceOnlyOnceListenersAreStarted)
{
	Module->StopAllListeners();

	// Before the start a taken port still gives a router: nothing is bound yet, so nothing has failed yet.
	uint32 TakenPort = 0;
	const int Taken = ListenOnSomePort(TakenPort);
	const TSharedPtr<IHttpRouter> Waiting = Module->GetHttpRouter(TakenPort, true);
	ASSERT_TRUE(Waiting.IsValid());
	const uint32 FreePort = PickFreePort();
	const TSharedPtr<IHttpRouter> Stopped = Module->GetHttpRouter(FreePort, true);
	ASSERT_TRUE(Stopped.IsValid());
	const int NotYet = OpenClient(FreePort);
	EXPECT_LT(NotYet, 0);
	if (NotYet >= 0)
	{
		close(NotYet);
	}

	// The start binds what it can; the taken port stays pending and binds at a later start, once free.
	Module->StartAllListeners();
	EXPECT_EQ(ListeningAddressOf(FreePort), "127.0.0.1");
	EXPECT_TRUE(Module->HasPendingListeners());
	close(Taken);
	Module->StartAllListeners();
	EXPECT_EQ(ListeningAddressOf(TakenPort), "127.0.0.1");
	EXPECT_FALSE(Module->HasPendingListeners());

	// Once started, a new listener binds inside the call: a taken port is known at once.
	uint32 OtherTakenPort = 0;
	const int OtherTaken = ListenOnSomePort(OtherTakenPort);
	EXPECT_FALSE(Module->GetHttpRouter(OtherTakenPort, true).IsValid());
	EXPECT_TRUE(Module->GetHttpRouter(OtherTakenPort, false).IsValid());
	EXPECT_TRUE(Module->HasPendingListeners());
	close(OtherTaken);
	const uint32 LatePort = PickFreePort();
	const TSharedPtr<IHttpRouter> Late = Module->GetHttpRouter(LatePort, true);
	ASSERT_TRUE(Late.IsValid());
	const FHttpRouteHandle Route = Late->BindRoute(FHttpPath(TEXT("/late")), EHttpServerRequestVerbs::VERB_GET, TextHandler(TEXT("served")));
	// Exchange talks to the fixture's port.
	Port = LatePort;
	EXPECT_EQ(Exchange(SimpleRequest("GET", "/late")).Body, "served");
}

TEST_F(HttpServerTest, SlowClientsAreCutOffAtTheirDeadline)
{
	UE::Host::FHttpServerDeadlines Short;
	Short.HeadSeconds = 0.3;
	Short.RequestSeconds = 0.6;
	Short.IdleSeconds = 0.3;
	RestartWithDeadlines(Short);
	const FHttpRouteHandle Route = Router->BindRoute(FHttpPath(TEXT("/x")), EHttpServerRequestVerbs::VERB_GET | EHttpServerRequestVerbs::VERB_POST,
		TextHandler(TEXT("x")));
	struct FCase
	{
		const char* Name;
		std::string Start;
		/** Sent again and again, more often than any deadline, until the server answers or closes. */
		std::string Trickle;
		int Status;
	};
	struct FSlowClientResult
	{
		/** The server answered or closed while the client still had bytes to send. */
		bool bCutOffWhileSending = false;
		FRawResponse Response;
		bool bClosed = false;
	};
	const FCase Cases[] =
	{
		{ "head a byte at a time", "GET /x HTTP/1.1\r\nHost: x\r\nX-Slow: ", "a", 408 },
		{ "blank lines before a request", "", "\r\n", 408 },
		{ "body a byte at a time", "POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n", "a", 408 },
		{ "nothing at all", "", "", 0 },
	};
	const uint32 TargetPort = Port;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FCase Copy = Case;
		std::future<FSlowClientResult> Client = std::async(std::launch::async, [TargetPort, Copy]()
		{
			FSlowClientResult Result;
			const int Descriptor = OpenClient(TargetPort);
			SendAll(Descriptor, Copy.Start);
			// Bounded only so that a server without deadlines fails the test instead of hanging it.
			const FClock::time_point GiveUp = FClock::now() + std::chrono::seconds(10);
			pollfd Polled = { Descriptor, POLLIN, 0 };
			while (!Result.bCutOffWhileSending && FClock::now() < GiveUp)
			{
				Result.bCutOffWhileSending = poll(&Polled, 1, 50) > 0;
				if (!Result.bCutOffWhileSending && !Copy.Trickle.empty() && !SendAll(Descriptor, Copy.Trickle))
				{
					break;
				}
			}
			std::string Carry;
			ReadResponse(Descriptor, Carry, Result.Response);
			Result.bClosed = ClosesWithoutMore(Descriptor, Carry);
			close(Descriptor);
			return Result;
		});
		const FSlowClientResult Result = Await(Client);
		EXPECT_TRUE(Result.bCutOffWhileSending);
		EXPECT_EQ(Result.Response.Status, Case.Status);
		EXPECT_TRUE(Result.bClosed);
	}
	EXPECT_EQ(Exchange(SimpleRequest("GET", "/x")).Body, "x");
}

TEST_F(HttpServerTest, ConnectionsBeyondTheLimitAreRefusedAtOnce)
{
	const FHttpRouteHandle Route = Router->BindRoute(FHttpPath(TEXT("/x")), EHttpServerRequestVerbs::VERB_GET, TextHandler(TEXT("x")));
	const uint32 TargetPort = Port;
	std::vector<int> Held;
	for (std::size_t Index = 0; Index < FHttpConnectionLoop::MaxConnections; ++Index)
	{
		Held.push_back(OpenClient(TargetPort));
		ASSERT_GE(Held.back(), 0);
	}
	// The held connections were accepted first: the next one finds the server full.
	std::future<std::pair<FRawResponse, bool>> Extra = std::async(std::launch::async, [TargetPort]()
	{
		const int Descriptor = OpenClient(TargetPort);
		std::string Carry;
		FRawResponse Response;
		ReadResponse(Descriptor, Carry, Response);
		const bool bClosed = ClosesWithoutMore(Descriptor, Carry);
		close(Descriptor);
		return std::make_pair(Response, bClosed);
	});
	const std::pair<FRawResponse, bool> Refused = Await(Extra);
	EXPECT_EQ(Refused.first.Status, 503);
	EXPECT_TRUE(Refused.second);

	// A connection that goes frees its place for the next one.
	close(Held.back());
	Held.pop_back();
	EXPECT_EQ(Exchange(SimpleRequest("GET", "/x")).Body, "x");
	for (const int Descriptor : Held)
	{
		close(Descriptor);
	}
}

TEST_F(HttpServerTest, BlankLinesSplitAcrossReadsParseAsWhole)
{
	const FHttpRouteHandle Route = Router->BindRoute(FHttpPath(TEXT("/x")), EHttpServerRequestVerbs::VERB_GET, TextHandler(TEXT("x")));
	const std::string Line = "GET /x HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
	struct FCase
	{
		const char* Name;
		std::vector<std::string> Pieces;
	};
	const FCase Cases[] =
	{
		{ "whole", { "\r\n\r\n" + Line + "\r\n" } },
		{ "end of head between CR and LF", { Line + "\r", "\n" } },
		{ "end of head between its two lines", { Line, "\r\n" } },
		{ "end of head after the first CR", { Line.substr(0, Line.size() - 1), "\n\r\n" } },
		{ "leading blank line between CR and LF", { "\r", "\n\r\n" + Line + "\r\n" } },
		{ "leading blank lines in pieces", { "\r", "\n", "\r", "\n" + Line, "\r", "\n" } },
	};
	const uint32 TargetPort = Port;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const std::vector<std::string> Pieces = Case.Pieces;
		std::future<FRawResponse> Client = std::async(std::launch::async, [TargetPort, Pieces]()
		{
			const int Descriptor = OpenClient(TargetPort);
			for (const std::string& Piece : Pieces)
			{
				SendAll(Descriptor, Piece);
				// Lets the server read each piece on its own.
				std::this_thread::sleep_for(std::chrono::milliseconds(30));
			}
			std::string Carry;
			FRawResponse Response;
			ReadResponse(Descriptor, Carry, Response);
			close(Descriptor);
			return Response;
		});
		const FRawResponse Response = Await(Client);
		EXPECT_EQ(Response.Status, 200);
		EXPECT_EQ(Response.Body, "x");
	}
}
