#include "UI/VelumoDownloadsPanel.h"

#include "Download/VelumoDownloadManager.h"
#include "Text/VelumoText.h"
#include "UI/VelumoController.h"

#include "Styling/AppStyle.h"
#include "Widgets/Input/SButton.h"
#include "Widgets/Notifications/SProgressBar.h"
#include "Widgets/SBoxPanel.h"
#include "Widgets/Text/STextBlock.h"
#include "Widgets/Views/STableRow.h"

namespace
{
	constexpr float RefreshSeconds = 0.5f;
	/** Shorter intervals make the figure jump with every range request. */
	constexpr double MinSpeedIntervalSeconds = 2.0;
	constexpr double BytesPerMegabyte = 1048576.0;
	constexpr double BytesPerKilobyte = 1024.0;
}

void SVelumoDownloadsPanel::Construct(const FArguments& InArgs)
{
	Controller = InArgs._Controller;

	// clang-format off
	ChildSlot
	[
		SAssignNew(ListView, SListView<TSharedPtr<FRow>>)
		.ListItemsSource(&Rows)
		.OnGenerateRow(this, &SVelumoDownloadsPanel::GenerateRow)
		.SelectionMode(ESelectionMode::None)
	];
	// clang-format on

	RegisterActiveTimer(RefreshSeconds, FWidgetActiveTimerDelegate::CreateSP(this, &SVelumoDownloadsPanel::RefreshRows));
}

FVelumoSpeedSample SVelumoDownloadsPanel::UpdateSpeedSample(const FVelumoSpeedSample& Previous, double Now, int64 Bytes)
{
	FVelumoSpeedSample Next;
	Next.Time = Now;
	Next.Bytes = Bytes;
	// Written as "not at least zero" so that a time that is not a number also starts afresh.
	if (!(Previous.Time >= 0.0))
	{
		return Next;
	}
	const double Elapsed = Now - Previous.Time;
	if (Elapsed < MinSpeedIntervalSeconds)
	{
		return Previous;
	}
	const double Rate = static_cast<double>(Bytes - Previous.Bytes) / Elapsed;
	Next.BytesPerSecond = Rate > 0.0 ? Rate : 0.0;
	return Next;
}

FText SVelumoDownloadsPanel::SpeedText(double BytesPerSecond)
{
	if (BytesPerSecond >= BytesPerMegabyte)
	{
		return FText::AsCultureInvariant(FString::Printf(TEXT("%.1f MB/s"), BytesPerSecond / BytesPerMegabyte));
	}
	return FText::AsCultureInvariant(FString::Printf(TEXT("%.0f KB/s"), BytesPerSecond / BytesPerKilobyte));
}

FText SVelumoDownloadsPanel::InstallStageText(const FVelumoInstallStatus& Status, bool bChinese)
{
	switch (Status.Stage)
	{
	case EVelumoInstallStage::Extracting:
		return FVelumoText::PickTextByFlag(TEXT("Extracting..."), TEXT("解压中…"), bChinese);
	case EVelumoInstallStage::Checking:
		return FVelumoText::PickTextByFlag(TEXT("Checking..."), TEXT("检查资产…"), bChinese);
	case EVelumoInstallStage::AwaitingConfirmation:
		return FVelumoText::PickTextByFlag(TEXT("Ready to install"), TEXT("等待确认"), bChinese);
	case EVelumoInstallStage::WaitingToInstall:
		return FVelumoText::PickTextByFlag(TEXT("Waiting to install"), TEXT("排队安装中"), bChinese);
	case EVelumoInstallStage::Installing:
		if (Status.Total < 1)
		{
			return FVelumoText::PickTextByFlag(TEXT("Installing..."), TEXT("正在安装…"), bChinese);
		}
		return FText::Format(FVelumoText::PickTextByFlag(TEXT("Installing ({0}/{1})"), TEXT("正在安装 ({0}/{1})"), bChinese),
			FText::AsNumber(Status.Current), FText::AsNumber(Status.Total));
	case EVelumoInstallStage::Importing:
		return FVelumoText::PickTextByFlag(TEXT("Importing..."), TEXT("正在导入…"), bChinese);
	default:
		return FText::GetEmpty();
	}
}

