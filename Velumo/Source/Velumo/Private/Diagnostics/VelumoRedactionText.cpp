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
	/** A decoded text and, per character, the characters of its input it stands for. */
	struct FDecodingLevel
	{
		FString Text;
		TArray<int32> Begins;
		TArray<int32> Ends;
		TArray<uint8> Depths;
		/** Whether decoding made a "%", a backslash or a "&", which may start an escape of the next level. */
		bool bMadeEscapeStart = false;

		/** The characters of Input from Begin up to End, as they are. */
		void AddRun(const FString& Input, int32 Begin, int32 End, const TArray<uint8>& InputDepths)
		{
			const int32 Count = End - Begin;
			const int32 First = Begins.Num();
			Text.AppendChars(*Input + Begin, Count);
			Begins.AddUninitialized(Count);
			Ends.AddUninitialized(Count);
			for (int32 Offset = 0; Offset < Count; ++Offset)
			{
				Begins[First + Offset] = Begin + Offset;
				Ends[First + Offset] = Begin + Offset + 1;
			}
			if (InputDepths.Num() >= End)
			{
				Depths.Append(InputDepths.GetData() + Begin, Count);
			}
			else
			{
				Depths.AddZeroed(Count);
			}
		}

		void Add(TCHAR Character, int32 Begin, int32 End, uint8 Depth)
		{
			Text.AppendChar(Character);
			Begins.Add(Begin);
			Ends.Add(End);
			Depths.Add(Depth);
			bMadeEscapeStart = bMadeEscapeStart
				|| (End - Begin > 1 && (Character == TEXT('%') || Character == TEXT('\\') || Character == TEXT('&')));
		}
	};

	/** The deepest URL encoding of the input's characters from Begin up to End (of the one at Begin when none). */
	uint8 DepthOf(const TArray<uint8>& Depths, int32 Begin, int32 End)
	{
		uint8 Depth = 0;
		for (int32 Index = Begin; Index < FMath::Max(End, Begin + 1) && Index < Depths.Num(); ++Index)
		{
			Depth = FMath::Max(Depth, Depths[Index]);
		}
		return Depth;
	}

	/** A character that may start an escape that this code undoes. */
	bool IsEscapeStart(TCHAR Character)
	{
		return Character == TEXT('%') || Character == TEXT('&') || Character == TEXT('\\');
	}

	/**
	 * Undoes one level of URL encoding, JSON escaping and HTML character references. Depths tells per character of
	 * Input how many times URL encoding wrote it (empty for the raw text): a character decoded from "%XX" lies one
	 * level deeper than its spelling, from "%25XX" two. JSON escapes and character references are how the text as a
	 * whole is written, not a value inside it, and add no level.
	 */
	FDecodingLevel DecodeLevel(const FString& Input, const TArray<uint8>& Depths, int64& Reads)
	{
		const FRawReader Reader{ Input, Reads };
		FDecodingLevel Level;
		Level.Text.Reserve(Input.Len());
		Level.Begins.Reserve(Input.Len());
		Level.Ends.Reserve(Input.Len());
		Level.Depths.Reserve(Input.Len());
		// Backslashes just read: an escape counts only when its own backslash is not escaped.
		int32 Backslashes = 0;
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
				Level.AddRun(Input, Index, RunEnd, Depths);
				Index = RunEnd;
				Backslashes = 0;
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
			else if (Character == TEXT('\\') && Backslashes % 2 == 0)
			{
				// JSON escaped again puts backslashes of the outer string before an escape ("\\\/" for "/"); JSON
				// writers may escape a slash, also inside a token or a path.
				int32 Run = 1;
				while (Backslashes == 0 && Run < MostEscapeBackslashes && Reader[Index + Run] == TEXT('\\'))
				{
					++Run;
				}
				const bool bSlash = Run % 2 == 1 && Reader[Index + Run] == TEXT('/');
				const int32 Code = bSlash ? INDEX_NONE : JsonEscapeAt(Reader, Index + Run - 1);
				if (bSlash)
				{
					Decoded = TEXT('/');
					Length = Run + 1;
				}
				else if (Code != INDEX_NONE)
				{
					// An escaped quote inside a string stays one, else the string would seem to end there; escaped
					// again, it stays one of the outer string (as "\\\"").
					for (int32 Count = 0; Code == '"' && Count < 2 * Run - 1; ++Count)
					{
						Level.Add(TEXT('\\'), Index, Index, DepthOf(Depths, Index, Index));
					}
					Decoded = static_cast<TCHAR>(Code);
					Length = Run - 1 + JsonEscapeLength;
				}
			}
			if (Length > 0)
			{
				Level.Add(Decoded, Index, Index + Length, static_cast<uint8>(DepthOf(Depths, Index, Index + Length) + Levels));
				Index += Length;
				Backslashes = 0;
				continue;
			}
			Level.Add(Character, Index, Index + 1, DepthOf(Depths, Index, Index + 1));
			Backslashes = Character == TEXT('\\') ? Backslashes + 1 : 0;
			++Index;
		}
		return Level;
	}
}

