#include "Site/VelumoHttp.h"
#include "Site/VelumoJson.h"
#include "Site/VelumoLoopbackListener.h"
#include "Site/VelumoPromiseHolder.h"
#include "Tests/VelumoFakeServer.h"

#include "Containers/StringConv.h"
#include "Dom/JsonObject.h"
#include "IPAddress.h"
#include "Misc/AutomationTest.h"
#include "SocketSubsystem.h"
#include "Sockets.h"

#if WITH_DEV_AUTOMATION_TESTS

namespace
{
	/** A bare TCP client on loopback, so that a request can reach the listener in pieces across its polls. */
	class FRawLoopbackClient
	{
	public:
		explicit FRawLoopbackClient(int32 Port)
		{
			ISocketSubsystem* Sockets = ISocketSubsystem::Get(PLATFORM_SOCKETSUBSYSTEM);
			Socket = Sockets->CreateSocket(NAME_Stream, TEXT("Velumo test client"), FNetworkProtocolTypes::IPv4);
			const TSharedRef<FInternetAddr> Address = Sockets->CreateInternetAddr(FNetworkProtocolTypes::IPv4);
			Address->SetLoopbackAddress();
			Address->SetPort(Port);
			bConnected = Socket && Socket->Connect(*Address);
			if (bConnected)
			{
				Socket->SetNonBlocking(true);
			}
		}

		~FRawLoopbackClient()
		{
			if (Socket)
			{
				Socket->Close();
				ISocketSubsystem::Get(PLATFORM_SOCKETSUBSYSTEM)->DestroySocket(Socket);
			}
		}

		FRawLoopbackClient(const FRawLoopbackClient&) = delete;
		FRawLoopbackClient& operator=(const FRawLoopbackClient&) = delete;

		bool IsConnected() const
		{
			return bConnected;
		}

		void Send(const FString& Text)
		{
			const FTCHARToUTF8 Utf8(*Text);
			int32 BytesSent = 0;
			Socket->Send(reinterpret_cast<const uint8*>(Utf8.Get()), Utf8.Length(), BytesSent);
		}

		/** Bytes as they are, NUL bytes included. */
		void SendBytes(const ANSICHAR* Bytes, int32 Length)
		{
			int32 BytesSent = 0;
			Socket->Send(reinterpret_cast<const uint8*>(Bytes), Length, BytesSent);
		}

		/** Takes what has arrived; true once the listener has closed the connection. */
		bool ReceiveUntilClosed()
		{
			uint8 Chunk[1024];
			while (bConnected && !bClosed)
			{
				int32 BytesRead = 0;
				if (!Socket->Recv(Chunk, sizeof(Chunk), BytesRead))
				{
					bClosed = true;
				}
				else if (BytesRead <= 0)
				{
					break;
				}
				Response.Append(Chunk, BytesRead);
			}
			return bClosed;
		}

		FString GetResponseText() const
		{
			const FUTF8ToTCHAR Text(reinterpret_cast<const ANSICHAR*>(Response.GetData()), Response.Num());
			return FString(Text.Length(), Text.Get());
		}

		/** Bytes after the blank line that ends the head. */
		int32 GetBodyBytes() const
		{
			for (int32 Index = 0; Index + 3 < Response.Num(); ++Index)
			{
				if (Response[Index] == '\r' && Response[Index + 1] == '\n' && Response[Index + 2] == '\r' && Response[Index + 3] == '\n')
				{
					return Response.Num() - (Index + 4);
				}
			}
			return -1;
		}

	private:
		FSocket* Socket = nullptr;
		bool bConnected = false;
		bool bClosed = false;
		TArray<uint8> Response;
	};