FText SVelumoDownloadsPanel::LimitedSpeedText(bool bChinese)
{
	return FVelumoText::PickTextByFlag(TEXT("Limited speed"), TEXT("受限下载"), bChinese);
}

FText SVelumoDownloadsPanel::WaitedActionText(const FVelumoWaitedAction& Action, bool bChinese)
{
	using EStage = FVelumoWaitedAction::EStage;
	switch (Action.Stage)
	{
	case EStage::Waiting:
		return Action.bRemove ? FVelumoText::PickTextByFlag(TEXT("Remove waits for another editor"), TEXT("移除正在等待另一个编辑器"), bChinese)
			: FVelumoText::PickTextByFlag(TEXT("Cancel waits for another editor"), TEXT("取消正在等待另一个编辑器"), bChinese);
	case EStage::Dropped:
		return Action.bRemove ? FVelumoText::PickTextByFlag(TEXT("Not removed: another editor finished it"), TEXT("未移除：另一个编辑器已完成下载"), bChinese)
			: FVelumoText::PickTextByFlag(TEXT("Not cancelled: another editor finished it"), TEXT("未取消：另一个编辑器已完成下载"), bChinese);
	case EStage::Done:
		// A removed download has no row left to tell it.
		return Action.bRemove ? FText::GetEmpty()
			: FVelumoText::PickTextByFlag(TEXT("Cancelled once another editor let go"), TEXT("已在另一个编辑器放开后取消"), bChinese);
	default:
		return FText::GetEmpty();
	}
}

FText SVelumoDownloadsPanel::RowStatusText(const FVelumoDownloadItem& Item, const FVelumoInstallStatus& Status,
	const FVelumoWaitedAction* Waited, double BytesPerSecond)
{
	if (Status.Stage != EVelumoInstallStage::None)
	{
		return InstallStageText(Status, FVelumoText::IsChineseUi());
	}
	if (Waited != nullptr)
	{
		return WaitedActionText(*Waited, FVelumoText::IsChineseUi());
	}
	if (Item.State == EVelumoDownloadState::Downloading)
	{
		return SpeedText(BytesPerSecond);
	}
	return StateText(Item);
}

bool SVelumoDownloadsPanel::ShowsRow(EVelumoDownloadState State, const FVelumoWaitedAction* Waited)
{
	return State != EVelumoDownloadState::Cancelled
		|| (Waited != nullptr && !Waited->bRemove && Waited->Stage == FVelumoWaitedAction::EStage::Done);
}

FText SVelumoDownloadsPanel::StateText(const FVelumoDownloadItem& Item)
{
	switch (Item.State)
	{
	case EVelumoDownloadState::Queued:
		return FVelumoText::PickText(TEXT("Waiting"), TEXT("排队中"));
	case EVelumoDownloadState::Downloading:
		return FVelumoText::PickText(TEXT("Downloading"), TEXT("下载中"));
	case EVelumoDownloadState::Paused:
		return Item.Error.IsEmpty() ? FVelumoText::PickText(TEXT("Paused"), TEXT("已暂停")) : FVelumoText::MessageForCode(Item.Error);
	case EVelumoDownloadState::Completed:
		return FVelumoText::PickText(TEXT("Downloaded"), TEXT("已下载"));
	case EVelumoDownloadState::Failed:
		return FVelumoText::MessageForCode(Item.Error);
	case EVelumoDownloadState::Cancelled:
		return FVelumoText::PickText(TEXT("Cancelled"), TEXT("已取消"));
	default:
		return FText::GetEmpty();
	}
}

TOptional<float> SVelumoDownloadsPanel::ProgressValue(const FRow& Row)
{
	switch (Row.Status.Stage)
	{
	case EVelumoInstallStage::Installing:
		if (Row.Status.Total >= 1)
		{
			return FMath::Clamp(static_cast<float>(Row.Status.Current) / static_cast<float>(Row.Status.Total), 0.0f, 1.0f);
		}
		return TOptional<float>();
	case EVelumoInstallStage::AwaitingConfirmation:
		return 1.0f;
	case EVelumoInstallStage::None:
		if (Row.Item.Size < 1)
		{
			return 0.0f;
		}
		return static_cast<float>(static_cast<double>(Row.Item.Received) / static_cast<double>(Row.Item.Size));
	default:
		return TOptional<float>();
	}
}

