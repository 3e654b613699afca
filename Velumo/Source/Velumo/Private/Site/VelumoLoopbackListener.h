#pragma once

#include "CoreMinimal.h"
#include "Containers/Ticker.h"

class FSocket;

/**
 * The minimal HTTP server that answers the browser's sign-in redirect to http://127.0.0.1:<port>/callback: it
 * listens on the IPv4 loopback address only, is polled from the core ticker, answers the callback with a small
 * page, hands the callback's query to OnCallback and then stops itself. One object per login attempt; the
 * destructor stops it. Game thread.
 */
class FVelumoLoopbackListener
{
public:
	/** The callback's query parameters, URL-decoded; names compare without case. */
	using FOnCallback = TFunction<void(const TMap<FString, FString>&)>;

	FVelumoLoopbackListener() = default;
	~FVelumoLoopbackListener();

	FVelumoLoopbackListener(const FVelumoLoopbackListener&) = delete;
	FVelumoLoopbackListener& operator=(const FVelumoLoopbackListener&) = delete;

	/** Listens on a port that the system picks (see GetPort) and starts polling; false when the socket failed. */
	bool Start(FOnCallback InOnCallback);

	/** Stops polling and closes every socket; safe when already stopped. */
	void Stop();

	/** The port that Start was given by the system; 0 before. */
	int32 GetPort() const
	{
		return Port;
	}

private:
	struct FConnection
	{
		FSocket* Socket = nullptr;
		TArray<uint8> Buffer;
		double AcceptedAt = 0.0;
	};

	bool Poll(float DeltaTime);
	void AcceptPending();
	static void ReceiveAvailable(FConnection& Connection);
	TOptional<TMap<FString, FString>> HandleRequest(FSocket& Socket, const FString& RequestText) const;
	static void SendResponse(FSocket& Socket, const TCHAR* StatusText, const TArray<uint8>& Body);
	static void CloseAndDestroy(FSocket* Socket);

	FSocket* ListenSocket = nullptr;
	TArray<FConnection> Connections;
	FTSTicker::FDelegateHandle TickerHandle;
	FOnCallback OnCallback;
	int32 Port = 0;
};
