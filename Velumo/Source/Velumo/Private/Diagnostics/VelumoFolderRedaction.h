#pragma once

#include "CoreMinimal.h"

class FVelumoRedactionText;
struct FVelumoRedactedSpan;

/**
 * One folder of the path replacements, found wherever a log line names it: with either slash, separators doubled by
 * escaping, letters in any case (Latin, Greek and Cyrillic), a space also written "+", and ending at a boundary, so
 * C:/Users/dev is not found in C:\Users\developer. A user's folder (its parent is a Users or home folder) is found as
 * the user's name, or its 8.3 form, as a whole path segment under any Users or home folder: with or without a
 * drive, behind an administrative share (\\HOST\C$\Users\...) or as MSYS writes a drive (/c/Users/...). Any thread.
 */
class FVelumoFolderRedaction
{
public:
	FVelumoFolderRedaction(const FString& Path, const FString& InPlaceholder);

	/** False for a path too short to replace (a bare drive). */
	bool IsValid() const
	{
		return !Pattern.IsEmpty();
	}

	/**
	 * Puts each folder's placeholder wherever it stands, in order; every character of Text is read a bounded number
	 * of times. The text is folded once and folded again only after a folder replaced a part of it: a line of
	 * megabytes is rarely named in more than one.
	 */
	static void ApplyAll(const TArray<FVelumoFolderRedaction>& Folders, FVelumoRedactionText& Text);

private:
	/** Text as the folders are compared with it, from the start of its folded characters. */
	struct FFolded;

	/** The parts of Folded where this folder stands, in order and apart. */
	TArray<FVelumoRedactedSpan> FindSpans(const FFolded& Folded) const;
	/** Where every occurrence of Pattern ends in Folded (Knuth-Morris-Pratt: each character read at most twice). */
	TArray<int32> FindAll(const FFolded& Folded, const FString& Needle, const TArray<int32>& Failure) const;
	/** The length of the user's name or its 8.3 form at Index, with a boundary after it; 0 when neither is there. */
	int32 UserNameAt(const FFolded& Folded, int32 Index) const;
	/** Where a user's folder that starts at the separator at Index begins, with its drive, share or MSYS drive. */
	int32 UserFolderBegin(const FFolded& Folded, int32 Index) const;

	/** The folded folder, one "/" for each separator. */
	FString Pattern;
	TArray<int32> PatternFailure;
	/** For a user's folder: "/users/" and "/home/", the folders users' folders stand in; empty for any other folder. */
	TArray<FString> RootPatterns;
	TArray<TArray<int32>> RootFailures;
	/** The folded user's name. */
	FString UserName;
	/** The user's name in its 8.3 form without the tilde and number, folded: its characters kept, or replaced. */
	TArray<FString> ShortBases;
	FString ShortExtension;
	FString Placeholder;
};
