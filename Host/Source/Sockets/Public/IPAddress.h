#pragma once

#include "CoreMinimal.h"

/** An endpoint (address and port) of one protocol family; the data is kept in network byte order. */
class SOCKETS_API FInternetAddr
{
public:
	virtual ~FInternetAddr() = default;

	/** Sets an IPv4 address given in host byte order. */
	virtual void SetIp(uint32 InAddr) = 0;
	/** Parses "A.B.C.D", "A.B.C.D:Port", an IPv6 address or "[IPv6]:Port"; bIsValid tells whether it parsed. */
	virtual void SetIp(const TCHAR* InAddr, bool& bIsValid) = 0;
	/** The IPv4 address in host byte order; 0 for an address that is not IPv4. */
	virtual void GetIp(uint32& OutAddr) const = 0;

	virtual void SetPort(int32 InPort) = 0;
	virtual int32 GetPort() const = 0;

	virtual void SetAnyAddress() = 0;
	virtual void SetBroadcastAddress() = 0;
	virtual void SetLoopbackAddress() = 0;

	/** "127.0.0.1", "127.0.0.1:54321", "::1" or "[::1]:54321". */
	virtual FString ToString(bool bAppendPort) const = 0;
	/** False for an address that was never set or is the unspecified (any) address. */
	virtual bool IsValid() const = 0;
	virtual TSharedRef<FInternetAddr> Clone() const = 0;
	virtual FName GetProtocolType() const = 0;

	/** Same family, address and port. */
	virtual bool CompareEndpoints(const FInternetAddr& InAddr) const = 0;
	virtual bool operator==(const FInternetAddr& Other) const
	{
		return CompareEndpoints(Other);
	}
	bool operator!=(const FInternetAddr& Other) const
	{
		return !(*this == Other);
	}
};
