/*
 * A loopback HTTP server for automation tests that answers every request with a 206 range of a
 * fixed payload, sending the head at once and the body no faster than a set byte rate. The
 * constructor binds a non-blocking listener to a free loopback port and registers Poll on the core
 * ticker; each Poll accepts waiting clients, then Serve reads each request head up to the blank
 * line, MakeAnswer builds the whole response once, and later polls send what the elapsed time
 * allows. Connections that finish or break are destroyed and dropped.
 */
#include "Tests/VelumoTrickleServer.h"

#if WITH_DEV_AUTOMATION_TESTS

#include "Containers/StringConv.h"
#include "HAL/PlatformTime.h"
#include "IPAddress.h"
#include "SocketSubsystem.h"
#include "Sockets.h"

namespace
{
	// A head that reaches this size without its blank line ends the connection.
	constexpr int32 MostHeadBytes = 16384;
	constexpr float PollSeconds = 0.05f;

	void Destroy(FSocket* Socket)
	{
		if (Socket != nullptr)
		{
			Socket->Close();
			ISocketSubsystem::Get(PLATFORM_SOCKETSUBSYSTEM)->DestroySocket(Socket);
		}
	}

	/** The leading decimal digits of Text; Fallback when there are none. */
	int64 LeadingNumber(const FString& Text, int64 Fallback)
	{
		int64 Value = 0;
		int32 Index = 0;
		// Stopping at 18 digits keeps Value below the int64 limit, since 10^18 still fits.
		for (; Index < Text.Len() && Index < 18 && FChar::IsDigit(Text[Index]); ++Index)
		{
			Value = Value * 10 + (Text[Index] - TEXT('0'));
		}
		return Index > 0 ? Value : Fallback;
	}
}

FVelumoTrickleServer::FVelumoTrickleServer(TArray<uint8> InPayload, int64 InBytesPerSecond)
	: Payload(MoveTemp(InPayload))
	, BytesPerSecond(InBytesPerSecond)
{
	ISocketSubsystem* Sockets = ISocketSubsystem::Get(PLATFORM_SOCKETSUBSYSTEM);
	const TSharedRef<FInternetAddr> Address = Sockets->CreateInternetAddr(FNetworkProtocolTypes::IPv4);
	Address->SetLoopbackAddress();
	// Port 0 lets the system choose a free port, which is read back once listening works.
	Address->SetPort(0);
	Listener = Sockets->CreateSocket(NAME_Stream, TEXT("Velumo test trickle server"), FNetworkProtocolTypes::IPv4);
	if (Listener == nullptr || !Listener->Bind(*Address) || !Listener->Listen(8))
	{
		// On failure Port stays 0 and no ticker is added, so Poll never runs.
		return;
	}
	Listener->SetNonBlocking(true);
	Port = Listener->GetPortNo();
	TickerHandle = FTSTicker::GetCoreTicker().AddTicker(FTickerDelegate::CreateRaw(this, &FVelumoTrickleServer::Poll), PollSeconds);
}

FVelumoTrickleServer::~FVelumoTrickleServer()
{
	// Removed before the sockets close so that no Poll can reach a destroyed socket.
	FTSTicker::GetCoreTicker().RemoveTicker(TickerHandle);
	for (FConnection& Connection : Connections)
	{
		Destroy(Connection.Socket);
	}
	Destroy(Listener);
}

FString FVelumoTrickleServer::GetUrl() const
{
	return FString::Printf(TEXT("http://127.0.0.1:%d/d/trickle"), Port);
}

bool FVelumoTrickleServer::Poll(float)
{
	bool bPending = false;
	while (Listener->HasPendingConnection(bPending) && bPending)
	{
		FSocket* Socket = Listener->Accept(TEXT("Velumo test trickle download"));
		if (Socket == nullptr)
		{
			break;
		}
		Socket->SetNonBlocking(true);
		FConnection& Connection = Connections.AddDefaulted_GetRef();
		Connection.Socket = Socket;
	}
	const double Now = FPlatformTime::Seconds();
	// Walks backwards so that RemoveAt never shifts a connection not yet served.
	for (int32 Index = Connections.Num() - 1; Index >= 0; --Index)
	{
		if (!Serve(Connections[Index], Now))
		{
			Destroy(Connections[Index].Socket);
			Connections.RemoveAt(Index);
		}
	}
	return true;
}

