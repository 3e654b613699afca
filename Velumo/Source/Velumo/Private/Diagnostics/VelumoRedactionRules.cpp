#include "Diagnostics/VelumoRedactionRules.h"

#include "Diagnostics/VelumoDiagnostics.h"
#include "Diagnostics/VelumoRedactionText.h"
#include "Diagnostics/VelumoTopLevelDomains.h"

namespace
{
	/** A download ticket has at least this many characters; a shorter run after "/d/" is an ordinary path. */
	constexpr int32 ShortestTicket = 16;
	/** A bearer or prefixed token has at least this many characters; shorter ones are words or file extensions. */
	constexpr int32 ShortestToken = 8;
	/** JSON inside JSON inside JSON puts seven backslashes before a quote; no log nests deeper. */
	constexpr int32 MostQuoteBackslashes = 7;

	/**
	 * Words whose name's value is a secret, as any word of a compound name in any spelling (snake_case, camelCase,
	 * kebab-case, SCREAMING_CASE): "private_key", "AWS_SECRET_ACCESS_KEY", "X-Amz-Security-Token", "clientSecret",
	 * "Pwd". A word also matches with "s" or "id" after it ("cookies", "sessionid"). Entries of several words match
	 * them run together or apart ("code_verifier", "apikey"). Letters and digits, lower case.
	 */
	const TCHAR* const SecretWords[] = { TEXT("token"), TEXT("secret"), TEXT("password"), TEXT("passwd"), TEXT("pwd"),
		TEXT("key"), TEXT("apikey"), TEXT("session"), TEXT("sessid"), TEXT("credential"), TEXT("signature"), TEXT("sig"),
		TEXT("codeverifier"), TEXT("jwt"), TEXT("cookie") };
	/**
	 * A secret's word of this many letters or more is also found at the end of a word that runs other words together
	 * with it ("accesstoken", "authtoken", "CLIENTSECRET", "dbpassword"); a shorter one would be found in ordinary
	 * words ("monkey", "hotkey"), so it is found run together only after one of QualifierWords ("privatekey").
	 */
	constexpr int32 ShortestRunTogetherWord = 5;
	const TCHAR* const QualifierWords[] = { TEXT("api"), TEXT("access"), TEXT("secret"), TEXT("private"), TEXT("client"),
		TEXT("app"), TEXT("auth"), TEXT("session"), TEXT("signing"), TEXT("master"), TEXT("encryption"), TEXT("db"),
		TEXT("admin"), TEXT("user"), TEXT("subscription") };
	/** Its value is the rest of the header line. */
	const TCHAR* const CookieWord = TEXT("cookie");
	/**
	 * A last word that makes the name one about a secret rather than the secret ("token_type", "key_length",
	 * "session_count", "cookie_domain").
	 */
	const TCHAR* const DescriptorWords[] = { TEXT("type"), TEXT("types"), TEXT("expires"), TEXT("expiry"), TEXT("expiration"),
		TEXT("exp"), TEXT("in"), TEXT("at"), TEXT("ttl"), TEXT("url"), TEXT("uri"), TEXT("endpoint"), TEXT("length"),
		TEXT("len"), TEXT("count"), TEXT("name"), TEXT("kind"), TEXT("format"), TEXT("policy"), TEXT("file"), TEXT("path"),
		TEXT("prefix"), TEXT("hint"), TEXT("lifetime"), TEXT("timeout"), TEXT("size"), TEXT("version"), TEXT("mode"),
		TEXT("domain"), TEXT("enabled"), TEXT("required"), TEXT("valid"), TEXT("status") };
	/** The OAuth code: a secret only as a parameter of a URL query or a form ("?code=", "&code="). */
	const TCHAR* const QueryCodeName = TEXT("code");
	/** Authorisation schemes: a query may join them to their value with "+", the space of a query. */
	const TCHAR* const KnownSchemes[] = { TEXT("bearer"), TEXT("basic"), TEXT("digest"), TEXT("token"), TEXT("negotiate"),
		TEXT("ntlm"), TEXT("dpop"), TEXT("hawk"), TEXT("oauth"), TEXT("aws4-hmac-sha256") };
	/**
	 * File types the editor works with whose names are also top-level domains: an address whose domain ends in one
	 * is a file ("Hero@Run.abc", "stone-kit@latest.zip"). Lower case.
	 */
	const TCHAR* const FileTypeDomains[] = { TEXT("abc"), TEXT("zip"), TEXT("mov") };

	using FScanned = FVelumoRedactionText;

	template <typename PredicateType>
	int32 RunEnd(const FScanned& Text, int32 Index, PredicateType&& Predicate)
	{
		while (Index < Text.Len() && Predicate(Text[Index]))
		{
			++Index;
		}
		return Index;
	}

