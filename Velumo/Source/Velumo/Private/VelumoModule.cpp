#include "VelumoModule.h"

#include "Text/VelumoText.h"
#include "UI/VelumoController.h"
#include "UI/VelumoControllerConfig.h"
#include "UI/VelumoInstallDialog.h"
#include "UI/VelumoInstallStatus.h"
#include "UI/VelumoTab.h"
#include "Update/VelumoSelfUpdate.h"
#include "VelumoLog.h"
#include "VelumoSettings.h"

#include "Brushes/SlateImageBrush.h"
#include "Framework/Application/SlateApplication.h"
#include "Framework/Docking/TabManager.h"
#include "Framework/Notifications/NotificationManager.h"
#include "HAL/PlatformProcess.h"
#include "Interfaces/IPluginManager.h"
#include "ISettingsModule.h"
#include "Misc/CoreDelegates.h"
#include "Misc/MessageDialog.h"
#include "Misc/Paths.h"
#include "Modules/ModuleManager.h"
#include "Styling/SlateStyle.h"
#include "Styling/SlateStyleRegistry.h"
#include "ToolMenus.h"
#include "UnrealEdMisc.h"
#include "Widgets/Docking/SDockTab.h"

DEFINE_LOG_CATEGORY(LogVelumo);

#define LOCTEXT_NAMESPACE "FVelumoModule"

namespace
{
	const FName StyleSetName(TEXT("VelumoStyle"));
	const FName TabName(TEXT("Velumo"));
	const FName IconName(TEXT("Velumo.Icon"));

	const TCHAR* const OpenTooltipEnglish = TEXT("Browse BRINDLE and install resources into this project.");
	const TCHAR* const OpenTooltipChinese = TEXT("浏览 BRINDLE 并把资源安装到当前工程。");

	FText JoinNames(const TArray<FString>& Names)
	{
		return FText::FromString(FString::Join(Names, TEXT(", ")));
	}
}

void FVelumoModule::StartupModule()
{
	RegisterStyle();

	if (ISettingsModule* Settings = FModuleManager::GetModulePtr<ISettingsModule>(TEXT("Settings")))
	{
		Settings->RegisterSettings(TEXT("Editor"), TEXT("Plugins"), TEXT("Velumo"), LOCTEXT("SettingsName", "Velumo"),
			FVelumoText::PickText(TEXT("Where Velumo connects, keeps downloads, and which language it uses."),
				TEXT("Velumo 的连接地址、下载目录和界面语言。")),
			GetMutableDefault<UVelumoSettings>());
	}

	const FVelumoControllerConfig Config = FVelumoControllerConfig::FromSettings();
	if (!Config.PluginDir.IsEmpty())
	{
		// Files an earlier self-update set aside while this editor still held them.
		FVelumoSelfUpdate::CleanOldPluginFiles(Config.PluginDir);
	}
	Controller = FVelumoController::Create(Config);
	BindControllerHooks();

	// Held weakly: a late announcement after shut-down finds no controller rather than a dead module.
	TWeakPtr<FVelumoController, ESPMode::ThreadSafe> WeakController = Controller;
	EngineInitHandle = FCoreDelegates::OnFEngineLoopInitComplete.AddLambda([WeakController]()
	{
		if (const TSharedPtr<FVelumoController, ESPMode::ThreadSafe> Pinned = WeakController.Pin())
		{
			Pinned->Refresh();
		}
	});

	FGlobalTabmanager::Get()->RegisterNomadTabSpawner(TabName, FOnSpawnTab::CreateRaw(this, &FVelumoModule::OnSpawnTab))
		.SetDisplayName(LOCTEXT("TabTitle", "Velumo"))
		.SetIcon(FSlateIcon(StyleSetName, IconName))
		.SetMenuType(ETabSpawnerMenuType::Hidden);

	UToolMenus::RegisterStartupCallback(FSimpleMulticastDelegate::FDelegate::CreateRaw(this, &FVelumoModule::RegisterMenus));
}

void FVelumoModule::ShutdownModule()
{
	if (EngineInitHandle.IsValid())
	{
		FCoreDelegates::OnFEngineLoopInitComplete.Remove(EngineInitHandle);
		EngineInitHandle.Reset();
	}

	UToolMenus::UnRegisterStartupCallback(this);
	UToolMenus::UnregisterOwner(this);

	if (Controller.IsValid())
	{
		Controller->OnInstallStatus = nullptr;
	}
	CloseProgressNotifications();

	if (FSlateApplication::IsInitialized())
	{
		FGlobalTabmanager::Get()->UnregisterNomadTabSpawner(TabName);
	}
	if (ISettingsModule* Settings = FModuleManager::GetModulePtr<ISettingsModule>(TEXT("Settings")))
	{
		Settings->UnregisterSettings(TEXT("Editor"), TEXT("Plugins"), TEXT("Velumo"));
	}

	Controller.Reset();

	if (StyleSet.IsValid())
	{
		FSlateStyleRegistry::UnRegisterSlateStyle(*StyleSet);
		StyleSet.Reset();
	}
}