bool FVelumoTrickleServer::Serve(FConnection& Connection, double Now)
{
	// An empty Answer means the request head is still arriving.
	if (Connection.Answer.Num() == 0)
	{
		uint8 Buffer[1024];
		int32 Read = 0;
		while (Connection.Head.Num() < MostHeadBytes && Connection.Socket->Recv(Buffer, sizeof(Buffer), Read) && Read > 0)
		{
			Connection.Head.Append(Buffer, Read);
		}
		const FString Text(Connection.Head.Num(), reinterpret_cast<const ANSICHAR*>(Connection.Head.GetData()));
		if (!Text.Contains(TEXT("\r\n\r\n")))
		{
			// Keeps waiting while there is room for more head and the socket is not broken.
			return Connection.Head.Num() < MostHeadBytes && Connection.Socket->GetConnectionState() != SCS_ConnectionError;
		}
		MakeAnswer(Connection, Now);
	}
	// The head goes at once; the body no faster than the rate allows since the answer began.
	const int64 BodyDue = FMath::Min<int64>(static_cast<int64>((Now - Connection.AnsweredAt) * static_cast<double>(BytesPerSecond)),
		Connection.Answer.Num() - Connection.HeadLength);
	// Example: 1000 bytes per second, 0.25 s since the answer, a 150-byte head and a 500-byte body
	// give BodyDue 250 and Due 400; at rate 0 Due stays at HeadLength.
	const int32 Due = Connection.HeadLength + static_cast<int32>(BodyDue);
	while (Connection.Offset < Due)
	{
		int32 Sent = 0;
		if (!Connection.Socket->Send(Connection.Answer.GetData() + Connection.Offset, Due - Connection.Offset, Sent))
		{
			// Would block, or the client went away: a broken connection ends it.
			return Connection.Socket->GetConnectionState() != SCS_ConnectionError;
		}
		if (Sent <= 0)
		{
			break;
		}
		// Counts only the part of this send past the head: Offset 100, Sent 100 and HeadLength 150
		// add 50.
		BodyBytesSent += FMath::Max(0, Connection.Offset + Sent - FMath::Max(Connection.Offset, Connection.HeadLength));
		Connection.Offset += Sent;
	}
	// False once the whole answer is out, so Poll closes the connection.
	return Connection.Offset < Connection.Answer.Num();
}

void FVelumoTrickleServer::MakeAnswer(FConnection& Connection, double Now)
{
	++Requests;
	const FString Text(Connection.Head.Num(), reinterpret_cast<const ANSICHAR*>(Connection.Head.GetData()));
	const int64 Size = Payload.Num();
	int64 First = 0;
	int64 Last = Size - 1;
	int32 RangeAt = Text.Find(TEXT("\r\nRange: bytes="), ESearchCase::IgnoreCase);
	if (RangeAt != INDEX_NONE)
	{
		// 15 is the length of the searched "\r\nRange: bytes=" prefix.
		const FString Rest = Text.Mid(RangeAt + 15);
		FString Before;
		FString After;
		if (Rest.Split(TEXT("-"), &Before, &After))
		{
			First = LeadingNumber(Before, 0);
			// An open-ended "bytes=100-" leaves Last at the payload's final byte.
			Last = LeadingNumber(After, Size - 1);
		}
	}
	First = FMath::Clamp<int64>(First, 0, Size);
	// Example: Size 1000 and "bytes=1200-" clamp First to 1000 and Last to 999, so Count is 0 and
	// the body is empty; "bytes=10-5000" clamps Last to 999.
	Last = FMath::Clamp<int64>(Last, First - 1, Size - 1);
	const int64 Count = Last - First + 1;
	const FString Head = FString::Printf(TEXT("HTTP/1.1 206 Partial Content\r\nContent-Type: application/octet-stream\r\n")
		TEXT("Content-Length: %lld\r\nContent-Range: bytes %lld-%lld/%lld\r\nConnection: close\r\n\r\n"), Count, First, Last, Size);
	const FTCHARToUTF8 HeadBytes(*Head, Head.Len());
	Connection.Answer.Append(reinterpret_cast<const uint8*>(HeadBytes.Get()), HeadBytes.Length());
	// Marks where the body starts, for the rate limit and BodyBytesSent.
	Connection.HeadLength = Connection.Answer.Num();
	Connection.Answer.Append(Payload.GetData() + First, static_cast<int32>(Count));
	Connection.AnsweredAt = Now;
}

#endif
