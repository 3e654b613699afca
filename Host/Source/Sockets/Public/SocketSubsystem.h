#pragma once

#include "CoreMinimal.h"
#include "SocketTypes.h"

class FInternetAddr;
class FSocket;

/** The platform's default socket subsystem (BSD sockets on Linux). */
#define PLATFORM_SOCKETSUBSYSTEM FName()

/** Makes sockets and addresses; one process-wide instance per platform, safe to use from any thread. */
class SOCKETS_API ISocketSubsystem
{
public:
	/** The platform subsystem for NAME_None; nullptr for a subsystem that does not exist here. */
	static ISocketSubsystem* Get(const FName& SubsystemName = NAME_None);

	virtual ~ISocketSubsystem() = default;

	/** NAME_Stream (TCP) or NAME_DGram (UDP) of the default family (IPv4); nullptr on failure. */
	virtual FSocket* CreateSocket(const FName& SocketType, const FString& SocketDescription, bool bForceUDP = false);
	/** ProtocolName: FNetworkProtocolTypes::IPv4 or IPv6 (NAME_None: the default family). */
	virtual FSocket* CreateSocket(const FName& SocketType, const FString& SocketDescription, const FName& ProtocolName) = 0;
	virtual FSocket* CreateSocket(const FName& SocketType, const FString& SocketDescription,
		ESocketProtocolFamily ProtocolType);
	/** Closes the socket when still open and frees it; the only right way to free a socket from here. */
	virtual void DestroySocket(FSocket* Socket) = 0;

	TSharedRef<FInternetAddr> CreateInternetAddr();
	virtual TSharedRef<FInternetAddr> CreateInternetAddr(const FName ProtocolType) = 0;

	/** The error of this thread's last failed socket call. */
	virtual ESocketErrors GetLastErrorCode() = 0;
	virtual ESocketErrors TranslateErrorCode(int32 Code) = 0;
	/** The name of the error ("SE_EADDRINUSE"); the last error of this thread for SE_GET_LAST_ERROR_CODE. */
	virtual const TCHAR* GetSocketError(ESocketErrors Code = SE_GET_LAST_ERROR_CODE) = 0;
	virtual const TCHAR* GetSocketAPIName() const = 0;
	virtual FName GetDefaultSocketProtocolFamily() const = 0;
};
