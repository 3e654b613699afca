#include "SocketsBSD.h"

#include "IPAddressBSD.h"
#include "SocketSubsystemBSD.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
	int ToPollTimeoutMs(const FTimespan& WaitTime)
	{
		const int64 Ticks = WaitTime.GetTicks();
		if (Ticks <= 0)
		{
			return 0;
		}
		const int64 Milliseconds = (Ticks + 9999) / 10000;
		return Milliseconds > INT_MAX ? INT_MAX : static_cast<int>(Milliseconds);
	}

	bool IsWouldBlock(int Errno)
	{
		return Errno == EAGAIN || Errno == EWOULDBLOCK;
	}
}

FSocket::FSocket()
	: SocketType(SOCKTYPE_Unknown)
{
}

FSocket::FSocket(ESocketType InSocketType, const FString& InSocketDescription)
	: SocketType(InSocketType)
	, SocketDescription(InSocketDescription)
{
}

FSocket::FSocket(ESocketType InSocketType, const FString& InSocketDescription, const FName& InSocketProtocol)
	: SocketType(InSocketType)
	, SocketDescription(InSocketDescription)
	, SocketProtocol(InSocketProtocol)
{
}

FSocket::~FSocket() = default;

FSocketBSD::FSocketBSD(int InDescriptor, ESocketType InSocketType, const FString& InSocketDescription,
	const FName& InSocketProtocol)
	: FSocket(InSocketType, InSocketDescription, InSocketProtocol)
	, Descriptor(InDescriptor)
{
}

FSocketBSD::~FSocketBSD()
{
	if (Descriptor >= 0)
	{
		Close();
	}
}

bool FSocketBSD::Close()
{
	if (Descriptor < 0)
	{
		FSocketSubsystemBSD::RecordError(EBADF);
		return false;
	}
	const int Result = close(Descriptor);
	Descriptor = -1;
	if (Result != 0)
	{
		FSocketSubsystemBSD::RecordError(errno);
		return false;
	}
	return true;
}

bool FSocketBSD::Bind(const FInternetAddr& Addr)
{
	const FInternetAddrBSD* BsdAddr = dynamic_cast<const FInternetAddrBSD*>(&Addr);
	if (BsdAddr == nullptr)
	{
		FSocketSubsystemBSD::RecordError(EINVAL);
		return false;
	}
	if (bind(Descriptor, BsdAddr->GetSockAddr(), BsdAddr->GetSockAddrLength()) != 0)
	{
		FSocketSubsystemBSD::RecordError(errno);
		return false;
	}
	return true;
}

bool FSocketBSD::Connect(const FInternetAddr& Addr)
{
	const FInternetAddrBSD* BsdAddr = dynamic_cast<const FInternetAddrBSD*>(&Addr);
	if (BsdAddr == nullptr)
	{
		FSocketSubsystemBSD::RecordError(EINVAL);
		return false;
	}
	if (connect(Descriptor, BsdAddr->GetSockAddr(), BsdAddr->GetSockAddrLength()) == 0)
	{
		return true;
	}
	const int Error = errno;
	FSocketSubsystemBSD::RecordError(Error);
	// A non-blocking connect goes on in the background; an interrupted one too.
	return Error == EINPROGRESS || Error == EINTR || IsWouldBlock(Error);
}

bool FSocketBSD::Listen(int32 MaxBacklog)
{
	if (listen(Descriptor, MaxBacklog) != 0)
	{
		FSocketSubsystemBSD::RecordError(errno);
		return false;
	}
	return true;
}

bool FSocketBSD::HasPendingConnection(bool& bHasPendingConnection)
{
	bHasPendingConnection = false;
	if (Descriptor < 0)
	{
		FSocketSubsystemBSD::RecordError(EBADF);
		return false;
	}
	pollfd Entry = { Descriptor, POLLIN, 0 };
	const int Result = poll(&Entry, 1, 0);
	if (Result < 0)
	{
		FSocketSubsystemBSD::RecordError(errno);
		return false;
	}
	bHasPendingConnection = Result > 0 && (Entry.revents & POLLIN) != 0;
	return true;
}

bool FSocketBSD::HasPendingData(uint32& PendingDataSize)
{
	PendingDataSize = 0;
	int Available = 0;
	if (ioctl(Descriptor, FIONREAD, &Available) != 0)
	{
		FSocketSubsystemBSD::RecordError(errno);
		return false;
	}
	PendingDataSize = Available > 0 ? static_cast<uint32>(Available) : 0;
	return PendingDataSize > 0;
}

FSocket* FSocketBSD::Accept(const FString& InSocketDescription)
{
	return AcceptInto(nullptr, InSocketDescription);
}

FSocket* FSocketBSD::Accept(FInternetAddr& OutAddr, const FString& InSocketDescription)
{
	return AcceptInto(&OutAddr, InSocketDescription);
}

