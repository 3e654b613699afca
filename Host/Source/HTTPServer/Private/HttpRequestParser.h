#pragma once

#include "CoreMinimal.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

/** A request as read from the wire, before the game thread turns it into an FHttpServerRequest. */
struct FHttpParsedRequest
{
	std::string Method;
	/** The request target: "/path?query" (an absolute "http://host/path" is cut to its path). */
	std::string Target;
	/** 0 for HTTP/1.0, 1 for HTTP/1.1. */
	int MinorVersion = 1;
	/** Names as sent, values without surrounding white space, in arrival order. */
	std::vector<std::pair<std::string, std::string>> Headers;
	TArray<uint8> Body;
	bool bKeepAlive = true;
};

/**
 * Reads one HTTP/1.x request at a time from a connection's bytes: request line, headers, and a body framed by
 * Content-Length or chunked transfer coding. Limits keep a client from making the server hold unbounded memory.
 */
class FHttpRequestParser
{
public:
	enum class EState
	{
		/** Needs more bytes. */
		Incomplete,
		/** A whole request is ready in TakeRequest. */
		Complete,
		/** The request is malformed or too large; answer GetErrorStatus and close. */
		Failed
	};

	static constexpr std::size_t MaxHeadBytes = 64 * 1024;
	/**
	 * The largest body the routes take is a problem report: a 4,000-character message and diagnostics with at
	 * most 200 log lines of 500 characters, under 1 MiB even with every character escaped. Four times that
	 * leaves room, and caps what one connection can make the server hold.
	 */
	static constexpr std::size_t MaxBodyBytes = 4 * 1024 * 1024;

	/**
	 * Consumes what it can of Data and reports how far the request is. Bytes after a complete request are left
	 * alone (a pipelined next request); OutConsumed says how many were taken.
	 */
	EState Parse(const char* Data, std::size_t Size, std::size_t& OutConsumed);

	/** The head is read, the client waits for "100 Continue" and none of the body has come yet. */
	bool ShouldSendContinue() const;
	/** Sending the interim answer happened; it is sent once per request. */
	void MarkContinueSent();
	/** The head is read (or the request failed after its head): what the connection should do afterwards. */
	bool WantsKeepAlive() const
	{
		return Request.bKeepAlive;
	}
	/** No request head has been completed since the last request (blank lines before one are part of it). */
	bool IsReadingHead() const
	{
		return Stage == EStage::Head;
	}
	int GetErrorStatus() const
	{
		return ErrorStatus;
	}
	/** Hands out the complete request and gets ready for the next one. */
	FHttpParsedRequest TakeRequest();

private:
	enum class EStage
	{
		Head,
		FixedBody,
		ChunkSize,
		ChunkData,
		ChunkDataEnd,
		Trailers,
		Done,
		Error
	};

	/**
	 * One stage's worth of work. Incomplete with OutTaken > 0 means "go on"; with nothing taken, more bytes are
	 * needed. A stage that finishes the request moves to Done.
	 */
	EState Step(const char* Cursor, std::size_t Available, std::size_t& OutTaken);
	EState StepHead(const char* Cursor, std::size_t Available, std::size_t& OutTaken);
	EState StepBody(const char* Cursor, std::size_t Available, std::size_t& OutTaken);
	EState StepChunkSize(const char* Cursor, std::size_t Available, std::size_t& OutTaken);
	EState StepChunkDataEnd(const char* Cursor, std::size_t Available, std::size_t& OutTaken);
	EState StepTrailer(const char* Cursor, std::size_t Available, std::size_t& OutTaken);
	bool ParseHead(const std::string& Head);
	bool ParseRequestLine(const std::string& Line);
	bool ApplyFramingHeaders();
	EState Fail(int Status);
	/** Finds CRLF in Data from Offset; npos when there is none yet. */
	static std::size_t FindLineEnd(const char* Data, std::size_t Size, std::size_t Offset);

	EStage Stage = EStage::Head;
	FHttpParsedRequest Request;
	/** Bytes of the head seen in earlier calls that held no blank line yet. */
	std::size_t HeadScanned = 0;
	std::size_t BodyLeft = 0;
	std::size_t TrailerBytes = 0;
	bool bExpectContinue = false;
	bool bBodyStarted = false;
	bool bContinueSent = false;
	int ErrorStatus = 0;
};
