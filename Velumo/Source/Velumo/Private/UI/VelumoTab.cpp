#include "UI/VelumoTab.h"

#include "Platform/VelumoPlatform.h"
#include "Text/VelumoText.h"
#include "UI/VelumoBridge.h"
#include "UI/VelumoController.h"
#include "UI/VelumoDownloadsPanel.h"
#include "UI/VelumoLinkRules.h"
#include "UI/VelumoReportDialog.h"
#include "VelumoModule.h"

#include "Brushes/SlateRoundedBoxBrush.h"
#include "Framework/Notifications/NotificationManager.h"
#include "IWebBrowserWindow.h"
#include "Misc/EngineVersion.h"
#include "Misc/MessageDialog.h"
#include "PlatformHttp.h"
#include "SWebBrowser.h"
#include "Styling/AppStyle.h"
#include "UObject/Package.h"
#include "Widgets/Input/SButton.h"
#include "Widgets/Layout/SBorder.h"
#include "Widgets/Layout/SBox.h"
#include "Widgets/Layout/SExpandableArea.h"
#include "Widgets/Notifications/SNotificationList.h"
#include "Widgets/Notifications/SProgressBar.h"
#include "Widgets/SBoxPanel.h"
#include "Widgets/SOverlay.h"
#include "Widgets/Text/STextBlock.h"

namespace
{
	using FSharedController = TSharedPtr<FVelumoController, ESPMode::ThreadSafe>;

	constexpr float NotificationSeconds = 5.0f;
	constexpr float BadgeSize = 8.0f;
	constexpr float ProgressBarWidth = 180.0f;
	constexpr float DownloadsMaxHeight = 220.0f;
	const TCHAR* const BridgeName = TEXT("velumo");

	bool IsUpdatePending(EVelumoUpdateState State)
	{
		return State == EVelumoUpdateState::Available || State == EVelumoUpdateState::Required;
	}

	const FSlateBrush* GroupBorder()
	{
		return FAppStyle::GetBrush(TEXT("ToolPanel.GroupBorder"));
	}

	/** Made on first use and shared by every tab until the module is unloaded. */
	const FSlateBrush* BadgeBrush()
	{
		static const FSlateRoundedBoxBrush Brush(FLinearColor(0.92f, 0.22f, 0.22f, 1.0f), 4.0f);
		return &Brush;
	}
}

