#include "UI/VelumoReportDialog.h"

#include "Text/VelumoText.h"
#include "UI/VelumoController.h"

#include "Async/Async.h"
#include "Dom/JsonObject.h"
#include "Framework/Application/SlateApplication.h"
#include "Framework/Notifications/NotificationManager.h"
#include "Serialization/JsonSerializer.h"
#include "Serialization/JsonWriter.h"
#include "Styling/AppStyle.h"
#include "Widgets/Input/SButton.h"
#include "Widgets/Input/SCheckBox.h"
#include "Widgets/Input/SEditableTextBox.h"
#include "Widgets/Input/SMultiLineEditableTextBox.h"
#include "Widgets/Layout/SBorder.h"
#include "Widgets/Layout/SBox.h"
#include "Widgets/Layout/SExpandableArea.h"
#include "Widgets/Notifications/SNotificationList.h"
#include "Widgets/SBoxPanel.h"
#include "Widgets/SWindow.h"
#include "Widgets/Text/STextBlock.h"

namespace
{
	constexpr int32 MinMessageLength = 5;
	constexpr float SentNotificationSeconds = 6.0f;
	constexpr float MessageMinHeight = 120.0f;
	constexpr float PreviewMaxHeight = 220.0f;
}

void SVelumoReport::OpenReportWindow(const TSharedRef<FVelumoController, ESPMode::ThreadSafe>& InController)
{
	// clang-format off
	const TSharedRef<SWindow> ReportWindow = SNew(SWindow)
		.Title(FVelumoText::PickText(TEXT("Velumo - Report a problem"), TEXT("Velumo - 报告问题")))
		.ClientSize(FVector2D(560.0, 520.0))
		.SupportsMaximize(false)
		.SupportsMinimize(false);
	ReportWindow->SetContent(
		SNew(SVelumoReport)
		.Controller(InController)
		.Window(ReportWindow));
	// clang-format on
	FSlateApplication::Get().AddWindow(ReportWindow);
}

