// The automation framework as the plugin's suite relies on it: what a declared test answers, how checks report,
// and how the runner advances latent commands frame by frame.

#include "Misc/AutomationTest.h"

#include "Containers/StringConv.h"
#include "HostSupport/HostAutomation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{
	/** What the sample tests below did, frame by frame; the test driver advances Frame around each runner tick. */
	struct FTrace
	{
		int32 Frame = 0;
		std::vector<std::string> Events;

		void Record(const std::string& Event)
		{
			Events.push_back(std::to_string(Frame) + ":" + Event);
		}
	};

	FTrace GTrace;

	/** Ticks the runner until it is done, one frame per tick, with a generous bound so a fault cannot hang. */
	void RunToEnd(UE::Host::FAutomationRunner& Runner, TArray<FString>* OutLines = nullptr)
	{
		if (OutLines != nullptr)
		{
			Runner.SetOutput([OutLines](const FString& Line) { OutLines->Add(Line); });
		}
		else
		{
			Runner.SetOutput([](const FString&) {});
		}
		GTrace = FTrace();
		for (int32 Guard = 0; Guard < 20000 && !Runner.Tick(); ++Guard)
		{
			++GTrace.Frame;
			std::this_thread::sleep_for(std::chrono::microseconds(500));
		}
		ASSERT_TRUE(Runner.IsDone());
	}

	std::string ToStd(const FString& Text)
	{
		return std::string(TCHAR_TO_UTF8(*Text));
	}

	std::vector<std::string> ErrorsOf(const FAutomationTestExecutionInfo& Info)
	{
		std::vector<std::string> Errors;
		for (const FAutomationExecutionEntry& Entry : Info.GetEntries())
		{
			if (Entry.Event.Type == EAutomationEventType::Error)
			{
				Errors.push_back(ToStd(Entry.Event.Message));
			}
		}
		return Errors;
	}

	const UE::Host::FAutomationTestResult* FindResult(const UE::Host::FAutomationRunner& Runner, const TCHAR* Name)
	{
		for (const UE::Host::FAutomationTestResult& Result : Runner.GetResults())
		{
			if (Result.DisplayName == Name)
			{
				return &Result;
			}
		}
		return nullptr;
	}

	/** A test object built by hand, for the checks: never run by the framework. */
	class FCheckProbe : public FAutomationTestBase
	{
	public:
		explicit FCheckProbe(const FString& InName)
			: FAutomationTestBase(InName, false)
		{
		}

		virtual uint32 GetTestFlags() const override { return EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter; }
		virtual uint32 GetRequiredDeviceNum() const override { return 1; }
		virtual void GetTests(TArray<FString>& OutBeautifiedNames, TArray<FString>& OutTestCommands) const override
		{
			OutBeautifiedNames.Add(TEXT("HostProbe.Checks"));
			OutTestCommands.Add(FString());
		}
		virtual bool RunTest(const FString&) override { return true; }
		virtual FString GetBeautifiedTestName() const override { return TEXT("HostProbe.Checks"); }
	};

	struct FPayload
	{
		int32 Value = 0;

		bool operator==(const FPayload& Other) const { return Value == Other.Value; }
	};
}

// ---------------------------------------------------------------------------------------------------------
// Sample tests, registered when the test program loads, as a module's tests are.

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FHostSampleDeclaredTest, "HostTest.Declared.Sample", EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)
bool FHostSampleDeclaredTest::RunTest(const FString& Parameters)
{
	return Parameters.IsEmpty();
}

