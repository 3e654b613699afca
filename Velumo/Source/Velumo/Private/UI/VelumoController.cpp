#include "UI/VelumoController.h"

#include "Download/VelumoDownloadItem.h"
#include "Download/VelumoDownloadManager.h"
#include "Install/VelumoInstallRecords.h"
#include "Platform/VelumoPlatform.h"
#include "Platform/VelumoSecretStore.h"
#include "Site/VelumoApiClient.h"
#include "Site/VelumoAuthSession.h"
#include "Site/VelumoJson.h"
#include "Site/VelumoPromiseHolder.h"
#include "Text/VelumoText.h"
#include "UI/VelumoLinkRules.h"

#include "Async/Async.h"
#include "Dom/JsonObject.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformAtomics.h"
#include "Misc/App.h"
#include "Misc/EngineVersion.h"

namespace
{
	const TCHAR* const ClientId = TEXT("velumo");
	constexpr float LoginTimeoutSeconds = 300.0f;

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
}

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
	for (TFuture<void>& Deletion : BackgroundDeletions)
	{
		Deletion.Wait();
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
	Session->StartLogin().Next([WeakThis, Result](bool bSignedIn)
	{
		const TSharedPtr<FVelumoController, ESPMode::ThreadSafe> This = WeakThis.Pin();
		if (!bSignedIn || !This)
		{
			Result->Fulfil(false);
			return;
		}
		This->FetchAccount().Next([WeakThis, Result](bool bAccountSet)
		{
			const TSharedPtr<FVelumoController, ESPMode::ThreadSafe> Controller = WeakThis.Pin();
			if (bAccountSet && Controller)
			{
				Controller->RestoreUnfinishedDownloads();
			}
			Result->Fulfil(bAccountSet);
		});
	});
	return Result->GetFuture();
}

TFuture<FString> FVelumoController::Logout()
{
	SetAccount(FString(), false);
	return Session->Logout();
}

TFuture<FString> FVelumoController::GetAccessToken()
{
	return Session->GetAccessToken();
}

bool FVelumoController::OpenExternal(const FString& Url)
{
	if (!FVelumoLinkRules::IsSiteLink(Url, Config.SiteBaseUrl))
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
	if (!Session->HasStoredToken())
	{
		RestoreUnfinishedDownloads();
		return;
	}
	TWeakPtr<FVelumoController, ESPMode::ThreadSafe> WeakThis = AsShared();
	FetchAccount().Next([WeakThis](bool bAccountSet)
	{
		const TSharedPtr<FVelumoController, ESPMode::ThreadSafe> This = WeakThis.Pin();
		if (bAccountSet && This)
		{
			This->RestoreUnfinishedDownloads();
		}
	});
}

TFuture<bool> FVelumoController::FetchAccount()
{
	const TSharedRef<TVelumoPromiseHolder<bool>> Result = MakeShared<TVelumoPromiseHolder<bool>>(false);
	TWeakPtr<FVelumoController, ESPMode::ThreadSafe> WeakThis = AsShared();
	ApiClient->GetMe().Next([WeakThis, Result](const FVelumoApiResult& Answer)
	{
		const TSharedPtr<FVelumoController, ESPMode::ThreadSafe> This = WeakThis.Pin();
		if (!This || Answer.Kind != EVelumoApiResultKind::Ok || !Answer.Json.IsValid())
		{
			Result->Fulfil(false);
			return;
		}
		const TSharedPtr<FJsonObject>* Account = nullptr;
		FString Id;
		if (!Answer.Json->TryGetObjectField(TEXT("account"), Account) || !(*Account)->TryGetStringField(TEXT("id"), Id)
			|| Id.IsEmpty())
		{
			Result->Fulfil(false);
			return;
		}
		bool bActive = false;
		const TSharedPtr<FJsonObject>* Membership = nullptr;
		if (Answer.Json->TryGetObjectField(TEXT("membership"), Membership))
		{
			(*Membership)->TryGetBoolField(TEXT("active"), bActive);
		}
		This->SetAccount(Id, bActive);
		Result->Fulfil(true);
	});
	return Result->GetFuture();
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
	ReportInstallFailed(SlugOf(Id), Code, FVelumoText::MessageForCode(Code));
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
	BackgroundDeletions.RemoveAll([](const TFuture<void>& Deletion) { return Deletion.IsReady(); });
	const TSharedRef<int32, ESPMode::ThreadSafe> Flag = CancelFlag;
	BackgroundDeletions.Add(Async(EAsyncExecution::ThreadPool, [Folder, Flag]()
	{
		if (FPlatformAtomics::AtomicRead(&Flag.Get()) == 0)
		{
			IFileManager::Get().DeleteDirectory(*Folder, false, true);
		}
	}));
}
