#include "Diagnostics/VelumoFolderRedaction.h"

#include "Diagnostics/VelumoRedactionText.h"

#include "HAL/PlatformProcess.h"
#include "Misc/Paths.h"

namespace
{
	constexpr int32 ShortestReplacedPath = 3;
	/** An 8.3 name: at most this many characters before its tilde and number, and eight with them. */
	constexpr int32 ShortBaseLength = 6;
	constexpr int32 ShortNameLength = 8;
	constexpr int32 ShortExtensionLength = 3;
	/** Longer than any computer's name in a UNC path. */
	constexpr int32 LongestHostName = 255;
	/** The most folders of a path that are matched one by one: one bit each of a word. */
	constexpr int32 MostSegments = 64;
	/**
	 * The ".." that lead from the engine's binaries folder (Engine/Binaries/<platform>) to the folder the engine is
	 * installed in. The engine's own relative paths go no higher (../../Plugins, ../../../Engine, ../../../Samples),
	 * so a single folder named like one of those is the project's only after a longer run.
	 */
	constexpr int32 EngineInstallationRun = 3;

	/**
	 * A character compared without its letter case: ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic capitals
	 * become small letters, as the folder names of these scripts need; "+" reads as the space that URL queries write
	 * as "+".
	 */
	TCHAR FoldCharacter(TCHAR Character)
	{
		const uint32 Code = Character;
		if (Code == '+')
		{
			return TEXT(' ');
		}
		if (Code < 128)
		{
			return FChar::ToLower(Character);
		}
		if ((Code >= 0xC0 && Code <= 0xDE && Code != 0xD7) || (Code >= 0x391 && Code <= 0x3AB && Code != 0x3A2)
			|| (Code >= 0x410 && Code <= 0x42F))
		{
			return static_cast<TCHAR>(Code + 0x20);
		}
		if (Code >= 0x400 && Code <= 0x40F)
		{
			return static_cast<TCHAR>(Code + 0x50);
		}
		if ((Code >= 0x100 && Code <= 0x137) || (Code >= 0x14A && Code <= 0x177))
		{
			return static_cast<TCHAR>(Code | 1);
		}
		if ((Code >= 0x139 && Code <= 0x148) || (Code >= 0x179 && Code <= 0x17E))
		{
			return static_cast<TCHAR>(Code % 2 == 1 ? Code + 1 : Code);
		}
		return Code == 0x178 ? static_cast<TCHAR>(0xFF) : Character;
	}

	bool IsSeparator(TCHAR Character)
	{
		return Character == TEXT('/') || Character == TEXT('\\');
	}

	/** A path as the folders are compared with it: folded, one "/" for each run of separators. */
	FString FoldPath(const FString& Path)
	{
		FString Folded;
		for (const TCHAR Character : Path)
		{
			if (!IsSeparator(Character))
			{
				Folded.AppendChar(FoldCharacter(Character));
			}
			else if (Folded.IsEmpty() || Folded[Folded.Len() - 1] != TEXT('/'))
			{
				Folded.AppendChar(TEXT('/'));
			}
		}
		return Folded;
	}

	bool IsAsciiLetter(TCHAR Character)
	{
		return Character < 128 && FChar::IsAlpha(Character);
	}

	/** What a folder name goes on with: after one of these the name is a longer one ("developer", not "dev"). */
	bool IsNameCharacter(TCHAR Character)
	{
		return FChar::IsAlnum(Character) || Character == TEXT('_') || Character == TEXT('-') || Character == TEXT('~')
			|| Character == TEXT('$');
	}

	/** Whether a path may begin after Character: not in a name, a "..", or after a drive's ":". */
	bool StartsPath(TCHAR Character)
	{
		return !IsNameCharacter(Character) && Character != TEXT('.') && Character != TEXT(':');
	}

	bool IsHostCharacter(TCHAR Character)
	{
		return (Character < 128 && FChar::IsAlnum(Character)) || Character == TEXT('-') || Character == TEXT('_') || Character == TEXT('.');
	}

	/** Characters that an 8.3 name keeps as they are; "+ , ; = [ ]" become "_", spaces and dots go. */
	bool IsShortNameCharacter(TCHAR Character)
	{
		return (Character < 128 && FChar::IsAlnum(Character))
			|| (Character != 0 && FCString::Strchr(TEXT("$%'-_@~`!(){}^#&"), Character) != nullptr);
	}

