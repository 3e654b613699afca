#include "Diagnostics/VelumoRedactionText.h"

#include "HAL/UnrealMemory.h"

namespace
{
	/** The raw text while it is decoded, counting what is read of it. */
	struct FRawReader
	{
		const FString& Text;
		int64& Reads;

		TCHAR operator[](int32 Index) const
		{
			++Reads;
			return Index >= 0 && Index < Text.Len() ? Text[Index] : TCHAR(0);
		}
	};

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

	FEncodedByte EncodedByteAt(const FRawReader& Raw, int32 Index)
	{
		if (Raw[Index] != TEXT('%'))
		{
			return {};
		}
		const int32 High = HexValue(Raw[Index + 1]);
		const int32 Low = HexValue(Raw[Index + 2]);
		if (High == INDEX_NONE || Low == INDEX_NONE)
		{
			return {};
		}
		const uint8 Byte = static_cast<uint8>(High * 16 + Low);
		if (Byte == '%')
		{
			const int32 InnerHigh = HexValue(Raw[Index + 3]);
			const int32 InnerLow = HexValue(Raw[Index + 4]);
			if (InnerHigh != INDEX_NONE && InnerLow != INDEX_NONE)
			{
				return { 5, static_cast<uint8>(InnerHigh * 16 + InnerLow) };
			}
		}
		return { 3, Byte };
	}

	/**
	 * A character the rules may read in place of its spelling: control characters other than tab and line ends stay
	 * written out, so that a decoded zero never looks like the end of the text.
	 */
	bool IsDecodable(uint32 Code)
	{
		return Code >= 0x20 || Code == '\t' || Code == '\n' || Code == '\r';
	}

