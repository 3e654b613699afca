#include "Diagnostics/VelumoDiagnostics.h"

#include "Containers/StringConv.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformProcess.h"
#include "Internationalization/Regex.h"
#include "Misc/Paths.h"
#include "Serialization/Archive.h"

namespace
{
	constexpr int64 LogTailBytes = 2 * 1024 * 1024;
	constexpr int32 MaxLineLength = 500;
	/**
	 * A kept line is redacted only this far: wide enough that a path, ticket, token or address that begins before
	 * the 500-character cut lies in it whole, narrow enough that one line costs little however long it is.
	 */
	constexpr int32 RedactedLineWindow = 4096;
	constexpr int32 ShortestReplacedPath = 3;

	/** A download ticket has at least this many characters; a shorter run after "/d/" is an ordinary path. */
	constexpr int32 ShortestTicket = 16;
	/** A bearer or prefixed token has at least this many characters; shorter ones are words or file extensions. */
	constexpr int32 ShortestToken = 8;
	/** JSON inside JSON inside JSON puts seven backslashes before a quote; no log nests deeper. */
	constexpr int32 MostQuoteBackslashes = 7;
	/** The longest name of SecretNames, with room to spare. */
	constexpr int32 LongestSecretName = 16;

	/** A folder separator as logs write it: either slash, doubled or quadrupled by JSON escaping. */
	const TCHAR* const PathSeparator = TEXT("[/\\\\]{1,4}");

	/**
	 * Names whose value is a secret: the name itself in any letter case and spelling (snake_case, camelCase,
	 * kebab-case), or the last words of a longer name ("refresh_token", "X-Amz-Security-Token", "clientSecret").
	 * Written as their letters and digits in lower case.
	 */
	const TCHAR* const SecretNames[] = { TEXT("token"), TEXT("secret"), TEXT("password"), TEXT("passwd"), TEXT("apikey"),
		TEXT("signature"), TEXT("sig"), TEXT("codeverifier") };
	/** Its value is the rest of the header line. */
	const TCHAR* const CookieName = TEXT("cookie");
	/** The OAuth code: a secret only as a parameter of a URL query or a form ("?code=", "&code="). */
	const TCHAR* const QueryCodeName = TEXT("code");

	/** Part of a text that a rule replaces by its placeholder. */
	struct FRedactedSpan
	{
		int32 Begin = 0;
		int32 End = 0;
	};

	/** The text a rule reads, with nothing but zeros beyond its ends, so a rule can look ahead and behind freely. */
	class FScannedText
	{
	public:
		explicit FScannedText(const FString& Text)
			: Chars(*Text)
			, Length(Text.Len())
		{
		}

		TCHAR operator[](int32 Index) const
		{
			++Reads;
			return Index >= 0 && Index < Length ? Chars[Index] : TCHAR(0);
		}

		int32 Len() const
		{
			return Length;
		}

		/** How many characters the rule has read so far, counting every look again. */
		int64 GetReads() const
		{
			return Reads;
		}

	private:
		const TCHAR* Chars;
		int32 Length;
		mutable int64 Reads = 0;
	};

	template <typename PredicateType>
	int32 RunEnd(const FScannedText& Text, int32 Index, PredicateType&& Predicate)
	{
		while (Index < Text.Len() && Predicate(Text[Index]))
		{
			++Index;
		}
		return Index;
	}

	int32 HexValue(TCHAR Character)
	{
		if (FChar::IsDigit(Character))
		{
			return Character - TEXT('0');
		}
		const TCHAR Lower = FChar::ToLower(Character);
		return Lower >= TEXT('a') && Lower <= TEXT('f') ? Lower - TEXT('a') + 10 : INDEX_NONE;
	}

	/** A byte written URL-encoded, with hex digits in either case, once ("%3D", "%3d") or twice ("%253D"). */
	struct FEncodedByte
	{
		/** Characters of the text it takes; 0 when there is none. */
		int32 Length = 0;
		uint8 Byte = 0;
	};

	FEncodedByte EncodedByteAt(const FScannedText& Text, int32 Index)
	{
		if (Text[Index] != TEXT('%'))
		{
			return {};
		}
		const int32 High = HexValue(Text[Index + 1]);
		const int32 Low = HexValue(Text[Index + 2]);
		if (High == INDEX_NONE || Low == INDEX_NONE)
		{
			return {};
		}
		const uint8 Byte = static_cast<uint8>(High * 16 + Low);
		const int32 InnerHigh = HexValue(Text[Index + 3]);
		const int32 InnerLow = HexValue(Text[Index + 4]);
		if (Byte == '%' && InnerHigh != INDEX_NONE && InnerLow != INDEX_NONE)
		{
			return { 5, static_cast<uint8>(InnerHigh * 16 + InnerLow) };
		}
		return { 3, Byte };
	}

	/** How many characters Symbol, an ASCII character, takes at Index as it is or URL-encoded; 0 when it is not there. */
	int32 SymbolAt(const FScannedText& Text, int32 Index, TCHAR Symbol)
	{
		if (Text[Index] == Symbol)
		{
			return 1;
		}
		const FEncodedByte Encoded = EncodedByteAt(Text, Index);
		return Encoded.Length > 0 && Encoded.Byte == Symbol ? Encoded.Length : 0;
	}

	/** Whether Symbol, as it is or URL-encoded, ends just before End. */
	bool SymbolEndsAt(const FScannedText& Text, int32 End, TCHAR Symbol)
	{
		return SymbolAt(Text, End - 1, Symbol) == 1 || SymbolAt(Text, End - 3, Symbol) == 3 || SymbolAt(Text, End - 5, Symbol) == 5;
	}

