#pragma once

#include "CoreMinimal.h"
#include "Async/Future.h"
#include "Download/VelumoDownloadItem.h"
#include "Download/VelumoFolderGuard.h"
#include "Install/VelumoEngineInfo.h"
#include "Install/VelumoPackageAnalyzer.h"
#include "Install/VelumoPluginDependencies.h"
#include "UI/VelumoControllerConfig.h"
#include "UI/VelumoInstallDialog.h"
#include "UI/VelumoInstallStatus.h"
#include "Update/VelumoSelfUpdate.h"

class FJsonObject;
class FVelumoApiClient;
class FVelumoAuthSession;
class FVelumoDownloadManager;
struct FVelumoApiResult;
struct FVelumoExtractResult;
struct FVelumoFolderDeletion;
struct FVelumoPreparationJob;
class FVelumoPartFileArchive;

using FVelumoFolderDeletionRef = TSharedRef<FVelumoFolderDeletion, ESPMode::ThreadSafe>;

/** One confirmed install, from its confirmation until it finishes; copies only, so the pool task shares nothing. */
struct FVelumoPendingInstall
{
	FGuid ItemId;
	FString WorkFolder;
	/** The download as it was when the install was confirmed. */
	FVelumoDownloadItem Download;
	FVelumoPackageAnalysis Analysis;
	FVelumoInstallChoices Choices;
};

/**
 * The centre of the plugin: owns the site services (secret store, sign-in session, API client) and the download
 * manager, keeps the account and the pipeline state of every finished download, and reaches the editor only
 * through its hooks. Game thread; background work gets copies, a weak controller and its own reference to the
 * cancel flag.
 */
class FVelumoController : public TSharedFromThis<FVelumoController, ESPMode::ThreadSafe>
{
public:
	/** Makes and starts a controller; it sends no request until asked. */
	static TSharedRef<FVelumoController, ESPMode::ThreadSafe> Create(const FVelumoControllerConfig& InConfig);

	/** Stops the background work at its next check, then waits for the running install and every deletion. */
	~FVelumoController();

	FVelumoController(const FVelumoController&) = delete;
	FVelumoController& operator=(const FVelumoController&) = delete;

	TSharedRef<FVelumoDownloadManager> GetDownloadManager() const;
	/** The record the controller was made from (with its open-URL function filled in). */
	const FVelumoControllerConfig& GetConfig() const
	{
		return Config;
	}

	/**
	 * Queues a resource for the signed-in account or the device: "queued", or why not: "invalid_slug",
	 * "not_logged_in", "plugin_outdated", "already_queued". DeviceId comes checked (or empty) from the bridge.
	 */
	FString Install(const FString& Slug, const FString& DeviceId);
	/** Signs in through the system browser; true once the account is known and unfinished downloads were offered. */
	TFuture<bool> Login();
	/**
	 * The session's answer ("sign_out_failed" or empty). The page hears the sign-out once the stored token is
	 * confirmed gone; when it stays, the user is told and the page hears the account as it stands.
	 */
	TFuture<FString> Logout();
	/** Empty when signed out. */
	TFuture<FString> GetAccessToken();
	/** Opens only links of the site; answers whether it did. */
	bool OpenExternal(const FString& Url);
	/** JSON for the page: project name, engine, plugin version, installed resources. Never a path. */
	FString GetProjectInfo() const;
	/** Once the engine has started: the account of a stored sign-in and the unfinished downloads. */
	void Refresh();

	/** Reports every change to OnInstallStatus; the stage None takes the download out of the pipeline. */
	void SetInstallStatus(const FGuid& Id, const FVelumoInstallStatus& Status);
	/** Reports the zero status even when the download was not in the pipeline. */
	void ClearInstallStatus(const FGuid& Id);
	/** The zero status when the download is outside the pipeline. */
	FVelumoInstallStatus GetInstallStatus(const FGuid& Id) const;
	/** The most advanced download's status; among equals the first in the pipeline. */
	FVelumoInstallStatus GetActiveStatus() const;
	/** Tells the page ("installFailed") and then the user. */
	void ReportInstallFailed(const FString& Slug, const FString& Code, const FText& Message);
	/**
	 * Deletes a work folder on the thread pool; nothing once the controller is going away, or once a preparation of
	 * the same folder has begun. A work folder is deleted only under its lock, held until it is gone: the pipeline's
	 * own, or one taken now; a work folder whose lock another editor holds is left to it.
	 */
	void DeleteFolderInBackground(const FString& Folder);
	/** Whether a work-folder deletion, or the start-up's sweep of staging folders, has yet to end. */
	bool HasPendingDeletions() const;
	/**
	 * Unpacks and analyses a finished download of the current owner again, so that its confirmation comes back:
	 * one left outside the pipeline (its editor closed before the install, or its preparation or install failed
	 * or was cancelled). False when it is not such a download, is in the pipeline here or in another editor's.
	 */
	bool PrepareAgain(const FGuid& Id);

