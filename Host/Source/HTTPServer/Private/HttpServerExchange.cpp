#include "HttpServerExchange.h"

#include "HttpConnectionLoop.h"
#include "HttpServerRequest.h"
#include "HttpServerResponse.h"
#include "HttpServerStrings.h"
#include "IPAddress.h"
#include "SocketSubsystem.h"

#include <arpa/inet.h>

namespace
{
	using namespace UE::HttpServer::Private;

	EHttpServerRequestVerbs VerbOf(const std::string& Method)
	{
		if (Method == "GET")
		{
			return EHttpServerRequestVerbs::VERB_GET;
		}
		if (Method == "POST")
		{
			return EHttpServerRequestVerbs::VERB_POST;
		}
		if (Method == "PUT")
		{
			return EHttpServerRequestVerbs::VERB_PUT;
		}
		if (Method == "PATCH")
		{
			return EHttpServerRequestVerbs::VERB_PATCH;
		}
		if (Method == "DELETE")
		{
			return EHttpServerRequestVerbs::VERB_DELETE;
		}
		if (Method == "OPTIONS")
		{
			return EHttpServerRequestVerbs::VERB_OPTIONS;
		}
		return EHttpServerRequestVerbs::VERB_NONE;
	}

	/** The target without its fragment, split into path and query. */
	void SplitTarget(const std::string& Target, std::string& OutPath, std::string& OutQuery)
	{
		const std::string WithoutFragment = Target.substr(0, Target.find('#'));
		const std::size_t Question = WithoutFragment.find('?');
		OutPath = WithoutFragment.substr(0, Question);
		OutQuery = Question == std::string::npos ? std::string() : WithoutFragment.substr(Question + 1);
	}

	void ParseQuery(const std::string& Query, TMap<FString, FString>& OutParams)
	{
		std::size_t Start = 0;
		while (Start <= Query.size())
		{
			std::size_t End = Query.find('&', Start);
			if (End == std::string::npos)
			{
				End = Query.size();
			}
			const std::string Pair = Query.substr(Start, End - Start);
			Start = End + 1;
			if (Pair.empty())
			{
				continue;
			}
			const std::size_t Equals = Pair.find('=');
			const std::string Name = Pair.substr(0, Equals);
			const std::string Value = Equals == std::string::npos ? std::string() : Pair.substr(Equals + 1);
			OutParams.Add(Utf8ToString(PercentDecode(Name, true)), Utf8ToString(PercentDecode(Value, true)));
		}
	}

	const char* StatusReason(int32 Status)
	{
		switch (Status)
		{
		case 200: return "OK";
		case 201: return "Created";
		case 202: return "Accepted";
		case 203: return "Non-Authoritative Information";
		case 204: return "No Content";
		case 205: return "Reset Content";
		case 206: return "Partial Content";
		case 300: return "Multiple Choices";
		case 301: return "Moved Permanently";
		case 302: return "Found";
		case 303: return "See Other";
		case 304: return "Not Modified";
		case 305: return "Use Proxy";
		case 307: return "Temporary Redirect";
		case 308: return "Permanent Redirect";
		case 400: return "Bad Request";
		case 401: return "Unauthorized";
		case 402: return "Payment Required";
		case 403: return "Forbidden";
		case 404: return "Not Found";
		case 405: return "Method Not Allowed";
		case 406: return "Not Acceptable";
		case 407: return "Proxy Authentication Required";
		case 408: return "Request Timeout";
		case 409: return "Conflict";
		case 410: return "Gone";
		case 411: return "Length Required";
		case 412: return "Precondition Failed";
		case 413: return "Content Too Large";
		case 414: return "URI Too Long";
		case 415: return "Unsupported Media Type";
		case 416: return "Range Not Satisfiable";
		case 417: return "Expectation Failed";
		case 422: return "Unprocessable Content";
		case 429: return "Too Many Requests";
		case 431: return "Request Header Fields Too Large";
		case 500: return "Internal Server Error";
		case 501: return "Not Implemented";
		case 502: return "Bad Gateway";
		case 503: return "Service Unavailable";
		case 504: return "Gateway Timeout";
		case 505: return "HTTP Version Not Supported";
		default: return "";
		}
	}

	bool IsFramingHeader(const FString& Name)
	{
		return Name.Equals(TEXT("Content-Length"), ESearchCase::IgnoreCase)
			|| Name.Equals(TEXT("Transfer-Encoding"), ESearchCase::IgnoreCase)
			|| Name.Equals(TEXT("Connection"), ESearchCase::IgnoreCase);
	}

	/** A header a handler set must not split the head: names are tokens, values hold no line breaks. */
	bool IsSafeHeaderText(const std::string& Text, bool bIsName)
	{
		for (const char Char : Text)
		{
			const unsigned char Byte = static_cast<unsigned char>(Char);
			if (Byte == '\r' || Byte == '\n' || Byte == 0 || (bIsName && (Byte <= ' ' || Byte == ':')))
			{
				return false;
			}
		}
		return !bIsName || !Text.empty();
	}
}

