/*
 * Automation tests for the plugin's update checks: version comparison and classification, the
 * per-user cache of the last version answer, and the controller flows that show the update badge,
 * block installs, and download and install a release inside the editor. Each controller test
 * builds a fixture with a fake server and a fresh folder, points a controller's config at both,
 * and starts a version check. Latent steps then wait on the controller's state or callbacks and
 * check the result. The fixture is held by a shared reference captured in every queued step, so it
 * lives until the last step of its test has run.
 */
#include "Download/VelumoDownloadManager.h"
#include "Platform/VelumoCrypto.h"
#include "Platform/VelumoSecretStore.h"
#include "Tests/VelumoFakeServer.h"
#include "UI/VelumoController.h"
#include "UI/VelumoControllerConfig.h"
#include "Update/VelumoSelfUpdate.h"
#include "VelumoSettings.h"

#include "HAL/FileManager.h"
#include "HttpModule.h"
#include "Interfaces/IHttpRequest.h"
#include "Misc/AutomationTest.h"
#include "Misc/EngineVersion.h"
#include "Misc/FileHelper.h"
#include "Misc/Guid.h"
#include "Misc/Paths.h"

#if WITH_DEV_AUTOMATION_TESTS

namespace
{
	using FControllerPtr = TSharedPtr<FVelumoController, ESPMode::ThreadSafe>;

	// Upper bound, in seconds, for each wait-until step; a wait that runs past it fails that step
	// instead of hanging the run.
	constexpr double WaitSeconds = 20.0;

	// Each call yields a new folder named by a fresh GUID, so fixtures queued in the same test
	// never share files.
	FString MakeTestRoot()
	{
		return FPaths::ConvertRelativePathToFull(FPaths::Combine(FPaths::ProjectSavedDir(), TEXT("VelumoTests"),
			FGuid::NewGuid().ToString(EGuidFormats::Short)));
	}

	FString DownloadPageAddress()
	{
		// The site's default base address plus the plugin page; tests compare download links
		// against it and store it in cached answers.
		return FString(UVelumoSettings::DefaultSiteBaseUrl) + TEXT("/unreal-plugin/");
	}

	// Every path lives under Root and the version check goes to the fake server, so a test touches
	// neither the real project nor the real site. The secret store is in memory, and OpenUrl does
	// nothing unless a test replaces it.
	FVelumoControllerConfig MakeConfig(const FVelumoFakeServer& Server, const FString& Root)
	{
		FVelumoControllerConfig Config;
		Config.SiteBaseUrl = Server.GetBaseUrl();
		Config.PortalBaseUrl = Server.GetBaseUrl() + TEXT("/velumo/");
		Config.ProjectDir = FPaths::Combine(Root, TEXT("project"));
		Config.DownloadDirectory = FPaths::Combine(Root, TEXT("downloads"));
		Config.StateDir = FPaths::Combine(Root, TEXT("s"));
		Config.PluginVersion = TEXT("1.0.0");
		Config.UpdateCheckFile = FPaths::Combine(Root, TEXT("update.json"));
		Config.SecretStore = IVelumoSecretStore::CreateInMemory();
		Config.OpenUrl = [](const FString&) {};
		return Config;
	}

	// The red badge is shown for exactly two states: an update that is offered and one that is
	// required.
	bool IsBadgeShown(EVelumoUpdateState State)
	{
		return State == EVelumoUpdateState::Available || State == EVelumoUpdateState::Required;
	}

	struct FVelumoUpdateControllerFixture
	{
		FVelumoUpdateControllerFixture()
			: Server(MakeShared<FVelumoFakeServer>())
			, Root(MakeTestRoot())
		{
		}

		// Removes the whole Root tree; a missing folder is not an error.
		~FVelumoUpdateControllerFixture()
		{
			IFileManager::Get().DeleteDirectory(*Root, false, true);
			Controller.Reset();
		}

		TSharedPtr<FVelumoFakeServer> Server;
		FString Root;
		FControllerPtr Controller;
	};

