#include "Containers/UnrealString.h"

#include "Containers/StringConv.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
	int32 ClampIndex(int64 Value, int32 Max)
	{
		return static_cast<int32>(std::clamp<int64>(Value, 0, Max));
	}

	bool UnitsEqual(const TCHAR* A, const TCHAR* B, int32 Count, ESearchCase::Type SearchCase)
	{
		if (SearchCase == ESearchCase::CaseSensitive)
		{
			return Count == 0 || std::memcmp(A, B, static_cast<SIZE_T>(Count) * sizeof(TCHAR)) == 0;
		}
		for (int32 Index = 0; Index < Count; ++Index)
		{
			if (A[Index] != B[Index] && FChar::ToLower(A[Index]) != FChar::ToLower(B[Index]))
			{
				return false;
			}
		}
		return true;
	}

	int32 FindUnits(const TCHAR* Haystack, int32 HaystackLen, const TCHAR* Needle, int32 NeedleLen,
		ESearchCase::Type SearchCase, ESearchDir::Type SearchDir, int32 StartPosition)
	{
		if (SearchDir == ESearchDir::FromStart)
		{
			const int32 Start = StartPosition == INDEX_NONE ? 0 : ClampIndex(StartPosition, HaystackLen);
			if (NeedleLen == 0)
			{
				return Start;
			}
			const TCHAR First = SearchCase == ESearchCase::IgnoreCase ? FChar::ToLower(Needle[0]) : Needle[0];
			for (int32 Index = Start; Index + NeedleLen <= HaystackLen; ++Index)
			{
				const TCHAR Candidate = SearchCase == ESearchCase::IgnoreCase ? FChar::ToLower(Haystack[Index]) : Haystack[Index];
				if (Candidate == First && UnitsEqual(Haystack + Index, Needle, NeedleLen, SearchCase))
				{
					return Index;
				}
			}
			return INDEX_NONE;
		}
		const int32 Start = StartPosition == INDEX_NONE ? HaystackLen : ClampIndex(StartPosition, HaystackLen);
		if (NeedleLen == 0)
		{
			return Start;
		}
		for (int32 Index = Start - NeedleLen; Index >= 0; --Index)
		{
			if (UnitsEqual(Haystack + Index, Needle, NeedleLen, SearchCase))
			{
				return Index;
			}
		}
		return INDEX_NONE;
	}

	bool WildcardMatch(const TCHAR* Text, const TCHAR* Pattern, ESearchCase::Type SearchCase)
	{
		// Greedy glob with backtracking to the last '*'.
		const TCHAR* StarPattern = nullptr;
		const TCHAR* StarText = nullptr;
		while (*Text)
		{
			const bool bSame = SearchCase == ESearchCase::IgnoreCase ? FChar::ToLower(*Text) == FChar::ToLower(*Pattern) : *Text == *Pattern;
			if (*Pattern == TEXT('?') || (*Pattern && *Pattern != TEXT('*') && bSame))
			{
				++Text;
				++Pattern;
				continue;
			}
			if (*Pattern == TEXT('*'))
			{
				StarPattern = Pattern++;
				StarText = Text;
				continue;
			}
			if (StarPattern)
			{
				Pattern = StarPattern + 1;
				Text = ++StarText;
				continue;
			}
			return false;
		}
		while (*Pattern == TEXT('*'))
		{
			++Pattern;
		}
		return *Pattern == 0;
	}

	struct FEscape
	{
		TCHAR Char;
		TCHAR Escaped;
	};

	const FEscape DefaultEscapes[] = {
		{TEXT('\\'), TEXT('\\')},
		{TEXT('\n'), TEXT('n')},
		{TEXT('\r'), TEXT('r')},
		{TEXT('\t'), TEXT('t')},
		{TEXT('\''), TEXT('\'')},
		{TEXT('"'), TEXT('"')},
	};

	bool ShouldEscape(TCHAR Char, const TArray<TCHAR>* CharsToReplace)
	{
		return !CharsToReplace || CharsToReplace->Contains(Char);
	}
}

// Construction

FString::FString(const TCHAR* Str)
{
	if (Str && *Str)
	{
		Append(Str, FCString::Strlen(Str));
	}
}

FString::FString(const ANSICHAR* Str)
{
	if (Str && *Str)
	{
		const FUTF8ToTCHAR Converted(Str);
		Append(Converted.Get(), Converted.Length());
	}
}

