#include "UI/VelumoController.h"

#include "Archive/VelumoArchiveExtractor.h"
#include "Download/VelumoDownloadItem.h"
#include "Download/VelumoDownloadManager.h"
#include "Download/VelumoFolderGuard.h"
#include "Install/VelumoInstaller.h"
#include "Install/VelumoInstallRecords.h"
#include "Install/VelumoPackageAnalyzer.h"
#include "Platform/VelumoPlatform.h"
#include "Platform/VelumoSecretStore.h"
#include "Site/VelumoApiClient.h"
#include "Site/VelumoAuthSession.h"
#include "Site/VelumoJson.h"
#include "Site/VelumoPromiseHolder.h"
#include "Text/VelumoText.h"
#include "UI/VelumoInstallDialog.h"
#include "UI/VelumoLinkRules.h"
#include "VelumoLog.h"

#include "Async/Async.h"
#include "Dom/JsonObject.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformAtomics.h"
#include "HAL/PlatformTime.h"
#include "Misc/App.h"
#include "Misc/EngineVersion.h"
#include "Misc/Paths.h"
#include "GenericPlatform/GenericPlatformFile.h"
#include "HAL/PlatformFileManager.h"
#include "Misc/ScopeLock.h"

#include <atomic>

namespace
{
	const TCHAR* const ClientId = TEXT("velumo");
	/** The extractor's second folder for an archive inside the archive. */
	const TCHAR* const NestedFolderSuffix = TEXT(".inner");
	constexpr float LoginTimeoutSeconds = 300.0f;
	/** The lock file, beside the state folder, of the editors' turns at changing the stored sign-in. */
	const TCHAR* const SignInLockName = TEXT("signin.lock");

	int32 StagePriority(EVelumoInstallStage Stage)
	{
		switch (Stage)
		{
		case EVelumoInstallStage::Installing: return 6;
		case EVelumoInstallStage::Importing: return 5;
		case EVelumoInstallStage::WaitingToInstall: return 4;
		case EVelumoInstallStage::Checking: return 3;
		case EVelumoInstallStage::Extracting: return 2;
		case EVelumoInstallStage::AwaitingConfirmation: return 1;
		default: return 0;
		}
	}

	/**
	 * The refresh token is kept under the host it is sent to, so a project that points the site address
	 * elsewhere never reads the user's token. An address without a host cannot sign in; it gets a store that
	 * forgets rather than a credential without a name.
	 */
	TSharedRef<IVelumoSecretStore> MakeSystemStore(const FString& SiteBaseUrl)
	{
		const FString TargetName = IVelumoSecretStore::MakeSiteTargetName(SiteBaseUrl);
		return TargetName.IsEmpty() ? IVelumoSecretStore::CreateInMemory() : IVelumoSecretStore::CreateSystem(TargetName);
	}

	FString DisplayNameOf(const FVelumoDownloadItem& Item)
	{
		return Item.Title.IsEmpty() ? Item.Slug : Item.Title;
	}

	FVelumoInstallStatus MakeStatus(EVelumoInstallStage Stage, const FString& DisplayName)
	{
		FVelumoInstallStatus Status;
		Status.Stage = Stage;
		Status.Message = DisplayName;
		return Status;
	}

	bool IsSet(const TSharedRef<int32, ESPMode::ThreadSafe>& Flag)
	{
		return FPlatformAtomics::AtomicRead(&Flag.Get()) != 0;
	}

	/** The page's code for an archive that could not be extracted. */
	FString ExtractFailureCode(const FVelumoExtractResult& Result)
	{
		switch (Result.Status)
		{
		case EVelumoExtractStatus::UnsafePath:
		case EVelumoExtractStatus::LinkEntry: return TEXT("archive_unsafe");
		case EVelumoExtractStatus::TooLarge: return TEXT("archive_too_large");
		case EVelumoExtractStatus::WriteFailed: return TEXT("write_failed");
		default: break;
		}
		if (!Result.UnsupportedMethod.IsEmpty())
		{
			return TEXT("archive_method_unsupported");
		}
		switch (Result.ArchiveStatus)
		{
		case EVelumoArchiveStatus::Unrecognized: return TEXT("archive_unrecognized");
		case EVelumoArchiveStatus::Encrypted: return TEXT("archive_encrypted");
		default: return TEXT("archive_corrupt");
		}
	}

	/** The catalogue's sentence, then the method by its own name when the archive uses one this build cannot read. */
	FText ExtractFailureMessage(const FVelumoExtractResult& Result, const FString& Code)
	{
		const FText Message = FVelumoText::MessageForCode(Code);
		return Result.UnsupportedMethod.IsEmpty() ? Message : FText::FromString(Message.ToString() + TEXT("\n") + Result.UnsupportedMethod);
	}

	/** Pool thread, after an install: the work folder always, the finished archive when given (read-only or missing alike). */
	void RemoveInstallLeftovers(const FString& WorkFolder, const FString& ArchivePath)
	{
		IFileManager::Get().DeleteDirectory(*WorkFolder, false, true);
		if (!ArchivePath.IsEmpty())
		{
			IFileManager::Get().Delete(*ArchivePath, false, true, true);
		}
	}

	/**
	 * The installer's progress, thinned out on its own thread to about ten updates a second (always the first and
	 * the last step) and handed to the game thread, where a late one no longer changes a finished install's status.
	 */
	FVelumoInstallProgress MakeInstallProgress(const TWeakPtr<FVelumoController, ESPMode::ThreadSafe>& WeakController,
		const FGuid& Id, const FString& DisplayName)
	{
		const TSharedRef<double, ESPMode::ThreadSafe> LastPostTime = MakeShared<double, ESPMode::ThreadSafe>(0.0);
		return [WeakController, Id, DisplayName, LastPostTime](int32 Current, int32 Total)
		{
			const double Now = FPlatformTime::Seconds();
			const bool bEdge = Current <= 0 || Current >= Total;
			if (!bEdge && Now - LastPostTime.Get() < 0.1)
			{
				return;
			}
			LastPostTime.Get() = Now;
			AsyncTask(ENamedThreads::GameThread, [WeakController, Id, DisplayName, Current, Total]()
			{
				const TSharedPtr<FVelumoController, ESPMode::ThreadSafe> This = WeakController.Pin();
				if (!This || This->GetInstallStatus(Id).Stage != EVelumoInstallStage::Installing)
				{
					return;
				}
				FVelumoInstallStatus Status = MakeStatus(EVelumoInstallStage::Installing, DisplayName);
				Status.Current = Current;
				Status.Total = Total;
				This->SetInstallStatus(Id, Status);
			});
		};
	}

	/** The catalogue's sentence, then one problem per line. */
	FText ProblemsMessage(const TArray<FString>& Problems)
	{
		const FString Intro = FVelumoText::MessageForCode(TEXT("install_problems")).ToString();
		return FText::FromString(Intro + TEXT("\n") + FString::Join(Problems, TEXT("\n")));
	}
}

/**
 * One background deletion of a work folder. It holds the folder's lock until the folder is gone, so no other editor
 * unpacks into it meanwhile. A preparation that reuses the folder shares that lock, and cancels the deletion while it
 * still waits for a pool thread, or, once it deletes, waits until it is done: a folder is never unpacked into while it
 * is deleted.
 */
struct FVelumoFolderDeletion
{
	FVelumoFolderDeletion(FString InFolder, FVelumoFolderGuardPtr InGuard)
		: Folder(MoveTemp(InFolder)), Guard(MoveTemp(InGuard))
	{
	}

