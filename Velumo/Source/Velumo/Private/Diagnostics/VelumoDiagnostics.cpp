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
	/**
	 * A kept line is redacted only this far: wide enough that a path, ticket, token or address that begins before
	 * the 500-character cut lies in it whole, narrow enough that one line costs little however long it is.
	 */
	constexpr int32 RedactedLineWindow = 4096;
	constexpr int32 ShortestReplacedPath = 3;

	/** A folder separator as logs write it: either slash, doubled by JSON escaping, or URL-encoded. */
	const TCHAR* const PathSeparator = TEXT("(?:[/\\\\]{1,2}|%2F|%5C)");

	struct FRedactionRule
	{
		FString Pattern;
		const TCHAR* Placeholder;
		/** When set, a text holding none of these (in any case) has nothing for the rule, which is then not run. */
		TArray<FString> Needles;
	};

	/**
	 * In order. Every rule takes what it matches whole, so a long run of text is read once from each place a rule
	 * can start: runs are consumed possessively (a run at a time, so the matcher keeps no state per character),
	 * and the e-mail rule starts only where a run of address characters starts. Names match at a word's start (or
	 * after a URL-encoded character), never inside a word.
	 */
	TArray<FRedactionRule> RedactionRules()
	{
		// A value ends at "&" (also URL-encoded), white space, a quote or a backslash (a JSON-escaped quote).
		const FString Value = TEXT("(?:[^&\\s\"'\\\\%]++|%(?!26|22|27)[0-9A-Fa-f]{2}|%(?![0-9A-Fa-f]{2}))++");
		const FString NameStart = TEXT("(?:(?<![A-Za-z0-9_])|(?<=%[0-9A-Fa-f]{2}))");
		const FString Names = TEXT("(?i:access_token|refresh_token|code_verifier|code|token|client_secret|password")
			TEXT("|x-amz-signature|x-amz-security-token)");
		// name=value, name="value", name%3Dvalue and "name":"value" (also with JSON-escaped quotes).
		const FString Assignment = TEXT("(?:=|%3D|\\\\?[\"']\\s{0,8}:\\s{0,8})(?:\\\\?[\"'])?");
		const FString AddressChar = TEXT("[\\p{L}\\p{M}\\p{N}._+\\-]");
		const FString DomainLabel = TEXT("[\\p{L}\\p{M}\\p{N}\\-]++");
		return
		{
			{ TEXT("(/d/)[A-Za-z0-9_-]{16,}+"), TEXT("<ticket>"), {} },
			{ TEXT("(\\b(?i:bearer|authorization\\\\?[\"']?\\s{0,8}[:=]\\s{0,8}\\\\?[\"']?basic)\\s+)[A-Za-z0-9._~+/=-]++"), TEXT("<token>"), {} },
			{ FString::Printf(TEXT("\\b(%s\\.)[A-Za-z0-9._-]++"), FVelumoDiagnostics::AccessTokenPrefix), TEXT("<token>"), {} },
			{ FString::Printf(TEXT("(?:(%s%s%s)%s|(\\b(?i:cookie)\\\\?[\"']?\\s{0,8}:\\s{0,8}(?:\\\\?[\"'])?)[^\\r\\n\"\\\\]++)"), *NameStart, *Names,
				*Assignment, *Value), TEXT("<redacted>"), {} },
			{ FString::Printf(TEXT("(?<!%s)(?:%s++|%%(?!40)[0-9A-Fa-f]{2})++(?:@|%%40)(?:%s\\.){1,32}[\\p{L}\\p{M}]{2,}+"), *AddressChar,
				*AddressChar, *DomainLabel), TEXT("<email>"), { TEXT("@"), TEXT("%40") } },
		};
	}

	/** A pattern that matches Character as it is, or URL-encoded (a space also as "+"). */
	FString CharacterPattern(TCHAR Character)
	{
		if (FChar::IsAlnum(Character) && Character < 128)
		{
			return FString(1, &Character);
		}
		FString Encoded;
		const FTCHARToUTF8 Utf8(&Character, 1);
		for (int32 Index = 0; Index < Utf8.Length(); ++Index)
		{
			Encoded += FString::Printf(TEXT("%%%02X"), static_cast<uint8>(Utf8.Get()[Index]));
		}
		if (Character == TEXT(' '))
		{
			return FString::Printf(TEXT("(?: |\\+|%s)"), *Encoded);
		}
		// A surrogate half has no encoding of its own; it stands for itself.
		const FString Literal = Character < 128 ? FString::Printf(TEXT("\\%c"), Character) : FString(1, &Character);
		return Utf8.Length() > 0 && (Character < 0xD800 || Character > 0xDFFF)
			? FString::Printf(TEXT("(?:%s|%s)"), *Literal, *Encoded)
			: Literal;
	}

	/**
	 * The name Windows gives a long folder name in its 8.3 form ("SOMEUS~1" for "Some User"): the first six of
	 * its letters, digits, "_" and "-", a tilde and a number. Empty when the name is short and plain enough to be
	 * its own 8.3 name, or has nothing to build one from.
	 */
	FString ShortNamePattern(const FString& Segment)
	{
		bool bPlain = Segment.Len() <= 8;
		FString Kept;
		for (const TCHAR Character : Segment)
		{
			const bool bKept = Character < 128 && (FChar::IsAlnum(Character) || Character == TEXT('_') || Character == TEXT('-'));
			bPlain = bPlain && bKept;
			if (bKept && Kept.Len() < 6)
			{
				Kept.AppendChar(Character);
			}
		}
		if (bPlain || Kept.IsEmpty())
		{
			return FString();
		}
		return Kept.Replace(TEXT("-"), TEXT("\\-")) + TEXT("~[0-9]{1,6}");
	}

	/**
	 * A folder as a log line may write it: either slash or both mixed, JSON-escaped, URL-encoded, any folder in its
	 * 8.3 form, and letters in any case (the regular expressions fold case beyond ASCII, which string search does not).
	 */
	FString PathPattern(const FString& Form)
	{
		TArray<FString> Segments;
		Form.ParseIntoArray(Segments, TEXT("/"), false);
		FString Pattern;
		for (int32 Index = 0; Index < Segments.Num(); ++Index)
		{
			if (Index > 0)
			{
				Pattern += PathSeparator;
			}
			FString Literal;
			for (const TCHAR Character : Segments[Index])
			{
				Literal += CharacterPattern(Character);
			}
			const FString ShortName = ShortNamePattern(Segments[Index]);
			Pattern += ShortName.IsEmpty() ? Literal : FString::Printf(TEXT("(?:%s|%s)"), *Literal, *ShortName);
		}
		return Pattern;
	}

	/** The path replacements and the rules, compiled once for any number of texts. */
	class FRedactor
	{
	public:
		explicit FRedactor(const TArray<FVelumoPathReplacement>& Replacements)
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
				if (Form.Len() >= ShortestReplacedPath)
				{
					Steps.Add({ FRegexPattern(PathPattern(Form), ERegexPatternFlags::CaseInsensitive), Replacement.Value, {} });
				}
			}
			for (const FRedactionRule& Rule : RedactionRules())
			{
				Steps.Add({ FRegexPattern(Rule.Pattern), Rule.Placeholder, Rule.Needles });
			}
		}

		FString Apply(FString Text) const
		{
			for (const FStep& Step : Steps)
			{
				Text = ApplyStep(Text, Step);
			}
			return Text;
		}

	private:
		struct FStep
		{
			FRegexPattern Pattern;
			FString Placeholder;
			TArray<FString> Needles;
		};

		/** Each match becomes the text of its capture groups that took part, then the placeholder. */
		static FString ApplyStep(const FString& Text, const FStep& Step)
		{
			if (Step.Needles.Num() > 0
				&& !Step.Needles.ContainsByPredicate([&Text](const FString& Needle) { return Text.Contains(Needle); }))
			{
				return Text;
			}
			FRegexMatcher Matcher(Step.Pattern, Text);
			FString Result;
			int32 Copied = 0;
			while (Matcher.FindNext())
			{
				const int32 Begin = Matcher.GetMatchBeginning();
				const int32 End = Matcher.GetMatchEnding();
				Result += Text.Mid(Copied, Begin - Copied);
				for (int32 Group = 1; Group <= MaxKeptGroups; ++Group)
				{
					const int32 GroupBegin = Matcher.GetCaptureGroupBeginning(Group);
					const int32 GroupEnd = Matcher.GetCaptureGroupEnding(Group);
					if (GroupBegin != INDEX_NONE && GroupEnd > GroupBegin)
					{
						Result += Text.Mid(GroupBegin, GroupEnd - GroupBegin);
					}
				}
				Result += Step.Placeholder;
				Copied = End;
			}
			Result += Text.Mid(Copied);
			return Result;
		}

		/** No rule has more capture groups than this. */
		static constexpr int32 MaxKeptGroups = 2;

		TArray<FStep> Steps;
	};

	// The log tail is searched as UTF-8 bytes, and a kept line is decoded only as far as it is redacted. Searching
	// for ASCII there is searching the text: an ASCII byte is always a character of its own (a multi-byte sequence
	// takes only continuation bytes) and no other byte decodes to an ASCII character.

	constexpr uint64 EveryByte = 0x0101010101010101ull;

	/** Eight bytes as one word, which lets a scan of the whole tail go a word at a time. */
	FORCEINLINE uint64 LoadWord(const uint8* Bytes)
	{
		// Compilers read this as one eight-byte load.
		return static_cast<uint64>(Bytes[0]) | static_cast<uint64>(Bytes[1]) << 8 | static_cast<uint64>(Bytes[2]) << 16
			| static_cast<uint64>(Bytes[3]) << 24 | static_cast<uint64>(Bytes[4]) << 32 | static_cast<uint64>(Bytes[5]) << 40
			| static_cast<uint64>(Bytes[6]) << 48 | static_cast<uint64>(Bytes[7]) << 56;
	}

	/** Whether any of the eight bytes of Word is A or B. */
	FORCEINLINE bool WordHoldsEither(uint64 Word, uint8 A, uint8 B)
	{
		const uint64 FromA = Word ^ (EveryByte * A);
		const uint64 FromB = Word ^ (EveryByte * B);
		return ((((FromA - EveryByte) & ~FromA) | ((FromB - EveryByte) & ~FromB)) & (EveryByte << 7)) != 0;
	}

	/** The first byte at or after Start that is A or B, or Length when there is none. */
	int32 FindEither(const uint8* Text, int32 Start, int32 Length, uint8 A, uint8 B)
	{
		while (Start + 8 <= Length && !WordHoldsEither(LoadWord(Text + Start), A, B))
		{
			Start += 8;
		}
		while (Start < Length && Text[Start] != A && Text[Start] != B)
		{
			++Start;
		}
		return Start;
	}

	/** Just after the last byte before End that is A or B, or 0 when there is none. */
	int32 FindLastEither(const uint8* Text, int32 End, uint8 A, uint8 B)
	{
		while (End >= 8 && !WordHoldsEither(LoadWord(Text + End - 8), A, B))
		{
			End -= 8;
		}
		while (End > 0 && Text[End - 1] != A && Text[End - 1] != B)
		{
			--End;
		}
		return End;
	}

	/** The lower-case form of an ASCII letter, as the engine folds case when it searches text. */
	uint8 LowerAscii(uint8 Byte)
	{
		return static_cast<uint32>(Byte - 'A') < 26u ? static_cast<uint8>(Byte + ('a' - 'A')) : Byte;
	}

	/** Whether Text holds Needle, a lower-case ASCII word, with its letters in either case. */
	template <int32 NeedleSize>
	bool ContainsAscii(const uint8* Text, int32 Length, const ANSICHAR (&Needle)[NeedleSize])
	{
		constexpr int32 NeedleLength = NeedleSize - 1;
		// Where a match can still begin; nothing when the text is shorter than the word.
		const int32 Starts = Length - NeedleLength + 1;
		const uint8 First = static_cast<uint8>(Needle[0]);
		const uint8 FirstUpper = static_cast<uint32>(First - 'a') < 26u ? static_cast<uint8>(First - ('a' - 'A')) : First;
		for (int32 Start = FindEither(Text, 0, Starts, First, FirstUpper); Start < Starts; Start = FindEither(Text, Start + 1, Starts, First, FirstUpper))
		{
			int32 Matched = 1;
			while (Matched < NeedleLength && LowerAscii(Text[Start + Matched]) == static_cast<uint8>(Needle[Matched]))
			{
				++Matched;
			}
			if (Matched == NeedleLength)
			{
				return true;
			}
		}
		return false;
	}

	bool IsKeptLogLine(const uint8* Line, int32 Length)
	{
		return ContainsAscii(Line, Length, "velumo")
			|| (ContainsAscii(Line, Length, "loghttp") && (ContainsAscii(Line, Length, "warning") || ContainsAscii(Line, Length, "error")))
			|| ContainsAscii(Line, Length, ": error:")
			|| ContainsAscii(Line, Length, "fatal");
	}

	/**
	 * The first RedactedLineWindow characters of a line, decoding only the bytes they can come from: a character
	 * takes at most four bytes, and the cut moves past the continuation bytes of the character it falls in, so no
	 * character is split and the characters before the cut are those of the whole line.
	 */
	FString LineWindow(const uint8* Line, int32 Length)
	{
		constexpr int32 MaxCharacterBytes = 4;
		int32 Cut = FMath::Min(Length, RedactedLineWindow * MaxCharacterBytes);
		for (int32 Moved = 1; Moved < MaxCharacterBytes && Cut < Length && (Line[Cut] & 0xC0) == 0x80; ++Moved)
		{
			++Cut;
		}
		const FUTF8ToTCHAR Text(reinterpret_cast<const ANSICHAR*>(Line), Cut);
		return FString(FMath::Min(Text.Length(), RedactedLineWindow), Text.Get());
	}

	/** The log's last bytes up to the first zero byte, which ends the text; empty when it cannot be read. */
	TArray<uint8> ReadLogTail(const FString& LogPath)
	{
		TArray<uint8> Bytes;
		// The editor keeps writing its log: the reader must let the writer in.
		const TUniquePtr<FArchive> Reader(IFileManager::Get().CreateFileReader(*LogPath, FILEREAD_Silent | FILEREAD_AllowWrite));
		if (!Reader)
		{
			return Bytes;
		}
		const int64 Size = Reader->TotalSize();
		if (Size <= 0)
		{
			return Bytes;
		}
		const int64 Start = FMath::Max<int64>(0, Size - LogTailBytes);
		Bytes.SetNumUninitialized(static_cast<int32>(Size - Start));
		Reader->Seek(Start);
		Reader->Serialize(Bytes.GetData(), Bytes.Num());
		if (Reader->IsError())
		{
			Bytes.Empty();
			return Bytes;
		}
		Bytes.SetNum(FindEither(Bytes.GetData(), 0, Bytes.Num(), 0, 0));
		return Bytes;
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
	const TArray<uint8> Tail = ReadLogTail(LogPath);
	const FRedactor Redactor(Replacements);
	// From the newest line back, stopping once enough are kept; a line ends at "\n", "\r" or both, and empty ones
	// are skipped.
	const uint8* const Text = Tail.GetData();
	for (int32 End = Tail.Num(); End > 0 && Result.Num() < MaxLines; )
	{
		const int32 Begin = FindLastEither(Text, End, '\n', '\r');
		if (Begin < End && IsKeptLogLine(Text + Begin, End - Begin))
		{
			Result.Insert(Redactor.Apply(LineWindow(Text + Begin, End - Begin)).Left(MaxLineLength), 0);
		}
		End = Begin - 1;
	}
	return Result;
}

FString FVelumoDiagnostics::Redact(const FString& Text, const TArray<FVelumoPathReplacement>& Replacements)
{
	return FRedactor(Replacements).Apply(Text);
}
