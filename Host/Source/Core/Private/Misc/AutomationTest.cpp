/*
 * Provides the host's automation test framework: a registry of test objects keyed by
 * case-insensitive name, a FIFO queue of latent commands, and the per-test event log that
 * assertions write into. A test object registers itself when constructed and unregisters when
 * destroyed. A run follows a fixed order: StartTestByName clears the test's log and runs its body
 * synchronously. The caller then calls ExecuteLatentCommands until it returns true. StopTest drops
 * any leftover commands, decides pass or fail from the body's result and the error count, and
 * copies the log out.
 */
#include "Misc/AutomationTest.h"

#include "HAL/PlatformTime.h"
#include "Misc/CString.h"

#include <cmath>

namespace
{
	// Null strings are treated as empty everywhere below, so a null actual value compares equal to
	// "".
	const TCHAR* NonNull(const TCHAR* Text)
	{
		return Text != nullptr ? Text : TEXT("");
	}
}

const TCHAR* LexToString(EAutomationEventType Type)
{
	// Values outside the three handled types fall through to "Unknown".
	switch (Type)
	{
	case EAutomationEventType::Info:
		return TEXT("Info");
	case EAutomationEventType::Warning:
		return TEXT("Warning");
	case EAutomationEventType::Error:
		return TEXT("Error");
	}
	return TEXT("Unknown");
}

FString FAutomationExecutionEntry::ToString() const
{
	FString Text = Event.Message;
	if (!Event.Context.IsEmpty())
	{
		Text += FString::Printf(TEXT(" [%s]"), *Event.Context);
	}
	if (!Filename.IsEmpty() && LineNumber > 0)
	{
		Text += FString::Printf(TEXT(" (%s:%d)"), *Filename, LineNumber);
	}
	return Text;
}

// ---------------------------------------------------------------------------------------------------------

void FAutomationTestExecutionInfo::Clear()
{
	// Returns the info to the state of a run that has not happened yet, including bSuccessful
	// false.
	Entries.Empty();
	ContextStack.Empty();
	AnalyticsItems.Empty();
	TelemetryItems.Empty();
	TelemetryStorage.Empty();
	ErrorTotal = 0;
	WarningTotal = 0;
	Duration = 0.0;
	bSuccessful = false;
}

void FAutomationTestExecutionInfo::AddEvent(const FAutomationEvent& Event, int32 StackOffset, bool bCaptureStack)
{
	// No stack walking on the host: the entry carries the message and its context only.
	(void)StackOffset;
	(void)bCaptureStack;
	// A copy, so that stamping the context never changes the caller's event.
	FAutomationEvent Stamped = Event;
	if (Stamped.Context.IsEmpty())
	{
		// An event is stamped with the innermost context only when it has none of its own.
		Stamped.Context = GetContext();
	}
	AddEvent(FAutomationExecutionEntry(Stamped));
}

// Only errors and warnings are counted; info entries are stored but counted nowhere. These totals
// are what HasAnyErrors and the runner read.
void FAutomationTestExecutionInfo::AddEvent(const FAutomationExecutionEntry& Entry)
{
	if (Entry.Event.Type == EAutomationEventType::Error)
	{
		++ErrorTotal;
	}
	else if (Entry.Event.Type == EAutomationEventType::Warning)
	{
		++WarningTotal;
	}
	Entries.Add(Entry);
}

void FAutomationTestExecutionInfo::RemoveAllEvents(EAutomationEventType EventType)
{
	TArray<FAutomationExecutionEntry> Kept;
	for (const FAutomationExecutionEntry& Entry : Entries)
	{
		if (Entry.Event.Type != EventType)
		{
			Kept.Add(Entry);
		}
	}
	Entries = MoveTemp(Kept);
	// Since every entry of that type is gone, its counter is reset to match; removing Info entries
	// changes no counter.
	if (EventType == EAutomationEventType::Error)
	{
		ErrorTotal = 0;
	}
	else if (EventType == EAutomationEventType::Warning)
	{
		WarningTotal = 0;
	}
}

void FAutomationTestExecutionInfo::PopContext()
{
	// Popping an empty stack is a no-op.
	if (ContextStack.Num() > 0)
	{
		ContextStack.RemoveAt(ContextStack.Num() - 1);
	}
}

FString FAutomationTestExecutionInfo::GetContext() const
{
	// Gives the most recently pushed context, or an empty string when the stack is empty.
	return ContextStack.Num() > 0 ? ContextStack[ContextStack.Num() - 1] : FString();
}