	/** Pool thread: deletes unless cancelled, then lets go of the lock. */
	void Run()
	{
		// A folder that is gone gives a preparation nothing to wait for.
		if (Guard.IsValid() ? Guard->AnyFolderExists() : IFileManager::Get().DirectoryExists(*Folder))
		{
			FScopeLock Deleting(&Busy);
			uint8 Expected = Waiting;
			if (State.compare_exchange_strong(Expected, Started))
			{
				Delete();
			}
		}
		LetGo();
	}

	/** Pool thread: the lock goes unless a preparation of the folder shares it. */
	void LetGo()
	{
		FVelumoFolderGuardPtr Released;
		{
			FScopeLock Sharing(&GuardMutex);
			Released = MoveTemp(Guard);
		}
	}

	/** Game thread: the lock this deletion holds, for a preparation of the same folder; null once it let go. */
	FVelumoFolderGuardPtr ShareGuard()
	{
		FScopeLock Sharing(&GuardMutex);
		return Guard;
	}

	/** Game thread: true when the deletion will never delete; false when it has started (or already ended). */
	bool TryCancel()
	{
		uint8 Expected = Waiting;
		return State.compare_exchange_strong(Expected, Cancelled) || Expected == Cancelled;
	}

	/** Pool thread: returns once a started deletion has ended. */
	void WaitUntilEnded()
	{
		FScopeLock Ended(&Busy);
	}

	static constexpr uint8 Waiting = 0;
	static constexpr uint8 Started = 1;
	static constexpr uint8 Cancelled = 2;

	const FString Folder;
	/** Held by a started deletion until it ends. */
	FCriticalSection Busy;
	std::atomic<uint8> State{ Waiting };
	/** Game thread only; the controller's destructor waits for it. */
	TFuture<void> Task;
	/** Game thread only: the controller has heard that the deletion let go of its lock. */
	bool bEndHeard = false;

private:
	void Delete() const
	{
		if (Guard.IsValid())
		{
			Guard->DeleteFolders();
			return;
		}
		IFileManager::Get().DeleteDirectory(*Folder, false, true);
	}

	/** Null for a folder that is no work folder; set until the deletion lets go. */
	FVelumoFolderGuardPtr Guard;
	FCriticalSection GuardMutex;
};

/** Everything the preparation of one finished download needs, copied on the game thread. */
struct FVelumoPreparationJob
{
	explicit FVelumoPreparationJob(const TSharedRef<int32, ESPMode::ThreadSafe>& InCancelFlag)
		: CancelFlag(InCancelFlag)
	{
	}

	TWeakPtr<FVelumoController, ESPMode::ThreadSafe> Controller;
	TSharedRef<int32, ESPMode::ThreadSafe> CancelFlag;
	FGuid Id;
	FString Slug;
	FString ArchivePath;
	FString WorkFolder;
	FString ProjectDir;
	FString DisplayName;
	/** The download's size; the extractor's expansion limit follows from it. */
	int64 Size = 0;
	FVelumoEngineInfo EngineInfo;
	TArray<FVelumoEditorPlugin> EditorPlugins;
	/** Deletions of the work folder that had started when the preparation began; they end before it unpacks. */
	TArray<FVelumoFolderDeletionRef> StartedDeletions;
	/** The work folder's lock, held until the preparation is over even when the controller goes first. */
	FVelumoFolderGuardPtr Guard;
};

TSharedRef<FVelumoController, ESPMode::ThreadSafe> FVelumoController::Create(const FVelumoControllerConfig& InConfig)
{
	TSharedRef<FVelumoController, ESPMode::ThreadSafe> Controller = MakeShareable(new FVelumoController(InConfig));
	Controller->Start();
	return Controller;
}

FVelumoController::FVelumoController(const FVelumoControllerConfig& InConfig)
	: Config(InConfig)
	, CancelFlag(MakeShared<int32, ESPMode::ThreadSafe>(0))
{
	const FString ProjectDir = Config.ProjectDir;
	DetectEngineInfo = [ProjectDir]() { return FVelumoEngineInfo::Detect(ProjectDir); };
	ListEditorPlugins = []() { return FVelumoPluginDependencies::ListEditorPlugins(); };
	EnableProjectPlugins = [](const TArray<FString>& Names, FString& OutBackupPath, FString& OutError)
	{
		return FVelumoPluginDependencies::EnableInProject(Names, OutBackupPath, OutError);
	};
}

FVelumoController::~FVelumoController()
{
	FPlatformAtomics::InterlockedExchange(&CancelFlag.Get(), 1);
	if (RunningInstall.IsValid())
	{
		RunningInstall.Wait();
	}
	for (const FVelumoFolderDeletionRef& Deletion : BackgroundDeletions)
	{
		Deletion->Task.Wait();
	}
	if (StagingSweep.IsValid())
	{
		StagingSweep.Wait();
	}
	// The download manager goes before the client its tickets come from, the client before its session.
	DownloadManager.Reset();
	ApiClient.Reset();
	Session.Reset();
}

void FVelumoController::Start()
{
	FVelumoAuthConfig AuthConfig;
	AuthConfig.SiteBaseUrl = Config.SiteBaseUrl;
	AuthConfig.ClientId = ClientId;
	AuthConfig.LoginTimeoutSeconds = LoginTimeoutSeconds;
	// Beside the state folder, which every editor of the user shares as it shares the keyring's one sign-in.
	if (!Config.StateDir.IsEmpty())
	{
		AuthConfig.SignInLockPath = FPaths::Combine(FPaths::GetPath(Config.StateDir), SignInLockName);
	}

	if (!Config.OpenUrl)
	{
		Config.OpenUrl = [](const FString& Url) { FVelumoPlatform::LaunchUrl(Url); };
	}
	const TSharedRef<IVelumoSecretStore> SecretStore = Config.SecretStore.IsValid()
		? Config.SecretStore.ToSharedRef()
		: MakeSystemStore(Config.SiteBaseUrl);

	Session = MakeShared<FVelumoAuthSession>(AuthConfig, SecretStore, Config.OpenUrl);
	ApiClient = MakeShared<FVelumoApiClient>(Config.SiteBaseUrl, Session, Config.PluginVersion);

	TWeakPtr<FVelumoApiClient> WeakClient = ApiClient;
	DownloadManager = MakeShared<FVelumoDownloadManager>(Config.DownloadDirectory,
		[WeakClient](const FString& Slug, const FString& DeviceId) -> TFuture<FVelumoTicketResult>
		{
			if (const TSharedPtr<FVelumoApiClient> Client = WeakClient.Pin())
			{
				return Client->RequestInstallTicket(Slug, DeviceId);
			}
			FVelumoTicketResult Result;
			Result.Error = TEXT("not_logged_in");
			return MakeFulfilledPromise<FVelumoTicketResult>(MoveTemp(Result)).GetFuture();
		});

	TWeakPtr<FVelumoController, ESPMode::ThreadSafe> WeakThis = AsShared();
	DownloadManager->OnProgress.AddLambda([WeakThis](const FGuid& Id, int64 Received, int64 Size)
	{
		if (const TSharedPtr<FVelumoController, ESPMode::ThreadSafe> This = WeakThis.Pin())
		{
			This->OnDownloadProgress(Id, Received, Size);
		}
	});
	DownloadManager->OnCompleted.AddLambda([WeakThis](const FGuid& Id, const FString& Path)
	{
		if (const TSharedPtr<FVelumoController, ESPMode::ThreadSafe> This = WeakThis.Pin())
		{
			This->OnDownloadCompleted(Id, Path);
		}
	});
	DownloadManager->OnFailed.AddLambda([WeakThis](const FGuid& Id, const FString& Code)
	{
		if (const TSharedPtr<FVelumoController, ESPMode::ThreadSafe> This = WeakThis.Pin())
		{
			This->OnDownloadFailed(Id, Code);
		}
	});
	Session->OnSessionChanged.AddLambda([WeakThis]()
	{
		if (const TSharedPtr<FVelumoController, ESPMode::ThreadSafe> This = WeakThis.Pin())
		{
			This->OnSignedOut();
		}
	});
	Session->OnStoredSignInGone.AddLambda([WeakThis]()
	{
		if (const TSharedPtr<FVelumoController, ESPMode::ThreadSafe> This = WeakThis.Pin())
		{
			This->OnSignedOutElsewhere();
		}
	});
	Session->OnSignOutFailed.AddLambda([WeakThis]()
	{
		if (const TSharedPtr<FVelumoController, ESPMode::ThreadSafe> This = WeakThis.Pin())
		{
			// Nothing changed for the page, which asked for nothing: only the user hears of it.
			This->ShowSignOutFailed(TEXT("sign_out_failed"));
		}
	});
	Session->ConfirmStoredSignIn = [WeakThis](const FString& AccessToken)
	{
		const TSharedPtr<FVelumoController, ESPMode::ThreadSafe> This = WeakThis.Pin();
		return This ? This->FollowStoredSignIn(AccessToken) : MakeFulfilledPromise<FString>(TEXT("not_logged_in")).GetFuture();
	};
	RemoveStaleWorkFolders();
	RemoveStaleStaging();
}

