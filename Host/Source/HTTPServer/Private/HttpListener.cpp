#include "HttpListener.h"

#include "HttpConnectionLoop.h"
#include "HttpRouter.h"
#include "HttpServerStrings.h"
#include "Misc/ConfigCacheIni.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

DECLARE_LOG_CATEGORY_EXTERN(LogHttpListener, Log, All);
DEFINE_LOG_CATEGORY(LogHttpListener);

namespace
{
	const TCHAR* const ListenersSection = TEXT("HTTPServer.Listeners");
	// With nothing configured the host assumes the widest default a project may set, every interface: code that
	// does not name its bind address then fails here instead of opening a port to the network in some project.
	const TCHAR* const AnyAddress = TEXT("any");

	/** Hands the I/O thread's requests to the router, on the game thread. */
	class FHttpListenerDispatcher : public IHttpRequestDispatcher
	{
	public:
		explicit FHttpListenerDispatcher(const TSharedRef<FHttpRouter>& InRouter)
			: Router(InRouter)
		{
		}

		virtual void Dispatch(const std::shared_ptr<FHttpExchange>& Exchange) override
		{
			Router->Dispatch(Exchange);
		}

	private:
		TSharedRef<FHttpRouter> Router;
	};

	/** An entry "(Port=8080,BindAddress=127.0.0.1)": its bind address when it is the entry of Port. */
	bool FindOverrideAddress(const FString& Entry, uint32 Port, FString& OutAddress)
	{
		FString Fields = Entry.TrimStartAndEnd();
		if (!Fields.RemoveFromStart(TEXT("(")) || !Fields.RemoveFromEnd(TEXT(")")))
		{
			return false;
		}
		TArray<FString> Pairs;
		Fields.ParseIntoArray(Pairs, TEXT(","), true);
		bool bPortMatches = false;
		bool bHasAddress = false;
		for (const FString& Pair : Pairs)
		{
			FString Key;
			FString Value;
			if (!Pair.Split(TEXT("="), &Key, &Value))
			{
				continue;
			}
			Key.TrimStartAndEndInline();
			Value = Value.TrimStartAndEnd().TrimQuotes();
			if (Key.Equals(TEXT("Port"), ESearchCase::IgnoreCase))
			{
				bPortMatches = Value.IsNumeric() && FCString::Atoi64(*Value) == static_cast<int64>(Port);
			}
			else if (Key.Equals(TEXT("BindAddress"), ESearchCase::IgnoreCase))
			{
				bHasAddress = true;
				OutAddress = Value;
			}
		}
		return bPortMatches && bHasAddress;
	}

	/** The port's entry in ListenerOverrides, else DefaultBindAddress, as the config holds them now. */
	FString ConfiguredBindAddress(uint32 Port)
	{
		if (GConfig == nullptr)
		{
			return AnyAddress;
		}
		TArray<FString> Overrides;
		GConfig->GetArray(ListenersSection, TEXT("ListenerOverrides"), Overrides, GEngineIni);
		for (const FString& Entry : Overrides)
		{
			FString Address;
			if (FindOverrideAddress(Entry, Port, Address))
			{
				return Address;
			}
		}
		FString Default;
		if (GConfig->GetString(ListenersSection, TEXT("DefaultBindAddress"), Default, GEngineIni) && !Default.IsEmpty())
		{
			return Default;
		}
		return AnyAddress;
	}

	/** The host serves this machine only: an address of the loopback network, never "any" or an interface's. */
	bool ParseLoopbackAddress(const FString& Text, in_addr& OutAddress)
	{
		const std::string Narrow = UE::HttpServer::Private::StringToUtf8(Text);
		return inet_pton(AF_INET, Narrow.c_str(), &OutAddress) == 1 && (ntohl(OutAddress.s_addr) >> 24) == 127;
	}

	/** A bound, listening, non-blocking socket; -1 when it cannot be had. */
	int OpenListeningSocket(const in_addr& Address, uint32 Port)
	{
		const int Descriptor = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
		if (Descriptor < 0)
		{
			return -1;
		}
		// SO_REUSEADDR lets a port in TIME_WAIT be bound again; a port that another socket listens on still fails.
		const int One = 1;
		setsockopt(Descriptor, SOL_SOCKET, SO_REUSEADDR, &One, sizeof(One));
		sockaddr_in SocketAddress = {};
		SocketAddress.sin_family = AF_INET;
		SocketAddress.sin_addr = Address;
		SocketAddress.sin_port = htons(static_cast<uint16>(Port));
		if (bind(Descriptor, reinterpret_cast<const sockaddr*>(&SocketAddress), sizeof(SocketAddress)) != 0
			|| listen(Descriptor, SOMAXCONN) != 0)
		{
			close(Descriptor);
			return -1;
		}
		return Descriptor;
	}
}

FHttpListener::FHttpListener(uint32 InPort)
	: Port(InPort)
	, Router(MakeShared<FHttpRouter>())
	, Dispatcher(std::make_shared<FHttpListenerDispatcher>(Router))
{
}

bool FHttpListener::StartListening(FHttpConnectionLoop& Loop)
{
	if (bListening)
	{
		return true;
	}
	if (Port > 65535)
	{
		return false;
	}
	const FString BindAddress = ConfiguredBindAddress(Port);
	in_addr Address = {};
	if (!ParseLoopbackAddress(BindAddress, Address))
	{
		UE_LOG(LogHttpListener, Warning, TEXT("Port %u: bind address \"%s\" refused, the host serves loopback only"),
			Port, *BindAddress);
		return false;
	}
	const int Descriptor = OpenListeningSocket(Address, Port);
	if (Descriptor < 0)
	{
		UE_LOG(LogHttpListener, Log, TEXT("Could not bind %s:%u"), *BindAddress, Port);
		return false;
	}
	Loop.AddListener(Descriptor, Dispatcher);
	bListening = true;
	return true;
}

void FHttpListener::MarkStopped()
{
	bListening = false;
}

TSharedRef<IHttpRouter> FHttpListener::GetRouter() const
{
	return Router;
}