	/** Whether Word, in lower-case ASCII, stands at Index with its letters in any case. */
	bool WordAt(const FScannedText& Text, int32 Index, const TCHAR* Word)
	{
		for (int32 Offset = 0; Word[Offset] != 0; ++Offset)
		{
			if (FChar::ToLower(Text[Index + Offset]) != Word[Offset])
			{
				return false;
			}
		}
		return true;
	}

	bool IsWordCharacter(TCHAR Character)
	{
		return FChar::IsAlnum(Character) || Character == TEXT('_');
	}

	bool IsWordStart(const FScannedText& Text, int32 Index)
	{
		return !IsWordCharacter(Text[Index - 1]);
	}

	bool IsSpace(TCHAR Character)
	{
		return Character == TEXT(' ') || Character == TEXT('\t');
	}

	bool IsAsciiAlnum(TCHAR Character)
	{
		return Character < 128 && FChar::IsAlnum(Character);
	}

	bool IsTicketCharacter(TCHAR Character)
	{
		return IsAsciiAlnum(Character) || Character == TEXT('_') || Character == TEXT('-');
	}

	/** What a token of an authorisation header may hold: the characters of base64 and of base64url. */
	bool IsTokenCharacter(TCHAR Character)
	{
		return IsAsciiAlnum(Character) || (Character != 0 && FCString::Strchr(TEXT("._~+/=_-"), Character) != nullptr);
	}

	bool IsPrefixedTokenCharacter(TCHAR Character)
	{
		return IsTicketCharacter(Character) || Character == TEXT('.');
	}

	bool IsBase64UrlCharacter(TCHAR Character)
	{
		return IsTicketCharacter(Character);
	}

	/** What a parameter, header or JSON key name is made of. */
	bool IsNameCharacter(TCHAR Character)
	{
		return IsPrefixedTokenCharacter(Character);
	}

	/** A letter, digit, mark or symbol beyond ASCII, as addresses and their domains may hold. */
	bool IsWideAddressCharacter(TCHAR Character)
	{
		return Character >= 128 && FChar::IsGraph(Character) && !FChar::IsPunct(Character) && !FChar::IsWhitespace(Character);
	}

	bool IsAddressCharacter(TCHAR Character)
	{
		return IsAsciiAlnum(Character) || Character == TEXT('.') || Character == TEXT('_') || Character == TEXT('+')
			|| Character == TEXT('-') || IsWideAddressCharacter(Character);
	}

	bool IsDomainCharacter(TCHAR Character)
	{
		return IsAsciiAlnum(Character) || Character == TEXT('-') || IsWideAddressCharacter(Character);
	}

	/** The last part of a domain is made of letters (and the marks that go with them), no digits. */
	bool IsTopDomainCharacter(TCHAR Character)
	{
		return Character < 128
			? FChar::IsAlpha(Character)
			: IsWideAddressCharacter(Character) && (FChar::IsAlpha(Character) || !FChar::IsAlnum(Character));
	}

	/** A value rather than a word: long enough, with a digit, or a capital letter after its first character. */
	bool LooksLikeToken(const FScannedText& Text, int32 Begin, int32 End)
	{
		if (End - Begin < ShortestToken)
		{
			return false;
		}
		for (int32 Index = Begin; Index < End; ++Index)
		{
			if (FChar::IsDigit(Text[Index]) || (Index > Begin && FChar::IsUpper(Text[Index])))
			{
				return true;
			}
		}
		return false;
	}

	/**
	 * A quote that opens or closes a value: a double or single quote after the backslashes that JSON escaping put
	 * before it, or URL-encoded.
	 */
	struct FQuote
	{
		/** Characters of the text it takes; 0 when there is none. */
		int32 Length = 0;
		int32 Backslashes = 0;
		TCHAR Character = 0;
		bool bEncoded = false;
	};

	FQuote QuoteAt(const FScannedText& Text, int32 Index)
	{
		int32 Backslashes = 0;
		while (Backslashes < MostQuoteBackslashes && Text[Index + Backslashes] == TEXT('\\'))
		{
			++Backslashes;
		}
		const TCHAR Character = Text[Index + Backslashes];
		if (Character == TEXT('"') || Character == TEXT('\''))
		{
			return { Backslashes + 1, Backslashes, Character, false };
		}
		if (Backslashes > 0)
		{
			return {};
		}
		for (const TCHAR Quote : { TEXT('"'), TEXT('\'') })
		{
			if (const int32 Length = SymbolAt(Text, Index, Quote))
			{
				return { Length, 0, Quote, Length > 1 };
			}
		}
		return {};
	}

	/**
	 * Where a value that Open opened ends: at the quote that closes it (a quote escaped one level deeper than Open is
	 * part of the value, as are spaces and escaped slashes), or at the end of the line.
	 */
	int32 QuotedValueEnd(const FScannedText& Text, int32 Index, const FQuote& Open)
	{
		int32 Backslashes = 0;
		for (; Index < Text.Len() && Text[Index] != TEXT('\r') && Text[Index] != TEXT('\n'); ++Index)
		{
			if (Open.bEncoded)
			{
				if (SymbolAt(Text, Index, Open.Character) > 0)
				{
					return Index;
				}
				continue;
			}
			const TCHAR Character = Text[Index];
			if (Character == Open.Character)
			{
				const bool bEscaped = Open.Backslashes == 0 ? Backslashes % 2 == 1 : Backslashes > Open.Backslashes;
				if (!bEscaped)
				{
					return Index - FMath::Min(Backslashes, Open.Backslashes);
				}
			}
			Backslashes = Character == TEXT('\\') ? Backslashes + 1 : 0;
		}
		return Index;
	}

