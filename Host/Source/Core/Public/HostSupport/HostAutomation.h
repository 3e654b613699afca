#pragma once

// Host only: the automation runner that the host editor drives once a frame. Never used by the plugin.

#include "CoreMinimal.h"
#include "Misc/AutomationTest.h"
#include "Templates/Function.h"

namespace UE::Host
{
	/** One finished test as the runner reports it. */
	struct FAutomationTestResult
	{
		FString DisplayName;
		bool bPassed = false;
		double Seconds = 0.0;
		FAutomationTestExecutionInfo Info;
	};

	/**
	 * Runs the registered tests whose pretty names begin with a filter, sorted by name, one after another, each
	 * to the end of its latent commands. Game thread only. A test that overruns the time limit fails with an
	 * error and the run goes on.
	 */
	class FAutomationRunner
	{
	public:
		static constexpr double DefaultTestTimeLimitSeconds = 180.0;

		/** Prefix matching ignores case; an empty prefix selects every test. */
		explicit FAutomationRunner(const FString& InPrefix, double InTestTimeLimitSeconds = DefaultTestTimeLimitSeconds);

		/** Where the runner writes its report lines (one call a line, no line break); standard output by default. */
		void SetOutput(TFunction<void(const FString&)> InOutput) { Output = MoveTemp(InOutput); }
		/** Whether the runner writes the totals line itself once every test has ended (it does by default). */
		void SetPrintTotals(bool bInPrintTotals) { bPrintTotals = bInPrintTotals; }

		/** Starts the next test or advances the running one. Call once a frame; true once every test has ended. */
		bool Tick();

		bool IsDone() const { return bDone; }
		bool IsTestRunning() const { return bTestRunning; }
		int32 GetNumPassed() const { return NumPassed; }
		int32 GetNumFailed() const { return NumFailed; }
		int32 GetNumSelected() const { return Selected.Num(); }
		const TArray<FAutomationTestResult>& GetResults() const { return Results; }

		/** The "N passed, N failed" line. */
		FString GetTotalsLine() const;

		/** Pretty names of every registered test, sorted. */
		static TArray<FString> ListTestNames();

	private:
		void StartNext();
		void FinishCurrent(bool bTimedOut);
		void Print(const FString& Line) const;

		TArray<FAutomationTestInfo> Selected;
		TArray<FAutomationTestResult> Results;
		TFunction<void(const FString&)> Output;
		double TestTimeLimitSeconds;
		double CurrentStartTime = 0.0;
		int32 NextIndex = 0;
		int32 NumPassed = 0;
		int32 NumFailed = 0;
		bool bTestRunning = false;
		bool bDone = false;
		bool bPrintTotals = true;
	};
}