const char* FHttpExchange::ReasonPhrase(int32 Status)
{
	return StatusReason(Status);
}

FHttpExchange::FHttpExchange(std::weak_ptr<FHttpLoopInbox> InInbox, uint64 InConnectionId,
	FHttpParsedRequest&& InRequest, const sockaddr_in& InPeer)
	: Inbox(std::move(InInbox))
	, ConnectionId(InConnectionId)
	, Request(std::move(InRequest))
	, Peer(InPeer)
{
}

FHttpExchange::~FHttpExchange()
{
	if (!bAnswered.load() && !Inbox.expired())
	{
		Answer(FHttpServerResponse::Error(EHttpServerResponseCodes::ServerError));
	}
}

FHttpServerRequest FHttpExchange::TakeServerRequest()
{
	FHttpServerRequest Result;
	Result.Verb = VerbOf(Request.Method);
	Result.HttpVersion = Request.MinorVersion == 0
		? HttpVersion::EHttpServerHttpVersion::HTTP_VERSION_1_0
		: HttpVersion::EHttpServerHttpVersion::HTTP_VERSION_1_1;
	Result.RelativePath = FHttpPath(TEXT("/"));
	std::string Path;
	std::string Query;
	SplitTarget(Request.Target, Path, Query);
	ParseQuery(Query, Result.QueryParams);
	for (const std::pair<std::string, std::string>& Header : Request.Headers)
	{
		Result.Headers.FindOrAdd(Utf8ToString(Header.first)).Add(Utf8ToString(Header.second));
	}
	Result.Body = MoveTemp(Request.Body);
	TSharedRef<FInternetAddr> PeerAddress = ISocketSubsystem::Get()->CreateInternetAddr();
	PeerAddress->SetIp(ntohl(Peer.sin_addr.s_addr));
	PeerAddress->SetPort(ntohs(Peer.sin_port));
	Result.PeerAddress = PeerAddress;
	return Result;
}

TArray<FString> FHttpExchange::GetPathSegments() const
{
	std::string Path;
	std::string Query;
	SplitTarget(Request.Target, Path, Query);
	TArray<FString> Segments;
	std::size_t Start = 0;
	while (Start <= Path.size())
	{
		std::size_t Slash = Path.find('/', Start);
		if (Slash == std::string::npos)
		{
			Slash = Path.size();
		}
		if (Slash > Start)
		{
			Segments.Add(Utf8ToString(PercentDecode(Path.substr(Start, Slash - Start), false)));
		}
		Start = Slash + 1;
	}
	return Segments;
}

void FHttpExchange::Answer(TUniquePtr<FHttpServerResponse>&& Response)
{
	bool bExpected = false;
	if (!bAnswered.compare_exchange_strong(bExpected, true))
	{
		return;
	}
	const std::shared_ptr<FHttpLoopInbox> Target = Inbox.lock();
	if (!Target)
	{
		return;
	}
	TUniquePtr<FHttpServerResponse> Final = Response ? MoveTemp(Response)
		: FHttpServerResponse::Error(EHttpServerResponseCodes::ServerError);
	int32 Status = static_cast<int32>(Final->Code);
	if (Status < 200 || Status > 999)
	{
		// Interim and out-of-range statuses cannot end an exchange.
		Status = 500;
	}
	const bool bBodyAllowed = Status != 204 && Status != 304;
	FHttpOutgoingResponse Outgoing;
	Outgoing.ConnectionId = ConnectionId;
	Outgoing.Head = BuildResponseHead(*Final, Status, Request.bKeepAlive, Request.MinorVersion, bBodyAllowed);
	if (bBodyAllowed && Request.Method != "HEAD")
	{
		Outgoing.Body = MoveTemp(Final->Body);
	}
	Outgoing.bCloseAfter = !Request.bKeepAlive;
	Target->PushResponse(std::move(Outgoing));
}

std::string FHttpExchange::BuildResponseHead(const FHttpServerResponse& Response, int32 Status, bool bKeepAlive,
	int MinorVersion, bool bBodyAllowed)
{
	std::string Head = "HTTP/1.1 " + std::to_string(Status) + " " + StatusReason(Status) + "\r\n";
	for (const TPair<FString, TArray<FString>>& Header : Response.Headers)
	{
		if (IsFramingHeader(Header.Key))
		{
			continue;
		}
		const std::string Name = StringToUtf8(Header.Key);
		if (!IsSafeHeaderText(Name, true))
		{
			continue;
		}
		for (const FString& Value : Header.Value)
		{
			const std::string ValueText = StringToUtf8(Value);
			if (IsSafeHeaderText(ValueText, false))
			{
				Head += Name + ": " + ValueText + "\r\n";
			}
		}
	}
	if (bBodyAllowed)
	{
		Head += "Content-Length: " + std::to_string(Response.Body.Num()) + "\r\n";
	}
	if (!bKeepAlive)
	{
		Head += "Connection: close\r\n";
	}
	else if (MinorVersion == 0)
	{
		Head += "Connection: keep-alive\r\n";
	}
	Head += "\r\n";
	return Head;
}
