#include "IPAddressBSD.h"

#include "SocketTypes.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
	/** The address text as ASCII; false when it holds anything else (no address does). */
	bool ToAscii(const TCHAR* Text, std::string& Out)
	{
		Out.clear();
		if (Text == nullptr)
		{
			return false;
		}
		for (const TCHAR* Char = Text; *Char != 0; ++Char)
		{
			if (*Char > 0x7E || *Char < 0x20)
			{
				return false;
			}
			Out.push_back(static_cast<char>(*Char));
		}
		return true;
	}

	/** "54321" as a port; false for anything but 1 to 5 digits up to 65535. */
	bool ParsePort(const std::string& Text, int32& OutPort)
	{
		if (Text.empty() || Text.size() > 5 || Text.find_first_not_of("0123456789") != std::string::npos)
		{
			return false;
		}
		const long Value = std::strtol(Text.c_str(), nullptr, 10);
		if (Value > 65535)
		{
			return false;
		}
		OutPort = static_cast<int32>(Value);
		return true;
	}

	/** Splits "host", "host:port", "[v6]" or "[v6]:port"; a bare IPv6 address has several colons. */
	bool SplitHostAndPort(const std::string& Text, std::string& OutHost, std::string& OutPort)
	{
		OutPort.clear();
		if (!Text.empty() && Text[0] == '[')
		{
			const std::size_t Close = Text.find(']');
			if (Close == std::string::npos)
			{
				return false;
			}
			OutHost = Text.substr(1, Close - 1);
			const std::string Rest = Text.substr(Close + 1);
			if (Rest.empty())
			{
				return true;
			}
			if (Rest[0] != ':')
			{
				return false;
			}
			OutPort = Rest.substr(1);
			return !OutPort.empty();
		}
		const std::size_t FirstColon = Text.find(':');
		if (FirstColon != std::string::npos && Text.find(':', FirstColon + 1) == std::string::npos)
		{
			OutHost = Text.substr(0, FirstColon);
			OutPort = Text.substr(FirstColon + 1);
			return !OutPort.empty();
		}
		OutHost = Text;
		return true;
	}
}

FInternetAddrBSD::FInternetAddrBSD(int InFamily)
{
	std::memset(&Storage, 0, sizeof(Storage));
	Storage.ss_family = static_cast<sa_family_t>(InFamily == AF_INET6 ? AF_INET6 : AF_INET);
}

