#include "Diagnostics/VelumoDiagnostics.h"

#include "Diagnostics/VelumoFolderRedaction.h"
#include "Diagnostics/VelumoRedactionRules.h"
#include "Diagnostics/VelumoRedactionText.h"

#include "Containers/StringConv.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformProcess.h"
#include "Misc/Paths.h"
#include "Serialization/Archive.h"

namespace
{
	constexpr int64 LogTailBytes = 2 * 1024 * 1024;
	constexpr int32 MaxLineLength = 500;
	const TCHAR* const ProjectPlaceholder = TEXT("<project>");
	const TCHAR* const EnginePlaceholder = TEXT("<engine>/");

	/** The path replacements compiled once for any number of texts, and the rules after them. */
	class FRedactor
	{
	public:
		explicit FRedactor(const TArray<FVelumoPathReplacement>& Replacements)
		{
			TArray<FVelumoPathReplacement> Sorted = Replacements;
			// The longest first, so a project inside the documents folder becomes <project>, not <documents>/...
			Sorted.StableSort([](const FVelumoPathReplacement& A, const FVelumoPathReplacement& B) { return A.Key.Len() > B.Key.Len(); });
			const FVelumoPathReplacement* Engine = Replacements.FindByPredicate([](const FVelumoPathReplacement& Replacement)
			{
				return Replacement.Value.Equals(EnginePlaceholder, ESearchCase::CaseSensitive);
			});
			for (const FVelumoPathReplacement& Replacement : Sorted)
			{
				FVelumoFolderRedaction Folder(Replacement.Key, Replacement.Value);
				if (!Folder.IsValid())
				{
					continue;
				}
				// The engine writes the project's folder from its own binaries folder and leaves out what the two
				// share: beside the engine, or inside its installation, only the project's last folders remain.
				if (Replacement.Value.Equals(ProjectPlaceholder, ESearchCase::CaseSensitive))
				{
					Folder.FindAfterParentRuns(Replacement.Key, Engine != nullptr ? Engine->Key : FString());
				}
				Folders.Add(MoveTemp(Folder));
			}
		}

		/** The cleaned text cut to MaxLength; CharactersRead, when given, grows by the characters that the redaction read. */
		FString Apply(FString Raw, int64* CharactersRead = nullptr, int32 MaxLength = MAX_int32) const
		{
			// One decoding serves every rule, and what they replace is mapped back to the text as it was written.
			FVelumoRedactionText Text(MoveTemp(Raw), CharactersRead);
			FVelumoFolderRedaction::ApplyAll(Folders, Text);
			FVelumoRedactionRules::Apply(Text);
			return Text.ToRaw(MaxLength);
		}

	private:
		TArray<FVelumoFolderRedaction> Folders;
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

	/** A line of the tail as text. */
	FString DecodeLine(const uint8* Line, int32 Length)
	{
		const FUTF8ToTCHAR Text(reinterpret_cast<const ANSICHAR*>(Line), Length);
		return FString(Text.Length(), Text.Get());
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
		// One byte more tells whether the tail starts at the start of a line.
		const int64 ReadFrom = FMath::Max<int64>(0, Start - 1);
		Bytes.SetNumUninitialized(static_cast<int32>(Size - ReadFrom));
		Reader->Seek(ReadFrom);
		Reader->Serialize(Bytes.GetData(), Bytes.Num());
		if (Reader->IsError())
		{
			Bytes.Empty();
			return Bytes;
		}
		// A line cut by the tail's start goes whole: what is left of it may have lost the name that marks its secret
		// ("…EnSeCrEt99&client_id=velumo failed").
		int32 First = 0;
		if (Start > 0)
		{
			First = Bytes[0] == '\n' || Bytes[0] == '\r' ? 1 : FindEither(Bytes.GetData(), 1, Bytes.Num(), '\n', '\r');
		}
		Bytes.RemoveAt(0, First);
		Bytes.SetNum(FindEither(Bytes.GetData(), 0, Bytes.Num(), 0, 0));
		return Bytes;
	}
}

const TCHAR* const FVelumoDiagnostics::AccessTokenPrefix = TEXT("bat");

TArray<FVelumoPathReplacement> FVelumoDiagnostics::MakePathReplacements(const FString& ProjectDir)
{
	TArray<FVelumoPathReplacement> Replacements;
	Replacements.Emplace(FPaths::ConvertRelativePathToFull(ProjectDir), ProjectPlaceholder);
	Replacements.Emplace(FPaths::ConvertRelativePathToFull(FPaths::EngineDir()), EnginePlaceholder);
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
			// The whole line is redacted, and only then cut: a secret that a cut crossed would keep its start and
			// lose what marks it, and the rules read each character a bounded number of times, so the tail's
			// 2 MiB bound what a line costs.
			Result.Insert(Redactor.Apply(DecodeLine(Text + Begin, End - Begin), nullptr, MaxLineLength), 0);
		}
		End = Begin - 1;
	}
	return Result;
}

FString FVelumoDiagnostics::Redact(const FString& Text, const TArray<FVelumoPathReplacement>& Replacements)
{
	return FRedactor(Replacements).Apply(Text);
}

FString FVelumoDiagnostics::Redact(const FString& Text, const TArray<FVelumoPathReplacement>& Replacements, int64& OutCharactersRead)
{
	OutCharactersRead = 0;
	return FRedactor(Replacements).Apply(Text, &OutCharactersRead);
}