// ---------------------------------------------------------------------------------------------------------

bool IAutomationLatentCommand::InternalUpdate()
{
	// A StartTime of 0 marks a command that has not run yet, so its run time counts from its first
	// update rather than from when it was queued.
	if (StartTime == 0.0)
	{
		StartTime = FPlatformTime::Seconds();
	}
	return Update();
}

double IAutomationLatentCommand::GetCurrentRunTime() const
{
	// Reports 0 until the command's first update.
	return StartTime == 0.0 ? 0.0 : FPlatformTime::Seconds() - StartTime;
}

bool FFunctionLatentCommand::Update()
{
	// A command without a function has nothing to wait for.
	if (!LatentPredicate)
	{
		return true;
	}
	// Returning true ends the command; false keeps it at the head of the queue and stalls
	// everything queued behind it.
	return LatentPredicate();
}

bool FDelayedFunctionLatentCommand::Update()
{
	// For example, with Delay 2.0 each update returns false until 2 s after the first one, then
	// runs the callback and finishes.
	if (GetCurrentRunTime() < Delay)
	{
		return false;
	}
	if (Callback)
	{
		Callback();
	}
	return true;
}

bool FUntilCommand::Update()
{
	// Success is checked before the timeout, so a predicate that turns true on the very update
	// where the timeout elapses still counts as success, and TimeoutCallback is not run.
	if (Callback && Callback())
	{
		return true;
	}
	if (GetCurrentRunTime() < Timeout)
	{
		return false;
	}
	if (TimeoutCallback)
	{
		TimeoutCallback();
	}
	return true;
}

bool FWaitLatentCommand::Update()
{
	// A Duration of 0 or less finishes on the first update.
	return GetCurrentRunTime() >= Duration;
}

// ---------------------------------------------------------------------------------------------------------

FAutomationTestFramework& FAutomationTestFramework::Get()
{
	// Function-local, so that test instances constructed during static initialisation (of the host or of a
	// dlopened module) register into a live registry, and unregister before it is destroyed.
	static FAutomationTestFramework Framework;
	return Framework;
}

FAutomationTestFramework::~FAutomationTestFramework()
{
	// Only the registry entries are dropped here; they hold raw pointers, so no test object is
	// destroyed.
	LatentCommands.Empty();
	Tests.Empty();
}

int32 FAutomationTestFramework::IndexOfTest(const FString& InTestName) const
{
	// A linear scan; "MyTest" and "mytest" name the same entry.
	for (int32 Index = 0; Index < Tests.Num(); ++Index)
	{
		if (Tests[Index].Name.Equals(InTestName, ESearchCase::IgnoreCase))
		{
			return Index;
		}
	}
	return INDEX_NONE;
}

bool FAutomationTestFramework::RegisterAutomationTest(const FString& InTestNameToRegister, FAutomationTestBase* InTestToRegister)
{
	// A null test or a name already present (ignoring case) leaves the registry unchanged and
	// returns false.
	if (InTestToRegister == nullptr || IndexOfTest(InTestNameToRegister) != INDEX_NONE)
	{
		return false;
	}
	FRegisteredTest Entry;
	Entry.Name = InTestNameToRegister;
	Entry.Test = InTestToRegister;
	Tests.Add(MoveTemp(Entry));
	return true;
}

bool FAutomationTestFramework::UnregisterAutomationTest(const FString& InTestNameToUnregister)
{
	const int32 Index = IndexOfTest(InTestNameToUnregister);
	if (Index == INDEX_NONE)
	{
		return false;
	}
	// The runner detects this case later through a null GetCurrentTest.
	if (CurrentTest == Tests[Index].Test)
	{
		// The module that owns the running test is going away: its queued commands may point into it.
		DequeueAllCommands();
		CurrentTest = nullptr;
		CurrentTestFullPath.Empty();
	}
	Tests.RemoveAt(Index);
	return true;
}

bool FAutomationTestFramework::ContainsTest(const FString& InTestName) const
{
	return IndexOfTest(InTestName) != INDEX_NONE;
}

FAutomationTestBase* FAutomationTestFramework::FindTest(const FString& InTestName) const
{
	const int32 Index = IndexOfTest(InTestName);
	return Index == INDEX_NONE ? nullptr : Tests[Index].Test;
}