	/** Event name and one serialized JSON object; unbound while no page is open, and the events are dropped. */
	TFunction<void(const FString&, const FString&)> OnPageEvent;
	/** Unbound: the install dialog asks. The completion may run inside the hook or later on the game thread. */
	TFunction<void(const FVelumoPackageAnalysis&, const FVelumoDownloadItem&, TFunction<void(const FVelumoInstallChoices&)>)> ConfirmInstall;
	TFunction<void(const FText&)> ShowError;
	/** The installed version. */
	TFunction<void(const FString&)> OnSelfUpdated;
	TFunction<void(const FVelumoInstallResult&)> OnInstallFinished;
	TFunction<void(const FGuid&, const FVelumoInstallStatus&)> OnInstallStatus;
	/** How many unfinished downloads came back, and the answer: true resumes them. */
	TFunction<void(int32, TFunction<void(bool)>)> AskResumeDownloads;
	/** The running editor and the configured project. */
	TFunction<FVelumoEngineInfo()> DetectEngineInfo;
	TFunction<TArray<FVelumoEditorPlugin>()> ListEditorPlugins;
	/** Plugin names, out: the .uproject's backup, out: the error text; true when they were enabled. */
	TFunction<bool(const TArray<FString>&, FString&, FString&)> EnableProjectPlugins;

	/** The signed-in account; empty when signed out. */
	FString AccountId;
	bool bMember = false;
	EVelumoUpdateState UpdateState = EVelumoUpdateState::Unknown;

	/** The running engine's "major.minor", or the configured override: what update checks and self-updates ask for. */
	FString GetEngineVersionText() const;
	/**
	 * A cached answer younger than an hour serves unless forced (OnDone then runs before this returns); otherwise
	 * one request at a time asks the site, and OnDone (may be empty) hears the state once it answers: Unknown
	 * when it failed, which changes nothing.
	 */
	void CheckForUpdate(bool bForce, TFunction<void(EVelumoUpdateState)> OnDone);
	/** Sets the update state, the notice, the latest version, the release to offer and the download page. */
	void ApplyUpdateInfo(const FVelumoUpdateInfo& Info);
	/** An update is due and a release for this engine was offered; says nothing of a running self-update. */
	bool CanStartSelfUpdate() const;
	/** Downloads and applies the offered release, or opens the download page when there is none to apply. */
	void StartSelfUpdate();
	/** The end of a self-update, on the game thread: the user hears the error, or the notice and OnSelfUpdated. */
	void OnSelfUpdateApplied(const FVelumoSelfUpdateResult& Result, const FVelumoReleasePackage& AppliedRelease);
	/** The site's error code; empty when the report was accepted. Never fails at once. */
	TFuture<FString> SendProblemReport(const FString& Message, const FString& Email, bool bIncludeDiagnostics);
	/** SendProblemReport with diagnostics already built (those a preview showed), or none when null. Game thread. */
	TFuture<FString> SendProblemReportWith(const FString& Message, const FString& Email, const TSharedPtr<FJsonObject>& Diagnostics);
	/**
	 * What support staff see of this installation, with the recent log lines redacted. The controller's fields are
	 * read now; the log is read and redacted on the thread pool, which fulfils the future. No side effects.
	 */
	TFuture<TSharedRef<FJsonObject>> BuildDiagnostics() const;

	/** Empty unless an update is offered, or one was installed and waits for a restart. */
	FText UpdateNotice;
	/** A site link; empty when no update is offered. */
	FString DownloadPageUrl;
	/** As the site last announced it. */
	FString LatestVersion;
	/** The release a self-update would install; empty when the answer offered none that fits. */
	FVelumoReleasePackage Release;
	bool bSelfUpdateRunning = false;
	/** The version a self-update put in place, which the editor runs after its restart; empty before. */
	FString InstalledUpdateVersion;
	/** The most bytes a release download may bring; the next byte fails it. */
	int64 MaxReleaseBytes = DefaultMaxReleaseBytes;
	/** From the request's start to its last byte; a release download that takes longer fails. */
	float ReleaseDownloadTimeoutSeconds = DefaultReleaseDownloadTimeoutSeconds;

