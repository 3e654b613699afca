/*
 * Converts addresses and text for HTTP use: percent-encoding and decoding over UTF-8 bytes, HTML
 * escaping, and pulling the host or one query parameter out of an address. UrlEncode and UrlDecode
 * both go through the ToUtf8/FromUtf8 helpers, so an escape always stands for one UTF-8 byte, not
 * one TCHAR. GetUrlParameter decodes names and values with UrlDecode. Parsing is plain scanning of
 * the view; the address is never validated as a whole.
 */
#include "GenericPlatform/GenericPlatformHttp.h"

#include "Containers/StringConv.h"

#include <string>

namespace
{
	// This is the RFC 3986 unreserved set; UrlEncode escapes every other byte, '/' included.
	bool IsUnreserved(uint8 Byte)
	{
		return (Byte >= 'A' && Byte <= 'Z') || (Byte >= 'a' && Byte <= 'z') || (Byte >= '0' && Byte <= '9')
			|| Byte == '-' || Byte == '_' || Byte == '.' || Byte == '~';
	}

	// A non-hex character gives -1, which tells UrlDecode to keep a malformed escape as literal
	// text.
	int32 HexValue(TCHAR Char)
	{
		if (Char >= TEXT('0') && Char <= TEXT('9'))
		{
			return Char - TEXT('0');
		}
		if (Char >= TEXT('A') && Char <= TEXT('F'))
		{
			return Char - TEXT('A') + 10;
		}
		if (Char >= TEXT('a') && Char <= TEXT('f'))
		{
			return Char - TEXT('a') + 10;
		}
		return -1;
	}

	std::string ToUtf8(const FStringView Text)
	{
		if (Text.IsEmpty())
		{
			return std::string();
		}
		const FTCHARToUTF8 Converter(Text.GetData(), Text.Len());
		return std::string(Converter.Get(), static_cast<size_t>(Converter.Length()));
	}

	FString FromUtf8(const std::string& Bytes)
	{
		if (Bytes.empty())
		{
			return FString();
		}
		const FUTF8ToTCHAR Converter(Bytes.data(), static_cast<int32>(Bytes.size()));
		return FString(Converter.Length(), Converter.Get());
	}

	/** The address without its scheme: what follows "://", or the whole text when there is none. */
	FStringView AfterScheme(const FStringView Url)
	{
		for (int32 Index = 0; Index + 2 < Url.Len(); ++Index)
		{
			if (Url[Index] == TEXT(':') && Url[Index + 1] == TEXT('/') && Url[Index + 2] == TEXT('/'))
			{
				return FStringView(Url.GetData() + Index + 3, Url.Len() - Index - 3);
			}
		}
		return Url;
	}
}

FString FGenericPlatformHttp::UrlEncode(const FStringView UnencodedString)
{
	static const char HexDigits[] = "0123456789ABCDEF";
	FString Encoded;
	// Escaping works on UTF-8 bytes, so one non-ASCII character such as 'é' becomes two %XX
	// triples.
	for (const char Char : ToUtf8(UnencodedString))
	{
		const uint8 Byte = static_cast<uint8>(Char);
		if (IsUnreserved(Byte))
		{
			Encoded.AppendChar(static_cast<TCHAR>(Byte));
			continue;
		}
		Encoded.AppendChar(TEXT('%'));
		// The high nibble comes first, then the low nibble: byte 32 (space) becomes %20.
		Encoded.AppendChar(static_cast<TCHAR>(HexDigits[Byte >> 4]));
		Encoded.AppendChar(static_cast<TCHAR>(HexDigits[Byte & 0xF]));
	}
	return Encoded;
}

FString FGenericPlatformHttp::UrlDecode(const FStringView EncodedString)
{
	// Escapes are bytes of UTF-8, so the text is rebuilt as bytes first and decoded once at the end.
	std::string Bytes;
	const int32 Length = EncodedString.Len();
	for (int32 Index = 0; Index < Length; ++Index)
	{
		const TCHAR Char = EncodedString[Index];
		// Index + 2 < Length makes sure both hex digits exist. A '%' followed by non-hex
		// characters, or too close to the end, falls through and is copied literally: "%zz" stays
		// "%zz".
		if (Char == TEXT('%') && Index + 2 < Length && HexValue(EncodedString[Index + 1]) >= 0 && HexValue(EncodedString[Index + 2]) >= 0)
		{
			Bytes.push_back(static_cast<char>(HexValue(EncodedString[Index + 1]) * 16 + HexValue(EncodedString[Index + 2])));
			Index += 2;
			continue;
		}
		// The literal run up to the next '%' is converted in one call, so a character made of
		// several TCHARs is never split.
		int32 RunEnd = Index + 1;
		while (RunEnd < Length && EncodedString[RunEnd] != TEXT('%'))
		{
			++RunEnd;
		}
		Bytes += ToUtf8(FStringView(EncodedString.GetData() + Index, RunEnd - Index));
		// The loop's ++Index then moves to RunEnd, the next '%' or the end.
		Index = RunEnd - 1;
	}
	return FromUtf8(Bytes);
}

