#pragma once

// The engine's automation-test framework: test declaration and registration, checks, reporting and latent
// commands. The host editor drives it through HostSupport/HostAutomation.h.

#include "CoreMinimal.h"
#include "Containers/Array.h"
#include "Containers/Map.h"
#include "Containers/UnrealString.h"
#include "Templates/Function.h"
#include "Templates/SharedPointer.h"

#ifndef WITH_AUTOMATION_WORKER
#define WITH_AUTOMATION_WORKER 1
#endif

namespace EAutomationTestFlags
{
	enum Type : uint32
	{
		EditorContext = 0x00000001,
		ClientContext = 0x00000002,
		ServerContext = 0x00000004,
		CommandletContext = 0x00000008,
		ProgramContext = 0x00000010,
		ApplicationContextMask = EditorContext | ClientContext | ServerContext | CommandletContext | ProgramContext,

		NonNullRHI = 0x00000100,
		RequiresUser = 0x00000200,
		FeatureMask = NonNullRHI | RequiresUser,

		Disabled = 0x00010000,

		CriticalPriority = 0x00100000,
		HighPriority = 0x00200000,
		HighPriorityAndAbove = CriticalPriority | HighPriority,
		MediumPriority = 0x00400000,
		MediumPriorityAndAbove = CriticalPriority | HighPriority | MediumPriority,
		LowPriority = 0x00800000,
		PriorityMask = CriticalPriority | HighPriority | MediumPriority | LowPriority,

		SmokeFilter = 0x01000000,
		EngineFilter = 0x02000000,
		ProductFilter = 0x04000000,
		PerfFilter = 0x08000000,
		StressFilter = 0x10000000,
		NegativeFilter = 0x20000000,
		FilterMask = SmokeFilter | EngineFilter | ProductFilter | PerfFilter | StressFilter | NegativeFilter
	};
}

enum class EAutomationEventType : uint8
{
	Info,
	Warning,
	Error
};

const TCHAR* LexToString(EAutomationEventType Type);

struct FAutomationEvent
{
	FAutomationEvent(EAutomationEventType InType, const FString& InMessage)
		: Type(InType)
		, Message(InMessage)
	{
	}

	FAutomationEvent(EAutomationEventType InType, const FString& InMessage, const FString& InContext)
		: Type(InType)
		, Message(InMessage)
		, Context(InContext)
	{
	}

	EAutomationEventType Type;
	FString Message;
	FString Context;
};

struct FAutomationExecutionEntry
{
	FAutomationExecutionEntry(const FAutomationEvent& InEvent, const FString& InFilename = FString(), int32 InLineNumber = -1)
		: Event(InEvent)
		, Filename(InFilename)
		, LineNumber(InLineNumber)
	{
	}

	FString ToString() const;

	FAutomationEvent Event;
	FString Filename;
	int32 LineNumber;
};

struct FAutomationTelemetryData
{
	FString DataPoint;
	double Measurement = 0.0;
	FString Context;
};

/** What one run of a test reported, in order. */
class FAutomationTestExecutionInfo
{
public:
	void Clear();
	void AddEvent(const FAutomationEvent& Event, int32 StackOffset = 0, bool bCaptureStack = false);
	void AddEvent(const FAutomationExecutionEntry& Entry);
	void RemoveAllEvents(EAutomationEventType EventType);

	const TArray<FAutomationExecutionEntry>& GetEntries() const { return Entries; }
	int32 GetErrorTotal() const { return ErrorTotal; }
	int32 GetWarningTotal() const { return WarningTotal; }

	void PushContext(const FString& Context) { ContextStack.Add(Context); }
	void PopContext();
	FString GetContext() const;

	bool bSuccessful = false;
	TArray<FString> AnalyticsItems;
	TArray<FAutomationTelemetryData> TelemetryItems;
	FString TelemetryStorage;
	double Duration = 0.0;

private:
	TArray<FAutomationExecutionEntry> Entries;
	TArray<FString> ContextStack;
	int32 ErrorTotal = 0;
	int32 WarningTotal = 0;
};

