#pragma once

#include "CoreMinimal.h"

#if WITH_DEV_AUTOMATION_TESTS

#include "Containers/Ticker.h"

class FSocket;

/**
 * A download address at the end of a failing link: every request gets a 206 of the range it asks for (Content-Range
 * and Content-Length announce it whole), whose body then arrives at BytesPerSecond; 0 sends the head and nothing
 * more. Loopback only, no ticket check. Polled by the core ticker on the game thread, never blocking it.
 */
class FVelumoTrickleServer
{
public:
	FVelumoTrickleServer(TArray<uint8> InPayload, int64 InBytesPerSecond);
	~FVelumoTrickleServer();

	FVelumoTrickleServer(const FVelumoTrickleServer&) = delete;
	FVelumoTrickleServer& operator=(const FVelumoTrickleServer&) = delete;

	/** "http://127.0.0.1:<Port>/d/trickle"; any path is served the same. */
	FString GetUrl() const;

	/** Connections whose answer is still being sent. */
	int32 OpenConnections() const
	{
		return Connections.Num();
	}

	/** The file that every answer is a range of. */
	TArray<uint8> Payload;
	int64 BytesPerSecond = 0;
	/** Requests whose head arrived whole. */
	int32 Requests = 0;
	/** Body bytes sent over every connection. */
	int64 BodyBytesSent = 0;

private:
	struct FConnection
	{
		FSocket* Socket = nullptr;
		TArray<uint8> Head;
		/** The status line and headers, then the body, once the request is read; sent from Offset on. */
		TArray<uint8> Answer;
		int32 HeadLength = 0;
		int32 Offset = 0;
		double AnsweredAt = 0.0;
	};

	bool Poll(float DeltaTime);
	/** False once the connection is done with: answered whole, closed by the client, or broken. */
	bool Serve(FConnection& Connection, double Now);
	void MakeAnswer(FConnection& Connection, double Now);

	FSocket* Listener = nullptr;
	int32 Port = 0;
	TArray<FConnection> Connections;
	FTSTicker::FDelegateHandle TickerHandle;
};

#endif
