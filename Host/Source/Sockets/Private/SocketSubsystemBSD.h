#pragma once

#include "CoreMinimal.h"
#include "SocketSubsystem.h"

/** The Linux socket subsystem on BSD sockets. Stateless apart from each thread's last error. */
class FSocketSubsystemBSD : public ISocketSubsystem
{
public:
	static FSocketSubsystemBSD& Get();

	/** Keeps a failed call's errno for GetLastErrorCode, as errno itself is overwritten too easily. */
	static void RecordError(int Errno);

	using ISocketSubsystem::CreateSocket;
	using ISocketSubsystem::CreateInternetAddr;

	virtual FSocket* CreateSocket(const FName& SocketType, const FString& SocketDescription, const FName& ProtocolName) override;
	virtual void DestroySocket(FSocket* Socket) override;
	virtual TSharedRef<FInternetAddr> CreateInternetAddr(const FName ProtocolType) override;
	virtual ESocketErrors GetLastErrorCode() override;
	virtual ESocketErrors TranslateErrorCode(int32 Code) override;
	virtual const TCHAR* GetSocketError(ESocketErrors Code = SE_GET_LAST_ERROR_CODE) override;
	virtual const TCHAR* GetSocketAPIName() const override;
	virtual FName GetDefaultSocketProtocolFamily() const override;
};
