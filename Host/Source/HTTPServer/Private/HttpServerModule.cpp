#include "HttpServerModule.h"

#include "HttpConnectionLoop.h"
#include "HttpListener.h"
#include "HostSupport/HostHttpServer.h"
#include "IHttpRouter.h"
#include "Modules/ModuleManager.h"

FHttpServerModule::FHttpServerModule() = default;

FHttpServerModule::~FHttpServerModule()
{
	// Also when the module was never shut down: the I/O thread must not outlive its module.
	StopAllListeners();
	Listeners.Empty();
}

FHttpServerModule& FHttpServerModule::Get()
{
	return FModuleManager::LoadModuleChecked<FHttpServerModule>(TEXT("HTTPServer"));
}

bool FHttpServerModule::IsAvailable()
{
	return FModuleManager::Get().IsModuleLoaded(TEXT("HTTPServer"));
}

void FHttpServerModule::StartupModule()
{
}

void FHttpServerModule::ShutdownModule()
{
	StopAllListeners();
	Listeners.Empty();
}

TSharedPtr<IHttpRouter> FHttpServerModule::GetHttpRouter(uint32 Port, bool bFailOnBindFailure)
{
	if (FHttpListener* Existing = FindListener(Port))
	{
		return Existing->GetRouter();
	}
	TUniquePtr<FHttpListener> Listener = MakeUnique<FHttpListener>(Port);
	if (bListenersStarted && !StartListener(*Listener) && bFailOnBindFailure)
	{
		return nullptr;
	}
	TSharedRef<IHttpRouter> Router = Listener->GetRouter();
	Listeners.Add(MoveTemp(Listener));
	return Router;
}

void FHttpServerModule::StartAllListeners()
{
	bListenersStarted = true;
	for (const TUniquePtr<FHttpListener>& Listener : Listeners)
	{
		StartListener(*Listener);
	}
}

void FHttpServerModule::StopAllListeners()
{
	bListenersStarted = false;
	// Ending the loop closes every socket it was serving; the listeners bind afresh on the next start.
	ConnectionLoop.Reset();
	for (const TUniquePtr<FHttpListener>& Listener : Listeners)
	{
		Listener->MarkStopped();
	}
}

bool FHttpServerModule::StartListener(FHttpListener& Listener)
{
	if (!ConnectionLoop)
	{
		ConnectionLoop = MakeUnique<FHttpConnectionLoop>(UE::Host::GetHttpServerDeadlines());
	}
	return Listener.StartListening(*ConnectionLoop);
}

bool FHttpServerModule::HasPendingListeners() const
{
	for (const TUniquePtr<FHttpListener>& Listener : Listeners)
	{
		if (!Listener->IsListening())
		{
			return true;
		}
	}
	return false;
}

FHttpListener* FHttpServerModule::FindListener(uint32 Port) const
{
	for (const TUniquePtr<FHttpListener>& Listener : Listeners)
	{
		if (Listener->GetPort() == Port)
		{
			return Listener.Get();
		}
	}
	return nullptr;
}

IMPLEMENT_MODULE(FHttpServerModule, HTTPServer)
