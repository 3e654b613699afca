#include "Download/VelumoDownloadItem.h"
#include "Download/VelumoDownloadLock.h"
#include "Download/VelumoDownloadManager.h"
#include "Install/VelumoEngineInfo.h"
#include "Install/VelumoInstallRecords.h"
#include "Install/VelumoPackageAnalyzer.h"
#include "Install/VelumoProjectFile.h"
#include "Platform/VelumoCrypto.h"
#include "Platform/VelumoPlatform.h"
#include "Platform/VelumoSecretStore.h"
#include "Site/VelumoLoopbackListener.h"
#include "Site/VelumoJson.h"
#include "Site/VelumoStoredSignIn.h"
#include "Tests/VelumoFakeServer.h"
#include "Tests/VelumoFaultyPlatformFile.h"
#include "Tests/VelumoUnreliableSecretStore.h"
#include "Text/VelumoText.h"
#include "UI/VelumoBridge.h"
#include "UI/VelumoController.h"
#include "UI/VelumoControllerConfig.h"
#include "UI/VelumoDownloadsPanel.h"
#include "UI/VelumoInstallDialog.h"
#include "UI/VelumoLinkRules.h"
#include "UI/VelumoReportDialog.h"
#include "UI/VelumoTab.h"
#include "VelumoLog.h"
#include "VelumoModule.h"
#include "VelumoSettings.h"

#include "Dom/JsonObject.h"
#include "Framework/Application/SlateApplication.h"
#include "Framework/Docking/TabManager.h"
#include "HAL/FileManager.h"
#include "HttpModule.h"
#include "HttpServerRequest.h"
#include "HttpServerResponse.h"
#include "IWebBrowserWindow.h"
#include "Interfaces/IHttpRequest.h"
#include "Math/RandomStream.h"
#include "Misc/AutomationTest.h"
#include "Misc/EngineVersion.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "SWebBrowser.h"
#include "UObject/Class.h"
#include "UObject/Package.h"
#include "UObject/StrongObjectPtr.h"
#include "Widgets/Docking/SDockTab.h"
#include "Widgets/Input/SButton.h"
#include "Widgets/Input/SCheckBox.h"
#include "Widgets/Input/SEditableTextBox.h"
#include "Widgets/Input/SMultiLineEditableTextBox.h"
#include "Widgets/SBoxPanel.h"
#include "Widgets/SWindow.h"
#include "Widgets/Text/STextBlock.h"

#include <condition_variable>
#include <mutex>

#if WITH_DEV_AUTOMATION_TESTS

namespace
{
	/** The temporary folders of one test under Saved/VelumoTests; deleted with everything below them. */
	struct FVelumoUiTestFolders
	{
		FVelumoUiTestFolders()
			: Root(FPaths::ConvertRelativePathToFull(FPaths::Combine(FPaths::ProjectSavedDir(), TEXT("VelumoTests"),
				FGuid::NewGuid().ToString(EGuidFormats::Digits))))
			, Stage(FPaths::Combine(Root, TEXT("stage")))
			, Project(FPaths::Combine(Root, TEXT("project")))
		{
			IFileManager::Get().MakeDirectory(*FPaths::Combine(Project, TEXT("Content")), true);
		}

		~FVelumoUiTestFolders()
		{
			IFileManager::Get().DeleteDirectory(*Root, false, true);
		}

		FVelumoUiTestFolders(const FVelumoUiTestFolders&) = delete;
		FVelumoUiTestFolders& operator=(const FVelumoUiTestFolders&) = delete;

		static void WriteText(const FString& Base, const FString& RelativePath, const FString& Text)
		{
			FFileHelper::SaveStringToFile(Text, *FPaths::Combine(Base, RelativePath));
		}

		/** Empty when the file cannot be read. */
		static FString ReadText(const FString& Base, const FString& RelativePath)
		{
			FString Text;
			FFileHelper::LoadFileToString(Text, *FPaths::Combine(Base, RelativePath));
			return Text;
		}

		FString Root;
		/** Where a test lays out an unpacked package. */
		FString Stage;
		FString Project;
	};

	int32 StageNumber(EVelumoInstallStage Stage)
	{
		return static_cast<int32>(Stage);
	}

	FVelumoEngineInfo MakeTestEngineInfo()
	{
		FVelumoEngineInfo Info;
		Info.EngineVersion = FEngineVersion::Current();
		Info.BuildId = TEXT("test-build");
		Info.bProjectHasCode = false;
		return Info;
	}

	/**
	 * A controller against its own fake site over a temporary project, with its hooks bound to recorders. The
	 * hooks hold the fixture without a reference count: the fixture owns the controller that holds them.
	 */
	struct FVelumoUiTestFixture
	{
		explicit FVelumoUiTestFixture(TSharedRef<IVelumoSecretStore> SecretStore = IVelumoSecretStore::CreateInMemory())
			: Server(MakeShared<FVelumoFakeServer>())
		{
			FVelumoControllerConfig Config;
			Config.SiteBaseUrl = Server->GetBaseUrl();
			Config.PortalBaseUrl = Server->GetBaseUrl() + TEXT("/velumo/");
			Config.ProjectDir = Folders.Project;
			Config.DownloadDirectory = FPaths::Combine(Folders.Root, TEXT("downloads"));
			Config.StateDir = FPaths::Combine(Folders.Root, TEXT("s"));
			Config.PluginVersion = TEXT("1.0.0");
			Config.PluginDir = FPaths::Combine(Folders.Root, TEXT("plugin"));
			Config.UpdateDir = FPaths::Combine(Folders.Root, TEXT("update"));
			Config.bKeepArchives = false;
			Config.SecretStore = SecretStore;
			Config.OpenUrl = [this](const FString& Address) { FollowAuthorizeUrl(Address); };
			Controller = FVelumoController::Create(Config);
			BindHooks();
		}

		FVelumoUiTestFixture(const FVelumoUiTestFixture&) = delete;
		FVelumoUiTestFixture& operator=(const FVelumoUiTestFixture&) = delete;

		/** Closes the controller and makes another on the same folders and site, as the editor's next start does. */
		void Restart()
		{
			const FVelumoControllerConfig Config = Controller->GetConfig();
			Controller.Reset();
			Controller = FVelumoController::Create(Config);
			BindHooks();
		}

		void BindHooks()
		{
			Controller->DetectEngineInfo = []() { return MakeTestEngineInfo(); };
			Controller->ListEditorPlugins = []() { return TArray<FVelumoEditorPlugin>(); };
			Controller->OnPageEvent = [this](const FString& Name, const FString&) { PageEvents.Add(Name); };
			Controller->ShowError = [this](const FText& Message) { Errors.Add(Message); };
			Controller->OnInstallFinished = [this](const FVelumoInstallResult& Result) { InstallResults.Add(Result); };
			// Stands in for the install dialog: notes what was put up and answers at once with the defaults.
			Controller->ConfirmInstall = [this](const FVelumoPackageAnalysis& Analysis, const FVelumoDownloadItem&,
				TFunction<void(const FVelumoInstallChoices&)> Complete)
			{
				for (const FVelumoInstallItem& Item : Analysis.Plan.Items)
				{
					PlannedTargets.Add(Item.Target);
				}
				Complete(FVelumoInstallFlow::DefaultInstallChoices(Analysis));
			};
		}

		/**
		 * A second editor open at the same time on another project, over the same keyring, state folder and site, as
		 * every editor of one user is. The caller binds the hooks it listens to, and releases it before the fixture:
		 * its sign-in plays this fixture's browser.
		 */
		TSharedRef<FVelumoController, ESPMode::ThreadSafe> OpenAnotherEditor(const FString& Name) const
		{
			FVelumoControllerConfig Config = Controller->GetConfig();
			const FString Root = FPaths::Combine(Folders.Root, Name);
			Config.ProjectDir = FPaths::Combine(Root, TEXT("project"));
			Config.DownloadDirectory = FPaths::Combine(Root, TEXT("downloads"));
			IFileManager::Get().MakeDirectory(*FPaths::Combine(Config.ProjectDir, TEXT("Content")), true);
			const TSharedRef<FVelumoController, ESPMode::ThreadSafe> Other = FVelumoController::Create(Config);
			Other->DetectEngineInfo = []() { return MakeTestEngineInfo(); };
			Other->ListEditorPlugins = []() { return TArray<FVelumoEditorPlugin>(); };
			return Other;
		}

		/** Plays the system browser: a user who allows access on the authorize page. */
		void FollowAuthorizeUrl(const FString& Address)
		{
			OpenedUrls.Add(Address);
			const FString Redirect = Server ? Server->VisitAuthorizePage(Address) : FString();
			if (Redirect.IsEmpty())
			{
				return;
			}
			const TSharedRef<IHttpRequest, ESPMode::ThreadSafe> Request = FHttpModule::Get().CreateRequest();
			Request->SetURL(Redirect);
			Request->ProcessRequest();
		}

		TSharedPtr<FVelumoFakeServer> Server;
		FVelumoUiTestFolders Folders;
		TSharedPtr<FVelumoController, ESPMode::ThreadSafe> Controller;
		TArray<FString> OpenedUrls;
		TArray<FString> PageEvents;
		TArray<FVelumoInstallResult> InstallResults;
		TArray<FString> PlannedTargets;
		TArray<FText> Errors;
	};

	/** Signs the fixture's controller in and queues the wait for it; the future says whether it worked. */
	TSharedRef<TFuture<bool>> QueueLogin(FAutomationTestBase* Test, const TSharedRef<FVelumoUiTestFixture>& Fixture)
	{
		const TSharedRef<TFuture<bool>> Login = MakeShared<TFuture<bool>>(Fixture->Controller->Login());
		FVelumoTestSteps::AddWaitUntil(Test, TEXT("login"), [Login]() { return Login->IsReady(); }, 20.0);
		return Login;
	}

	/** Every file below a folder; none when it is gone. */
	int32 CountFilesBelow(const FString& Folder)
	{
		TArray<FString> Files;
		IFileManager::Get().FindFilesRecursive(Files, *Folder, TEXT("*"), true, false);
		return Files.Num();
	}

	/** Serves a fixture archive as every download of the fixture's site. */
	bool ServeFixtureArchive(FVelumoUiTestFixture& Fixture, const FString& Name)
	{
		TArray<uint8> Bytes;
		if (!FFileHelper::LoadFileToArray(Bytes, *GetFixtureArchivePath(Name)))
		{
			return false;
		}
		Fixture.Server->Payload = Bytes;
		Fixture.Server->PayloadSha256 = FVelumoCrypto::Sha256Hex(Bytes);
		return true;
	}

	/**
	 * Serves a fixture archive, signs in and asks for the install of "tree-pack", as the page would; the steps then
	 * wait until the install ends either way. False, with the failure reported, when the archive cannot be served.
	 */
	bool QueueFixtureInstall(FAutomationTestBase* Test, const TSharedRef<FVelumoUiTestFixture>& Fixture, const FString& Archive)
	{
		if (!Test->TestTrue(TEXT("fixture archive served"), ServeFixtureArchive(*Fixture, Archive)))
		{
			return false;
		}
		QueueLogin(Test, Fixture);
		FVelumoTestSteps::AddStep([Test, Fixture]()
		{
			Test->TestEqual(TEXT("queued"), Fixture->Controller->Install(TEXT("tree-pack"), FString()), FString(TEXT("queued")));
		});
		FVelumoTestSteps::AddWaitUntil(Test, TEXT("installed"), [Fixture]()
		{
			return Fixture->InstallResults.Num() > 0 || Fixture->Errors.Num() > 0;
		}, 30.0);
		return true;
	}

	/** Confirmations that the user has not answered yet, as the install window holds them. */
	struct FVelumoHeldConfirmations
	{
		/** Binds the controller's confirmation to this record. */
		static TSharedRef<FVelumoHeldConfirmations> Hold(FVelumoController& Controller)
		{
			const TSharedRef<FVelumoHeldConfirmations> Held = MakeShared<FVelumoHeldConfirmations>();
			Controller.ConfirmInstall = [Held](const FVelumoPackageAnalysis& Analysis, const FVelumoDownloadItem& Item,
				TFunction<void(const FVelumoInstallChoices&)> Complete)
			{
				Held->Analyses.Add(Analysis);
				Held->Items.Add(Item);
				Held->Completions.Add(MoveTemp(Complete));
			};
			return Held;
		}

		/** Answers the newest confirmation with the install window's defaults. */
		void AcceptLast()
		{
			Completions.Last()(FVelumoInstallFlow::DefaultInstallChoices(Analyses.Last()));
		}

		TArray<FVelumoPackageAnalysis> Analyses;
		TArray<FVelumoDownloadItem> Items;
		TArray<TFunction<void(const FVelumoInstallChoices&)>> Completions;
	};

	/** Shows every text in English while it lives and puts the Language setting back afterwards. */
	struct FScopedEnglishTexts
	{
		FScopedEnglishTexts()
			: Language(GetDefault<UVelumoSettings>()->Language)
		{
			GetMutableDefault<UVelumoSettings>()->Language = TEXT("en");
		}

		~FScopedEnglishTexts()
		{
			GetMutableDefault<UVelumoSettings>()->Language = Language;
		}

		FString Language;
	};

	/** What a widget shows: its own text, or for a button or check box the text of its label. */
	FString ShownText(const TSharedRef<SWidget>& Widget)
	{
		if (Widget->GetTypeAsString() == TEXT("STextBlock"))
		{
			return StaticCastSharedRef<STextBlock>(Widget)->GetText().ToString();
		}
		FChildren* Children = Widget->GetChildren();
		return Children->Num() == 1 && Children->GetChildAt(0)->GetTypeAsString() == TEXT("STextBlock")
			? StaticCastSharedRef<STextBlock>(Children->GetChildAt(0))->GetText().ToString()
			: FString();
	}

	/**
	 * The first widget of the type showing the text, depth first in slot order; collapsed ones and what they hold
	 * are included unless bVisibleOnly asks for what a user can see.
	 */
	TSharedPtr<SWidget> FindShownWidget(const TSharedRef<SWidget>& Root, const FString& Type, const FString& Text,
		bool bVisibleOnly = false)
	{
		if (bVisibleOnly && Root->GetVisibility() == EVisibility::Collapsed)
		{
			return nullptr;
		}
		if (Root->GetTypeAsString() == Type && ShownText(Root).Equals(Text, ESearchCase::CaseSensitive))
		{
			return Root;
		}
		FChildren* Children = Root->GetChildren();
		for (int32 Index = 0; Index < Children->Num(); ++Index)
		{
			if (const TSharedPtr<SWidget> Found = FindShownWidget(Children->GetChildAt(Index), Type, Text, bVisibleOnly))
			{
				return Found;
			}
		}
		return nullptr;
	}

