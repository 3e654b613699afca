// The recent log lines of a problem report, read, filtered and redacted by FVelumoDiagnostics::ReadRecentLogLines,
// timed on the worst tails the reader can meet and against `grep -E` keeping the same lines of the same file:
// - one kept line that fills the whole 2 MiB tail: a run of letters, digits and dots without an "@" (what an e-mail
//   rule with a repeated class at its start stalls on), a home folder, a ticket, a token and an address at the cut;
// - a full 2 MiB tail of kept lines of 10 KiB each, every one carrying the same kinds of secrets;
// - a full 2 MiB tail of 10 KiB lines "LogVelumo: Warning: @ " followed by "%41" repeated (an e-mail rule that starts
//   inside a run of URL-encoded characters reads to the end of the line from every third character);
// - 200 HTTP warnings naming a 3.6 KB URL-encoded file and ending in an address, the realistic form of the same;
// - a full 2 MiB tail of 10 KiB lines in Chinese, every character beyond ASCII;
// - a full 2 MiB tail of 10 KiB lines of "bearer/" repeated (a Bearer rule that reads the token run before it looks
//   for the space reads the rest of the line from every "bearer");
// - the worst shape a generator finds: seeded random units made of what starts each rule (names, "bearer", "@",
//   URL and JSON escapes, quotes, the home folder's start), each repeated into a 4 KiB text whose reads per character
//   the redaction's read counter tells; the unit read the most fills a 2 MiB tail of 10 KiB lines;
// and FVelumoDiagnostics::Redact on one 100 KB text of the encoded shape. Each prints its time against one frame of
// a 60 Hz editor (16.7 ms), and the slowest whole tail closes the output: the report reads the tail on the thread
// pool, so this is how long its preview and its diagnostics wait, not a pause of the editor.

#include "BenchSupport.h"

#include "Diagnostics/VelumoDiagnostics.h"

#include "Containers/StringConv.h"

#include <functional>
#include <iterator>
#include <random>

namespace
{
	constexpr size_t TailBytes = size_t(2) << 20;
	constexpr size_t ShortLineBytes = size_t(10) << 10;
	constexpr size_t EncodedNameBytes = 3600;
	constexpr size_t RedactedTextChars = 100 * 1000;
	constexpr int MaxLines = 200;
	constexpr int Repeats = 3;
	constexpr double FrameSeconds = 1.0 / 60.0;

	/** A kept line of Length bytes: secrets at its start and across the 500-character cut, then a run without "@". */
	std::string KeptLine(size_t Length, int Number)
	{
		std::string Line = "LogVelumo: Warning: line " + std::to_string(Number)
			+ " from C:/Users/Some User/AppData and C:\\\\Users\\\\SOMEUS~1 GET https://cdn.example.com/d/HT3KW8BZRAQ5LMXV2DGCE7YNU4 ";
		Line.append(470 - Line.size(), 'a');
		Line += " Bearer bat.kP4rTz8QmWvA1sN m.lindqvist@example.org refresh_token=Qw7LpR2v ";
		const char Run[] = "abcdefghij0123456789.";
		while (Line.size() < Length)
		{
			Line += Run[Line.size() % (sizeof(Run) - 1)];
		}
		return Line;
	}

	/** A kept line of Length characters: an "@" with nothing before it, then URL-encoded letters to the end. */
	std::string EncodedRunLine(size_t Length)
	{
		std::string Line = "LogVelumo: Warning: @ ";
		while (Line.size() + 3 <= Length)
		{
			Line += "%41";
		}
		return Line;
	}

	/** An HTTP warning about a file with a long URL-encoded Chinese name, sent to an address at its end. */
	std::string EncodedNameLine()
	{
		std::string Line = "LogHttp: Warning: GET https://cdn.example.com/f/";
		const std::string Name = "%E4%B8%AD%E6%96%87";
		for (size_t Written = 0; Written < EncodedNameBytes; Written += Name.size())
		{
			Line += Name;
		}
		return Line + ".zip failed for some.user@example.org";
	}

	/** A kept line of about Length bytes in Chinese, each character three bytes of UTF-8: characters beyond ASCII throughout. */
	std::string ChineseLine(size_t Length)
	{
		std::string Line = "LogVelumo: Warning: ";
		const std::string Sentence = "\u4E0B\u8F7D\u5931\u8D25\uFF0C\u8BF7\u68C0\u67E5\u7F51\u7EDC\u540E\u91CD\u8BD5\u3002";
		while (Line.size() + Sentence.size() <= Length)
		{
			Line += Sentence;
		}
		return Line;
	}

	/** A kept line of about Length bytes: Unit repeated after the plugin's category. */
	std::string RepeatedLine(const std::string& Unit, size_t Length)
	{
		std::string Line = "LogVelumo: Warning: ";
		while (Line.size() + Unit.size() <= Length)
		{
			Line += Unit;
		}
		return Line;
	}