EActiveTimerReturnType SVelumoDownloadsPanel::RefreshRows(double InCurrentTime, float /*InDeltaTime*/)
{
	const TSharedPtr<FVelumoController, ESPMode::ThreadSafe> Pinned = Controller.Pin();
	if (!Pinned)
	{
		return EActiveTimerReturnType::Stop;
	}
	Rows.Reset();
	const TSharedRef<FVelumoDownloadManager> Manager = Pinned->GetDownloadManager();
	for (const FVelumoDownloadItem& Item : Manager->GetItems())
	{
		// Another account's downloads stay hidden, not removed: they come back when it signs in again.
		if (!(Item.AccountId == Pinned->AccountId) && Item.DeviceId.IsEmpty())
		{
			continue;
		}
		const FVelumoWaitedAction* Waited = Manager->FindWaitedAction(Item.Id);
		if (!ShowsRow(Item.State, Waited))
		{
			continue;
		}
		const TSharedPtr<FRow> Row = MakeShared<FRow>();
		Row->Item = Item;
		if (Waited != nullptr)
		{
			Row->Waited = *Waited;
		}
		Row->Status = Pinned->GetInstallStatus(Item.Id);
		Row->bLimited = Item.IsLimited(Pinned->bMember);
		FVelumoSpeedSample& Sample = SpeedSamples.FindOrAdd(Item.Id);
		Sample = UpdateSpeedSample(Sample, InCurrentTime, Item.Received);
		Row->BytesPerSecond = Sample.BytesPerSecond;
		Rows.Add(Row);
	}
	ListView->RequestListRefresh();
	return EActiveTimerReturnType::Continue;
}

TSharedRef<SWidget> SVelumoDownloadsPanel::MakeRowButton(const FRow& Row, ERowAction Action, bool bVisible) const
{
	FText Label;
	switch (Action)
	{
	case ERowAction::Pause:
		Label = FVelumoText::PickText(TEXT("Pause"), TEXT("暂停"));
		break;
	case ERowAction::Resume:
		Label = FVelumoText::PickText(TEXT("Continue"), TEXT("继续"));
		break;
	case ERowAction::Install:
		Label = FVelumoText::PickText(TEXT("Install"), TEXT("安装"));
		break;
	default:
		Label = FVelumoText::PickText(TEXT("Cancel"), TEXT("取消"));
		break;
	}
	// clang-format off
	return SNew(SButton)
		.Text(Label)
		.Visibility(bVisible ? EVisibility::Visible : EVisibility::Collapsed)
		.OnClicked_Static(&SVelumoDownloadsPanel::RunRowAction, Controller, Row.Item.Id, Action);
	// clang-format on
}