socklen_t FInternetAddrBSD::GetSockAddrLength() const
{
	return Storage.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

bool FInternetAddrBSD::SetFromSockAddr(const sockaddr_storage& InStorage)
{
	if (InStorage.ss_family != AF_INET && InStorage.ss_family != AF_INET6)
	{
		return false;
	}
	Storage = InStorage;
	return true;
}

void FInternetAddrBSD::ResetFamily(int InFamily)
{
	const int32 Port = GetPort();
	std::memset(&Storage, 0, sizeof(Storage));
	Storage.ss_family = static_cast<sa_family_t>(InFamily);
	SetPort(Port);
}

void FInternetAddrBSD::SetIp(uint32 InAddr)
{
	ResetFamily(AF_INET);
	reinterpret_cast<sockaddr_in*>(&Storage)->sin_addr.s_addr = htonl(InAddr);
}

void FInternetAddrBSD::SetIp(const TCHAR* InAddr, bool& bIsValid)
{
	bIsValid = false;
	std::string Text;
	std::string Host;
	std::string PortText;
	if (!ToAscii(InAddr, Text) || !SplitHostAndPort(Text, Host, PortText))
	{
		return;
	}
	int32 Port = GetPort();
	if (!PortText.empty() && !ParsePort(PortText, Port))
	{
		return;
	}
	in_addr Address4;
	in6_addr Address6;
	if (inet_pton(AF_INET, Host.c_str(), &Address4) == 1)
	{
		ResetFamily(AF_INET);
		reinterpret_cast<sockaddr_in*>(&Storage)->sin_addr = Address4;
	}
	else if (inet_pton(AF_INET6, Host.c_str(), &Address6) == 1)
	{
		ResetFamily(AF_INET6);
		reinterpret_cast<sockaddr_in6*>(&Storage)->sin6_addr = Address6;
	}
	else
	{
		return;
	}
	SetPort(Port);
	bIsValid = true;
}

void FInternetAddrBSD::GetIp(uint32& OutAddr) const
{
	OutAddr = 0;
	if (Storage.ss_family == AF_INET)
	{
		OutAddr = ntohl(reinterpret_cast<const sockaddr_in*>(&Storage)->sin_addr.s_addr);
		return;
	}
	const in6_addr& Address6 = reinterpret_cast<const sockaddr_in6*>(&Storage)->sin6_addr;
	if (IN6_IS_ADDR_V4MAPPED(&Address6))
	{
		uint32 Mapped = 0;
		std::memcpy(&Mapped, &Address6.s6_addr[12], sizeof(Mapped));
		OutAddr = ntohl(Mapped);
	}
}

void FInternetAddrBSD::SetPort(int32 InPort)
{
	const uint16 NetworkPort = htons(static_cast<uint16>(InPort));
	if (Storage.ss_family == AF_INET6)
	{
		reinterpret_cast<sockaddr_in6*>(&Storage)->sin6_port = NetworkPort;
		return;
	}
	reinterpret_cast<sockaddr_in*>(&Storage)->sin_port = NetworkPort;
}

int32 FInternetAddrBSD::GetPort() const
{
	if (Storage.ss_family == AF_INET6)
	{
		return ntohs(reinterpret_cast<const sockaddr_in6*>(&Storage)->sin6_port);
	}
	return ntohs(reinterpret_cast<const sockaddr_in*>(&Storage)->sin_port);
}

void FInternetAddrBSD::SetAnyAddress()
{
	ResetFamily(Storage.ss_family);
}

void FInternetAddrBSD::SetBroadcastAddress()
{
	if (Storage.ss_family == AF_INET6)
	{
		// IPv6 has no broadcast; all-nodes multicast plays its part.
		ResetFamily(AF_INET6);
		inet_pton(AF_INET6, "ff02::1", &reinterpret_cast<sockaddr_in6*>(&Storage)->sin6_addr);
		return;
	}
	ResetFamily(AF_INET);
	reinterpret_cast<sockaddr_in*>(&Storage)->sin_addr.s_addr = htonl(INADDR_BROADCAST);
}

void FInternetAddrBSD::SetLoopbackAddress()
{
	if (Storage.ss_family == AF_INET6)
	{
		ResetFamily(AF_INET6);
		reinterpret_cast<sockaddr_in6*>(&Storage)->sin6_addr = in6addr_loopback;
		return;
	}
	ResetFamily(AF_INET);
	reinterpret_cast<sockaddr_in*>(&Storage)->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
}

FString FInternetAddrBSD::ToString(bool bAppendPort) const
{
	char Buffer[INET6_ADDRSTRLEN + 16] = {};
	const bool bIsV6 = Storage.ss_family == AF_INET6;
	const void* Address = bIsV6
		? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&Storage)->sin6_addr)
		: static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&Storage)->sin_addr);
	if (inet_ntop(bIsV6 ? AF_INET6 : AF_INET, Address, Buffer, sizeof(Buffer)) == nullptr)
	{
		return FString();
	}
	std::string Text = Buffer;
	if (bAppendPort)
	{
		Text = (bIsV6 ? "[" + Text + "]" : Text) + ":" + std::to_string(GetPort());
	}
	return FString(Text.c_str());
}

bool FInternetAddrBSD::IsValid() const
{
	if (Storage.ss_family == AF_INET)
	{
		return reinterpret_cast<const sockaddr_in*>(&Storage)->sin_addr.s_addr != htonl(INADDR_ANY);
	}
	if (Storage.ss_family == AF_INET6)
	{
		return !IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<const sockaddr_in6*>(&Storage)->sin6_addr);
	}
	return false;
}

TSharedRef<FInternetAddr> FInternetAddrBSD::Clone() const
{
	TSharedRef<FInternetAddrBSD> Copy = MakeShared<FInternetAddrBSD>(Storage.ss_family);
	Copy->Storage = Storage;
	return Copy;
}

FName FInternetAddrBSD::GetProtocolType() const
{
	return Storage.ss_family == AF_INET6 ? FNetworkProtocolTypes::IPv6 : FNetworkProtocolTypes::IPv4;
}

bool FInternetAddrBSD::CompareEndpoints(const FInternetAddr& InAddr) const
{
	const FInternetAddrBSD* Other = dynamic_cast<const FInternetAddrBSD*>(&InAddr);
	if (Other == nullptr || Other->Storage.ss_family != Storage.ss_family || Other->GetPort() != GetPort())
	{
		return false;
	}
	if (Storage.ss_family == AF_INET6)
	{
		return IN6_ARE_ADDR_EQUAL(&reinterpret_cast<const sockaddr_in6*>(&Storage)->sin6_addr,
			&reinterpret_cast<const sockaddr_in6*>(&Other->Storage)->sin6_addr);
	}
	return reinterpret_cast<const sockaddr_in*>(&Storage)->sin_addr.s_addr
		== reinterpret_cast<const sockaddr_in*>(&Other->Storage)->sin_addr.s_addr;
}
