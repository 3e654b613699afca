#pragma once

#include "CoreMinimal.h"
#include "Interfaces/IHttpRequest.h"
#include "Modules/ModuleInterface.h"

class FHttpManager;

/**
 * The HTTP client module. Requests run on one HTTP thread (libcurl); their completions come back to the game
 * thread. Module time-outs apply to requests that set none of their own: by default there is no limit on the
 * whole request (downloads stream for minutes), only on connecting and on a stalled transfer.
 */
class FHttpModule : public IModuleInterface
{
public:
	/** The loaded module; loads it on first use. */
	static FHttpModule& Get();

	virtual void StartupModule() override;
	virtual void ShutdownModule() override;

	/** A new request, not yet started. */
	TSharedRef<IHttpRequest, ESPMode::ThreadSafe> CreateRequest();

	FHttpManager& GetHttpManager();

	/** Total limit of a request in seconds; 0 means none. */
	float GetHttpTimeout() const
	{
		return HttpTimeout;
	}

	void SetHttpTimeout(float TimeOutInSec)
	{
		HttpTimeout = TimeOutInSec;
	}

	float GetHttpConnectionTimeout() const
	{
		return HttpConnectionTimeout;
	}

	/** Seconds without a received byte after which a request fails. */
	float GetHttpReceiveTimeout() const
	{
		return HttpReceiveTimeout;
	}

	float GetHttpSendTimeout() const
	{
		return HttpSendTimeout;
	}

	int32 GetHttpMaxConnectionsPerServer() const
	{
		return HttpMaxConnectionsPerServer;
	}

	/** A proxy for every request but those to loopback; empty means the environment decides (http_proxy...). */
	const FString& GetProxyAddress() const
	{
		return ProxyAddress;
	}

	void SetProxyAddress(const FString& InProxyAddress)
	{
		ProxyAddress = InProxyAddress;
	}

	bool IsHttpEnabled() const
	{
		return true;
	}

private:
	FHttpManager* HttpManager = nullptr;
	FString ProxyAddress;
	float HttpTimeout = 0.0f;
	float HttpConnectionTimeout = 60.0f;
	float HttpReceiveTimeout = 60.0f;
	float HttpSendTimeout = 60.0f;
	int32 HttpMaxConnectionsPerServer = 16;

	static FHttpModule* Singleton;
};
