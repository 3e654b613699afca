#include "SocketSubsystemBSD.h"

#include "IPAddressBSD.h"
#include "SocketsBSD.h"

#include <cerrno>
#include <netdb.h>
#include <sys/socket.h>

namespace
{
	thread_local int LastSocketErrno = 0;

	const TCHAR* const ErrorNames[] =
	{
		TEXT("SE_NO_ERROR"), TEXT("SE_EINTR"), TEXT("SE_EBADF"), TEXT("SE_EACCES"), TEXT("SE_EFAULT"),
		TEXT("SE_EINVAL"), TEXT("SE_EMFILE"), TEXT("SE_EWOULDBLOCK"), TEXT("SE_EINPROGRESS"), TEXT("SE_EALREADY"),
		TEXT("SE_ENOTSOCK"), TEXT("SE_EDESTADDRREQ"), TEXT("SE_EMSGSIZE"), TEXT("SE_EPROTOTYPE"),
		TEXT("SE_ENOPROTOOPT"), TEXT("SE_EPROTONOSUPPORT"), TEXT("SE_ESOCKTNOSUPPORT"), TEXT("SE_EOPNOTSUPP"),
		TEXT("SE_EPFNOSUPPORT"), TEXT("SE_EAFNOSUPPORT"), TEXT("SE_EADDRINUSE"), TEXT("SE_EADDRNOTAVAIL"),
		TEXT("SE_ENETDOWN"), TEXT("SE_ENETUNREACH"), TEXT("SE_ENETRESET"), TEXT("SE_ECONNABORTED"),
		TEXT("SE_ECONNRESET"), TEXT("SE_ENOBUFS"), TEXT("SE_EISCONN"), TEXT("SE_ENOTCONN"), TEXT("SE_ESHUTDOWN"),
		TEXT("SE_ETOOMANYREFS"), TEXT("SE_ETIMEDOUT"), TEXT("SE_ECONNREFUSED"), TEXT("SE_ELOOP"),
		TEXT("SE_ENAMETOOLONG"), TEXT("SE_EHOSTDOWN"), TEXT("SE_EHOSTUNREACH"), TEXT("SE_ENOTEMPTY"),
		TEXT("SE_EPROCLIM"), TEXT("SE_EUSERS"), TEXT("SE_EDQUOT"), TEXT("SE_ESTALE"), TEXT("SE_EREMOTE"),
		TEXT("SE_EDISCON"), TEXT("SE_SYSNOTREADY"), TEXT("SE_VERNOTSUPPORTED"), TEXT("SE_NOTINITIALISED"),
		TEXT("SE_HOST_NOT_FOUND"), TEXT("SE_TRY_AGAIN"), TEXT("SE_NO_RECOVERY"), TEXT("SE_NO_DATA"),
		TEXT("SE_UDP_ERR_PORT_UNREACH"), TEXT("SE_ADDRFAMILY"), TEXT("SE_SYSTEM"), TEXT("SE_NODEV"),
		TEXT("SE_GET_LAST_ERROR_CODE"),
	};
	static_assert(UE_ARRAY_COUNT(ErrorNames) == SE_GET_LAST_ERROR_CODE + 1, "one name per ESocketErrors member");
}

const FName FNetworkProtocolTypes::IPv4(TEXT("IPv4"));
const FName FNetworkProtocolTypes::IPv6(TEXT("IPv6"));

ISocketSubsystem* ISocketSubsystem::Get(const FName& SubsystemName)
{
	if (!SubsystemName.IsNone())
	{
		return nullptr;
	}
	return &FSocketSubsystemBSD::Get();
}

FSocket* ISocketSubsystem::CreateSocket(const FName& SocketType, const FString& SocketDescription, bool bForceUDP)
{
	// bForceUDP only matters for subsystems with a protocol of their own; BSD sockets take the type as given.
	(void)bForceUDP;
	return CreateSocket(SocketType, SocketDescription, GetDefaultSocketProtocolFamily());
}

FSocket* ISocketSubsystem::CreateSocket(const FName& SocketType, const FString& SocketDescription,
	ESocketProtocolFamily ProtocolType)
{
	const FName ProtocolName = ProtocolType == ESocketProtocolFamily::IPv6 ? FNetworkProtocolTypes::IPv6
		: ProtocolType == ESocketProtocolFamily::IPv4 ? FNetworkProtocolTypes::IPv4
		: FName();
	return CreateSocket(SocketType, SocketDescription, ProtocolName);
}

TSharedRef<FInternetAddr> ISocketSubsystem::CreateInternetAddr()
{
	return CreateInternetAddr(GetDefaultSocketProtocolFamily());
}

FSocketSubsystemBSD& FSocketSubsystemBSD::Get()
{
	static FSocketSubsystemBSD Subsystem;
	return Subsystem;
}

void FSocketSubsystemBSD::RecordError(int Errno)
{
	LastSocketErrno = Errno;
}