void FVelumoController::RemoveStaleWorkFolders()
{
	if (Config.StateDir.IsEmpty())
	{
		return;
	}
	TArray<FString> Names;
	IFileManager::Get().FindFiles(Names, *FPaths::Combine(Config.StateDir, TEXT("*")), false, true);
	TArray<FString> LockNames;
	IFileManager::Get().FindFiles(LockNames, *FPaths::Combine(Config.StateDir, FString(TEXT("*")) + FVelumoFolderGuard::LockSuffix), true, false);
	Names.Append(LockNames);
	TSet<FGuid> Ids;
	for (const FString& Name : Names)
	{
		FString IdPart = Name;
		IdPart.RemoveFromEnd(NestedFolderSuffix);
		IdPart.RemoveFromEnd(FVelumoFolderGuard::LockSuffix);
		FGuid Id;
		if (FGuid::ParseExact(IdPart, EGuidFormats::Digits, Id))
		{
			Ids.Add(Id);
		}
	}
	for (const FGuid& Id : Ids)
	{
		// Two editors share the state folder: only a folder whose lock this editor takes is nobody's running work, and
		// the lock stays held until the folder is gone.
		FVelumoFolderGuardPtr Guard;
		if (FVelumoFolderGuard::Take(WorkFoldersOf(Id), Guard) == EVelumoLockTake::Taken)
		{
			StartDeletion(WorkFolderFor(Id), Guard);
		}
	}
}

void FVelumoController::RemoveStaleStaging()
{
	if (Config.ProjectDir.IsEmpty())
	{
		return;
	}
	// An install killed while it copied leaves its staging folder; one that another editor's install uses stays.
	StagingSweep = Async(EAsyncExecution::ThreadPool, [ProjectDir = Config.ProjectDir]()
	{
		FVelumoInstaller::RemoveStaleStaging(FVelumoInstaller::FullPath(ProjectDir));
	});
}

TSharedRef<FVelumoDownloadManager> FVelumoController::GetDownloadManager() const
{
	return DownloadManager.ToSharedRef();
}

void FVelumoController::SendPageEvent(const FString& Name, const TSharedRef<FJsonObject>& Data) const
{
	if (OnPageEvent)
	{
		OnPageEvent(Name, FVelumoJson::Serialize(Data));
	}
}

void FVelumoController::SetAccount(const FString& InAccountId, bool bInMember)
{
	AccountId = InAccountId;
	bMember = bInMember;
	DownloadManager->SetAccount(AccountId, bMember);
	AnnounceAccount();
}

void FVelumoController::AnnounceAccount() const
{
	const TSharedRef<FJsonObject> Data = MakeShared<FJsonObject>();
	Data->SetBoolField(TEXT("loggedIn"), !AccountId.IsEmpty());
	Data->SetBoolField(TEXT("member"), bMember);
	SendPageEvent(TEXT("account"), Data);
}

FString FVelumoController::Install(const FString& Slug, const FString& DeviceId)
{
	if (!FVelumoLinkRules::IsValidSlug(Slug))
	{
		return TEXT("invalid_slug");
	}
	if (AccountId.IsEmpty() && DeviceId.IsEmpty())
	{
		return TEXT("not_logged_in");
	}
	if (UpdateState == EVelumoUpdateState::Required)
	{
		return TEXT("plugin_outdated");
	}
	for (const FVelumoDownloadItem& Item : DownloadManager->GetItems())
	{
		if (BlocksRequest(Item, Slug, DeviceId))
		{
			return TEXT("already_queued");
		}
	}
	DownloadManager->Enqueue(Slug, DeviceId);
	return TEXT("queued");
}

bool FVelumoController::BlocksRequest(const FVelumoDownloadItem& Item, const FString& Slug, const FString& DeviceId) const
{
	if (!Item.Slug.Equals(Slug, ESearchCase::IgnoreCase))
	{
		return false;
	}
	const bool bSameOwner = Item.AccountId.Equals(AccountId, ESearchCase::IgnoreCase)
		|| (!DeviceId.IsEmpty() && Item.DeviceId.Equals(DeviceId, ESearchCase::IgnoreCase));
	if (!bSameOwner)
	{
		return false;
	}
	const bool bTransferring = Item.State == EVelumoDownloadState::Queued || Item.State == EVelumoDownloadState::Downloading
		|| Item.State == EVelumoDownloadState::Paused;
	return bTransferring || InstallStatuses.Contains(Item.Id);
}

TFuture<bool> FVelumoController::Login()
{
	const TSharedRef<TVelumoPromiseHolder<bool>> Result = MakeShared<TVelumoPromiseHolder<bool>>(false);
	TWeakPtr<FVelumoController, ESPMode::ThreadSafe> WeakThis = AsShared();
	// A sign-in that fails answers only once the account agrees with the store: a sign-out it overtook may have
	// left the account to it, and its own token may or may not have been stored.
	const auto FailOnceSettled = [WeakThis, Result]()
	{
		const TSharedPtr<FVelumoController, ESPMode::ThreadSafe> This = WeakThis.Pin();
		if (!This)
		{
			Result->Fulfil(false);
			return;
		}
		This->SettleAccount().Next([Result](bool)
		{
			Result->Fulfil(false);
		});
	};
	Session->StartLogin().Next([WeakThis, Result, FailOnceSettled](bool bSignedIn)
	{
		const TSharedPtr<FVelumoController, ESPMode::ThreadSafe> This = WeakThis.Pin();
		if (!bSignedIn || !This)
		{
			FailOnceSettled();
			return;
		}
		This->FetchAccount().Next([WeakThis, Result, FailOnceSettled](bool bAccountSet)
		{
			const TSharedPtr<FVelumoController, ESPMode::ThreadSafe> Controller = WeakThis.Pin();
			if (!bAccountSet)
			{
				FailOnceSettled();
				return;
			}
			if (Controller)
			{
				Controller->RestoreUnfinishedDownloads();
			}
			Result->Fulfil(true);
		});
	});
	return Result->GetFuture();
}

