#pragma once

#include "CoreMinimal.h"

class FVelumoRedactionText;
struct FVelumoRedactedSpan;

/**
 * One folder of the path replacements, found wherever a log line names it: with either slash, separators doubled by
 * escaping, letters in any case (Latin, Greek and Cyrillic), a space also written "+", each folder of its path also
 * in its 8.3 form, and ending at a boundary, so C:/Users/dev is not found in C:\Users\developer. A path is found by
 * its folders below the drive, under any drive, behind an administrative share (\\HOST\C$\...), as MSYS and WSL
 * write a drive (/c/..., /mnt/c/...) and relative to another folder (../../Work/...), as the engine writes the
 * project's folder when it shares the engine's drive; asked to, also by its last folders after a run of "..", as
 * the engine writes the project's folder when the two share folders below the drive. A user's folder (its parent is a Users or home folder) is
 * found as the user's name under any Users or home folder. Any thread.
 */
class FVelumoFolderRedaction
{
public:
	FVelumoFolderRedaction(const FString& Path, const FString& InPlaceholder);

	/** False for a path too short to replace (a bare drive). */
	bool IsValid() const
	{
		return !Segments.IsEmpty();
	}

	/**
	 * Also finds the path's last folders right after a run of "..", as a relative path names them once it has left
	 * out the folders it shares with the folder it starts from: two folders or more after any run; the last folder
	 * alone after a run that leaves the engine's installation, or after the run the engine itself writes from its
	 * binaries folder below EngineDir (empty when not known). Path is the one this folder was made of.
	 */
	void FindAfterParentRuns(const FString& Path, const FString& EngineDir);

	/**
	 * Puts each folder's placeholder wherever it stands, in order; every character of Text is read a bounded number
	 * of times. The text is folded once and folded again only after a folder replaced a part of it: a line of
	 * megabytes is rarely named in more than one.
	 */
	static void ApplyAll(const TArray<FVelumoFolderRedaction>& Folders, FVelumoRedactionText& Text);

private:
	/** Text as the folders are compared with it, from the start of its folded characters. */
	struct FFolded;

	/** One folder of the path: its folded name (or the names it may have) and its 8.3 form. */
	struct FSegment
	{
		TArray<FString> Names;
		/** The name in its 8.3 form without the tilde and number, folded: its characters kept, or replaced. */
		TArray<FString> ShortBases;
		FString ShortExtension;
		/** The first character of each of its forms, so a start after ".." is tried only where one stands. */
		FString FirstCharacters;
	};

	/** The parts of Folded where this folder stands, in order and apart. */
	TArray<FVelumoRedactedSpan> FindSpans(const FFolded& Folded) const;
	/**
	 * The length of segment Index, in any of its forms, at At, followed by a separator or, for the last segment, by
	 * a boundary; 0 when it is not there.
	 */
	int32 SegmentAt(const FFolded& Folded, int32 Index, int32 At) const;
	/**
	 * Where a folder whose path goes on after the separator at At begins, with its drive, share, MSYS or WSL drive;
	 * INDEX_NONE when it must stand on a drive and nothing before At is one, nor a run of ParentRun "..".
	 */
	int32 FolderBegin(const FFolded& Folded, int32 At, int32 ParentRun) const;

	/**
	 * How many ".." a relative path has climbed at the separator at At, RunBefore at the separator before it: one
	 * more after a "..", as many after a "./", none after a name.
	 */
	static int32 ParentRunAt(const FFolded& Folded, int32 At, int32 RunBefore);

	/** The folders whose last ones, from segment N on, may stand right after a run of ParentRun ".."; bit N each. */
	uint64 StartsAfterParentRun(const FFolded& Folded, int32 At, int32 ParentRun) const;

	/** The folders of the path below its drive or root, at most 64: a path that deep is found by its last 64. */
	TArray<FSegment> Segments;
	/** Bit N: the path's folders from N on are found after a run of ".." of any length. */
	uint64 TailsAfterAnyRun = 0;
	/** The last folder's bit, when it is found alone after a run that leaves the engine's installation. */
	uint64 LastFolderAlone = 0;
	/** The run and the folders (their first one's bit) of the path as the engine writes it from its binaries folder. */
	int32 EngineParentRun = 0;
	uint64 EngineTail = 0;
	/** Whether the path is found only after a drive, a share, an MSYS or WSL drive or a relative path's "..". */
	bool bOnDrive = false;
	FString Placeholder;
};