	/** What starts each rule; no line break, so a unit repeated stays one line. */
	const char* const Triggers[] =
	{
		"bearer", "Bearer ", "bearer/", "authorization", "Authorization: ", "Authorization=Bearer+", ":", "=", "?", "&", "[", "{",
		" ", "+", "-", ".", "@", "%41", "%2541", "%3D", "%22", "%E4%B8%AD", "\\u0022", "\\u0026", "\\u00f6", "\"", "'", "\\",
		"\\\\", "/", "/d/", "bat.", "eyJ", "eyJa.eyJb.", "token", "_key", "Secret", "sessionid", "cookie:", "code", "~1", "C:",
		"C:\\Users\\", "/c/Users/", "\\\\HOST\\C$\\Users\\", "Users/", "Some User", "SOMEUS~", "a", "A1", "x@a.fbx",
	};

	/** The unit, among Seeds random ones, whose repetition the redaction reads the most times per character. */
	std::string WorstUnit(int Seeds, double& WorstReads)
	{
		TArray<FVelumoPathReplacement> Replacements;
		Replacements.Emplace(TEXT("C:/Users/Some User"), TEXT("<home>"));
		std::string Worst;
		WorstReads = 0.0;
		for (int Seed = 0; Seed < Seeds; ++Seed)
		{
			std::mt19937 Random(static_cast<unsigned>(Seed));
			std::uniform_int_distribution<size_t> Pick(0, std::size(Triggers) - 1);
			std::string Unit;
			for (int Count = 1 + static_cast<int>(Random() % 5); Count > 0; --Count)
			{
				Unit += Triggers[Pick(Random)];
			}
			std::string Text;
			while (Text.size() < 4096)
			{
				Text += Unit;
			}
			const FString Wide(UTF8_TO_TCHAR(Text.c_str()));
			int64 Reads = 0;
			FVelumoDiagnostics::Redact(Wide, Replacements, Reads);
			const double PerCharacter = static_cast<double>(Reads) / Wide.Len();
			if (PerCharacter > WorstReads)
			{
				WorstReads = PerCharacter;
				Worst = Unit;
			}
		}
		return Worst;
	}

	void WriteLog(const std::filesystem::path& File, const std::vector<std::string>& Lines)
	{
		std::ofstream Out(File, std::ios::binary);
		for (const std::string& Line : Lines)
		{
			Out << Line << '\n';
		}
	}

	/** Lines of LineBytes each (the newline included) until they fill the tail that is read. */
	std::vector<std::string> FullTail(size_t LineBytes, const std::function<std::string(int)>& MakeLine)
	{
		std::vector<std::string> Lines;
		for (size_t Written = 0; Written < TailBytes; Written += LineBytes)
		{
			Lines.push_back(MakeLine(static_cast<int>(Lines.size())));
		}
		return Lines;
	}

	void PrintFrameShare(const char* Name, double Seconds, int Lines)
	{
		std::printf("%s: %.2f ms in all, %.3f ms per redacted line, %.1f%% of a 60 Hz frame\n", Name, Seconds * 1000.0,
			Seconds * 1000.0 / Lines, 100.0 * Seconds / FrameSeconds);
		std::fflush(stdout);
	}

	/** Times ours and grep on one log; false when either did not do its job or a line kept one of Secrets. */
	bool Measure(const char* Name, const std::filesystem::path& Log, int ExpectedLines, const std::vector<const TCHAR*>& Secrets,
		double& Seconds)
	{
		TArray<FVelumoPathReplacement> Replacements;
		Replacements.Emplace(TEXT("C:/Users/Some User"), TEXT("<home>"));
		const FString LogPath(UTF8_TO_TCHAR(Log.string().c_str()));

		TArray<FString> Lines;
		Seconds = VelumoBench::BestSeconds(Repeats, [&]()
		{
			Lines = FVelumoDiagnostics::ReadRecentLogLines(LogPath, MaxLines, Replacements);
		});
		if (Lines.Num() != ExpectedLines)
		{
			std::fprintf(stderr, "redact_bench: %s: %d lines, expected %d\n", Name, Lines.Num(), ExpectedLines);
			return false;
		}
		for (const FString& Line : Lines)
		{
			const bool bKeptSecret = std::any_of(Secrets.begin(), Secrets.end(), [&Line](const TCHAR* Secret) { return Line.Contains(Secret); });
			if (Line.Len() > 500 || bKeptSecret)
			{
				std::fprintf(stderr, "redact_bench: %s: a line kept a secret: %s\n", Name, TCHAR_TO_UTF8(*Line));
				return false;
			}
		}
		bool bToolOk = true;
		const double ToolSeconds = VelumoBench::BestSeconds(Repeats, [&]()
		{
			bToolOk = VelumoBench::RunTool({ "grep", "-E", "Velumo|LogHttp.*(Warning|Error)|: Error:|Fatal", Log.string() }) && bToolOk;
		});
		if (!bToolOk)
		{
			std::fprintf(stderr, "redact_bench: grep failed\n");
			return false;
		}
		VelumoBench::PrintRatio(Name, Seconds, "grep -E", ToolSeconds);
		PrintFrameShare(Name, Seconds, ExpectedLines);
		return true;
	}

