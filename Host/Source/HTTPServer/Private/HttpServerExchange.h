#pragma once

#include "CoreMinimal.h"
#include "HttpRequestParser.h"

#include <atomic>
#include <memory>
#include <string>

#include <netinet/in.h>

class FHttpLoopInbox;
struct FHttpServerRequest;
struct FHttpServerResponse;

/**
 * One request on its way from the I/O thread through the game thread and back. It is answered exactly once: a
 * second answer is ignored, and an exchange that dies unanswered (a handler that dropped its callback) answers 500.
 */
class FHttpExchange
{
public:
	FHttpExchange(std::weak_ptr<FHttpLoopInbox> InInbox, uint64 InConnectionId, FHttpParsedRequest&& InRequest,
		const sockaddr_in& InPeer);
	~FHttpExchange();

	FHttpExchange(const FHttpExchange&) = delete;
	FHttpExchange& operator=(const FHttpExchange&) = delete;

	/** Game thread: the request as handlers see it, without route parameters; the body is moved out. */
	FHttpServerRequest TakeServerRequest();
	/** The request path split at '/', empty segments dropped, each percent-decoded. */
	TArray<FString> GetPathSegments() const;

	/** Any thread; the first answer wins. A null response answers 500. */
	void Answer(TUniquePtr<FHttpServerResponse>&& Response);
	bool IsAnswered() const
	{
		return bAnswered.load();
	}

	/** The standard reason phrase of a status; empty for one without. */
	static const char* ReasonPhrase(int32 Status);
	/** The head that goes before a response's body: status line, the response's headers, framing. */
	static std::string BuildResponseHead(const FHttpServerResponse& Response, int32 Status, bool bKeepAlive,
		int MinorVersion, bool bBodyAllowed);

private:
	std::weak_ptr<FHttpLoopInbox> Inbox;
	uint64 ConnectionId = 0;
	FHttpParsedRequest Request;
	sockaddr_in Peer = {};
	std::atomic<bool> bAnswered = false;
};