	/**
	 * Where a value without quotes ends: at "&", white space, a quote or a backslash (a JSON-escaped quote), as they
	 * are or URL-encoded; a value of a JSON key also at the "," "}" or "]" after it.
	 */
	int32 PlainValueEnd(const FScannedText& Text, int32 Index, bool bJson)
	{
		while (Index < Text.Len())
		{
			const TCHAR Character = Text[Index];
			if (FChar::IsWhitespace(Character) || Character == TEXT('&') || Character == TEXT('"') || Character == TEXT('\'')
				|| Character == TEXT('\\') || (bJson && (Character == TEXT(',') || Character == TEXT('}') || Character == TEXT(']'))))
			{
				return Index;
			}
			const FEncodedByte Encoded = EncodedByteAt(Text, Index);
			if (Encoded.Length > 0 && (Encoded.Byte == '&' || Encoded.Byte == '"' || Encoded.Byte == '\''))
			{
				return Index;
			}
			Index += FMath::Max(Encoded.Length, 1);
		}
		return Index;
	}

	/** A header value that runs to the end of its line, or to the quote or backslash that ends a JSON string. */
	int32 HeaderValueEnd(const FScannedText& Text, int32 Index)
	{
		return RunEnd(Text, Index, [](TCHAR Character)
		{
			return Character != TEXT('\r') && Character != TEXT('\n') && Character != TEXT('"') && Character != TEXT('\\');
		});
	}

	enum class ESecretName : uint8
	{
		None,
		Value,
		QueryCode,
		Cookie,
	};

	/**
	 * Which kind of secret the name from Begin to End announces. Its last words are read backwards, as letters and
	 * digits in lower case, noting where each word starts: after "_", "-" or ".", at a capital after a small letter
	 * or digit, or at the last capital of a run of capitals before a small letter ("APIKey").
	 */
	ESecretName ClassifyName(const FScannedText& Text, int32 Begin, int32 End)
	{
		if (End - Begin == 4 && WordAt(Text, Begin, QueryCodeName))
		{
			return ESecretName::QueryCode;
		}
		TCHAR Folded[LongestSecretName];
		bool bWordStarts[LongestSecretName];
		int32 Count = 0;
		for (int32 Index = End - 1; Index >= Begin && Count < LongestSecretName; --Index)
		{
			const TCHAR Character = Text[Index];
			if (!IsAsciiAlnum(Character))
			{
				continue;
			}
			const TCHAR Before = Index > Begin ? Text[Index - 1] : TCHAR(0);
			Folded[Count] = FChar::ToLower(Character);
			bWordStarts[Count] = !IsAsciiAlnum(Before)
				|| (FChar::IsUpper(Character) && (FChar::IsLower(Before) || FChar::IsDigit(Before)
					|| (FChar::IsUpper(Before) && FChar::IsLower(Text[Index + 1]))));
			++Count;
		}
		const auto EndsWithWords = [&Folded, &bWordStarts, Count](const TCHAR* Name)
		{
			const int32 NameLength = FCString::Strlen(Name);
			if (NameLength > Count || !bWordStarts[NameLength - 1])
			{
				return false;
			}
			for (int32 Offset = 0; Offset < NameLength; ++Offset)
			{
				if (Folded[Offset] != Name[NameLength - 1 - Offset])
				{
					return false;
				}
			}
			return true;
		};
		if (EndsWithWords(CookieName))
		{
			return ESecretName::Cookie;
		}
		for (const TCHAR* Name : SecretNames)
		{
			if (EndsWithWords(Name))
			{
				return ESecretName::Value;
			}
		}
		return ESecretName::None;
	}

	/** The OAuth code's value after "?code=" or "&code=", the characters of either also URL-encoded. */
	FRedactedSpan QueryCodeValue(const FScannedText& Text, int32 NameBegin, int32 NameEnd)
	{
		const int32 Equals = SymbolAt(Text, NameEnd, TEXT('='));
		if (Equals == 0 || !(SymbolEndsAt(Text, NameBegin, TEXT('?')) || SymbolEndsAt(Text, NameBegin, TEXT('&'))))
		{
			return {};
		}
		return { NameEnd + Equals, PlainValueEnd(Text, NameEnd + Equals, false) };
	}

	/**
	 * The value of a secret's name from NameBegin to NameEnd: name=value, name: value (a header), "name": "value"
	 * (JSON, also with escaped quotes), each "=", ":" and quote also URL-encoded. A quoted value runs to its closing
	 * quote. Empty when the name is not a secret's or nothing is assigned to it.
	 */
	FRedactedSpan SecretValue(const FScannedText& Text, int32 NameBegin, int32 NameEnd)
	{
		const ESecretName Kind = ClassifyName(Text, NameBegin, NameEnd);
		if (Kind == ESecretName::None)
		{
			return {};
		}
		if (Kind == ESecretName::QueryCode)
		{
			return QueryCodeValue(Text, NameBegin, NameEnd);
		}
		// A JSON key's closing quote.
		const int32 KeyQuote = QuoteAt(Text, NameEnd).Length;
		const bool bJson = KeyQuote > 0;
		int32 Index = bJson ? RunEnd(Text, NameEnd + KeyQuote, IsSpace) : NameEnd;
		const int32 Equals = SymbolAt(Text, Index, TEXT('='));
		const int32 Colon = Equals > 0 ? 0 : SymbolAt(Text, Index, TEXT(':'));
		if (Equals == 0 && Colon == 0)
		{
			return {};
		}
		Index += Equals + Colon;
		if (bJson || Colon > 0)
		{
			Index = RunEnd(Text, Index, IsSpace);
		}
		const FQuote Open = QuoteAt(Text, Index);
		const int32 Begin = Index + Open.Length;
		if (Open.Length > 0)
		{
			return { Begin, QuotedValueEnd(Text, Begin, Open) };
		}
		return { Begin, Kind == ESecretName::Cookie ? HeaderValueEnd(Text, Begin) : PlainValueEnd(Text, Begin, bJson) };
	}
	// The rules. Each reads the text once from the start and hands back, in order, the parts that its placeholder
	// replaces; a rule that has read a run of characters goes on after it and never starts again inside it, so a rule
	// costs time linear in the text whatever the text holds.