void FAutomationTestFramework::GetValidTestNames(TArray<FAutomationTestInfo>& TestInfo) const
{
	TestInfo.Empty();
	for (const FRegisteredTest& Entry : Tests)
	{
		const FAutomationTestBase* Test = Entry.Test;
		const uint32 Flags = Test->GetTestFlags();
		// Disabled tests are never listed.
		if ((Flags & EAutomationTestFlags::Disabled) != 0)
		{
			continue;
		}
		// A test with no filter flags is always listed; one with filter flags is listed only if it
		// shares at least one with RequestedTestFilter.
		if ((Flags & EAutomationTestFlags::FilterMask) != 0 && (Flags & RequestedTestFilter & EAutomationTestFlags::FilterMask) == 0)
		{
			continue;
		}
		TArray<FString> BeautifiedNames;
		TArray<FString> Commands;
		Test->GetTests(BeautifiedNames, Commands);
		for (int32 Index = 0; Index < BeautifiedNames.Num(); ++Index)
		{
			// Parameters pair with names by index; with names {A, B} and commands {x}, A gets x
			// and B gets an empty parameter.
			const FString Parameter = Index < Commands.Num() ? Commands[Index] : FString();
			TestInfo.Add(FAutomationTestInfo(BeautifiedNames[Index], BeautifiedNames[Index], Entry.Name, Flags,
				static_cast<int32>(Test->GetRequiredDeviceNum()), Parameter, Test->GetTestSourceFileName(),
				Test->GetTestSourceFileLine()));
		}
	}
}

void FAutomationTestFramework::EnqueueLatentCommand(TSharedPtr<IAutomationLatentCommand> NewCommand)
{
	// Null commands are ignored.
	if (!NewCommand.IsValid())
	{
		return;
	}
	LatentCommands.Add(MoveTemp(NewCommand));
}

bool FAutomationTestFramework::HasLatentCommands() const
{
	return LatentCommands.Num() > 0;
}

void FAutomationTestFramework::DequeueAllCommands()
{
	// Moved out first: a command's destructor may release a fixture that queues or inspects commands.
	TArray<TSharedPtr<IAutomationLatentCommand>> Dropped = MoveTemp(LatentCommands);
	// Leaves the queue empty whatever state the move left it in.
	LatentCommands.Empty();
	Dropped.Empty();
}

bool FAutomationTestFramework::ExecuteLatentCommands()
{
	// Commands run strictly in FIFO order, and several may finish in one call: with [A, B], if A
	// finishes then B is updated in the same call. The function returns true only when the queue
	// is empty.
	while (LatentCommands.Num() > 0)
	{
		// Held here, so that a command that queues further commands (they go to the back) stays alive.
		TSharedPtr<IAutomationLatentCommand> Command = LatentCommands[0];
		if (!Command->InternalUpdate())
		{
			return false;
		}
		// The head is removed only if it is still this command, since its update may have emptied
		// the queue or changed its head.
		if (LatentCommands.Num() > 0 && LatentCommands[0] == Command)
		{
			LatentCommands.RemoveAt(0);
		}
	}
	return true;
}

void FAutomationTestFramework::StartTestByName(const FString& InTestToRun, const int32 InRoleIndex, const FString& InFullTestPath)
{
	(void)InRoleIndex;
	// An unknown name does nothing: neither the queue nor the current test changes.
	FAutomationTestBase* Test = FindTest(InTestToRun);
	if (Test == nullptr)
	{
		return;
	}
	// Leftovers from outside any test must not run as part of this one.
	DequeueAllCommands();

	TArray<FString> BeautifiedNames;
	TArray<FString> Commands;
	Test->GetTests(BeautifiedNames, Commands);
	FString Parameters;
	// An empty path takes the first name's parameter; a path that matches no name (ignoring case)
	// runs with empty parameters.
	for (int32 Index = 0; Index < BeautifiedNames.Num(); ++Index)
	{
		if (InFullTestPath.IsEmpty() || BeautifiedNames[Index].Equals(InFullTestPath, ESearchCase::IgnoreCase))
		{
			Parameters = Index < Commands.Num() ? Commands[Index] : FString();
			break;
		}
	}

	// The log is cleared before the run, so events from an earlier run cannot fail this one.
	Test->ClearExecutionInfo();
	CurrentTest = Test;
	CurrentTestFullPath = InFullTestPath.IsEmpty() ? Test->GetBeautifiedTestName() : InFullTestPath;
	CurrentStartTime = FPlatformTime::Seconds();
	// The body's return value is kept for StopTest; any commands it queued run only when
	// ExecuteLatentCommands is called.
	bCurrentRunResult = Test->RunTest(Parameters);
}

