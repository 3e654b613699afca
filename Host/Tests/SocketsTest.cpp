// The platform socket subsystem as the loopback sign-in listener and its tests use it: a non-blocking listener on
// a system-chosen loopback port, accepted connections, the receive results that tell "nothing yet" from "closed",
// error codes, sends to a vanished peer, and addresses.

#include "IPAddress.h"
#include "SocketSubsystem.h"
#include "Sockets.h"

#include "Containers/StringConv.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
	// Converts engine text to UTF-8 so gtest can compare it with plain string literals and print
	// it on failure.
	std::string ToStd(const FString& Text)
	{
		return std::string(TCHAR_TO_UTF8(*Text));
	}

	/** Frees sockets through the subsystem, as callers must. */
	struct FSocketDeleter
	{
		// Looks the platform subsystem up anew on each call instead of holding a pointer, so
		// FSocketPtr carries no state and works outside the fixture.
		void operator()(FSocket* Socket) const
		{
			ISocketSubsystem::Get(PLATFORM_SOCKETSUBSYSTEM)->DestroySocket(Socket);
		}
	};
	using FSocketPtr = std::unique_ptr<FSocket, FSocketDeleter>;

	// Bounds every Wait in these tests, so a connection or reply that never arrives fails the test
	// after ten seconds instead of hanging it.
	const FTimespan WaitLimit = FTimespan::FromSeconds(10.0);

	/** The listener's sequence: IPv4 loopback, port 0, bind, listen 4, non-blocking. */
	FSocketPtr MakeListener(ISocketSubsystem& Subsystem, int32& OutPort)
	{
		TSharedRef<FInternetAddr> Address = Subsystem.CreateInternetAddr(FNetworkProtocolTypes::IPv4);
		Address->SetLoopbackAddress();
		Address->SetPort(0);
		FSocketPtr Listener(Subsystem.CreateSocket(NAME_Stream, TEXT("test listener"), FNetworkProtocolTypes::IPv4));
		// If any step fails, the function returns null and the unique_ptr runs FSocketDeleter, so
		// a half-set-up socket is destroyed rather than leaked. Short-circuiting keeps later steps
		// from running once an earlier one has failed.
		if (!Listener || !Listener->Bind(*Address) || !Listener->Listen(4) || !Listener->SetNonBlocking(true))
		{
			return nullptr;
		}
		// Port 0 asks the system to pick a free port, so the real number is known only from the
		// bound socket; callers use it to connect.
		OutPort = Listener->GetPortNo();
		return Listener;
	}

	FSocketPtr Connect(ISocketSubsystem& Subsystem, int32 Port)
	{
		TSharedRef<FInternetAddr> Address = Subsystem.CreateInternetAddr();
		Address->SetLoopbackAddress();
		Address->SetPort(Port);
		FSocketPtr Client(Subsystem.CreateSocket(NAME_Stream, TEXT("test client"), FNetworkProtocolTypes::IPv4));
		// Connect runs while the socket is still blocking, so it returns only after the connection
		// succeeds or fails. The listener's backlog of 4 holds the connection until Accept is
		// called.
		if (!Client || !Client->Connect(*Address))
		{
			return nullptr;
		}
		return Client;
	}

	bool SendText(FSocket& Socket, const std::string& Text)
	{
		int32 Sent = 0;
		// A partial send counts as failure; no retry is made for the remaining bytes.
		return Socket.Send(reinterpret_cast<const uint8*>(Text.data()), static_cast<int32>(Text.size()), Sent)
			&& Sent == static_cast<int32>(Text.size());
	}
}

class SocketsTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		Subsystem = ISocketSubsystem::Get(PLATFORM_SOCKETSUBSYSTEM);
		// An ASSERT in SetUp stops the test before its body runs, so test bodies dereference
		// Subsystem without checking it.
		ASSERT_NE(Subsystem, nullptr);
	}

	ISocketSubsystem* Subsystem = nullptr;
};