	static constexpr int64 DefaultMaxReleaseBytes = 512ll * 1024 * 1024;
	static constexpr float DefaultReleaseDownloadTimeoutSeconds = 1200.0f;

private:
	explicit FVelumoController(const FVelumoControllerConfig& InConfig);

	void Start();
	void SendPageEvent(const FString& Name, const TSharedRef<FJsonObject>& Data) const;
	void SetAccount(const FString& InAccountId, bool bInMember);
	/**
	 * True when the account answer was usable and set; anything else leaves the account as it was, and so does an
	 * answer whose sign-in is over (signed out, or replaced by a newer sign-in, while it was on its way).
	 */
	TFuture<bool> FetchAccount();
	/**
	 * The session found a stored sign-in it did not make or renew: the account of its access token is asked for, and
	 * followed as a sign-in here would be when it is not the one shown (the page and the tab hear it, the previous
	 * account's downloads pause as at a sign-out, the new account's unfinished ones are offered). Nothing changes for
	 * the account shown. Empty once the account is shown; else why not.
	 */
	TFuture<FString> FollowStoredSignIn(const FString& AccessToken);
	/** The account answer's id and member flag; false when it names no account. */
	static bool ReadAccount(const FVelumoApiResult& Answer, FString& OutId, bool& bOutMember);
	/**
	 * After a sign-in that brought no account: the account follows what is stored. Nothing stored clears it; a
	 * token stored without a known account fetches it. Nothing when a sign-in or sign-out begins meanwhile, which
	 * settles the account itself. The future is ready once the account is settled.
	 */
	TFuture<bool> SettleAccount();
	void RestoreUnfinishedDownloads();
	void ResumePausedOfOwner();
	bool BlocksRequest(const FVelumoDownloadItem& Item, const FString& Slug, const FString& DeviceId) const;
	void OnSignedOut();
	/** The store holds no sign-in any more (another editor signed out): the account follows it. */
	void OnSignedOutElsewhere();
	/** A sign-out left the token stored: the user, still signed in, is told so. */
	void ShowSignOutFailed(const FString& Code) const;
	/** Tells the page the account as it stands ("account"). */
	void AnnounceAccount() const;
	void OnDownloadProgress(const FGuid& Id, int64 Received, int64 Size);
	void OnDownloadFailed(const FGuid& Id, const FString& Code);
	void OnDownloadCompleted(const FGuid& Id, const FString& ArchivePath);
	/** Starts the extraction and analysis of a finished archive on the thread pool; false when another editor has it. */
	bool StartPreparation(const FGuid& Id, const FString& ArchivePath);
	/**
	 * Game thread, as a preparation of the folder begins: cancels the deletions of it that wait for a pool thread and
	 * answers those that have started, which the preparation waits for.
	 */
	TArray<FVelumoFolderDeletionRef> CancelDeletionsOf(const FString& WorkFolder);
	/** At start-up: the work folders whose locks this editor takes, left by a closed or crashed one. */
	void RemoveStaleWorkFolders();
	/** At start-up, on the thread pool: the project's staging folders that no running install holds. */
	void RemoveStaleStaging();
	/** Starts a deletion on the thread pool that holds Guard (null for a folder that is no work folder) until it ends. */
	void StartDeletion(const FString& Folder, const FVelumoFolderGuardPtr& Guard);
	/** Whether a deletion of the folder that this editor began is under way and will post its end to the game thread. */
	bool IsDeletionUnderWay(const FString& WorkFolder) const;
	/** Game thread, posted by each deletion once it let go of its lock: the Installs that waited for it go ahead. */
	void OnDeletionEnded(const FVelumoFolderDeletionRef& Deletion);
	/** The download leaves the pipeline and its work folder is deleted, its lock handed to the deletion. */
	void LeavePipeline(const FGuid& Id, const FString& WorkFolder);
	/** The user cancelled the download after it had finished. */
	bool IsCancelledDownload(const FGuid& Id) const;
	/** A download cancelled in the pipeline leaves it without an install, a page event or an error. */
	void EndCancelledInPipeline(const FGuid& Id, const FString& WorkFolder);
	/** Tells OnInstallFinished that an install ended as cancelled before it began. */
	void ReportInstallCancelled() const;
	/** Thread pool: extraction and analysis of one download; posts its result to the game thread. */
	static void PrepareOffThread(FVelumoPreparationJob& Job);
	void OnPackagePrepared(const FGuid& Id, const FString& WorkFolder, const FVelumoExtractResult& Extract,
		FVelumoPackageAnalysis Analysis);
	/** The user's answer for a prepared package: cancelled leaves the pipeline, anything else waits for its turn. */
	void QueueInstall(const FGuid& Id, const FString& WorkFolder, const FVelumoPackageAnalysis& Analysis,
		const FVelumoInstallChoices& Choices);
	/** Starts the oldest waiting install unless one runs: media imports here, everything else on the thread pool. */
	void PumpInstallQueue();
	/** Game thread, once per started install: the plugin step, the clean-up, the page and the next install. */
	void FinishInstall(const FVelumoPendingInstall& Pending, FVelumoInstallResult Result);
	void StartMediaImport(const FVelumoPendingInstall& Pending);
	void StartPackageInstall(const FVelumoPendingInstall& Pending);
	/** Without a confirmation hook the install dialog asks; its answer goes to Completion. */
	void OpenInstallDialog(const FVelumoPackageAnalysis& Analysis, const FText& ResourceName,
		TFunction<void(const FVelumoInstallChoices&)> Completion);
	/** One folder per download id, below StateDir; the whole id, so two downloads never share one. */
	FString WorkFolderFor(const FGuid& Id) const;
	/** The work folder and the extractor's nested folder beside it, which its lock guards together. */
	TArray<FString> WorkFoldersOf(const FGuid& Id) const;
	/**
	 * The work folder's lock, shared with this editor's deletion of it or taken; false while another editor holds it.
	 * OutGuard stays null (and the answer is true) in a state folder that takes no new file, where no editor can hold it.
	 */
	bool TakeWorkFolder(const FGuid& Id, FVelumoFolderGuardPtr& OutGuard);
	FString SlugOf(const FGuid& Id) const;