void SVelumoTab::Construct(const FArguments& InArgs)
{
	Controller = InArgs._Controller;
	Bridge.Reset(NewObject<UVelumoBridge>(GetTransientPackage()));
	Bridge->Controller = Controller;

	// clang-format off
	Browser = SNew(SWebBrowser)
		.InitialURL(BuildPageUrl())
		.ShowControls(false)
		.ShowAddressBar(false)
		.SupportsTransparency(false)
		.OnBeforeNavigation(this, &SVelumoTab::HandleBeforeNavigation)
		.OnBeforePopup(this, &SVelumoTab::HandleBeforePopup)
		.OnLoadError(this, &SVelumoTab::OnPageLoadError)
		.OnLoadCompleted(this, &SVelumoTab::OnPageLoadCompleted);
	// clang-format on
	// Permanent, so the page sees the bridge again after every load, Retry's included.
	Browser->BindUObject(BridgeName, Bridge.Get(), true);

	if (const FSharedController Pinned = Controller.Pin())
	{
		Pinned->CheckForUpdate(false, nullptr);
		// The newest tab takes the hook and whatever an older tab left there goes. The hook holds only the
		// browser, weakly: events that arrive after it is gone are dropped.
		TWeakPtr<SWebBrowser> WeakBrowser = Browser;
		Pinned->OnPageEvent = [WeakBrowser](const FString& Name, const FString& JsonText)
		{
			if (const TSharedPtr<SWebBrowser> Page = WeakBrowser.Pin())
			{
				DispatchPageEvent(*Page, Name, JsonText);
			}
		};
	}

	// clang-format off
	ChildSlot
	[
		SNew(SVerticalBox)
		+ SVerticalBox::Slot()
		.AutoHeight()
		[
			SNew(SBorder)
			.BorderImage(GroupBorder())
			.Padding(FMargin(8.0f, 4.0f, 8.0f, 4.0f))
			[
				SNew(SHorizontalBox)
				+ SHorizontalBox::Slot()
				.FillWidth(1.0f)
				[
					SNullWidget::NullWidget
				]
				+ SHorizontalBox::Slot()
				.AutoWidth()
				.Padding(FMargin(0.0f, 0.0f, 6.0f, 0.0f))
				[
					SNew(SOverlay)
					+ SOverlay::Slot()
					[
						SNew(SButton)
						.Text(this, &SVelumoTab::GetCheckButtonText)
						.ToolTipText(this, &SVelumoTab::GetCheckButtonToolTip)
						.IsEnabled(this, &SVelumoTab::AreUpdateButtonsEnabled)
						.OnClicked(this, &SVelumoTab::OnCheckForUpdatesClicked)
					]
					+ SOverlay::Slot()
					.HAlign(HAlign_Right)
					.VAlign(VAlign_Top)
					.Padding(FMargin(0.0f, 2.0f, 3.0f, 0.0f))
					[
						MakeUpdateBadge(Controller)
					]
				]
				+ SHorizontalBox::Slot()
				.AutoWidth()
				[
					SNew(SButton)
					.Text(FVelumoText::PickText(TEXT("Report a problem"), TEXT("报告问题")))
					.ToolTipText(FVelumoText::PickText(TEXT("Tell us what went wrong; we read every report."),
						TEXT("告诉我们遇到的问题，每条反馈我们都会看。")))
					.OnClicked(this, &SVelumoTab::OnReportProblemClicked)
				]
			]
		]
		+ SVerticalBox::Slot()
		.AutoHeight()
		[
			SNew(SBorder)
			.BorderImage(GroupBorder())
			.Padding(FMargin(8.0f))
			.Visibility(this, &SVelumoTab::GetNoticeVisibility)
			[
				SNew(SHorizontalBox)
				+ SHorizontalBox::Slot()
				.FillWidth(1.0f)
				.VAlign(VAlign_Center)
				[
					SNew(STextBlock)
					.Text(this, &SVelumoTab::GetNoticeText)
					.AutoWrapText(true)
				]
				+ SHorizontalBox::Slot()
				.AutoWidth()
				[
					SNew(SButton)
					.Text(this, &SVelumoTab::GetUpdateButtonText)
					.Visibility(this, &SVelumoTab::GetUpdateButtonVisibility)
					.IsEnabled(this, &SVelumoTab::AreUpdateButtonsEnabled)
					.OnClicked(this, &SVelumoTab::OnUpdateClicked)
				]
			]
		]
		+ SVerticalBox::Slot()
		.AutoHeight()
		[
			SNew(SBorder)
			.BorderImage(GroupBorder())
			.Padding(FMargin(10.0f, 6.0f, 10.0f, 6.0f))
			.Visibility(this, &SVelumoTab::GetStatusVisibility)
			[
				SNew(SHorizontalBox)
				+ SHorizontalBox::Slot()
				.FillWidth(1.0f)
				.VAlign(VAlign_Center)
				.Padding(FMargin(0.0f, 0.0f, 12.0f, 0.0f))
				[
					SNew(STextBlock)
					.Text(this, &SVelumoTab::GetStatusText)
					.AutoWrapText(true)
				]
				+ SHorizontalBox::Slot()
				.AutoWidth()
				.VAlign(VAlign_Center)
				[
					SNew(SBox)
					.WidthOverride(ProgressBarWidth)
					[
						SNew(SProgressBar)
						.Percent(this, &SVelumoTab::GetStatusProgress)
					]
				]
			]
		]
		+ SVerticalBox::Slot()
		.FillHeight(1.0f)
		[
			SNew(SOverlay)
			+ SOverlay::Slot()
			[
				Browser.ToSharedRef()
			]
			+ SOverlay::Slot()
			.HAlign(HAlign_Center)
			.VAlign(VAlign_Center)
			[
				SNew(SBorder)
				.BorderImage(GroupBorder())
				.Padding(FMargin(24.0f))
				.Visibility(this, &SVelumoTab::GetErrorPanelVisibility)
				[
					SNew(SVerticalBox)
					+ SVerticalBox::Slot()
					.AutoHeight()
					[
						SNew(STextBlock)
						.Text(FVelumoText::PickText(TEXT("The BRINDLE page could not be loaded. Downloads below keep working."),
							TEXT("无法加载 BRINDLE 页面，下方的下载不受影响。")))
					]
					+ SVerticalBox::Slot()
					.AutoHeight()
					.HAlign(HAlign_Center)
					.Padding(FMargin(0.0f, 12.0f, 0.0f, 0.0f))
					[
						SNew(SButton)
						.Text(FVelumoText::PickText(TEXT("Retry"), TEXT("重试")))
						.OnClicked(this, &SVelumoTab::RetryPageLoad)
					]
				]
			]
		]
		+ SVerticalBox::Slot()
		.AutoHeight()
		[
			SNew(SExpandableArea)
			.AreaTitle(FVelumoText::PickText(TEXT("Downloads"), TEXT("下载")))
			.InitiallyCollapsed(false)
			.BodyContent()
			[
				SNew(SBox)
				.MaxDesiredHeight(DownloadsMaxHeight)
				[
					SNew(SVelumoDownloadsPanel)
					.Controller(Controller)
				]
			]
		]
	];
	// clang-format on
}