	struct FVelumoInEditorUpdateFixture : FVelumoUpdateControllerFixture
	{
		// The descriptor under the fake plugin folder shows which version is installed: 1.0.0
		// before an update, 1.1.0 after a good one.
		FString ReadInstalledDescriptor() const
		{
			FString Text;
			FFileHelper::LoadFileToString(Text, *FPaths::Combine(Root, TEXT("plugin/Velumo/Velumo.uplugin")));
			return Text;
		}

		// Filled by the controller's OnSelfUpdated and ShowError callbacks; the "update finished"
		// wait ends as soon as either is non-empty.
		FString UpdatedVersion;
		FString LastError;
	};

	// The installed version is fixed at 1.0.0, so only the server's latest and minimum vary
	// between cases.
	EVelumoUpdateState ClassifyTestVersion(const TCHAR* Latest, const TCHAR* Minimum)
	{
		FVelumoUpdateInfo Info;
		Info.Latest = Latest;
		Info.Minimum = Minimum;
		return FVelumoSelfUpdate::ClassifyVersion(TEXT("1.0.0"), Info);
	}
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoVersionsTest, "Velumo.Update.Versions",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoVersionsTest::RunTest(const FString&)
{
	// Compared as numbers, the second part 10 is above 9, although as text "1.10.0" would sort
	// before "1.9.2".
	TestTrue(TEXT("numeric, not text"), FVelumoSelfUpdate::CompareVersions(TEXT("1.10.0"), TEXT("1.9.2")) > 0);
	TestTrue(TEXT("missing parts are zero"), FVelumoSelfUpdate::CompareVersions(TEXT("1.2"), TEXT("1.2.0")) == 0);
	TestTrue(TEXT("older"), FVelumoSelfUpdate::CompareVersions(TEXT("1.0.0"), TEXT("1.0.1")) < 0);
	TestTrue(TEXT("a huge part neither overflows nor wraps"),
		FVelumoSelfUpdate::CompareVersions(TEXT("1.99999999999999999999999"), TEXT("1.2")) > 0);
	// Latest 1.2.0 and minimum 1.1.0 put the installed 1.0.0 below the minimum, hence Required;
	// latest 1.1.0 with minimum 0.9.0 gives Available.
	TestTrue(TEXT("up to date"), ClassifyTestVersion(TEXT("1.0.0"), TEXT("1.0.0")) == EVelumoUpdateState::UpToDate);
	TestTrue(TEXT("an update is offered"), ClassifyTestVersion(TEXT("1.1.0"), TEXT("0.9.0")) == EVelumoUpdateState::Available);
	TestTrue(TEXT("below the minimum: required"), ClassifyTestVersion(TEXT("1.2.0"), TEXT("1.1.0")) == EVelumoUpdateState::Required);
	TestTrue(TEXT("no answer: unknown"), ClassifyTestVersion(TEXT(""), TEXT("")) == EVelumoUpdateState::Unknown);
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDailyCheckTest, "Velumo.Update.Daily",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDailyCheckTest::RunTest(const FString&)
{
	const FString Path = FPaths::ConvertRelativePathToFull(FPaths::Combine(FPaths::ProjectSavedDir(), TEXT("VelumoTests"),
		FGuid::NewGuid().ToString(EGuidFormats::Digits) + TEXT(".json")));
	const FDateTime Now = FDateTime::UtcNow();

	FVelumoUpdateCheckCache Loaded;
	TestFalse(TEXT("nothing cached yet"), FVelumoSelfUpdate::ReadUpdateCheckCache(Path, Loaded));
	TestTrue(TEXT("so a check is due"), FVelumoSelfUpdate::IsUpdateCheckStale(nullptr, Now));

	FVelumoUpdateCheckCache Saved;
	// FTimespan counts 100-nanosecond ticks: 12,000,000,000 ticks are 1,200 seconds, the twenty
	// minutes named below.
	Saved.CheckedAt = Now - FTimespan(12000000000LL);
	Saved.Info.Latest = TEXT("1.1.0");
	Saved.Info.Minimum = TEXT("1.0.0");
	Saved.Info.DownloadUrl = DownloadPageAddress();
	Saved.EngineText = TEXT("5.8");
	Saved.SiteBaseUrl = UVelumoSettings::DefaultSiteBaseUrl;
	TestTrue(TEXT("saved"), FVelumoSelfUpdate::WriteUpdateCheckCache(Path, Saved));
	TestTrue(TEXT("loaded"), FVelumoSelfUpdate::ReadUpdateCheckCache(Path, Loaded));
	TestEqualInsensitive(TEXT("the answer is kept"), *Loaded.Info.Latest, TEXT("1.1.0"));
	TestEqualInsensitive(TEXT("with its link"), *Loaded.Info.DownloadUrl, *Saved.Info.DownloadUrl);
	TestEqualInsensitive(TEXT("the engine it was asked for"), *Loaded.EngineText, TEXT("5.8"));
	TestEqualInsensitive(TEXT("and the site that answered"), *Loaded.SiteBaseUrl, *Saved.SiteBaseUrl);
	TestFalse(TEXT("checked twenty minutes ago: not again"), FVelumoSelfUpdate::IsUpdateCheckStale(&Loaded.CheckedAt, Now));
	// 72,000,000,000 ticks are 7,200 seconds, two hours before now.
	Loaded.CheckedAt = Now - FTimespan(72000000000LL);
	TestTrue(TEXT("over an hour later: due"), FVelumoSelfUpdate::IsUpdateCheckStale(&Loaded.CheckedAt, Now));
	// 180,000,000,000 ticks put the check five hours in the future; such a time counts as stale,
	// not fresh.
	Loaded.CheckedAt = Now + FTimespan(180000000000LL);
	TestTrue(TEXT("a clock that went backwards: due"), FVelumoSelfUpdate::IsUpdateCheckStale(&Loaded.CheckedAt, Now));

	// A file with an answer but no check time must be rejected by the read.
	FFileHelper::SaveStringToFile(TEXT("{\"latest\":\"9.9.9\"}"), *Path);
	TestFalse(TEXT("a cache without its time is no cache"), FVelumoSelfUpdate::ReadUpdateCheckCache(Path, Loaded));
	IFileManager::Get().Delete(*Path);
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoUpdateControllerTest, "Velumo.Update.Controller",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoUpdateControllerTest::RunTest(const FString&)
{
	const TSharedRef<FVelumoUpdateControllerFixture> Fixture = MakeShared<FVelumoUpdateControllerFixture>();
	Fixture->Server->LatestVersion = TEXT("1.2.0");
	Fixture->Server->MinimumVersion = TEXT("1.1.0");

	FVelumoControllerConfig Config = MakeConfig(*Fixture->Server, Fixture->Root);
	TWeakPtr<FVelumoFakeServer> WeakServer = Fixture->Server;
	// Stands in for the browser: it sends a GET to the address the fake server derives from the
	// authorize page, which completes the sign-in. The server is captured weakly, so the callback
	// never keeps it alive; once the server is gone the call does nothing.
	Config.OpenUrl = [WeakServer](const FString& Url)
	{
		const TSharedPtr<FVelumoFakeServer> Server = WeakServer.Pin();
		if (!Server)
		{
			return;
		}
		const TSharedRef<IHttpRequest, ESPMode::ThreadSafe> Request = FHttpModule::Get().CreateRequest();
		Request->SetVerb(TEXT("GET"));
		Request->SetURL(Server->VisitAuthorizePage(Url));
		Request->ProcessRequest();
	};
	// The check starts here, before RunTest returns; the steps below only wait on it and inspect
	// the result.
	Fixture->Controller = FVelumoController::Create(Config);
	Fixture->Controller->CheckForUpdate(false, nullptr);

	FVelumoTestSteps::AddWaitUntil(this, TEXT("version check"), [Fixture]()
	{
		return Fixture->Controller->UpdateState != EVelumoUpdateState::Unknown;
	}, WaitSeconds);
	// Login starts inside a later step, so its future is kept in shared storage that both that
	// step and the following wait can reach.
	const TSharedRef<TOptional<TFuture<bool>>> SignIn = MakeShared<TOptional<TFuture<bool>>>();
	FVelumoTestSteps::AddStep([this, Fixture, SignIn]()
	{
		FVelumoController& Controller = *Fixture->Controller;
		TestTrue(TEXT("below the minimum"), Controller.UpdateState == EVelumoUpdateState::Required);
		TestTrue(TEXT("red update badge shown"), IsBadgeShown(Controller.UpdateState));
		TestFalse(TEXT("the tab says so"), Controller.UpdateNotice.IsEmpty());
		const FEngineVersion& Engine = FEngineVersion::Current();
		const FString Page = FString::Printf(TEXT("%s?engine=%d.%d"), *DownloadPageAddress(), Engine.GetMajor(), Engine.GetMinor());
		TestTrue(TEXT("with the download page for this engine"), Controller.DownloadPageUrl.StartsWith(Page));
		// Asked again within the day, the controller answers from its cache; the fake server still
		// counts one version request.
		Controller.CheckForUpdate(false, nullptr);
		TestEqual(TEXT("one request a day"), Fixture->Server->VersionRequests, 1);
		SignIn->Emplace(Controller.Login());
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("login"), [SignIn]()
	{
		return SignIn->IsSet() && SignIn->GetValue().IsReady();
	}, WaitSeconds);
	FVelumoTestSteps::AddStep([this, Fixture]()
	{
		// While the plugin is below the minimum, Install refuses with this error code and queues
		// nothing.
		TestEqualInsensitive(TEXT("no downloads until updated"), *Fixture->Controller->Install(TEXT("tree-pack"), FString()),
			TEXT("plugin_outdated"));
		TestEqual(TEXT("nothing queued"), Fixture->Controller->GetDownloadManager()->GetItems().Num(), 0);
	});
	return true;
}

namespace
{
	enum class EInEditorPass : uint8
	{
		Good,
		/** The announced SHA-256 does not match the archive. */
		Damaged,
		/** The archive is larger than the controller takes. */
		TooLarge,
		/** The site never sends the archive. */
		TooSlow,
	};

	// Has the same name as the release that this pass downloads, so the controller must not delete
	// or overwrite a file that it did not write itself.
	const TCHAR* const OtherEditorsArchive = TEXT("update/Velumo-1.1.0.zip");

	TArray<FString> ArchivesIn(const FVelumoInEditorUpdateFixture& Fixture)
	{
		TArray<FString> Found;
		IFileManager::Get().FindFiles(Found, *FPaths::Combine(Fixture.Root, TEXT("update/*.zip")), true, false);
		return Found;
	}

	/** After a good update: neither the cached answer nor a fresh one offers the installed release again. */
	void QueueNotOfferedAgain(FAutomationTestBase* Test, const TSharedRef<FVelumoInEditorUpdateFixture>& Fixture)
	{
		// Shared, because the forced check answers on a later tick and the wait step must see the
		// flag.
		const TSharedRef<bool> bAnswered = MakeShared<bool>(false);
		FVelumoTestSteps::AddStep([Test, Fixture, bAnswered]()
		{
			FVelumoController& Controller = *Fixture->Controller;
			EVelumoUpdateState Cached = EVelumoUpdateState::Unknown;
			// Cached is read on the next line, so the test counts on a cached answer calling back
			// before CheckForUpdate returns.
			Controller.CheckForUpdate(false, [&Cached](EVelumoUpdateState State) { Cached = State; });
			Test->TestFalse(TEXT("reopening the tab does not offer the installed release again"), IsBadgeShown(Cached));
			Test->TestFalse(TEXT("nor can it be started again"), Controller.CanStartSelfUpdate());
			Test->TestFalse(TEXT("and the tab still says it waits for a restart"), Controller.UpdateNotice.IsEmpty());
			// A forced check skips the cache and asks the site, which makes the server's count 2:
			// the first check and this one.
			Controller.CheckForUpdate(true, [bAnswered](EVelumoUpdateState) { *bAnswered = true; });
		});
		FVelumoTestSteps::AddWaitUntil(Test, TEXT("forced version check"), [bAnswered]() { return *bAnswered; }, WaitSeconds);
		FVelumoTestSteps::AddStep([Test, Fixture]()
		{
			FVelumoController& Controller = *Fixture->Controller;
			Test->TestEqual(TEXT("the forced check asked the site"), Fixture->Server->VersionRequests, 2);
			Test->TestFalse(TEXT("a forced check does not offer the installed release again"), IsBadgeShown(Controller.UpdateState));
			Test->TestFalse(TEXT("nor can it be started after a forced check"), Controller.CanStartSelfUpdate());
			// Calling it while CanStartSelfUpdate is false must not start a download.
			Controller.StartSelfUpdate();
			Test->TestFalse(TEXT("the installed release is not downloaded twice"), Controller.bSelfUpdateRunning);
		});
	}

	void QueueInEditorPass(FAutomationTestBase* Test, EInEditorPass Pass)
	{
		// The fixture, and with it the controller and the server, is created and its check started
		// when the pass is queued, before any latent step runs.
		const TSharedRef<FVelumoInEditorUpdateFixture> Fixture = MakeShared<FVelumoInEditorUpdateFixture>();
		FFileHelper::LoadFileToArray(Fixture->Server->ReleaseZip, *GetFixtureArchivePath(TEXT("plugin-update-1.1.0.zip")));
		Fixture->Server->LatestVersion = TEXT("1.1.0");
		if (Pass == EInEditorPass::Damaged)
		{
			// A string of 64 characters, as long as a SHA-256 in hex, which the Damaged comment
			// says does not match the archive.
			Fixture->Server->ReleaseSha256Override = FString::ChrN(64, TEXT('0'));
		}
		// Only the TooSlow pass holds the archive; the server releases it in the last step.
		Fixture->Server->bHoldRelease = Pass == EInEditorPass::TooSlow;
		// The installed descriptor starts at 1.0.0, below the offered 1.1.0, so an update is
		// Available and not Required.
		FFileHelper::SaveStringToFile(TEXT("{\"VersionName\": \"1.0.0\"}"), *FPaths::Combine(Fixture->Root, TEXT("plugin/Velumo/Velumo.uplugin")));
		// Another editor on the same update folder is between hashing and extracting its archive of the same release.
		FFileHelper::SaveStringToFile(TEXT("another editor's archive"), *FPaths::Combine(Fixture->Root, OtherEditorsArchive));

		FVelumoControllerConfig Config = MakeConfig(*Fixture->Server, Fixture->Root);
		Config.EngineVersionOverride = TEXT("5.8");
		Config.PluginDir = FPaths::Combine(Fixture->Root, TEXT("plugin/Velumo"));
		Config.UpdateDir = FPaths::Combine(Fixture->Root, TEXT("update"));
		Fixture->Controller = FVelumoController::Create(Config);
		if (Pass == EInEditorPass::TooLarge)
		{
			// The limit is one byte below the archive's size, so the download exceeds it by
			// exactly one byte.
			Fixture->Controller->MaxReleaseBytes = Fixture->Server->ReleaseZip.Num() - 1;
		}
		if (Pass == EInEditorPass::TooSlow)
		{
			// With the archive held by the server, this one-second limit is what ends the
			// download.
			Fixture->Controller->ReleaseDownloadTimeoutSeconds = 1.0f;
		}
		// Captured weakly, because the fixture owns the controller that holds these callbacks; a
		// strong capture would make them keep each other alive.
		TWeakPtr<FVelumoInEditorUpdateFixture> WeakFixture = Fixture;
		Fixture->Controller->OnSelfUpdated = [WeakFixture](const FString& Version)
		{
			if (const TSharedPtr<FVelumoInEditorUpdateFixture> Pinned = WeakFixture.Pin())
			{
				Pinned->UpdatedVersion = Version;
			}
		};
		Fixture->Controller->ShowError = [WeakFixture](const FText& Message)
		{
			if (const TSharedPtr<FVelumoInEditorUpdateFixture> Pinned = WeakFixture.Pin())
			{
				Pinned->LastError = Message.ToString();
			}
		};
		Fixture->Controller->CheckForUpdate(false, nullptr);

		FVelumoTestSteps::AddWaitUntil(Test, TEXT("version check"), [Fixture]()
		{
			return Fixture->Controller->UpdateState != EVelumoUpdateState::Unknown;
		}, WaitSeconds);
		FVelumoTestSteps::AddStep([Test, Fixture]()
		{
			FVelumoController& Controller = *Fixture->Controller;
			Test->TestTrue(TEXT("an update is offered"), Controller.UpdateState == EVelumoUpdateState::Available);
			Test->TestTrue(TEXT("red update badge shown when available"), IsBadgeShown(Controller.UpdateState));
			Test->TestTrue(TEXT("and can be installed from the editor"), Controller.CanStartSelfUpdate());
			Controller.StartSelfUpdate();
		});
		FVelumoTestSteps::AddWaitUntil(Test, TEXT("update finished"), [Fixture]()
		{
			// A good pass ends with a version and a failed one with an error, so waiting for
			// either covers all four passes.
			return !Fixture->UpdatedVersion.IsEmpty() || !Fixture->LastError.IsEmpty();
		}, WaitSeconds);
		FVelumoTestSteps::AddStep([Test, Fixture, Pass]()
		{
			// Lets a held archive go, so the server is not left with a pending answer after the
			// controller has given up.
			Fixture->Server->ReleaseHeldReleases();
			FString Other;
			FFileHelper::LoadFileToString(Other, *FPaths::Combine(Fixture->Root, OtherEditorsArchive));
			Test->TestEqualInsensitive(TEXT("another editor's archive is left alone"), *Other, TEXT("another editor's archive"));
			// Exactly one archive remains: the other editor's file; anything this download wrote
			// has been removed.
			Test->TestEqual(TEXT("nothing of this download is left"), ArchivesIn(*Fixture).Num(), 1);
			Test->TestFalse(TEXT("no self-update is left running"), Fixture->Controller->bSelfUpdateRunning);
			if (Pass == EInEditorPass::Good)
			{
				Test->TestEqualInsensitive(TEXT("updated, and the editor is asked to restart"), *Fixture->UpdatedVersion, TEXT("1.1.0"));
				Test->TestFalse(TEXT("red update badge cleared after update"), IsBadgeShown(Fixture->Controller->UpdateState));
				Test->TestTrue(TEXT("the new version is installed"), Fixture->ReadInstalledDescriptor().Contains(TEXT("\"1.1.0\"")));
				return;
			}
			// For every refused pass, no version was reported, an error was shown, the old
			// descriptor stays in place, and the update can still be started.
			Test->TestTrue(TEXT("a refused download is said so"), Fixture->UpdatedVersion.IsEmpty() && !Fixture->LastError.IsEmpty());
			Test->TestTrue(TEXT("the installed plugin is unchanged"), Fixture->ReadInstalledDescriptor().Contains(TEXT("\"1.0.0\"")));
			Test->TestTrue(TEXT("and it can be tried again"), Fixture->Controller->CanStartSelfUpdate());
		});
		if (Pass == EInEditorPass::Good)
		{
			QueueNotOfferedAgain(Test, Fixture);
		}
	}
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoUpdateInEditorTest, "Velumo.Update.InEditor",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoUpdateInEditorTest::RunTest(const FString&)
{
	// Both passes are queued, each with its own fixture and folder; their steps run in the order
	// queued, Good first.
	QueueInEditorPass(this, EInEditorPass::Good);
	QueueInEditorPass(this, EInEditorPass::Damaged);
	return true;
}

// A release download that grows past the limit or takes too long ends as a failed download, never as a
// self-update that runs until the editor restarts.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoUpdateDownloadLimitsTest, "Velumo.Update.DownloadLimits",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoUpdateDownloadLimitsTest::RunTest(const FString&)
{
	QueueInEditorPass(this, EInEditorPass::TooLarge);
	QueueInEditorPass(this, EInEditorPass::TooSlow);
	return true;
}

// The cache file is a file on the user's disk: whatever it names passes the rules of a fresh answer before
// anything is downloaded, and again right before the download.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoUpdateCachedReleaseTest, "Velumo.Update.CachedRelease",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoUpdateCachedReleaseTest::RunTest(const FString&)
{
	// No step is queued, so the fixture can live on the stack and its folder is removed when
	// RunTest returns.
	const FVelumoUpdateControllerFixture Fixture;
	const FString Sha = FString::ChrN(64, TEXT('a'));
	const FString SiteRelease = FString(UVelumoSettings::DefaultSiteBaseUrl) + TEXT("/files/Velumo-1.1.0.zip");
	struct FCase { const TCHAR* What; FString Version; FString Url; FString Sha256; bool bKept; };
	const FCase Cases[] =
	{
		{ TEXT("a release of the site"), TEXT("1.1.0"), SiteRelease, Sha, true },
		{ TEXT("an address over plain http"), TEXT("1.1.0"), TEXT("http://downloads.example.com/Velumo-1.1.0.zip"), Sha, false },
		{ TEXT("a checksum that is no SHA-256"), TEXT("1.1.0"), SiteRelease, TEXT("abc"), false },
		{ TEXT("a version that is a path"), TEXT("../../x"), SiteRelease, Sha, false },
	};
	TArray<FString> Opened;
	for (const FCase& Case : Cases)
	{
		FVelumoUpdateCheckCache Cache;
		Cache.CheckedAt = FDateTime::UtcNow();
		Cache.Info.Latest = Case.Version;
		Cache.Info.DownloadUrl = DownloadPageAddress();
		// Only the first case is a valid release: an https address on the site, a 64-character
		// checksum and a plain version. Each other case breaks exactly one of these rules.
		Cache.Info.Release = { Case.Version, Case.Url, Case.Sha256 };
		FVelumoControllerConfig Config = MakeConfig(*Fixture.Server, Fixture.Root);
		// Each case writes its own cache file, so no case reads an answer that an earlier case
		// wrote.
		Config.UpdateCheckFile = FPaths::Combine(Fixture.Root, FGuid::NewGuid().ToString() + TEXT(".json"));
		Config.PluginDir = FPaths::Combine(Fixture.Root, TEXT("plugin/Velumo"));
		Config.UpdateDir = FPaths::Combine(Fixture.Root, TEXT("update"));
		Config.OpenUrl = [&Opened](const FString& Url) { Opened.Add(Url); };
		Config.EngineVersionOverride = TEXT("5.8");
		// The cache names this engine and this site, so the controller serves it instead of asking
		// the server.
		Cache.EngineText = Config.EngineVersionOverride;
		Cache.SiteBaseUrl = Config.SiteBaseUrl;
		FVelumoSelfUpdate::WriteUpdateCheckCache(Config.UpdateCheckFile, Cache);

		const FControllerPtr Controller = FVelumoController::Create(Config);
		EVelumoUpdateState Answered = EVelumoUpdateState::Unknown;
		Controller->CheckForUpdate(false, [&Answered](EVelumoUpdateState State) { Answered = State; });
		// A cached answer calls back before CheckForUpdate returns, which is why Answered can be
		// read right away.
		TestTrue(FString::Printf(TEXT("%s: answered from the cache"), Case.What), Answered != EVelumoUpdateState::Unknown);
		TestEqual(FString::Printf(TEXT("%s: offered"), Case.What), Controller->CanStartSelfUpdate(), Case.bKept);
		if (Case.bKept)
		{
			continue;
		}
		Opened.Reset();
		Controller->StartSelfUpdate();
		TestFalse(FString::Printf(TEXT("%s: nothing is downloaded"), Case.What), Controller->bSelfUpdateRunning);
		// The page opens once if the controller has a download page address, and not at all if it
		// has none.
		TestEqual(FString::Printf(TEXT("%s: the download page opens instead, when there is one"), Case.What), Opened.Num(),
			Controller->DownloadPageUrl.IsEmpty() ? 0 : 1);

		// A release set on the controller by any other way is held to the same rules before its download.
		Controller->Release = { Case.Version, Case.Url, Case.Sha256 };
		// The state is set by hand, so StartSelfUpdate reaches its own check of the release
		// instead of stopping at the state.
		Controller->UpdateState = EVelumoUpdateState::Available;
		Controller->StartSelfUpdate();
		TestFalse(FString::Printf(TEXT("%s: nothing is downloaded at the last moment either"), Case.What), Controller->bSelfUpdateRunning);
	}
	// Every case was answered from its cache file, so the fake server was never asked.
	TestEqual(TEXT("no version request was sent"), Fixture.Server->VersionRequests, 0);
	return true;
}

// Editors of several engine versions share the per-user cache file: an answer is served only to the engine and
// the site it was asked for; any other cached answer is no answer, and the site is asked.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoUpdateCacheOwnerTest, "Velumo.Update.CacheOwner",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoUpdateCacheOwnerTest::RunTest(const FString&)
{
	const FVelumoUpdateControllerFixture Fixture;
	const FString ThisSite = Fixture.Server->GetBaseUrl();
	struct FCase { const TCHAR* What; const TCHAR* Engine; FString Site; bool bServed; };
	const FCase Cases[] =
	{
		{ TEXT("this engine on this site"), TEXT("5.4"), ThisSite, true },
		{ TEXT("another engine's answer"), TEXT("5.3"), ThisSite, false },
		{ TEXT("another site's answer"), TEXT("5.4"), TEXT("https://other.example.com"), false },
		{ TEXT("an answer that names neither"), TEXT(""), FString(), false },
	};
	for (const FCase& Case : Cases)
	{
		FVelumoUpdateCheckCache Cache;
		Cache.CheckedAt = FDateTime::UtcNow();
		// Latest 9.9.9 with minimum 9.0.0 puts the installed 1.0.0 below the minimum, so a served
		// answer sets Required.
		Cache.Info.Latest = TEXT("9.9.9");
		Cache.Info.Minimum = TEXT("9.0.0");
		Cache.EngineText = Case.Engine;
		Cache.SiteBaseUrl = Case.Site;
		FVelumoControllerConfig Config = MakeConfig(*Fixture.Server, Fixture.Root);
		Config.UpdateCheckFile = FPaths::Combine(Fixture.Root, FGuid::NewGuid().ToString() + TEXT(".json"));
		// This is the engine the controller reports, so only a cache that names 5.4 and this site
		// can match.
		Config.EngineVersionOverride = TEXT("5.4");
		FVelumoSelfUpdate::WriteUpdateCheckCache(Config.UpdateCheckFile, Cache);

		const FControllerPtr Controller = FVelumoController::Create(Config);
		bool bAnswered = false;
		Controller->CheckForUpdate(false, [&bAnswered](EVelumoUpdateState) { bAnswered = true; });
		// A cache that is not served starts a request to the site, which answers later; at this
		// point no callback has run and the state is not yet Required.
		TestEqual(FString::Printf(TEXT("%s: answered from the cache"), Case.What), bAnswered, Case.bServed);
		TestEqual(FString::Printf(TEXT("%s: applied"), Case.What), Controller->UpdateState == EVelumoUpdateState::Required, Case.bServed);
	}
	return true;
}

#endif
