#include "Misc/SlowTask.h"

#include "CoreGlobals.h"
#include "HostSupport/HostSlowTask.h"
#include "Misc/FeedbackContext.h"

#include <atomic>

namespace
{
	std::atomic<int32> CancelAfterFrames{INDEX_NONE};
}

namespace UE::Host
{
	void SetSlowTaskCancelAfterFrames(int32 FrameCount)
	{
		CancelAfterFrames.store(FrameCount);
	}
}

FSlowTask::FSlowTask(float InAmountOfWork, const FText& InDefaultMessage, bool bInEnabled)
	: DefaultMessage(InDefaultMessage)
	, TotalAmountOfWork(InAmountOfWork)
	, Context(GWarn)
	, bEnabled(bInEnabled)
{
	// No work given: the whole task counts as one frame.
	if (TotalAmountOfWork <= 0.0f)
	{
		TotalAmountOfWork = 1.0f;
		CurrentFrameScope = 1.0f;
	}
}

FSlowTask::FSlowTask(float InAmountOfWork, const FText& InDefaultMessage, bool bInEnabled, FFeedbackContext& InContext)
	: FSlowTask(InAmountOfWork, InDefaultMessage, bInEnabled)
{
	Context = &InContext;
}

void FSlowTask::Initialize()
{
}

void FSlowTask::Destroy()
{
}

void FSlowTask::MakeDialog(bool bShowCancelButton, bool bAllowInPIE)
{
	(void)bAllowInPIE;
	bDialog = bEnabled;
	bCancellable = bEnabled && bShowCancelButton;
	PrintProgress();
}

void FSlowTask::MakeDialogDelayed(float Threshold, bool bShowCancelButton, bool bAllowInPIE)
{
	(void)Threshold;
	MakeDialog(bShowCancelButton, bAllowInPIE);
}

void FSlowTask::EnterProgressFrame(float ExpectedWorkThisFrame, const FText& Text)
{
	if (!bEnabled)
	{
		return;
	}
	CompletedWork += CurrentFrameScope;
	CurrentFrameScope = ExpectedWorkThisFrame;
	FrameMessage = Text;
	++FramesEntered;
	PrintProgress();
}

void FSlowTask::PrintProgress() const
{
	if (!bDialog || !Context)
	{
		return;
	}
	const float Percent = TotalAmountOfWork > 0.0f ? 100.0f * CompletedWork / TotalAmountOfWork : 0.0f;
	Context->Logf(ELogVerbosity::Display, TEXT("Progress %.0f%%: %s"), static_cast<double>(Percent), *GetCurrentMessage().ToString());
}

bool FSlowTask::ShouldCancel() const
{
	const int32 Threshold = CancelAfterFrames.load();
	return bCancellable && Threshold != INDEX_NONE && FramesEntered >= Threshold;
}

const FText& FSlowTask::GetCurrentMessage() const
{
	return FrameMessage.IsEmpty() ? DefaultMessage : FrameMessage;
}