SVelumoTab::~SVelumoTab()
{
	if (const FSharedController Pinned = Controller.Pin())
	{
		Pinned->OnPageEvent = nullptr;
	}
	Bridge.Reset();
	Browser.Reset();
}

UVelumoBridge* SVelumoTab::GetBridge() const
{
	return Bridge.Get();
}

TSharedPtr<SWebBrowser> SVelumoTab::GetBrowser() const
{
	return Browser;
}

FString SVelumoTab::BuildPageUrl() const
{
	const FSharedController Pinned = Controller.Pin();
	if (!Pinned)
	{
		return TEXT("about:blank");
	}
	const FVelumoControllerConfig& Config = Pinned->GetConfig();
	const TCHAR* const Separator = Config.PortalBaseUrl.Contains(TEXT("?")) ? TEXT("&") : TEXT("?");
	const FEngineVersion& Engine = FEngineVersion::Current();
	return FString::Printf(TEXT("%s%slang=%s&engine=%d.%d&plugin=%s"), *Config.PortalBaseUrl, Separator,
		FVelumoText::IsChineseUi() ? TEXT("zh") : TEXT("en"), Engine.GetMajor(), Engine.GetMinor(),
		*FPlatformHttp::UrlEncode(Config.PluginVersion));
}

bool SVelumoTab::HandleBeforeNavigation(const FString& Url, const FWebNavigationRequest& Request)
{
	const FSharedController Pinned = Controller.Pin();
	if (Pinned && FVelumoLinkRules::IsInternalPage(Url, Pinned->GetConfig().PortalBaseUrl))
	{
		return false;
	}
	// An embedded frame of the page (an advert, a video) must not throw windows at the user.
	if (Request.bIsMainFrame)
	{
		OpenExternalLink(Url);
	}
	return true;
}

bool SVelumoTab::HandleBeforePopup(FString Url, FString /*Frame*/)
{
	// No browser window ever opens inside the editor, not even one of the page's own origin.
	OpenExternalLink(Url);
	return true;
}

void SVelumoTab::OpenExternalLink(const FString& Url) const
{
	if ((!Url.StartsWith(TEXT("https://")) && !Url.StartsWith(TEXT("http://"))) || !FVelumoLinkRules::IsLaunchable(Url))
	{
		return;
	}
	// The controller's open-URL function is the system browser unless its maker chose otherwise.
	if (const FSharedController Pinned = Controller.Pin())
	{
		Pinned->GetConfig().OpenUrl(Url);
		return;
	}
	FVelumoPlatform::LaunchUrl(Url);
}

void SVelumoTab::DispatchPageEvent(SWebBrowser& Page, const FString& Name, const FString& JsonText)
{
	Page.ExecuteJavascript(FString::Printf(TEXT("window.dispatchEvent(new CustomEvent('velumo',{detail:{type:'%s',data:%s}}));"),
		*Name, *JsonText));
}

FReply SVelumoTab::RetryPageLoad()
{
	bPageLoadFailed = false;
	Browser->LoadURL(BuildPageUrl());
	return FReply::Handled();
}

void SVelumoTab::OnPageLoadError()
{
	bPageLoadFailed = true;
}

void SVelumoTab::OnPageLoadCompleted()
{
	bPageLoadFailed = false;
}

