#include "HttpConnectionLoop.h"

#include "HttpServerExchange.h"
#include "HostSupport/HostGameThread.h"

#include <algorithm>
#include <cerrno>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace
{
	constexpr std::size_t ReadChunkBytes = 64 * 1024;
	// Per wake-up, so that one busy connection cannot starve the others.
	constexpr std::size_t MaxReadPerWake = 4 * 1024 * 1024;
	constexpr std::size_t MaxWritePerWake = 16 * 1024 * 1024;
	// A client that takes no bytes of its answer for this long is given up.
	constexpr std::chrono::milliseconds WriteTimeout(60 * 1000);
	constexpr std::chrono::milliseconds DrainTimeout(2 * 1000);
	constexpr std::size_t MaxDrainBytes = 16 * 1024 * 1024;
	constexpr std::chrono::milliseconds AcceptPause(100);
	const char* const ContinueLine = "HTTP/1.1 100 Continue\r\n\r\n";
	const char BusyAnswer[] = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

	std::mutex DeadlinesMutex;
	UE::Host::FHttpServerDeadlines CurrentDeadlines;

	std::chrono::milliseconds ToMilliseconds(double Seconds)
	{
		return std::chrono::milliseconds(std::max<int64>(1, static_cast<int64>(Seconds * 1000.0)));
	}
}

UE::Host::FHttpServerDeadlines UE::Host::GetHttpServerDeadlines()
{
	std::lock_guard<std::mutex> Lock(DeadlinesMutex);
	return CurrentDeadlines;
}

void UE::Host::SetHttpServerDeadlines(const FHttpServerDeadlines& Deadlines)
{
	std::lock_guard<std::mutex> Lock(DeadlinesMutex);
	CurrentDeadlines = Deadlines;
}

FHttpLoopInbox::FHttpLoopInbox()
	: WakeDescriptor(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

FHttpLoopInbox::~FHttpLoopInbox()
{
	for (const std::pair<int, std::weak_ptr<IHttpRequestDispatcher>>& Listener : NewListeners)
	{
		close(Listener.first);
	}
	if (WakeDescriptor >= 0)
	{
		close(WakeDescriptor);
	}
}

void FHttpLoopInbox::Wake()
{
	if (WakeDescriptor < 0)
	{
		return;
	}
	const uint64 One = 1;
	// A full counter (EAGAIN) still wakes the loop, so the result does not matter.
	const ssize_t Written = write(WakeDescriptor, &One, sizeof(One));
	(void)Written;
}

void FHttpLoopInbox::PushResponse(FHttpOutgoingResponse&& Response)
{
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		Responses.push_back(std::move(Response));
	}
	Wake();
}

void FHttpLoopInbox::PushListener(int Descriptor, std::weak_ptr<IHttpRequestDispatcher> Dispatcher)
{
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		NewListeners.emplace_back(Descriptor, std::move(Dispatcher));
	}
	Wake();
}

void FHttpLoopInbox::RequestStop()
{
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		bStopRequested = true;
	}
	Wake();
}

void FHttpLoopInbox::TakeAll(std::vector<FHttpOutgoingResponse>& OutResponses,
	std::vector<std::pair<int, std::weak_ptr<IHttpRequestDispatcher>>>& OutListeners, bool& bOutStop)
{
	if (WakeDescriptor >= 0)
	{
		uint64 Count = 0;
		const ssize_t Read = read(WakeDescriptor, &Count, sizeof(Count));
		(void)Read;
	}
	std::lock_guard<std::mutex> Lock(Mutex);
	OutResponses.swap(Responses);
	OutListeners.swap(NewListeners);
	bOutStop = bStopRequested;
}

FHttpConnectionLoop::FHttpConnectionLoop(const UE::Host::FHttpServerDeadlines& InDeadlines)
	: HeadTimeout(ToMilliseconds(InDeadlines.HeadSeconds))
	, RequestTimeout(ToMilliseconds(InDeadlines.RequestSeconds))
	, IdleTimeout(ToMilliseconds(InDeadlines.IdleSeconds))
	, Inbox(std::make_shared<FHttpLoopInbox>())
{
	Thread = std::thread([this]()
	{
		Run();
	});
}

FHttpConnectionLoop::~FHttpConnectionLoop()
{
	Stop();
}

void FHttpConnectionLoop::AddListener(int Descriptor, std::weak_ptr<IHttpRequestDispatcher> Dispatcher)
{
	Inbox->PushListener(Descriptor, std::move(Dispatcher));
}

