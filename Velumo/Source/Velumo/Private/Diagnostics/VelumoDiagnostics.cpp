#include "Diagnostics/VelumoDiagnostics.h"

#include "Containers/StringConv.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformProcess.h"
#include "Internationalization/Regex.h"
#include "Misc/Paths.h"
#include "Serialization/Archive.h"

namespace
{
	constexpr int64 LogTailBytes = 2 * 1024 * 1024;
	constexpr int32 MaxLineLength = 500;
	constexpr int32 ShortestReplacedPath = 3;

	struct FRedactionRule
	{
		FString Pattern;
		const TCHAR* Placeholder;
		bool bKeepsGroup;
	};

	const TArray<FRedactionRule>& RedactionRules()
	{
		static const TArray<FRedactionRule> Rules =
		{
			{ TEXT("(/d/)[A-Za-z0-9_-]{16,}"), TEXT("<ticket>"), true },
			{ TEXT("(Bearer\\s+)[A-Za-z0-9._~+/=-]+"), TEXT("<token>"), true },
			{ FString::Printf(TEXT("(%s\\.)[A-Za-z0-9._-]+"), FVelumoDiagnostics::AccessTokenPrefix), TEXT("<token>"), true },
			{ TEXT("((?:access_token|refresh_token|code_verifier|code|token)=)[^&\\s\"]+"), TEXT("<redacted>"), true },
			{ TEXT("[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}"), TEXT("<email>"), false },
		};
		return Rules;
	}

	FString ApplyRule(const FString& Text, const FRedactionRule& Rule)
	{
		const FRegexPattern Pattern(Rule.Pattern);
		FRegexMatcher Matcher(Pattern, Text);
		FString Result;
		int32 Copied = 0;
		while (Matcher.FindNext())
		{
			const int32 Begin = Matcher.GetMatchBeginning();
			const int32 End = Matcher.GetMatchEnding();
			Result += Text.Mid(Copied, Begin - Copied);
			if (Rule.bKeepsGroup)
			{
				Result += Matcher.GetCaptureGroup(1);
			}
			Result += Rule.Placeholder;
			Copied = End;
		}
		Result += Text.Mid(Copied);
		return Result;
	}

	FString ReplacePaths(FString Text, const TArray<FVelumoPathReplacement>& Replacements)
	{
		TArray<FVelumoPathReplacement> Sorted = Replacements;
		// The longest first, so a project inside the documents folder becomes <project>, not <documents>/...
		Sorted.StableSort([](const FVelumoPathReplacement& A, const FVelumoPathReplacement& B) { return A.Key.Len() > B.Key.Len(); });
		for (const FVelumoPathReplacement& Replacement : Sorted)
		{
			FString Form = Replacement.Key.Replace(TEXT("\\"), TEXT("/"));
			while (Form.EndsWith(TEXT("/")))
			{
				Form.LeftChopInline(1);
			}
			if (Form.Len() < ShortestReplacedPath)
			{
				continue;
			}
			Text.ReplaceInline(*Form, *Replacement.Value, ESearchCase::IgnoreCase);
			Text.ReplaceInline(*Form.Replace(TEXT("/"), TEXT("\\")), *Replacement.Value, ESearchCase::IgnoreCase);
		}
		return Text;
	}

	bool IsKeptLogLine(const FString& Line)
	{
		return Line.Contains(TEXT("Velumo"))
			|| (Line.Contains(TEXT("LogHttp")) && (Line.Contains(TEXT("Warning")) || Line.Contains(TEXT("Error"))))
			|| Line.Contains(TEXT(": Error:"))
			|| Line.Contains(TEXT("Fatal"));
	}

	/** The log's last bytes as text; empty when it cannot be opened. */
	FString ReadLogTail(const FString& LogPath)
	{
		// The editor keeps writing its log: the reader must let the writer in.
		const TUniquePtr<FArchive> Reader(IFileManager::Get().CreateFileReader(*LogPath, FILEREAD_Silent | FILEREAD_AllowWrite));
		if (!Reader)
		{
			return FString();
		}
		const int64 Size = Reader->TotalSize();
		if (Size <= 0)
		{
			return FString();
		}
		const int64 Start = FMath::Max<int64>(0, Size - LogTailBytes);
		TArray<uint8> Bytes;
		Bytes.SetNumUninitialized(static_cast<int32>(Size - Start));
		Reader->Seek(Start);
		Reader->Serialize(Bytes.GetData(), Bytes.Num());
		if (Reader->IsError())
		{
			return FString();
		}
		int32 Length = 0;
		while (Length < Bytes.Num() && Bytes[Length] != 0)
		{
			++Length;
		}
		const FUTF8ToTCHAR Text(reinterpret_cast<const ANSICHAR*>(Bytes.GetData()), Length);
		return FString(Text.Length(), Text.Get());
	}
}

const TCHAR* const FVelumoDiagnostics::AccessTokenPrefix = TEXT("bat");

TArray<FVelumoPathReplacement> FVelumoDiagnostics::MakePathReplacements(const FString& ProjectDir)
{
	TArray<FVelumoPathReplacement> Replacements;
	Replacements.Emplace(FPaths::ConvertRelativePathToFull(ProjectDir), TEXT("<project>"));
	Replacements.Emplace(FPaths::ConvertRelativePathToFull(FPaths::EngineDir()), TEXT("<engine>/"));
	Replacements.Emplace(FPlatformProcess::UserHomeDir(), TEXT("<home>"));
	Replacements.Emplace(FPlatformProcess::UserDir(), TEXT("<documents>"));
	return Replacements;
}

TArray<FString> FVelumoDiagnostics::ReadRecentLogLines(const FString& LogPath, int32 MaxLines,
	const TArray<FVelumoPathReplacement>& Replacements)
{
	TArray<FString> Result;
	if (MaxLines <= 0)
	{
		return Result;
	}
	TArray<FString> Lines;
	ReadLogTail(LogPath).Replace(TEXT("\r\n"), TEXT("\n")).Replace(TEXT("\r"), TEXT("\n")).ParseIntoArray(Lines, TEXT("\n"), true);
	for (int32 Index = Lines.Num() - 1; Index >= 0 && Result.Num() < MaxLines; --Index)
	{
		if (IsKeptLogLine(Lines[Index]))
		{
			Result.Insert(Redact(Lines[Index], Replacements).Left(MaxLineLength), 0);
		}
	}
	return Result;
}

FString FVelumoDiagnostics::Redact(const FString& Text, const TArray<FVelumoPathReplacement>& Replacements)
{
	FString Result = ReplacePaths(Text, Replacements);
	for (const FRedactionRule& Rule : RedactionRules())
	{
		Result = ApplyRule(Result, Rule);
	}
	return Result;
}