	/** A download ticket after "/d/" in a download address. */
	void FindTickets(const FScannedText& Text, TArray<FRedactedSpan>& Spans)
	{
		for (int32 Index = 0; Index + 2 < Text.Len(); ++Index)
		{
			if (Text[Index] != TEXT('/') || Text[Index + 1] != TEXT('d') || Text[Index + 2] != TEXT('/'))
			{
				continue;
			}
			const int32 Begin = Index + 3;
			const int32 End = RunEnd(Text, Begin, IsTicketCharacter);
			if (End - Begin >= ShortestTicket)
			{
				Spans.Add({ Begin, End });
				Index = End - 1;
			}
		}
	}

	/** The value of an Authorization header after its scheme, whatever the scheme; a quoted value to its closing quote. */
	FRedactedSpan AuthorizationValue(const FScannedText& Text, int32 NameEnd)
	{
		int32 Index = RunEnd(Text, NameEnd + QuoteAt(Text, NameEnd).Length, IsSpace);
		const int32 Separator = FMath::Max(SymbolAt(Text, Index, TEXT(':')), SymbolAt(Text, Index, TEXT('=')));
		if (Separator == 0)
		{
			return {};
		}
		Index = RunEnd(Text, Index + Separator, IsSpace);
		const FQuote Open = QuoteAt(Text, Index);
		const int32 SchemeEnd = RunEnd(Text, Index + Open.Length, IsTicketCharacter);
		const int32 Begin = RunEnd(Text, SchemeEnd, IsSpace);
		if (SchemeEnd == Index + Open.Length || Begin == SchemeEnd)
		{
			return {};
		}
		return { Begin, Open.Length > 0 ? QuotedValueEnd(Text, Begin, Open) : RunEnd(Text, Begin, IsTokenCharacter) };
	}

	/** The token after the word Bearer, when it is a token and not a word ("the bearer of this ticket"). */
	FRedactedSpan BearerValue(const FScannedText& Text, int32 WordEnd)
	{
		const int32 Begin = RunEnd(Text, WordEnd, [](TCHAR Character) { return FChar::IsWhitespace(Character); });
		const int32 End = RunEnd(Text, Begin, IsTokenCharacter);
		return Begin > WordEnd && LooksLikeToken(Text, Begin, End) ? FRedactedSpan{ Begin, End } : FRedactedSpan{};
	}

	void FindAuthorizations(const FScannedText& Text, TArray<FRedactedSpan>& Spans)
	{
		const TCHAR* const Authorization = TEXT("authorization");
		const TCHAR* const Bearer = TEXT("bearer");
		for (int32 Index = 0; Index < Text.Len(); ++Index)
		{
			const TCHAR First = FChar::ToLower(Text[Index]);
			if ((First != Authorization[0] && First != Bearer[0]) || !IsWordStart(Text, Index))
			{
				continue;
			}
			FRedactedSpan Value;
			if (WordAt(Text, Index, Authorization))
			{
				Value = AuthorizationValue(Text, Index + FCString::Strlen(Authorization));
			}
			else if (WordAt(Text, Index, Bearer))
			{
				Value = BearerValue(Text, Index + FCString::Strlen(Bearer));
			}
			if (Value.End > Value.Begin)
			{
				Spans.Add(Value);
				Index = Value.End - 1;
			}
		}
	}

	/** An access token that carries the site's prefix and a dot, but not a file of that name ("bat.uasset"). */
	void FindPrefixedTokens(const FScannedText& Text, TArray<FRedactedSpan>& Spans)
	{
		const FString Prefix = FString(FVelumoDiagnostics::AccessTokenPrefix) + TEXT(".");
		for (int32 Index = 0; Index < Text.Len(); ++Index)
		{
			if (Text[Index] != Prefix[0] || !IsWordStart(Text, Index))
			{
				continue;
			}
			int32 Matched = 1;
			while (Matched < Prefix.Len() && Text[Index + Matched] == Prefix[Matched])
			{
				++Matched;
			}
			if (Matched < Prefix.Len())
			{
				continue;
			}
			const int32 Begin = Index + Prefix.Len();
			const int32 End = RunEnd(Text, Begin, IsPrefixedTokenCharacter);
			if (LooksLikeToken(Text, Begin, End))
			{
				Spans.Add({ Begin, End });
			}
			Index = End - 1;
		}
	}

	/** Whether a part of a JSON web token, a base64url-encoded JSON object, starts at Index. */
	bool JsonWebTokenPartAt(const FScannedText& Text, int32 Index)
	{
		return Text[Index] == TEXT('e') && Text[Index + 1] == TEXT('y') && Text[Index + 2] == TEXT('J');
	}

