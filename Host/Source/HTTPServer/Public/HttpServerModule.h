#pragma once

#include "CoreMinimal.h"
#include "Modules/ModuleInterface.h"

class FHttpConnectionLoop;
class FHttpListener;
class IHttpRouter;

/**
 * The HTTP server: one listener with its router per port, on the loopback network only. A listener binds when
 * listeners are started, reading its bind address from the engine config then. Sockets are served on an I/O thread
 * of the module; every request is handed to the game thread, where its route handler runs.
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
	 * The router of the listener on Port, made if there is none yet (the same router on later calls). Before
	 * StartAllListeners the new listener waits for it to bind. Once listeners are started it binds now; with
	 * bFailOnBindFailure a failed bind gives nullptr (and no listener), without it the listener tries again at the
	 * next StartAllListeners.
	 */
	TSharedPtr<IHttpRouter> GetHttpRouter(uint32 Port, bool bFailOnBindFailure = false);
	/** Binds and serves every listener that is not listening yet; listeners made from now on bind at once. */
	void StartAllListeners();
	/**
	 * Stops serving: closes every listening socket and connection and ends the I/O thread; routers keep their
	 * routes, and new listeners wait for the next start again.
	 */
	void StopAllListeners();
	/** Whether a listener waits for StartAllListeners. */
	bool HasPendingListeners() const;

private:
	FHttpListener* FindListener(uint32 Port) const;
	bool StartListener(FHttpListener& Listener);

	TArray<TUniquePtr<FHttpListener>> Listeners;
	TUniquePtr<FHttpConnectionLoop> ConnectionLoop;
	bool bListenersStarted = false;
};