void FHttpConnectionLoop::Stop()
{
	if (!Thread.joinable())
	{
		return;
	}
	Inbox->RequestStop();
	Thread.join();
}

void FHttpConnectionLoop::Run()
{
	for (;;)
	{
		bool bStop = false;
		ApplyInbox(bStop);
		if (bStop)
		{
			break;
		}
		const FClock::time_point Now = FClock::now();
		HandleExpired(Now);
		BuildPollSet(Now);
		const int Ready = poll(Polled.data(), Polled.size(), NextTimeoutMs(Now));
		if (Ready < 0 && errno != EINTR)
		{
			// Out of memory or descriptors for poll itself: retry shortly rather than spin.
			poll(nullptr, 0, 10);
		}
		if (Ready > 0)
		{
			ServiceReady();
		}
	}
	CloseEverything();
}

void FHttpConnectionLoop::BuildPollSet(FClock::time_point Now)
{
	Polled.clear();
	PolledConnections.clear();
	Polled.push_back({ Inbox->GetWakeDescriptor(), POLLIN, 0 });
	for (const FListener& Listener : Listeners)
	{
		Polled.push_back({ Listener.Descriptor, static_cast<short>(Listener.PausedUntil > Now ? 0 : POLLIN), 0 });
	}
	for (const std::pair<const uint64, FConnection>& Entry : Connections)
	{
		const FConnection& Connection = Entry.second;
		const bool bReads = Connection.Phase == EPhase::Reading || Connection.Phase == EPhase::Draining;
		short Events = 0;
		Events |= bReads && !Connection.bPeerFinished ? POLLIN : 0;
		Events |= HasOutput(Connection) ? POLLOUT : 0;
		Polled.push_back({ Connection.Descriptor, Events, 0 });
		PolledConnections.push_back(Entry.first);
	}
}

void FHttpConnectionLoop::ServiceReady()
{
	// Listeners come right after the wake-up descriptor, connections after them, in BuildPollSet's order.
	// Connections go first: one that the client closed frees its place before new ones are counted.
	const std::size_t ListenerCount = Polled.size() - 1 - PolledConnections.size();
	const std::size_t FirstConnection = 1 + ListenerCount;
	for (std::size_t Index = 0; Index < PolledConnections.size(); ++Index)
	{
		const short Events = Polled[FirstConnection + Index].revents;
		const uint64 ConnectionId = PolledConnections[Index];
		auto Found = Connections.find(ConnectionId);
		if (Events != 0 && Found != Connections.end() && !Service(ConnectionId, Found->second, Events))
		{
			CloseConnection(ConnectionId);
		}
	}
	for (std::size_t Index = 0; Index < ListenerCount; ++Index)
	{
		if ((Polled[1 + Index].revents & POLLIN) != 0)
		{
			AcceptAll(Listeners[Index]);
		}
	}
}

void FHttpConnectionLoop::ApplyInbox(bool& bOutStop)
{
	std::vector<FHttpOutgoingResponse> Responses;
	std::vector<std::pair<int, std::weak_ptr<IHttpRequestDispatcher>>> NewListeners;
	Inbox->TakeAll(Responses, NewListeners, bOutStop);
	for (std::pair<int, std::weak_ptr<IHttpRequestDispatcher>>& NewListener : NewListeners)
	{
		FListener& Listener = Listeners.emplace_back();
		Listener.Descriptor = NewListener.first;
		Listener.Dispatcher = std::move(NewListener.second);
	}
	for (FHttpOutgoingResponse& Response : Responses)
	{
		ApplyResponse(std::move(Response));
	}
}

