#pragma once

#include "CoreMinimal.h"
#include "Download/VelumoDownloadItem.h"
#include "Download/VelumoDownloadManager.h"
#include "UI/VelumoInstallStatus.h"
#include "Widgets/DeclarativeSyntaxSupport.h"
#include "Widgets/SCompoundWidget.h"
#include "Widgets/Views/SListView.h"

class FVelumoController;
class ITableRow;
class STableViewBase;

/** One download's speed measurement on the Slate clock. */
struct FVelumoSpeedSample
{
	/** Seconds; negative means nothing was measured yet. */
	double Time = -1.0;
	int64 Bytes = 0;
	double BytesPerSecond = 0.0;
};

/**
 * The list of the signed-in account's downloads (and those with a device id) in the main tab: name, limited-speed
 * badge, progress, status and the Pause, Continue and Cancel buttons. Rebuilt from the download manager's snapshot
 * every half second; holds the controller weakly and freezes for good once it is gone. Game thread.
 */
class SVelumoDownloadsPanel : public SCompoundWidget
{
public:
	using FWeakController = TWeakPtr<FVelumoController, ESPMode::ThreadSafe>;

	SLATE_BEGIN_ARGS(SVelumoDownloadsPanel) {}
		SLATE_ARGUMENT(FWeakController, Controller)
	SLATE_END_ARGS()

	void Construct(const FArguments& InArgs);

	/** The next sample: the speed is measured over at least 2 s and never reads negative. */
	static FVelumoSpeedSample UpdateSpeedSample(const FVelumoSpeedSample& Previous, double Now, int64 Bytes);
	/** "1.5 MB/s" from 1 MiB per second up, else whole KB/s; not localised. */
	static FText SpeedText(double BytesPerSecond);
	/** Empty for the stage None. */
	static FText InstallStageText(const FVelumoInstallStatus& Status, bool bChinese);
	static FText LimitedSpeedText(bool bChinese);
	/** What a row says of a Cancel or Remove that had to wait for another editor; empty for a Remove carried out. */
	static FText WaitedActionText(const FVelumoWaitedAction& Action, bool bChinese);
	/**
	 * A row's status: the pipeline stage, else what became of a press that waited for another editor, else the speed
	 * of a running download, else its state. Waited is null when no press waited.
	 */
	static FText RowStatusText(const FVelumoDownloadItem& Item, const FVelumoInstallStatus& Status, const FVelumoWaitedAction* Waited,
		double BytesPerSecond);
	/** Whether the list shows a row for the download: a cancelled one only while it tells that its Cancel had waited. */
	static bool ShowsRow(EVelumoDownloadState State, const FVelumoWaitedAction* Waited);

	enum class ERowAction : uint8
	{
		Pause,
		Resume,
		Cancel,
		/** Prepares a finished download again that is outside the install pipeline. */
		Install,
	};

	/** Whether a row of a download in this state and pipeline stage offers the action's button. */
	static bool OffersAction(EVelumoDownloadState State, EVelumoInstallStage Stage, ERowAction Action);

	/**
	 * A row's button. Rows are rebuilt only every half second, so the action runs only when the download, as it
	 * stands at the click, would still offer that button; the click is always handled.
	 */
	static FReply RunRowAction(FWeakController WeakController, FGuid Id, ERowAction Action);

private:
	/** One row, rebuilt from copies at every refresh. */
	struct FRow
	{
		FVelumoDownloadItem Item;
		/** Stage None when the download is not in the install pipeline. */
		FVelumoInstallStatus Status;
		double BytesPerSecond = 0.0;
		bool bLimited = false;
		/** A Cancel or Remove that waits, or waited, for another editor's lock. */
		TOptional<FVelumoWaitedAction> Waited;
	};

	EActiveTimerReturnType RefreshRows(double InCurrentTime, float InDeltaTime);
	TSharedRef<ITableRow> GenerateRow(TSharedPtr<FRow> Row, const TSharedRef<STableViewBase>& OwnerTable);
	TSharedRef<SWidget> MakeRowButton(const FRow& Row, ERowAction Action, bool bVisible) const;
	static FText StateText(const FVelumoDownloadItem& Item);
	/** Unset: the bar shows its indeterminate animation. */
	static TOptional<float> ProgressValue(const FRow& Row);

	FWeakController Controller;
	TArray<TSharedPtr<FRow>> Rows;
	TMap<FGuid, FVelumoSpeedSample> SpeedSamples;
	TSharedPtr<SListView<TSharedPtr<FRow>>> ListView;
};