TFuture<FString> FVelumoController::Logout()
{
	// An account answer asked for before the sign-out is stale, whatever its outcome: its sign-in is over. The
	// account itself goes only once the session has answered: until the stored token is confirmed gone, the user
	// is signed in.
	TFuture<FString> Answer = Session->Logout();
	const FVelumoSignIn SignedOut = Session->CurrentSignIn();
	TWeakPtr<FVelumoController, ESPMode::ThreadSafe> WeakThis = AsShared();
	return Answer.Next([WeakThis, SignedOut](const FString& Error)
	{
		const TSharedPtr<FVelumoController, ESPMode::ThreadSafe> This = WeakThis.Pin();
		if (!This)
		{
			return Error;
		}
		if (!Error.IsEmpty())
		{
			// The page asked for a change that did not happen: it hears the account as it stands.
			This->AnnounceAccount();
			This->ShowSignOutFailed(Error);
		}
		else if (!This->Session->HasSignInSince(SignedOut))
		{
			This->SetAccount(FString(), false);
		}
		else
		{
			// A sign-in begun since the sign-out began holds the session, and its token may be stored already: the
			// account follows the store, and the sign-in brings its own account when it succeeds.
			This->SettleAccount();
		}
		return Error;
	});
}

TFuture<FString> FVelumoController::GetAccessToken()
{
	return Session->GetAccessToken();
}

bool FVelumoController::OpenExternal(const FString& Url)
{
	if (!FVelumoLinkRules::IsSiteLink(Url, Config.SiteBaseUrl) || !FVelumoLinkRules::IsLaunchable(Url))
	{
		return false;
	}
	Config.OpenUrl(Url);
	return true;
}

FString FVelumoController::GetProjectInfo() const
{
	TArray<TSharedPtr<FJsonValue>> Installed;
	for (const FVelumoInstallRecord& Record : FVelumoInstallRecords::ReadAll(Config.ProjectDir))
	{
		const TSharedRef<FJsonObject> Entry = MakeShared<FJsonObject>();
		Entry->SetStringField(TEXT("resourceId"), Record.ResourceId);
		Entry->SetStringField(TEXT("version"), Record.Version);
		Entry->SetStringField(TEXT("installedAt"), Record.InstalledAt.ToIso8601());
		Installed.Add(MakeShared<FJsonValueObject>(Entry));
	}
	const FEngineVersion& Engine = FEngineVersion::Current();
	const TSharedRef<FJsonObject> Info = MakeShared<FJsonObject>();
	Info->SetStringField(TEXT("name"), FApp::GetProjectName());
	Info->SetStringField(TEXT("engine"), FString::Printf(TEXT("%d.%d"), Engine.GetMajor(), Engine.GetMinor()));
	Info->SetStringField(TEXT("pluginVersion"), Config.PluginVersion);
	Info->SetArrayField(TEXT("installed"), Installed);
	return FVelumoJson::Serialize(Info);
}

void FVelumoController::Refresh()
{
	CheckForUpdate(false, nullptr);
	TWeakPtr<FVelumoController, ESPMode::ThreadSafe> WeakThis = AsShared();
	Session->HasStoredToken().Next([WeakThis](EVelumoSecretRead Stored)
	{
		const TSharedPtr<FVelumoController, ESPMode::ThreadSafe> This = WeakThis.Pin();
		if (!This)
		{
			return;
		}
		// A store that could not be read may hold a sign-in: the account is asked for, as with one found, and the
		// downloads wait for it.
		if (Stored == EVelumoSecretRead::NotStored)
		{
			This->RestoreUnfinishedDownloads();
			return;
		}
		This->FetchAccount().Next([WeakThis](bool bAccountSet)
		{
			const TSharedPtr<FVelumoController, ESPMode::ThreadSafe> Controller = WeakThis.Pin();
			if (bAccountSet && Controller)
			{
				Controller->RestoreUnfinishedDownloads();
			}
		});
	});
}

TFuture<bool> FVelumoController::FetchAccount()
{
	const TSharedRef<TVelumoPromiseHolder<bool>> Result = MakeShared<TVelumoPromiseHolder<bool>>(false);
	TWeakPtr<FVelumoController, ESPMode::ThreadSafe> WeakThis = AsShared();
	++AccountFetchesUnderWay;
	ApiClient->GetMe().Next([WeakThis, Result](const FVelumoApiResult& Answer)
	{
		const TSharedPtr<FVelumoController, ESPMode::ThreadSafe> This = WeakThis.Pin();
		if (This)
		{
			--This->AccountFetchesUnderWay;
		}
		// The access token of a sign-in that is over can still fetch the account: taking that answer would sign
		// the user back in with no tokens left, or show the account of a sign-in that was replaced.
		FString Id;
		bool bActive = false;
		if (!This || !This->Session->IsCurrent(Answer.SignIn) || !ReadAccount(Answer, Id, bActive))
		{
			Result->Fulfil(false);
			return;
		}
		This->SetAccount(Id, bActive);
		Result->Fulfil(true);
	});
	return Result->GetFuture();
}

bool FVelumoController::ReadAccount(const FVelumoApiResult& Answer, FString& OutId, bool& bOutMember)
{
	if (Answer.Kind != EVelumoApiResultKind::Ok || !Answer.Json.IsValid())
	{
		return false;
	}
	const TSharedPtr<FJsonObject>* Account = nullptr;
	FString Id;
	if (!Answer.Json->TryGetObjectField(TEXT("account"), Account) || !(*Account)->TryGetStringField(TEXT("id"), Id)
		|| Id.IsEmpty())
	{
		return false;
	}
	bool bActive = false;
	const TSharedPtr<FJsonObject>* Membership = nullptr;
	if (Answer.Json->TryGetObjectField(TEXT("membership"), Membership))
	{
		(*Membership)->TryGetBoolField(TEXT("active"), bActive);
	}
	OutId = Id;
	bOutMember = bActive;
	return true;
}

TFuture<FString> FVelumoController::FollowStoredSignIn(const FString& AccessToken)
{
	TWeakPtr<FVelumoController, ESPMode::ThreadSafe> WeakThis = AsShared();
	return ApiClient->GetMeWith(AccessToken).Next([WeakThis](const FVelumoApiResult& Answer)
	{
		const TSharedPtr<FVelumoController, ESPMode::ThreadSafe> This = WeakThis.Pin();
		if (!This)
		{
			return FString(TEXT("not_logged_in"));
		}
		FString Id;
		bool bActive = false;
		if (Answer.Kind == EVelumoApiResultKind::NotLoggedIn)
		{
			// The site refuses the token to everyone: its callers' retries and sign-out go as for any refused token.
			return FString();
		}
		if (!ReadAccount(Answer, Id, bActive))
		{
			// The token is not handed out; the store keeps the sign-in, which the next request asks about again.
			return Answer.Kind == EVelumoApiResultKind::Network ? FString(TEXT("network")) : FString(TEXT("server"));
		}
		// Another editor's renewal of the sign-in shown: nothing to tell anyone.
		if (Id.Equals(This->AccountId, ESearchCase::IgnoreCase))
		{
			return FString();
		}
		// A fetch under way is answered with this token's account and sets it; its caller restores the downloads.
		if (This->AccountFetchesUnderWay > 0)
		{
			return FString();
		}
		This->SetAccount(Id, bActive);
		This->RestoreUnfinishedDownloads();
		return FString();
	});
}