// Queue: step A, a wait that holds on its third poll, step B, step C that queues step D behind everything.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FHostQueueOrderTest, "HostTest.Queue.Order", EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)
bool FHostQueueOrderTest::RunTest(const FString&)
{
	GTrace.Record("body");
	FAutomationTestFramework& Framework = FAutomationTestFramework::Get();
	Framework.EnqueueLatentCommand(MakeShared<FFunctionLatentCommand>([]() { GTrace.Record("A"); return true; }));
	TSharedRef<int32> Polls = MakeShared<int32>(0);
	Framework.EnqueueLatentCommand(MakeShared<FFunctionLatentCommand>([Polls]()
	{
		++*Polls;
		GTrace.Record("wait" + std::to_string(*Polls));
		return *Polls == 3;
	}));
	Framework.EnqueueLatentCommand(MakeShared<FFunctionLatentCommand>([]() { GTrace.Record("B"); return true; }));
	Framework.EnqueueLatentCommand(MakeShared<FFunctionLatentCommand>([]()
	{
		GTrace.Record("C");
		FAutomationTestFramework::Get().EnqueueLatentCommand(MakeShared<FFunctionLatentCommand>([]() { GTrace.Record("D"); return true; }));
		return true;
	}));
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FHostQueueLaterErrorTest, "HostTest.Queue.ErrorInStep", EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)
bool FHostQueueLaterErrorTest::RunTest(const FString&)
{
	AddCommand(new FFunctionLatentCommand([this]() { AddError(TEXT("step failed")); return true; }));
	AddCommand(new FFunctionLatentCommand([]() { GTrace.Record("after error"); return true; }));
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FHostBodyFalseTest, "HostTest.Queue.BodyFalse", EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)
bool FHostBodyFalseTest::RunTest(const FString&)
{
	return false;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FHostWarningOnlyTest, "HostTest.Queue.WarningOnly", EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)
bool FHostWarningOnlyTest::RunTest(const FString&)
{
	AddWarning(TEXT("just a warning"));
	AddInfo(TEXT("some info"));
	return true;
}

namespace
{
	TWeakPtr<FPayload> GOverrunFixture;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FHostOverrunStuckTest, "HostTest.Overrun.Stuck", EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)
bool FHostOverrunStuckTest::RunTest(const FString&)
{
	TSharedRef<FPayload> Fixture = MakeShared<FPayload>();
	GOverrunFixture = Fixture;
	AddCommand(new FFunctionLatentCommand([Fixture]() { return false; }));
	AddCommand(new FFunctionLatentCommand([]() { GTrace.Record("never"); return true; }));
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FHostOverrunNextTest, "HostTest.Overrun.Zafter", EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)
bool FHostOverrunNextTest::RunTest(const FString&)
{
	GTrace.Record("next test ran");
	return true;
}

// ---------------------------------------------------------------------------------------------------------

TEST(AutomationDeclaration, SimpleTestAnswersWhatTheSuiteExpects)
{
	FAutomationTestFramework& Framework = FAutomationTestFramework::Get();
	FAutomationTestBase* Test = Framework.FindTest(TEXT("FHostSampleDeclaredTest"));
	ASSERT_NE(Test, nullptr) << "registered under its class name";
	EXPECT_EQ(Framework.FindTest(TEXT("HostTest.Declared.Sample")), nullptr) << "not under its pretty name";

	EXPECT_EQ(Test->GetTestFlags(), 0x2000001u);
	EXPECT_EQ(Test->GetRequiredDeviceNum(), 1u);
	EXPECT_FALSE(static_cast<FHostSampleDeclaredTest*>(Test)->IsStressTest());
	EXPECT_FALSE(Test->IsComplexTask());
	EXPECT_TRUE(Test->GetTestSourceFileName().EndsWith(TEXT("AutomationTest.cpp")));
	EXPECT_GT(Test->GetTestSourceFileLine(), 0);
	EXPECT_TRUE(Test->GetBeautifiedTestName().Equals(TEXT("HostTest.Declared.Sample"), ESearchCase::CaseSensitive));

	TArray<FString> Names;
	TArray<FString> Commands;
	Test->GetTests(Names, Commands);
	ASSERT_EQ(Names.Num(), 1);
	ASSERT_EQ(Commands.Num(), 1);
	EXPECT_TRUE(Names[0].Equals(TEXT("HostTest.Declared.Sample"), ESearchCase::CaseSensitive));
	EXPECT_TRUE(Commands[0].IsEmpty());
}