bool FAutomationTestFramework::StopTest(FAutomationTestExecutionInfo& OutExecutionInfo)
{
	FAutomationTestBase* Test = CurrentTest;
	// With no test running, the output info is cleared and the result is a failure.
	if (Test == nullptr)
	{
		OutExecutionInfo.Clear();
		return false;
	}
	DequeueAllCommands();
	CurrentTest = nullptr;
	CurrentTestFullPath.Empty();

	// Warnings never fail a test; only an error or a false return from the body does.
	const bool bPassed = bCurrentRunResult && !Test->HasAnyErrors();
	Test->SetSuccessState(bPassed);
	Test->GetExecutionInfo(OutExecutionInfo);
	// Timed from StartTestByName, so the duration includes every latent command.
	OutExecutionInfo.Duration = FPlatformTime::Seconds() - CurrentStartTime;
	return bPassed;
}

// ---------------------------------------------------------------------------------------------------------

FAutomationTestBase::FAutomationTestBase(const FString& InName, const bool bInComplexTask)
	: TestName(InName)
	, bComplexTask(bInComplexTask)
{
	// The registration result is ignored, so a second test with an existing name is simply not
	// registered.
	FAutomationTestFramework::Get().RegisterAutomationTest(InName, this);
}

FAutomationTestBase::~FAutomationTestBase()
{
	// Unregistering by name also drops the queued commands if this test is the one running.
	FAutomationTestFramework::Get().UnregisterAutomationTest(TestName);
}

FString FAutomationTestBase::GetTestFullName() const
{
	if (TestParameterContext.IsEmpty())
	{
		return GetBeautifiedTestName();
	}
	// For example, "Math.Rand" with context "Seeded" gives "Math.Rand.Seeded".
	return GetBeautifiedTestName() + TEXT(".") + TestParameterContext;
}

void FAutomationTestBase::AddError(const FString& InError, int32 StackOffset)
{
	// Errors go through AddEvent, so they get the current context stamp.
	AddEvent(FAutomationEvent(EAutomationEventType::Error, InError), StackOffset + 1);
}

bool FAutomationTestBase::AddErrorIfFalse(bool bCondition, const FString& InError, int32 StackOffset)
{
	if (!bCondition)
	{
		AddError(InError, StackOffset + 1);
	}
	return bCondition;
}

void FAutomationTestBase::AddErrorS(const FString& InError, const FString& InFilename, int32 InLineNumber)
{
	// Carries the caller's file and line; the context is captured now and the entry counts as an
	// error.
	ExecutionInfo.AddEvent(FAutomationExecutionEntry(
		FAutomationEvent(EAutomationEventType::Error, InError, ExecutionInfo.GetContext()), InFilename, InLineNumber));
}

void FAutomationTestBase::AddWarningS(const FString& InWarning, const FString& InFilename, int32 InLineNumber)
{
	ExecutionInfo.AddEvent(FAutomationExecutionEntry(
		FAutomationEvent(EAutomationEventType::Warning, InWarning, ExecutionInfo.GetContext()), InFilename, InLineNumber));
}

void FAutomationTestBase::AddWarning(const FString& InWarning, int32 StackOffset)
{
	AddEvent(FAutomationEvent(EAutomationEventType::Warning, InWarning), StackOffset + 1);
}

void FAutomationTestBase::AddInfo(const FString& InLogItem, int32 StackOffset, bool bCaptureStack)
{
	AddEvent(FAutomationEvent(EAutomationEventType::Info, InLogItem), StackOffset + 1, bCaptureStack);
}

void FAutomationTestBase::AddEvent(const FAutomationEvent& InEvent, int32 StackOffset, bool bCaptureStack)
{
	ExecutionInfo.AddEvent(InEvent, StackOffset + 1, bCaptureStack);
}

void FAutomationTestBase::AddAnalyticsItem(const FString& InAnalyticsItem)
{
	ExecutionInfo.AnalyticsItems.Add(InAnalyticsItem);
}

void FAutomationTestBase::AddTelemetryData(const FString& DataPoint, double Measurement, const FString& Context)
{
	FAutomationTelemetryData Data;
	Data.DataPoint = DataPoint;
	Data.Measurement = Measurement;
	Data.Context = Context;
	ExecutionInfo.TelemetryItems.Add(MoveTemp(Data));
}

void FAutomationTestBase::AddTelemetryData(const TMap<FString, double>& ValuePairs, const FString& Context)
{
	for (const TPair<FString, double>& Pair : ValuePairs)
	{
		AddTelemetryData(Pair.Key, Pair.Value, Context);
	}
}