	/** The characters Windows makes of Part for its 8.3 form, folded; other scripts' letters kept or replaced by "_". */
	FString ShortNameCharacters(const FString& Part, bool bKeepWide)
	{
		FString Result;
		for (const TCHAR Character : Part)
		{
			if (Character == TEXT(' ') || Character == TEXT('.'))
			{
				continue;
			}
			if (Character < 128)
			{
				if (IsShortNameCharacter(Character))
				{
					Result.AppendChar(FoldCharacter(Character));
				}
				else if (FCString::Strchr(TEXT("+,;=[]"), Character) != nullptr)
				{
					Result.AppendChar(TEXT('_'));
				}
				continue;
			}
			Result.AppendChar(bKeepWide ? FoldCharacter(Character) : TEXT('_'));
		}
		return Result;
	}
}

struct FVelumoFolderRedaction::FFolded
{
	/**
	 * Folds Text into arrays sized once and written through pointers, which keep their memory when the text is
	 * folded again after a folder replaced a part of it: a line may be megabytes long.
	 */
	void Fold(const FVelumoRedactionText& Text)
	{
		const int32 Length = Text.Len();
		Characters.SetNumUninitialized(Length, false);
		Skips.Reset();
		Separators.Reset();
		TCHAR* const Folded = Characters.GetData();
		int32 Count = 0;
		for (int32 Index = 0; Index < Length; ++Index)
		{
			const TCHAR Character = Text[Index];
			if (!IsSeparator(Character))
			{
				Folded[Count] = FoldCharacter(Character);
			}
			else if (Count == 0 || Folded[Count - 1] != TEXT('/'))
			{
				Folded[Count] = TEXT('/');
				Separators.Add(Count);
			}
			else
			{
				// A separator folded into the one before it: every folded character from here starts one later.
				const int32 Skipped = Index - Count + 1;
				if (!Skips.IsEmpty() && Skips.Last().At == Count)
				{
					Skips.Last().Skipped = Skipped;
				}
				else
				{
					Skips.Add({ Count, Skipped });
				}
				continue;
			}
			++Count;
		}
		Characters.SetNumUninitialized(Count, false);
	}

	/** Where the folded character at Index (or the end, at Len()) starts in the text. */
	int32 StartOf(int32 Index) const
	{
		// The last skip at or before Index, found by halving: the skips are in order.
		int32 Low = 0;
		int32 High = Skips.Num();
		while (Low < High)
		{
			const int32 Middle = Low + (High - Low) / 2;
			if (Skips[Middle].At <= Index)
			{
				Low = Middle + 1;
			}
			else
			{
				High = Middle;
			}
		}
		return Index + (Low > 0 ? Skips[Low - 1].Skipped : 0);
	}

	TCHAR operator[](int32 Index) const
	{
		++Reads;
		return Index >= 0 && Index < Characters.Num() ? Characters[Index] : TCHAR(0);
	}

	int32 Len() const
	{
		return Characters.Num();
	}

	/** Whether a folder name that ends at Index ends there and does not go on as a longer name. */
	bool IsBoundary(int32 Index) const
	{
		const TCHAR Character = (*this)[Index];
		if (Character == TEXT('.'))
		{
			return !IsNameCharacter((*this)[Index + 1]);
		}
		return !IsNameCharacter(Character);
	}

	TArray<TCHAR> Characters;
	/**
	 * Where separators were folded into the one before them: from folded character At on, each starts Skipped
	 * characters later in the text than its index. A line rarely has many, so they are kept instead of a start per
	 * character.
	 */
	struct FSkip
	{
		int32 At = 0;
		int32 Skipped = 0;
	};
	TArray<FSkip> Skips;
	/** Where each "/" stands, in order: a folder's path starts after one. */
	TArray<int32> Separators;
	mutable int64 Reads = 0;
};

