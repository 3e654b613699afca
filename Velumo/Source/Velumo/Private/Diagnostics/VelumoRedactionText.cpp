#include "Diagnostics/VelumoRedactionText.h"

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

	/** The character that URL-encoded UTF-8 at Index stands for, and how many characters it takes; 0 when none. */
	int32 DecodePercent(const FRawReader& Raw, int32 Index, TCHAR& Character)
	{
		const FEncodedByte Lead = EncodedByteAt(Raw, Index);
		if (Lead.Length == 0)
		{
			return 0;
		}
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
	/** URL encoding and JSON escaping undone this many times at most, a level that "%25XX" undoes at once aside. */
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
		/** Whether decoding made a "%" or a backslash, which may start an escape of the next level. */
		bool bMadeEscapeStart = false;

		void Add(TCHAR Character, int32 Begin, int32 End)
		{
			Text.AppendChar(Character);
			Begins.Add(Begin);
			Ends.Add(End);
			bMadeEscapeStart = bMadeEscapeStart || (End - Begin > 1 && (Character == TEXT('%') || Character == TEXT('\\')));
		}
	};

	/** Undoes one level of URL encoding and JSON escaping. */
	FDecodingLevel DecodeLevel(const FString& Input, int64& Reads)
	{
		const FRawReader Reader{ Input, Reads };
		FDecodingLevel Level;
		Level.Text.Reserve(Input.Len());
		Level.Begins.Reserve(Input.Len());
		Level.Ends.Reserve(Input.Len());
		// Backslashes just read: an escape counts only when its own backslash is not escaped.
		int32 Backslashes = 0;
		for (int32 Index = 0; Index < Input.Len(); )
		{
			const TCHAR Character = Reader[Index];
			if (Character == TEXT('%'))
			{
				TCHAR Decoded = 0;
				if (const int32 Length = DecodePercent(Reader, Index, Decoded))
				{
					Level.Add(Decoded, Index, Index + Length);
					Index += Length;
					Backslashes = 0;
					continue;
				}
			}
			else if (Character == TEXT('\\') && Backslashes % 2 == 0)
			{
				// JSON writers may escape a slash, also inside a token or a path.
				if (Reader[Index + 1] == TEXT('/'))
				{
					Level.Add(TEXT('/'), Index, Index + 2);
					Index += 2;
					Backslashes = 0;
					continue;
				}
				const int32 Code = JsonEscapeAt(Reader, Index);
				if (Code != INDEX_NONE)
				{
					// An escaped quote inside a string stays one, else the string would seem to end there.
					if (Code == '"')
					{
						Level.Add(TEXT('\\'), Index, Index);
					}
					Level.Add(static_cast<TCHAR>(Code), Index, Index + JsonEscapeLength);
					Index += JsonEscapeLength;
					Backslashes = 0;
					continue;
				}
			}
			Level.Add(Character, Index, Index + 1);
			Backslashes = Character == TEXT('\\') ? Backslashes + 1 : 0;
			++Index;
		}
		return Level;
	}
}

FVelumoRedactionText::FVelumoRedactionText(const FString& InRaw, int64& InReads)
	: Raw(InRaw)
	, Reads(InReads)
{
	FDecodingLevel Level = DecodeLevel(Raw, Reads);
	Text = MoveTemp(Level.Text);
	RawBegins = MoveTemp(Level.Begins);
	RawEnds = MoveTemp(Level.Ends);
	// A value encoded again as a whole ("%25%32%30" for "%20") needs another level; each level reads the text once.
	for (int32 Levels = 1; Levels < MostEncodingLevels && Level.bMadeEscapeStart; ++Levels)
	{
		Level = DecodeLevel(Text, Reads);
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
	}
}

void FVelumoRedactionText::Add(TCHAR Character, int32 Begin, int32 End)
{
	Text.AppendChar(Character);
	RawBegins.Add(Begin);
	RawEnds.Add(End);
}

void FVelumoRedactionText::Replace(const TArray<FVelumoRedactedSpan>& Spans, const FString& Placeholder)
{
	if (Spans.IsEmpty())
	{
		return;
	}
	const FString OldText = MoveTemp(Text);
	const TArray<int32> OldBegins = MoveTemp(RawBegins);
	const TArray<int32> OldEnds = MoveTemp(RawEnds);
	Text.Reset(OldText.Len());
	RawBegins.Reset(OldText.Len());
	RawEnds.Reset(OldText.Len());
	Reads += OldText.Len();
	int32 Copied = 0;
	const auto CopyUpTo = [&](int32 End)
	{
		for (; Copied < End; ++Copied)
		{
			Add(OldText[Copied], OldBegins[Copied], OldEnds[Copied]);
		}
	};
	for (const FVelumoRedactedSpan& Span : Spans)
	{
		CopyUpTo(Span.Begin);
		for (const TCHAR Character : Placeholder)
		{
			Add(Character, INDEX_NONE, INDEX_NONE);
		}
		Copied = Span.End;
	}
	CopyUpTo(OldText.Len());
}

FString FVelumoRedactionText::ToRaw() const
{
	FString Result;
	Result.Reserve(Raw.Len());
	// Characters that follow one another in the raw text are copied as one run.
	int32 RunBegin = 0;
	int32 RunEnd = 0;
	for (int32 Index = 0; Index < Text.Len(); ++Index)
	{
		if (RawBegins[Index] == INDEX_NONE)
		{
			Result.AppendChars(*Raw + RunBegin, RunEnd - RunBegin);
			RunBegin = RunEnd = 0;
			Result.AppendChar(Text[Index]);
			continue;
		}
		if (RawBegins[Index] != RunEnd || RunEnd == RunBegin)
		{
			Result.AppendChars(*Raw + RunBegin, RunEnd - RunBegin);
			RunBegin = RawBegins[Index];
		}
		RunEnd = RawEnds[Index];
	}
	Result.AppendChars(*Raw + RunBegin, RunEnd - RunBegin);
	return Result;
}
