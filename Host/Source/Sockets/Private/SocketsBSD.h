#pragma once

#include "CoreMinimal.h"
#include "Sockets.h"

/** A BSD socket descriptor. Sends never raise SIGPIPE: a peer that hangs up early must not end the editor. */
class FSocketBSD : public FSocket
{
public:
	FSocketBSD(int InDescriptor, ESocketType InSocketType, const FString& InSocketDescription,
		const FName& InSocketProtocol);
	virtual ~FSocketBSD() override;

	virtual bool Close() override;
	virtual bool Bind(const FInternetAddr& Addr) override;
	virtual bool Connect(const FInternetAddr& Addr) override;
	virtual bool Listen(int32 MaxBacklog) override;
	virtual bool HasPendingConnection(bool& bHasPendingConnection) override;
	virtual bool HasPendingData(uint32& PendingDataSize) override;
	virtual FSocket* Accept(const FString& InSocketDescription) override;
	virtual FSocket* Accept(FInternetAddr& OutAddr, const FString& InSocketDescription) override;
	virtual bool Send(const uint8* Data, int32 Count, int32& BytesSent) override;
	virtual bool Recv(uint8* Data, int32 BufferSize, int32& BytesRead,
		ESocketReceiveFlags::Type Flags = ESocketReceiveFlags::None) override;
	virtual bool Wait(ESocketWaitConditions::Type Condition, FTimespan WaitTime) override;
	virtual bool Shutdown(ESocketShutdownMode Mode) override;
	virtual ESocketConnectionState GetConnectionState() override;
	virtual void GetAddress(FInternetAddr& OutAddr) override;
	virtual bool GetPeerAddress(FInternetAddr& OutAddr) override;
	virtual bool SetNonBlocking(bool bIsNonBlocking = true) override;
	virtual bool SetReuseAddr(bool bAllowReuse = true) override;
	virtual bool SetLinger(bool bShouldLinger = true, int32 Timeout = 0) override;
	virtual bool SetNoDelay(bool bIsNoDelay = true) override;
	virtual bool SetSendBufferSize(int32 Size, int32& NewSize) override;
	virtual bool SetReceiveBufferSize(int32 Size, int32& NewSize) override;
	virtual int32 GetPortNo() override;

private:
	/** poll() for the events; true when one of them (or an error or hang-up) is signalled in time. */
	bool PollFor(short Events, int TimeoutMs) const;
	bool SetIntOption(int Level, int Name, int Value);
	FSocket* AcceptInto(FInternetAddr* OutAddr, const FString& InSocketDescription);

	int Descriptor;
};