	/** A JSON web token anywhere: three base64url parts joined by dots, the first two of them JSON objects. */
	void FindJsonWebTokens(const FScannedText& Text, TArray<FRedactedSpan>& Spans)
	{
		for (int32 Index = 0; Index < Text.Len(); )
		{
			if (!JsonWebTokenPartAt(Text, Index))
			{
				++Index;
				continue;
			}
			const int32 HeaderEnd = RunEnd(Text, Index, IsBase64UrlCharacter);
			if (Text[HeaderEnd] != TEXT('.') || !JsonWebTokenPartAt(Text, HeaderEnd + 1))
			{
				Index = HeaderEnd;
				continue;
			}
			const int32 PayloadEnd = RunEnd(Text, HeaderEnd + 1, IsBase64UrlCharacter);
			if (Text[PayloadEnd] != TEXT('.'))
			{
				Index = PayloadEnd;
				continue;
			}
			const int32 End = RunEnd(Text, PayloadEnd + 1, IsBase64UrlCharacter);
			Spans.Add({ Index, End });
			Index = End;
		}
	}

	/** The values of secrets' names; a name is a whole run of name characters, also right after a URL-encoded character. */
	void FindSecretValues(const FScannedText& Text, TArray<FRedactedSpan>& Spans)
	{
		for (int32 Index = 0; Index < Text.Len(); )
		{
			if (const int32 Encoded = EncodedByteAt(Text, Index).Length)
			{
				Index += Encoded;
				continue;
			}
			if (!IsNameCharacter(Text[Index]))
			{
				++Index;
				continue;
			}
			const int32 NameBegin = Index;
			Index = RunEnd(Text, Index, IsNameCharacter);
			const FRedactedSpan Value = SecretValue(Text, NameBegin, Index);
			if (Value.End > Value.Begin)
			{
				Spans.Add(Value);
				Index = Value.End;
			}
		}
	}

	/** Where the domain of an address ends: after its last dot that letters follow; INDEX_NONE when there is none. */
	int32 DomainEnd(const FScannedText& Text, int32 Begin)
	{
		int32 End = INDEX_NONE;
		for (int32 Index = Begin; Text[Index] == TEXT('.') || IsDomainCharacter(Text[Index]); ++Index)
		{
			if (Text[Index] == TEXT('.') && Index > Begin)
			{
				const int32 TopEnd = RunEnd(Text, Index + 1, IsTopDomainCharacter);
				End = TopEnd - Index > 2 ? TopEnd : End;
			}
		}
		return End;
	}

	/**
	 * An e-mail address, its "@" also URL-encoded: the whole run of address characters (URL-encoded ones too) before
	 * the "@", and the domain after it. The run is tracked as the text is read, so an "@" costs only its domain.
	 */
	void FindEmailAddresses(const FScannedText& Text, TArray<FRedactedSpan>& Spans)
	{
		int32 LocalBegin = 0;
		for (int32 Index = 0; Index < Text.Len(); )
		{
			if (const int32 At = SymbolAt(Text, Index, TEXT('@')))
			{
				const int32 End = LocalBegin < Index ? DomainEnd(Text, Index + At) : INDEX_NONE;
				if (End != INDEX_NONE)
				{
					Spans.Add({ LocalBegin, End });
				}
				Index = End != INDEX_NONE ? End : Index + At;
				LocalBegin = Index;
				continue;
			}
			if (const int32 Encoded = EncodedByteAt(Text, Index).Length)
			{
				Index += Encoded;
				continue;
			}
			++Index;
			if (!IsAddressCharacter(Text[Index - 1]))
			{
				LocalBegin = Index;
			}
		}
	}

	using FSpanFinder = void (*)(const FScannedText&, TArray<FRedactedSpan>&);

	struct FRedactionRule
	{
		FSpanFinder Find;
		const TCHAR* Placeholder;
	};

	/** In order: tickets, authorisations, tokens, secrets' values, e-mail addresses. */
	const FRedactionRule RedactionRules[] =
	{
		{ FindTickets, TEXT("<ticket>") },
		{ FindAuthorizations, TEXT("<token>") },
		{ FindPrefixedTokens, TEXT("<token>") },
		{ FindJsonWebTokens, TEXT("<token>") },
		{ FindSecretValues, TEXT("<redacted>") },
		{ FindEmailAddresses, TEXT("<email>") },
	};

	FString ReplaceSpans(const FString& Text, const TArray<FRedactedSpan>& Spans, const FString& Placeholder)
	{
		if (Spans.IsEmpty())
		{
			return Text;
		}
		FString Result;
		Result.Reserve(Text.Len());
		int32 Copied = 0;
		for (const FRedactedSpan& Span : Spans)
		{
			Result.AppendChars(*Text + Copied, Span.Begin - Copied);
			Result += Placeholder;
			Copied = Span.End;
		}
		Result.AppendChars(*Text + Copied, Text.Len() - Copied);
		return Result;
	}

	/** A text with its URL-encoded characters decoded, and where in the encoded text each of its characters starts. */
	struct FDecodedText
	{
		FString Text;
		/** One more than Text has characters: the last is the encoded text's length. */
		TArray<int32> Starts;
	};

