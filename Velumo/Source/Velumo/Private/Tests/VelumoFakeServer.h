#pragma once

#include "CoreMinimal.h"

#if WITH_DEV_AUTOMATION_TESTS

class FAutomationTestBase;

/**
 * Lets a test go on over later editor frames: steps and waits join the running test's queue of latent
 * commands and run one at a time, in the order queued. Game thread.
 */
class FVelumoTestSteps
{
public:
	/** Step runs exactly once, in the frame in which it becomes the current command. */
	static void AddStep(TFunction<void()> Step);

	/**
	 * Polls Predicate once a frame until it holds. TimeoutSeconds count from the first poll, so a wait
	 * behind slow steps still gets its whole time; on time-out Test gets the one error
	 * "timed out waiting for <Label>" and the commands queued after the wait still run.
	 */
	static void AddWaitUntil(FAutomationTestBase* Test, const FString& Label, TFunction<bool()> Predicate, double TimeoutSeconds);

	/** One poll of a wait; Deadline is 0 until the first poll. True when the wait is over. */
	static bool PollWaitUntil(FAutomationTestBase* Test, const FString& Label, const TFunction<bool()>& Predicate,
		double TimeoutSeconds, const TSharedRef<double>& Deadline);
};

/** A fixture archive shipped in the plugin's Tests/Fixtures/Archives folder. */
FString GetFixtureArchivePath(const FString& Name);

#endif