FString::FString(int32 InCount, const TCHAR* InSrc)
{
	if (InSrc && InCount > 0)
	{
		Append(InSrc, InCount);
	}
}

FString::FString(int32 InCount, const ANSICHAR* InSrc)
{
	if (InSrc && InCount > 0)
	{
		const FUTF8ToTCHAR Converted(InSrc, InCount);
		Append(Converted.Get(), Converted.Length());
	}
}

FString::FString(FStringView View)
{
	Append(View.GetData(), View.Len());
}

FString::FString(const FString& Other, int32 ExtraSlack)
{
	Reserve(Other.Len() + ExtraSlack);
	Append(Other);
}

FString& FString::operator=(const TCHAR* Str)
{
	if (Str >= Data.GetData() && Str < Data.GetData() + Data.Num())
	{
		FString Copy(Str);
		*this = MoveTemp(Copy);
		return *this;
	}
	Reset();
	if (Str)
	{
		Append(Str);
	}
	return *this;
}

void FString::Empty(int32 Slack)
{
	Data.Empty(Slack > 0 ? Slack + 1 : 0);
}

void FString::Reset(int32 NewReservedSize)
{
	Data.Reset(NewReservedSize > 0 ? NewReservedSize + 1 : 0);
}

void FString::Reserve(int32 CharacterCount)
{
	if (CharacterCount > 0)
	{
		Data.Reserve(CharacterCount + 1);
	}
}

void FString::Shrink()
{
	Data.Shrink();
}

// Appending

FString& FString::Append(const TCHAR* Text, int32 Count)
{
	if (!Text || Count <= 0)
	{
		return *this;
	}
	if (Text >= Data.GetData() && Text < Data.GetData() + Data.Num())
	{
		FString Copy(Count, Text);
		return Append(*Copy, Count);
	}
	const int32 OldLen = Len();
	Data.SetNumUninitialized(OldLen + Count + 1, false);
	TCHAR* Dest = Data.GetData();
	std::memcpy(Dest + OldLen, Text, static_cast<SIZE_T>(Count) * sizeof(TCHAR));
	Dest[OldLen + Count] = 0;
	return *this;
}

FString& FString::Append(const TCHAR* Text)
{
	return Text ? Append(Text, FCString::Strlen(Text)) : *this;
}

FString& FString::Append(const FString& Text)
{
	return Append(*Text, Text.Len());
}

FString& FString::Append(FStringView Text)
{
	return Append(Text.GetData(), Text.Len());
}

FString& FString::AppendChar(TCHAR InChar)
{
	return Append(&InChar, 1);
}

FString& FString::AppendChars(const TCHAR* Array, int32 Count)
{
	return Append(Array, Count);
}

void FString::AppendInt(int32 InNum)
{
	Appendf(TEXT("%d"), InNum);
}

FString& FString::operator/=(const TCHAR* Str)
{
	return *this /= FStringView(Str);
}

FString& FString::operator/=(const FString& Str)
{
	return *this /= FStringView(*Str, Str.Len());
}

FString& FString::operator/=(FStringView Str)
{
	// One '/' between the parts; none when either side already has it, and an empty part still ends the path with one.
	if (!IsEmpty())
	{
		const TCHAR Last = (*this)[Len() - 1];
		const bool bEndsInSeparator = Last == TEXT('/') || Last == TEXT('\\');
		const bool bPartStartsWithSlash = !Str.IsEmpty() && Str[0] == TEXT('/');
		if (!bEndsInSeparator && !bPartStartsWithSlash)
		{
			AppendChar(TEXT('/'));
		}
	}
	return Append(Str);
}

void FString::InsertAt(int32 Index, TCHAR Character)
{
	InsertAt(Index, FString(1, &Character));
}

void FString::InsertAt(int32 Index, const FString& Characters)
{
	if (Characters.IsEmpty())
	{
		return;
	}
	check(Index >= 0 && Index <= Len());
	if (IsEmpty())
	{
		*this = Characters;
		return;
	}
	if (&Characters == this)
	{
		const FString Copy(Characters);
		InsertAt(Index, Copy);
		return;
	}
	Data.Insert(*Characters, Characters.Len(), Index);
}

void FString::RemoveAt(int32 Index, int32 Count, bool bAllowShrinking)
{
	check(Index >= 0 && Count >= 0 && Index + Count <= Len());
	if (Count == 0)
	{
		return;
	}
	Data.RemoveAt(Index, Count, bAllowShrinking);
	if (Data.Num() == 1)
	{
		Data.Empty();
	}
}

