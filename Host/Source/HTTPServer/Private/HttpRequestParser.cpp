#include "HttpRequestParser.h"

#include <algorithm>
#include <cstring>

namespace
{
	const char* const HeadEnd = "\r\n\r\n";
	constexpr std::size_t MaxChunkLineBytes = 1024;

	bool IsTokenChar(char Char)
	{
		if ((Char >= 'a' && Char <= 'z') || (Char >= 'A' && Char <= 'Z') || (Char >= '0' && Char <= '9'))
		{
			return true;
		}
		return std::strchr("!#$%&'*+-.^_`|~", Char) != nullptr && Char != 0;
	}

	bool IsToken(const std::string& Text)
	{
		return !Text.empty() && std::all_of(Text.begin(), Text.end(), IsTokenChar);
	}

	std::string ToLower(std::string Text)
	{
		for (char& Char : Text)
		{
			if (Char >= 'A' && Char <= 'Z')
			{
				Char = static_cast<char>(Char - 'A' + 'a');
			}
		}
		return Text;
	}

	std::string Trim(const std::string& Text)
	{
		const std::size_t First = Text.find_first_not_of(" \t");
		if (First == std::string::npos)
		{
			return std::string();
		}
		const std::size_t Last = Text.find_last_not_of(" \t");
		return Text.substr(First, Last - First + 1);
	}

	/** The comma-separated elements of a list header, trimmed and lower-cased, empty ones dropped. */
	std::vector<std::string> ListElements(const std::string& Value)
	{
		std::vector<std::string> Elements;
		std::size_t Start = 0;
		while (Start <= Value.size())
		{
			std::size_t Comma = Value.find(',', Start);
			if (Comma == std::string::npos)
			{
				Comma = Value.size();
			}
			const std::string Element = ToLower(Trim(Value.substr(Start, Comma - Start)));
			if (!Element.empty())
			{
				Elements.push_back(Element);
			}
			Start = Comma + 1;
		}
		return Elements;
	}

	bool ParseDecimal(const std::string& Text, std::size_t& OutValue)
	{
		if (Text.empty() || Text.size() > 18 || Text.find_first_not_of("0123456789") != std::string::npos)
		{
			return false;
		}
		OutValue = static_cast<std::size_t>(std::stoull(Text));
		return true;
	}

	bool HasControlChars(const std::string& Text)
	{
		return std::any_of(Text.begin(), Text.end(), [](char Char)
		{
			const unsigned char Byte = static_cast<unsigned char>(Char);
			return (Byte < 0x20 && Byte != '\t') || Byte == 0x7F;
		});
	}

	/** "http://host:port/path?q" -> "/path?q", as a proxy-style request names the path. */
	std::string OriginFormOf(const std::string& Target)
	{
		const std::string Lower = ToLower(Target.substr(0, 8));
		const std::size_t SchemeLength = Lower.rfind("http://", 0) == 0 ? 7 : Lower.rfind("https://", 0) == 0 ? 8 : 0;
		if (SchemeLength == 0)
		{
			return Target;
		}
		const std::size_t PathStart = Target.find_first_of("/?", SchemeLength);
		if (PathStart == std::string::npos)
		{
			return "/";
		}
		return Target[PathStart] == '/' ? Target.substr(PathStart) : "/" + Target.substr(PathStart);
	}
}

std::size_t FHttpRequestParser::FindLineEnd(const char* Data, std::size_t Size, std::size_t Offset)
{
	for (std::size_t Index = Offset; Index + 1 < Size; ++Index)
	{
		if (Data[Index] == '\r' && Data[Index + 1] == '\n')
		{
			return Index;
		}
	}
	return std::string::npos;
}

FHttpRequestParser::EState FHttpRequestParser::Fail(int Status)
{
	Stage = EStage::Error;
	ErrorStatus = Status;
	Request.bKeepAlive = false;
	return EState::Failed;
}

FHttpRequestParser::EState FHttpRequestParser::Parse(const char* Data, std::size_t Size, std::size_t& OutConsumed)
{
	OutConsumed = 0;
	for (;;)
	{
		std::size_t Taken = 0;
		const EState State = Step(Data + OutConsumed, Size - OutConsumed, Taken);
		OutConsumed += Taken;
		if (State != EState::Incomplete || Taken == 0)
		{
			return State == EState::Incomplete && Stage == EStage::Done ? EState::Complete : State;
		}
	}
}

FHttpRequestParser::EState FHttpRequestParser::Step(const char* Cursor, std::size_t Available, std::size_t& OutTaken)
{
	switch (Stage)
	{
	case EStage::Head:
		return StepHead(Cursor, Available, OutTaken);
	case EStage::FixedBody:
	case EStage::ChunkData:
		return StepBody(Cursor, Available, OutTaken);
	case EStage::ChunkSize:
		return StepChunkSize(Cursor, Available, OutTaken);
	case EStage::ChunkDataEnd:
		return StepChunkDataEnd(Cursor, Available, OutTaken);
	case EStage::Trailers:
		return StepTrailer(Cursor, Available, OutTaken);
	case EStage::Done:
		return EState::Complete;
	case EStage::Error:
		break;
	}
	return EState::Failed;
}