/** One runnable entry of a test as the framework lists it. */
class FAutomationTestInfo
{
public:
	FAutomationTestInfo() = default;
	FAutomationTestInfo(const FString& InDisplayName, const FString& InFullTestPath, const FString& InTestName,
		uint32 InTestFlags, int32 InNumParticipantsRequired, const FString& InParameterName = FString(),
		const FString& InSourceFile = FString(), int32 InSourceFileLine = 0)
		: DisplayName(InDisplayName)
		, FullTestPath(InFullTestPath)
		, TestName(InTestName)
		, TestParameter(InParameterName)
		, SourceFile(InSourceFile)
		, SourceFileLine(InSourceFileLine)
		, TestFlags(InTestFlags)
		, NumParticipantsRequired(InNumParticipantsRequired)
	{
	}

	const FString& GetDisplayName() const { return DisplayName; }
	const FString& GetFullTestPath() const { return FullTestPath; }
	/** The registration name: the test's class name for simple tests. */
	FString GetTestName() const { return TestName; }
	FString GetTestParameter() const { return TestParameter; }
	FString GetSourceFile() const { return SourceFile; }
	int32 GetSourceFileLine() const { return SourceFileLine; }
	uint32 GetTestFlags() const { return TestFlags; }
	int32 GetNumParticipantsRequired() const { return NumParticipantsRequired; }

private:
	FString DisplayName;
	FString FullTestPath;
	FString TestName;
	FString TestParameter;
	FString SourceFile;
	int32 SourceFileLine = 0;
	uint32 TestFlags = 0;
	int32 NumParticipantsRequired = 1;
};

/** A unit of a test's work that the framework updates once a frame until it reports that it is done. */
class IAutomationLatentCommand : public TSharedFromThis<IAutomationLatentCommand>
{
public:
	virtual ~IAutomationLatentCommand() = default;

	/** True once the command has finished its job; false to be updated again on the next frame. */
	virtual bool Update() = 0;

	/** Stamps the start time at the first update, then updates. */
	bool InternalUpdate();

protected:
	IAutomationLatentCommand() = default;

	double GetCurrentRunTime() const;

	double StartTime = 0.0;
};

class FFunctionLatentCommand : public IAutomationLatentCommand
{
public:
	FFunctionLatentCommand(TFunction<bool()> InLatentPredicate)
		: LatentPredicate(MoveTemp(InLatentPredicate))
	{
	}

	virtual bool Update() override;

protected:
	TFunction<bool()> LatentPredicate;
};

/** Runs its callback once, after the delay has passed since its first update. */
class FDelayedFunctionLatentCommand : public IAutomationLatentCommand
{
public:
	FDelayedFunctionLatentCommand(TFunction<void()> InCallback, float InDelay = 0.1f)
		: Callback(MoveTemp(InCallback))
		, Delay(InDelay)
	{
	}

	virtual bool Update() override;

protected:
	TFunction<void()> Callback;
	float Delay;
};

/** Polls its callback until it answers true; past the time-out runs the time-out callback and ends. */
class FUntilCommand : public IAutomationLatentCommand
{
public:
	FUntilCommand(TFunction<bool()> InCallback, TFunction<bool()> InTimeoutCallback, float InTimeout = 5.0f)
		: Callback(MoveTemp(InCallback))
		, TimeoutCallback(MoveTemp(InTimeoutCallback))
		, Timeout(InTimeout)
	{
	}

	virtual bool Update() override;

private:
	TFunction<bool()> Callback;
	TFunction<bool()> TimeoutCallback;
	float Timeout;
};

/** Waits for the given time, counted from its first update. */
class FWaitLatentCommand : public IAutomationLatentCommand
{
public:
	explicit FWaitLatentCommand(float InDuration)
		: Duration(InDuration)
	{
	}

	virtual bool Update() override;

private:
	float Duration;
};

class FAutomationTestBase;

/** The registry of tests and the latent-command queue of the running test. Game thread only. */
class FAutomationTestFramework
{
public:
	static FAutomationTestFramework& Get();
	static FAutomationTestFramework& GetInstance() { return Get(); }

	/** False when a test is already registered under that name. */
	bool RegisterAutomationTest(const FString& InTestNameToRegister, FAutomationTestBase* InTestToRegister);
	/** False when no test is registered under that name. */
	bool UnregisterAutomationTest(const FString& InTestNameToUnregister);

	/** Queues a command behind the running test's other commands; it is first updated on a later frame. */
	void EnqueueLatentCommand(TSharedPtr<IAutomationLatentCommand> NewCommand);
	/** Updates the front command, and the next ones while they finish at once. True when the queue is empty. */
	bool ExecuteLatentCommands();
	bool HasLatentCommands() const;
	/** Drops every queued command, releasing what they hold. */
	void DequeueAllCommands();