// Comparison

bool FString::Equals(const FString& Other, ESearchCase::Type SearchCase) const
{
	return Len() == Other.Len() && UnitsEqual(**this, *Other, Len(), SearchCase);
}

int32 FString::Compare(const FString& Other, ESearchCase::Type SearchCase) const
{
	return SearchCase == ESearchCase::CaseSensitive ? FCString::Strcmp(**this, *Other) : FCString::Stricmp(**this, *Other);
}

uint32 GetTypeHash(const FString& S)
{
	// FNV-1a over ASCII-folded code units, so that strings equal under == hash alike.
	uint32 Hash = 2166136261u;
	const TCHAR* Chars = *S;
	for (int32 Index = 0, Num = S.Len(); Index < Num; ++Index)
	{
		Hash = (Hash ^ static_cast<uint16>(FChar::ToLower(Chars[Index]))) * 16777619u;
	}
	return Hash;
}

// Searching

int32 FString::Find(const TCHAR* SubStr, ESearchCase::Type SearchCase, ESearchDir::Type SearchDir, int32 StartPosition) const
{
	const TCHAR* Needle = SubStr ? SubStr : TEXT("");
	return FindUnits(**this, Len(), Needle, FCString::Strlen(Needle), SearchCase, SearchDir, StartPosition);
}

int32 FString::Find(const FString& SubStr, ESearchCase::Type SearchCase, ESearchDir::Type SearchDir, int32 StartPosition) const
{
	return FindUnits(**this, Len(), *SubStr, SubStr.Len(), SearchCase, SearchDir, StartPosition);
}

int32 FString::Find(FStringView SubStr, ESearchCase::Type SearchCase, ESearchDir::Type SearchDir, int32 StartPosition) const
{
	return FindUnits(**this, Len(), SubStr.GetData(), SubStr.Len(), SearchCase, SearchDir, StartPosition);
}

bool FString::FindChar(TCHAR InChar, int32& Index) const
{
	const TCHAR* Chars = **this;
	for (int32 At = 0, Num = Len(); At < Num; ++At)
	{
		if (Chars[At] == InChar)
		{
			Index = At;
			return true;
		}
	}
	Index = INDEX_NONE;
	return false;
}

bool FString::FindLastChar(TCHAR InChar, int32& Index) const
{
	const TCHAR* Chars = **this;
	for (int32 At = Len() - 1; At >= 0; --At)
	{
		if (Chars[At] == InChar)
		{
			Index = At;
			return true;
		}
	}
	Index = INDEX_NONE;
	return false;
}

bool FString::StartsWith(FStringView InPrefix, ESearchCase::Type SearchCase) const
{
	return InPrefix.Len() > 0 && InPrefix.Len() <= Len() && UnitsEqual(**this, InPrefix.GetData(), InPrefix.Len(), SearchCase);
}

bool FString::StartsWith(const TCHAR* InPrefix, ESearchCase::Type SearchCase) const
{
	return StartsWith(FStringView(InPrefix), SearchCase);
}

bool FString::StartsWith(const FString& InPrefix, ESearchCase::Type SearchCase) const
{
	return StartsWith(FStringView(*InPrefix, InPrefix.Len()), SearchCase);
}

bool FString::EndsWith(FStringView InSuffix, ESearchCase::Type SearchCase) const
{
	return InSuffix.Len() > 0 && InSuffix.Len() <= Len()
		&& UnitsEqual(**this + Len() - InSuffix.Len(), InSuffix.GetData(), InSuffix.Len(), SearchCase);
}

bool FString::EndsWith(const TCHAR* InSuffix, ESearchCase::Type SearchCase) const
{
	return EndsWith(FStringView(InSuffix), SearchCase);
}

bool FString::EndsWith(const FString& InSuffix, ESearchCase::Type SearchCase) const
{
	return EndsWith(FStringView(*InSuffix, InSuffix.Len()), SearchCase);
}

bool FString::RemoveFromStart(FStringView InPrefix, ESearchCase::Type SearchCase)
{
	if (!StartsWith(InPrefix, SearchCase))
	{
		return false;
	}
	RemoveAt(0, InPrefix.Len());
	return true;
}

