#include "UI/VelumoController.h"

#include "Diagnostics/VelumoDiagnostics.h"
#include "Download/VelumoDownloadItem.h"
#include "Download/VelumoDownloadManager.h"
#include "Download/VelumoPartFileArchive.h"
#include "Install/VelumoProjectFile.h"
#include "Site/VelumoApiClient.h"
#include "Site/VelumoJson.h"
#include "Site/VelumoPromiseHolder.h"
#include "Text/VelumoText.h"
#include "UI/VelumoLinkRules.h"
#include "VelumoLog.h"

#include "Async/Async.h"
#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"
#include "GenericPlatform/GenericPlatformFile.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformFileManager.h"
#include "HAL/PlatformMisc.h"
#include "HAL/PlatformOutputDevices.h"
#include "HttpModule.h"
#include "Interfaces/IHttpRequest.h"
#include "Interfaces/IHttpResponse.h"
#include "Misc/EngineVersion.h"
#include "Misc/Guid.h"
#include "Misc/Paths.h"

namespace
{
	constexpr int32 MaxReportMessageLength = 4000;
	constexpr int32 MaxReportEmailLength = 254;
	constexpr int32 MaxDiagnosticLogLines = 200;

	using FWeakController = TWeakPtr<FVelumoController, ESPMode::ThreadSafe>;
	using FSharedController = TSharedPtr<FVelumoController, ESPMode::ThreadSafe>;

	/** Posts a problem report; Result gets "" when the site took it, else the site's error code or "server". */
	void SendReportBody(FVelumoApiClient& ApiClient, const TSharedRef<FJsonObject>& Body,
		const TSharedRef<TVelumoPromiseHolder<FString>>& Result)
	{
		ApiClient.SendFeedback(FVelumoJson::Serialize(Body)).Next([Result](const FVelumoApiResult& Answer)
		{
			if (Answer.Kind == EVelumoApiResultKind::Ok)
			{
				Result->Fulfil(FString());
				return;
			}
			UE_LOG(LogVelumo, Warning, TEXT("Problem report not accepted: HTTP %d, %s"), Answer.HttpStatus, *Answer.Error);
			Result->Fulfil(Answer.Error.IsEmpty() ? FString(TEXT("server")) : Answer.Error);
		});
	}

	const TCHAR* UpdateStateText(EVelumoUpdateState State)
	{
		switch (State)
		{
		case EVelumoUpdateState::UpToDate: return TEXT("up_to_date");
		case EVelumoUpdateState::Available: return TEXT("available");
		case EVelumoUpdateState::Required: return TEXT("required");
		default: return TEXT("unknown");
		}
	}

	const TCHAR* DownloadStateText(EVelumoDownloadState State)
	{
		switch (State)
		{
		case EVelumoDownloadState::Queued: return TEXT("queued");
		case EVelumoDownloadState::Downloading: return TEXT("downloading");
		case EVelumoDownloadState::Paused: return TEXT("paused");
		case EVelumoDownloadState::Completed: return TEXT("completed");
		case EVelumoDownloadState::Failed: return TEXT("failed");
		case EVelumoDownloadState::Cancelled: return TEXT("cancelled");
		default: return TEXT("unknown");
		}
	}

	FString RunningEngineVersionText()
	{
		return FEngineVersion::Current().ToString(EVersionComponent::Branch);
	}

	TSharedRef<FJsonObject> DownloadDiagnostics(const FVelumoDownloadItem& Item)
	{
		const TSharedRef<FJsonObject> Entry = MakeShared<FJsonObject>();
		Entry->SetStringField(TEXT("slug"), Item.Slug);
		Entry->SetStringField(TEXT("state"), DownloadStateText(Item.State));
		Entry->SetStringField(TEXT("tier"), Item.Tier);
		Entry->SetNumberField(TEXT("size"), static_cast<double>(Item.Size));
		Entry->SetNumberField(TEXT("received"), static_cast<double>(Item.Received));
		Entry->SetStringField(TEXT("error"), Item.Error);
		return Entry;
	}

	using FReleaseArchiveRef = TSharedRef<FVelumoPartFileArchive, ESPMode::ThreadSafe>;

	/** The same length as an apply's run id. */
	constexpr int32 ArchiveIdLength = 12;