	bool ContainsTest(const FString& InTestName) const;
	FAutomationTestBase* FindTest(const FString& InTestName) const;
	/** Every runnable entry of every registered test, in registration order. */
	void GetValidTestNames(TArray<FAutomationTestInfo>& TestInfo) const;

	/** Runs the body of one entry of the named test and makes it current; its latent commands follow on later frames. */
	void StartTestByName(const FString& InTestToRun, const int32 InRoleIndex, const FString& InFullTestPath = FString());
	/** Ends the current test; fills in what it reported and answers whether it passed. */
	bool StopTest(FAutomationTestExecutionInfo& OutExecutionInfo);

	FAutomationTestBase* GetCurrentTest() const { return CurrentTest; }
	FString GetCurrentTestFullPath() const { return CurrentTestFullPath; }
	bool IsTestRunning() const { return CurrentTest != nullptr; }

	void SetRequestedTestFilter(const uint32 InRequestedTestFlags) { RequestedTestFilter = InRequestedTestFlags; }

	FAutomationTestFramework(const FAutomationTestFramework&) = delete;
	FAutomationTestFramework& operator=(const FAutomationTestFramework&) = delete;

private:
	FAutomationTestFramework() = default;
	~FAutomationTestFramework();

	struct FRegisteredTest
	{
		FString Name;
		FAutomationTestBase* Test = nullptr;
	};

	int32 IndexOfTest(const FString& InTestName) const;

	TArray<FRegisteredTest> Tests;
	TArray<TSharedPtr<IAutomationLatentCommand>> LatentCommands;
	FAutomationTestBase* CurrentTest = nullptr;
	FString CurrentTestFullPath;
	bool bCurrentRunResult = false;
	double CurrentStartTime = 0.0;
	uint32 RequestedTestFilter = EAutomationTestFlags::FilterMask;
};

/** Base of every automation test; an instance registers itself under its name for its whole life. */
class FAutomationTestBase
{
public:
	FAutomationTestBase(const FString& InName, const bool bInComplexTask);
	virtual ~FAutomationTestBase();

	virtual uint32 GetTestFlags() const = 0;
	virtual uint32 GetRequiredDeviceNum() const = 0;
	virtual FString GetTestSourceFileName() const { return FString(); }
	virtual int32 GetTestSourceFileLine() const { return 0; }

	virtual void GetTests(TArray<FString>& OutBeautifiedNames, TArray<FString>& OutTestCommands) const = 0;
	virtual bool RunTest(const FString& Parameters) = 0;
	virtual FString GetBeautifiedTestName() const = 0;

	// Reporting: events join the running test's record in order; errors make the run fail.
	virtual void AddError(const FString& InError, int32 StackOffset = 0);
	virtual bool AddErrorIfFalse(bool bCondition, const FString& InError, int32 StackOffset = 0);
	virtual void AddErrorS(const FString& InError, const FString& InFilename, int32 InLineNumber);
	virtual void AddWarningS(const FString& InWarning, const FString& InFilename, int32 InLineNumber);
	virtual void AddWarning(const FString& InWarning, int32 StackOffset = 0);
	virtual void AddInfo(const FString& InLogItem, int32 StackOffset = 0, bool bCaptureStack = false);
	virtual void AddEvent(const FAutomationEvent& InEvent, int32 StackOffset = 0, bool bCaptureStack = false);
	virtual void AddAnalyticsItem(const FString& InAnalyticsItem);
	virtual void AddTelemetryData(const FString& DataPoint, double Measurement, const FString& Context = FString());
	virtual void AddTelemetryData(const TMap<FString, double>& ValuePairs, const FString& Context = FString());
	virtual void SetTelemetryStorage(const FString& StorageName);

	/** Queues a latent command in the running test; takes ownership. */
	void AddCommand(IAutomationLatentCommand* NewCommand);

	bool HasAnyErrors() const;
	bool GetLastExecutionSuccessState() const { return ExecutionInfo.bSuccessful; }
	void GetExecutionInfo(FAutomationTestExecutionInfo& OutInfo) const { OutInfo = ExecutionInfo; }
	const FAutomationTestExecutionInfo& GetExecutionInfo() const { return ExecutionInfo; }
	void ClearExecutionInfo();
	void SetSuccessState(bool bSuccessful) { ExecutionInfo.bSuccessful = bSuccessful; }