void SVelumoReport::Construct(const FArguments& InArgs)
{
	Controller = InArgs._Controller;
	Window = InArgs._Window;
	const bool bSignedIn = Controller.IsValid() && !Controller->AccountId.IsEmpty();

	// clang-format off
	ChildSlot
	[
		SNew(SBorder)
		.BorderImage(FAppStyle::GetBrush(TEXT("ToolPanel.GroupBorder")))
		.Padding(FMargin(16.0f))
		[
			SNew(SVerticalBox)
			+ SVerticalBox::Slot()
			.AutoHeight()
			.Padding(FMargin(0.0f, 0.0f, 0.0f, 6.0f))
			[
				SNew(STextBlock)
				.AutoWrapText(true)
				.Text(FVelumoText::PickText(
					TEXT("What happened? Which resource, what you clicked, what you expected. We read every report."),
					TEXT("发生了什么？请写下是哪个资源、你点了什么、原本期望的结果。每条反馈我们都会看。")))
			]
			+ SVerticalBox::Slot()
			.AutoHeight()
			[
				SNew(SBox)
				.MinDesiredHeight(MessageMinHeight)
				[
					SAssignNew(MessageBox, SMultiLineEditableTextBox)
					.AutoWrapText(true)
					.HintText(FVelumoText::PickText(TEXT("Describe the problem"), TEXT("请描述遇到的问题")))
				]
			]
			+ SVerticalBox::Slot()
			.AutoHeight()
			.Padding(FMargin(0.0f, 8.0f, 0.0f, 0.0f))
			[
				SNew(SVerticalBox)
				.Visibility(bSignedIn ? EVisibility::Collapsed : EVisibility::Visible)
				+ SVerticalBox::Slot()
				.AutoHeight()
				[
					SNew(STextBlock)
					.Text(FVelumoText::PickText(TEXT("Your email, if you would like a reply (optional)"),
						TEXT("如需回复，请留下邮箱（可不填）")))
				]
				+ SVerticalBox::Slot()
				.AutoHeight()
				.Padding(FMargin(0.0f, 4.0f, 0.0f, 0.0f))
				[
					SAssignNew(EmailBox, SEditableTextBox)
				]
			]
			+ SVerticalBox::Slot()
			.AutoHeight()
			.Padding(FMargin(0.0f, 10.0f, 0.0f, 0.0f))
			[
				SNew(SCheckBox)
				.IsChecked_Lambda([this]()
				{
					return bAttachDiagnostics ? ECheckBoxState::Checked : ECheckBoxState::Unchecked;
				})
				.OnCheckStateChanged_Lambda([this](ECheckBoxState NewState)
				{
					bAttachDiagnostics = NewState == ECheckBoxState::Checked;
				})
				[
					SNew(STextBlock)
					.Text(FVelumoText::PickText(
						TEXT("Attach diagnostics (versions, download states, recent plugin log; no paths, tokens or email addresses)"),
						TEXT("附带诊断信息（版本、下载状态、最近的插件日志；不含路径、令牌和邮箱）")))
				]
			]
			+ SVerticalBox::Slot()
			.AutoHeight()
			.Padding(FMargin(0.0f, 6.0f, 0.0f, 0.0f))
			[
				SNew(SExpandableArea)
				.InitiallyCollapsed(true)
				.AreaTitle(FVelumoText::PickText(TEXT("See exactly what is sent"), TEXT("查看将发送的诊断内容")))
				.BodyContent()
				[
					SNew(SBox)
					.MaxDesiredHeight(PreviewMaxHeight)
					[
						SAssignNew(PreviewBox, SMultiLineEditableTextBox)
						.IsReadOnly(true)
						.AutoWrapText(true)
						.AlwaysShowScrollbars(true)
					]
				]
			]
			+ SVerticalBox::Slot()
			.AutoHeight()
			.Padding(FMargin(0.0f, 10.0f, 0.0f, 0.0f))
			[
				SNew(STextBlock)
				.AutoWrapText(true)
				.ColorAndOpacity(FSlateColor::UseSubduedForeground())
				.Text_Lambda([this]() { return StatusText; })
			]
			+ SVerticalBox::Slot()
			.AutoHeight()
			.HAlign(HAlign_Right)
			.Padding(FMargin(0.0f, 10.0f, 0.0f, 0.0f))
			[
				SNew(SHorizontalBox)
				+ SHorizontalBox::Slot()
				.AutoWidth()
				.Padding(FMargin(0.0f, 0.0f, 8.0f, 0.0f))
				[
					SNew(SButton)
					.Text(FVelumoText::PickText(TEXT("Send"), TEXT("发送")))
					.IsEnabled_Lambda([this]() { return !bSending; })
					.OnClicked(this, &SVelumoReport::SendReport)
				]
				+ SHorizontalBox::Slot()
				.AutoWidth()
				[
					SNew(SButton)
					.Text(FVelumoText::PickText(TEXT("Cancel"), TEXT("取消")))
					.OnClicked(this, &SVelumoReport::CloseWindow)
				]
			]
		]
	];
	// clang-format on
	ShowPreviewWhenBuilt();
}

void SVelumoReport::ShowPreviewWhenBuilt()
{
	if (!Controller.IsValid())
	{
		return;
	}
	// The diagnostics arrive from the thread pool; the text is made there, and shown on the game thread, where the
	// same object is kept for the report and handed to a Send that came first.
	TWeakPtr<SVelumoReport> WeakDialog = SharedThis(this);
	Controller->BuildDiagnostics().Next([WeakDialog, Shared = Preview](TSharedRef<FJsonObject> Diagnostics)
	{
		AsyncTask(ENamedThreads::GameThread, [WeakDialog, Shared, Diagnostics, Text = DiagnosticsToText(Diagnostics)]()
		{
			Shared->Diagnostics = Diagnostics;
			if (const TSharedPtr<SVelumoReport> Dialog = WeakDialog.Pin())
			{
				Dialog->PreviewBox->SetText(FText::FromString(Text));
			}
			const TArray<TFunction<void(const TSharedRef<FJsonObject>&)>> Waiting = MoveTemp(Shared->Waiting);
			Shared->Waiting.Reset();
			for (const TFunction<void(const TSharedRef<FJsonObject>&)>& Send : Waiting)
			{
				Send(Diagnostics);
			}
		});
	});
}

