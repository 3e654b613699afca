#include "Tests/VelumoFakeServer.h"

#if WITH_DEV_AUTOMATION_TESTS

#include "HAL/PlatformTime.h"
#include "Interfaces/IPluginManager.h"
#include "Misc/AutomationTest.h"
#include "Misc/Paths.h"

void FVelumoTestSteps::AddStep(TFunction<void()> Step)
{
	FAutomationTestFramework::Get().EnqueueLatentCommand(MakeShared<FFunctionLatentCommand>([Step = MoveTemp(Step)]()
	{
		Step();
		return true;
	}));
}

void FVelumoTestSteps::AddWaitUntil(FAutomationTestBase* Test, const FString& Label, TFunction<bool()> Predicate, double TimeoutSeconds)
{
	const TSharedRef<double> Deadline = MakeShared<double>(0.0);
	FAutomationTestFramework::Get().EnqueueLatentCommand(MakeShared<FFunctionLatentCommand>(
		[Test, Label, Predicate = MoveTemp(Predicate), TimeoutSeconds, Deadline]()
		{
			return PollWaitUntil(Test, Label, Predicate, TimeoutSeconds, Deadline);
		}));
}

bool FVelumoTestSteps::PollWaitUntil(FAutomationTestBase* Test, const FString& Label, const TFunction<bool()>& Predicate,
	double TimeoutSeconds, const TSharedRef<double>& Deadline)
{
	if (*Deadline == 0.0)
	{
		*Deadline = FPlatformTime::Seconds() + TimeoutSeconds;
	}
	// The predicate is asked before the clock: work that finishes in the frame the deadline passes counts.
	if (Predicate())
	{
		return true;
	}
	if (*Deadline >= FPlatformTime::Seconds())
	{
		return false;
	}
	Test->AddError(FString(TEXT("timed out waiting for ")) + Label);
	return true;
}

FString GetFixtureArchivePath(const FString& Name)
{
	const TSharedPtr<IPlugin> Plugin = IPluginManager::Get().FindPlugin(TEXT("Velumo"));
	const FString BaseDir = Plugin.IsValid() ? Plugin->GetBaseDir() : FString();
	return FPaths::Combine(BaseDir, TEXT("Tests/Fixtures/Archives"), Name);
}

#endif
