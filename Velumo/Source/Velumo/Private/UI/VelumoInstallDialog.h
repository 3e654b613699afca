#pragma once

#include "CoreMinimal.h"
#include "Install/VelumoInstaller.h"
#include "Install/VelumoPackageAnalyzer.h"
#include "Styling/SlateTypes.h"
#include "Widgets/DeclarativeSyntaxSupport.h"
#include "Widgets/SCompoundWidget.h"

/** How a complete-project package is installed. */
enum class EVelumoInstallMode : uint8
{
	/** Its content and plugins go into the open project; its Config does not. */
	AddToProject = 0,
	/** It becomes a project of its own in NewProjectFolder. */
	OwnProject = 1,
};

/** What the user decided about one install; travels by value from the confirmation to the install. */
struct FVelumoInstallChoices
{
	bool bCancelled = false;
	/** Keyed by the path relative to the project; the engine's string keys ignore case. */
	TMap<FString, EVelumoConflictChoice> Decisions;
	EVelumoInstallMode Mode = EVelumoInstallMode::AddToProject;
	FString NewProjectFolder;
	bool bSwitchEngineAssociation = false;
	bool bEnableNeededPlugins = true;
};

/** What one install run did; copied whole into the pipeline's hooks. */
struct FVelumoInstallResult
{
	bool bOk = false;
	/** Cancelled by the choices, the cancel flag or the installer stopping on it. */
	bool bCancelled = false;
	/** "project_too_new", "install_problems" or "import_failed"; empty on success. */
	FString ErrorCode;
	FVelumoExecutePlanResult Install;
	/** Filled only for a source-media package. */
	FVelumoMediaImportResult Import;
	TArray<FString> EnabledPlugins;
	FString ProjectBackupPath;
	/** Plugins the package needs that this editor does not have. */
	TArray<FString> MissingPlugins;
	bool bRestartNeeded = false;
	/** The .uproject of a project installed in its own folder. */
	FString NewProjectFile;
};

class FEngineVersion;

/** Enables plugins in the open project: names, out the .uproject's backup, out an error text; true when enabled. */
using FVelumoEnablePluginsFunction = TFunction<bool(const TArray<FString>&, FString&, FString&)>;

/**
 * Turns a package analysis and the user's choices into an installed package. Stateless. InstallPackage runs on the
 * thread pool; DefaultInstallChoices, FinishInstallPlugins and RunInstall belong to the game thread (the media
 * import and the plugin step need it).
 */
class FVelumoInstallFlow
{
public:
	/** What the install dialog starts from: Skip for every target the project already has. */
	static FVelumoInstallChoices DefaultInstallChoices(const FVelumoPackageAnalysis& Analysis);

	/**
	 * Installs into the open project, or makes a complete project a project of its own. CancelFlag (may be null)
	 * is read atomically; non-zero stops the install, which the installer then rolls back.
	 */
	static FVelumoInstallResult InstallPackage(const FVelumoPackageAnalysis& Analysis, const FVelumoInstallChoices& Choices,
		const FVelumoInstallResource& Resource, const FEngineVersion& EngineVersion, const FVelumoInstallProgress& Progress,
		const int32* CancelFlag);

	/** After a successful install into the open project: enables the needed plugins the user chose and says whether to restart. */
	static void FinishInstallPlugins(const FVelumoPackageAnalysis& Analysis, const FVelumoInstallChoices& Choices,
		const FVelumoEnablePluginsFunction& EnableProjectPlugins, FVelumoInstallResult& Result);

	/** The whole install on the calling thread, for callers that need no thread hop: a media import or the two steps above. */
	static FVelumoInstallResult RunInstall(const FVelumoPackageAnalysis& Analysis, const FVelumoInstallChoices& Choices,
		const FVelumoInstallResource& Resource, const FVelumoEnablePluginsFunction& EnableProjectPlugins);

	/** A plan of source media and nothing else is imported rather than copied. */
	static bool IsSourceMediaOnly(const FVelumoPackageAnalysis& Analysis);

	/** Imports the plan's media into a folder of that name; ok when at least one package came out, else "import_failed". Game thread. */
	static FVelumoInstallResult ImportMediaPackage(const FVelumoPackageAnalysis& Analysis, const FString& FolderName);

	/**
	 * Opens the install window, not modal, and returns at once. OnComplete runs later on the game thread, exactly
	 * once: with the choices after Install, cancelled after Cancel or when the window is closed any other way.
	 */
	static void OpenInstallDialog(const FVelumoPackageAnalysis& Analysis, const FText& ResourceName,
		TFunction<void(const FVelumoInstallChoices&)> OnComplete);
};

class SVelumoInstallDialog;
class SWindow;

/** Joins an install window's two ways of ending into one delivery of the choices. Shared by both handlers. */
struct FVelumoInstallDialogCompletion
{
	/** Emptied when it is taken out to run, so it runs once. */
	TFunction<void(const FVelumoInstallChoices&)> OnComplete;
	TWeakPtr<SVelumoInstallDialog> Dialog;
	TWeakPtr<SWindow> Window;
};

/**
 * Shows what a package will do to the open project and collects the user's decisions: Skip or Replace per
 * existing path, a complete project added here or made its own project, and the plugins to enable. Holds no
 * controller, only the analysis and its choices; never closes its own window. Game thread.
 */
class SVelumoInstallDialog : public SCompoundWidget
{
public:
	SLATE_BEGIN_ARGS(SVelumoInstallDialog) {}
		SLATE_ARGUMENT(FVelumoPackageAnalysis, Analysis)
		SLATE_ARGUMENT(FText, ResourceName)
		/** Install or Cancel was pressed. */
		SLATE_EVENT(FSimpleDelegate, OnClose)
	SLATE_END_ARGS()

	void Construct(const FArguments& InArgs);

	/** Delivers the choices once; a window closed by any means counts as cancelled. */
	static void Finish(const TSharedRef<FVelumoInstallDialogCompletion>& Completion, bool bWindowClosed);

	/** The title and at most 50 lines, then "… +N" for the rest; the null widget when there are no lines. */
	TSharedRef<SWidget> BuildListSection(const FText& Title, const TArray<FString>& Items) const;

	FReply OnInstallClicked();
	FReply OnCancelClicked();

	/** Only for a path that is already a key of the decisions (ignoring case); any other path is ignored. */
	void SetConflictChoice(const FString& Path, EVelumoConflictChoice Choice);
	void SetSwitchEngineAssociation(bool bSwitch);
	void SetEnableNeededPlugins(bool bEnable);
	void SetInstallMode(EVelumoInstallMode Mode);
	void SetNewProjectFolder(const FString& Folder);

	FVelumoPackageAnalysis Analysis;
	/** Every control writes straight into these. */
	FVelumoInstallChoices Choices;

private:
	TSharedRef<SWidget> BuildConflictSection();
	TSharedRef<SWidget> BuildCompleteProjectSection();
	TSharedRef<SWidget> BuildPluginSection();
	TSharedRef<SWidget> MakePackageChoiceRow(EVelumoInstallMode Mode, const FText& Label);
	TSharedRef<SWidget> MakeConflictChoiceRow(const FString& Path, EVelumoConflictChoice Choice, const FText& Label);
	bool IsConflictChoiceSelected(const FString& Path, EVelumoConflictChoice Choice) const;
	FReply ChooseNewProjectFolder();
	static const FCheckBoxStyle* RadioStyle();

	FSimpleDelegate OnClose;
};