void FVelumoController::RestoreUnfinishedDownloads()
{
	const int32 Count = DownloadManager->RestoreUnfinished();
	if (Count == 0 || !AskResumeDownloads)
	{
		return;
	}
	TWeakPtr<FVelumoController, ESPMode::ThreadSafe> WeakThis = AsShared();
	AskResumeDownloads(Count, [WeakThis](bool bResume)
	{
		const TSharedPtr<FVelumoController, ESPMode::ThreadSafe> This = WeakThis.Pin();
		if (bResume && This)
		{
			This->ResumePausedOfOwner();
		}
	});
}

void FVelumoController::ResumePausedOfOwner()
{
	for (const FVelumoDownloadItem& Item : DownloadManager->GetItems())
	{
		const bool bOwned = Item.AccountId.Equals(AccountId, ESearchCase::IgnoreCase) || !Item.DeviceId.IsEmpty();
		if (Item.State == EVelumoDownloadState::Paused && bOwned)
		{
			DownloadManager->Resume(Item.Id);
		}
	}
}

void FVelumoController::OnSignedOut()
{
	SetAccount(FString(), false);
}

void FVelumoController::OnSignedOutElsewhere()
{
	// Only a shown account changes: the page and the tab hear of it once, not at every look at an empty store.
	if (!AccountId.IsEmpty())
	{
		SetAccount(FString(), false);
	}
}

TFuture<bool> FVelumoController::SettleAccount()
{
	const TSharedRef<TVelumoPromiseHolder<bool>> Settled = MakeShared<TVelumoPromiseHolder<bool>>(false);
	TWeakPtr<FVelumoController, ESPMode::ThreadSafe> WeakThis = AsShared();
	const FVelumoSignIn Asked = Session->CurrentSignIn();
	Session->HasStoredToken().Next([WeakThis, Asked, Settled](EVelumoSecretRead Stored)
	{
		const TSharedPtr<FVelumoController, ESPMode::ThreadSafe> This = WeakThis.Pin();
		// A store that could not be read tells nothing to settle with: the account stays as it is.
		if (!This || !This->Session->IsCurrent(Asked) || Stored == EVelumoSecretRead::Failed)
		{
			Settled->Fulfil(false);
			return;
		}
		const bool bStored = Stored == EVelumoSecretRead::Found;
		if (!bStored && !This->AccountId.IsEmpty())
		{
			This->SetAccount(FString(), false);
		}
		if (!bStored || !This->AccountId.IsEmpty())
		{
			Settled->Fulfil(true);
			return;
		}
		This->FetchAccount().Next([Settled](bool bAccountSet)
		{
			Settled->Fulfil(bAccountSet);
		});
	});
	return Settled->GetFuture();
}

void FVelumoController::ShowSignOutFailed(const FString& Code) const
{
	if (ShowError)
	{
		ShowError(FVelumoText::MessageForCode(Code));
	}
}

FString FVelumoController::SlugOf(const FGuid& Id) const
{
	const FVelumoDownloadItem* Item = DownloadManager->FindItem(Id);
	return Item ? Item->Slug : FString();
}

void FVelumoController::OnDownloadProgress(const FGuid& Id, int64 Received, int64 Size)
{
	const TSharedRef<FJsonObject> Data = MakeShared<FJsonObject>();
	Data->SetStringField(TEXT("slug"), SlugOf(Id));
	Data->SetNumberField(TEXT("received"), static_cast<double>(Received));
	Data->SetNumberField(TEXT("size"), static_cast<double>(Size));
	SendPageEvent(TEXT("download"), Data);
}

void FVelumoController::OnDownloadFailed(const FGuid& Id, const FString& Code)
{
	if (Code.Equals(TEXT("plugin_outdated"), ESearchCase::IgnoreCase))
	{
		CheckForUpdate(true, nullptr);
	}
	ReportInstallFailed(SlugOf(Id), Code, FVelumoText::MessageForCode(Code));
}

FString FVelumoController::WorkFolderFor(const FGuid& Id) const
{
	return FPaths::Combine(Config.StateDir, FVelumoDownloadItem::IdText(Id));
}

TArray<FString> FVelumoController::WorkFoldersOf(const FGuid& Id) const
{
	// The extractor unpacks an archive inside the archive beside the work folder, into its nested folder.
	const FString WorkFolder = WorkFolderFor(Id);
	return { WorkFolder, WorkFolder + NestedFolderSuffix };
}

bool FVelumoController::TakeWorkFolder(const FGuid& Id, FVelumoFolderGuardPtr& OutGuard)
{
	const FString WorkFolder = WorkFolderFor(Id);
	// A deletion of it that this editor began holds its lock until the folder is gone: shared, never taken twice.
	for (const FVelumoFolderDeletionRef& Deletion : BackgroundDeletions)
	{
		if (Deletion->Folder.Equals(WorkFolder, ESearchCase::IgnoreCase))
		{
			OutGuard = Deletion->ShareGuard();
			if (OutGuard.IsValid())
			{
				return true;
			}
		}
	}
	const EVelumoLockTake Take = FVelumoFolderGuard::Take(WorkFoldersOf(Id), OutGuard);
	if (Take != EVelumoLockTake::Unusable)
	{
		return Take == EVelumoLockTake::Taken;
	}
	// A state folder that takes no new file fails the extraction, which tells the user. A lock file that no editor can
	// open (read-only, a link, a folder) may stand for another editor's work in a way this one cannot tell: left alone.
	IPlatformFile& PlatformFile = FPlatformFileManager::Get().GetPlatformFile();
	const FString LockPath = FVelumoFolderGuard::LockFileOf(WorkFolder);
	return !PlatformFile.FileExists(*LockPath) && !PlatformFile.DirectoryExists(*LockPath)
		&& PlatformFile.IsSymlink(*LockPath) != ESymlinkResult::Symlink;
}

bool FVelumoController::PrepareAgain(const FGuid& Id)
{
	const FVelumoDownloadItem* Item = DownloadManager->FindItem(Id);
	if (!Item || Item->State != EVelumoDownloadState::Completed || Item->File.IsEmpty() || InstallStatuses.Contains(Id))
	{
		return false;
	}
	const bool bOwned = Item->AccountId.Equals(AccountId, ESearchCase::IgnoreCase) || !Item->DeviceId.IsEmpty();
	if (!bOwned)
	{
		return false;
	}
	// Asked before the lock is tried: a deletion that ends in between has let go of it by then, and tells no more.
	const bool bOwnDeletionEnding = IsDeletionUnderWay(WorkFolderFor(Id));
	if (StartPreparation(Id, Item->File))
	{
		return true;
	}
	if (!bOwnDeletionEnding)
	{
		return false;
	}
	// This editor's deletion of the folder lets go of its lock on a pool thread: the preparation starts once it has.
	PreparationsAfterDeletion.Add(Id);
	SetInstallStatus(Id, MakeStatus(EVelumoInstallStage::Extracting, DisplayNameOf(*Item)));
	return true;
}

