#pragma once

#include "CoreMinimal.h"
#include "HostSupport/HostHttpServer.h"
#include "HttpRequestParser.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <netinet/in.h>
#include <poll.h>

class FHttpExchange;

/** The game-thread end of a listener. The loop holds it weakly: requests for a listener that is gone are dropped. */
class IHttpRequestDispatcher
{
public:
	virtual ~IHttpRequestDispatcher() = default;
	/** Game thread: route the request and answer it through the exchange, now or later. */
	virtual void Dispatch(const std::shared_ptr<FHttpExchange>& Exchange) = 0;
};

/** A response ready for the wire: the head already written out, the body as the handler gave it. */
struct FHttpOutgoingResponse
{
	uint64 ConnectionId = 0;
	std::string Head;
	TArray<uint8> Body;
	bool bCloseAfter = false;
};

/**
 * What other threads hand to the loop, behind one lock, with an eventfd that wakes it. Exchanges hold it weakly,
 * so a response that comes after the loop has ended goes nowhere.
 */
class FHttpLoopInbox
{
public:
	FHttpLoopInbox();
	~FHttpLoopInbox();

	FHttpLoopInbox(const FHttpLoopInbox&) = delete;
	FHttpLoopInbox& operator=(const FHttpLoopInbox&) = delete;

	void PushResponse(FHttpOutgoingResponse&& Response);
	void PushListener(int Descriptor, std::weak_ptr<IHttpRequestDispatcher> Dispatcher);
	void RequestStop();

	int GetWakeDescriptor() const
	{
		return WakeDescriptor;
	}
	/** Loop thread: clears the wake-up and takes everything posted so far. */
	void TakeAll(std::vector<FHttpOutgoingResponse>& OutResponses,
		std::vector<std::pair<int, std::weak_ptr<IHttpRequestDispatcher>>>& OutListeners, bool& bOutStop);

private:
	void Wake();

	std::mutex Mutex;
	std::vector<FHttpOutgoingResponse> Responses;
	std::vector<std::pair<int, std::weak_ptr<IHttpRequestDispatcher>>> NewListeners;
	bool bStopRequested = false;
	int WakeDescriptor = -1;
};

/**
 * The server's I/O thread: accepts on every started listening socket, reads and parses requests, posts each one to
 * the game thread, and writes the responses (large bodies straight from the handler's array, as fast as the client
 * takes them). One request per connection is in flight at a time; keep-alive and pipelined requests are served in
 * order. A client cannot hold the server: each request has a deadline for its head and one for the whole of it,
 * and connections beyond MaxConnections are answered 503 and closed at once.
 */
class FHttpConnectionLoop
{
public:
	/** Far more than the editor's own clients open at once (a few downloads and API calls, kept alive). */
	static constexpr std::size_t MaxConnections = 32;

	explicit FHttpConnectionLoop(const UE::Host::FHttpServerDeadlines& InDeadlines);
	/** Stops the thread, closing every socket it owns. */
	~FHttpConnectionLoop();

	FHttpConnectionLoop(const FHttpConnectionLoop&) = delete;
	FHttpConnectionLoop& operator=(const FHttpConnectionLoop&) = delete;

	/** Takes ownership of a bound, listening, non-blocking socket and serves it. */
	void AddListener(int Descriptor, std::weak_ptr<IHttpRequestDispatcher> Dispatcher);
	/** Ends the thread and closes every listening socket and connection; waits for it. */
	void Stop();

private:
	using FClock = std::chrono::steady_clock;

	enum class EPhase
	{
		Reading,
		AwaitingResponse,
		Writing,
		/**
		 * The last answer is out and our side is shut: what the client still sends is read and dropped until it
		 * closes, so that closing with unread bytes does not reset the connection before it has read the answer.
		 */
		Draining
	};

	struct FListener
	{
		int Descriptor = -1;
		std::weak_ptr<IHttpRequestDispatcher> Dispatcher;
		/** After running out of descriptors, accepting pauses until then instead of spinning. */
		FClock::time_point PausedUntil;
	};

	struct FConnection
	{
		int Descriptor = -1;
		std::weak_ptr<IHttpRequestDispatcher> Dispatcher;
		sockaddr_in Peer = {};
		std::string Input;
		std::size_t InputOffset = 0;
		FHttpRequestParser Parser;
		EPhase Phase = EPhase::Reading;
		std::string OutText;
		std::size_t OutTextSent = 0;
		TArray<uint8> OutBody;
		std::size_t OutBodySent = 0;
		std::size_t Drained = 0;
		bool bCloseAfterWrite = false;
		bool bPeerFinished = false;
		FClock::time_point LastProgress;
		/** Bytes of a request have come and it is not complete yet; its deadlines run from RequestStarted. */
		bool bRequestUnderWay = false;
		FClock::time_point RequestStarted;
	};

	static bool HasOutput(const FConnection& Connection);
	static void MarkRequestStart(FConnection& Connection);
	/** When the connection is given up unless something happens; max() while the game thread has its request. */
	FClock::time_point DeadlineOf(const FConnection& Connection) const;

	void Run();
	void ApplyInbox(bool& bOutStop);
	void BuildPollSet(FClock::time_point Now);
	void ServiceReady();
	void AcceptAll(FListener& Listener);
	/** Beyond the limit: a short answer, written without waiting, and the connection is closed. */
	static void Refuse(int Descriptor);
	/** These return false when the connection is to be closed. */
	bool Service(uint64 ConnectionId, FConnection& Connection, short Events);
	bool ReadSome(FConnection& Connection);
	bool DrainSome(FConnection& Connection);
	/** Parses, dispatches and writes until the connection waits for the client or for the game thread. */
	bool Progress(uint64 ConnectionId, FConnection& Connection);
	/** Writes what the socket takes now. */
	bool Flush(FConnection& Connection);
	/** True when the request is complete (dispatched) or failed (error queued); false when more bytes are needed. */
	bool ParseInput(uint64 ConnectionId, FConnection& Connection);
	void Dispatch(uint64 ConnectionId, FConnection& Connection);
	void QueueError(FConnection& Connection, int Status);
	void ApplyResponse(FHttpOutgoingResponse&& Response);
	int NextTimeoutMs(FClock::time_point Now) const;
	void HandleExpired(FClock::time_point Now);
	void CloseConnection(uint64 ConnectionId);
	void CloseEverything();

	const std::chrono::milliseconds HeadTimeout;
	const std::chrono::milliseconds RequestTimeout;
	const std::chrono::milliseconds IdleTimeout;
	std::shared_ptr<FHttpLoopInbox> Inbox;
	std::vector<FListener> Listeners;
	std::unordered_map<uint64, FConnection> Connections;
	std::vector<pollfd> Polled;
	std::vector<uint64> PolledConnections;
	uint64 NextConnectionId = 1;
	std::thread Thread;
};