void FVelumoModule::RegisterStyle()
{
	StyleSet = MakeShared<FSlateStyleSet>(StyleSetName);
	if (const TSharedPtr<IPlugin> Plugin = IPluginManager::Get().FindPlugin(TEXT("Velumo")))
	{
		StyleSet->SetContentRoot(FPaths::Combine(Plugin->GetBaseDir(), TEXT("Resources")));
	}
	StyleSet->Set(IconName, new FSlateVectorImageBrush(StyleSet->RootToContentDir(TEXT("Velumo"), TEXT(".svg")), FVector2D(20.0, 20.0)));
	FSlateStyleRegistry::RegisterSlateStyle(*StyleSet);
}

void FVelumoModule::RegisterMenus()
{
	FToolMenuOwnerScoped OwnerScoped(this);
	const FText Tooltip = FVelumoText::PickText(OpenTooltipEnglish, OpenTooltipChinese);
	const FSlateIcon Icon(StyleSetName, IconName);
	const FUIAction Open(FExecuteAction::CreateStatic(&FVelumoModule::OpenTab));

	UToolMenu* ToolBar = UToolMenus::Get()->ExtendMenu(TEXT("LevelEditor.LevelEditorToolBar.User"));
	ToolBar->FindOrAddSection(TEXT("Velumo")).AddEntry(
		FToolMenuEntry::InitToolBarButton(TEXT("OpenVelumo"), Open, LOCTEXT("OpenButton", "Velumo"), Tooltip, Icon));

	UToolMenu* WindowMenu = UToolMenus::Get()->ExtendMenu(TEXT("LevelEditor.MainMenu.Window"));
	WindowMenu->FindOrAddSection(TEXT("Velumo")).AddMenuEntry(
		TEXT("OpenVelumoWindow"), LOCTEXT("WindowEntry", "Velumo"), Tooltip, Icon, Open);
}

FVelumoModule::FScopedTabController::FScopedTabController(FWeakController Controller)
{
	if (FVelumoModule* Module = FModuleManager::GetModulePtr<FVelumoModule>(TEXT("Velumo")))
	{
		Module->TabControllerOverride = MoveTemp(Controller);
	}
}

FVelumoModule::FScopedTabController::~FScopedTabController()
{
	if (FVelumoModule* Module = FModuleManager::GetModulePtr<FVelumoModule>(TEXT("Velumo")))
	{
		Module->TabControllerOverride.Reset();
	}
}

void FVelumoModule::OpenTab()
{
	FGlobalTabmanager::Get()->TryInvokeTab(FTabId(TabName));
}

TSharedRef<SDockTab> FVelumoModule::OnSpawnTab(const FSpawnTabArgs& /*Args*/)
{
	// clang-format off
	return SNew(SDockTab)
		.TabRole(ETabRole::NomadTab)
		[
			SNew(SVelumoTab)
			.Controller(TabControllerOverride.IsSet() ? TabControllerOverride.GetValue() : FWeakController(Controller))
		];
	// clang-format on
}

void FVelumoModule::BindControllerHooks()
{
	Controller->ShowError = [](const FText& Message)
	{
		ShowNotification(Message, SNotificationItem::CS_Fail);
	};
	// The module outlives this hook: shut-down empties it before anything of the module goes.
	Controller->OnInstallStatus = [this](const FGuid& Id, const FVelumoInstallStatus& Status)
	{
		UpdateProgressNotification(Id, Status);
	};
	Controller->OnSelfUpdated = [](const FString& Version)
	{
		PromptRestartAfterSelfUpdate(Version);
	};
	Controller->AskResumeDownloads = [](int32 Count, TFunction<void(bool)> Answer)
	{
		PromptResumeDownloads(Count, MoveTemp(Answer));
	};
	Controller->OnInstallFinished = [](const FVelumoInstallResult& Result)
	{
		ReportInstallFinished(Result);
	};
}

TSharedPtr<SWindow> FVelumoModule::FindTabWindow()
{
	const TSharedPtr<SDockTab> Tab = FGlobalTabmanager::Get()->FindExistingLiveTab(FTabId(TabName));
	return Tab.IsValid() ? Tab->GetParentWindow() : nullptr;
}