FHttpRequestParser::EState FHttpRequestParser::StepHead(const char* Cursor, std::size_t Available, std::size_t& OutTaken)
{
	// Empty lines before a request line are allowed (some clients send a CRLF after a body). A CR alone may be
	// the first half of one, so it waits for the next read: a line split between reads is taken as if whole.
	if (HeadScanned == 0 && Available >= 2 && Cursor[0] == '\r' && Cursor[1] == '\n')
	{
		OutTaken = 2;
		return EState::Incomplete;
	}
	if (HeadScanned == 0 && Available == 1 && Cursor[0] == '\r')
	{
		return EState::Incomplete;
	}
	const std::size_t SearchFrom = HeadScanned > 3 ? HeadScanned - 3 : 0;
	const char* Found = std::search(Cursor + SearchFrom, Cursor + Available, HeadEnd, HeadEnd + 4);
	if (Found == Cursor + Available)
	{
		HeadScanned = Available;
		return Available > MaxHeadBytes ? Fail(431) : EState::Incomplete;
	}
	const std::size_t HeadLength = static_cast<std::size_t>(Found - Cursor) + 4;
	if (HeadLength > MaxHeadBytes)
	{
		return Fail(431);
	}
	OutTaken = HeadLength;
	HeadScanned = 0;
	return ParseHead(std::string(Cursor, HeadLength - 2)) ? EState::Incomplete : EState::Failed;
}

FHttpRequestParser::EState FHttpRequestParser::StepBody(const char* Cursor, std::size_t Available, std::size_t& OutTaken)
{
	OutTaken = std::min(Available, BodyLeft);
	Request.Body.Append(reinterpret_cast<const uint8*>(Cursor), static_cast<int32>(OutTaken));
	BodyLeft -= OutTaken;
	bBodyStarted = bBodyStarted || OutTaken > 0;
	if (BodyLeft == 0)
	{
		Stage = Stage == EStage::FixedBody ? EStage::Done : EStage::ChunkDataEnd;
	}
	return EState::Incomplete;
}