FSocket* FSocketSubsystemBSD::CreateSocket(const FName& SocketType, const FString& SocketDescription,
	const FName& ProtocolName)
{
	const bool bIsStream = SocketType == NAME_Stream;
	if (!bIsStream && SocketType != NAME_DGram)
	{
		RecordError(ESOCKTNOSUPPORT);
		return nullptr;
	}
	const FName Protocol = ProtocolName.IsNone() ? GetDefaultSocketProtocolFamily() : ProtocolName;
	if (Protocol != FNetworkProtocolTypes::IPv4 && Protocol != FNetworkProtocolTypes::IPv6)
	{
		RecordError(EAFNOSUPPORT);
		return nullptr;
	}
	const int Family = Protocol == FNetworkProtocolTypes::IPv6 ? AF_INET6 : AF_INET;
	const int Descriptor = socket(Family, (bIsStream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
	if (Descriptor < 0)
	{
		RecordError(errno);
		return nullptr;
	}
	return new FSocketBSD(Descriptor, bIsStream ? SOCKTYPE_Streaming : SOCKTYPE_Datagram, SocketDescription, Protocol);
}

void FSocketSubsystemBSD::DestroySocket(FSocket* Socket)
{
	delete Socket;
}

TSharedRef<FInternetAddr> FSocketSubsystemBSD::CreateInternetAddr(const FName ProtocolType)
{
	return MakeShared<FInternetAddrBSD>(ProtocolType == FNetworkProtocolTypes::IPv6 ? AF_INET6 : AF_INET);
}

ESocketErrors FSocketSubsystemBSD::GetLastErrorCode()
{
	return TranslateErrorCode(LastSocketErrno);
}

ESocketErrors FSocketSubsystemBSD::TranslateErrorCode(int32 Code)
{
	switch (Code)
	{
	case 0: return SE_NO_ERROR;
	case EINTR: return SE_EINTR;
	case EBADF: return SE_EBADF;
	case EACCES: return SE_EACCES;
	case EFAULT: return SE_EFAULT;
	case EINVAL: return SE_EINVAL;
	case EMFILE: return SE_EMFILE;
	case EWOULDBLOCK: return SE_EWOULDBLOCK;
	case EINPROGRESS: return SE_EINPROGRESS;
	case EALREADY: return SE_EALREADY;
	case ENOTSOCK: return SE_ENOTSOCK;
	case EDESTADDRREQ: return SE_EDESTADDRREQ;
	case EMSGSIZE: return SE_EMSGSIZE;
	case EPROTOTYPE: return SE_EPROTOTYPE;
	case ENOPROTOOPT: return SE_ENOPROTOOPT;
	case EPROTONOSUPPORT: return SE_EPROTONOSUPPORT;
	case ESOCKTNOSUPPORT: return SE_ESOCKTNOSUPPORT;
	case EOPNOTSUPP: return SE_EOPNOTSUPP;
	case EPFNOSUPPORT: return SE_EPFNOSUPPORT;
	case EAFNOSUPPORT: return SE_EAFNOSUPPORT;
	case EADDRINUSE: return SE_EADDRINUSE;
	case EADDRNOTAVAIL: return SE_EADDRNOTAVAIL;
	case ENETDOWN: return SE_ENETDOWN;
	case ENETUNREACH: return SE_ENETUNREACH;
	case ENETRESET: return SE_ENETRESET;
	case ECONNABORTED: return SE_ECONNABORTED;
	case ECONNRESET: return SE_ECONNRESET;
	// Writing into a connection the peer has reset.
	case EPIPE: return SE_ECONNRESET;
	case ENOBUFS: return SE_ENOBUFS;
	case EISCONN: return SE_EISCONN;
	case ENOTCONN: return SE_ENOTCONN;
	case ESHUTDOWN: return SE_ESHUTDOWN;
	case ETOOMANYREFS: return SE_ETOOMANYREFS;
	case ETIMEDOUT: return SE_ETIMEDOUT;
	case ECONNREFUSED: return SE_ECONNREFUSED;
	case ELOOP: return SE_ELOOP;
	case ENAMETOOLONG: return SE_ENAMETOOLONG;
	case EHOSTDOWN: return SE_EHOSTDOWN;
	case EHOSTUNREACH: return SE_EHOSTUNREACH;
	case ENOTEMPTY: return SE_ENOTEMPTY;
	case EUSERS: return SE_EUSERS;
	case EDQUOT: return SE_EDQUOT;
	case ESTALE: return SE_ESTALE;
	case EREMOTE: return SE_EREMOTE;
	case ENODEV: return SE_NODEV;
	default: return SE_EINVAL;
	}
}

const TCHAR* FSocketSubsystemBSD::GetSocketError(ESocketErrors Code)
{
	if (Code == SE_GET_LAST_ERROR_CODE)
	{
		Code = GetLastErrorCode();
	}
	if (Code < SE_NO_ERROR || Code > SE_GET_LAST_ERROR_CODE)
	{
		return TEXT("SE_EINVAL");
	}
	return ErrorNames[Code];
}

const TCHAR* FSocketSubsystemBSD::GetSocketAPIName() const
{
	return TEXT("BSD");
}

FName FSocketSubsystemBSD::GetDefaultSocketProtocolFamily() const
{
	return FNetworkProtocolTypes::IPv4;
}