	/**
	 * Off the game thread: closes the received archive, applies it when the whole release arrived, deletes it and
	 * hands the result back. The close flushes the file, which the game thread does not wait for.
	 */
	void ApplyInBackground(FWeakController WeakController, FReleaseArchiveRef Archive, bool bReceived, FString ArchivePath,
		FVelumoReleasePackage Release, FString EngineText, FString PluginDir, FString WorkRoot)
	{
		AsyncTask(ENamedThreads::AnyBackgroundThreadNormalTask,
			[WeakController, Archive, bReceived, ArchivePath, Release, EngineText, PluginDir, WorkRoot]()
			{
				FVelumoSelfUpdateResult Result;
				Result.ErrorCode = TEXT("network");
				if (Archive->Close() && bReceived)
				{
					Result = FVelumoSelfUpdate::ApplyPluginUpdate(ArchivePath, Release, EngineText, FVelumoSelfUpdate::GetPlatformName(),
						PluginDir, WorkRoot);
				}
				IFileManager::Get().Delete(*ArchivePath, false, true, true);
				AsyncTask(ENamedThreads::GameThread, [WeakController, Result, Release]()
				{
					if (const FSharedController This = WeakController.Pin())
					{
						This->OnSelfUpdateApplied(Result, Release);
					}
				});
			});
	}

	FText InstalledNotice(const FString& Version)
	{
		return FText::Format(FVelumoText::PickText(TEXT("Velumo {0} is installed. Restart the editor to use it."),
			TEXT("Velumo {0} 已安装，重启编辑器后生效。")), FText::FromString(Version));
	}
}

FString FVelumoController::GetEngineVersionText() const
{
	if (!Config.EngineVersionOverride.IsEmpty())
	{
		return Config.EngineVersionOverride;
	}
	const FEngineVersion& Engine = FEngineVersion::Current();
	return FString::Printf(TEXT("%d.%d"), Engine.GetMajor(), Engine.GetMinor());
}

void FVelumoController::CheckForUpdate(bool bForce, TFunction<void(EVelumoUpdateState)> OnDone)
{
	FVelumoUpdateCheckCache Cache;
	if (!bForce && !Config.UpdateCheckFile.IsEmpty() && FVelumoSelfUpdate::ReadUpdateCheckCache(Config.UpdateCheckFile, Cache)
		&& FVelumoSelfUpdate::IsUpdateCheckFor(Cache, GetEngineVersionText(), Config.SiteBaseUrl)
		&& !FVelumoSelfUpdate::IsUpdateCheckStale(&Cache.CheckedAt, FDateTime::UtcNow()))
	{
		ApplyUpdateInfo(Cache.Info);
		if (OnDone)
		{
			OnDone(UpdateState);
		}
		return;
	}
	if (OnDone)
	{
		PendingUpdateCallbacks.Add(MoveTemp(OnDone));
	}
	if (bUpdateCheckInFlight)
	{
		return;
	}
	bUpdateCheckInFlight = true;
	FWeakController WeakThis = AsShared();
	ApiClient->GetUpdateManifest(GetEngineVersionText()).Next([WeakThis](const FVelumoApiResult& Answer)
	{
		if (const FSharedController This = WeakThis.Pin())
		{
			This->OnUpdateAnswer(Answer);
		}
	});
}

void FVelumoController::OnUpdateAnswer(const FVelumoApiResult& Answer)
{
	bUpdateCheckInFlight = false;
	TArray<TFunction<void(EVelumoUpdateState)>> Callbacks = MoveTemp(PendingUpdateCallbacks);
	PendingUpdateCallbacks.Reset();
	if (Answer.Kind != EVelumoApiResultKind::Ok || !Answer.Json.IsValid())
	{
		// A failed request is never cached and changes nothing.
		for (const TFunction<void(EVelumoUpdateState)>& Callback : Callbacks)
		{
			Callback(EVelumoUpdateState::Unknown);
		}
		return;
	}
	FVelumoUpdateCheckCache Cache;
	Cache.CheckedAt = FDateTime::UtcNow();
	Cache.EngineText = GetEngineVersionText();
	Cache.SiteBaseUrl = Config.SiteBaseUrl;
	Answer.Json->TryGetStringField(TEXT("latest"), Cache.Info.Latest);
	Answer.Json->TryGetStringField(TEXT("minimum"), Cache.Info.Minimum);
	Answer.Json->TryGetStringField(TEXT("downloadUrl"), Cache.Info.DownloadUrl);
	FVelumoSelfUpdate::ParseUpdateManifest(Answer.Json, GetEngineVersionText(), FVelumoSelfUpdate::GetPlatformName(),
		Cache.Info.Release);
	if (!Config.UpdateCheckFile.IsEmpty())
	{
		FVelumoSelfUpdate::WriteUpdateCheckCache(Config.UpdateCheckFile, Cache);
	}
	ApplyUpdateInfo(Cache.Info);
	for (const TFunction<void(EVelumoUpdateState)>& Callback : Callbacks)
	{
		Callback(UpdateState);
	}
}