	/** Whether Word, in lower-case ASCII, stands at Index with its letters in any case. */
	bool WordAt(const FScanned& Text, int32 Index, const TCHAR* Word)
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

	bool IsWordStart(const FScanned& Text, int32 Index)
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
		return IsAsciiAlnum(Character) || (Character != 0 && FCString::Strchr(TEXT("._~+/=-"), Character) != nullptr);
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
	bool LooksLikeToken(const FScanned& Text, int32 Begin, int32 End)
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

	/** A quote that opens or closes a value: a double or single quote after the backslashes that JSON escaping put before it. */
	struct FQuote
	{
		/** Characters of the text it takes; 0 when there is none. */
		int32 Length = 0;
		int32 Backslashes = 0;
		TCHAR Character = 0;
	};

	FQuote QuoteAt(const FScanned& Text, int32 Index)
	{
		int32 Backslashes = 0;
		while (Backslashes < MostQuoteBackslashes && Text[Index + Backslashes] == TEXT('\\'))
		{
			++Backslashes;
		}
		const TCHAR Character = Text[Index + Backslashes];
		if (Character == TEXT('"') || Character == TEXT('\''))
		{
			return { Backslashes + 1, Backslashes, Character };
		}
		return {};
	}

	/**
	 * Where a value that Open opened ends: at the quote that closes it (a quote escaped one level deeper than Open is
	 * part of the value, as are spaces and escaped slashes), or at the end of the line.
	 */
	int32 QuotedValueEnd(const FScanned& Text, int32 Index, const FQuote& Open)
	{
		int32 Backslashes = 0;
		for (; Index < Text.Len(); ++Index)
		{
			const TCHAR Character = Text[Index];
			if ((Character == TEXT('\r') || Character == TEXT('\n')) && !Text.IsEncoded(Index))
			{
				break;
			}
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

	/** Whether the "&", quote or backslash at Index ends a value whose separator URL encoding wrote Depth times. */
	bool EndsValue(const FScanned& Text, int32 Index, int32 Depth)
	{
		return Text.EncodingDepth(Index) <= Depth;
	}

	/**
	 * Where a value without quotes ends: at "&", ";", white space, a quote or a backslash (a JSON-escaped quote); a
	 * value of a JSON key also at the "," "}" or "]" after it. A space or ";" written encoded ("%20", "%3B") is part
	 * of the value, as URL encoding means it. An "&" or a quote ends it only when written as its separator was or
	 * plainer: in a form ("password=Pw%26Tail&n=1") "%26" is part of the value; in a URL inside a URL
	 * ("%3Ftoken%3DAb%26n%3D1") it ends it as "&" does. SeparatorDepth: how many times URL encoding wrote the "=".
	 */
	int32 PlainValueEnd(const FScanned& Text, int32 Index, bool bJson, int32 SeparatorDepth, bool bStopAtColon = false)
	{
		for (; Index < Text.Len(); ++Index)
		{
			const TCHAR Character = Text[Index];
			if (bStopAtColon && Character == TEXT(':') && !Text.IsEncoded(Index))
			{
				break;
			}
			if ((Character == TEXT('&') || Character == TEXT('"') || Character == TEXT('\'') || Character == TEXT('\\'))
				&& EndsValue(Text, Index, SeparatorDepth))
			{
				break;
			}
			if (bJson && (Character == TEXT(',') || Character == TEXT('}') || Character == TEXT(']')))
			{
				break;
			}
			if ((FChar::IsWhitespace(Character) || Character == TEXT(';')) && !Text.IsEncoded(Index))
			{
				break;
			}
		}
		return Index;
	}

	/**
	 * A header value that runs to the end of its line, or to the quote or backslash that ends a JSON string (or to a
	 * ":" when bStopAtColon).
	 */
	int32 HeaderValueEnd(const FScanned& Text, int32 Index, bool bStopAtColon = false)
	{
		return RunEnd(Text, Index, [bStopAtColon](TCHAR Character)
		{
			return Character != TEXT('\r') && Character != TEXT('\n') && Character != TEXT('"') && Character != TEXT('\\')
				&& !(bStopAtColon && Character == TEXT(':'));
		});
	}

	/** An array of values ("tokens": ["…", "…"]) up to its "]", or to the end of the line. */
	int32 ArrayValueEnd(const FScanned& Text, int32 Index)
	{
		return RunEnd(Text, Index, [](TCHAR Character)
		{
			return Character != TEXT('\r') && Character != TEXT('\n') && Character != TEXT(']');
		});
	}

	enum class ESecretName : uint8
	{
		None,
		Value,
		QueryCode,
		Cookie,
	};

	/** A name's letters and digits in lower case, and where each of its words starts. */
	struct FNameWords
	{
		TArray<TCHAR, TInlineAllocator<64>> Folded;
		TArray<bool, TInlineAllocator<64>> bStarts;

		int32 Num() const
		{
			return Folded.Num();
		}

		/** Whether Word (lower case) stands at Index and ends at a word's end. */
		bool WordAt(int32 Index, const TCHAR* Word) const
		{
			int32 Offset = 0;
			for (; Word[Offset] != 0; ++Offset)
			{
				if (Index + Offset >= Num() || Folded[Index + Offset] != Word[Offset])
				{
					return false;
				}
			}
			return EndsAt(Index + Offset);
		}

		bool EndsAt(int32 Index) const
		{
			return Index == Num() || bStarts[Index];
		}

		/** Whether Word stands at Index as a whole word, or with "s" or "id" after it. */
		bool SecretWordAt(int32 Index, const TCHAR* Word) const
		{
			const int32 Length = FCString::Strlen(Word);
			for (int32 Offset = 0; Offset < Length; ++Offset)
			{
				if (Index + Offset >= Num() || Folded[Index + Offset] != Word[Offset])
				{
					return false;
				}
			}
			const int32 End = Index + Length;
			return EndsAt(End) || (End < Num() && Folded[End] == TEXT('s') && EndsAt(End + 1))
				|| (End + 1 < Num() && Folded[End] == TEXT('i') && Folded[End + 1] == TEXT('d') && EndsAt(End + 2));
		}

		/** Whether the characters from Index up to End are Word, lower case. */
		bool Holds(int32 Index, int32 End, const TCHAR* Word) const
		{
			int32 Offset = 0;
			for (; Word[Offset] != 0 && Index + Offset < End; ++Offset)
			{
				if (Folded[Index + Offset] != Word[Offset])
				{
					return false;
				}
			}
			return Word[Offset] == 0 && Index + Offset == End;
		}

		/**
		 * Whether the word from Begin to End runs other words together with Word at its end ("accesstoken"), also with
		 * "s" or "id" after it ("accesstokens"): any words before a long Word, one of QualifierWords before a short one.
		 */
		bool RunTogetherAt(int32 Begin, int32 End, const TCHAR* Word) const
		{
			const int32 Length = FCString::Strlen(Word);
			for (const TCHAR* Tail : { TEXT(""), TEXT("s"), TEXT("id") })
			{
				const int32 WordEnd = End - FCString::Strlen(Tail);
				const int32 WordBegin = WordEnd - Length;
				if (WordBegin <= Begin || !Holds(WordBegin, WordEnd, Word) || !Holds(WordEnd, End, Tail))
				{
					continue;
				}
				if (Length >= ShortestRunTogetherWord)
				{
					return true;
				}
				for (const TCHAR* Qualifier : QualifierWords)
				{
					if (Holds(Begin, WordBegin, Qualifier))
					{
						return true;
					}
				}
			}
			return false;
		}
	};

	/**
	 * Which kind of secret the name from Begin to End announces. A word starts after "_", "-" or ".", at a capital
	 * after a small letter or digit, or at the last capital of a run of capitals before a small letter ("APIKey").
	 */
	ESecretName ClassifyName(const FScanned& Text, int32 Begin, int32 End)
	{
		if (End - Begin == 4 && WordAt(Text, Begin, QueryCodeName))
		{
			return ESecretName::QueryCode;
		}
		// An engine log category ("LogOnlineSession: Warning: …") names what wrote the line, never a secret.
		if (End - Begin > 3 && Text[Begin] == TEXT('L') && Text[Begin + 1] == TEXT('o') && Text[Begin + 2] == TEXT('g')
			&& Text[Begin + 3] < 128 && FChar::IsUpper(Text[Begin + 3]))
		{
			return ESecretName::None;
		}
		FNameWords Words;
		TCHAR Before = 0;
		TCHAR Character = Text[Begin];
		for (int32 Index = Begin; Index < End; ++Index)
		{
			const TCHAR After = Index + 1 < End ? Text[Index + 1] : TCHAR(0);
			if (IsAsciiAlnum(Character))
			{
				Words.Folded.Add(FChar::ToLower(Character));
				Words.bStarts.Add(!IsAsciiAlnum(Before)
					|| (FChar::IsUpper(Character) && (FChar::IsLower(Before) || FChar::IsDigit(Before)
						|| (FChar::IsUpper(Before) && FChar::IsLower(After)))));
			}
			Before = Character;
			Character = After;
		}
		int32 LastWord = 0;
		for (int32 Index = 0; Index < Words.Num(); ++Index)
		{
			LastWord = Words.bStarts[Index] ? Index : LastWord;
		}
		ESecretName Kind = ESecretName::None;
		int32 FirstMatch = INDEX_NONE;
		for (int32 Index = 0; Index < Words.Num(); ++Index)
		{
			if (!Words.bStarts[Index])
			{
				continue;
			}
			int32 WordEnd = Index + 1;
			while (!Words.EndsAt(WordEnd))
			{
				++WordEnd;
			}
			// A secret's word stands at the word's start, or ends it (also with "s" or "id" after it): a word that
			// neither starts nor ends as it does is passed over without comparing it.
			const TCHAR First = Words.Folded[Index];
			const TCHAR Last = Words.Folded[WordEnd - 1];
			for (const TCHAR* Word : SecretWords)
			{
				if (First != Word[0] && Last != TEXT('s') && Last != TEXT('d') && Last != Word[FCString::Strlen(Word) - 1])
				{
					continue;
				}
				if (Words.SecretWordAt(Index, Word) || Words.RunTogetherAt(Index, WordEnd, Word))
				{
					Kind = Kind == ESecretName::Cookie || FCString::Strcmp(Word, CookieWord) == 0 ? ESecretName::Cookie : ESecretName::Value;
					FirstMatch = FirstMatch == INDEX_NONE ? Index : FirstMatch;
				}
			}
		}
		if (Kind == ESecretName::None || FirstMatch == LastWord)
		{
			return Kind;
		}
		for (const TCHAR* Word : DescriptorWords)
		{
			if (Words.WordAt(LastWord, Word))
			{
				return ESecretName::None;
			}
		}
		return Kind;
	}

	/** The OAuth code's value after "?code=" or "&code=". */
	FVelumoRedactedSpan QueryCodeValue(const FScanned& Text, int32 NameBegin, int32 NameEnd)
	{
		const TCHAR Before = Text[NameBegin - 1];
		if (Text[NameEnd] != TEXT('=') || (Before != TEXT('?') && Before != TEXT('&')))
		{
			return {};
		}
		return { NameEnd + 1, PlainValueEnd(Text, NameEnd + 1, false, Text.EncodingDepth(NameEnd)) };
	}

	/**
	 * A secret's shape, what a value after "name:" must have to be taken for one: a word of at least 8 characters
	 * without white space that holds a digit, or a capital letter after its first character (every token, code,
	 * verifier and ticket of the site has it; "Failed", "Warning:" and "(401)" do not), or, in a cookie header, a
	 * name=value pair. A value assigned with "=", quoted, or in an array needs no shape: it is assigned to the name.
	 */
	bool HasSecretShape(const FScanned& Text, int32 Begin, int32 End, ESecretName Kind)
	{
		if (Kind != ESecretName::Cookie)
		{
			return LooksLikeToken(Text, Begin, End);
		}
		int32 WordEnd = End;
		for (int32 Index = Begin; Index < End; ++Index)
		{
			const TCHAR Character = Text[Index];
			if (Character == TEXT('='))
			{
				return true;
			}
			WordEnd = FChar::IsWhitespace(Character) && WordEnd == End ? Index : WordEnd;
		}
		return LooksLikeToken(Text, Begin, WordEnd);
	}

	/**
	 * The value of a secret's name from NameBegin to NameEnd: name=value, name = value, name: value (a header),
	 * "name": "value" (JSON, also with escaped quotes). A quoted value runs to its closing quote, an array to its "]"; an object is
	 * left to the names inside it. Empty when the name is not a secret's or nothing is assigned to it.
	 */
	FVelumoRedactedSpan SecretValue(const FScanned& Text, int32 NameBegin, int32 NameEnd)
	{
		// A JSON key's closing quote; spaces may stand around the separator ("password = …").
		const int32 KeyQuote = QuoteAt(Text, NameEnd).Length;
		const bool bJson = KeyQuote > 0;
		int32 Index = RunEnd(Text, NameEnd + KeyQuote, IsSpace);
		const bool bSpaced = Index > NameEnd + KeyQuote;
		const int32 SeparatorDepth = Text.EncodingDepth(Index);
		const TCHAR Separator = Text[Index];
		if (Separator != TEXT('=') && Separator != TEXT(':'))
		{
			return {};
		}
		const ESecretName Kind = ClassifyName(Text, NameBegin, NameEnd);
		if (Kind == ESecretName::None)
		{
			return {};
		}
		if (Kind == ESecretName::QueryCode)
		{
			return bJson ? FVelumoRedactedSpan{} : QueryCodeValue(Text, NameBegin, NameEnd);
		}
		++Index;
		if (bJson || bSpaced || Separator == TEXT(':'))
		{
			Index = RunEnd(Text, Index, IsSpace);
		}
		const TCHAR First = Text[Index];
		if (First == TEXT('{'))
		{
			return {};
		}
		if (First == TEXT('['))
		{
			return { Index + 1, ArrayValueEnd(Text, Index + 1) };
		}
		const FQuote Open = QuoteAt(Text, Index);
		const int32 Begin = Index + Open.Length;
		if (Open.Length > 0)
		{
			return { Begin, QuotedValueEnd(Text, Begin, Open) };
		}
		if (!bJson && Separator == TEXT(':'))
		{
			// A value that must show a secret's shape ends at the next ":" too: a value that shows none is read again
			// for the names in it, and a line of "token:token:…" would read its rest again for every name.
			const int32 End = Kind == ESecretName::Cookie ? HeaderValueEnd(Text, Begin, true) : PlainValueEnd(Text, Begin, false, SeparatorDepth, true);
			return HasSecretShape(Text, Begin, End, Kind) ? FVelumoRedactedSpan{ Begin, End } : FVelumoRedactedSpan{};
		}
		return { Begin, Kind == ESecretName::Cookie ? HeaderValueEnd(Text, Begin) : PlainValueEnd(Text, Begin, bJson, SeparatorDepth) };
	}

	// The rules. Each reads the text once from the start and hands back, in order, the parts that its placeholder
	// replaces; a rule that has read a run of characters goes on after it and never starts again inside it.

	/** A download ticket after "/d/" in a download address. */
	void FindTickets(const FScanned& Text, TArray<FVelumoRedactedSpan>& Spans)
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
			}
			// A run of ticket characters holds no "/": the next "/d/" starts at its end at the earliest.
			Index = FMath::Max(Index, End - 1);
		}
	}

	/** Whether the word from Begin to End is a known authorisation scheme. */
	bool IsKnownScheme(const FScanned& Text, int32 Begin, int32 End)
	{
		for (const TCHAR* Scheme : KnownSchemes)
		{
			if (End - Begin == FCString::Strlen(Scheme) && WordAt(Text, Begin, Scheme))
			{
				return true;
			}
		}
		return false;
	}

	/** What ends the credentials of an Authorization value besides white space and quotes. */
	struct FCredentialStops
	{
		/** In a query or form: "&" written as the "=" was, or plainer. */
		bool bQuery = false;
		int32 SeparatorDepth = 0;
		/** In a JSON array or a Go map: "]". */
		bool bBracket = false;
	};

	/** Whether an auth-param (name=value) starts at Index. */
	bool AuthParamAt(const FScanned& Text, int32 Index)
	{
		const int32 NameEnd = RunEnd(Text, Index, IsTicketCharacter);
		return NameEnd > Index && Text[NameEnd] == TEXT('=');
	}

	/**
	 * Where the credentials that start at Index end: at white space, a line end, a quote or a backslash (the end of
	 * the JSON string that holds the header), or at what Stops adds. A quoted auth-param value (mac="…") is read to
	 * its closing quote, and after a comma the next auth-param goes on (Digest username="a", response="b").
	 */
	int32 CredentialsEnd(const FScanned& Text, int32 Index, const FCredentialStops& Stops)
	{
		while (Index < Text.Len())
		{
			const TCHAR Character = Text[Index];
			if (Character == TEXT('='))
			{
				const FQuote Open = QuoteAt(Text, Index + 1);
				Index += 1 + Open.Length;
				if (Open.Length > 0)
				{
					Index = QuotedValueEnd(Text, Index, Open);
					Index += QuoteAt(Text, Index).Length;
				}
				continue;
			}
			if (FChar::IsWhitespace(Character) && !Text.IsEncoded(Index))
			{
				const int32 Next = RunEnd(Text, Index, IsSpace);
				if (Text[Index - 1] == TEXT(',') && Next > Index && AuthParamAt(Text, Next))
				{
					Index = Next;
					continue;
				}
				break;
			}
			if (Character == TEXT('"') || Character == TEXT('\'') || Character == TEXT('\\')
				|| (Stops.bBracket && Character == TEXT(']'))
				|| (Stops.bQuery && Character == TEXT('&') && EndsValue(Text, Index, Stops.SeparatorDepth)))
			{
				break;
			}
			++Index;
		}
		return Index;
	}

	/**
	 * The credentials of an Authorization header, JSON key or query parameter, whatever follows the name: ":" or "=",
	 * an optional "[" (a JSON array, a Go map), an optional quote, then a scheme and its credentials or credentials
	 * alone. A quoted value goes after its scheme, or whole. Unquoted, the credentials of a known scheme go ("Bearer …",
	 * "Basic …", "Bearer+…" in a query, "Digest username=…, response=…"); a first word that looks like a token goes
	 * with the credentials after it (none, or an unknown scheme: "SharedKey account:signature"); after any other word
	 * (an unknown scheme: "MAC id=…,mac=…") the credentials go when they look like a token, so prose stays
	 * ("Authorization: failed (401)"). OutReadEnd: how far the value was read.
	 */
	FVelumoRedactedSpan AuthorizationValue(const FScanned& Text, int32 NameEnd, int32& OutReadEnd)
	{
		OutReadEnd = NameEnd;
		int32 Index = RunEnd(Text, NameEnd + QuoteAt(Text, NameEnd).Length, IsSpace);
		const TCHAR Separator = Text[Index];
		if (Separator != TEXT(':') && Separator != TEXT('='))
		{
			return {};
		}
		FCredentialStops Stops;
		Stops.bQuery = Separator == TEXT('=');
		Stops.SeparatorDepth = Text.EncodingDepth(Index);
		Index = RunEnd(Text, Index + 1, IsSpace);
		if (Text[Index] == TEXT('['))
		{
			Stops.bBracket = true;
			Index = RunEnd(Text, Index + 1, IsSpace);
		}
		const FQuote Open = QuoteAt(Text, Index);
		Index += Open.Length;
		const int32 SchemeEnd = RunEnd(Text, Index, IsTicketCharacter);
		const bool bKnownScheme = IsKnownScheme(Text, Index, SchemeEnd);
		if (Open.Length > 0)
		{
			const int32 End = QuotedValueEnd(Text, Index, Open);
			OutReadEnd = End;
			const bool bScheme = SchemeEnd > Index && (bKnownScheme || !LooksLikeToken(Text, Index, SchemeEnd)) && IsSpace(Text[SchemeEnd]);
			const int32 Begin = bScheme ? RunEnd(Text, SchemeEnd, IsSpace) : Index;
			return { End > Begin ? Begin : Index, End };
		}
		if (bKnownScheme)
		{
			const TCHAR After = Text[SchemeEnd];
			const int32 Begin = IsSpace(After) ? RunEnd(Text, SchemeEnd, IsSpace) : (After == TEXT('+') ? SchemeEnd + 1 : SchemeEnd);
			const int32 End = Begin > SchemeEnd ? CredentialsEnd(Text, Begin, Stops) : Begin;
			OutReadEnd = End;
			return { Begin, End };
		}
		const int32 FirstEnd = CredentialsEnd(Text, Index, Stops);
		OutReadEnd = FirstEnd;
		int32 NextBegin = FirstEnd;
		int32 NextEnd = FirstEnd;
		if (FirstEnd > Index && IsSpace(Text[FirstEnd]))
		{
			NextBegin = RunEnd(Text, FirstEnd, IsSpace);
			NextEnd = CredentialsEnd(Text, NextBegin, Stops);
		}
		const bool bCredentialsAfter = LooksLikeToken(Text, NextBegin, NextEnd);
		if (LooksLikeToken(Text, Index, FirstEnd))
		{
			return { Index, bCredentialsAfter ? NextEnd : FirstEnd };
		}
		return bCredentialsAfter ? FVelumoRedactedSpan{ NextBegin, NextEnd } : FVelumoRedactedSpan{};
	}

	/** The token after the word Bearer, when it is a token and not a word ("the bearer of this ticket"). */
	FVelumoRedactedSpan BearerValue(const FScanned& Text, int32 WordEnd)
	{
		// The space first: reading the token run of every "bearer" inside a run ("bearer/bearer/…") would read that
		// run again from each of them.
		if (!FChar::IsWhitespace(Text[WordEnd]))
		{
			return {};
		}
		const int32 Begin = RunEnd(Text, WordEnd, [](TCHAR Character) { return FChar::IsWhitespace(Character); });
		const int32 End = RunEnd(Text, Begin, IsTokenCharacter);
		return LooksLikeToken(Text, Begin, End) ? FVelumoRedactedSpan{ Begin, End } : FVelumoRedactedSpan{};
	}

	void FindAuthorizations(const FScanned& Text, TArray<FVelumoRedactedSpan>& Spans)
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
			FVelumoRedactedSpan Value;
			if (WordAt(Text, Index, Authorization))
			{
				int32 ReadEnd = Index;
				Value = AuthorizationValue(Text, Index + FCString::Strlen(Authorization), ReadEnd);
				// A value read and found to be no secret is not read again from inside it.
				if (Value.End <= Value.Begin)
				{
					Index = FMath::Max(Index, ReadEnd - 1);
					continue;
				}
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
	void FindPrefixedTokens(const FScanned& Text, TArray<FVelumoRedactedSpan>& Spans)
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
	bool JsonWebTokenPartAt(const FScanned& Text, int32 Index)
	{
		return Text[Index] == TEXT('e') && Text[Index + 1] == TEXT('y') && Text[Index + 2] == TEXT('J');
	}

	/** A JSON web token anywhere: three base64url parts joined by dots, the first two of them JSON objects. */
	void FindJsonWebTokens(const FScanned& Text, TArray<FVelumoRedactedSpan>& Spans)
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

	/** What a URL's authority (user information, host and port) may not hold: it ends at the path, query or fragment. */
	bool IsAuthorityCharacter(TCHAR Character)
	{
		return Character > TEXT(' ') && Character != TEXT('/') && Character != TEXT('?') && Character != TEXT('#')
			&& Character != TEXT('"') && Character != TEXT('\'') && Character != TEXT('\\') && Character != TEXT('<')
			&& Character != TEXT('>') && Character != 0x7F;
	}

	/**
	 * The password in a URL's user information ("http://admin:secret@10.0.0.5:3128", a proxy address): from the
	 * first ":" after "://" to the last "@" of the authority, which a password may hold URL-encoded.
	 */
	void FindUrlPasswords(const FScanned& Text, TArray<FVelumoRedactedSpan>& Spans)
	{
		for (int32 Index = 0; Index + 2 < Text.Len(); ++Index)
		{
			if (Text[Index] != TEXT(':') || Text[Index + 1] != TEXT('/') || Text[Index + 2] != TEXT('/'))
			{
				continue;
			}
			const int32 Begin = Index + 3;
			int32 Colon = INDEX_NONE;
			int32 LastAt = INDEX_NONE;
			int32 End = Begin;
			for (; IsAuthorityCharacter(Text[End]); ++End)
			{
				const TCHAR Character = Text[End];
				Colon = Character == TEXT(':') && Colon == INDEX_NONE ? End : Colon;
				LastAt = Character == TEXT('@') ? End : LastAt;
			}
			if (Colon != INDEX_NONE && LastAt > Colon + 1)
			{
				Spans.Add({ Colon + 1, LastAt });
			}
			// An authority holds no "/": the next "://" starts at its end at the earliest.
			Index = FMath::Max(Index, End - 1);
		}
	}

	/** The values of secrets' names; a name is a whole run of name characters. */
	void FindSecretValues(const FScanned& Text, TArray<FVelumoRedactedSpan>& Spans)
	{
		for (int32 Index = 0; Index < Text.Len(); )
		{
			if (!IsNameCharacter(Text[Index]))
			{
				++Index;
				continue;
			}
			const int32 NameBegin = Index;
			Index = RunEnd(Text, Index, IsNameCharacter);
			const FVelumoRedactedSpan Value = SecretValue(Text, NameBegin, Index);
			if (Value.End > Value.Begin)
			{
				Spans.Add(Value);
				Index = Value.End;
			}
		}
	}

	/** Whether the top domain from Begin to End is a file type the editor works with. */
	bool IsFileTypeDomain(const FScanned& Text, int32 Begin, int32 End)
	{
		for (const TCHAR* Extension : FileTypeDomains)
		{
			if (End - Begin == FCString::Strlen(Extension) && WordAt(Text, Begin, Extension))
			{
				return true;
			}
		}
		return false;
	}

	/** Whether the label from Begin to End is a top-level domain of the root zone. */
	bool IsTopLevelDomain(const FScanned& Text, int32 Begin, int32 End)
	{
		constexpr int32 LongestLabel = 63;
		if (End - Begin < 2 || End - Begin > LongestLabel)
		{
			return false;
		}
		TCHAR Label[LongestLabel];
		for (int32 Index = Begin; Index < End; ++Index)
		{
			Label[Index - Begin] = Text[Index];
		}
		return FVelumoTopLevelDomains::Contains(Label, End - Begin);
	}

	/** One label of a domain, read once: where it ends, and where what a top-level domain can be ends in it. */
	struct FDomainLabel
	{
		int32 End = 0;
		/** Where its first digit or "-" stands (no top-level domain has one but in its "xn--" form), or End. */
		int32 LettersEnd = 0;
		/** Where letters of a second writing system begin, or End. */
		int32 ScriptEnd = 0;
		int32 Digits = 0;
	};

	/** The writing system of a character of a domain; ASCII, what a domain is mostly made of, without a call. */
	int32 ScriptOf(TCHAR Character)
	{
		return Character < 128 ? (FChar::IsAlpha(Character) ? 1 : 0) : FVelumoTopLevelDomains::ScriptOf(Character);
	}

	FDomainLabel ReadDomainLabel(const FScanned& Text, int32 Begin)
	{
		FDomainLabel Label;
		Label.LettersEnd = INDEX_NONE;
		Label.ScriptEnd = INDEX_NONE;
		int32 Script = 0;
		int32 Index = Begin;
		for (TCHAR Character = Text[Index]; IsDomainCharacter(Character); Character = Text[++Index])
		{
			Label.Digits += FChar::IsDigit(Character) ? 1 : 0;
			if (Label.LettersEnd == INDEX_NONE && !IsTopDomainCharacter(Character))
			{
				Label.LettersEnd = Index;
			}
			if (Label.ScriptEnd == INDEX_NONE)
			{
				const int32 Of = ScriptOf(Character);
				Label.ScriptEnd = Of != 0 && Script != 0 && Of != Script ? Index : INDEX_NONE;
				Script = Script == 0 ? Of : Script;
			}
		}
		Label.End = Index;
		Label.LettersEnd = Label.LettersEnd == INDEX_NONE ? Index : Label.LettersEnd;
		Label.ScriptEnd = Label.ScriptEnd == INDEX_NONE ? Index : Label.ScriptEnd;
		return Label;
	}

	/**
	 * Whether the label from Begin up to End, read as Label, is a top-level domain: letters only (with the marks that
	 * go with them), or an internationalised name in its "xn--" form.
	 */
	bool IsTopLevelLabel(const FScanned& Text, const FDomainLabel& Label, int32 Begin, int32 End)
	{
		const bool bLetters = Label.LettersEnd >= End;
		const bool bAce = !bLetters && End - Begin > 4 && WordAt(Text, Begin, TEXT("xn--"))
			&& RunEnd(Text, Begin + 4, [](TCHAR Character) { return IsAsciiAlnum(Character) || Character == TEXT('-'); }) >= End;
		return (bLetters || bAce) && IsTopLevelDomain(Text, Begin, End);
	}

	/**
	 * Where the domain of an address ends: after its last label that is a real top-level domain, unless that names
	 * a file type or the labels before it make a version ("stone-kit@1.2.3.zip"); INDEX_NONE when there is none.
	 * Letters run on into a label ("Hero@Run.Hero") so a name that only starts like a domain is none; but a label
	 * also ends where letters of another writing system begin ("jane.doe@gmail.comでログイン"), and one that holds
	 * two is read both ways, so a name of one system followed by a sentence in another ends with the name, and an
	 * internationalised label that mixes them ("x@abc中文.com") is still read whole.
	 */
	int32 DomainEnd(const FScanned& Text, int32 Begin)
	{
		int32 End = INDEX_NONE;
		int32 TopBegin = INDEX_NONE;
		int32 NumberLabels = 0;
		int32 NumberLabelsBeforeEnd = 0;
		for (int32 LabelBegin = Begin; ; )
		{
			const FDomainLabel Label = ReadDomainLabel(Text, LabelBegin);
			if (Label.End == LabelBegin)
			{
				break;
			}
			const auto TakeTop = [&](int32 TopEnd)
			{
				if (LabelBegin > Begin && IsTopLevelLabel(Text, Label, LabelBegin, TopEnd))
				{
					End = TopEnd;
					TopBegin = LabelBegin;
					NumberLabelsBeforeEnd = NumberLabels;
				}
			};
			// Up to where another writing system begins, then whole: the later top-level domain wins.
			if (Label.ScriptEnd < Label.End)
			{
				TakeTop(Label.ScriptEnd);
			}
			TakeTop(Label.End);
			NumberLabels += Label.Digits == Label.End - LabelBegin ? 1 : 0;
			if (Text[Label.End] != TEXT('.'))
			{
				break;
			}
			LabelBegin = Label.End + 1;
		}
		if (End == INDEX_NONE || NumberLabelsBeforeEnd > 1 || IsFileTypeDomain(Text, TopBegin, End))
		{
			return INDEX_NONE;
		}
		return End;
	}

	/**
	 * An e-mail address: the whole run of address characters before the "@", and the domain after it. The run is
	 * tracked as the text is read, so an "@" costs only its domain.
	 */
	void FindEmailAddresses(const FScanned& Text, TArray<FVelumoRedactedSpan>& Spans)
	{
		int32 LocalBegin = 0;
		for (int32 Index = 0; Index < Text.Len(); )
		{
			if (Text[Index] == TEXT('@'))
			{
				const int32 End = LocalBegin < Index ? DomainEnd(Text, Index + 1) : INDEX_NONE;
				if (End != INDEX_NONE)
				{
					Spans.Add({ LocalBegin, End });
				}
				Index = End != INDEX_NONE ? End : Index + 1;
				LocalBegin = Index;
				continue;
			}
			++Index;
			if (!IsAddressCharacter(Text[Index - 1]))
			{
				LocalBegin = Index;
			}
		}
	}

	using FSpanFinder = void (*)(const FScanned&, TArray<FVelumoRedactedSpan>&);

	struct FRedactionRule
	{
		FSpanFinder Find;
		const TCHAR* Placeholder;
	};

	/** In order: tickets, authorisations, tokens, passwords in URLs, secrets' values, e-mail addresses. */
	const FRedactionRule RedactionRules[] =
	{
		{ FindTickets, TEXT("<ticket>") },
		{ FindAuthorizations, TEXT("<token>") },
		{ FindPrefixedTokens, TEXT("<token>") },
		{ FindJsonWebTokens, TEXT("<token>") },
		{ FindUrlPasswords, TEXT("<redacted>") },
		{ FindSecretValues, TEXT("<redacted>") },
		{ FindEmailAddresses, TEXT("<email>") },
	};
}

void FVelumoRedactionRules::Apply(FVelumoRedactionText& Text)
{
	for (const FRedactionRule& Rule : RedactionRules)
	{
		TArray<FVelumoRedactedSpan> Spans;
		Rule.Find(Text, Spans);
		Text.Replace(Spans, Rule.Placeholder);
	}
}