TEST_F(SocketsTest, PlatformSubsystemIsOneInstance)
{
	EXPECT_EQ(ISocketSubsystem::Get(), Subsystem);
	EXPECT_EQ(ISocketSubsystem::Get(NAME_None), Subsystem);
	// Unknown subsystem names and unknown socket types both yield null rather than a fallback.
	EXPECT_EQ(ISocketSubsystem::Get(FName(TEXT("NoSuchSubsystem"))), nullptr);
	EXPECT_EQ(Subsystem->CreateSocket(FName(TEXT("NoSuchType")), TEXT("x"), FNetworkProtocolTypes::IPv4), nullptr);
}

TEST_F(SocketsTest, LoopbackListenerAcceptsAndExchangesBytes)
{
	int32 Port = 0;
	FSocketPtr Listener = MakeListener(*Subsystem, Port);
	ASSERT_TRUE(Listener);
	EXPECT_GT(Port, 0);
	EXPECT_EQ(Listener->GetSocketType(), SOCKTYPE_Streaming);
	EXPECT_EQ(ToStd(Listener->GetDescription()), "test listener");

	// Seeded with true so the check below proves HasPendingConnection wrote false rather than
	// leaving the variable alone.
	bool bPending = true;
	EXPECT_TRUE(Listener->HasPendingConnection(bPending));
	EXPECT_FALSE(bPending);
	// With an empty queue, a non-blocking Accept returns null and leaves SE_EWOULDBLOCK as the
	// last error. A polling loop must treat this case as "try again".
	EXPECT_EQ(Listener->Accept(TEXT("nobody")), nullptr);
	EXPECT_EQ(Subsystem->GetLastErrorCode(), SE_EWOULDBLOCK);

	FSocketPtr Client = Connect(*Subsystem, Port);
	ASSERT_TRUE(Client);
	// A listener becomes readable once a connection is queued, so this wait is what lets the
	// following Accept succeed.
	ASSERT_TRUE(Listener->Wait(ESocketWaitConditions::WaitForRead, WaitLimit));
	EXPECT_TRUE(Listener->HasPendingConnection(bPending));
	EXPECT_TRUE(bPending);
	TSharedRef<FInternetAddr> Peer = Subsystem->CreateInternetAddr();
	FSocketPtr Server(Listener->Accept(*Peer, TEXT("accepted")));
	ASSERT_TRUE(Server);
	// Passing false drops the port, leaving only the peer's IPv4 loopback address.
	EXPECT_EQ(ToStd(Peer->ToString(false)), "127.0.0.1");
	EXPECT_EQ(Server->GetConnectionState(), SCS_Connected);
	EXPECT_EQ(Client->GetConnectionState(), SCS_Connected);

	// Accepted sockets do not block: nothing to read yet is a success with no bytes.
	uint8 Buffer[64] = {};
	// Seeded with -1 so the test shows that Recv writes zero rather than leaving the count
	// untouched.
	int32 Read = -1;
	EXPECT_TRUE(Server->Recv(Buffer, sizeof(Buffer), Read));
	EXPECT_EQ(Read, 0);
	EXPECT_EQ(Subsystem->GetLastErrorCode(), SE_EWOULDBLOCK);

	ASSERT_TRUE(SendText(*Client, "GET /callback"));
	ASSERT_TRUE(Server->Wait(ESocketWaitConditions::WaitForRead, WaitLimit));
	uint32 PendingBytes = 0;
	EXPECT_TRUE(Server->HasPendingData(PendingBytes));
	// 13 is the byte length of "GET /callback", all of which is queued once the wait returns.
	EXPECT_EQ(PendingBytes, 13u);
	// Peek copies the first 3 bytes without removing them, so the next Recv still returns all 13.
	EXPECT_TRUE(Server->Recv(Buffer, 3, Read, ESocketReceiveFlags::Peek));
	EXPECT_EQ(std::string(reinterpret_cast<char*>(Buffer), Read), "GET");
	EXPECT_TRUE(Server->Recv(Buffer, sizeof(Buffer), Read));
	EXPECT_EQ(std::string(reinterpret_cast<char*>(Buffer), Read), "GET /callback");

	ASSERT_TRUE(SendText(*Server, "HTTP/1.1 200 OK"));
	ASSERT_TRUE(Client->Wait(ESocketWaitConditions::WaitForRead, WaitLimit));
	EXPECT_TRUE(Client->Recv(Buffer, sizeof(Buffer), Read));
	EXPECT_EQ(std::string(reinterpret_cast<char*>(Buffer), Read), "HTTP/1.1 200 OK");

	// The peer's orderly close is a failed receive, unlike "nothing yet".
	EXPECT_TRUE(Client->Close());
	// A second Close on the same socket reports failure.
	EXPECT_FALSE(Client->Close());
	ASSERT_TRUE(Server->Wait(ESocketWaitConditions::WaitForRead, WaitLimit));
	Read = -1;
	// After the peer's close, Recv returns false with 0 bytes. The "nothing yet" case above
	// returned true with 0 bytes and SE_EWOULDBLOCK instead.
	EXPECT_FALSE(Server->Recv(Buffer, sizeof(Buffer), Read));
	EXPECT_EQ(Read, 0);
}