EVisibility SVelumoTab::GetErrorPanelVisibility() const
{
	return bPageLoadFailed ? EVisibility::Visible : EVisibility::Collapsed;
}

FReply SVelumoTab::OnCheckForUpdatesClicked()
{
	const FSharedController Pinned = Controller.Pin();
	if (!Pinned)
	{
		return FReply::Handled();
	}
	TWeakPtr<SVelumoTab> WeakTab = SharedThis(this);
	Pinned->CheckForUpdate(true, [WeakTab](EVelumoUpdateState State)
	{
		if (const TSharedPtr<SVelumoTab> Tab = WeakTab.Pin())
		{
			Tab->ShowUpdateCheckResult(State);
		}
	});
	return FReply::Handled();
}

void SVelumoTab::ShowUpdateCheckResult(EVelumoUpdateState State)
{
	const FSharedController Pinned = Controller.Pin();
	if (!Pinned)
	{
		return;
	}
	if (!IsUpdatePending(State))
	{
		const FString& Version = State == EVelumoUpdateState::UpToDate ? Pinned->GetConfig().PluginVersion : FString();
		ShowTabNotification(UpdateCheckResultText(State, false, Version));
		return;
	}
	const FText Question = UpdateCheckResultText(State, Pinned->CanStartSelfUpdate(), Pinned->LatestVersion);
	if (FMessageDialog::Open(EAppMsgType::YesNo, Question) == EAppReturnType::Yes)
	{
		Pinned->StartSelfUpdate();
	}
}

void SVelumoTab::ShowTabNotification(const FText& Text)
{
	FNotificationInfo Info(Text);
	Info.ExpireDuration = NotificationSeconds;
	FSlateNotificationManager::Get().AddNotification(Info);
}

FText SVelumoTab::UpdateCheckResultText(EVelumoUpdateState State, bool bCanStartSelfUpdate, const FString& Version)
{
	const FText VersionText = FText::FromString(Version);
	switch (State)
	{
	case EVelumoUpdateState::UpToDate:
		return FText::Format(FVelumoText::PickText(TEXT("Velumo is up to date ({0})."), TEXT("Velumo 已是最新版本（{0}）。")),
			VersionText);
	case EVelumoUpdateState::Available:
	case EVelumoUpdateState::Required:
		return bCanStartSelfUpdate
			? FText::Format(FVelumoText::PickText(
				TEXT("Velumo {0} is available. Update now? (Your downloads continue after the editor restarts.)"),
				TEXT("发现 Velumo 新版本 {0}，现在更新吗？（重启编辑器后下载会继续。）")), VersionText)
			: FText::Format(FVelumoText::PickText(TEXT("Velumo {0} is available. Open the download page?"),
				TEXT("发现 Velumo 新版本 {0}，打开下载页面吗？")), VersionText);
	default:
		return FVelumoText::PickText(TEXT("Could not reach BRINDLE to check for updates. Try again later."),
			TEXT("无法连接 BRINDLE 检查更新，请稍后再试。"));
	}
}

TSharedRef<SWidget> SVelumoTab::MakeUpdateBadge(FWeakController InController)
{
	// clang-format off
	return SNew(SBox)
		.WidthOverride(BadgeSize)
		.HeightOverride(BadgeSize)
		.Visibility_Lambda([InController]()
		{
			const FSharedController Pinned = InController.Pin();
			const bool bShown = Pinned && IsUpdatePending(Pinned->UpdateState) && !Pinned->bSelfUpdateRunning;
			return bShown ? EVisibility::HitTestInvisible : EVisibility::Collapsed;
		})
		[
			SNew(SBorder)
			.Padding(FMargin(0.0f))
			.BorderImage(BadgeBrush())
		];
	// clang-format on
}

FReply SVelumoTab::OnReportProblemClicked()
{
	if (const FSharedController Pinned = Controller.Pin())
	{
		SVelumoReport::OpenReportWindow(Pinned.ToSharedRef());
	}
	return FReply::Handled();
}

FReply SVelumoTab::OnUpdateClicked()
{
	if (const FSharedController Pinned = Controller.Pin())
	{
		Pinned->StartSelfUpdate();
	}
	return FReply::Handled();
}