TEST(AutomationDeclaration, RegistrationLastsForTheObjectsLife)
{
	FAutomationTestFramework& Framework = FAutomationTestFramework::Get();
	{
		FCheckProbe Probe(TEXT("FHostLocalProbe"));
		EXPECT_EQ(Framework.FindTest(TEXT("FHostLocalProbe")), &Probe);
		EXPECT_FALSE(Framework.RegisterAutomationTest(TEXT("FHostLocalProbe"), &Probe)) << "a name registers once";
	}
	EXPECT_FALSE(Framework.ContainsTest(TEXT("FHostLocalProbe"))) << "the destructor unregisters";
	EXPECT_FALSE(Framework.UnregisterAutomationTest(TEXT("FHostLocalProbe")));
}

TEST(AutomationDeclaration, FullNameAddsTheContext)
{
	FCheckProbe Probe(TEXT("FHostContextProbe"));
	EXPECT_TRUE(Probe.GetTestFullName().Equals(TEXT("HostProbe.Checks"), ESearchCase::CaseSensitive));
	Probe.SetTestContext(TEXT("Case1"));
	EXPECT_TRUE(Probe.GetTestFullName().Equals(TEXT("HostProbe.Checks.Case1"), ESearchCase::CaseSensitive));
	Probe.SetTestContext(FString());
	EXPECT_TRUE(Probe.GetTestFullName().Equals(TEXT("HostProbe.Checks"), ESearchCase::CaseSensitive));
}

TEST(AutomationChecks, EachFailingCheckAddsExactlyOneError)
{
	struct FCase
	{
		const char* Name;
		bool (*Check)(FAutomationTestBase&);
		bool bExpected;
		const char* Error;
	};
	static const FPayload One{1};
	static const FPayload Two{2};
	static int32 Target = 0;
	const FCase Cases[] = {
		{"true holds", [](FAutomationTestBase& T) { return T.TestTrue(TEXT("flag"), true); }, true, nullptr},
		{"true fails", [](FAutomationTestBase& T) { return T.TestTrue(TEXT("flag"), false); }, false, "flag"},
		{"false fails", [](FAutomationTestBase& T) { return T.TestFalse(TEXT("flag"), true); }, false, "flag"},
		{"int32 equal", [](FAutomationTestBase& T) { return T.TestEqual(TEXT("count"), int32(3), int32(3)); }, true, nullptr},
		{"int32 differ", [](FAutomationTestBase& T) { return T.TestEqual(TEXT("count"), int32(3), int32(4)); }, false, "count"},
		{"int64 differ", [](FAutomationTestBase& T) { return T.TestEqual(TEXT("size"), int64(1) << 40, int64(1)); }, false, "size"},
		{"double within tolerance", [](FAutomationTestBase& T) { return T.TestEqual(TEXT("ratio"), 1.0, 1.05, 0.1); }, true, nullptr},
		{"double outside tolerance", [](FAutomationTestBase& T) { return T.TestEqual(TEXT("ratio"), 1.0, 1.5, 0.1); }, false, "ratio"},
		{"other values equal", [](FAutomationTestBase& T) { return T.TestEqual(TEXT("payload"), One, One); }, true, nullptr},
		{"other values differ", [](FAutomationTestBase& T) { return T.TestEqual(TEXT("payload"), One, Two); }, false, "payload: The two values are not equal."},
		{"not equal holds", [](FAutomationTestBase& T) { return T.TestNotEqual(TEXT("payload"), One, Two); }, true, nullptr},
		{"not equal fails", [](FAutomationTestBase& T) { return T.TestNotEqual(TEXT("payload"), One, One); }, false, "payload: The two values are equal."},
		{"strings differ in case", [](FAutomationTestBase& T) { return T.TestEqual(TEXT("name"), FString(TEXT("Abc")), FString(TEXT("abc"))); }, false, "name"},
		{"insensitive ignores case", [](FAutomationTestBase& T) { return T.TestEqualInsensitive(TEXT("name"), TEXT("Abc"), TEXT("aBC")); }, true, nullptr},
		{"insensitive differs", [](FAutomationTestBase& T) { return T.TestEqualInsensitive(TEXT("name"), TEXT("Abc"), TEXT("Abd")); }, false, "name"},
		{"null holds", [](FAutomationTestBase& T) { return T.TestNull(TEXT("ptr"), nullptr); }, true, nullptr},
		{"null fails", [](FAutomationTestBase& T) { return T.TestNull(TEXT("ptr"), &Target); }, false, "ptr"},
		{"not null fails", [](FAutomationTestBase& T) { return T.TestNotNull(TEXT("ptr"), static_cast<int32*>(nullptr)); }, false, "Expected 'ptr' to be not null."},
		{"not null holds", [](FAutomationTestBase& T) { return T.TestNotNull(TEXT("ptr"), &Target); }, true, nullptr},
		{"valid fails", [](FAutomationTestBase& T) { return T.TestValid(TEXT("shared"), TSharedPtr<int32>()); }, false, "shared"},
		{"add error if false", [](FAutomationTestBase& T) { return T.AddErrorIfFalse(false, TEXT("went wrong")); }, false, "went wrong"},
		{"FString what", [](FAutomationTestBase& T) { return T.TestTrue(FString(TEXT("built what")), false); }, false, "built what"},
	};
	for (const FCase& Case : Cases)
	{
		FCheckProbe Probe(TEXT("FHostCheckProbe"));
		EXPECT_EQ(Case.Check(Probe), Case.bExpected) << Case.Name;
		const std::vector<std::string> Errors = ErrorsOf(Probe.GetExecutionInfo());
		if (Case.bExpected)
		{
			EXPECT_TRUE(Errors.empty()) << Case.Name;
			EXPECT_FALSE(Probe.HasAnyErrors()) << Case.Name;
			continue;
		}
		ASSERT_EQ(Errors.size(), 1u) << Case.Name;
		EXPECT_NE(Errors[0].find(Case.Error), std::string::npos) << Case.Name << ": " << Errors[0];
		EXPECT_TRUE(Probe.HasAnyErrors()) << Case.Name;
	}
}