	bool IsComplexTask() const { return bComplexTask; }
	const FString& GetTestName() const { return TestName; }
	/** The beautified name, then "." and the context when a context is set. */
	FString GetTestFullName() const;
	void SetTestContext(FString Context) { TestParameterContext = MoveTemp(Context); }
	FString GetTestContext() const { return TestParameterContext; }

	// Checks: each adds exactly one error when it fails, answers the result and lets the test go on.
	bool TestTrue(const TCHAR* What, bool Value);
	bool TestTrue(const FString& What, bool Value) { return TestTrue(*What, Value); }
	bool TestFalse(const TCHAR* What, bool Value);
	bool TestFalse(const FString& What, bool Value) { return TestFalse(*What, Value); }

	bool TestEqual(const TCHAR* What, const int32 Actual, const int32 Expected);
	bool TestEqual(const TCHAR* What, const int64 Actual, const int64 Expected);
	bool TestEqual(const TCHAR* What, const float Actual, const float Expected, float Tolerance = 1.e-4f);
	bool TestEqual(const TCHAR* What, const double Actual, const double Expected, double Tolerance = 1.e-4);
	bool TestEqual(const TCHAR* What, const TCHAR* Actual, const TCHAR* Expected);
	bool TestEqual(const TCHAR* What, const FString& Actual, const TCHAR* Expected) { return TestEqual(What, *Actual, Expected); }
	bool TestEqual(const TCHAR* What, const TCHAR* Actual, const FString& Expected) { return TestEqual(What, Actual, *Expected); }
	bool TestEqual(const TCHAR* What, const FString& Actual, const FString& Expected) { return TestEqual(What, *Actual, *Expected); }

	bool TestEqual(const FString& What, const int32 Actual, const int32 Expected) { return TestEqual(*What, Actual, Expected); }
	bool TestEqual(const FString& What, const int64 Actual, const int64 Expected) { return TestEqual(*What, Actual, Expected); }
	bool TestEqual(const FString& What, const float Actual, const float Expected, float Tolerance = 1.e-4f) { return TestEqual(*What, Actual, Expected, Tolerance); }
	bool TestEqual(const FString& What, const double Actual, const double Expected, double Tolerance = 1.e-4) { return TestEqual(*What, Actual, Expected, Tolerance); }
	bool TestEqual(const FString& What, const TCHAR* Actual, const TCHAR* Expected) { return TestEqual(*What, Actual, Expected); }
	bool TestEqual(const FString& What, const FString& Actual, const TCHAR* Expected) { return TestEqual(*What, *Actual, Expected); }
	bool TestEqual(const FString& What, const TCHAR* Actual, const FString& Expected) { return TestEqual(*What, Actual, *Expected); }
	bool TestEqual(const FString& What, const FString& Actual, const FString& Expected) { return TestEqual(*What, *Actual, *Expected); }

	/** Any other values, compared with their own ==. */
	template <typename ValueType>
	bool TestEqual(const TCHAR* What, const ValueType& Actual, const ValueType& Expected)
	{
		if (!(Actual == Expected))
		{
			AddError(FString::Printf(TEXT("%s: The two values are not equal."), What), 1);
			return false;
		}
		return true;
	}

	template <typename ValueType>
	bool TestEqual(const FString& What, const ValueType& Actual, const ValueType& Expected)
	{
		return TestEqual(*What, Actual, Expected);
	}

	bool TestEqualInsensitive(const TCHAR* What, const TCHAR* Actual, const TCHAR* Expected);

	template <typename ValueType>
	bool TestNotEqual(const TCHAR* What, const ValueType& Actual, const ValueType& Expected)
	{
		if (Actual == Expected)
		{
			AddError(FString::Printf(TEXT("%s: The two values are equal."), What), 1);
			return false;
		}
		return true;
	}

	template <typename ValueType>
	bool TestNotEqual(const FString& What, const ValueType& Actual, const ValueType& Expected)
	{
		return TestNotEqual(*What, Actual, Expected);
	}

	template <typename ValueType>
	bool TestSame(const TCHAR* What, const ValueType& Actual, const ValueType& Expected)
	{
		if (&Actual != &Expected)
		{
			AddError(FString::Printf(TEXT("%s: The two values are not the same."), What), 1);
			return false;
		}
		return true;
	}

	template <typename ValueType>
	bool TestNotSame(const TCHAR* What, const ValueType& Actual, const ValueType& Expected)
	{
		if (&Actual == &Expected)
		{
			AddError(FString::Printf(TEXT("%s: The two values are the same."), What), 1);
			return false;
		}
		return true;
	}