	/**
	 * The character that URL-encoded UTF-8 at Index stands for, and how many characters it takes; 0 when none. Levels
	 * tells whether it was encoded once or twice.
	 */
	int32 DecodePercent(const FRawReader& Raw, int32 Index, TCHAR& Character, uint8& Levels)
	{
		const FEncodedByte Lead = EncodedByteAt(Raw, Index);
		if (Lead.Length == 0)
		{
			return 0;
		}
		Levels = Lead.Length > 3 ? 2 : 1;
		if (Lead.Byte < 0x80)
		{
			if (!IsDecodable(Lead.Byte))
			{
				return 0;
			}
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
			const FEncodedByte Next = EncodedByteAt(Raw, Index + Length);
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

	/** The code of a JSON escape \uXXXX at Index (whose backslash is not itself escaped), or INDEX_NONE. */
	int32 JsonEscapeAt(const FRawReader& Raw, int32 Index)
	{
		if (Raw[Index] != TEXT('\\') || Raw[Index + 1] != TEXT('u'))
		{
			return INDEX_NONE;
		}
		int32 Code = 0;
		for (int32 Digit = 2; Digit < 6; ++Digit)
		{
			const int32 Value = HexValue(Raw[Index + Digit]);
			if (Value == INDEX_NONE)
			{
				return INDEX_NONE;
			}
			Code = Code * 16 + Value;
		}
		return IsDecodable(Code) ? Code : INDEX_NONE;
	}

	constexpr int32 JsonEscapeLength = 6;
	/** Backslashes before a JSON escape that JSON inside JSON inside JSON writes; no log nests deeper. */
	constexpr int32 MostEscapeBackslashes = 4;

	/**
	 * How many of a run of Run backslashes before a "u" start a \uXXXX escape, the rest being escaped backslashes;
	 * 0 when none does. At each level of JSON the pairs of the run are backslashes of the level inside, and an odd
	 * one left over starts the escape: one backslash once escaped, two escaped twice, four thrice. So the escape
	 * takes the run's lowest power of two, and "\\\u5c71" is an escaped separator before a letter.
	 */
	int32 UnicodeEscapeBackslashes(int32 Run)
	{
		const int32 Lowest = Run & -Run;
		return Lowest <= MostEscapeBackslashes ? Lowest : 0;
	}

	/**
	 * How many of a run of Run backslashes before a "/" escape it, the rest being escaped backslashes; 0 when none
	 * does. The slash stays a character at every level, so each level whose backslashes left over are odd escapes it
	 * again: "\/" once, "\\\/" twice, seven thrice.
	 */
	int32 SlashEscapeBackslashes(int32 Run)
	{
		int32 Escaping = 0;
		for (int32 Level = 1; Level <= MostEscapeBackslashes && Run % 2 == 1; Level *= 2)
		{
			Escaping += Level;
			Run /= 2;
		}
		return Escaping;
	}

	/** Longer than any character reference decoded here ("&#x0040;", "&commat;"). */
	constexpr int32 LongestEntity = 10;

	struct FNamedEntity
	{
		const TCHAR* Name;
		TCHAR Character;
	};

	/** The named character references of HTML that write ASCII punctuation, as a page or a log of one escapes it. */
	const FNamedEntity NamedEntities[] =
	{
		{ TEXT("quot"), TEXT('"') }, { TEXT("amp"), TEXT('&') }, { TEXT("apos"), TEXT('\'') }, { TEXT("lt"), TEXT('<') },
		{ TEXT("gt"), TEXT('>') }, { TEXT("sol"), TEXT('/') }, { TEXT("bsol"), TEXT('\\') }, { TEXT("commat"), TEXT('@') },
		{ TEXT("colon"), TEXT(':') }, { TEXT("equals"), TEXT('=') }, { TEXT("quest"), TEXT('?') }, { TEXT("num"), TEXT('#') },
		{ TEXT("percnt"), TEXT('%') }, { TEXT("period"), TEXT('.') }, { TEXT("lowbar"), TEXT('_') }, { TEXT("plus"), TEXT('+') },
		{ TEXT("comma"), TEXT(',') }, { TEXT("semi"), TEXT(';') }, { TEXT("lsqb"), TEXT('[') }, { TEXT("rsqb"), TEXT(']') },
		{ TEXT("lcub"), TEXT('{') }, { TEXT("rcub"), TEXT('}') }, { TEXT("lpar"), TEXT('(') }, { TEXT("rpar"), TEXT(')') },
		{ TEXT("excl"), TEXT('!') }, { TEXT("dollar"), TEXT('$') }, { TEXT("ast"), TEXT('*') },
	};

	/**
	 * The character that an HTML character reference at Index stands for ("&quot;", "&#64;", "&#x40;"), and how many
	 * characters it takes; 0 when there is none.
	 */
	int32 DecodeEntity(const FRawReader& Raw, int32 Index, TCHAR& Character)
	{
		if (Raw[Index] != TEXT('&'))
		{
			return 0;
		}
		if (Raw[Index + 1] == TEXT('#'))
		{
			const bool bHex = Raw[Index + 2] == TEXT('x') || Raw[Index + 2] == TEXT('X');
			int32 Digit = Index + (bHex ? 3 : 2);
			uint32 Code = 0;
			for (; Digit - Index < LongestEntity; ++Digit)
			{
				const int32 Value = HexValue(Raw[Digit]);
				if (Value == INDEX_NONE || (!bHex && Value > 9))
				{
					break;
				}
				Code = Code * (bHex ? 16 : 10) + Value;
			}
			const bool bDigits = Digit > Index + (bHex ? 3 : 2);
			if (!bDigits || Raw[Digit] != TEXT(';') || Code > 0xFFFF || !IsDecodable(Code) || (Code >= 0xD800 && Code <= 0xDFFF))
			{
				return 0;
			}
			Character = static_cast<TCHAR>(Code);
			return Digit + 1 - Index;
		}
		// The name is read once; the table is compared with that copy.
		TCHAR Name[LongestEntity] = {};
		int32 Length = 0;
		TCHAR Next = Raw[Index + 1];
		while (Length + 1 < LongestEntity && Next < 128 && FChar::IsAlpha(Next))
		{
			Name[Length] = Next;
			++Length;
			Next = Raw[Index + 1 + Length];
		}
		if (Length == 0 || Next != TEXT(';'))
		{
			return 0;
		}
		for (const FNamedEntity& Entity : NamedEntities)
		{
			if (FCString::Strcmp(Entity.Name, Name) == 0)
			{
				Character = Entity.Character;
				return Length + 2;
			}
		}
		return 0;
	}

	/** URL encoding, JSON escaping and HTML character references undone this many times at most, a level that "%25XX" undoes at once aside. */
	constexpr int32 MostEncodingLevels = 3;
}

namespace
{
	/** Adds Origin after the last one, into it when both are plain runs that follow one another at one depth. */
	void AppendOrigin(TArray<FVelumoTextOrigin>& Origins, const FVelumoTextOrigin& Origin)
	{
		if (Origin.Count <= 0)
		{
			return;
		}
		if (Origins.Num() > 0)
		{
			FVelumoTextOrigin& Last = Origins.Last();
			const bool bBothPlain = Last.IsPlain() && Origin.IsPlain() && Last.RawEnd == Origin.RawBegin && Last.Depth == Origin.Depth;
			if (bBothPlain || (Last.IsPlaceholder() && Origin.IsPlaceholder()))
			{
				Last.Count += Origin.Count;
				Last.RawEnd = bBothPlain ? Origin.RawEnd : INDEX_NONE;
				return;
			}
		}
		Origins.Add(Origin);
	}

	/** The part of Origin from From up to To (both inside it), starting at Start. */
	FVelumoTextOrigin PartOf(const FVelumoTextOrigin& Origin, int32 From, int32 To, int32 Start)
	{
		FVelumoTextOrigin Part = Origin;
		Part.Start = Start;
		Part.Count = To - From;
		if (Origin.IsPlain())
		{
			Part.RawBegin = Origin.RawBegin + (From - Origin.Start);
			Part.RawEnd = Origin.RawBegin + (To - Origin.Start);
		}
		return Part;
	}

	/** The raw characters that the character at Index of a text with these origins comes from. */
	FVelumoTextOrigin CharacterOrigin(const TArray<FVelumoTextOrigin>& Origins, int32 Index, int32& Hint)
	{
		Hint = FVelumoRedactionText::FindOrigin(Origins, Index, Hint);
		return PartOf(Origins[Hint], Index, Index + 1, Index);
	}

	/** A decoded text and where its parts come from in the input: plain runs, and one origin per decoded character. */
	struct FDecodingLevel
	{
		FString Text;
		TArray<FVelumoTextOrigin> Origins;
		/** Whether decoding made a "%", a backslash or a "&", which may start an escape of the next level. */
		bool bMadeEscapeStart = false;

		/** The characters of Input from Begin up to End, as they are. */
		void AddRun(const FString& Input, int32 Begin, int32 End)
		{
			AppendOrigin(Origins, { Text.Len(), End - Begin, Begin, End, 0 });
			Text.AppendChars(*Input + Begin, End - Begin);
		}

		void Add(TCHAR Character, int32 Begin, int32 End, uint8 Depth)
		{
			AppendOrigin(Origins, { Text.Len(), 1, Begin, End, Depth });
			Text.AppendChar(Character);
			bMadeEscapeStart = bMadeEscapeStart
				|| (End - Begin > 1 && (Character == TEXT('%') || Character == TEXT('\\') || Character == TEXT('&')));
		}
	};

	/** How deep URL encoding wrote the characters of the input, walked forwards as the input is decoded. */
	struct FInputDepths
	{
		const TArray<FVelumoTextOrigin>& Origins;
		int32 Length = 0;
		int32 Hint = 0;

		/** The deepest URL encoding of the input's characters from Begin up to End (of the one at Begin when none). */
		uint8 Of(int32 Begin, int32 End)
		{
			const int32 Last = FMath::Min(FMath::Max(End, Begin + 1), Length);
			uint8 Depth = 0;
			for (int32 Index = Begin; Index < Last; )
			{
				Hint = FVelumoRedactionText::FindOrigin(Origins, Index, Hint);
				const FVelumoTextOrigin& Origin = Origins[Hint];
				Depth = FMath::Max(Depth, Origin.Depth);
				Index = Origin.Start + Origin.Count;
			}
			return Depth;
		}
	};

	/**
	 * Decodes the run of backslashes at Index and the JSON escape it may end in, as much as one level of decoding
	 * does; returns where the input goes on. The run is read once, whatever its length: its escaped backslashes stay
	 * as written, for the rules read a run of them as one separator.
	 */
	int32 DecodeBackslashes(const FRawReader& Raw, int32 Index, FInputDepths& Depths, FDecodingLevel& Level)
	{
		int32 Run = 0;
		while (Raw[Index + Run] == TEXT('\\'))
		{
			++Run;
		}
		// JSON escaped again puts backslashes of the outer string before an escape ("\\\u0022" for a quote, "\\\/"
		// for "/"); JSON writers may escape a slash, also inside a token or a path.
		const TCHAR After = Raw[Index + Run];
		const int32 Code = After == TEXT('u') && UnicodeEscapeBackslashes(Run) > 0 ? JsonEscapeAt(Raw, Index + Run - 1) : INDEX_NONE;
		const int32 Escaping = After == TEXT('/') ? SlashEscapeBackslashes(Run) : (Code != INDEX_NONE ? UnicodeEscapeBackslashes(Run) : 0);
		const int32 EscapeBegin = Index + Run - Escaping;
		for (int32 At = Index; At < Index + Run - Escaping; ++At)
		{
			Level.Add(TEXT('\\'), At, At + 1, Depths.Of(At, At + 1));
		}
		if (Escaping == 0)
		{
			return Index + Run;
		}
		if (After == TEXT('/'))
		{
			const int32 End = Index + Run + 1;
			Level.Add(TEXT('/'), EscapeBegin, End, Depths.Of(EscapeBegin, End));
			return End;
		}
		// An escaped quote inside a string stays one, else the string would seem to end there; escaped again, it
		// stays one of the outer string (as "\\\"").
		for (int32 Count = 0; Code == '"' && Count < 2 * Escaping - 1; ++Count)
		{
			Level.Add(TEXT('\\'), EscapeBegin, EscapeBegin, Depths.Of(EscapeBegin, EscapeBegin));
		}
		const int32 End = Index + Run + JsonEscapeLength - 1;
		Level.Add(static_cast<TCHAR>(Code), EscapeBegin, End, Depths.Of(EscapeBegin, End));
		return End;
	}

	/** A character that may start an escape that this code undoes. */
	bool IsEscapeStart(TCHAR Character)
	{
		return Character == TEXT('%') || Character == TEXT('&') || Character == TEXT('\\');
	}

	/**
	 * Undoes one level of URL encoding, JSON escaping and HTML character references. InputOrigins tells how many
	 * times URL encoding wrote each character of Input (none for the raw text): a character decoded from "%XX" lies
	 * one level deeper than its spelling, from "%25XX" two. JSON escapes and character references are how the text
	 * as a whole is written, not a value inside it, and add no level.
	 */
	FDecodingLevel DecodeLevel(const FString& Input, const TArray<FVelumoTextOrigin>& InputOrigins, int64& Reads)
	{
		const FRawReader Reader{ Input, Reads };
		FInputDepths Depths{ InputOrigins, InputOrigins.IsEmpty() ? 0 : Input.Len() };
		FDecodingLevel Level;
		Level.Text.Reserve(Input.Len());
		for (int32 Index = 0; Index < Input.Len(); )
		{
			// A run of characters that start no escape is copied whole; each of them is still counted as read.
			int32 RunEnd = Index;
			while (RunEnd < Input.Len() && !IsEscapeStart(Input[RunEnd]))
			{
				++RunEnd;
			}
			if (RunEnd > Index)
			{
				Reads += RunEnd - Index;
				Level.AddRun(Input, Index, RunEnd);
				Index = RunEnd;
				continue;
			}
			if (Input[Index] == TEXT('\\'))
			{
				Index = DecodeBackslashes(Reader, Index, Depths, Level);
				continue;
			}
			const TCHAR Character = Reader[Index];
			TCHAR Decoded = 0;
			int32 Length = 0;
			uint8 Levels = 0;
			if (Character == TEXT('%'))
			{
				Length = DecodePercent(Reader, Index, Decoded, Levels);
			}
			else if (Character == TEXT('&'))
			{
				Length = DecodeEntity(Reader, Index, Decoded);
			}
			if (Length > 0)
			{
				Level.Add(Decoded, Index, Index + Length, static_cast<uint8>(Depths.Of(Index, Index + Length) + Levels));
				Index += Length;
				continue;
			}
			Level.Add(Character, Index, Index + 1, Depths.Of(Index, Index + 1));
			++Index;
		}
		return Level;
	}

	/**
	 * Where a text decoded again comes from in the raw text: Outer says where it comes from in the text decoded before,
	 * whose own origins are Inner. A plain run takes the origins and depths of what it copies; a decoded character
	 * spans the raw characters of what it was decoded from.
	 */
	TArray<FVelumoTextOrigin> ComposeOrigins(const TArray<FVelumoTextOrigin>& Outer, const TArray<FVelumoTextOrigin>& Inner,
		int32 InnerLength, int32 RawLength)
	{
		TArray<FVelumoTextOrigin> Origins;
		Origins.Reserve(Outer.Num() + Inner.Num());
		int32 Hint = 0;
		for (const FVelumoTextOrigin& Origin : Outer)
		{
			if (Origin.IsPlain())
			{
				for (int32 Index = Origin.RawBegin; Index < Origin.RawEnd; )
				{
					Hint = FVelumoRedactionText::FindOrigin(Inner, Index, Hint);
					const FVelumoTextOrigin& Copied = Inner[Hint];
					const int32 PartEnd = FMath::Min(Origin.RawEnd, Copied.Start + Copied.Count);
					AppendOrigin(Origins, PartOf(Copied, Index, PartEnd, Origin.Start + (Index - Origin.RawBegin)));
					Index = PartEnd;
				}
				continue;
			}
			const int32 Begin = Origin.RawBegin < InnerLength ? CharacterOrigin(Inner, Origin.RawBegin, Hint).RawBegin : RawLength;
			const int32 End = Origin.RawEnd > Origin.RawBegin ? CharacterOrigin(Inner, Origin.RawEnd - 1, Hint).RawEnd : Begin;
			AppendOrigin(Origins, { Origin.Start, 1, Begin, End, Origin.Depth });
		}
		return Origins;
	}
}

int32 FVelumoRedactionText::FindOrigin(const TArray<FVelumoTextOrigin>& Origins, int32 Index, int32 Hint)
{
	const auto Holds = [&Origins, Index](int32 At)
	{
		return Origins.IsValidIndex(At) && Origins[At].Start <= Index && Index < Origins[At].Start + Origins[At].Count;
	};
	if (Holds(Hint))
	{
		return Hint;
	}
	if (Holds(Hint + 1))
	{
		return Hint + 1;
	}
	// The last origin that starts at or before Index.
	int32 Low = 0;
	int32 High = Origins.Num();
	while (High - Low > 1)
	{
		const int32 Middle = Low + (High - Low) / 2;
		if (Origins[Middle].Start <= Index)
		{
			Low = Middle;
		}
		else
		{
			High = Middle;
		}
	}
	return Low;
}

FVelumoRedactionText::FVelumoRedactionText(FString InRaw, int64* InReadsOut)
	: Raw(MoveTemp(InRaw))
	, ReadsOut(InReadsOut)
	, bCountReads(InReadsOut != nullptr)
{
	FDecodingLevel Level = DecodeLevel(Raw, Origins, Reads);
	Text = MoveTemp(Level.Text);
	Origins = MoveTemp(Level.Origins);
	// A value encoded again as a whole ("%25%32%30" for "%20") needs another level; each level reads the text once.
	for (int32 Levels = 1; Levels < MostEncodingLevels && Level.bMadeEscapeStart; ++Levels)
	{
		Level = DecodeLevel(Text, Origins, Reads);
		if (Level.Text.Len() == Text.Len())
		{
			break;
		}
		Origins = ComposeOrigins(Level.Origins, Origins, Text.Len(), Raw.Len());
		Text = MoveTemp(Level.Text);
	}
}

FVelumoRedactionText::~FVelumoRedactionText()
{
	if (ReadsOut != nullptr)
	{
		*ReadsOut += Reads;
	}
}

void FVelumoRedactionText::Replace(const TArray<FVelumoRedactedSpan>& Spans, const FString& Placeholder)
{
	if (Spans.IsEmpty())
	{
		return;
	}
	const int32 OldLength = Text.Len();
	bool bShrinks = true;
	bool bGrows = true;
	bool bApart = true;
	int32 LastEnd = 0;
	for (const FVelumoRedactedSpan& Span : Spans)
	{
		bApart = bApart && Span.Begin >= LastEnd && Span.End >= Span.Begin && Span.End <= OldLength;
		bShrinks = bShrinks && Span.End - Span.Begin >= Placeholder.Len();
		bGrows = bGrows && Span.End - Span.Begin <= Placeholder.Len();
		LastEnd = Span.End;
	}
	// A line of megabytes is moved within its own text when it can be: a copy of it in fresh memory costs more than
	// the rules that read it.
	if (bApart && bShrinks)
	{
		ReplaceShrinking(Spans, Placeholder);
	}
	else if (bApart && bGrows)
	{
		ReplaceGrowing(Spans, Placeholder);
	}
	else
	{
		ReplaceByCopy(Spans, Placeholder);
	}
	ReplaceOrigins(Spans, Placeholder.Len(), OldLength);
}

void FVelumoRedactionText::ReplaceOrigins(const TArray<FVelumoRedactedSpan>& Spans, int32 PlaceholderLength, int32 OldLength)
{
	const TArray<FVelumoTextOrigin> OldOrigins = MoveTemp(Origins);
	Origins.Reset(OldOrigins.Num() + 2 * Spans.Num() + 1);
	LastOrigin = 0;
	int32 Written = 0;
	int32 Copied = 0;
	int32 Hint = 0;
	const auto CopyUpTo = [&](int32 End)
	{
		for (End = FMath::Min(End, OldLength); Copied < End; )
		{
			Hint = FindOrigin(OldOrigins, Copied, Hint);
			const FVelumoTextOrigin& Origin = OldOrigins[Hint];
			const int32 PartEnd = FMath::Min(End, Origin.Start + Origin.Count);
			AppendOrigin(Origins, PartOf(Origin, Copied, PartEnd, Written));
			Written += PartEnd - Copied;
			Copied = PartEnd;
		}
	};
	for (const FVelumoRedactedSpan& Span : Spans)
	{
		CopyUpTo(Span.Begin);
		AppendOrigin(Origins, { Written, PlaceholderLength, INDEX_NONE, INDEX_NONE, 0 });
		Written += PlaceholderLength;
		Copied = Span.End;
	}
	CopyUpTo(OldLength);
}

void FVelumoRedactionText::MoveCharacters(int32 From, int32 To, int32 Count)
{
	if (Count <= 0 || From == To)
	{
		return;
	}
	FMemory::Memmove(Text.GetCharArray().GetData() + To, Text.GetCharArray().GetData() + From, Count * sizeof(TCHAR));
}

void FVelumoRedactionText::SetPlaceholder(int32 At, const FString& Placeholder)
{
	FMemory::Memcpy(Text.GetCharArray().GetData() + At, *Placeholder, Placeholder.Len() * sizeof(TCHAR));
}

void FVelumoRedactionText::SetLength(int32 Length)
{
	TArray<TCHAR>& Characters = Text.GetCharArray();
	Characters.SetNumUninitialized(Length + 1, false);
	Characters[Length] = 0;
}

void FVelumoRedactionText::ReplaceShrinking(const TArray<FVelumoRedactedSpan>& Spans, const FString& Placeholder)
{
	const int32 OldLength = Text.Len();
	Reads += OldLength;
	// What is written never passes what is still to be read, as no placeholder is longer than what it replaces.
	int32 Written = Spans[0].Begin;
	int32 Read = Spans[0].Begin;
	for (const FVelumoRedactedSpan& Span : Spans)
	{
		MoveCharacters(Read, Written, Span.Begin - Read);
		Written += Span.Begin - Read;
		SetPlaceholder(Written, Placeholder);
		Written += Placeholder.Len();
		Read = Span.End;
	}
	MoveCharacters(Read, Written, OldLength - Read);
	SetLength(Written + OldLength - Read);
}

void FVelumoRedactionText::ReplaceGrowing(const TArray<FVelumoRedactedSpan>& Spans, const FString& Placeholder)
{
	const int32 OldLength = Text.Len();
	Reads += OldLength;
	int32 NewLength = OldLength;
	for (const FVelumoRedactedSpan& Span : Spans)
	{
		NewLength += Placeholder.Len() - (Span.End - Span.Begin);
	}
	SetLength(NewLength);
	// From the end: what is written never passes what is still to be read, as no placeholder is shorter than what
	// it replaces.
	int32 Written = NewLength;
	int32 Read = OldLength;
	for (int32 Index = Spans.Num() - 1; Index >= 0; --Index)
	{
		const FVelumoRedactedSpan& Span = Spans[Index];
		Written -= Read - Span.End;
		MoveCharacters(Span.End, Written, Read - Span.End);
		Written -= Placeholder.Len();
		SetPlaceholder(Written, Placeholder);
		Read = Span.Begin;
	}
}

void FVelumoRedactionText::ReplaceByCopy(const TArray<FVelumoRedactedSpan>& Spans, const FString& Placeholder)
{
	const FString OldText = MoveTemp(Text);
	Text.Reset(OldText.Len());
	Reads += OldText.Len();
	int32 Copied = 0;
	// What lies between the replaced parts is copied as runs: a line of megabytes has few of them.
	const auto CopyUpTo = [&](int32 End)
	{
		End = FMath::Min(End, OldText.Len());
		if (End > Copied)
		{
			Text.AppendChars(*OldText + Copied, End - Copied);
			Copied = End;
		}
	};
	for (const FVelumoRedactedSpan& Span : Spans)
	{
		CopyUpTo(Span.Begin);
		Text.Append(Placeholder);
		Copied = Span.End;
	}
	CopyUpTo(OldText.Len());
}

FString FVelumoRedactionText::ToRaw(int32 MaxLength) const
{
	FString Result;
	Result.Reserve(FMath::Min(Raw.Len(), MaxLength));
	// Characters that follow one another in the raw text are copied as one run, and nothing past MaxLength is: a
	// line of megabytes is sent cut.
	const auto AppendRun = [&](int32 Begin, int32 End)
	{
		Result.AppendChars(*Raw + Begin, FMath::Min(End - Begin, MaxLength - Result.Len()));
	};
	int32 RunBegin = 0;
	int32 RunEnd = 0;
	for (const FVelumoTextOrigin& Origin : Origins)
	{
		if (Result.Len() + (RunEnd - RunBegin) >= MaxLength)
		{
			break;
		}
		if (Origin.IsPlaceholder())
		{
			AppendRun(RunBegin, RunEnd);
			RunBegin = RunEnd = 0;
			Result.AppendChars(*Text + Origin.Start, FMath::Min(Origin.Count, MaxLength - Result.Len()));
			continue;
		}
		if (Origin.RawBegin != RunEnd || RunEnd == RunBegin)
		{
			AppendRun(RunBegin, RunEnd);
			RunBegin = Origin.RawBegin;
		}
		RunEnd = Origin.RawEnd;
	}
	AppendRun(RunBegin, RunEnd);
	return Result;
}