FVelumoRedactionText::FVelumoRedactionText(FString InRaw, int64& InReads)
	: Raw(MoveTemp(InRaw))
	, Reads(InReads)
{
	FDecodingLevel Level = DecodeLevel(Raw, Depths, Reads);
	Text = MoveTemp(Level.Text);
	RawBegins = MoveTemp(Level.Begins);
	RawEnds = MoveTemp(Level.Ends);
	Depths = MoveTemp(Level.Depths);
	// A value encoded again as a whole ("%25%32%30" for "%20") needs another level; each level reads the text once.
	for (int32 Levels = 1; Levels < MostEncodingLevels && Level.bMadeEscapeStart; ++Levels)
	{
		Level = DecodeLevel(Text, Depths, Reads);
		if (Level.Text.Len() == Text.Len())
		{
			break;
		}
		TArray<int32> Begins;
		TArray<int32> Ends;
		Begins.Reserve(Level.Text.Len());
		Ends.Reserve(Level.Text.Len());
		for (int32 Index = 0; Index < Level.Text.Len(); ++Index)
		{
			const int32 Begin = Level.Begins[Index] < RawBegins.Num() ? RawBegins[Level.Begins[Index]] : Raw.Len();
			Begins.Add(Begin);
			Ends.Add(Level.Ends[Index] > Level.Begins[Index] ? RawEnds[Level.Ends[Index] - 1] : Begin);
		}
		Text = MoveTemp(Level.Text);
		RawBegins = MoveTemp(Begins);
		RawEnds = MoveTemp(Ends);
		Depths = MoveTemp(Level.Depths);
	}
}

void FVelumoRedactionText::Add(TCHAR Character, int32 Begin, int32 End, uint8 Depth)
{
	Text.AppendChar(Character);
	RawBegins.Add(Begin);
	RawEnds.Add(End);
	Depths.Add(Depth);
}

void FVelumoRedactionText::Replace(const TArray<FVelumoRedactedSpan>& Spans, const FString& Placeholder)
{
	if (Spans.IsEmpty())
	{
		return;
	}
	bool bShrinks = true;
	bool bGrows = true;
	int32 LastEnd = 0;
	for (const FVelumoRedactedSpan& Span : Spans)
	{
		if (Span.Begin < LastEnd || Span.End < Span.Begin || Span.End > Text.Len())
		{
			ReplaceByCopy(Spans, Placeholder);
			return;
		}
		bShrinks = bShrinks && Span.End - Span.Begin >= Placeholder.Len();
		bGrows = bGrows && Span.End - Span.Begin <= Placeholder.Len();
		LastEnd = Span.End;
	}
	// A line of megabytes is moved within its own arrays when it can be: copies of it in fresh memory cost more than
	// the rules that read it.
	if (bShrinks)
	{
		ReplaceShrinking(Spans, Placeholder);
	}
	else if (bGrows)
	{
		ReplaceGrowing(Spans, Placeholder);
	}
	else
	{
		ReplaceByCopy(Spans, Placeholder);
	}
}