FVelumoFolderRedaction::FVelumoFolderRedaction(const FString& Path, const FString& InPlaceholder)
	: Placeholder(InPlaceholder)
{
	FString Form = Path.Replace(TEXT("\\"), TEXT("/"));
	while (Form.EndsWith(TEXT("/")))
	{
		Form.LeftChopInline(1);
	}
	if (Form.Len() < ShortestReplacedPath)
	{
		return;
	}
	TArray<FString> Parts;
	Form.ParseIntoArray(Parts, TEXT("/"), true);
	const bool bRooted = Form.StartsWith(TEXT("/"));
	bOnDrive = !bRooted && !Parts.IsEmpty() && Parts[0].Len() == 2 && Parts[0][1] == TEXT(':');
	if (bOnDrive)
	{
		Parts.RemoveAt(0);
	}
	if (Parts.Num() > MostSegments)
	{
		Parts.RemoveAt(0, Parts.Num() - MostSegments);
		bOnDrive = false;
	}
	// A user's folder stands in a Users or home folder, on a drive, at the root, or as the folder's path alone.
	const bool bUserFolder = Parts.Num() == 2 && (FoldPath(Parts[0]) == TEXT("users") || FoldPath(Parts[0]) == TEXT("home"))
		&& (bOnDrive || bRooted || Form.Len() == Parts[0].Len() + 1 + Parts[1].Len());
	for (const FString& Part : Parts)
	{
		FSegment& Segment = Segments.AddDefaulted_GetRef();
		if (bUserFolder && Segments.Num() == 1)
		{
			Segment.Names = { TEXT("users"), TEXT("home") };
			continue;
		}
		Segment.Names.Add(FoldPath(Part));
		int32 LastDot = INDEX_NONE;
		Part.FindLastChar(TEXT('.'), LastDot);
		const FString Base = LastDot > 0 ? Part.Left(LastDot) : Part;
		const FString Extension = LastDot > 0 ? Part.Mid(LastDot + 1) : FString();
		for (const bool bKeepWide : { true, false })
		{
			const FString ShortBase = ShortNameCharacters(Base, bKeepWide);
			const FString ShortExt = ShortNameCharacters(Extension, bKeepWide);
			// A name that is its own 8.3 name has no other; one with nothing Windows keeps has none we can tell.
			const bool bOwnShortName = Base.Len() <= ShortNameLength && Extension.Len() <= ShortExtensionLength
				&& ShortBase == FoldPath(Base) && ShortExt == FoldPath(Extension);
			if (bOwnShortName || ShortBase.IsEmpty())
			{
				continue;
			}
			Segment.ShortBases.AddUnique(ShortBase.Left(ShortBaseLength));
			if (bKeepWide)
			{
				Segment.ShortExtension = ShortExt.Left(ShortExtensionLength);
			}
		}
		for (const TArray<FString>* Forms : { &Segment.Names, &Segment.ShortBases })
		{
			for (const FString& Form : *Forms)
			{
				if (!Form.IsEmpty())
				{
					Segment.FirstCharacters.AppendChar(Form[0]);
				}
			}
		}
	}
	// A path of folders is found wherever it stands, as a user's is under any Users or home folder; a single folder
	// below a drive only where a drive or a relative path leads to it, so D:/Game is not found in the engine's
	// /Game/Maps/... paths of assets.
	bOnDrive = bOnDrive && Segments.Num() == 1;
}

void FVelumoFolderRedaction::FindAfterParentRuns(const FString& Path, const FString& EngineDir)
{
	const int32 Count = Segments.Num();
	if (Count < 2)
	{
		return;
	}
	// Two folders or more name the project wherever a run of ".." leads to them; the last one alone could be one of
	// the engine's folders that the engine writes after its own runs.
	TailsAfterAnyRun = ((1ull << (Count - 1)) - 1) & ~1ull;
	LastFolderAlone = 1ull << (Count - 1);
	if (EngineDir.IsEmpty())
	{
		return;
	}
	// The engine writes the project's folder relative to its binaries folder, leaving out the folders the two share;
	// inside the engine's installation that is a single folder after the engine's own run.
	FString Relative = Path.Replace(TEXT("\\"), TEXT("/"));
	const FString BinariesDir = FPaths::Combine(EngineDir, TEXT("Binaries"), FPlatformProcess::GetBinariesSubdirectory()) + TEXT("/");
	if (!FPaths::MakePathRelativeTo(Relative, *BinariesDir))
	{
		return;
	}
	TArray<FString> Parts;
	Relative.ParseIntoArray(Parts, TEXT("/"), true);
	int32 Run = 0;
	while (Run < Parts.Num() && Parts[Run] == TEXT(".."))
	{
		++Run;
	}
	// Only a run and some of the path's last folders, never the whole path: that is found after any run already.
	const int32 TailLength = Parts.Num() - Run;
	if (Run == 0 || TailLength < 1 || TailLength >= Count)
	{
		return;
	}
	for (int32 Offset = 0; Offset < TailLength; ++Offset)
	{
		if (!Segments[Count - TailLength + Offset].Names.Contains(FoldPath(Parts[Run + Offset])))
		{
			return;
		}
	}
	EngineParentRun = Run;
	EngineTail = 1ull << (Count - TailLength);
}

