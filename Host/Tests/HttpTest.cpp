// The HTTP client module as the plugin relies on it, against a loopback server in the test: completions on the
// game thread and never inside the call that started or cancelled the request, HTTP error statuses as connected
// answers, failures (time-out, refused connection, cancel) without a response, receive streams that see no byte
// after the completion, guarded redirects, proxy bypass for loopback, and the module's URL encoding.

#include "GenericPlatform/GenericPlatformHttp.h"
#include "HttpModule.h"
#include "Interfaces/IHttpRequest.h"
#include "Interfaces/IHttpResponse.h"
#include "PlatformHttp.h"

#include "Containers/StringConv.h"
#include "CoreGlobals.h"
#include "HostSupport/HostGameThread.h"
#include "Serialization/Archive.h"

#include <gtest/gtest.h>

THIRD_PARTY_INCLUDES_START
#include <httplib.h>
THIRD_PARTY_INCLUDES_END

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
	using namespace std::chrono_literals;

	std::string ToStd(const FString& Text)
	{
		const FTCHARToUTF8 Converter(*Text, Text.Len());
		return std::string(Converter.Get(), static_cast<size_t>(Converter.Length()));
	}

	FString ToF(const std::string& Text)
	{
		const FUTF8ToTCHAR Converter(Text.data(), static_cast<int32>(Text.size()));
		return FString(Converter.Length(), Converter.Get());
	}

	/** Runs game-thread work until Done says so; false when a generous limit passed first. */
	bool PumpUntil(const std::function<bool()>& Done, std::chrono::seconds Limit = 20s)
	{
		const auto Deadline = std::chrono::steady_clock::now() + Limit;
		while (!Done())
		{
			if (std::chrono::steady_clock::now() > Deadline)
			{
				return false;
			}
			UE::Host::RunGameThreadTasks();
			if (!Done())
			{
				UE::Host::WaitForGameThreadWork(0.05);
			}
		}
		return true;
	}

	/** Runs game-thread work for a few rounds, for checks that nothing more arrives. */
	void PumpRounds(int32 Rounds)
	{
		for (int32 Round = 0; Round < Rounds; ++Round)
		{
			UE::Host::RunGameThreadTasks();
			UE::Host::WaitForGameThreadWork(0.02);
		}
	}

	/** What the completion delegate saw. */
	struct FOutcome
	{
		int32 Calls = 0;
		bool bConnected = false;
		bool bOnGameThread = false;
		bool bInsideCaller = false;
		FHttpResponsePtr Response;
		EHttpRequestStatus::Type StatusInCallback = EHttpRequestStatus::NotStarted;
	};

	/** Set while a test is inside ProcessRequest or CancelRequest, so a completion can tell it came too early. */
	bool GInsideCaller = false;

	std::shared_ptr<FOutcome> BindOutcome(const FHttpRequestRef& Request)
	{
		std::shared_ptr<FOutcome> Outcome = std::make_shared<FOutcome>();
		Request->OnProcessRequestComplete().BindLambda([Outcome](FHttpRequestPtr Finished, FHttpResponsePtr Response, bool bConnected)
		{
			++Outcome->Calls;
			Outcome->bConnected = bConnected;
			Outcome->bOnGameThread = IsInGameThread();
			Outcome->bInsideCaller = GInsideCaller;
			Outcome->Response = Response;
			Outcome->StatusInCallback = Finished.IsValid() ? Finished->GetStatus() : EHttpRequestStatus::NotStarted;
		});
		return Outcome;
	}

	bool Start(const FHttpRequestRef& Request)
	{
		GInsideCaller = true;
		const bool bStarted = Request->ProcessRequest();
		GInsideCaller = false;
		return bStarted;
	}

	/** A receive stream that notes every byte, bytes that come after the completion, and overlapping calls. */
	class FRecordingArchive : public FArchive
	{
	public:
		FRecordingArchive()
		{
			SetIsSaving(true);
		}

		virtual void Serialize(void* Data, int64 Length) override
		{
			if (++Inside > 1)
			{
				bOverlapped = true;
			}
			Received.append(static_cast<const char*>(Data), static_cast<size_t>(Length));
			Bytes += Length;
			if (bCompleted)
			{
				BytesAfterCompletion += Length;
			}
			--Inside;
		}

		std::string Received;
		std::atomic<int64> Bytes{ 0 };
		std::atomic<int64> BytesAfterCompletion{ 0 };
		std::atomic<bool> bCompleted{ false };
		std::atomic<bool> bOverlapped{ false };
		std::atomic<int32> Inside{ 0 };
	};

	/** The loopback server: echoes what it was sent, answers slowly or streams on request. */
	class FTestServer
	{
	public:
		struct FSeen
		{
			std::string Method;
			std::string Body;
			std::string First;
			std::string Second;
			bool bHadAuthorization = false;
			int32 Count = 0;
		};

		FTestServer()
		{
			const auto Echo = [this](const httplib::Request& Request, httplib::Response& Response)
			{
				{
					std::lock_guard<std::mutex> Lock(Mutex);
					Seen.Method = Request.method;
					Seen.Body = Request.body;
					Seen.First = Request.get_header_value("X-First");
					Seen.Second = Request.get_header_value("X-Second");
					Seen.bHadAuthorization = Request.has_header("Authorization");
					++Seen.Count;
				}
				Response.set_header("X-Reply", "yes");
				Response.set_header("X-Method", Request.method);
				Response.set_content("echo:" + Request.body, "text/plain; charset=utf-8");
			};
			Server.Get("/echo", Echo);
			Server.Post("/echo", Echo);
			Server.Put("/echo", Echo);
			Server.Delete("/echo", Echo);
			Server.Get("/missing", [](const httplib::Request&, httplib::Response& Response)
			{
				Response.status = 404;
				Response.set_content("{\"error\":\"not_found\"}", "application/json");
			});
			Server.Get("/slow", [this](const httplib::Request&, httplib::Response& Response)
			{
				std::unique_lock<std::mutex> Lock(Mutex);
				Released.wait_for(Lock, 10s, [this]() { return bReleased; });
				Response.set_content("late", "text/plain");
			});
			Server.Get("/stream", [this](const httplib::Request&, httplib::Response& Response)
			{
				Response.set_chunked_content_provider("application/octet-stream", [this](size_t Offset, httplib::DataSink& Sink)
				{
					const std::string Chunk(4096, 'x');
					if (!Sink.write(Chunk.data(), Chunk.size()))
					{
						return false;
					}
					std::unique_lock<std::mutex> Lock(Mutex);
					Released.wait_for(Lock, 20ms, [this]() { return bReleased; });
					if (bReleased || Offset > 4096 * 500)
					{
						Sink.done();
					}
					return true;
				});
			});
			// Announces 1000 bytes, sends 500 and drops the connection: an answer cut off midway.
			Server.Get("/cut", [](const httplib::Request&, httplib::Response& Response)
			{
				Response.set_content_provider(1000, "application/octet-stream", [](size_t Offset, size_t, httplib::DataSink& Sink)
				{
					if (Offset > 0)
					{
						return false;
					}
					const std::string Half(500, 'x');
					Sink.write(Half.data(), Half.size());
					return true;
				});
			});
			Server.Get("/redirect", [](const httplib::Request&, httplib::Response& Response)
			{
				Response.set_redirect("/echo", 302);
				Response.set_content("moved", "text/plain");
			});
			Server.Get("/redirect-away", [](const httplib::Request&, httplib::Response& Response)
			{
				Response.set_redirect("http://192.0.2.1/echo", 302);
			});
			Server.Get("/redirect-host", [this](const httplib::Request&, httplib::Response& Response)
			{
				Response.set_redirect("http://localhost:" + std::to_string(Port) + "/echo", 302);
			});
			// Connections close after each answer, so that stopping the server never waits out an idle keep-alive.
			Server.set_keep_alive_max_count(1);
			Port = Server.bind_to_any_port("127.0.0.1");
			Thread = std::thread([this]() { Server.listen_after_bind(); });
		}

		~FTestServer()
		{
			Release();
			Server.stop();
			Thread.join();
		}

		FString Url(const std::string& Path) const
		{
			return ToF("http://127.0.0.1:" + std::to_string(Port) + Path);
		}

		/** Lets slow answers and streams finish. */
		void Release()
		{
			{
				std::lock_guard<std::mutex> Lock(Mutex);
				bReleased = true;
			}
			Released.notify_all();
		}

		FSeen GetSeen()
		{
			std::lock_guard<std::mutex> Lock(Mutex);
			return Seen;
		}

	private:
		httplib::Server Server;
		std::thread Thread;
		int Port = 0;
		std::mutex Mutex;
		std::condition_variable Released;
		bool bReleased = false;
		FSeen Seen;
	};

	/** A loopback port that nothing listens on. */
	int32 ClosedPort()
	{
		const int Socket = socket(AF_INET, SOCK_STREAM, 0);
		sockaddr_in Address{};
		Address.sin_family = AF_INET;
		Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		bind(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address));
		socklen_t Length = sizeof(Address);
		getsockname(Socket, reinterpret_cast<sockaddr*>(&Address), &Length);
		close(Socket);
		return ntohs(Address.sin_port);
	}

	class HttpClient : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			UE::Host::SetGameThread();
		}

		FHttpRequestRef MakeRequest(const FString& Verb, const FString& Url)
		{
			FHttpRequestRef Request = FHttpModule::Get().CreateRequest();
			Request->SetVerb(Verb);
			Request->SetURL(Url);
			return Request;
		}

		FTestServer Server;
	};
}