bool FString::RemoveFromStart(const TCHAR* InPrefix, ESearchCase::Type SearchCase)
{
	return RemoveFromStart(FStringView(InPrefix), SearchCase);
}

bool FString::RemoveFromStart(const FString& InPrefix, ESearchCase::Type SearchCase)
{
	const FString Copy(InPrefix);
	return RemoveFromStart(FStringView(*Copy, Copy.Len()), SearchCase);
}

bool FString::RemoveFromEnd(FStringView InSuffix, ESearchCase::Type SearchCase)
{
	if (!EndsWith(InSuffix, SearchCase))
	{
		return false;
	}
	RemoveAt(Len() - InSuffix.Len(), InSuffix.Len());
	return true;
}

bool FString::RemoveFromEnd(const TCHAR* InSuffix, ESearchCase::Type SearchCase)
{
	return RemoveFromEnd(FStringView(InSuffix), SearchCase);
}

bool FString::RemoveFromEnd(const FString& InSuffix, ESearchCase::Type SearchCase)
{
	const FString Copy(InSuffix);
	return RemoveFromEnd(FStringView(*Copy, Copy.Len()), SearchCase);
}

bool FString::MatchesWildcard(const TCHAR* Wildcard, ESearchCase::Type SearchCase) const
{
	return WildcardMatch(**this, Wildcard ? Wildcard : TEXT(""), SearchCase);
}

// Substrings

FString FString::Left(int32 Count) const
{
	return FString(ClampIndex(Count, Len()), **this);
}

FString FString::LeftChop(int32 Count) const
{
	return FString(ClampIndex(static_cast<int64>(Len()) - Count, Len()), **this);
}

FString FString::Right(int32 Count) const
{
	const int32 Kept = ClampIndex(Count, Len());
	return FString(Kept, **this + Len() - Kept);
}

FString FString::RightChop(int32 Count) const
{
	const int32 Skipped = ClampIndex(Count, Len());
	return FString(Len() - Skipped, **this + Skipped);
}

FString FString::Mid(int32 Start, int32 Count) const
{
	const int32 From = ClampIndex(Start, Len());
	const int32 To = ClampIndex(static_cast<int64>(Start) + std::max(Count, 0), Len());
	return To > From ? FString(To - From, **this + From) : FString();
}

void FString::LeftInline(int32 Count, bool bAllowShrinking)
{
	const int32 Kept = ClampIndex(Count, Len());
	RemoveAt(Kept, Len() - Kept, bAllowShrinking);
}

void FString::LeftChopInline(int32 Count, bool bAllowShrinking)
{
	const int32 Kept = ClampIndex(static_cast<int64>(Len()) - Count, Len());
	RemoveAt(Kept, Len() - Kept, bAllowShrinking);
}

void FString::RightInline(int32 Count, bool bAllowShrinking)
{
	const int32 Kept = ClampIndex(Count, Len());
	RemoveAt(0, Len() - Kept, bAllowShrinking);
}

void FString::RightChopInline(int32 Count, bool bAllowShrinking)
{
	RemoveAt(0, ClampIndex(Count, Len()), bAllowShrinking);
}

void FString::MidInline(int32 Start, int32 Count, bool bAllowShrinking)
{
	const int32 From = ClampIndex(Start, Len());
	const int32 To = std::max(From, ClampIndex(static_cast<int64>(Start) + std::max(Count, 0), Len()));
	RemoveAt(To, Len() - To, false);
	RemoveAt(0, From, bAllowShrinking);
}

// Trimming

void FString::TrimStartInline()
{
	int32 Count = 0;
	while (Count < Len() && FChar::IsWhitespace((*this)[Count]))
	{
		++Count;
	}
	RemoveAt(0, Count);
}

void FString::TrimEndInline()
{
	int32 End = Len();
	while (End > 0 && FChar::IsWhitespace((*this)[End - 1]))
	{
		--End;
	}
	RemoveAt(End, Len() - End);
}

void FString::TrimStartAndEndInline()
{
	TrimEndInline();
	TrimStartInline();
}

FString FString::TrimStart() const&
{
	FString Result(*this);
	Result.TrimStartInline();
	return Result;
}

FString FString::TrimStart() &&
{
	TrimStartInline();
	return MoveTemp(*this);
}

FString FString::TrimEnd() const&
{
	FString Result(*this);
	Result.TrimEndInline();
	return Result;
}

FString FString::TrimEnd() &&
{
	TrimEndInline();
	return MoveTemp(*this);
}