bool FVelumoController::IsDeletionUnderWay(const FString& WorkFolder) const
{
	return BackgroundDeletions.ContainsByPredicate([&WorkFolder](const FVelumoFolderDeletionRef& Deletion)
	{
		// A task that is over let go of the lock before it ended; one heard to end has nothing more to tell.
		return !Deletion->Task.IsReady() && !Deletion->bEndHeard && Deletion->Folder.Equals(WorkFolder, ESearchCase::IgnoreCase);
	});
}

void FVelumoController::OnDeletionEnded(const FVelumoFolderDeletionRef& Deletion)
{
	Deletion->bEndHeard = true;
	for (const FGuid& Id : PreparationsAfterDeletion.Array())
	{
		const FString WorkFolder = WorkFolderFor(Id);
		if (!WorkFolder.Equals(Deletion->Folder, ESearchCase::IgnoreCase) || IsDeletionUnderWay(WorkFolder))
		{
			continue;
		}
		PreparationsAfterDeletion.Remove(Id);
		const FVelumoDownloadItem* Item = DownloadManager->FindItem(Id);
		if (Item && Item->State == EVelumoDownloadState::Cancelled)
		{
			EndCancelledInPipeline(Id, WorkFolder);
			continue;
		}
		// Another editor may have taken the folder meanwhile: then it is that editor's, as for any other Install.
		if (!Item || Item->State != EVelumoDownloadState::Completed || !StartPreparation(Id, Item->File))
		{
			ClearInstallStatus(Id);
		}
	}
}

void FVelumoController::OnDownloadCompleted(const FGuid& Id, const FString& ArchivePath)
{
	StartPreparation(Id, ArchivePath);
}

bool FVelumoController::StartPreparation(const FGuid& Id, const FString& ArchivePath)
{
	const FVelumoDownloadItem* Item = DownloadManager->FindItem(Id);
	if (!Item)
	{
		return false;
	}
	// The lock keeps another editor's start-up from deleting the work folder, and its "prepare again" off it.
	IFileManager::Get().MakeDirectory(*Config.StateDir, true);
	FVelumoFolderGuardPtr Guard;
	if (!TakeWorkFolder(Id, Guard))
	{
		return false;
	}
	WorkFolderLocks.Add(Id, Guard);
	FVelumoPreparationJob Job(CancelFlag);
	Job.Guard = Guard;
	Job.Controller = AsShared();
	Job.Id = Id;
	Job.Slug = Item->Slug;
	Job.ArchivePath = ArchivePath;
	Job.WorkFolder = WorkFolderFor(Id);
	Job.StartedDeletions = CancelDeletionsOf(Job.WorkFolder);
	Job.ProjectDir = Config.ProjectDir;
	Job.DisplayName = DisplayNameOf(*Item);
	Job.Size = Item->Size;
	// The engine and the editor's plugins are asked here: both belong to the game thread.
	if (DetectEngineInfo)
	{
		Job.EngineInfo = DetectEngineInfo();
	}
	if (ListEditorPlugins)
	{
		Job.EditorPlugins = ListEditorPlugins();
	}
	SetInstallStatus(Id, MakeStatus(EVelumoInstallStage::Extracting, Job.DisplayName));
	Async(EAsyncExecution::ThreadPool, [Job = MoveTemp(Job)]() mutable { PrepareOffThread(Job); });
	return true;
}

void FVelumoController::PrepareOffThread(FVelumoPreparationJob& Job)
{
	if (IsSet(Job.CancelFlag))
	{
		return;
	}
	for (const FVelumoFolderDeletionRef& Deletion : Job.StartedDeletions)
	{
		Deletion->WaitUntilEnded();
	}
	const double StartTime = FPlatformTime::Seconds();
	// A folder left by an earlier run of this download; the extractor wants a fresh one.
	IFileManager::Get().DeleteDirectory(*Job.WorkFolder, false, true);
	if (IsSet(Job.CancelFlag))
	{
		return;
	}
	const FVelumoExtractResult Extract = FVelumoArchiveExtractor::Extract({ Job.ArchivePath }, Job.WorkFolder, Job.Size,
		&Job.CancelFlag.Get());
	const double ExtractedTime = FPlatformTime::Seconds();
	if (IsSet(Job.CancelFlag))
	{
		return;
	}

	FVelumoPackageAnalysis Analysis;
	if (Extract.Status == EVelumoExtractStatus::Ok)
	{
		AsyncTask(ENamedThreads::GameThread, [WeakController = Job.Controller, Id = Job.Id, DisplayName = Job.DisplayName]()
		{
			const TSharedPtr<FVelumoController, ESPMode::ThreadSafe> This = WeakController.Pin();
			if (This && This->GetInstallStatus(Id).Stage == EVelumoInstallStage::Extracting)
			{
				This->SetInstallStatus(Id, MakeStatus(EVelumoInstallStage::Checking, DisplayName));
			}
		});
		Analysis = FVelumoPackageAnalyzer::AnalyzePackage(Extract.RootDir, Job.ProjectDir, Job.EngineInfo, Job.EditorPlugins,
			false, &Job.CancelFlag.Get());
	}
	const double PreparedTime = FPlatformTime::Seconds();
	UE_LOG(LogVelumo, Display, TEXT("Prepared %s off-thread: extract=%.0fms prepare=%.0fms items=%d problems=%d"), *Job.Slug,
		(ExtractedTime - StartTime) * 1000.0, (PreparedTime - ExtractedTime) * 1000.0, Analysis.Plan.Items.Num(),
		Analysis.Plan.Problems.Num());
	if (IsSet(Job.CancelFlag))
	{
		return;
	}
	// The controller's pipeline holds the lock from here; a reference kept until this task's captures go could
	// outlast the download's whole stay in the pipeline, and keep the next start-up off a folder nobody uses.
	Job.Guard.Reset();
	AsyncTask(ENamedThreads::GameThread,
		[WeakController = Job.Controller, Id = Job.Id, WorkFolder = Job.WorkFolder, Extract, Analysis = MoveTemp(Analysis)]() mutable
		{
			if (const TSharedPtr<FVelumoController, ESPMode::ThreadSafe> This = WeakController.Pin())
			{
				This->OnPackagePrepared(Id, WorkFolder, Extract, MoveTemp(Analysis));
			}
		});
}

void FVelumoController::OnPackagePrepared(const FGuid& Id, const FString& WorkFolder, const FVelumoExtractResult& Extract,
	FVelumoPackageAnalysis Analysis)
{
	const FVelumoDownloadItem* Found = DownloadManager->FindItem(Id);
	if (!Found)
	{
		LeavePipeline(Id, WorkFolder);
		return;
	}
	const FVelumoDownloadItem Item = *Found;
	if (Item.State == EVelumoDownloadState::Cancelled)
	{
		EndCancelledInPipeline(Id, WorkFolder);
		return;
	}
	if (Extract.Status != EVelumoExtractStatus::Ok)
	{
		LeavePipeline(Id, WorkFolder);
		const FString Code = ExtractFailureCode(Extract);
		ReportInstallFailed(Item.Slug, Code, ExtractFailureMessage(Extract, Code));
		return;
	}
	FVelumoPluginDependencies::RemoveSatisfied(Analysis.Dependencies);
	if (Analysis.Plan.Problems.Num() > 0)
	{
		LeavePipeline(Id, WorkFolder);
		ReportInstallFailed(Item.Slug, TEXT("install_problems"), ProblemsMessage(Analysis.Plan.Problems));
		return;
	}

	const FString DisplayName = DisplayNameOf(Item);
	SetInstallStatus(Id, MakeStatus(EVelumoInstallStage::AwaitingConfirmation, DisplayName));
	TWeakPtr<FVelumoController, ESPMode::ThreadSafe> WeakThis = AsShared();
	TFunction<void(const FVelumoInstallChoices&)> Completion = [WeakThis, Id, WorkFolder, Analysis](const FVelumoInstallChoices& Choices)
	{
		if (const TSharedPtr<FVelumoController, ESPMode::ThreadSafe> This = WeakThis.Pin())
		{
			This->QueueInstall(Id, WorkFolder, Analysis, Choices);
		}
	};
	if (ConfirmInstall)
	{
		ConfirmInstall(Analysis, Item, MoveTemp(Completion));
		return;
	}
	OpenInstallDialog(Analysis, FText::FromString(DisplayName), MoveTemp(Completion));
}