TEST_F(HttpClient, CompletesOnGameThreadWithHeadersAndBody)
{
	std::shared_ptr<FOutcome> Outcome;
	{
		FHttpRequestRef Request = MakeRequest(TEXT("POST"), Server.Url("/echo"));
		Request->SetHeader(TEXT("X-First"), TEXT("one"));
		Request->SetHeader(TEXT("X-Second"), TEXT("two"));
		Request->SetHeader(TEXT("x-first"), TEXT("replaced"));
		Request->SetContentAsString(ToF("héllo ✓"));
		Request->SetTimeout(30.0f);
		Outcome = BindOutcome(Request);
		EXPECT_TRUE(Start(Request));
		EXPECT_EQ(Request->GetStatus(), EHttpRequestStatus::Processing);
		// Every reference of ours goes here: the module keeps the request alive until it completes.
	}
	ASSERT_TRUE(PumpUntil([&]() { return Outcome->Calls > 0; }));
	PumpRounds(5);

	EXPECT_EQ(Outcome->Calls, 1);
	EXPECT_TRUE(Outcome->bOnGameThread);
	EXPECT_FALSE(Outcome->bInsideCaller);
	EXPECT_TRUE(Outcome->bConnected);
	EXPECT_EQ(Outcome->StatusInCallback, EHttpRequestStatus::Succeeded);
	ASSERT_TRUE(Outcome->Response.IsValid());
	EXPECT_EQ(Outcome->Response->GetResponseCode(), 200);
	EXPECT_EQ(ToStd(Outcome->Response->GetContentAsString()), "echo:héllo ✓");
	EXPECT_EQ(Outcome->Response->GetContentLength(), std::string("echo:héllo ✓").size());
	EXPECT_EQ(ToStd(Outcome->Response->GetHeader(TEXT("x-REPLY"))), "yes");
	EXPECT_EQ(ToStd(Outcome->Response->GetContentType()), "text/plain; charset=utf-8");
	EXPECT_TRUE(Outcome->Response->GetHeader(TEXT("X-Absent")).IsEmpty());

	const FTestServer::FSeen Seen = Server.GetSeen();
	EXPECT_EQ(Seen.Method, "POST");
	EXPECT_EQ(Seen.Body, "héllo ✓");
	EXPECT_EQ(Seen.First, "replaced");
	EXPECT_EQ(Seen.Second, "two");
}

