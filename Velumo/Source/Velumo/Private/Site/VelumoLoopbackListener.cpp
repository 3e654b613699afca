#include "Site/VelumoLoopbackListener.h"

#include "Containers/StringConv.h"
#include "HAL/PlatformTime.h"
#include "IPAddress.h"
#include "PlatformHttp.h"
#include "SocketSubsystem.h"
#include "Sockets.h"

namespace
{
	constexpr float PollIntervalSeconds = 0.02f;
	constexpr int32 ListenBacklog = 4;
	constexpr int32 MaxHeadBytes = 16384;
	constexpr int32 ReceiveChunkBytes = 2048;
	constexpr double HeadTimeoutSeconds = 10.0;
	const TCHAR* const NotFoundStatus = TEXT("404 Not Found");

	const TCHAR* const SignedInPage = TEXT("<!doctype html><html><head><meta charset=\"utf-8\"><title>Velumo</title></head>")
		TEXT("<body style=\"font-family:sans-serif;margin:3em\"><p>已授权，可以回到 Unreal 了。</p>")
		TEXT("<p>Signed in. You can return to Unreal Editor.</p></body></html>");

	TArray<uint8> ToUtf8Bytes(const FString& Text)
	{
		const FTCHARToUTF8 Utf8(*Text);
		TArray<uint8> Bytes;
		Bytes.Append(reinterpret_cast<const uint8*>(Utf8.Get()), Utf8.Length());
		return Bytes;
	}

	FString FromUtf8Bytes(const TArray<uint8>& Bytes)
	{
		const FUTF8ToTCHAR Text(reinterpret_cast<const ANSICHAR*>(Bytes.GetData()), Bytes.Num());
		return FString(Text.Length(), Text.Get());
	}

	/**
	 * Whether a query name or value carries a NUL, as an escape or once decoded: engine strings end at a NUL, so
	 * "s%00tail" would compare equal to "s".
	 */
	bool HoldsNul(const FString& Encoded, const FString& Decoded)
	{
		int32 Index = INDEX_NONE;
		return Encoded.Contains(TEXT("%00")) || Decoded.FindChar(TEXT('\0'), Index);
	}

	TMap<FString, FString> ParseQuery(const FString& Query)
	{
		TMap<FString, FString> Parameters;
		TArray<FString> Parts;
		Query.ParseIntoArray(Parts, TEXT("&"), true);
		for (const FString& Part : Parts)
		{
			FString Name;
			FString Value;
			if (!Part.Split(TEXT("="), &Name, &Value, ESearchCase::CaseSensitive))
			{
				continue;
			}
			const FString DecodedName = FPlatformHttp::UrlDecode(Name);
			const FString DecodedValue = FPlatformHttp::UrlDecode(Value);
			// Left out, so that a state or code carrying one never matches and the sign-in fails.
			if (HoldsNul(Name, DecodedName) || HoldsNul(Value, DecodedValue))
			{
				continue;
			}
			Parameters.Add(DecodedName, DecodedValue);
		}
		return Parameters;
	}

	/** The offset of the blank line that ends the request head, or INDEX_NONE. */
	int32 FindHeadEnd(const TArray<uint8>& Buffer)
	{
		for (int32 Index = 0; Index + 3 < Buffer.Num(); ++Index)
		{
			if (Buffer[Index] == '\r' && Buffer[Index + 1] == '\n' && Buffer[Index + 2] == '\r' && Buffer[Index + 3] == '\n')
			{
				return Index;
			}
		}
		return INDEX_NONE;
	}
}

FVelumoLoopbackListener::~FVelumoLoopbackListener()
{
	Stop();
}

bool FVelumoLoopbackListener::Start(FOnCallback InOnCallback)
{
	Stop();
	ISocketSubsystem* Sockets = ISocketSubsystem::Get(PLATFORM_SOCKETSUBSYSTEM);
	if (!Sockets)
	{
		return false;
	}
	// Loopback only: the code in the redirect must never be reachable from another machine.
	const TSharedRef<FInternetAddr> Address = Sockets->CreateInternetAddr(FNetworkProtocolTypes::IPv4);
	Address->SetLoopbackAddress();
	Address->SetPort(0);
	ListenSocket = Sockets->CreateSocket(NAME_Stream, TEXT("Velumo login"), FNetworkProtocolTypes::IPv4);
	if (!ListenSocket || !ListenSocket->Bind(*Address) || !ListenSocket->Listen(ListenBacklog))
	{
		Stop();
		return false;
	}
	ListenSocket->SetNonBlocking(true);
	Port = ListenSocket->GetPortNo();
	OnCallback = MoveTemp(InOnCallback);
	// The raw pointer is safe: Stop, which the destructor calls, removes the ticker.
	TickerHandle = FTSTicker::GetCoreTicker().AddTicker(
		FTickerDelegate::CreateRaw(this, &FVelumoLoopbackListener::Poll), PollIntervalSeconds);
	return true;
}

void FVelumoLoopbackListener::Stop()
{
	if (TickerHandle.IsValid())
	{
		FTSTicker::RemoveTicker(TickerHandle);
		TickerHandle.Reset();
	}
	for (FConnection& Connection : Connections)
	{
		CloseAndDestroy(Connection.Socket);
	}
	Connections.Empty();
	CloseAndDestroy(ListenSocket);
	ListenSocket = nullptr;
	OnCallback = nullptr;
}