	/** The character that URL-encoded UTF-8 at Index stands for, and how many characters it takes; 0 when none. */
	int32 DecodeCharacter(const FScannedText& Text, int32 Index, TCHAR& Character)
	{
		const FEncodedByte Lead = EncodedByteAt(Text, Index);
		if (Lead.Length == 0)
		{
			return 0;
		}
		if (Lead.Byte < 0x80)
		{
			Character = static_cast<TCHAR>(Lead.Byte);
			return Lead.Length;
		}
		// Two and three bytes give the characters a TCHAR holds; four bytes and stray bytes stay as they are written.
		const int32 Continuations = Lead.Byte >= 0xC2 && Lead.Byte < 0xE0 ? 1 : (Lead.Byte >= 0xE0 && Lead.Byte < 0xF0 ? 2 : 0);
		if (Continuations == 0)
		{
			return 0;
		}
		uint32 Code = Lead.Byte & (Continuations == 1 ? 0x1F : 0x0F);
		int32 Length = Lead.Length;
		for (int32 Count = 0; Count < Continuations; ++Count)
		{
			const FEncodedByte Next = EncodedByteAt(Text, Index + Length);
			if (Next.Length == 0 || (Next.Byte & 0xC0) != 0x80)
			{
				return 0;
			}
			Code = Code << 6 | (Next.Byte & 0x3F);
			Length += Next.Length;
		}
		if (Code < 0x80 || (Continuations == 2 && Code < 0x800) || (Code >= 0xD800 && Code <= 0xDFFF))
		{
			return 0;
		}
		Character = static_cast<TCHAR>(Code);
		return Length;
	}

	FDecodedText DecodeUrlEncoding(const FString& Encoded)
	{
		const FScannedText Text(Encoded);
		FDecodedText Decoded;
		Decoded.Text.Reserve(Encoded.Len());
		Decoded.Starts.Reserve(Encoded.Len() + 1);
		for (int32 Index = 0; Index < Encoded.Len(); )
		{
			TCHAR Character = Text[Index];
			const int32 Length = FMath::Max(DecodeCharacter(Text, Index, Character), 1);
			Decoded.Text.AppendChar(Character);
			Decoded.Starts.Add(Index);
			Index += Length;
		}
		Decoded.Starts.Add(Encoded.Len());
		return Decoded;
	}

	/** A pattern that matches Character as it is; a space also as "+". */
	FString CharacterPattern(TCHAR Character)
	{
		if (Character == TEXT(' '))
		{
			return TEXT("[ +]");
		}
		if (Character < 128 && !FChar::IsAlnum(Character))
		{
			return FString::Printf(TEXT("\\%c"), Character);
		}
		return FString(1, &Character);
	}

	/** The first Count letters, digits, "_" and "-" of Part. */
	FString ShortNameCharacters(const FString& Part, int32 Count, bool& bAllKept)
	{
		FString Kept;
		for (const TCHAR Character : Part)
		{
			const bool bKept = IsTicketCharacter(Character);
			bAllKept = bAllKept && bKept;
			if (bKept && Kept.Len() < Count)
			{
				Kept.AppendChar(Character);
			}
		}
		return Kept;
	}

	/**
	 * The name Windows gives a long folder name in its 8.3 form: up to six of the letters, digits, "_" and "-" of the
	 * part before the last dot, a tilde and a number, then a dot and up to three of those of the part after it
	 * ("SOMEUS~1" for "Some User", "FIRST~1.LAS" for "first.last"). Fewer letters stand before a longer number, so
	 * any start of the six matches. Empty when the name is short and plain enough to be its own 8.3 name, or has
	 * nothing to build one from.
	 */
	FString ShortNamePattern(const FString& Segment)
	{
		int32 LastDot = INDEX_NONE;
		Segment.FindLastChar(TEXT('.'), LastDot);
		const FString Base = LastDot == INDEX_NONE ? Segment : Segment.Left(LastDot);
		const FString Extension = LastDot == INDEX_NONE ? FString() : Segment.Mid(LastDot + 1);
		bool bPlain = Base.Len() <= 8 && Extension.Len() <= 3;
		const FString KeptBase = ShortNameCharacters(Base, 6, bPlain);
		const FString KeptExtension = ShortNameCharacters(Extension, 3, bPlain);
		if (bPlain || KeptBase.IsEmpty())
		{
			return FString();
		}
		FString Optional;
		for (int32 Index = KeptBase.Len() - 1; Index > 0; --Index)
		{
			Optional = FString::Printf(TEXT("(?:%s%s)?"), *CharacterPattern(KeptBase[Index]), *Optional);
		}
		FString Pattern = CharacterPattern(KeptBase[0]) + Optional + TEXT("~[0-9]{1,6}");
		if (!KeptExtension.IsEmpty())
		{
			Pattern += TEXT("\\.");
			for (const TCHAR Character : KeptExtension)
			{
				Pattern += CharacterPattern(Character);
			}
		}
		return Pattern;
	}

	/**
	 * A folder as a decoded log line may write it: either slash or both mixed, JSON-escaped, any folder in its 8.3
	 * form, and letters in any case (the regular expressions fold case beyond ASCII, which string search does not).
	 * The pattern is a sequence of characters and bounded choices, so one attempt reads at most a few times the
	 * folder's length.
	 */
	FString PathPattern(const FString& Form)
	{
		TArray<FString> Segments;
		Form.ParseIntoArray(Segments, TEXT("/"), false);
		FString Pattern;
		for (int32 Index = 0; Index < Segments.Num(); ++Index)
		{
			if (Index > 0)
			{
				Pattern += PathSeparator;
			}
			FString Literal;
			for (const TCHAR Character : Segments[Index])
			{
				Literal += CharacterPattern(Character);
			}
			const FString ShortName = ShortNamePattern(Segments[Index]);
			Pattern += ShortName.IsEmpty() ? Literal : FString::Printf(TEXT("(?:%s|%s)"), *Literal, *ShortName);
		}
		return Pattern;
	}

	TArray<FRedactedSpan> PatternSpans(const FRegexPattern& Pattern, const FString& Text)
	{
		TArray<FRedactedSpan> Spans;
		FRegexMatcher Matcher(Pattern, Text);
		while (Matcher.FindNext())
		{
			Spans.Add({ Matcher.GetMatchBeginning(), Matcher.GetMatchEnding() });
		}
		return Spans;
	}