void FVelumoController::ApplyUpdateInfo(const FVelumoUpdateInfo& Info)
{
	// The running module still says its old version after a self-update, but the release now on disk is what the
	// editor runs after its restart: that release is never offered again.
	const FString& Current = InstalledUpdateVersion.IsEmpty() ? Config.PluginVersion : InstalledUpdateVersion;
	UpdateState = FVelumoSelfUpdate::ClassifyVersion(Current, Info);
	LatestVersion = Info.Latest;
	// The cache file is only a file: a release read back from it passes the rules of a fresh answer again.
	const bool bKeepRelease = Info.Release.Version.Equals(Info.Latest, ESearchCase::IgnoreCase)
		&& FVelumoSelfUpdate::IsUsableRelease(Info.Release);
	Release = bKeepRelease ? Info.Release : FVelumoReleasePackage();
	DownloadPageUrl = FVelumoLinkRules::IsSiteLink(Info.DownloadUrl, Config.SiteBaseUrl) ? Info.DownloadUrl : FString();

	const FText Latest = FText::FromString(Info.Latest);
	switch (UpdateState)
	{
	case EVelumoUpdateState::Available:
		UpdateNotice = FText::Format(FVelumoText::PickText(TEXT("Velumo {0} is available."), TEXT("Velumo {0} 已发布。")), Latest);
		break;
	case EVelumoUpdateState::Required:
		UpdateNotice = FText::Format(FVelumoText::PickText(
			TEXT("This version of Velumo is no longer supported. Update to {0} to download again."),
			TEXT("当前 Velumo 版本已停止支持，请更新到 {0} 后再下载。")), Latest);
		break;
	default:
		UpdateNotice = InstalledUpdateVersion.IsEmpty() ? FText::GetEmpty() : InstalledNotice(InstalledUpdateVersion);
		DownloadPageUrl.Empty();
		break;
	}
}

bool FVelumoController::CanStartSelfUpdate() const
{
	const bool bDue = UpdateState == EVelumoUpdateState::Available || UpdateState == EVelumoUpdateState::Required;
	return bDue && !Release.Url.IsEmpty() && !Config.PluginDir.IsEmpty() && !Config.UpdateDir.IsEmpty();
}