void FVelumoModule::ShowNotification(const FText& Text, SNotificationItem::ECompletionState State)
{
	if (!FSlateApplication::IsInitialized())
	{
		return;
	}
	FNotificationInfo Info(Text);
	Info.FadeInDuration = 0.1f;
	Info.ExpireDuration = 8.0f;
	Info.bUseLargeFont = false;
	if (const TSharedPtr<SWindow> Window = FindTabWindow())
	{
		Info.ForWindow = Window;
	}
	if (const TSharedPtr<SNotificationItem> Item = FSlateNotificationManager::Get().AddNotification(Info))
	{
		Item->SetCompletionState(State);
	}
}

FText FVelumoModule::ProgressNotificationText(const FVelumoInstallStatus& Status)
{
	const FText Name = FText::FromString(Status.Message);
	switch (Status.Stage)
	{
	case EVelumoInstallStage::Extracting:
		return FText::Format(FVelumoText::PickText(TEXT("Extracting {0}..."), TEXT("正在解压「{0}」…")), Name);
	case EVelumoInstallStage::Checking:
		return FText::Format(FVelumoText::PickText(TEXT("Checking {0}..."), TEXT("正在检查「{0}」…")), Name);
	case EVelumoInstallStage::WaitingToInstall:
		return FText::Format(FVelumoText::PickText(TEXT("Waiting to install {0}..."), TEXT("排队安装「{0}」…")), Name);
	case EVelumoInstallStage::Installing:
		if (Status.Total < 1)
		{
			return FText::Format(FVelumoText::PickText(TEXT("Installing {0}..."), TEXT("正在安装「{0}」…")), Name);
		}
		return FText::Format(FVelumoText::PickText(TEXT("Installing {0} ({1}/{2})..."), TEXT("正在安装「{0}」({1}/{2})…")),
			Name, FText::AsNumber(Status.Current), FText::AsNumber(Status.Total));
	case EVelumoInstallStage::Importing:
		return FText::Format(FVelumoText::PickText(TEXT("Importing {0}..."), TEXT("正在导入「{0}」…")), Name);
	default:
		// Awaiting confirmation shows the install dialog instead; None and unknown stages show nothing.
		return FText::GetEmpty();
	}
}

void FVelumoModule::UpdateProgressNotification(const FGuid& Id, const FVelumoInstallStatus& Status)
{
	if (!FSlateApplication::IsInitialized())
	{
		ProgressNotifications.Remove(Id);
		return;
	}
	const FText Text = ProgressNotificationText(Status);
	if (Text.IsEmpty())
	{
		TSharedPtr<SNotificationItem> Closing;
		ProgressNotifications.RemoveAndCopyValue(Id, Closing);
		if (Closing.IsValid())
		{
			Closing->SetCompletionState(SNotificationItem::CS_None);
			Closing->ExpireAndFadeout();
		}
		return;
	}
	if (const TSharedPtr<SNotificationItem>* Open = ProgressNotifications.Find(Id); Open != nullptr && Open->IsValid())
	{
		(*Open)->SetText(Text);
		return;
	}
	FNotificationInfo Info(Text);
	Info.FadeInDuration = 0.1f;
	Info.FadeOutDuration = 0.5f;
	Info.ExpireDuration = 0.0f;
	Info.bFireAndForget = false;
	Info.bUseLargeFont = false;
	if (const TSharedPtr<SWindow> Window = FindTabWindow())
	{
		Info.ForWindow = Window;
	}
	const TSharedPtr<SNotificationItem> Item = FSlateNotificationManager::Get().AddNotification(Info);
	if (Item.IsValid())
	{
		Item->SetCompletionState(SNotificationItem::CS_Pending);
		ProgressNotifications.Add(Id, Item);
	}
}

void FVelumoModule::CloseProgressNotifications()
{
	if (FSlateApplication::IsInitialized())
	{
		for (const TPair<FGuid, TSharedPtr<SNotificationItem>>& Pair : ProgressNotifications)
		{
			if (Pair.Value.IsValid())
			{
				Pair.Value->SetCompletionState(SNotificationItem::CS_None);
				Pair.Value->ExpireAndFadeout();
			}
		}
	}
	ProgressNotifications.Empty();
}

bool FVelumoModule::AskYesNo(const FText& Question)
{
	return FMessageDialog::Open(EAppMsgType::YesNo, Question) == EAppReturnType::Yes;
}

void FVelumoModule::RestartEditor()
{
	FUnrealEdMisc::Get().RestartEditor(true);
}

void FVelumoModule::PromptRestartAfterSelfUpdate(const FString& Version)
{
	const FText Question = FText::Format(
		FVelumoText::PickText(TEXT("Velumo has been updated to {0}. It loads when the editor restarts. Restart now?"),
			TEXT("Velumo 已更新到 {0}，重启编辑器后生效。现在重启吗？")),
		FText::FromString(Version));
	if (AskYesNo(Question))
	{
		RestartEditor();
	}
}

