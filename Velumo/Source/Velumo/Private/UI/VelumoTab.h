#pragma once

#include "CoreMinimal.h"
#include "UI/VelumoInstallStatus.h"
#include "Update/VelumoSelfUpdate.h"
#include "UObject/StrongObjectPtr.h"
#include "Widgets/DeclarativeSyntaxSupport.h"
#include "Widgets/SCompoundWidget.h"

class FVelumoController;
class UVelumoBridge;

/**
 * The content of the "Velumo" tab: the update row, the pipeline status line and the downloads panel around the
 * site's page, and the bridge object that page calls. Holds the controller only weakly and reads every label,
 * visibility and progress value from it when Slate asks, so a tab left open after the module shut down is
 * harmless. Holds the controller's page-event hook while it is the newest tab. Game thread.
 */
class SVelumoTab : public SCompoundWidget
{
public:
	using FWeakController = TWeakPtr<FVelumoController, ESPMode::ThreadSafe>;

	SLATE_BEGIN_ARGS(SVelumoTab) {}
		SLATE_ARGUMENT(FWeakController, Controller)
	SLATE_END_ARGS()

	void Construct(const FArguments& InArgs);

	/** Empties the controller's page-event hook when the controller still exists. */
	virtual ~SVelumoTab() override;

	/** The object bound into the page; it lives as long as the tab. */
	UVelumoBridge* GetBridge() const;

	/** A forced update check whose result the user sees; nothing without a controller. */
	FReply OnCheckForUpdatesClicked();
	/** A notification for Unknown and UpToDate; a Yes/No question for an offered update. */
	void ShowUpdateCheckResult(EVelumoUpdateState State);
	/** Expires after 5 s. */
	static void ShowTabNotification(const FText& Text);
	/** What ShowUpdateCheckResult tells the user; {0} is the plugin version for UpToDate, else the latest. */
	static FText UpdateCheckResultText(EVelumoUpdateState State, bool bCanStartSelfUpdate, const FString& Version);
	/** The red dot on the Check-for-updates button while an update is offered. */
	static TSharedRef<SWidget> MakeUpdateBadge(FWeakController InController);
	FReply OnReportProblemClicked();
	/** Starts the self-update, or opens the download page, without asking. */
	FReply OnUpdateClicked();
	/** Empty for the stage None. */
	static FText PipelineStatusText(const FVelumoInstallStatus& Status);

	// What the rows show, read from the controller each time Slate asks.
	FText GetCheckButtonText() const;
	FText GetCheckButtonToolTip() const;
	/** Both update buttons: a live controller and no self-update running. */
	bool AreUpdateButtonsEnabled() const;
	EVisibility GetNoticeVisibility() const;
	FText GetNoticeText() const;
	EVisibility GetUpdateButtonVisibility() const;
	FText GetUpdateButtonText() const;
	EVisibility GetStatusVisibility() const;
	FText GetStatusText() const;
	/** Unset: the bar's indeterminate pattern. */
	TOptional<float> GetStatusProgress() const;

private:
	FWeakController Controller;
	TStrongObjectPtr<UVelumoBridge> Bridge;
};
