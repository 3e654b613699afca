#include "Diagnostics/VelumoFolderRedaction.h"

#include "Diagnostics/VelumoRedactionText.h"

namespace
{
	constexpr int32 ShortestReplacedPath = 3;
	/** An 8.3 name: at most this many characters before its tilde and number, and eight with them. */
	constexpr int32 ShortBaseLength = 6;
	constexpr int32 ShortNameLength = 8;
	constexpr int32 ShortExtensionLength = 3;
	/** Longer than any computer's name in a UNC path. */
	constexpr int32 LongestHostName = 255;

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

	TArray<int32> FailureFunction(const FString& Needle)
	{
		TArray<int32> Failure;
		Failure.SetNumZeroed(Needle.Len());
		for (int32 Index = 1, Matched = 0; Index < Needle.Len(); ++Index)
		{
			while (Matched > 0 && Needle[Index] != Needle[Matched])
			{
				Matched = Failure[Matched - 1];
			}
			if (Needle[Index] == Needle[Matched])
			{
				++Matched;
			}
			Failure[Index] = Matched;
		}
		return Failure;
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
	Pattern = FoldPath(Form);
	PatternFailure = FailureFunction(Pattern);

	TArray<FString> Segments;
	Form.ParseIntoArray(Segments, TEXT("/"), false);
	const int32 Count = Segments.Num();
	if (Count < 2 || Count > 3 || Segments.Last().IsEmpty())
	{
		return;
	}
	// A user's folder stands in a Users or home folder, on a drive or at the root.
	const FString Root = FoldPath(Segments[Count - 2]);
	const bool bDriveOrRoot = Count == 2 || Segments[0].IsEmpty() || (Segments[0].Len() == 2 && Segments[0][1] == TEXT(':'));
	if (!bDriveOrRoot || (Root != TEXT("users") && Root != TEXT("home")))
	{
		return;
	}
	const FString Name = Segments.Last();
	for (const TCHAR* RootName : { TEXT("/users/"), TEXT("/home/") })
	{
		RootPatterns.Add(RootName);
		RootFailures.Add(FailureFunction(RootName));
	}
	UserName = FoldPath(Name);

	int32 LastDot = INDEX_NONE;
	Name.FindLastChar(TEXT('.'), LastDot);
	const FString Base = LastDot > 0 ? Name.Left(LastDot) : Name;
	const FString Extension = LastDot > 0 ? Name.Mid(LastDot + 1) : FString();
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
		ShortBases.AddUnique(ShortBase.Left(ShortBaseLength));
		if (bKeepWide)
		{
			ShortExtension = ShortExt.Left(ShortExtensionLength);
		}
	}
}

TArray<int32> FVelumoFolderRedaction::FindAll(const FFolded& Folded, const FString& Needle, const TArray<int32>& Failure) const
{
	TArray<int32> Ends;
	for (int32 Index = 0, Matched = 0; Index < Folded.Len(); ++Index)
	{
		const TCHAR Character = Folded[Index];
		while (Matched > 0 && Character != Needle[Matched])
		{
			Matched = Failure[Matched - 1];
		}
		if (Character == Needle[Matched])
		{
			++Matched;
		}
		if (Matched == Needle.Len())
		{
			Ends.Add(Index + 1);
			Matched = Failure[Matched - 1];
		}
	}
	return Ends;
}