FSocket* FSocketBSD::AcceptInto(FInternetAddr* OutAddr, const FString& InSocketDescription)
{
	sockaddr_storage Peer = {};
	socklen_t PeerLength = sizeof(Peer);
	int NewDescriptor = -1;
	do
	{
		NewDescriptor = accept4(Descriptor, reinterpret_cast<sockaddr*>(&Peer), &PeerLength, SOCK_NONBLOCK | SOCK_CLOEXEC);
	}
	while (NewDescriptor < 0 && errno == EINTR);
	if (NewDescriptor < 0)
	{
		FSocketSubsystemBSD::RecordError(errno);
		return nullptr;
	}
	if (FInternetAddrBSD* BsdAddr = dynamic_cast<FInternetAddrBSD*>(OutAddr))
	{
		BsdAddr->SetFromSockAddr(Peer);
	}
	return new FSocketBSD(NewDescriptor, SocketType, InSocketDescription, SocketProtocol);
}

bool FSocketBSD::Send(const uint8* Data, int32 Count, int32& BytesSent)
{
	BytesSent = 0;
	if (Count < 0 || (Data == nullptr && Count > 0))
	{
		FSocketSubsystemBSD::RecordError(EINVAL);
		return false;
	}
	ssize_t Result = -1;
	do
	{
		Result = send(Descriptor, Data, static_cast<size_t>(Count), MSG_NOSIGNAL);
	}
	while (Result < 0 && errno == EINTR);
	if (Result < 0)
	{
		FSocketSubsystemBSD::RecordError(errno);
		return false;
	}
	BytesSent = static_cast<int32>(Result);
	return true;
}

bool FSocketBSD::Recv(uint8* Data, int32 BufferSize, int32& BytesRead, ESocketReceiveFlags::Type Flags)
{
	BytesRead = 0;
	if (BufferSize < 0 || (Data == nullptr && BufferSize > 0))
	{
		FSocketSubsystemBSD::RecordError(EINVAL);
		return false;
	}
	if (BufferSize == 0)
	{
		return true;
	}
	int SystemFlags = 0;
	SystemFlags |= (Flags & ESocketReceiveFlags::Peek) != 0 ? MSG_PEEK : 0;
	SystemFlags |= (Flags & ESocketReceiveFlags::WaitAll) != 0 ? MSG_WAITALL : 0;
	ssize_t Result = -1;
	do
	{
		Result = recv(Descriptor, Data, static_cast<size_t>(BufferSize), SystemFlags);
	}
	while (Result < 0 && errno == EINTR);
	if (Result > 0)
	{
		BytesRead = static_cast<int32>(Result);
		return true;
	}
	if (Result == 0)
	{
		// Zero bytes from a stream means the peer closed it; a datagram may just be empty.
		return SocketType != SOCKTYPE_Streaming;
	}
	const int Error = errno;
	FSocketSubsystemBSD::RecordError(Error);
	return IsWouldBlock(Error);
}

bool FSocketBSD::PollFor(short Events, int TimeoutMs) const
{
	using FClock = std::chrono::steady_clock;
	const FClock::time_point Deadline = FClock::now() + std::chrono::milliseconds(TimeoutMs);
	for (;;)
	{
		pollfd Entry = { Descriptor, Events, 0 };
		const int Result = poll(&Entry, 1, TimeoutMs);
		if (Result > 0)
		{
			return (Entry.revents & (Events | POLLERR | POLLHUP)) != 0;
		}
		if (Result == 0 || errno != EINTR)
		{
			if (Result < 0)
			{
				FSocketSubsystemBSD::RecordError(errno);
			}
			return false;
		}
		const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - FClock::now()).count();
		TimeoutMs = Left > 0 ? static_cast<int>(Left) : 0;
	}
}

bool FSocketBSD::Wait(ESocketWaitConditions::Type Condition, FTimespan WaitTime)
{
	short Events = POLLIN | POLLOUT;
	if (Condition == ESocketWaitConditions::WaitForRead)
	{
		Events = POLLIN;
	}
	else if (Condition == ESocketWaitConditions::WaitForWrite)
	{
		Events = POLLOUT;
	}
	return Descriptor >= 0 && PollFor(Events, ToPollTimeoutMs(WaitTime));
}

bool FSocketBSD::Shutdown(ESocketShutdownMode Mode)
{
	int How = SHUT_RDWR;
	if (Mode == ESocketShutdownMode::Read)
	{
		How = SHUT_RD;
	}
	else if (Mode == ESocketShutdownMode::Write)
	{
		How = SHUT_WR;
	}
	if (shutdown(Descriptor, How) != 0)
	{
		FSocketSubsystemBSD::RecordError(errno);
		return false;
	}
	return true;
}