void FVelumoController::StartSelfUpdate()
{
	if (bSelfUpdateRunning)
	{
		return;
	}
	// Checked again right before the download: the archive's name comes from the version and its bytes are run.
	if (!CanStartSelfUpdate() || !FVelumoSelfUpdate::IsUsableRelease(Release))
	{
		if (!DownloadPageUrl.IsEmpty())
		{
			OpenExternal(DownloadPageUrl);
		}
		return;
	}
	bSelfUpdateRunning = true;
	const FVelumoReleasePackage Downloading = Release;
	// Each apply has an archive of its own: another editor on the same update folder may be hashing or extracting
	// its archive of this very release.
	const FString ArchiveId = FGuid::NewGuid().ToString(EGuidFormats::Digits).Left(ArchiveIdLength);
	const FString ArchivePath = FPaths::Combine(Config.UpdateDir,
		FString::Printf(TEXT("Velumo-%s-%s.zip"), *Downloading.Version, *ArchiveId));
	IFileManager::Get().MakeDirectory(*Config.UpdateDir, true);
	// The body goes to disk on the HTTP thread as it arrives: the game thread never holds or writes the archive.
	// No release is as large as MaxReleaseBytes: past it the rest is refused before it fills the disk.
	const FReleaseArchiveRef Archive = MakeShared<FVelumoPartFileArchive, ESPMode::ThreadSafe>(
		TUniquePtr<IFileHandle>(FPlatformFileManager::Get().GetPlatformFile().OpenWrite(*ArchivePath)), MaxReleaseBytes);

	const TSharedRef<IHttpRequest, ESPMode::ThreadSafe> Request = FHttpModule::Get().CreateRequest();
	Request->SetVerb(TEXT("GET"));
	Request->SetURL(Downloading.Url);
	// A site that trickles the archive would otherwise keep the self-update running until the editor closes.
	Request->SetTimeout(ReleaseDownloadTimeoutSeconds);
	if (!Archive->IsOpen() || !Request->SetResponseBodyReceiveStream(Archive))
	{
		OnReleaseDownloaded(false, Archive, ArchivePath, Downloading);
		return;
	}
	FWeakController WeakThis = AsShared();
	Request->OnProcessRequestComplete().BindLambda(
		[WeakThis, Archive, ArchivePath, Downloading](FHttpRequestPtr, FHttpResponsePtr Response, bool bSucceeded)
		{
			const bool bReceived = bSucceeded && Response.IsValid() && Response->GetResponseCode() == 200;
			if (const FSharedController This = WeakThis.Pin())
			{
				This->OnReleaseDownloaded(bReceived, Archive, ArchivePath, Downloading);
				return;
			}
			// Nobody applies it any more; what arrived goes.
			AsyncTask(ENamedThreads::AnyBackgroundThreadNormalTask, [Archive, ArchivePath]()
			{
				Archive->Close();
				IFileManager::Get().Delete(*ArchivePath, false, true, true);
			});
		});
	Request->ProcessRequest();
}

void FVelumoController::OnReleaseDownloaded(bool bReceived, const FReleaseArchiveRef& Archive, const FString& ArchivePath,
	const FVelumoReleasePackage& Downloaded)
{
	if (Archive->IsOverLimit())
	{
		UE_LOG(LogVelumo, Warning, TEXT("Release %s refused: larger than %lld bytes"), *Downloaded.Version, MaxReleaseBytes);
	}
	else if (!bReceived)
	{
		UE_LOG(LogVelumo, Warning, TEXT("Release %s not downloaded (no answer, an error status, or over %.0f s)"), *Downloaded.Version,
			ReleaseDownloadTimeoutSeconds);
	}
	ApplyInBackground(AsShared(), Archive, bReceived && !Archive->IsOverLimit(), ArchivePath, Downloaded, GetEngineVersionText(),
		Config.PluginDir, FPaths::Combine(Config.UpdateDir, TEXT("runs")));
}

void FVelumoController::OnSelfUpdateApplied(const FVelumoSelfUpdateResult& Result, const FVelumoReleasePackage& AppliedRelease)
{
	bSelfUpdateRunning = false;
	if (!Result.ErrorCode.IsEmpty())
	{
		// A roll-back that could not finish leaves the plugin changed: the user hears where its files are instead.
		if (ShowError)
		{
			ShowError(Result.KeptBackupDir.IsEmpty() ? FVelumoText::MessageForCode(Result.ErrorCode)
				: FVelumoSelfUpdate::KeptBackupText(Result.KeptBackupDir));
		}
		const bool bByHand = Result.ErrorCode.Equals(TEXT("update_not_writable"), ESearchCase::IgnoreCase)
			|| Result.ErrorCode.Equals(TEXT("update_mismatch"), ESearchCase::IgnoreCase);
		if (bByHand && !DownloadPageUrl.IsEmpty())
		{
			OpenExternal(DownloadPageUrl);
		}
		return;
	}
	UpdateState = EVelumoUpdateState::UpToDate;
	Release = FVelumoReleasePackage();
	InstalledUpdateVersion = AppliedRelease.Version;
	UpdateNotice = InstalledNotice(AppliedRelease.Version);
	DownloadPageUrl.Empty();
	if (OnSelfUpdated)
	{
		OnSelfUpdated(AppliedRelease.Version);
	}
}