TEST_F(HttpClient, VerbsAndStatuses)
{
	struct FCase
	{
		const TCHAR* Verb;
		const char* Path;
		int32 Code;
		const char* Body;
	};
	const FCase Cases[] =
	{
		{ TEXT("GET"), "/echo", 200, "echo:" },
		{ TEXT("PUT"), "/echo", 200, "echo:" },
		{ TEXT("DELETE"), "/echo", 200, "echo:" },
		// An error status is an answer: connected, with its code and body.
		{ TEXT("GET"), "/missing", 404, "{\"error\":\"not_found\"}" },
		{ TEXT("GET"), "/redirect", 200, "echo:" },
	};
	for (const FCase& Case : Cases)
	{
		FHttpRequestRef Request = MakeRequest(Case.Verb, Server.Url(Case.Path));
		std::shared_ptr<FOutcome> Outcome = BindOutcome(Request);
		ASSERT_TRUE(Start(Request));
		ASSERT_TRUE(PumpUntil([&]() { return Outcome->Calls > 0; })) << Case.Path;
		EXPECT_TRUE(Outcome->bConnected) << Case.Path;
		ASSERT_TRUE(Outcome->Response.IsValid()) << Case.Path;
		EXPECT_EQ(Outcome->Response->GetResponseCode(), Case.Code) << Case.Path;
		EXPECT_EQ(ToStd(Outcome->Response->GetContentAsString()), Case.Body) << Case.Path;
		if (Case.Code == 200)
		{
			EXPECT_EQ(ToStd(Outcome->Response->GetHeader(TEXT("X-Method"))), ToStd(Case.Verb)) << Case.Path;
		}
	}
}