void FAutomationTestBase::SetTelemetryStorage(const FString& StorageName)
{
	ExecutionInfo.TelemetryStorage = StorageName;
}

void FAutomationTestBase::AddCommand(IAutomationLatentCommand* NewCommand)
{
	// A non-null command is owned by a shared pointer from here on. It joins the framework's
	// single queue, so a command added while no test is running is dropped by the next
	// StartTestByName.
	if (NewCommand == nullptr)
	{
		return;
	}
	FAutomationTestFramework::Get().EnqueueLatentCommand(TSharedPtr<IAutomationLatentCommand>(NewCommand));
}

bool FAutomationTestBase::HasAnyErrors() const
{
	// Only errors count; warnings do not.
	return ExecutionInfo.GetErrorTotal() > 0;
}

void FAutomationTestBase::ClearExecutionInfo()
{
	ExecutionInfo.Clear();
}

bool FAutomationTestBase::TestTrue(const TCHAR* What, bool Value)
{
	if (!Value)
	{
		// A failed check records an error and returns false, but it does not stop the test body;
		// the caller decides whether to return early.
		AddError(FString::Printf(TEXT("Expected '%s' to be true."), NonNull(What)), 1);
		return false;
	}
	return true;
}

bool FAutomationTestBase::TestFalse(const TCHAR* What, bool Value)
{
	if (Value)
	{
		AddError(FString::Printf(TEXT("Expected '%s' to be false."), NonNull(What)), 1);
		return false;
	}
	return true;
}

bool FAutomationTestBase::TestEqual(const TCHAR* What, const int32 Actual, const int32 Expected)
{
	if (Actual != Expected)
	{
		AddError(FString::Printf(TEXT("Expected '%s' to be %d, but it was %d."), NonNull(What), Expected, Actual), 1);
		return false;
	}
	return true;
}

bool FAutomationTestBase::TestEqual(const TCHAR* What, const int64 Actual, const int64 Expected)
{
	if (Actual != Expected)
	{
		AddError(FString::Printf(TEXT("Expected '%s' to be %lld, but it was %lld."), NonNull(What),
			static_cast<long long>(Expected), static_cast<long long>(Actual)), 1);
		return false;
	}
	return true;
}

bool FAutomationTestBase::TestEqual(const TCHAR* What, const float Actual, const float Expected, float Tolerance)
{
	// Both values are widened to double, so the comparison uses the double overload's rule.
	return TestEqual(What, static_cast<double>(Actual), static_cast<double>(Expected), static_cast<double>(Tolerance));
}

bool FAutomationTestBase::TestEqual(const TCHAR* What, const double Actual, const double Expected, double Tolerance)
{
	// The comparison is negated so that a NaN on either side fails. For example, 1.05 against 1.0
	// with tolerance 0.1 passes.
	if (!(std::fabs(Actual - Expected) <= Tolerance))
	{
		AddError(FString::Printf(TEXT("Expected '%s' to be %f, but it was %f within tolerance %f."), NonNull(What),
			Expected, Actual, Tolerance), 1);
		return false;
	}
	return true;
}

bool FAutomationTestBase::TestEqual(const TCHAR* What, const TCHAR* Actual, const TCHAR* Expected)
{
	// Ordinal and case-sensitive; null and "" compare equal.
	if (FCString::Strcmp(NonNull(Actual), NonNull(Expected)) != 0)
	{
		AddError(FString::Printf(TEXT("Expected '%s' to be \"%s\", but it was \"%s\"."), NonNull(What),
			NonNull(Expected), NonNull(Actual)), 1);
		return false;
	}
	return true;
}

bool FAutomationTestBase::TestEqualInsensitive(const TCHAR* What, const TCHAR* Actual, const TCHAR* Expected)
{
	// The same as the case-sensitive overload, except that letter case is ignored.
	if (FCString::Stricmp(NonNull(Actual), NonNull(Expected)) != 0)
	{
		AddError(FString::Printf(TEXT("Expected '%s' to be \"%s\", but it was \"%s\"."), NonNull(What),
			NonNull(Expected), NonNull(Actual)), 1);
		return false;
	}
	return true;
}

bool FAutomationTestBase::TestNull(const TCHAR* What, const void* Pointer)
{
	// Any non-null pointer fails the check, whatever it points to.
	if (Pointer != nullptr)
	{
		AddError(FString::Printf(TEXT("Expected '%s' to be null."), NonNull(What)), 1);
		return false;
	}
	return true;
}