	bool TestNull(const TCHAR* What, const void* Pointer);
	bool TestNull(const FString& What, const void* Pointer) { return TestNull(*What, Pointer); }

	template <typename ValueType>
	bool TestNotNull(const TCHAR* What, const ValueType* Pointer)
	{
		if (Pointer == nullptr)
		{
			AddError(FString::Printf(TEXT("Expected '%s' to be not null."), What), 1);
			return false;
		}
		return true;
	}

	template <typename ValueType>
	bool TestNotNull(const FString& What, const ValueType* Pointer)
	{
		return TestNotNull(*What, Pointer);
	}

	template <typename ValueType>
	bool TestValid(const TCHAR* What, const TSharedPtr<ValueType>& SharedPointer)
	{
		if (!SharedPointer.IsValid())
		{
			AddError(FString::Printf(TEXT("Expected '%s' to be valid."), What), 1);
			return false;
		}
		return true;
	}

	template <typename ValueType>
	bool TestValid(const FString& What, const TSharedPtr<ValueType>& SharedPointer)
	{
		return TestValid(*What, SharedPointer);
	}

	template <typename ValueType>
	bool TestInvalid(const TCHAR* What, const TSharedPtr<ValueType>& SharedPointer)
	{
		if (SharedPointer.IsValid())
		{
			AddError(FString::Printf(TEXT("Expected '%s' to be invalid."), What), 1);
			return false;
		}
		return true;
	}

	template <typename ValueType>
	bool TestInvalid(const FString& What, const TSharedPtr<ValueType>& SharedPointer)
	{
		return TestInvalid(*What, SharedPointer);
	}

protected:
	FString TestName;
	FString TestParameterContext;
	bool bComplexTask;
	bool bRunOnSeparateThread = false;
	bool bSuppressLogs = false;
	FAutomationTestExecutionInfo ExecutionInfo;
};

// Declaring tests. The class gets one static instance, registered under the class name; listing and filtering
// use the pretty name from GetTests.

#define UE_AUTOMATION_TEST_CLASS_BODY(TClass, PrettyName, TFlags)                                                       \
public:                                                                                                                 \
	TClass(const FString& InName)                                                                                       \
		: BaseClass(InName, false)                                                                                      \
	{                                                                                                                   \
	}                                                                                                                   \
	virtual uint32 GetTestFlags() const override { return TFlags; }                                                     \
	virtual bool IsStressTest() const { return false; }                                                                 \
	virtual uint32 GetRequiredDeviceNum() const override { return 1; }                                                  \
	virtual FString GetTestSourceFileName() const override { return FString(__FILE__); }                                \
	virtual int32 GetTestSourceFileLine() const override { return __LINE__; }                                           \
                                                                                                                        \
protected:                                                                                                              \
	virtual void GetTests(TArray<FString>& OutBeautifiedNames, TArray<FString>& OutTestCommands) const override         \
	{                                                                                                                   \
		OutBeautifiedNames.Add(PrettyName);                                                                             \
		OutTestCommands.Add(FString());                                                                                 \
	}                                                                                                                   \
	virtual bool RunTest(const FString& Parameters) override;                                                           \
	virtual FString GetBeautifiedTestName() const override { return PrettyName; }

#define IMPLEMENT_CUSTOM_SIMPLE_AUTOMATION_TEST(TClass, TBaseClass, PrettyName, TFlags)                                 \
	class TClass : public TBaseClass                                                                                    \
	{                                                                                                                   \
		typedef TBaseClass BaseClass;                                                                                   \
		UE_AUTOMATION_TEST_CLASS_BODY(TClass, PrettyName, TFlags)                                                       \
	};                                                                                                                  \
	namespace                                                                                                           \
	{                                                                                                                   \
		TClass TClass##AutomationTestInstance(TEXT(#TClass));                                                           \
	}

#define IMPLEMENT_SIMPLE_AUTOMATION_TEST(TClass, PrettyName, TFlags)                                                    \
	IMPLEMENT_CUSTOM_SIMPLE_AUTOMATION_TEST(TClass, FAutomationTestBase, PrettyName, TFlags)

