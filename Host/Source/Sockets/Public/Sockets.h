#pragma once

#include "CoreMinimal.h"
#include "Misc/Timespan.h"
#include "SocketTypes.h"

class FInternetAddr;

/** One socket of the platform's socket subsystem; made by ISocketSubsystem::CreateSocket and freed by DestroySocket. */
class SOCKETS_API FSocket
{
public:
	FSocket();
	FSocket(ESocketType InSocketType, const FString& InSocketDescription);
	FSocket(ESocketType InSocketType, const FString& InSocketDescription, const FName& InSocketProtocol);
	virtual ~FSocket();

	FSocket(const FSocket&) = delete;
	FSocket& operator=(const FSocket&) = delete;

	/** Closes the handle; the object itself stays until DestroySocket. */
	virtual bool Close() = 0;
	virtual bool Bind(const FInternetAddr& Addr) = 0;
	/** True when connected, and also while a non-blocking connect is still in progress. */
	virtual bool Connect(const FInternetAddr& Addr) = 0;
	virtual bool Listen(int32 MaxBacklog) = 0;
	/** The result says whether the query worked; the flag whether a connection waits. Never blocks. */
	virtual bool HasPendingConnection(bool& bHasPendingConnection) = 0;
	virtual bool HasPendingData(uint32& PendingDataSize) = 0;
	/** A new socket on the heap (non-blocking), or nullptr; free it with DestroySocket. */
	virtual FSocket* Accept(const FString& InSocketDescription) = 0;
	virtual FSocket* Accept(FInternetAddr& OutAddr, const FString& InSocketDescription) = 0;
	/** True when the data was handed to the system; BytesSent may be less than Count. */
	virtual bool Send(const uint8* Data, int32 Count, int32& BytesSent) = 0;
	/**
	 * True with BytesRead 0 when nothing is available yet; false when the peer has closed the stream or on an
	 * error.
	 */
	virtual bool Recv(uint8* Data, int32 BufferSize, int32& BytesRead,
		ESocketReceiveFlags::Type Flags = ESocketReceiveFlags::None) = 0;
	/** Blocks up to WaitTime; true when the condition holds. */
	virtual bool Wait(ESocketWaitConditions::Type Condition, FTimespan WaitTime) = 0;
	virtual bool Shutdown(ESocketShutdownMode Mode) = 0;
	virtual ESocketConnectionState GetConnectionState() = 0;
	virtual void GetAddress(FInternetAddr& OutAddr) = 0;
	virtual bool GetPeerAddress(FInternetAddr& OutAddr) = 0;
	virtual bool SetNonBlocking(bool bIsNonBlocking = true) = 0;
	virtual bool SetReuseAddr(bool bAllowReuse = true) = 0;
	virtual bool SetLinger(bool bShouldLinger = true, int32 Timeout = 0) = 0;
	virtual bool SetNoDelay(bool bIsNoDelay = true) = 0;
	virtual bool SetSendBufferSize(int32 Size, int32& NewSize) = 0;
	virtual bool SetReceiveBufferSize(int32 Size, int32& NewSize) = 0;
	virtual int32 GetPortNo() = 0;

	ESocketType GetSocketType() const
	{
		return SocketType;
	}
	const FString& GetDescription() const
	{
		return SocketDescription;
	}
	FName GetProtocol() const
	{
		return SocketProtocol;
	}

protected:
	const ESocketType SocketType;
	FString SocketDescription;
	FName SocketProtocol;
};