FString FString::TrimStartAndEnd() const&
{
	FString Result(*this);
	Result.TrimStartAndEndInline();
	return Result;
}

FString FString::TrimStartAndEnd() &&
{
	TrimStartAndEndInline();
	return MoveTemp(*this);
}

void FString::TrimCharInline(const TCHAR CharacterToTrim, bool* bCharRemoved)
{
	bool bRemoved = false;
	if (Len() > 0 && (*this)[Len() - 1] == CharacterToTrim)
	{
		RemoveAt(Len() - 1, 1);
		bRemoved = true;
	}
	if (Len() > 0 && (*this)[0] == CharacterToTrim)
	{
		RemoveAt(0, 1);
		bRemoved = true;
	}
	if (bCharRemoved)
	{
		*bCharRemoved = bRemoved;
	}
}

FString FString::TrimChar(const TCHAR CharacterToTrim, bool* bCharRemoved) const
{
	FString Result(*this);
	Result.TrimCharInline(CharacterToTrim, bCharRemoved);
	return Result;
}

void FString::TrimQuotesInline(bool* bQuotesRemoved)
{
	TrimCharInline(TEXT('"'), bQuotesRemoved);
}

FString FString::TrimQuotes(bool* bQuotesRemoved) const
{
	return TrimChar(TEXT('"'), bQuotesRemoved);
}

void FString::TrimToNullTerminator()
{
	if (IsEmpty())
	{
		return;
	}
	const int32 RealLen = FCString::Strlen(Data.GetData());
	if (RealLen == 0)
	{
		Data.Empty();
		return;
	}
	Data.SetNum(RealLen + 1);
}

// Case

void FString::ToUpperInline()
{
	for (TCHAR& Char : *this)
	{
		Char = FChar::ToUpper(Char);
	}
}

void FString::ToLowerInline()
{
	for (TCHAR& Char : *this)
	{
		Char = FChar::ToLower(Char);
	}
}

FString FString::ToUpper() const&
{
	FString Result(*this);
	Result.ToUpperInline();
	return Result;
}

FString FString::ToUpper() &&
{
	ToUpperInline();
	return MoveTemp(*this);
}

FString FString::ToLower() const&
{
	FString Result(*this);
	Result.ToLowerInline();
	return Result;
}

FString FString::ToLower() &&
{
	ToLowerInline();
	return MoveTemp(*this);
}

FString FString::LeftPad(int32 ChCount) const
{
	const int32 Pad = ChCount - Len();
	return Pad > 0 ? ChrN(Pad, TEXT(' ')) + *this : *this;
}

FString FString::RightPad(int32 ChCount) const
{
	const int32 Pad = ChCount - Len();
	return Pad > 0 ? *this + ChrN(Pad, TEXT(' ')) : *this;
}

// Replacing

int32 FString::ReplaceInline(const TCHAR* SearchText, const TCHAR* ReplacementText, ESearchCase::Type SearchCase)
{
	if (IsEmpty() || !SearchText || !*SearchText)
	{
		return 0;
	}
	const int32 SearchLen = FCString::Strlen(SearchText);
	const FString Replacement(ReplacementText);
	int32 Found = FindUnits(**this, Len(), SearchText, SearchLen, SearchCase, ESearchDir::FromStart, 0);
	if (Found == INDEX_NONE)
	{
		return 0;
	}
	FString Result;
	Result.Reserve(Len());
	int32 Copied = 0;
	int32 NumReplacements = 0;
	while (Found != INDEX_NONE)
	{
		Result.Append(**this + Copied, Found - Copied);
		Result.Append(Replacement);
		Copied = Found + SearchLen;
		++NumReplacements;
		Found = FindUnits(**this, Len(), SearchText, SearchLen, SearchCase, ESearchDir::FromStart, Copied);
	}
	Result.Append(**this + Copied, Len() - Copied);
	*this = MoveTemp(Result);
	return NumReplacements;
}

FString FString::Replace(const TCHAR* From, const TCHAR* To, ESearchCase::Type SearchCase) const&
{
	FString Result(*this);
	Result.ReplaceInline(From, To, SearchCase);
	return Result;
}

FString FString::Replace(const TCHAR* From, const TCHAR* To, ESearchCase::Type SearchCase) &&
{
	ReplaceInline(From, To, SearchCase);
	return MoveTemp(*this);
}