	/** The site's domain as the link rules hold it: the host of the shipped site address. */
	FString SiteDomain()
	{
		FString Host;
		FVelumoLinkRules::GetOrigin(UVelumoSettings::DefaultSiteBaseUrl, &Host);
		return Host;
	}
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoBridgeRulesTest, "Velumo.UI.BridgeRules",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoBridgeRulesTest::RunTest(const FString&)
{
	const FString S = SiteDomain();
	const FString SiteBase = TEXT("https://") + S;
	const FString Other = TEXT("example.org");
	const FString Host = TEXT("elsewhere.net");

	const FString SiteLinks[] =
	{
		SiteBase + TEXT("/account/"),
		TEXT("https://www.") + S + TEXT("/"),
		TEXT("https://") + S.ToUpper() + TEXT("/"),
	};
	for (const FString& Url : SiteLinks)
	{
		TestTrue(TEXT("external allowed: ") + Url, FVelumoLinkRules::IsSiteLink(Url, SiteBase));
	}

	const FString NotSiteLinks[] =
	{
		TEXT("http://") + S + TEXT("/"),
		TEXT("https://") + S + TEXT(".cdn.") + Host + TEXT("/"),
		TEXT("https://") + Host + TEXT("/") + S,
		TEXT("https://user@") + S + TEXT("/"),
		TEXT("https://") + S + TEXT(":8443/"),
		TEXT("https://") + Other + TEXT("/"),
		TEXT("https://www.") + Other + TEXT("/help#a"),
		TEXT("javascript:alert(1)"),
		TEXT("file:///etc/passwd"),
		TEXT("https://") + Host + TEXT("\\@") + S + TEXT("/"),
		FString(),
	};
	for (const FString& Url : NotSiteLinks)
	{
		TestFalse(TEXT("external refused: ") + Url, FVelumoLinkRules::IsSiteLink(Url, SiteBase));
	}

	for (const TCHAR* Slug : { TEXT("tree-pack"), TEXT("TreePack_2"), TEXT("a") })
	{
		TestTrue(FString(TEXT("slug: ")) + Slug, FVelumoLinkRules::IsValidSlug(Slug));
	}
	const FString NotSlugs[] =
	{
		FString(), TEXT("../etc"), TEXT("a/b"), TEXT("tree pack"), SiteBase + TEXT("/x"), TEXT("a.b"), TEXT("x?y"),
		TEXT("%2e%2e"),
	};
	for (const FString& Slug : NotSlugs)
	{
		TestFalse(TEXT("not a slug: ") + Slug, FVelumoLinkRules::IsValidSlug(Slug));
	}
	TestFalse(TEXT("too long"), FVelumoLinkRules::IsValidSlug(FString::ChrN(129, TEXT('a'))));
	TestTrue(TEXT("128 letters"), FVelumoLinkRules::IsValidSlug(FString::ChrN(128, TEXT('a'))));

	struct FPageCase
	{
		FString Url;
		bool bInternal;
		const TCHAR* Text;
	};
	const FString Portal = SiteBase + TEXT("/velumo/");
	const FPageCase Pages[] =
	{
		{ SiteBase + TEXT("/velumo/r/tree-pack"), true, TEXT("the page's own pages") },
		{ SiteBase + TEXT("/account/"), true, TEXT("same origin") },
		{ TEXT("about:blank"), true, TEXT("blank") },
		{ TEXT("https://") + Other + TEXT("/"), false, TEXT("another site opens outside") },
		{ TEXT("https://") + S + TEXT(".") + Host + TEXT("/velumo/"), false, TEXT("look-alike host") },
		{ TEXT("http://") + S + TEXT("/velumo/"), false, TEXT("plain http") },
	};
	for (const FPageCase& Case : Pages)
	{
		TestEqual(Case.Text, FVelumoLinkRules::IsInternalPage(Case.Url, Portal), Case.bInternal);
	}

	// What the system's URL launcher may be given: one command-line argument that cannot be split or extended.
	const FString Account = SiteBase + TEXT("/account/");
	const int32 Longest = FVelumoLinkRules::MaxLaunchUrlLength;
	struct FLaunchCase
	{
		FString Url;
		bool bLaunchable;
		const TCHAR* Text;
	};
	const FLaunchCase Launches[] =
	{
		{ Account, true, TEXT("a site page") },
		{ Account + TEXT("?q=a%20b%22c"), true, TEXT("blanks and quotes percent-encoded") },
		{ Account + FString::ChrN(Longest - Account.Len(), TEXT('a')), true, TEXT("the longest address") },
		{ Account + FString::ChrN(Longest + 1 - Account.Len(), TEXT('a')), false, TEXT("one character too long") },
		{ FString(), false, TEXT("empty") },
		{ Account + TEXT("a\" --flag \"b"), false, TEXT("double quotes and blanks") },
		{ Account + TEXT("a'b"), false, TEXT("a single quote") },
		{ Account + TEXT("a`b"), false, TEXT("a back quote") },
		{ Account + TEXT("a\tb"), false, TEXT("a tab") },
		{ Account + TEXT("a\r\nb"), false, TEXT("a line break") },
		{ Account + TEXT("a\x01z"), false, TEXT("a control character") },
		{ Account + TEXT("a\x7F"), false, TEXT("delete") },
		{ Account + TEXT("a\x85"), false, TEXT("a C1 control character (next line)") },
		{ Account + TEXT("a\xA0z"), false, TEXT("a no-break space") },
		{ Account + TEXT("a\x3000z"), false, TEXT("an ideographic space") },
		{ Account + TEXT("a\x2028z"), false, TEXT("a line separator") },
	};
	for (const FLaunchCase& Case : Launches)
	{
		TestEqual(FString(TEXT("launchable: ")) + Case.Text, FVelumoLinkRules::IsLaunchable(Case.Url), Case.bLaunchable);
	}
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoBridgeTest, "Velumo.UI.Bridge",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoBridgeTest::RunTest(const FString&)
{
	const TSharedRef<FVelumoUiTestFixture> Fixture = MakeShared<FVelumoUiTestFixture>();
	const TSharedRef<TStrongObjectPtr<UVelumoBridge>> Bridge =
		MakeShared<TStrongObjectPtr<UVelumoBridge>>(NewObject<UVelumoBridge>(GetTransientPackage()));
	(*Bridge)->Controller = Fixture->Controller;
	const FString S = SiteDomain();

	TestEqual(TEXT("a path is not a slug"), (*Bridge)->Install(TEXT("../etc"), FString()), FString(TEXT("invalid_slug")));
	TestEqual(TEXT("a URL is not a slug"), (*Bridge)->Install(TEXT("https://elsewhere.net/pack.zip"), FString()),
		FString(TEXT("invalid_slug")));
	TestEqual(TEXT("logged out"), (*Bridge)->Install(TEXT("tree-pack"), FString()), FString(TEXT("not_logged_in")));
	TestEqual(TEXT("a malformed device id cannot bypass login"), (*Bridge)->Install(TEXT("tree-pack"), TEXT("bad id")),
		FString(TEXT("not_logged_in")));
	TestEqual(TEXT("nothing queued"), Fixture->Controller->GetDownloadManager()->GetItems().Num(), 0);
	TestFalse(TEXT("other sites are refused"), (*Bridge)->OpenExternal(TEXT("https://elsewhere.net/")));
	TestEqual(TEXT("and never opened"), Fixture->OpenedUrls.Num(), 0);
	const FString Account = TEXT("https://") + S + TEXT("/account/");
	TestTrue(TEXT("BRINDLE pages open in the system browser"), (*Bridge)->OpenExternal(Account));
	TestEqual(TEXT("opened"), Fixture->OpenedUrls, TArray<FString>{ Account });
	// A site address that the system's launcher would split into several arguments, or one too long for it.
	const FString Smuggling[] =
	{
		Account + TEXT("a\" --flag \"b"),
		Account + TEXT("a b"),
		Account + TEXT("a\nb"),
		Account + FString::ChrN(2048, TEXT('a')),
	};
	for (const FString& Url : Smuggling)
	{
		TestFalse(TEXT("never launched: ") + Url.Left(64), (*Bridge)->OpenExternal(Url));
	}
	TestEqual(TEXT("nothing else opened"), Fixture->OpenedUrls.Num(), 1);
	const FString Info = (*Bridge)->GetProjectInfo();
	TestTrue(TEXT("project info names the engine"), Info.Contains(TEXT("\"engine\"")));
	TestFalse(TEXT("but not the project's full path"), Info.Contains(Fixture->Folders.Project)
		|| Info.Contains(FPaths::ConvertRelativePathToFull(FPaths::ProjectDir())) || Info.Contains(FPaths::ProjectDir()));

	QueueLogin(this, Fixture);
	FVelumoTestSteps::AddStep([this, Fixture, Bridge]()
	{
		const FString AccountId = Fixture->Controller->AccountId;
		TestFalse(TEXT("logged in"), AccountId.IsEmpty());
		TestEqual(TEXT("the account is known"), AccountId, FString(TEXT("acct-1")));
		TestTrue(TEXT("the page heard"), Fixture->PageEvents.Contains(TEXT("account")));
		TestEqual(TEXT("queued"), (*Bridge)->Install(TEXT("tree-pack"), FString()), FString(TEXT("queued")));
		TestEqual(TEXT("not twice"), (*Bridge)->Install(TEXT("tree-pack"), FString()), FString(TEXT("already_queued")));
		const TArray<FVelumoDownloadItem> Items = Fixture->Controller->GetDownloadManager()->GetItems();
		TestTrue(TEXT("the slug, nothing else"), Items.Num() == 1 && Items[0].Slug.Equals(TEXT("tree-pack")));
	});
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoControllerLogoutTest, "Velumo.UI.Logout",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoControllerLogoutTest::RunTest(const FString&)
{
	const TSharedRef<FVelumoUiTestFixture> Fixture = MakeShared<FVelumoUiTestFixture>();
	const TSharedRef<TFuture<bool>> Login = QueueLogin(this, Fixture);

	const TSharedRef<TFuture<FString>> Logout = MakeShared<TFuture<FString>>();
	FVelumoTestSteps::AddStep([this, Fixture, Login, Logout]()
	{
		TestTrue(TEXT("signed in"), Login->Get());
		TestTrue(TEXT("the sign-in opened the browser once"), Fixture->OpenedUrls.Num() == 1);
		Fixture->PageEvents.Reset();
		*Logout = Fixture->Controller->Logout();
		TestEqual(TEXT("signed in until the stored token is gone"), Fixture->Controller->AccountId, FString(TEXT("acct-1")));
		TestEqual(TEXT("the page hears nothing before the sign-out is done"), Fixture->PageEvents.Num(), 0);
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("logout"), [Logout]() { return Logout->IsValid() && Logout->IsReady(); }, 20.0);

	const TSharedRef<TFuture<FString>> Token = MakeShared<TFuture<FString>>();
	FVelumoTestSteps::AddStep([this, Fixture, Logout, Token]()
	{
		TestTrue(TEXT("the stored token is gone"), Logout->Get().IsEmpty());
		TestTrue(TEXT("signed out"), Fixture->Controller->AccountId.IsEmpty());
		TestEqual(TEXT("the page heard it once"), Fixture->PageEvents, TArray<FString>{ TEXT("account") });
		TestEqual(TEXT("without a complaint"), Fixture->Errors.Num(), 0);
		*Token = Fixture->Controller->GetAccessToken();
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("token"), [Token]() { return Token->IsValid() && Token->IsReady(); }, 20.0);
	FVelumoTestSteps::AddStep([this, Token]()
	{
		TestTrue(TEXT("no token once signed out"), Token->Get().IsEmpty());
	});
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoLateAccountAfterLogoutTest, "Velumo.UI.LateAccountAfterLogout",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoLateAccountAfterLogoutTest::RunTest(const FString&)
{
	// A second sign-in asks for the account with its fresh access token; the user signs out before the answer
	// arrives. The answer is good, but applying it would sign the user back in with no tokens left.
	const TSharedRef<FVelumoUiTestFixture> Fixture = MakeShared<FVelumoUiTestFixture>();
	const TSharedRef<TArray<FString>> AccountEvents = MakeShared<TArray<FString>>();
	Fixture->Controller->OnPageEvent = [AccountEvents](const FString& Name, const FString& Data)
	{
		if (Name == TEXT("account"))
		{
			AccountEvents->Add(Data);
		}
	};
	const TSharedRef<TFuture<bool>> Login = QueueLogin(this, Fixture);
	const TSharedRef<TFuture<bool>> Relogin = MakeShared<TFuture<bool>>();
	FVelumoTestSteps::AddStep([this, Fixture, Login, Relogin]()
	{
		TestTrue(TEXT("signed in"), Login->Get());
		*Relogin = Fixture->Controller->Login();
	});
	const TSharedRef<TFuture<FString>> Logout = MakeShared<TFuture<FString>>();
	FVelumoTestSteps::AddWaitUntil(this, TEXT("the site answered the second account request"), [Fixture, Logout]()
	{
		if (Fixture->Server->MeRequests < 2)
		{
			return false;
		}
		// The answer is on its way back; it reaches the controller at the next frame at the earliest.
		*Logout = Fixture->Controller->Logout();
		return true;
	}, 20.0);
	FVelumoTestSteps::AddWaitUntil(this, TEXT("sign-in and sign-out done"), [Relogin, Logout]()
	{
		return Relogin->IsValid() && Relogin->IsReady() && Logout->IsValid() && Logout->IsReady();
	}, 20.0);
	FVelumoTestSteps::AddStep([this, Fixture, AccountEvents, Relogin, Logout]()
	{
		TestFalse(TEXT("the sign-in overtaken by the sign-out does not count"), Relogin->IsReady() && Relogin->Get());
		TestTrue(TEXT("signed out"), Fixture->Controller->AccountId.IsEmpty());
		TestTrue(TEXT("the page heard of an account"), AccountEvents->Num() > 0);
		if (AccountEvents->Num() > 0)
		{
			TestTrue(TEXT("the page's last word is signed out"), AccountEvents->Last().Contains(TEXT("\"loggedIn\":false")));
		}
		TestTrue(TEXT("nothing stored"), Logout->IsReady() && Logout->Get().IsEmpty());
	});
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoSignOutDoorsTest, "Velumo.UI.SignOutDoors",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoSignOutDoorsTest::RunTest(const FString&)
{
	// Every way out of a session tells the truth. The page and the account hear "signed out" only once the stored
	// token is gone; when the keyring keeps it, the user is told, and the page and the account stay signed in.
	// Shut-down does not wait for a keyring that does not answer, and tells nobody the user signed out.
	enum class EDoor : uint8 { Page, RefusedRefresh, RefusedAccountCall, ShutDown };
	struct FCase
	{
		const TCHAR* Label;
		EDoor Door;
		bool bKeyringRefuses;
	};
	const FCase Cases[] =
	{
		{ TEXT("the page's sign-out"), EDoor::Page, false },
		{ TEXT("the page's sign-out, the keyring refusing reads and deletes"), EDoor::Page, true },
		{ TEXT("a refresh the site refuses"), EDoor::RefusedRefresh, false },
		{ TEXT("a refresh the site refuses, the keyring refusing deletes"), EDoor::RefusedRefresh, true },
		{ TEXT("an account call refused with a fresh token"), EDoor::RefusedAccountCall, false },
		{ TEXT("an account call refused with a fresh token, the keyring refusing deletes"), EDoor::RefusedAccountCall, true },
		{ TEXT("shut-down during the page's sign-out, the keyring silent"), EDoor::ShutDown, true },
	};
	const FString SignOutFailedText = FVelumoText::MessageForCode(TEXT("sign_out_failed")).ToString();
	for (const FCase& Case : Cases)
	{
		const TSharedRef<FVelumoUnreliableSecretStore> Store = MakeShared<FVelumoUnreliableSecretStore>();
		const TSharedRef<FVelumoUiTestFixture> Fixture = MakeShared<FVelumoUiTestFixture>(Store);
		const TSharedRef<TStrongObjectPtr<UVelumoBridge>> Bridge =
			MakeShared<TStrongObjectPtr<UVelumoBridge>>(NewObject<UVelumoBridge>(GetTransientPackage()));
		(*Bridge)->Controller = Fixture->Controller;
		// Each "account" event: whether it said signed in, and whether a token was stored when the page heard it.
		const TSharedRef<TArray<TPair<bool, bool>>> Heard = MakeShared<TArray<TPair<bool, bool>>>();
		Fixture->Controller->OnPageEvent = [Heard, Store](const FString& Name, const FString& Data)
		{
			if (Name == TEXT("account"))
			{
				Heard->Emplace(Data.Contains(TEXT("\"loggedIn\":true")), !Store->GetSecret().IsEmpty());
			}
		};
		const auto HeardSignedOut = [Heard]()
		{
			return Heard->ContainsByPredicate([](const TPair<bool, bool>& Event) { return !Event.Key; });
		};
		const TSharedRef<TFuture<bool>> Login = QueueLogin(this, Fixture);
		FVelumoTestSteps::AddStep([this, Case, Fixture, Store, Bridge, Heard, Login]()
		{
			TestTrue(FString::Printf(TEXT("%s: signed in"), Case.Label), Login->Get());
			Heard->Reset();
			switch (Case.Door)
			{
			case EDoor::Page:
				Store->SetRefuseReads(Case.bKeyringRefuses);
				Store->SetDeletesToRefuse(Case.bKeyringRefuses ? 100 : 0);
				(*Bridge)->Logout();
				break;
			case EDoor::RefusedRefresh:
				Store->SetDeletesToRefuse(Case.bKeyringRefuses ? 100 : 0);
				Fixture->Server->AccessTokens.Empty();
				Fixture->Server->RefreshTokens.Empty();
				Fixture->Controller->Refresh();
				break;
			case EDoor::RefusedAccountCall:
				Store->SetDeletesToRefuse(Case.bKeyringRefuses ? 100 : 0);
				Fixture->Server->bRefuseAccessTokens = true;
				Fixture->Controller->Refresh();
				break;
			case EDoor::ShutDown:
				Store->HoldDeletes(1);
				(*Bridge)->Logout();
				break;
			}
		});
		if (Case.Door == EDoor::ShutDown)
		{
			FVelumoTestSteps::AddWaitUntil(this, TEXT("the sign-out's delete waits for the keyring"), [Store]()
			{
				return Store->IsCallHeld();
			}, 20.0);
			FVelumoTestSteps::AddStep([this, Case, Fixture, Store, HeardSignedOut]()
			{
				const TWeakPtr<FVelumoController, ESPMode::ThreadSafe> Closed = Fixture->Controller;
				Fixture->Controller.Reset();
				TestFalse(FString::Printf(TEXT("%s: the controller went"), Case.Label), Closed.IsValid());
				TestEqual(FString::Printf(TEXT("%s: the keyring's call was cancelled"), Case.Label), Store->GetCancelledCalls(), 1);
				TestEqual(FString::Printf(TEXT("%s: no call waited out its bound"), Case.Label), Store->GetOverdueCalls(), 0);
				TestFalse(FString::Printf(TEXT("%s: nobody heard of a sign-out"), Case.Label), HeardSignedOut());
				TestFalse(FString::Printf(TEXT("%s: the token stays stored"), Case.Label), Store->GetSecret().IsEmpty());
			});
			continue;
		}
		FVelumoTestSteps::AddWaitUntil(this, TEXT("the sign-out's outcome reached the user"), [Fixture, HeardSignedOut]()
		{
			return Fixture->Errors.Num() > 0 || HeardSignedOut();
		}, 20.0);
		FVelumoTestSteps::AddStep([this, Case, Fixture, Store, Heard, SignOutFailedText]()
		{
			const FString Stored = Store->GetSecret();
			for (const TPair<bool, bool>& Event : *Heard)
			{
				TestFalse(FString::Printf(TEXT("%s: the page heard \"signed out\" while the token was stored"), Case.Label),
					!Event.Key && Event.Value);
			}
			if (!Case.bKeyringRefuses)
			{
				TestTrue(FString::Printf(TEXT("%s: signed out"), Case.Label), Fixture->Controller->AccountId.IsEmpty());
				TestTrue(FString::Printf(TEXT("%s: the page's last word is signed out"), Case.Label), Heard->Num() > 0 && !Heard->Last().Key);
				TestTrue(FString::Printf(TEXT("%s: nothing stored"), Case.Label), Stored.IsEmpty());
				TestEqual(FString::Printf(TEXT("%s: no complaint"), Case.Label), Fixture->Errors.Num(), 0);
				return;
			}
			TestFalse(FString::Printf(TEXT("%s: the token stays stored"), Case.Label), Stored.IsEmpty());
			TestEqual(FString::Printf(TEXT("%s: still signed in"), Case.Label), Fixture->Controller->AccountId, FString(TEXT("acct-1")));
			// The page that asked for the sign-out hears the account as it stands; the others heard of nothing.
			TestTrue(FString::Printf(TEXT("%s: the page hears the account as it stands"), Case.Label),
				Case.Door == EDoor::Page ? Heard->Num() > 0 && Heard->Last().Key : Heard->Num() == 0);
			TestEqual(FString::Printf(TEXT("%s: the user is told once"), Case.Label), Fixture->Errors.Num(), 1);
			if (Fixture->Errors.Num() > 0)
			{
				TestEqual(FString::Printf(TEXT("%s: what the user is told"), Case.Label), Fixture->Errors[0].ToString(), SignOutFailedText);
			}
		});
	}
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoSignInMeetsSignOutTest, "Velumo.UI.SignInMeetsSignOut",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoSignInMeetsSignOutTest::RunTest(const FString&)
{
	// A sign-out waits for the keyring while the user signs in again, and the new sign-in's token is stored before
	// the sign-out answers. Once both have answered, the page, the account and the keyring agree: signed in, with
	// the new token. The page never hears "signed out" while a token is stored, and the sign-in does not fail.
	enum class EDoor : uint8 { Page, RefusedRefresh };
	struct FCase
	{
		const TCHAR* Label;
		EDoor Door;
		/** The sign-out's first delete is refused, so it deletes again after the sign-in's token is stored. */
		bool bDeleteAgain;
	};
	const FCase Cases[] =
	{
		{ TEXT("the page's sign-out"), EDoor::Page, false },
		{ TEXT("the page's sign-out, deleting again"), EDoor::Page, true },
		{ TEXT("a refresh the site refuses"), EDoor::RefusedRefresh, false },
		{ TEXT("a refresh the site refuses, deleting again"), EDoor::RefusedRefresh, true },
	};
	for (const FCase& Case : Cases)
	{
		const TSharedRef<FVelumoUnreliableSecretStore> Store = MakeShared<FVelumoUnreliableSecretStore>();
		const TSharedRef<FVelumoUiTestFixture> Fixture = MakeShared<FVelumoUiTestFixture>(Store);
		// Each "account" event: whether it said signed in, and whether a token was stored when the page heard it.
		const TSharedRef<TArray<TPair<bool, bool>>> Heard = MakeShared<TArray<TPair<bool, bool>>>();
		Fixture->Controller->OnPageEvent = [Heard, Store](const FString& Name, const FString& Data)
		{
			if (Name == TEXT("account"))
			{
				Heard->Emplace(Data.Contains(TEXT("\"loggedIn\":true")), !Store->GetSecret().IsEmpty());
			}
		};
		const TSharedRef<TFuture<bool>> Login = QueueLogin(this, Fixture);
		const TSharedRef<TFuture<FString>> SignOut = MakeShared<TFuture<FString>>();
		FVelumoTestSteps::AddStep([this, Case, Fixture, Store, Login, SignOut]()
		{
			TestTrue(FString::Printf(TEXT("%s: signed in"), Case.Label), Login->Get());
			Store->HoldDeletes(1);
			if (Case.Door == EDoor::Page)
			{
				*SignOut = Fixture->Controller->Logout();
				return;
			}
			Fixture->Server->AccessTokens.Empty();
			Fixture->Server->RefreshTokens.Empty();
			Fixture->Controller->Refresh();
		});
		FVelumoTestSteps::AddWaitUntil(this, TEXT("the sign-out's delete waits for the keyring"), [Store]()
		{
			return Store->IsCallHeld();
		}, 20.0);
		const TSharedRef<TFuture<bool>> Relogin = MakeShared<TFuture<bool>>();
		FVelumoTestSteps::AddStep([Case, Fixture, Store, Relogin]()
		{
			Store->SetDeletesToRefuse(Case.bDeleteAgain ? 1 : 0);
			*Relogin = Fixture->Controller->Login();
		});
		// While the sign-out lasts a token request is answered at once, empty; once the new sign-in has begun to
		// store its token, a request waits for that token instead.
		const TSharedRef<TArray<TFuture<FString>>> Probes = MakeShared<TArray<TFuture<FString>>>();
		FVelumoTestSteps::AddWaitUntil(this, TEXT("the new sign-in stores its token"), [Fixture, Probes]()
		{
			return !Probes->Add_GetRef(Fixture->Controller->GetAccessToken()).IsReady();
		}, 20.0);
		FVelumoTestSteps::AddStep([Store]()
		{
			Store->ReleaseCalls();
		});
		FVelumoTestSteps::AddWaitUntil(this, TEXT("sign-in and sign-out answered"), [Case, Relogin, SignOut]()
		{
			return Relogin->IsValid() && Relogin->IsReady() && (Case.Door != EDoor::Page || SignOut->IsReady());
		}, 20.0);
		// The keyring answers at once now: a few frames see every answer of the sign-out that is still to come.
		const TSharedRef<int32> Frames = MakeShared<int32>(0);
		FVelumoTestSteps::AddWaitUntil(this, TEXT("a few frames"), [Frames]() { return ++*Frames > 10; }, 20.0);
		FVelumoTestSteps::AddStep([this, Case, Fixture, Store, Heard, Relogin]()
		{
			for (const TPair<bool, bool>& Event : *Heard)
			{
				TestFalse(FString::Printf(TEXT("%s: the page heard \"signed out\" while a token was stored"), Case.Label),
					!Event.Key && Event.Value);
			}
			TestTrue(FString::Printf(TEXT("%s: the new sign-in succeeded"), Case.Label), Relogin->Get());
			TestFalse(FString::Printf(TEXT("%s: its token is stored"), Case.Label), Store->GetSecret().IsEmpty());
			TestEqual(FString::Printf(TEXT("%s: the account is signed in"), Case.Label), Fixture->Controller->AccountId,
				FString(TEXT("acct-1")));
			TestTrue(FString::Printf(TEXT("%s: the page's last word is signed in"), Case.Label), Heard->Num() > 0 && Heard->Last().Key);
			TestEqual(FString::Printf(TEXT("%s: no complaint"), Case.Label), Fixture->Errors.Num(), 0);
		});
	}
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoSignOutInAnotherEditorTest, "Velumo.UI.SignOutInAnotherEditor",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoSignOutInAnotherEditorTest::RunTest(const FString&)
{
	// Two editors on two projects share the keyring's one sign-in. The user signs out in one; the other follows as
	// soon as it finds nothing stored: its page and its tab say signed out, and a request that needs a sign-in asks
	// for one. A keyring that cannot be read says nothing of a sign-out: the other editor stays signed in until the
	// keyring answers that nothing is stored.
	enum class EDoor : uint8 { Token, TabRefresh, Install };
	struct FCase
	{
		const TCHAR* Label;
		EDoor Door;
		int32 ExpiresInSeconds;
		/** The other editor looks first while the keyring refuses reads, then again once it answers. */
		bool bReadsRefusedFirst;
	};
	const FCase Cases[] =
	{
		{ TEXT("its page asks for a token, tokens that last"), EDoor::Token, 900, false },
		{ TEXT("its page asks for a token, tokens that expire at once"), EDoor::Token, 0, false },
		{ TEXT("its tab refreshes, tokens that last"), EDoor::TabRefresh, 900, false },
		{ TEXT("its tab refreshes, tokens that expire at once"), EDoor::TabRefresh, 0, false },
		{ TEXT("its page installs, tokens that last"), EDoor::Install, 900, false },
		{ TEXT("its page installs, tokens that expire at once"), EDoor::Install, 0, false },
		{ TEXT("its page asks for a token while the keyring refuses reads, tokens that last"), EDoor::Token, 900, true },
		{ TEXT("its page asks for a token while the keyring refuses reads, tokens that expire at once"), EDoor::Token, 0, true },
	};
	/** What the other editor's page and tab were told. */
	struct FOtherEditor
	{
		TSharedPtr<FVelumoController, ESPMode::ThreadSafe> Controller;
		/** Each "account" event: whether it said signed in. */
		TArray<bool> Accounts;
		TArray<FString> FailedInstalls;
		TArray<FText> Errors;
		TFuture<FString> Token;

		void Look(EDoor Door)
		{
			switch (Door)
			{
			case EDoor::Token:
				Token = Controller->GetAccessToken();
				break;
			case EDoor::TabRefresh:
				Controller->Refresh();
				break;
			case EDoor::Install:
				Controller->Install(TEXT("tree-pack"), FString());
				break;
			}
		}

		/** The state of the download its page queued; Queued when there is none. */
		EVelumoDownloadState DownloadState() const
		{
			const TArray<FVelumoDownloadItem> Items = Controller->GetDownloadManager()->GetItems();
			return Items.Num() > 0 ? Items[0].State : EVelumoDownloadState::Queued;
		}
	};
	for (const FCase& Case : Cases)
	{
		const TSharedRef<FVelumoUnreliableSecretStore> Store = MakeShared<FVelumoUnreliableSecretStore>();
		const TSharedRef<FVelumoUiTestFixture> Fixture = MakeShared<FVelumoUiTestFixture>(Store);
		Fixture->Server->ExpiresInSeconds = Case.ExpiresInSeconds;
		const TSharedRef<FOtherEditor> Other = MakeShared<FOtherEditor>();
		const TSharedRef<TFuture<bool>> Login = QueueLogin(this, Fixture);
		FVelumoTestSteps::AddStep([this, Case, Fixture, Other, Login]()
		{
			TestTrue(FString::Printf(TEXT("%s: signed in"), Case.Label), Login->Get());
			Other->Controller = Fixture->OpenAnotherEditor(TEXT("other"));
			Other->Controller->OnPageEvent = [Other = &Other.Get()](const FString& Name, const FString& Data)
			{
				if (Name == TEXT("account"))
				{
					Other->Accounts.Add(Data.Contains(TEXT("\"loggedIn\":true")));
				}
				else if (Name == TEXT("installFailed"))
				{
					Other->FailedInstalls.Add(Data);
				}
			};
			Other->Controller->ShowError = [Other = &Other.Get()](const FText& Message) { Other->Errors.Add(Message); };
			// The other editor starts after the sign-in and finds it stored, as an editor opened later does.
			Other->Controller->Refresh();
		});
		FVelumoTestSteps::AddWaitUntil(this, TEXT("the other editor finds the sign-in"), [Other]()
		{
			return Other->Controller.IsValid() && !Other->Controller->AccountId.IsEmpty();
		}, 20.0);
		const TSharedRef<TFuture<FString>> Logout = MakeShared<TFuture<FString>>();
		FVelumoTestSteps::AddStep([Fixture, Logout]()
		{
			*Logout = Fixture->Controller->Logout();
		});
		FVelumoTestSteps::AddWaitUntil(this, TEXT("the sign-out"), [Logout]() { return Logout->IsValid() && Logout->IsReady(); }, 20.0);
		FVelumoTestSteps::AddStep([this, Case, Store, Fixture, Other, Logout]()
		{
			TestTrue(FString::Printf(TEXT("%s: signed out in the first editor"), Case.Label),
				Logout->Get().IsEmpty() && Store->GetSecret().IsEmpty() && Fixture->Controller->AccountId.IsEmpty());
			TestEqual(FString::Printf(TEXT("%s: the site holds no live refresh token"), Case.Label), Fixture->Server->RefreshTokens.Num(), 0);
			Other->Accounts.Reset();
			Store->SetRefuseReads(Case.bReadsRefusedFirst);
			Other->Look(Case.Door);
		});
		if (Case.bReadsRefusedFirst)
		{
			FVelumoTestSteps::AddWaitUntil(this, TEXT("the token while the keyring refuses reads"), [Other]()
			{
				return Other->Token.IsValid() && Other->Token.IsReady();
			}, 20.0);
			FVelumoTestSteps::AddStep([this, Case, Store, Other]()
			{
				TestEqual(FString::Printf(TEXT("%s: a keyring that refuses reads signs nobody out"), Case.Label),
					Other->Controller->AccountId, FString(TEXT("acct-1")));
				TestFalse(FString::Printf(TEXT("%s: the page hears of no sign-out then"), Case.Label), Other->Accounts.Contains(false));
				Store->SetRefuseReads(false);
				Other->Look(Case.Door);
			});
		}
		FVelumoTestSteps::AddWaitUntil(this, TEXT("the other editor follows the sign-out"), [Case, Other]()
		{
			const EVelumoDownloadState State = Other->DownloadState();
			const bool bDownloadSettled = State != EVelumoDownloadState::Queued && State != EVelumoDownloadState::Downloading;
			return Other->Controller->AccountId.IsEmpty() && (Case.Door != EDoor::Install || bDownloadSettled);
		}, 20.0);
		FVelumoTestSteps::AddStep([this, Case, Other]()
		{
			FVelumoController& Controller = *Other->Controller;
			TestTrue(FString::Printf(TEXT("%s: its tab shows signed out"), Case.Label), Controller.AccountId.IsEmpty());
			TestTrue(FString::Printf(TEXT("%s: its page's last word is signed out"), Case.Label),
				Other->Accounts.Num() > 0 && !Other->Accounts.Last());
			TestEqual(FString::Printf(TEXT("%s: an install from its page asks for a sign-in"), Case.Label),
				Controller.Install(TEXT("rock-pack"), FString()), FString(TEXT("not_logged_in")));
			if (Case.Door == EDoor::Token)
			{
				TestTrue(FString::Printf(TEXT("%s: no token"), Case.Label), Other->Token.IsReady() && Other->Token.Get().IsEmpty());
			}
			if (Case.Door == EDoor::Install)
			{
				// As at any sign-out, the account's download waits for its next sign-in; it does not fail.
				TestEqual(FString::Printf(TEXT("%s: the install queued before it looked waits for a sign-in"), Case.Label),
					static_cast<int32>(Other->DownloadState()), static_cast<int32>(EVelumoDownloadState::Paused));
			}
			TestEqual(FString::Printf(TEXT("%s: no install failed"), Case.Label), Other->FailedInstalls.Num(), 0);
			TestEqual(FString::Printf(TEXT("%s: nothing to complain of"), Case.Label), Other->Errors.Num(), 0);
			// The other editor goes before the fixture whose browser it plays.
			Other->Controller.Reset();
		});
	}
	return true;
}

namespace
{
	/** Two editors over one keyring, state folder and site, both signed in to the fixture's sign-in. */
	struct FVelumoTwoEditors
	{
		explicit FVelumoTwoEditors(int32 ExpiresInSeconds)
			: Store(MakeShared<FVelumoUnreliableSecretStore>())
			, Fixture(MakeShared<FVelumoUiTestFixture>(Store))
		{
			Fixture->Server->ExpiresInSeconds = ExpiresInSeconds;
		}

		/** The editor's controller: 0 the fixture's, 1 the other. */
		FVelumoController& Editor(int32 Index) const
		{
			return Index == 0 ? *Fixture->Controller : *Other;
		}

		/** Records each editor's "account" events: whether they said signed in, and with which member flag. */
		void Listen()
		{
			for (int32 Index = 0; Index < 2; ++Index)
			{
				Editor(Index).OnPageEvent = [this, Index](const FString& Name, const FString& Data)
				{
					if (Name == TEXT("account"))
					{
						Accounts[Index].Add(Data.Contains(TEXT("\"loggedIn\":true")));
					}
				};
			}
		}

		/** Closes both editors and the site, so that pairs done with do not hold their sockets and files. */
		void Close()
		{
			Other.Reset();
			Fixture->Controller.Reset();
			Fixture->Server.Reset();
		}

		const TSharedRef<FVelumoUnreliableSecretStore> Store;
		const TSharedRef<FVelumoUiTestFixture> Fixture;
		TSharedPtr<FVelumoController, ESPMode::ThreadSafe> Other;
		TArray<bool> Accounts[2];
		TFuture<FString> Tokens[2];
	};

	/** Signs the fixture in, opens the other editor and waits until it shows the sign-in too. */
	void QueueTwoEditorsSignedIn(FAutomationTestBase* Test, const TSharedRef<FVelumoTwoEditors>& Editors)
	{
		// Signed in when its turn comes, not when the test is laid out: every pair's sign-in at once would race.
		const TSharedRef<TFuture<bool>> Login = MakeShared<TFuture<bool>>();
		FVelumoTestSteps::AddStep([Editors, Login]()
		{
			*Login = Editors->Fixture->Controller->Login();
		});
		FVelumoTestSteps::AddWaitUntil(Test, TEXT("login"), [Login]() { return Login->IsValid() && Login->IsReady(); }, 20.0);
		FVelumoTestSteps::AddStep([Test, Editors, Login]()
		{
			Test->TestTrue(TEXT("signed in"), Login->Get());
			Editors->Other = Editors->Fixture->OpenAnotherEditor(TEXT("other"));
			Editors->Listen();
			Editors->Other->Refresh();
		});
		FVelumoTestSteps::AddWaitUntil(Test, TEXT("the other editor finds the sign-in"), [Editors]()
		{
			return Editors->Other.IsValid() && !Editors->Other->AccountId.IsEmpty();
		}, 20.0);
	}
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoTwoEditorsRenewTest, "Velumo.UI.TwoEditorsRenewOneSignIn",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoTwoEditorsRenewTest::RunTest(const FString&)
{
	// Two editors whose access tokens have expired ask for one in the same frame, as after a break. Both renew the one
	// stored sign-in, which the site takes once: nobody may end signed out, the store keeps a sign-in, and the only
	// live refresh token on the site is the stored one. Many fresh pairs meet it once; one pair meets it round after
	// round, each editor's page asking for a token and, now and then, its tab refreshing in the same frame.
	constexpr int32 FreshPairs = 12;
	constexpr int32 Rounds = 24;
	const auto CheckSettled = [this](const TSharedRef<FVelumoTwoEditors>& Editors, const FString& Label)
	{
		for (int32 Index = 0; Index < 2; ++Index)
		{
			const TFuture<FString>& Token = Editors->Tokens[Index];
			TestTrue(FString::Printf(TEXT("%s: editor %d got a token"), *Label, Index), Token.IsValid() && Token.IsReady() && !Token.Get().IsEmpty());
			TestEqual(FString::Printf(TEXT("%s: editor %d shows the account"), *Label, Index), Editors->Editor(Index).AccountId, FString(TEXT("acct-1")));
			TestFalse(FString::Printf(TEXT("%s: editor %d's page heard a sign-out"), *Label, Index), Editors->Accounts[Index].Contains(false));
		}
		const FString Stored = Editors->Store->GetSecret();
		const FVelumoFakeServer& Server = *Editors->Fixture->Server;
		TestFalse(FString::Printf(TEXT("%s: the store keeps a sign-in"), *Label), Stored.IsEmpty());
		TestTrue(FString::Printf(TEXT("%s: the stored refresh token is the one live on the site (%d live)"), *Label, Server.RefreshTokens.Num()),
			Server.RefreshTokens.Num() == 1 && Server.RefreshTokens.Contains(FVelumoStoredSignIn::FromSecret(Stored).RefreshToken));
		TestFalse(FString::Printf(TEXT("%s: no refresh token was sent twice"), *Label), Server.bRefreshTokenReused);
		TestEqual(FString::Printf(TEXT("%s: nothing to complain of"), *Label), Editors->Fixture->Errors.Num(), 0);
	};
	const auto QueueBothAsk = [this](const TSharedRef<FVelumoTwoEditors>& Editors, bool bOtherFirst, bool bTabRefreshes)
	{
		FVelumoTestSteps::AddStep([Editors, bOtherFirst, bTabRefreshes]()
		{
			for (int32 Turn = 0; Turn < 2; ++Turn)
			{
				const int32 Index = bOtherFirst ? 1 - Turn : Turn;
				Editors->Tokens[Index] = Editors->Editor(Index).GetAccessToken();
				if (bTabRefreshes)
				{
					Editors->Editor(Index).Refresh();
				}
			}
		});
		FVelumoTestSteps::AddWaitUntil(this, TEXT("both editors answered"), [Editors]()
		{
			return Editors->Tokens[0].IsReady() && Editors->Tokens[1].IsReady();
		}, 30.0);
		// A tab's refresh asks for the account too: a second pair of questions waits for what the first left going.
		FVelumoTestSteps::AddStep([Editors]()
		{
			Editors->Tokens[0] = Editors->Editor(0).GetAccessToken();
			Editors->Tokens[1] = Editors->Editor(1).GetAccessToken();
		});
		FVelumoTestSteps::AddWaitUntil(this, TEXT("both editors answered again"), [Editors]()
		{
			return Editors->Tokens[0].IsReady() && Editors->Tokens[1].IsReady() && !Editors->Editor(0).AccountId.IsEmpty()
				&& !Editors->Editor(1).AccountId.IsEmpty() && Editors->Editor(0).AccountId == Editors->Editor(1).AccountId;
		}, 30.0);
	};

	for (int32 Pair = 0; Pair < FreshPairs; ++Pair)
	{
		const TSharedRef<FVelumoTwoEditors> Editors = MakeShared<FVelumoTwoEditors>(0);
		QueueTwoEditorsSignedIn(this, Editors);
		QueueBothAsk(Editors, Pair % 2 == 1, false);
		FVelumoTestSteps::AddStep([Editors, Pair, CheckSettled]()
		{
			CheckSettled(Editors, FString::Printf(TEXT("fresh pair %d"), Pair));
			Editors->Close();
		});
	}

	const TSharedRef<FVelumoTwoEditors> Editors = MakeShared<FVelumoTwoEditors>(0);
	QueueTwoEditorsSignedIn(this, Editors);
	const FRandomStream Random(47);
	for (int32 Round = 0; Round < Rounds; ++Round)
	{
		QueueBothAsk(Editors, Random.RandRange(0, 1) == 1, Random.RandRange(0, 3) == 0);
		FVelumoTestSteps::AddStep([Editors, Round, CheckSettled]()
		{
			CheckSettled(Editors, FString::Printf(TEXT("round %d"), Round));
		});
	}
	// The user signs out in the first editor: the other follows, and no renewed token stays live on the site.
	const TSharedRef<TFuture<FString>> Logout = MakeShared<TFuture<FString>>();
	FVelumoTestSteps::AddStep([Editors, Logout]()
	{
		*Logout = Editors->Editor(0).Logout();
		Editors->Tokens[1] = Editors->Editor(1).GetAccessToken();
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("signed out"), [Editors, Logout]()
	{
		return Logout->IsReady() && Editors->Tokens[1].IsReady();
	}, 30.0);
	FVelumoTestSteps::AddStep([Editors]()
	{
		Editors->Tokens[1] = Editors->Editor(1).GetAccessToken();
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("the other editor follows"), [Editors]()
	{
		return Editors->Tokens[1].IsReady() && Editors->Editor(1).AccountId.IsEmpty();
	}, 30.0);
	FVelumoTestSteps::AddStep([this, Editors, Logout]()
	{
		TestEqual(TEXT("signed out without complaint"), Logout->Get(), FString());
		TestTrue(TEXT("nothing stored"), Editors->Store->GetSecret().IsEmpty());
		TestEqual(TEXT("no refresh token left live on the site"), Editors->Fixture->Server->RefreshTokens.Num(), 0);
		Editors->Close();
	});
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoTwoEditorsServeTheirTokensTest, "Velumo.UI.TwoEditorsServeTheirTokens",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoTwoEditorsServeTheirTokensTest::RunTest(const FString&)
{
	// Two editors hold one sign-in, with tokens that last; their pages ask in turn, as a user going from one to the
	// other does. One editor alone answers every ask from its token without asking the site; two must too, also
	// while the site's token endpoint or account call is in trouble, and both install.
	struct FCase
	{
		const TCHAR* Label;
		int32 RefreshFailureStatus;
		int32 AccountFailureStatus;
	};
	const FCase Cases[] =
	{
		{ TEXT("the site answers"), 0, 0 },
		{ TEXT("the token endpoint answers 429"), 429, 0 },
		{ TEXT("the token endpoint answers 503"), 503, 0 },
		{ TEXT("the account call answers 429"), 0, 429 },
		{ TEXT("the account call answers 503"), 0, 503 },
	};
	constexpr int32 Asks = 6;
	for (const FCase& Case : Cases)
	{
		const TSharedRef<FVelumoTwoEditors> Editors = MakeShared<FVelumoTwoEditors>(900);
		if (!TestTrue(TEXT("fixture archive served"), ServeFixtureArchive(*Editors->Fixture, TEXT("wrapped.zip"))))
		{
			return true;
		}
		QueueTwoEditorsSignedIn(this, Editors);
		// The first editor's account after its sign-in; the other's check of the sign-in it found, then its tab's own
		// account question, which leaves once that check has handed it a token.
		FVelumoTestSteps::AddWaitUntil(this, TEXT("both editors' account questions answered"), [Editors]()
		{
			return Editors->Fixture->Server->MeRequests >= 3;
		}, 20.0);
		const TSharedRef<TArray<FVelumoInstallResult>> OtherResults = MakeShared<TArray<FVelumoInstallResult>>();
		FVelumoTestSteps::AddStep([Case, Editors, OtherResults]()
		{
			FVelumoController& Other = Editors->Editor(1);
			Other.ConfirmInstall = [](const FVelumoPackageAnalysis& Analysis, const FVelumoDownloadItem&,
				TFunction<void(const FVelumoInstallChoices&)> Complete)
			{
				Complete(FVelumoInstallFlow::DefaultInstallChoices(Analysis));
			};
			Other.OnInstallFinished = [OtherResults](const FVelumoInstallResult& Result) { OtherResults->Add(Result); };
			FVelumoFakeServer& Server = *Editors->Fixture->Server;
			Server.RefreshRequests = 0;
			Server.MeRequests = 0;
			Server.RefreshFailureStatus = Case.RefreshFailureStatus;
			Server.AccountFailureStatus = Case.AccountFailureStatus;
		});
		const TSharedRef<TArray<FString>> Tokens = MakeShared<TArray<FString>>();
		for (int32 Ask = 0; Ask < Asks; ++Ask)
		{
			const int32 Index = Ask % 2;
			FVelumoTestSteps::AddStep([Editors, Index]()
			{
				Editors->Tokens[Index] = Editors->Editor(Index).GetAccessToken();
			});
			FVelumoTestSteps::AddWaitUntil(this, TEXT("the page's token"), [Editors, Index]() { return Editors->Tokens[Index].IsReady(); }, 30.0);
			FVelumoTestSteps::AddStep([Editors, Index, Tokens]()
			{
				Tokens->Add(Editors->Tokens[Index].Get());
			});
		}
		FVelumoTestSteps::AddStep([this, Case, Editors, Tokens]()
		{
			for (int32 Ask = 0; Ask < Tokens->Num(); ++Ask)
			{
				TestFalse(FString::Printf(TEXT("%s: editor %d's page got a token at ask %d"), Case.Label, Ask % 2, Ask), (*Tokens)[Ask].IsEmpty());
			}
			const FVelumoFakeServer& Server = *Editors->Fixture->Server;
			TestEqual(FString::Printf(TEXT("%s: refresh grants, none as for one editor"), Case.Label), Server.RefreshRequests, 0);
			TestEqual(FString::Printf(TEXT("%s: account calls, none as for one editor"), Case.Label), Server.MeRequests, 0);
			Editors->Editor(0).Install(TEXT("tree-pack"), FString());
			Editors->Editor(1).Install(TEXT("tree-pack"), FString());
		});
		FVelumoTestSteps::AddWaitUntil(this, TEXT("both installs"), [Editors, OtherResults]()
		{
			return Editors->Fixture->InstallResults.Num() > 0 && OtherResults->Num() > 0;
		}, 60.0);
		FVelumoTestSteps::AddStep([this, Case, Editors, OtherResults]()
		{
			const TArray<FVelumoInstallResult>& FirstResults = Editors->Fixture->InstallResults;
			TestTrue(FString::Printf(TEXT("%s: editor 0 installed"), Case.Label), FirstResults.Num() > 0 && FirstResults[0].bOk);
			TestTrue(FString::Printf(TEXT("%s: editor 1 installed"), Case.Label), OtherResults->Num() > 0 && (*OtherResults)[0].bOk);
			for (int32 Index = 0; Index < 2; ++Index)
			{
				TestEqual(FString::Printf(TEXT("%s: editor %d shows the account"), Case.Label, Index), Editors->Editor(Index).AccountId,
					FString(TEXT("acct-1")));
				TestFalse(FString::Printf(TEXT("%s: editor %d's page heard a sign-out"), Case.Label, Index), Editors->Accounts[Index].Contains(false));
			}
			TestEqual(FString::Printf(TEXT("%s: nothing to complain of"), Case.Label), Editors->Fixture->Errors.Num(), 0);
			Editors->Close();
		});
	}
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoSignOutOfClosedEditorTest, "Velumo.UI.SignOutOfClosedEditor",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoSignOutOfClosedEditorTest::RunTest(const FString&)
{
	// The user signs out while another editor holds the turn at the sign-in, and closes this editor before the turn
	// comes. The sign-out is still carried out: by the other editor once its refresh is done, before it hands out
	// its token; or, when no editor takes a turn meanwhile (the holder was stuck and died), by this editor at its
	// next start. Afterwards nothing is stored, the token is revoked on the site, and the next start is signed out.
	struct FCase
	{
		const TCHAR* Label;
		/** The other editor's refresh holds the turn; otherwise a stuck editor's lock does. */
		bool bOtherEditorRefreshes;
	};
	const FCase Cases[] =
	{
		{ TEXT("the other editor's refresh holds the turn"), true },
		{ TEXT("a stuck editor holds the turn, and no editor takes one before the next start"), false },
	};
	for (const FCase& Case : Cases)
	{
		const TSharedRef<FVelumoTwoEditors> Editors = MakeShared<FVelumoTwoEditors>(0);
		QueueTwoEditorsSignedIn(this, Editors);
		const TSharedRef<FVelumoControllerConfig> Config = MakeShared<FVelumoControllerConfig>();
		const TSharedRef<TUniquePtr<FVelumoDownloadLock>> StuckEditor = MakeShared<TUniquePtr<FVelumoDownloadLock>>();
		FVelumoTestSteps::AddStep([this, Case, Editors, Config, StuckEditor]()
		{
			*Config = Editors->Fixture->Controller->GetConfig();
			if (Case.bOtherEditorRefreshes)
			{
				Editors->Fixture->Server->bHoldRefreshes = true;
				Editors->Tokens[1] = Editors->Editor(1).GetAccessToken();
				return;
			}
			*StuckEditor = FVelumoDownloadLock::TryAcquire(FPaths::Combine(FPaths::GetPath(Config->StateDir), TEXT("signin.lock")));
			TestTrue(FString::Printf(TEXT("%s: the stuck editor holds the lock"), Case.Label), StuckEditor->IsValid());
		});
		FVelumoTestSteps::AddWaitUntil(this, TEXT("the turn is held"), [Case, Editors]()
		{
			return !Case.bOtherEditorRefreshes || Editors->Fixture->Server->HeldRefreshes.Num() > 0;
		}, 20.0);
		FVelumoTestSteps::AddStep([Editors]()
		{
			Editors->Editor(0).Logout();
			// Closed before the turn comes.
			Editors->Fixture->Controller.Reset();
		});
		FVelumoTestSteps::AddStep([Case, Editors, StuckEditor]()
		{
			if (!Case.bOtherEditorRefreshes)
			{
				StuckEditor->Reset();
				return;
			}
			Editors->Fixture->Server->bHoldRefreshes = false;
			Editors->Fixture->Server->ReleaseHeldRefreshes();
		});
		FVelumoTestSteps::AddWaitUntil(this, TEXT("the other editor's answer"), [Case, Editors]()
		{
			return !Case.bOtherEditorRefreshes || (Editors->Tokens[1].IsReady() && Editors->Store->GetSecret().IsEmpty());
		}, 20.0);
		// The next start of the editor that was closed.
		FVelumoTestSteps::AddStep([Editors, Config]()
		{
			Editors->Fixture->Controller = FVelumoController::Create(*Config);
			Editors->Fixture->BindHooks();
			Editors->Fixture->Controller->Refresh();
			Editors->Tokens[0] = Editors->Fixture->Controller->GetAccessToken();
		});
		FVelumoTestSteps::AddWaitUntil(this, TEXT("the next start's token answer"), [Editors]() { return Editors->Tokens[0].IsReady(); }, 20.0);
		FVelumoTestSteps::AddStep([Editors]()
		{
			// The tab's refresh may still be on its way: a second question waits for what the first left going.
			Editors->Tokens[0] = Editors->Fixture->Controller->GetAccessToken();
		});
		FVelumoTestSteps::AddWaitUntil(this, TEXT("the next start settles"), [Editors]() { return Editors->Tokens[0].IsReady(); }, 20.0);
		FVelumoTestSteps::AddWaitUntil(this, TEXT("the site has the revoke"), [Editors]() { return Editors->Fixture->Server->TokensRevoked > 0; }, 20.0);
		FVelumoTestSteps::AddStep([this, Case, Editors, Config]()
		{
			const FVelumoFakeServer& Server = *Editors->Fixture->Server;
			TestTrue(FString::Printf(TEXT("%s: nothing is stored"), Case.Label), Editors->Store->GetSecret().IsEmpty());
			TestTrue(FString::Printf(TEXT("%s: the site saw the revoke"), Case.Label), Server.TokensRevoked > 0);
			TestEqual(FString::Printf(TEXT("%s: no refresh token is live on the site"), Case.Label), Server.RefreshTokens.Num(), 0);
			TestTrue(FString::Printf(TEXT("%s: the next start hands out no token"), Case.Label), Editors->Tokens[0].Get().IsEmpty());
			TestTrue(FString::Printf(TEXT("%s: the next start is signed out"), Case.Label), Editors->Fixture->Controller->AccountId.IsEmpty());
			if (Case.bOtherEditorRefreshes)
			{
				TestTrue(FString::Printf(TEXT("%s: the other editor hands out no token"), Case.Label), Editors->Tokens[1].Get().IsEmpty());
				TestTrue(FString::Printf(TEXT("%s: the other editor shows signed out"), Case.Label), Editors->Editor(1).AccountId.IsEmpty());
			}
			TestFalse(FString::Printf(TEXT("%s: the sign-out's record is gone"), Case.Label),
				IFileManager::Get().FileExists(*FPaths::Combine(FPaths::GetPath(Config->StateDir), TEXT("signout.pending"))));
			Editors->Close();
		});
	}
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoSignInInAnotherEditorTest, "Velumo.UI.SignInInAnotherEditor",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoSignInInAnotherEditorTest::RunTest(const FString&)
{
	// A signs out and B follows; the user signs in in B, and A follows that sign-in as its own; then A signs in with a
	// second account (a studio's), and B follows that one. Each editor's tab and page show the account whose tokens
	// it hands out, and what B started under the first account is not carried on under the second.
	enum class EDoor : uint8 { Token, TabRefresh, Install };
	struct FCase
	{
		const TCHAR* Label;
		/** How A comes to look after B's sign-in, and B after A's second one. */
		EDoor FirstLook;
		EDoor SecondLook;
		int32 ExpiresInSeconds;
	};
	const FCase Cases[] =
	{
		{ TEXT("pages ask for tokens, tokens that last"), EDoor::Token, EDoor::Token, 900 },
		{ TEXT("a tab refreshes, then a page installs, tokens that last"), EDoor::TabRefresh, EDoor::Install, 900 },
		{ TEXT("a page asks for a token, then a page installs, tokens that expire at once"), EDoor::Token, EDoor::Install, 0 },
		{ TEXT("a tab refreshes, then a page asks for a token, tokens that expire at once"), EDoor::TabRefresh, EDoor::Token, 0 },
	};
	const auto Look = [](FVelumoTwoEditors& Editors, int32 Index, EDoor Door)
	{
		switch (Door)
		{
		case EDoor::Token:
			Editors.Tokens[Index] = Editors.Editor(Index).GetAccessToken();
			break;
		case EDoor::TabRefresh:
			Editors.Editor(Index).Refresh();
			break;
		case EDoor::Install:
			Editors.Editor(Index).Install(TEXT("tree-pack"), FString());
			break;
		}
	};
	for (const FCase& Case : Cases)
	{
		const TSharedRef<FVelumoTwoEditors> Editors = MakeShared<FVelumoTwoEditors>(Case.ExpiresInSeconds);
		if (!TestTrue(TEXT("fixture archive served"), ServeFixtureArchive(*Editors->Fixture, TEXT("wrapped.zip"))))
		{
			return true;
		}
		QueueTwoEditorsSignedIn(this, Editors);
		const TSharedRef<TFuture<FString>> Logout = MakeShared<TFuture<FString>>();
		FVelumoTestSteps::AddStep([Editors, Logout]()
		{
			*Logout = Editors->Editor(0).Logout();
		});
		FVelumoTestSteps::AddWaitUntil(this, TEXT("A signs out"), [Logout]() { return Logout->IsValid() && Logout->IsReady(); }, 20.0);
		FVelumoTestSteps::AddStep([Editors]()
		{
			Editors->Tokens[1] = Editors->Editor(1).GetAccessToken();
		});
		FVelumoTestSteps::AddWaitUntil(this, TEXT("B follows the sign-out"), [Editors]()
		{
			return Editors->Tokens[1].IsReady() && Editors->Editor(1).AccountId.IsEmpty();
		}, 20.0);
		const TSharedRef<TFuture<bool>> Login = MakeShared<TFuture<bool>>();
		FVelumoTestSteps::AddStep([Editors, Login]()
		{
			*Login = Editors->Editor(1).Login();
		});
		FVelumoTestSteps::AddWaitUntil(this, TEXT("the user signs in in B"), [Login]() { return Login->IsValid() && Login->IsReady(); }, 20.0);
		FVelumoTestSteps::AddStep([this, Case, Editors, Login, Look]()
		{
			TestTrue(FString::Printf(TEXT("%s: signed in in B"), Case.Label), Login->Get());
			Editors->Accounts[0].Reset();
			Look(*Editors, 0, Case.FirstLook);
		});
		FVelumoTestSteps::AddWaitUntil(this, TEXT("A follows B's sign-in"), [Editors]()
		{
			return !Editors->Editor(0).AccountId.IsEmpty() && (!Editors->Tokens[0].IsValid() || Editors->Tokens[0].IsReady());
		}, 20.0);
		FVelumoTestSteps::AddStep([this, Case, Editors]()
		{
			TestEqual(FString::Printf(TEXT("%s: A's tab shows B's sign-in"), Case.Label), Editors->Editor(0).AccountId, FString(TEXT("acct-1")));
			TestTrue(FString::Printf(TEXT("%s: A's page hears it"), Case.Label), Editors->Accounts[0].Num() > 0 && Editors->Accounts[0].Last());
			TestEqual(FString::Printf(TEXT("%s: an install from A's page is taken"), Case.Label),
				Editors->Editor(0).Install(TEXT("rock-pack"), FString()), FString(TEXT("queued")));
			Editors->Fixture->Server->SignInAccount = TEXT("acct-2");
			Editors->Tokens[0] = TFuture<FString>();
		});
		const TSharedRef<TFuture<bool>> SecondLogin = MakeShared<TFuture<bool>>();
		FVelumoTestSteps::AddStep([Editors, SecondLogin]()
		{
			*SecondLogin = Editors->Editor(0).Login();
		});
		FVelumoTestSteps::AddWaitUntil(this, TEXT("A signs in with the studio account"), [SecondLogin]()
		{
			return SecondLogin->IsValid() && SecondLogin->IsReady();
		}, 20.0);
		FVelumoTestSteps::AddStep([this, Case, Editors, SecondLogin, Look]()
		{
			TestTrue(FString::Printf(TEXT("%s: A signed in again"), Case.Label), SecondLogin->Get());
			TestEqual(FString::Printf(TEXT("%s: A shows the studio account"), Case.Label), Editors->Editor(0).AccountId, FString(TEXT("acct-2")));
			Editors->Tokens[1] = TFuture<FString>();
			Look(*Editors, 1, Case.SecondLook);
		});
		FVelumoTestSteps::AddWaitUntil(this, TEXT("B follows A's sign-in"), [Case, Editors]()
		{
			const TArray<FVelumoDownloadItem> Items = Editors->Editor(1).GetDownloadManager()->GetItems();
			const bool bDownloadSettled = Case.SecondLook != EDoor::Install || (Items.Num() > 0
				&& Items[0].State != EVelumoDownloadState::Queued && Items[0].State != EVelumoDownloadState::Downloading);
			return Editors->Editor(1).AccountId == TEXT("acct-2") && bDownloadSettled
				&& (!Editors->Tokens[1].IsValid() || Editors->Tokens[1].IsReady());
		}, 20.0);
		// Both pages ask once more: each hands out tokens of the account its tab shows.
		FVelumoTestSteps::AddStep([Editors]()
		{
			Editors->Tokens[0] = Editors->Editor(0).GetAccessToken();
			Editors->Tokens[1] = Editors->Editor(1).GetAccessToken();
		});
		FVelumoTestSteps::AddWaitUntil(this, TEXT("both pages' tokens"), [Editors]()
		{
			return Editors->Tokens[0].IsReady() && Editors->Tokens[1].IsReady();
		}, 20.0);
		FVelumoTestSteps::AddStep([this, Case, Editors]()
		{
			const FVelumoFakeServer& Server = *Editors->Fixture->Server;
			for (int32 Index = 0; Index < 2; ++Index)
			{
				const FString Token = Editors->Tokens[Index].Get();
				TestFalse(FString::Printf(TEXT("%s: editor %d hands out a token"), Case.Label, Index), Token.IsEmpty());
				TestEqual(FString::Printf(TEXT("%s: editor %d's token is of the account its tab shows"), Case.Label, Index),
					Server.SignInAccounts.FindRef(Server.TokenSignIns.FindRef(Token)), Editors->Editor(Index).AccountId);
				TestTrue(FString::Printf(TEXT("%s: editor %d's page's last word is signed in"), Case.Label, Index),
					Editors->Accounts[Index].Num() > 0 && Editors->Accounts[Index].Last());
			}
			// What B's page queued under the first account goes on under no other account's ticket.
			for (const FVelumoDownloadItem& Item : Editors->Editor(1).GetDownloadManager()->GetItems())
			{
				for (const TPair<FString, TPair<FString, FString>>& Ticket : Server.TicketAccounts)
				{
					const bool bUsed = Server.Tickets.FindRef(Ticket.Key) != Server.UsesPerTicket;
					TestFalse(FString::Printf(TEXT("%s: B's download of %s went on under a ticket of %s"), Case.Label, *Item.AccountId,
						*Ticket.Value.Value), Ticket.Value.Key == Item.Slug && bUsed && !Ticket.Value.Value.Equals(Item.AccountId));
				}
				TestNotEqual(FString::Printf(TEXT("%s: B's download of the first account did not complete"), Case.Label),
					static_cast<int32>(Item.State), static_cast<int32>(EVelumoDownloadState::Completed));
			}
			TestEqual(FString::Printf(TEXT("%s: nothing to complain of"), Case.Label), Editors->Fixture->Errors.Num(), 0);
			Editors->Close();
		});
	}
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoUnreadableKeyringInstallTest, "Velumo.UI.UnreadableKeyringInstalls",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoUnreadableKeyringInstallTest::RunTest(const FString&)
{
	// A keyring that cannot be read for a while (locked, its service busy) says nothing of the sign-in. An install
	// pressed then uses the access token the editor has, or ends with the keyring's own trouble; it never asks the
	// user to log in while the tab says signed in, and an install once the keyring answers works.
	struct FCase
	{
		const TCHAR* Label;
		int32 ExpiresInSeconds;
	};
	const FCase Cases[] =
	{
		{ TEXT("tokens that last"), 900 },
		{ TEXT("tokens that expire at once"), 0 },
	};
	struct FHeard
	{
		TArray<bool> Accounts;
		TArray<FString> FailedInstalls;
	};
	for (const FCase& Case : Cases)
	{
		const TSharedRef<FVelumoUnreliableSecretStore> Store = MakeShared<FVelumoUnreliableSecretStore>();
		const TSharedRef<FVelumoUiTestFixture> Fixture = MakeShared<FVelumoUiTestFixture>(Store);
		Fixture->Server->ExpiresInSeconds = Case.ExpiresInSeconds;
		if (!TestTrue(TEXT("fixture archive served"), ServeFixtureArchive(*Fixture, TEXT("wrapped.zip"))))
		{
			return true;
		}
		const TSharedRef<FHeard> Heard = MakeShared<FHeard>();
		const TSharedRef<TFuture<bool>> Login = QueueLogin(this, Fixture);
		FVelumoTestSteps::AddStep([this, Case, Fixture, Store, Heard, Login]()
		{
			TestTrue(FString::Printf(TEXT("%s: signed in"), Case.Label), Login->Get());
			Fixture->Controller->OnPageEvent = [Heard = &Heard.Get()](const FString& Name, const FString& Data)
			{
				if (Name == TEXT("account"))
				{
					Heard->Accounts.Add(Data.Contains(TEXT("\"loggedIn\":true")));
				}
				else if (Name == TEXT("installFailed"))
				{
					Heard->FailedInstalls.Add(Data);
				}
			};
			Store->SetRefuseReads(true);
			TestEqual(FString::Printf(TEXT("%s: queued while the keyring refuses reads"), Case.Label),
				Fixture->Controller->Install(TEXT("tree-pack"), FString()), FString(TEXT("queued")));
		});
		FVelumoTestSteps::AddWaitUntil(this, TEXT("the install pressed while the keyring refuses reads ends"), [Fixture, Heard]()
		{
			return Fixture->InstallResults.Num() > 0 || Heard->FailedInstalls.Num() > 0;
		}, 30.0);
		FVelumoTestSteps::AddStep([this, Case, Fixture, Store, Heard]()
		{
			for (const FString& Failed : Heard->FailedInstalls)
			{
				TestFalse(FString::Printf(TEXT("%s: an install failed as signed out while signed in: %s"), Case.Label, *Failed),
					Failed.Contains(TEXT("not_logged_in")));
			}
			if (Case.ExpiresInSeconds > 0)
			{
				TestTrue(FString::Printf(TEXT("%s: the cached token served the install"), Case.Label),
					Fixture->InstallResults.Num() == 1 && Fixture->InstallResults[0].bOk);
			}
			TestEqual(FString::Printf(TEXT("%s: still signed in"), Case.Label), Fixture->Controller->AccountId, FString(TEXT("acct-1")));
			Store->SetRefuseReads(false);
			if (Fixture->InstallResults.Num() == 0)
			{
				TestEqual(FString::Printf(TEXT("%s: queued again once the keyring answers"), Case.Label),
					Fixture->Controller->Install(TEXT("tree-pack"), FString()), FString(TEXT("queued")));
			}
		});
		FVelumoTestSteps::AddWaitUntil(this, TEXT("installed once the keyring answers"), [Fixture, Heard]()
		{
			return Fixture->InstallResults.Num() > 0 || Heard->FailedInstalls.Num() > 1;
		}, 30.0);
		FVelumoTestSteps::AddStep([this, Case, Fixture, Store, Heard]()
		{
			TestTrue(FString::Printf(TEXT("%s: installed"), Case.Label), Fixture->InstallResults.Num() == 1 && Fixture->InstallResults[0].bOk);
			for (const FString& Failed : Heard->FailedInstalls)
			{
				TestFalse(FString::Printf(TEXT("%s: an install failed as signed out: %s"), Case.Label, *Failed),
					Failed.Contains(TEXT("not_logged_in")));
			}
			TestFalse(FString::Printf(TEXT("%s: the page heard of no sign-out"), Case.Label), Heard->Accounts.Contains(false));
			TestEqual(FString::Printf(TEXT("%s: signed in at the end"), Case.Label), Fixture->Controller->AccountId, FString(TEXT("acct-1")));
			TestFalse(FString::Printf(TEXT("%s: the sign-in is still stored"), Case.Label), Store->GetSecret().IsEmpty());
		});
	}
	return true;
}

namespace
{
	/** What one sign-out schedule saw happen, in the game thread's order. */
	struct FSignOutLogEntry
	{
		enum class EKind : uint8
		{
			LogoutCalled, LogoutAnswered, LoginCalled, LoginAnswered, TokenAnswered, Error, Account, ShutDown,
			/** Something the session may rightly end on: the site refusing it, or a keyring refusing its writes. */
			SessionMayEnd,
			/** An event of the schedule (its number in ESignOutEvent, with its argument), for the description. */
			Applied,
		};

		EKind Kind = EKind::LogoutCalled;
		/** The answer, the token, the error's text, or "true"/"false" for a sign-in or for whether the page heard signed in. */
		FString Text;
		/** For a sign-out, which one of them (in call order); for a token, the sign-in the site issued it for. */
		int32 Number = 0;
		/** The refresh token the keyring held at that moment, and the sign-in the site issued it for (0: none). */
		FString Stored;
		int32 StoredSignIn = 0;
		/** Whether the account showed signed in, and whether the keyring refused reads then. */
		bool bAccountSet = false;
		bool bReadsRefused = false;
		/** The entry is the other editor's (bAccountSet then tells its account). */
		bool bOther = false;
	};

	/** What the other editor, on another project over the same keyring and site, does now and then. */
	enum class EOtherEditorEvent : uint8
	{
		Logout, Login, Token, TabRefresh,
	};

	enum class ESignOutEvent : uint8
	{
		Logout, Login, Token, Refresh, SiteForgetsTokens, SiteDropsSignIns, SiteRefusesAccess, RefuseDeletes,
		RefuseReads, RefuseWrites, HoldCall, ReleaseCalls, RevokeStatus, HoldRevokes, HoldRefreshes, HoldCodeExchanges,
		HoldAccountAnswers, HoldRetryRefusals, AccountCallRefused, ShutDown,
	};

	/**
	 * A controller signed in over a keyring stand-in and the fake site, driven through one generated schedule of
	 * sign-ins, sign-outs, token requests, refreshes, keyring refusals and hangs, site answers held back (code
	 * exchanges, refreshes, account calls, revokes) and sites that forget or refuse sign-ins. The controller's
	 * hooks hold the schedule plainly (it owns the controller); continuations hold it weakly.
	 */
	struct FSignOutSchedule : public TSharedFromThis<FSignOutSchedule>
	{
		FSignOutSchedule()
			: Store(MakeShared<FVelumoUnreliableSecretStore>())
			, Fixture(MakeShared<FVelumoUiTestFixture>(Store))
		{
			Fixture->Controller->OnPageEvent = [this](const FString& Name, const FString& Data)
			{
				if (Name == TEXT("account"))
				{
					Note(FSignOutLogEntry::EKind::Account, Data.Contains(TEXT("\"loggedIn\":true")) ? TEXT("true") : TEXT("false"));
				}
			};
			Fixture->Controller->ShowError = [this](const FText& Message)
			{
				Note(FSignOutLogEntry::EKind::Error, Message.ToString());
			};
		}

		FSignOutLogEntry& Note(FSignOutLogEntry::EKind Kind, const FString& Text, int32 Number = 0, bool bOther = false)
		{
			FSignOutLogEntry& Entry = Log.AddDefaulted_GetRef();
			Entry.Kind = Kind;
			Entry.Text = Text;
			Entry.Number = Number;
			Entry.Stored = Store->GetSecret();
			Entry.StoredSignIn = Fixture->Server->SignInOf(FVelumoStoredSignIn::FromSecret(Entry.Stored).RefreshToken);
			const TSharedPtr<FVelumoController, ESPMode::ThreadSafe>& Editor = bOther ? Other : Fixture->Controller;
			Entry.bAccountSet = Editor && !Editor->AccountId.IsEmpty();
			Entry.bReadsRefused = bReadsRefused;
			Entry.bOther = bOther;
			return Entry;
		}

		/** Notes the answer when it comes, and keeps it until the schedule settles. */
		void Track(TFuture<FString>&& Answer, FSignOutLogEntry::EKind Kind, int32 Number, bool bOther = false)
		{
			const TWeakPtr<FSignOutSchedule> WeakThis = AsShared();
			Answers.Add(Answer.Next([WeakThis, Kind, Number, bOther](const FString& Text)
			{
				if (const TSharedPtr<FSignOutSchedule> This = WeakThis.Pin())
				{
					const int32 TokenSignIn = Kind == FSignOutLogEntry::EKind::TokenAnswered ? This->Fixture->Server->SignInOf(Text) : Number;
					This->Note(Kind, Text, TokenSignIn, bOther);
				}
				return Text;
			}));
		}

		/**
		 * Opens the other editor once the first has signed in: it finds the sign-in stored, as an editor opened later
		 * does. Its hooks hold the schedule plainly, as the first editor's do.
		 */
		void OpenOtherEditor()
		{
			Other = Fixture->OpenAnotherEditor(TEXT("other"));
			Other->OnPageEvent = [this](const FString& Name, const FString& Data)
			{
				if (Name == TEXT("account"))
				{
					Note(FSignOutLogEntry::EKind::Account, Data.Contains(TEXT("\"loggedIn\":true")) ? TEXT("true") : TEXT("false"), 0, true);
				}
			};
			Other->ShowError = [this](const FText& Message)
			{
				Note(FSignOutLogEntry::EKind::Error, Message.ToString(), 0, true);
			};
			Other->Refresh();
		}

		void ApplyOther(EOtherEditorEvent Event)
		{
			bOtherActed = true;
			Note(FSignOutLogEntry::EKind::Applied, FString::Printf(TEXT("other %d"), static_cast<int32>(Event)), 0, true);
			switch (Event)
			{
			case EOtherEditorEvent::Logout:
				Note(FSignOutLogEntry::EKind::LogoutCalled, FString(), 0, true);
				Track(Other->Logout(), FSignOutLogEntry::EKind::LogoutAnswered, 0, true);
				break;
			case EOtherEditorEvent::Login:
				Note(FSignOutLogEntry::EKind::LoginCalled, FString(), 0, true);
				Track(Other->Login().Next([](bool bSignedIn) { return FString(bSignedIn ? TEXT("true") : TEXT("false")); }),
					FSignOutLogEntry::EKind::LoginAnswered, 0, true);
				break;
			case EOtherEditorEvent::Token:
				Track(Other->GetAccessToken(), FSignOutLogEntry::EKind::TokenAnswered, 0, true);
				break;
			case EOtherEditorEvent::TabRefresh:
				Other->Refresh();
				break;
			}
		}

		/** The first editor (0) or the other (1); null once shut down. */
		const TSharedPtr<FVelumoController, ESPMode::ThreadSafe>& Editor(int32 Which) const
		{
			return Which == 0 ? Fixture->Controller : Other;
		}

		/**
		 * At rest, with the keyring answering, an editor's tab looks at the store once more, as a tab that is shown
		 * again does. One editor at a time: what one look does to the store, the next look sees.
		 */
		void RefreshTab(int32 Which)
		{
			Store->SetRefuseReads(false);
			Store->SetRefuseWrites(false);
			Store->SetDeletesToRefuse(0);
			if (Editor(Which))
			{
				Editor(Which)->Refresh();
			}
		}

		/** Whether the editor's account agrees with the store; true once it is shut down. */
		bool AgreesWithStore(int32 Which) const
		{
			return !Editor(Which) || Editor(Which)->AccountId.IsEmpty() == Store->GetSecret().IsEmpty();
		}

		void Apply(ESignOutEvent Event, int32 Argument)
		{
			FVelumoFakeServer& Server = *Fixture->Server;
			const TSharedPtr<FVelumoController, ESPMode::ThreadSafe> Controller = Fixture->Controller;
			Note(FSignOutLogEntry::EKind::Applied, FString::FromInt(static_cast<int32>(Event)), Argument);
			switch (Event)
			{
			case ESignOutEvent::Logout:
				if (Controller)
				{
					Note(FSignOutLogEntry::EKind::LogoutCalled, FString(), ++SignOutsCalled);
					Track(Controller->Logout(), FSignOutLogEntry::EKind::LogoutAnswered, SignOutsCalled);
				}
				break;
			case ESignOutEvent::Login:
				if (Controller)
				{
					Note(FSignOutLogEntry::EKind::LoginCalled, FString());
					Track(Controller->Login().Next([](bool bSignedIn) { return FString(bSignedIn ? TEXT("true") : TEXT("false")); }),
						FSignOutLogEntry::EKind::LoginAnswered, 0);
				}
				break;
			case ESignOutEvent::Token:
				if (Controller)
				{
					Track(Controller->GetAccessToken(), FSignOutLogEntry::EKind::TokenAnswered, 0);
				}
				break;
			case ESignOutEvent::Refresh:
				if (Controller)
				{
					Controller->Refresh();
				}
				break;
			case ESignOutEvent::SiteForgetsTokens:
				Note(FSignOutLogEntry::EKind::SessionMayEnd, FString());
				Server.AccessTokens.Empty();
				Server.RefreshTokens.Empty();
				break;
			case ESignOutEvent::SiteDropsSignIns:
				// Every sign-in so far: even their refreshed access tokens are refused, while later sign-ins are served.
				Note(FSignOutLogEntry::EKind::SessionMayEnd, FString());
				Server.RefuseSignInsUpTo = Server.NextId;
				break;
			case ESignOutEvent::SiteRefusesAccess:
				if (Argument != 0)
				{
					Note(FSignOutLogEntry::EKind::SessionMayEnd, FString());
				}
				Server.bRefuseAccessTokens = Argument != 0;
				break;
			case ESignOutEvent::RefuseDeletes:
				Store->SetDeletesToRefuse(Argument);
				break;
			case ESignOutEvent::RefuseReads:
				bReadsRefused = Argument != 0;
				Store->SetRefuseReads(bReadsRefused);
				break;
			case ESignOutEvent::RefuseWrites:
				// A refresh whose rotated token cannot be stored leaves one that the site no longer takes.
				if (Argument != 0)
				{
					Note(FSignOutLogEntry::EKind::SessionMayEnd, FString());
				}
				Store->SetRefuseWrites(Argument != 0);
				break;
			case ESignOutEvent::HoldCall:
				Store->HoldCalls(1);
				break;
			case ESignOutEvent::ReleaseCalls:
				Store->ReleaseCalls();
				break;
			case ESignOutEvent::RevokeStatus:
				Server.RevokeStatus = Argument != 0 ? 503 : 200;
				break;
			case ESignOutEvent::HoldRevokes:
				Server.bHoldRevokes = Argument != 0;
				if (!Server.bHoldRevokes)
				{
					Server.ReleaseHeldRevokes();
				}
				break;
			case ESignOutEvent::HoldRefreshes:
				Server.bHoldRefreshes = Argument != 0;
				if (!Server.bHoldRefreshes)
				{
					Server.ReleaseHeldRefreshes();
				}
				break;
			case ESignOutEvent::HoldCodeExchanges:
				Server.bHoldCodeExchanges = Argument != 0;
				if (!Server.bHoldCodeExchanges)
				{
					Server.ReleaseHeldCodeExchanges();
				}
				break;
			case ESignOutEvent::HoldAccountAnswers:
				Server.bHoldAccountAnswers = Argument != 0;
				if (!Server.bHoldAccountAnswers)
				{
					Server.ReleaseHeldAccountAnswers();
				}
				break;
			case ESignOutEvent::HoldRetryRefusals:
				Server.bHoldRepeatedRefusals = Argument != 0;
				if (!Server.bHoldRepeatedRefusals)
				{
					Server.ReleaseHeldRepeatedRefusals();
				}
				break;
			case ESignOutEvent::AccountCallRefused:
				// The site stops taking the sign-ins so far, and holds back the refusal of the retry that follows
				// with a refreshed token: a sign-out and a new sign-in may come before it lands.
				Note(FSignOutLogEntry::EKind::SessionMayEnd, FString());
				Server.RefuseSignInsUpTo = Server.NextId;
				Server.bHoldRepeatedRefusals = true;
				// Only a stored token makes the account call; a keyring that refuses reads hides it.
				bAwaitingRetry = Controller && !bReadsRefused && !Store->GetSecret().IsEmpty();
				if (Controller)
				{
					Controller->Refresh();
				}
				break;
			case ESignOutEvent::ShutDown:
				if (Controller)
				{
					Note(FSignOutLogEntry::EKind::ShutDown, FString());
					Fixture->Controller.Reset();
				}
				break;
			}
		}

		/**
		 * Nothing waits any more: the keyring and the site answer what they hold, and whatever comes later. Retried
		 * refusals the site holds stay held until LetRefusalsGo: a late one lands best once every sign-in has answered.
		 */
		void LetEverythingGo()
		{
			FVelumoFakeServer& Server = *Fixture->Server;
			Store->ReleaseCalls();
			Server.bHoldRevokes = false;
			Server.bHoldRefreshes = false;
			Server.bHoldCodeExchanges = false;
			Server.bHoldAccountAnswers = false;
			Server.bHoldRepeatedRefusals = false;
			Server.ReleaseHeldRevokes();
			Server.ReleaseHeldRefreshes();
			Server.ReleaseHeldCodeExchanges();
			Server.ReleaseHeldAccountAnswers();
		}

		void LetRefusalsGo()
		{
			bRefusalsLet = HoldsRefusals();
			Fixture->Server->ReleaseHeldRepeatedRefusals();
		}

		bool HoldsRefusals() const
		{
			return Fixture->Server->HeldRepeatedRefusals.Num() > 0;
		}

		bool IsSettled() const
		{
			for (const TFuture<FString>& Answer : Answers)
			{
				if (!Answer.IsReady())
				{
					return false;
				}
			}
			return true;
		}

		/** The log, one line an entry, for a seed that broke the rules. */
		TArray<FString> Describe() const
		{
			const TCHAR* const Kinds[] =
			{
				TEXT("sign-out called"), TEXT("sign-out answered"), TEXT("sign-in called"), TEXT("sign-in answered"),
				TEXT("token"), TEXT("error"), TEXT("page heard loggedIn"), TEXT("shut down"), TEXT("session may end"), TEXT("event"),
			};
			TArray<FString> Lines;
			for (int32 Index = 0; Index < Log.Num(); ++Index)
			{
				const FSignOutLogEntry& Entry = Log[Index];
				// A token is told by its sign-in only: tokens never reach the log.
				const bool bToken = Entry.Kind == FSignOutLogEntry::EKind::TokenAnswered;
				const FString Text = bToken ? FString(Entry.Text.IsEmpty() ? TEXT("none") : TEXT("some")) : Entry.Text;
				Lines.Add(FString::Printf(TEXT("event %d: %s%s \"%s\" #%d; stored sign-in %d, account %s"), Index,
					Entry.bOther ? TEXT("other editor: ") : TEXT(""), Kinds[static_cast<int32>(Entry.Kind)], *Text, Entry.Number,
					Entry.StoredSignIn, Entry.bAccountSet ? TEXT("set") : TEXT("empty")));
			}
			return Lines;
		}

		/** Every way the schedule broke the rules, one line each. */
		TArray<FString> FindViolations() const
		{
			FSignOutRules Rules(*this);
			for (int32 Index = 0; Index < Log.Num(); ++Index)
			{
				Rules.Check(Index);
			}
			Rules.CheckEnd();
			return MoveTemp(Rules.Violations);
		}

		/** Walks the log once, in order, keeping what the rules need to know of what came before. */
		struct FSignOutRules
		{
			explicit FSignOutRules(const FSignOutSchedule& InSchedule)
				: Schedule(InSchedule)
				, Log(InSchedule.Log)
				, SignOutFailedText(FVelumoText::MessageForCode(TEXT("sign_out_failed")).ToString())
			{
			}

			void Add(int32 Index, const TCHAR* What)
			{
				Violations.Add(FString::Printf(TEXT("event %d: %s"), Index, What));
			}

			void Check(int32 Index)
			{
				const FSignOutLogEntry& Entry = Log[Index];
				bReadsRefusedLately = bReadsRefusedLately || Entry.bReadsRefused;
				if (Entry.bOther)
				{
					// The other editor keeps the store's sign-in as its own: it may end or replace the first editor's at
					// any step. No lock spans two editors, so the first editor learns of it only at its next look.
					CheckOther(Index, Entry);
					return;
				}
				if (Entry.Stored.IsEmpty())
				{
					FailedSignInBesideToken = INDEX_NONE;
				}
				if (SignInHeld != 0 && Entry.StoredSignIn != SignInHeld)
				{
					Add(Index, TEXT("the last sign-in's token is gone, though nothing ended it"));
					SignInHeld = 0;
				}
				switch (Entry.Kind)
				{
				case FSignOutLogEntry::EKind::LogoutCalled:
					ReportFailedSignIn();
					SignOutsUnderWay.Add(Entry.Number, Entry.StoredSignIn);
					SignOutsCalledAt.Add(Entry.Number, Index);
					ForgetHeldSignIn();
					LastOwnCall = Index;
					break;
				case FSignOutLogEntry::EKind::LogoutAnswered:
					CheckSignOutAnswer(Index, Entry);
					break;
				case FSignOutLogEntry::EKind::LoginCalled:
					ReportFailedSignIn();
					++SignInsUnderWay;
					ForgetHeldSignIn();
					LastOwnCall = Index;
					break;
				case FSignOutLogEntry::EKind::LoginAnswered:
					--SignInsUnderWay;
					CheckSignInAnswer(Index, Entry);
					break;
				case FSignOutLogEntry::EKind::TokenAnswered:
					CheckToken(Index, Entry);
					break;
				case FSignOutLogEntry::EKind::Account:
					// A keyring that refuses reads hides its token: the plugin cannot tell that it is there, and what it
					// read then may reach the page after reads work again. A sign-out that could not delete the token
					// tells the page the account as it stands, and the user why.
					if (Entry.Text == TEXT("false") && !Entry.Stored.IsEmpty() && !bReadsRefusedLately && !IsFailedSignOutShown(Index + 1)
						&& !OtherActedSinceOwnCall())
					{
						Add(Index, TEXT("the page heard \"signed out\" while a token stays stored"));
					}
					bReadsRefusedLately = Entry.bReadsRefused;
					break;
				case FSignOutLogEntry::EKind::ShutDown:
					bShutDown = true;
					break;
				case FSignOutLogEntry::EKind::SessionMayEnd:
					ForgetHeldSignIn();
					break;
				case FSignOutLogEntry::EKind::Error:
					// The session's own sign-out (a sign-in the site refused twice) could not delete the token either.
					bLastSignOutFailed = bLastSignOutFailed || IsFailedSignOutShown(Index);
					break;
				case FSignOutLogEntry::EKind::Applied:
					break;
				}
			}

			/**
			 * A failed sign-in beside a stored token breaks the rules unless the token goes by itself: the session's
			 * own sign-out (of a sign-in the site refused, or one that a failed delete retries) may still be under
			 * way as the sign-in answers, and the log does not show it. It has until the user's next sign-in or
			 * sign-out, or the end.
			 */
			void ReportFailedSignIn()
			{
				if (FailedSignInBesideToken != INDEX_NONE)
				{
					Add(FailedSignInBesideToken, TEXT("a sign-in answered failed while a token stays stored and the account shows signed out"));
					FailedSignInBesideToken = INDEX_NONE;
				}
			}

			/** Something happened that may end the last sign-in. */
			void ForgetHeldSignIn()
			{
				SignInHeld = 0;
			}

			void CheckOther(int32 Index, const FSignOutLogEntry& Entry)
			{
				if (Entry.Kind == FSignOutLogEntry::EKind::Account)
				{
					return;
				}
				OtherActAt = Index;
				const bool bCall = Entry.Kind == FSignOutLogEntry::EKind::LoginCalled || Entry.Kind == FSignOutLogEntry::EKind::LogoutCalled;
				const bool bAnswer = Entry.Kind == FSignOutLogEntry::EKind::LoginAnswered || Entry.Kind == FSignOutLogEntry::EKind::LogoutAnswered;
				OtherCallsUnderWay += bCall ? 1 : (bAnswer ? -1 : 0);
				ForgetHeldSignIn();
				// What the first editor had been told of its own sign-outs and sign-ins may no longer be the store's.
				FailedSignInBesideToken = INDEX_NONE;
			}

			/**
			 * The other editor signs in or out now, or signed in or out or looked at the store since the first editor's
			 * last own sign-in or sign-out: what the first editor shows or hands out may be of the store as it was.
			 */
			bool OtherActedSinceOwnCall() const
			{
				return OtherCallsUnderWay > 0 || (OtherActAt != INDEX_NONE && OtherActAt > LastOwnCall);
			}

			/** Whether the entry at Index tells the user that a sign-out could not delete the token. */
			bool IsFailedSignOutShown(int32 Index) const
			{
				return Log.IsValidIndex(Index) && Log[Index].Kind == FSignOutLogEntry::EKind::Error
					&& Log[Index].Text.Equals(SignOutFailedText, ESearchCase::CaseSensitive);
			}

			void CheckSignOutAnswer(int32 Index, const FSignOutLogEntry& Entry)
			{
				const int32 EndedSignIn = SignOutsUnderWay.FindRef(Entry.Number);
				SignOutsUnderWay.Remove(Entry.Number);
				// A refresh of the other editor that read the token before this sign-out deleted it may store its
				// rotated token after: no keyring compares and writes in one step, and no lock spans two editors.
				const int32 CalledAt = SignOutsCalledAt.FindRef(Entry.Number);
				const bool bOtherMeanwhile = OtherCallsUnderWay > 0 || (OtherActAt != INDEX_NONE && OtherActAt > CalledAt);
				bLastSignOutFailed = !Entry.Text.IsEmpty();
				if (bLastSignOutFailed)
				{
					if (!bShutDown && !IsFailedSignOutShown(Index - 1))
					{
						Add(Index, TEXT("a failed sign-out was not shown to the user"));
					}
					return;
				}
				if (bOtherMeanwhile)
				{
					return;
				}
				EndedUpTo = FMath::Max(EndedUpTo, EndedSignIn);
				// What may be stored now is a token of a sign-in begun since, never the one signed out or an older one.
				if (Entry.StoredSignIn != 0 && Entry.StoredSignIn <= EndedSignIn)
				{
					Add(Index, TEXT("a sign-out answered done while its sign-in's token stays stored"));
				}
			}

			void CheckSignInAnswer(int32 Index, const FSignOutLogEntry& Entry)
			{
				if (Entry.Text == TEXT("true"))
				{
					bLastSignOutFailed = false;
					// Another sign-in under way may still replace its token, rightly.
					SignInHeld = SignInsUnderWay == 0 && !OtherActedSinceOwnCall() ? Entry.StoredSignIn : 0;
					if ((Entry.StoredSignIn == 0 && !OtherActedSinceOwnCall()) || !Entry.bAccountSet)
					{
						Add(Index, TEXT("a sign-in answered done without a stored token and a known account"));
					}
					return;
				}
				// As at the end: the user may have been told that the last sign-out left the token stored.
				const bool bAlone = SignInsUnderWay == 0 && SignOutsUnderWay.Num() == 0;
				if (bAlone && !bShutDown && !bLastSignOutFailed && !Entry.bReadsRefused && !Entry.Stored.IsEmpty() && !Entry.bAccountSet
					&& !OtherActedSinceOwnCall())
				{
					FailedSignInBesideToken = Index;
				}
			}

			void CheckToken(int32 Index, const FSignOutLogEntry& Entry)
			{
				if (Entry.Text.IsEmpty())
				{
					return;
				}
				if (Entry.Number != Entry.StoredSignIn && !OtherActedSinceOwnCall())
				{
					Add(Index, TEXT("a token handed out of a sign-in whose refresh token is not the one stored"));
				}
				for (const TPair<int32, int32>& SignOut : SignOutsUnderWay)
				{
					if (Entry.Number <= SignOut.Value)
					{
						Add(Index, TEXT("a token handed out of a sign-in that a sign-out under way ends"));
					}
				}
			}

			void CheckEnd()
			{
				const FSignOutLogEntry* LastAccount = nullptr;
				for (const FSignOutLogEntry& Entry : Log)
				{
					LastAccount = Entry.Kind == FSignOutLogEntry::EKind::Account ? &Entry : LastAccount;
				}
				FVelumoUnreliableSecretStore& Store = *Schedule.Store;
				const FString Stored = Store.GetSecret();
				const int32 StoredSignIn = Schedule.Fixture->Server->SignInOf(FVelumoStoredSignIn::FromSecret(Stored).RefreshToken);
				if (StoredSignIn != 0 && StoredSignIn <= EndedUpTo)
				{
					Violations.Add(TEXT("at the end: a token is stored of a sign-in that a sign-out answered done has ended"));
				}
				if (SignInHeld != 0 && StoredSignIn != SignInHeld)
				{
					Violations.Add(TEXT("at the end: the last sign-in's token is gone, though nothing ended it"));
				}
				if (!Stored.IsEmpty())
				{
					ReportFailedSignIn();
				}
				// Once the other editor has acted, the first learns of it at its next look: the rule at rest says the rest.
				const TSharedPtr<FVelumoController, ESPMode::ThreadSafe> Controller = Schedule.Fixture->Controller;
				if (Controller && !Schedule.bReadsRefused && !Schedule.bOtherActed)
				{
					const bool bAccountSet = !Controller->AccountId.IsEmpty();
					// The user was told that the last sign-out left the token stored.
					if (Stored.IsEmpty() == bAccountSet && !(bLastSignOutFailed && !bAccountSet))
					{
						Violations.Add(bAccountSet ? TEXT("at the end: the account shows signed in while nothing is stored")
							: TEXT("at the end: the account shows signed out while a token stays stored"));
					}
					if (LastAccount != nullptr && (LastAccount->Text == TEXT("true")) != bAccountSet)
					{
						Violations.Add(TEXT("at the end: the page and the account disagree"));
					}
				}
				if (Store.GetOverdueCalls() > 0)
				{
					Violations.Add(TEXT("a keyring call was left waiting out its bound"));
				}
			}

			const FSignOutSchedule& Schedule;
			const TArray<FSignOutLogEntry>& Log;
			const FString SignOutFailedText;
			/** Sign-outs called and not yet answered: their number, and the sign-in whose token was stored at the call. */
			TMap<int32, int32> SignOutsUnderWay;
			int32 SignInsUnderWay = 0;
			/** The newest sign-in that a sign-out answered done has ended; none of these may be stored again. */
			int32 EndedUpTo = 0;
			/**
			 * The sign-in the last successful sign-in stored, when no other sign-in was under way as it answered,
			 * while nothing has happened since that may end it: every entry from then on finds its token stored.
			 */
			int32 SignInHeld = 0;
			bool bShutDown = false;
			/** The entry of a sign-in that answered failed beside a stored token that has not gone since; INDEX_NONE if none. */
			int32 FailedSignInBesideToken = INDEX_NONE;
			/** The keyring refused reads at some entry since the page last heard of the account. */
			bool bReadsRefusedLately = false;
			/** The last sign-out to answer, or the session's own since, could not delete the token, and said so. */
			bool bLastSignOutFailed = false;
			/** The first editor's last own sign-in or sign-out call, and the other editor's last act; INDEX_NONE if none. */
			int32 LastOwnCall = INDEX_NONE;
			int32 OtherActAt = INDEX_NONE;
			/** The other editor's sign-ins and sign-outs called and not yet answered. */
			int32 OtherCallsUnderWay = 0;
			/** The entry at which each of the first editor's sign-outs was called. */
			TMap<int32, int32> SignOutsCalledAt;
			TArray<FString> Violations;
		};

		/**
		 * Every editor's page and tab agree with the store once each tab has looked at it again, the keyring
		 * answering: one line for each that does not.
		 */
		TArray<FString> FindDisagreementsAtRest() const
		{
			TArray<FString> Disagreements;
			const bool bStored = !Store->GetSecret().IsEmpty();
			const TCHAR* const Names[] = { TEXT("the first editor"), TEXT("the other editor") };
			for (int32 Which = 0; Which < 2; ++Which)
			{
				if (!Editor(Which))
				{
					continue;
				}
				const bool bAccountSet = !Editor(Which)->AccountId.IsEmpty();
				if (bAccountSet != bStored)
				{
					Disagreements.Add(FString::Printf(TEXT("at rest: %s's tab shows %s while %s stored"), Names[Which],
						bAccountSet ? TEXT("signed in") : TEXT("signed out"), bStored ? TEXT("a token is") : TEXT("nothing is")));
				}
				const FSignOutLogEntry* LastAccount = nullptr;
				for (const FSignOutLogEntry& Entry : Log)
				{
					const bool bEditors = Entry.bOther == (Which == 1);
					LastAccount = bEditors && Entry.Kind == FSignOutLogEntry::EKind::Account ? &Entry : LastAccount;
				}
				if (LastAccount == nullptr || (LastAccount->Text == TEXT("true")) != bAccountSet)
				{
					Disagreements.Add(FString::Printf(TEXT("at rest: %s's page and tab disagree"), Names[Which]));
				}
			}
			return Disagreements;
		}

		TSharedRef<FVelumoUnreliableSecretStore> Store;
		TSharedRef<FVelumoUiTestFixture> Fixture;
		/** The other editor: another project over the same keyring and site. */
		TSharedPtr<FVelumoController, ESPMode::ThreadSafe> Other;
		TArray<FSignOutLogEntry> Log;
		/** Every sign-in's, sign-out's and token request's answer, as the schedule noted it. */
		TArray<TFuture<FString>> Answers;
		int32 SignOutsCalled = 0;
		bool bReadsRefused = false;
		/** Retried refusals were still held once everything else had answered. */
		bool bRefusalsLet = false;
		/** An account call went out that the site refuses, and its retry has not been held yet. */
		bool bAwaitingRetry = false;
		bool bOtherActed = false;
	};
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoSignOutSchedulesTest, "Velumo.UI.SignOutSchedules",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoSignOutSchedulesTest::RunTest(const FString&)
{
	// The rules, whatever the order in which things happen: a sign-out that answered done leaves no token of its
	// sign-in stored; one that failed was shown to the user; no token is handed out but one of the sign-in whose
	// refresh token is stored, and none of a sign-in that a sign-out ends; the page never hears "signed out" while a
	// token is stored; a sign-in that answers done has its token stored and its account known, one that answers
	// failed leaves the account and the keyring agreeing; nothing but the user or the site ends the last sign-in;
	// and once everything has answered, the page, the account and the keyring agree. Each seed makes one schedule
	// of sign-ins and sign-outs, token requests, refreshes, keyring refusals and hangs, site answers held back
	// across sign-ins (code exchanges, refreshes, account calls, revokes), sites that forget or refuse sign-ins
	// and, rarely, shut-down, with a few frames between groups of events.
	// A second editor, on another project over the same keyring and site, shares the one sign-in. In half the
	// schedules it signs in and out, asks for tokens and refreshes its tab at any step of the first; the first
	// editor's rules then hold between its own sign-ins and sign-outs and the other's acts, since no lock spans
	// two editors. At rest, once each tab has looked at the keyring again, every editor's page and tab agree with
	// the keyring.
	struct FWeightedEvent
	{
		ESignOutEvent Event;
		int32 Weight;
		/** Arguments are drawn from 0 to this. */
		int32 MostArgument;
	};
	const FWeightedEvent Events[] =
	{
		{ ESignOutEvent::Logout, 14, 0 },
		{ ESignOutEvent::Login, 14, 0 },
		{ ESignOutEvent::Token, 22, 0 },
		{ ESignOutEvent::Refresh, 6, 0 },
		{ ESignOutEvent::SiteForgetsTokens, 2, 0 },
		{ ESignOutEvent::SiteDropsSignIns, 3, 0 },
		{ ESignOutEvent::SiteRefusesAccess, 2, 1 },
		{ ESignOutEvent::RefuseDeletes, 8, 3 },
		{ ESignOutEvent::RefuseReads, 3, 1 },
		{ ESignOutEvent::RefuseWrites, 3, 1 },
		{ ESignOutEvent::HoldCall, 3, 0 },
		{ ESignOutEvent::ReleaseCalls, 4, 0 },
		{ ESignOutEvent::RevokeStatus, 5, 1 },
		{ ESignOutEvent::HoldRevokes, 3, 1 },
		{ ESignOutEvent::HoldRefreshes, 3, 1 },
		{ ESignOutEvent::HoldCodeExchanges, 4, 1 },
		{ ESignOutEvent::HoldAccountAnswers, 5, 1 },
		{ ESignOutEvent::HoldRetryRefusals, 3, 1 },
		{ ESignOutEvent::AccountCallRefused, 8, 0 },
		{ ESignOutEvent::ShutDown, 1, 0 },
	};
	int32 TotalWeight = 0;
	for (const FWeightedEvent& Weighted : Events)
	{
		TotalWeight += Weighted.Weight;
	}
	// The first ones are plain draws. Each later one broke the rules in sweeps of seeds 1 to 300 or 301 to 600: 74
	// to 264 against a session that let a late refusal sign out a newer sign-in, 31 to 366 against one whose
	// sign-in, overtaken by a sign-out, still stored its tokens and handed one out, 80 and 162 against editors that
	// kept showing a sign-in that another editor had ended (as do 2, 3, 5, 6, 11, 13 and 105).
	const TArray<int32> Seeds = GetScheduleSeeds(TEXT("VELUMO_SIGNOUT_SEEDS"),
		{ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 74, 81, 105, 156, 189, 264, 31, 55, 210, 273, 366, 80, 162 });
	for (const int32 Seed : Seeds)
	{
		const FRandomStream Random(Seed);
		// The other editor draws from a stream of its own, so that the first editor's events stay what each seed
		// drew before it came. In half the schedules it only looks at the store once everything is at rest.
		const FRandomStream OtherRandom(Seed + 1000003);
		const bool bOtherActs = OtherRandom.RandRange(0, 1) == 1;
		// Made when its turn comes and released after its checks: one fake site and controller at a time.
		const TSharedRef<TSharedPtr<FSignOutSchedule>> Schedule = MakeShared<TSharedPtr<FSignOutSchedule>>();
		// A token that expires at once makes every token request refresh.
		const int32 ExpiresInSeconds = Random.RandRange(0, 1) == 0 ? 0 : 900;
		const TSharedRef<TFuture<bool>> Login = MakeShared<TFuture<bool>>();
		FVelumoTestSteps::AddStep([Schedule, ExpiresInSeconds, Login]()
		{
			*Schedule = MakeShared<FSignOutSchedule>();
			(*Schedule)->Fixture->Server->ExpiresInSeconds = ExpiresInSeconds;
			(*Schedule)->Note(FSignOutLogEntry::EKind::LoginCalled, FString());
			*Login = (*Schedule)->Fixture->Controller->Login();
		});
		FVelumoTestSteps::AddWaitUntil(this, TEXT("login"), [Login]() { return Login->IsValid() && Login->IsReady(); }, 20.0);
		// How the keyring and the site behave once signed in, until an event changes it.
		const int32 DeletesToRefuse = Random.RandRange(0, 2);
		const int32 RevokeStatus = Random.RandRange(0, 1) == 0 ? 200 : 503;
		FVelumoTestSteps::AddStep([this, Seed, Schedule, Login, DeletesToRefuse, RevokeStatus]()
		{
			TestTrue(FString::Printf(TEXT("seed %d: signed in"), Seed), Login->IsReady() && Login->Get());
			(*Schedule)->Store->SetDeletesToRefuse(DeletesToRefuse);
			(*Schedule)->Fixture->Server->RevokeStatus = RevokeStatus;
			(*Schedule)->Note(FSignOutLogEntry::EKind::LoginAnswered, TEXT("true"));
			(*Schedule)->OpenOtherEditor();
		});
		FVelumoTestSteps::AddWaitUntil(this, TEXT("the other editor finds the sign-in"), [Schedule]()
		{
			return !(*Schedule)->Other->AccountId.IsEmpty();
		}, 20.0);
		// Groups of events land in the same frame, so that a token request can follow a sign-out before any of
		// the sign-out's store calls or requests has been answered.
		const int32 Groups = Random.RandRange(8, 16);
		for (int32 Group = 0; Group < Groups; ++Group)
		{
			TArray<TPair<ESignOutEvent, int32>> Drawn;
			const int32 InGroup = Random.RandRange(1, 3);
			for (int32 Draw = 0; Draw < InGroup; ++Draw)
			{
				int32 Pick = Random.RandRange(0, TotalWeight - 1);
				const FWeightedEvent* Chosen = &Events[0];
				for (const FWeightedEvent& Weighted : Events)
				{
					if (Pick < Weighted.Weight)
					{
						Chosen = &Weighted;
						break;
					}
					Pick -= Weighted.Weight;
				}
				Drawn.Emplace(Chosen->Event, Random.RandRange(0, Chosen->MostArgument));
			}
			// Now and then the other editor signs in or out, asks for a token or refreshes its tab, before any of the
			// group's events or after one of them.
			int32 OtherAt = INDEX_NONE;
			EOtherEditorEvent OtherEvent = EOtherEditorEvent::Token;
			if (bOtherActs && OtherRandom.RandRange(0, 2) == 0)
			{
				OtherEvent = static_cast<EOtherEditorEvent>(OtherRandom.RandRange(0, 3));
				OtherAt = OtherRandom.RandRange(0, Drawn.Num());
			}
			FVelumoTestSteps::AddStep([Schedule, Drawn, OtherAt, OtherEvent]()
			{
				for (int32 At = 0; At <= Drawn.Num(); ++At)
				{
					if (At == OtherAt)
					{
						(*Schedule)->ApplyOther(OtherEvent);
					}
					if (At < Drawn.Num())
					{
						(*Schedule)->Apply(Drawn[At].Key, Drawn[At].Value);
					}
				}
			});
			// After a refused account call the next events wait for its retry to be held, however slow the refresh
			// before it: what comes next (a sign-out, a new sign-in) happens while the refusal is on its way, not
			// before the retry went out. A call that never retries (a sign-out first, a refused refresh) waits out
			// the bound.
			const int32 Frames = Random.RandRange(0, 4);
			const TSharedRef<int32> Polls = MakeShared<int32>(0);
			FVelumoTestSteps::AddWaitUntil(this, TEXT("a few frames"), [Schedule, Polls, Frames]()
			{
				++*Polls;
				if (*Polls <= Frames)
				{
					return false;
				}
				const bool bDone = !(*Schedule)->bAwaitingRetry || (*Schedule)->HoldsRefusals() || *Polls > 60;
				(*Schedule)->bAwaitingRetry = !bDone;
				return bDone;
			}, 20.0);
		}
		FVelumoTestSteps::AddStep([Schedule]()
		{
			(*Schedule)->LetEverythingGo();
		});
		// A retried refusal still held lands once everything else has answered: a sign-in begun since is stored
		// and serves by then. A call that waits on the refusal itself never answers before it, hence the bound.
		const TSharedRef<int32> Settling = MakeShared<int32>(0);
		FVelumoTestSteps::AddWaitUntil(this, TEXT("everything but retried refusals"), [Schedule, Settling]()
		{
			return !(*Schedule)->HoldsRefusals() || (*Schedule)->IsSettled() || ++*Settling > 60;
		}, 60.0);
		FVelumoTestSteps::AddStep([Schedule]()
		{
			(*Schedule)->LetRefusalsGo();
		});
		FVelumoTestSteps::AddWaitUntil(this, FString::Printf(TEXT("seed %d: every sign-in, sign-out and token request answered"), Seed),
			[Schedule]()
			{
				return (*Schedule)->IsSettled();
			}, 60.0);
		// What the last answers started (a settling account call, the sign-out a refused refresh brings) may still
		// be on its way: give it a few frames, and many more while the account and the keyring disagree. The
		// checks below say what is left.
		const TSharedRef<int32> Quiet = MakeShared<int32>(0);
		FVelumoTestSteps::AddWaitUntil(this, TEXT("the last account answers"), [Schedule, Quiet]()
		{
			const TSharedPtr<FVelumoController, ESPMode::ThreadSafe> Controller = (*Schedule)->Fixture->Controller;
			const bool bAgree = !Controller || Controller->AccountId.IsEmpty() == (*Schedule)->Store->GetSecret().IsEmpty();
			// A late refusal's sign-out goes through the keyring before anyone hears of it.
			return ++*Quiet > (bAgree ? ((*Schedule)->bRefusalsLet ? 60 : 20) : 400);
		}, 60.0);
		const TSharedRef<TArray<FString>> Violations = MakeShared<TArray<FString>>();
		FVelumoTestSteps::AddStep([Schedule, Violations]()
		{
			*Violations = (*Schedule)->FindViolations();
		});
		// A tab's look reads the store and may fetch the account, or sign out when the site refuses it: a few frames,
		// and many more while the editor and the store disagree. The first editor looks again last: the other's look
		// may have ended the sign-in.
		for (const int32 Which : { 0, 1, 0 })
		{
			const TSharedRef<int32> Looked = MakeShared<int32>(0);
			FVelumoTestSteps::AddWaitUntil(this, TEXT("a tab's last look"), [Schedule, Looked, Which]()
			{
				if (*Looked == 0)
				{
					(*Schedule)->RefreshTab(Which);
				}
				return ++*Looked > ((*Schedule)->AgreesWithStore(Which) ? 20 : 400);
			}, 60.0);
		}
		FVelumoTestSteps::AddStep([this, Seed, Schedule, Violations]()
		{
			Violations->Append((*Schedule)->FindDisagreementsAtRest());
			for (const FString& Violation : *Violations)
			{
				AddError(FString::Printf(TEXT("seed %d: %s"), Seed, *Violation));
			}
			if (Violations->Num() > 0)
			{
				for (const FString& Line : (*Schedule)->Describe())
				{
					UE_LOG(LogVelumo, Display, TEXT("seed %d: %s"), Seed, *Line);
				}
			}
			// The other editor goes before the fixture whose browser it plays.
			(*Schedule)->Other.Reset();
			Schedule->Reset();
		});
	}
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoInstallRequestsTest, "Velumo.UI.InstallRequests",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoInstallRequestsTest::RunTest(const FString&)
{
	const TSharedRef<FVelumoUiTestFixture> Fixture = MakeShared<FVelumoUiTestFixture>();
	FVelumoController& Controller = *Fixture->Controller;
	const TSharedRef<FVelumoDownloadManager> Manager = Controller.GetDownloadManager();

	TestEqual(TEXT("a device id may queue while signed out"), Controller.Install(TEXT("tree-pack"), TEXT("device-0001")),
		FString(TEXT("queued")));
	TestEqual(TEXT("signed-out requests share the empty account, whatever the case of the slug"),
		Controller.Install(TEXT("TREE-PACK"), TEXT("device-0002")), FString(TEXT("already_queued")));
	TestEqual(TEXT("the slug rule goes first"), Controller.Install(TEXT("a.b"), TEXT("device-0001")),
		FString(TEXT("invalid_slug")));

	const TArray<FVelumoDownloadItem> Items = Manager->GetItems();
	if (!TestEqual(TEXT("one item"), Items.Num(), 1))
	{
		return true;
	}
	const FGuid Id = Items[0].Id;
	Manager->Cancel(Id);
	FVelumoInstallStatus Extracting;
	Extracting.Stage = EVelumoInstallStage::Extracting;
	Controller.SetInstallStatus(Id, Extracting);
	TestEqual(TEXT("an item in the pipeline blocks whatever its download state"),
		Controller.Install(TEXT("tree-pack"), TEXT("device-0001")), FString(TEXT("already_queued")));
	Controller.ClearInstallStatus(Id);
	TestEqual(TEXT("a cancelled download outside the pipeline does not block"),
		Controller.Install(TEXT("tree-pack"), TEXT("device-0001")), FString(TEXT("queued")));

	Controller.UpdateState = EVelumoUpdateState::Required;
	TestEqual(TEXT("an outdated plugin queues nothing"), Controller.Install(TEXT("rock-pack"), TEXT("device-0001")),
		FString(TEXT("plugin_outdated")));
	TestEqual(TEXT("signed out without a device id goes before the update state"),
		Controller.Install(TEXT("rock-pack"), FString()), FString(TEXT("not_logged_in")));
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoBridgeDefaultsTest, "Velumo.UI.BridgeDefaults",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoBridgeDefaultsTest::RunTest(const FString&)
{
	struct FCase
	{
		FString DeviceId;
		bool bKept;
		const TCHAR* Text;
	};
	const FCase Cases[] =
	{
		{ FString::ChrN(7, TEXT('a')), false, TEXT("7 characters") },
		{ FString::ChrN(8, TEXT('a')), true, TEXT("8 characters") },
		{ FString::ChrN(128, TEXT('b')), true, TEXT("128 characters") },
		{ FString::ChrN(129, TEXT('b')), false, TEXT("129 characters") },
		{ TEXT("abc_DEF-123"), true, TEXT("letters, digits, _ and -") },
		{ TEXT("abcd.efgh"), false, TEXT("a full stop") },
		{ TEXT("abcd efgh"), false, TEXT("a space") },
		{ TEXT("gerät-1234"), true, TEXT("a letter outside ASCII") },
	};
	for (const FCase& Case : Cases)
	{
		TestEqual(Case.Text, UVelumoBridge::FilterDeviceId(Case.DeviceId), Case.bKept ? Case.DeviceId : FString());
	}

	const TStrongObjectPtr<UVelumoBridge> Bridge(NewObject<UVelumoBridge>(GetTransientPackage()));
	TestEqual(TEXT("no controller: no project"), Bridge->GetProjectInfo(), FString(TEXT("{}")));
	TestEqual(TEXT("no controller: not logged in"), Bridge->Install(TEXT("tree-pack"), TEXT("device-0001")),
		FString(TEXT("not_logged_in")));
	TestFalse(TEXT("no controller: nothing opens"), Bridge->OpenExternal(TEXT("https://") + SiteDomain() + TEXT("/")));
	Bridge->Logout();
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoLinkOriginTest, "Velumo.UI.LinkOrigin",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoLinkOriginTest::RunTest(const FString&)
{
	FString Host;
	bool bHasPort = false;
	TestEqual(TEXT("upper case with a port"),
		FVelumoLinkRules::GetOrigin(TEXT("HTTPS://Brindle-Assets.COM:8080/Path?q=1"), &Host, &bHasPort),
		FString(TEXT("https://brindle-assets.com:8080")));
	TestTrue(TEXT("the host is lower case"), Host.Equals(TEXT("brindle-assets.com"), ESearchCase::CaseSensitive));
	TestTrue(TEXT("the port is flagged"), bHasPort);

	struct FCase
	{
		const TCHAR* Url;
		const TCHAR* Origin;
	};
	const FCase Cases[] =
	{
		{ TEXT("http://127.0.0.1:4000"), TEXT("http://127.0.0.1:4000") },
		{ TEXT("https://a.example#frag"), TEXT("https://a.example") },
		{ TEXT("https://a.example:/"), TEXT("") },
		{ TEXT("https://a.example:x/"), TEXT("") },
		{ TEXT("ftp://a.example/"), TEXT("") },
		{ TEXT("https:///path"), TEXT("") },
		{ TEXT("https://a_b.example/"), TEXT("") },
		{ TEXT("a.example/path"), TEXT("") },
	};
	for (const FCase& Case : Cases)
	{
		TestEqual(FString::Printf(TEXT("origin of \"%s\""), Case.Url), FVelumoLinkRules::GetOrigin(Case.Url),
			FString(Case.Origin));
	}

	FString Untouched = TEXT("kept");
	bool bUntouchedPort = true;
	FVelumoLinkRules::GetOrigin(TEXT("https://a.example:/"), &Untouched, &bUntouchedPort);
	TestEqual(TEXT("no origin leaves the host alone"), Untouched, FString(TEXT("kept")));
	TestTrue(TEXT("no origin leaves the port flag alone"), bUntouchedPort);

	TestTrue(TEXT("the configured site's host counts"),
		FVelumoLinkRules::IsSiteLink(TEXT("https://www.mirror.example/x"), TEXT("http://mirror.example:8080")));
	TestFalse(TEXT("but not its subdomains"),
		FVelumoLinkRules::IsSiteLink(TEXT("https://cdn.mirror.example/x"), TEXT("http://mirror.example:8080")));
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoControllerConfigTest, "Velumo.UI.ControllerConfig",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoControllerConfigTest::RunTest(const FString&)
{
	UVelumoSettings* Settings = GetMutableDefault<UVelumoSettings>();
	const FString SavedDownloadDirectory = Settings->DownloadDirectory;
	const FString DataFolder = FPaths::GetPath(FVelumoPlatform::GetDefaultDownloadDirectory());

	Settings->DownloadDirectory.Empty();
	const FVelumoControllerConfig Default = FVelumoControllerConfig::FromSettings();
	Settings->DownloadDirectory = TEXT("D:/Elsewhere/Downloads");
	const FVelumoControllerConfig Chosen = FVelumoControllerConfig::FromSettings();
	Settings->DownloadDirectory = SavedDownloadDirectory;

	TestEqual(TEXT("default downloads"), Default.DownloadDirectory, FVelumoPlatform::GetDefaultDownloadDirectory());
	TestTrue(TEXT("the data folder is Velumo"), DataFolder.EndsWith(TEXT("/Velumo")));
	TestEqual(TEXT("chosen downloads taken as they are"), Chosen.DownloadDirectory, FString(TEXT("D:/Elsewhere/Downloads")));
	for (const FVelumoControllerConfig* Config : { &Default, &Chosen })
	{
		TestEqual(TEXT("work folders"), Config->StateDir, FPaths::Combine(DataFolder, TEXT("s")));
		TestEqual(TEXT("update cache"), Config->UpdateCheckFile, FPaths::Combine(DataFolder, TEXT("update-check.json")));
		TestEqual(TEXT("update folder"), Config->UpdateDir, FPaths::Combine(DataFolder, TEXT("Update")));
		TestEqual(TEXT("site"), Config->SiteBaseUrl, Settings->SiteBaseUrl);
		TestEqual(TEXT("page"), Config->PortalBaseUrl, Settings->PortalBaseUrl);
		TestFalse(TEXT("project folder is absolute"), FPaths::IsRelative(Config->ProjectDir));
		TestTrue(TEXT("no engine override"), Config->EngineVersionOverride.IsEmpty());
		TestFalse(TEXT("no secret store"), Config->SecretStore.IsValid());
		TestFalse(TEXT("no open-URL function"), static_cast<bool>(Config->OpenUrl));
		TestFalse(TEXT("plugin version found"), Config->PluginVersion.IsEmpty());
		TestFalse(TEXT("plugin folder found"), Config->PluginDir.IsEmpty());
	}
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoPipelineStateTest, "Velumo.UI.PipelineState",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoPipelineStateTest::RunTest(const FString&)
{
	const TSharedRef<FVelumoUiTestFixture> Fixture = MakeShared<FVelumoUiTestFixture>();
	FVelumoController& Controller = *Fixture->Controller;
	TArray<TPair<FGuid, EVelumoInstallStage>> Reported;
	Controller.OnInstallStatus = [&Reported](const FGuid& Id, const FVelumoInstallStatus& Status)
	{
		Reported.Emplace(Id, Status.Stage);
	};
	auto Status = [](EVelumoInstallStage Stage, const TCHAR* Name)
	{
		FVelumoInstallStatus Result;
		Result.Stage = Stage;
		Result.Message = Name;
		return Result;
	};

	TestEqual(TEXT("nothing in the pipeline"), StageNumber(Controller.GetActiveStatus().Stage), StageNumber(EVelumoInstallStage::None));

	const FGuid First = FGuid::NewGuid();
	const FGuid Second = FGuid::NewGuid();
	Controller.SetInstallStatus(First, Status(EVelumoInstallStage::Extracting, TEXT("first")));
	Controller.SetInstallStatus(Second, Status(EVelumoInstallStage::Extracting, TEXT("second")));
	TestEqual(TEXT("equal stages: the first met wins"), Controller.GetActiveStatus().Message, FString(TEXT("first")));

	Controller.SetInstallStatus(First, Status(EVelumoInstallStage::AwaitingConfirmation, TEXT("first")));
	Controller.SetInstallStatus(Second, Status(EVelumoInstallStage::Installing, TEXT("second")));
	TestEqual(TEXT("installing goes before awaiting confirmation"), Controller.GetActiveStatus().Message,
		FString(TEXT("second")));
	TestEqual(TEXT("one download's status"), StageNumber(Controller.GetInstallStatus(First).Stage),
		StageNumber(EVelumoInstallStage::AwaitingConfirmation));

	Reported.Reset();
	Controller.SetInstallStatus(Second, FVelumoInstallStatus());
	Controller.ClearInstallStatus(FGuid::NewGuid());
	Controller.ClearInstallStatus(First);
	TestEqual(TEXT("three changes reported"), Reported.Num(), 3);
	for (const TPair<FGuid, EVelumoInstallStage>& Change : Reported)
	{
		TestEqual(TEXT("leaving the pipeline reports the zero status"), StageNumber(Change.Value), StageNumber(EVelumoInstallStage::None));
	}
	TestEqual(TEXT("stage None removes the download"), StageNumber(Controller.GetInstallStatus(Second).Stage), StageNumber(EVelumoInstallStage::None));
	TestEqual(TEXT("the pipeline is empty again"), StageNumber(Controller.GetActiveStatus().Stage), StageNumber(EVelumoInstallStage::None));
	Controller.OnInstallStatus = nullptr;
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoControllerEventsTest, "Velumo.UI.ControllerEvents",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoControllerEventsTest::RunTest(const FString&)
{
	TSharedPtr<FVelumoUiTestFixture> Fixture = MakeShared<FVelumoUiTestFixture>();
	TArray<FString> Json;
	Fixture->Controller->OnPageEvent = [&Json](const FString& Name, const FString& Text) { Json.Add(Name + TEXT(" ") + Text); };
	const TSharedRef<FVelumoDownloadManager> Manager = Fixture->Controller->GetDownloadManager();

	Manager->OnProgress.Broadcast(FGuid::NewGuid(), 5, 10);
	Manager->OnFailed.Broadcast(FGuid::NewGuid(), TEXT("network"));
	const FString Expected[] =
	{
		TEXT("download {\"slug\":\"\",\"received\":5,\"size\":10}"),
		TEXT("installFailed {\"slug\":\"\",\"code\":\"network\"}"),
	};
	TestEqual(TEXT("two page events"), Json.Num(), 2);
	for (int32 Index = 0; Index < Json.Num() && Index < 2; ++Index)
	{
		TestExactText(*this, TEXT("page event"), Json[Index], Expected[Index]);
	}
	TestEqual(TEXT("the failure reached the user"), Fixture->Errors.Num(), 1);
	if (Fixture->Errors.Num() == 1)
	{
		TestEqual(TEXT("with the code's message"), Fixture->Errors[0].ToString(),
			FVelumoText::MessageForCode(TEXT("network")).ToString());
	}

	Fixture->Controller->OnPageEvent = nullptr;
	Fixture->Controller->ReportInstallFailed(TEXT("tree-pack"), TEXT("corrupt"), FText::FromString(TEXT("x")));
	TestEqual(TEXT("without a page the event is dropped, the user still told"), Fixture->Errors.Num(), 2);

	// The manager outlives the controller here; its events must find the controller gone and do nothing.
	Fixture->Controller->OnPageEvent = [&Json](const FString& Name, const FString&) { Json.Add(Name); };
	const TWeakPtr<FVelumoController, ESPMode::ThreadSafe> WeakController = Fixture->Controller;
	Fixture->Controller.Reset();
	TestFalse(TEXT("the controller is gone"), WeakController.IsValid());
	Manager->OnProgress.Broadcast(FGuid::NewGuid(), 1, 2);
	Manager->OnFailed.Broadcast(FGuid::NewGuid(), TEXT("network"));
	TestEqual(TEXT("events after the controller went do nothing"), Json.Num(), 2);
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoPreparedDownloadTest, "Velumo.UI.PreparedDownload",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoPreparedDownloadTest::RunTest(const FString&)
{
	struct FAsked
	{
		TArray<FVelumoPackageAnalysis> Analyses;
		TArray<FVelumoDownloadItem> Items;
		TFunction<void(const FVelumoInstallChoices&)> Completion;
		TArray<EVelumoInstallStage> Stages;
	};
	const TSharedRef<FVelumoUiTestFixture> Fixture = MakeShared<FVelumoUiTestFixture>();
	const TSharedRef<FAsked> Asked = MakeShared<FAsked>();
	if (!TestTrue(TEXT("fixture archive served"), ServeFixtureArchive(*Fixture, TEXT("zip.zip"))))
	{
		return true;
	}
	FVelumoController& Controller = *Fixture->Controller;
	Controller.OnInstallStatus = [Asked](const FGuid&, const FVelumoInstallStatus& Status) { Asked->Stages.Add(Status.Stage); };
	Controller.ConfirmInstall = [Asked](const FVelumoPackageAnalysis& Analysis, const FVelumoDownloadItem& Item,
		TFunction<void(const FVelumoInstallChoices&)> Completion)
	{
		Asked->Analyses.Add(Analysis);
		Asked->Items.Add(Item);
		Asked->Completion = MoveTemp(Completion);
	};
	TestEqual(TEXT("queued by device"), Controller.Install(TEXT("tree-pack"), TEXT("device-0001")), FString(TEXT("queued")));

	FVelumoTestSteps::AddWaitUntil(this, TEXT("confirmation asked"), [Asked]() { return Asked->Items.Num() > 0; }, 30.0);
	const TSharedRef<FString> WorkFolder = MakeShared<FString>();
	FVelumoTestSteps::AddStep([this, Fixture, Asked, WorkFolder]()
	{
		if (!TestEqual(TEXT("asked once"), Asked->Items.Num(), 1))
		{
			return;
		}
		const FVelumoDownloadItem& Item = Asked->Items[0];
		TestEqual(TEXT("the item's slug"), Item.Slug, FString(TEXT("tree-pack")));
		TestEqual(TEXT("the item's title"), Item.Title, FString(TEXT("Pack")));
		const FVelumoInstallPlan& Plan = Asked->Analyses[0].Plan;
		TestTrue(TEXT("the plan brings the package's content"), Plan.Items.ContainsByPredicate(
			[](const FVelumoInstallItem& Entry) { return Entry.Target.StartsWith(TEXT("Content")); }));
		TestEqual(TEXT("no problems"), Plan.Problems.Num(), 0);
		const TArray<EVelumoInstallStage> Expected =
		{
			EVelumoInstallStage::Extracting, EVelumoInstallStage::Checking, EVelumoInstallStage::AwaitingConfirmation,
		};
		TestTrue(TEXT("extracting, checking, awaiting confirmation"), Asked->Stages == Expected);
		TestEqual(TEXT("awaiting"), StageNumber(Fixture->Controller->GetInstallStatus(Item.Id).Stage),
			StageNumber(EVelumoInstallStage::AwaitingConfirmation));
		TestTrue(TEXT("no error"), Fixture->Errors.Num() == 0 && !Fixture->PageEvents.Contains(TEXT("installFailed")));
		// Named by the whole id: two downloads never share a work folder.
		*WorkFolder = FPaths::Combine(Fixture->Folders.Root, TEXT("s"), FVelumoDownloadItem::IdText(Item.Id));
		TestTrue(TEXT("the package is extracted into the download's own work folder"),
			Plan.PackageRoot.Equals(*WorkFolder) && IFileManager::Get().DirectoryExists(**WorkFolder));

		FVelumoInstallChoices Cancelled;
		Cancelled.bCancelled = true;
		Asked->Completion(Cancelled);
		TestEqual(TEXT("a cancelled confirmation leaves the pipeline"),
			StageNumber(Fixture->Controller->GetInstallStatus(Item.Id).Stage), StageNumber(EVelumoInstallStage::None));
		TestTrue(TEXT("and finishes as cancelled"), Fixture->InstallResults.Num() == 1 && Fixture->InstallResults[0].bCancelled);
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("work folder removed"), [WorkFolder]()
	{
		return !IFileManager::Get().DirectoryExists(**WorkFolder);
	}, 20.0);
	return true;
}

// The editor closed while a finished download waited for the install window: the next start removes the work
// folders that no running editor holds, and the download's row offers to prepare it again.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoStrandedDownloadTest, "Velumo.UI.StrandedDownload",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoStrandedDownloadTest::RunTest(const FString&)
{
	struct FState
	{
		TSharedPtr<FVelumoHeldConfirmations> Held;
		FGuid Id;
		FString StateDir;
		/** The work folder of a download in another running editor, and that editor's hold on it. */
		FString OtherFolder;
		TSharedPtr<FVelumoDownloadLock> OtherLock;
	};
	const TSharedRef<FVelumoUiTestFixture> Fixture = MakeShared<FVelumoUiTestFixture>();
	if (!TestTrue(TEXT("fixture archive served"), ServeFixtureArchive(*Fixture, TEXT("wrapped.zip"))))
	{
		return true;
	}
	const TSharedRef<FState> State = MakeShared<FState>();
	State->Held = FVelumoHeldConfirmations::Hold(*Fixture->Controller);
	State->StateDir = FPaths::Combine(Fixture->Folders.Root, TEXT("s"));
	TestEqual(TEXT("queued by device"), Fixture->Controller->Install(TEXT("tree-pack"), TEXT("device-0001")), FString(TEXT("queued")));
	FVelumoTestSteps::AddWaitUntil(this, TEXT("confirmation asked"), [Fixture, State]()
	{
		return State->Held->Items.Num() > 0 || Fixture->Errors.Num() > 0;
	}, 30.0);
	FVelumoTestSteps::AddStep([this, Fixture, State]()
	{
		if (!TestEqual(TEXT("asked once"), State->Held->Items.Num(), 1))
		{
			return;
		}
		State->Id = State->Held->Items[0].Id;
		const FString Work = FPaths::Combine(State->StateDir, FVelumoDownloadItem::IdText(State->Id));
		FVelumoUiTestFolders::WriteText(Work + TEXT(".inner"), TEXT("Content/left.uasset"), TEXT("x"));
		State->OtherFolder = FPaths::Combine(State->StateDir, FVelumoDownloadItem::IdText(FGuid::NewGuid()));
		FVelumoUiTestFolders::WriteText(State->OtherFolder, TEXT("Content/busy.uasset"), TEXT("x"));
		State->OtherLock = MakeShareable(FVelumoDownloadLock::TryAcquire(State->OtherFolder + TEXT(".lock")).Release());
		FVelumoUiTestFolders::WriteText(State->StateDir, TEXT("notes/keep.txt"), TEXT("x"));

		State->Held->Completions.Empty();
		Fixture->Restart();
		State->Held = FVelumoHeldConfirmations::Hold(*Fixture->Controller);
		Fixture->Controller->GetDownloadManager()->RestoreUnfinished();
		TestTrue(TEXT("the other editor's hold"), State->OtherLock.IsValid());
	});
	// The sweep's deletion holds the folder's lock until it has ended, after the folders are gone: only then is the
	// lock free for another editor.
	FVelumoTestSteps::AddWaitUntil(this, TEXT("stale work folders removed and their locks let go of"), [Fixture, State]()
	{
		const FString Work = FPaths::Combine(State->StateDir, FVelumoDownloadItem::IdText(State->Id));
		return !IFileManager::Get().DirectoryExists(*Work) && !IFileManager::Get().DirectoryExists(*(Work + TEXT(".inner")))
			&& !Fixture->Controller->HasPendingDeletions();
	}, 20.0);
	FVelumoTestSteps::AddStep([this, Fixture, State]()
	{
		TestTrue(TEXT("a folder another editor holds stays"), IFileManager::Get().DirectoryExists(*State->OtherFolder));
		TestTrue(TEXT("what is not a work folder stays"),
			IFileManager::Get().DirectoryExists(*FPaths::Combine(State->StateDir, TEXT("notes"))));
		FVelumoController& Controller = *Fixture->Controller;
		const FVelumoDownloadItem* Item = Controller.GetDownloadManager()->FindItem(State->Id);
		if (!TestTrue(TEXT("the download came back completed"), Item && Item->State == EVelumoDownloadState::Completed))
		{
			return;
		}
		TestTrue(TEXT("its row offers to install it"),
			SVelumoDownloadsPanel::OffersAction(Item->State, EVelumoInstallStage::None, SVelumoDownloadsPanel::ERowAction::Install));
		TestFalse(TEXT("not while it is in the pipeline"), SVelumoDownloadsPanel::OffersAction(Item->State,
			EVelumoInstallStage::AwaitingConfirmation, SVelumoDownloadsPanel::ERowAction::Install));
		TestFalse(TEXT("an unknown download is not prepared"), Controller.PrepareAgain(FGuid::NewGuid()));
		{
			const TUniquePtr<FVelumoDownloadLock> Elsewhere = FVelumoDownloadLock::TryAcquire(
				FPaths::Combine(State->StateDir, FVelumoDownloadItem::IdText(State->Id)) + TEXT(".lock"));
			TestTrue(TEXT("held by another editor"), Elsewhere.IsValid());
			TestFalse(TEXT("one in another editor's pipeline is left to it"), Controller.PrepareAgain(State->Id));
		}
		SVelumoDownloadsPanel::RunRowAction(Fixture->Controller, State->Id, SVelumoDownloadsPanel::ERowAction::Install);
		TestEqual(TEXT("prepared again"), StageNumber(Controller.GetInstallStatus(State->Id).Stage), StageNumber(EVelumoInstallStage::Extracting));
		TestFalse(TEXT("not twice"), Controller.PrepareAgain(State->Id));
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("the confirmation comes back"), [Fixture, State]()
	{
		return State->Held->Items.Num() > 0 || Fixture->Errors.Num() > 0;
	}, 30.0);
	FVelumoTestSteps::AddStep([State]()
	{
		if (State->Held->Items.Num() > 0)
		{
			State->Held->AcceptLast();
		}
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("installed"), [Fixture]()
	{
		return Fixture->InstallResults.Num() > 0 || Fixture->Errors.Num() > 0;
	}, 30.0);
	FVelumoTestSteps::AddStep([this, Fixture, State]()
	{
		TestEqual(TEXT("no errors"), Fixture->Errors.Num(), 0);
		TestTrue(TEXT("installed"), Fixture->InstallResults.Num() == 1 && Fixture->InstallResults[0].bOk);
		TestTrue(TEXT("files in the project"),
			FPaths::FileExists(FPaths::Combine(Fixture->Folders.Project, TEXT("Content/Trees/oak.uasset"))));
		TestFalse(TEXT("its work folder is gone"), IFileManager::Get().DirectoryExists(
			*FPaths::Combine(State->StateDir, FVelumoDownloadItem::IdText(State->Id))));
		TestTrue(TEXT("the other editor's folder still stays"), IFileManager::Get().DirectoryExists(*State->OtherFolder));
		State->OtherLock.Reset();
	});
	return true;
}

// A Cancel button made while the download ran can be pressed after it finished and went into the pipeline; and
// any caller of the download manager can cancel a finished download. Neither installs it or reports an error.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoCancelInPipelineTest, "Velumo.UI.CancelInPipeline",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoCancelInPipelineTest::RunTest(const FString&)
{
	const TSharedRef<FVelumoUiTestFixture> Fixture = MakeShared<FVelumoUiTestFixture>();
	if (!TestTrue(TEXT("fixture archive served"), ServeFixtureArchive(*Fixture, TEXT("wrapped.zip"))))
	{
		return true;
	}
	const TSharedRef<FVelumoHeldConfirmations> Held = FVelumoHeldConfirmations::Hold(*Fixture->Controller);
	TestEqual(TEXT("queued by device"), Fixture->Controller->Install(TEXT("tree-pack"), TEXT("device-0001")), FString(TEXT("queued")));
	FVelumoTestSteps::AddWaitUntil(this, TEXT("confirmation asked"), [Fixture, Held]()
	{
		return Held->Items.Num() > 0 || Fixture->Errors.Num() > 0;
	}, 30.0);
	const TSharedRef<FString> WorkFolder = MakeShared<FString>();
	FVelumoTestSteps::AddStep([this, Fixture, Held, WorkFolder]()
	{
		if (!TestEqual(TEXT("asked once"), Held->Items.Num(), 1))
		{
			return;
		}
		FVelumoController& Controller = *Fixture->Controller;
		const TSharedRef<FVelumoDownloadManager> Manager = Controller.GetDownloadManager();
		const FGuid Id = Held->Items[0].Id;
		*WorkFolder = FPaths::Combine(Fixture->Folders.Root, TEXT("s"), FVelumoDownloadItem::IdText(Id));
		const FString Archive = Manager->FindItem(Id) ? Manager->FindItem(Id)->File : FString();

		SVelumoDownloadsPanel::RunRowAction(Fixture->Controller, Id, SVelumoDownloadsPanel::ERowAction::Cancel);
		const FVelumoDownloadItem* Item = Manager->FindItem(Id);
		TestTrue(TEXT("a stale Cancel button leaves the finished download alone"), Item
			&& Item->State == EVelumoDownloadState::Completed && IFileManager::Get().FileExists(*Archive));
		TestEqual(TEXT("still awaiting confirmation"), StageNumber(Controller.GetInstallStatus(Id).Stage),
			StageNumber(EVelumoInstallStage::AwaitingConfirmation));

		Manager->Cancel(Id);
		Held->AcceptLast();
		TestFalse(TEXT("nothing installed"),
			FPaths::FileExists(FPaths::Combine(Fixture->Folders.Project, TEXT("Content/Trees/oak.uasset"))));
		TestTrue(TEXT("finished as cancelled"), Fixture->InstallResults.Num() == 1 && Fixture->InstallResults[0].bCancelled);
		TestTrue(TEXT("no error, no page event"), Fixture->Errors.Num() == 0 && !Fixture->PageEvents.Contains(TEXT("installFailed"))
			&& !Fixture->PageEvents.Contains(TEXT("installed")));
		TestEqual(TEXT("out of the pipeline"), StageNumber(Controller.GetInstallStatus(Id).Stage), StageNumber(EVelumoInstallStage::None));
		TestTrue(TEXT("the download and its archive are gone"), Manager->FindItem(Id) == nullptr && !IFileManager::Get().FileExists(*Archive));
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("work folder removed"), [WorkFolder]()
	{
		return !IFileManager::Get().DirectoryExists(**WorkFolder);
	}, 20.0);
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoPreparationFailuresTest, "Velumo.UI.PreparationFailures",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoPreparationFailuresTest::RunTest(const FString&)
{
	struct FCase
	{
		const TCHAR* Archive;
		const TCHAR* Code;
		/** The method the user is told of, on a line after the message, when this build cannot decode it. */
		const TCHAR* Method = nullptr;
	};
	const FCase Cases[] =
	{
		{ TEXT("evil-dotdot.zip"), TEXT("archive_unsafe") },
		{ TEXT("evil-symlink.zip"), TEXT("archive_unsafe") },
		{ TEXT("7z-encrypted.7z"), TEXT("archive_encrypted") },
		{ TEXT("truncated.tgz"), TEXT("archive_corrupt") },
		{ TEXT("not-an-archive.png"), TEXT("archive_unrecognized") },
		{ TEXT("7z-arm64.7z"), TEXT("archive_method_unsupported"), TEXT("ARM64") },
	};
	struct FRun
	{
		TSharedPtr<FVelumoUiTestFixture> Fixture;
		FString Code;
		FString Told;
		TArray<FString> Events;
		bool bAsked = false;
	};
	const TSharedRef<TArray<TSharedRef<FRun>>> Runs = MakeShared<TArray<TSharedRef<FRun>>>();
	for (const FCase& Case : Cases)
	{
		const TSharedRef<FRun> Run = MakeShared<FRun>();
		Run->Fixture = MakeShared<FVelumoUiTestFixture>();
		Run->Code = Case.Code;
		Run->Told = FVelumoText::MessageForCode(Case.Code).ToString() + (Case.Method != nullptr ? FString(TEXT("\n")) + Case.Method : FString());
		Runs->Add(Run);
		if (!TestTrue(FString(TEXT("served ")) + Case.Archive, ServeFixtureArchive(*Run->Fixture, Case.Archive)))
		{
			return true;
		}
		FRun* Raw = &Run.Get();
		Run->Fixture->Controller->OnPageEvent = [Raw](const FString& Name, const FString& Text)
		{
			if (Name == TEXT("installFailed"))
			{
				Raw->Events.Add(Text);
			}
		};
		Run->Fixture->Controller->ConfirmInstall = [Raw](const FVelumoPackageAnalysis&, const FVelumoDownloadItem&,
			TFunction<void(const FVelumoInstallChoices&)>) { Raw->bAsked = true; };
		Run->Fixture->Controller->Install(TEXT("tree-pack"), TEXT("device-0001"));
	}

	FVelumoTestSteps::AddWaitUntil(this, TEXT("every preparation failed"), [Runs]()
	{
		return !Runs->ContainsByPredicate([](const TSharedRef<FRun>& Run) { return Run->Events.Num() == 0; });
	}, 60.0);
	FVelumoTestSteps::AddStep([this, Runs]()
	{
		for (const TSharedRef<FRun>& Run : *Runs)
		{
			const FString Expected = FString::Printf(TEXT("{\"slug\":\"tree-pack\",\"code\":\"%s\"}"), *Run->Code);
			TestEqual(Run->Code + TEXT(": one failure"), Run->Events.Num(), 1);
			if (Run->Events.Num() == 1)
			{
				TestExactText(*this, Run->Code + TEXT(": the page hears the code"), Run->Events[0], Expected);
			}
			TestTrue(Run->Code + TEXT(": the user is told"), Run->Fixture->Errors.Num() == 1
				&& Run->Fixture->Errors[0].ToString().Equals(Run->Told, ESearchCase::CaseSensitive));
			TestFalse(Run->Code + TEXT(": never offered for install"), Run->bAsked);
			const TArray<FVelumoDownloadItem> Items = Run->Fixture->Controller->GetDownloadManager()->GetItems();
			if (TestEqual(Run->Code + TEXT(": the download is kept"), Items.Num(), 1))
			{
				TestTrue(Run->Code + TEXT(": completed, with its archive"), Items[0].State == EVelumoDownloadState::Completed
					&& IFileManager::Get().FileExists(*Items[0].File));
				TestEqual(Run->Code + TEXT(": out of the pipeline"),
					StageNumber(Run->Fixture->Controller->GetInstallStatus(Items[0].Id).Stage), StageNumber(EVelumoInstallStage::None));
			}
		}
	});
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoBackgroundDeletionTest, "Velumo.UI.BackgroundDeletion",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoBackgroundDeletionTest::RunTest(const FString&)
{
	const TSharedRef<FVelumoUiTestFixture> Fixture = MakeShared<FVelumoUiTestFixture>();
	const FString Work = FPaths::Combine(Fixture->Folders.Root, TEXT("s"), TEXT("work"));
	for (int32 Index = 0; Index < 50; ++Index)
	{
		FVelumoUiTestFolders::WriteText(Work, FString::Printf(TEXT("d%d/f%d.txt"), Index % 5, Index), TEXT("x"));
	}
	TestTrue(TEXT("the work folder is there"), IFileManager::Get().DirectoryExists(*Work));
	Fixture->Controller->DeleteFolderInBackground(FString());
	Fixture->Controller->DeleteFolderInBackground(FPaths::Combine(Fixture->Folders.Root, TEXT("missing")));
	Fixture->Controller->DeleteFolderInBackground(Work);

	FVelumoTestSteps::AddWaitUntil(this, TEXT("work folder deleted"), [Work]()
	{
		return !IFileManager::Get().DirectoryExists(*Work);
	}, 20.0);
	FVelumoTestSteps::AddStep([this, Fixture]()
	{
		TestTrue(TEXT("the project is left alone"), IFileManager::Get().DirectoryExists(*Fixture->Folders.Project));
	});
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoPipelineTest, "Velumo.UI.DownloadToInstall",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoPipelineTest::RunTest(const FString&)
{
	const TSharedRef<FVelumoUiTestFixture> Fixture = MakeShared<FVelumoUiTestFixture>();
	if (!QueueFixtureInstall(this, Fixture, TEXT("wrapped.zip")))
	{
		return true;
	}
	FVelumoTestSteps::AddStep([this, Fixture]()
	{
		const FString& Root = Fixture->Folders.Root;
		const FString& Project = Fixture->Folders.Project;
		TestEqual(TEXT("no errors"), Fixture->Errors.Num(), 0);
		TestEqual(TEXT("the dialog saw the plan"), Fixture->PlannedTargets, TArray<FString>{ TEXT("Content/Trees") });
		TestTrue(TEXT("installed"), Fixture->InstallResults.Num() == 1 && Fixture->InstallResults[0].bOk);
		TestTrue(TEXT("files in the project"), FPaths::FileExists(FPaths::Combine(Project, TEXT("Content/Trees/oak.uasset"))));
		const TArray<FVelumoInstallRecord> Records = FVelumoInstallRecords::ReadAll(Project);
		TestTrue(TEXT("recorded under the slug and version"), Records.Num() == 1
			&& Records[0].ResourceId.Equals(TEXT("tree-pack")) && Records[0].Version.Equals(TEXT("2026-10-01T00:00:00Z")));
		TestTrue(TEXT("the page shows it installed"), Fixture->Controller->GetProjectInfo().Contains(TEXT("tree-pack")));
		TestTrue(TEXT("the page heard"), Fixture->PageEvents.Contains(TEXT("installed")));
		TestEqual(TEXT("staging cleared"), CountFilesBelow(FPaths::Combine(Root, TEXT("s"))), 0);
		TArray<FString> Archives;
		IFileManager::Get().FindFiles(Archives, *FPaths::Combine(Root, TEXT("downloads/*.zip")), true, false);
		TestEqual(TEXT("archive deleted after install"), Archives.Num(), 0);
		TestEqual(TEXT("and the download forgotten"), Fixture->Controller->GetDownloadManager()->GetItems().Num(), 0);
	});
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoFinderPackInstallTest, "Velumo.UI.FinderPackInstalls",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoFinderPackInstallTest::RunTest(const FString&)
{
	// A pack compressed by macOS Finder, its AppleDouble twins in a __MACOSX mirror, goes the whole road from the
	// Install call as the same pack zipped elsewhere does; nothing of the mirror reaches the project.
	const TSharedRef<FVelumoUiTestFixture> Fixture = MakeShared<FVelumoUiTestFixture>();
	if (!QueueFixtureInstall(this, Fixture, TEXT("made-finder.zip")))
	{
		return true;
	}
	FVelumoTestSteps::AddStep([this, Fixture]()
	{
		const FString& Project = Fixture->Folders.Project;
		TestEqual(TEXT("no errors"), Fixture->Errors.Num(), 0);
		TestEqual(TEXT("the dialog saw the pack's folders"), Fixture->PlannedTargets, TArray<FString>{ TEXT("Content/Rocks"), TEXT("Content/Sand") });
		TestTrue(TEXT("installed"), Fixture->InstallResults.Num() == 1 && Fixture->InstallResults[0].bOk);
		for (const TCHAR* File : { TEXT("Content/Rocks/Rock.uasset"), TEXT("Content/Rocks/Rock.uexp"), TEXT("Content/Sand/Dune.uasset") })
		{
			TestTrue(FString::Printf(TEXT("%s in the project"), File), FPaths::FileExists(FPaths::Combine(Project, File)));
		}
		TestEqual(TEXT("the pack's files and nothing else"), CountFilesBelow(FPaths::Combine(Project, TEXT("Content"))), 3);
	});
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoAsyncInstallTest, "Velumo.UI.AsyncInstall",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoAsyncInstallTest::RunTest(const FString&)
{
	struct FVelumoHeldConfirmation
	{
		FString Slug;
		FVelumoPackageAnalysis Analysis;
		TFunction<void(const FVelumoInstallChoices&)> Complete;
	};
	const TSharedRef<FVelumoUiTestFixture> Fixture = MakeShared<FVelumoUiTestFixture>();
	Fixture->Server->bMember = true;
	if (!TestTrue(TEXT("fixture archive served"), ServeFixtureArchive(*Fixture, TEXT("wrapped.zip"))))
	{
		return true;
	}
	const TSharedRef<TArray<FVelumoHeldConfirmation>> Held = MakeShared<TArray<FVelumoHeldConfirmation>>();
	const TSharedRef<TArray<EVelumoInstallStage>> Stages = MakeShared<TArray<EVelumoInstallStage>>();
	const TSharedRef<int32> MaxTotal = MakeShared<int32>(0);
	FVelumoController& Controller = *Fixture->Controller;
	Controller.OnInstallStatus = [Stages, MaxTotal](const FGuid&, const FVelumoInstallStatus& Status)
	{
		Stages->Add(Status.Stage);
		if (Status.Stage == EVelumoInstallStage::Installing && Status.Total > *MaxTotal)
		{
			*MaxTotal = Status.Total;
		}
	};
	Controller.ConfirmInstall = [Held](const FVelumoPackageAnalysis& Analysis, const FVelumoDownloadItem& Item,
		TFunction<void(const FVelumoInstallChoices&)> Complete)
	{
		Held->Add({ Item.Slug, Analysis, MoveTemp(Complete) });
	};

	QueueLogin(this, Fixture);
	FVelumoTestSteps::AddStep([this, Fixture]()
	{
		TestEqual(TEXT("first queued"), Fixture->Controller->Install(TEXT("tree-pack"), FString()), FString(TEXT("queued")));
		TestEqual(TEXT("second queued"), Fixture->Controller->Install(TEXT("tree-pack-2"), FString()), FString(TEXT("queued")));
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("both downloads extracted and prepared"), [Fixture, Held]()
	{
		return Held->Num() == 2 || Fixture->Errors.Num() > 0;
	}, 30.0);
	FVelumoTestSteps::AddStep([this, Fixture, Held]()
	{
		FVelumoController& Controller = *Fixture->Controller;
		TestEqual(TEXT("no errors before confirm"), Fixture->Errors.Num(), 0);
		if (!TestEqual(TEXT("two confirmations held"), Held->Num(), 2))
		{
			return;
		}
		TestEqual(TEXT("active activity reports awaiting confirmation"), StageNumber(Controller.GetActiveStatus().Stage),
			StageNumber(EVelumoInstallStage::AwaitingConfirmation));
		TestEqual(TEXT("duplicate refused while awaiting confirmation"), Controller.Install(TEXT("tree-pack"), FString()),
			FString(TEXT("already_queued")));
		const FVelumoInstallChoices First = FVelumoInstallFlow::DefaultInstallChoices((*Held)[0].Analysis);
		// Made before either install ran, so the second finds the first's folder in place and replaces it.
		FVelumoInstallChoices Second = FVelumoInstallFlow::DefaultInstallChoices((*Held)[1].Analysis);
		Second.Decisions.Add(TEXT("Content/Trees"), EVelumoConflictChoice::Replace);
		(*Held)[0].Complete(First);
		(*Held)[1].Complete(Second);
		TestEqual(TEXT("apply returned asynchronously before outcomes fired"), Fixture->InstallResults.Num(), 0);
		const FString SecondSlug = (*Held)[1].Slug;
		const TArray<FVelumoDownloadItem> Items = Controller.GetDownloadManager()->GetItems();
		const FVelumoDownloadItem* SecondItem = Items.FindByPredicate(
			[&SecondSlug](const FVelumoDownloadItem& Item) { return Item.Slug.Equals(SecondSlug); });
		TestTrue(TEXT("the second waits its turn"), SecondItem
			&& Controller.GetInstallStatus(SecondItem->Id).Stage == EVelumoInstallStage::WaitingToInstall);
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("both installs finished"), [Fixture]()
	{
		return Fixture->InstallResults.Num() == 2 || Fixture->Errors.Num() > 0;
	}, 30.0);
	FVelumoTestSteps::AddStep([this, Fixture, Stages, MaxTotal]()
	{
		TestEqual(TEXT("no errors"), Fixture->Errors.Num(), 0);
		TestTrue(TEXT("both succeeded"), Fixture->InstallResults.Num() == 2 && Fixture->InstallResults[0].bOk
			&& Fixture->InstallResults[1].bOk);
		TestTrue(TEXT("reported extracting"), Stages->Contains(EVelumoInstallStage::Extracting));
		TestTrue(TEXT("reported awaiting confirmation"), Stages->Contains(EVelumoInstallStage::AwaitingConfirmation));
		TestTrue(TEXT("reported queued to install"), Stages->Contains(EVelumoInstallStage::WaitingToInstall));
		TestTrue(TEXT("reported installing"), Stages->Contains(EVelumoInstallStage::Installing));
		TestEqual(TEXT("reported file total"), *MaxTotal, 2);
		TestEqual(TEXT("both installs recorded without corruption"),
			FVelumoInstallRecords::ReadAll(Fixture->Folders.Project).Num(), 2);
		TestEqual(TEXT("all staging cleared"), CountFilesBelow(FPaths::Combine(Fixture->Folders.Root, TEXT("s"))), 0);
		TestEqual(TEXT("active activity cleared after completion"), StageNumber(Fixture->Controller->GetActiveStatus().Stage),
			StageNumber(EVelumoInstallStage::None));
		TestEqual(TEXT("one installed event per install"), Fixture->PageEvents.FilterByPredicate(
			[](const FString& Name) { return Name.Equals(TEXT("installed")); }).Num(), 2);
	});
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoInstallFailureTest, "Velumo.UI.InstallFailure",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoInstallFailureTest::RunTest(const FString&)
{
	const TSharedRef<FVelumoUiTestFixture> Fixture = MakeShared<FVelumoUiTestFixture>();
	if (!TestTrue(TEXT("fixture archive served"), ServeFixtureArchive(*Fixture, TEXT("wrapped.zip"))))
	{
		return true;
	}
	// The project already has the package's folder and the answer decides nothing about it: the installer refuses.
	FVelumoUiTestFolders::WriteText(Fixture->Folders.Project, TEXT("Content/Trees/oak.uasset"), TEXT("the user's oak"));
	Fixture->Controller->ConfirmInstall = [](const FVelumoPackageAnalysis&, const FVelumoDownloadItem&,
		TFunction<void(const FVelumoInstallChoices&)> Complete)
	{
		Complete(FVelumoInstallChoices());
	};
	QueueLogin(this, Fixture);
	FVelumoTestSteps::AddStep([this, Fixture]()
	{
		TestEqual(TEXT("queued"), Fixture->Controller->Install(TEXT("tree-pack"), FString()), FString(TEXT("queued")));
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("install finished"), [Fixture]() { return Fixture->InstallResults.Num() > 0; }, 30.0);
	FVelumoTestSteps::AddStep([this, Fixture]()
	{
		const FString& Root = Fixture->Folders.Root;
		TestTrue(TEXT("failed with its reason"), Fixture->InstallResults.Num() == 1 && !Fixture->InstallResults[0].bOk
			&& Fixture->InstallResults[0].ErrorCode.Equals(TEXT("install_problems")));
		TestTrue(TEXT("the page heard the failure"), Fixture->PageEvents.Contains(TEXT("installFailed"))
			&& !Fixture->PageEvents.Contains(TEXT("installed")));
		TestTrue(TEXT("the user is told"), Fixture->Errors.Num() == 1
			&& Fixture->Errors[0].EqualTo(FVelumoText::MessageForCode(TEXT("install_problems"))));
		FString Oak;
		FFileHelper::LoadFileToString(Oak, *FPaths::Combine(Fixture->Folders.Project, TEXT("Content/Trees/oak.uasset")));
		TestExactText(*this, TEXT("the user's file is untouched"), Oak, TEXT("the user's oak"));
		const TArray<FVelumoDownloadItem> Items = Fixture->Controller->GetDownloadManager()->GetItems();
		TestTrue(TEXT("the download stays completed with its archive"), Items.Num() == 1
			&& Items[0].State == EVelumoDownloadState::Completed && FPaths::FileExists(Items[0].File));
		TestEqual(TEXT("staging cleared"), CountFilesBelow(FPaths::Combine(Root, TEXT("s"))), 0);
		TestEqual(TEXT("out of the pipeline"), StageNumber(Fixture->Controller->GetActiveStatus().Stage),
			StageNumber(EVelumoInstallStage::None));
	});
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoKeptBackupTest, "Velumo.UI.KeptBackup",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoKeptBackupTest::RunTest(const FString&)
{
	const TSharedRef<FVelumoUiTestFixture> Fixture = MakeShared<FVelumoUiTestFixture>();
	if (!TestTrue(TEXT("fixture archive served"), ServeFixtureArchive(*Fixture, TEXT("wrapped.zip"))))
	{
		return true;
	}
	FVelumoUiTestFolders::WriteText(Fixture->Folders.Project, TEXT("Content/Trees/oak.uasset"), TEXT("the user's oak"));
	// The user replaces the folder; the record cannot be written, so the install is undone, and the backup cannot
	// be moved back: the user's oak stays in the backup, and the user must hear where.
	const TSharedRef<TUniquePtr<FVelumoFaultyPlatformFile>> Faulty = MakeShared<TUniquePtr<FVelumoFaultyPlatformFile>>();
	Fixture->Controller->ConfirmInstall = [Faulty, Project = Fixture->Folders.Project](const FVelumoPackageAnalysis& Analysis,
		const FVelumoDownloadItem&, TFunction<void(const FVelumoInstallChoices&)> Complete)
	{
		*Faulty = MakeUnique<FVelumoFaultyPlatformFile>(Project);
		(*Faulty)->FailWritesTo(TEXT("installed.json"));
		(*Faulty)->FailMovesFrom(TEXT("/Saved/Velumo/Backups/"));
		FVelumoInstallChoices Choices = FVelumoInstallFlow::DefaultInstallChoices(Analysis);
		Choices.Decisions.Add(TEXT("Content/Trees"), EVelumoConflictChoice::Replace);
		Complete(Choices);
	};
	QueueLogin(this, Fixture);
	FVelumoTestSteps::AddStep([this, Fixture]()
	{
		TestEqual(TEXT("queued"), Fixture->Controller->Install(TEXT("tree-pack"), FString()), FString(TEXT("queued")));
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("install finished"), [Fixture]() { return Fixture->InstallResults.Num() > 0; }, 30.0);
	FVelumoTestSteps::AddStep([this, Fixture, Faulty]()
	{
		Faulty->Reset();
		if (!TestEqual(TEXT("one install result"), Fixture->InstallResults.Num(), 1))
		{
			return;
		}
		const FVelumoInstallResult& Result = Fixture->InstallResults[0];
		TestTrue(TEXT("failed, not cancelled"), !Result.bOk && !Result.bCancelled && Result.ErrorCode.Equals(TEXT("install_problems")));
		const FString Kept = Result.Install.KeptBackupDir;
		if (!TestFalse(TEXT("a backup was kept"), Kept.IsEmpty()))
		{
			return;
		}
		FString Oak;
		FFileHelper::LoadFileToString(Oak, *FPaths::Combine(Kept, TEXT("Content/Trees/oak.uasset")));
		TestExactText(*this, TEXT("the user's oak is in the kept backup"), Oak, TEXT("the user's oak"));
		TestTrue(TEXT("the user is told of the failure"), Fixture->Errors.ContainsByPredicate([](const FText& Error)
		{
			return Error.EqualTo(FVelumoText::MessageForCode(TEXT("install_problems")));
		}));
		TestTrue(TEXT("and where the replaced files are"), Fixture->Errors.ContainsByPredicate([&Kept](const FText& Error)
		{
			return Error.ToString().Contains(Kept);
		}));
	});
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoInstallDialogTest, "Velumo.UI.InstallDialog",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoInstallDialogTest::RunTest(const FString&)
{
	const FVelumoInstallResource Resource{ TEXT("tree-pack"), TEXT("v1") };
	const FVelumoEnablePluginsFunction Refusing = [](const TArray<FString>&, FString&, FString&) { return false; };
	auto Analyze = [](const FVelumoUiTestFolders& Folders, const TArray<FVelumoEditorPlugin>& Plugins)
	{
		return FVelumoPackageAnalyzer::AnalyzePackage(Folders.Stage, Folders.Project, MakeTestEngineInfo(), Plugins, true, nullptr);
	};
	{
		const FVelumoUiTestFolders Folders;
		FVelumoUiTestFolders::WriteText(Folders.Project, TEXT("Content/Trees/oak.uasset"), TEXT("old oak"));
		FVelumoUiTestFolders::WriteText(Folders.Project, TEXT("Content/Rocks/stone.uasset"), TEXT("old stone"));
		FVelumoUiTestFolders::WriteText(Folders.Stage, TEXT("Content/Trees/oak.uasset"), TEXT("new oak"));
		FVelumoUiTestFolders::WriteText(Folders.Stage, TEXT("Content/Rocks/stone.uasset"), TEXT("new stone"));
		FVelumoUiTestFolders::WriteText(Folders.Stage, TEXT("Content/Sand/grain.uasset"), TEXT("grain"));
		const FVelumoPackageAnalysis Analysis = Analyze(Folders, {});
		const TSharedRef<SVelumoInstallDialog> Dialog = SNew(SVelumoInstallDialog)
			.Analysis(Analysis)
			.ResourceName(FText::FromString(TEXT("Pack")));
		TestEqual(TEXT("both conflicts listed"), Dialog->Choices.Decisions.Num(), 2);
		const EVelumoConflictChoice* Trees = Dialog->Choices.Decisions.Find(TEXT("Content/Trees"));
		TestTrue(TEXT("skip by default"), Trees == nullptr || *Trees == EVelumoConflictChoice::Skip);
		Dialog->SetConflictChoice(TEXT("Content/Trees"), EVelumoConflictChoice::Replace);
		const FVelumoInstallResult Installed = FVelumoInstallFlow::RunInstall(Analysis, Dialog->Choices, Resource, Refusing);
		TestTrue(FString::Printf(TEXT("installed (%s)"), *Installed.ErrorCode), Installed.bOk);
		TestEqual(TEXT("replaced as chosen"), FVelumoUiTestFolders::ReadText(Folders.Project, TEXT("Content/Trees/oak.uasset")),
			FString(TEXT("new oak")));
		TestEqual(TEXT("skipped as chosen"), FVelumoUiTestFolders::ReadText(Folders.Project, TEXT("Content/Rocks/stone.uasset")),
			FString(TEXT("old stone")));
		TestEqual(TEXT("the rest installed"), FVelumoUiTestFolders::ReadText(Folders.Project, TEXT("Content/Sand/grain.uasset")),
			FString(TEXT("grain")));
		Dialog->OnCancelClicked();
		TestTrue(TEXT("cancel is passed on"), Dialog->Choices.bCancelled);
		TestTrue(TEXT("and installs nothing"), FVelumoInstallFlow::RunInstall(Analysis, Dialog->Choices, Resource, Refusing).bCancelled);
	}
	{
		const FVelumoUiTestFolders Folders;
		FVelumoUiTestFolders::WriteText(Folders.Stage, TEXT("Forest/Forest.uproject"), TEXT("{ \"FileVersion\": 3, \"EngineAssociation\": \"4.20\" }"));
		FVelumoUiTestFolders::WriteText(Folders.Stage, TEXT("Forest/Content/Forest/Maps/Lake.umap"), TEXT("x"));
		const FVelumoPackageAnalysis Analysis = Analyze(Folders, {});
		const TSharedRef<SVelumoInstallDialog> Dialog = SNew(SVelumoInstallDialog).Analysis(Analysis);
		TestTrue(TEXT("adds to this project by default"), Dialog->Choices.Mode == EVelumoInstallMode::AddToProject);
		const FString Projects = FPaths::Combine(Folders.Root, TEXT("projects"));
		Dialog->SetInstallMode(EVelumoInstallMode::OwnProject);
		Dialog->SetNewProjectFolder(Projects);
		Dialog->SetSwitchEngineAssociation(true);
		const FVelumoInstallResult Own = FVelumoInstallFlow::RunInstall(Analysis, Dialog->Choices, Resource, Refusing);
		TestTrue(FString::Printf(TEXT("made its own project (%s)"), *Own.ErrorCode), Own.bOk);
		TestTrue(TEXT("in the chosen folder"), FPaths::FileExists(FPaths::Combine(Projects, TEXT("Forest/Content/Forest/Maps/Lake.umap"))));
		TestEqual(TEXT("the new project is reported"), Own.NewProjectFile, FPaths::Combine(Projects, TEXT("Forest/Forest.uproject")));
		TestTrue(TEXT("converted to this engine"), FVelumoProjectFile::CompareEngineAssociation(Own.NewProjectFile, FEngineVersion::Current())
			== EVelumoVersionOrder::Same);
		TestFalse(TEXT("this project untouched"), IFileManager::Get().DirectoryExists(*FPaths::Combine(Folders.Project, TEXT("Content/Forest"))));

		FVelumoUiTestFolders::WriteText(Folders.Stage, TEXT("Forest/Forest.uproject"), TEXT("{ \"FileVersion\": 3, \"EngineAssociation\": \"9.9\" }"));
		const FVelumoInstallResult Newer = FVelumoInstallFlow::RunInstall(Analysis, Dialog->Choices, Resource, Refusing);
		TestFalse(TEXT("a project from a newer engine is refused"), Newer.bOk);
		TestEqual(TEXT("with its reason"), Newer.ErrorCode, FString(TEXT("project_too_new")));
	}
	FVelumoEditorPlugin Water;
	Water.Name = TEXT("Water");
	Water.bEnabled = false;
	Water.Modules = { TEXT("Water") };
	TArray<FString> Recorded;
	const FVelumoEnablePluginsFunction Recording = [&Recorded](const TArray<FString>& Names, FString&, FString&)
	{
		Recorded = Names;
		return true;
	};
	{
		const FVelumoUiTestFolders Folders;
		FVelumoUiTestFolders::WriteText(Folders.Stage, TEXT("TreeTools/TreeTools.uplugin"),
			TEXT("{ \"FileVersion\": 3, \"Plugins\": [ { \"Name\": \"Water\", \"Enabled\": true }, { \"Name\": \"FabOnly\", \"Enabled\": true } ] }"));
		const FVelumoPackageAnalysis Analysis = Analyze(Folders, { Water });
		const TSharedRef<SVelumoInstallDialog> Dialog = SNew(SVelumoInstallDialog).Analysis(Analysis);
		TestTrue(TEXT("enabling is offered and on"), Dialog->Choices.bEnableNeededPlugins);
		const FVelumoInstallResult Result = FVelumoInstallFlow::RunInstall(Analysis, Dialog->Choices, Resource, Recording);
		TestEqual(TEXT("the plugins to enable reach the project"), Recorded, TArray<FString>{ TEXT("Water") });
		TestEqual(TEXT("missing ones are reported"), Result.MissingPlugins, TArray<FString>{ TEXT("FabOnly") });
		TestTrue(TEXT("a restart is needed"), Result.bRestartNeeded);
	}
	{
		const FVelumoUiTestFolders Folders;
		FVelumoUiTestFolders::WriteText(Folders.Stage, TEXT("TreeTools/TreeTools.uplugin"),
			TEXT("{ \"FileVersion\": 3, \"Plugins\": [ { \"Name\": \"Water\", \"Enabled\": true } ] }"));
		const FVelumoPackageAnalysis Analysis = Analyze(Folders, { Water });
		const TSharedRef<SVelumoInstallDialog> Dialog = SNew(SVelumoInstallDialog).Analysis(Analysis);
		Dialog->SetEnableNeededPlugins(false);
		Recorded.Reset();
		FVelumoInstallFlow::RunInstall(Analysis, Dialog->Choices, Resource, Recording);
		TestEqual(TEXT("unticked: nothing enabled"), Recorded.Num(), 0);
	}
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoInstallDialogSectionsTest, "Velumo.UI.InstallDialogSections",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoInstallDialogSectionsTest::RunTest(const FString&)
{
	const FScopedEnglishTexts English;
	const FString SwitchLabel = TEXT("It was made with an older engine: switch it to this one");
	const FString ThisEngine = FString::Printf(TEXT("%d.%d"), FEngineVersion::Current().GetMajor(), FEngineVersion::Current().GetMinor());
	struct FCase { FString Association; bool bShown; };
	const FCase Cases[] =
	{
		{ TEXT("\"EngineAssociation\": \"4.20\", "), true },
		{ FString::Printf(TEXT("\"EngineAssociation\": \"%s\", "), *ThisEngine), false },
		{ TEXT("\"EngineAssociation\": \"9.9\", "), false },
		{ FString(), false },
	};
	for (const FCase& Case : Cases)
	{
		const FVelumoUiTestFolders Folders;
		FVelumoUiTestFolders::WriteText(Folders.Stage, TEXT("Forest/Forest.uproject"),
			FString::Printf(TEXT("{ %s\"FileVersion\": 3 }"), *Case.Association));
		FVelumoUiTestFolders::WriteText(Folders.Stage, TEXT("Forest/Content/Forest/Maps/Lake.umap"), TEXT("x"));
		const TSharedRef<SVelumoInstallDialog> Dialog = SNew(SVelumoInstallDialog)
			.Analysis(FVelumoPackageAnalyzer::AnalyzePackage(Folders.Stage, Folders.Project, MakeTestEngineInfo(), {}, true, nullptr));
		const TSharedPtr<SWidget> Switch = FindShownWidget(Dialog, TEXT("SCheckBox"), SwitchLabel);
		TestTrue(FString::Printf(TEXT("switch offered for [%s]: %d"), *Case.Association, Case.bShown),
			Switch.IsValid() && (Switch->GetVisibility() == EVisibility::Visible) == Case.bShown);
		TestTrue(TEXT("a complete project is said to be one"), FindShownWidget(Dialog, TEXT("STextBlock"), TEXT("This is a complete project:")).IsValid());
		TestTrue(TEXT("the folder shown is the project's parent folder"),
			FindShownWidget(Dialog, TEXT("STextBlock"), FPaths::GetPath(Folders.Project)).IsValid());
	}
	{
		const FVelumoUiTestFolders Folders;
		FVelumoUiTestFolders::WriteText(Folders.Project, TEXT("Content/Trees/oak.uasset"), TEXT("old oak"));
		FVelumoUiTestFolders::WriteText(Folders.Stage, TEXT("Content/Trees/oak.uasset"), TEXT("new oak"));
		const TSharedRef<SVelumoInstallDialog> Dialog = SNew(SVelumoInstallDialog)
			.Analysis(FVelumoPackageAnalyzer::AnalyzePackage(Folders.Stage, Folders.Project, MakeTestEngineInfo(), {}, true, nullptr));
		const TSharedPtr<SWidget> Replace = FindShownWidget(Dialog, TEXT("SCheckBox"), TEXT("Replace"));
		const TSharedPtr<SWidget> Skip = FindShownWidget(Dialog, TEXT("SCheckBox"), TEXT("Skip"));
		if (TestTrue(TEXT("the conflict has its two radio rows"), Replace.IsValid() && Skip.IsValid()))
		{
			TestTrue(TEXT("Skip is selected at first"), StaticCastSharedPtr<SCheckBox>(Skip)->IsChecked());
			StaticCastSharedPtr<SCheckBox>(Replace)->ToggleCheckedState();
			StaticCastSharedPtr<SCheckBox>(Replace)->ToggleCheckedState();
			const EVelumoConflictChoice* Trees = Dialog->Choices.Decisions.Find(TEXT("Content/Trees"));
			TestTrue(TEXT("pressing the selected row again leaves it selected"), Trees != nullptr && *Trees == EVelumoConflictChoice::Replace);
			TestFalse(TEXT("and the other row follows"), StaticCastSharedPtr<SCheckBox>(Skip)->IsChecked());
		}
	}
	{
		const FVelumoUiTestFolders Folders;
		for (const TCHAR* Name : { TEXT("a.png"), TEXT("b.png"), TEXT("c.png") })
		{
			FVelumoUiTestFolders::WriteText(Folders.Stage, Name, TEXT("x"));
		}
		const TSharedRef<SVelumoInstallDialog> Dialog = SNew(SVelumoInstallDialog)
			.Analysis(FVelumoPackageAnalyzer::AnalyzePackage(Folders.Stage, Folders.Project, MakeTestEngineInfo(), {}, true, nullptr))
			.ResourceName(FText::FromString(TEXT("Pictures")));
		TestTrue(TEXT("media are one placed line"), FindShownWidget(Dialog, TEXT("STextBlock"), TEXT("/Game/import (3)")).IsValid());
		TestFalse(TEXT("nothing to decide: no conflicts"),
			FindShownWidget(Dialog, TEXT("SCheckBox"), TEXT("Skip")).IsValid());
		TestFalse(TEXT("nor a complete project"), FindShownWidget(Dialog, TEXT("SCheckBox"), SwitchLabel).IsValid());
		TestTrue(TEXT("the resource's name comes first"), FindShownWidget(Dialog, TEXT("STextBlock"), TEXT("Pictures")).IsValid());
	}
	{
		const FVelumoUiTestFolders Folders;
		FVelumoUiTestFolders::WriteText(Folders.Stage, TEXT("TreeTools/TreeTools.uplugin"),
			TEXT("{ \"FileVersion\": 3, \"Plugins\": [ { \"Name\": \"Water\", \"Enabled\": true } ] }"));
		FVelumoEditorPlugin Water;
		Water.Name = TEXT("Water");
		Water.Modules = { TEXT("Water") };
		const TSharedRef<SVelumoInstallDialog> Dialog = SNew(SVelumoInstallDialog)
			.Analysis(FVelumoPackageAnalyzer::AnalyzePackage(Folders.Stage, Folders.Project, MakeTestEngineInfo(), { Water }, true, nullptr));
		const TSharedPtr<SWidget> Enable = FindShownWidget(Dialog, TEXT("SCheckBox"),
			TEXT("Enable the plugins it needs (the .uproject is backed up; restart needed): Water"));
		if (TestTrue(TEXT("enabling names the plugin after its label"), Enable.IsValid()))
		{
			TestTrue(TEXT("and starts ticked"), StaticCastSharedPtr<SCheckBox>(Enable)->IsChecked());
			StaticCastSharedPtr<SCheckBox>(Enable)->ToggleCheckedState();
			TestFalse(TEXT("unticking it reaches the choices"), Dialog->Choices.bEnableNeededPlugins);
		}
	}
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoInstallWindowTest, "Velumo.UI.InstallWindow",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoInstallWindowTest::RunTest(const FString&)
{
	const TSharedRef<SVelumoInstallDialog> Lists = SNew(SVelumoInstallDialog);
	TestTrue(TEXT("an empty list shows nothing, not even its title"),
		Lists->BuildListSection(FText::FromString(TEXT("Title")), {}) == SNullWidget::NullWidget);
	struct FListCase { int32 Items; const TCHAR* LastLine; };
	const FListCase ListCases[] =
	{
		{ 1, TEXT("line 0") },
		{ 50, TEXT("line 49") },
		{ 51, TEXT("… +1") },
		{ 120, TEXT("… +70") },
	};
	for (const FListCase& Case : ListCases)
	{
		TArray<FString> Items;
		for (int32 Index = 0; Index < Case.Items; ++Index)
		{
			Items.Add(FString::Printf(TEXT("line %d"), Index));
		}
		const TSharedRef<SWidget> Section = Lists->BuildListSection(FText::FromString(TEXT("Title")), Items);
		FChildren* Lines = Section->GetChildren();
		TArray<FString> Texts;
		for (int32 Index = 0; Index < Lines->Num(); ++Index)
		{
			const TSharedRef<SWidget> Line = Lines->GetChildAt(Index);
			Texts.Add(Line->GetTypeAsString() == TEXT("STextBlock") ? StaticCastSharedRef<STextBlock>(Line)->GetText().ToString() : FString());
		}
		const FString Label = FString::Printf(TEXT("%d items"), Case.Items);
		TestEqual(Label + TEXT(": the title, at most 50 lines and one overflow line"), Texts.Num(), FMath::Min(Case.Items, 50) + 1
			+ (Case.Items > 50 ? 1 : 0));
		if (Texts.Num() >= 2)
		{
			TestExactText(*this, Label + TEXT(": the title first"), Texts[0], TEXT("Title"));
			TestExactText(*this, Label + TEXT(": the lines in their order"), Texts[1], TEXT("line 0"));
			TestExactText(*this, Label + TEXT(": the last line"), Texts.Last(), Case.LastLine);
		}
	}

	// Two windows at once, each with one conflict; each must hear only its own choices, once.
	const TSharedRef<FVelumoUiTestFolders> Folders = MakeShared<FVelumoUiTestFolders>();
	FVelumoUiTestFolders::WriteText(Folders->Project, TEXT("Content/Trees/oak.uasset"), TEXT("old oak"));
	FVelumoUiTestFolders::WriteText(Folders->Stage, TEXT("Content/Trees/oak.uasset"), TEXT("new oak"));
	const FVelumoPackageAnalysis Analysis = FVelumoPackageAnalyzer::AnalyzePackage(Folders->Stage, Folders->Project, MakeTestEngineInfo(),
		{}, true, nullptr);
	TestEqual(TEXT("the package has one conflict"), FVelumoInstallFlow::DefaultInstallChoices(Analysis).Decisions.Num(), 1);

	const TSharedRef<TArray<FVelumoInstallChoices>> Installed = MakeShared<TArray<FVelumoInstallChoices>>();
	const TSharedRef<TArray<FVelumoInstallChoices>> Closed = MakeShared<TArray<FVelumoInstallChoices>>();
	auto OpenWindow = [&Analysis](const TSharedRef<TArray<FVelumoInstallChoices>>& Delivered)
	{
		FVelumoInstallFlow::OpenInstallDialog(Analysis, FText::FromString(TEXT("Pack")),
			[Delivered](const FVelumoInstallChoices& Choices) { Delivered->Add(Choices); });
		return FSlateApplication::Get().GetInteractiveTopLevelWindows().Last();
	};
	const TSharedRef<SWindow> InstallWindow = OpenWindow(Installed);
	const TSharedRef<SWindow> ClosedWindow = OpenWindow(Closed);
	TestTrue(TEXT("its own window, without a maximise box"), InstallWindow != ClosedWindow && !InstallWindow->HasMaximizeBox());
	const TSharedRef<const SWidget> Content = InstallWindow->GetContent();
	const TSharedRef<const SWidget> OtherContent = ClosedWindow->GetContent();
	if (!TestTrue(TEXT("the windows show the dialog"), Content->GetTypeAsString() == TEXT("SVelumoInstallDialog")
		&& OtherContent->GetTypeAsString() == TEXT("SVelumoInstallDialog")))
	{
		InstallWindow->RequestDestroyWindow();
		ClosedWindow->RequestDestroyWindow();
		return true;
	}
	const TSharedRef<SVelumoInstallDialog> Dialog = StaticCastSharedRef<SVelumoInstallDialog>(ConstCastSharedRef<SWidget>(Content));
	const TSharedRef<SVelumoInstallDialog> OtherDialog = StaticCastSharedRef<SVelumoInstallDialog>(ConstCastSharedRef<SWidget>(OtherContent));
	Dialog->SetConflictChoice(TEXT("content/trees"), EVelumoConflictChoice::Replace);
	Dialog->SetConflictChoice(TEXT("Content/Elsewhere"), EVelumoConflictChoice::Replace);
	OtherDialog->SetInstallMode(EVelumoInstallMode::OwnProject);
	OtherDialog->SetNewProjectFolder(Folders->Root);
	Dialog->OnInstallClicked();
	Dialog->OnInstallClicked();
	ClosedWindow->RequestDestroyWindow();

	FVelumoTestSteps::AddWaitUntil(this, TEXT("both windows closed"), [InstallWindow, ClosedWindow]()
	{
		const TArray<TSharedRef<SWindow>> Open = FSlateApplication::Get().GetInteractiveTopLevelWindows();
		return !Open.Contains(InstallWindow) && !Open.Contains(ClosedWindow);
	}, 5.0);
	FVelumoTestSteps::AddStep([this, Folders, Installed, Closed]()
	{
		if (TestEqual(TEXT("Install delivers once"), Installed->Num(), 1))
		{
			const FVelumoInstallChoices& Choices = (*Installed)[0];
			TestFalse(TEXT("Install is not a cancel"), Choices.bCancelled);
			TestEqual(TEXT("a setter matches its path ignoring case and adds none"), Choices.Decisions.Num(), 1);
			const EVelumoConflictChoice* Trees = Choices.Decisions.Find(TEXT("Content/Trees"));
			TestTrue(TEXT("the choice made in that window"), Trees != nullptr && *Trees == EVelumoConflictChoice::Replace);
		}
		if (TestEqual(TEXT("closing from the title bar delivers once"), Closed->Num(), 1))
		{
			const FVelumoInstallChoices& Choices = (*Closed)[0];
			TestTrue(TEXT("as a cancel"), Choices.bCancelled);
			TestTrue(TEXT("with the choices made so far"), Choices.Mode == EVelumoInstallMode::OwnProject
				&& Choices.NewProjectFolder == Folders->Root);
			const EVelumoConflictChoice* Trees = Choices.Decisions.Find(TEXT("Content/Trees"));
			TestTrue(TEXT("and none of the other window's"), Trees != nullptr && *Trees == EVelumoConflictChoice::Skip);
		}
	});
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoMessagesTest, "Velumo.UI.Messages",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoMessagesTest::RunTest(const FString&)
{
	const TCHAR* const Codes[] =
	{
		TEXT("not_logged_in"), TEXT("membership_required"), TEXT("too_large_for_free"), TEXT("cloud_api_not_bound"),
		TEXT("email_verification_required"), TEXT("account_disabled"), TEXT("quota_exhausted"), TEXT("invalid_request"),
		TEXT("resource_unavailable"), TEXT("plugin_outdated"), TEXT("free_quota_exhausted"), TEXT("rate_limited"),
		TEXT("network"), TEXT("server"), TEXT("disk_space"), TEXT("corrupt"), TEXT("ticket_rejected"),
		TEXT("insecure_url"), TEXT("write_failed"), TEXT("archive_encrypted"), TEXT("archive_unrecognized"),
		TEXT("archive_corrupt"), TEXT("archive_unsafe"), TEXT("archive_too_large"), TEXT("project_too_new"),
		TEXT("install_problems"), TEXT("update_corrupt"), TEXT("update_mismatch"), TEXT("update_not_writable"),
		TEXT("update_failed"),
	};
	for (const TCHAR* Code : Codes)
	{
		TestTrue(FString::Printf(TEXT("message for %s"), Code), FVelumoText::HasMessageForCode(Code));
		TestFalse(FString::Printf(TEXT("not empty: %s"), Code), FVelumoText::MessageForCode(Code).IsEmpty());
	}
	TestFalse(TEXT("unknown codes are not guessed"), FVelumoText::HasMessageForCode(TEXT("weird")));
	TestFalse(TEXT("but still get a message"), FVelumoText::MessageForCode(TEXT("weird")).IsEmpty());
	TestTrue(TEXT("Chinese when asked"), FVelumoText::PickTextByFlag(TEXT("Install"), TEXT("安装"), true).ToString().Equals(TEXT("安装")));
	TestTrue(TEXT("English otherwise"), FVelumoText::PickTextByFlag(TEXT("Install"), TEXT("安装"), false).ToString().Equals(TEXT("Install")));
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoResumeOfferTest, "Velumo.UI.ResumeOffer",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoResumeOfferTest::RunTest(const FString&)
{
	const TSharedRef<FVelumoUiTestFixture> Fixture = MakeShared<FVelumoUiTestFixture>();
	const FGuid Id = FGuid::NewGuid();
	const FString Digits = Id.ToString(EGuidFormats::Digits);
	FVelumoUiTestFolders::WriteText(FPaths::Combine(Fixture->Folders.Root, TEXT("downloads")), Digits + TEXT(".json"),
		FString::Printf(TEXT("{\"id\":\"%s\",\"slug\":\"tree-pack\",\"accountId\":\"acct-1\",\"state\":\"downloading\",\"size\":100,\"received\":0}"),
			*Digits));

	const TSharedRef<int32> Offered = MakeShared<int32>(0);
	Fixture->Controller->AskResumeDownloads = [Offered](int32 Count, TFunction<void(bool)> Answer)
	{
		*Offered = Count;
		Answer(false);
	};
	QueueLogin(this, Fixture);
	FVelumoTestSteps::AddStep([this, Fixture, Offered, Id]()
	{
		TestEqual(TEXT("offered to continue the unfinished download"), *Offered, 1);
		const FVelumoDownloadItem* Item = Fixture->Controller->GetDownloadManager()->FindItem(Id);
		TestTrue(TEXT("left paused when declined"), Item != nullptr && Item->State == EVelumoDownloadState::Paused);
	});
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadSpeedTest, "Velumo.UI.DownloadSpeed",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadSpeedTest::RunTest(const FString&)
{
	struct FCase { double Now; int64 Bytes; double Expected; const TCHAR* Text; };
	const FCase Cases[] =
	{
		{ 10.0, 0, 0.0, TEXT("nothing to measure yet") },
		{ 10.5, 1000, 0.0, TEXT("half a second is too short to judge") },
		{ 12.0, 4000, 2000.0, TEXT("4000 bytes over two seconds") },
		{ 12.5, 4000, 2000.0, TEXT("a quiet half second keeps the last speed") },
		{ 14.0, 10000, 3000.0, TEXT("then measures the next two seconds") },
		{ 16.0, 10000, 0.0, TEXT("a real stall reads zero") },
		{ 18.0, 0, 0.0, TEXT("a restart from zero never reads negative") },
	};
	FVelumoSpeedSample Sample;
	for (const FCase& Case : Cases)
	{
		Sample = SVelumoDownloadsPanel::UpdateSpeedSample(Sample, Case.Now, Case.Bytes);
		TestEqual(Case.Text, Sample.BytesPerSecond, Case.Expected, 0.0001);
	}
	TestExactText(*this, TEXT("one MiB per second"), SVelumoDownloadsPanel::SpeedText(1048576.0).ToString(), TEXT("1.0 MB/s"));
	TestExactText(*this, TEXT("just below reads in KB"), SVelumoDownloadsPanel::SpeedText(1048575.0).ToString(), TEXT("1024 KB/s"));
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoLimitedLabelTest, "Velumo.UI.LimitedLabel",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoLimitedLabelTest::RunTest(const FString&)
{
	FVelumoDownloadItem Item;
	Item.Tier = TEXT("free");
	TestTrue(TEXT("a free ticket is limited"), Item.IsLimited(false));
	TestTrue(TEXT("even if the account became a member since"), Item.IsLimited(true));
	Item.Tier = TEXT("member_slow");
	TestTrue(TEXT("a member's slow lane is limited too"), Item.IsLimited(true));
	Item.Tier = TEXT("premium");
	TestFalse(TEXT("premium is not limited"), Item.IsLimited(false));
	Item.Tier.Empty();
	TestTrue(TEXT("before its ticket: limited for a free account"), Item.IsLimited(false));
	TestFalse(TEXT("and not for a member"), Item.IsLimited(true));

	TestEqual(TEXT("Chinese label"), SVelumoDownloadsPanel::LimitedSpeedText(true).ToString(), FString(TEXT("受限下载")));
	TestEqual(TEXT("English label"), SVelumoDownloadsPanel::LimitedSpeedText(false).ToString(), FString(TEXT("Limited speed")));

	FVelumoInstallStatus Extracting;
	Extracting.Stage = EVelumoInstallStage::Extracting;
	FVelumoInstallStatus Checking;
	Checking.Stage = EVelumoInstallStage::Checking;
	FVelumoInstallStatus Installing;
	Installing.Stage = EVelumoInstallStage::Installing;
	Installing.Message = TEXT("Pack");
	Installing.Current = 2;
	Installing.Total = 5;
	const FString ExtractingChinese = SVelumoDownloadsPanel::InstallStageText(Extracting, true).ToString();
	TestEqual(TEXT("extracting Chinese"), ExtractingChinese, FString(TEXT("解压中…")));
	TestTrue(TEXT("extracting Chinese ends in the one ellipsis character"),
		ExtractingChinese.Len() > 0 && ExtractingChinese[ExtractingChinese.Len() - 1] == TEXT('\x2026'));
	TestExactText(*this, TEXT("checking English"), SVelumoDownloadsPanel::InstallStageText(Checking, false).ToString(), TEXT("Checking..."));
	TestEqual(TEXT("installing count Chinese"), SVelumoDownloadsPanel::InstallStageText(Installing, true).ToString(),
		FString(TEXT("正在安装 (2/5)")));
	TestEqual(TEXT("installing count English"), SVelumoDownloadsPanel::InstallStageText(Installing, false).ToString(),
		FString(TEXT("Installing (2/5)")));
	return true;
}

// A Cancel or Remove that waits for another editor's lock is told in the download's row in both languages, and a
// cancelled download keeps its row only to tell that its Cancel had waited.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadRowWaitsTest, "Velumo.UI.DownloadRowWaits",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadRowWaitsTest::RunTest(const FString&)
{
	using EStage = FVelumoWaitedAction::EStage;
	struct FCase { bool bRemove; EStage Stage; const TCHAR* English; const TCHAR* Chinese; bool bCancelledRowShown; };
	const FCase Cases[] =
	{
		{ false, EStage::Waiting, TEXT("Cancel waits for another editor"), TEXT("取消正在等待另一个编辑器"), false },
		{ true, EStage::Waiting, TEXT("Remove waits for another editor"), TEXT("移除正在等待另一个编辑器"), false },
		{ false, EStage::Dropped, TEXT("Not cancelled: another editor finished it"), TEXT("未取消：另一个编辑器已完成下载"), false },
		{ true, EStage::Dropped, TEXT("Not removed: another editor finished it"), TEXT("未移除：另一个编辑器已完成下载"), false },
		{ false, EStage::Done, TEXT("Cancelled once another editor let go"), TEXT("已在另一个编辑器放开后取消"), true },
		{ true, EStage::Done, TEXT(""), TEXT(""), false },
	};
	for (const FCase& Case : Cases)
	{
		FVelumoWaitedAction Action;
		Action.bRemove = Case.bRemove;
		Action.Stage = Case.Stage;
		const FString Name = FString::Printf(TEXT("%s, stage %d"), Case.bRemove ? TEXT("Remove") : TEXT("Cancel"), static_cast<int32>(Case.Stage));
		TestEqual(Name + TEXT(": English"), SVelumoDownloadsPanel::WaitedActionText(Action, false).ToString(), FString(Case.English));
		TestEqual(Name + TEXT(": Chinese"), SVelumoDownloadsPanel::WaitedActionText(Action, true).ToString(), FString(Case.Chinese));
		TestEqual(Name + TEXT(": a cancelled download's row"), SVelumoDownloadsPanel::ShowsRow(EVelumoDownloadState::Cancelled, &Action),
			Case.bCancelledRowShown);
		TestTrue(Name + TEXT(": a paused download's row"), SVelumoDownloadsPanel::ShowsRow(EVelumoDownloadState::Paused, &Action));
	}
	TestFalse(TEXT("a cancelled download without a waited Cancel has no row"), SVelumoDownloadsPanel::ShowsRow(EVelumoDownloadState::Cancelled, nullptr));

	const FScopedEnglishTexts English;
	FVelumoDownloadItem Item;
	Item.State = EVelumoDownloadState::Paused;
	FVelumoWaitedAction Waiting;
	TestEqual(TEXT("a waiting Cancel replaces \"Paused\""), SVelumoDownloadsPanel::RowStatusText(Item, FVelumoInstallStatus(), &Waiting, 0.0).ToString(),
		FString(TEXT("Cancel waits for another editor")));
	TestEqual(TEXT("without one the row says \"Paused\""), SVelumoDownloadsPanel::RowStatusText(Item, FVelumoInstallStatus(), nullptr, 0.0).ToString(),
		FString(TEXT("Paused")));
	FVelumoInstallStatus Extracting;
	Extracting.Stage = EVelumoInstallStage::Extracting;
	TestEqual(TEXT("the pipeline's stage comes first"), SVelumoDownloadsPanel::RowStatusText(Item, Extracting, &Waiting, 0.0).ToString(),
		FString(TEXT("Extracting...")));
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoTabTest, "Velumo.UI.Tab",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoTabTest::RunTest(const FString&)
{
	// A tab the user has open is theirs: invoking it would only focus it, and closing it would close theirs.
	if (!TestFalse(TEXT("no Velumo tab is open in this editor"), FGlobalTabmanager::Get()->FindExistingLiveTab(FTabId(TEXT("Velumo"))).IsValid()))
	{
		return true;
	}
	const TSharedRef<FVelumoUiTestFixture> Fixture = MakeShared<FVelumoUiTestFixture>();
	TSharedPtr<FVelumoController, ESPMode::ThreadSafe> Controller;
	int32 CountWhileOpen = 0;
	{
		// The module's spawner makes the tab, for the test's controller: the user's own site and files stay out.
		const FVelumoModule::FScopedTabController TabController(Fixture->Controller);
		const TSharedPtr<SDockTab> Tab = FGlobalTabmanager::Get()->TryInvokeTab(FTabId(TEXT("Velumo")));
		if (!TestTrue(TEXT("the tab opens"), Tab.IsValid()))
		{
			return true;
		}
		const TSharedRef<SWidget> Content = Tab->GetContent();
		if (TestEqual(TEXT("its content is the Velumo tab"), Content->GetTypeAsString(), FString(TEXT("SVelumoTab"))))
		{
			const UVelumoBridge* Bridge = StaticCastSharedRef<SVelumoTab>(Content)->GetBridge();
			Controller = Bridge != nullptr ? Bridge->Controller.Pin() : nullptr;
		}
		Tab->RequestCloseTab();
		if (!TestTrue(TEXT("its bridge reaches the controller the module gives its tabs"), Controller == Fixture->Controller))
		{
			return true;
		}
		TestTrue(TEXT("the tab took the page-event hook"), static_cast<bool>(Controller->OnPageEvent));
		CountWhileOpen = Controller.GetSharedReferenceCount();
	}
	TestFalse(TEXT("a closed tab leaves the hook empty"), static_cast<bool>(Controller->OnPageEvent));
	TestEqual(TEXT("the tab held the controller only weakly"), Controller.GetSharedReferenceCount(), CountWhileOpen);
	Controller.Reset();
	FVelumoTestSteps::AddWaitUntil(this, TEXT("the tab's update check at the test's site"), [Fixture]()
	{
		return Fixture->Server->VersionRequests > 0;
	}, 20.0);
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoNotificationsTest, "Velumo.UI.Notifications",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoNotificationsTest::RunTest(const FString&)
{
	const FScopedEnglishTexts English;
	auto MakeStatus = [](EVelumoInstallStage Stage, int32 Current, int32 Total)
	{
		FVelumoInstallStatus Status;
		Status.Stage = Stage;
		Status.Message = TEXT("Pack");
		Status.Current = Current;
		Status.Total = Total;
		return Status;
	};
	struct FStep { EVelumoInstallStage Stage; int32 Current; int32 Total; const TCHAR* Text; int32 Open; };
	const FStep Steps[] =
	{
		{ EVelumoInstallStage::Extracting, 0, 0, TEXT("Extracting Pack..."), 1 },
		{ EVelumoInstallStage::Checking, 0, 0, TEXT("Checking Pack..."), 1 },
		{ EVelumoInstallStage::AwaitingConfirmation, 0, 0, TEXT(""), 0 },
		{ EVelumoInstallStage::WaitingToInstall, 0, 0, TEXT("Waiting to install Pack..."), 1 },
		{ EVelumoInstallStage::Installing, 0, 0, TEXT("Installing Pack..."), 1 },
		{ EVelumoInstallStage::Installing, 3, 7, TEXT("Installing Pack (3/7)..."), 1 },
		{ EVelumoInstallStage::Importing, 0, 0, TEXT("Importing Pack..."), 1 },
		{ EVelumoInstallStage::None, 0, 0, TEXT(""), 0 },
	};
	FVelumoModule Module;
	const FGuid Id = FGuid::NewGuid();
	for (const FStep& Step : Steps)
	{
		const FVelumoInstallStatus Status = MakeStatus(Step.Stage, Step.Current, Step.Total);
		const FString Label = FString::Printf(TEXT("stage %d, %d of %d"), StageNumber(Step.Stage), Step.Current, Step.Total);
		TestExactText(*this, Label + TEXT(": text"), FVelumoModule::ProgressNotificationText(Status).ToString(), Step.Text);
		Module.UpdateProgressNotification(Id, Status);
		TestEqual(Label + TEXT(": open notifications"), Module.NumProgressNotifications(), Step.Open);
	}
	Module.UpdateProgressNotification(Id, MakeStatus(EVelumoInstallStage::Extracting, 0, 0));
	Module.UpdateProgressNotification(FGuid::NewGuid(), MakeStatus(EVelumoInstallStage::Checking, 0, 0));
	TestEqual(TEXT("two downloads, two notifications"), Module.NumProgressNotifications(), 2);
	Module.CloseProgressNotifications();
	TestEqual(TEXT("closing forgets them all"), Module.NumProgressNotifications(), 0);

	FVelumoInstallResult Result;
	Result.bOk = true;
	TestExactText(*this, TEXT("installed"), FVelumoModule::InstallFinishedText(Result).ToString(), TEXT("Installed."));
	Result.MissingPlugins = { TEXT("FabOnly"), TEXT("Lidar") };
	TestExactText(*this, TEXT("installed, with what is missing"), FVelumoModule::InstallFinishedText(Result).ToString(),
		TEXT("Installed.\nAlso needs (get these yourself): FabOnly, Lidar"));
	TestTrue(TEXT("no restart needed, no question"), FVelumoModule::RestartQuestionAfterInstall(Result).IsEmpty());
	Result.bRestartNeeded = true;
	TestExactText(*this, TEXT("restart for new plugins"), FVelumoModule::RestartQuestionAfterInstall(Result).ToString(),
		TEXT("New plugins load when the editor restarts. Restart now?"));
	Result.EnabledPlugins = { TEXT("Water"), TEXT("Paper2D") };
	TestExactText(*this, TEXT("restart for enabled plugins"), FVelumoModule::RestartQuestionAfterInstall(Result).ToString(),
		TEXT("Enabled the engine plugins this resource uses: Water, Paper2D.\nThey load when the editor restarts. Restart now?"));
	Result.bRestartNeeded = false;
	TestTrue(TEXT("enabled without a restart, no question"), FVelumoModule::RestartQuestionAfterInstall(Result).IsEmpty());

	TestFalse(TEXT("a project path with a quote is not put on a command line"),
		FVelumoModule::OpenProjectInNewEditor(FPaths::Combine(FPaths::ProjectSavedDir(), TEXT("a\" -ExecCmds=quit \"b"), TEXT("B.uproject"))));
	const FString TestsDir = FPaths::Combine(FPaths::ProjectSavedDir(), TEXT("VelumoTests"));
	TestFalse(TEXT("an editor that does not start is not reported as started"), FVelumoModule::OpenProjectInNewEditor(
		FPaths::Combine(TestsDir, TEXT("B"), TEXT("B.uproject")), FPaths::Combine(TestsDir, FGuid::NewGuid().ToString(), TEXT("Editor"))));
	const FString Shown = TEXT("D:/Projects/B/B.uproject");
	TestExactText(*this, TEXT("the user hears it"), FVelumoModule::EditorNotStartedText(Shown).ToString(),
		TEXT("The editor could not be started on the new project. Open D:/Projects/B/B.uproject from the editor's project browser."));
	GetMutableDefault<UVelumoSettings>()->Language = TEXT("zh");
	TestExactText(*this, TEXT("in Chinese too"), FVelumoModule::EditorNotStartedText(Shown).ToString(),
		TEXT("无法启动编辑器打开新工程。请在编辑器的工程浏览器中打开 D:/Projects/B/B.uproject。"));
	GetMutableDefault<UVelumoSettings>()->Language = TEXT("en");

	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoTabUpdateRowTest, "Velumo.UI.TabUpdateRow",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoTabUpdateRowTest::RunTest(const FString&)
{
	const FScopedEnglishTexts English;
	const TSharedRef<FVelumoUiTestFixture> Fixture = MakeShared<FVelumoUiTestFixture>();
	FVelumoController& Controller = *Fixture->Controller;
	const TSharedRef<SVelumoTab> Tab = SNew(SVelumoTab).Controller(Fixture->Controller);
	const TSharedRef<SWidget> Badge = SVelumoTab::MakeUpdateBadge(Fixture->Controller);
	const FString Notice = TEXT("Velumo 1.2.0 is available.");
	const FString Generic = TEXT("Check whether a newer version of Velumo is available.");

	struct FCase
	{
		const TCHAR* Name;
		EVelumoUpdateState State;
		bool bRelease;
		bool bDownloadPage;
		bool bRunning;
		const TCHAR* CheckLabel;
		bool bUpdatePending;
		/** Empty: no update button. */
		const TCHAR* UpdateLabel;
	};
	const FCase Cases[] =
	{
		{ TEXT("up to date"), EVelumoUpdateState::UpToDate, false, false, false, TEXT("Check for updates"), false, TEXT("") },
		{ TEXT("a release to install"), EVelumoUpdateState::Available, true, false, false, TEXT("Check for updates"), true, TEXT("Update now") },
		{ TEXT("required, a download page only"), EVelumoUpdateState::Required, false, true, false, TEXT("Check for updates"), true, TEXT("Download") },
		{ TEXT("neither a release nor a page"), EVelumoUpdateState::Available, false, false, false, TEXT("Check for updates"), true, TEXT("") },
		{ TEXT("while a self-update runs"), EVelumoUpdateState::Available, true, false, true, TEXT("Updating..."), true, TEXT("Updating...") },
	};
	for (const FCase& Case : Cases)
	{
		const FString Label = Case.Name;
		const bool bPending = Case.State != EVelumoUpdateState::UpToDate;
		Controller.UpdateState = Case.State;
		Controller.LatestVersion = TEXT("1.2.0");
		Controller.UpdateNotice = bPending ? FText::FromString(Notice) : FText::GetEmpty();
		Controller.Release.Url = Case.bRelease ? TEXT("https://cdn.example.org/Velumo-1.2.0.zip") : TEXT("");
		Controller.DownloadPageUrl = Case.bDownloadPage ? TEXT("https://") + SiteDomain() + TEXT("/unreal-plugin/") : TEXT("");
		Controller.bSelfUpdateRunning = Case.bRunning;

		const TSharedPtr<SWidget> Check = FindShownWidget(Tab, TEXT("SButton"), Case.CheckLabel, true);
		if (TestTrue(Label + TEXT(": the check button's label"), Check.IsValid()))
		{
			TestEqual(Label + TEXT(": the check button is usable"), Check->IsEnabled(), !Case.bRunning);
		}
		TestExactText(*this, Label + TEXT(": tooltip"), Tab->GetCheckButtonToolTip().ToString(),
			Case.bUpdatePending ? TEXT("Velumo 1.2.0 is available. Click to update.") : *Generic);
		TestEqual(Label + TEXT(": the badge"), Badge->GetVisibility() == EVisibility::HitTestInvisible,
			Case.bUpdatePending && !Case.bRunning);
		TestEqual(Label + TEXT(": the notice row"), FindShownWidget(Tab, TEXT("STextBlock"), Notice, true).IsValid(), bPending);
		const FString UpdateLabel = Case.UpdateLabel;
		for (const TCHAR* ButtonLabel : { TEXT("Update now"), TEXT("Download") })
		{
			const TSharedPtr<SWidget> Button = FindShownWidget(Tab, TEXT("SButton"), ButtonLabel, true);
			TestEqual(Label + TEXT(": update button ") + ButtonLabel, Button.IsValid(), UpdateLabel == ButtonLabel);
		}
		if (Case.bRunning)
		{
			TestExactText(*this, Label + TEXT(": the update button waits too"), Tab->GetUpdateButtonText().ToString(), UpdateLabel);
			TestFalse(Label + TEXT(": disabled"), Tab->AreUpdateButtonsEnabled());
		}
	}
	Controller.bSelfUpdateRunning = false;

	// Without a controller everything falls back and the buttons do nothing.
	const TSharedRef<SVelumoTab> Orphan = SNew(SVelumoTab).Controller(SVelumoTab::FWeakController());
	const TSharedPtr<SWidget> Check = FindShownWidget(Orphan, TEXT("SButton"), TEXT("Check for updates"), true);
	TestTrue(TEXT("no controller: the check button is there but disabled"), Check.IsValid() && !Check->IsEnabled());
	TestExactText(*this, TEXT("no controller: generic tooltip"), Orphan->GetCheckButtonToolTip().ToString(), Generic);
	TestEqual(TEXT("no controller: no badge"), SVelumoTab::MakeUpdateBadge(nullptr)->GetVisibility(), EVisibility::Collapsed);
	TestEqual(TEXT("no controller: no notice"), Orphan->GetNoticeVisibility(), EVisibility::Collapsed);
	TestEqual(TEXT("no controller: no update button"), Orphan->GetUpdateButtonVisibility(), EVisibility::Collapsed);
	TestEqual(TEXT("no controller: no status line"), Orphan->GetStatusVisibility(), EVisibility::Collapsed);
	TestTrue(TEXT("no controller: an empty bar"), Orphan->GetStatusProgress() == TOptional<float>(0.0f));
	const int32 Windows = FSlateApplication::Get().GetInteractiveTopLevelWindows().Num();
	TestTrue(TEXT("no controller: clicks are handled"), Orphan->OnCheckForUpdatesClicked().IsEventHandled()
		&& Orphan->OnUpdateClicked().IsEventHandled() && Orphan->OnReportProblemClicked().IsEventHandled());
	TestEqual(TEXT("no controller: no report window"), FSlateApplication::Get().GetInteractiveTopLevelWindows().Num(), Windows);

	struct FResultCase { EVelumoUpdateState State; bool bCanSelfUpdate; const TCHAR* Version; const TCHAR* Text; };
	const FResultCase Results[] =
	{
		{ EVelumoUpdateState::Unknown, false, TEXT(""), TEXT("Could not reach BRINDLE to check for updates. Try again later.") },
		{ EVelumoUpdateState::UpToDate, false, TEXT("1.0.0"), TEXT("Velumo is up to date (1.0.0).") },
		{ EVelumoUpdateState::Available, true, TEXT("1.2.0"), TEXT("Velumo 1.2.0 is available. Update now? (Your downloads continue after the editor restarts.)") },
		{ EVelumoUpdateState::Required, true, TEXT("1.2.0"), TEXT("Velumo 1.2.0 is available. Update now? (Your downloads continue after the editor restarts.)") },
		{ EVelumoUpdateState::Available, false, TEXT("1.2.0"), TEXT("Velumo 1.2.0 is available. Open the download page?") },
		{ EVelumoUpdateState::Required, false, TEXT("1.2.0"), TEXT("Velumo 1.2.0 is available. Open the download page?") },
	};
	for (const FResultCase& Case : Results)
	{
		TestExactText(*this, FString::Printf(TEXT("check result, state %d, self-update %d"), static_cast<int32>(Case.State),
			Case.bCanSelfUpdate), SVelumoTab::UpdateCheckResultText(Case.State, Case.bCanSelfUpdate, Case.Version).ToString(), Case.Text);
	}
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoTabUpdateCheckTest, "Velumo.UI.TabUpdateCheck",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoTabUpdateCheckTest::RunTest(const FString&)
{
	const TSharedRef<FScopedEnglishTexts> English = MakeShared<FScopedEnglishTexts>();
	const TSharedRef<FVelumoUiTestFixture> Fixture = MakeShared<FVelumoUiTestFixture>();
	Fixture->Server->LatestVersion = TEXT("1.2.0");
	const TSharedRef<TSharedPtr<SVelumoTab>> Tab = MakeShared<TSharedPtr<SVelumoTab>>(SNew(SVelumoTab).Controller(Fixture->Controller));
	FVelumoTestSteps::AddWaitUntil(this, TEXT("the tab's own update check"), [Fixture]()
	{
		return Fixture->Controller->UpdateState != EVelumoUpdateState::Unknown;
	}, 20.0);
	FVelumoTestSteps::AddStep([this, Fixture, Tab, English]()
	{
		TestEqual(TEXT("opening the tab asked the site once"), Fixture->Server->VersionRequests, 1);
		TestEqual(TEXT("an update is offered"), Fixture->Controller->UpdateState, EVelumoUpdateState::Available);
		TestTrue(TEXT("the tab shows the controller's notice"),
			FindShownWidget(Tab->ToSharedRef(), TEXT("STextBlock"), TEXT("Velumo 1.2.0 is available."), true).IsValid());
		TestTrue(TEXT("no release, but the site's download page"),
			FindShownWidget(Tab->ToSharedRef(), TEXT("SButton"), TEXT("Download"), true).IsValid());
		(*Tab)->OnCheckForUpdatesClicked();
		// The answer must find the tab gone and do nothing. This second caller hears the same answer, after the tab.
		Tab->Reset();
		Fixture->Controller->CheckForUpdate(true, [Fixture](EVelumoUpdateState) { Fixture->PageEvents.Add(TEXT("checked")); });
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("the forced check"), [Fixture]() { return Fixture->PageEvents.Contains(TEXT("checked")); }, 20.0);
	FVelumoTestSteps::AddStep([this, Fixture]()
	{
		TestEqual(TEXT("one request for both"), Fixture->Server->VersionRequests, 2);
		TestFalse(TEXT("nothing was started for a closed tab"), Fixture->Controller->bSelfUpdateRunning);
		TestFalse(TEXT("a closed tab leaves no page-event hook"), static_cast<bool>(Fixture->Controller->OnPageEvent));
	});
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoTabStatusLineTest, "Velumo.UI.TabStatusLine",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoTabStatusLineTest::RunTest(const FString&)
{
	const FScopedEnglishTexts English;
	const TSharedRef<FVelumoUiTestFixture> Fixture = MakeShared<FVelumoUiTestFixture>();
	FVelumoController& Controller = *Fixture->Controller;
	const TSharedRef<SVelumoTab> Tab = SNew(SVelumoTab).Controller(Fixture->Controller);
	auto MakeStatus = [](EVelumoInstallStage Stage, const TCHAR* Name, int32 Current, int32 Total)
	{
		FVelumoInstallStatus Status;
		Status.Stage = Stage;
		Status.Message = Name;
		Status.Current = Current;
		Status.Total = Total;
		return Status;
	};
	using EStage = EVelumoInstallStage;
	struct FCase
	{
		EStage StageA;
		int32 Current;
		int32 Total;
		EStage StageB;
		const TCHAR* Text;
		/** Negative: the indeterminate bar. */
		float Progress;
	};
	const FCase Cases[] =
	{
		{ EStage::Installing, 1, 3, EStage::None, TEXT("Installing Pack (1/3)..."), 1.0f / 3.0f },
		{ EStage::Installing, 0, 0, EStage::None, TEXT("Installing Pack..."), -1.0f },
		{ EStage::Installing, 5, 3, EStage::None, TEXT("Installing Pack (5/3)..."), 1.0f },
		{ EStage::Extracting, 0, 0, EStage::Installing, TEXT("Installing Rocks (2/4)..."), 0.5f },
		{ EStage::Extracting, 0, 0, EStage::Extracting, TEXT("Extracting Pack..."), -1.0f },
		{ EStage::AwaitingConfirmation, 0, 0, EStage::None, TEXT("Pack is ready — confirm in the install dialog."), 1.0f },
		{ EStage::AwaitingConfirmation, 0, 0, EStage::Checking, TEXT("Checking Rocks..."), -1.0f },
		{ EStage::WaitingToInstall, 0, 0, EStage::Importing, TEXT("Importing Rocks..."), -1.0f },
	};
	const FGuid A = FGuid::NewGuid();
	const FGuid B = FGuid::NewGuid();
	for (const FCase& Case : Cases)
	{
		Controller.SetInstallStatus(A, MakeStatus(Case.StageA, TEXT("Pack"), Case.Current, Case.Total));
		Controller.SetInstallStatus(B, MakeStatus(Case.StageB, TEXT("Rocks"), 2, 4));
		const FString Label = Case.Text;
		TestTrue(Label + TEXT(": shown"), FindShownWidget(Tab, TEXT("STextBlock"), Case.Text, true).IsValid());
		const TOptional<float> Progress = Tab->GetStatusProgress();
		if (Case.Progress < 0.0f)
		{
			TestFalse(Label + TEXT(": a moving bar"), Progress.IsSet());
		}
		else if (TestTrue(Label + TEXT(": a bar with a value"), Progress.IsSet()))
		{
			TestEqual(Label + TEXT(": its value"), Progress.GetValue(), Case.Progress, 0.0001f);
		}
	}
	Controller.ClearInstallStatus(A);
	Controller.ClearInstallStatus(B);
	TestEqual(TEXT("nothing in the pipeline: no status line"), Tab->GetStatusVisibility(), EVisibility::Collapsed);
	TestTrue(TEXT("the stage None says nothing"), SVelumoTab::PipelineStatusText(FVelumoInstallStatus()).IsEmpty());
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoReportDialogTest, "Velumo.UI.ReportDialog",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoReportDialogTest::RunTest(const FString&)
{
	const TSharedRef<FScopedEnglishTexts> English = MakeShared<FScopedEnglishTexts>();
	const TSharedRef<FVelumoUiTestFixture> Fixture = MakeShared<FVelumoUiTestFixture>();
	auto OpenDialog = [this, Fixture]() -> TSharedPtr<SVelumoReport>
	{
		SVelumoReport::OpenReportWindow(Fixture->Controller.ToSharedRef());
		const TSharedRef<SWindow> Window = FSlateApplication::Get().GetInteractiveTopLevelWindows().Last();
		const TSharedRef<const SWidget> Content = Window->GetContent();
		if (!TestEqual(TEXT("the window shows the dialog"), Content->GetTypeAsString(), FString(TEXT("SVelumoReport"))))
		{
			return nullptr;
		}
		TestExactText(*this, TEXT("window title"), Window->GetTitle().ToString(), TEXT("Velumo - Report a problem"));
		TestTrue(TEXT("neither maximised nor minimised"), !Window->HasMaximizeBox() && !Window->HasMinimizeBox());
		return StaticCastSharedRef<SVelumoReport>(ConstCastSharedRef<SWidget>(Content));
	};
	auto Type = [](const TSharedRef<SWidget>& Dialog, const TCHAR* BoxType, const FString& Text)
	{
		if (const TSharedPtr<SWidget> Box = FindShownWidget(Dialog, BoxType, TEXT(""), true))
		{
			if (Box->GetTypeAsString() == TEXT("SEditableTextBox"))
			{
				StaticCastSharedPtr<SEditableTextBox>(Box)->SetText(FText::FromString(Text));
			}
			else
			{
				StaticCastSharedPtr<SMultiLineEditableTextBox>(Box)->SetText(FText::FromString(Text));
			}
			return true;
		}
		return false;
	};

	// Signed out: the e-mail row is there; a description of four characters is refused.
	const TSharedPtr<SVelumoReport> SignedOut = OpenDialog();
	if (!SignedOut)
	{
		return true;
	}
	TestTrue(TEXT("signed out: the e-mail row shows"),
		FindShownWidget(SignedOut.ToSharedRef(), TEXT("STextBlock"), TEXT("Your email, if you would like a reply (optional)"), true).IsValid());
	Type(SignedOut.ToSharedRef(), TEXT("SMultiLineEditableTextBox"), TEXT(" \n abcd \n "));
	SignedOut->SendReport();
	TestExactText(*this, TEXT("too short"), SignedOut->GetStatusText().ToString(), TEXT("Please describe the problem in a few words first."));
	TestFalse(TEXT("too short: not sending"), SignedOut->IsSending());
	Type(SignedOut.ToSharedRef(), TEXT("SMultiLineEditableTextBox"), TEXT(" \n abcde \n "));
	TestTrue(TEXT("an e-mail box to type into"), Type(SignedOut.ToSharedRef(), TEXT("SEditableTextBox"), TEXT("  someone@example.org ")));
	const TSharedPtr<SWidget> Attach = FindShownWidget(SignedOut.ToSharedRef(), TEXT("SCheckBox"),
		TEXT("Attach diagnostics (versions, download states, recent plugin log; no paths, tokens or email addresses)"), true);
	if (TestTrue(TEXT("the attach box, checked"), Attach.IsValid() && StaticCastSharedPtr<SCheckBox>(Attach)->IsChecked()))
	{
		StaticCastSharedPtr<SCheckBox>(Attach)->ToggleCheckedState();
	}
	SignedOut->SendReport();
	TestTrue(TEXT("five characters go"), SignedOut->IsSending());
	TestExactText(*this, TEXT("sending"), SignedOut->GetStatusText().ToString(), TEXT("Sending..."));
	const TSharedPtr<SWidget> Send = FindShownWidget(SignedOut.ToSharedRef(), TEXT("SButton"), TEXT("Send"), true);
	TestTrue(TEXT("Send waits for the answer"), Send.IsValid() && !Send->IsEnabled());
	const TWeakPtr<SVelumoReport> Sent = SignedOut;

	FVelumoTestSteps::AddWaitUntil(this, TEXT("the report"), [Sent]() { return !Sent.IsValid(); }, 20.0);
	const TSharedRef<TSharedPtr<SVelumoReport>> SignedIn = MakeShared<TSharedPtr<SVelumoReport>>();
	FVelumoTestSteps::AddStep([this, Fixture, OpenDialog, Type, SignedIn]()
	{
		if (!TestEqual(TEXT("one report reached the site"), Fixture->Server->FeedbackBodies.Num(), 1))
		{
			return;
		}
		const TSharedPtr<FJsonObject> Body = FVelumoJson::Parse(Fixture->Server->FeedbackBodies[0]);
		TestTrue(TEXT("the trimmed description, the trimmed address, no diagnostics"), Body.IsValid()
			&& Body->GetStringField(TEXT("message")) == TEXT("abcde") && Body->GetStringField(TEXT("email")) == TEXT("someone@example.org")
			&& !Body->HasField(TEXT("diagnostics")));

		// Signed in: no e-mail row; a refused report keeps the dialog open for another try.
		Fixture->Controller->AccountId = TEXT("acct-1");
		Fixture->Server->FeedbackStatus = 429;
		*SignedIn = OpenDialog();
		if (*SignedIn)
		{
			TestFalse(TEXT("signed in: no e-mail row"), FindShownWidget(SignedIn->ToSharedRef(), TEXT("SEditableTextBox"), TEXT(""), true).IsValid());
			Type(SignedIn->ToSharedRef(), TEXT("SMultiLineEditableTextBox"), TEXT("The oak pack stops at 50%."));
			(*SignedIn)->SendReport();
		}
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("the refusal"), [SignedIn]() { return !*SignedIn || !(*SignedIn)->IsSending(); }, 20.0);
	FVelumoTestSteps::AddStep([this, Fixture, SignedIn]()
	{
		const TSharedPtr<SVelumoReport> Dialog = *SignedIn;
		SignedIn->Reset();
		if (!Dialog)
		{
			return;
		}
		TestExactText(*this, TEXT("rate limited"), Dialog->GetStatusText().ToString(),
			TEXT("Many reports were sent from here recently. Please try again later."));
		TestTrue(TEXT("the window stays"), FSlateApplication::Get().GetInteractiveTopLevelWindows().ContainsByPredicate(
			[Dialog](const TSharedRef<SWindow>& Window) { return Window->GetContent() == Dialog; }));
		TestEqual(TEXT("nothing accepted"), Fixture->Server->FeedbackBodies.Num(), 1);
		Dialog->OnReportSent(TEXT("network"));
		TestExactText(*this, TEXT("any other failure"), Dialog->GetStatusText().ToString(),
			TEXT("The report could not be sent. Check your connection and try again."));
		Dialog->OnReportSent(TEXT("RATE_LIMITED"));
		TestExactText(*this, TEXT("rate limited in any case"), Dialog->GetStatusText().ToString(),
			TEXT("Many reports were sent from here recently. Please try again later."));

		// Closed while sending: the answer finds no dialog.
		Fixture->Server->FeedbackStatus = 201;
		Dialog->SendReport();
		Dialog->CloseWindow();
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("the report of the closed dialog"), [Fixture]()
	{
		return Fixture->Server->FeedbackBodies.Num() == 2;
	}, 20.0);
	FVelumoTestSteps::AddStep([this, Fixture]()
	{
		TestFalse(TEXT("no report window is left"), FSlateApplication::Get().GetInteractiveTopLevelWindows().ContainsByPredicate(
			[](const TSharedRef<SWindow>& Window) { return Window->GetContent()->GetTypeAsString() == TEXT("SVelumoReport"); }));
		const TSharedPtr<FJsonObject> Body = FVelumoJson::Parse(Fixture->Server->FeedbackBodies.Last());
		TestTrue(TEXT("signed in: no address, diagnostics attached"), Body.IsValid() && !Body->HasField(TEXT("email"))
			&& Body->HasField(TEXT("diagnostics")));
	});
	return true;
}

// The preview's log is read and redacted on the thread pool: the dialog opens at once, before it is built, and
// shows it when it arrives. The report carries exactly what the preview shows: a line logged after the preview
// appeared is not sent, and a Send pressed before the preview waits for that same build.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoReportPreviewTest, "Velumo.UI.ReportPreview",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoReportPreviewTest::RunTest(const FString&)
{
	const TSharedRef<FVelumoUiTestFixture> Fixture = MakeShared<FVelumoUiTestFixture>();
	UE_LOG(LogVelumo, Warning, TEXT("Report preview test: refresh_token=Qw7LpR2vXk9TzB4n"));
	const auto OpenDialog = [this, Fixture]() -> TSharedPtr<SVelumoReport>
	{
		SVelumoReport::OpenReportWindow(Fixture->Controller.ToSharedRef());
		const TSharedRef<const SWidget> Content = FSlateApplication::Get().GetInteractiveTopLevelWindows().Last()->GetContent();
		if (!TestEqual(TEXT("the window shows the dialog"), Content->GetTypeAsString(), FString(TEXT("SVelumoReport"))))
		{
			return nullptr;
		}
		const TSharedRef<SVelumoReport> Dialog = StaticCastSharedRef<SVelumoReport>(ConstCastSharedRef<SWidget>(Content));
		if (const TSharedPtr<SWidget> Box = FindShownWidget(Dialog, TEXT("SMultiLineEditableTextBox"), TEXT(""), true))
		{
			StaticCastSharedPtr<SMultiLineEditableTextBox>(Box)->SetText(FText::FromString(TEXT("The preview and the report")));
		}
		return Dialog;
	};
	// The diagnostics of the last report the site received, as the preview writes them.
	const auto SentDiagnostics = [Fixture]()
	{
		const TSharedPtr<FJsonObject> Body = Fixture->Server->FeedbackBodies.Num() > 0
			? FVelumoJson::Parse(Fixture->Server->FeedbackBodies.Last()) : nullptr;
		const TSharedPtr<FJsonObject>* Diagnostics = nullptr;
		return Body.IsValid() && Body->TryGetObjectField(TEXT("diagnostics"), Diagnostics)
			? SVelumoReport::DiagnosticsToText(Diagnostics->ToSharedRef()) : FString(TEXT("no diagnostics"));
	};

	// Send before the preview: the report waits for the preview's build and carries it.
	const TSharedPtr<SVelumoReport> Early = OpenDialog();
	if (!Early)
	{
		return true;
	}
	TestTrue(TEXT("the dialog opens without reading the log"), Early->GetPreviewText().IsEmpty());
	Early->SendReport();
	TestTrue(TEXT("Send before the preview: sending"), Early->IsSending());
	UE_LOG(LogVelumo, Warning, TEXT("Report preview test: logged after Send"));
	FVelumoTestSteps::AddWaitUntil(this, TEXT("the report sent before its preview"), [Fixture]()
	{
		return Fixture->Server->FeedbackBodies.Num() == 1;
	}, 20.0);
	const TSharedRef<TSharedPtr<SVelumoReport>> Later = MakeShared<TSharedPtr<SVelumoReport>>();
	FVelumoTestSteps::AddStep([this, Early, OpenDialog, SentDiagnostics, Later]()
	{
		const FString Preview = Early->GetPreviewText();
		TestTrue(TEXT("the redacted log line"), Preview.Contains(TEXT("Report preview test: refresh_token=<redacted>")));
		TestFalse(TEXT("not the token"), Preview.Contains(TEXT("Qw7LpR2v")));
		TestEqual(TEXT("Send before the preview sends the preview's diagnostics"), SentDiagnostics(), Preview);
		*Later = OpenDialog();
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("the second preview"), [Later]()
	{
		return !*Later || !(*Later)->GetPreviewText().IsEmpty();
	}, 20.0);
	FVelumoTestSteps::AddStep([Later]()
	{
		if (*Later)
		{
			UE_LOG(LogVelumo, Warning, TEXT("Report preview test: logged after the preview"));
			(*Later)->SendReport();
		}
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("the report sent after its preview"), [Fixture, Later]()
	{
		return !*Later || Fixture->Server->FeedbackBodies.Num() == 2;
	}, 20.0);
	FVelumoTestSteps::AddStep([this, Fixture, SentDiagnostics, Later]()
	{
		const TSharedPtr<SVelumoReport> Dialog = *Later;
		Later->Reset();
		if (!Dialog)
		{
			return;
		}
		TestFalse(TEXT("a line logged after the preview is not sent"),
			Fixture->Server->FeedbackBodies.Last().Contains(TEXT("logged after the preview")));
		TestEqual(TEXT("Send sends the preview's diagnostics"), SentDiagnostics(), Dialog->GetPreviewText());
	});
	return true;
}

namespace
{
	/**
	 * The site's page as a test plays it: it reports what it sees (its address, the bridge's answers, the "velumo"
	 * events) to /report on its own origin, and has one embedded frame.
	 */
	const TCHAR* const TestPageHtml = TEXT(R"(<!doctype html><html><head><meta charset="utf-8"><title>Velumo test page</title></head><body>
<iframe id="frame" src="about:blank"></iframe>
<script>
function report(kind, value) { fetch('/report?kind=' + kind + '&value=' + encodeURIComponent(value)); }
window.addEventListener('velumo', function (e) { report('event', e.detail.type + ' ' + JSON.stringify(e.detail.data)); });
var messages = [];
window.addEventListener('message', function (e) { if (e.data === 'settled') { report('frame', messages.join()); } else { messages.push(e.data); } });
window.ue.velumo.getprojectinfo().then(function (info) { report('info', info); });
window.ue.velumo.install('tree-pack', 'bad id').then(function (answer) { report('install', answer); });
report('loaded', location.href);
</script></body></html>)");

	/** Serves the test page at the fixture's portal address and collects its reports as "kind value". */
	TSharedRef<TArray<FString>> ServeTestPage(FVelumoUiTestFixture& Fixture)
	{
		const TSharedRef<TArray<FString>> Reports = MakeShared<TArray<FString>>();
		Fixture.Server->AddRoute(TEXT("/velumo"), EHttpServerRequestVerbs::VERB_GET, [](const FHttpServerRequest&)
		{
			return FHttpServerResponse::Create(FString(TestPageHtml), TEXT("text/html; charset=utf-8"));
		});
		Fixture.Server->AddRoute(TEXT("/report"), EHttpServerRequestVerbs::VERB_GET, [Reports](const FHttpServerRequest& Request)
		{
			Reports->Add(Request.QueryParams.FindRef(TEXT("kind")) + TEXT(" ") + Request.QueryParams.FindRef(TEXT("value")));
			return FHttpServerResponse::Create(FString(TEXT("{}")), TEXT("application/json"));
		});
		return Reports;
	}

	bool HasReport(const TArray<FString>& Reports, const FString& Text)
	{
		return Reports.ContainsByPredicate([&Text](const FString& Report) { return Report.Contains(Text); });
	}
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoTabPageTest, "Velumo.UI.TabPage",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoTabPageTest::RunTest(const FString&)
{
	const TSharedRef<FScopedEnglishTexts> English = MakeShared<FScopedEnglishTexts>();
	const TSharedRef<FVelumoUiTestFixture> Fixture = MakeShared<FVelumoUiTestFixture>();
	const TSharedRef<TArray<FString>> Reports = ServeTestPage(*Fixture);
	const TSharedRef<SVelumoTab> Tab = SNew(SVelumoTab).Controller(Fixture->Controller);
	const FString Base = Fixture->Server->GetBaseUrl();
	// Another origin on the same server: the host differs.
	const FString Elsewhere = FString::Printf(TEXT("http://localhost:%d/velumo/"), Fixture->Server->Port);
	// A step's captures go with it once it has run: the last step holds the tab (its page closes with it) and the
	// fixture (without the controller the tab lets no address through).

	FVelumoTestSteps::AddWaitUntil(this, TEXT("the page and its bridge calls"), [Reports]()
	{
		return HasReport(*Reports, TEXT("loaded ")) && HasReport(*Reports, TEXT("info ")) && HasReport(*Reports, TEXT("install "));
	}, 60.0);
	FVelumoTestSteps::AddStep([this, Fixture, Reports, Tab]()
	{
		const FString Engine = FString::Printf(TEXT("engine=%d.%d"), FEngineVersion::Current().GetMajor(), FEngineVersion::Current().GetMinor());
		TestTrue(TEXT("the page address carries the language, the engine and the plugin"),
			HasReport(*Reports, TEXT("/velumo/?lang=en&") + Engine + TEXT("&plugin=1.0.0")));
		TestTrue(TEXT("the page reads the project through the bridge"), HasReport(*Reports, TEXT("\"pluginVersion\":\"1.0.0\"")));
		TestTrue(TEXT("the page's arguments reach the controller: a bad device id does not sign in"),
			HasReport(*Reports, TEXT("install not_logged_in")));
		TestFalse(TEXT("the page loaded: no error panel"), Tab->HasPageLoadFailed());

		Fixture->Controller->OnPageEvent(TEXT("download"), TEXT("{\"slug\":\"tree-pack\",\"received\":5}"));
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("the event in the page"), [Reports]() { return HasReport(*Reports, TEXT("event ")); }, 60.0);
	FVelumoTestSteps::AddStep([this, Reports, Tab]()
	{
		TestTrue(TEXT("the event arrives with its type and its data"),
			HasReport(*Reports, TEXT("event download {\"slug\":\"tree-pack\",\"received\":5}")));
		Tab->GetBrowser()->ExecuteJavascript(TEXT("location.href = '/velumo/?second=1';"));
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("the page's own second page"), [Reports]()
	{
		return Reports->FilterByPredicate([](const FString& Report) { return Report.StartsWith(TEXT("info ")); }).Num() == 2;
	}, 60.0);
	FVelumoTestSteps::AddStep([this, Tab, Elsewhere]()
	{
		TestTrue(TEXT("its own origin proceeds, and the bridge is there again"),
			Tab->GetBrowser()->GetUrl().EndsWith(TEXT("/velumo/?second=1")));
		// An embedded frame and then the page itself try to leave the origin.
		const TSharedPtr<SWebBrowser> Browser = Tab->GetBrowser();
		Browser->ExecuteJavascript(FString::Printf(TEXT("document.getElementById('frame').src = '%sframed';"), *Elsewhere));
		Browser->ExecuteJavascript(FString::Printf(TEXT("location.href = '%saway';"), *Elsewhere));
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("the main frame's address outside"), [Fixture]() { return Fixture->OpenedUrls.Num() > 0; }, 60.0);
	FVelumoTestSteps::AddStep([this, Fixture, Reports, Tab, Elsewhere, Base]()
	{
		TestEqual(TEXT("only the main frame's address opens outside"), Fixture->OpenedUrls, TArray<FString>{ Elsewhere + TEXT("away") });
		TestFalse(TEXT("the frame stayed empty"), HasReport(*Reports, TEXT("loaded http://localhost")));
		TestTrue(TEXT("the browser stays on the page"), Tab->GetBrowser()->GetUrl().StartsWith(Base + TEXT("/velumo/")));
		// Even a window of the page's own origin goes to the system browser.
		Tab->GetBrowser()->ExecuteJavascript(TEXT("window.open('/velumo/?popup=1', 'side');"));
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("the pop-up's address outside"), [Fixture]() { return Fixture->OpenedUrls.Num() > 1; }, 60.0);
	FVelumoTestSteps::AddStep([this, Fixture, Tab, Elsewhere, Base]()
	{
		TestEqual(TEXT("the pop-up opens outside"), Fixture->OpenedUrls,
			TArray<FString>{ Elsewhere + TEXT("away"), Base + TEXT("/velumo/?popup=1") });
		// A blank pop-up and a frame of the page's own making load nothing over the network, and are refused all the
		// same: the window closes, the frame's script never runs. Once the frame's document is there (the page can no
		// longer reach into it), a frame from the site loads, and its message tells the messages the page had by then.
		Tab->GetBrowser()->ExecuteJavascript(TEXT("var blank = window.open('about:blank', 'blank');")
			TEXT("var data = document.createElement('iframe'); document.body.appendChild(data);")
			TEXT("data.src = 'data:text/html,<script>parent.postMessage(\"data frame ran\", \"*\")</script>';")
			TEXT("(function started() { if (data.contentDocument) { setTimeout(started, 50); return; }")
			TEXT("var own = document.createElement('iframe'); own.onload = function () { postMessage('settled', '*'); };")
			TEXT("own.src = '/report?kind=own&value=frame'; document.body.appendChild(own); })();")
			TEXT("(function poll() { if (!blank || blank.closed) { report('closed', 'blank'); } else { setTimeout(poll, 50); } })();"));
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("the blank pop-up closed and the data: frame started"), [Reports]()
	{
		return HasReport(*Reports, TEXT("closed blank")) && HasReport(*Reports, TEXT("frame "));
	}, 60.0);
	FVelumoTestSteps::AddStep([this, Fixture, Reports, Tab, Elsewhere, Base]()
	{
		TestFalse(TEXT("the data: frame never ran"), HasReport(*Reports, TEXT("data frame ran")));
		TestEqual(TEXT("nothing more opens outside"), Fixture->OpenedUrls,
			TArray<FString>{ Elsewhere + TEXT("away"), Base + TEXT("/velumo/?popup=1") });
		// The page goes on after the refusals.
		Tab->GetBrowser()->ExecuteJavascript(TEXT("location.href = '/velumo/?third=1';"));
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("the page's own third page"), [Reports]()
	{
		return Reports->FilterByPredicate([](const FString& Report) { return Report.StartsWith(TEXT("info ")); }).Num() == 3;
	}, 60.0);
	FVelumoTestSteps::AddStep([this, Fixture, Reports, Tab]()
	{
		TestFalse(TEXT("the pop-up never loaded"), HasReport(*Reports, TEXT("popup=1")));
		TestFalse(TEXT("the data: frame still never ran"), HasReport(*Reports, TEXT("data frame ran")));
		TestTrue(TEXT("the page goes on"), Tab->GetBrowser()->GetUrl().EndsWith(TEXT("/velumo/?third=1")));
	});
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoTabNavigationRulesTest, "Velumo.UI.TabNavigationRules",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoTabNavigationRulesTest::RunTest(const FString&)
{
	const FScopedEnglishTexts English;
	const TSharedRef<FVelumoUiTestFixture> Fixture = MakeShared<FVelumoUiTestFixture>();
	const TSharedRef<SVelumoTab> Tab = SNew(SVelumoTab).Controller(Fixture->Controller);
	const FString Base = Fixture->Server->GetBaseUrl();
	const FString Upper = Base.Replace(TEXT("http://"), TEXT("HTTP://"));
	struct FCase { FString Url; bool bMainFrame; bool bCancelled; bool bOpened; };
	const FCase Cases[] =
	{
		{ Base + TEXT("/velumo/deep/page?x=1"), true, false, false },
		{ Upper + TEXT("/other"), true, false, false },
		{ TEXT("ABOUT:BLANK"), true, false, false },
		{ TEXT("https://elsewhere.net/page"), true, true, true },
		{ TEXT("https://elsewhere.net/page"), false, true, false },
		{ Base.Replace(TEXT("http://"), TEXT("https://")) + TEXT("/velumo/"), true, true, true },
		{ TEXT("mailto:someone@example.org"), true, true, false },
		{ TEXT("javascript:alert(1)"), true, true, false },
		{ TEXT("https://elsewhere.net/a\" --flag \"b"), true, true, false },
		{ TEXT("https://elsewhere.net/") + FString::ChrN(2048, TEXT('a')), true, true, false },
	};
	for (const FCase& Case : Cases)
	{
		FWebNavigationRequest Request;
		Request.bIsMainFrame = Case.bMainFrame;
		const FString Label = Case.Url + (Case.bMainFrame ? TEXT(" (main frame)") : TEXT(" (embedded frame)"));
		Fixture->OpenedUrls.Reset();
		TestEqual(Label + TEXT(": cancelled"), Tab->HandleBeforeNavigation(Case.Url, Request), Case.bCancelled);
		TestEqual(Label + TEXT(": opened outside"), Fixture->OpenedUrls.Num(), Case.bOpened ? 1 : 0);
	}
	Fixture->OpenedUrls.Reset();
	TestTrue(TEXT("a pop-up of the page's origin is cancelled"), Tab->HandleBeforePopup(Base + TEXT("/velumo/"), TEXT("_blank")));
	TestTrue(TEXT("a mail pop-up is cancelled"), Tab->HandleBeforePopup(TEXT("mailto:someone@example.org"), TEXT("")));
	TestTrue(TEXT("a pop-up with blanks is cancelled"), Tab->HandleBeforePopup(Base + TEXT("/velumo/a b"), TEXT("")));
	TestEqual(TEXT("only the web address opens outside"), Fixture->OpenedUrls, TArray<FString>{ Base + TEXT("/velumo/") });

	struct FUrlCase { const TCHAR* Portal; bool bChinese; const TCHAR* Start; };
	const FUrlCase UrlCases[] =
	{
		{ TEXT("https://brindle.example/velumo/"), false, TEXT("https://brindle.example/velumo/?lang=en&engine=") },
		{ TEXT("https://brindle.example/velumo/?from=editor"), true, TEXT("https://brindle.example/velumo/?from=editor&lang=zh&engine=") },
	};
	for (const FUrlCase& Case : UrlCases)
	{
		FVelumoControllerConfig Config = Fixture->Controller->GetConfig();
		Config.PortalBaseUrl = Case.Portal;
		Config.PluginVersion = TEXT("1.2.0 beta+1");
		const TSharedRef<FVelumoController, ESPMode::ThreadSafe> Controller = FVelumoController::Create(Config);
		GetMutableDefault<UVelumoSettings>()->Language = Case.bChinese ? TEXT("zh") : TEXT("en");
		const TSharedRef<SVelumoTab> Tab = SNew(SVelumoTab).Controller(Controller);
		const FString Url = Tab->BuildPageUrl();
		TestExactText(*this, FString(Case.Portal) + TEXT(": page address"), Url, FString(Case.Start) + FString::Printf(TEXT("%d.%d&plugin=1.2.0%%20beta%%2B1"),
			FEngineVersion::Current().GetMajor(), FEngineVersion::Current().GetMinor()));
	}
	GetMutableDefault<UVelumoSettings>()->Language = TEXT("en");

	// Without a controller the page is blank and nothing passes the filter, the blank page included.
	const TSharedRef<SVelumoTab> Orphan = SNew(SVelumoTab).Controller(SVelumoTab::FWeakController());
	TestExactText(*this, TEXT("no controller: blank page"), Orphan->BuildPageUrl(), TEXT("about:blank"));
	FWebNavigationRequest SubFrame;
	TestTrue(TEXT("no controller: even the blank page is cancelled"), Orphan->HandleBeforeNavigation(TEXT("about:blank"), SubFrame));
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoTabRetryTest, "Velumo.UI.TabRetry",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoTabRetryTest::RunTest(const FString&)
{
	const TSharedRef<FScopedEnglishTexts> English = MakeShared<FScopedEnglishTexts>();
	const TSharedRef<FVelumoUiTestFixture> Fixture = MakeShared<FVelumoUiTestFixture>();
	// A port the system just gave out and nothing listens on any more.
	int32 ClosedPort = 0;
	{
		FVelumoLoopbackListener Listener;
		Listener.Start([](const TMap<FString, FString>&) {});
		ClosedPort = Listener.GetPort();
	}
	FVelumoControllerConfig Config = Fixture->Controller->GetConfig();
	Config.PortalBaseUrl = FString::Printf(TEXT("http://127.0.0.1:%d/velumo/"), ClosedPort);
	const TSharedRef<TSharedPtr<FVelumoController, ESPMode::ThreadSafe>> Controller =
		MakeShared<TSharedPtr<FVelumoController, ESPMode::ThreadSafe>>(FVelumoController::Create(Config));
	const TSharedRef<SVelumoTab> Tab = SNew(SVelumoTab).Controller(*Controller);
	const FString PanelText = TEXT("The BRINDLE page could not be loaded. Downloads below keep working.");

	FVelumoTestSteps::AddWaitUntil(this, TEXT("the failed load"), [Tab]() { return Tab->HasPageLoadFailed(); }, 60.0);
	FVelumoTestSteps::AddStep([this, Tab, PanelText]()
	{
		TestTrue(TEXT("the error panel covers the page"), FindShownWidget(Tab, TEXT("STextBlock"), PanelText, true).IsValid());
		TestTrue(TEXT("the downloads stay"), FindShownWidget(Tab, TEXT("SExpandableArea"), TEXT(""), true).IsValid());
		Tab->RetryPageLoad();
		TestFalse(TEXT("Retry hides the panel at once"), FindShownWidget(Tab, TEXT("STextBlock"), PanelText, true).IsValid());
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("the second failure"), [Tab]() { return Tab->HasPageLoadFailed(); }, 60.0);
	FVelumoTestSteps::AddStep([this, Tab, Controller, PanelText]()
	{
		TestTrue(TEXT("a Retry that fails again shows the panel again"), FindShownWidget(Tab, TEXT("STextBlock"), PanelText, true).IsValid());
		Controller->Reset();
		Tab->RetryPageLoad();
		TestFalse(TEXT("without a controller Retry still hides the panel"), Tab->HasPageLoadFailed());
	});
	return true;
}

namespace
{
	/**
	 * While armed, holds every look that a pool thread takes at one folder (a deletion's first look) until opened; the
	 * game thread and the calls after disarming pass. Installed on the game thread, which it never holds.
	 */
	class FFolderDeletionGate final : public FVelumoFaultyPlatformFile
	{
	public:
		FFolderDeletionGate(const FString& InWatched, const FString& InHeldFolder)
			: FVelumoFaultyPlatformFile(InWatched), HeldFolder(InHeldFolder)
		{
		}

		virtual bool DirectoryExists(const TCHAR* Directory) override
		{
			HoldWhileArmed(Directory);
			return FVelumoFaultyPlatformFile::DirectoryExists(Directory);
		}

		int32 HeldCount()
		{
			std::lock_guard<std::mutex> Guard(Mutex);
			return Held;
		}

		void Disarm()
		{
			std::lock_guard<std::mutex> Guard(Mutex);
			bArmed = false;
		}

		/** Lets every held look go on; nothing is held from then on. */
		void Open()
		{
			{
				std::lock_guard<std::mutex> Guard(Mutex);
				bArmed = false;
				bOpen = true;
			}
			Opened.notify_all();
		}

	private:
		void HoldWhileArmed(const TCHAR* Directory)
		{
			if (IsInGameThread() || !HeldFolder.Equals(Directory, ESearchCase::CaseSensitive))
			{
				return;
			}
			std::unique_lock<std::mutex> Guard(Mutex);
			if (!bArmed)
			{
				return;
			}
			++Held;
			Opened.wait(Guard, [this]() { return bOpen; });
		}

		const FString HeldFolder;
		std::mutex Mutex;
		std::condition_variable Opened;
		bool bArmed = true;
		bool bOpen = false;
		int32 Held = 0;
	};
}

namespace
{
	/**
	 * While armed, holds the close of one lock file's handle on a pool thread (a deletion letting go of the folder's
	 * lock) until opened; the game thread's handles and those opened after disarming pass.
	 */
	class FLockReleaseGate final : public FVelumoFaultyPlatformFile
	{
	public:
		FLockReleaseGate(const FString& InWatched, const FString& InLockFile)
			: FVelumoFaultyPlatformFile(InWatched), LockFile(InLockFile)
		{
		}

		virtual ~FLockReleaseGate() override
		{
			Open();
		}

		virtual IFileHandle* OpenWrite(const TCHAR* Filename, bool bAppend = false, bool bAllowRead = false) override
		{
			IFileHandle* Opened = FVelumoFaultyPlatformFile::OpenWrite(Filename, bAppend, bAllowRead);
			if (Opened == nullptr || !LockFile.Equals(Filename, ESearchCase::CaseSensitive))
			{
				return Opened;
			}
			return new FHeldCloseHandle(Opened, Shared);
		}

		int32 HeldCount()
		{
			std::lock_guard<std::mutex> Guard(Shared->Mutex);
			return Shared->Held;
		}

		/** Lets every held close go on; nothing is held from then on. */
		void Open()
		{
			{
				std::lock_guard<std::mutex> Guard(Shared->Mutex);
				Shared->bOpen = true;
			}
			Shared->Opened.notify_all();
		}

	private:
		/** Shared with the handles, which outlive the layer when the code under test keeps them. */
		struct FShared
		{
			std::mutex Mutex;
			std::condition_variable Opened;
			bool bOpen = false;
			int32 Held = 0;
		};

		class FHeldCloseHandle final : public FVelumoForwardingFileHandle
		{
		public:
			FHeldCloseHandle(IFileHandle* InInner, const TSharedRef<FShared, ESPMode::ThreadSafe>& InShared)
				: FVelumoForwardingFileHandle(InInner), Shared(InShared)
			{
			}

			virtual ~FHeldCloseHandle() override
			{
				if (!IsInGameThread())
				{
					std::unique_lock<std::mutex> Guard(Shared->Mutex);
					Shared->Held += Shared->bOpen ? 0 : 1;
					Shared->Opened.wait(Guard, [this]() { return Shared->bOpen; });
				}
			}

		private:
			TSharedRef<FShared, ESPMode::ThreadSafe> Shared;
		};

		const FString LockFile;
		const TSharedRef<FShared, ESPMode::ThreadSafe> Shared = MakeShared<FShared, ESPMode::ThreadSafe>();
	};
}

// An editor killed while its install copied leaves the install's staging folder in the project, with or without its
// lock file. The next start-up or install removes it; a staging folder that another editor's running install holds
// stays untouched.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoStaleStagingTest, "Velumo.UI.StaleStaging",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoStaleStagingTest::RunTest(const FString&)
{
	struct FCase { const TCHAR* Name; bool bAtInstall; };
	const FCase Cases[] =
	{
		{ TEXT("at the next start-up"), false },
		{ TEXT("at the next install"), true },
	};
	for (const FCase& Case : Cases)
	{
		struct FState
		{
			FString Staging;
			/** The lock of the staging folder that another editor's install copies into. */
			TUniquePtr<FVelumoDownloadLock> InUse;
		};
		const TSharedRef<FVelumoUiTestFixture> Fixture = MakeShared<FVelumoUiTestFixture>();
		const TSharedRef<FState> State = MakeShared<FState>();
		const FString Name = Case.Name;
		const bool bAtInstall = Case.bAtInstall;
		FVelumoTestSteps::AddStep([this, Fixture, State, Name, bAtInstall]()
		{
			State->Staging = FPaths::Combine(Fixture->Folders.Project, TEXT("Saved/Velumo/t"));
			for (const TCHAR* Folder : { TEXT("Kx3_9a"), TEXT("Qp-7Zz"), TEXT("Busy01") })
			{
				for (int32 Index = 0; Index < 20; ++Index)
				{
					FVelumoUiTestFolders::WriteText(State->Staging, FString::Printf(TEXT("%s/0/Content/f%d.uasset"), Folder, Index), TEXT("x"));
				}
			}
			FFileHelper::SaveStringToFile(FString(), *FPaths::Combine(State->Staging, TEXT("Kx3_9a.lock")));
			State->InUse = FVelumoDownloadLock::TryAcquire(FPaths::Combine(State->Staging, TEXT("Busy01.lock")));
			TestTrue(Name + TEXT(": the other editor's install holds its staging folder"), State->InUse.IsValid());
			if (!bAtInstall)
			{
				Fixture->Restart();
				return;
			}
			TestTrue(Name + TEXT(": fixture archive served"), ServeFixtureArchive(*Fixture, TEXT("wrapped.zip")));
			Fixture->Controller->Install(TEXT("tree-pack"), TEXT("device-0001"));
		});
		FVelumoTestSteps::AddWaitUntil(this, Name + TEXT(": the clean-up over"), [Fixture, bAtInstall]()
		{
			return bAtInstall ? Fixture->InstallResults.Num() > 0 || Fixture->Errors.Num() > 0 : !Fixture->Controller->HasPendingDeletions();
		}, 30.0);
		FVelumoTestSteps::AddStep([this, Fixture, State, Name, bAtInstall]()
		{
			if (bAtInstall)
			{
				TestTrue(Name + TEXT(": installed"), Fixture->InstallResults.Num() == 1 && Fixture->InstallResults[0].bOk);
			}
			IFileManager& FileManager = IFileManager::Get();
			for (const TCHAR* Folder : { TEXT("Kx3_9a"), TEXT("Qp-7Zz") })
			{
				const FString Killed = FPaths::Combine(State->Staging, Folder);
				TestFalse(Name + TEXT(": a killed install's staging folder is gone: ") + Folder, FileManager.DirectoryExists(*Killed));
				TestFalse(Name + TEXT(": and its lock file: ") + Folder, FileManager.FileExists(*(Killed + TEXT(".lock"))));
			}
			TArray<FString> Files;
			FileManager.FindFilesRecursive(Files, *FPaths::Combine(State->Staging, TEXT("Busy01")), TEXT("*"), true, false);
			TestEqual(Name + TEXT(": the running install's staging folder stays whole"), Files.Num(), 20);
			TestTrue(Name + TEXT(": and its lock file"), FileManager.FileExists(*FPaths::Combine(State->Staging, TEXT("Busy01.lock"))));
			State->InUse.Reset();
		});
	}
	return true;
}

// A deletion of a work folder can wait for a pool thread long after it was asked for, and a work folder stands without
// a running editor once that editor was killed while it prepared. The row's Install pressed meanwhile unpacks the
// download into the same folder: no deletion may empty it afterwards, neither this editor's nor one that another
// editor's start-up began in the window. Only the holder of a work folder's lock deletes it.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoHeldDeletionTest, "Velumo.UI.HeldDeletion",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoHeldDeletionTest::RunTest(const FString&)
{
	enum class EWindow : uint8 { ClosedAtConfirmation, CancelledConfirmation, KilledWhilePreparing };
	struct FCase { const TCHAR* Name; EWindow Window; bool bOtherEditorStarts; };
	const FCase Cases[] =
	{
		{ TEXT("the start-up clean-up after the editor closed at the confirmation"), EWindow::ClosedAtConfirmation, false },
		{ TEXT("the clean-up after a cancelled confirmation"), EWindow::CancelledConfirmation, false },
		{ TEXT("another editor started after a cancelled confirmation, before its deletion ran"), EWindow::CancelledConfirmation, true },
		{ TEXT("another editor started after an editor was killed while it prepared"), EWindow::KilledWhilePreparing, true },
	};
	for (const FCase& Case : Cases)
	{
		struct FState
		{
			TSharedPtr<FVelumoHeldConfirmations> Held;
			TUniquePtr<FFolderDeletionGate> Gate;
			/** The other editor whose start-up lands in the window; it never touches the download itself. */
			TSharedPtr<FVelumoController, ESPMode::ThreadSafe> Other;
			FGuid Id;
			FString WorkFolder;
		};
		const TSharedRef<FVelumoUiTestFixture> Fixture = MakeShared<FVelumoUiTestFixture>();
		const TSharedRef<FState> State = MakeShared<FState>();
		const FString Name = Case.Name;
		const EWindow Window = Case.Window;
		const bool bOtherEditorStarts = Case.bOtherEditorStarts;
		FVelumoTestSteps::AddStep([this, Fixture, State, Name]()
		{
			TestTrue(Name + TEXT(": fixture archive served"), ServeFixtureArchive(*Fixture, TEXT("wrapped.zip")));
			State->Held = FVelumoHeldConfirmations::Hold(*Fixture->Controller);
			Fixture->Controller->Install(TEXT("tree-pack"), TEXT("device-0001"));
		});
		FVelumoTestSteps::AddWaitUntil(this, Name + TEXT(": confirmation asked"), [Fixture, State]()
		{
			return State->Held->Items.Num() > 0 || Fixture->Errors.Num() > 0;
		}, 30.0);
		FVelumoTestSteps::AddStep([this, Fixture, State, Name, Window]()
		{
			if (!TestEqual(Name + TEXT(": asked once"), State->Held->Items.Num(), 1))
			{
				return;
			}
			State->Id = State->Held->Items[0].Id;
			const FVelumoControllerConfig Config = Fixture->Controller->GetConfig();
			State->WorkFolder = FPaths::Combine(Config.StateDir, FVelumoDownloadItem::IdText(State->Id));
			State->Gate = MakeUnique<FFolderDeletionGate>(Config.StateDir, State->WorkFolder);
			if (Window == EWindow::CancelledConfirmation)
			{
				FVelumoInstallChoices Cancelled;
				Cancelled.bCancelled = true;
				State->Held->Completions.Last()(Cancelled);
				State->Held->Completions.Empty();
				State->Held->Items.Empty();
				return;
			}
			State->Held->Completions.Empty();
			Fixture->Controller.Reset();
			// A killed editor leaves its lock file, which no process holds any more.
			if (Window == EWindow::KilledWhilePreparing)
			{
				FFileHelper::SaveStringToFile(FString(), *(State->WorkFolder + TEXT(".lock")));
			}
			Fixture->Controller = FVelumoController::Create(Config);
			Fixture->BindHooks();
			State->Held = FVelumoHeldConfirmations::Hold(*Fixture->Controller);
			Fixture->Controller->GetDownloadManager()->RestoreUnfinished();
		});
		FVelumoTestSteps::AddWaitUntil(this, Name + TEXT(": the deletion held back"), [State]()
		{
			return State->Gate.IsValid() && State->Gate->HeldCount() > 0;
		}, 20.0);
		FVelumoTestSteps::AddStep([Fixture, State, bOtherEditorStarts]()
		{
			if (bOtherEditorStarts)
			{
				State->Other = FVelumoController::Create(Fixture->Controller->GetConfig());
			}
		});
		FVelumoTestSteps::AddWaitUntil(this, Name + TEXT(": the other editor's clean-up under way"), [State]()
		{
			return !State->Other.IsValid() || State->Gate->HeldCount() > 1 || !State->Other->HasPendingDeletions();
		}, 20.0);
		FVelumoTestSteps::AddStep([this, Fixture, State, Name]()
		{
			State->Gate->Disarm();
			SVelumoDownloadsPanel::RunRowAction(Fixture->Controller, State->Id, SVelumoDownloadsPanel::ERowAction::Install);
			TestEqual(Name + TEXT(": prepared again"), StageNumber(Fixture->Controller->GetInstallStatus(State->Id).Stage),
				StageNumber(EVelumoInstallStage::Extracting));
		});
		FVelumoTestSteps::AddWaitUntil(this, Name + TEXT(": the confirmation comes back"), [Fixture, State]()
		{
			return State->Held->Items.Num() > 0 || Fixture->Errors.Num() > 0;
		}, 30.0);
		// Only now do the held deletions get their threads; the user confirms once they are over.
		FVelumoTestSteps::AddStep([State]() { State->Gate->Open(); });
		FVelumoTestSteps::AddWaitUntil(this, Name + TEXT(": the held deletions over"), [Fixture, State]()
		{
			return !Fixture->Controller->HasPendingDeletions() && !(State->Other.IsValid() && State->Other->HasPendingDeletions());
		}, 20.0);
		FVelumoTestSteps::AddStep([State]()
		{
			if (State->Held->Items.Num() > 0)
			{
				State->Held->AcceptLast();
			}
		});
		FVelumoTestSteps::AddWaitUntil(this, Name + TEXT(": installed"), [Fixture]()
		{
			return Fixture->InstallResults.ContainsByPredicate([](const FVelumoInstallResult& Result) { return !Result.bCancelled; })
				|| Fixture->Errors.Num() > 0;
		}, 30.0);
		FVelumoTestSteps::AddStep([this, Fixture, State, Name]()
		{
			TestEqual(Name + TEXT(": no errors"), Fixture->Errors.Num(), 0);
			TestTrue(Name + TEXT(": installed with its files intact"), Fixture->InstallResults.Num() > 0 && Fixture->InstallResults.Last().bOk);
			TestTrue(Name + TEXT(": files in the project"),
				FPaths::FileExists(FPaths::Combine(Fixture->Folders.Project, TEXT("Content/Trees/oak.uasset"))));
			TestFalse(Name + TEXT(": the work folder is gone"), IFileManager::Get().DirectoryExists(*State->WorkFolder));
			TestFalse(Name + TEXT(": and its lock file"), IFileManager::Get().FileExists(*(State->WorkFolder + TEXT(".lock"))));
			State->Other.Reset();
			State->Gate.Reset();
		});
	}
	return true;
}


// The start-up's deletion of a work folder lets go of the folder's lock on a pool thread, a moment after the folder is
// gone. The row's Install pressed in that moment finds the lock still held, by this editor's own work: it goes ahead
// once that work has ended, never refused as if another editor held the folder.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoInstallAsDeletionEndsTest, "Velumo.UI.InstallAsDeletionEnds",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoInstallAsDeletionEndsTest::RunTest(const FString&)
{
	struct FState
	{
		TSharedPtr<FVelumoHeldConfirmations> Held;
		TUniquePtr<FLockReleaseGate> Gate;
		FGuid Id;
		FString WorkFolder;
	};
	const TSharedRef<FVelumoUiTestFixture> Fixture = MakeShared<FVelumoUiTestFixture>();
	if (!TestTrue(TEXT("fixture archive served"), ServeFixtureArchive(*Fixture, TEXT("wrapped.zip"))))
	{
		return true;
	}
	const TSharedRef<FState> State = MakeShared<FState>();
	State->Held = FVelumoHeldConfirmations::Hold(*Fixture->Controller);
	Fixture->Controller->Install(TEXT("tree-pack"), TEXT("device-0001"));
	FVelumoTestSteps::AddWaitUntil(this, TEXT("confirmation asked"), [Fixture, State]()
	{
		return State->Held->Items.Num() > 0 || Fixture->Errors.Num() > 0;
	}, 30.0);
	FVelumoTestSteps::AddStep([this, Fixture, State]()
	{
		if (!TestEqual(TEXT("asked once"), State->Held->Items.Num(), 1))
		{
			return;
		}
		State->Id = State->Held->Items[0].Id;
		const FVelumoControllerConfig Config = Fixture->Controller->GetConfig();
		State->WorkFolder = FPaths::Combine(Config.StateDir, FVelumoDownloadItem::IdText(State->Id));
		// The editor closes at the confirmation; the next start-up's sweep takes the lock through the gate.
		State->Held->Completions.Empty();
		Fixture->Controller.Reset();
		State->Gate = MakeUnique<FLockReleaseGate>(Config.StateDir, State->WorkFolder + TEXT(".lock"));
		Fixture->Controller = FVelumoController::Create(Config);
		Fixture->BindHooks();
		State->Held = FVelumoHeldConfirmations::Hold(*Fixture->Controller);
		Fixture->Controller->GetDownloadManager()->RestoreUnfinished();
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("the sweep's deletion letting go of the lock"), [State]()
	{
		return State->Gate.IsValid() && State->Gate->HeldCount() > 0;
	}, 20.0);
	FVelumoTestSteps::AddStep([this, Fixture, State]()
	{
		TestFalse(TEXT("the work folder is gone"), IFileManager::Get().DirectoryExists(*State->WorkFolder));
		SVelumoDownloadsPanel::RunRowAction(Fixture->Controller, State->Id, SVelumoDownloadsPanel::ERowAction::Install);
		TestEqual(TEXT("the Install goes ahead"), StageNumber(Fixture->Controller->GetInstallStatus(State->Id).Stage),
			StageNumber(EVelumoInstallStage::Extracting));
		TestFalse(TEXT("not twice"), Fixture->Controller->PrepareAgain(State->Id));
		State->Gate->Open();
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("the confirmation comes back"), [Fixture, State]()
	{
		return State->Held->Items.Num() > 0 || Fixture->Errors.Num() > 0
			|| Fixture->Controller->GetInstallStatus(State->Id).Stage == EVelumoInstallStage::None;
	}, 30.0);
	FVelumoTestSteps::AddStep([this, Fixture, State]()
	{
		if (TestEqual(TEXT("asked again"), State->Held->Items.Num(), 1))
		{
			State->Held->AcceptLast();
		}
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("installed"), [Fixture, State]()
	{
		return Fixture->InstallResults.Num() > 0 || Fixture->Errors.Num() > 0 || State->Held->Items.Num() == 0;
	}, 30.0);
	FVelumoTestSteps::AddStep([this, Fixture, State]()
	{
		TestEqual(TEXT("no errors"), Fixture->Errors.Num(), 0);
		TestTrue(TEXT("installed"), Fixture->InstallResults.Num() == 1 && Fixture->InstallResults[0].bOk);
		TestTrue(TEXT("files in the project"),
			FPaths::FileExists(FPaths::Combine(Fixture->Folders.Project, TEXT("Content/Trees/oak.uasset"))));
		TestFalse(TEXT("its work folder is gone"), IFileManager::Get().DirectoryExists(*State->WorkFolder));
		State->Gate.Reset();
	});
	return true;
}

#endif