TEST(AutomationChecks, ReportsKeepTheirOrderAndOnlyErrorsCount)
{
	FCheckProbe Probe(TEXT("FHostReportProbe"));
	Probe.AddInfo(TEXT("first"));
	Probe.AddWarning(TEXT("second"));
	Probe.AddErrorS(TEXT("third"), TEXT("File.cpp"), 12);
	Probe.AddAnalyticsItem(TEXT("item"));
	Probe.AddTelemetryData(TEXT("point"), 2.5);
	const FAutomationTestExecutionInfo& Info = Probe.GetExecutionInfo();
	ASSERT_EQ(Info.GetEntries().Num(), 3);
	EXPECT_EQ(ToStd(Info.GetEntries()[0].Event.Message), "first");
	EXPECT_EQ(Info.GetEntries()[1].Event.Type, EAutomationEventType::Warning);
	EXPECT_EQ(Info.GetEntries()[2].LineNumber, 12);
	EXPECT_EQ(Info.GetWarningTotal(), 1);
	EXPECT_EQ(Info.GetErrorTotal(), 1);
	EXPECT_EQ(Info.AnalyticsItems.Num(), 1);
	ASSERT_EQ(Info.TelemetryItems.Num(), 1);
	EXPECT_DOUBLE_EQ(Info.TelemetryItems[0].Measurement, 2.5);
}

// ---------------------------------------------------------------------------------------------------------

TEST(AutomationRunner, LatentCommandsRunInQueueOrderAndAdvanceWithinAFrame)
{
	UE::Host::FAutomationRunner Runner(TEXT("HostTest.Queue.Order"));
	ASSERT_EQ(Runner.GetNumSelected(), 1);
	RunToEnd(Runner);

	// Frame 0 starts the test; its commands begin on the next frame. A finished command hands over to the next
	// one in the same frame; the wait holds the queue until its third poll; D was queued by C and runs last.
	const std::vector<std::string> Expected = {
		"0:body", "1:A", "1:wait1", "2:wait2", "3:wait3", "3:B", "3:C", "3:D"};
	EXPECT_EQ(GTrace.Events, Expected);
	EXPECT_EQ(Runner.GetNumPassed(), 1);
	EXPECT_EQ(Runner.GetNumFailed(), 0);
}

