#pragma once

#include "CoreMinimal.h"
#include "Modules/ModuleInterface.h"

class FHttpConnectionLoop;
class FHttpListener;
class IHttpRouter;

/**
 * The HTTP server: one listener with its router per port, on 127.0.0.1 only. Sockets are served on an I/O thread of
 * the module; every request is handed to the game thread, where its route handler runs.
 */
class HTTPSERVER_API FHttpServerModule : public IModuleInterface
{
public:
	FHttpServerModule();
	virtual ~FHttpServerModule() override;

	static FHttpServerModule& Get();
	static bool IsAvailable();

	virtual void StartupModule() override;
	virtual void ShutdownModule() override;

	/**
	 * The router of the listener on Port, made and bound now if there is none yet (the same router on later calls).
	 * With bFailOnBindFailure, nullptr when the port cannot be bound; without, a listener that failed to bind tries
	 * again at StartAllListeners.
	 */
	TSharedPtr<IHttpRouter> GetHttpRouter(uint32 Port, bool bFailOnBindFailure = false);
	/** Starts serving every listener that is not serving yet. */
	void StartAllListeners();
	/** Stops serving: closes every listening socket and connection and ends the I/O thread; routers keep their routes. */
	void StopAllListeners();
	/** Whether a listener waits for StartAllListeners. */
	bool HasPendingListeners() const;

private:
	FHttpListener* FindListener(uint32 Port) const;

	TArray<TUniquePtr<FHttpListener>> Listeners;
	TUniquePtr<FHttpConnectionLoop> ConnectionLoop;
};
