#pragma once

#include "CoreMinimal.h"
#include "Misc/Guid.h"
#include "Misc/Optional.h"
#include "Modules/ModuleInterface.h"
#include "Widgets/Notifications/SNotificationList.h"

class FSlateStyleSet;
class FSpawnTabArgs;
class FVelumoController;
class SDockTab;
class SWindow;
struct FVelumoInstallResult;
struct FVelumoInstallStatus;

/**
 * The plugin's one editor module: puts Velumo into the editor (style, settings page, controller, tab, menu entries)
 * and takes it out again. Owns the controller for its whole life and turns the controller's hooks into the
 * editor's notifications and prompts. Game thread.
 */
class FVelumoModule : public IModuleInterface
{
public:
	virtual void StartupModule() override;
	virtual void ShutdownModule() override;

	/** A toast in the window of the open tab (else the editor's), expiring after 8 s; nothing without Slate. */
	static void ShowNotification(const FText& Text, SNotificationItem::ECompletionState State);

	/** Creates, updates or closes the download's progress notification for its new pipeline status. */
	void UpdateProgressNotification(const FGuid& Id, const FVelumoInstallStatus& Status);

	/** The progress notification's text; empty for the stages that show none. */
	static FText ProgressNotificationText(const FVelumoInstallStatus& Status);

	/** The window that holds the live "Velumo" tab; null when no such tab is open. */
	static TSharedPtr<SWindow> FindTabWindow();

	/** Fades out every open progress notification and forgets them all. */
	void CloseProgressNotifications();

	static void PromptRestartAfterSelfUpdate(const FString& Version);

	/** Asks once and calls Answer exactly once: true to continue the downloads. */
	static void PromptResumeDownloads(int32 Count, TFunction<void(bool)> Answer);

	/** Success notification and, as the result asks, the restart or open-project question; nothing for a failure. */
	static void ReportInstallFinished(const FVelumoInstallResult& Result);

	/** The text of the finished-install notification: "Installed." and the plugins still missing. */
	static FText InstallFinishedText(const FVelumoInstallResult& Result);

	/** The restart question after an install into this project; empty when no restart is needed. */
	static FText RestartQuestionAfterInstall(const FVelumoInstallResult& Result);

	/**
	 * Starts Executable (empty: this editor's own), detached, on a project of its own. Refuses a path that no
	 * command line can carry; whenever no editor starts, the user is told how to open the project instead (false).
	 */
	static bool OpenProjectInNewEditor(const FString& ProjectFile, const FString& Executable = FString());

	/** What the user reads when the editor for a new project could not be started. */
	static FText EditorNotStartedText(const FString& ProjectFile);

	int32 NumProgressNotifications() const
	{
		return ProgressNotifications.Num();
	}

	using FWeakController = TWeakPtr<FVelumoController, ESPMode::ThreadSafe>;

	/**
	 * Tests: while it lives, the tabs that the module spawns (its menu entries, TryInvokeTab) get the test's
	 * controller, or none, instead of the module's own, so that opening the real tab reaches no configured site
	 * and writes nothing of the user's.
	 */
	class FScopedTabController
	{
	public:
		explicit FScopedTabController(FWeakController Controller);
		~FScopedTabController();

		FScopedTabController(const FScopedTabController&) = delete;
		FScopedTabController& operator=(const FScopedTabController&) = delete;
	};

private:
	void RegisterStyle();
	void RegisterMenus();
	TSharedRef<SDockTab> OnSpawnTab(const FSpawnTabArgs& Args);
	void BindControllerHooks();
	static void OpenTab();
	static bool AskYesNo(const FText& Question);
	static void RestartEditor();

	TSharedPtr<FSlateStyleSet> StyleSet;
	TSharedPtr<FVelumoController, ESPMode::ThreadSafe> Controller;
	TMap<FGuid, TSharedPtr<SNotificationItem>> ProgressNotifications;
	FDelegateHandle EngineInitHandle;
	TOptional<FWeakController> TabControllerOverride;
};
