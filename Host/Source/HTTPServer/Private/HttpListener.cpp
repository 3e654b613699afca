#include "HttpListener.h"

#include "HttpConnectionLoop.h"
#include "HttpRouter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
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
}

FHttpListener::FHttpListener(uint32 InPort)
	: Port(InPort)
	, Router(MakeShared<FHttpRouter>())
	, Dispatcher(std::make_shared<FHttpListenerDispatcher>(Router))
{
}

FHttpListener::~FHttpListener()
{
	if (Descriptor >= 0)
	{
		close(Descriptor);
	}
}

bool FHttpListener::Bind()
{
	if (Descriptor >= 0 || bServing)
	{
		return true;
	}
	if (Port > 65535)
	{
		return false;
	}
	const int NewDescriptor = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
	if (NewDescriptor < 0)
	{
		return false;
	}
	// SO_REUSEADDR lets a port in TIME_WAIT be bound again; a port that another socket listens on still fails.
	const int One = 1;
	setsockopt(NewDescriptor, SOL_SOCKET, SO_REUSEADDR, &One, sizeof(One));
	sockaddr_in Address = {};
	Address.sin_family = AF_INET;
	Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	Address.sin_port = htons(static_cast<uint16>(Port));
	if (bind(NewDescriptor, reinterpret_cast<const sockaddr*>(&Address), sizeof(Address)) != 0
		|| listen(NewDescriptor, SOMAXCONN) != 0)
	{
		close(NewDescriptor);
		return false;
	}
	Descriptor = NewDescriptor;
	return true;
}

void FHttpListener::StartServing(FHttpConnectionLoop& Loop)
{
	if (bServing || Descriptor < 0)
	{
		return;
	}
	Loop.AddListener(Descriptor, Dispatcher);
	Descriptor = -1;
	bServing = true;
}

void FHttpListener::MarkStopped()
{
	bServing = false;
}

TSharedRef<IHttpRouter> FHttpListener::GetRouter() const
{
	return Router;
}