TSharedRef<ITableRow> SVelumoDownloadsPanel::GenerateRow(TSharedPtr<FRow> Row, const TSharedRef<STableViewBase>& OwnerTable)
{
	const EVelumoDownloadState State = Row->Item.State;
	const EVelumoInstallStage Stage = Row->Status.Stage;

	const FVelumoWaitedAction* Waited = Row->Waited.IsSet() ? &Row->Waited.GetValue() : nullptr;
	const FText Status = RowStatusText(Row->Item, Row->Status, Waited, Row->BytesPerSecond);
	// A Cancel that waits is pressed already; Continue stays, and takes it back.
	const bool bCancelWaits = Waited != nullptr && !Waited->bRemove && Waited->Stage == FVelumoWaitedAction::EStage::Waiting;
	const FString& Name = Row->Item.Title.IsEmpty() ? Row->Item.Slug : Row->Item.Title;

	// clang-format off
	return SNew(STableRow<TSharedPtr<FRow>>, OwnerTable)
		.Padding(FMargin(4.0f, 2.0f))
		[
			SNew(SHorizontalBox)
			+ SHorizontalBox::Slot()
			.FillWidth(0.35f)
			.VAlign(VAlign_Center)
			[
				SNew(SVerticalBox)
				+ SVerticalBox::Slot()
				.AutoHeight()
				[
					SNew(STextBlock)
					.Text(FText::FromString(Name))
				]
				+ SVerticalBox::Slot()
				.AutoHeight()
				[
					SNew(STextBlock)
					.Text(LimitedSpeedText(FVelumoText::IsChineseUi()))
					.Font(FAppStyle::GetFontStyle(TEXT("SmallFont")))
					.ColorAndOpacity(FSlateColor::UseSubduedForeground())
					.ToolTipText(FVelumoText::PickText(
						TEXT("Free downloads run at a limited speed. Add your own cloud accelerator key for full speed."),
						TEXT("免费下载会限速，配置你自己的云加速密钥即可高速下载。")))
					.Visibility(Row->bLimited ? EVisibility::Visible : EVisibility::Collapsed)
				]
			]
			+ SHorizontalBox::Slot()
			.FillWidth(0.3f)
			.VAlign(VAlign_Center)
			.Padding(8.0f, 0.0f)
			[
				SNew(SProgressBar)
				.Percent(ProgressValue(*Row))
			]
			+ SHorizontalBox::Slot()
			.FillWidth(0.2f)
			.VAlign(VAlign_Center)
			[
				SNew(STextBlock)
				.Text(Status)
			]
			+ SHorizontalBox::Slot()
			.AutoWidth()
			[
				MakeRowButton(*Row, ERowAction::Pause, OffersAction(State, Stage, ERowAction::Pause))
			]
			+ SHorizontalBox::Slot()
			.AutoWidth()
			[
				MakeRowButton(*Row, ERowAction::Resume, OffersAction(State, Stage, ERowAction::Resume))
			]
			+ SHorizontalBox::Slot()
			.AutoWidth()
			[
				MakeRowButton(*Row, ERowAction::Cancel, OffersAction(State, Stage, ERowAction::Cancel) && !bCancelWaits)
			]
			+ SHorizontalBox::Slot()
			.AutoWidth()
			[
				MakeRowButton(*Row, ERowAction::Install, OffersAction(State, Stage, ERowAction::Install))
			]
		];
	// clang-format on
}

bool SVelumoDownloadsPanel::OffersAction(EVelumoDownloadState State, EVelumoInstallStage Stage, ERowAction Action)
{
	const bool bTransferring = State == EVelumoDownloadState::Queued || State == EVelumoDownloadState::Downloading;
	const bool bStopped = State == EVelumoDownloadState::Paused || State == EVelumoDownloadState::Failed;
	switch (Action)
	{
	case ERowAction::Pause:
		return bTransferring;
	case ERowAction::Resume:
		return bStopped;
	case ERowAction::Cancel:
		// A finished download is never cancelled here: in the pipeline its install dialog cancels it.
		return bTransferring || bStopped;
	case ERowAction::Install:
		return State == EVelumoDownloadState::Completed && Stage == EVelumoInstallStage::None;
	default:
		return false;
	}
}

FReply SVelumoDownloadsPanel::RunRowAction(FWeakController WeakController, FGuid Id, ERowAction Action)
{
	const TSharedPtr<FVelumoController, ESPMode::ThreadSafe> Pinned = WeakController.Pin();
	if (!Pinned)
	{
		return FReply::Handled();
	}
	const TSharedRef<FVelumoDownloadManager> Manager = Pinned->GetDownloadManager();
	const FVelumoDownloadItem* Item = Manager->FindItem(Id);
	if (Item == nullptr || !OffersAction(Item->State, Pinned->GetInstallStatus(Id).Stage, Action))
	{
		return FReply::Handled();
	}
	switch (Action)
	{
	case ERowAction::Pause:
		Manager->Pause(Id);
		break;
	case ERowAction::Resume:
		Manager->Resume(Id);
		break;
	case ERowAction::Cancel:
		Manager->Cancel(Id);
		break;
	case ERowAction::Install:
		Pinned->PrepareAgain(Id);
		break;
	}
	return FReply::Handled();
}