void FHttpConnectionLoop::AcceptAll(FListener& Listener)
{
	for (;;)
	{
		sockaddr_in Peer = {};
		socklen_t PeerLength = sizeof(Peer);
		const int Descriptor = accept4(Listener.Descriptor, reinterpret_cast<sockaddr*>(&Peer), &PeerLength,
			SOCK_NONBLOCK | SOCK_CLOEXEC);
		if (Descriptor < 0)
		{
			const int Error = errno;
			if (Error == EINTR || Error == ECONNABORTED || Error == EPROTO)
			{
				continue;
			}
			if (Error == EMFILE || Error == ENFILE || Error == ENOBUFS || Error == ENOMEM)
			{
				// The connection stays pending, so poll would report it again at once: pause instead of spinning.
				Listener.PausedUntil = FClock::now() + AcceptPause;
			}
			return;
		}
		if (Connections.size() >= MaxConnections)
		{
			Refuse(Descriptor);
			continue;
		}
		// Nagle would hold back the small last segment of an answer until the client's delayed ACK.
		const int One = 1;
		setsockopt(Descriptor, IPPROTO_TCP, TCP_NODELAY, &One, sizeof(One));
		FConnection& Connection = Connections.try_emplace(NextConnectionId++).first->second;
		Connection.Descriptor = Descriptor;
		Connection.Dispatcher = Listener.Dispatcher;
		Connection.Peer = Peer;
		Connection.LastProgress = FClock::now();
	}
}

