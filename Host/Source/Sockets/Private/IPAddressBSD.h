#pragma once

#include "CoreMinimal.h"
#include "IPAddress.h"

#include <sys/socket.h>

/** An IPv4 or IPv6 endpoint in a sockaddr_storage, as the BSD calls take it. */
class FInternetAddrBSD : public FInternetAddr
{
public:
	/** An unspecified (any) address of the family, port 0. */
	explicit FInternetAddrBSD(int InFamily = AF_INET);

	virtual void SetIp(uint32 InAddr) override;
	virtual void SetIp(const TCHAR* InAddr, bool& bIsValid) override;
	virtual void GetIp(uint32& OutAddr) const override;
	virtual void SetPort(int32 InPort) override;
	virtual int32 GetPort() const override;
	virtual void SetAnyAddress() override;
	virtual void SetBroadcastAddress() override;
	virtual void SetLoopbackAddress() override;
	virtual FString ToString(bool bAppendPort) const override;
	virtual bool IsValid() const override;
	virtual TSharedRef<FInternetAddr> Clone() const override;
	virtual FName GetProtocolType() const override;
	virtual bool CompareEndpoints(const FInternetAddr& InAddr) const override;

	int GetFamily() const
	{
		return Storage.ss_family;
	}
	const sockaddr* GetSockAddr() const
	{
		return reinterpret_cast<const sockaddr*>(&Storage);
	}
	socklen_t GetSockAddrLength() const;
	/** Takes what accept, getsockname or getpeername filled in; false for a family other than IPv4/IPv6. */
	bool SetFromSockAddr(const sockaddr_storage& InStorage);

private:
	/** Switches the family, keeping the port. */
	void ResetFamily(int InFamily);

	sockaddr_storage Storage;
};