	/** Redact on one text of the encoded shape, as a caller with a whole text in hand meets it. */
	bool MeasureRedact()
	{
		const char* const Name = "redact one 100 KB text of URL-encoded letters";
		const FString Text(UTF8_TO_TCHAR(EncodedRunLine(RedactedTextChars).c_str()));
		const TArray<FVelumoPathReplacement> NoPaths;
		FString Redacted;
		const double Seconds = VelumoBench::BestSeconds(Repeats, [&]()
		{
			Redacted = FVelumoDiagnostics::Redact(Text, NoPaths);
		});
		if (Redacted != Text)
		{
			std::fprintf(stderr, "redact_bench: %s: the text changed\n", Name);
			return false;
		}
		PrintFrameShare(Name, Seconds, 1);
		return true;
	}
}

int main()
{
	const VelumoBench::FScratchDir Scratch("redact");
	const std::vector<const TCHAR*> LineSecrets = { TEXT("Some User"), TEXT("kP4rT"), TEXT("lindqvist"), TEXT("HT3KW8BZ"), TEXT("SOMEUS") };

	const std::filesystem::path OneLine = Scratch.Path / "one-line.log";
	WriteLog(OneLine, { KeptLine(TailBytes - 1, 0) });
	const std::filesystem::path SecretsTail = Scratch.Path / "secrets-tail.log";
	WriteLog(SecretsTail, FullTail(ShortLineBytes, [](int Number) { return KeptLine(ShortLineBytes - 1, Number); }));
	const std::filesystem::path EncodedTail = Scratch.Path / "encoded-tail.log";
	WriteLog(EncodedTail, FullTail(ShortLineBytes, [](int) { return EncodedRunLine(ShortLineBytes - 1); }));
	const std::filesystem::path EncodedNames = Scratch.Path / "encoded-names.log";
	WriteLog(EncodedNames, std::vector<std::string>(MaxLines, EncodedNameLine()));

	const std::filesystem::path BearerTail = Scratch.Path / "bearer-tail.log";
	WriteLog(BearerTail, FullTail(ShortLineBytes, [](int) { return RepeatedLine("bearer/", ShortLineBytes - 1); }));
	constexpr int Seeds = 3000;
	double WorstReads = 0.0;
	const std::string Worst = WorstUnit(Seeds, WorstReads);
	std::printf("worst shape of %d seeds: \"%s\" repeated, %.1f reads per character\n", Seeds, Worst.c_str(), WorstReads);
	const std::filesystem::path WorstTail = Scratch.Path / "worst-tail.log";
	WriteLog(WorstTail, FullTail(ShortLineBytes, [&Worst](int) { return RepeatedLine(Worst, ShortLineBytes - 1); }));

	const std::filesystem::path ChineseTail = Scratch.Path / "chinese-tail.log";
	WriteLog(ChineseTail, FullTail(ShortLineBytes, [](int) { return ChineseLine(ShortLineBytes - 1); }));

	double OneLineSeconds = 0.0;
	double SecretsSeconds = 0.0;
	double EncodedSeconds = 0.0;
	double NamesSeconds = 0.0;
	const bool bOneLine = Measure("redact one kept line of 2 MiB", OneLine, 1, LineSecrets, OneLineSeconds);
	const bool bSecrets = Measure("redact a 2 MiB tail of 10 KiB lines of secrets", SecretsTail, MaxLines, LineSecrets, SecretsSeconds);
	const bool bEncoded = Measure("redact a 2 MiB tail of 10 KiB lines \"@ %41%41...\"", EncodedTail, MaxLines, {}, EncodedSeconds);
	const bool bNames = Measure("redact 200 lines of 3.6 KB URL-encoded names and an address", EncodedNames, MaxLines,
		{ TEXT("some.user") }, NamesSeconds);
	double ChineseSeconds = 0.0;
	const bool bChinese = Measure("redact a 2 MiB tail of 10 KiB lines in Chinese", ChineseTail, MaxLines, {}, ChineseSeconds);
	double BearerSeconds = 0.0;
	const bool bBearer = Measure("redact a 2 MiB tail of 10 KiB lines \"bearer/bearer/...\"", BearerTail, MaxLines, {}, BearerSeconds);
	double WorstSeconds = 0.0;
	const bool bWorst = Measure("redact a 2 MiB tail of 10 KiB lines of the worst shape", WorstTail, MaxLines, {}, WorstSeconds);
	const bool bRedact = MeasureRedact();
	const double Slowest = std::max({ OneLineSeconds, SecretsSeconds, EncodedSeconds, NamesSeconds, ChineseSeconds, BearerSeconds,
		WorstSeconds });
	std::printf("slowest whole 2 MiB tail: %.2f ms, %.1f%% of a 60 Hz frame\n", Slowest * 1000.0, 100.0 * Slowest / FrameSeconds);
	return bOneLine && bSecrets && bEncoded && bNames && bChinese && bBearer && bWorst && bRedact ? 0 : 1;
}
