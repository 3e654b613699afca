#include "HttpPath.h"

FHttpPath::FHttpPath()
	: Path(TEXT("/"))
{
}

FHttpPath::FHttpPath(FString InPath)
{
	SetPath(MoveTemp(InPath));
}

void FHttpPath::SetPath(FString InPath)
{
	// "//a///b/" and "/a/b" name the same route.
	FString Normalized;
	for (int32 Index = 0; Index < InPath.Len(); ++Index)
	{
		const TCHAR Char = InPath[Index];
		if (Char == TEXT('/') && Normalized.Len() > 0 && Normalized[Normalized.Len() - 1] == TEXT('/'))
		{
			continue;
		}
		Normalized.AppendChar(Char);
	}
	if (Normalized.Len() > 1 && Normalized[Normalized.Len() - 1] == TEXT('/'))
	{
		Normalized = Normalized.LeftChop(1);
	}
	Path = MoveTemp(Normalized);
}

bool FHttpPath::IsRoot() const
{
	return Path.Equals(TEXT("/"), ESearchCase::CaseSensitive);
}

bool FHttpPath::IsValidPath() const
{
	if (Path.IsEmpty() || Path[0] != TEXT('/'))
	{
		return false;
	}
	for (int32 Index = 0; Index < Path.Len(); ++Index)
	{
		const TCHAR Char = Path[Index];
		if (Char <= TEXT(' ') || Char == TEXT('?') || Char == TEXT('#') || Char == 0x7F)
		{
			return false;
		}
	}
	return true;
}

void FHttpPath::MakeRelative(const FString& OtherPath)
{
	const FHttpPath Other(OtherPath);
	if (Other.IsRoot() || !Path.StartsWith(Other.Path, ESearchCase::CaseSensitive))
	{
		return;
	}
	// Only whole segments: /abc is not relative to /ab.
	if (Path.Len() > Other.Path.Len() && Path[Other.Path.Len()] != TEXT('/'))
	{
		return;
	}
	Path = Path.RightChop(Other.Path.Len());
	if (Path.IsEmpty())
	{
		Path = TEXT("/");
	}
}

uint32 FHttpPath::ParsePathTokens(TArray<FString>& OutPathTokens) const
{
	Path.ParseIntoArray(OutPathTokens, TEXT("/"), true);
	return static_cast<uint32>(OutPathTokens.Num());
}

bool FHttpPath::operator==(const FHttpPath& Other) const
{
	return Path.Equals(Other.Path, ESearchCase::CaseSensitive);
}