TEST_F(HttpClient, FailuresCompleteWithoutResponse)
{
	struct FCase
	{
		const char* Name;
		FString Url;
		float Timeout;
		EHttpRequestStatus::Type Status;
	};
	const FCase Cases[] =
	{
		{ "time-out", Server.Url("/slow"), 0.5f, EHttpRequestStatus::Failed },
		{ "refused connection", ToF("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/"), 0.0f, EHttpRequestStatus::Failed_ConnectionError },
		{ "redirect to plain http elsewhere", Server.Url("/redirect-away"), 0.0f, EHttpRequestStatus::Failed },
		{ "answer cut off midway", Server.Url("/cut"), 0.0f, EHttpRequestStatus::Failed },
	};
	for (const FCase& Case : Cases)
	{
		FHttpRequestRef Request = MakeRequest(TEXT("GET"), Case.Url);
		if (Case.Timeout > 0.0f)
		{
			Request->SetTimeout(Case.Timeout);
		}
		std::shared_ptr<FOutcome> Outcome = BindOutcome(Request);
		ASSERT_TRUE(Start(Request)) << Case.Name;
		ASSERT_TRUE(PumpUntil([&]() { return Outcome->Calls > 0; })) << Case.Name;
		EXPECT_EQ(Outcome->Calls, 1) << Case.Name;
		EXPECT_FALSE(Outcome->bConnected) << Case.Name;
		EXPECT_FALSE(Outcome->Response.IsValid()) << Case.Name;
		EXPECT_EQ(Request->GetStatus(), Case.Status) << Case.Name;
	}

	// A request that cannot start still completes, later, on the game thread.
	FHttpRequestRef NoUrl = FHttpModule::Get().CreateRequest();
	std::shared_ptr<FOutcome> Outcome = BindOutcome(NoUrl);
	EXPECT_FALSE(Start(NoUrl));
	EXPECT_EQ(Outcome->Calls, 0);
	ASSERT_TRUE(PumpUntil([&]() { return Outcome->Calls > 0; }));
	EXPECT_FALSE(Outcome->bInsideCaller);
	EXPECT_FALSE(Outcome->bConnected);
	EXPECT_TRUE(Outcome->bOnGameThread);
}

TEST_F(HttpClient, ReceiveStreamTakesTheBody)
{
	struct FCase
	{
		const TCHAR* Verb;
		const char* Path;
		const char* Body;
	};
	const FCase Cases[] =
	{
		{ TEXT("POST"), "/echo", "echo:payload" },
		// The body of a redirect that is followed never reaches the stream.
		{ TEXT("GET"), "/redirect", "echo:" },
	};
	for (const FCase& Case : Cases)
	{
		FHttpRequestRef Request = MakeRequest(Case.Verb, Server.Url(Case.Path));
		if (FString(Case.Verb) == TEXT("POST"))
		{
			Request->SetContentAsString(TEXT("payload"));
		}
		TSharedRef<FRecordingArchive> Archive = MakeShared<FRecordingArchive>();
		EXPECT_TRUE(Request->SetResponseBodyReceiveStream(Archive));
		std::shared_ptr<FOutcome> Outcome = BindOutcome(Request);
		ASSERT_TRUE(Start(Request));
		ASSERT_TRUE(PumpUntil([&]() { return Outcome->Calls > 0; })) << Case.Path;
		ASSERT_TRUE(Outcome->Response.IsValid()) << Case.Path;
		EXPECT_EQ(Outcome->Response->GetResponseCode(), 200) << Case.Path;
		EXPECT_EQ(Archive->Received, Case.Body) << Case.Path;
		EXPECT_EQ(Outcome->Response->GetContent().Num(), 0) << Case.Path;
		EXPECT_TRUE(Outcome->Response->GetContentAsString().IsEmpty()) << Case.Path;
	}
}