void FString::ReplaceCharInline(const TCHAR SearchChar, const TCHAR ReplacementChar, ESearchCase::Type SearchCase)
{
	const bool bFold = SearchCase == ESearchCase::IgnoreCase && FChar::IsAlpha(SearchChar) && SearchChar < 128;
	const TCHAR Lower = FChar::ToLower(SearchChar);
	for (TCHAR& Char : *this)
	{
		if (Char == SearchChar || (bFold && FChar::ToLower(Char) == Lower))
		{
			Char = ReplacementChar;
		}
	}
}

FString FString::ReplaceQuotesWithEscapedQuotes() const&
{
	FString Result;
	Result.Reserve(Len());
	bool bEscaping = false;
	for (const TCHAR Char : *this)
	{
		// A quote that is already escaped stays as it is.
		if (Char == TEXT('"') && !bEscaping)
		{
			Result.AppendChar(TEXT('\\'));
		}
		bEscaping = Char == TEXT('\\') && !bEscaping;
		Result.AppendChar(Char);
	}
	return Result;
}

void FString::ReplaceCharWithEscapedCharInline(const TArray<TCHAR>* ParmCharsToReplace)
{
	*this = ReplaceCharWithEscapedChar(ParmCharsToReplace);
}

FString FString::ReplaceCharWithEscapedChar(const TArray<TCHAR>* ParmCharsToReplace) const&
{
	FString Result;
	Result.Reserve(Len());
	for (const TCHAR Char : *this)
	{
		const FEscape* Escape = std::find_if(std::begin(DefaultEscapes), std::end(DefaultEscapes), [Char](const FEscape& E) { return E.Char == Char; });
		if (Escape != std::end(DefaultEscapes) && ShouldEscape(Char, ParmCharsToReplace))
		{
			Result.AppendChar(TEXT('\\'));
			Result.AppendChar(Escape->Escaped);
			continue;
		}
		Result.AppendChar(Char);
	}
	return Result;
}

void FString::ReplaceEscapedCharWithCharInline(const TArray<TCHAR>* ParmCharsToReplace)
{
	*this = ReplaceEscapedCharWithChar(ParmCharsToReplace);
}

FString FString::ReplaceEscapedCharWithChar(const TArray<TCHAR>* ParmCharsToReplace) const&
{
	FString Result;
	Result.Reserve(Len());
	for (int32 Index = 0; Index < Len(); ++Index)
	{
		const TCHAR Char = (*this)[Index];
		if (Char == TEXT('\\') && Index + 1 < Len())
		{
			const TCHAR Next = (*this)[Index + 1];
			const FEscape* Escape = std::find_if(std::begin(DefaultEscapes), std::end(DefaultEscapes), [Next](const FEscape& E) { return E.Escaped == Next; });
			if (Escape != std::end(DefaultEscapes) && ShouldEscape(Escape->Char, ParmCharsToReplace))
			{
				Result.AppendChar(Escape->Char);
				++Index;
				continue;
			}
		}
		Result.AppendChar(Char);
	}
	return Result;
}

FString FString::ConvertTabsToSpaces(const int32 InSpacesPerTab) const
{
	check(InSpacesPerTab > 0);
	FString Result;
	int32 Column = 0;
	for (const TCHAR Char : *this)
	{
		if (Char == TEXT('\t'))
		{
			const int32 Spaces = InSpacesPerTab - Column % InSpacesPerTab;
			Result += ChrN(Spaces, TEXT(' '));
			Column += Spaces;
			continue;
		}
		Column = Char == TEXT('\n') ? 0 : Column + 1;
		Result.AppendChar(Char);
	}
	return Result;
}

// Splitting

bool FString::Split(const FString& InS, FString* LeftS, FString* RightS, ESearchCase::Type SearchCase, ESearchDir::Type SearchDir) const
{
	const int32 Position = Find(InS, SearchCase, SearchDir);
	if (Position == INDEX_NONE)
	{
		return false;
	}
	// Both parts are cut before either output is written: an output may be this string.
	FString LeftPart = Left(Position);
	FString RightPart = Mid(Position + InS.Len());
	if (LeftS)
	{
		*LeftS = MoveTemp(LeftPart);
	}
	if (RightS)
	{
		*RightS = MoveTemp(RightPart);
	}
	return true;
}

int32 FString::ParseIntoArray(TArray<FString>& OutArray, const TCHAR* pchDelim, bool InCullEmpty) const
{
	check(pchDelim);
	return ParseIntoArray(OutArray, &pchDelim, 1, InCullEmpty);
}