TFuture<FString> FVelumoController::SendProblemReport(const FString& Message, const FString& Email, bool bIncludeDiagnostics)
{
	if (!bIncludeDiagnostics)
	{
		return SendProblemReportWith(Message, Email, nullptr);
	}
	const TSharedRef<TVelumoPromiseHolder<FString>> Result = MakeShared<TVelumoPromiseHolder<FString>>(TEXT("server"));
	// The site is called from the game thread; a controller gone meanwhile drops the report, which answers "server".
	FWeakController WeakThis = AsShared();
	BuildDiagnostics().Next([WeakThis, Message, Email, Result](TSharedRef<FJsonObject> Diagnostics)
	{
		AsyncTask(ENamedThreads::GameThread, [WeakThis, Message, Email, Result, Diagnostics]()
		{
			if (const FSharedController This = WeakThis.Pin())
			{
				This->SendProblemReportWith(Message, Email, Diagnostics).Next([Result](const FString& Code)
				{
					Result->Fulfil(Code);
				});
			}
		});
	});
	return Result->GetFuture();
}

TFuture<FString> FVelumoController::SendProblemReportWith(const FString& Message, const FString& Email,
	const TSharedPtr<FJsonObject>& Diagnostics)
{
	const TSharedRef<FJsonObject> Body = MakeShared<FJsonObject>();
	Body->SetStringField(TEXT("message"), Message.Left(MaxReportMessageLength));
	const FString TrimmedEmail = Email.TrimStartAndEnd();
	if (!TrimmedEmail.IsEmpty())
	{
		Body->SetStringField(TEXT("email"), TrimmedEmail.Left(MaxReportEmailLength));
	}
	Body->SetStringField(TEXT("pluginVersion"), Config.PluginVersion);
	Body->SetStringField(TEXT("engineVersion"), RunningEngineVersionText());
	Body->SetStringField(TEXT("platform"), FVelumoSelfUpdate::GetPlatformName());
	if (Diagnostics.IsValid())
	{
		Body->SetObjectField(TEXT("diagnostics"), Diagnostics);
	}
	const TSharedRef<TVelumoPromiseHolder<FString>> Result = MakeShared<TVelumoPromiseHolder<FString>>(TEXT("server"));
	SendReportBody(*ApiClient, Body, Result);
	return Result->GetFuture();
}

TFuture<TSharedRef<FJsonObject>> FVelumoController::BuildDiagnostics() const
{
	const TSharedRef<FJsonObject> Diagnostics = MakeShared<FJsonObject>();
	Diagnostics->SetStringField(TEXT("pluginVersion"), Config.PluginVersion);
	Diagnostics->SetStringField(TEXT("engineVersion"), RunningEngineVersionText());
	Diagnostics->SetStringField(TEXT("platform"), FVelumoSelfUpdate::GetPlatformName());
	Diagnostics->SetStringField(TEXT("os"), FPlatformMisc::GetOSVersion());
	Diagnostics->SetStringField(TEXT("language"), FVelumoText::IsChineseUi() ? TEXT("zh") : TEXT("en"));
	Diagnostics->SetStringField(TEXT("project"), FVelumoProjectFile::HasCodeModules(Config.ProjectDir) ? TEXT("cpp") : TEXT("blueprint"));
	Diagnostics->SetBoolField(TEXT("loggedIn"), !AccountId.IsEmpty());
	Diagnostics->SetBoolField(TEXT("member"), bMember);
	Diagnostics->SetStringField(TEXT("update"), UpdateStateText(UpdateState));
	Diagnostics->SetStringField(TEXT("latest"), LatestVersion);

	TArray<TSharedPtr<FJsonValue>> Downloads;
	for (const FVelumoDownloadItem& Item : DownloadManager->GetItems())
	{
		Downloads.Add(MakeShared<FJsonValueObject>(DownloadDiagnostics(Item)));
	}
	Diagnostics->SetArrayField(TEXT("downloads"), Downloads);

	// Redacting a log tail of long lines can take longer than a frame: the pool does it, from copies.
	return Async(EAsyncExecution::ThreadPool, [Diagnostics, Replacements = FVelumoDiagnostics::MakePathReplacements(Config.ProjectDir),
		LogPath = FString(FPlatformOutputDevices::GetAbsoluteLogFilename())]()
	{
		TArray<TSharedPtr<FJsonValue>> Log;
		for (const FString& Line : FVelumoDiagnostics::ReadRecentLogLines(LogPath, MaxDiagnosticLogLines, Replacements))
		{
			Log.Add(MakeShared<FJsonValueString>(Line));
		}
		Diagnostics->SetArrayField(TEXT("log"), Log);
		return Diagnostics;
	});
}