TEST_F(HttpClient, CancelCompletesOnceAndStopsTheStream)
{
	FHttpRequestRef Request = MakeRequest(TEXT("GET"), Server.Url("/stream"));
	TSharedRef<FRecordingArchive> Archive = MakeShared<FRecordingArchive>();
	Request->SetResponseBodyReceiveStream(Archive);
	std::shared_ptr<FOutcome> Outcome = std::make_shared<FOutcome>();
	int32 ProgressCalls = 0;
	int32 LastReceived = 0;
	bool bProgressInOrder = true;
	Request->OnRequestProgress().BindLambda([&](FHttpRequestPtr, int32, int32 Received)
	{
		++ProgressCalls;
		bProgressInOrder = bProgressInOrder && IsInGameThread() && Received >= LastReceived && Outcome->Calls == 0;
		LastReceived = Received;
	});
	Request->OnProcessRequestComplete().BindLambda([Outcome, Archive](FHttpRequestPtr, FHttpResponsePtr Response, bool bConnected)
	{
		Archive->bCompleted = true;
		++Outcome->Calls;
		Outcome->bConnected = bConnected;
		Outcome->bInsideCaller = GInsideCaller;
		Outcome->Response = Response;
	});
	ASSERT_TRUE(Start(Request));
	ASSERT_TRUE(PumpUntil([&]() { return Archive->Bytes > 8192 && ProgressCalls > 0; }));

	GInsideCaller = true;
	Request->CancelRequest();
	Request->CancelRequest();
	GInsideCaller = false;
	EXPECT_EQ(Outcome->Calls, 0);
	ASSERT_TRUE(PumpUntil([&]() { return Outcome->Calls > 0; }));
	// The server keeps streaming to a client that is gone; nothing of it may arrive now.
	PumpRounds(10);

	EXPECT_EQ(Outcome->Calls, 1);
	EXPECT_FALSE(Outcome->bInsideCaller);
	EXPECT_FALSE(Outcome->bConnected);
	EXPECT_FALSE(Outcome->Response.IsValid());
	EXPECT_EQ(Request->GetStatus(), EHttpRequestStatus::Failed);
	EXPECT_EQ(Archive->BytesAfterCompletion, 0);
	EXPECT_FALSE(Archive->bOverlapped);
	EXPECT_TRUE(bProgressInOrder);

	// Unbinding before the cancel means no call at all.
	FHttpRequestRef Silent = MakeRequest(TEXT("GET"), Server.Url("/slow"));
	std::shared_ptr<FOutcome> SilentOutcome = BindOutcome(Silent);
	ASSERT_TRUE(Start(Silent));
	Silent->OnProcessRequestComplete().Unbind();
	Silent->CancelRequest();
	ASSERT_TRUE(PumpUntil([&]() { return EHttpRequestStatus::IsFinished(Silent->GetStatus()); }));
	PumpRounds(3);
	EXPECT_EQ(SilentOutcome->Calls, 0);
}

TEST_F(HttpClient, RedirectToAnotherHostDropsAuthorization)
{
	struct FCase
	{
		const char* Path;
		bool bAuthorizationArrives;
	};
	const FCase Cases[] =
	{
		{ "/echo", true },
		{ "/redirect", true },
		{ "/redirect-host", false },
	};
	for (const FCase& Case : Cases)
	{
		FHttpRequestRef Request = MakeRequest(TEXT("GET"), Server.Url(Case.Path));
		Request->SetHeader(TEXT("Authorization"), TEXT("Bearer secret"));
		std::shared_ptr<FOutcome> Outcome = BindOutcome(Request);
		ASSERT_TRUE(Start(Request));
		ASSERT_TRUE(PumpUntil([&]() { return Outcome->Calls > 0; })) << Case.Path;
		ASSERT_TRUE(Outcome->Response.IsValid()) << Case.Path;
		EXPECT_EQ(Outcome->Response->GetResponseCode(), 200) << Case.Path;
		EXPECT_EQ(Server.GetSeen().bHadAuthorization, Case.bAuthorizationArrives) << Case.Path;
	}
}