int32 FVelumoFolderRedaction::UserNameAt(const FFolded& Folded, int32 Index) const
{
	int32 Matched = 0;
	while (Matched < UserName.Len() && Folded[Index + Matched] == UserName[Matched])
	{
		++Matched;
	}
	if (Matched == UserName.Len() && Folded.IsBoundary(Index + Matched))
	{
		return Matched;
	}
	// The 8.3 form: the start of the short base (a longer number leaves room for fewer of its characters), a tilde,
	// a number, and the start of the extension.
	for (const FString& Base : ShortBases)
	{
		int32 Length = 0;
		while (Length < Base.Len() && Folded[Index + Length] == Base[Length])
		{
			++Length;
		}
		if (Length == 0 || Folded[Index + Length] != TEXT('~'))
		{
			continue;
		}
		int32 Digits = 0;
		while (Digits < ShortNameLength && FChar::IsDigit(Folded[Index + Length + 1 + Digits]))
		{
			++Digits;
		}
		if (Digits == 0 || Length + 1 + Digits > ShortNameLength)
		{
			continue;
		}
		int32 End = Index + Length + 1 + Digits;
		if (!ShortExtension.IsEmpty())
		{
			if (Folded[End] != TEXT('.'))
			{
				continue;
			}
			int32 ExtensionMatched = 0;
			while (ExtensionMatched < ShortExtension.Len() && Folded[End + 1 + ExtensionMatched] == ShortExtension[ExtensionMatched])
			{
				++ExtensionMatched;
			}
			if (ExtensionMatched < ShortExtension.Len())
			{
				continue;
			}
			End += 1 + ShortExtension.Len();
		}
		if (Folded.IsBoundary(End))
		{
			return End - Index;
		}
	}
	return 0;
}

int32 FVelumoFolderRedaction::UserFolderBegin(const FFolded& Folded, int32 Index) const
{
	const TCHAR Before = Folded[Index - 1];
	const TCHAR Drive = Folded[Index - 2];
	if (Before == TEXT(':') && IsAsciiLetter(Drive))
	{
		return Index - 2;
	}
	// \\HOST\C$\Users\...: the drive's administrative share on another computer.
	if (Before == TEXT('$') && IsAsciiLetter(Drive) && Folded[Index - 3] == TEXT('/'))
	{
		int32 Host = Index - 3;
		while (Index - 3 - Host < LongestHostName && IsHostCharacter(Folded[Host - 1]))
		{
			--Host;
		}
		return Host < Index - 3 && Folded[Host - 1] == TEXT('/') ? Host - 1 : Index - 3;
	}
	// /c/Users/...: a drive as MSYS and Cygwin shells write it, at the start of a path.
	if (IsAsciiLetter(Before) && Drive == TEXT('/'))
	{
		const TCHAR Earlier = Folded[Index - 3];
		if (!IsNameCharacter(Earlier) && Earlier != TEXT('.') && Earlier != TEXT(':'))
		{
			return Index - 2;
		}
	}
	return Index;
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
	if (RootPatterns.IsEmpty())
	{
		for (const int32 End : FindAll(Folded, Pattern, PatternFailure))
		{
			const int32 Begin = End - Pattern.Len();
			if (Begin >= LastEnd && Folded.IsBoundary(End))
			{
				Spans.Add({ Folded.StartOf(Begin), Folded.StartOf(End) });
				LastEnd = End;
			}
		}
	}
	else
	{
		// Under either root, in the order they stand; the two cannot overlap but at a name that is a root's name.
		TArray<FVelumoRedactedSpan> Found;
		for (int32 Root = 0; Root < RootPatterns.Num(); ++Root)
		{
			for (const int32 RootEnd : FindAll(Folded, RootPatterns[Root], RootFailures[Root]))
			{
				if (const int32 NameLength = UserNameAt(Folded, RootEnd))
				{
					Found.Add({ UserFolderBegin(Folded, RootEnd - RootPatterns[Root].Len()), RootEnd + NameLength });
				}
			}
		}
		Found.Sort([](const FVelumoRedactedSpan& A, const FVelumoRedactedSpan& B) { return A.Begin < B.Begin; });
		for (const FVelumoRedactedSpan& Folder : Found)
		{
			if (Folder.End > LastEnd)
			{
				Spans.Add({ Folded.StartOf(FMath::Max(Folder.Begin, LastEnd)), Folded.StartOf(Folder.End) });
				LastEnd = Folder.End;
			}
		}
	}
	return Spans;
}