	FVelumoControllerConfig Config;
	TSharedPtr<FVelumoAuthSession> Session;
	TSharedPtr<FVelumoApiClient> ApiClient;
	TSharedPtr<FVelumoDownloadManager> DownloadManager;
	/**
	 * Set once, by the destructor. Background steps hold their own reference and read it atomically; the
	 * analysis and the installer take it as a const int32*.
	 */
	TSharedRef<int32, ESPMode::ThreadSafe> CancelFlag;
	/** Account fetches under way: each sets the account it is answered, and its caller restores the downloads. */
	int32 AccountFetchesUnderWay = 0;
	TMap<FGuid, FVelumoInstallStatus> InstallStatuses;
	/** One per download in this editor's pipeline (null where the state folder takes no lock file). */
	TMap<FGuid, FVelumoFolderGuardPtr> WorkFolderLocks;
	TArray<FVelumoFolderDeletionRef> BackgroundDeletions;
	/** Downloads whose Install came while this editor's deletion of their work folder let go of its lock; shown as extracting. */
	TSet<FGuid> PreparationsAfterDeletion;
	/** Confirmed installs waiting for their turn, oldest first; one leaves the queue when it starts. */
	TArray<FVelumoPendingInstall> InstallQueue;
	/** Set and cleared on the game thread only, so one install runs at a time. */
	bool bInstallBusy = false;
	/** The running install's pool task; the destructor waits for it. */
	TFuture<void> RunningInstall;
	/** The start-up's sweep of the project's staging folders; the destructor waits for it. */
	TFuture<void> StagingSweep;

	void OnUpdateAnswer(const FVelumoApiResult& Answer);
	/** The release's GET has ended: a background task closes the archive and applies it, or reports "network". */
	void OnReleaseDownloaded(bool bReceived, const TSharedRef<FVelumoPartFileArchive, ESPMode::ThreadSafe>& Archive,
		const FString& ArchivePath, const FVelumoReleasePackage& Downloaded);

	bool bUpdateCheckInFlight = false;
	TArray<TFunction<void(EVelumoUpdateState)>> PendingUpdateCallbacks;
};