	/** Every place where a folder stands, also with its characters URL-encoded (once or twice, hex in either case). */
	FString ReplaceFolder(const FString& Text, const FRegexPattern& Pattern, const FString& Placeholder)
	{
		int32 Percent = INDEX_NONE;
		if (!Text.FindChar(TEXT('%'), Percent))
		{
			return ReplaceSpans(Text, PatternSpans(Pattern, Text), Placeholder);
		}
		const FDecodedText Decoded = DecodeUrlEncoding(Text);
		TArray<FRedactedSpan> Spans = PatternSpans(Pattern, Decoded.Text);
		for (FRedactedSpan& Span : Spans)
		{
			Span = { Decoded.Starts[Span.Begin], Decoded.Starts[Span.End] };
		}
		return ReplaceSpans(Text, Spans, Placeholder);
	}

	/** The path replacements compiled once for any number of texts, and the rules after them. */
	class FRedactor
	{
	public:
		explicit FRedactor(const TArray<FVelumoPathReplacement>& Replacements)
		{
			TArray<FVelumoPathReplacement> Sorted = Replacements;
			// The longest first, so a project inside the documents folder becomes <project>, not <documents>/...
			Sorted.StableSort([](const FVelumoPathReplacement& A, const FVelumoPathReplacement& B) { return A.Key.Len() > B.Key.Len(); });
			for (const FVelumoPathReplacement& Replacement : Sorted)
			{
				FString Form = Replacement.Key.Replace(TEXT("\\"), TEXT("/"));
				while (Form.EndsWith(TEXT("/")))
				{
					Form.LeftChopInline(1);
				}
				if (Form.Len() >= ShortestReplacedPath)
				{
					Folders.Add({ FRegexPattern(PathPattern(Form), ERegexPatternFlags::CaseInsensitive), Replacement.Value });
				}
			}
		}

		/** The cleaned text; CharactersRead grows by the characters that the rules read. */
		FString Apply(FString Text, int64& CharactersRead) const
		{
			for (const FFolder& Folder : Folders)
			{
				Text = ReplaceFolder(Text, Folder.Pattern, Folder.Placeholder);
			}
			for (const FRedactionRule& Rule : RedactionRules)
			{
				const FScannedText Scanned(Text);
				TArray<FRedactedSpan> Spans;
				Rule.Find(Scanned, Spans);
				CharactersRead += Scanned.GetReads();
				Text = ReplaceSpans(Text, Spans, Rule.Placeholder);
			}
			return Text;
		}

	private:
		struct FFolder
		{
			FRegexPattern Pattern;
			FString Placeholder;
		};

		TArray<FFolder> Folders;
	};

	// The log tail is searched as UTF-8 bytes, and a kept line is decoded only as far as it is redacted. Searching
	// for ASCII there is searching the text: an ASCII byte is always a character of its own (a multi-byte sequence
	// takes only continuation bytes) and no other byte decodes to an ASCII character.

	constexpr uint64 EveryByte = 0x0101010101010101ull;

	/** Eight bytes as one word, which lets a scan of the whole tail go a word at a time. */
	FORCEINLINE uint64 LoadWord(const uint8* Bytes)
	{
		// Compilers read this as one eight-byte load.
		return static_cast<uint64>(Bytes[0]) | static_cast<uint64>(Bytes[1]) << 8 | static_cast<uint64>(Bytes[2]) << 16
			| static_cast<uint64>(Bytes[3]) << 24 | static_cast<uint64>(Bytes[4]) << 32 | static_cast<uint64>(Bytes[5]) << 40
			| static_cast<uint64>(Bytes[6]) << 48 | static_cast<uint64>(Bytes[7]) << 56;
	}

	/** Whether any of the eight bytes of Word is A or B. */
	FORCEINLINE bool WordHoldsEither(uint64 Word, uint8 A, uint8 B)
	{
		const uint64 FromA = Word ^ (EveryByte * A);
		const uint64 FromB = Word ^ (EveryByte * B);
		return ((((FromA - EveryByte) & ~FromA) | ((FromB - EveryByte) & ~FromB)) & (EveryByte << 7)) != 0;
	}

	/** The first byte at or after Start that is A or B, or Length when there is none. */
	int32 FindEither(const uint8* Text, int32 Start, int32 Length, uint8 A, uint8 B)
	{
		while (Start + 8 <= Length && !WordHoldsEither(LoadWord(Text + Start), A, B))
		{
			Start += 8;
		}
		while (Start < Length && Text[Start] != A && Text[Start] != B)
		{
			++Start;
		}
		return Start;
	}

	/** Just after the last byte before End that is A or B, or 0 when there is none. */
	int32 FindLastEither(const uint8* Text, int32 End, uint8 A, uint8 B)
	{
		while (End >= 8 && !WordHoldsEither(LoadWord(Text + End - 8), A, B))
		{
			End -= 8;
		}
		while (End > 0 && Text[End - 1] != A && Text[End - 1] != B)
		{
			--End;
		}
		return End;
	}

	/** The lower-case form of an ASCII letter, as the engine folds case when it searches text. */
	uint8 LowerAscii(uint8 Byte)
	{
		return static_cast<uint32>(Byte - 'A') < 26u ? static_cast<uint8>(Byte + ('a' - 'A')) : Byte;
	}