bool FVelumoLoopbackListener::Poll(float)
{
	AcceptPending();
	for (int32 Index = Connections.Num() - 1; Index >= 0; --Index)
	{
		FConnection& Connection = Connections[Index];
		ReceiveAvailable(Connection);
		const int32 HeadEnd = FindHeadEnd(Connection.Buffer);
		int32 NulAt = INDEX_NONE;
		Connection.Buffer.Find(0, NulAt);
		// No browser sends a NUL byte in a request head, and no text after one can be trusted: the request is
		// refused at once rather than left to the time-out.
		const bool bMalformed = NulAt != INDEX_NONE && (HeadEnd == INDEX_NONE || NulAt < HeadEnd);
		const bool bHeadComplete = HeadEnd != INDEX_NONE;
		const bool bGivenUp = Connection.Buffer.Num() >= MaxHeadBytes
			|| FPlatformTime::Seconds() - Connection.AcceptedAt >= HeadTimeoutSeconds;
		if (!bMalformed && !bHeadComplete && !bGivenUp)
		{
			continue;
		}

		FSocket* Socket = Connection.Socket;
		const TArray<uint8> Head(Connection.Buffer.GetData(), bHeadComplete ? HeadEnd : 0);
		Connections.RemoveAt(Index);
		// A head that never completes gets no answer at all.
		TOptional<TMap<FString, FString>> Query;
		if (bMalformed)
		{
			SendResponse(*Socket, NotFoundStatus, TArray<uint8>());
		}
		else if (bHeadComplete)
		{
			Query = HandleRequest(*Socket, FromUtf8Bytes(Head));
		}
		CloseAndDestroy(Socket);
		if (Query.IsSet())
		{
			// The callback may destroy this listener, so nothing of it is touched once the callback runs.
			FOnCallback Callback = MoveTemp(OnCallback);
			Stop();
			Callback(Query.GetValue());
			return false;
		}
	}
	return true;
}

void FVelumoLoopbackListener::AcceptPending()
{
	bool bPending = false;
	while (ListenSocket && ListenSocket->HasPendingConnection(bPending) && bPending)
	{
		FSocket* Accepted = ListenSocket->Accept(TEXT("Velumo login client"));
		if (!Accepted)
		{
			// Out of descriptors, for instance: try again on the next poll instead of spinning here.
			return;
		}
		Accepted->SetNonBlocking(true);
		FConnection Connection;
		Connection.Socket = Accepted;
		Connection.AcceptedAt = FPlatformTime::Seconds();
		Connections.Add(MoveTemp(Connection));
	}
}

void FVelumoLoopbackListener::ReceiveAvailable(FConnection& Connection)
{
	uint8 Chunk[ReceiveChunkBytes];
	while (Connection.Buffer.Num() < MaxHeadBytes)
	{
		int32 BytesRead = 0;
		if (!Connection.Socket->Recv(Chunk, ReceiveChunkBytes, BytesRead) || BytesRead <= 0)
		{
			return;
		}
		Connection.Buffer.Append(Chunk, BytesRead);
	}
}

TOptional<TMap<FString, FString>> FVelumoLoopbackListener::HandleRequest(FSocket& Socket, const FString& RequestText) const
{
	FString RequestLine = RequestText;
	const int32 LineEnd = RequestText.Find(TEXT("\r\n"), ESearchCase::CaseSensitive);
	if (LineEnd != INDEX_NONE)
	{
		RequestLine = RequestText.Left(LineEnd);
	}
	TArray<FString> Words;
	RequestLine.ParseIntoArray(Words, TEXT(" "), true);
	if (Words.Num() >= 2)
	{
		FString Path;
		FString Query;
		if (!Words[1].Split(TEXT("?"), &Path, &Query, ESearchCase::CaseSensitive))
		{
			Path = Words[1];
		}
		if (Words[0].Equals(TEXT("GET"), ESearchCase::IgnoreCase) && Path.Equals(TEXT("/callback"), ESearchCase::IgnoreCase))
		{
			// The page is the same whatever the sign-in makes of the query next.
			SendResponse(Socket, TEXT("200 OK"), ToUtf8Bytes(SignedInPage));
			return ParseQuery(Query);
		}
	}
	SendResponse(Socket, NotFoundStatus, TArray<uint8>());
	return {};
}

void FVelumoLoopbackListener::SendResponse(FSocket& Socket, const TCHAR* StatusText, const TArray<uint8>& Body)
{
	const FString Head = FString::Printf(
		TEXT("HTTP/1.1 %s\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"),
		StatusText, Body.Num());
	const TArray<uint8> HeadBytes = ToUtf8Bytes(Head);
	int32 BytesSent = 0;
	Socket.Send(HeadBytes.GetData(), HeadBytes.Num(), BytesSent);
	if (Body.Num() > 0)
	{
		Socket.Send(Body.GetData(), Body.Num(), BytesSent);
	}
}

void FVelumoLoopbackListener::CloseAndDestroy(FSocket* Socket)
{
	if (!Socket)
	{
		return;
	}
	Socket->Close();
	if (ISocketSubsystem* Sockets = ISocketSubsystem::Get(PLATFORM_SOCKETSUBSYSTEM))
	{
		Sockets->DestroySocket(Socket);
	}
}
