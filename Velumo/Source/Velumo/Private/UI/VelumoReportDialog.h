#pragma once

#include "CoreMinimal.h"
#include "Widgets/DeclarativeSyntaxSupport.h"
#include "Widgets/SCompoundWidget.h"

class FJsonObject;
class FVelumoController;
class SEditableTextBox;
class SMultiLineEditableTextBox;
class SWindow;

/**
 * The problem-report dialog: a description, an e-mail address for a signed-out user, and the redacted diagnostics
 * with a preview built when it opens. The report carries the very diagnostics the preview shows; a Send before they
 * are built waits for them. Keeps the controller alive while it is open; a report still in flight when the window
 * closes is sent, and its outcome dropped. Game thread.
 */
class SVelumoReport : public SCompoundWidget
{
public:
	using FSharedController = TSharedPtr<FVelumoController, ESPMode::ThreadSafe>;

	SLATE_BEGIN_ARGS(SVelumoReport) {}
		SLATE_ARGUMENT(FSharedController, Controller)
		SLATE_ARGUMENT(TWeakPtr<SWindow>, Window)
	SLATE_END_ARGS()

	/** A new top-level window each time; several may be open at once. */
	static void OpenReportWindow(const TSharedRef<FVelumoController, ESPMode::ThreadSafe>& InController);

	void Construct(const FArguments& InArgs);

	/** The Send button: refuses a description shorter than 5 characters, else sends it once at a time. */
	FReply SendReport();
	/** Game thread; the dialog shows the outcome or, on success, a notification and closes. */
	void OnReportSent(const FString& ErrorCode);
	/** The Cancel button; the window goes when it is still there. */
	FReply CloseWindow();

	/** Indented JSON, as the preview shows it. */
	static FString DiagnosticsToText(const TSharedRef<FJsonObject>& Diagnostics);

	bool IsSending() const
	{
		return bSending;
	}

	FText GetStatusText() const
	{
		return StatusText;
	}

	/** Empty until the diagnostics are built. */
	FString GetPreviewText() const;

private:
	/** The diagnostics the preview shows, once built, and the reports that wait for them. Game thread. */
	struct FPreview
	{
		TSharedPtr<FJsonObject> Diagnostics;
		TArray<TFunction<void(const TSharedRef<FJsonObject>&)>> Waiting;
	};

	/** Fills the preview once the controller has built the diagnostics, unless the dialog is gone by then. */
	void ShowPreviewWhenBuilt();
	/** Holds the dialog weakly: the outcome reaches it on the game thread, or nowhere. */
	static void OnReportResult(TWeakPtr<SVelumoReport> WeakDialog, const FString& ErrorCode);

	FSharedController Controller;
	TWeakPtr<SWindow> Window;
	TSharedPtr<SMultiLineEditableTextBox> MessageBox;
	TSharedPtr<SEditableTextBox> EmailBox;
	TSharedPtr<SMultiLineEditableTextBox> PreviewBox;
	/** Shared with the build under way and with reports that wait for it, which outlive a closed dialog. */
	TSharedRef<FPreview> Preview = MakeShared<FPreview>();
	FText StatusText;
	bool bAttachDiagnostics = true;
	bool bSending = false;
};
