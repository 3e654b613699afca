#pragma once

#include "CoreMinimal.h"
#include "UI/VelumoInstallStatus.h"
#include "Update/VelumoSelfUpdate.h"
#include "UObject/StrongObjectPtr.h"
#include "Widgets/DeclarativeSyntaxSupport.h"
#include "Widgets/SCompoundWidget.h"

class FVelumoController;
class SWebBrowser;
class UVelumoBridge;
struct FWebNavigationRequest;

/**
 * The content of the "Velumo" tab: the site's page in the embedded browser, kept on the page's own origin, with
 * the bridge object bound into it as "velumo"; around it the update row, the pipeline status line and the
 * downloads panel. Holds the controller only weakly and reads every label, visibility and progress value from it
 * when Slate asks, so a tab left open after the module shut down is harmless. Holds the controller's page-event
 * hook while it is the newest tab. Game thread.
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
	TSharedPtr<SWebBrowser> GetBrowser() const;

	/** The portal address with the language, the engine and the plugin version; "about:blank" without a controller. */
	FString BuildPageUrl() const;
	/** True cancels: everything but the page's own origin; a cancelled main-frame address opens outside. */
	bool HandleBeforeNavigation(const FString& Url, const FWebNavigationRequest& Request);
	/** Every pop-up is cancelled and its address opened outside. */
	bool HandleBeforePopup(FString Url, FString Frame);
	/** Any http or https address goes to the system browser; other schemes are ignored. */
	void OpenExternalLink(const FString& Url) const;
	/** Raises the DOM event "velumo" in the page; Name and JsonText go in as they are. */
	static void DispatchPageEvent(SWebBrowser& Page, const FString& Name, const FString& JsonText);
	/** Hides the error panel at once and loads the page address again. */
	FReply RetryPageLoad();
	bool HasPageLoadFailed() const
	{
		return bPageLoadFailed;
	}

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
	void OnPageLoadError();
	void OnPageLoadCompleted();
	EVisibility GetErrorPanelVisibility() const;

	FWeakController Controller;
	TSharedPtr<SWebBrowser> Browser;
	TStrongObjectPtr<UVelumoBridge> Bridge;
	bool bPageLoadFailed = false;
};
