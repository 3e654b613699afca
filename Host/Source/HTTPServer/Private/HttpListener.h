#pragma once

#include "CoreMinimal.h"

#include <memory>

class FHttpConnectionLoop;
class FHttpRouter;
class IHttpRequestDispatcher;
class IHttpRouter;

/**
 * One port: its listening socket on 127.0.0.1 and its router. The socket is bound when the listener is made (so a
 * taken port is known at once) and handed to the I/O thread when serving starts. Game thread only.
 */
class FHttpListener
{
public:
	explicit FHttpListener(uint32 InPort);
	~FHttpListener();

	FHttpListener(const FHttpListener&) = delete;
	FHttpListener& operator=(const FHttpListener&) = delete;

	/** Binds and listens; false when the port is taken or cannot be used. */
	bool Bind();
	bool IsBound() const
	{
		return Descriptor >= 0;
	}
	bool IsServing() const
	{
		return bServing;
	}
	/** Hands the bound socket to the loop, which serves it and closes it when it stops. */
	void StartServing(FHttpConnectionLoop& Loop);
	/** The loop has stopped and closed the socket; a later start binds again. */
	void MarkStopped();

	uint32 GetPort() const
	{
		return Port;
	}
	TSharedRef<IHttpRouter> GetRouter() const;

private:
	uint32 Port = 0;
	int Descriptor = -1;
	bool bServing = false;
	TSharedRef<FHttpRouter> Router;
	std::shared_ptr<IHttpRequestDispatcher> Dispatcher;
};