uint64 FVelumoFolderRedaction::StartsAfterParentRun(const FFolded& Folded, int32 At, int32 ParentRun) const
{
	uint64 Tails = TailsAfterAnyRun;
	if (ParentRun > EngineInstallationRun)
	{
		Tails |= LastFolderAlone;
	}
	if (ParentRun == EngineParentRun)
	{
		Tails |= EngineTail;
	}
	if (Tails == 0)
	{
		return 0;
	}
	const TCHAR First = Folded[At + 1];
	uint64 Starts = 0;
	for (uint64 Rest = Tails; Rest != 0; Rest &= Rest - 1)
	{
		const int32 Index = static_cast<int32>(FMath::CountTrailingZeros64(Rest));
		int32 Found = INDEX_NONE;
		if (Segments[Index].FirstCharacters.FindChar(First, Found))
		{
			Starts |= 1ull << Index;
		}
	}
	return Starts;
}

int32 FVelumoFolderRedaction::SegmentAt(const FFolded& Folded, int32 Index, int32 At) const
{
	const FSegment& Segment = Segments[Index];
	const bool bLast = Index == Segments.Num() - 1;
	const auto EndsThere = [&Folded, bLast](int32 End)
	{
		return bLast ? Folded.IsBoundary(End) : Folded[End] == TEXT('/');
	};
	for (const FString& Name : Segment.Names)
	{
		int32 Matched = 0;
		while (Matched < Name.Len() && Folded[At + Matched] == Name[Matched])
		{
			++Matched;
		}
		if (Matched == Name.Len() && EndsThere(At + Matched))
		{
			return Matched;
		}
	}
	// The 8.3 form: the start of the short base (a longer number leaves room for fewer of its characters), a tilde,
	// a number, and the start of the extension.
	for (const FString& Base : Segment.ShortBases)
	{
		int32 Length = 0;
		while (Length < Base.Len() && Folded[At + Length] == Base[Length])
		{
			++Length;
		}
		if (Length == 0 || Folded[At + Length] != TEXT('~'))
		{
			continue;
		}
		int32 Digits = 0;
		while (Digits < ShortNameLength && FChar::IsDigit(Folded[At + Length + 1 + Digits]))
		{
			++Digits;
		}
		if (Digits == 0 || Length + 1 + Digits > ShortNameLength)
		{
			continue;
		}
		int32 End = At + Length + 1 + Digits;
		if (!Segment.ShortExtension.IsEmpty())
		{
			if (Folded[End] != TEXT('.'))
			{
				continue;
			}
			int32 ExtensionMatched = 0;
			while (ExtensionMatched < Segment.ShortExtension.Len()
				&& Folded[End + 1 + ExtensionMatched] == Segment.ShortExtension[ExtensionMatched])
			{
				++ExtensionMatched;
			}
			if (ExtensionMatched < Segment.ShortExtension.Len())
			{
				continue;
			}
			End += 1 + Segment.ShortExtension.Len();
		}
		if (EndsThere(End))
		{
			return End - At;
		}
	}
	return 0;
}

int32 FVelumoFolderRedaction::FolderBegin(const FFolded& Folded, int32 At, int32 ParentRun) const
{
	const TCHAR Before = Folded[At - 1];
	const TCHAR Drive = Folded[At - 2];
	// C:/...; a letter and ":" that end a longer word ("Package:/Game") are no drive.
	if (Before == TEXT(':') && IsAsciiLetter(Drive) && !IsNameCharacter(Folded[At - 3]))
	{
		return At - 2;
	}
	// \\HOST\C$\...: the drive's administrative share on another computer.
	if (Before == TEXT('$') && IsAsciiLetter(Drive) && Folded[At - 3] == TEXT('/'))
	{
		int32 Host = At - 3;
		while (At - 3 - Host < LongestHostName && IsHostCharacter(Folded[Host - 1]))
		{
			--Host;
		}
		return Host < At - 3 && Folded[Host - 1] == TEXT('/') ? Host - 1 : At - 3;
	}
	// /c/... and /mnt/c/...: a drive as MSYS, Cygwin and WSL shells write it, at the start of a path.
	if (IsAsciiLetter(Before) && Drive == TEXT('/'))
	{
		if (StartsPath(Folded[At - 3]))
		{
			return At - 2;
		}
		if (Folded[At - 3] == TEXT('t') && Folded[At - 4] == TEXT('n') && Folded[At - 5] == TEXT('m') && Folded[At - 6] == TEXT('/')
			&& StartsPath(Folded[At - 7]))
		{
			return At - 6;
		}
	}
	// ../../Work/...: a path relative to another folder on the same drive, as the engine writes the project's.
	if (ParentRun > 0)
	{
		return At;
	}
	return bOnDrive ? INDEX_NONE : At;
}

