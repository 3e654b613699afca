#include "Tests/VelumoFakeServer.h"

#include "HAL/PlatformTime.h"
#include "Misc/AutomationTest.h"

#if WITH_DEV_AUTOMATION_TESTS

namespace
{
	/**
	 * Stands in for the test that a wait reports to, so that a time-out can be observed without failing
	 * the running test. It lists no test of its own.
	 */
	class FVelumoWaitProbe : public FAutomationTestBase
	{
	public:
		explicit FVelumoWaitProbe(const FString& InName)
			: FAutomationTestBase(InName, false)
		{
		}

		virtual uint32 GetTestFlags() const override
		{
			return EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter;
		}

		virtual uint32 GetRequiredDeviceNum() const override
		{
			return 1;
		}

		virtual void AddError(const FString& InError, int32 = 0) override
		{
			Errors.Add(InError);
		}

		TArray<FString> Errors;

	protected:
		virtual void GetTests(TArray<FString>&, TArray<FString>&) const override
		{
		}

		virtual bool RunTest(const FString&) override
		{
			return true;
		}

		virtual FString GetBeautifiedTestName() const override
		{
			return TEXT("Velumo.Probe");
		}
	};
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoStepOrderTest, "Velumo.Steps.Order",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoStepOrderTest::RunTest(const FString&)
{
	// A wait that reported an error here would fail this test, so the two waits below also show that
	// a wait that ends in time adds none.
	const TSharedRef<TArray<FString>> Ran = MakeShared<TArray<FString>>();
	const TSharedRef<int32> Polls = MakeShared<int32>(0);
	FVelumoTestSteps::AddStep([Ran]() { Ran->Add(TEXT("step 1")); });
	FVelumoTestSteps::AddWaitUntil(this, TEXT("a condition that holds at once"), [Ran]()
	{
		Ran->Add(TEXT("wait 1"));
		return true;
	}, 20.0);
	FVelumoTestSteps::AddWaitUntil(this, TEXT("the third poll"), [Ran, Polls]()
	{
		Ran->Add(TEXT("wait 2"));
		return ++*Polls == 3;
	}, 20.0);
	FVelumoTestSteps::AddStep([Ran]() { Ran->Add(TEXT("step 2")); });
	FVelumoTestSteps::AddStep([this, Ran]()
	{
		TestEqual(TEXT("commands run after the body, once each, in queue order"), FString::Join(*Ran, TEXT(",")),
			FString(TEXT("body,step 1,wait 1,wait 2,wait 2,wait 2,step 2")));
	});
	Ran->Add(TEXT("body"));
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoWaitDeadlineTest, "Velumo.Steps.WaitDeadline",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoWaitDeadlineTest::RunTest(const FString&)
{
	FVelumoWaitProbe Probe(TEXT("FVelumoWaitDeadlineProbe"));
	const FString Label = TEXT("the thing");

	// Deadline 0 is a first poll; a deadline an hour ago has passed, also with the clock's coarsest steps.
	struct FCase { const TCHAR* What; bool bHolds; bool bFirstPoll; bool bOver; int32 Errors; };
	const FCase Cases[] =
	{
		{ TEXT("first poll, holds"), true, true, true, 0 },
		{ TEXT("first poll, does not hold"), false, true, false, 0 },
		{ TEXT("deadline passed, holds"), true, false, true, 0 },
		{ TEXT("deadline passed, does not hold"), false, false, true, 1 },
	};
	for (const FCase& Case : Cases)
	{
		Probe.Errors.Empty();
		int32 Asked = 0;
		const bool bHolds = Case.bHolds;
		const double Before = FPlatformTime::Seconds();
		const TSharedRef<double> Deadline = MakeShared<double>(Case.bFirstPoll ? 0.0 : Before - 3600.0);
		const bool bOver = FVelumoTestSteps::PollWaitUntil(&Probe, Label, [&Asked, bHolds]()
		{
			++Asked;
			return bHolds;
		}, 30.0, Deadline);

		TestEqual(FString::Printf(TEXT("%s: over"), Case.What), bOver, Case.bOver);
		TestEqual(FString::Printf(TEXT("%s: predicate asked"), Case.What), Asked, 1);
		TestEqual(FString::Printf(TEXT("%s: errors"), Case.What), Probe.Errors.Num(), Case.Errors);
		if (Case.Errors == 1 && Probe.Errors.Num() == 1)
		{
			TestEqual(FString::Printf(TEXT("%s: error text"), Case.What), Probe.Errors[0], FString(TEXT("timed out waiting for the thing")));
		}
		if (Case.bFirstPoll)
		{
			TestTrue(FString::Printf(TEXT("%s: the time-out counts from the first poll"), Case.What),
				*Deadline >= Before + 30.0 && *Deadline <= FPlatformTime::Seconds() + 30.0);
		}
	}

	Probe.Errors.Empty();
	const TSharedRef<double> Deadline = MakeShared<double>(0.0);
	FVelumoTestSteps::PollWaitUntil(&Probe, Label, []() { return false; }, 30.0, Deadline);
	const double FirstDeadline = *Deadline;
	const bool bOver = FVelumoTestSteps::PollWaitUntil(&Probe, Label, []() { return false; }, 30.0, Deadline);
	TestFalse(TEXT("second poll before the deadline: the wait goes on"), bOver);
	TestEqual(TEXT("second poll keeps the deadline of the first"), *Deadline, FirstDeadline);
	TestEqual(TEXT("second poll before the deadline: errors"), Probe.Errors.Num(), 0);
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoWaitTimeOutTest, "Velumo.Steps.WaitTimeOut",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoWaitTimeOutTest::RunTest(const FString&)
{
	// No time-out at all: the wait gives up at the first poll that reads the clock past its start.
	const TSharedRef<FVelumoWaitProbe> Probe = MakeShared<FVelumoWaitProbe>(TEXT("FVelumoWaitTimeOutProbe"));
	const TSharedRef<bool> bLaterStepRan = MakeShared<bool>(false);
	FVelumoTestSteps::AddWaitUntil(&Probe.Get(), TEXT("a condition that never holds"), []() { return false; }, 0.0);
	FVelumoTestSteps::AddStep([bLaterStepRan]() { *bLaterStepRan = true; });
	FVelumoTestSteps::AddStep([this, Probe, bLaterStepRan]()
	{
		TestTrue(TEXT("the step after the timed-out wait ran"), *bLaterStepRan);
		if (TestEqual(TEXT("time-out errors"), Probe->Errors.Num(), 1))
		{
			TestEqual(TEXT("time-out error"), Probe->Errors[0], FString(TEXT("timed out waiting for a condition that never holds")));
		}
	});
	return true;
}

#endif
