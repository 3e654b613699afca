/*
 * Runs the registered automation tests whose display names start with a prefix, one at a time,
 * printing progress and results line by line to standard output. The constructor picks and orders
 * the tests once. The caller then calls Tick repeatedly until it returns true: each Tick either
 * starts the next test, pumps the framework's latent commands for the running one, or finishes it
 * when its commands are done, it disappeared, or its time limit has passed. Pass and fail counts
 * accumulate, and each finished test leaves an entry in Results.
 */
#include "HostSupport/HostAutomation.h"

#include "HAL/PlatformTime.h"
#include "Containers/StringConv.h"

#include <algorithm>
#include <cstdio>

namespace UE::Host
{
	namespace
	{
		// Each line is flushed on its own, so output already written is not held in the stdio
		// buffer.
		void PrintToStandardOutput(const FString& Line)
		{
			const FTCHARToUTF8 Utf8(*Line);
			std::fwrite(Utf8.Get(), 1, static_cast<size_t>(Utf8.Length()), stdout);
			std::fputc('\n', stdout);
			std::fflush(stdout);
		}

		bool StartsWithIgnoringCase(const FString& Text, const FString& Prefix)
		{
			// An empty prefix selects every test.
			return Prefix.IsEmpty() || Text.StartsWith(Prefix, ESearchCase::IgnoreCase);
		}

		bool NameLess(const FString& A, const FString& B)
		{
			// Ordinal, case-sensitive order, so in ASCII "Zeta" sorts before "alpha".
			return A.Compare(B, ESearchCase::CaseSensitive) < 0;
		}
	}

	FAutomationRunner::FAutomationRunner(const FString& InPrefix, double InTestTimeLimitSeconds)
		: Output(&PrintToStandardOutput)
		, TestTimeLimitSeconds(InTestTimeLimitSeconds)
	{
		TArray<FAutomationTestInfo> All;
		FAutomationTestFramework::Get().GetValidTestNames(All);
		for (const FAutomationTestInfo& Info : All)
		{
			if (StartsWithIgnoringCase(Info.GetDisplayName(), InPrefix))
			{
				Selected.Add(Info);
			}
		}
		// The sort is stable, so tests with identical display names keep the order the framework
		// listed them in.
		std::stable_sort(Selected.GetData(), Selected.GetData() + Selected.Num(),
			[](const FAutomationTestInfo& A, const FAutomationTestInfo& B) { return NameLess(A.GetDisplayName(), B.GetDisplayName()); });
	}

	TArray<FString> FAutomationRunner::ListTestNames()
	{
		// Lists every valid test and ignores any prefix.
		TArray<FAutomationTestInfo> All;
		FAutomationTestFramework::Get().GetValidTestNames(All);
		TArray<FString> Names;
		for (const FAutomationTestInfo& Info : All)
		{
			Names.Add(Info.GetDisplayName());
		}
		std::stable_sort(Names.GetData(), Names.GetData() + Names.Num(), &NameLess);
		return Names;
	}

	FString FAutomationRunner::GetTotalsLine() const
	{
		return FString::Printf(TEXT("%d passed, %d failed"), NumPassed, NumFailed);
	}

	void FAutomationRunner::Print(const FString& Line) const
	{
		// With no output function set, printing is silently skipped.
		if (Output)
		{
			Output(Line);
		}
	}

	bool FAutomationRunner::Tick()
	{
		if (bDone)
		{
			return true;
		}
		if (!bTestRunning)
		{
			// Once the last selected test has finished, the totals are printed at most once,
			// because bDone short-circuits every later call.
			if (NextIndex >= Selected.Num())
			{
				if (bPrintTotals)
				{
					Print(GetTotalsLine());
				}
				bDone = true;
				return true;
			}
			// Starting a test runs its body synchronously inside this Tick; its latent commands
			// are first pumped on the next Tick.
			StartNext();
			return false;
		}

		FAutomationTestFramework& Framework = FAutomationTestFramework::Get();
		// A null current test means the test was unregistered mid-run; it is finished here as
		// well, and FinishCurrent reports it as a failure.
		if (Framework.GetCurrentTest() == nullptr || Framework.ExecuteLatentCommands())
		{
			FinishCurrent(false);
			return false;
		}
		// The limit is measured from StartNext, so it includes the synchronous body as well as the
		// latent commands. The timeout is checked only after the pump reports unfinished work.
		if (FPlatformTime::Seconds() - CurrentStartTime > TestTimeLimitSeconds)
		{
			FinishCurrent(true);
		}
		return false;
	}

	void FAutomationRunner::StartNext()
	{
		// The index is advanced here, so FinishCurrent must find the running test at NextIndex -
		// 1.
		const FAutomationTestInfo& Info = Selected[NextIndex++];
		Print(FString::Printf(TEXT("[ RUN  ] %s"), *Info.GetDisplayName()));
		CurrentStartTime = FPlatformTime::Seconds();
		bTestRunning = true;
		FAutomationTestFramework::Get().StartTestByName(Info.GetTestName(), 0, Info.GetFullTestPath());
	}

	void FAutomationRunner::FinishCurrent(bool bTimedOut)
	{
		FAutomationTestFramework& Framework = FAutomationTestFramework::Get();
		const FAutomationTestInfo& Info = Selected[NextIndex - 1];
		FAutomationTestResult Result;
		Result.DisplayName = Info.GetDisplayName();

		FAutomationTestBase* Test = Framework.GetCurrentTest();
		if (Test == nullptr)
		{
			// The test went away under us (its module was unloaded): nothing it reported survives.
			Result.Info.AddEvent(FAutomationEvent(EAutomationEventType::Error,
				TEXT("The test was unregistered while it was running.")));
			Result.bPassed = false;
		}
		else
		{
			// The error is added before StopTest reads the execution info, so a timed-out test is
			// counted as failed.
			if (bTimedOut)
			{
				Test->AddError(FString::Printf(
					TEXT("Test exceeded the time limit of %.0f seconds; its remaining latent commands were dropped."),
					TestTimeLimitSeconds));
			}
			Result.bPassed = Framework.StopTest(Result.Info);
		}
		// This is the runner's own wall time for the test, which is separate from the Duration
		// that StopTest stores in the info.
		Result.Seconds = FPlatformTime::Seconds() - CurrentStartTime;
		bTestRunning = false;

		if (Result.bPassed)
		{
			++NumPassed;
		}
		else
		{
			++NumFailed;
		}
		Print(FString::Printf(TEXT("[ %s ] %s (%.2f s)"), Result.bPassed ? TEXT("PASS") : TEXT("FAIL"),
			*Result.DisplayName, Result.Seconds));
		// Only warnings and errors are echoed; info entries stay in Results but are not printed.
		for (const FAutomationExecutionEntry& Entry : Result.Info.GetEntries())
		{
			if (Entry.Event.Type == EAutomationEventType::Info)
			{
				continue;
			}
			Print(FString::Printf(TEXT("    %s: %s"), LexToString(Entry.Event.Type), *Entry.ToString()));
		}
		// A failure with no recorded error can only come from the test body returning false, since
		// StopTest fails a test for either reason.
		if (!Result.bPassed && Result.Info.GetErrorTotal() == 0)
		{
			Print(TEXT("    Error: the test body answered false"));
		}
		Results.Add(MoveTemp(Result));
	}
}