int32 FVelumoFolderRedaction::ParentRunAt(const FFolded& Folded, int32 At, int32 RunBefore)
{
	if (Folded[At - 1] != TEXT('.'))
	{
		return 0;
	}
	const TCHAR Before = Folded[At - 2];
	// "./" names the folder it stands in: a run goes on through it.
	if (Before == TEXT('/'))
	{
		return RunBefore;
	}
	if (Before != TEXT('.'))
	{
		return 0;
	}
	// A separator before this "..", three back, is the one read last; a run also starts right after a colon, as
	// "ProjectDir:../../" and "file:../" write it.
	const TCHAR Start = Folded[At - 3];
	return Start == TEXT('/') ? RunBefore + 1 : (StartsPath(Start) || Start == TEXT(':') ? 1 : 0);
}

void FVelumoFolderRedaction::ApplyAll(const TArray<FVelumoFolderRedaction>& Folders, FVelumoRedactionText& Text)
{
	FFolded Folded;
	bool bFolded = false;
	for (const FVelumoFolderRedaction& Folder : Folders)
	{
		if (!Folder.IsValid())
		{
			continue;
		}
		if (!bFolded)
		{
			Folded.Fold(Text);
			bFolded = true;
		}
		const TArray<FVelumoRedactedSpan> Spans = Folder.FindSpans(Folded);
		Text.AddReads(Folded.Reads);
		Folded.Reads = 0;
		if (!Spans.IsEmpty())
		{
			Text.Replace(Spans, Folder.Placeholder);
			bFolded = false;
		}
	}
}

TArray<FVelumoRedactedSpan> FVelumoFolderRedaction::FindSpans(const FFolded& Folded) const
{
	TArray<FVelumoRedactedSpan> Spans;
	int32 LastEnd = 0;
	// Every separator may start the path, and one after a run of ".." also its last folders. Bit N of Partial: the
	// path's folders before folder N stand just before the separator now read, the first of them from Begins[N]. A
	// separator costs one comparison for each path under way, never a look back.
	uint64 Partial = 0;
	int32 BeginsNow[MostSegments];
	int32 BeginsNext[MostSegments];
	int32* Begins = BeginsNow;
	int32* NextBegins = BeginsNext;
	// How many ".." stand in a row just before the separator now read.
	int32 ParentRun = 0;
	for (const int32 At : Folded.Separators)
	{
		ParentRun = ParentRunAt(Folded, At, ParentRun);
		const uint64 Starts = 1 | (ParentRun > 0 ? StartsAfterParentRun(Folded, At, ParentRun) : 0);
		uint64 Next = 0;
		for (uint64 Rest = Partial | Starts; Rest != 0; Rest &= Rest - 1)
		{
			const int32 Index = static_cast<int32>(FMath::CountTrailingZeros64(Rest));
			const int32 Length = SegmentAt(Folded, Index, At + 1);
			if (Length == 0)
			{
				continue;
			}
			// A path under way began before; a path's last folders after a run begin with it, as its relative form
			// does.
			int32 Begin = At;
			if ((Partial & (1ull << Index)) != 0)
			{
				Begin = Begins[Index];
			}
			else if (Index == 0)
			{
				Begin = FolderBegin(Folded, At, ParentRun);
				if (Begin == INDEX_NONE)
				{
					continue;
				}
			}
			if (Index + 1 < Segments.Num())
			{
				Next |= 1ull << (Index + 1);
				NextBegins[Index + 1] = Begin;
				continue;
			}
			const int32 End = At + 1 + Length;
			if (End > LastEnd)
			{
				Spans.Add({ Folded.StartOf(FMath::Max(Begin, LastEnd)), Folded.StartOf(End) });
				LastEnd = End;
			}
		}
		Partial = Next;
		Swap(Begins, NextBegins);
	}
	return Spans;
}