	struct FListenerFixture
	{
		FVelumoLoopbackListener Listener;
		int32 Callbacks = 0;
		TMap<FString, FString> Query;
		TArray<TUniquePtr<FRawLoopbackClient>> Refused;
		TUniquePtr<FRawLoopbackClient> Browser;
	};
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoAllowedUrlTest, "Velumo.Site.AllowedUrl",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoAllowedUrlTest::RunTest(const FString&)
{
	struct FCase { const TCHAR* Url; bool bAllowed; };
	const FCase Cases[] =
	{
		{ TEXT("https://velumo.example.com/api/plugin/me"), true },
		{ TEXT("HTTPS://VELUMO.EXAMPLE.COM/"), true },
		{ TEXT("https://cdn.example.net:8443/file.zip?sig=a@b"), true },
		{ TEXT("http://127.0.0.1:8080/callback"), true },
		{ TEXT("http://LocalHost:8080"), true },
		{ TEXT("http://127.0.0.1/"), false },
		{ TEXT("http://localhost/"), false },
		{ TEXT("http://127.0.0.1:/"), false },
		{ TEXT("http://velumo.example.com/"), false },
		{ TEXT("http://127.0.0.1:80@other.host/"), false },
		{ TEXT("http://localhost:80@other.host/"), false },
		{ TEXT("https://velumo.example.com@other.host/"), false },
		{ TEXT("http://127.0.0.1:80\\@other.host/"), false },
		{ TEXT("https://velumo.example.com\\.other.host/"), false },
		{ TEXT("http://127.0.0.1:80.other.host/"), false },
		{ TEXT("http://127.0.0.1.other.host:80/"), false },
		{ TEXT("https://"), false },
		{ TEXT(" https://velumo.example.com/"), false },
		{ TEXT("ftp://velumo.example.com/"), false },
		{ TEXT(""), false },
	};
	for (const FCase& Case : Cases)
	{
		TestEqual(FString::Printf(TEXT("\"%s\""), Case.Url), FVelumoHttp::IsAllowedUrl(Case.Url), Case.bAllowed);
	}

	// A refused address never reaches the network: the answer is there before Send returns.
	TFuture<FVelumoHttpResult> Refused = FVelumoHttp::Send(TEXT("GET"), TEXT("http://127.0.0.1:80@other.host/"),
		TMap<FString, FString>(), FString());
	TestTrue(TEXT("refused at once"), Refused.IsReady());
	if (Refused.IsReady())
	{
		TestFalse(TEXT("refused is not ok"), Refused.Get().bOk);
		TestEqual(TEXT("refused has no status"), Refused.Get().Status, 0);
	}
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoFormBodyTest, "Velumo.Site.FormBody",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoFormBodyTest::RunTest(const FString&)
{
	// The engine's pair constructor is explicit, so each field is spelled as a pair, not as a braced list.
	using FField = TPair<FString, FString>;
	using FFields = TArray<FField>;
	TestEqual(TEXT("no fields"), FVelumoHttp::MakeFormBody(FFields()), TEXT(""));
	TestEqual(TEXT("refresh form"),
		FVelumoHttp::MakeFormBody({ FField(TEXT("grant_type"), TEXT("refresh_token")), FField(TEXT("client_id"), TEXT("velumo")) }),
		TEXT("grant_type=refresh_token&client_id=velumo"));
	TestEqual(TEXT("reserved characters and an empty value"),
		FVelumoHttp::MakeFormBody({ FField(TEXT("a b"), TEXT("x&y=z ~-_.")), FField(TEXT("empty"), TEXT("")), FField(TEXT("uri"), TEXT("http://127.0.0.1:5/callback")) }),
		TEXT("a%20b=x%26y%3Dz%20~-_.&empty=&uri=http%3A%2F%2F127.0.0.1%3A5%2Fcallback"));
	TestEqual(TEXT("non-ASCII as UTF-8"), FVelumoHttp::MakeFormBody({ FField(TEXT("n"), TEXT("令")) }), TEXT("n=%E4%BB%A4"));
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoJsonTest, "Velumo.Site.Json",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoJsonTest::RunTest(const FString&)
{
	const TSharedRef<FJsonObject> Object = MakeShared<FJsonObject>();
	Object->SetNumberField(TEXT("size"), 3150049);
	Object->SetStringField(TEXT("path"), TEXT("a/b \"c\"\n令"));
	TestEqual(TEXT("condensed"), FVelumoJson::Serialize(Object), TEXT("{\"size\":3150049,\"path\":\"a/b \\\"c\\\"\\n令\"}"));

	const TCHAR* const NotObjects[] = { TEXT(""), TEXT("[1,2]"), TEXT("word"), TEXT("5"), TEXT("{\"a\":"), };
	for (const TCHAR* Text : NotObjects)
	{
		TestFalse(FString::Printf(TEXT("\"%s\" is no object"), Text), FVelumoJson::Parse(Text).IsValid());
	}
	const TSharedPtr<FJsonObject> Empty = FVelumoJson::Parse(TEXT("{}"));
	if (TestTrue(TEXT("{} parses"), Empty.IsValid()))
	{
		TestEqual(TEXT("{} is empty"), Empty->Values.Num(), 0);
	}
	const TSharedPtr<FJsonObject> RoundTrip = FVelumoJson::Parse(FVelumoJson::Serialize(Object));
	if (TestTrue(TEXT("round trip parses"), RoundTrip.IsValid()))
	{
		TestEqual(TEXT("round trip keeps the text"), RoundTrip->GetStringField(TEXT("path")), Object->GetStringField(TEXT("path")));
	}
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoLoopbackListenerTest, "Velumo.Site.LoopbackListener",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoLoopbackListenerTest::RunTest(const FString&)
{
	const TSharedRef<FListenerFixture> Fixture = MakeShared<FListenerFixture>();
	FListenerFixture* const Raw = &Fixture.Get();
	// The listener lives inside the fixture, so its callback cannot outlive what it writes to.
	const bool bStarted = Fixture->Listener.Start([Raw](const TMap<FString, FString>& Query)
	{
		++Raw->Callbacks;
		Raw->Query = Query;
	});
	if (!TestTrue(TEXT("listening"), bStarted))
	{
		return true;
	}
	const int32 Port = Fixture->Listener.GetPort();
	TestTrue(TEXT("a port from the system"), Port > 0);

	const TCHAR* const RefusedRequests[] =
	{
		TEXT("POST /callback HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
		TEXT("GET /other HTTP/1.1\r\n\r\n"),
		TEXT("GET /callback/x?code=1 HTTP/1.1\r\n\r\n"),
	};
	for (const TCHAR* Request : RefusedRequests)
	{
		TUniquePtr<FRawLoopbackClient> Client = MakeUnique<FRawLoopbackClient>(Port);
		Client->Send(Request);
		Fixture->Refused.Add(MoveTemp(Client));
	}
	// The browser's head arrives in two pieces; the listener must wait for the blank line.
	Fixture->Browser = MakeUnique<FRawLoopbackClient>(Port);
	Fixture->Browser->Send(TEXT("get /CALLBACK?na%20me=a%20b&flag&code=1&code=2&state=xyz HTTP/1.1\r\n"));
	TestTrue(TEXT("browser connected"), Fixture->Browser->IsConnected());

	FVelumoTestSteps::AddWaitUntil(this, TEXT("404 answers"), [Fixture]()
	{
		bool bAllClosed = true;
		for (const TUniquePtr<FRawLoopbackClient>& Client : Fixture->Refused)
		{
			bAllClosed = Client->ReceiveUntilClosed() && bAllClosed;
		}
		return bAllClosed;
	}, 20.0);
	FVelumoTestSteps::AddStep([this, Fixture]()
	{
		for (int32 Index = 0; Index < Fixture->Refused.Num(); ++Index)
		{
			const FString Response = Fixture->Refused[Index]->GetResponseText();
			TestTrue(FString::Printf(TEXT("request %d: 404"), Index), Response.StartsWith(TEXT("HTTP/1.1 404 Not Found\r\n"), ESearchCase::CaseSensitive));
			TestTrue(FString::Printf(TEXT("request %d: empty body"), Index), Response.Contains(TEXT("\r\nContent-Length: 0\r\n")));
		}
		TestEqual(TEXT("no callback for the refused requests"), Fixture->Callbacks, 0);
		TestFalse(TEXT("half a head is not answered"), Fixture->Browser->ReceiveUntilClosed());
		Fixture->Browser->Send(TEXT("Host: 127.0.0.1\r\n\r\n"));
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("callback answered"), [Fixture]()
	{
		return Fixture->Browser->ReceiveUntilClosed() && Fixture->Callbacks > 0;
	}, 20.0);
	FVelumoTestSteps::AddStep([this, Fixture, Port]()
	{
		const FString Response = Fixture->Browser->GetResponseText();
		TestTrue(TEXT("200 for the callback"), Response.StartsWith(TEXT("HTTP/1.1 200 OK\r\n"), ESearchCase::CaseSensitive));
		TestTrue(TEXT("length in bytes"), Response.Contains(TEXT("\r\nContent-Length: 234\r\n")));
		TestEqual(TEXT("page bytes"), Fixture->Browser->GetBodyBytes(), 234);
		TestTrue(TEXT("bilingual page"), Response.Contains(TEXT("已授权")) && Response.Contains(TEXT("Signed in.")));

		TestEqual(TEXT("one callback"), Fixture->Callbacks, 1);
		TestEqual(TEXT("parameters with '='"), Fixture->Query.Num(), 3);
		const FString* Name = Fixture->Query.Find(TEXT("na me"));
		if (TestNotNull(TEXT("decoded name"), Name))
		{
			TestEqual(TEXT("decoded value"), *Name, TEXT("a b"));
		}
		const FString* Code = Fixture->Query.Find(TEXT("CODE"));
		if (TestNotNull(TEXT("code, found without case"), Code))
		{
			TestEqual(TEXT("the last code wins"), *Code, TEXT("2"));
		}
		const FString* State = Fixture->Query.Find(TEXT("state"));
		if (TestNotNull(TEXT("state"), State))
		{
			TestExactText(*this, TEXT("state value"), *State, TEXT("xyz"));
		}
		TestEqual(TEXT("port kept"), Fixture->Listener.GetPort(), Port);
		TestFalse(TEXT("stopped listening"), FRawLoopbackClient(Port).IsConnected());
	});
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoPromiseHolderTest, "Velumo.Site.PromiseHolder",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoPromiseHolderTest::RunTest(const FString&)
{
	// The engine checks that a promise has its value when it goes: work dropped half-way must still answer.
	TFuture<FVelumoHttpResult> Dropped;
	{
		TVelumoPromiseHolder<FVelumoHttpResult> Holder{ FVelumoHttpResult() };
		Dropped = Holder.GetFuture();
		TestFalse(TEXT("no answer while the work runs"), Dropped.IsReady());
	}
	TestTrue(TEXT("a dropped holder answers"), Dropped.IsReady() && !Dropped.Get().bOk);

	TFuture<FVelumoHttpResult> Answered;
	{
		TVelumoPromiseHolder<FVelumoHttpResult> Holder{ FVelumoHttpResult() };
		Answered = Holder.GetFuture();
		FVelumoHttpResult Ok;
		Ok.bOk = true;
		Ok.Status = 204;
		TestTrue(TEXT("the first answer is taken"), Holder.Fulfil(MoveTemp(Ok)));
		TestFalse(TEXT("a second answer is dropped"), Holder.Fulfil(FVelumoHttpResult()));
	}
	TestTrue(TEXT("the first answer stands"), Answered.IsReady() && Answered.Get().bOk && Answered.Get().Status == 204);
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoLoopbackNulTest, "Velumo.Site.LoopbackNul",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoLoopbackNulTest::RunTest(const FString&)
{
	// Engine strings end at a NUL: a state of "s%00tail" would compare equal to "s", and a raw NUL hides the
	// blank line from a text search, leaving the browser without an answer until the connection is dropped.
	struct FCase
	{
		const TCHAR* Label;
		const ANSICHAR* Request;
		int32 Length;
		const TCHAR* Status;
		bool bCallback;
		/** The state the callback receives; null when it has none. */
		const TCHAR* State;
	};
	#define VELUMO_BYTES(Text) Text, static_cast<int32>(sizeof(Text) - 1)
	const FCase Cases[] =
	{
		{ TEXT("raw NUL in the request line"), VELUMO_BYTES("GET /callback?code=1&state=s\0tail HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"), TEXT("404 Not Found"), false, nullptr },
		{ TEXT("raw NUL in a head without its blank line"), VELUMO_BYTES("GET /callback?code=1 HTTP/1.1\r\nHost: \0\r\n"), TEXT("404 Not Found"), false, nullptr },
		{ TEXT("escaped NUL in the state"), VELUMO_BYTES("GET /callback?code=1&state=s%00tail HTTP/1.1\r\n\r\n"), TEXT("200 OK"), true, nullptr },
		{ TEXT("escaped NUL in a name"), VELUMO_BYTES("GET /callback?code=1&sta%00te=s HTTP/1.1\r\n\r\n"), TEXT("200 OK"), true, nullptr },
		{ TEXT("NUL after the head"), VELUMO_BYTES("GET /callback?code=1&state=s HTTP/1.1\r\n\r\n\0"), TEXT("200 OK"), true, TEXT("s") },
	};
	#undef VELUMO_BYTES
	for (const FCase& Case : Cases)
	{
		const TSharedRef<FListenerFixture> Fixture = MakeShared<FListenerFixture>();
		FListenerFixture* const Raw = &Fixture.Get();
		if (!TestTrue(FString::Printf(TEXT("%s: listening"), Case.Label), Raw->Listener.Start([Raw](const TMap<FString, FString>& Query)
		{
			++Raw->Callbacks;
			Raw->Query = Query;
		})))
		{
			return true;
		}
		Fixture->Browser = MakeUnique<FRawLoopbackClient>(Fixture->Listener.GetPort());
		Fixture->Browser->SendBytes(Case.Request, Case.Length);
		FVelumoTestSteps::AddWaitUntil(this, TEXT("answered and closed"), [Fixture]()
		{
			return Fixture->Browser->ReceiveUntilClosed();
		}, 20.0);
		FVelumoTestSteps::AddStep([this, Case, Fixture]()
		{
			const FString Expected = FString(TEXT("HTTP/1.1 ")) + Case.Status + TEXT("\r\n");
			TestTrue(FString::Printf(TEXT("%s: answered %s"), Case.Label, Case.Status),
				Fixture->Browser->GetResponseText().StartsWith(Expected, ESearchCase::CaseSensitive));
			TestEqual(FString::Printf(TEXT("%s: callbacks"), Case.Label), Fixture->Callbacks, Case.bCallback ? 1 : 0);
			if (!Case.bCallback)
			{
				return;
			}
			TestEqual(FString::Printf(TEXT("%s: the code kept"), Case.Label), Fixture->Query.FindRef(TEXT("code")), TEXT("1"));
			TestEqual(FString::Printf(TEXT("%s: parameters"), Case.Label), Fixture->Query.Num(), Case.State ? 2 : 1);
			const FString* State = Fixture->Query.Find(TEXT("state"));
			TestEqual(FString::Printf(TEXT("%s: state"), Case.Label), State ? *State : FString(TEXT("<none>")), FString(Case.State ? Case.State : TEXT("<none>")));
		});
	}
	return true;
}

#endif