int32 FString::ParseIntoArray(TArray<FString>& OutArray, const TCHAR* const* DelimArray, int32 NumDelims, bool InCullEmpty) const
{
	OutArray.Reset();
	if (IsEmpty())
	{
		return 0;
	}
	const TCHAR* Chars = **this;
	const int32 Length = Len();
	int32 PieceStart = 0;
	for (int32 Index = 0; Index < Length;)
	{
		int32 DelimLen = 0;
		for (int32 DelimIndex = 0; DelimIndex < NumDelims; ++DelimIndex)
		{
			const int32 CandidateLen = FCString::Strlen(DelimArray[DelimIndex]);
			if (CandidateLen > 0 && CandidateLen <= Length - Index && FCString::Strncmp(Chars + Index, DelimArray[DelimIndex], CandidateLen) == 0)
			{
				DelimLen = CandidateLen;
				break;
			}
		}
		if (DelimLen == 0)
		{
			++Index;
			continue;
		}
		if (!InCullEmpty || Index > PieceStart)
		{
			OutArray.Emplace(Index - PieceStart, Chars + PieceStart);
		}
		Index += DelimLen;
		PieceStart = Index;
	}
	if (!InCullEmpty || Length > PieceStart)
	{
		OutArray.Emplace(Length - PieceStart, Chars + PieceStart);
	}
	return OutArray.Num();
}

int32 FString::ParseIntoArrayWS(TArray<FString>& OutArray, const TCHAR* pchExtraDelim, bool InCullEmpty) const
{
	const TCHAR* Delims[] = {TEXT(" "), TEXT("\t"), TEXT("\r"), TEXT("\n"), pchExtraDelim};
	const int32 NumDelims = pchExtraDelim && *pchExtraDelim ? 5 : 4;
	return ParseIntoArray(OutArray, Delims, NumDelims, InCullEmpty);
}

int32 FString::ParseIntoArrayLines(TArray<FString>& OutArray, bool InCullEmpty) const
{
	const TCHAR* LineEndings[] = {TEXT("\r\n"), TEXT("\r"), TEXT("\n")};
	return ParseIntoArray(OutArray, LineEndings, 3, InCullEmpty);
}

int32 FString::CullArray(TArray<FString>* InArray)
{
	check(InArray);
	InArray->RemoveAll([](const FString& Element) { return Element.IsEmpty(); });
	return InArray->Num();
}

FString FString::Reverse() const&
{
	FString Result(*this);
	Result.ReverseString();
	return Result;
}

void FString::ReverseString()
{
	std::reverse(begin(), end());
}

// Numbers and characters

bool FString::IsNumeric() const
{
	return !IsEmpty() && FCString::IsNumeric(**this);
}

bool FString::ToBool() const
{
	return FCString::ToBool(**this);
}

FString FString::FromInt(int32 Num)
{
	return Printf(TEXT("%d"), Num);
}

FString FString::SanitizeFloat(double InFloat, const int32 InMinFractionalDigits)
{
	if (InFloat == 0.0)
	{
		// No "-0".
		InFloat = 0.0;
	}
	FString Result = Printf(TEXT("%f"), InFloat);
	if (!Result.IsNumeric())
	{
		return Result;
	}
	int32 Dot = INDEX_NONE;
	if (!Result.FindChar(TEXT('.'), Dot))
	{
		return Result;
	}
	int32 Keep = Result.Len();
	while (Keep > Dot + 1 && Result[Keep - 1] == TEXT('0'))
	{
		--Keep;
	}
	if (Keep == Dot + 1)
	{
		Keep = Dot;
	}
	Result.LeftInline(Keep, false);
	if (InMinFractionalDigits <= 0)
	{
		return Result;
	}
	if (Keep == Dot)
	{
		Result.AppendChar(TEXT('.'));
	}
	const int32 FractionDigits = Result.Len() - Dot - 1;
	for (int32 Pad = FractionDigits; Pad < InMinFractionalDigits; ++Pad)
	{
		Result.AppendChar(TEXT('0'));
	}
	return Result;
}

