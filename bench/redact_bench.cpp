// The recent log lines of a problem report, read, filtered and redacted by FVelumoDiagnostics::ReadRecentLogLines
// on the game thread, timed on the two worst tails the reader can meet and against `grep -E` keeping the same lines
// of the same file:
// - one kept line that fills the whole 2 MiB tail: a run of letters, digits and dots without an "@" (what an e-mail
//   rule with a repeated class at its start stalls on), a home folder, a ticket, a token and an address at the cut;
// - a full 2 MiB tail of kept lines of 10 KiB each, every one carrying the same kinds of secrets.
// Each prints the time per redacted line against one frame of a 60 Hz editor (16.7 ms).

#include "BenchSupport.h"

#include "Diagnostics/VelumoDiagnostics.h"

#include "Containers/StringConv.h"

namespace
{
	constexpr size_t TailBytes = size_t(2) << 20;
	constexpr size_t ShortLineBytes = size_t(10) << 10;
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

	void WriteLog(const std::filesystem::path& File, const std::vector<std::string>& Lines)
	{
		std::ofstream Out(File, std::ios::binary);
		for (const std::string& Line : Lines)
		{
			Out << Line << '\n';
		}
	}

	/** Times ours and grep on one log; false when either did not do its job. */
	bool Measure(const char* Name, const std::filesystem::path& Log, int ExpectedLines)
	{
		TArray<FVelumoPathReplacement> Replacements;
		Replacements.Emplace(TEXT("C:/Users/Some User"), TEXT("<home>"));
		const FString LogPath(UTF8_TO_TCHAR(Log.string().c_str()));

		TArray<FString> Lines;
		const double OurSeconds = VelumoBench::BestSeconds(Repeats, [&]()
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
			if (Line.Len() > 500 || Line.Contains(TEXT("Some User")) || Line.Contains(TEXT("kP4rT")) || Line.Contains(TEXT("lindqvist"))
				|| Line.Contains(TEXT("HT3KW8BZ")) || Line.Contains(TEXT("SOMEUS")))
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
		VelumoBench::PrintRatio(Name, OurSeconds, "grep -E", ToolSeconds);
		const double PerLine = OurSeconds / ExpectedLines;
		std::printf("%s: %.3f ms per redacted line, %.1f%% of a 60 Hz frame\n", Name, PerLine * 1000.0,
			100.0 * PerLine / FrameSeconds);
		std::fflush(stdout);
		return true;
	}
}

int main()
{
	const VelumoBench::FScratchDir Scratch("redact");

	const std::filesystem::path OneLine = Scratch.Path / "one-line.log";
	WriteLog(OneLine, { KeptLine(TailBytes - 1, 0) });

	const std::filesystem::path FullTail = Scratch.Path / "full-tail.log";
	std::vector<std::string> Lines;
	for (size_t Written = 0; Written < TailBytes; Written += ShortLineBytes)
	{
		Lines.push_back(KeptLine(ShortLineBytes - 1, static_cast<int>(Lines.size())));
	}
	WriteLog(FullTail, Lines);

	const bool bOneLine = Measure("redact one kept line of 2 MiB", OneLine, 1);
	const bool bFullTail = Measure("redact a 2 MiB tail of 10 KiB lines", FullTail, MaxLines);
	return bOneLine && bFullTail ? 0 : 1;
}