TEST(AutomationRunner, OutcomeFollowsErrorsAndTheBodysAnswer)
{
	UE::Host::FAutomationRunner Runner(TEXT("hosttest.queue."));
	TArray<FString> Lines;
	RunToEnd(Runner, &Lines);
	ASSERT_EQ(Runner.GetNumSelected(), 4) << "prefix match ignores case";

	const UE::Host::FAutomationTestResult* Error = FindResult(Runner, TEXT("HostTest.Queue.ErrorInStep"));
	ASSERT_NE(Error, nullptr);
	EXPECT_FALSE(Error->bPassed);
	EXPECT_EQ(ErrorsOf(Error->Info), std::vector<std::string>{"step failed"});

	const UE::Host::FAutomationTestResult* BodyFalse = FindResult(Runner, TEXT("HostTest.Queue.BodyFalse"));
	ASSERT_NE(BodyFalse, nullptr);
	EXPECT_FALSE(BodyFalse->bPassed);

	const UE::Host::FAutomationTestResult* Warning = FindResult(Runner, TEXT("HostTest.Queue.WarningOnly"));
	ASSERT_NE(Warning, nullptr);
	EXPECT_TRUE(Warning->bPassed) << "warnings do not fail a test";

	EXPECT_EQ(Runner.GetNumPassed(), 2);
	EXPECT_EQ(Runner.GetNumFailed(), 2);
	ASSERT_GT(Lines.Num(), 0);
	EXPECT_EQ(ToStd(Lines[Lines.Num() - 1]), "2 passed, 2 failed");
	bool bPrintedStepError = false;
	for (const FString& Line : Lines)
	{
		bPrintedStepError = bPrintedStepError || Line.Contains(TEXT("step failed"));
	}
	EXPECT_TRUE(bPrintedStepError) << "each failed test's errors are printed";
}

TEST(AutomationRunner, CommandsAfterAnErrorStillRun)
{
	UE::Host::FAutomationRunner Runner(TEXT("HostTest.Queue.ErrorInStep"));
	RunToEnd(Runner);
	ASSERT_EQ(GTrace.Events.size(), 1u);
	EXPECT_NE(GTrace.Events[0].find("after error"), std::string::npos);
}

TEST(AutomationRunner, OverrunningTestFailsAndTheRunGoesOn)
{
	UE::Host::FAutomationRunner Runner(TEXT("HostTest.Overrun."), 0.05);
	ASSERT_EQ(Runner.GetNumSelected(), 2);
	RunToEnd(Runner);

	const UE::Host::FAutomationTestResult* Stuck = FindResult(Runner, TEXT("HostTest.Overrun.Stuck"));
	ASSERT_NE(Stuck, nullptr);
	EXPECT_FALSE(Stuck->bPassed);
	const std::vector<std::string> Errors = ErrorsOf(Stuck->Info);
	ASSERT_EQ(Errors.size(), 1u);
	EXPECT_NE(Errors[0].find("time limit"), std::string::npos) << Errors[0];
	EXPECT_FALSE(GOverrunFixture.IsValid()) << "the dropped commands released what they held";

	const std::vector<std::string>& Events = GTrace.Events;
	EXPECT_EQ(std::count_if(Events.begin(), Events.end(), [](const std::string& E) { return E.find("never") != std::string::npos; }), 0);
	EXPECT_EQ(std::count_if(Events.begin(), Events.end(), [](const std::string& E) { return E.find("next test ran") != std::string::npos; }), 1);
	EXPECT_EQ(ToStd(Runner.GetTotalsLine()), "1 passed, 1 failed");
}

TEST(AutomationRunner, ListIsSortedByPrettyName)
{
	const TArray<FString> Names = UE::Host::FAutomationRunner::ListTestNames();
	for (int32 Index = 1; Index < Names.Num(); ++Index)
	{
		EXPECT_LT(Names[Index - 1].Compare(Names[Index], ESearchCase::CaseSensitive), 0);
	}
	EXPECT_TRUE(Names.Contains(TEXT("HostTest.Declared.Sample")));
}