void FHttpConnectionLoop::Refuse(int Descriptor)
{
	const ssize_t Sent = send(Descriptor, BusyAnswer, sizeof(BusyAnswer) - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
	(void)Sent;
	close(Descriptor);
}

void FHttpConnectionLoop::MarkRequestStart(FConnection& Connection)
{
	if (!Connection.bRequestUnderWay)
	{
		Connection.bRequestUnderWay = true;
		Connection.RequestStarted = FClock::now();
	}
}

bool FHttpConnectionLoop::HasOutput(const FConnection& Connection)
{
	return Connection.OutTextSent < Connection.OutText.size()
		|| Connection.OutBodySent < static_cast<std::size_t>(Connection.OutBody.Num());
}

bool FHttpConnectionLoop::Service(uint64 ConnectionId, FConnection& Connection, short Events)
{
	if (Connection.Phase == EPhase::Draining)
	{
		return DrainSome(Connection);
	}
	if ((Events & (POLLERR | POLLHUP | POLLNVAL)) != 0 && Connection.Phase != EPhase::Reading)
	{
		// The client is gone while its answer is pending or going out.
		return false;
	}
	if ((Events & POLLOUT) != 0 && !Flush(Connection))
	{
		return false;
	}
	const bool bReadable = (Events & (POLLIN | POLLERR | POLLHUP)) != 0;
	if (bReadable && Connection.Phase == EPhase::Reading && !Connection.bPeerFinished && !ReadSome(Connection))
	{
		return false;
	}
	return Progress(ConnectionId, Connection);
}

bool FHttpConnectionLoop::ReadSome(FConnection& Connection)
{
	std::size_t Total = 0;
	while (Total < MaxReadPerWake)
	{
		const std::size_t OldSize = Connection.Input.size();
		Connection.Input.resize(OldSize + ReadChunkBytes);
		const ssize_t Received = recv(Connection.Descriptor, Connection.Input.data() + OldSize, ReadChunkBytes, 0);
		Connection.Input.resize(OldSize + static_cast<std::size_t>(std::max<ssize_t>(Received, 0)));
		if (Received > 0)
		{
			// Every byte counts towards the request's deadlines, blank lines before it too: trickling
			// bytes must not keep a connection alive.
			MarkRequestStart(Connection);
			Total += static_cast<std::size_t>(Received);
			Connection.LastProgress = FClock::now();
			continue;
		}
		if (Received == 0)
		{
			Connection.bPeerFinished = true;
			return true;
		}
		if (errno == EINTR)
		{
			continue;
		}
		return errno == EAGAIN || errno == EWOULDBLOCK;
	}
	return true;
}

bool FHttpConnectionLoop::DrainSome(FConnection& Connection)
{
	char Scratch[16 * 1024];
	for (;;)
	{
		const ssize_t Received = recv(Connection.Descriptor, Scratch, sizeof(Scratch), 0);
		if (Received > 0)
		{
			Connection.Drained += static_cast<std::size_t>(Received);
			if (Connection.Drained > MaxDrainBytes)
			{
				return false;
			}
			continue;
		}
		if (Received < 0 && errno == EINTR)
		{
			continue;
		}
		return Received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
	}
}

bool FHttpConnectionLoop::ParseInput(uint64 ConnectionId, FConnection& Connection)
{
	std::size_t Consumed = 0;
	const FHttpRequestParser::EState State = Connection.Parser.Parse(Connection.Input.data() + Connection.InputOffset,
		Connection.Input.size() - Connection.InputOffset, Consumed);
	Connection.InputOffset += Consumed;
	if (Connection.InputOffset == Connection.Input.size() || Connection.InputOffset > ReadChunkBytes)
	{
		Connection.Input.erase(0, Connection.InputOffset);
		Connection.InputOffset = 0;
	}
	if (State == FHttpRequestParser::EState::Failed)
	{
		QueueError(Connection, Connection.Parser.GetErrorStatus());
		return true;
	}
	if (State == FHttpRequestParser::EState::Complete)
	{
		Dispatch(ConnectionId, Connection);
		return true;
	}
	if (Connection.Parser.ShouldSendContinue())
	{
		Connection.OutText += ContinueLine;
		Connection.Parser.MarkContinueSent();
	}
	return false;
}

bool FHttpConnectionLoop::Progress(uint64 ConnectionId, FConnection& Connection)
{
	for (;;)
	{
		if (Connection.Phase == EPhase::Reading && !ParseInput(ConnectionId, Connection))
		{
			// Waiting for more of the request; a client that has stopped sending will not complete it.
			return !Connection.bPeerFinished && Flush(Connection);
		}
		if (!Flush(Connection))
		{
			return false;
		}
		if (HasOutput(Connection) || Connection.Phase != EPhase::Writing)
		{
			return true;
		}
		if (Connection.bCloseAfterWrite)
		{
			if (Connection.bPeerFinished || shutdown(Connection.Descriptor, SHUT_WR) != 0)
			{
				return false;
			}
			Connection.Phase = EPhase::Draining;
			Connection.LastProgress = FClock::now();
			return DrainSome(Connection);
		}
		// The answer is out; the next request on this connection may already be buffered.
		Connection.Phase = EPhase::Reading;
		Connection.LastProgress = FClock::now();
		if (Connection.InputOffset < Connection.Input.size())
		{
			MarkRequestStart(Connection);
		}
	}
}

bool FHttpConnectionLoop::Flush(FConnection& Connection)
{
	std::size_t Budget = MaxWritePerWake;
	while (HasOutput(Connection) && Budget > 0)
	{
		iovec Parts[2] = {};
		int PartCount = 0;
		const std::size_t TextLeft = Connection.OutText.size() - Connection.OutTextSent;
		if (TextLeft > 0)
		{
			Parts[PartCount++] = { Connection.OutText.data() + Connection.OutTextSent, TextLeft };
		}
		const std::size_t BodyLeft = static_cast<std::size_t>(Connection.OutBody.Num()) - Connection.OutBodySent;
		if (BodyLeft > 0)
		{
			Parts[PartCount++] = { Connection.OutBody.GetData() + Connection.OutBodySent, std::min(BodyLeft, Budget) };
		}
		msghdr Message = {};
		Message.msg_iov = Parts;
		Message.msg_iovlen = static_cast<std::size_t>(PartCount);
		const ssize_t Sent = sendmsg(Connection.Descriptor, &Message, MSG_NOSIGNAL);
		if (Sent < 0)
		{
			if (errno == EINTR)
			{
				continue;
			}
			return errno == EAGAIN || errno == EWOULDBLOCK;
		}
		Connection.LastProgress = FClock::now();
		std::size_t Left = static_cast<std::size_t>(Sent);
		Budget -= std::min(Budget, Left);
		const std::size_t TextPart = std::min(Left, TextLeft);
		Connection.OutTextSent += TextPart;
		Connection.OutBodySent += Left - TextPart;
	}
	if (!HasOutput(Connection))
	{
		Connection.OutText.clear();
		Connection.OutTextSent = 0;
		Connection.OutBody.Empty();
		Connection.OutBodySent = 0;
	}
	return true;
}

void FHttpConnectionLoop::Dispatch(uint64 ConnectionId, FConnection& Connection)
{
	Connection.Phase = EPhase::AwaitingResponse;
	Connection.bRequestUnderWay = false;
	std::shared_ptr<FHttpExchange> Exchange = std::make_shared<FHttpExchange>(
		Inbox, ConnectionId, Connection.Parser.TakeRequest(), Connection.Peer);
	UE::Host::PostToGameThread([Dispatcher = Connection.Dispatcher, Exchange = std::move(Exchange)]()
	{
		if (const std::shared_ptr<IHttpRequestDispatcher> Target = Dispatcher.lock())
		{
			Target->Dispatch(Exchange);
		}
	});
}

void FHttpConnectionLoop::QueueError(FConnection& Connection, int Status)
{
	Connection.OutText += "HTTP/1.1 " + std::to_string(Status) + " " + FHttpExchange::ReasonPhrase(Status)
		+ "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
	Connection.bCloseAfterWrite = true;
	Connection.Phase = EPhase::Writing;
	Connection.bRequestUnderWay = false;
}

void FHttpConnectionLoop::ApplyResponse(FHttpOutgoingResponse&& Response)
{
	auto Found = Connections.find(Response.ConnectionId);
	if (Found == Connections.end() || Found->second.Phase != EPhase::AwaitingResponse)
	{
		return;
	}
	FConnection& Connection = Found->second;
	Connection.OutText += Response.Head;
	Connection.OutBody = MoveTemp(Response.Body);
	Connection.OutBodySent = 0;
	Connection.bCloseAfterWrite = Connection.bCloseAfterWrite || Response.bCloseAfter || Connection.bPeerFinished;
	Connection.Phase = EPhase::Writing;
	Connection.LastProgress = FClock::now();
	if (!Progress(Response.ConnectionId, Connection))
	{
		CloseConnection(Response.ConnectionId);
	}
}

int FHttpConnectionLoop::NextTimeoutMs(FClock::time_point Now) const
{
	FClock::time_point Earliest = FClock::time_point::max();
	for (const FListener& Listener : Listeners)
	{
		if (Listener.PausedUntil > Now)
		{
			Earliest = std::min(Earliest, Listener.PausedUntil);
		}
	}
	for (const std::pair<const uint64, FConnection>& Entry : Connections)
	{
		Earliest = std::min(Earliest, DeadlineOf(Entry.second));
	}
	int TimeoutMs = -1;
	if (Earliest != FClock::time_point::max())
	{
		const auto Wait = std::chrono::duration_cast<std::chrono::milliseconds>(Earliest - Now).count() + 1;
		TimeoutMs = static_cast<int>(std::clamp<long long>(Wait, 0, 60 * 1000));
	}
	if (Inbox->GetWakeDescriptor() < 0)
	{
		// Without a wake-up descriptor, responses are noticed by looking often.
		TimeoutMs = TimeoutMs < 0 ? 10 : std::min(TimeoutMs, 10);
	}
	return TimeoutMs;
}

FHttpConnectionLoop::FClock::time_point FHttpConnectionLoop::DeadlineOf(const FConnection& Connection) const
{
	switch (Connection.Phase)
	{
	case EPhase::AwaitingResponse:
		return FClock::time_point::max();
	case EPhase::Writing:
		return Connection.LastProgress + WriteTimeout;
	case EPhase::Draining:
		return Connection.LastProgress + DrainTimeout;
	case EPhase::Reading:
		break;
	}
	if (!Connection.bRequestUnderWay)
	{
		return Connection.LastProgress + IdleTimeout;
	}
	// Totals from the request's first byte, not idle times: a byte now and then must not stretch them.
	return Connection.RequestStarted + (Connection.Parser.IsReadingHead() ? HeadTimeout : RequestTimeout);
}

void FHttpConnectionLoop::HandleExpired(FClock::time_point Now)
{
	std::vector<uint64> Expired;
	for (const std::pair<const uint64, FConnection>& Entry : Connections)
	{
		if (Now >= DeadlineOf(Entry.second))
		{
			Expired.push_back(Entry.first);
		}
	}
	for (const uint64 ConnectionId : Expired)
	{
		FConnection& Connection = Connections.find(ConnectionId)->second;
		if (Connection.Phase != EPhase::Reading || !Connection.bRequestUnderWay)
		{
			CloseConnection(ConnectionId);
			continue;
		}
		// A request that ran out of time is told so before the connection closes.
		QueueError(Connection, 408);
		if (!Progress(ConnectionId, Connection))
		{
			CloseConnection(ConnectionId);
		}
	}
}

void FHttpConnectionLoop::CloseConnection(uint64 ConnectionId)
{
	auto Found = Connections.find(ConnectionId);
	if (Found == Connections.end())
	{
		return;
	}
	close(Found->second.Descriptor);
	Connections.erase(Found);
}

void FHttpConnectionLoop::CloseEverything()
{
	for (std::pair<const uint64, FConnection>& Entry : Connections)
	{
		close(Entry.second.Descriptor);
	}
	Connections.clear();
	for (const FListener& Listener : Listeners)
	{
		close(Listener.Descriptor);
	}
	Listeners.clear();
}