TEST_F(SocketsTest, ErrorsAreReportedByCode)
{
	int32 Port = 0;
	FSocketPtr Listener = MakeListener(*Subsystem, Port);
	ASSERT_TRUE(Listener);

	TSharedRef<FInternetAddr> Same = Subsystem->CreateInternetAddr();
	Same->SetLoopbackAddress();
	Same->SetPort(Port);
	FSocketPtr Second(Subsystem->CreateSocket(NAME_Stream, TEXT("second"), FNetworkProtocolTypes::IPv4));
	ASSERT_TRUE(Second);
	// Address reuse is enabled, yet binding the port that an active listener holds still fails
	// with SE_EADDRINUSE.
	EXPECT_TRUE(Second->SetReuseAddr(true));
	EXPECT_FALSE(Second->Bind(*Same));
	EXPECT_EQ(Subsystem->GetLastErrorCode(), SE_EADDRINUSE);
	// With no argument, GetSocketError names the last error code; with one, it names the code
	// given, as the next line shows.
	EXPECT_EQ(std::u16string(Subsystem->GetSocketError()), u"SE_EADDRINUSE");
	EXPECT_EQ(std::u16string(Subsystem->GetSocketError(SE_ECONNREFUSED)), u"SE_ECONNREFUSED");

	// Nothing listens once the listener is gone: a blocking connect is refused.
	Listener.reset();
	FSocketPtr Client(Subsystem->CreateSocket(NAME_Stream, TEXT("refused"), FNetworkProtocolTypes::IPv4));
	ASSERT_TRUE(Client);
	// This socket was never set non-blocking, so Connect waits for the refusal and reports
	// SE_ECONNREFUSED directly.
	EXPECT_FALSE(Client->Connect(*Same));
	EXPECT_EQ(Subsystem->GetLastErrorCode(), SE_ECONNREFUSED);
	EXPECT_NE(Client->GetConnectionState(), SCS_Connected);
}

TEST_F(SocketsTest, SendingToAVanishedPeerFailsWithoutSignal)
{
	int32 Port = 0;
	FSocketPtr Listener = MakeListener(*Subsystem, Port);
	ASSERT_TRUE(Listener);
	FSocketPtr Client = Connect(*Subsystem, Port);
	ASSERT_TRUE(Client);
	ASSERT_TRUE(Listener->Wait(ESocketWaitConditions::WaitForRead, WaitLimit));
	FSocketPtr Server(Listener->Accept(TEXT("accepted")));
	ASSERT_TRUE(Server);
	// Destroying the client leaves the accepted socket with a peer that no longer exists; the loop
	// below sends to that peer.
	Client.reset();

	// Without MSG_NOSIGNAL the second send into the reset connection would end this process with SIGPIPE.
	const std::string Chunk(64 * 1024, 'x');
	bool bFailed = false;
	// Early 64 KiB sends may still be accepted into local buffers, so the loop keeps sending, up
	// to 1000 times, until one fails.
	for (int Attempt = 0; Attempt < 1000 && !bFailed; ++Attempt)
	{
		int32 Sent = 0;
		if (!Server->Send(reinterpret_cast<const uint8*>(Chunk.data()), static_cast<int32>(Chunk.size()), Sent))
		{
			bFailed = true;
			continue;
		}
		// Zero bytes sent means the send buffer is full; a 10 ms write wait lets it drain before
		// the next attempt.
		if (Sent == 0)
		{
			Server->Wait(ESocketWaitConditions::WaitForWrite, FTimespan::FromSeconds(0.01));
		}
	}
	EXPECT_TRUE(bFailed);
	// The error is read right after the failed send, before any other socket call can replace it.
	const ESocketErrors Error = Subsystem->GetLastErrorCode();
	EXPECT_EQ(Error, SE_ECONNRESET);
}

