#pragma once

#include "CoreMinimal.h"

/** Part of a redaction text that a placeholder replaces, from Begin up to End. */
struct FVelumoRedactedSpan
{
	int32 Begin = 0;
	int32 End = 0;
};

/**
 * Characters of a redaction text, from Start and Count long, and the raw characters they come from. A plain run
 * (RawEnd - RawBegin == Count) stands for the raw characters one for one; any other origin is one character decoded
 * from RawBegin up to RawEnd (empty for a backslash that decoding adds), or a placeholder (RawBegin INDEX_NONE).
 */
struct FVelumoTextOrigin
{
	int32 Start = 0;
	int32 Count = 0;
	int32 RawBegin = INDEX_NONE;
	int32 RawEnd = INDEX_NONE;
	/** How many times URL encoding wrote these characters. */
	uint8 Depth = 0;

	bool IsPlaceholder() const
	{
		return RawBegin == INDEX_NONE;
	}

	bool IsPlain() const
	{
		return RawBegin != INDEX_NONE && RawEnd - RawBegin == Count;
	}
};

/**
 * A text as the redaction reads it: decoded once, so that every rule sees one spelling of each character whatever
 * the log wrote (URL-encoded in either hex case or twice, with UTF-8 sequences; JSON \uXXXX and \/ escapes, of which a
 * quote stays an escaped quote; HTML character references such as &quot; &amp; &#64;). Runs of characters remember
 * the raw characters they came from, so a part the rules replace becomes a placeholder in the raw text and everything
 * around it stays as the log wrote it. Counts, when asked to, every character it is asked for. One thread.
 */
class FVelumoRedactionText
{
public:
	/**
	 * Takes Raw over: a line may be megabytes long. With ReadsOut, the characters that the decoding here and every
	 * rule after read are added to it once the text goes; without, the rules' reads go uncounted, as counting each of
	 * them would cost the rules a quarter of their time.
	 */
	explicit FVelumoRedactionText(FString InRaw, int64* InReadsOut = nullptr);
	~FVelumoRedactionText();
	FVelumoRedactionText(const FVelumoRedactionText&) = delete;
	FVelumoRedactionText& operator=(const FVelumoRedactionText&) = delete;

	/** The character at Index, or 0 outside the text, so a rule can look ahead and behind freely. */
	TCHAR operator[](int32 Index) const
	{
		CountRead();
		return Index >= 0 && Index < Text.Len() ? Text[Index] : TCHAR(0);
	}

	int32 Len() const
	{
		return Text.Len();
	}

	/** Whether the character at Index was written escaped or encoded ("%20" for a space, inside a value). */
	bool IsEncoded(int32 Index) const
	{
		CountRead();
		if (Index < 0 || Index >= Text.Len())
		{
			return false;
		}
		const FVelumoTextOrigin& Origin = OriginAt(Index);
		return Origin.Count == 1 && Origin.RawEnd - Origin.RawBegin > 1;
	}

	/**
	 * How many times URL encoding wrote the character at Index: 0 as written, 1 for "%26", 2 for "%2526". A value
	 * ends only at a separator written at its name's depth or shallower: in a form, "%26" is a character of the
	 * value; in a URL carried inside a URL, it ends the value as "&" does.
	 */
	int32 EncodingDepth(int32 Index) const
	{
		CountRead();
		return Index >= 0 && Index < Text.Len() ? OriginAt(Index).Depth : 0;
	}

	/** Counts reads made of a copy of the text (a folded one, say) as reads of it. */
	void AddReads(int64 Count) const
	{
		Reads += bCountReads ? Count : 0;
	}

	/** Replaces Spans, in order and apart, by Placeholder, which the rules after read as it stands. */
	void Replace(const TArray<FVelumoRedactedSpan>& Spans, const FString& Placeholder);

	/** The raw text with what each replaced part came from turned into its placeholder, cut to MaxLength. */
	FString ToRaw(int32 MaxLength = MAX_int32) const;

	/** The origin in Origins (in order, covering their text) that holds Index; Hint is where to look first. */
	static int32 FindOrigin(const TArray<FVelumoTextOrigin>& Origins, int32 Index, int32 Hint);

private:
	void CountRead() const
	{
		if (bCountReads)
		{
			++Reads;
		}
	}

	/** Rules read mostly forwards: the origin last asked for, or the next one, is found without a search. */
	const FVelumoTextOrigin& OriginAt(int32 Index) const
	{
		LastOrigin = FindOrigin(Origins, Index, LastOrigin);
		return Origins[LastOrigin];
	}

	/** Replace in place, when no placeholder is longer (shrinking) or none is shorter (growing) than its span. */
	void ReplaceShrinking(const TArray<FVelumoRedactedSpan>& Spans, const FString& Placeholder);
	void ReplaceGrowing(const TArray<FVelumoRedactedSpan>& Spans, const FString& Placeholder);
	/** Replace into a new text, when placeholders are longer than some spans and shorter than others, or spans overlap. */
	void ReplaceByCopy(const TArray<FVelumoRedactedSpan>& Spans, const FString& Placeholder);
	/** The origins of the text that replacing Spans of a text OldLength long by placeholders makes. */
	void ReplaceOrigins(const TArray<FVelumoRedactedSpan>& Spans, int32 PlaceholderLength, int32 OldLength);
	void MoveCharacters(int32 From, int32 To, int32 Count);
	void SetPlaceholder(int32 At, const FString& Placeholder);
	/** Makes the text Length characters long; what it gains is set by the caller. */
	void SetLength(int32 Length);

	FString Raw;
	FString Text;
	/** Where Text comes from, in order: a few runs for a line as the log wrote it, one more per decoded character. */
	TArray<FVelumoTextOrigin> Origins;
	mutable int32 LastOrigin = 0;
	/** Counted here, when ReadsOut is given, and added to it when the text goes. */
	mutable int64 Reads = 0;
	int64* ReadsOut;
	bool bCountReads;
};