FString FGenericPlatformHttp::HtmlEncode(const FStringView UnencodedString)
{
	FString Encoded;
	for (int32 Index = 0; Index < UnencodedString.Len(); ++Index)
	{
		switch (UnencodedString[Index])
		{
		case TEXT('&'):
			Encoded += TEXT("&amp;");
			break;
		case TEXT('<'):
			Encoded += TEXT("&lt;");
			break;
		case TEXT('>'):
			Encoded += TEXT("&gt;");
			break;
		case TEXT('"'):
			Encoded += TEXT("&quot;");
			break;
		case TEXT('\''):
			Encoded += TEXT("&#39;");
			break;
		default:
			Encoded.AppendChar(UnencodedString[Index]);
			break;
		}
	}
	return Encoded;
}

FString FGenericPlatformHttp::GetUrlDomain(const FStringView Url)
{
	const FStringView Rest = AfterScheme(Url);
	int32 End = 0;
	// The authority ends at the first '/', '?' or '#'.
	while (End < Rest.Len() && Rest[End] != TEXT('/') && Rest[End] != TEXT('?') && Rest[End] != TEXT('#'))
	{
		++End;
	}
	int32 Start = 0;
	// The last '@' wins, which drops any user info: "user@host:1" is read from "host".
	for (int32 Index = 0; Index < End; ++Index)
	{
		if (Rest[Index] == TEXT('@'))
		{
			Start = Index + 1;
		}
	}
	if (Start < End && Rest[Start] == TEXT('['))
	{
		int32 Close = Start;
		while (Close < End && Rest[Close] != TEXT(']'))
		{
			++Close;
		}
		return FString(FStringView(Rest.GetData() + Start, FMath::Min(Close + 1, End) - Start));
	}
	int32 HostEnd = Start;
	while (HostEnd < End && Rest[HostEnd] != TEXT(':'))
	{
		++HostEnd;
	}
	return FString(FStringView(Rest.GetData() + Start, HostEnd - Start));
}

TOptional<FString> FGenericPlatformHttp::GetUrlParameter(const FStringView Url, const FStringView ParameterName)
{
	int32 Index = 0;
	while (Index < Url.Len() && Url[Index] != TEXT('?'))
	{
		++Index;
	}
	// With no '?', Index moves past the end, no pair is scanned and the result stays unset.
	++Index;
	while (Index < Url.Len())
	{
		int32 PairEnd = Index;
		int32 Equals = INDEX_NONE;
		while (PairEnd < Url.Len() && Url[PairEnd] != TEXT('&') && Url[PairEnd] != TEXT('#'))
		{
			if (Equals == INDEX_NONE && Url[PairEnd] == TEXT('='))
			{
				Equals = PairEnd;
			}
			++PairEnd;
		}
		// A pair without '=' is matched on its whole text and gives an empty string. That differs
		// from the unset result returned when the name is absent.
		const int32 NameEnd = Equals == INDEX_NONE ? PairEnd : Equals;
		const FString Name = UrlDecode(FStringView(Url.GetData() + Index, NameEnd - Index));
		// Names are compared case-sensitively after decoding, and the first matching pair wins.
		if (Name.Equals(FString(ParameterName), ESearchCase::CaseSensitive))
		{
			if (Equals == INDEX_NONE)
			{
				return FString();
			}
			return UrlDecode(FStringView(Url.GetData() + Equals + 1, PairEnd - Equals - 1));
		}
		// A '#' ends the query, so the fragment is never searched.
		if (PairEnd >= Url.Len() || Url[PairEnd] == TEXT('#'))
		{
			break;
		}
		Index = PairEnd + 1;
	}
	return TOptional<FString>();
}

TOptional<bool> FGenericPlatformHttp::IsSecureProtocol(const FStringView Url)
{
	const FString Text(Url);
	if (Text.StartsWith(TEXT("https://"), ESearchCase::IgnoreCase))
	{
		return true;
	}
	if (Text.StartsWith(TEXT("http://"), ESearchCase::IgnoreCase))
	{
		return false;
	}
	// The result is unset for any other scheme, or when there is no scheme, so callers can tell
	// "unknown" apart from "not secure".
	return TOptional<bool>();
}

FString FGenericPlatformHttp::GetDefaultUserAgent()
{
	return TEXT("UnrealEditor/5.3 Linux");
}
