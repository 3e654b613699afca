#pragma once

#include "CoreTypes.h"
#include "Internationalization/Text.h"

class FFeedbackContext;

/**
 * Progress of a long game-thread operation. The host has no progress UI: a task shown as a dialog prints its
 * messages and progress to its feedback context (the log), and whether the user pressed Cancel is scripted by the
 * host's test support (HostSupport/HostSlowTask.h).
 */
struct FSlowTask
{
	CORE_API explicit FSlowTask(float InAmountOfWork, const FText& InDefaultMessage = FText(), bool bInEnabled = true);
	CORE_API FSlowTask(float InAmountOfWork, const FText& InDefaultMessage, bool bInEnabled, FFeedbackContext& InContext);

	FSlowTask(const FSlowTask&) = delete;
	FSlowTask& operator=(const FSlowTask&) = delete;

	CORE_API void Initialize();
	CORE_API void Destroy();

	CORE_API void MakeDialog(bool bShowCancelButton = false, bool bAllowInPIE = false);
	CORE_API void MakeDialogDelayed(float Threshold, bool bShowCancelButton = false, bool bAllowInPIE = false);

	/** Ends the previous frame and begins one of ExpectedWorkThisFrame units. */
	CORE_API void EnterProgressFrame(float ExpectedWorkThisFrame = 1.0f, const FText& Text = FText());

	/** True once the user pressed Cancel in the dialog. */
	CORE_API bool ShouldCancel() const;

	CORE_API const FText& GetCurrentMessage() const;

	FText DefaultMessage;
	FText FrameMessage;
	float TotalAmountOfWork;
	float CompletedWork = 0.0f;
	float CurrentFrameScope = 0.0f;

protected:
	/** The dialog's line for the current frame, as the log shows it. */
	void PrintProgress() const;

	FFeedbackContext* Context;
	bool bEnabled;
	bool bDialog = false;
	bool bCancellable = false;
	int32 FramesEntered = 0;
};

struct FScopedSlowTask : public FSlowTask
{
	explicit FScopedSlowTask(float InAmountOfWork, const FText& InDefaultMessage = FText(), bool bInEnabled = true)
		: FSlowTask(InAmountOfWork, InDefaultMessage, bInEnabled)
	{
		Initialize();
	}

	FScopedSlowTask(float InAmountOfWork, const FText& InDefaultMessage, bool bInEnabled, FFeedbackContext& InContext)
		: FSlowTask(InAmountOfWork, InDefaultMessage, bInEnabled, InContext)
	{
		Initialize();
	}

	~FScopedSlowTask()
	{
		Destroy();
	}
};