FHttpRequestParser::EState FHttpRequestParser::StepChunkSize(const char* Cursor, std::size_t Available, std::size_t& OutTaken)
{
	const std::size_t LineEnd = FindLineEnd(Cursor, Available, 0);
	if (LineEnd == std::string::npos)
	{
		return Available > MaxChunkLineBytes ? Fail(400) : EState::Incomplete;
	}
	bBodyStarted = true;
	const std::string Line(Cursor, LineEnd);
	const std::string SizeText = Trim(Line.substr(0, Line.find(';')));
	if (SizeText.empty() || SizeText.size() > 15 || SizeText.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
	{
		return Fail(400);
	}
	const std::size_t ChunkSize = static_cast<std::size_t>(std::stoull(SizeText, nullptr, 16));
	if (ChunkSize > MaxBodyBytes || static_cast<std::size_t>(Request.Body.Num()) + ChunkSize > MaxBodyBytes)
	{
		return Fail(413);
	}
	OutTaken = LineEnd + 2;
	BodyLeft = ChunkSize;
	Stage = ChunkSize == 0 ? EStage::Trailers : EStage::ChunkData;
	return EState::Incomplete;
}

FHttpRequestParser::EState FHttpRequestParser::StepChunkDataEnd(const char* Cursor, std::size_t Available, std::size_t& OutTaken)
{
	if (Available < 2)
	{
		return EState::Incomplete;
	}
	if (Cursor[0] != '\r' || Cursor[1] != '\n')
	{
		return Fail(400);
	}
	OutTaken = 2;
	Stage = EStage::ChunkSize;
	return EState::Incomplete;
}

FHttpRequestParser::EState FHttpRequestParser::StepTrailer(const char* Cursor, std::size_t Available, std::size_t& OutTaken)
{
	const std::size_t LineEnd = FindLineEnd(Cursor, Available, 0);
	if (LineEnd == std::string::npos)
	{
		return Available > MaxHeadBytes ? Fail(431) : EState::Incomplete;
	}
	OutTaken = LineEnd + 2;
	TrailerBytes += OutTaken;
	if (TrailerBytes > MaxHeadBytes)
	{
		return Fail(431);
	}
	if (LineEnd == 0)
	{
		Stage = EStage::Done;
	}
	return EState::Incomplete;
}

bool FHttpRequestParser::ParseHead(const std::string& Head)
{
	// Head holds the request line and the header lines, each ending with CRLF.
	std::vector<std::string> Lines;
	std::size_t Start = 0;
	while (Start < Head.size())
	{
		const std::size_t End = Head.find("\r\n", Start);
		Lines.push_back(Head.substr(Start, End - Start));
		Start = End + 2;
	}
	while (!Lines.empty() && Lines.front().empty())
	{
		Lines.erase(Lines.begin());
	}
	if (Lines.empty())
	{
		Fail(400);
		return false;
	}
	if (!ParseRequestLine(Lines[0]))
	{
		return false;
	}
	for (std::size_t Index = 1; Index < Lines.size(); ++Index)
	{
		const std::string& Line = Lines[Index];
		// Folded continuation lines are obsolete and a known smuggling vector: refuse them.
		if (Line.empty() || Line[0] == ' ' || Line[0] == '\t' || Line.find_first_of("\r\n") != std::string::npos)
		{
			Fail(400);
			return false;
		}
		const std::size_t Colon = Line.find(':');
		const std::string Name = Colon == std::string::npos ? std::string() : Line.substr(0, Colon);
		const std::string Value = Colon == std::string::npos ? std::string() : Trim(Line.substr(Colon + 1));
		if (!IsToken(Name) || HasControlChars(Value))
		{
			Fail(400);
			return false;
		}
		Request.Headers.emplace_back(Name, Value);
	}
	return ApplyFramingHeaders();
}

bool FHttpRequestParser::ParseRequestLine(const std::string& Line)
{
	const std::size_t FirstSpace = Line.find(' ');
	const std::size_t SecondSpace = FirstSpace == std::string::npos ? std::string::npos : Line.find(' ', FirstSpace + 1);
	if (SecondSpace == std::string::npos)
	{
		Fail(400);
		return false;
	}
	Request.Method = Line.substr(0, FirstSpace);
	const std::string Target = Line.substr(FirstSpace + 1, SecondSpace - FirstSpace - 1);
	const std::string Version = Line.substr(SecondSpace + 1);
	if (!IsToken(Request.Method) || Target.empty() || HasControlChars(Target) || Target.find(' ') != std::string::npos)
	{
		Fail(400);
		return false;
	}
	if (Version == "HTTP/1.1" || Version == "HTTP/1.0")
	{
		Request.MinorVersion = Version == "HTTP/1.1" ? 1 : 0;
	}
	else
	{
		Fail(Version.rfind("HTTP/", 0) == 0 ? 505 : 400);
		return false;
	}
	Request.Target = OriginFormOf(Target);
	return true;
}

bool FHttpRequestParser::ApplyFramingHeaders()
{
	bool bHasLength = false;
	bool bChunked = false;
	bool bHasTransferEncoding = false;
	std::size_t Length = 0;
	Request.bKeepAlive = Request.MinorVersion == 1;
	for (const std::pair<std::string, std::string>& Header : Request.Headers)
	{
		const std::string Name = ToLower(Header.first);
		if (Name == "content-length")
		{
			std::size_t ThisLength = 0;
			if (!ParseDecimal(Header.second, ThisLength) || (bHasLength && ThisLength != Length))
			{
				Fail(400);
				return false;
			}
			bHasLength = true;
			Length = ThisLength;
		}
		else if (Name == "transfer-encoding")
		{
			const std::vector<std::string> Codings = ListElements(Header.second);
			bChunked = !bHasTransferEncoding && Codings.size() == 1 && Codings[0] == "chunked";
			if (!bChunked)
			{
				Fail(501);
				return false;
			}
			bHasTransferEncoding = true;
		}
		else if (Name == "connection")
		{
			for (const std::string& Option : ListElements(Header.second))
			{
				Request.bKeepAlive = Option == "close" ? false : Option == "keep-alive" ? true : Request.bKeepAlive;
			}
		}
		else if (Name == "expect")
		{
			bExpectContinue = Request.MinorVersion == 1 && ToLower(Header.second) == "100-continue";
		}
	}
	if (bChunked && bHasLength)
	{
		// Both framings at once: the chunked one wins, and the connection is not trusted for another request.
		Request.bKeepAlive = false;
	}
	if (!bChunked && Length > MaxBodyBytes)
	{
		Fail(413);
		return false;
	}
	if (bChunked)
	{
		Stage = EStage::ChunkSize;
	}
	else if (Length > 0)
	{
		Stage = EStage::FixedBody;
		BodyLeft = Length;
	}
	else
	{
		Stage = EStage::Done;
	}
	return true;
}

bool FHttpRequestParser::ShouldSendContinue() const
{
	const bool bReadingBody = Stage == EStage::FixedBody || Stage == EStage::ChunkSize;
	return bExpectContinue && !bContinueSent && bReadingBody && !bBodyStarted;
}

void FHttpRequestParser::MarkContinueSent()
{
	bContinueSent = true;
}

FHttpParsedRequest FHttpRequestParser::TakeRequest()
{
	FHttpParsedRequest Taken = std::move(Request);
	Request = FHttpParsedRequest();
	Stage = EStage::Head;
	HeadScanned = 0;
	BodyLeft = 0;
	TrailerBytes = 0;
	bExpectContinue = false;
	bContinueSent = false;
	bBodyStarted = false;
	ErrorStatus = 0;
	return Taken;
}