#define IMPLEMENT_CUSTOM_COMPLEX_AUTOMATION_TEST(TClass, TBaseClass, PrettyName, TFlags)                                \
	class TClass : public TBaseClass                                                                                    \
	{                                                                                                                   \
		typedef TBaseClass BaseClass;                                                                                   \
                                                                                                                        \
	public:                                                                                                             \
		TClass(const FString& InName)                                                                                   \
			: BaseClass(InName, true)                                                                                   \
		{                                                                                                               \
		}                                                                                                               \
		virtual uint32 GetTestFlags() const override { return TFlags; }                                                 \
		virtual bool IsStressTest() const { return false; }                                                             \
		virtual uint32 GetRequiredDeviceNum() const override { return 1; }                                              \
		virtual FString GetTestSourceFileName() const override { return FString(__FILE__); }                            \
		virtual int32 GetTestSourceFileLine() const override { return __LINE__; }                                       \
                                                                                                                        \
	protected:                                                                                                          \
		virtual void GetTests(TArray<FString>& OutBeautifiedNames, TArray<FString>& OutTestCommands) const override;    \
		virtual bool RunTest(const FString& Parameters) override;                                                       \
		virtual FString GetBeautifiedTestName() const override { return PrettyName; }                                   \
	};                                                                                                                  \
	namespace                                                                                                           \
	{                                                                                                                   \
		TClass TClass##AutomationTestInstance(TEXT(#TClass));                                                           \
	}

#define IMPLEMENT_COMPLEX_AUTOMATION_TEST(TClass, PrettyName, TFlags)                                                   \
	IMPLEMENT_CUSTOM_COMPLEX_AUTOMATION_TEST(TClass, FAutomationTestBase, PrettyName, TFlags)

// Latent commands.

#define ADD_LATENT_AUTOMATION_COMMAND(ClassDeclaration)                                                                 \
	FAutomationTestFramework::Get().EnqueueLatentCommand(MakeShareable(new ClassDeclaration));

#define DEFINE_LATENT_AUTOMATION_COMMAND(CommandName)                                                                   \
	class CommandName : public IAutomationLatentCommand                                                                 \
	{                                                                                                                   \
	public:                                                                                                             \
		virtual ~CommandName() {}                                                                                       \
		virtual bool Update() override;                                                                                 \
	}

#define DEFINE_LATENT_AUTOMATION_COMMAND_ONE_PARAMETER(CommandName, ParamType, ParamName)                               \
	class CommandName : public IAutomationLatentCommand                                                                 \
	{                                                                                                                   \
	public:                                                                                                             \
		CommandName(ParamType InputParam)                                                                               \
			: ParamName(InputParam)                                                                                     \
		{                                                                                                               \
		}                                                                                                               \
		virtual ~CommandName() {}                                                                                       \
		virtual bool Update() override;                                                                                 \
                                                                                                                        \
	private:                                                                                                            \
		ParamType ParamName;                                                                                            \
	}

#define DEFINE_LATENT_AUTOMATION_COMMAND_TWO_PARAMETER(CommandName, ParamType0, ParamName0, ParamType1, ParamName1)     \
	class CommandName : public IAutomationLatentCommand                                                                 \
	{                                                                                                                   \
	public:                                                                                                             \
		CommandName(ParamType0 InputParam0, ParamType1 InputParam1)                                                     \
			: ParamName0(InputParam0)                                                                                   \
			, ParamName1(InputParam1)                                                                                   \
		{                                                                                                               \
		}                                                                                                               \
		virtual ~CommandName() {}                                                                                       \
		virtual bool Update() override;                                                                                 \
                                                                                                                        \
	private:                                                                                                            \
		ParamType0 ParamName0;                                                                                          \
		ParamType1 ParamName1;                                                                                          \
	}

#define DEFINE_LATENT_AUTOMATION_COMMAND_THREE_PARAMETER(CommandName, ParamType0, ParamName0, ParamType1, ParamName1, ParamType2, ParamName2) \
	class CommandName : public IAutomationLatentCommand                                                                 \
	{                                                                                                                   \
	public:                                                                                                             \
		CommandName(ParamType0 InputParam0, ParamType1 InputParam1, ParamType2 InputParam2)                             \
			: ParamName0(InputParam0)                                                                                   \
			, ParamName1(InputParam1)                                                                                   \
			, ParamName2(InputParam2)                                                                                   \
		{                                                                                                               \
		}                                                                                                               \
		virtual ~CommandName() {}                                                                                       \
		virtual bool Update() override;                                                                                 \
                                                                                                                        \
	private:                                                                                                            \
		ParamType0 ParamName0;                                                                                          \
		ParamType1 ParamName1;                                                                                          \
		ParamType2 ParamName2;                                                                                          \
	}