FText SVelumoTab::PipelineStatusText(const FVelumoInstallStatus& Status)
{
	// The status line says what the progress notifications say, and also names the download that waits in the
	// install dialog, which has no notification of its own.
	if (Status.Stage == EVelumoInstallStage::AwaitingConfirmation)
	{
		return FText::Format(FVelumoText::PickText(TEXT("{0} is ready — confirm in the install dialog."),
			TEXT("「{0}」已准备就绪，请在安装弹窗确认。")), FText::FromString(Status.Message));
	}
	return FVelumoModule::ProgressNotificationText(Status);
}

FText SVelumoTab::GetCheckButtonText() const
{
	const FSharedController Pinned = Controller.Pin();
	return Pinned && Pinned->bSelfUpdateRunning
		? FVelumoText::PickText(TEXT("Updating..."), TEXT("正在更新…"))
		: FVelumoText::PickText(TEXT("Check for updates"), TEXT("检查更新"));
}

FText SVelumoTab::GetCheckButtonToolTip() const
{
	const FSharedController Pinned = Controller.Pin();
	if (Pinned && IsUpdatePending(Pinned->UpdateState) && !Pinned->LatestVersion.IsEmpty())
	{
		return FText::Format(FVelumoText::PickText(TEXT("Velumo {0} is available. Click to update."),
			TEXT("发现 Velumo 新版本 {0}，点击更新。")), FText::FromString(Pinned->LatestVersion));
	}
	return FVelumoText::PickText(TEXT("Check whether a newer version of Velumo is available."),
		TEXT("检查是否有新版本的 Velumo 插件。"));
}

bool SVelumoTab::AreUpdateButtonsEnabled() const
{
	const FSharedController Pinned = Controller.Pin();
	return Pinned && !Pinned->bSelfUpdateRunning;
}

EVisibility SVelumoTab::GetNoticeVisibility() const
{
	const FSharedController Pinned = Controller.Pin();
	return Pinned && !Pinned->UpdateNotice.IsEmpty() ? EVisibility::Visible : EVisibility::Collapsed;
}

FText SVelumoTab::GetNoticeText() const
{
	const FSharedController Pinned = Controller.Pin();
	return Pinned ? Pinned->UpdateNotice : FText::GetEmpty();
}

EVisibility SVelumoTab::GetUpdateButtonVisibility() const
{
	const FSharedController Pinned = Controller.Pin();
	const bool bShown = Pinned && (Pinned->CanStartSelfUpdate() || !Pinned->DownloadPageUrl.IsEmpty());
	return bShown ? EVisibility::Visible : EVisibility::Collapsed;
}

FText SVelumoTab::GetUpdateButtonText() const
{
	const FSharedController Pinned = Controller.Pin();
	if (Pinned && Pinned->bSelfUpdateRunning)
	{
		return FVelumoText::PickText(TEXT("Updating..."), TEXT("正在更新…"));
	}
	return Pinned && Pinned->CanStartSelfUpdate()
		? FVelumoText::PickText(TEXT("Update now"), TEXT("立即更新"))
		: FVelumoText::PickText(TEXT("Download"), TEXT("下载新版"));
}

EVisibility SVelumoTab::GetStatusVisibility() const
{
	const FSharedController Pinned = Controller.Pin();
	const bool bShown = Pinned && Pinned->GetActiveStatus().Stage != EVelumoInstallStage::None;
	return bShown ? EVisibility::Visible : EVisibility::Collapsed;
}

FText SVelumoTab::GetStatusText() const
{
	const FSharedController Pinned = Controller.Pin();
	return Pinned ? PipelineStatusText(Pinned->GetActiveStatus()) : FText::GetEmpty();
}

TOptional<float> SVelumoTab::GetStatusProgress() const
{
	const FSharedController Pinned = Controller.Pin();
	if (!Pinned)
	{
		return 0.0f;
	}
	const FVelumoInstallStatus Status = Pinned->GetActiveStatus();
	if (Status.Stage == EVelumoInstallStage::AwaitingConfirmation)
	{
		return 1.0f;
	}
	if (Status.Stage == EVelumoInstallStage::Installing && Status.Total >= 1)
	{
		return FMath::Clamp(static_cast<float>(Status.Current) / static_cast<float>(Status.Total), 0.0f, 1.0f);
	}
	return TOptional<float>();
}
