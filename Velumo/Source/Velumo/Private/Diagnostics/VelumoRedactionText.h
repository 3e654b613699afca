#pragma once

#include "CoreMinimal.h"

/** Part of a redaction text that a placeholder replaces, from Begin up to End. */
struct FVelumoRedactedSpan
{
	int32 Begin = 0;
	int32 End = 0;
};

/**
 * A text as the redaction reads it: decoded once, so that every rule sees one spelling of each character whatever
 * the log wrote (URL-encoded in either hex case or twice, with UTF-8 sequences; JSON \uXXXX and \/ escapes, of which a
 * quote stays an escaped quote; HTML character references such as &quot; &amp; &#64;). Each character remembers the raw characters it came from, so a part the rules replace
 * becomes a placeholder in the raw text and everything around it stays as the log wrote it. Counts every character
 * it is asked for. One thread.
 */
class FVelumoRedactionText
{
public:
	/** Reads of Raw, here and by every rule after, are added to Reads. Takes Raw over: a line may be megabytes long. */
	FVelumoRedactionText(FString InRaw, int64& InReads);

	/** The character at Index, or 0 outside the text, so a rule can look ahead and behind freely. */
	TCHAR operator[](int32 Index) const
	{
		++Reads;
		return Index >= 0 && Index < Text.Len() ? Text[Index] : TCHAR(0);
	}

	int32 Len() const
	{
		return Text.Len();
	}

	/** Whether the character at Index was written escaped or encoded ("%20" for a space, inside a value). */
	bool IsEncoded(int32 Index) const
	{
		++Reads;
		return Index >= 0 && Index < Text.Len() && RawEnds[Index] - RawBegins[Index] > 1;
	}

	/**
	 * How many times URL encoding wrote the character at Index: 0 as written, 1 for "%26", 2 for "%2526". A value
	 * ends only at a separator written at its name's depth or shallower: in a form, "%26" is a character of the
	 * value; in a URL carried inside a URL, it ends the value as "&" does.
	 */
	int32 EncodingDepth(int32 Index) const
	{
		++Reads;
		return Index >= 0 && Index < Text.Len() ? Depths[Index] : 0;
	}

	/** Counts reads made of a copy of the text (a folded one, say) as reads of it. */
	void AddReads(int64 Count) const
	{
		Reads += Count;
	}

	/** Replaces Spans, in order and apart, by Placeholder, which the rules after read as it stands. */
	void Replace(const TArray<FVelumoRedactedSpan>& Spans, const FString& Placeholder);

	/** The raw text with what each replaced part came from turned into its placeholder, cut to MaxLength. */
	FString ToRaw(int32 MaxLength = MAX_int32) const;

private:
	void Add(TCHAR Character, int32 Begin, int32 End, uint8 Depth);
	/** Replace in place, when no placeholder is longer (shrinking) or none is shorter (growing) than its span. */
	void ReplaceShrinking(const TArray<FVelumoRedactedSpan>& Spans, const FString& Placeholder);
	void ReplaceGrowing(const TArray<FVelumoRedactedSpan>& Spans, const FString& Placeholder);
	/** Replace into new arrays, when placeholders are longer than some spans and shorter than others, or spans overlap. */
	void ReplaceByCopy(const TArray<FVelumoRedactedSpan>& Spans, const FString& Placeholder);
	void MoveCharacters(int32 From, int32 To, int32 Count);
	void SetPlaceholder(int32 At, const FString& Placeholder);
	/** Makes the text Length characters long; what it gains is set by the caller. */
	void SetLength(int32 Length);

	FString Raw;
	FString Text;
	/** Per character of Text, the raw characters it stands for; INDEX_NONE for the characters of a placeholder. */
	TArray<int32> RawBegins;
	TArray<int32> RawEnds;
	TArray<uint8> Depths;
	int64& Reads;
};