TEST_F(SocketsTest, AddressesParsePrintAndCompare)
{
	struct FCase
	{
		const char16_t* Text;
		bool bValid;
		const char* WithPort;
		int32 Port;
	};
	// The invalid cases cover an octet above 255, a port above 65535, a colon with no port, a host
	// name, empty text and a trailing space. Valid IPv6 text is printed in brackets when the port
	// is included.
	const FCase Cases[] =
	{
		{ u"127.0.0.1", true, "127.0.0.1:0", 0 },
		{ u"127.0.0.1:8080", true, "127.0.0.1:8080", 8080 },
		{ u"10.1.2.3:65535", true, "10.1.2.3:65535", 65535 },
		{ u"::1", true, "[::1]:0", 0 },
		{ u"[::1]:443", true, "[::1]:443", 443 },
		{ u"300.1.1.1", false, nullptr, 0 },
		{ u"1.2.3.4:65536", false, nullptr, 0 },
		{ u"1.2.3.4:", false, nullptr, 0 },
		{ u"localhost", false, nullptr, 0 },
		{ u"", false, nullptr, 0 },
		{ u"1.2.3.4 ", false, nullptr, 0 },
	};
	for (const FCase& Case : Cases)
	{
		// Labels any failure below with the case's text.
		SCOPED_TRACE(std::string(TCHAR_TO_UTF8(Case.Text)));
		TSharedRef<FInternetAddr> Address = Subsystem->CreateInternetAddr();
		// Seeded with the opposite of the expected result so the check proves SetIp wrote the
		// flag.
		bool bValid = !Case.bValid;
		Address->SetIp(Case.Text, bValid);
		EXPECT_EQ(bValid, Case.bValid);
		if (Case.bValid)
		{
			EXPECT_EQ(ToStd(Address->ToString(true)), Case.WithPort);
			EXPECT_EQ(Address->GetPort(), Case.Port);
			EXPECT_TRUE(Address->IsValid());
		}
	}

	TSharedRef<FInternetAddr> Address = Subsystem->CreateInternetAddr();
	// A fresh address is the all-zero IPv4 address, which IsValid rejects.
	EXPECT_FALSE(Address->IsValid());
	EXPECT_EQ(ToStd(Address->ToString(false)), "0.0.0.0");
	Address->SetIp(0x7F000001u);
	Address->SetPort(54321);
	EXPECT_EQ(ToStd(Address->ToString(true)), "127.0.0.1:54321");
	uint32 Ip = 0;
	Address->GetIp(Ip);
	EXPECT_EQ(Ip, 0x7F000001u);
	EXPECT_TRUE(Address->GetProtocolType() == FNetworkProtocolTypes::IPv4);

	TSharedRef<FInternetAddr> Copy = Address->Clone();
	// CompareEndpoints checks the port as well as the address: the clone matches until its port
	// changes to 1.
	EXPECT_TRUE(Copy->CompareEndpoints(*Address));
	Copy->SetPort(1);
	EXPECT_FALSE(Copy->CompareEndpoints(*Address));

	Address->SetBroadcastAddress();
	// Setting the broadcast address changes only the address; the port 54321 set earlier survives.
	EXPECT_EQ(ToStd(Address->ToString(true)), "255.255.255.255:54321");
	Address->SetAnyAddress();
	// The any address counts as invalid, like a fresh one.
	EXPECT_FALSE(Address->IsValid());

	TSharedRef<FInternetAddr> Six = Subsystem->CreateInternetAddr(FNetworkProtocolTypes::IPv6);
	Six->SetLoopbackAddress();
	EXPECT_EQ(ToStd(Six->ToString(false)), "::1");
	EXPECT_TRUE(Six->GetProtocolType() == FNetworkProtocolTypes::IPv6);
}