bool FVelumoController::IsCancelledDownload(const FGuid& Id) const
{
	const FVelumoDownloadItem* Item = DownloadManager->FindItem(Id);
	return Item != nullptr && Item->State == EVelumoDownloadState::Cancelled;
}

void FVelumoController::LeavePipeline(const FGuid& Id, const FString& WorkFolder)
{
	// The deletion takes the work folder's lock over before the pipeline lets go of it: the folder is never without a holder.
	DeleteFolderInBackground(WorkFolder);
	ClearInstallStatus(Id);
}

void FVelumoController::EndCancelledInPipeline(const FGuid& Id, const FString& WorkFolder)
{
	LeavePipeline(Id, WorkFolder);
	// The cancel could not delete an archive that was still being read; the manager lets go of all of it now.
	DownloadManager->Remove(Id);
}

void FVelumoController::ReportInstallCancelled() const
{
	if (OnInstallFinished)
	{
		FVelumoInstallResult Result;
		Result.bCancelled = true;
		OnInstallFinished(Result);
	}
}

void FVelumoController::QueueInstall(const FGuid& Id, const FString& WorkFolder, const FVelumoPackageAnalysis& Analysis,
	const FVelumoInstallChoices& Choices)
{
	const bool bDownloadCancelled = IsCancelledDownload(Id);
	if (Choices.bCancelled || bDownloadCancelled)
	{
		if (bDownloadCancelled)
		{
			EndCancelledInPipeline(Id, WorkFolder);
		}
		else
		{
			LeavePipeline(Id, WorkFolder);
		}
		ReportInstallCancelled();
		return;
	}
	FVelumoPendingInstall Pending;
	Pending.ItemId = Id;
	Pending.WorkFolder = WorkFolder;
	if (const FVelumoDownloadItem* Item = DownloadManager->FindItem(Id))
	{
		Pending.Download = *Item;
	}
	Pending.Analysis = Analysis;
	Pending.Choices = Choices;
	const FString DisplayName = DisplayNameOf(Pending.Download);
	InstallQueue.Add(MoveTemp(Pending));
	SetInstallStatus(Id, MakeStatus(EVelumoInstallStage::WaitingToInstall, DisplayName));
	PumpInstallQueue();
}

void FVelumoController::PumpInstallQueue()
{
	if (bInstallBusy || InstallQueue.Num() == 0)
	{
		return;
	}
	const FVelumoPendingInstall Pending = MoveTemp(InstallQueue[0]);
	InstallQueue.RemoveAt(0);
	if (IsCancelledDownload(Pending.ItemId))
	{
		EndCancelledInPipeline(Pending.ItemId, Pending.WorkFolder);
		ReportInstallCancelled();
		PumpInstallQueue();
		return;
	}
	bInstallBusy = true;
	if (FVelumoInstallFlow::IsSourceMediaOnly(Pending.Analysis))
	{
		StartMediaImport(Pending);
		return;
	}
	StartPackageInstall(Pending);
}

void FVelumoController::StartMediaImport(const FVelumoPendingInstall& Pending)
{
	FVelumoInstallStatus Status = MakeStatus(EVelumoInstallStage::Importing, DisplayNameOf(Pending.Download));
	Status.Total = Pending.Analysis.Plan.MediaFiles.Num();
	SetInstallStatus(Pending.ItemId, Status);

	// The engine's import needs the game thread; only the clean-up goes to the pool.
	const FVelumoInstallResult Result = FVelumoInstallFlow::ImportMediaPackage(Pending.Analysis, Pending.Download.Slug);
	const bool bDeleteArchive = Result.bOk && !Config.bKeepArchives;
	TWeakPtr<FVelumoController, ESPMode::ThreadSafe> WeakThis = AsShared();
	RunningInstall = Async(EAsyncExecution::ThreadPool, [WeakThis, Flag = CancelFlag, Pending, Result, bDeleteArchive]()
	{
		if (!IsSet(Flag))
		{
			RemoveInstallLeftovers(Pending.WorkFolder, bDeleteArchive ? Pending.Download.File : FString());
		}
		AsyncTask(ENamedThreads::GameThread, [WeakThis, Pending, Result]()
		{
			if (const TSharedPtr<FVelumoController, ESPMode::ThreadSafe> This = WeakThis.Pin())
			{
				This->FinishInstall(Pending, Result);
			}
		});
	});
}

void FVelumoController::StartPackageInstall(const FVelumoPendingInstall& Pending)
{
	const FString DisplayName = DisplayNameOf(Pending.Download);
	SetInstallStatus(Pending.ItemId, MakeStatus(EVelumoInstallStage::Installing, DisplayName));

	const FEngineVersion EngineVersion = FEngineVersion::Current();
	TWeakPtr<FVelumoController, ESPMode::ThreadSafe> WeakThis = AsShared();
	const FVelumoInstallProgress Progress = MakeInstallProgress(WeakThis, Pending.ItemId, DisplayName);
	const bool bKeepArchives = Config.bKeepArchives;
	RunningInstall = Async(EAsyncExecution::ThreadPool, [WeakThis, Flag = CancelFlag, Pending, EngineVersion, Progress, bKeepArchives]()
	{
		const double StartTime = FPlatformTime::Seconds();
		const FVelumoInstallResource Resource{ Pending.Download.Slug, Pending.Download.Version };
		const FVelumoInstallResult Result = FVelumoInstallFlow::InstallPackage(Pending.Analysis, Pending.Choices, Resource,
			EngineVersion, Progress, &Flag.Get());
		const double InstalledTime = FPlatformTime::Seconds();
		if (!IsSet(Flag))
		{
			RemoveInstallLeftovers(Pending.WorkFolder, Result.bOk && !bKeepArchives ? Pending.Download.File : FString());
		}
		const double CleanedTime = FPlatformTime::Seconds();
		UE_LOG(LogVelumo, Display, TEXT("Installed %s off-thread: ok=%d files=%d copy=%.0fms cleanup=%.0fms"),
			*Pending.Download.Slug, Result.bOk ? 1 : 0, Result.Install.Files.Num(), (InstalledTime - StartTime) * 1000.0,
			(CleanedTime - InstalledTime) * 1000.0);
		AsyncTask(ENamedThreads::GameThread, [WeakThis, Pending, Result, CleanedTime]()
		{
			if (const TSharedPtr<FVelumoController, ESPMode::ThreadSafe> This = WeakThis.Pin())
			{
				UE_LOG(LogVelumo, Display, TEXT("FinishInstall %s on GameThread: dispatchDelay=%.0fms"), *Pending.Download.Slug,
					(FPlatformTime::Seconds() - CleanedTime) * 1000.0);
				This->FinishInstall(Pending, Result);
			}
		});
	});
}