FString FString::FormatAsNumber(int32 InNumber)
{
	const FString Digits = Printf(TEXT("%lld"), InNumber < 0 ? -static_cast<int64>(InNumber) : static_cast<int64>(InNumber));
	FString Result;
	if (InNumber < 0)
	{
		Result.AppendChar(TEXT('-'));
	}
	for (int32 Index = 0; Index < Digits.Len(); ++Index)
	{
		if (Index > 0 && (Digits.Len() - Index) % 3 == 0)
		{
			Result.AppendChar(TEXT(','));
		}
		Result.AppendChar(Digits[Index]);
	}
	return Result;
}

FString FString::Chr(TCHAR Ch)
{
	return FString(1, &Ch);
}

FString FString::ChrN(int32 NumCharacters, TCHAR Char)
{
	FString Result;
	if (NumCharacters <= 0)
	{
		return Result;
	}
	Result.Data.Init(Char, NumCharacters + 1);
	Result.Data[NumCharacters] = 0;
	return Result;
}

FString FString::ToHexBlob(const uint8* SrcBuffer, const uint32 SrcSize)
{
	return BytesToHex(SrcBuffer, static_cast<int32>(SrcSize));
}

bool FString::FromHexBlob(const TCHAR* Source, uint8* DestBuffer, const uint32 DestSize)
{
	const int32 SourceLen = FCString::Strlen(Source);
	if (SourceLen % 2 != 0 || static_cast<uint32>(SourceLen / 2) > DestSize)
	{
		return false;
	}
	for (int32 Index = 0; Index < SourceLen; ++Index)
	{
		if (!CheckTCharIsHex(Source[Index]))
		{
			return false;
		}
	}
	for (int32 Index = 0; Index < SourceLen; Index += 2)
	{
		DestBuffer[Index / 2] = static_cast<uint8>((TCharToNibble(Source[Index]) << 4) | TCharToNibble(Source[Index + 1]));
	}
	return true;
}

FString FString::ConcatFStrings(const FString& Lhs, const TCHAR* Rhs, int32 RhsLen)
{
	FString Result;
	Result.Reserve(Lhs.Len() + RhsLen);
	Result.Append(Lhs);
	Result.Append(Rhs, RhsLen);
	return Result;
}

// Hex

void BytesToHex(const uint8* Bytes, int32 NumBytes, FString& Out)
{
	Out.Reserve(Out.Len() + NumBytes * 2);
	for (int32 Index = 0; Index < NumBytes; ++Index)
	{
		Out.AppendChar(NibbleToTChar(Bytes[Index] >> 4));
		Out.AppendChar(NibbleToTChar(Bytes[Index] & 15));
	}
}

FString BytesToHex(const uint8* Bytes, int32 NumBytes)
{
	FString Result;
	BytesToHex(Bytes, NumBytes, Result);
	return Result;
}

int32 HexToBytes(const FString& HexString, uint8* OutBytes)
{
	const int32 Length = HexString.Len();
	if (Length == 0)
	{
		return 0;
	}
	int32 Index = 0;
	int32 Written = 0;
	if (Length % 2 == 1)
	{
		OutBytes[Written++] = TCharToNibble(HexString[0]);
		Index = 1;
	}
	for (; Index < Length; Index += 2)
	{
		OutBytes[Written++] = static_cast<uint8>((TCharToNibble(HexString[Index]) << 4) | TCharToNibble(HexString[Index + 1]));
	}
	return Written;
}

namespace UE::Core::Private
{
	bool TryParseInteger(const TCHAR* Buffer, int64& OutValue, bool bUnsigned)
	{
		if (!Buffer)
		{
			return false;
		}
		while (FChar::IsWhitespace(*Buffer))
		{
			++Buffer;
		}
		if (bUnsigned && *Buffer == TEXT('-'))
		{
			return false;
		}
		TCHAR* End = nullptr;
		const int64 Value = FCString::Strtoi64(Buffer, &End, 10);
		if (End == Buffer)
		{
			return false;
		}
		while (FChar::IsWhitespace(*End))
		{
			++End;
		}
		if (*End)
		{
			return false;
		}
		OutValue = Value;
		return true;
	}

	bool TryParseDouble(const TCHAR* Buffer, double& OutValue)
	{
		if (!Buffer)
		{
			return false;
		}
		TCHAR* End = nullptr;
		const double Value = FCString::Strtod(Buffer, &End);
		if (End == Buffer)
		{
			return false;
		}
		while (FChar::IsWhitespace(*End))
		{
			++End;
		}
		if (*End)
		{
			return false;
		}
		OutValue = Value;
		return true;
	}
}