FReply SVelumoReport::SendReport()
{
	const FString Message = MessageBox->GetText().ToString().TrimStartAndEnd();
	if (Message.Len() < MinMessageLength)
	{
		StatusText = FVelumoText::PickText(TEXT("Please describe the problem in a few words first."), TEXT("请先用几句话描述问题。"));
		return FReply::Handled();
	}
	if (!Controller.IsValid() || bSending)
	{
		return FReply::Handled();
	}
	bSending = true;
	StatusText = FVelumoText::PickText(TEXT("Sending..."), TEXT("正在发送…"));
	const FString Email = EmailBox->GetText().ToString();
	TWeakPtr<SVelumoReport> WeakDialog = SharedThis(this);
	// What is sent is what "See exactly what is sent" shows: never diagnostics built again with newer log lines.
	const auto Send = [WeakDialog, SharedController = Controller, Message, Email](const TSharedPtr<FJsonObject>& Diagnostics)
	{
		SharedController->SendProblemReportWith(Message, Email, Diagnostics).Next([WeakDialog](const FString& ErrorCode)
		{
			OnReportResult(WeakDialog, ErrorCode);
		});
	};
	if (!bAttachDiagnostics)
	{
		Send(nullptr);
	}
	else if (Preview->Diagnostics.IsValid())
	{
		Send(Preview->Diagnostics);
	}
	else
	{
		Preview->Waiting.Add(Send);
	}
	return FReply::Handled();
}

void SVelumoReport::OnReportResult(TWeakPtr<SVelumoReport> WeakDialog, const FString& ErrorCode)
{
	// The future may be fulfilled on any thread; the widget is touched on the game thread only.
	AsyncTask(ENamedThreads::GameThread, [WeakDialog, ErrorCode]()
	{
		if (const TSharedPtr<SVelumoReport> Dialog = WeakDialog.Pin())
		{
			Dialog->OnReportSent(ErrorCode);
		}
	});
}

void SVelumoReport::OnReportSent(const FString& ErrorCode)
{
	bSending = false;
	if (ErrorCode.IsEmpty())
	{
		FNotificationInfo Info(FVelumoText::PickText(TEXT("Thank you. Your report has been sent."), TEXT("已收到你的反馈，谢谢！")));
		Info.ExpireDuration = SentNotificationSeconds;
		FSlateNotificationManager::Get().AddNotification(Info);
		CloseWindow();
		return;
	}
	StatusText = ErrorCode.Equals(TEXT("rate_limited"), ESearchCase::IgnoreCase)
		? FVelumoText::PickText(TEXT("Many reports were sent from here recently. Please try again later."),
			TEXT("近期发送的反馈较多，请稍后再试。"))
		: FVelumoText::PickText(TEXT("The report could not be sent. Check your connection and try again."),
			TEXT("反馈发送失败，请检查网络后重试。"));
}

FReply SVelumoReport::CloseWindow()
{
	if (const TSharedPtr<SWindow> Pinned = Window.Pin())
	{
		Pinned->RequestDestroyWindow();
	}
	return FReply::Handled();
}

FString SVelumoReport::GetPreviewText() const
{
	return PreviewBox.IsValid() ? PreviewBox->GetText().ToString() : FString();
}

FString SVelumoReport::DiagnosticsToText(const TSharedRef<FJsonObject>& Diagnostics)
{
	FString Text;
	const TSharedRef<TJsonWriter<>> Writer = TJsonWriterFactory<>::Create(&Text);
	FJsonSerializer::Serialize(Diagnostics, Writer);
	return Text;
}