void FVelumoRedactionText::MoveCharacters(int32 From, int32 To, int32 Count)
{
	if (Count <= 0 || From == To)
	{
		return;
	}
	FMemory::Memmove(Text.GetCharArray().GetData() + To, Text.GetCharArray().GetData() + From, Count * sizeof(TCHAR));
	FMemory::Memmove(RawBegins.GetData() + To, RawBegins.GetData() + From, Count * sizeof(int32));
	FMemory::Memmove(RawEnds.GetData() + To, RawEnds.GetData() + From, Count * sizeof(int32));
	FMemory::Memmove(Depths.GetData() + To, Depths.GetData() + From, Count * sizeof(uint8));
}

void FVelumoRedactionText::SetPlaceholder(int32 At, const FString& Placeholder)
{
	TCHAR* const Characters = Text.GetCharArray().GetData();
	for (int32 Offset = 0; Offset < Placeholder.Len(); ++Offset)
	{
		Characters[At + Offset] = Placeholder[Offset];
		RawBegins[At + Offset] = INDEX_NONE;
		RawEnds[At + Offset] = INDEX_NONE;
		Depths[At + Offset] = 0;
	}
}

void FVelumoRedactionText::SetLength(int32 Length)
{
	TArray<TCHAR>& Characters = Text.GetCharArray();
	Characters.SetNumUninitialized(Length + 1, false);
	Characters[Length] = 0;
	RawBegins.SetNumUninitialized(Length, false);
	RawEnds.SetNumUninitialized(Length, false);
	Depths.SetNumUninitialized(Length, false);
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
	const TArray<int32> OldBegins = MoveTemp(RawBegins);
	const TArray<int32> OldEnds = MoveTemp(RawEnds);
	const TArray<uint8> OldDepths = MoveTemp(Depths);
	Text.Reset(OldText.Len());
	RawBegins.Reset(OldText.Len());
	RawEnds.Reset(OldText.Len());
	Depths.Reset(OldText.Len());
	Reads += OldText.Len();
	int32 Copied = 0;
	// What lies between the replaced parts is copied as runs: a line of megabytes has few of them.
	const auto CopyUpTo = [&](int32 End)
	{
		if (End > Copied)
		{
			Text.AppendChars(*OldText + Copied, End - Copied);
			RawBegins.Append(OldBegins.GetData() + Copied, End - Copied);
			RawEnds.Append(OldEnds.GetData() + Copied, End - Copied);
			Depths.Append(OldDepths.GetData() + Copied, End - Copied);
			Copied = End;
		}
	};
	for (const FVelumoRedactedSpan& Span : Spans)
	{
		CopyUpTo(Span.Begin);
		for (const TCHAR Character : Placeholder)
		{
			Add(Character, INDEX_NONE, INDEX_NONE, 0);
		}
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
	for (int32 Index = 0; Index < Text.Len() && Result.Len() + (RunEnd - RunBegin) < MaxLength; ++Index)
	{
		if (RawBegins[Index] == INDEX_NONE)
		{
			AppendRun(RunBegin, RunEnd);
			RunBegin = RunEnd = 0;
			if (Result.Len() < MaxLength)
			{
				Result.AppendChar(Text[Index]);
			}
			continue;
		}
		if (RawBegins[Index] != RunEnd || RunEnd == RunBegin)
		{
			AppendRun(RunBegin, RunEnd);
			RunBegin = RawBegins[Index];
		}
		RunEnd = RawEnds[Index];
	}
	AppendRun(RunBegin, RunEnd);
	return Result;
}
