#pragma once

#include "CoreMinimal.h"

#include <memory>

class FHttpConnectionLoop;
class FHttpRouter;
class IHttpRequestDispatcher;
class IHttpRouter;

/**
 * One port: its router, and its listening socket while it listens. The socket is bound only when the listener
 * starts, and the bind address is read from the engine config ([HTTPServer.Listeners]) at that moment, as the
 * engine does. Game thread only.
 */
class FHttpListener
{
public:
	explicit FHttpListener(uint32 InPort);

	FHttpListener(const FHttpListener&) = delete;
	FHttpListener& operator=(const FHttpListener&) = delete;

	/**
	 * Binds on the configured address, listens and hands the socket to the loop, which serves it and closes it
	 * when it stops. False when the port is taken or the address cannot be used here.
	 */
	bool StartListening(FHttpConnectionLoop& Loop);
	/** The loop has stopped and closed the socket; a later start binds again. */
	void MarkStopped();
	bool IsListening() const
	{
		return bListening;
	}

	uint32 GetPort() const
	{
		return Port;
	}
	TSharedRef<IHttpRouter> GetRouter() const;

private:
	uint32 Port = 0;
	bool bListening = false;
	TSharedRef<FHttpRouter> Router;
	std::shared_ptr<IHttpRequestDispatcher> Dispatcher;
};