void FVelumoController::FinishInstall(const FVelumoPendingInstall& Pending, FVelumoInstallResult Result)
{
	if (Result.bOk && !FVelumoInstallFlow::IsSourceMediaOnly(Pending.Analysis))
	{
		FVelumoInstallFlow::FinishInstallPlugins(Pending.Analysis, Pending.Choices, EnableProjectPlugins, Result);
	}
	if (Result.bOk && !Config.bKeepArchives)
	{
		DownloadManager->Remove(Pending.ItemId);
	}
	ClearInstallStatus(Pending.ItemId);
	bInstallBusy = false;

	const FString& Slug = Pending.Download.Slug;
	// Files a roll-back could not put back are told apart from the failure or the cancel, which read as always.
	if (!Result.Install.KeptBackupDir.IsEmpty())
	{
		UE_LOG(LogVelumo, Warning, TEXT("Install of %s undone; replaced files that could not be put back are kept in %s"), *Slug,
			*Result.Install.KeptBackupDir);
		if (ShowError)
		{
			ShowError(FVelumoInstaller::KeptBackupText(Result.Install.KeptBackupDir));
		}
	}
	if (Result.bOk)
	{
		const TSharedRef<FJsonObject> Data = MakeShared<FJsonObject>();
		Data->SetStringField(TEXT("slug"), Slug);
		SendPageEvent(TEXT("installed"), Data);
	}
	else if (!Result.bCancelled)
	{
		ReportInstallFailed(Slug, Result.ErrorCode, FVelumoText::MessageForCode(Result.ErrorCode));
	}
	if (OnInstallFinished)
	{
		OnInstallFinished(Result);
	}
	PumpInstallQueue();
}

void FVelumoController::OpenInstallDialog(const FVelumoPackageAnalysis& Analysis, const FText& ResourceName,
	TFunction<void(const FVelumoInstallChoices&)> Completion)
{
	FVelumoInstallFlow::OpenInstallDialog(Analysis, ResourceName, MoveTemp(Completion));
}

void FVelumoController::SetInstallStatus(const FGuid& Id, const FVelumoInstallStatus& Status)
{
	if (Status.Stage == EVelumoInstallStage::None)
	{
		ClearInstallStatus(Id);
		return;
	}
	InstallStatuses.Add(Id, Status);
	if (OnInstallStatus)
	{
		OnInstallStatus(Id, Status);
	}
}

void FVelumoController::ClearInstallStatus(const FGuid& Id)
{
	InstallStatuses.Remove(Id);
	// The lock goes with the last holder: a deletion of the work folder, or the preparation still on the pool, keeps it.
	WorkFolderLocks.Remove(Id);
	if (OnInstallStatus)
	{
		OnInstallStatus(Id, FVelumoInstallStatus());
	}
}

FVelumoInstallStatus FVelumoController::GetInstallStatus(const FGuid& Id) const
{
	const FVelumoInstallStatus* Status = InstallStatuses.Find(Id);
	return Status ? *Status : FVelumoInstallStatus();
}

FVelumoInstallStatus FVelumoController::GetActiveStatus() const
{
	FVelumoInstallStatus Active;
	for (const TPair<FGuid, FVelumoInstallStatus>& Entry : InstallStatuses)
	{
		if (StagePriority(Entry.Value.Stage) > StagePriority(Active.Stage))
		{
			Active = Entry.Value;
		}
	}
	return Active;
}

void FVelumoController::ReportInstallFailed(const FString& Slug, const FString& Code, const FText& Message)
{
	const TSharedRef<FJsonObject> Data = MakeShared<FJsonObject>();
	Data->SetStringField(TEXT("slug"), Slug);
	Data->SetStringField(TEXT("code"), Code);
	SendPageEvent(TEXT("installFailed"), Data);
	if (ShowError)
	{
		ShowError(Message);
	}
}

void FVelumoController::DeleteFolderInBackground(const FString& Folder)
{
	if (Folder.IsEmpty())
	{
		return;
	}
	FGuid Id;
	const bool bWorkFolder = FPaths::GetPath(Folder).Equals(Config.StateDir, ESearchCase::IgnoreCase)
		&& FGuid::ParseExact(FPaths::GetCleanFilename(Folder), EGuidFormats::Digits, Id);
	if (!bWorkFolder)
	{
		StartDeletion(Folder, nullptr);
		return;
	}
	// Only the holder of a work folder's lock deletes it: this editor's pipeline hands its lock over; any other is
	// taken first, and a folder whose lock another editor holds is that editor's running work.
	FVelumoFolderGuardPtr Guard;
	if (const FVelumoFolderGuardPtr* Held = WorkFolderLocks.Find(Id))
	{
		Guard = *Held;
	}
	if (Guard.IsValid() || TakeWorkFolder(Id, Guard))
	{
		StartDeletion(Folder, Guard);
	}
}

void FVelumoController::StartDeletion(const FString& Folder, const FVelumoFolderGuardPtr& Guard)
{
	BackgroundDeletions.RemoveAll([](const FVelumoFolderDeletionRef& Deletion) { return Deletion->Task.IsReady(); });
	const TSharedRef<int32, ESPMode::ThreadSafe> Flag = CancelFlag;
	const FVelumoFolderDeletionRef Deletion = MakeShared<FVelumoFolderDeletion, ESPMode::ThreadSafe>(Folder, Guard);
	TWeakPtr<FVelumoController, ESPMode::ThreadSafe> WeakThis = AsShared();
	Deletion->Task = Async(EAsyncExecution::ThreadPool, [WeakThis, Deletion, Flag]()
	{
		if (IsSet(Flag))
		{
			Deletion->LetGo();
			return;
		}
		Deletion->Run();
		AsyncTask(ENamedThreads::GameThread, [WeakThis, Deletion]()
		{
			if (const TSharedPtr<FVelumoController, ESPMode::ThreadSafe> This = WeakThis.Pin())
			{
				This->OnDeletionEnded(Deletion);
			}
		});
	});
	BackgroundDeletions.Add(Deletion);
}

bool FVelumoController::HasPendingDeletions() const
{
	return BackgroundDeletions.ContainsByPredicate([](const FVelumoFolderDeletionRef& Deletion) { return !Deletion->Task.IsReady(); })
		|| (StagingSweep.IsValid() && !StagingSweep.IsReady());
}

TArray<FVelumoFolderDeletionRef> FVelumoController::CancelDeletionsOf(const FString& WorkFolder)
{
	// The extractor unpacks an archive inside the archive beside the work folder, into its nested folder.
	const FString NestedFolder = WorkFolder + NestedFolderSuffix;
	TArray<FVelumoFolderDeletionRef> Started;
	for (const FVelumoFolderDeletionRef& Deletion : BackgroundDeletions)
	{
		// Windows compares paths without case.
		const bool bSameFolder = Deletion->Folder.Equals(WorkFolder, ESearchCase::IgnoreCase)
			|| Deletion->Folder.Equals(NestedFolder, ESearchCase::IgnoreCase);
		if (bSameFolder && !Deletion->TryCancel())
		{
			Started.Add(Deletion);
		}
	}
	return Started;
}