void FVelumoModule::PromptResumeDownloads(int32 Count, TFunction<void(bool)> Answer)
{
	const FText Question = FText::Format(
		FVelumoText::PickText(TEXT("{0} unfinished Velumo downloads. Continue them?"), TEXT("有 {0} 个未完成的 Velumo 下载，继续吗？")),
		FText::AsNumber(Count));
	const bool bResume = AskYesNo(Question);
	if (Answer)
	{
		Answer(bResume);
	}
}

FText FVelumoModule::InstallFinishedText(const FVelumoInstallResult& Result)
{
	const FText Installed = FVelumoText::PickText(TEXT("Installed."), TEXT("安装完成。"));
	if (Result.MissingPlugins.Num() == 0)
	{
		return Installed;
	}
	return FText::Format(INVTEXT("{0}\n{1}{2}"), Installed,
		FVelumoText::PickText(TEXT("Also needs (get these yourself): "), TEXT("还需要以下插件（请自行获取）：")),
		JoinNames(Result.MissingPlugins));
}

FText FVelumoModule::RestartQuestionAfterInstall(const FVelumoInstallResult& Result)
{
	if (!Result.bRestartNeeded)
	{
		return FText::GetEmpty();
	}
	if (Result.EnabledPlugins.Num() == 0)
	{
		return FVelumoText::PickText(TEXT("New plugins load when the editor restarts. Restart now?"),
			TEXT("新插件需要重启编辑器后加载，现在重启吗？"));
	}
	return FText::Format(
		FVelumoText::PickText(TEXT("Enabled the engine plugins this resource uses: {0}.\nThey load when the editor restarts. Restart now?"),
			TEXT("已启用该资源需要的引擎插件：{0}。\n需要重启编辑器后才会加载，现在重启吗？")),
		JoinNames(Result.EnabledPlugins));
}

void FVelumoModule::ReportInstallFinished(const FVelumoInstallResult& Result)
{
	if (!Result.bOk)
	{
		return;
	}
	ShowNotification(InstallFinishedText(Result), SNotificationItem::CS_Success);
	if (!Result.NewProjectFile.IsEmpty())
	{
		const FText Question = FVelumoText::PickText(TEXT("The project is ready. Open it with this engine now?"),
			TEXT("工程已就绪，现在用当前引擎打开吗？"));
		if (AskYesNo(Question))
		{
			OpenProjectInNewEditor(Result.NewProjectFile);
		}
		return;
	}
	const FText Question = RestartQuestionAfterInstall(Result);
	if (!Question.IsEmpty() && AskYesNo(Question))
	{
		RestartEditor();
	}
}

bool FVelumoModule::OpenProjectInNewEditor(const FString& ProjectFile, const FString& Executable)
{
	// The engine starts a process from one command-line string: a quote inside the path would end the argument
	// early and hand the rest to the editor as options. Windows forbids the character in file names anyway.
	if (ProjectFile.Contains(TEXT("\"")))
	{
		const FText Refusal = FVelumoText::PickText(
			TEXT("The project's path contains a double quote, so Velumo cannot open it. Open {0} from the editor's project browser."),
			TEXT("工程路径中含有双引号，Velumo 无法直接打开。请在编辑器的工程浏览器中打开 {0}。"));
		ShowNotification(FText::Format(Refusal, FText::FromString(ProjectFile)), SNotificationItem::CS_Fail);
		return false;
	}
	const FString Program = Executable.IsEmpty() ? FString(FPlatformProcess::ExecutablePath()) : Executable;
	const FString Arguments = FString::Printf(TEXT("\"%s\""), *ProjectFile);
	FProcHandle Process = FPlatformProcess::CreateProc(*Program, *Arguments, true, false, false, nullptr, 0, nullptr, nullptr);
	const bool bStarted = Process.IsValid();
	FPlatformProcess::CloseProc(Process);
	if (!bStarted)
	{
		ShowNotification(EditorNotStartedText(ProjectFile), SNotificationItem::CS_Fail);
	}
	return bStarted;
}

FText FVelumoModule::EditorNotStartedText(const FString& ProjectFile)
{
	return FText::Format(
		FVelumoText::PickText(TEXT("The editor could not be started on the new project. Open {0} from the editor's project browser."),
			TEXT("无法启动编辑器打开新工程。请在编辑器的工程浏览器中打开 {0}。")),
		FText::FromString(ProjectFile));
}

#undef LOCTEXT_NAMESPACE

IMPLEMENT_MODULE(FVelumoModule, Velumo)