ESocketConnectionState FSocketBSD::GetConnectionState()
{
	if (Descriptor < 0)
	{
		return SCS_NotConnected;
	}
	int PendingError = 0;
	socklen_t Length = sizeof(PendingError);
	if (getsockopt(Descriptor, SOL_SOCKET, SO_ERROR, &PendingError, &Length) != 0 || PendingError != 0)
	{
		FSocketSubsystemBSD::RecordError(PendingError != 0 ? PendingError : errno);
		return SCS_ConnectionError;
	}
	pollfd Entry = { Descriptor, POLLIN | POLLOUT, 0 };
	if (poll(&Entry, 1, 0) > 0 && (Entry.revents & POLLERR) != 0)
	{
		return SCS_ConnectionError;
	}
	sockaddr_storage Peer = {};
	socklen_t PeerLength = sizeof(Peer);
	if (getpeername(Descriptor, reinterpret_cast<sockaddr*>(&Peer), &PeerLength) != 0)
	{
		return SCS_NotConnected;
	}
	return SCS_Connected;
}

void FSocketBSD::GetAddress(FInternetAddr& OutAddr)
{
	sockaddr_storage Local = {};
	socklen_t LocalLength = sizeof(Local);
	if (getsockname(Descriptor, reinterpret_cast<sockaddr*>(&Local), &LocalLength) != 0)
	{
		FSocketSubsystemBSD::RecordError(errno);
		return;
	}
	if (FInternetAddrBSD* BsdAddr = dynamic_cast<FInternetAddrBSD*>(&OutAddr))
	{
		BsdAddr->SetFromSockAddr(Local);
	}
}

bool FSocketBSD::GetPeerAddress(FInternetAddr& OutAddr)
{
	sockaddr_storage Peer = {};
	socklen_t PeerLength = sizeof(Peer);
	if (getpeername(Descriptor, reinterpret_cast<sockaddr*>(&Peer), &PeerLength) != 0)
	{
		FSocketSubsystemBSD::RecordError(errno);
		return false;
	}
	FInternetAddrBSD* BsdAddr = dynamic_cast<FInternetAddrBSD*>(&OutAddr);
	return BsdAddr != nullptr && BsdAddr->SetFromSockAddr(Peer);
}

bool FSocketBSD::SetNonBlocking(bool bIsNonBlocking)
{
	const int Flags = fcntl(Descriptor, F_GETFL, 0);
	if (Flags < 0)
	{
		FSocketSubsystemBSD::RecordError(errno);
		return false;
	}
	const int NewFlags = bIsNonBlocking ? (Flags | O_NONBLOCK) : (Flags & ~O_NONBLOCK);
	if (fcntl(Descriptor, F_SETFL, NewFlags) != 0)
	{
		FSocketSubsystemBSD::RecordError(errno);
		return false;
	}
	return true;
}

bool FSocketBSD::SetIntOption(int Level, int Name, int Value)
{
	if (setsockopt(Descriptor, Level, Name, &Value, sizeof(Value)) != 0)
	{
		FSocketSubsystemBSD::RecordError(errno);
		return false;
	}
	return true;
}

bool FSocketBSD::SetReuseAddr(bool bAllowReuse)
{
	// Only SO_REUSEADDR (a port in TIME_WAIT may be bound again); SO_REUSEPORT would let a second listener
	// share a port that is in use, and a bind must fail then.
	return SetIntOption(SOL_SOCKET, SO_REUSEADDR, bAllowReuse ? 1 : 0);
}

bool FSocketBSD::SetLinger(bool bShouldLinger, int32 Timeout)
{
	linger Value = {};
	Value.l_onoff = bShouldLinger ? 1 : 0;
	Value.l_linger = Timeout;
	if (setsockopt(Descriptor, SOL_SOCKET, SO_LINGER, &Value, sizeof(Value)) != 0)
	{
		FSocketSubsystemBSD::RecordError(errno);
		return false;
	}
	return true;
}

bool FSocketBSD::SetNoDelay(bool bIsNoDelay)
{
	if (SocketType != SOCKTYPE_Streaming)
	{
		return false;
	}
	return SetIntOption(IPPROTO_TCP, TCP_NODELAY, bIsNoDelay ? 1 : 0);
}

bool FSocketBSD::SetSendBufferSize(int32 Size, int32& NewSize)
{
	const bool bSet = SetIntOption(SOL_SOCKET, SO_SNDBUF, Size);
	socklen_t Length = sizeof(NewSize);
	getsockopt(Descriptor, SOL_SOCKET, SO_SNDBUF, &NewSize, &Length);
	return bSet;
}

bool FSocketBSD::SetReceiveBufferSize(int32 Size, int32& NewSize)
{
	const bool bSet = SetIntOption(SOL_SOCKET, SO_RCVBUF, Size);
	socklen_t Length = sizeof(NewSize);
	getsockopt(Descriptor, SOL_SOCKET, SO_RCVBUF, &NewSize, &Length);
	return bSet;
}

int32 FSocketBSD::GetPortNo()
{
	FInternetAddrBSD Local;
	sockaddr_storage Storage = {};
	socklen_t Length = sizeof(Storage);
	if (getsockname(Descriptor, reinterpret_cast<sockaddr*>(&Storage), &Length) != 0)
	{
		FSocketSubsystemBSD::RecordError(errno);
		return 0;
	}
	Local.SetFromSockAddr(Storage);
	return Local.GetPort();
}