TEST_F(HttpClient, LoopbackBypassesProxies)
{
	// The proxies refuse connections; a loopback request must not try them, whichever way they were set.
	const std::string DeadProxy = "http://127.0.0.1:" + std::to_string(ClosedPort());
	for (const bool bModuleProxy : { true, false })
	{
		if (bModuleProxy)
		{
			FHttpModule::Get().SetProxyAddress(ToF(DeadProxy));
		}
		else
		{
			setenv("http_proxy", DeadProxy.c_str(), 1);
		}
		for (const char* Host : { "127.0.0.1", "localhost" })
		{
			FString Url = Server.Url("/echo");
			Url.ReplaceInline(TEXT("127.0.0.1"), *ToF(Host));
			FHttpRequestRef Request = MakeRequest(TEXT("GET"), Url);
			std::shared_ptr<FOutcome> Outcome = BindOutcome(Request);
			ASSERT_TRUE(Start(Request));
			ASSERT_TRUE(PumpUntil([&]() { return Outcome->Calls > 0; })) << Host;
			EXPECT_TRUE(Outcome->bConnected) << Host << (bModuleProxy ? " with the module's proxy" : " with http_proxy");
		}
		FHttpModule::Get().SetProxyAddress(FString());
		unsetenv("http_proxy");
	}
}

TEST_F(HttpClient, ShutdownCompletesRequestsInFlight)
{
	FHttpRequestRef Request = MakeRequest(TEXT("GET"), Server.Url("/slow"));
	std::shared_ptr<FOutcome> Outcome = BindOutcome(Request);
	ASSERT_TRUE(Start(Request));

	FHttpModule& Module = FHttpModule::Get();
	Module.ShutdownModule();
	EXPECT_EQ(Outcome->Calls, 1);
	EXPECT_FALSE(Outcome->bConnected);
	Module.StartupModule();

	// The module works again after a restart.
	Server.Release();
	FHttpRequestRef After = MakeRequest(TEXT("GET"), Server.Url("/slow"));
	std::shared_ptr<FOutcome> AfterOutcome = BindOutcome(After);
	ASSERT_TRUE(Start(After));
	ASSERT_TRUE(PumpUntil([&]() { return AfterOutcome->Calls > 0; }));
	EXPECT_TRUE(AfterOutcome->bConnected);
	EXPECT_EQ(Outcome->Calls, 1);
}

TEST(HttpUrl, EncodeAndDecode)
{
	struct FCase
	{
		const char* Plain;
		const char* Encoded;
	};
	const FCase Cases[] =
	{
		{ "", "" },
		{ "AZaz09-_.~", "AZaz09-_.~" },
		{ "a b", "a%20b" },
		{ "a&b=c+d", "a%26b%3Dc%2Bd" },
		{ "/?#%:@", "%2F%3F%23%25%3A%40" },
		{ "é", "%C3%A9" },
		{ "中✓", "%E4%B8%AD%E2%9C%93" },
		{ "\xF0\x9F\x98\x80", "%F0%9F%98%80" },
		{ "http://127.0.0.1:8080/callback", "http%3A%2F%2F127.0.0.1%3A8080%2Fcallback" },
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(ToStd(FPlatformHttp::UrlEncode(ToF(Case.Plain))), Case.Encoded) << Case.Plain;
		EXPECT_EQ(ToStd(FPlatformHttp::UrlDecode(ToF(Case.Encoded))), Case.Plain) << Case.Encoded;
	}

	const FCase DecodeOnly[] =
	{
		{ "a+b", "a+b" },
		{ "é", "%c3%a9" },
		{ "%zz", "%zz" },
		{ "100%", "100%" },
		{ "%4", "%4" },
		{ "ü", "ü" },
	};
	for (const FCase& Case : DecodeOnly)
	{
		EXPECT_EQ(ToStd(FPlatformHttp::UrlDecode(ToF(Case.Encoded))), Case.Plain) << Case.Encoded;
	}
}