	/** Whether Text holds Needle, a lower-case ASCII word, with its letters in either case. */
	template <int32 NeedleSize>
	bool ContainsAscii(const uint8* Text, int32 Length, const ANSICHAR (&Needle)[NeedleSize])
	{
		constexpr int32 NeedleLength = NeedleSize - 1;
		// Where a match can still begin; nothing when the text is shorter than the word.
		const int32 Starts = Length - NeedleLength + 1;
		const uint8 First = static_cast<uint8>(Needle[0]);
		const uint8 FirstUpper = static_cast<uint32>(First - 'a') < 26u ? static_cast<uint8>(First - ('a' - 'A')) : First;
		for (int32 Start = FindEither(Text, 0, Starts, First, FirstUpper); Start < Starts; Start = FindEither(Text, Start + 1, Starts, First, FirstUpper))
		{
			int32 Matched = 1;
			while (Matched < NeedleLength && LowerAscii(Text[Start + Matched]) == static_cast<uint8>(Needle[Matched]))
			{
				++Matched;
			}
			if (Matched == NeedleLength)
			{
				return true;
			}
		}
		return false;
	}

	bool IsKeptLogLine(const uint8* Line, int32 Length)
	{
		return ContainsAscii(Line, Length, "velumo")
			|| (ContainsAscii(Line, Length, "loghttp") && (ContainsAscii(Line, Length, "warning") || ContainsAscii(Line, Length, "error")))
			|| ContainsAscii(Line, Length, ": error:")
			|| ContainsAscii(Line, Length, "fatal");
	}

	/**
	 * The first RedactedLineWindow characters of a line, decoding only the bytes they can come from: a character
	 * takes at most four bytes, and the cut moves past the continuation bytes of the character it falls in, so no
	 * character is split and the characters before the cut are those of the whole line.
	 */
	FString LineWindow(const uint8* Line, int32 Length)
	{
		constexpr int32 MaxCharacterBytes = 4;
		int32 Cut = FMath::Min(Length, RedactedLineWindow * MaxCharacterBytes);
		for (int32 Moved = 1; Moved < MaxCharacterBytes && Cut < Length && (Line[Cut] & 0xC0) == 0x80; ++Moved)
		{
			++Cut;
		}
		const FUTF8ToTCHAR Text(reinterpret_cast<const ANSICHAR*>(Line), Cut);
		return FString(FMath::Min(Text.Length(), RedactedLineWindow), Text.Get());
	}

	/** The log's last bytes up to the first zero byte, which ends the text; empty when it cannot be read. */
	TArray<uint8> ReadLogTail(const FString& LogPath)
	{
		TArray<uint8> Bytes;
		// The editor keeps writing its log: the reader must let the writer in.
		const TUniquePtr<FArchive> Reader(IFileManager::Get().CreateFileReader(*LogPath, FILEREAD_Silent | FILEREAD_AllowWrite));
		if (!Reader)
		{
			return Bytes;
		}
		const int64 Size = Reader->TotalSize();
		if (Size <= 0)
		{
			return Bytes;
		}
		const int64 Start = FMath::Max<int64>(0, Size - LogTailBytes);
		Bytes.SetNumUninitialized(static_cast<int32>(Size - Start));
		Reader->Seek(Start);
		Reader->Serialize(Bytes.GetData(), Bytes.Num());
		if (Reader->IsError())
		{
			Bytes.Empty();
			return Bytes;
		}
		Bytes.SetNum(FindEither(Bytes.GetData(), 0, Bytes.Num(), 0, 0));
		return Bytes;
	}
}

const TCHAR* const FVelumoDiagnostics::AccessTokenPrefix = TEXT("bat");

TArray<FVelumoPathReplacement> FVelumoDiagnostics::MakePathReplacements(const FString& ProjectDir)
{
	TArray<FVelumoPathReplacement> Replacements;
	Replacements.Emplace(FPaths::ConvertRelativePathToFull(ProjectDir), TEXT("<project>"));
	Replacements.Emplace(FPaths::ConvertRelativePathToFull(FPaths::EngineDir()), TEXT("<engine>/"));
	Replacements.Emplace(FPlatformProcess::UserHomeDir(), TEXT("<home>"));
	Replacements.Emplace(FPlatformProcess::UserDir(), TEXT("<documents>"));
	return Replacements;
}

TArray<FString> FVelumoDiagnostics::ReadRecentLogLines(const FString& LogPath, int32 MaxLines,
	const TArray<FVelumoPathReplacement>& Replacements)
{
	TArray<FString> Result;
	if (MaxLines <= 0)
	{
		return Result;
	}
	const TArray<uint8> Tail = ReadLogTail(LogPath);
	const FRedactor Redactor(Replacements);
	int64 CharactersRead = 0;
	// From the newest line back, stopping once enough are kept; a line ends at "\n", "\r" or both, and empty ones
	// are skipped.
	const uint8* const Text = Tail.GetData();
	for (int32 End = Tail.Num(); End > 0 && Result.Num() < MaxLines; )
	{
		const int32 Begin = FindLastEither(Text, End, '\n', '\r');
		if (Begin < End && IsKeptLogLine(Text + Begin, End - Begin))
		{
			Result.Insert(Redactor.Apply(LineWindow(Text + Begin, End - Begin), CharactersRead).Left(MaxLineLength), 0);
		}
		End = Begin - 1;
	}
	return Result;
}

FString FVelumoDiagnostics::Redact(const FString& Text, const TArray<FVelumoPathReplacement>& Replacements)
{
	int64 CharactersRead = 0;
	return Redact(Text, Replacements, CharactersRead);
}

FString FVelumoDiagnostics::Redact(const FString& Text, const TArray<FVelumoPathReplacement>& Replacements, int64& OutCharactersRead)
{
	OutCharactersRead = 0;
	return FRedactor(Replacements).Apply(Text, OutCharactersRead);
}
