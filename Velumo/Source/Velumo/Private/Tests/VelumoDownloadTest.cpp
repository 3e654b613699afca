/*
 * Runs end-to-end automation tests of the download manager against fakes.
 * FVelumoDownloadTestFixture gives a fake site with a signed-in session, and
 * FVelumoOfflineManagerFixture gives a manager whose ticket requests the test answers by hand;
 * each works over a download folder of its own under Saved/VelumoTests. Latent tests queue steps
 * and waits through FVelumoTestSteps, and the state those steps share sits in shared pointers that
 * every lambda captures. Platform-file layers over the folder refuse writes, hold reads, count
 * lock openings or run a step inside a file operation, standing in for a full disk or a second
 * editor. FVelumoFaultSchedule drives random schedules of such events per seed and checks
 * invariants every frame.
 */
#include "Download/VelumoDownloadItem.h"
#include "Download/VelumoDownloadLock.h"
#include "Download/VelumoDownloadManager.h"
#include "Download/VelumoPartFileArchive.h"
#include "Platform/VelumoCrypto.h"
#include "Platform/VelumoSecretStore.h"
#include "Site/VelumoApiClient.h"
#include "Site/VelumoAuthSession.h"
#include "Site/VelumoJson.h"
#include "Tests/VelumoFakeServer.h"
#include "Tests/VelumoFaultyPlatformFile.h"
#include "Tests/VelumoTrickleServer.h"
#include "UI/VelumoController.h"
#include "UI/VelumoControllerConfig.h"
#include "UI/VelumoDownloadsPanel.h"
#include "VelumoSettings.h"

#include "Async/Async.h"
#include "Containers/StringConv.h"
#include "Containers/Ticker.h"
#include "Dom/JsonObject.h"
#include "GenericPlatform/GenericPlatformFile.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformProcess.h"
#include "HAL/PlatformTime.h"
#include "HttpModule.h"
#include "IPAddress.h"
#include "Interfaces/IHttpRequest.h"
#include "Math/RandomStream.h"
#include "Misc/AutomationTest.h"
#include "Misc/FileHelper.h"
#include "Misc/Guid.h"
#include "Misc/Optional.h"
#include "Misc/Paths.h"
#include "SocketSubsystem.h"
#include "Sockets.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#if PLATFORM_LINUX
#include <unistd.h>
#endif

#if WITH_DEV_AUTOMATION_TESTS

namespace
{
	// Time limit given to most latent waits below. Tests that move more data or wait out retry
	// delays pass a longer limit of their own.
	constexpr double WaitSeconds = 20.0;
	// One mebibyte. HandleProgress pauses a download once its settled bytes reach this. The
	// Resume, Restart and PauseInFlight tests then expect exactly this many bytes in the part file
	// and in Received, so they assume the fake site's first answer carries exactly this many
	// bytes.
	constexpr int64 PauseThreshold = 1024 * 1024;
	// Slug of the resource most tests enqueue; the fake site issues its tickets and serves its
	// payload.
	const TCHAR* const Slug = TEXT("pack");

	/**
	 * A fake site with a signed-in session against it, and a download manager over a folder of its own under
	 * Saved/VelumoTests. Every latent step holds it; the folder goes with it.
	 */
	class FVelumoDownloadTestFixture : public TSharedFromThis<FVelumoDownloadTestFixture>
	{
	public:
		// Builds the pieces in dependency order. The server comes first, since the session's
		// config and the API client take its base address. The session and client follow, then the
		// login, started at once so that WaitForLogin has a future to poll. The manager comes
		// last, built the same way RecreateManager rebuilds it.
		FVelumoDownloadTestFixture()
			: Server(MakeShared<FVelumoFakeServer>())
		{
			// A new Guid per fixture keeps one test's records and part files out of another's. The
			// destructor deletes that Guid folder, the parent of Downloads.
			Folder = FPaths::ConvertRelativePathToFull(FPaths::Combine(FPaths::ProjectSavedDir(), TEXT("VelumoTests"),
				FGuid::NewGuid().ToString(EGuidFormats::Digits), TEXT("Downloads")));
			FVelumoAuthConfig Config;
			Config.SiteBaseUrl = Server->GetBaseUrl();
			Config.ClientId = TEXT("velumo");
			Config.LoginTimeoutSeconds = 300.0f;
			// The session's open-url callback holds the server weakly, so the session does not
			// keep the server alive after the fixture lets go of it.
			TWeakPtr<FVelumoFakeServer> WeakServer = Server;
			Session = MakeShared<FVelumoAuthSession>(Config, IVelumoSecretStore::CreateInMemory(), [WeakServer](const FString& Address)
			{
				FollowAuthorizeUrl(WeakServer, Address);
			});
			Api = MakeShared<FVelumoApiClient>(Server->GetBaseUrl(), Session, TEXT("1.0.0"));
			// The future lives in a shared pointer so that the destructor can release it before
			// the session it came from.
			LoginFuture = MakeShared<TFuture<bool>>(Session->StartLogin());
			RecreateManager();
		}

		~FVelumoDownloadTestFixture()
		{
			// The manager goes first: its running requests hold files in the folder open.
			Manager.Reset();
			// FPaths::GetPath(Folder) is the Guid folder: deleting it takes Downloads and anything
			// a test wrote beside it. It runs after the manager reset above, so no running request
			// still has a file in it open.
			IFileManager::Get().DeleteDirectory(*FPaths::GetPath(Folder), false, true);
			// Released in reverse order of construction: the login future, then the client, then
			// the session the client uses.
			LoginFuture.Reset();
			Api.Reset();
			Session.Reset();
		}

		// Plays the browser that the session would open. It asks the fake server where the
		// authorize address leads and sends a GET there without waiting for the answer. When the
		// server is already gone, the call does nothing.
		static void FollowAuthorizeUrl(const TWeakPtr<FVelumoFakeServer>& WeakServer, const FString& Address)
		{
			const TSharedPtr<FVelumoFakeServer> Site = WeakServer.Pin();
			if (!Site.IsValid())
			{
				return;
			}
			const TSharedRef<IHttpRequest, ESPMode::ThreadSafe> Request = FHttpModule::Get().CreateRequest();
			Request->SetVerb(TEXT("GET"));
			Request->SetURL(Site->VisitAuthorizePage(Address));
			// The login completes when the fake server handles this request; WaitForLogin sees
			// that through the stored future.
			Request->ProcessRequest();
		}

		/** A ticket provider over the fixture's API client, held weakly. */
		FVelumoDownloadManager::FTicketProvider MakeTicketProvider() const
		{
			// Held weakly so that the manager's provider does not keep the client alive. Once the
			// client is gone, a request gets an already fulfilled, default FVelumoTicketResult
			// instead of a call to the site.
			TWeakPtr<FVelumoApiClient> WeakApi = Api;
			return [WeakApi](const FString& TicketSlug, const FString& DeviceId)
			{
				if (TSharedPtr<FVelumoApiClient> Client = WeakApi.Pin())
				{
					return Client->RequestInstallTicket(TicketSlug, DeviceId);
				}
				return MakeFulfilledPromise<FVelumoTicketResult>().GetFuture();
			};
		}

		void RecreateManager()
		{
			// The old manager is released before the new one is built over the same folder, as
			// when the editor closes and starts again. Without the Reset, the new one would be
			// constructed while the old one still held its requests and locks.
			Manager.Reset();
			Manager = MakeShared<FVelumoDownloadManager>(Folder, MakeTicketProvider());
			// "acct-1" is the account id the tests write into their records. Membership follows
			// the fake server's flag, which the Queue test uses to set how many downloads run at
			// once.
			Manager->SetAccount(TEXT("acct-1"), Server->bMember);
			// Bound raw to this fixture: the fixture owns the manager and its destructor resets
			// the manager first.
			Manager->OnProgress.AddRaw(this, &FVelumoDownloadTestFixture::HandleProgress);
		}

		// Listener for every progress report of the fixture's manager. It pauses the reporting
		// item once when PauseAtBytes is set.
		void HandleProgress(const FGuid& Id, int64, int64)
		{
			// Counts the bytes the item has settled, not those a tick saw written: a tick may report a chunk's last
			// bytes before its request completes, and a pause then stops the request before its bytes are kept.
			const FVelumoDownloadItem* Item = Manager->FindItem(Id);
			// PauseAtBytes is cleared before Pause, so the reports that follow do not pause again;
			// a value of 0 disables the pause. Example: with 1048576 set, the first report whose
			// item shows Received at or above 1048576 pauses that download, once.
			if (PauseAtBytes > 0 && Item != nullptr && Item->Received >= PauseAtBytes)
			{
				PauseAtBytes = 0;
				Manager->Pause(Id);
			}
		}

		// Asks about the item whose id the test stored in ItemId.
		bool IsItemInState(EVelumoDownloadState State) const
		{
			const FVelumoDownloadItem* Item = Manager->FindItem(ItemId);
			// A missing item counts as Failed. A wait for Failed therefore also ends when the
			// manager has dropped the item, while a wait for any other state keeps waiting.
			return Item != nullptr ? Item->State == State : State == EVelumoDownloadState::Failed;
		}

		TArray<uint8> ReadFinishedFile() const
		{
			TArray<uint8> Bytes;
			const FVelumoDownloadItem* Item = Manager->FindItem(ItemId);
			if (Item != nullptr)
			{
				// Item->File is the finished file's path once the item completed. With no item, or
				// a file that does not load, the result is empty.
				FFileHelper::LoadFileToArray(Bytes, *Item->File);
			}
			return Bytes;
		}

		bool HasServerFile() const
		{
			// Compares with the server's payload byte for byte; an empty result matches only an
			// empty payload.
			return ReadFinishedFile() == Server->Payload;
		}

		FString PartFile() const
		{
			// The part file name the tests expect the manager to use: the item's id in Digits
			// format with ".part", directly in the download folder.
			return FPaths::Combine(Folder, ItemId.ToString(EGuidFormats::Digits) + TEXT(".part"));
		}

		FString RecordFile(const FGuid& Id) const
		{
			// The item's record, the JSON the manager saves and restores from. Several tests check
			// that a cancel deletes it at once.
			return FPaths::Combine(Folder, Id.ToString(EGuidFormats::Digits) + TEXT(".json"));
		}

		// Empty when the item is not found, so a tier check on a missing item fails.
		FString ItemTier() const
		{
			const FVelumoDownloadItem* Item = Manager->FindItem(ItemId);
			return Item != nullptr ? Item->Tier : FString();
		}

		// Owned by the fixture and handed to every lambda through it. Tests set its switches
		// (holding downloads, tickets per use, scripted answers) before the steps run.
		TSharedRef<FVelumoFakeServer> Server;
		TSharedPtr<FVelumoAuthSession> Session;
		TSharedPtr<FVelumoApiClient> Api;
		TSharedPtr<FVelumoDownloadManager> Manager;
		FString Folder;
		// Polled by WaitForLogin; released in the destructor before the session.
		TSharedPtr<TFuture<bool>> LoginFuture;
		// Set by each test from Enqueue. IsItemInState, ReadFinishedFile, PartFile and ItemTier
		// all read it.
		FGuid ItemId;
		// Bytes at which HandleProgress pauses the item once; 0 means no pause.
		int64 PauseAtBytes = 0;
	};

	using FFixtureRef = TSharedRef<FVelumoDownloadTestFixture>;

	void WaitForLogin(FAutomationTestBase* Test, const FFixtureRef& Fixture)
	{
		// Ready only means the login has finished, whatever its result. A failed login would show
		// up later as failing ticket requests.
		FVelumoTestSteps::AddWaitUntil(Test, TEXT("login"), [Fixture]()
		{
			return Fixture->LoginFuture->IsValid() && Fixture->LoginFuture->IsReady();
		}, WaitSeconds);
	}

	// The Range header the manager is expected to send for a free download from Offset: the free
	// chunk or the rest of the file, whichever is shorter, with an inclusive end. With a free
	// chunk of 8388608 bytes, as the RangeRules cases expect, ExpectedRange(1048576, 3150049)
	// gives "bytes=1048576-3150048" and ExpectedRange(0, 20000000) gives "bytes=0-8388607".
	FString ExpectedRange(int64 Offset, int64 Size)
	{
		return FString::Printf(TEXT("bytes=%lld-%lld"), Offset,
			FMath::Min(Offset + FVelumoDownloadManager::ChunkSizeForTier(TEXT("free")), Size) - 1);
	}

	int32 CountInState(const FFixtureRef& Fixture, EVelumoDownloadState State)
	{
		int32 Count = 0;
		// Counts across all items, whatever their account.
		for (const FVelumoDownloadItem& Item : Fixture->Manager->GetItems())
		{
			Count += Item.State == State ? 1 : 0;
		}
		return Count;
	}

	void WaitForState(FAutomationTestBase* Test, const FFixtureRef& Fixture, const TCHAR* Label, EVelumoDownloadState State)
	{
		// The wait ends when IsItemInState holds; on time-out the label names the state that was
		// missed.
		FVelumoTestSteps::AddWaitUntil(Test, Label, [Fixture, State]() { return Fixture->IsItemInState(State); }, WaitSeconds);
	}

	/** Signs in, starts the download and waits until it has paused itself after its first chunk. */
	void QueuePausedAfterOneChunk(FAutomationTestBase* Test, const FFixtureRef& Fixture)
	{
		// The login must be done before Enqueue, since the ticket request needs the session.
		WaitForLogin(Test, Fixture);
		FVelumoTestSteps::AddStep([Fixture]()
		{
			// PauseAtBytes is set in the same step as Enqueue and before it, so even the first
			// progress report of the new item is checked against it.
			Fixture->PauseAtBytes = PauseThreshold;
			Fixture->ItemId = Fixture->Manager->Enqueue(Slug, FString());
		});
		WaitForState(Test, Fixture, TEXT("paused"), EVelumoDownloadState::Paused);
	}
}

// Pauses a free download after its first answer, continues it in the same editor, and checks that
// it finishes from where it stopped on the same ticket.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadResumeTest, "Velumo.Download.Resume",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadResumeTest::RunTest(const FString&)
{
	// Each test makes its own fixture. The lambdas below capture it by shared reference, so its
	// folder lasts until the last step has run.
	const FFixtureRef Fixture = MakeShared<FVelumoDownloadTestFixture>();
	QueuePausedAfterOneChunk(this, Fixture);
	FVelumoTestSteps::AddStep([this, Fixture]()
	{
		const int64 Size = Fixture->Server->Payload.Num();
		// After the pause, the part file holds the first answer only: the bytes of one settled
		// answer, no more.
		TestEqual(TEXT("one chunk on disk"), IFileManager::Get().FileSize(*Fixture->PartFile()), PauseThreshold);
		// So far exactly one download request, for the first free range of the file from byte 0.
		TestEqual(TEXT("one request so far"), Fixture->Server->RangeHeaders, TArray<FString>{ ExpectedRange(0, Size) });
		// Continue starts from the bytes kept on disk, with the ticket the manager cached.
		Fixture->Manager->Resume(Fixture->ItemId);
	});
	WaitForState(this, Fixture, TEXT("completed"), EVelumoDownloadState::Completed);
	FVelumoTestSteps::AddStep([this, Fixture]()
	{
		const int64 Size = Fixture->Server->Payload.Num();
		TestTrue(TEXT("byte-for-byte the server's file"), Fixture->HasServerFile());
		// A range starting at PauseThreshold shows the download continued after the kept bytes
		// instead of starting over from 0.
		TestTrue(TEXT("resumed where it stopped"), Fixture->Server->RangeHeaders.Contains(ExpectedRange(PauseThreshold, Size)));
		TestEqual(TEXT("the ticket was reused, not requested again"), Fixture->Server->TicketsIssued, 1);
		// The tier travels with the item from its ticket; here the fake site issued a free one.
		TestTrue(TEXT("the free ticket's tier is kept with the download"), Fixture->ItemTier().Equals(TEXT("free"), ESearchCase::IgnoreCase));
		// On completion the part file is gone, its verified bytes now in the finished file.
		TestFalse(TEXT("no .part left"), IFileManager::Get().FileExists(*Fixture->PartFile()));
	});
	return true;
}

// Pauses after one answer, then replaces the manager as an editor restart would, and checks that
// the restored download continues rather than starting over.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadRestartTest, "Velumo.Download.ResumeAfterRestart",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadRestartTest::RunTest(const FString&)
{
	const FFixtureRef Fixture = MakeShared<FVelumoDownloadTestFixture>();
	QueuePausedAfterOneChunk(this, Fixture);
	FVelumoTestSteps::AddStep([this, Fixture]()
	{
		// Stands in for a restart: the new manager over the same folder has no items until
		// RestoreUnfinished reads the records.
		Fixture->RecreateManager();
		// The record saved at the pause brings the download back, counted as one unfinished
		// download.
		TestEqual(TEXT("one unfinished download"), Fixture->Manager->RestoreUnfinished(), 1);
		const FVelumoDownloadItem* Item = Fixture->Manager->FindItem(Fixture->ItemId);
		TestTrue(TEXT("restored paused, with its progress"),
			Item != nullptr && Item->State == EVelumoDownloadState::Paused && Item->Received == PauseThreshold);
		// The tier is read back from the record, not guessed from the account.
		TestTrue(TEXT("and still known to be a free (limited) download"), Fixture->ItemTier().Equals(TEXT("free"), ESearchCase::IgnoreCase));
		Fixture->Manager->Resume(Fixture->ItemId);
	});
	WaitForState(this, Fixture, TEXT("completed"), EVelumoDownloadState::Completed);
	FVelumoTestSteps::AddStep([this, Fixture]()
	{
		TestTrue(TEXT("byte-for-byte the server's file"), Fixture->HasServerFile());
		// Two tickets: the cached one went with the old manager, so the new one asks again before
		// continuing.
		TestEqual(TEXT("the new session asked for a fresh ticket"), Fixture->Server->TicketsIssued, 2);
		TestTrue(TEXT("and resumed, not restarted"),
			Fixture->Server->RangeHeaders.Contains(ExpectedRange(PauseThreshold, Fixture->Server->Payload.Num())));
	});
	return true;
}

// Tickets that expire after one use: the download must renew them as answers are refused and still
// finish intact.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadTicketTest, "Velumo.Download.ExpiredTicket",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadTicketTest::RunTest(const FString&)
{
	const FFixtureRef Fixture = MakeShared<FVelumoDownloadTestFixture>();
	// Each ticket the fake site issues serves one download request; a later request with the same
	// ticket is refused.
	Fixture->Server->UsesPerTicket = 1;
	WaitForLogin(this, Fixture);
	FVelumoTestSteps::AddStep([Fixture]()
	{
		Fixture->ItemId = Fixture->Manager->Enqueue(Slug, FString());
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("completed"), [Fixture]()
	{
		// Waits for either end state, so a Failed download shows up in the check below rather than
		// as a time-out.
		return Fixture->IsItemInState(EVelumoDownloadState::Completed) || Fixture->IsItemInState(EVelumoDownloadState::Failed);
	}, WaitSeconds);
	FVelumoTestSteps::AddStep([this, Fixture]()
	{
		TestTrue(TEXT("completed"), Fixture->IsItemInState(EVelumoDownloadState::Completed));
		TestTrue(TEXT("byte-for-byte the server's file"), Fixture->HasServerFile());
		// If the file takes four answers, as the other whole-download tests count, each good
		// answer needs a fresh ticket: four tickets. Each reuse of a spent ticket costs one
		// refused request, so three refused requests plus four good ones make the seven below.
		TestEqual(TEXT("a new ticket per expired one"), Fixture->Server->TicketsIssued, 4);
		TestEqual(TEXT("expired answers did not corrupt the file"), Fixture->Server->DownloadRequests, 7);
	});
	return true;
}

// A ticket whose announced digest does not match the bytes: the download is fetched once more,
// then fails as corrupt and its bytes are deleted.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadIntegrityTest, "Velumo.Download.Integrity",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadIntegrityTest::RunTest(const FString&)
{
	const FFixtureRef Fixture = MakeShared<FVelumoDownloadTestFixture>();
	// The ticket's SHA-256 is overridden, so the digest of the received bytes does not agree with
	// it and verification rejects the file.
	Fixture->Server->TicketSha256Override = FString::ChrN(64, TEXT('0'));
	// One answer of 16 MiB covers the whole payload, so each attempt is a single request for the
	// first range.
	Fixture->Server->BytesPerResponse = 16 * 1024 * 1024;
	// Written by the OnFailed listener and read by the last step; shared so that both lambdas see
	// it.
	const TSharedRef<FString> Reported = MakeShared<FString>();
	WaitForLogin(this, Fixture);
	FVelumoTestSteps::AddStep([Fixture, Reported]()
	{
		// Bound inside the step, on the manager that runs the download.
		Fixture->Manager->OnFailed.AddLambda([Reported](const FGuid&, const FString& Code)
		{
			*Reported = Code;
		});
		Fixture->ItemId = Fixture->Manager->Enqueue(Slug, FString());
	});
	WaitForState(this, Fixture, TEXT("failed"), EVelumoDownloadState::Failed);
	FVelumoTestSteps::AddStep([this, Fixture, Reported]()
	{
		const FString Whole = ExpectedRange(0, Fixture->Server->Payload.Num());
		TestEqualInsensitive(TEXT("reported as corrupt"), **Reported, TEXT("corrupt"));
		// Two identical requests for the whole file: the manager downloads once more after the
		// first failed check, then gives up and reports the code.
		TestEqual(TEXT("downloaded again once before giving up"), Fixture->Server->RangeHeaders, TArray<FString>{ Whole, Whole });
		// The rejected bytes are deleted, not kept for a later resume.
		TestFalse(TEXT("the bad file is deleted"), IFileManager::Get().FileExists(*Fixture->PartFile()));
	});
	return true;
}

// Slot limits by membership, pausing on an account switch, and a cancel of an item that belongs to
// the account that was switched away from.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadQueueTest, "Velumo.Download.Queue",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadQueueTest::RunTest(const FString&)
{
	const FFixtureRef Fixture = MakeShared<FVelumoDownloadTestFixture>();
	// Ids in enqueue order: a, b, c, d, e; index 4 is "e".
	const TSharedRef<TArray<FGuid>> Ids = MakeShared<TArray<FGuid>>();
	WaitForLogin(this, Fixture);
	FVelumoTestSteps::AddStep([this, Fixture, Ids]()
	{
		Ids->Add(Fixture->Manager->Enqueue(TEXT("a"), FString()));
		Ids->Add(Fixture->Manager->Enqueue(TEXT("b"), FString()));
		// A free account runs one download at a time; the second waits queued.
		TestEqual(TEXT("free: one active"), CountInState(Fixture, EVelumoDownloadState::Downloading), 1);
		TestEqual(TEXT("free: one queued"), CountInState(Fixture, EVelumoDownloadState::Queued), 1);
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("both done"), [Fixture]()
	{
		return CountInState(Fixture, EVelumoDownloadState::Completed) == 2;
	}, WaitSeconds);
	FVelumoTestSteps::AddStep([this, Fixture, Ids]()
	{
		// As a member, acct-1 may run two downloads: of c, d and e, two start and one waits
		// queued.
		Fixture->Manager->SetAccount(TEXT("acct-1"), true);
		for (const TCHAR* Name : { TEXT("c"), TEXT("d"), TEXT("e") })
		{
			Ids->Add(Fixture->Manager->Enqueue(Name, FString()));
		}
		TestEqual(TEXT("member: two active"), CountInState(Fixture, EVelumoDownloadState::Downloading), 2);
		// Switching to another account stops acct-1's downloads, so none are running.
		Fixture->Manager->SetAccount(TEXT("acct-2"), true);
		TestEqual(TEXT("switching accounts pauses the other account's downloads"),
			CountInState(Fixture, EVelumoDownloadState::Downloading), 0);
		// Cancels "e" after the switch; the item of the other account can still be cancelled.
		Fixture->Manager->Cancel((*Ids)[4]);
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("settled"), [Fixture, Ids]()
	{
		const FVelumoDownloadItem* Item = Fixture->Manager->FindItem((*Ids)[4]);
		// The record file must be gone too, not only the state changed.
		return Item != nullptr && Item->State == EVelumoDownloadState::Cancelled
			&& !IFileManager::Get().FileExists(*Fixture->RecordFile((*Ids)[4]));
	}, WaitSeconds);
	return true;
}

// A member's premium download across one range boundary, checking progress reported in mid-range
// and that GetItems keeps up with the reports.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadLiveProgressTest, "Velumo.Download.LiveProgress",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadLiveProgressTest::RunTest(const FString&)
{
	// One whole premium range and a short one: a range boundary and progress inside a 64 MiB range, without moving
	// hundreds of MiB through a sanitized build on a loaded machine. The wait allows for such a machine.
	constexpr double TransferWaitSeconds = 120.0;
	const FFixtureRef Fixture = MakeShared<FVelumoDownloadTestFixture>();
	// The premium chunk, 64 MiB per the comment above. The payload is one such range plus 1 MiB,
	// so the download takes two ranges and crosses one boundary.
	const int64 Chunk = FVelumoDownloadManager::ChunkSizeForTier(TEXT("premium"));
	const int64 FileSize = Chunk + 1024 * 1024;
	FVelumoFakeServer& Server = *Fixture->Server;
	Server.bMember = true;
	// The fake site sends a whole premium range in one answer.
	Server.BytesPerResponse = Chunk;
	Server.Payload.SetNumUninitialized(static_cast<int32>(FileSize));
	for (int64 Index = 0; Index < FileSize; ++Index)
	{
		// A fixed pattern that varies along the file, so a range written at the wrong place shows
		// up as a mismatch with the payload.
		Server.Payload[static_cast<int32>(Index)] = static_cast<uint8>(((Index * 31) >> 3) % 256);
	}
	// The digest must follow the replaced payload, or verification would reject the file.
	Server.PayloadSha256 = FVelumoCrypto::Sha256Hex(Server.Payload);
	// Counters shared by the listener and the final step.
	const TSharedRef<int32> MidRange = MakeShared<int32>(0);
	const TSharedRef<int32> Lagging = MakeShared<int32>(0);
	WaitForLogin(this, Fixture);
	FVelumoTestSteps::AddStep([Fixture, Chunk, MidRange, Lagging]()
	{
		Fixture->Manager->SetAccount(TEXT("acct-1"), true);
		TWeakPtr<FVelumoDownloadTestFixture> WeakFixture = Fixture;
		// The listener holds the fixture weakly. The fixture owns the manager, whose delegate owns
		// this lambda, so a strong capture would keep all three alive.
		Fixture->Manager->OnProgress.AddLambda([WeakFixture, Chunk, MidRange, Lagging](const FGuid& Id, int64 Received, int64 Size)
		{
			const TSharedPtr<FVelumoDownloadTestFixture> Pinned = WeakFixture.Pin();
			if (!Pinned.IsValid())
			{
				return;
			}
			// A report inside a range: not a multiple of the chunk and not the end. With a
			// 67108864-byte chunk, Received 67108864 is a boundary and is skipped, while 30000000
			// counts.
			if (Received % Chunk != 0 && Received < Size)
			{
				++*MidRange;
			}
			// Counts reports whose bytes GetItems does not show yet. A listener that reads the
			// item list must see at least the bytes it was just told about.
			for (const FVelumoDownloadItem& Item : Pinned->Manager->GetItems())
			{
				*Lagging += Item.Id == Id && Item.Received < Received ? 1 : 0;
			}
		});
		Fixture->ItemId = Fixture->Manager->Enqueue(Slug, FString());
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("completed"), [Fixture]() { return Fixture->IsItemInState(EVelumoDownloadState::Completed); },
		TransferWaitSeconds);
	FVelumoTestSteps::AddStep([this, Fixture, MidRange, Lagging]()
	{
		TestTrue(TEXT("byte-for-byte the server's file"), Fixture->HasServerFile());
		TestTrue(TEXT("a member's download keeps the premium tier"), Fixture->ItemTier().Equals(TEXT("premium"), ESearchCase::IgnoreCase));
		if (*MidRange == 0)
		{
			// Only a warning: a fast machine may deliver each range within one tick, which says
			// nothing against the manager.
			AddWarning(TEXT("every span arrived within one tick: progress in flight was not exercised on this machine"));
		}
		TestEqual(TEXT("Items() never lagged behind the bytes already received"), *Lagging, 0);
	});
	return true;
}

// A download enqueued with a device id: the id reaches the ticket request and the item, and the
// ticket's premium tier makes it unpaced.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadCloudDeviceTest, "Velumo.Download.CloudDevice",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadCloudDeviceTest::RunTest(const FString&)
{
	const FFixtureRef Fixture = MakeShared<FVelumoDownloadTestFixture>();
	// A device id passed to Enqueue; the fake server records the device header of each ticket
	// request.
	const FString Device = TEXT("device-12345678");
	WaitForLogin(this, Fixture);
	FVelumoTestSteps::AddStep([Fixture, Device]()
	{
		Fixture->ItemId = Fixture->Manager->Enqueue(Slug, Device);
	});
	WaitForState(this, Fixture, TEXT("premium download completed"), EVelumoDownloadState::Completed);
	FVelumoTestSteps::AddStep([this, Fixture, Device]()
	{
		const FVelumoDownloadItem* Item = Fixture->Manager->FindItem(Fixture->ItemId);
		TestTrue(TEXT("the device id reached install-ticket"), Fixture->Server->DeviceHeaders.Contains(Device));
		TestTrue(TEXT("the item keeps the device id"), Item != nullptr && Item->DeviceId.Equals(Device, ESearchCase::IgnoreCase));
		// The fake site answers a request with a device with a premium ticket, and the item keeps
		// that tier.
		TestTrue(TEXT("a bound accelerator gets premium"), Fixture->ItemTier().Equals(TEXT("premium"), ESearchCase::IgnoreCase));
		// IsLimited(false) asks as for a non-member: a premium item stays unpaced whatever the
		// membership.
		TestFalse(TEXT("premium is not paced"), Item == nullptr || Item->IsLimited(false));
	});
	return true;
}

// Pure parsing and formatting, with no folder or site: the Content-Range reader and the Range
// header for each tier.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadRangeRulesTest, "Velumo.Download.RangeRules",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadRangeRulesTest::RunTest(const FString&)
{
	// bRead is whether parsing succeeds; Start and Total are compared only when it does.
	struct FContentRangeCase { const TCHAR* Text; bool bRead; int64 Start; int64 Total; };
	const FContentRangeCase ContentRanges[] =
	{
		{ TEXT("bytes 0-1048575/3150049"), true, 0, 3150049 },
		{ TEXT("BYTES 1048576-2097151/*"), true, 1048576, -1 },
		{ TEXT("bytes */3150049"), false, 0, 0 },
		{ TEXT("bytes 0-1048575"), false, 0, 0 },
		{ TEXT("bytes 1048575/3150049"), false, 0, 0 },
		{ TEXT("items 0-1/2"), false, 0, 0 },
		{ TEXT("bytes -5-9/10"), false, 0, 0 },
		{ TEXT("bytes 99999999999999999999-1/2"), false, 0, 0 },
	};
	for (const FContentRangeCase& Case : ContentRanges)
	{
		int64 Start = 0;
		int64 Total = 0;
		const bool bRead = FVelumoDownloadManager::ParseContentRange(Case.Text, Start, Total);
		TestEqual(FString::Printf(TEXT("\"%s\" read"), Case.Text), bRead, Case.bRead);
		// Only a case that parses and is expected to parse is compared on its values; the outputs
		// of a refused parse are not looked at.
		if (bRead && Case.bRead)
		{
			TestEqual(FString::Printf(TEXT("\"%s\" start"), Case.Text), Start, Case.Start);
			TestEqual(FString::Printf(TEXT("\"%s\" total"), Case.Text), Total, Case.Total);
		}
	}

	struct FRangeCase { int64 Received; int64 Size; const TCHAR* Tier; const TCHAR* Expected; };
	// Free asks 8388608 bytes at a time, so 8388608 of 20000000 gives 8388608-16777215, and
	// 16777216 gives the shortened rest, 16777216-19999999. Premium, in any case of letters, asks
	// 67108864 (0-67108863). A small file is asked whole under either tier, and an empty tier
	// falls back to the free chunk.
	const FRangeCase Ranges[] =
	{
		{ 0, 3150049, TEXT("free"), TEXT("bytes=0-3150048") },
		{ 0, 3150049, TEXT("premium"), TEXT("bytes=0-3150048") },
		{ 1048576, 3150049, TEXT("free"), TEXT("bytes=1048576-3150048") },
		{ 0, 20000000, TEXT("free"), TEXT("bytes=0-8388607") },
		{ 8388608, 20000000, TEXT("free"), TEXT("bytes=8388608-16777215") },
		{ 16777216, 20000000, TEXT("free"), TEXT("bytes=16777216-19999999") },
		{ 0, 200000000, TEXT("PREMIUM"), TEXT("bytes=0-67108863") },
		{ 0, 200000000, TEXT(""), TEXT("bytes=0-8388607") },
	};
	for (const FRangeCase& Case : Ranges)
	{
		TestEqual(FString::Printf(TEXT("range from %lld of %lld (%s)"), Case.Received, Case.Size, Case.Tier),
			FVelumoDownloadManager::RangeHeader(Case.Received, Case.Size, Case.Tier), Case.Expected);
	}
	return true;
}

namespace
{
	/** A download folder of its own and a manager over it whose tickets the test hands out. No site. */
	struct FPendingTicket
	{
		TPromise<FVelumoTicketResult> Promise;
		bool bAnswered = false;
	};

	struct FVelumoOfflineManagerFixture
	{
		FVelumoOfflineManagerFixture()
			: Root(FPaths::ConvertRelativePathToFull(FPaths::Combine(FPaths::ProjectSavedDir(), TEXT("VelumoTests"),
				FGuid::NewGuid().ToString(EGuidFormats::Digits))))
			, Folder(FPaths::Combine(Root, TEXT("Downloads")))
		{
			IFileManager::Get().MakeDirectory(*Folder, true);
		}

		~FVelumoOfflineManagerFixture()
		{
			Manager.Reset();
			// Every promise gets its value, whatever the test did with it.
			for (FPendingTicket& Ticket : *Pending)
			{
				if (!Ticket.bAnswered)
				{
					Ticket.Promise.SetValue(FVelumoTicketResult());
				}
			}
			IFileManager::Get().DeleteDirectory(*Root, false, true);
		}

		void MakeManager()
		{
			const TSharedRef<TArray<FPendingTicket>> Promises = Pending;
			// Its own allocation, freed with the last owner even while weak pointers remain (MakeShared's is not), so
			// the sanitizer sees any use of the manager after it was released.
			Manager = MakeShareable(new FVelumoDownloadManager(Folder, [Promises](const FString&, const FString&)
			{
				return Promises->Emplace_GetRef().Promise.GetFuture();
			}));
			Manager->SetAccount(TEXT("acct-1"), false);
		}

		/** Answers the ticket request number Index. */
		void Answer(int32 Index, const FVelumoTicketResult& Result)
		{
			FPendingTicket& Ticket = (*Pending)[Index];
			Ticket.bAnswered = true;
			Ticket.Promise.SetValue(Result);
		}

		static FVelumoTicketResult Ticket(const FString& Url, int64 Size)
		{
			FVelumoTicketResult Result;
			Result.bOk = true;
			Result.Ticket.Url = Url;
			Result.Ticket.Size = Size;
			Result.Ticket.Tier = TEXT("free");
			Result.Ticket.Filename = TEXT("pack.zip");
			return Result;
		}

		void WriteFile(const FString& Name, int32 Length) const
		{
			TArray<uint8> Bytes;
			Bytes.SetNumZeroed(Length);
			FFileHelper::SaveArrayToFile(Bytes, *FPaths::Combine(Folder, Name));
		}

		void WriteRecord(const FString& Name, const FString& Text) const
		{
			FFileHelper::SaveStringToFile(Text, *FPaths::Combine(Folder, Name));
		}

		FString Root;
		FString Folder;
		TSharedPtr<FVelumoDownloadManager> Manager;
		TSharedRef<TArray<FPendingTicket>> Pending = MakeShared<TArray<FPendingTicket>>();
	};

	/** Nothing listens there: a request to it fails without reaching any server. */
	const TCHAR* const UnreachableUrl = TEXT("http://127.0.0.1:9/d/none");
}

// File-name cleaning, the limited rule, and what restore makes of records in many shapes: damaged,
// foreign, edited, temporary and half-written.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadRecordsTest, "Velumo.Download.Records",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadRecordsTest::RunTest(const FString&)
{
	struct FNameCase { FString Ticket; FString Clean; };
	const FNameCase Names[] =
	{
		{ TEXT("../../forest pack.zip"), TEXT("forest_pack.zip") },
		{ TEXT("C:\\packs\\Forest Pack.7z"), TEXT("Forest_Pack.7z") },
		{ TEXT("caf\u00e9 d\u00e9cor.zip"), TEXT("caf__d_cor.zip") },
		{ TEXT("...."), TEXT("download") },
		{ TEXT(""), TEXT("download") },
		{ TEXT(".hidden.pack.zip."), TEXT("hidden.pack.zip") },
		{ FString::ChrN(300, TEXT('a')), FString::ChrN(100, TEXT('a')) },
	};
	for (const FNameCase& Case : Names)
	{
		TestEqual(FString::Printf(TEXT("clean name of \"%s\""), *Case.Ticket), FVelumoDownloadItem::SanitizeFileName(Case.Ticket), Case.Clean);
	}

	// A named tier decides by itself: "PREMIUM" is unlimited even for a non-member, and "free" is
	// limited even for a member. An empty tier falls back to membership.
	struct FLimitCase { const TCHAR* Tier; bool bMember; bool bLimited; };
	const FLimitCase Limits[] =
	{
		{ TEXT("PREMIUM"), false, false }, { TEXT("free"), true, true }, { TEXT(""), true, false }, { TEXT(""), false, true },
	};
	for (const FLimitCase& Case : Limits)
	{
		FVelumoDownloadItem Item;
		Item.Tier = Case.Tier;
		TestEqual(FString::Printf(TEXT("tier \"%s\", member %d, limited"), Case.Tier, Case.bMember), Item.IsLimited(Case.bMember), Case.bLimited);
	}

	FVelumoOfflineManagerFixture Fixture;
	const FGuid Downloading = FGuid::NewGuid();
	const FGuid Unknown = FGuid::NewGuid();
	const FGuid Bare = FGuid::NewGuid();
	const FGuid Edited = FGuid::NewGuid();
	const FGuid Own = FGuid::NewGuid();
	const FGuid OnlyTemporary = FGuid::NewGuid();
	const FGuid BesideRecord = FGuid::NewGuid();
	const FGuid HalfWritten = FGuid::NewGuid();
	const auto IdText = [](const FGuid& Id) { return Id.ToString(EGuidFormats::Digits); };
	// Victim lives in Root, beside the download folder; the Edited record points its finished file
	// there through "..".
	const FString Victim = FPaths::Combine(Fixture.Root, TEXT("victim.txt"));
	FFileHelper::SaveStringToFile(TEXT("keep me"), *Victim);
	// Own's finished file uses the id-dash-name form that the manager's finished files have.
	const FString OwnFinished = FPaths::Combine(Fixture.Folder, IdText(Own) + TEXT("-pack.zip"));
	FFileHelper::SaveStringToFile(TEXT("finished"), *OwnFinished);

	// A 10-byte part file beside a record that counts 4, with the state word capitalized.
	Fixture.WriteFile(IdText(Downloading) + TEXT(".part"), 10);
	Fixture.WriteRecord(IdText(Downloading) + TEXT(".json"), FString::Printf(
		TEXT("{\"id\":\"%s\",\"slug\":\"a\",\"accountId\":\"acct-1\",\"state\":\"Downloading\",\"size\":100,\"received\":4,\"tier\":\"free\"}"),
		*IdText(Downloading)));
	// A state word the manager does not know.
	Fixture.WriteRecord(IdText(Unknown) + TEXT(".json"), FString::Printf(
		TEXT("{\"id\":\"%s\",\"slug\":\"b\",\"accountId\":\"acct-1\",\"state\":\"stalled\",\"size\":100,\"received\":0}"), *IdText(Unknown)));
	// A record with neither size nor received.
	Fixture.WriteFile(IdText(Bare) + TEXT(".part"), 7);
	Fixture.WriteRecord(IdText(Bare) + TEXT(".json"), FString::Printf(
		TEXT("{\"id\":\"%s\",\"slug\":\"c\",\"accountId\":\"acct-1\",\"state\":\"paused\"}"), *IdText(Bare)));
	// Three records that cannot be restored: no id, an id that is not a Guid, and JSON cut short.
	Fixture.WriteRecord(TEXT("NoId.json"), TEXT("{\"slug\":\"d\",\"state\":\"paused\"}"));
	Fixture.WriteRecord(TEXT("BadId.json"), TEXT("{\"id\":\"not-a-guid\",\"slug\":\"e\",\"state\":\"paused\"}"));
	Fixture.WriteRecord(TEXT("Broken.json"), TEXT("{\"id\":"));
	// Completed, but its file field leads out of the folder to victim.txt.
	Fixture.WriteRecord(IdText(Edited) + TEXT(".json"), FString::Printf(
		TEXT("{\"id\":\"%s\",\"slug\":\"f\",\"accountId\":\"acct-1\",\"state\":\"completed\",\"filename\":\"pack.zip\",\"file\":\"%s\"}"),
		*IdText(Edited), *FPaths::Combine(Fixture.Folder, TEXT(".."), TEXT("victim.txt"))));
	Fixture.WriteRecord(IdText(Own) + TEXT(".json"), FString::Printf(
		TEXT("{\"id\":\"%s\",\"slug\":\"g\",\"accountId\":\"acct-1\",\"state\":\"completed\",\"filename\":\"pack.zip\",\"file\":\"%s\"}"),
		*IdText(Own), *OwnFinished));

	// A crash between writing a record's temporary file and moving it into place.
	Fixture.WriteRecord(IdText(OnlyTemporary) + TEXT(".json.tmp"), FString::Printf(
		TEXT("{\"id\":\"%s\",\"slug\":\"h\",\"accountId\":\"acct-1\",\"state\":\"downloading\",\"size\":100,\"received\":0}"),
		*IdText(OnlyTemporary)));
	const FString BesideText = FString::Printf(
		TEXT("{\"id\":\"%s\",\"slug\":\"i\",\"accountId\":\"acct-1\",\"state\":\"completed\"}"), *IdText(BesideRecord));
	// The record says paused; the temporary file beside it holds the same record saying completed.
	Fixture.WriteRecord(IdText(BesideRecord) + TEXT(".json"), BesideText.Replace(TEXT("completed"), TEXT("paused")));
	Fixture.WriteRecord(IdText(BesideRecord) + TEXT(".json.tmp"), BesideText);
	// A temporary file cut off mid-field, with no record beside it.
	Fixture.WriteRecord(IdText(HalfWritten) + TEXT(".json.tmp"), FString::Printf(TEXT("{\"id\":\"%s\",\"slug"), *IdText(HalfWritten)));

	Fixture.MakeManager();
	FVelumoDownloadManager& Manager = *Fixture.Manager;
	// Unfinished after restore: Downloading and OnlyTemporary, both brought back paused, and Bare.
	// Unknown fails and the rest are completed. A second call returns 3 again and the total stays
	// 7, so restoring twice adds no duplicates.
	TestEqual(TEXT("the three unfinished downloads of this account"), Manager.RestoreUnfinished(), 3);
	TestEqual(TEXT("a second restore adds nothing"), Manager.RestoreUnfinished(), 3);
	// Seven: every readable record with a Guid id, including those recovered from temporary files.
	// NoId, BadId, Broken and HalfWritten give none.
	TestEqual(TEXT("records with an id"), Manager.GetItems().Num(), 7);

	const FVelumoDownloadItem* Recovered = Manager.FindItem(OnlyTemporary);
	TestTrue(TEXT("a record left only as its temporary file comes back"), Recovered != nullptr && Recovered->State == EVelumoDownloadState::Paused);
	TestTrue(TEXT("and is moved into place"), IFileManager::Get().FileExists(*Manager.RecordFilePath(OnlyTemporary)));
	const FVelumoDownloadItem* Kept = Manager.FindItem(BesideRecord);
	TestTrue(TEXT("a whole temporary file beside its record is the newer save"), Kept != nullptr && Kept->State == EVelumoDownloadState::Completed);
	TestNull(TEXT("a half-written temporary file is no record"), Manager.FindItem(HalfWritten));

	const FVelumoDownloadItem* Item = Manager.FindItem(Downloading);
	TestTrue(TEXT("downloading comes back paused"), Item != nullptr && Item->State == EVelumoDownloadState::Paused);
	// Cut from 10 bytes back to the 4 the record vouches for; bytes no record counted are not
	// trusted.
	TestEqual(TEXT("a longer part file is cut back to the record"), IFileManager::Get().FileSize(*Manager.PartFilePath(Downloading)), 4LL);
	FString Rewritten;
	FFileHelper::LoadFileToString(Rewritten, *Manager.RecordFilePath(Downloading));
	// The record is rewritten with the state the item came back in.
	TestTrue(TEXT("and its record says paused"), Rewritten.Contains(TEXT("\"state\":\"paused\"")));

	Item = Manager.FindItem(Unknown);
	// An unknown state word is read as a failure, not guessed at.
	TestTrue(TEXT("an unknown state word fails"), Item != nullptr && Item->State == EVelumoDownloadState::Failed);
	FFileHelper::LoadFileToString(Rewritten, *Manager.RecordFilePath(Unknown));
	TestTrue(TEXT("and is rewritten as failed"), Rewritten.Contains(TEXT("\"state\":\"failed\"")));

	Item = Manager.FindItem(Bare);
	TestTrue(TEXT("no size and received read as 0"), Item != nullptr && Item->Size == 0 && Item->Received == 0);
	for (const TCHAR* Kept : { TEXT("NoId.json"), TEXT("BadId.json"), TEXT("Broken.json") })
	{
		TestTrue(FString::Printf(TEXT("%s is skipped and left on disk"), Kept), IFileManager::Get().FileExists(*FPaths::Combine(Fixture.Folder, Kept)));
	}

	Item = Manager.FindItem(Edited);
	// A file field pointing outside the item's own finished name is dropped, so the item has no
	// file.
	TestTrue(TEXT("a finished file outside the item's own name is not trusted"), Item != nullptr && Item->File.IsEmpty());
	Manager.Remove(Edited);
	// Removing that item deletes nothing outside its own names, so victim.txt stays.
	TestTrue(TEXT("removing the edited record leaves the other file alone"), IFileManager::Get().FileExists(*Victim));
	Item = Manager.FindItem(Own);
	TestTrue(TEXT("the item's own finished file is kept"), Item != nullptr && Item->File == OwnFinished);
	Manager.Remove(Own);
	// A finished file under the item's own name is deleted with it.
	TestFalse(TEXT("and removed with it"), IFileManager::Get().FileExists(*OwnFinished));
	TestNull(TEXT("a removed item is forgotten"), Manager.FindItem(Own));

	TArray<FString> Temporary;
	IFileManager::Get().FindFiles(Temporary, *FPaths::Combine(Fixture.Folder, TEXT("*.tmp")), true, false);
	// No temporary file is left: whole ones were moved into place and half-written ones deleted.
	TestEqual(TEXT("records are moved into place, no temporary file stays"), Temporary.Num(), 0);
	return true;
}

namespace
{
	/** A file handle that takes writes into memory and refuses the write numbered FailWrite (from 0), or the flush. */
	class FScriptedFileHandle : public IFileHandle
	{
	public:
		// Sink is a reference, so the test reads what the archive wrote after Close. FailWrite is
		// the index of the write to refuse, or -1 for none.
		FScriptedFileHandle(TArray<uint8>& InSink, int32 InFailWrite, bool bInFailFlush)
			: Sink(InSink), FailWrite(InFailWrite), bFailFlush(bInFailFlush)
		{
		}

		// Reports how much has been appended, as a file that is only written would.
		virtual int64 Tell() override { return Sink.Num(); }
		// Seeking, reading and truncating are refused: the archive under test only appends.
		virtual bool Seek(int64) override { return false; }
		virtual bool SeekFromEnd(int64) override { return false; }
		virtual bool Read(uint8*, int64) override { return false; }
		virtual bool Write(const uint8* Source, int64 BytesToWrite) override
		{
			// Writes is compared before it is incremented, so the index is this write's own. With
			// FailWrite 1, write 0 succeeds and write 1 fails.
			if (Writes++ == FailWrite)
			{
				return false;
			}
			Sink.Append(Source, static_cast<int32>(BytesToWrite));
			return true;
		}
		// A flush fails only when told to, independently of the writes.
		virtual bool Flush(const bool) override { return !bFailFlush; }
		virtual bool Truncate(int64) override { return false; }

	private:
		TArray<uint8>& Sink;
		int32 FailWrite;
		bool bFailFlush;
		int32 Writes = 0;
	};
}

// FVelumoPartFileArchive over a scripted handle: what reaches the file, what is counted, and what
// Close and IsError report, first for failing writes, then for answer-length limits.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadPartFileTest, "Velumo.Download.PartFileWrites",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadPartFileTest::RunTest(const FString&)
{
	struct FCase { const TCHAR* Name; int32 FailWrite; bool bFailFlush; const char* Written; bool bClosed; };
	// A failed write stops the archive: after "bbb" fails, nothing of "ccc" follows, and only
	// bytes in the file are counted. A failed flush leaves all nine bytes written, but Close
	// returns false while IsError stays false, since no write failed.
	const FCase Cases[] =
	{
		{ TEXT("every write succeeds"), -1, false, "aaabbbccc", true },
		{ TEXT("the second write fails"), 1, false, "aaa", false },
		{ TEXT("the first write fails"), 0, false, "", false },
		{ TEXT("the final flush fails"), -1, true, "aaabbbccc", false },
	};
	for (const FCase& Case : Cases)
	{
		TArray<uint8> Sink;
		FVelumoPartFileArchive Archive(MakeUnique<FScriptedFileHandle>(Sink, Case.FailWrite, Case.bFailFlush));
		for (const char* Piece : { "aaa", "bbb", "ccc" })
		{
			// Serialize takes a non-const pointer; the pieces are only read.
			Archive.Serialize(const_cast<char*>(Piece), 3);
		}
		const FString Expected = FString(Case.Written);
		const bool bClosed = Archive.Close();
		// The sink's bytes as ANSI text, to compare with the expected string.
		const FString Written = FString(Sink.Num(), reinterpret_cast<const ANSICHAR*>(Sink.GetData()));
		TestEqual(FString::Printf(TEXT("%s: bytes in the file"), Case.Name), Written, Expected);
		// The count is of bytes that reached the sink, not of bytes offered.
		TestEqual(FString::Printf(TEXT("%s: bytes counted"), Case.Name), Archive.GetBytesWritten(), static_cast<int64>(Expected.Len()));
		TestEqual(FString::Printf(TEXT("%s: close"), Case.Name), bClosed, Case.bClosed);
		// IsError reflects write failures only, so the flush case expects false.
		TestEqual(FString::Printf(TEXT("%s: the stream reports the error"), Case.Name), Archive.IsError(), Case.FailWrite >= 0);
	}

	// Three pieces of 3 bytes against the limits of an answer: what reaches the file, and whether the body is cut off.
	struct FLimitCase
	{
		// MaxBytes is the most the answer may add, MostBytesRead the longest body read before it
		// is cut off, HeldBytes what is kept in memory before streaming, and bKeep whether the
		// answer is taken at the end.
		const TCHAR* Name;
		int64 MaxBytes;
		int64 MostBytesRead;
		int64 HeldBytes;
		int32 Pieces;
		bool bKeep;
		const char* Written;
		bool bOverLimit;
		bool bCutOff;
	};
	// With pieces of 3 bytes: with 6 held under a limit of 9, nothing is written unless Keep is
	// called, and then "aaabbb". With 4 held, the third piece passes the hold and all nine bytes
	// stream out. Over MaxBytes 5 at the sixth byte, nothing is written and the body is read on.
	// With 3 held and MaxBytes 7, "aaabbb" streams and "ccc" is refused. With MostBytesRead 8, the
	// ninth byte cuts the body off.
	const FLimitCase LimitCases[] =
	{
		{ TEXT("a short answer that is not taken"), 9, 9, 6, 2, false, "", false, false },
		{ TEXT("a short answer that is taken"), 9, 9, 6, 2, true, "aaabbb", false, false },
		{ TEXT("an answer longer than what is held"), 9, 9, 4, 3, false, "aaabbbccc", false, false },
		{ TEXT("longer than the rest, read to its end"), 5, 9, 4, 3, true, "", true, false },
		{ TEXT("longer than the rest once streaming"), 7, 9, 3, 3, true, "aaabbb", true, false },
		{ TEXT("longer than anything read"), 5, 8, 4, 3, true, "", true, true },
	};
	for (const FLimitCase& Case : LimitCases)
	{
		TArray<uint8> Sink;
		FVelumoPartFileArchive Archive(MakeUnique<FScriptedFileHandle>(Sink, -1, false), Case.MaxBytes, Case.MostBytesRead, Case.HeldBytes);
		const char* Pieces[] = { "aaa", "bbb", "ccc" };
		for (int32 Piece = 0; Piece < Case.Pieces; ++Piece)
		{
			Archive.Serialize(const_cast<char*>(Pieces[Piece]), 3);
		}
		// Keep accepts the answer; without it, held bytes are dropped at Close.
		if (Case.bKeep)
		{
			Archive.Keep();
		}
		// Close succeeds in every limit case: refusing an over-long body is not a write failure.
		TestTrue(FString::Printf(TEXT("%s: closes"), Case.Name), Archive.Close());
		const FString Written = FString(Sink.Num(), reinterpret_cast<const ANSICHAR*>(Sink.GetData()));
		TestEqual(FString::Printf(TEXT("%s: bytes in the file"), Case.Name), Written, FString(Case.Written));
		TestEqual(FString::Printf(TEXT("%s: bytes counted"), Case.Name), Archive.GetBytesWritten(), static_cast<int64>(Written.Len()));
		TestEqual(FString::Printf(TEXT("%s: longer than the rest"), Case.Name), Archive.IsOverLimit(), Case.bOverLimit);
		TestEqual(FString::Printf(TEXT("%s: cut off"), Case.Name), Archive.IsCutOff(), Case.bCutOff);
		// Only a cut-off body reports an error, which is what stops the request; an over-limit
		// body that was read to its end does not.
		TestEqual(FString::Printf(TEXT("%s: the stream stops the request"), Case.Name), Archive.IsError(), Case.bCutOff);
	}
	return true;
}

// Checks made when a ticket arrives (secure address, free space) and how stale tickets are told
// from the current attempt's, with no site involved.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadTicketChecksTest, "Velumo.Download.TicketChecks",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadTicketChecksTest::RunTest(const FString&)
{
	// Ticket requests go into Fixture.Pending and are answered by index, in request order.
	FVelumoOfflineManagerFixture Fixture;
	Fixture.MakeManager();
	FVelumoDownloadManager& Manager = *Fixture.Manager;
	const TSharedRef<FString> Failure = MakeShared<FString>();
	Manager.OnFailed.AddLambda([Failure](const FGuid&, const FString& Code) { *Failure = Code; });
	int64 FreeBytes = 0;
	bool bFreeSpaceKnown = true;
	// The manager asks this instead of the disk, so each case sets the free bytes and whether they
	// are known.
	Manager.FreeSpaceQuery = [&FreeBytes, &bFreeSpaceKnown](const FString&, int64& OutFreeBytes)
	{
		OutFreeBytes = FreeBytes;
		return bFreeSpaceKnown;
	};

	struct FCase { const TCHAR* Name; const TCHAR* Url; int64 Free; bool bKnown; const TCHAR* Error; };
	const FCase Cases[] =
	{
		{ TEXT("plain http to another host"), TEXT("http://example.com/d/1"), 1 << 20, true, TEXT("insecure_url") },
		{ TEXT("fewer free bytes than three times the size"), UnreachableUrl, 2999, true, TEXT("disk_space") },
	};
	int32 Requests = 0;
	for (const FCase& Case : Cases)
	{
		FreeBytes = Case.Free;
		bFreeSpaceKnown = Case.bKnown;
		*Failure = FString();
		const FGuid Id = Manager.Enqueue(Slug, FString());
		// The item is checked straight after this call, so the test relies on the ticket being
		// handled within Answer.
		Fixture.Answer(Requests++, FVelumoOfflineManagerFixture::Ticket(Case.Url, 1000));
		const FVelumoDownloadItem* Item = Manager.FindItem(Id);
		TestTrue(FString::Printf(TEXT("%s: failed"), Case.Name), Item != nullptr && Item->State == EVelumoDownloadState::Failed);
		TestEqual(FString::Printf(TEXT("%s: code"), Case.Name), *Failure, Case.Error);
	}

	// Resumed while the disk is still full: the ticket that failed the check is not reused unchecked.
	const FGuid Full = Manager.GetItems().Last().Id;
	*Failure = FString();
	// Continue on the item that failed with disk_space, with the disk still full.
	Manager.Resume(Full);
	// A fresh ticket request must appear. If not, the test ends here, since the indexes used below
	// would no longer match the requests.
	if (!TestEqual(TEXT("a resume after disk_space asks for a ticket again"), Fixture.Pending->Num(), Requests + 1))
	{
		return true;
	}
	Fixture.Answer(Requests++, FVelumoOfflineManagerFixture::Ticket(UnreachableUrl, 1000));
	const FVelumoDownloadItem* Refused = Manager.FindItem(Full);
	TestTrue(TEXT("and fails the disk check again"), Refused != nullptr && Refused->State == EVelumoDownloadState::Failed);
	TestEqual(TEXT("with disk_space"), *Failure, FString(TEXT("disk_space")));
	Manager.Cancel(Full);

	// Free space that cannot be asked, and a pause and resume while the ticket is on its way.
	bFreeSpaceKnown = false;
	// Requests is 3 here: Enqueue asks for ticket 3, then Pause and Resume make a second attempt
	// that asks for ticket 4.
	const FGuid Id = Manager.Enqueue(Slug, FString());
	Manager.Pause(Id);
	Manager.Resume(Id);
	TestEqual(TEXT("the resumed attempt asked for a ticket of its own"), Fixture.Pending->Num(), Requests + 2);
	// The older request is answered first: the item stays Downloading with no size, since that
	// ticket belongs to the attempt that was paused.
	Fixture.Answer(Requests, FVelumoOfflineManagerFixture::Ticket(UnreachableUrl, 1000));
	const FVelumoDownloadItem* Item = Manager.FindItem(Id);
	TestTrue(TEXT("a late ticket for the earlier attempt is ignored"),
		Item != nullptr && Item->State == EVelumoDownloadState::Downloading && Item->Size == 0);
	// The current attempt's ticket, with size 2000, is the one the item takes, although free space
	// cannot be asked.
	Fixture.Answer(Requests + 1, FVelumoOfflineManagerFixture::Ticket(UnreachableUrl, 2000));
	Item = Manager.FindItem(Id);
	TestTrue(TEXT("the current attempt's ticket is used, although free space is unknown"),
		Item != nullptr && Item->State == EVelumoDownloadState::Downloading && Item->Size == 2000);
	Manager.Cancel(Id);
	return true;
}

// Answers that arrive but cannot be taken end in a delayed retry with nothing written; a cancel
// then clears both the retry and the record.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadNoBytesTest, "Velumo.Download.AnswersWithoutBytes",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadNoBytesTest::RunTest(const FString&)
{
	// Each is answered but not taken: a delayed retry, with nothing of the answer left in the part file.
	struct FCase { const TCHAR* Name; bool bIgnoreRanges; int64 BytesPerResponse; int64 Shift; int32 Requests; };
	const FCase Cases[] =
	{
		{ TEXT("a server that answers a later range with its first bytes"), true, 1024 * 1024, 0, 2 },
		{ TEXT("an empty 206"), false, 0, 0, 1 },
		{ TEXT("a 206 whose range starts a byte later than asked"), false, 1024 * 1024, 1, 1 },
	};
	// Each case has its own fixture and server. The steps of all cases are queued now and run one
	// case after another.
	for (const FCase& Case : Cases)
	{
		const FFixtureRef Fixture = MakeShared<FVelumoDownloadTestFixture>();
		Fixture->Server->bIgnoreRanges = Case.bIgnoreRanges;
		Fixture->Server->BytesPerResponse = Case.BytesPerResponse;
		Fixture->Server->AnsweredRangeShift = Case.Shift;
		const FString Name = Case.Name;
		const int32 Requests = Case.Requests;
		WaitForLogin(this, Fixture);
		FVelumoTestSteps::AddStep([Fixture]()
		{
			Fixture->ItemId = Fixture->Manager->Enqueue(Slug, FString());
		});
		FVelumoTestSteps::AddWaitUntil(this, Name + TEXT(": a delayed retry"), [Fixture]()
		{
			// A taken-but-refused answer ends with the item queued again and a retry time pending.
			return Fixture->IsItemInState(EVelumoDownloadState::Queued) && Fixture->Manager->HasPendingRetries();
		}, WaitSeconds);
		FVelumoTestSteps::AddStep([this, Fixture, Name, Requests]()
		{
			const FVelumoDownloadItem* Item = Fixture->Manager->FindItem(Fixture->ItemId);
			// Download requests the fake site saw before the retry was scheduled.
			TestEqual(Name + TEXT(": requests before the retry"), Fixture->Server->DownloadRequests, Requests);
			// Nothing of the refused answer counts: Received stays 0 and the part file is empty.
			TestTrue(Name + TEXT(": nothing kept"), Item != nullptr && Item->Received == 0
				&& IFileManager::Get().FileSize(*Fixture->PartFile()) == 0);
			Fixture->Manager->Cancel(Fixture->ItemId);
			// A cancel clears the pending retry, so no later request fires for the cancelled item.
			TestFalse(Name + TEXT(": a cancel drops the retry time"), Fixture->Manager->HasPendingRetries());
			TestFalse(Name + TEXT(": and the record"), IFileManager::Get().FileExists(*Fixture->RecordFile(Fixture->ItemId)));
		});
	}
	return true;
}

// A restored download whose part file already holds every byte is verified and completed without
// another range request.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadCompletePartTest, "Velumo.Download.CompletePartFile",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadCompletePartTest::RunTest(const FString&)
{
	const FFixtureRef Fixture = MakeShared<FVelumoDownloadTestFixture>();
	WaitForLogin(this, Fixture);
	FVelumoTestSteps::AddStep([this, Fixture]()
	{
		// An earlier session received every byte and was closed before verifying.
		Fixture->ItemId = FGuid::NewGuid();
		const int32 Size = Fixture->Server->Payload.Num();
		// Every byte of the payload in the part file, and a record whose size and received agree.
		FFileHelper::SaveArrayToFile(Fixture->Server->Payload, *Fixture->PartFile());
		FFileHelper::SaveStringToFile(FString::Printf(
			TEXT("{\"id\":\"%s\",\"slug\":\"pack\",\"accountId\":\"acct-1\",\"state\":\"downloading\",\"size\":%d,\"received\":%d,")
			TEXT("\"filename\":\"pack.zip\",\"tier\":\"free\"}"),
			*Fixture->ItemId.ToString(EGuidFormats::Digits), Size, Size), *Fixture->RecordFile(Fixture->ItemId));
		// The "downloading" record is restored as one unfinished download.
		TestEqual(TEXT("restored"), Fixture->Manager->RestoreUnfinished(), 1);
		// Continue finds nothing missing and goes straight to verification.
		Fixture->Manager->Resume(Fixture->ItemId);
	});
	WaitForState(this, Fixture, TEXT("completed"), EVelumoDownloadState::Completed);
	FVelumoTestSteps::AddStep([this, Fixture]()
	{
		TestTrue(TEXT("byte-for-byte the server's file"), Fixture->HasServerFile());
		// No Range header at all: the download needed no more bytes.
		TestEqual(TEXT("no range was asked for"), Fixture->Server->RangeHeaders.Num(), 0);
	});
	return true;
}

// A cancel while the download's request is still unanswered, followed by an editor restart before
// that request ends.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadCancelTest, "Velumo.Download.CancelBeforeAnswer",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadCancelTest::RunTest(const FString&)
{
	const FFixtureRef Fixture = MakeShared<FVelumoDownloadTestFixture>();
	// The fake site keeps download requests unanswered until released, so the cancel lands while
	// one is in flight.
	Fixture->Server->bHoldDownloads = true;
	WaitForLogin(this, Fixture);
	FVelumoTestSteps::AddStep([Fixture]()
	{
		Fixture->ItemId = Fixture->Manager->Enqueue(Slug, FString());
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("a request on its way"), [Fixture]() { return Fixture->Server->HeldDownloads.Num() == 1; }, WaitSeconds);
	FVelumoTestSteps::AddStep([this, Fixture]()
	{
		Fixture->Manager->Cancel(Fixture->ItemId);
		TestFalse(TEXT("its record goes at once, so that a crash cannot bring it back"),
			IFileManager::Get().FileExists(*Fixture->RecordFile(Fixture->ItemId)));
		// The editor closes before the cancelled request completes.
		Fixture->RecreateManager();
		// The new manager finds no record, so there is nothing to continue.
		TestEqual(TEXT("nothing to continue at the next start"), Fixture->Manager->RestoreUnfinished(), 0);
		TestNull(TEXT("the cancelled download does not come back"), Fixture->Manager->FindItem(Fixture->ItemId));
		// The part file is gone although the old request was never answered.
		TestFalse(TEXT("its part file is gone"), IFileManager::Get().FileExists(*Fixture->PartFile()));
		// Lets the held request finish; its manager is already gone.
		Fixture->Server->ReleaseHeldDownloads();
	});
	return true;
}

// A second manager over the same folder sees the first's running download, waits behind its lock,
// and later shows it completed.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadSharedFolderTest, "Velumo.Download.SharedFolder",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadSharedFolderTest::RunTest(const FString&)
{
	const FFixtureRef Fixture = MakeShared<FVelumoDownloadTestFixture>();
	// The second manager sits in a shared slot so that later lambdas can read it and the last step
	// can release it.
	const TSharedRef<TSharedPtr<FVelumoDownloadManager>> Other = MakeShared<TSharedPtr<FVelumoDownloadManager>>();
	Fixture->Server->bHoldDownloads = true;
	WaitForLogin(this, Fixture);
	FVelumoTestSteps::AddStep([Fixture]()
	{
		Fixture->ItemId = Fixture->Manager->Enqueue(Slug, FString());
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("a request on its way"), [Fixture]() { return Fixture->Server->HeldDownloads.Num() == 1; }, WaitSeconds);
	FVelumoTestSteps::AddStep([this, Fixture, Other]()
	{
		// A second editor of the same user starts over the same download folder.
		*Other = MakeShared<FVelumoDownloadManager>(Fixture->Folder, Fixture->MakeTicketProvider());
		(*Other)->SetAccount(TEXT("acct-1"), false);
		// The second editor learns of the running download from its record.
		TestEqual(TEXT("the second editor sees the download"), (*Other)->RestoreUnfinished(), 1);
		(*Other)->Resume(Fixture->ItemId);
		// Continue in the second editor cannot take the lock the first editor holds, so the item
		// waits queued and no ticket is asked for.
		const FVelumoDownloadItem* Item = (*Other)->FindItem(Fixture->ItemId);
		TestTrue(TEXT("and its Continue waits for the first editor"), Item != nullptr && Item->State == EVelumoDownloadState::Queued);
		TestEqual(TEXT("without asking for a ticket"), Fixture->Server->TicketsIssued, 1);
		FString Record;
		FFileHelper::LoadFileToString(Record, *Fixture->RecordFile(Fixture->ItemId));
		// The second editor wrote nothing into the record it does not own.
		TestTrue(TEXT("the first editor's record is untouched"), Record.Contains(TEXT("\"state\":\"downloading\"")));
		// Holding stops and the held request goes on, so the first editor can finish.
		Fixture->Server->bHoldDownloads = false;
		Fixture->Server->ReleaseHeldDownloads();
	});
	WaitForState(this, Fixture, TEXT("completed"), EVelumoDownloadState::Completed);
	FVelumoTestSteps::AddWaitUntil(this, TEXT("the second editor shows it completed"), [Fixture, Other]()
	{
		// The second editor learns of the completion from the folder.
		const FVelumoDownloadItem* Item = (*Other)->FindItem(Fixture->ItemId);
		return Item != nullptr && Item->State == EVelumoDownloadState::Completed;
	}, WaitSeconds);
	FVelumoTestSteps::AddStep([this, Fixture, Other]()
	{
		TestTrue(TEXT("byte-for-byte the server's file"), Fixture->HasServerFile());
		TestEqual(TEXT("one ticket in all"), Fixture->Server->TicketsIssued, 1);
		const FVelumoDownloadItem* Seen = (*Other)->FindItem(Fixture->ItemId);
		const FVelumoDownloadItem* Item = Fixture->Manager->FindItem(Fixture->ItemId);
		// Both editors point at the first editor's finished file.
		TestTrue(TEXT("with the first editor's finished file"), Seen != nullptr && Item != nullptr && Seen->File == Item->File);
		// Released here, before the fixture's folder is deleted.
		Other->Reset();
	});
	return true;
}

namespace
{
	/**
	 * A download address that plays a connection lost midway: the first answer announces its whole range but
	 * sends half of it and closes; later answers are whole. Polled on the game thread; blocking sends are fine
	 * on loopback, where the HTTP thread reads them.
	 */
	class FCutOffServer
	{
	public:
		// Binds to loopback on port 0, so the system picks a free port, and polls from the core
		// ticker. When the socket cannot be made, bound or listened on, Port stays 0 and no ticker
		// is added.
		explicit FCutOffServer(TArray<uint8> InPayload)
			: Payload(MoveTemp(InPayload))
		{
			ISocketSubsystem* Sockets = ISocketSubsystem::Get(PLATFORM_SOCKETSUBSYSTEM);
			const TSharedRef<FInternetAddr> Address = Sockets->CreateInternetAddr(FNetworkProtocolTypes::IPv4);
			Address->SetLoopbackAddress();
			Address->SetPort(0);
			Listener = Sockets->CreateSocket(NAME_Stream, TEXT("Velumo test cut-off server"), FNetworkProtocolTypes::IPv4);
			if (Listener == nullptr || !Listener->Bind(*Address) || !Listener->Listen(4))
			{
				return;
			}
			// Non-blocking, so the accept loop in Poll returns at once when no connection waits.
			Listener->SetNonBlocking(true);
			Port = Listener->GetPortNo();
			// Raw binding: the destructor removes the ticker before the object goes.
			TickerHandle = FTSTicker::GetCoreTicker().AddTicker(FTickerDelegate::CreateRaw(this, &FCutOffServer::Poll), 0.0f);
		}

		~FCutOffServer()
		{
			// The ticker goes first, so Poll cannot run on a closed listener.
			FTSTicker::GetCoreTicker().RemoveTicker(TickerHandle);
			if (Listener != nullptr)
			{
				Listener->Close();
				ISocketSubsystem::Get(PLATFORM_SOCKETSUBSYSTEM)->DestroySocket(Listener);
			}
		}

		FString GetUrl() const
		{
			// Answer ignores the path and the asked range; the path only gives the ticket a
			// download address.
			return FString::Printf(TEXT("http://127.0.0.1:%d/d/cut"), Port);
		}

		// Connections answered so far; the first one gets half the body.
		int32 Requests = 0;

	private:
		// Accepts every waiting connection each frame, answers it in full on the game thread,
		// closes it, and returns true to stay registered.
		bool Poll(float)
		{
			bool bPending = false;
			while (Listener->HasPendingConnection(bPending) && bPending)
			{
				if (FSocket* Connection = Listener->Accept(TEXT("Velumo test download")))
				{
					Answer(*Connection);
					Connection->Close();
					ISocketSubsystem::Get(PLATFORM_SOCKETSUBSYSTEM)->DestroySocket(Connection);
				}
			}
			return true;
		}

		void Answer(FSocket& Connection)
		{
			// Blocking from here: the request head is read and the reply sent with plain loops.
			Connection.SetNonBlocking(false);
			TArray<uint8> Head;
			uint8 Chunk[1024];
			int32 Read = 0;
			// Reads until the blank line that ends the headers, or 16 KiB, or a failed read; the
			// request itself is not parsed.
			while (Head.Num() < 16384 && Connection.Recv(Chunk, sizeof(Chunk), Read) && Read > 0)
			{
				Head.Append(Chunk, Read);
				const FString Text(Head.Num(), reinterpret_cast<const ANSICHAR*>(Head.GetData()));
				if (Text.Contains(TEXT("\r\n\r\n")))
				{
					break;
				}
			}
			const int32 Size = Payload.Num();
			// The first connection gets half the payload and every later one all of it. Example:
			// 300000 bytes announced, 150000 sent, then the connection closes.
			const int32 Sent = Requests++ == 0 ? Size / 2 : Size;
			// The headers announce the whole file as range 0 to Size-1 with Connection: close, so
			// the client sees a body that ends early.
			const FString Reply = FString::Printf(TEXT("HTTP/1.1 206 Partial Content\r\nContent-Length: %d\r\nContent-Range: bytes 0-%d/%d\r\n")
				TEXT("Connection: close\r\n\r\n"), Size, Size - 1, Size);
			const FTCHARToUTF8 ReplyBytes(*Reply, Reply.Len());
			SendAll(Connection, reinterpret_cast<const uint8*>(ReplyBytes.Get()), ReplyBytes.Length());
			SendAll(Connection, Payload.GetData(), Sent);
		}

		// Sends until Count bytes are out, stopping at a failed send or one that sends nothing.
		static void SendAll(FSocket& Connection, const uint8* Data, int32 Count)
		{
			int32 Done = 0;
			int32 Sent = 0;
			while (Done < Count && Connection.Send(Data + Done, Count - Done, Sent) && Sent > 0)
			{
				Done += Sent;
			}
		}

		TArray<uint8> Payload;
		FSocket* Listener = nullptr;
		int32 Port = 0;
		FTSTicker::FDelegateHandle TickerHandle;
	};
}

// A body cut off midway is not kept: the download waits for a retry with an empty part file, and
// the retry completes it.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadCutOffTest, "Velumo.Download.ConnectionLost",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadCutOffTest::RunTest(const FString&)
{
	TArray<uint8> Payload = FVelumoFakeServer::MakeDefaultPayload();
	// 300000 bytes of the default payload fit in one free range. The request asks for the whole
	// file from 0, which is what the server's range always is.
	Payload.SetNum(300000);
	const TSharedRef<FCutOffServer> Server = MakeShared<FCutOffServer>(Payload);
	const TSharedRef<FVelumoOfflineManagerFixture> Fixture = MakeShared<FVelumoOfflineManagerFixture>();
	Fixture->MakeManager();
	FVelumoTicketResult Ticket = FVelumoOfflineManagerFixture::Ticket(Server->GetUrl(), Payload.Num());
	// The right digest, so the whole second answer passes verification.
	Ticket.Ticket.Sha256 = FVelumoCrypto::Sha256Hex(Payload);
	const FGuid Id = Fixture->Manager->Enqueue(Slug, FString());
	// Ticket 0 is answered at once; the first request follows from it.
	Fixture->Answer(0, Ticket);

	FVelumoTestSteps::AddWaitUntil(this, TEXT("a delayed retry"), [Fixture]() { return Fixture->Manager->HasPendingRetries(); }, WaitSeconds);
	FVelumoTestSteps::AddStep([this, Fixture, Server, Id]()
	{
		const FVelumoDownloadItem* Item = Fixture->Manager->FindItem(Id);
		TestEqual(TEXT("one answer, cut off"), Server->Requests, 1);
		// The cut answer's bytes are dropped: Received is 0 and the part file empty.
		TestTrue(TEXT("its bytes are not kept"), Item != nullptr && Item->Received == 0
			&& IFileManager::Get().FileSize(*Fixture->Manager->PartFilePath(Id)) == 0);
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("completed"), [Fixture, Id]()
	{
		const FVelumoDownloadItem* Item = Fixture->Manager->FindItem(Id);
		// Any end state ends the wait, so a failure shows up in the check below rather than as a
		// time-out.
		return Item != nullptr && Item->State != EVelumoDownloadState::Queued && Item->State != EVelumoDownloadState::Downloading;
	}, WaitSeconds);
	FVelumoTestSteps::AddStep([this, Fixture, Server, Id, Payload]()
	{
		const FVelumoDownloadItem* Item = Fixture->Manager->FindItem(Id);
		TArray<uint8> Finished;
		TestTrue(TEXT("completed after the retry"), Item != nullptr && Item->State == EVelumoDownloadState::Completed
			&& FFileHelper::LoadFileToArray(Finished, *Item->File) && Finished == Payload);
		// One cut answer and one whole one.
		TestEqual(TEXT("two answers in all"), Server->Requests, 2);
	});
	return true;
}

// A verification result that arrives after its attempt was paused and replaced must not disturb
// the new attempt or its part file.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadLateVerificationTest, "Velumo.Download.LateVerification",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadLateVerificationTest::RunTest(const FString&)
{
	const TSharedRef<FVelumoFakeServer> Server = MakeShared<FVelumoFakeServer>();
	// 64 KiB, so the whole file is one range.
	Server->Payload.SetNum(65536);
	// Registers the token with the fake site, so requests to /d/tk-late are served.
	Server->Tickets.Add(TEXT("tk-late"), 10);
	Server->bHoldDownloads = true;
	const int32 Size = Server->Payload.Num();
	const TSharedRef<FVelumoOfflineManagerFixture> Fixture = MakeShared<FVelumoOfflineManagerFixture>();
	// An earlier session received every byte and was closed before verifying.
	const FGuid Id = FGuid::NewGuid();
	const FString IdText = Id.ToString(EGuidFormats::Digits);
	// An earlier session's state: every byte in the part file, under a paused record that counts
	// them all.
	FFileHelper::SaveArrayToFile(Server->Payload, *FPaths::Combine(Fixture->Folder, IdText + TEXT(".part")));
	Fixture->WriteRecord(IdText + TEXT(".json"), FString::Printf(
		TEXT("{\"id\":\"%s\",\"slug\":\"pack\",\"accountId\":\"acct-1\",\"state\":\"paused\",\"size\":%d,\"received\":%d,")
		TEXT("\"filename\":\"pack.zip\",\"tier\":\"free\"}"), *IdText, Size, Size));
	Fixture->MakeManager();
	FVelumoDownloadManager& Manager = *Fixture->Manager;
	Manager.RestoreUnfinished();
	// Continue asks for ticket 0.
	Manager.Resume(Id);
	// No digest announced: the verification reads nothing, so the test may cut the part file while it runs.
	Fixture->Answer(0, FVelumoOfflineManagerFixture::Ticket(Server->GetBaseUrl() + TEXT("/d/tk-late"), Size));
	// Paused during the verification, half the file lost, resumed: the new attempt's range request runs while
	// the first attempt's verification result is still on its way.
	Manager.Pause(Id);
	// Half the payload written over the part file, as if its second half had been lost.
	FFileHelper::SaveArrayToFile(TArrayView<const uint8>(Server->Payload.GetData(), Size / 2), *Manager.PartFilePath(Id));
	Manager.Resume(Id);
	// Queued behind that result on the pool and the game thread: once it has run, so has the late result.
	const TSharedRef<bool> bPoolPassed = MakeShared<bool>(false);
	// A pool task that queues a game-thread task. When that has run, work queued before it on both
	// has run too.
	Async(EAsyncExecution::ThreadPool, [bPoolPassed]()
	{
		AsyncTask(ENamedThreads::GameThread, [bPoolPassed]() { *bPoolPassed = true; });
	});

	FVelumoTestSteps::AddWaitUntil(this, TEXT("the missing half asked for"), [Server, bPoolPassed]()
	{
		return *bPoolPassed && Server->HeldDownloads.Num() == 1;
	}, WaitSeconds);
	FVelumoTestSteps::AddStep([this, Fixture, Server, Id, Size]()
	{
		const FVelumoDownloadItem* Item = Fixture->Manager->FindItem(Id);
		// The stale verification result left the new attempt running.
		TestTrue(TEXT("the late result leaves the running attempt alone"), Item != nullptr && Item->State == EVelumoDownloadState::Downloading);
		// It also did not replace or delete the part file the held request will append to.
		TestEqual(TEXT("the part file stays where the request writes"), IFileManager::Get().FileSize(*Fixture->Manager->PartFilePath(Id)),
			static_cast<int64>(Size / 2));
		Server->bHoldDownloads = false;
		Server->ReleaseHeldDownloads();
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("completed"), [Fixture, Id]()
	{
		const FVelumoDownloadItem* Item = Fixture->Manager->FindItem(Id);
		return Item == nullptr || (Item->State != EVelumoDownloadState::Queued && Item->State != EVelumoDownloadState::Downloading);
	}, WaitSeconds);
	FVelumoTestSteps::AddStep([this, Fixture, Server, Id]()
	{
		const FVelumoDownloadItem* Item = Fixture->Manager->FindItem(Id);
		TArray<uint8> Finished;
		TestTrue(TEXT("completed byte for byte"), Item != nullptr && Item->State == EVelumoDownloadState::Completed
			&& FFileHelper::LoadFileToArray(Finished, *Item->File) && Finished == Server->Payload);
		// One download request: the second half only, on the same ticket.
		TestEqual(TEXT("one range request"), Server->DownloadRequests, 1);
		// Nothing is held any more; the call only makes sure.
		Server->ReleaseHeldDownloads();
	});
	return true;
}

// A server that keeps answering 503: the download is retried on one ticket with growing delays,
// then paused with the network code.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadNetworkPauseTest, "Velumo.Download.NetworkFailures",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadNetworkPauseTest::RunTest(const FString&)
{
	// The retry delays (2, 4 and 8 seconds) add up to 14 seconds before the download gives up.
	constexpr double GiveUpWaitSeconds = 40.0;
	const TSharedRef<FVelumoFakeServer> Server = MakeShared<FVelumoFakeServer>();
	// Registers the token so that /d/tk-down is served.
	Server->Tickets.Add(TEXT("tk-down"), 10);
	// Every download request is answered 503.
	Server->DownloadFailureStatus = 503;
	const TSharedRef<FVelumoOfflineManagerFixture> Fixture = MakeShared<FVelumoOfflineManagerFixture>();
	Fixture->MakeManager();
	const FGuid Id = Fixture->Manager->Enqueue(Slug, FString());
	Fixture->Answer(0, FVelumoOfflineManagerFixture::Ticket(Server->GetBaseUrl() + TEXT("/d/tk-down"), Server->Payload.Num()));

	FVelumoTestSteps::AddWaitUntil(this, TEXT("a delayed retry"), [Fixture]() { return Fixture->Manager->HasPendingRetries(); }, WaitSeconds);
	FVelumoTestSteps::AddStep([this, Fixture, Server, Id]()
	{
		const FVelumoDownloadItem* Item = Fixture->Manager->FindItem(Id);
		// After the first failure the item waits queued for a retry instead of asking again at
		// once.
		TestTrue(TEXT("a failed transfer is retried later, not at once"), Item != nullptr && Item->State == EVelumoDownloadState::Queued);
		TestEqual(TEXT("one request before the retry"), Server->DownloadRequests, 1);
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("paused"), [Fixture, Id]()
	{
		const FVelumoDownloadItem* Item = Fixture->Manager->FindItem(Id);
		return Item == nullptr || (Item->State != EVelumoDownloadState::Queued && Item->State != EVelumoDownloadState::Downloading);
	}, GiveUpWaitSeconds);
	FVelumoTestSteps::AddStep([this, Fixture, Server, Id]()
	{
		const FVelumoDownloadItem* Item = Fixture->Manager->FindItem(Id);
		// Once the retries run out, the download is paused with "network", not failed, so Continue
		// can try again.
		TestTrue(TEXT("paused, not failed"), Item != nullptr && Item->State == EVelumoDownloadState::Paused);
		TestEqual(TEXT("with the network error"), Item != nullptr ? Item->Error : FString(), FString(TEXT("network")));
		// One first attempt and three retries.
		TestEqual(TEXT("four transfers in all"), Server->DownloadRequests, 4);
		// All on the first ticket: a 503 does not ask for a new one.
		TestEqual(TEXT("on one ticket"), Fixture->Pending->Num(), 1);
		TestFalse(TEXT("no retry left waiting"), Fixture->Manager->HasPendingRetries());
	});
	return true;
}

namespace
{
	/**
	 * What the handles of a part-file probe share with the test: a gate that holds reads of part files, as a slow
	 * hash does, and the count of bytes written to them. Shared, since pool and HTTP threads may hold a handle
	 * after the probe is gone.
	 */
	class FPartFileGate
	{
	public:
		// From now on every read of a part file waits in BeforeRead until ReleaseReads.
		void HoldReads()
		{
			std::lock_guard<std::mutex> Guard(Mutex);
			bReadsHeld = true;
		}

		/** Holds the reads of the first handle that reads; every other handle reads freely. */
		void HoldFirstReader()
		{
			std::lock_guard<std::mutex> Guard(Mutex);
			bReadsHeld = true;
			// HeldReader keeps the chosen handle even after release, so other handles keep passing
			// in this mode.
			bFirstReaderOnly = true;
		}

		// Clears the flag under the lock, then wakes every waiting reader.
		void ReleaseReads()
		{
			{
				std::lock_guard<std::mutex> Guard(Mutex);
				bReadsHeld = false;
			}
			Changed.notify_all();
		}

		/** Readers that wait at the gate right now. */
		int32 HeldReaders()
		{
			// Reports 0 once reads are released, even while woken readers have not yet left
			// BeforeRead.
			std::lock_guard<std::mutex> Guard(Mutex);
			return bReadsHeld ? Waiting : 0;
		}

		/** Blocks the calling thread until Count bytes went into part files, at most Seconds; false on time-out. */
		bool WaitForWritten(int64 Count, double Seconds)
		{
			std::unique_lock<std::mutex> Guard(Mutex);
			// wait_for with a predicate returns the predicate's value, so false means Count was
			// not reached in time.
			return Changed.wait_for(Guard, std::chrono::duration<double>(Seconds), [this, Count]() { return Written >= Count; });
		}

		/** Bytes that went into part files. */
		int64 WrittenBytes()
		{
			std::lock_guard<std::mutex> Guard(Mutex);
			return Written;
		}

		/** Reads of part files that have returned. */
		int32 FinishedReads()
		{
			std::lock_guard<std::mutex> Guard(Mutex);
			return ReadsDone;
		}

		// Called by a probed handle before each read. In first-reader mode, a handle other than
		// the first one to read returns at once; otherwise the handle is noted and waits, counted
		// in Waiting, until reads are released.
		void BeforeRead(const void* Reader)
		{
			std::unique_lock<std::mutex> Guard(Mutex);
			if (bFirstReaderOnly && HeldReader != nullptr && HeldReader != Reader)
			{
				return;
			}
			HeldReader = Reader;
			++Waiting;
			// The predicate is checked on every wake-up, so notifications from writes and spurious
			// wake-ups do not let a held reader through.
			Changed.wait(Guard, [this]() { return !bReadsHeld; });
			--Waiting;
		}

		// Counts reads that returned, successful or not.
		void AfterRead()
		{
			std::lock_guard<std::mutex> Guard(Mutex);
			++ReadsDone;
		}

		/** Orders a pool thread's last use of the probe before the test's removal of it. */
		void Touch()
		{
			std::lock_guard<std::mutex> Guard(Mutex);
		}

		// Counts bytes of successful writes only; waiters in WaitForWritten are woken each time.
		void AfterWrite(int64 Count)
		{
			{
				std::lock_guard<std::mutex> Guard(Mutex);
				Written += Count;
			}
			Changed.notify_all();
		}

	private:
		std::mutex Mutex;
		std::condition_variable Changed;
		bool bReadsHeld = false;
		// Set by HoldFirstReader; stays set for the gate's life.
		bool bFirstReaderOnly = false;
		const void* HeldReader = nullptr;
		int32 Waiting = 0;
		int32 ReadsDone = 0;
		int64 Written = 0;
	};

	// Takes ownership of the inner handle, holds reads at the gate and reports successful writes.
	// The gate is held by shared reference, so a handle still open on a pool or HTTP thread keeps
	// it alive after the probe is gone.
	class FProbedFileHandle final : public IFileHandle
	{
	public:
		FProbedFileHandle(IFileHandle* InInner, const TSharedRef<FPartFileGate, ESPMode::ThreadSafe>& InGate)
			: Inner(InInner), Gate(InGate)
		{
		}

		virtual int64 Tell() override { return Inner->Tell(); }
		virtual bool Seek(int64 NewPosition) override { return Inner->Seek(NewPosition); }
		virtual bool SeekFromEnd(int64 NewPositionRelativeToEnd) override { return Inner->SeekFromEnd(NewPositionRelativeToEnd); }
		virtual bool Read(uint8* Destination, int64 BytesToRead) override
		{
			// The handle's own address tells the first reader from the others.
			Gate->BeforeRead(this);
			const bool bRead = Inner->Read(Destination, BytesToRead);
			Gate->AfterRead();
			return bRead;
		}
		virtual bool Write(const uint8* Source, int64 BytesToWrite) override
		{
			const bool bWritten = Inner->Write(Source, BytesToWrite);
			// A refused write counts nothing, so WrittenBytes stays the bytes that reached the
			// disk.
			if (bWritten)
			{
				Gate->AfterWrite(BytesToWrite);
			}
			return bWritten;
		}
		virtual bool Flush(const bool bFullFlush) override { return Inner->Flush(bFullFlush); }
		virtual bool Truncate(int64 NewSize) override { return Inner->Truncate(NewSize); }
		virtual int64 Size() override { return Inner->Size(); }

	private:
		TUniquePtr<IFileHandle> Inner;
		TSharedRef<FPartFileGate, ESPMode::ThreadSafe> Gate;
	};

	/** Puts a gate on every part file opened under a folder while it is installed. */
	class FPartFileProbe final : public FVelumoFaultyPlatformFile
	{
	public:
		// The prefix ends in "/", so a sibling folder whose name starts the same does not match.
		explicit FPartFileProbe(const FString& InFolder)
			: FVelumoFaultyPlatformFile(InFolder), Prefix(InFolder + TEXT("/"))
		{
		}

		// Read and write opens are both wrapped, so the hash's reads and the HTTP thread's writes
		// both pass the gate.
		virtual IFileHandle* OpenRead(const TCHAR* Filename, bool bAllowWrite = false) override
		{
			return Probe(Filename, FVelumoFaultyPlatformFile::OpenRead(Filename, bAllowWrite));
		}

		virtual IFileHandle* OpenWrite(const TCHAR* Filename, bool bAppend = false, bool bAllowRead = false) override
		{
			return Probe(Filename, FVelumoFaultyPlatformFile::OpenWrite(Filename, bAppend, bAllowRead));
		}

		virtual bool DeleteFile(const TCHAR* Filename) override
		{
			// A part file that a pool thread deletes is seen gone only after this: the test may then remove the probe.
			IPlatformFile* Below = GetLowerLevel();
			Gate->Touch();
			return Below->DeleteFile(Filename);
		}

		// Public, so tests hold, release and wait through the probe.
		const TSharedRef<FPartFileGate, ESPMode::ThreadSafe> Gate = MakeShared<FPartFileGate, ESPMode::ThreadSafe>();

	private:
		// Leaves failed opens, and files outside the folder or not ending in ".part", as they are.
		// When it wraps a handle, it takes ownership of Opened.
		IFileHandle* Probe(const TCHAR* Filename, IFileHandle* Opened) const
		{
			const FString Path(Filename);
			if (Opened == nullptr || !Path.StartsWith(Prefix) || !Path.EndsWith(TEXT(".part")))
			{
				return Opened;
			}
			return new FProbedFileHandle(Opened, Gate);
		}

		const FString Prefix;
	};

	/** A ticket of the fake site's download route for the offline manager. */
	FVelumoTicketResult ServerTicket(FVelumoFakeServer& Server, const FString& Token)
	{
		// Registers the token with the fake site, then builds a free ticket for its download route
		// with the payload's size and digest.
		Server.Tickets.Add(Token, 1000);
		FVelumoTicketResult Result = FVelumoOfflineManagerFixture::Ticket(Server.GetBaseUrl() + TEXT("/d/") + Token, Server.Payload.Num());
		Result.Ticket.Sha256 = Server.PayloadSha256;
		return Result;
	}

	bool IsSettled(const FVelumoDownloadItem* Item)
	{
		// A missing item counts as settled, so a wait on a cancelled and forgotten item ends.
		return Item == nullptr || (Item->State != EVelumoDownloadState::Queued && Item->State != EVelumoDownloadState::Downloading);
	}

	/** Whether the item's record already says Received: an answer was settled, not merely counted by a tick. */
	bool RecordSays(const FString& Folder, const FGuid& Id, int64 Received)
	{
		FString Record;
		FFileHelper::LoadFileToString(Record, *FPaths::Combine(Folder, Id.ToString(EGuidFormats::Digits) + TEXT(".json")));
		// The trailing comma keeps a shorter count from matching a longer one: "received":10, does
		// not match "received":100,. It relies on received not being the record's last field.
		return Record.Contains(FString::Printf(TEXT("\"received\":%lld,"), Received));
	}

	bool AnyFileOf(const FString& Folder, const FGuid& Id)
	{
		const FString Base = FPaths::Combine(Folder, Id.ToString(EGuidFormats::Digits));
		// Any of the download's part file, record or lock still on disk.
		return IFileManager::Get().FileExists(*(Base + TEXT(".part"))) || IFileManager::Get().FileExists(*(Base + TEXT(".json")))
			|| IFileManager::Get().FileExists(*(Base + TEXT(".lock")));
	}
}

// Ends a download while the hash of its first range is held reading the part file: the record goes
// at once, the lock stays held until the read lets go, and then nothing of the download is left.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadEndWhileHashingTest, "Velumo.Download.EndWhileHashing",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadEndWhileHashingTest::RunTest(const FString&)
{
	// Each ends the download while the hash of its first range still reads the part file.
	enum class EEnd : uint8 { Cancel, CancelAndClose, PauseThenCancel, PauseThenRemove };
	struct FCase { const TCHAR* Name; EEnd End; };
	const FCase Cases[] =
	{
		{ TEXT("cancel while the next range runs"), EEnd::Cancel },
		{ TEXT("cancel, then the editor closes"), EEnd::CancelAndClose },
		{ TEXT("pause at the range's end, then cancel"), EEnd::PauseThenCancel },
		{ TEXT("pause at the range's end, then remove"), EEnd::PauseThenRemove },
	};
	for (const FCase& Case : Cases)
	{
		const TSharedRef<FVelumoFakeServer> Server = MakeShared<FVelumoFakeServer>();
		const TSharedRef<FVelumoOfflineManagerFixture> Fixture = MakeShared<FVelumoOfflineManagerFixture>();
		// The probe lives in a shared slot: it is made in the first step and destroyed in the
		// last, while the lambdas capture only the slot.
		const TSharedRef<TUniquePtr<FPartFileProbe>> Probe = MakeShared<TUniquePtr<FPartFileProbe>>();
		const TSharedRef<FGuid> Id = MakeShared<FGuid>();
		const FString Name = Case.Name;
		const EEnd End = Case.End;
		const bool bPause = End == EEnd::PauseThenCancel || End == EEnd::PauseThenRemove;
		// Without a pause, the second range's request waits at the server while the first range is hashed.
		Server->bHoldDownloads = !bPause;
		FVelumoTestSteps::AddStep([Server, Fixture, Probe, Id, bPause]()
		{
			*Probe = MakeUnique<FPartFileProbe>(Fixture->Folder);
			(*Probe)->Gate->HoldReads();
			// The probe, with its reads held, is in place before the manager opens any part file,
			// so the first range's hash waits at its first read.
			Fixture->MakeManager();
			if (bPause)
			{
				// The size of the fake site's answers. Pausing at it stops the download at the end
				// of its first range.
				const int64 FirstAnswer = Server->BytesPerResponse;
				Fixture->Manager->OnProgress.AddLambda([WeakFixture = TWeakPtr<FVelumoOfflineManagerFixture>(Fixture), FirstAnswer](
					const FGuid& ItemId, int64 Received, int64)
				{
					const TSharedPtr<FVelumoOfflineManagerFixture> Pinned = WeakFixture.Pin();
					if (Pinned.IsValid() && Received >= FirstAnswer)
					{
						// Paused from inside the progress handler once the first answer's bytes
						// count.
						Pinned->Manager->Pause(ItemId);
					}
				});
			}
			*Id = Fixture->Manager->Enqueue(Slug, FString());
			Fixture->Answer(0, ServerTicket(*Server, TEXT("tk-hash")));
		});
		if (!bPause)
		{
			FVelumoTestSteps::AddWaitUntil(this, Name + TEXT(": first request"), [Server]() { return Server->HeldDownloads.Num() == 1; }, WaitSeconds);
			// Lets the first request go; the second range's request is held in turn, since holding
			// stays on.
			FVelumoTestSteps::AddStep([Server]() { Server->ReleaseHeldDownloads(); });
		}
		FVelumoTestSteps::AddWaitUntil(this, Name + TEXT(": the first range is being hashed"), [Server, Fixture, Probe, Id, bPause]()
		{
			const FVelumoDownloadItem* Item = Fixture->Manager->FindItem(*Id);
			// Ready when paused, or, without a pause, when the second range's request waits at the
			// server; either way one reader must wait at the gate.
			const bool bReady = bPause ? Item != nullptr && Item->State == EVelumoDownloadState::Paused : Server->HeldDownloads.Num() == 1;
			return bReady && (*Probe)->Gate->HeldReaders() == 1;
		}, WaitSeconds);
		FVelumoTestSteps::AddStep([Fixture, Probe, Id, End]()
		{
			if (End == EEnd::PauseThenRemove)
			{
				Fixture->Manager->Remove(*Id);
			}
			else
			{
				Fixture->Manager->Cancel(*Id);
			}
			if (End == EEnd::CancelAndClose)
			{
				// The editor closes right after the cancel, while the hash still holds the part
				// file.
				Fixture->Manager.Reset();
			}
		});
		// The record goes at once, the rest with a running request's completion. The part file goes once the hash lets go
		// of it, and the download's lock stays held until then: nobody deletes a download's file without it.
		FVelumoTestSteps::AddWaitUntil(this, Name + TEXT(": the download's record deleted"), [Fixture, Id]()
		{
			// The record is deleted at once, before the hash lets go.
			return !IFileManager::Get().FileExists(*FPaths::Combine(Fixture->Folder, Id->ToString(EGuidFormats::Digits) + TEXT(".json")));
		}, WaitSeconds);
		FVelumoTestSteps::AddStep([this, Fixture, Probe, Id, Name]()
		{
			const TUniquePtr<FVelumoDownloadLock> Other = FVelumoDownloadLock::TryAcquire(
				FPaths::Combine(Fixture->Folder, Id->ToString(EGuidFormats::Digits) + TEXT(".lock")));
			// Tries the download's lock as another editor would; it must fail while the hash
			// reads. Reads are released just after, so the part file can go.
			TestFalse(Name + TEXT(": the lock is held while the hash reads the part file"), Other.IsValid());
			(*Probe)->Gate->ReleaseReads();
		});
		FVelumoTestSteps::AddWaitUntil(this, Name + TEXT(": nothing of the download left"), [Fixture, Id]()
		{
			// Part file, record and lock are all gone once the read has let go.
			return !AnyFileOf(Fixture->Folder, *Id);
		}, WaitSeconds);
		FVelumoTestSteps::AddStep([this, Server, Fixture, Probe, Id, Name]()
		{
			TestFalse(Name + TEXT(": no part file left"), IFileManager::Get().FileExists(*FPaths::Combine(Fixture->Folder,
				Id->ToString(EGuidFormats::Digits) + TEXT(".part"))));
			(*Probe)->Gate->ReleaseReads();
			// Reads are released again in case a later reader was held; releasing twice changes
			// nothing. The manager goes before the probe, which must outlive every part-file
			// handle the manager opened.
			Server->ReleaseHeldDownloads();
			Fixture->Manager.Reset();
			Probe->Reset();
		});
	}
	return true;
}

// A progress handler that cancels, enqueues or resumes at the moment one range has been taken and
// the next is not yet asked for.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadBoundaryHandlersTest, "Velumo.Download.BoundaryHandlers",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadBoundaryHandlersTest::RunTest(const FString&)
{
	// What a progress handler does when a range has just been taken and the next one is not asked for yet.
	enum class EAct : uint8 { Cancel, Enqueue, Resume };
	struct FCase { const TCHAR* Name; EAct Act; };
	const FCase Cases[] =
	{
		{ TEXT("cancel"), EAct::Cancel },
		{ TEXT("enqueue another"), EAct::Enqueue },
		{ TEXT("resume another"), EAct::Resume },
	};
	struct FSeen
	{
		bool bActed = false;
		EVelumoDownloadState StateAfter = EVelumoDownloadState::Queued;
		int32 Running = 0;
	};
	for (const FCase& Case : Cases)
	{
		const TSharedRef<FVelumoFakeServer> Server = MakeShared<FVelumoFakeServer>();
		const TSharedRef<FVelumoOfflineManagerFixture> Fixture = MakeShared<FVelumoOfflineManagerFixture>();
		const TSharedRef<FGuid> Id = MakeShared<FGuid>();
		const TSharedRef<FSeen> Seen = MakeShared<FSeen>();
		const FString Name = Case.Name;
		const EAct Act = Case.Act;
		FVelumoTestSteps::AddStep([Server, Fixture, Id, Seen, Act]()
		{
			Fixture->MakeManager();
			*Id = Fixture->Manager->Enqueue(Slug, FString());
			// For Resume, a second item is enqueued and paused here, for the handler to continue.
			FGuid Other;
			if (Act == EAct::Resume)
			{
				Other = Fixture->Manager->Enqueue(TEXT("other"), FString());
				Fixture->Manager->Pause(Other);
			}
			// The size of the fake site's answers: the report equal to it is the end of the first
			// range.
			const int64 FirstAnswer = Server->BytesPerResponse;
			Fixture->Manager->OnProgress.AddLambda([WeakFixture = TWeakPtr<FVelumoOfflineManagerFixture>(Fixture), Id, Seen, Act, Other, FirstAnswer](
				const FGuid& ItemId, int64 Received, int64)
			{
				const TSharedPtr<FVelumoOfflineManagerFixture> Pinned = WeakFixture.Pin();
				// Acts once, for the watched item, at exactly the first answer's bytes and only
				// after the record says so, so the range is settled and the next one not yet asked
				// for.
				if (!Pinned.IsValid() || Seen->bActed || ItemId != *Id || Received != FirstAnswer || !RecordSays(Pinned->Folder, ItemId, Received))
				{
					return;
				}
				Seen->bActed = true;
				FVelumoDownloadManager& Manager = *Pinned->Manager;
				if (Act == EAct::Cancel)
				{
					Manager.Cancel(ItemId);
				}
				else if (Act == EAct::Enqueue)
				{
					Manager.Enqueue(TEXT("other"), FString());
				}
				else
				{
					Manager.Resume(Other);
				}
				// Read right after acting, before any other work runs.
				Seen->StateAfter = Manager.FindItem(ItemId)->State;
				// Items downloading right after the action; with a free account, one.
				for (const FVelumoDownloadItem& Item : Manager.GetItems())
				{
					Seen->Running += Item.State == EVelumoDownloadState::Downloading ? 1 : 0;
				}
			});
			Fixture->Answer(0, ServerTicket(*Server, TEXT("tk-edge")));
		});
		// The wait holds the site: the listener holds the fixture only weakly.
		FVelumoTestSteps::AddWaitUntil(this, Name + TEXT(": the first range taken"), [Server, Seen]() { return Seen->bActed; }, WaitSeconds);
		if (Act == EAct::Cancel)
		{
			FVelumoTestSteps::AddStep([this, Seen, Name]()
			{
				// A cancel from inside the handler takes effect at once.
				TestTrue(Name + TEXT(": the handler's cancel is not refused"), Seen->StateAfter == EVelumoDownloadState::Cancelled);
			});
			FVelumoTestSteps::AddWaitUntil(this, Name + TEXT(": nothing of the download left"), [Fixture, Id]()
			{
				return !AnyFileOf(Fixture->Folder, *Id);
			}, WaitSeconds);
			// The Cancel case ends here; the others check the slot count.
			continue;
		}
		FVelumoTestSteps::AddStep([this, Fixture, Seen, Name]()
		{
			TestEqual(Name + TEXT(": one free slot, one transfer"), Seen->Running, 1);
			Fixture->Manager.Reset();
		});
	}
	return true;
}

// Lock files that cannot be opened: Continue fails with write_failed, while Cancel and Remove
// still work; then a folder that refuses writes fails a continue and a new download.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadLockFailuresTest, "Velumo.Download.LockFailures",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadLockFailuresTest::RunTest(const FString&)
{
	FVelumoOfflineManagerFixture Fixture;
	const FGuid Paused = FGuid::NewGuid();
	const FGuid Failed = FGuid::NewGuid();
	const auto IdText = [](const FGuid& Id) { return Id.ToString(EGuidFormats::Digits); };
	// Lock files that nobody holds but that cannot be opened for writing.
	for (const TPair<FGuid, const TCHAR*>& Record : { TPair<FGuid, const TCHAR*>(Paused, TEXT("paused")), TPair<FGuid, const TCHAR*>(Failed, TEXT("failed")) })
	{
		Fixture.WriteRecord(IdText(Record.Key) + TEXT(".json"), FString::Printf(
			TEXT("{\"id\":\"%s\",\"slug\":\"a\",\"accountId\":\"acct-1\",\"state\":\"%s\",\"size\":100,\"received\":0,\"error\":\"network\"}"),
			*IdText(Record.Key), Record.Value));
		const FString LockPath = FPaths::Combine(Fixture.Folder, IdText(Record.Key) + TEXT(".lock"));
		Fixture.WriteFile(IdText(Record.Key) + TEXT(".lock"), 1);
		FPlatformFileManager::Get().GetPlatformFile().SetReadOnly(*LockPath, true);
	}
	// A paused download with 40 bytes and an empty lock file that opens; it is continued later,
	// once the folder refuses writes.
	const FGuid Stuck = FGuid::NewGuid();
	Fixture.WriteRecord(IdText(Stuck) + TEXT(".json"), FString::Printf(
		TEXT("{\"id\":\"%s\",\"slug\":\"a\",\"accountId\":\"acct-1\",\"state\":\"paused\",\"size\":100,\"received\":40}"), *IdText(Stuck)));
	Fixture.WriteFile(IdText(Stuck) + TEXT(".part"), 40);
	Fixture.WriteFile(IdText(Stuck) + TEXT(".lock"), 0);
	Fixture.MakeManager();
	FVelumoDownloadManager& Manager = *Fixture.Manager;
	const TSharedRef<FString> Failure = MakeShared<FString>();
	Manager.OnFailed.AddLambda([Failure](const FGuid&, const FString& Code) { *Failure = Code; });

	// Paused and Stuck count; Failed is restored but not unfinished.
	TestEqual(TEXT("two paused downloads to continue"), Manager.RestoreUnfinished(), 2);
	const FVelumoDownloadItem* Item = Manager.FindItem(Failed);
	TestTrue(TEXT("a failed record stays failed"), Item != nullptr && Item->State == EVelumoDownloadState::Failed);
	Manager.Resume(Paused);
	Item = Manager.FindItem(Paused);
	// Continue needs the lock, and a lock file that cannot be opened ends in a failure with a code
	// rather than a wait.
	TestTrue(TEXT("resumed over a lock that cannot be opened: failed"), Item != nullptr && Item->State == EVelumoDownloadState::Failed);
	TestEqual(TEXT("and reported as write_failed"), *Failure, FString(TEXT("write_failed")));
	// A cancel does not need the lock it cannot open: record and lock file are deleted.
	Manager.Cancel(Failed);
	Item = Manager.FindItem(Failed);
	TestTrue(TEXT("a cancel is not refused"), Item != nullptr && Item->State == EVelumoDownloadState::Cancelled);
	TestFalse(TEXT("and deletes its files"), IFileManager::Get().FileExists(*Manager.RecordFilePath(Failed))
		|| IFileManager::Get().FileExists(*Manager.LockFilePath(Failed)));
	Manager.Remove(Paused);
	TestNull(TEXT("a remove is not refused"), Manager.FindItem(Paused));

	// A download folder that cannot be written.
	FVelumoFaultyPlatformFile Faulty(Fixture.Folder);
	// The layer lives to the end of the test and refuses writes under the folder from here on.
	Faulty.FailWritesTo(Fixture.Folder);
	// A paused download, which leaves a lock file beside its record, in a folder that became read-only since: nobody
	// holds that lock, the folder refuses it to everybody.
	*Failure = FString();
	Manager.Resume(Stuck);
	Item = Manager.FindItem(Stuck);
	TestTrue(TEXT("continued in a folder that became read-only: failed"), Item != nullptr && Item->State == EVelumoDownloadState::Failed);
	TestEqual(TEXT("and reported as write_failed"), *Failure, FString(TEXT("write_failed")));
	// The failed continue deletes nothing: the 40 bytes stay for a later try.
	TestEqual(TEXT("its part file kept"), IFileManager::Get().FileSize(*Manager.PartFilePath(Stuck)), 40LL);
	*Failure = FString();
	const FGuid Unwritable = Manager.Enqueue(Slug, FString());
	Item = Manager.FindItem(Unwritable);
	TestTrue(TEXT("a folder that cannot be written fails the download"), Item != nullptr && Item->State == EVelumoDownloadState::Failed);
	TestEqual(TEXT("with write_failed"), *Failure, FString(TEXT("write_failed")));
	// Fails before asking for any ticket, since the folder cannot be written.
	TestEqual(TEXT("without asking for a ticket"), Fixture.Pending->Num(), 0);
	return true;
}

// If-Range carries a strong tag on each request after the first, and nothing for a weak tag.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadWeakETagTest, "Velumo.Download.WeakETag",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadWeakETagTest::RunTest(const FString&)
{
	// A weak tag sent in If-Range would make every later range come back whole; the download would never end.
	constexpr double GiveUpWaitSeconds = 40.0;
	struct FCase { const TCHAR* ETag; const TCHAR* IfRange; };
	const FCase Cases[] =
	{
		{ TEXT("W/\"blob-1\""), TEXT("") },
		{ TEXT("\"blob-1\""), TEXT("\"blob-1\"") },
	};
	for (const FCase& Case : Cases)
	{
		const TSharedRef<FVelumoFakeServer> Server = MakeShared<FVelumoFakeServer>();
		const TSharedRef<FVelumoOfflineManagerFixture> Fixture = MakeShared<FVelumoOfflineManagerFixture>();
		const TSharedRef<FGuid> Id = MakeShared<FGuid>();
		// The tag the fake site sends; a weak tag starts with "W/".
		Server->ETag = Case.ETag;
		const FString Name = FString::Printf(TEXT("tag %s"), Case.ETag);
		const FString IfRange = Case.IfRange;
		FVelumoTestSteps::AddStep([Server, Fixture, Id]()
		{
			Fixture->MakeManager();
			*Id = Fixture->Manager->Enqueue(Slug, FString());
			Fixture->Answer(0, ServerTicket(*Server, TEXT("tk-tag")));
		});
		FVelumoTestSteps::AddWaitUntil(this, Name + TEXT(": settled"), [Fixture, Id]() { return IsSettled(Fixture->Manager->FindItem(*Id)); },
			GiveUpWaitSeconds);
		FVelumoTestSteps::AddStep([this, Server, Fixture, Id, Name, IfRange]()
		{
			const FVelumoDownloadItem* Item = Fixture->Manager->FindItem(*Id);
			TArray<uint8> Finished;
			TestTrue(Name + TEXT(": completed byte for byte"), Item != nullptr && Item->State == EVelumoDownloadState::Completed
				&& FFileHelper::LoadFileToArray(Finished, *Item->File) && Finished == Server->Payload);
			// Expected If-Range per request: none on the first, sent before any tag is known, and
			// the case's value on each later one.
			TArray<FString> Expected;
			Expected.Init(IfRange, Server->IfRangeHeaders.Num());
			if (Expected.Num() > 0)
			{
				Expected[0] = FString();
			}
			// Four requests: one per answer of the default payload.
			TestEqual(Name + TEXT(": one request per answer"), Server->IfRangeHeaders.Num(), 4);
			TestEqual(Name + TEXT(": If-Range of each request"), Server->IfRangeHeaders, Expected);
		});
	}
	return true;
}

// Editors that restored a download while it was paused must not undo its completion by another
// editor: their Cancel, Remove and Continue leave record and file and show it completed.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadCompletedElsewhereTest, "Velumo.Download.CompletedElsewhere",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadCompletedElsewhereTest::RunTest(const FString&)
{
	const FFixtureRef Fixture = MakeShared<FVelumoDownloadTestFixture>();
	// Three other editors over the same folder, each of which restored the download while it was paused.
	const TSharedRef<TArray<TSharedPtr<FVelumoDownloadManager>>> Others = MakeShared<TArray<TSharedPtr<FVelumoDownloadManager>>>();
	QueuePausedAfterOneChunk(this, Fixture);
	FVelumoTestSteps::AddStep([this, Fixture, Others]()
	{
		// Three extra managers, one per action below, each restored while the download was paused.
		for (int32 Index = 0; Index < 3; ++Index)
		{
			const TSharedPtr<FVelumoDownloadManager> Other = MakeShared<FVelumoDownloadManager>(Fixture->Folder, Fixture->MakeTicketProvider());
			Other->SetAccount(TEXT("acct-1"), false);
			TestEqual(TEXT("another editor restores the paused download"), Other->RestoreUnfinished(), 1);
			Others->Add(Other);
		}
		// Only the first editor continues; the others keep their old paused items.
		Fixture->Manager->Resume(Fixture->ItemId);
	});
	WaitForState(this, Fixture, TEXT("completed by the first editor"), EVelumoDownloadState::Completed);
	FVelumoTestSteps::AddStep([this, Fixture, Others]()
	{
		const FVelumoDownloadItem* Completed = Fixture->Manager->FindItem(Fixture->ItemId);
		const FString Finished = Completed != nullptr ? Completed->File : FString();
		struct FCase { const TCHAR* Name; TFunction<void(FVelumoDownloadManager&, const FGuid&)> Act; };
		FCase Cases[] =
		{
			{ TEXT("cancel"), [](FVelumoDownloadManager& Other, const FGuid& Id) { Other.Cancel(Id); } },
			{ TEXT("remove"), [](FVelumoDownloadManager& Other, const FGuid& Id) { Other.Remove(Id); } },
			{ TEXT("resume"), [](FVelumoDownloadManager& Other, const FGuid& Id) { Other.Resume(Id); } },
		};
		for (int32 Index = 0; Index < 3; ++Index)
		{
			const FString Name = Cases[Index].Name;
			// Each other editor acts on its stale item after the completion.
			Cases[Index].Act(*(*Others)[Index], Fixture->ItemId);
			FString Record;
			FFileHelper::LoadFileToString(Record, *Fixture->RecordFile(Fixture->ItemId));
			// The completed record on disk survives the stale action.
			TestTrue(Name + TEXT(": the completed record stays"), Record.Contains(TEXT("\"state\":\"completed\"")));
			TestTrue(Name + TEXT(": the finished file stays"), Fixture->HasServerFile());
			const FVelumoDownloadItem* Seen = (*Others)[Index]->FindItem(Fixture->ItemId);
			// The acting editor now shows the download completed with the same file.
			TestTrue(Name + TEXT(": the other editor now shows it completed"), Seen != nullptr && Seen->State == EVelumoDownloadState::Completed
				&& Seen->File == Finished);
		}
		// Each stale Continue found the completion and asked for nothing.
		TestEqual(TEXT("no editor asked for another ticket"), Fixture->Server->TicketsIssued, 1);
		// Released before the fixture.
		Others->Reset();
	});
	return true;
}

// Two pauses during a running answer: one undone at once, which lets the request go on, and one
// after the last byte arrived, which keeps that answer.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadPauseInFlightTest, "Velumo.Download.PauseInFlight",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadPauseInFlightTest::RunTest(const FString&)
{
	// Paused and resumed at once, while the range request runs: it simply goes on.
	{
		const TSharedRef<FVelumoFakeServer> Server = MakeShared<FVelumoFakeServer>();
		const TSharedRef<FVelumoOfflineManagerFixture> Fixture = MakeShared<FVelumoOfflineManagerFixture>();
		const TSharedRef<FGuid> Id = MakeShared<FGuid>();
		// Set by any frame of the wait that sees a pending retry.
		const TSharedRef<bool> bRetried = MakeShared<bool>(false);
		Server->bHoldDownloads = true;
		FVelumoTestSteps::AddStep([Server, Fixture, Id]()
		{
			Fixture->MakeManager();
			*Id = Fixture->Manager->Enqueue(Slug, FString());
			Fixture->Answer(0, ServerTicket(*Server, TEXT("tk-again")));
		});
		FVelumoTestSteps::AddWaitUntil(this, TEXT("a request on its way"), [Server]() { return Server->HeldDownloads.Num() == 1; }, WaitSeconds);
		FVelumoTestSteps::AddStep([Server, Fixture, Id]()
		{
			// Pause and Resume in one step while the request is held.
			Fixture->Manager->Pause(*Id);
			Fixture->Manager->Resume(*Id);
			Server->bHoldDownloads = false;
			Server->ReleaseHeldDownloads();
		});
		FVelumoTestSteps::AddWaitUntil(this, TEXT("resumed at once: settled"), [Fixture, Id, bRetried]()
		{
			*bRetried = *bRetried || Fixture->Manager->HasPendingRetries();
			// Sampled each frame, since a retry time could be set and gone between two checks.
			return IsSettled(Fixture->Manager->FindItem(*Id));
		}, WaitSeconds);
		FVelumoTestSteps::AddStep([this, Server, Fixture, Id, bRetried]()
		{
			const FVelumoDownloadItem* Item = Fixture->Manager->FindItem(*Id);
			TestTrue(TEXT("resumed at once: completed"), Item != nullptr && Item->State == EVelumoDownloadState::Completed);
			TestFalse(TEXT("resumed at once: no failure counted, no retry delay"), *bRetried);
			// Four answers and no repeated request.
			TestEqual(TEXT("resumed at once: one request per answer"), Server->DownloadRequests, 4);
		});
	}

	// Paused after every byte of the answer arrived, before its completion ran: the answer is kept.
	{
		const TSharedRef<FVelumoFakeServer> Server = MakeShared<FVelumoFakeServer>();
		const TSharedRef<FVelumoOfflineManagerFixture> Fixture = MakeShared<FVelumoOfflineManagerFixture>();
		const TSharedRef<TUniquePtr<FPartFileProbe>> Probe = MakeShared<TUniquePtr<FPartFileProbe>>();
		const TSharedRef<FGuid> Id = MakeShared<FGuid>();
		Server->bHoldDownloads = true;
		FVelumoTestSteps::AddStep([Server, Fixture, Probe, Id]()
		{
			*Probe = MakeUnique<FPartFileProbe>(Fixture->Folder);
			Fixture->MakeManager();
			*Id = Fixture->Manager->Enqueue(Slug, FString());
			Fixture->Answer(0, ServerTicket(*Server, TEXT("tk-last")));
		});
		FVelumoTestSteps::AddWaitUntil(this, TEXT("a request on its way"), [Server]() { return Server->HeldDownloads.Num() == 1; }, WaitSeconds);
		FVelumoTestSteps::AddStep([this, Server, Fixture, Probe, Id]()
		{
			// The fake site sends the held answer now; the manager handles its completion later on
			// the game thread.
			Server->ReleaseHeldDownloads();
			// The game thread waits here, so the completion cannot run before the pause.
			TestTrue(TEXT("the whole answer arrived"), (*Probe)->Gate->WaitForWritten(Server->BytesPerResponse, WaitSeconds));
			Fixture->Manager->Pause(*Id);
		});
		FVelumoTestSteps::AddWaitUntil(this, TEXT("the answer settled"), [Fixture, Id]()
		{
			// The answer is counted in the record: it was kept despite the pause.
			return RecordSays(Fixture->Folder, *Id, PauseThreshold);
		}, WaitSeconds);
		// The range just kept is hashed through the probe: it stays until that read is over.
		FVelumoTestSteps::AddWaitUntil(this, TEXT("the kept range hashed"), [Probe]() { return (*Probe)->Gate->FinishedReads() >= 1; }, WaitSeconds);
		// Paused with that answer's bytes.
		FVelumoTestSteps::AddStep([this, Server, Fixture, Probe, Id]()
		{
			const FVelumoDownloadItem* Item = Fixture->Manager->FindItem(*Id);
			TestTrue(TEXT("paused with the answer's bytes"), Item != nullptr && Item->State == EVelumoDownloadState::Paused
				&& Item->Received == PauseThreshold);
			TestEqual(TEXT("and they stay in the part file"), IFileManager::Get().FileSize(*Fixture->Manager->PartFilePath(*Id)), PauseThreshold);
			// The pause stopped the next range from being asked for.
			TestEqual(TEXT("no further request"), Server->DownloadRequests, 1);
			Server->ReleaseHeldDownloads();
			Fixture->Manager.Reset();
			Probe->Reset();
		});
	}
	return true;
}

// A progress listener that releases the manager's only owner: the manager must finish its call and
// then be freed.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadReleasedByHandlerTest, "Velumo.Download.ReleasedByHandler",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadReleasedByHandlerTest::RunTest(const FString&)
{
	const TSharedRef<FVelumoFakeServer> Server = MakeShared<FVelumoFakeServer>();
	const TSharedRef<FVelumoOfflineManagerFixture> Fixture = MakeShared<FVelumoOfflineManagerFixture>();
	// Weak, so the test watches the manager die without keeping it alive.
	const TSharedRef<TWeakPtr<FVelumoDownloadManager>> Released = MakeShared<TWeakPtr<FVelumoDownloadManager>>();
	Server->bHoldDownloads = true;
	FVelumoTestSteps::AddStep([Server, Fixture, Released]()
	{
		// MakeManager allocates the manager on its own, so a sanitizer sees any use after this
		// release.
		Fixture->MakeManager();
		*Released = Fixture->Manager;
		// A listener that closes what owns the manager, as a panel closing its last window would.
		Fixture->Manager->OnProgress.AddLambda([WeakFixture = TWeakPtr<FVelumoOfflineManagerFixture>(Fixture)](const FGuid&, int64, int64)
		{
			if (const TSharedPtr<FVelumoOfflineManagerFixture> Pinned = WeakFixture.Pin())
			{
				// Resets the only strong owner from inside the manager's own broadcast.
				Pinned->Manager.Reset();
			}
		});
		Fixture->Manager->Enqueue(Slug, FString());
		Fixture->Answer(0, ServerTicket(*Server, TEXT("tk-gone")));
	});
	// The fixture stays alive until the end, so only the listener can release the manager.
	FVelumoTestSteps::AddWaitUntil(this, TEXT("the manager released by its listener"), [Fixture, Released]() { return !Released->IsValid(); }, WaitSeconds);
	FVelumoTestSteps::AddStep([this, Server, Fixture, Released]()
	{
		TestFalse(TEXT("released by its listener"), Fixture->Manager.IsValid());
		// The weak pointer expires once the manager's call stack has unwound.
		TestFalse(TEXT("gone once its tick is over"), Released->IsValid());
		// Lets the held download request end.
		Server->ReleaseHeldDownloads();
	});
	return true;
}

namespace
{
	/** A handle that calls a function right after it has closed the file under it. */
	class FReleaseWatchedHandle final : public FVelumoForwardingFileHandle
	{
	public:
		// Takes the inner handle through the forwarding base, which owns it.
		FReleaseWatchedHandle(IFileHandle* InInner, const TSharedRef<TFunction<void()>>& InOnRelease)
			: FVelumoForwardingFileHandle(InInner), OnRelease(InOnRelease)
		{
		}

		virtual ~FReleaseWatchedHandle() override
		{
			// Inner is reset first so the file is already closed when OnRelease runs; otherwise it
			// would close only after this body.
			Inner.Reset();
			// An empty function is skipped, which is how tests turn the watch off.
			if (*OnRelease)
			{
				(*OnRelease)();
			}
		}

	private:
		// Shared with the probe, which may replace the function after handles exist.
		TSharedRef<TFunction<void()>> OnRelease;
	};

	/**
	 * Watches the download locks taken while bWatching is set and calls OnRelease right after one is let go: the
	 * first moment at which another editor can take it. Locks are taken and let go on the game thread only.
	 */
	class FLockReleaseProbe final : public FVelumoFaultyPlatformFile
	{
	public:
		explicit FLockReleaseProbe(const FString& InFolder)
			: FVelumoFaultyPlatformFile(InFolder)
		{
		}

		virtual IFileHandle* OpenWrite(const TCHAR* Filename, bool bAppend = false, bool bAllowRead = false) override
		{
			IFileHandle* Opened = FVelumoFaultyPlatformFile::OpenWrite(Filename, bAppend, bAllowRead);
			// Only ".lock" opens made while bWatching is set are wrapped. The test sets it just
			// around Enqueue, so the second editor's lock handles pass unwatched.
			if (Opened == nullptr || !bWatching || !FString(Filename).EndsWith(TEXT(".lock")))
			{
				return Opened;
			}
			return new FReleaseWatchedHandle(Opened, OnRelease);
		}

		bool bWatching = false;
		// Shared with every wrapped handle; the test assigns the function after the handle exists.
		const TSharedRef<TFunction<void()>> OnRelease = MakeShared<TFunction<void()>>();
	};

	/** What the folder showed another editor when the transferring editor let go of a download's lock. */
	struct FSeenAtRelease
	{
		// Counts releases; only the first one is recorded.
		int32 Releases = 0;
		// Set when the lock goes: the first editor's state for the item at that moment.
		EVelumoDownloadState StateInMemory = EVelumoDownloadState::Downloading;
		FString Record;
		bool bPartFile = false;
		bool bFinishedFile = false;
		/** The other editor's item after its Continue, pressed at that moment. */
		EVelumoDownloadState OtherState = EVelumoDownloadState::Paused;
		FString OtherFile;
		int32 OtherTickets = 0;
	};
}

// Every way a pass through a slot ends lets go of the lock only once the record says how it ended: a second editor
// that takes the lock at that moment never finds "downloading" and starts the download over.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadLockLetGoLastTest, "Velumo.Download.LockLetGoLast",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadLockLetGoLastTest::RunTest(const FString&)
{
	enum class EEnd : uint8 { Complete, Fail, Retry, Pause, Cancel };
	struct FCase { const TCHAR* Name; EEnd End; EVelumoDownloadState State; };
	// "Fail" uses a plain-http address on another host and "Retry" the unreachable address; Pause
	// and Cancel happen before the ticket is answered.
	const FCase Cases[] =
	{
		{ TEXT("completed"), EEnd::Complete, EVelumoDownloadState::Completed },
		{ TEXT("failed (insecure address)"), EEnd::Fail, EVelumoDownloadState::Failed },
		{ TEXT("queued for a retry (connection refused)"), EEnd::Retry, EVelumoDownloadState::Queued },
		{ TEXT("paused while waiting for its ticket"), EEnd::Pause, EVelumoDownloadState::Paused },
		{ TEXT("cancelled while waiting for its ticket"), EEnd::Cancel, EVelumoDownloadState::Cancelled },
	};
	for (const FCase& Case : Cases)
	{
		const TSharedRef<FVelumoFakeServer> Server = MakeShared<FVelumoFakeServer>();
		const TSharedRef<FVelumoOfflineManagerFixture> Fixture = MakeShared<FVelumoOfflineManagerFixture>();
		const TSharedRef<TUniquePtr<FLockReleaseProbe>> Probe = MakeShared<TUniquePtr<FLockReleaseProbe>>();
		const TSharedRef<TSharedPtr<FVelumoDownloadManager>> Other = MakeShared<TSharedPtr<FVelumoDownloadManager>>();
		const TSharedRef<FSeenAtRelease> Seen = MakeShared<FSeenAtRelease>();
		const TSharedRef<FGuid> Id = MakeShared<FGuid>();
		const FString Name = Case.Name;
		const EEnd End = Case.End;
		FVelumoTestSteps::AddStep([this, Server, Fixture, Probe, Other, Seen, Id, End]()
		{
			*Probe = MakeUnique<FLockReleaseProbe>(Fixture->Folder);
			// The probe watches only the lock taken by the Enqueue that follows.
			Fixture->MakeManager();
			(*Probe)->bWatching = true;
			*Id = Fixture->Manager->Enqueue(Slug, FString());
			(*Probe)->bWatching = false;

			// A second editor over the same folder, whose ticket requests are counted and refused.
			const TSharedRef<int32> OtherTickets = MakeShared<int32>(0);
			*Other = MakeShared<FVelumoDownloadManager>(Fixture->Folder, [OtherTickets](const FString&, const FString&)
			{
				// The second editor's ticket provider counts each request and answers it at once
				// with a default result.
				++*OtherTickets;
				return MakeFulfilledPromise<FVelumoTicketResult>().GetFuture();
			});
			(*Other)->SetAccount(TEXT("acct-1"), false);
			// It restores the running download from the first editor's record.
			TestEqual(TEXT("the second editor restores the running download"), (*Other)->RestoreUnfinished(), 1);

			const TWeakPtr<FVelumoOfflineManagerFixture> WeakFixture = Fixture;
			const TWeakPtr<FVelumoDownloadManager> WeakOther = *Other;
			const FGuid ItemId = *Id;
			*(*Probe)->OnRelease = [WeakFixture, WeakOther, Seen, ItemId, OtherTickets]()
			{
				// Runs right after the first editor closed its lock file, before anything else
				// runs on the game thread.
				const TSharedPtr<FVelumoOfflineManagerFixture> Pinned = WeakFixture.Pin();
				const TSharedPtr<FVelumoDownloadManager> OtherEditor = WeakOther.Pin();
				// Only the first release counts; later ones, or one after either manager is gone,
				// do nothing.
				if (!Pinned.IsValid() || !Pinned->Manager.IsValid() || !OtherEditor.IsValid() || Seen->Releases++ > 0)
				{
					return;
				}
				const FVelumoDownloadManager& Manager = *Pinned->Manager;
				const FVelumoDownloadItem* Item = Manager.FindItem(ItemId);
				// What the first editor shows, in memory and on disk, at the moment the lock goes.
				Seen->StateInMemory = Item != nullptr ? Item->State : EVelumoDownloadState::Failed;
				FFileHelper::LoadFileToString(Seen->Record, *Manager.RecordFilePath(ItemId));
				Seen->bPartFile = IFileManager::Get().FileExists(*Manager.PartFilePath(ItemId));
				Seen->bFinishedFile = Item != nullptr && !Item->File.IsEmpty() && IFileManager::Get().FileExists(*Item->File);
				// The user of the second editor presses Continue right then.
				OtherEditor->Resume(ItemId);
				const FVelumoDownloadItem* OtherItem = OtherEditor->FindItem(ItemId);
				Seen->OtherState = OtherItem != nullptr ? OtherItem->State : EVelumoDownloadState::Cancelled;
				Seen->OtherFile = OtherItem != nullptr ? OtherItem->File : FString();
				Seen->OtherTickets = *OtherTickets;
			};

			// Each end takes the first editor down a different path that lets go of the lock.
			switch (End)
			{
			case EEnd::Complete:
				// A ticket for the fake site's route, so the download completes.
				Fixture->Answer(0, ServerTicket(*Server, TEXT("tk-last")));
				break;
			case EEnd::Fail:
				Fixture->Answer(0, FVelumoOfflineManagerFixture::Ticket(TEXT("http://example.com/d/pack"), 100));
				break;
			case EEnd::Retry:
				Fixture->Answer(0, FVelumoOfflineManagerFixture::Ticket(UnreachableUrl, 100));
				break;
			case EEnd::Pause:
				Fixture->Manager->Pause(*Id);
				break;
			case EEnd::Cancel:
				Fixture->Manager->Cancel(*Id);
				break;
			}
		});
		FVelumoTestSteps::AddWaitUntil(this, Name + TEXT(": the lock let go"), [Seen]() { return Seen->Releases > 0; }, WaitSeconds);
		const EVelumoDownloadState State = Case.State;
		FVelumoTestSteps::AddStep([this, Server, Fixture, Probe, Other, Seen, Id, Name, State]()
		{
			TestEqual(Name + TEXT(": the state when the lock went"), FVelumoDownloadItem::StateName(Seen->StateInMemory),
				FVelumoDownloadItem::StateName(State));
			if (State == EVelumoDownloadState::Cancelled)
			{
				// A cancel deletes record and part file before letting go, and the second editor
				// then forgets the item.
				TestTrue(Name + TEXT(": the record and part file already gone"), Seen->Record.IsEmpty() && !Seen->bPartFile);
				TestNull(Name + TEXT(": the second editor forgets it"), (*Other)->FindItem(*Id));
			}
			else
			{
				// Otherwise the record already states how the pass ended.
				TestTrue(Name + TEXT(": the record already says so"),
					Seen->Record.Contains(FString::Printf(TEXT("\"state\":\"%s\""), *FVelumoDownloadItem::StateName(State))));
			}
			if (State == EVelumoDownloadState::Completed)
			{
				TestTrue(Name + TEXT(": the finished file in place, the part file gone"), Seen->bFinishedFile && !Seen->bPartFile);
				const FVelumoDownloadItem* Item = Fixture->Manager->FindItem(*Id);
				TestTrue(Name + TEXT(": the second editor's Continue finds it completed, with its file"),
					Seen->OtherState == EVelumoDownloadState::Completed && Item != nullptr && Seen->OtherFile == Item->File);
				// Continue at that moment found the completed record and asked for no ticket.
				TestEqual(Name + TEXT(": and asks for no ticket"), Seen->OtherTickets, 0);
				TestEqual(Name + TEXT(": one request per answer, none twice"), Server->DownloadRequests, 4);
				FString Record;
				FFileHelper::LoadFileToString(Record, *Fixture->Manager->RecordFilePath(*Id));
				TestTrue(Name + TEXT(": the record stays completed"), Record.Contains(TEXT("\"state\":\"completed\"")));
			}
			*(*Probe)->OnRelease = nullptr;
			// The release function was cleared just above, so closing the managers' handles calls
			// nothing. The second editor goes first, then the first, then the probe, after every
			// handle it wrapped.
			Other->Reset();
			Fixture->Manager.Reset();
			Probe->Reset();
		});
	}
	return true;
}

// A crash inside a save leaves the record's temporary file beside it. The save writes that file whole before it
// moves it over the record, so a temporary file that reads as the record is the newer one.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadTemporaryRecordsTest, "Velumo.Download.TemporaryRecords",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadTemporaryRecordsTest::RunTest(const FString&)
{
	FVelumoOfflineManagerFixture Fixture;
	const auto IdText = [](const FGuid& Id) { return Id.ToString(EGuidFormats::Digits); };
	// One record line with a given state, received count and file; size 100 for all.
	const auto RecordText = [&IdText](const FGuid& Id, const TCHAR* State, int64 Received, const FString& File)
	{
		return FString::Printf(TEXT("{\"id\":\"%s\",\"slug\":\"pack\",\"accountId\":\"acct-1\",\"deviceId\":\"\",\"state\":\"%s\",")
			TEXT("\"size\":100,\"received\":%lld,\"filename\":\"pack.zip\",\"tier\":\"free\",\"file\":\"%s\"}"),
			*IdText(Id), State, Received, *File);
	};

	// The crash inside the finishing save: the record still says downloading with every byte received, the
	// temporary file says completed, the part file has become the finished file.
	const FGuid Finished = FGuid::NewGuid();
	const FString FinishedFile = FPaths::Combine(Fixture.Folder, IdText(Finished) + TEXT("-pack.zip"));
	Fixture.WriteFile(IdText(Finished) + TEXT("-pack.zip"), 100);
	Fixture.WriteRecord(IdText(Finished) + TEXT(".json"), RecordText(Finished, TEXT("downloading"), 100, FString()));
	Fixture.WriteRecord(IdText(Finished) + TEXT(".json.tmp"), RecordText(Finished, TEXT("completed"), 100, FinishedFile));

	struct FCase
	{
		const TCHAR* Name;
		/** Written as the record, if not empty; "{BROKEN" for a damaged one. */
		const TCHAR* Record;
		/** Written as the temporary file; "{BROKEN" for a damaged one, "OTHER" for another download's record. */
		const TCHAR* Temporary;
		/** The state restore brings the item back in; Cancelled when it is not restored at all. */
		EVelumoDownloadState Restored;
		// Expected Received when restored.
		int64 Received;
	};
	// When both files parse and belong to the id, the temporary one wins: "beside its record"
	// comes back failed with 40. A damaged side loses to the whole one: a broken record yields the
	// temporary's 40, a broken temporary the record's 20. A damaged or foreign temporary file
	// alone restores nothing.
	const FCase Cases[] =
	{
		{ TEXT("a temporary file without a record"), TEXT(""), TEXT("paused"), EVelumoDownloadState::Paused, 40 },
		{ TEXT("a temporary file beside its record"), TEXT("paused"), TEXT("failed"), EVelumoDownloadState::Failed, 40 },
		{ TEXT("a damaged record beside a whole temporary file"), TEXT("{BROKEN"), TEXT("paused"), EVelumoDownloadState::Paused, 40 },
		{ TEXT("a damaged temporary file beside its record"), TEXT("paused"), TEXT("{BROKEN"), EVelumoDownloadState::Paused, 20 },
		{ TEXT("a damaged temporary file alone"), TEXT(""), TEXT("{BROKEN"), EVelumoDownloadState::Cancelled, 0 },
		{ TEXT("another download's record as the only temporary file"), TEXT(""), TEXT("OTHER"), EVelumoDownloadState::Cancelled, 0 },
	};
	TArray<FGuid> Ids;
	// The id carried by the "OTHER" temporary file; a download with no files of its own.
	const FGuid Stranger = FGuid::NewGuid();
	for (const FCase& Case : Cases)
	{
		const FGuid Id = Ids.Add_GetRef(FGuid::NewGuid());
		Fixture.WriteFile(IdText(Id) + TEXT(".part"), 40);
		const FString Record = Case.Record;
		if (!Record.IsEmpty())
		{
			Fixture.WriteRecord(IdText(Id) + TEXT(".json"), Record == TEXT("{BROKEN") ? Record : RecordText(Id, Case.Record, 20, FString()));
		}
		const FString Temporary = Case.Temporary;
		// The temporary file is cut-off JSON for "{BROKEN", Stranger's completed record for
		// "OTHER", and otherwise the case's state with 40 received.
		Fixture.WriteRecord(IdText(Id) + TEXT(".json.tmp"), Temporary == TEXT("{BROKEN") ? FString::Printf(TEXT("{\"id\":\"%s\",\"sl"), *IdText(Id))
			: RecordText(Temporary == TEXT("OTHER") ? Stranger : Id, Temporary == TEXT("OTHER") ? TEXT("completed") : Case.Temporary, 40, FString()));
	}

	Fixture.MakeManager();
	FVelumoDownloadManager& Manager = *Fixture.Manager;
	Manager.RestoreUnfinished();

	const FVelumoDownloadItem* Item = Manager.FindItem(Finished);
	TestTrue(TEXT("the download finished before the crash comes back completed"), Item != nullptr
		&& Item->State == EVelumoDownloadState::Completed && Item->File == FinishedFile);
	TestTrue(TEXT("with its finished file"), IFileManager::Get().FileExists(*FinishedFile));
	FString Saved;
	FFileHelper::LoadFileToString(Saved, *Manager.RecordFilePath(Finished));
	// The completed temporary record was moved into place.
	TestTrue(TEXT("its record now says completed"), Saved.Contains(TEXT("\"state\":\"completed\"")));
	// Continue on a completed item must not download it again.
	Manager.Resume(Finished);
	Item = Manager.FindItem(Finished);
	TestTrue(TEXT("Continue does not download it again"), Item != nullptr && Item->State == EVelumoDownloadState::Completed);
	TestEqual(TEXT("no ticket asked for"), Fixture.Pending->Num(), 0);

	for (int32 Index = 0; Index < Ids.Num(); ++Index)
	{
		const FString Name = Cases[Index].Name;
		Item = Manager.FindItem(Ids[Index]);
		if (Cases[Index].Restored == EVelumoDownloadState::Cancelled)
		{
			TestNull(Name + TEXT(": nothing to restore"), Item);
		}
		else if (TestNotNull(Name + TEXT(": restored"), Item))
		{
			TestEqual(Name + TEXT(": state"), FVelumoDownloadItem::StateName(Item->State), FVelumoDownloadItem::StateName(Cases[Index].Restored));
			TestEqual(Name + TEXT(": received"), Item->Received, Cases[Index].Received);
		}
		// Each case's temporary file is gone, whether taken or deleted.
		TestFalse(Name + TEXT(": no temporary file stays"), IFileManager::Get().FileExists(*(Manager.RecordFilePath(Ids[Index]) + TEXT(".tmp"))));
	}
	TestNull(TEXT("a temporary file never brings another download in"), Manager.FindItem(Stranger));
	return true;
}

namespace
{
	/** Bytes that differ from one Seed to the next; as large as a test needs, quicker to make than random ones. */
	TArray<uint8> MakePatternedFile(int32 Length, uint32 Seed)
	{
		TArray<uint8> Bytes;
		Bytes.SetNumUninitialized(Length);
		uint32 State = Seed;
		for (uint8& Byte : Bytes)
		{
			// A linear congruential step per byte, whose top 8 bits become the byte; the same Seed
			// always gives the same bytes.
			State = State * 1664525u + 1013904223u;
			Byte = static_cast<uint8>(State >> 24);
		}
		return Bytes;
	}
}

// A server whose file changes under a running download: a digest lets it complete anyway, while
// without one it ends failed with "server" within a bounded number of requests.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadServerFileChangesTest, "Velumo.Download.ServerFileChanges",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadServerFileChangesTest::RunTest(const FString&)
{
	// Each restart from the first byte waits like a failed transfer (2, then 4 seconds), and 20 MiB go over the
	// fake site several times before the download ends.
	constexpr double GiveUpWaitSeconds = 120.0;
	// With free ranges of 8388608 bytes, 20 MiB takes three ranges (0-8388607, 8388608-16777215,
	// 16777216-20971519), so three requests when nothing changes.
	constexpr int32 FileSize = 20 * 1024 * 1024;
	struct FCase
	{
		const TCHAR* Name;
		const TCHAR* ETag;
		bool bNewTagPerAnswer;
		bool bDigest;
		/** After its first range the server's file is another, one byte longer. */
		bool bFileGrows;
		EVelumoDownloadState State;
		const TCHAR* Error;
		int32 MostRequests;
	};
	// With a digest, a new tag on every answer still completes, since the digest decides. Without
	// one, the download cannot tell the versions apart and fails with "server". MostRequests
	// bounds the restarts from byte 0.
	const FCase Cases[] =
	{
		{ TEXT("a strong tag new on every answer"), TEXT("\"node\""), true, true, false, EVelumoDownloadState::Completed, TEXT(""), 5 },
		{ TEXT("a weak tag new on every answer"), TEXT("W/\"node\""), true, true, false, EVelumoDownloadState::Completed, TEXT(""), 5 },
		{ TEXT("a strong tag new on every answer, no SHA-256"), TEXT("\"node\""), true, false, false, EVelumoDownloadState::Failed, TEXT("server"), 6 },
		{ TEXT("a file that grows after its first range, no SHA-256"), TEXT("\"blob-1\""), false, false, true, EVelumoDownloadState::Failed,
			TEXT("server"), 4 },
	};
	for (const FCase& Case : Cases)
	{
		const TSharedRef<FVelumoFakeServer> Server = MakeShared<FVelumoFakeServer>();
		const TSharedRef<FVelumoOfflineManagerFixture> Fixture = MakeShared<FVelumoOfflineManagerFixture>();
		const TSharedRef<FGuid> Id = MakeShared<FGuid>();
		const TSharedRef<TArray<FString>> Failures = MakeShared<TArray<FString>>();
		Server->Payload = MakePatternedFile(FileSize, 1);
		Server->PayloadSha256 = FVelumoCrypto::Sha256Hex(Server->Payload);
		// A whole-file answer carries the whole file; a range answer what the free tier asks for.
		Server->BytesPerResponse = FileSize;
		Server->ETag = Case.ETag;
		// Each answer carries a new tag, so every range looks like it comes from another version
		// of the file.
		Server->bNewETagPerAnswer = Case.bNewTagPerAnswer;
		const FCase Expected = Case;
		const FString Name = Case.Name;
		FVelumoTestSteps::AddStep([Server, Fixture, Id, Failures, Expected]()
		{
			Fixture->MakeManager();
			Fixture->Manager->OnFailed.AddLambda([Failures](const FGuid&, const FString& Code) { Failures->Add(Code); });
			if (Expected.bFileGrows)
			{
				Fixture->Manager->OnProgress.AddLambda([Server](const FGuid&, int64 Received, int64)
				{
					// Once the first range is in, the server's file becomes another one a byte
					// longer; the size check makes this happen only once.
					if (Received >= FVelumoDownloadManager::FreeChunkSize && Server->Payload.Num() == FileSize)
					{
						Server->Payload = MakePatternedFile(FileSize + 1, 2);
					}
				});
			}
			*Id = Fixture->Manager->Enqueue(Slug, FString());
			FVelumoTicketResult Ticket = ServerTicket(*Server, TEXT("tk-nodes"));
			if (!Expected.bDigest)
			{
				// The case without a digest gets a ticket with an empty SHA-256.
				Ticket.Ticket.Sha256.Empty();
			}
			Fixture->Answer(0, Ticket);
		});
		FVelumoTestSteps::AddWaitUntil(this, Name + TEXT(": ended"), [Fixture, Id]() { return IsSettled(Fixture->Manager->FindItem(*Id)); },
			GiveUpWaitSeconds);
		FVelumoTestSteps::AddStep([this, Server, Fixture, Id, Failures, Expected, Name]()
		{
			const FVelumoDownloadItem* Item = Fixture->Manager->FindItem(*Id);
			if (!TestNotNull(Name + TEXT(": item"), Item))
			{
				return;
			}
			TestEqual(Name + TEXT(": state"), FVelumoDownloadItem::StateName(Item->State),
				FVelumoDownloadItem::StateName(Expected.State));
			TestEqual(Name + TEXT(": code"), Item->Error, FString(Expected.Error));
			TestTrue(FString::Printf(TEXT("%s: %d requests, at most %d"), *Name, Server->DownloadRequests, Expected.MostRequests),
				Server->DownloadRequests <= Expected.MostRequests);
			// All on one ticket.
			TestEqual(Name + TEXT(": one ticket"), Fixture->Pending->Num(), 1);
			TArray<uint8> Finished;
			if (Expected.State == EVelumoDownloadState::Completed)
			{
				TestTrue(Name + TEXT(": byte for byte"), FFileHelper::LoadFileToArray(Finished, *Item->File) && Finished == Server->Payload);
				TestEqual(Name + TEXT(": no failure reported"), Failures->Num(), 0);
			}
			else
			{
				// Reported once, with nothing left to retry.
				TestEqual(Name + TEXT(": reported once"), *Failures, TArray<FString>{ FString(Expected.Error) });
				TestFalse(Name + TEXT(": no retry left waiting"), Fixture->Manager->HasPendingRetries());
			}
		});
	}
	return true;
}

// Disk failures while downloading: each ends the download failed, without retries, with a code
// chosen by the free space after the refusal, and keeps the answers taken before.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadWriteFailuresTest, "Velumo.Download.WriteFailures",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadWriteFailuresTest::RunTest(const FString&)
{
	// Long enough for the retries a failure taken for the network's would wait for (2, 4 and 8 seconds).
	constexpr double GiveUpWaitSeconds = 40.0;
	// 1 TiB, more free space than any download here needs.
	constexpr int64 Plenty = int64(1) << 40;
	constexpr int64 MiB = 1024 * 1024;
	struct FCase
	{
		const TCHAR* Name;
		/** Bytes the part file takes before its writes fail; below 0 without a limit. */
		int64 WriteLimit;
		bool bFailFlushes;
		bool bFailMove;
		/** Free space once the disk refused something; before that there is plenty. */
		int64 FreeAfter;
		const TCHAR* Error;
		int32 Requests;
		int64 Received;
	};
	// Assumes answers of 1 MiB and a 3150049-byte payload. With 1.5 MiB allowed, the first answer
	// fits and is kept (1 MiB received) and the second fails midway (two requests). A failure at
	// the first byte or at the first range's flush keeps nothing after one request; a refused move
	// keeps all bytes after four. The free space then picks the code.
	const FCase Cases[] =
	{
		{ TEXT("writes fail after 1.5 MiB on a full disk"), MiB + MiB / 2, false, false, 0, TEXT("disk_space"), 2, MiB },
		{ TEXT("writes fail after 1.5 MiB with room left"), MiB + MiB / 2, false, false, Plenty, TEXT("write_failed"), 2, MiB },
		{ TEXT("the first byte fails on a full disk"), 0, false, false, 0, TEXT("disk_space"), 1, 0 },
		{ TEXT("the flush closing a range fails"), -1, true, false, Plenty, TEXT("write_failed"), 1, 0 },
		{ TEXT("the finished file cannot be moved into place on a full disk"), -1, false, true, 0, TEXT("disk_space"), 4, 3150049 },
	};
	for (const FCase& Case : Cases)
	{
		const FFixtureRef Fixture = MakeShared<FVelumoDownloadTestFixture>();
		const TSharedRef<TSharedPtr<FVelumoFaultyPlatformFile>> Faulty = MakeShared<TSharedPtr<FVelumoFaultyPlatformFile>>();
		const TSharedRef<TArray<FString>> Failures = MakeShared<TArray<FString>>();
		const FCase Expected = Case;
		const FString Name = Case.Name;
		WaitForLogin(this, Fixture);
		FVelumoTestSteps::AddStep([Fixture, Faulty, Failures, Expected]()
		{
			*Faulty = MakeShared<FVelumoFaultyPlatformFile>(Fixture->Folder);
			(*Faulty)->LimitWritesTo(TEXT(".part"), Expected.WriteLimit, Expected.bFailFlushes);
			if (Expected.bFailMove)
			{
				(*Faulty)->FailMovesFrom(TEXT(".part"));
			}
			// The layer is made inside a step, after login, and dropped in the final step. The
			// query holds it weakly so that dropping it is not delayed.
			TWeakPtr<FVelumoFaultyPlatformFile> WeakFaulty = *Faulty;
			Fixture->Manager->FreeSpaceQuery = [WeakFaulty, Expected](const FString&, int64& OutFreeBytes)
			{
				const TSharedPtr<FVelumoFaultyPlatformFile> Layer = WeakFaulty.Pin();
				// Plenty until the layer has refused a write or counted a failure, then FreeAfter;
				// the manager is expected to ask after the refusal when it picks its code.
				OutFreeBytes = Layer.IsValid() && (Layer->HasRefusedWrites() || Layer->GetFailures() > 0) ? Expected.FreeAfter : Plenty;
				return true;
			};
			Fixture->Manager->OnFailed.AddLambda([Failures](const FGuid&, const FString& Code) { Failures->Add(Code); });
			Fixture->ItemId = Fixture->Manager->Enqueue(Slug, FString());
		});
		FVelumoTestSteps::AddWaitUntil(this, Name + TEXT(": ended"), [Fixture]() { return IsSettled(Fixture->Manager->FindItem(Fixture->ItemId)); },
			GiveUpWaitSeconds);
		FVelumoTestSteps::AddStep([this, Fixture, Faulty, Failures, Expected, Name]()
		{
			const FVelumoDownloadItem* Item = Fixture->Manager->FindItem(Fixture->ItemId);
			if (TestNotNull(Name + TEXT(": item"), Item))
			{
				TestEqual(Name + TEXT(": failed"), FVelumoDownloadItem::StateName(Item->State),
					FVelumoDownloadItem::StateName(EVelumoDownloadState::Failed));
				TestEqual(Name + TEXT(": code"), Item->Error, FString(Expected.Error));
				// Bytes of the answers taken before the failed one stay counted.
				TestEqual(Name + TEXT(": the bytes written before the failed range are kept"), Item->Received, Expected.Received);
			}
			TestEqual(Name + TEXT(": reported once"), *Failures, TArray<FString>{ FString(Expected.Error) });
			// Not retried: a disk failure ends the download rather than scheduling another
			// request.
			TestEqual(Name + TEXT(": not retried"), Fixture->Server->DownloadRequests, Expected.Requests);
			TestFalse(Name + TEXT(": no retry left waiting"), Fixture->Manager->HasPendingRetries());
			Faulty->Reset();
		});
	}
	return true;
}

// Continue with a cached ticket on a full disk fails at once with disk_space and keeps the bytes;
// with room again the same ticket finishes.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadResumeWithoutRoomTest, "Velumo.Download.ResumeWithoutRoom",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadResumeWithoutRoomTest::RunTest(const FString&)
{
	const FFixtureRef Fixture = MakeShared<FVelumoDownloadTestFixture>();
	const TSharedRef<int64> FreeBytes = MakeShared<int64>(int64(1) << 40);
	const TSharedRef<TArray<FString>> Failures = MakeShared<TArray<FString>>();
	// Added before QueuePausedAfterOneChunk's steps, and steps run in the order added, so the
	// query and listener are in place before the download starts.
	FVelumoTestSteps::AddStep([Fixture, FreeBytes, Failures]()
	{
		Fixture->Manager->FreeSpaceQuery = [FreeBytes](const FString&, int64& OutFreeBytes)
		{
			OutFreeBytes = *FreeBytes;
			return true;
		};
		Fixture->Manager->OnFailed.AddLambda([Failures](const FGuid&, const FString& Code) { Failures->Add(Code); });
	});
	QueuePausedAfterOneChunk(this, Fixture);
	FVelumoTestSteps::AddStep([this, Fixture, FreeBytes, Failures]()
	{
		const int32 Requests = Fixture->Server->DownloadRequests;
		// The disk filled while the download was paused; its ticket is still cached.
		*FreeBytes = 0;
		// The space check runs before any request. A ticket that failed the check on arrival is
		// asked for again (TicketChecks); this one passed then, so it is reused.
		Fixture->Manager->Resume(Fixture->ItemId);
		const FVelumoDownloadItem* Item = Fixture->Manager->FindItem(Fixture->ItemId);
		TestTrue(TEXT("resumed without room: failed at once"), Item != nullptr && Item->State == EVelumoDownloadState::Failed);
		TestEqual(TEXT("with disk_space"), *Failures, TArray<FString>{ TEXT("disk_space") });
		TestEqual(TEXT("before any request"), Fixture->Server->DownloadRequests, Requests);
		TestEqual(TEXT("and without a new ticket"), Fixture->Server->TicketsIssued, 1);
		// The paused bytes stay on disk.
		TestEqual(TEXT("the bytes on disk are kept"), Item != nullptr ? Item->Received : int64(-1), PauseThreshold);

		*FreeBytes = int64(1) << 40;
		// With room again, the same ticket finishes the download.
		Fixture->Manager->Resume(Fixture->ItemId);
	});
	WaitForState(this, Fixture, TEXT("completed once there is room"), EVelumoDownloadState::Completed);
	FVelumoTestSteps::AddStep([this, Fixture]()
	{
		TestTrue(TEXT("byte-for-byte the server's file"), Fixture->HasServerFile());
	});
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadNoDigestTest, "Velumo.Download.NoDigestWhileReadsWait",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadNoDigestTest::RunTest(const FString&)
{
	// Reads of part files wait at a gate, as on a busy pool: a ticket without a SHA-256 must not need any.
	const TSharedRef<FVelumoFakeServer> Server = MakeShared<FVelumoFakeServer>();
	// Reads stay held for the whole test; only a read of a part file would notice.
	const TSharedRef<FVelumoOfflineManagerFixture> Fixture = MakeShared<FVelumoOfflineManagerFixture>();
	const TSharedRef<TUniquePtr<FPartFileProbe>> Probe = MakeShared<TUniquePtr<FPartFileProbe>>();
	const TSharedRef<FGuid> Id = MakeShared<FGuid>();
	FVelumoTestSteps::AddStep([Server, Fixture, Probe, Id]()
	{
		*Probe = MakeUnique<FPartFileProbe>(Fixture->Folder);
		(*Probe)->Gate->HoldReads();
		// Made after the probe, so every part-file open goes through it.
		Fixture->MakeManager();
		*Id = Fixture->Manager->Enqueue(Slug, FString());
		FVelumoTicketResult Ticket = ServerTicket(*Server, TEXT("tk-plain"));
		// A ticket without a SHA-256.
		Ticket.Ticket.Sha256.Empty();
		Fixture->Answer(0, Ticket);
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("ended"), [Fixture, Id]() { return IsSettled(Fixture->Manager->FindItem(*Id)); }, WaitSeconds);
	FVelumoTestSteps::AddStep([this, Server, Fixture, Probe, Id]()
	{
		const FVelumoDownloadItem* Item = Fixture->Manager->FindItem(*Id);
		TArray<uint8> Finished;
		TestTrue(TEXT("completed byte for byte"), Item != nullptr && Item->State == EVelumoDownloadState::Completed
			&& FFileHelper::LoadFileToArray(Finished, *Item->File) && Finished == Server->Payload);
		TestEqual(TEXT("the failure, if any"), Item != nullptr ? Item->Error : FString(), FString());
		// No reader reached the gate: without a digest, nothing was read back.
		TestEqual(TEXT("nothing read the part file"), (*Probe)->Gate->HeldReaders(), 0);
		(*Probe)->Gate->ReleaseReads();
	});
	// Readers that were held let go of the probe before it goes.
	FVelumoTestSteps::AddWaitUntil(this, TEXT("held readers gone"), [Probe]() { return (*Probe)->Gate->HeldReaders() == 0; }, WaitSeconds);
	// Manager first, then the probe, once no held reader uses it.
	FVelumoTestSteps::AddStep([Fixture, Probe]()
	{
		Fixture->Manager.Reset();
		Probe->Reset();
	});
	return true;
}

// Error answers to the last range of a file: retried on the ticket or on a new one, with no error
// body's bytes in the part file, whatever its length.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadErrorPagesTest, "Velumo.Download.ErrorPages",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadErrorPagesTest::RunTest(const FString&)
{
	// The last range of a file one range and 300 bytes long is answered with error pages first. Whatever their
	// length, they are judged by their status, and none of their bytes reaches the part file.
	constexpr int32 Rest = 300;
	// One free range plus 300 bytes, so the second range asks for exactly the last 300.
	constexpr int32 FileSize = static_cast<int32>(FVelumoDownloadManager::FreeChunkSize) + Rest;
	constexpr int64 KiB = 1024;
	struct FCase
	{
		FString Name;
		int32 Status;
		int64 BodyBytes;
		/** How many answers in a row are that error. */
		int32 Times;
		/** Tickets asked for in all. */
		int32 Tickets;
	};
	// 503 and 416 keep the ticket; 410, and the 403 lengths added below, ask for a new one.
	TArray<FCase> Cases =
	{
		{ TEXT("503 with a 2 KiB page"), 503, 2 * KiB, 1, 1 },
		{ TEXT("503 with a 2 KiB page, twice"), 503, 2 * KiB, 2, 1 },
		{ TEXT("503 with an empty body"), 503, 0, 1, 1 },
		{ TEXT("503 with a page longer than any held in memory"), 503, 100 * KiB, 1, 1 },
		{ TEXT("416 with a 2 KiB page while bytes are missing"), 416, 2 * KiB, 1, 1 },
		{ TEXT("410 with a 100 KiB page"), 410, 100 * KiB, 1, 2 },
	};
	// A refused ticket is renewed at once: page lengths on either side of the rest, of what is held in memory, and
	// the whole file's length, the longest answer read to its end.
	const int64 Held = FVelumoDownloadManager::HeldAnswerBytes;
	// Page lengths on both sides of the 300-byte rest and of Held, the bytes the manager holds
	// from an answer in memory, and the whole file's length.
	for (const int64 Length : { int64(Rest - 1), int64(Rest), int64(Rest + 1), Held - 1, Held, Held + 1, int64(FileSize) })
	{
		Cases.Add({ FString::Printf(TEXT("403 with a page of %lld bytes"), Length), 403, Length, 1, 2 });
	}
	for (const FCase& Case : Cases)
	{
		const TSharedRef<FVelumoFakeServer> Server = MakeShared<FVelumoFakeServer>();
		const TSharedRef<FVelumoOfflineManagerFixture> Fixture = MakeShared<FVelumoOfflineManagerFixture>();
		const TSharedRef<TUniquePtr<FPartFileProbe>> Probe = MakeShared<TUniquePtr<FPartFileProbe>>();
		const TSharedRef<FGuid> Id = MakeShared<FGuid>();
		Server->Payload = MakePatternedFile(FileSize, 3);
		Server->PayloadSha256 = FVelumoCrypto::Sha256Hex(Server->Payload);
		Server->BytesPerResponse = FileSize;
		for (int32 Time = 0; Time < Case.Times; ++Time)
		{
			// The third field is FreeChunkSize, the start of the last range, which these answers
			// are given to in turn.
			Server->ScriptedAnswers.Add({ Case.Status, Case.BodyBytes, FVelumoDownloadManager::FreeChunkSize });
		}
		const FCase Expected = Case;
		const FString Name = Case.Name;
		FVelumoTestSteps::AddStep([Server, Fixture, Probe, Id]()
		{
			*Probe = MakeUnique<FPartFileProbe>(Fixture->Folder);
			Fixture->MakeManager();
			*Id = Fixture->Manager->Enqueue(Slug, FString());
			Fixture->Answer(0, ServerTicket(*Server, TEXT("tk-pages")));
		});
		if (Expected.Tickets > 1)
		{
			// For a refused ticket, waits until the manager asks again or has ended.
			FVelumoTestSteps::AddWaitUntil(this, Name + TEXT(": a new ticket asked for"), [Fixture, Id]()
			{
				return Fixture->Pending->Num() > 1 || IsSettled(Fixture->Manager->FindItem(*Id));
			}, WaitSeconds);
			FVelumoTestSteps::AddStep([Server, Fixture]()
			{
				if (Fixture->Pending->Num() > 1)
				{
					// Answered only if asked for, so no index past the pending list is used.
					Fixture->Answer(1, ServerTicket(*Server, TEXT("tk-pages-2")));
				}
			});
		}
		FVelumoTestSteps::AddWaitUntil(this, Name + TEXT(": ended"), [Fixture, Id]() { return IsSettled(Fixture->Manager->FindItem(*Id)); },
			WaitSeconds + 2.0 * FVelumoDownloadManager::FirstRetryDelaySeconds);
		FVelumoTestSteps::AddStep([this, Server, Fixture, Probe, Id, Expected, Name]()
		{
			const FVelumoDownloadItem* Item = Fixture->Manager->FindItem(*Id);
			TArray<uint8> Finished;
			TestTrue(Name + TEXT(": completed byte for byte"), Item != nullptr && Item->State == EVelumoDownloadState::Completed
				&& FFileHelper::LoadFileToArray(Finished, *Item->File) && Finished == Server->Payload);
			TestEqual(Name + TEXT(": every error answer given"), Server->ScriptedAnswersGiven, Expected.Times);
			TestEqual(Name + TEXT(": the first range is asked for once"),
				Server->RangeHeaders.FilterByPredicate([](const FString& Range) { return Range.StartsWith(TEXT("bytes=0-")); }).Num(), 1);
			TestEqual(Name + TEXT(": tickets"), Fixture->Pending->Num(), Expected.Tickets);
			// Exactly the file's bytes were written to part files, none of an error page.
			TestEqual(Name + TEXT(": only the file's bytes were written"), (*Probe)->Gate->WrittenBytes(), static_cast<int64>(FileSize));
			Fixture->Manager.Reset();
			Probe->Reset();
		});
	}
	return true;
}

// A resumed download's move into place waits for a read of the part file that is still running,
// instead of failing.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadMoveWaitsForReadersTest, "Velumo.Download.MoveWaitsForReaders",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadMoveWaitsForReadersTest::RunTest(const FString&)
{
	// The first range's hash is held at its first read; the second range's writes fail, which drops that hash but
	// not its read. Resumed, the download hashes the whole file, which matches, while the old read still has the
	// part file open: the move into place waits for it instead of failing.
	constexpr int64 MiB = 1024 * 1024;
	// One free range plus 1 MiB, served whole.
	constexpr int32 FileSize = static_cast<int32>(FVelumoDownloadManager::FreeChunkSize + MiB);
	const TSharedRef<FVelumoFakeServer> Server = MakeShared<FVelumoFakeServer>();
	const TSharedRef<FVelumoOfflineManagerFixture> Fixture = MakeShared<FVelumoOfflineManagerFixture>();
	const TSharedRef<TUniquePtr<FPartFileProbe>> Probe = MakeShared<TUniquePtr<FPartFileProbe>>();
	const TSharedRef<FGuid> Id = MakeShared<FGuid>();
	Server->Payload = MakePatternedFile(FileSize, 4);
	Server->PayloadSha256 = FVelumoCrypto::Sha256Hex(Server->Payload);
	Server->BytesPerResponse = FileSize;
	FVelumoTestSteps::AddStep([Server, Fixture, Probe, Id]()
	{
		*Probe = MakeUnique<FPartFileProbe>(Fixture->Folder);
		(*Probe)->Gate->HoldFirstReader();
		(*Probe)->LimitWritesTo(TEXT(".part"), FVelumoDownloadManager::FreeChunkSize + MiB / 2, false);
		// The probe holds the first range's first read, and part-file writes fail once the file
		// holds the first range and half a MiB more, so the second range fails midway.
		Fixture->MakeManager();
		*Id = Fixture->Manager->Enqueue(Slug, FString());
		Fixture->Answer(0, ServerTicket(*Server, TEXT("tk-readers")));
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("the write failed"), [Fixture, Id]() { return IsSettled(Fixture->Manager->FindItem(*Id)); },
		WaitSeconds);
	FVelumoTestSteps::AddStep([this, Fixture, Probe, Id]()
	{
		const FVelumoDownloadItem* Item = Fixture->Manager->FindItem(*Id);
		TestEqual(TEXT("failed with write_failed"), Item != nullptr ? Item->Error : FString(), FString(TEXT("write_failed")));
		// The first range's hash is still held at its first read.
		TestEqual(TEXT("the first range's hash still reads"), (*Probe)->Gate->HeldReaders(), 1);
		(*Probe)->LimitWritesTo(TEXT(".part"), -1, false);
		// The write limit is lifted just above; Continue now hashes the whole file.
		Fixture->Manager->Resume(*Id);
	});
	FVelumoTestSteps::AddWaitUntil(this, TEXT("verified"), [Fixture, Id]()
	{
		// Ends when the move is parked waiting for readers, or the item settles either way.
		return IsSettled(Fixture->Manager->FindItem(*Id)) || Fixture->Manager->IsMoveWaitingForReaders(*Id);
	}, WaitSeconds);
	FVelumoTestSteps::AddStep([this, Fixture, Probe, Id]()
	{
		const FVelumoDownloadItem* Item = Fixture->Manager->FindItem(*Id);
		// The item stays Downloading while the old read holds the part file, and shows no error.
		TestTrue(TEXT("the move waits while the old read has the part file open"), Item != nullptr
			&& Item->State == EVelumoDownloadState::Downloading && Fixture->Manager->IsMoveWaitingForReaders(*Id));
		TestEqual(TEXT("no failure meanwhile"), Item != nullptr ? Item->Error : FString(), FString());
		(*Probe)->Gate->ReleaseReads();
	});
	// With the old read released, the parked move goes on.
	FVelumoTestSteps::AddWaitUntil(this, TEXT("ended"), [Fixture, Id]() { return IsSettled(Fixture->Manager->FindItem(*Id)); }, WaitSeconds);
	FVelumoTestSteps::AddStep([this, Server, Fixture, Id]()
	{
		const FVelumoDownloadItem* Item = Fixture->Manager->FindItem(*Id);
		TArray<uint8> Finished;
		TestTrue(TEXT("completed byte for byte once the read let go"), Item != nullptr && Item->State == EVelumoDownloadState::Completed
			&& FFileHelper::LoadFileToArray(Finished, *Item->File) && Finished == Server->Payload);
		TestFalse(TEXT("no part file left"), IFileManager::Get().FileExists(*Fixture->Manager->PartFilePath(*Id)));
	});
	// Held readers must be gone before the probe is destroyed.
	FVelumoTestSteps::AddWaitUntil(this, TEXT("held readers gone"), [Probe]() { return (*Probe)->Gate->HeldReaders() == 0; }, WaitSeconds);
	FVelumoTestSteps::AddStep([Fixture, Probe]()
	{
		Fixture->Manager.Reset();
		Probe->Reset();
	});
	return true;
}

// A range that arrives below the speed floor gives up the only slot and waits for a retry with
// nothing kept; a slow one above the floor finishes.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadSlowRangeTest, "Velumo.Download.SlowRange",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadSlowRangeTest::RunTest(const FString&)
{
	// A free account's only slot goes to a download from a server that sends slowly; a second one waits behind it.
	// Below the floor (1 KiB/s here, over windows of 1 second) the range fails like a lost connection and the slot
	// goes to the second download; above it, a slow download is left to finish.
	constexpr int64 Floor = 1024;
	// 8 KiB, so at 8 KiB a second the slow file takes about a second.
	constexpr int32 SlowFileSize = 8 * 1024;
	struct FCase
	{
		const TCHAR* Name;
		int64 BytesPerSecond;
		bool bCut;
	};
	const FCase Cases[] =
	{
		{ TEXT("a silent server"), 0, true },
		{ TEXT("a server trickling 64 bytes a second"), 64, true },
		{ TEXT("a server sending 8 KiB a second"), 8 * Floor, false },
	};
	for (const FCase& Case : Cases)
	{
		const TSharedRef<FVelumoFakeServer> Server = MakeShared<FVelumoFakeServer>();
		const TSharedRef<FVelumoTrickleServer> Slow = MakeShared<FVelumoTrickleServer>(MakePatternedFile(SlowFileSize, 5), Case.BytesPerSecond);
		const TSharedRef<FVelumoOfflineManagerFixture> Fixture = MakeShared<FVelumoOfflineManagerFixture>();
		const TSharedRef<TArray<FGuid>> Ids = MakeShared<TArray<FGuid>>();
		const FCase Expected = Case;
		const FString Name = Case.Name;
		FVelumoTestSteps::AddStep([Slow, Fixture, Ids]()
		{
			Fixture->MakeManager();
			// Floor and window are set before any request starts.
			Fixture->Manager->MinRangeBytesPerSecond = Floor;
			Fixture->Manager->SlowRangeWindowSeconds = 1.0;
			// Two downloads for one free slot; only the first one's ticket is answered now.
			Ids->Add(Fixture->Manager->Enqueue(Slug, FString()));
			Ids->Add(Fixture->Manager->Enqueue(Slug, FString()));
			FVelumoTicketResult Ticket = FVelumoOfflineManagerFixture::Ticket(Slow->GetUrl(), Slow->Payload.Num());
			Ticket.Ticket.Sha256 = FVelumoCrypto::Sha256Hex(Slow->Payload);
			Fixture->Answer(0, Ticket);
		});
		// The second asks for its ticket once the first lets go of the slot, by being cut or by
		// completing.
		FVelumoTestSteps::AddWaitUntil(this, Name + TEXT(": the second download started"), [Fixture]() { return Fixture->Pending->Num() > 1; },
			WaitSeconds);
		FVelumoTestSteps::AddStep([this, Server, Slow, Fixture, Ids, Expected, Name]()
		{
			const FVelumoDownloadItem* First = Fixture->Manager->FindItem((*Ids)[0]);
			if (Expected.bCut)
			{
				TestTrue(Name + TEXT(": the slow range let go of the slot, to be retried"), First != nullptr
					&& First->State == EVelumoDownloadState::Queued && Fixture->Manager->HasPendingRetries());
				// Cut like a lost connection: none of its bytes stay.
				TestEqual(Name + TEXT(": none of its bytes kept"), First != nullptr ? First->Received : -1, int64(0));
			}
			else
			{
				TestTrue(Name + TEXT(": the slow download completed"), First != nullptr && First->State == EVelumoDownloadState::Completed);
				// Above the floor, one request completes it.
				TestEqual(Name + TEXT(": in one request"), Slow->Requests, 1);
			}
			if (Fixture->Pending->Num() > 1)
			{
				// Answered from the fake site, so the second download can finish.
				Fixture->Answer(1, ServerTicket(*Server, TEXT("tk-next")));
			}
		});
		FVelumoTestSteps::AddWaitUntil(this, Name + TEXT(": the second download ended"), [Fixture, Ids]()
		{
			return IsSettled(Fixture->Manager->FindItem((*Ids)[1]));
		}, WaitSeconds);
		FVelumoTestSteps::AddStep([this, Server, Slow, Fixture, Ids, Name]()
		{
			const FVelumoDownloadItem* Second = Fixture->Manager->FindItem((*Ids)[1]);
			TestTrue(Name + TEXT(": the second download completed"), Second != nullptr && Second->State == EVelumoDownloadState::Completed);
			Fixture->Manager.Reset();
		});
	}
	return true;
}

namespace
{
	/** A record as the manager writes it, with the fields these tests vary. */
	FString MakeRecordText(const FGuid& Id, const TCHAR* State, int64 Size, int64 Received, const FString& Sha256, const FString& ETag)
	{
		return FString::Printf(TEXT("{\"id\":\"%s\",\"slug\":\"pack\",\"accountId\":\"acct-1\",\"deviceId\":\"\",\"state\":\"%s\",\"size\":%lld,")
			TEXT("\"received\":%lld,\"title\":\"\",\"version\":\"\",\"filename\":\"pack.zip\",\"sha256\":\"%s\",\"etag\":\"%s\",\"tier\":\"free\",")
			TEXT("\"error\":\"\",\"file\":\"\"}"), *FVelumoDownloadItem::IdText(Id), State, Size, Received, *Sha256, *ETag.Replace(TEXT("\""), TEXT("\\\"")));
	}

	void WriteBytes(const FString& Path, const TArray<uint8>& Bytes, int64 Count)
	{
		// Writes the first Count bytes; Count must not exceed Bytes.Num().
		FFileHelper::SaveArrayToFile(TArrayView<const uint8>(Bytes.GetData(), static_cast<int32>(Count)), *Path);
	}

	/** Counts the openings of lock files for writing under a folder, refused ones included. Game thread. */
	class FLockOpenCounter final : public FVelumoFaultyPlatformFile
	{
	public:
		explicit FLockOpenCounter(const FString& InFolder)
			: FVelumoFaultyPlatformFile(InFolder)
		{
		}

		virtual IFileHandle* OpenWrite(const TCHAR* Filename, bool bAppend = false, bool bAllowRead = false) override
		{
			// Counted before the open, so refused opens count too.
			Opens += FString(Filename).EndsWith(TEXT(".lock")) ? 1 : 0;
			return FVelumoFaultyPlatformFile::OpenWrite(Filename, bAppend, bAllowRead);
		}

		int32 Opens = 0;
	};

	/** Makes Link a symbolic link to Target; false where the platform or the file system cannot. */
	bool MakeLink(const FString& Target, const FString& Link)
	{
#if PLATFORM_LINUX
		// symlink returns 0 on success.
		return symlink(TCHAR_TO_UTF8(*Target), TCHAR_TO_UTF8(*Link)) == 0;
#else
		// Without links the callers skip their link cases.
		static_cast<void>(Target);
		static_cast<void>(Link);
		return false;
#endif
	}

	FString ReadText(const FString& Path)
	{
		FString Text;
		// Empty when the file is missing or unreadable.
		FFileHelper::LoadFileToString(Text, *Path);
		return Text;
	}
}

// Another editor that went on with a download leaves more bytes in the part file than this editor last saw: taking
// the lock takes the count, the tag and the size from the record, never the count remembered here.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadProgressElsewhereTest, "Velumo.Download.ProgressElsewhere",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadProgressElsewhereTest::RunTest(const FString&)
{
	// Seen is what this editor last saw (512 KiB); Further is where the other editor got to (2
	// MiB).
	constexpr int64 Seen = 512 * 1024;
	constexpr int64 Further = 2 * 1024 * 1024;
	struct FCase { const TCHAR* Name; const TCHAR* OtherState; };
	const FCase Cases[] =
	{
		{ TEXT("the other editor's user paused it"), TEXT("paused") },
		{ TEXT("the other editor was closed"), TEXT("downloading") },
	};
	for (const FCase& Case : Cases)
	{
		const TSharedRef<FVelumoFakeServer> Server = MakeShared<FVelumoFakeServer>();
		const TSharedRef<FVelumoOfflineManagerFixture> Fixture = MakeShared<FVelumoOfflineManagerFixture>();
		const FGuid Id = FGuid::NewGuid();
		const FString Name = Case.Name;
		const FString OtherState = Case.OtherState;
		FVelumoTestSteps::AddStep([this, Server, Fixture, Id, Name, OtherState]()
		{
			const int64 Size = Server->Payload.Num();
			const FString PartPath = FPaths::Combine(Fixture->Folder, FVelumoDownloadItem::IdText(Id) + TEXT(".part"));
			const FString RecordPath = FPaths::Combine(Fixture->Folder, FVelumoDownloadItem::IdText(Id) + TEXT(".json"));
			WriteBytes(PartPath, Server->Payload, Seen);
			Fixture->WriteRecord(FVelumoDownloadItem::IdText(Id) + TEXT(".json"),
				MakeRecordText(Id, TEXT("paused"), Size, Seen, Server->PayloadSha256, Server->ETag));
			Fixture->MakeManager();
			// This editor restores the download paused at 512 KiB.
			Fixture->Manager->RestoreUnfinished();

			// This editor's user waits; the other editor continues the download, then lets go of it.
			WriteBytes(PartPath, Server->Payload, Further);
			// The other editor's record: 2 MiB, paused or left downloading by a closed editor.
			Fixture->WriteRecord(FVelumoDownloadItem::IdText(Id) + TEXT(".json"),
				MakeRecordText(Id, *OtherState, Size, Further, Server->PayloadSha256, Server->ETag));
			Fixture->Manager->Resume(Id);
			const FVelumoDownloadItem* Item = Fixture->Manager->FindItem(Id);
			// Continue reads 2 MiB from the record under the lock, not the 512 KiB it remembered.
			TestEqual(Name + TEXT(": received as the record says"), Item != nullptr ? Item->Received : int64(-1), Further);
			// The record keeps that count.
			TestTrue(Name + TEXT(": the record keeps the count"), ReadText(RecordPath).Contains(FString::Printf(TEXT("\"received\":%lld,"), Further)));
			Fixture->Answer(0, ServerTicket(*Server, TEXT("tk-further")));
		});
		FVelumoTestSteps::AddWaitUntil(this, Name + TEXT(": settled"), [Fixture, Id]() { return IsSettled(Fixture->Manager->FindItem(Id)); }, WaitSeconds);
		FVelumoTestSteps::AddStep([this, Server, Fixture, Id, Name]()
		{
			const FVelumoDownloadItem* Item = Fixture->Manager->FindItem(Id);
			TArray<uint8> Finished;
			TestTrue(Name + TEXT(": completed byte for byte"), Item != nullptr && Item->State == EVelumoDownloadState::Completed
				&& FFileHelper::LoadFileToArray(Finished, *Item->File) && Finished == Server->Payload);
			TestTrue(Name + TEXT(": the first range starts after the other editor's bytes"),
				Server->RangeHeaders.Num() > 0 && Server->RangeHeaders[0] == ExpectedRange(Further, Server->Payload.Num()));
			Fixture->Manager.Reset();
		});
	}
	return true;
}

// Cancel and Remove pressed while another editor holds the download's lock are not lost: each waits the hold out and
// then deletes the download's files.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadActionsWaitForHoldTest, "Velumo.Download.ActionsWaitForHold",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadActionsWaitForHoldTest::RunTest(const FString&)
{
	struct FCase { const TCHAR* Name; bool bRemove; };
	const FCase Cases[] = { { TEXT("Cancel"), false }, { TEXT("Remove"), true } };
	for (const FCase& Case : Cases)
	{
		const TSharedRef<FVelumoOfflineManagerFixture> Fixture = MakeShared<FVelumoOfflineManagerFixture>();
		const TSharedRef<TUniquePtr<FVelumoDownloadLock>> Hold = MakeShared<TUniquePtr<FVelumoDownloadLock>>();
		const FGuid Id = FGuid::NewGuid();
		const FString Name = Case.Name;
		const bool bRemove = Case.bRemove;
		// Any of record, part file or lock still on disk.
		const auto FilesLeft = [Fixture, Id]()
		{
			FVelumoDownloadManager& Manager = *Fixture->Manager;
			return IFileManager::Get().FileExists(*Manager.RecordFilePath(Id)) || IFileManager::Get().FileExists(*Manager.PartFilePath(Id))
				|| IFileManager::Get().FileExists(*Manager.LockFilePath(Id));
		};
		FVelumoTestSteps::AddStep([this, Fixture, Hold, Id, Name, bRemove]()
		{
			Fixture->WriteRecord(FVelumoDownloadItem::IdText(Id) + TEXT(".json"), MakeRecordText(Id, TEXT("paused"), 8192, 4096, FString(), FString()));
			WriteBytes(FPaths::Combine(Fixture->Folder, FVelumoDownloadItem::IdText(Id) + TEXT(".part")), MakePatternedFile(4096, 5), 4096);
			Fixture->MakeManager();
			Fixture->Manager->RestoreUnfinished();
			// Another editor's start-up or its user's action reads the record under the lock right now.
			*Hold = FVelumoDownloadLock::TryAcquire(Fixture->Manager->LockFilePath(Id));
			// Taken after restore, as another process would.
			TestTrue(Name + TEXT(": the other editor holds the lock"), Hold->IsValid());
			if (bRemove)
			{
				Fixture->Manager->Remove(Id);
			}
			else
			{
				Fixture->Manager->Cancel(Id);
			}
			const FVelumoDownloadItem* Item = Fixture->Manager->FindItem(Id);
			// Under the hold, nothing is deleted and the item keeps its state: the action waits
			// instead of failing.
			TestTrue(Name + TEXT(": nothing deleted under the other editor's hold"), Item != nullptr && Item->State == EVelumoDownloadState::Paused
				&& IFileManager::Get().FileSize(*Fixture->Manager->PartFilePath(Id)) == 4096);
			// The hold goes; the waiting action then runs on its own.
			Hold->Reset();
		});
		FVelumoTestSteps::AddWaitUntil(this, Name + TEXT(": done once the hold is gone"), [Fixture, Id, bRemove, FilesLeft]()
		{
			const FVelumoDownloadItem* Item = Fixture->Manager->FindItem(Id);
			const bool bDone = bRemove ? Item == nullptr : Item != nullptr && Item->State == EVelumoDownloadState::Cancelled;
			return bDone && !FilesLeft();
		}, WaitSeconds);
		FVelumoTestSteps::AddStep([Fixture]() { Fixture->Manager.Reset(); });
	}
	return true;
}

namespace
{
	/** The server answered the download once, and the download waits queued for its retry. */
	bool IsWaitingForRetry(const FVelumoOfflineManagerFixture& Fixture, const FVelumoFakeServer& Server, const FGuid& Id)
	{
		const FVelumoDownloadItem* Item = Fixture.Manager->FindItem(Id);
		// At least one request answered, the item queued again, and a retry time pending.
		return Server.DownloadRequests > 0 && Item != nullptr && Item->State == EVelumoDownloadState::Queued && Fixture.Manager->HasPendingRetries();
	}
}

// Another editor takes a download's lock for a moment whenever it starts up or its user acts on the download: a start
// or a Continue that meets such a hold waits it out, and the download goes on once it is let go.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadMomentaryHoldTest, "Velumo.Download.MomentaryHold",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadMomentaryHoldTest::RunTest(const FString&)
{
	struct FCase { const TCHAR* Name; bool bAfterRetry; };
	const FCase Cases[] =
	{
		{ TEXT("the start of a retry after a 503"), true },
		{ TEXT("Continue of a restored download"), false },
	};
	for (const FCase& Case : Cases)
	{
		const TSharedRef<FVelumoFakeServer> Server = MakeShared<FVelumoFakeServer>();
		const TSharedRef<FVelumoOfflineManagerFixture> Fixture = MakeShared<FVelumoOfflineManagerFixture>();
		const TSharedRef<TUniquePtr<FLockOpenCounter>> Counter = MakeShared<TUniquePtr<FLockOpenCounter>>();
		const TSharedRef<TUniquePtr<FVelumoDownloadLock>> Hold = MakeShared<TUniquePtr<FVelumoDownloadLock>>();
		const TSharedRef<int32> OpensBefore = MakeShared<int32>(0);
		const TSharedRef<FGuid> Id = MakeShared<FGuid>(FGuid::NewGuid());
		const FString Name = Case.Name;
		const bool bAfterRetry = Case.bAfterRetry;
		FVelumoTestSteps::AddStep([Server, Fixture, Id, bAfterRetry]()
		{
			if (!bAfterRetry)
			{
				Fixture->WriteRecord(FVelumoDownloadItem::IdText(*Id) + TEXT(".json"),
					MakeRecordText(*Id, TEXT("paused"), Server->Payload.Num(), 0, Server->PayloadSha256, FString()));
			}
			Fixture->MakeManager();
			if (bAfterRetry)
			{
				// The first answer is a 503, so the download waits for its retry.
				Server->DownloadFailureStatus = 503;
				*Id = Fixture->Manager->Enqueue(Slug, FString());
				Fixture->Answer(0, ServerTicket(*Server, TEXT("tk-hold")));
			}
			else
			{
				Fixture->Manager->RestoreUnfinished();
			}
		});
		if (bAfterRetry)
		{
			FVelumoTestSteps::AddWaitUntil(this, Name + TEXT(": waiting for its retry"),
				[Fixture, Server, Id]() { return IsWaitingForRetry(*Fixture, *Server, *Id); }, WaitSeconds);
		}
		FVelumoTestSteps::AddStep([this, Server, Fixture, Counter, Hold, OpensBefore, Id, Name, bAfterRetry]()
		{
			// Another editor's start-up reads the record under the lock right now.
			*Hold = FVelumoDownloadLock::TryAcquire(Fixture->Manager->LockFilePath(*Id));
			TestTrue(Name + TEXT(": the other editor holds the lock"), Hold->IsValid());
			*Counter = MakeUnique<FLockOpenCounter>(Fixture->Folder);
			// The counter was made after the test's own hold, so only the manager's tries at the
			// lock count. Later requests succeed.
			Server->DownloadFailureStatus = 0;
			if (!bAfterRetry)
			{
				Fixture->Manager->Resume(*Id);
			}
		});
		// The manager has tried the lock at least once.
		FVelumoTestSteps::AddWaitUntil(this, Name + TEXT(": the lock asked for"), [Counter]() { return (*Counter)->Opens > 0; }, WaitSeconds);
		FVelumoTestSteps::AddStep([this, Fixture, Counter, Hold, Id, Name]()
		{
			const FVelumoDownloadItem* Item = Fixture->Manager->FindItem(*Id);
			// Meeting the held lock left the item running or queued, not paused or failed.
			TestTrue(Name + TEXT(": not parked while the lock is held"), Item != nullptr && !IsSettled(Item));
			Hold->Reset();
			Counter->Reset();
		});
		if (!bAfterRetry)
		{
			FVelumoTestSteps::AddWaitUntil(this, Name + TEXT(": a ticket asked for"), [Fixture]() { return Fixture->Pending->Num() > 0; }, WaitSeconds);
			FVelumoTestSteps::AddStep([Server, Fixture]()
			{
				if (Fixture->Pending->Num() > 0)
				{
					Fixture->Answer(0, ServerTicket(*Server, TEXT("tk-hold")));
				}
			});
		}
		FVelumoTestSteps::AddWaitUntil(this, Name + TEXT(": settled"), [Fixture, Id]() { return IsSettled(Fixture->Manager->FindItem(*Id)); }, WaitSeconds);
		FVelumoTestSteps::AddStep([this, Server, Fixture, Id, Name]()
		{
			const FVelumoDownloadItem* Item = Fixture->Manager->FindItem(*Id);
			TArray<uint8> Finished;
			TestTrue(Name + TEXT(": completed byte for byte once the hold is gone"), Item != nullptr && Item->State == EVelumoDownloadState::Completed
				&& FFileHelper::LoadFileToArray(Finished, *Item->File) && Finished == Server->Payload);
			Fixture->Manager.Reset();
		});
	}
	return true;
}

namespace
{
	/**
	 * Runs a step once, on the game thread, inside the first look for a file whose path ends with Suffix that comes
	 * while Ready says so: another editor acting at that moment of this editor's own file work.
	 */
	class FFileLookHook final : public FVelumoFaultyPlatformFile
	{
	public:
		FFileLookHook(const FString& InFolder, FString InSuffix, TFunction<bool()> InReady, TFunction<void()> InStep)
			: FVelumoFaultyPlatformFile(InFolder), Suffix(MoveTemp(InSuffix)), Ready(MoveTemp(InReady)), Step(MoveTemp(InStep))
		{
		}

		virtual bool FileExists(const TCHAR* Filename) override
		{
			// The suffix is case-sensitive, and ".json" does not match a ".json.tmp" name. Only
			// the first matching look on the game thread while Ready holds runs the step.
			if (!bFired && IsInGameThread() && FString(Filename).EndsWith(Suffix, ESearchCase::CaseSensitive) && Ready())
			{
				bFired = true;
				Step();
			}
			// The look still happens after the step, so the first editor sees what the other left.
			return FVelumoFaultyPlatformFile::FileExists(Filename);
		}

		bool bFired = false;

	private:
		const FString Suffix;
		const TFunction<bool()> Ready;
		const TFunction<void()> Step;
	};

	/** The download completed byte for byte and reported no failure on the way. */
	void TestCompletedWithoutFailure(FAutomationTestBase& Test, const FString& Name, const FVelumoDownloadManager& Manager,
		const FVelumoFakeServer& Server, const FGuid& Id, const TArray<FString>& Failures)
	{
		const FVelumoDownloadItem* Item = Manager.FindItem(Id);
		TArray<uint8> Finished;
		Test.TestTrue(Name + TEXT(": completed byte for byte"), Item != nullptr && Item->State == EVelumoDownloadState::Completed
			&& FFileHelper::LoadFileToArray(Finished, *Item->File) && Finished == Server.Payload);
		// Joined, so a failure message shows every code.
		Test.TestEqual(Name + TEXT(": no failure reported"), FString::Join(Failures, TEXT(",")), FString());
	}

	/** Runs a step once, right after the first opening of a lock file that was refused: the holder lets go just then. */
	class FLockRefusalHook final : public FVelumoFaultyPlatformFile
	{
	public:
		FLockRefusalHook(const FString& InFolder, TFunction<void()> InStep)
			: FVelumoFaultyPlatformFile(InFolder), Step(MoveTemp(InStep))
		{
		}

		virtual IFileHandle* OpenWrite(const TCHAR* Filename, bool bAppend = false, bool bAllowRead = false) override
		{
			IFileHandle* Opened = FVelumoFaultyPlatformFile::OpenWrite(Filename, bAppend, bAllowRead);
			// Fires once, after a refused ".lock" open on the game thread; the result is returned
			// unchanged, so the first editor still sees the refusal.
			if (Opened == nullptr && !bFired && IsInGameThread() && FString(Filename).EndsWith(TEXT(".lock"), ESearchCase::CaseSensitive))
			{
				bFired = true;
				Step();
			}
			return Opened;
		}

		bool bFired = false;

	private:
		const TFunction<void()> Step;
	};
}

// Another editor that starts up while this one saves a download's record finds that record's temporary file: its
// restore leaves it to this editor, which holds the download's lock, so the save and the download finish as they
// would alone, and the next start-up finds the download completed.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadRestoreInsideSaveTest, "Velumo.Download.RestoreInsideSave",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadRestoreInsideSaveTest::RunTest(const FString&)
{
	// Before the move, at the look for the temporary record; after it, at a look for the record
	// itself.
	struct FCase { const TCHAR* Name; const TCHAR* LookedFor; };
	const FCase Cases[] =
	{
		{ TEXT("starting up before the completed record is moved"), TEXT(".json.tmp") },
		{ TEXT("starting up after the move found its temporary file"), TEXT(".json") },
	};
	for (const FCase& Case : Cases)
	{
		const TSharedRef<FVelumoFakeServer> Server = MakeShared<FVelumoFakeServer>();
		const TSharedRef<FVelumoOfflineManagerFixture> Fixture = MakeShared<FVelumoOfflineManagerFixture>();
		const TSharedRef<TUniquePtr<FFileLookHook>> Hook = MakeShared<TUniquePtr<FFileLookHook>>();
		const TSharedRef<TSharedPtr<FVelumoDownloadManager>> Other = MakeShared<TSharedPtr<FVelumoDownloadManager>>();
		const TSharedRef<TArray<FString>> Failures = MakeShared<TArray<FString>>();
		const TSharedRef<FGuid> Id = MakeShared<FGuid>();
		const FString Name = Case.Name;
		const FString LookedFor = Case.LookedFor;
		FVelumoTestSteps::AddStep([Server, Fixture, Hook, Other, Failures, Id, LookedFor]()
		{
			Fixture->MakeManager();
			Fixture->Manager->OnFailed.AddLambda([Failures](const FGuid&, const FString& Code) { Failures->Add(Code); });
			*Id = Fixture->Manager->Enqueue(Slug, FString());
			const TWeakPtr<FVelumoDownloadManager> Weak = Fixture->Manager;
			const FGuid DownloadId = *Id;
			// Only the save that completes the download: by then its verified file is in place.
			const auto Ready = [Weak, DownloadId]()
			{
				// Weak, so the hook does not keep the first manager alive.
				const TSharedPtr<FVelumoDownloadManager> Manager = Weak.Pin();
				const FVelumoDownloadItem* Item = Manager.IsValid() ? Manager->FindItem(DownloadId) : nullptr;
				return Item != nullptr && !Item->Filename.IsEmpty()
					&& FPlatformFileManager::Get().GetPlatformFile().GetLowerLevel()->FileExists(*Manager->FinishedFilePath(*Item));
			};
			// The hook's step starts a second manager with an empty ticket provider that only
			// restores, inside the first editor's save.
			const FString Folder = Fixture->Folder;
			*Hook = MakeUnique<FFileLookHook>(Fixture->Folder, LookedFor, Ready, [Other, Folder]()
			{
				*Other = MakeShared<FVelumoDownloadManager>(Folder, FVelumoDownloadManager::FTicketProvider());
				(*Other)->RestoreUnfinished();
			});
			// The fake site's ticket: the download runs to its finishing save, where the hook
			// fires.
			Fixture->Answer(0, ServerTicket(*Server, TEXT("tk-inside")));
		});
		FVelumoTestSteps::AddWaitUntil(this, Name + TEXT(": settled"), [Fixture, Id]() { return IsSettled(Fixture->Manager->FindItem(*Id)); }, WaitSeconds);
		FVelumoTestSteps::AddStep([this, Server, Fixture, Hook, Other, Failures, Id, Name]()
		{
			// The hook fired, so the other editor really started inside the save.
			TestTrue(Name + TEXT(": the other editor started up inside the save"), (*Hook)->bFired);
			Hook->Reset();
			TestCompletedWithoutFailure(*this, Name, *Fixture->Manager, *Server, *Id, *Failures);
			TestTrue(Name + TEXT(": its record says completed"),
				ReadText(Fixture->Manager->RecordFilePath(*Id)).Contains(TEXT("\"state\":\"completed\"")));
			TestFalse(Name + TEXT(": no part file left"), IFileManager::Get().FileExists(*Fixture->Manager->PartFilePath(*Id)));
			Other->Reset();
			Fixture->Manager.Reset();

			// The next start-up of any editor.
			const TSharedRef<FVelumoDownloadManager> Next = MakeShared<FVelumoDownloadManager>(Fixture->Folder, FVelumoDownloadManager::FTicketProvider());
			Next->RestoreUnfinished();
			const FVelumoDownloadItem* Restored = Next->FindItem(*Id);
			TestTrue(Name + TEXT(": the next start-up finds it completed with its file"), Restored != nullptr
				&& Restored->State == EVelumoDownloadState::Completed && IFileManager::Get().FileExists(*Restored->File));
		});
	}
	return true;
}

// Another editor's start-up holds a queued download's lock for a moment and lets go of it just after this editor's
// take was refused: the start takes the lock then, and never reads the moment as a folder that cannot be written.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadLetGoBetweenLooksTest, "Velumo.Download.LetGoBetweenLooks",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadLetGoBetweenLooksTest::RunTest(const FString&)
{
	struct FCase { const TCHAR* Name; bool bDeletesLockFile; };
	const FCase Cases[] =
	{
		{ TEXT("its restore lets go and leaves the lock file"), false },
		{ TEXT("its action lets go and deletes the lock file"), true },
	};
	for (const FCase& Case : Cases)
	{
		const TSharedRef<FVelumoFakeServer> Server = MakeShared<FVelumoFakeServer>();
		const TSharedRef<FVelumoOfflineManagerFixture> Fixture = MakeShared<FVelumoOfflineManagerFixture>();
		const TSharedRef<TUniquePtr<FLockRefusalHook>> Hook = MakeShared<TUniquePtr<FLockRefusalHook>>();
		const TSharedRef<TUniquePtr<FVelumoDownloadLock>> Hold = MakeShared<TUniquePtr<FVelumoDownloadLock>>();
		const TSharedRef<TArray<FString>> Failures = MakeShared<TArray<FString>>();
		const TSharedRef<FGuid> Id = MakeShared<FGuid>();
		const FString Name = Case.Name;
		const bool bDeletesLockFile = Case.bDeletesLockFile;
		FVelumoTestSteps::AddStep([Server, Fixture, Failures, Id]()
		{
			Fixture->MakeManager();
			Fixture->Manager->OnFailed.AddLambda([Failures](const FGuid&, const FString& Code) { Failures->Add(Code); });
			// A 503 first, so the download waits for a retry without its lock.
			Server->DownloadFailureStatus = 503;
			*Id = Fixture->Manager->Enqueue(Slug, FString());
			Fixture->Answer(0, ServerTicket(*Server, TEXT("tk-between")));
		});
		FVelumoTestSteps::AddWaitUntil(this, Name + TEXT(": waiting for its retry"),
			[Fixture, Server, Id]() { return IsWaitingForRetry(*Fixture, *Server, *Id); }, WaitSeconds);
		FVelumoTestSteps::AddStep([this, Server, Fixture, Hook, Hold, Id, Name, bDeletesLockFile]()
		{
			// The test holds the lock as another editor's start-up would.
			const FString LockPath = Fixture->Manager->LockFilePath(*Id);
			*Hold = FVelumoDownloadLock::TryAcquire(LockPath);
			TestTrue(Name + TEXT(": the other editor holds the lock"), Hold->IsValid());
			*Hook = MakeUnique<FLockRefusalHook>(Fixture->Folder, [Hold, LockPath, bDeletesLockFile]()
			{
				// Lets go right after the manager's take was refused, before it looks again.
				Hold->Reset();
				if (bDeletesLockFile)
				{
					// The second case also deletes the lock file through the layer below, past the
					// hook.
					FPlatformFileManager::Get().GetPlatformFile().GetLowerLevel()->DeleteFile(*LockPath);
				}
			});
			// The retry succeeds.
			Server->DownloadFailureStatus = 0;
		});
		FVelumoTestSteps::AddWaitUntil(this, Name + TEXT(": settled"), [Fixture, Id]() { return IsSettled(Fixture->Manager->FindItem(*Id)); }, WaitSeconds);
		FVelumoTestSteps::AddStep([this, Server, Fixture, Hook, Failures, Id, Name]()
		{
			// The hook fired, so the refusal really happened.
			TestTrue(Name + TEXT(": the hold was let go between the looks"), (*Hook)->bFired);
			Hook->Reset();
			TestCompletedWithoutFailure(*this, Name, *Fixture->Manager, *Server, *Id, *Failures);
			Fixture->Manager.Reset();
		});
	}
	return true;
}

// A Cancel or Remove that waits for another editor's lock says so in the download's row, and says how it ended: carried
// out once the other editor let go, or dropped because that editor finished the download meanwhile.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadWaitedActionsShownTest, "Velumo.Download.WaitedActionsShown",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadWaitedActionsShownTest::RunTest(const FString&)
{
	using EStage = FVelumoWaitedAction::EStage;
	struct FCase
	{
		const TCHAR* Name;
		bool bRemove;
		/** The other editor completes the download while it holds the lock. */
		bool bFinishedElsewhere;
		/** What the row says once the hold is gone; empty when the row is gone. */
		const TCHAR* Told;
	};
	const FCase Cases[] =
	{
		{ TEXT("Cancel carried out"), false, false, TEXT("Cancelled once another editor let go") },
		{ TEXT("Cancel dropped"), false, true, TEXT("Not cancelled: another editor finished it") },
		{ TEXT("Remove carried out"), true, false, TEXT("") },
		{ TEXT("Remove dropped"), true, true, TEXT("Not removed: another editor finished it") },
	};
	for (const FCase& Case : Cases)
	{
		const TSharedRef<FVelumoOfflineManagerFixture> Fixture = MakeShared<FVelumoOfflineManagerFixture>();
		const TSharedRef<TUniquePtr<FVelumoDownloadLock>> Hold = MakeShared<TUniquePtr<FVelumoDownloadLock>>();
		const FGuid Id = FGuid::NewGuid();
		const FString Name = Case.Name;
		const bool bRemove = Case.bRemove;
		const FString Told = Case.Told;
		// What the row of the item shows now, as the panel builds it; empty when the panel shows no row.
		const auto RowText = [Fixture, Id]()
		{
			// The row's status text as the panel builds it, at time 0 with no install status;
			// empty when the panel shows no row.
			const FVelumoDownloadItem* Item = Fixture->Manager->FindItem(Id);
			const FVelumoWaitedAction* Waited = Fixture->Manager->FindWaitedAction(Id);
			if (Item == nullptr || !SVelumoDownloadsPanel::ShowsRow(Item->State, Waited))
			{
				return FString();
			}
			return SVelumoDownloadsPanel::RowStatusText(*Item, FVelumoInstallStatus(), Waited, 0.0).ToString();
		};
		// The language is saved before the steps and restored in the last one; the texts compared
		// are English.
		const TSharedRef<FString> Language = MakeShared<FString>(GetDefault<UVelumoSettings>()->Language);
		FVelumoTestSteps::AddStep([this, Fixture, Hold, Id, Name, bRemove, bFinishedElsewhere = Case.bFinishedElsewhere, RowText]()
		{
			GetMutableDefault<UVelumoSettings>()->Language = TEXT("en");
			const int64 Size = 4096;
			Fixture->WriteRecord(FVelumoDownloadItem::IdText(Id) + TEXT(".json"), MakeRecordText(Id, TEXT("paused"), Size, 2048, FString(), FString()));
			WriteBytes(FPaths::Combine(Fixture->Folder, FVelumoDownloadItem::IdText(Id) + TEXT(".part")), MakePatternedFile(Size, 9), 2048);
			Fixture->MakeManager();
			Fixture->Manager->RestoreUnfinished();
			TestEqual(Name + TEXT(": a plain row before"), RowText(), FString(TEXT("Paused")));
			*Hold = FVelumoDownloadLock::TryAcquire(Fixture->Manager->LockFilePath(Id));
			TestTrue(Name + TEXT(": the other editor holds the lock"), Hold->IsValid());
			if (bRemove)
			{
				Fixture->Manager->Remove(Id);
			}
			else
			{
				Fixture->Manager->Cancel(Id);
			}
			// Recorded as waiting, with which button was pressed.
			const FVelumoWaitedAction* Waited = Fixture->Manager->FindWaitedAction(Id);
			TestTrue(Name + TEXT(": the press waits"), Waited != nullptr && Waited->Stage == EStage::Waiting && Waited->bRemove == bRemove);
			TestEqual(Name + TEXT(": the row says so"), RowText(),
				FString(bRemove ? TEXT("Remove waits for another editor") : TEXT("Cancel waits for another editor")));
			if (bFinishedElsewhere)
			{
				// The other editor completes the download under its lock, then lets go.
				const FString FinishedName = FVelumoDownloadItem::IdText(Id) + TEXT("-pack.zip");
				// The other editor's completion: the finished file written, part file deleted, and
				// a completed record naming the file.
				WriteBytes(FPaths::Combine(Fixture->Folder, FinishedName), MakePatternedFile(Size, 9), Size);
				IFileManager::Get().Delete(*Fixture->Manager->PartFilePath(Id));
				Fixture->WriteRecord(FVelumoDownloadItem::IdText(Id) + TEXT(".json"),
					MakeRecordText(Id, TEXT("completed"), Size, Size, FString(), FString()).Replace(TEXT("\"file\":\"\""),
						*FString::Printf(TEXT("\"file\":\"%s\""), *FPaths::Combine(Fixture->Folder, FinishedName))));
			}
			// The hold goes; the waiting action then resolves.
			Hold->Reset();
		});
		FVelumoTestSteps::AddWaitUntil(this, Name + TEXT(": the press is over"), [Fixture, Id]()
		{
			const FVelumoWaitedAction* Waited = Fixture->Manager->FindWaitedAction(Id);
			return Waited == nullptr || Waited->Stage != EStage::Waiting;
		}, WaitSeconds);
		FVelumoTestSteps::AddStep([this, Fixture, Language, Name, Told, RowText]()
		{
			// A Remove carried out leaves no row, so the expected text is empty.
			TestEqual(Name + TEXT(": the row tells how it ended"), RowText(), Told);
			Fixture->Manager.Reset();
			// The language saved before the steps.
			GetMutableDefault<UVelumoSettings>()->Language = *Language;
		});
	}
	return true;
}

// A crash between moving the verified file into place and saving the completed record leaves the finished file beside
// a record that says the download runs: it is taken as completed when it is the recorded download.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadFinishedBeforeRecordTest, "Velumo.Download.FinishedBeforeRecord",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadFinishedBeforeRecordTest::RunTest(const FString&)
{
	const TArray<uint8> Bytes = MakePatternedFile(4096, 7);
	const FString Sha256 = FVelumoCrypto::Sha256Hex(Bytes);
	struct FCase
	{
		const TCHAR* Name;
		/** The record's digest: "" none, "match" the file's, "other" another file's. */
		const TCHAR* Digest;
		/** Bytes of the finished file. */
		int64 Finished;
		/** Bytes of a part file beside it; below 0 none. */
		int64 Part;
		bool bCompleted;
	};
	// A "downloading" record with a full count beside a finished file is completed only when the
	// file has the recorded size, the digest matches or none is recorded, and no part file stands
	// beside it. Otherwise it comes back paused with the part file's bytes.
	const FCase Cases[] =
	{
		{ TEXT("the recorded size and digest"), TEXT("match"), 4096, -1, true },
		{ TEXT("the recorded size, no digest recorded"), TEXT(""), 4096, -1, true },
		{ TEXT("another digest"), TEXT("other"), 4096, -1, false },
		{ TEXT("a shorter file"), TEXT("match"), 4000, -1, false },
		{ TEXT("a part file beside it"), TEXT("match"), 4096, 100, false },
	};
	FVelumoOfflineManagerFixture Fixture;
	TArray<FGuid> Ids;
	for (const FCase& Case : Cases)
	{
		const FGuid Id = Ids.Add_GetRef(FGuid::NewGuid());
		const FString Digest = Case.Digest;
		const FString Recorded = Digest == TEXT("match") ? Sha256 : Digest == TEXT("other") ? FVelumoCrypto::Sha256Hex(MakePatternedFile(4096, 8)) : FString();
		Fixture.WriteRecord(FVelumoDownloadItem::IdText(Id) + TEXT(".json"), MakeRecordText(Id, TEXT("downloading"), 4096, 4096, Recorded, FString()));
		WriteBytes(FPaths::Combine(Fixture.Folder, FVelumoDownloadItem::IdText(Id) + TEXT("-pack.zip")), Bytes, Case.Finished);
		if (Case.Part >= 0)
		{
			WriteBytes(FPaths::Combine(Fixture.Folder, FVelumoDownloadItem::IdText(Id) + TEXT(".part")), Bytes, Case.Part);
		}
	}
	// A second editor had restored a download that was still running; then the crash came, and its user presses Continue.
	const FGuid Later = FGuid::NewGuid();
	// Later: a second editor had it paused at 2048 bytes before the crash.
	const FString LaterPart = FPaths::Combine(Fixture.Folder, FVelumoDownloadItem::IdText(Later) + TEXT(".part"));
	const FString LaterFinished = FPaths::Combine(Fixture.Folder, FVelumoDownloadItem::IdText(Later) + TEXT("-pack.zip"));
	Fixture.WriteRecord(FVelumoDownloadItem::IdText(Later) + TEXT(".json"), MakeRecordText(Later, TEXT("paused"), 4096, 2048, Sha256, FString()));
	WriteBytes(LaterPart, Bytes, 2048);

	Fixture.MakeManager();
	FVelumoDownloadManager& Manager = *Fixture.Manager;
	Manager.RestoreUnfinished();
	for (int32 Index = 0; Index < Ids.Num(); ++Index)
	{
		const FCase& Case = Cases[Index];
		const FString Name = Case.Name;
		const FVelumoDownloadItem* Item = Manager.FindItem(Ids[Index]);
		if (!TestNotNull(Name + TEXT(": restored"), Item))
		{
			continue;
		}
		const EVelumoDownloadState Expected = Case.bCompleted ? EVelumoDownloadState::Completed : EVelumoDownloadState::Paused;
		TestEqual(Name + TEXT(": state"), FVelumoDownloadItem::StateName(Item->State), FVelumoDownloadItem::StateName(Expected));
		const FString FinishedPath = FPaths::Combine(Fixture.Folder, FVelumoDownloadItem::IdText(Ids[Index]) + TEXT("-pack.zip"));
		TestEqual(Name + TEXT(": finished file"), Item->File, Case.bCompleted ? FinishedPath : FString());
		// Completed items count all 4096 bytes, the others their part file's bytes: 100 or none.
		TestEqual(Name + TEXT(": received"), Item->Received, Case.bCompleted ? int64(4096) : FMath::Max<int64>(Case.Part, 0));
		TestEqual(Name + TEXT(": the record says so"), ReadText(Manager.RecordFilePath(Ids[Index])).Contains(TEXT("\"state\":\"completed\"")),
			Case.bCompleted);
		// Either way the finished file is left as it was.
		TestEqual(Name + TEXT(": the finished file is left as it was"), IFileManager::Get().FileSize(*FinishedPath), Case.Finished);
	}

	// The crash: the part file completed and moved into place, with the record still saying
	// downloading.
	WriteBytes(LaterPart, Bytes, 4096);
	IFileManager::Get().Move(*LaterFinished, *LaterPart);
	Fixture.WriteRecord(FVelumoDownloadItem::IdText(Later) + TEXT(".json"), MakeRecordText(Later, TEXT("downloading"), 4096, 4096, Sha256, FString()));
	Manager.Resume(Later);
	const FVelumoDownloadItem* Item = Manager.FindItem(Later);
	// Continue in the editor that had it paused reads the folder and finds it completed, asking
	// for no ticket.
	TestTrue(TEXT("Continue in an editor that restored it before the crash finds it completed"), Item != nullptr
		&& Item->State == EVelumoDownloadState::Completed && Item->File == LaterFinished);
	TestEqual(TEXT("no ticket asked for"), Fixture.Pending->Num(), 0);
	return true;
}

// Restore reads records and opens, cuts and deletes files only as the download folder's own: a link is never followed
// out of it, and a record counts only under its own id's name.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadRestoreInFolderTest, "Velumo.Download.RestoreStaysInFolder",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadRestoreInFolderTest::RunTest(const FString&)
{
	FVelumoOfflineManagerFixture Fixture;
	const auto IdText = [](const FGuid& Id) { return FVelumoDownloadItem::IdText(Id); };
	const auto InFolder = [&Fixture](const FString& Name) { return FPaths::Combine(Fixture.Folder, Name); };
	const TArray<uint8> Bytes = MakePatternedFile(8192, 3);

	// A record under another download's name: the other download has its part file and a record that does not read.
	const FGuid Owner = FGuid::NewGuid();
	// Owner's own record is cut to 40 characters and does not parse; Impostor's file holds a whole
	// record for Owner.
	const FGuid Impostor = FGuid::NewGuid();
	WriteBytes(InFolder(IdText(Owner) + TEXT(".part")), Bytes, 8192);
	Fixture.WriteRecord(IdText(Owner) + TEXT(".json"), MakeRecordText(Owner, TEXT("paused"), 16384, 8192, FString(), FString()).Left(40));
	Fixture.WriteRecord(IdText(Impostor) + TEXT(".json"), MakeRecordText(Owner, TEXT("paused"), 16384, 0, FString(), FString()));
	// And one beside the other download's own record.
	const FGuid Kept = FGuid::NewGuid();
	// Stranger's file holds a record for Kept, beside Kept's own record.
	const FGuid Stranger = FGuid::NewGuid();
	WriteBytes(InFolder(IdText(Kept) + TEXT(".part")), Bytes, 8192);
	Fixture.WriteRecord(IdText(Kept) + TEXT(".json"), MakeRecordText(Kept, TEXT("paused"), 16384, 8192, FString(), FString()));
	Fixture.WriteRecord(IdText(Stranger) + TEXT(".json"), MakeRecordText(Kept, TEXT("paused"), 16384, 0, FString(), FString()));
	// A file far longer than any record, however well it parses, is not read.
	const FGuid Padded = FGuid::NewGuid();
	// A 1 MiB title makes the record larger than a mebibyte.
	Fixture.WriteRecord(IdText(Padded) + TEXT(".json"), MakeRecordText(Padded, TEXT("paused"), 16384, 0, FString(), FString())
		.Replace(TEXT("\"title\":\"\""), *FString::Printf(TEXT("\"title\":\"%s\""), *FString::ChrN(1024 * 1024, TEXT('t')))));

	// Links out of the folder, where the platform has them: files outside that restore must not touch.
	const FString Outside = FPaths::Combine(Fixture.Root, TEXT("outside"));
	// Each link's target is a file under Outside, beside the download folder.
	const auto OutsideFile = [&Outside](const TCHAR* Name) { return FPaths::Combine(Outside, Name); };
	const FGuid LinkedPart = FGuid::NewGuid();
	const FGuid LinkedLock = FGuid::NewGuid();
	const FGuid LinkedRecord = FGuid::NewGuid();
	const FGuid LinkedFinished = FGuid::NewGuid();
	const FGuid LinkedTemporary = FGuid::NewGuid();
	// What each file outside holds: records where a link stands for a record, bytes elsewhere.
	TMap<FString, FString> OutsideTexts;
	// Contents written outside; compared again at the end.
	OutsideTexts.Add(TEXT("part.bin"), FString::ChrN(64, TEXT('p')));
	OutsideTexts.Add(TEXT("finished.zip"), FString::ChrN(64, TEXT('f')));
	OutsideTexts.Add(TEXT("record.json"), MakeRecordText(LinkedRecord, TEXT("paused"), 16384, 0, FString(), FString()));
	OutsideTexts.Add(TEXT("temporary.json"), MakeRecordText(LinkedTemporary, TEXT("failed"), 16384, 0, FString(), FString()));
	for (const TPair<FString, FString>& Pair : OutsideTexts)
	{
		FFileHelper::SaveStringToFile(Pair.Value, *FPaths::Combine(Outside, Pair.Key));
	}
	Fixture.WriteRecord(IdText(LinkedPart) + TEXT(".json"), MakeRecordText(LinkedPart, TEXT("downloading"), 16384, 0, FString(), FString()));
	Fixture.WriteRecord(IdText(LinkedLock) + TEXT(".json"), MakeRecordText(LinkedLock, TEXT("paused"), 16384, 0, FString(), FString()));
	Fixture.WriteRecord(IdText(LinkedFinished) + TEXT(".json"), FString::Printf(
		TEXT("{\"id\":\"%s\",\"slug\":\"pack\",\"accountId\":\"acct-1\",\"state\":\"completed\",\"size\":4096,\"received\":4096,")
		TEXT("\"filename\":\"pack.zip\",\"file\":\"%s\"}"), *IdText(LinkedFinished), *InFolder(IdText(LinkedFinished) + TEXT("-pack.zip"))));
	Fixture.WriteRecord(IdText(LinkedTemporary) + TEXT(".json"), MakeRecordText(LinkedTemporary, TEXT("paused"), 16384, 0, FString(), FString()));
	// && stops at the first failure, so without link support none of the others are made.
	const bool bLinks = MakeLink(OutsideFile(TEXT("part.bin")), InFolder(IdText(LinkedPart) + TEXT(".part")))
		&& MakeLink(OutsideFile(TEXT("lock-target")), InFolder(IdText(LinkedLock) + TEXT(".lock")))
		&& MakeLink(OutsideFile(TEXT("record.json")), InFolder(IdText(LinkedRecord) + TEXT(".json")))
		&& MakeLink(OutsideFile(TEXT("finished.zip")), InFolder(IdText(LinkedFinished) + TEXT("-pack.zip")));

	Fixture.MakeManager();
	FVelumoDownloadManager& Manager = *Fixture.Manager;
	Manager.RestoreUnfinished();

	// A record whose id differs from its file name counts for neither id.
	TestNull(TEXT("a record under another download's name is not restored"), Manager.FindItem(Owner));
	TestEqual(TEXT("and that download's part file keeps its bytes"), IFileManager::Get().FileSize(*InFolder(IdText(Owner) + TEXT(".part"))), 8192LL);
	const FVelumoDownloadItem* Item = Manager.FindItem(Kept);
	TestTrue(TEXT("a download with its own record is restored from it"), Item != nullptr && Item->Received == 8192);
	TestEqual(TEXT("and keeps its bytes"), IFileManager::Get().FileSize(*InFolder(IdText(Kept) + TEXT(".part"))), 8192LL);
	TestNull(TEXT("a record file past a mebibyte is not read"), Manager.FindItem(Padded));
	TestTrue(TEXT("records under other names are left on disk"), IFileManager::Get().FileExists(*InFolder(IdText(Impostor) + TEXT(".json")))
		&& IFileManager::Get().FileExists(*InFolder(IdText(Stranger) + TEXT(".json"))));
	if (!bLinks)
	{
		AddInfo(TEXT("no symbolic links here: the link cases are skipped"));
		return true;
	}

	// A temporary record that became a link after the first restore, as a second restore (after a sign-in) finds it.
	MakeLink(OutsideFile(TEXT("temporary.json")), InFolder(IdText(LinkedTemporary) + TEXT(".json.tmp")));
	// LinkedTemporary's temporary record became a link to a failed record outside. Restore again,
	// then continue and pause; none of it may touch that file.
	Manager.RestoreUnfinished();
	Manager.Resume(LinkedTemporary);
	Manager.Pause(LinkedTemporary);

	for (const TPair<FString, FString>& Pair : OutsideTexts)
	{
		TestEqual(Pair.Key + TEXT(" outside is left as it was"), ReadText(FPaths::Combine(Outside, Pair.Key)), Pair.Value);
	}
	// No lock file was created through the dangling link.
	TestFalse(TEXT("no file is made where a lock's link points"), IFileManager::Get().FileExists(*OutsideFile(TEXT("lock-target"))));
	Item = Manager.FindItem(LinkedPart);
	TestTrue(TEXT("a part file that is a link holds no bytes of the download"), Item != nullptr && Item->Received == 0);
	TestNull(TEXT("a record that is a link is no record"), Manager.FindItem(LinkedRecord));
	Item = Manager.FindItem(LinkedFinished);
	TestTrue(TEXT("a finished file that is a link is not trusted"), Item != nullptr && Item->File.IsEmpty());

	// Continue never writes through the link either: the download fails and says so.
	const TSharedRef<TArray<FString>> Failures = MakeShared<TArray<FString>>();
	Manager.OnFailed.AddLambda([Failures](const FGuid&, const FString& Code) { Failures->Add(Code); });
	Manager.Resume(LinkedPart);
	// Answers the ticket Continue asked for, the last one pending.
	Fixture.Answer(Fixture.Pending->Num() - 1, FVelumoOfflineManagerFixture::Ticket(UnreachableUrl, 16384));
	Item = Manager.FindItem(LinkedPart);
	TestTrue(TEXT("continued over a part file that is a link: failed"), Item != nullptr && Item->State == EVelumoDownloadState::Failed);
	TestEqual(TEXT("with write_failed"), *Failures, TArray<FString>{ TEXT("write_failed") });
	Manager.Cancel(LinkedPart);
	// The linked-to file keeps its bytes, also after the cancel.
	TestEqual(TEXT("the file the link points at keeps its bytes, also after a cancel"), ReadText(OutsideFile(TEXT("part.bin"))),
		OutsideTexts[TEXT("part.bin")]);
	return true;
}

// A record that cannot be saved leaves the download where the record on disk says it is: a completed state that did
// not reach the disk is no completion, and the user is told.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadRecordSaveFailsTest, "Velumo.Download.RecordSaveFails",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadRecordSaveFailsTest::RunTest(const FString&)
{
	struct FCase { const TCHAR* Name; bool bComplete; };
	const FCase Cases[] =
	{
		{ TEXT("the completed record"), true },
		{ TEXT("a failed record (insecure address)"), false },
	};
	for (const FCase& Case : Cases)
	{
		const TSharedRef<FVelumoFakeServer> Server = MakeShared<FVelumoFakeServer>();
		const TSharedRef<FVelumoOfflineManagerFixture> Fixture = MakeShared<FVelumoOfflineManagerFixture>();
		const TSharedRef<FGuid> Id = MakeShared<FGuid>();
		const TSharedRef<TArray<FString>> Failures = MakeShared<TArray<FString>>();
		const TSharedRef<int32> Completions = MakeShared<int32>(0);
		const FString Name = Case.Name;
		const bool bComplete = Case.bComplete;
		FVelumoTestSteps::AddStep([Server, Fixture, Id, Failures, Completions, bComplete]()
		{
			Fixture->MakeManager();
			Fixture->Manager->OnFailed.AddLambda([Failures](const FGuid&, const FString& Code) { Failures->Add(Code); });
			Fixture->Manager->OnCompleted.AddLambda([Completions](const FGuid&, const FString&) { ++*Completions; });
			*Id = Fixture->Manager->Enqueue(Slug, FString());
			// The record's place became a folder: no save replaces it.
			const FString RecordPath = Fixture->Manager->RecordFilePath(*Id);
			// A folder at the record's path, so no save can replace it.
			IFileManager::Get().Delete(*RecordPath);
			IFileManager::Get().MakeDirectory(*RecordPath);
			// A real ticket, so the bytes verify and only the completed record's save fails. In
			// the other case the insecure address fails the download and that record cannot be
			// saved either.
			Fixture->Answer(0, bComplete ? ServerTicket(*Server, TEXT("tk-save"))
				: FVelumoOfflineManagerFixture::Ticket(TEXT("http://example.com/d/pack"), 100));
		});
		FVelumoTestSteps::AddWaitUntil(this, Name + TEXT(": settled"), [Fixture, Id]() { return IsSettled(Fixture->Manager->FindItem(*Id)); }, WaitSeconds);
		FVelumoTestSteps::AddStep([this, Server, Fixture, Id, Failures, Completions, Name, bComplete]()
		{
			const FVelumoDownloadItem* Item = Fixture->Manager->FindItem(*Id);
			TestTrue(Name + TEXT(": failed"), Item != nullptr && Item->State == EVelumoDownloadState::Failed);
			TestEqual(Name + TEXT(": shown as a write failure"), Item != nullptr ? Item->Error : FString(), FString(TEXT("write_failed")));
			TestEqual(Name + TEXT(": reported once"), *Failures, TArray<FString>{ TEXT("write_failed") });
			TestEqual(Name + TEXT(": never reported completed"), *Completions, 0);
			if (!bComplete)
			{
				Fixture->Manager.Reset();
				return;
			}
			// The verified bytes stay as the part file.
			TestEqual(Name + TEXT(": the verified bytes kept as the part file"), IFileManager::Get().FileSize(*Fixture->Manager->PartFilePath(*Id)),
				static_cast<int64>(Server->Payload.Num()));
			// The folder goes; Continue verifies the bytes on disk and finishes without downloading them again.
			IFileManager::Get().DeleteDirectory(*Fixture->Manager->RecordFilePath(*Id), false, true);
			// The record's place is free again; Continue verifies the bytes and finishes.
			Fixture->Manager->Resume(*Id);
		});
		if (!bComplete)
		{
			continue;
		}
		FVelumoTestSteps::AddWaitUntil(this, Name + TEXT(": settled again"), [Fixture, Id]() { return IsSettled(Fixture->Manager->FindItem(*Id)); }, WaitSeconds);
		FVelumoTestSteps::AddStep([this, Server, Fixture, Id, Completions, Name]()
		{
			const FVelumoDownloadItem* Item = Fixture->Manager->FindItem(*Id);
			TArray<uint8> Finished;
			TestTrue(Name + TEXT(": completed on Continue"), Item != nullptr && Item->State == EVelumoDownloadState::Completed
				&& FFileHelper::LoadFileToArray(Finished, *Item->File) && Finished == Server->Payload);
			TestEqual(Name + TEXT(": reported completed once"), *Completions, 1);
			// With a 3150049-byte payload in answers of 1048576, 3 + 1 = 4 requests, all from the
			// first pass; Continue asked for none.
			TestEqual(Name + TEXT(": nothing downloaded twice"), Server->DownloadRequests, Server->Payload.Num() / static_cast<int32>(Server->BytesPerResponse) + 1);
			TestTrue(Name + TEXT(": its record says completed"), ReadText(Fixture->Manager->RecordFilePath(*Id)).Contains(TEXT("\"state\":\"completed\"")));
			Fixture->Manager.Reset();
		});
	}
	return true;
}

#if PLATFORM_LINUX
namespace
{
	/** The seeds of the crafted-folder test: VELUMO_RESTORE_SEEDS="N" runs 1 to N, "A-B" runs A to B; else CI's 1 to 150. */
	TArray<int32> RestoreSeeds()
	{
		// Default seeds 1 to 150.
		TArray<int32> Fixed;
		for (int32 Seed = 1; Seed <= 150; ++Seed)
		{
			Fixed.Add(Seed);
		}
		return GetScheduleSeeds(TEXT("VELUMO_RESTORE_SEEDS"), Fixed);
	}

	/** What one crafted download folder held before restore, and what it must still hold after. */
	struct FCraftedFolder
	{
		/** Every file outside the download folder, with its content. */
		TMap<FString, FString> Outside;
		/** Ids whose record, or whole temporary record, stood under their own name as a plain file. */
		TSet<FGuid> OwnRecords;
		/** Plain part files and their lengths. */
		TMap<FGuid, int64> PartLengths;
		/** Unfinished records, by id, whose finished file is the download: size and digest as recorded. */
		TSet<FGuid> FinishedAsRecorded;
		/** Ids under whose record name something stood: a record, a damaged one, a link or a folder. */
		TSet<FGuid> RecordNamesTaken;
		// Every download id crafted, in order.
		TArray<FGuid> Ids;
	};

	/** Whether anything stands at the path: a file, a folder or a link, dangling or not. */
	bool AnythingAt(const FString& Path)
	{
		IPlatformFile& PlatformFile = FPlatformFileManager::Get().GetPlatformFile();
		// IsSymlink catches a dangling link, which FileExists does not see.
		return PlatformFile.FileExists(*Path) || PlatformFile.DirectoryExists(*Path) || PlatformFile.IsSymlink(*Path) == ESymlinkResult::Symlink;
	}

	/** A plain file, not a link. */
	bool PlainFileAt(const FString& Path)
	{
		return IFileManager::Get().FileExists(*Path) && FPlatformFileManager::Get().GetPlatformFile().IsSymlink(*Path) != ESymlinkResult::Symlink;
	}

	/** Writes a folder of downloads in every state a crash, another editor or an edit can leave; Seed picks which. */
	FCraftedFolder CraftFolder(const FVelumoOfflineManagerFixture& Fixture, int32 Seed)
	{
		// The same seed gives the same picks; the Guids are new each run.
		const FRandomStream Random(Seed);
		FCraftedFolder Crafted;
		const FString Outside = FPaths::Combine(Fixture.Root, TEXT("outside"));
		IFileManager::Get().MakeDirectory(*Outside, true);
		// Uniform over 0 to Count-1.
		const auto Pick = [&Random](int32 Count) { return Random.RandRange(0, Count - 1); };
		const auto InFolder = [&Fixture](const FGuid& Id, const TCHAR* Suffix) { return FPaths::Combine(Fixture.Folder, FVelumoDownloadItem::IdText(Id) + Suffix); };
		// A record under another download's name may meet a file, or a link, made there before: the first one stays.
		const auto WriteRecordOnce = [](const FString& Text, const FString& Path)
		{
			// Writes only where neither a file nor a link stands, and reports whether it wrote.
			if (FPlatformFileManager::Get().GetPlatformFile().IsSymlink(*Path) != ESymlinkResult::Symlink && !IFileManager::Get().FileExists(*Path))
			{
				FFileHelper::SaveStringToFile(Text, *Path);
				return true;
			}
			return false;
		};
		int32 OutsideCount = 0;
		// A file outside with its own content, or only a name for a link that dangles.
		const auto OutsideFile = [&Crafted, &Outside, &OutsideCount](const FString& Content, bool bCreate)
		{
			// Names target-0, target-1 and so on, in order; without bCreate the name is only a
			// link's dangling target.
			const FString Path = FPaths::Combine(Outside, FString::Printf(TEXT("target-%d"), OutsideCount++));
			if (bCreate)
			{
				FFileHelper::SaveStringToFile(Content, *Path);
				Crafted.Outside.Add(Path, Content);
			}
			return Path;
		};
		// Mixed-case and unknown words among the states.
		const TCHAR* const States[] = { TEXT("queued"), TEXT("downloading"), TEXT("Downloading"), TEXT("paused"), TEXT("failed"),
			TEXT("completed"), TEXT("cancelled"), TEXT("stalled") };
		const int64 Sizes[] = { 0, 100, 4096 };
		const int64 Counts[] = { 0, 50, 100, 4096, 5000 };
		// One to five downloads.
		const int32 Downloads = 1 + Pick(5);
		for (int32 Index = 0; Index < Downloads; ++Index)
		{
			Crafted.Ids.Add(FGuid::NewGuid());
		}
		for (const FGuid& Id : Crafted.Ids)
		{
			const FString State = States[Pick(UE_ARRAY_COUNT(States))];
			const int64 Size = Sizes[Pick(UE_ARRAY_COUNT(Sizes))];
			const int64 Received = Counts[Pick(UE_ARRAY_COUNT(Counts))];
			const TCHAR Letter = static_cast<TCHAR>(TEXT('a') + Pick(26));
			const FString Content = FString::ChrN(static_cast<int32>(Size), Letter);
			TArray<uint8> ContentBytes;
			ContentBytes.Init(static_cast<uint8>(Letter), static_cast<int32>(Size));
			const int32 DigestChoice = Pick(3);
			// The digest is none, the content's, or another file's.
			const FString Digest = DigestChoice == 0 ? FString() : DigestChoice == 1 ? FVelumoCrypto::Sha256Hex(ContentBytes)
				: FVelumoCrypto::Sha256Hex(MakePatternedFile(16, Seed));
			FString Record = MakeRecordText(Id, *State, Size, Received, Digest, FString());
			const int32 FileChoice = Pick(3);
			// The file field is none, the own finished name, or a file outside.
			if (FileChoice > 0)
			{
				Record.ReplaceInline(TEXT("\"file\":\"\""), *FString::Printf(TEXT("\"file\":\"%s\""),
					FileChoice == 1 ? *InFolder(Id, TEXT("-pack.zip")) : *OutsideFile(TEXT("outside archive"), true)));
			}

			bool bOwnRecord = false;
			// Record placement: none; under its own name (1, 2); under another name of this folder
			// or a stranger's (3), its own only when that name is this id; a link to an outside
			// record (4); half a record (5).
			switch (Pick(6))
			{
			case 0:
				break;
			case 1:
			case 2:
				bOwnRecord = WriteRecordOnce(Record, InFolder(Id, TEXT(".json")));
				break;
			case 3:
			{
				// Under another download's name, one of this folder's or a stranger's.
				const FGuid Under = Pick(2) == 0 ? Crafted.Ids[Pick(Crafted.Ids.Num())] : FGuid::NewGuid();
				bOwnRecord = WriteRecordOnce(Record, InFolder(Under, TEXT(".json"))) && Under == Id;
				break;
			}
			case 4:
				if (!IFileManager::Get().FileExists(*InFolder(Id, TEXT(".json"))))
				{
					MakeLink(OutsideFile(Record, true), InFolder(Id, TEXT(".json")));
				}
				break;
			default:
				WriteRecordOnce(Record.Left(Record.Len() / 2), InFolder(Id, TEXT(".json")));
				break;
			}
			// Temporary record: a valid own one (counts as an own record), one with another id, or
			// a link; picks 0 and 4 leave none.
			switch (Pick(5))
			{
			case 1:
				FFileHelper::SaveStringToFile(MakeRecordText(Id, States[Pick(UE_ARRAY_COUNT(States))], Size, Counts[Pick(UE_ARRAY_COUNT(Counts))],
					Digest, FString()), *InFolder(Id, TEXT(".json.tmp")));
				bOwnRecord = true;
				break;
			case 2:
				FFileHelper::SaveStringToFile(MakeRecordText(FGuid::NewGuid(), TEXT("paused"), Size, 0, FString(), FString()), *InFolder(Id, TEXT(".json.tmp")));
				break;
			case 3:
				MakeLink(OutsideFile(MakeRecordText(Id, TEXT("paused"), Size, 0, FString(), FString()), true), InFolder(Id, TEXT(".json.tmp")));
				break;
			default:
				break;
			}
			if (bOwnRecord)
			{
				Crafted.OwnRecords.Add(Id);
			}

			const int64 PartLengths[] = { 0, 50, 100, 4096, 6000 };
			// Part file: plain for 1 and 2, with its length noted; a link to outside bytes; a
			// dangling link; a folder.
			switch (Pick(6))
			{
			case 1:
			case 2:
			{
				const int64 Length = PartLengths[Pick(UE_ARRAY_COUNT(PartLengths))];
				FFileHelper::SaveStringToFile(FString::ChrN(static_cast<int32>(Length), TEXT('p')), *InFolder(Id, TEXT(".part")));
				Crafted.PartLengths.Add(Id, Length);
				break;
			}
			case 3:
				MakeLink(OutsideFile(FString::ChrN(6000, TEXT('o')), true), InFolder(Id, TEXT(".part")));
				break;
			case 4:
				MakeLink(OutsideFile(FString(), false), InFolder(Id, TEXT(".part")));
				break;
			case 5:
				IFileManager::Get().MakeDirectory(*InFolder(Id, TEXT(".part")));
				break;
			default:
				break;
			}
			// Finished file: the content, or one byte longer, or a link to a copy outside.
			switch (Pick(4))
			{
			case 1:
				FFileHelper::SaveStringToFile(Pick(2) == 0 ? Content : Content + TEXT("x"), *InFolder(Id, TEXT("-pack.zip")));
				break;
			case 2:
				MakeLink(OutsideFile(Content, true), InFolder(Id, TEXT("-pack.zip")));
				break;
			default:
				break;
			}
			// Lock: empty and plain, a link to a real file, or a dangling link.
			switch (Pick(4))
			{
			case 1:
				FFileHelper::SaveStringToFile(FString(), *InFolder(Id, TEXT(".lock")));
				break;
			case 2:
				MakeLink(OutsideFile(TEXT("lock"), true), InFolder(Id, TEXT(".lock")));
				break;
			case 3:
				MakeLink(OutsideFile(FString(), false), InFolder(Id, TEXT(".lock")));
				break;
			default:
				break;
			}
		}
		// Checked after all writes, since one download's record may land under another's name.
		for (const FGuid& Id : Crafted.Ids)
		{
			if (AnythingAt(InFolder(Id, TEXT(".json"))))
			{
				Crafted.RecordNamesTaken.Add(Id);
			}
		}
		return Crafted;
	}

	/** Every file outside the download folder still holds what it held, and no new one appeared. */
	void CheckOutside(FAutomationTestBase& Test, const FString& Name, const FVelumoOfflineManagerFixture& Fixture, const FCraftedFolder& Crafted)
	{
		TArray<FString> Now;
		// Counted first, so a new file outside shows up even when every old one is intact.
		IFileManager::Get().FindFiles(Now, *FPaths::Combine(Fixture.Root, TEXT("outside"), TEXT("*")), true, false);
		Test.TestEqual(Name + TEXT(": files outside"), Now.Num(), Crafted.Outside.Num());
		for (const TPair<FString, FString>& Pair : Crafted.Outside)
		{
			Test.TestEqual(Name + TEXT(": ") + FPaths::GetCleanFilename(Pair.Key) + TEXT(" outside"), ReadText(Pair.Key), Pair.Value);
		}
	}
}
#endif

#if PLATFORM_LINUX
namespace
{
	/** Lock files this process holds open, counted by the handles that hold them; they may close on any thread. */
	struct FHeldLocks
	{
		bool IsHeld(const FString& Path)
		{
			std::lock_guard<std::mutex> Guard(Mutex);
			// A path with no open handle reads as 0.
			return Counts.FindRef(Path) > 0;
		}

		void Change(const FString& Path, int32 By)
		{
			std::lock_guard<std::mutex> Guard(Mutex);
			// Called with +1 when a lock opens and -1 when its handle closes.
			Counts.FindOrAdd(Path) += By;
		}

		std::mutex Mutex;
		TMap<FString, int32> Counts;
	};

	/**
	 * Notes every deletion of a guarded folder (a work folder, its nested folder, a staging folder) made while nobody in
	 * this process held the lock file beside it. Installed by the game thread; pool threads delete through it.
	 */
	class FGuardedFolderWatch final : public FVelumoFaultyPlatformFile
	{
	public:
		FGuardedFolderWatch(const FString& InWatched, TSet<FString> InGuarded)
			: FVelumoFaultyPlatformFile(InWatched), Guarded(MoveTemp(InGuarded))
		{
		}

		virtual IFileHandle* OpenWrite(const TCHAR* Filename, bool bAppend = false, bool bAllowRead = false) override
		{
			// Opens of lock files are counted and wrapped, so the count drops when the handle
			// closes.
			IFileHandle* Opened = FVelumoFaultyPlatformFile::OpenWrite(Filename, bAppend, bAllowRead);
			const FString Path(Filename);
			if (Opened == nullptr || !Path.EndsWith(TEXT(".lock"), ESearchCase::CaseSensitive))
			{
				return Opened;
			}
			Locks->Change(Path, 1);
			return new FReleaseWatchedHandle(Opened, MakeShared<TFunction<void()>>([Held = Locks, Path]() { Held->Change(Path, -1); }));
		}

		virtual bool DeleteDirectoryRecursively(const TCHAR* Directory) override
		{
			FString Folder(Directory);
			// The nested ".inner" folder shares its base folder's lock.
			Folder.RemoveFromEnd(TEXT(".inner"), ESearchCase::CaseSensitive);
			// Noted when no handle in this process holds the lock; the deletion still happens.
			if (Guarded.Contains(Directory) && !Locks->IsHeld(Folder + TEXT(".lock")))
			{
				std::lock_guard<std::mutex> Guard(Mutex);
				Unguarded.Add(Directory);
			}
			// The deletion goes through in every case; only the record of it differs.
			return FVelumoFaultyPlatformFile::DeleteDirectoryRecursively(Directory);
		}

		TArray<FString> GetUnguarded()
		{
			std::lock_guard<std::mutex> Guard(Mutex);
			return Unguarded;
		}

	private:
		const TSet<FString> Guarded;
		// Shared with every wrapped handle, which may close after the watch is gone.
		TSharedRef<FHeldLocks, ESPMode::ThreadSafe> Locks = MakeShared<FHeldLocks, ESPMode::ThreadSafe>();
		std::mutex Mutex;
		TArray<FString> Unguarded;
	};

	/** How a crafted guarded folder's lock file stands. */
	enum class ECraftedLock : uint8
	{
		Missing,
		/** Left by a killed editor: nobody holds it. */
		Left,
		/** Held by another running editor, whose work uses the folder. */
		HeldElsewhere,
		Link,
		Folder,
		ReadOnly,
	};

	/** One crafted work or staging folder, with the folder beside it that its lock also guards (an extraction's). */
	struct FCraftedGuarded
	{
		FString Folder;
		// The folders actually created for this entry, whose file counts are compared afterwards.
		TArray<FString> Present;
		ECraftedLock Lock = ECraftedLock::Missing;
	};

	int32 CountFiles(const FString& Folder)
	{
		TArray<FString> Files;
		IFileManager::Get().FindFilesRecursive(Files, *Folder, TEXT("*"), true, false);
		return Files.Num();
	}

	/**
	 * Crafts the state folder's work folders and a project's staging folders as killed editors, running ones and edits
	 * leave them, then starts two editors over them, the second while the first's clean-up may still run. Only what
	 * no running editor holds goes, and only under its lock; nothing another editor holds, nothing a lock file that no
	 * editor can open stands for, and nothing outside is touched.
	 */
	void CheckGuardedFolders(FAutomationTestBase& Test, const FString& Name, const FString& Root, int32 Seed)
	{
		// A stream of its own per seed, apart from CraftFolder's.
		const FRandomStream Random(Seed * 101 + 7);
		const auto Pick = [&Random](int32 Count) { return Random.RandRange(0, Count - 1); };
		const FString StateDir = FPaths::Combine(Root, TEXT("s"));
		const FString Project = FPaths::Combine(Root, TEXT("project"));
		const FString Staging = FPaths::Combine(Project, TEXT("Saved/Velumo/t"));
		const FString Outside = FPaths::Combine(Root, TEXT("guarded-outside"));
		TArray<FCraftedGuarded> Crafted;
		TArray<TUniquePtr<FVelumoDownloadLock>> OtherEditors;
		TSet<FString> Guarded;
		const auto Craft = [&](const FString& Folder, bool bNested)
		{
			FCraftedGuarded& Entry = Crafted.AddDefaulted_GetRef();
			Entry.Folder = Folder;
			// Content is nothing, the folder, or, for nested work folders only, the folder plus
			// its ".inner" beside it.
			const int32 Content = Pick(bNested ? 3 : 2);
			for (int32 Index = 0; Index < Content; ++Index)
			{
				const FString Present = Index == 0 ? Folder : Folder + TEXT(".inner");
				for (int32 File = 0, Files = 1 + Pick(6); File < Files; ++File)
				{
					FFileHelper::SaveStringToFile(TEXT("x"), *FPaths::Combine(Present, FString::Printf(TEXT("Content/f%d.uasset"), File)));
				}
				Entry.Present.Add(Present);
			}
			Guarded.Add(Folder);
			Guarded.Add(Folder + TEXT(".inner"));
			const FString LockPath = Folder + TEXT(".lock");
			// Any of the six lock standings, uniformly.
			Entry.Lock = static_cast<ECraftedLock>(Pick(6));
			switch (Entry.Lock)
			{
			case ECraftedLock::Left:
				FFileHelper::SaveStringToFile(FString(), *LockPath);
				break;
			case ECraftedLock::HeldElsewhere:
				// Held by the test for the whole check, as a running editor would hold it.
				OtherEditors.Add(FVelumoDownloadLock::TryAcquire(LockPath));
				break;
			case ECraftedLock::Link:
			{
				const FString Target = FPaths::Combine(Outside, FPaths::GetCleanFilename(LockPath));
				FFileHelper::SaveStringToFile(TEXT("outside"), *Target);
				MakeLink(Target, LockPath);
				break;
			}
			case ECraftedLock::Folder:
				IFileManager::Get().MakeDirectory(*LockPath, true);
				break;
			case ECraftedLock::ReadOnly:
				FFileHelper::SaveStringToFile(FString(), *LockPath);
				FPlatformFileManager::Get().GetPlatformFile().SetReadOnly(*LockPath, true);
				break;
			default:
				break;
			}
		};
		IFileManager::Get().MakeDirectory(*StateDir, true);
		IFileManager::Get().MakeDirectory(*Staging, true);
		IFileManager::Get().MakeDirectory(*Outside, true);
		// Not a work folder, since its name is not an id.
		FFileHelper::SaveStringToFile(TEXT("not a work folder"), *FPaths::Combine(StateDir, TEXT("notes/keep.txt")));
		for (int32 Index = 0, Count = 1 + Pick(4); Index < Count; ++Index)
		{
			Craft(FPaths::Combine(StateDir, FVelumoDownloadItem::IdText(FGuid::NewGuid())), true);
		}
		for (int32 Index = 0, Count = 1 + Pick(3); Index < Count; ++Index)
		{
			// Staging folder names are six characters of a Guid.
			Craft(FPaths::Combine(Staging, FGuid::NewGuid().ToString(EGuidFormats::Short).Left(6)), false);
		}
		TMap<FString, int32> FilesBefore;
		for (const FCraftedGuarded& Entry : Crafted)
		{
			for (const FString& Present : Entry.Present)
			{
				FilesBefore.Add(Present, CountFiles(Present));
			}
		}

		{
			// Scoped, so the watch goes away once both controllers are released.
			FGuardedFolderWatch Watch(Root, Guarded);
			FVelumoControllerConfig Config;
			// Nothing listens there, so the controllers reach no site.
			Config.SiteBaseUrl = TEXT("http://127.0.0.1:9");
			Config.ProjectDir = Project;
			Config.DownloadDirectory = FPaths::Combine(Root, TEXT("Downloads"));
			Config.StateDir = StateDir;
			Config.PluginVersion = TEXT("1.0.0");
			Config.SecretStore = IVelumoSecretStore::CreateInMemory();
			Config.OpenUrl = [](const FString&) {};
			// Two editors one after the other; the second may start while the first's clean-up
			// still runs.
			TSharedPtr<FVelumoController, ESPMode::ThreadSafe> First = FVelumoController::Create(Config);
			TSharedPtr<FVelumoController, ESPMode::ThreadSafe> Second = FVelumoController::Create(Config);
			const double Deadline = FPlatformTime::Seconds() + 30.0;
			// Polls every millisecond, for up to 30 seconds, until both clean-ups have ended.
			while ((First->HasPendingDeletions() || Second->HasPendingDeletions()) && FPlatformTime::Seconds() < Deadline)
			{
				FPlatformProcess::Sleep(0.001f);
			}
			Test.TestFalse(Name + TEXT(": the start-ups' clean-ups ended"), First->HasPendingDeletions() || Second->HasPendingDeletions());
			First.Reset();
			Second.Reset();
			for (const FString& Folder : Watch.GetUnguarded())
			{
				Test.AddError(Name + TEXT(": deleted while nobody held its lock: ") + FPaths::GetCleanFilename(Folder));
			}
		}

		for (const FCraftedGuarded& Entry : Crafted)
		{
			const TCHAR* const LockNames[] = { TEXT("no lock file"), TEXT("a lock file left"), TEXT("a lock held elsewhere"),
				TEXT("a linked lock file"), TEXT("a folder for a lock file"), TEXT("a read-only lock file") };
			const FString What = FString::Printf(TEXT("%s: %s with %s: "), *Name, *FPaths::GetCleanFilename(Entry.Folder),
				LockNames[static_cast<int32>(Entry.Lock)]);
			// Missing or left locks belong to no one. Held, linked, folder and read-only ones
			// cannot be taken, so they protect the folder.
			const bool bNobodyHolds = Entry.Lock == ECraftedLock::Missing || Entry.Lock == ECraftedLock::Left;
			for (const FString& Present : Entry.Present)
			{
				if (bNobodyHolds)
				{
					Test.TestFalse(What + TEXT("nobody's, it is gone"), IFileManager::Get().DirectoryExists(*Present));
				}
				else
				{
					Test.TestEqual(What + TEXT("it stays whole"), CountFiles(Present), FilesBefore.FindRef(Present));
				}
			}
			if (bNobodyHolds)
			{
				Test.TestFalse(What + TEXT("its lock file goes"), AnythingAt(Entry.Folder + TEXT(".lock")));
			}
			else
			{
				Test.TestTrue(What + TEXT("its lock file stays"), AnythingAt(Entry.Folder + TEXT(".lock")));
			}
		}
		Test.TestTrue(Name + TEXT(": what is not a work folder stays"), IFileManager::Get().FileExists(*FPaths::Combine(StateDir, TEXT("notes/keep.txt"))));
		TArray<FString> OutsideNow;
		IFileManager::Get().FindFiles(OutsideNow, *FPaths::Combine(Outside, TEXT("*")), true, false);
		for (const FString& File : OutsideNow)
		{
			// Each file outside still holds "outside": nothing was written through a link.
			Test.TestEqual(Name + TEXT(": a lock's link target is left alone"), ReadText(FPaths::Combine(Outside, File)), FString(TEXT("outside")));
		}
		// The other editors' holds are let go.
		OtherEditors.Empty();
	}
}
#endif

// Generated download folders: records and temporary records in every state, under their own names or others', part,
// finished and lock files, plain, missing, links out of the folder or folders. Restore and the actions after it must
// keep the rule: nothing outside the folder is touched, a record counts only under its own id's name, and what
// restore keeps agrees with the part file.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadCraftedFoldersTest, "Velumo.Download.CraftedFolders",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadCraftedFoldersTest::RunTest(const FString&)
{
#if !PLATFORM_LINUX
	AddInfo(TEXT("no symbolic links here: the generated folders need them"));
#else
	// Seeds with at least one error.
	int32 Failed = 0;
	const TArray<int32> Seeds = RestoreSeeds();
	for (const int32 Seed : Seeds)
	{
		// Errors so far, so this seed's own can be counted.
		const int32 ErrorsBefore = ExecutionInfo.GetErrorTotal();
		const FString Name = FString::Printf(TEXT("seed %d"), Seed);
		FVelumoOfflineManagerFixture Fixture;
		const FCraftedFolder Crafted = CraftFolder(Fixture, Seed);
		Fixture.MakeManager();
		FVelumoDownloadManager& Manager = *Fixture.Manager;
		// A member account, so more downloads may run at once.
		Manager.SetAccount(TEXT("acct-1"), true);
		Manager.RestoreUnfinished();
		// Restored twice, as after a sign-in.
		Manager.RestoreUnfinished();
		CheckOutside(*this, Name + TEXT(" after restore"), Fixture, Crafted);
		for (const FVelumoDownloadItem& Item : Manager.GetItems())
		{
			const FString ItemName = Name + TEXT(" ") + FVelumoDownloadItem::IdText(Item.Id);
			TestTrue(ItemName + TEXT(": restored only from a record under its own name"), Crafted.OwnRecords.Contains(Item.Id));
			const FString PartPath = Manager.PartFilePath(Item.Id);
			// -1 for a link, so a linked part file counts as no bytes.
			const int64 PartNow = FPlatformFileManager::Get().GetPlatformFile().IsSymlink(*PartPath) == ESymlinkResult::Symlink ? -1
				: IFileManager::Get().FileSize(*PartPath);
			if (Item.State == EVelumoDownloadState::Paused || Item.State == EVelumoDownloadState::Failed)
			{
				// A paused or failed item counts what its plain part file holds, and nothing for a
				// link or a missing file.
				TestEqual(ItemName + TEXT(": received agrees with the part file"), Item.Received, FMath::Max<int64>(PartNow, 0));
			}
			if (Item.State == EVelumoDownloadState::Completed && !Item.File.IsEmpty())
			{
				TestTrue(ItemName + TEXT(": a completed download's file is its own plain file"), Item.File == Manager.FinishedFilePath(Item)
					&& FPlatformFileManager::Get().GetPlatformFile().IsSymlink(*Item.File) != ESymlinkResult::Symlink);
			}
		}
		for (const TPair<FGuid, int64>& Part : Crafted.PartLengths)
		{
			const int64 Length = IFileManager::Get().FileSize(*Manager.PartFilePath(Part.Key));
			const FVelumoDownloadItem* Item = Manager.FindItem(Part.Key);
			const bool bOrphan = !Crafted.RecordNamesTaken.Contains(Part.Key) && !AnythingAt(Manager.RecordFilePath(Part.Key));
			TestTrue(Name + TEXT(": a part file is cut only by its own download, to what it restored, and deleted only without a record"),
				Length == Part.Value || (Item != nullptr && Length < Part.Value && Item->Received == Length) || (bOrphan && Length < 0));
		}
		// Nobody else holds a lock here: a part file or lock that no record file stands beside is a cancel cut off, and goes.
		for (const FGuid& Id : Crafted.Ids)
		{
			const FString LockPath = Manager.LockFilePath(Id);
			if (!AnythingAt(Manager.RecordFilePath(Id)) && FPlatformFileManager::Get().GetPlatformFile().IsSymlink(*LockPath) != ESymlinkResult::Symlink)
			{
				TestFalse(Name + TEXT(": a part file without its record is left"), PlainFileAt(Manager.PartFilePath(Id)));
				TestFalse(Name + TEXT(": a lock without its record is left"), PlainFileAt(LockPath));
			}
		}

		// A second editor over the same folder starts up, whose tickets are refused at once.
		TSharedPtr<FVelumoDownloadManager> Other = MakeShared<FVelumoDownloadManager>(Fixture.Folder, [](const FString&, const FString&)
		{
			return MakeFulfilledPromise<FVelumoTicketResult>().GetFuture();
		});
		Other->SetAccount(TEXT("acct-1"), false);
		Other->RestoreUnfinished();
		for (const FVelumoDownloadItem& Item : Other->GetItems())
		{
			TestTrue(Name + TEXT(": the second editor restores only from a record under its own name"), Crafted.OwnRecords.Contains(Item.Id));
		}

		// What a user may do next, in either editor: continue, cancel or remove each download.
		for (const FVelumoDownloadItem& Item : Other->GetItems())
		{
			// The choice comes from seed and id, so it does not depend on item order.
			if (FRandomStream(Seed * 17 + GetTypeHash(Item.Id)).RandRange(0, 1) == 0)
			{
				Other->Resume(Item.Id);
			}
		}
		for (const FVelumoDownloadItem& Item : Manager.GetItems())
		{
			switch (FRandomStream(Seed * 31 + GetTypeHash(Item.Id)).RandRange(0, 3))
			{
			case 0:
				Manager.Resume(Item.Id);
				// Answers only the request this Resume made, if any.
				if (Fixture.Pending->Num() > 0 && !(*Fixture.Pending).Last().bAnswered)
				{
					Fixture.Answer(Fixture.Pending->Num() - 1, FVelumoOfflineManagerFixture::Ticket(UnreachableUrl, FMath::Max<int64>(Item.Size, 1)));
				}
				Manager.Cancel(Item.Id);
				break;
			case 1:
				Manager.Cancel(Item.Id);
				break;
			case 2:
				Manager.Remove(Item.Id);
				break;
			default:
				Manager.Resume(Item.Id);
				break;
			}
		}
		for (const FVelumoDownloadItem& Item : Other->GetItems())
		{
			switch (FRandomStream(Seed * 13 + GetTypeHash(Item.Id)).RandRange(0, 2))
			{
			case 0:
				Other->Cancel(Item.Id);
				break;
			case 1:
				Other->Remove(Item.Id);
				break;
			default:
				Other->Resume(Item.Id);
				break;
			}
		}
		Other.Reset();
		Fixture.Manager.Reset();
		CheckOutside(*this, Name + TEXT(" after the actions"), Fixture, Crafted);
		// Then the work and staging folders, with the same seed.
		CheckGuardedFolders(*this, Name, Fixture.Root, Seed);
		Failed += ExecutionInfo.GetErrorTotal() > ErrorsBefore ? 1 : 0;
	}
	AddInfo(FString::Printf(TEXT("crafted folders: %d run, %d failed"), Seeds.Num(), Failed));
#endif
	return true;
}

namespace
{
	/**
	 * Drives download managers over one folder through a random schedule per seed: the site answers ranges, errors,
	 * whole files, empty and cut bodies, changes its file or stalls; the disk fills, turns read-only or refuses
	 * writes; the editor restarts, or dies at a random change to the folder or between the final move and the
	 * record; a second editor starts up over the folder and presses Continue, Pause or Cancel, between frames or
	 * inside any file operation of the first (before or after an open, write, flush, close, look, move or deletion of
	 * a record, temporary record, part file, finished file or lock), as a second process can. Every frame, and once
	 * the faults are lifted and the user has pressed Continue on whatever stopped, it checks what must always hold.
	 * A failure names its seed and the schedule that led to it. Game thread; polled once a frame.
	 *
	 * Only the game thread's operations take the second editor in: its start-up and presses are game-thread code, so
	 * the HTTP thread's writes into a part file and the pool's reads of it pass unseen. Nor does one land while the
	 * second editor lives on: its own ticks and answers go through the same platform file, and acting inside its own
	 * operation would be re-entrancy no two processes have. So an editor that starts inside an operation presses
	 * its one button and closes there, or stays on and acts between frames from then on.
	 */
	class FVelumoFaultSchedule : public TSharedFromThis<FVelumoFaultSchedule>
	{
	public:
		// Takes the test for its errors, the online fixture for its fake site and ticket provider,
		// and the seeds to run.
		FVelumoFaultSchedule(FAutomationTestBase* InTest, FFixtureRef InFixture, TArray<int32> InSeeds)
			: Test(InTest), Fixture(MoveTemp(InFixture)), Seeds(MoveTemp(InSeeds))
		{
		}

		/** Runs the schedules one after another; true once the last one is over. */
		bool Poll()
		{
			// Idle starts the next seed or ends the run; Events applies scheduled events; Settle
			// presses Continue until every download ends. Observe runs after either unless a
			// violation has ended the seed.
			if (Phase == EPhase::Idle)
			{
				if (NextSeed >= Seeds.Num())
				{
					// The run's summary, logged when every seed is over.
					UE_LOG(LogTemp, Display, TEXT("Fault schedules: %d run, %d failed; %d starts of the other editor landed inside a file operation"),
						Seeds.Num(), FailedSeeds, InsideStartsInAll);
					return true;
				}
				StartSeed(Seeds[NextSeed++]);
				return false;
			}
			if (Phase == EPhase::Events)
			{
				RunEvents();
			}
			else
			{
				Settle();
			}
			if (Phase != EPhase::Idle && !bViolated)
			{
				Observe();
			}
			if (bViolated)
			{
				// The first violation ends the seed at once; the next poll starts another.
				EndSeed();
			}
			return false;
		}

	private:
		enum class EPhase : uint8
		{
			Idle,
			Events,
			Settle,
		};

		/** What the invariants remember of one download. */
		struct FWatched
		{
			// Shown in notes and violations in place of the id.
			FString Slug;
			/** The most bytes that a record on disk has vouched for since the bytes last had to go. */
			int64 HighWater = 0;
			// Paused by the user here, which explains a pause without an error.
			bool bUserPaused = false;
			/** Brought back paused by a start of the editor, which offers to continue it. */
			bool bRestoredPaused = false;
			/** The other editor's user took it over; this editor leaves it alone until Continue is pressed here. */
			bool bOtherRuns = false;
			// Cancelled in either editor; most checks skip it from then on.
			bool bCancelled = false;
			/** Refusals of the disk counted when the user last pressed Continue on it, or it started. */
			int32 RefusalsAtStart = 0;
			// Presses of Continue; Settle stops at more than 40.
			int32 Continues = 0;
			/** The completed file already checked, so that it is hashed once. */
			FString CheckedFile;
			/** Completed here with the server's bytes: it stays completed until it is cancelled. */
			bool bFinished = false;
			/** Its record was seen on disk: from then on only a cancel takes it away. */
			bool bRecordSeen = false;
			/** The bytes of the intact part file when Continue was last pressed, and the server's file then. */
			int64 ContinuedWith = 0;
			// ServerFile when Continue was pressed; a change since then excuses lost bytes.
			int32 ServerFileAtContinue = 0;
		};

		/** Where in the first editor's file operations the second editor's start-up lands. */
		struct FLanding
		{
			/** The step, or any when unset. */
			TOptional<EVelumoFileStep> Step;
			/** The kind of file (see KindOf), or any when empty. */
			FString Kind;
			// After the step rather than before it.
			bool bAfter = false;
			/** Matching steps that pass first. */
			int32 Skip = 0;
		};

		/** A start-up of the second editor inside an operation of the first. */
		struct FInsideStart
		{
			// Where the start-up lands.
			FLanding Landing;
			/** The locks it finds are held for this many operations before it reads the records; 0: none are held. */
			int32 HoldSteps = 0;
			/** What its user presses at once: 0 nothing, 1 Continue, 2 Pause, 3 Cancel. */
			int32 Button = 0;
			/** It stays open and acts between frames; otherwise it closes at once. */
			bool bStays = false;
		};

		/** What the free-space query answers; the managers ask it on the game thread. */
		struct FDisk
		{
			// Set while the disk reports almost no free space.
			bool bLow = false;
			// Low answers given, counted among refusals.
			int32 LowAnswers = 0;
		};

		enum class EFolderFault : uint8
		{
			None,
			ReadOnly,
			/** The editor dies at the next freeze; the folder is frozen from then until it has restarted. */
			Crash,
		};

		void StartSeed(int32 InSeed)
		{
			// A fresh stream per seed, so each seed replays the same events.
			Seed = InSeed;
			Random = FRandomStream(Seed);
			SeedStart = FPlatformTime::Seconds();
			Schedule.Reset();
			Watched.Reset();
			ServedSha256.Reset();
			bViolated = false;
			bServerChanged = false;
			bDiskFull = false;
			bWriteErrors = false;
			bLockErrors = false;
			bRecordErrors = false;
			FolderFault = EFolderFault::None;
			StallFrames = 0;
			HoldFrames = 0;
			Pending.Reset();
			Holding.Reset();
			HoldStepsLeft = 0;
			// A stream of its own, so that the events of a seed stay what they were before starts could land inside.
			Inside = FRandomStream(Seed * 7919 + 13);
			// The start-ups' stream, seeded apart from Random.
			ServerFile = 0;
			Disk = MakeShared<FDisk>();
			// A folder per seed beside the fixture's, deleted first in case an earlier run left
			// it.
			Root = FPaths::Combine(FPaths::GetPath(Fixture->Folder), FString::Printf(TEXT("Schedule%d"), Seed));
			Folder = FPaths::Combine(Root, TEXT("Downloads"));
			IFileManager::Get().DeleteDirectory(*Root, false, true);
			IFileManager::Get().MakeDirectory(*Folder, true);
			// Beside the download folder: a download must never touch it.
			FFileHelper::SaveStringToFile(TEXT("not a download"), *FPaths::Combine(Root, TEXT("Beside.txt")));
			// The layer over the download folder. Its hook reports every file step the managers
			// make, and OnFileStep decides what happens there.
			Layer = MakeUnique<FVelumoFaultyPlatformFile>(Folder);
			TWeakPtr<FVelumoFaultSchedule> WeakSchedule = AsShared();
			Layer->InterleaveWith([WeakSchedule](EVelumoFileStep Step, bool bAfter, const FString& Path)
			{
				if (TSharedPtr<FVelumoFaultSchedule> This = WeakSchedule.Pin())
				{
					This->OnFileStep(Step, bAfter, Path);
				}
			});

			FVelumoFakeServer& Server = *Fixture->Server;
			Server.ScriptedAnswers.Reset();
			Server.bHoldDownloads = false;
			// A member one time in four.
			Server.bMember = Random.RandRange(0, 3) == 0;
			const int64 RangeSizes[] = { 4 * 1024, 16 * 1024, 64 * 1024, 1024 * 1024 };
			Server.BytesPerResponse = RangeSizes[Random.RandRange(0, 3)];
			// The tag carries the seed and a version number, starting at 1.
			Server.ETag = FString::Printf(TEXT("\"s%d-1\""), Seed);
			Server.Payload = RandomBytes();
			Server.PayloadSha256 = FVelumoCrypto::Sha256Hex(Server.Payload);
			// Every digest the site has served; a completed file must match one of them.
			ServedSha256.Add(Server.PayloadSha256);
			// A second resource, "kit", for runs with two items.
			const TSharedRef<FVelumoFakeResource> Kit = MakeShared<FVelumoFakeResource>();
			Kit->Bytes = RandomBytes();
			Kit->Sha256 = FVelumoCrypto::Sha256Hex(Kit->Bytes);
			Kit->FileName = TEXT("kit.zip");
			Kit->Title = TEXT("Kit");
			Server.Resources.Add(TEXT("kit"), Kit);
			ServedSha256.Add(Kit->Sha256);
			// One seed in four lets the server's file change.
			bChangingServer = Random.RandRange(0, 3) == 0;
			// Between 4 and 24 events before the faults are lifted.
			EventsLeft = Random.RandRange(4, 24);
			FramesToWait = 0;
			Note(FString::Printf(TEXT("%lld and %lld bytes, ranges of %lld, %s%s"), static_cast<int64>(Server.Payload.Num()),
				static_cast<int64>(Kit->Bytes.Num()), Server.BytesPerResponse, Server.bMember ? TEXT("member") : TEXT("free"),
				bChangingServer ? TEXT(", a server whose file changes") : TEXT("")));

			// Editor is the first editor, whose file steps the schedule watches.
			Editor = MakeManager();
			const int32 Items = Random.RandRange(1, 2);
			for (int32 Index = 0; Index < Items; ++Index)
			{
				const FString ItemSlug = Index == 0 ? Slug : TEXT("kit");
				FWatched Item;
				Item.Slug = ItemSlug;
				// Refusals so far; a later disk failure must come after more of them.
				Item.RefusalsAtStart = Refusals();
				Watched.Add(Editor->Enqueue(ItemSlug, FString()), Item);
			}
			Phase = EPhase::Events;
		}

		TArray<uint8> RandomBytes()
		{
			TArray<uint8> Bytes;
			// 48 to 320 KiB of random bytes from the seed's stream.
			Bytes.SetNumUninitialized(Random.RandRange(48 * 1024, 320 * 1024));
			for (uint8& Byte : Bytes)
			{
				Byte = static_cast<uint8>(Random.GetUnsignedInt());
			}
			return Bytes;
		}

		TSharedPtr<FVelumoDownloadManager> MakeManager()
		{
			const TSharedPtr<FVelumoDownloadManager> Manager = MakeShared<FVelumoDownloadManager>(Folder, Fixture->MakeTicketProvider());
			// Short retry delays, so schedules run in frames rather than seconds.
			Manager->FirstRetryDelay = 0.02;
			// A stalled answer is caught within a few frames rather than a minute.
			Manager->SlowRangeWindowSeconds = 0.25;
			const TSharedRef<FDisk> Shared = Disk.ToSharedRef();
			Manager->FreeSpaceQuery = [Shared](const FString&, int64& OutFreeBytes)
			{
				// A low disk answers 1024 free bytes and counts the answer as a refusal; otherwise
				// a quarter of int64's range.
				Shared->LowAnswers += Shared->bLow ? 1 : 0;
				OutFreeBytes = Shared->bLow ? 1024 : MAX_int64 / 4;
				return true;
			};
			Manager->SetAccount(TEXT("acct-1"), Fixture->Server->bMember);
			TWeakPtr<FVelumoFaultSchedule> WeakThis = AsShared();
			Manager->OnFailed.AddLambda([WeakThis](const FGuid& Id, const FString& Code)
			{
				if (TSharedPtr<FVelumoFaultSchedule> This = WeakThis.Pin())
				{
					This->OnFailed(Id, Code);
				}
			});
			return Manager;
		}

		int32 Refusals() const
		{
			// The layer's refused operations plus low free-space answers.
			return (Layer.IsValid() ? Layer->GetRefusals() : 0) + (Disk.IsValid() ? Disk->LowAnswers : 0);
		}

		void Note(const FString& Text)
		{
			Schedule.Add(Text);
		}

		void Violation(const FString& Text)
		{
			// Only the first violation per seed is reported, with the faults active at that moment
			// and the whole schedule so far.
			if (bViolated)
			{
				return;
			}
			bViolated = true;
			++FailedSeeds;
			TArray<FString> Active;
			if (FolderFault == EFolderFault::ReadOnly)
			{
				Active.Add(TEXT("read-only folder"));
			}
			if (StartUpHolds.Num() > 0)
			{
				Active.Add(TEXT("start-up holds"));
			}
			if (bDiskFull)
			{
				Active.Add(TEXT("full disk"));
			}
			if (bWriteErrors)
			{
				Active.Add(TEXT("write errors"));
			}
			if (Phase == EPhase::Settle)
			{
				Active.Add(TEXT("after the faults"));
			}
			Test->AddError(FString::Printf(TEXT("seed %d: %s [%s]\n    schedule: %s"), Seed, *Text, *FString::Join(Active, TEXT(", ")),
				*FString::Join(Schedule, TEXT("; "))));
		}

		FString IdName(const FGuid& Id) const
		{
			const FWatched* Item = Watched.Find(Id);
			return Item != nullptr ? Item->Slug : FString(TEXT("?"));
		}

		FGuid PickItem()
		{
			return PickItemWith(Random);
		}

		FGuid PickItemWith(const FRandomStream& Stream) const
		{
			TArray<FGuid> Ids;
			Watched.GetKeys(Ids);
			// Uniform over the watched ids, from whichever stream is given.
			return Ids[Stream.RandRange(0, Ids.Num() - 1)];
		}

		void OnFailed(const FGuid& Id, const FString& Code)
		{
			const FWatched* Item = Watched.Find(Id);
			// Ignored between seeds, for unwatched ids, and while the editor dies, since its
			// failures then come from a frozen folder.
			if (Phase == EPhase::Idle || Item == nullptr || FolderFault == EFolderFault::Crash)
			{
				return;
			}
			// A failure of the disk is true only when the disk refused something since the download last started.
			const bool bDiskCode = Code == TEXT("write_failed") || Code == TEXT("disk_space");
			// Checked against the count at its last start or Continue.
			if (bDiskCode && Refusals() == Item->RefusalsAtStart)
			{
				Violation(FString::Printf(TEXT("%s failed with %s while the disk refused nothing"), *IdName(Id), *Code));
			}
		}

		void RunEvents()
		{
			// An armed crash froze the folder, so the editor dies now and restarts.
			if (FolderFault == EFolderFault::Crash && Layer->IsFrozen())
			{
				Note(TEXT("the editor dies there"));
				RestartEditor(false);
			}
			if (HoldFrames > 0 && --HoldFrames == 0)
			{
				// When its frames run out, a start-up between frames runs: a landed one that holds
				// locks finishes, otherwise a plain one starts.
				if (Holding.IsSet())
				{
					// The first editor made no operation for a while: the start-up goes on between frames.
					FinishInsideStart(TEXT("between frames"));
				}
				else
				{
					StartOtherEditor();
				}
			}
			// A stall ends after its frames.
			if (StallFrames > 0 && --StallFrames == 0)
			{
				Fixture->Server->bHoldDownloads = false;
				Fixture->Server->ReleaseHeldDownloads();
			}
			if (FramesToWait > 0)
			{
				--FramesToWait;
				return;
			}
			// Out of events: the faults are lifted and the seed settles.
			if (EventsLeft-- <= 0)
			{
				BeginSettle();
				return;
			}
			ApplyEvent();
			// 0 to 6 idle frames before the next event.
			FramesToWait = Random.RandRange(0, 6);
		}

		void ApplyEvent()
		{
			FVelumoFakeServer& Server = *Fixture->Server;
			// Armed from the Inside stream, so the event stream below stays the same for a seed.
			if (CanArmInsideStart() && Inside.RandRange(0, 2) == 0)
			{
				ArmInsideStart();
			}
			// A branch whose condition fails passes the pick down: 25-28 without a changing server
			// become a stall, 55-59 with a folder fault already set fall to the other-editor
			// branch, and 66-75 without another editor to a pause.
			const int32 Pick = Random.RandRange(0, 99);
			if (Pick < 14)
			{
				// Errors for the next requests: 403, 416, or twice as often 503, with bodies from
				// none to 400 KiB, one to three times.
				const int32 Statuses[] = { 403, 416, 503, 503 };
				const int64 Bodies[] = { 0, 40, 2048, 400 * 1024 };
				const int32 Status = Statuses[Random.RandRange(0, 3)];
				const int64 Body = Bodies[Random.RandRange(0, 3)];
				const int32 Times = Random.RandRange(1, 3);
				for (int32 Index = 0; Index < Times; ++Index)
				{
					Server.ScriptedAnswers.Add({ Status, Body });
				}
				Note(FString::Printf(TEXT("%d x %d with %lld bytes"), Times, Status, Body));
			}
			else if (Pick < 18)
			{
				// A whole-file 200 to a range request makes the earlier bytes another file's, so
				// it counts as a change of the server's file.
				Server.ScriptedAnswers.Add({ 200, Random.RandRange(0, 1) == 0 ? 1024 * 1024 : 10000 });
				bServerChanged = true;
				++ServerFile;
				Note(TEXT("200 whole file"));
			}
			else if (Pick < 22)
			{
				// A 206 with 0 or 1 bytes.
				Server.ScriptedAnswers.Add({ 206, Random.RandRange(0, 1) == 0 ? 0 : 1 });
				Note(TEXT("206 of 0 or 1 bytes"));
			}
			else if (Pick < 25)
			{
				const int64 RangeSizes[] = { 4 * 1024, 16 * 1024, 64 * 1024, 1024 * 1024 };
				Server.BytesPerResponse = RangeSizes[Random.RandRange(0, 3)];
				Note(FString::Printf(TEXT("ranges of %lld"), Server.BytesPerResponse));
			}
			else if (Pick < 29 && bChangingServer)
			{
				// A new file, with a new digest and a new tag.
				Server.Payload = RandomBytes();
				Server.PayloadSha256 = FVelumoCrypto::Sha256Hex(Server.Payload);
				Server.ETag = FString::Printf(TEXT("\"s%d-%d\""), Seed, ServedSha256.Num() + 1);
				ServedSha256.Add(Server.PayloadSha256);
				bServerChanged = true;
				++ServerFile;
				Note(FString::Printf(TEXT("the server's file changes to %d bytes"), Server.Payload.Num()));
			}
			else if (Pick < 34)
			{
				// Holds the site's downloads for 2 to 30 frames.
				StallFrames = Random.RandRange(2, 30);
				Server.bHoldDownloads = true;
				Note(FString::Printf(TEXT("stall for %d frames"), StallFrames));
			}
			else if (Pick < 39)
			{
				// Toggles a full disk: part-file writes fail after 0 to 64 KiB, the free-space
				// query says so half the time, and flushes fail one time in four.
				bDiskFull = !bDiskFull;
				Disk->bLow = bDiskFull && Random.RandRange(0, 1) == 0;
				const int64 Left = Random.RandRange(0, 64 * 1024);
				const bool bFlushes = Random.RandRange(0, 3) == 0;
				Layer->LimitWritesTo(TEXT(".part"), bDiskFull ? Left : -1, bDiskFull && bFlushes);
				Note(bDiskFull ? FString::Printf(TEXT("disk full after %lld bytes%s%s"), Left, Disk->bLow ? TEXT(", says so") : TEXT(""),
					bFlushes ? TEXT(", flushes fail") : TEXT("")) : FString(TEXT("disk freed")));
			}
			else if (Pick < 44)
			{
				// Toggles a read-only folder; nothing happens while a crash is armed.
				if (FolderFault == EFolderFault::ReadOnly)
				{
					Layer->Thaw();
					FolderFault = EFolderFault::None;
					Note(TEXT("folder writable"));
				}
				else if (FolderFault == EFolderFault::None)
				{
					Layer->Freeze();
					FolderFault = EFolderFault::ReadOnly;
					Note(TEXT("folder read-only"));
				}
			}
			else if (Pick < 49)
			{
				// Toggles refused opens for one kind of file; lock and record refusals are
				// remembered for RestartEditor's checks.
				bWriteErrors = !bWriteErrors;
				const TCHAR* Kinds[] = { TEXT(".json"), TEXT(".lock"), TEXT(".part") };
				const TCHAR* Kind = Kinds[Random.RandRange(0, 2)];
				Layer->FailWritesTo(bWriteErrors ? Kind : TEXT(""));
				bLockErrors = bWriteErrors && FCString::Strcmp(Kind, TEXT(".lock")) == 0;
				bRecordErrors = bWriteErrors && FCString::Strcmp(Kind, TEXT(".json")) == 0;
				Note(bWriteErrors ? FString::Printf(TEXT("%s files cannot be opened for writing"), Kind) : FString(TEXT("writes work")));
			}
			else if (Pick < 55)
			{
				Note(TEXT("the editor restarts"));
				// A clean restart.
				RestartEditor(true);
			}
			else if (Pick < 60 && FolderFault == EFolderFault::None)
			{
				FolderFault = EFolderFault::Crash;
				if (Random.RandRange(0, 1) == 0)
				{
					// The editor dies right after a finished file is moved, or after 1 to 8
					// changes to the folder.
					Layer->FreezeAfterMoveFrom(TEXT(".part"));
					Note(TEXT("the editor will die right after a finished file is moved into place"));
				}
				else
				{
					const int32 Changes = Random.RandRange(1, 8);
					Layer->FreezeAfterChanges(Changes);
					Note(FString::Printf(TEXT("the editor will die after %d changes to the folder"), Changes));
				}
			}
			else if (Pick < 66)
			{
				// Closes the other editor if it is open. Otherwise one starts, inside an operation
				// two times in three when possible, or between frames while holding every lock it
				// can take.
				if (Other.IsValid())
				{
					CloseOther();
					Note(TEXT("the other editor closes"));
				}
				else if (HoldFrames == 0 && HoldStepsLeft == 0)
				{
					const int32 Frames = Random.RandRange(1, 4);
					if (CanArmInsideStart() && Inside.RandRange(0, 2) > 0)
					{
						ArmInsideStart();
					}
					else
					{
						TakeStartUpHolds();
						HoldFrames = Frames;
						Note(FString::Printf(TEXT("another editor starts, holding %d locks for %d frames"), StartUpHolds.Num(), HoldFrames));
					}
				}
			}
			else if (Pick < 76 && Other.IsValid())
			{
				const FGuid Id = PickItem();
				const int32 Button = Random.RandRange(0, 2);
				// Held around the test's own calls, which are not the first editor's operations.
				const FVelumoFaultyPlatformFile::FQuiet Quiet(*Layer);
				PressInOther(Id, Button, true);
			}
			else if (Pick < 86)
			{
				const FGuid Id = PickItem();
				Editor->Pause(Id);
				const FVelumoDownloadItem* Item = Editor->FindItem(Id);
				if (Item != nullptr && Item->State == EVelumoDownloadState::Paused)
				{
					// Remembered only when the pause took effect.
					Watched[Id].bUserPaused = true;
				}
				Note(FString::Printf(TEXT("pause %s"), *IdName(Id)));
			}
			else if (Pick < 97)
			{
				const FGuid Id = PickItem();
				PressContinue(Id);
				Note(FString::Printf(TEXT("continue %s"), *IdName(Id)));
			}
			else
			{
				const FGuid Id = PickItem();
				Editor->Cancel(Id);
				const FVelumoDownloadItem* Item = Editor->FindItem(Id);
				if (Item != nullptr && Item->State == EVelumoDownloadState::Cancelled)
				{
					MarkCancelled(Id);
				}
				Note(FString::Printf(TEXT("cancel %s"), *IdName(Id)));
			}
		}

		static bool IsCancelledIn(const TSharedPtr<FVelumoDownloadManager>& Manager, const FGuid& Id)
		{
			const FVelumoDownloadItem* Item = Manager.IsValid() ? Manager->FindItem(Id) : nullptr;
			return Item != nullptr && Item->State == EVelumoDownloadState::Cancelled;
		}

		void MarkCancelled(const FGuid& Id)
		{
			FWatched& Item = Watched[Id];
			Item.bCancelled = true;
			// A cancel may take the bytes, so both marks start again at 0.
			Item.HighWater = 0;
			Item.ContinuedWith = 0;
		}

		/**
		 * The bytes of the item's part file when its record on disk counts exactly those, under the tag the server
		 * answers with now; 0 otherwise. The fake site tags all its files alike, so a change of one is a change of all.
		 */
		int64 IntactBytes(const FGuid& Id) const
		{
			const FVelumoFaultyPlatformFile::FQuiet Quiet(*Layer);
			const FString IdText = FVelumoDownloadItem::IdText(Id);
			const int64 PartBytes = IFileManager::Get().FileSize(*FPaths::Combine(Folder, IdText + TEXT(".part")));
			FString Text;
			FVelumoDownloadItem OnDisk;
			// No part file, an empty one, or no record: nothing is intact.
			if (PartBytes <= 0 || !FFileHelper::LoadFileToString(Text, *FPaths::Combine(Folder, IdText + TEXT(".json"))))
			{
				return 0;
			}
			const TSharedPtr<FJsonObject> Record = FVelumoJson::Parse(Text);
			// Intact when the record parses, is not completed, counts exactly the part file's
			// bytes and carries the tag the server answers with now.
			const bool bIntact = Record.IsValid() && FVelumoDownloadItem::FromRecord(*Record, OnDisk)
				&& OnDisk.State != EVelumoDownloadState::Completed && OnDisk.Received == PartBytes
				&& OnDisk.ETag.Equals(Fixture->Server->ETag, ESearchCase::CaseSensitive);
			return bIntact ? PartBytes : 0;
		}

		void PressContinue(const FGuid& Id)
		{
			FWatched& Item = Watched[Id];
			const FVelumoDownloadItem* Before = Editor->FindItem(Id);
			// Continue does something only on a paused or failed item.
			if (Before == nullptr || (Before->State != EVelumoDownloadState::Paused && Before->State != EVelumoDownloadState::Failed))
			{
				return;
			}
			Item.RefusalsAtStart = Refusals();
			++Item.Continues;
			// A whole-file answer still to come tells the download its bytes are of another file, whenever it comes.
			const bool bWholeFileToCome = Fixture->Server->ScriptedAnswers.ContainsByPredicate([](const FVelumoFakeDownloadAnswer& Answer)
			{
				return Answer.Status == 200;
			});
			// Bytes that must not be lost from here unless the server's file changes; 0 when a
			// whole-file answer is queued, which may restart the download.
			Item.ContinuedWith = bWholeFileToCome ? 0 : IntactBytes(Id);
			Item.ServerFileAtContinue = ServerFile;
			Item.bUserPaused = false;
			Item.bRestoredPaused = false;
			const FVelumoDownloadItem* OtherItem = Other.IsValid() ? Other->FindItem(Id) : nullptr;
			// A pause here is explained while the other editor runs it.
			Item.bOtherRuns = OtherItem != nullptr
				&& (OtherItem->State == EVelumoDownloadState::Queued || OtherItem->State == EVelumoDownloadState::Downloading);
			Editor->Resume(Id);
		}

		void StartOtherEditor()
		{
			const FVelumoFaultyPlatformFile::FQuiet Quiet(*Layer);
			StartUpHolds.Reset();
			Other = MakeManager();
			// Restores as a start-up would, outside any of the first editor's operations.
			Other->RestoreUnfinished();
		}

		/** Another editor's start-up reads each record under its lock: other processes meet those holds. */
		void TakeStartUpHolds()
		{
			const FVelumoFaultyPlatformFile::FQuiet Quiet(*Layer);
			TArray<FString> LockNames;
			IFileManager::Get().FindFiles(LockNames, *FPaths::Combine(Folder, TEXT("*.lock")), true, false);
			for (const FString& LockName : LockNames)
			{
				// Only locks no one holds; the others belong to a running pass.
				if (TUniquePtr<FVelumoDownloadLock> Hold = FVelumoDownloadLock::TryAcquire(FPaths::Combine(Folder, LockName)))
				{
					StartUpHolds.Add(MoveTemp(Hold));
				}
			}
		}

		/** The other editor's user presses Continue (0), Pause (1) or Cancel (2) on a download. */
		void PressInOther(const FGuid& Id, int32 Button, bool bStays)
		{
			const FVelumoDownloadItem* Item = Other->FindItem(Id);
			// Nothing to press on a missing or completed item.
			if (Item == nullptr || Item->State == EVelumoDownloadState::Completed)
			{
				return;
			}
			if (Button == 0)
			{
				Other->Resume(Id);
				Item = Other->FindItem(Id);
				// Counted as running elsewhere only when the other editor stays and the download
				// really started there.
				const bool bRuns = bStays && Item != nullptr
					&& (Item->State == EVelumoDownloadState::Queued || Item->State == EVelumoDownloadState::Downloading);
				Watched[Id].bOtherRuns = Watched[Id].bOtherRuns || bRuns;
				Note(FString::Printf(TEXT("the other editor continues %s%s"), *IdName(Id), bRuns || !bStays ? TEXT("") : TEXT(" (left alone)")));
			}
			else if (Button == 1)
			{
				Other->Pause(Id);
				Note(FString::Printf(TEXT("the other editor pauses %s"), *IdName(Id)));
			}
			else
			{
				Other->Cancel(Id);
				Item = Other->FindItem(Id);
				const bool bCancelled = Item != nullptr && Item->State == EVelumoDownloadState::Cancelled;
				if (bCancelled)
				{
					MarkCancelled(Id);
				}
				Note(FString::Printf(TEXT("the other editor cancels %s%s"), *IdName(Id), bCancelled ? TEXT("") : TEXT(" (left alone)")));
			}
		}

		/** One start-up inside at a time, and none while the other editor lives or starts between frames. */
		bool CanArmInsideStart() const
		{
			// Nothing pending or held, no other editor alive, and no start-up counting frames.
			return !Pending.IsSet() && !Holding.IsSet() && !Other.IsValid() && HoldFrames == 0;
		}

		/**
		 * Picks where the next start-up of the other editor lands: at any operation some way ahead, or at one of the
		 * moments two editors meet in, around a save (the temporary record written, closed, looked at and moved over
		 * the record), a lock taken or let go, a part file opened or a file deleted.
		 */
		void ArmInsideStart()
		{
			struct FTarget
			{
				TOptional<EVelumoFileStep> Step;
				const TCHAR* Kind;
			};
			// Duplicates weight the common meeting points; an empty step or kind matches any.
			const FTarget Targets[] = {
				{ {}, TEXT("") },
				{ {}, TEXT("") },
				{ EVelumoFileStep::Close, TEXT("temporary record") },
				{ EVelumoFileStep::Close, TEXT("temporary record") },
				{ EVelumoFileStep::Look, TEXT("temporary record") },
				{ EVelumoFileStep::Look, TEXT("record") },
				{ EVelumoFileStep::Look, TEXT("record") },
				{ EVelumoFileStep::Open, TEXT("temporary record") },
				{ EVelumoFileStep::Write, TEXT("temporary record") },
				{ EVelumoFileStep::Open, TEXT("record") },
				{ EVelumoFileStep::Open, TEXT("lock") },
				{ EVelumoFileStep::Open, TEXT("lock") },
				{ EVelumoFileStep::Close, TEXT("lock") },
				{ EVelumoFileStep::Look, TEXT("lock") },
				{ EVelumoFileStep::Open, TEXT("part file") },
				{ EVelumoFileStep::Close, TEXT("part file") },
				{ EVelumoFileStep::Look, TEXT("part file") },
				{ EVelumoFileStep::Move, TEXT("") },
				{ EVelumoFileStep::Delete, TEXT("") },
				{ {}, TEXT("finished file") },
			};
			// Half the holds begin as this editor is about to take a lock and end within its look for the holder, so
			// that the lock it was refused is free again by the time it asks who holds it.
			const FTarget AtLock = { EVelumoFileStep::Open, TEXT("lock") };
			// Half the start-ups hold locks; half of those land at a lock open.
			const bool bHolds = Inside.RandRange(0, 1) == 1;
			const bool bAtLock = bHolds && Inside.RandRange(0, 1) == 1;
			const FTarget& Target = bAtLock ? AtLock : Targets[Inside.RandRange(0, UE_ARRAY_COUNT(Targets) - 1)];
			FInsideStart Start;
			Start.Landing.Step = Target.Step;
			Start.Landing.Kind = Target.Kind;
			Start.Landing.bAfter = !bAtLock && Inside.RandRange(0, 1) == 1;
			// A targeted landing skips 0 to 3 matches, an untargeted one 0 to 40 operations.
			Start.Landing.Skip = Target.Step.IsSet() || !Start.Landing.Kind.IsEmpty() ? Inside.RandRange(0, 3) : Inside.RandRange(0, 40);
			// The number of operations the holds last.
			Start.HoldSteps = !bHolds ? 0 : Inside.RandRange(1, bAtLock ? 6 : 8);
			// Button 0 to 3; the editor stays one time in three.
			Start.Button = Inside.RandRange(0, 3);
			Start.bStays = Inside.RandRange(0, 2) == 0;
			Pending = Start;
			Note(FString::Printf(TEXT("another editor will start %s the %s%s%s%s"), Start.Landing.bAfter ? TEXT("after") : TEXT("before"),
				Target.Step.IsSet() ? *FString::Printf(TEXT("%s of a "), StepName(*Target.Step)) : TEXT("operation on a "),
				Start.Landing.Kind.IsEmpty() ? TEXT("file") : *Start.Landing.Kind,
				*FString::Printf(TEXT(" %d on"), Start.Landing.Skip + 1),
				Start.HoldSteps > 0 ? *FString::Printf(TEXT(", holding locks for %d operations"), Start.HoldSteps) : TEXT("")));
		}

		static const TCHAR* StepName(EVelumoFileStep Step)
		{
			switch (Step)
			{
			case EVelumoFileStep::Open:
				return TEXT("open");
			case EVelumoFileStep::Write:
				return TEXT("write");
			case EVelumoFileStep::Flush:
				return TEXT("flush");
			case EVelumoFileStep::Close:
				return TEXT("close");
			case EVelumoFileStep::Look:
				return TEXT("look");
			case EVelumoFileStep::Move:
				return TEXT("move");
			default:
				return TEXT("deletion");
			}
		}

		/** What a file of the folder is to a download, by its name. */
		static FString KindOf(const FString& Path)
		{
			const FString Name = FPaths::GetCleanFilename(Path);
			if (Name.EndsWith(TEXT(".json.tmp"), ESearchCase::CaseSensitive))
			{
				return TEXT("temporary record");
			}
			if (Name.EndsWith(TEXT(".json"), ESearchCase::CaseSensitive))
			{
				return TEXT("record");
			}
			if (Name.EndsWith(TEXT(".part"), ESearchCase::CaseSensitive))
			{
				return TEXT("part file");
			}
			if (Name.EndsWith(TEXT(".lock"), ESearchCase::CaseSensitive))
			{
				return TEXT("lock");
			}
			const int32 IdDigits = 32;
			// A finished file's name is the 32-digit id followed by "-".
			return Name.Len() > IdDigits && Name[IdDigits] == TEXT('-') ? TEXT("finished file") : TEXT("other file");
		}

		/** The hook of the platform file: the first editor is at a step of one of its file operations. */
		void OnFileStep(EVelumoFileStep Step, bool bAfter, const FString& Path)
		{
			// A dead editor's operations fail on a frozen folder, which the other editor's would not meet.
			const bool bDead = FolderFault == EFolderFault::Crash && Layer->IsFrozen();
			// Acts only during events, before any violation, with no other editor alive and the
			// first editor not dying.
			if (Phase != EPhase::Events || bViolated || Other.IsValid() || bDead)
			{
				return;
			}
			const FString Where = FString::Printf(TEXT("%s the %s of %s %s"), bAfter ? TEXT("after") : TEXT("before"), StepName(Step),
				*KindOf(Path), *IdName(IdOf(Path)));
			// Holds count down one per operation; at zero, the start-up reads the records right
			// here.
			if (HoldStepsLeft > 0)
			{
				if (--HoldStepsLeft == 0)
				{
					FinishInsideStart(Where);
				}
				return;
			}
			if (!Pending.IsSet() || HoldFrames > 0)
			{
				return;
			}
			const FLanding& Landing = Pending->Landing;
			const bool bMatches = Landing.bAfter == bAfter && (!Landing.Step.IsSet() || *Landing.Step == Step)
				&& (Landing.Kind.IsEmpty() || Landing.Kind == KindOf(Path));
			// Skip counts matching steps down before the landing fires.
			if (!bMatches || Pending->Landing.Skip-- > 0)
			{
				return;
			}
			Holding = Pending;
			Pending.Reset();
			++InsideStarts;
			if (Holding->HoldSteps == 0)
			{
				FinishInsideStart(Where);
				return;
			}
			// Takes every free lock, as the start-up would; the first editor meets them in its
			// next operations.
			TakeStartUpHolds();
			HoldStepsLeft = Holding->HoldSteps;
			// Should the first editor make no more operations, the start-up goes on a few frames later.
			HoldFrames = 4;
			Note(FString::Printf(TEXT("another editor starts %s, holding %d locks"), *Where, StartUpHolds.Num()));
		}

		/** The id a file of the folder belongs to, by its name; zero for none. */
		static FGuid IdOf(const FString& Path)
		{
			FGuid Id;
			// ParseExact leaves a zero Guid when the name does not start with an id; IdName then
			// shows "?".
			FGuid::ParseExact(FPaths::GetCleanFilename(Path).Left(32), EGuidFormats::Digits, Id);
			return Id;
		}

		/** The start-up that landed reads the records, its user presses a button, and it closes or stays. */
		void FinishInsideStart(const FString& Where)
		{
			const FVelumoFaultyPlatformFile::FQuiet Quiet(*Layer);
			// Copied before Holding is reset.
			const FInsideStart Start = Holding.GetValue();
			Holding.Reset();
			HoldStepsLeft = 0;
			HoldFrames = 0;
			const bool bHeld = StartUpHolds.Num() > 0;
			StartUpHolds.Reset();
			Note(FString::Printf(TEXT("another editor %s %s"), bHeld ? TEXT("lets go of its holds and reads the records")
				: TEXT("starts up"), *Where));
			Other = MakeManager();
			Other->RestoreUnfinished();
			if (Start.Button > 0)
			{
				// Button 1 to 3 becomes Continue, Pause or Cancel on an item picked from the
				// Inside stream.
				PressInOther(PickItemWith(Inside), Start.Button - 1, Start.bStays);
			}
			if (!Start.bStays)
			{
				CloseOther();
				Note(TEXT("and closes"));
			}
		}

		/** A cancel that landed in an editor counts, even when that editor closes before the next look. */
		void NoteCancels(const TSharedPtr<FVelumoDownloadManager>& Manager)
		{
			for (TPair<FGuid, FWatched>& Pair : Watched)
			{
				if (!Pair.Value.bCancelled && IsCancelledIn(Manager, Pair.Key))
				{
					MarkCancelled(Pair.Key);
				}
			}
		}

		void CloseOther()
		{
			const FVelumoFaultyPlatformFile::FQuiet Quiet(*Layer);
			// Cancels the other editor made count before it goes.
			NoteCancels(Other);
			Other.Reset();
		}

		/** The editor closes (or dies, when the folder was frozen at that moment) and starts again over the folder. */
		void RestartEditor(bool bClean)
		{
			NoteCancels(Editor);
			// A snapshot of what the editor showed before it ends.
			TMap<FGuid, FVelumoDownloadItem> Before;
			for (const FVelumoDownloadItem& Item : Editor->GetItems())
			{
				Before.Add(Item.Id, Item);
			}
			Editor.Reset();
			if (!bClean)
			{
				// After a crash the folder thaws before the restart, ending the freeze.
				Layer->Thaw();
				FolderFault = EFolderFault::None;
			}
			Editor = MakeManager();
			Editor->RestoreUnfinished();
			for (TPair<FGuid, FWatched>& Pair : Watched)
			{
				FWatched& Item = Pair.Value;
				Item.RefusalsAtStart = Refusals();
				const FVelumoDownloadItem* Now = Editor->FindItem(Pair.Key);
				// A paused item right after the start is explained by the restore.
				Item.bRestoredPaused = Now != nullptr && Now->State == EVelumoDownloadState::Paused;
				const FVelumoDownloadItem* Was = Before.Find(Pair.Key);
				// An editor closed in good order has saved what it showed: nothing ended may be forgotten silently. A
				// download completed with the server's bytes had its record saved first, however the editor ended.
				const bool bEnded = Was != nullptr
					&& (Was->State == EVelumoDownloadState::Completed || Was->State == EVelumoDownloadState::Failed);
				if (((bClean && bEnded && Was->Error.IsEmpty()) || Item.bFinished) && !Item.bCancelled && Now == nullptr)
				{
					Violation(FString::Printf(TEXT("%s, %s before the restart, is forgotten after it"), *Item.Slug,
						*FVelumoDownloadItem::StateName(Was->State)));
				}
				// A lock file that cannot be opened looks like another editor's hold, which restore leaves the download to;
				// and a finished file is taken for the download only once its completed record could be saved.
				if (Now != nullptr && Now->State != EVelumoDownloadState::Completed && !bLockErrors && !bRecordErrors && HasFinishedFile(*Now))
				{
					Violation(FString::Printf(TEXT("%s comes back %s at %lld bytes beside its whole finished file"), *Item.Slug,
						*FVelumoDownloadItem::StateName(Now->State), Now->Received));
				}
			}
		}

		bool HasFinishedFile(const FVelumoDownloadItem& Item) const
		{
			const FVelumoFaultyPlatformFile::FQuiet Quiet(*Layer);
			const FString Path = FinishedFile(Item.Id);
			// Whole means the recorded size, more than 0 bytes, and the recorded digest.
			return !Path.IsEmpty() && IFileManager::Get().FileSize(*Path) == Item.Size && Item.Size > 0
				&& FVelumoCrypto::Sha256FileHex(Path).Equals(Item.Sha256, ESearchCase::CaseSensitive);
		}

		/** The item's finished file in the folder, found by its name's start; empty when there is none. */
		FString FinishedFile(const FGuid& Id) const
		{
			TArray<FString> Names;
			IFileManager::Get().FindFiles(Names, *FPaths::Combine(Folder, FVelumoDownloadItem::IdText(Id) + TEXT("-*")), true, false);
			// Exactly one file named id-* counts; none or several give an empty path.
			return Names.Num() == 1 ? FPaths::Combine(Folder, Names[0]) : FString();
		}

		void BeginSettle()
		{
			// Lifts every fault and lets held answers go, so that each download can end.
			Note(TEXT("faults lifted"));
			FVelumoFakeServer& Server = *Fixture->Server;
			Server.ScriptedAnswers.Reset();
			Server.bHoldDownloads = false;
			Server.ReleaseHeldDownloads();
			StallFrames = 0;
			Layer->Thaw();
			Layer->FailWritesTo(TEXT(""));
			Layer->LimitWritesTo(TEXT(""), -1, false);
			Pending.Reset();
			Holding.Reset();
			HoldStepsLeft = 0;
			Disk->bLow = false;
			FolderFault = EFolderFault::None;
			bDiskFull = false;
			bWriteErrors = false;
			bLockErrors = false;
			bRecordErrors = false;
			// A start-up still waiting between frames runs now, and closes with the others just
			// below.
			if (HoldFrames > 0)
			{
				HoldFrames = 0;
				StartOtherEditor();
			}
			CloseOther();
			SettleStart = FPlatformTime::Seconds();
			Phase = EPhase::Settle;
		}

		void Settle()
		{
			bool bAllDone = true;
			for (TPair<FGuid, FWatched>& Pair : Watched)
			{
				// A missing item must have been cancelled.
				const FVelumoDownloadItem* Item = Editor->FindItem(Pair.Key);
				if (Item == nullptr)
				{
					if (!Pair.Value.bCancelled)
					{
						Violation(FString::Printf(TEXT("%s is gone without being cancelled"), *Pair.Value.Slug));
						return;
					}
					continue;
				}
				if (Item->State == EVelumoDownloadState::Completed || Item->State == EVelumoDownloadState::Cancelled)
				{
					continue;
				}
				bAllDone = false;
				if (Item->State == EVelumoDownloadState::Paused || Item->State == EVelumoDownloadState::Failed)
				{
					// Checked as it stands before the user answers it.
					CheckVisibleStop(Pair.Value, *Item);
					// More than 40 presses means the download does not end.
					if (Pair.Value.Continues > 40)
					{
						Violation(FString::Printf(TEXT("%s still stops after 40 presses of Continue (%s, %s)"), *Pair.Value.Slug,
							*FVelumoDownloadItem::StateName(Item->State), *Item->Error));
						return;
					}
					PressContinue(Pair.Key);
				}
			}
			// 30 seconds after the faults were lifted.
			if (!bAllDone && FPlatformTime::Seconds() - SettleStart > 30.0)
			{
				FString States;
				for (const FVelumoDownloadItem& Item : Editor->GetItems())
				{
					States += FString::Printf(TEXT(" %s %s %lld/%lld"), *IdName(Item.Id), *FVelumoDownloadItem::StateName(Item.State),
						Item.Received, Item.Size);
				}
				Violation(FString::Printf(TEXT("not done 30 s after the faults were lifted:%s"), *States));
				return;
			}
			if (bAllDone)
			{
				// Once everything has ended: a last observation, the folder checks, then the seed
				// ends.
				Observe();
				FinalChecks();
				EndSeed();
			}
		}

		void CheckVisibleStop(const FWatched& Watch, const FVelumoDownloadItem& Item)
		{
			// A failure always needs a code. A pause without one needs a reason: the user, a
			// restore, or the other editor running it.
			if (Item.State == EVelumoDownloadState::Failed && Item.Error.IsEmpty())
			{
				Violation(FString::Printf(TEXT("%s failed without a code"), *Watch.Slug));
			}
			const bool bExplained = Watch.bUserPaused || Watch.bRestoredPaused || Watch.bOtherRuns;
			if (Item.State == EVelumoDownloadState::Paused && Item.Error.IsEmpty() && !bExplained)
			{
				Violation(FString::Printf(TEXT("%s is paused at %lld of %lld bytes with nothing to show why"), *Watch.Slug,
					Item.Received, Item.Size));
			}
		}

		/** Every frame: the bytes a record vouched for stay on disk, a stop shows why, a completed file is the server's. */
		void Observe()
		{
			const FVelumoFaultyPlatformFile::FQuiet Quiet(*Layer);
			const bool bDying = FolderFault == EFolderFault::Crash && Layer->IsFrozen();
			for (TPair<FGuid, FWatched>& Pair : Watched)
			{
				FWatched& Watch = Pair.Value;
				// A Cancel pressed while another editor held the lock lands later, once the hold is let go.
				if (!Watch.bCancelled && (IsCancelledIn(Editor, Pair.Key) || IsCancelledIn(Other, Pair.Key)))
				{
					MarkCancelled(Pair.Key);
				}
				const FString IdText = FVelumoDownloadItem::IdText(Pair.Key);
				// Bytes on disk: the larger of the part file and the finished file.
				int64 Held = FMath::Max<int64>(IFileManager::Get().FileSize(*FPaths::Combine(Folder, IdText + TEXT(".part"))), 0);
				const FString Finished = FinishedFile(Pair.Key);
				if (!Finished.IsEmpty())
				{
					Held = FMath::Max(Held, IFileManager::Get().FileSize(*Finished));
				}
				// The bytes on disk may not fall below what a record vouched for, unless the
				// server's file changed.
				if (!bServerChanged && Held < Watch.HighWater)
				{
					Violation(FString::Printf(TEXT("%s's bytes on disk went back from %lld to %lld"), *Watch.Slug, Watch.HighWater, Held));
					return;
				}
				// Nothing but a change of the server's file starts a continued download from the first byte again.
				if (!Watch.bCancelled && Watch.ContinuedWith > 0 && Watch.ServerFileAtContinue == ServerFile && Held < Watch.ContinuedWith)
				{
					Violation(FString::Printf(TEXT("%s was continued with %lld bytes intact on disk, which now holds %lld"), *Watch.Slug,
						Watch.ContinuedWith, Held));
					return;
				}
				FString Text;
				const FString RecordPath = FPaths::Combine(Folder, IdText + TEXT(".json"));
				if (FFileHelper::LoadFileToString(Text, *RecordPath))
				{
					Watch.bRecordSeen = true;
					const TSharedPtr<FJsonObject> Record = FVelumoJson::Parse(Text);
					FVelumoDownloadItem OnDisk;
					// A record may claim more than its part file holds (an editor that died before its bytes reached the
					// disk): only the bytes both vouch for count.
					if (Record.IsValid() && FVelumoDownloadItem::FromRecord(*Record, OnDisk) && OnDisk.State != EVelumoDownloadState::Completed)
					{
						// The high-water mark rises to the lesser of the record's count and the
						// bytes on disk.
						Watch.HighWater = FMath::Max(Watch.HighWater, FMath::Min(OnDisk.Received, Held));
					}
				}
				const FVelumoDownloadItem* Item = Editor->FindItem(Pair.Key);
				if (Item == nullptr || bDying)
				{
					// A dying editor's view is not checked.
					continue;
				}
				if (Phase == EPhase::Events)
				{
					CheckVisibleStop(Watch, *Item);
				}
				// Another editor's start-up takes nothing of a download that this one stopped.
				const bool bStopped = Item->State == EVelumoDownloadState::Paused || Item->State == EVelumoDownloadState::Failed;
				// A stopped download whose record was seen must keep that record unless it was
				// cancelled.
				if (bStopped && Watch.bRecordSeen && !Watch.bCancelled && !IFileManager::Get().FileExists(*RecordPath))
				{
					Violation(FString::Printf(TEXT("%s is %s here, and its record is gone"), *Watch.Slug,
						*FVelumoDownloadItem::StateName(Item->State)));
					return;
				}
				// A download completed with the server's bytes stays completed.
				if (Watch.bFinished && !Watch.bCancelled && Item->State != EVelumoDownloadState::Completed)
				{
					Violation(FString::Printf(TEXT("%s was completed with the server's bytes and is now %s (%s)"), *Watch.Slug,
						*FVelumoDownloadItem::StateName(Item->State), *Item->Error));
					return;
				}
				// A completed file is hashed once per path; its digest must be the item's and one
				// the server served.
				if (Item->State == EVelumoDownloadState::Completed && Item->File != Watch.CheckedFile && !Watch.bCancelled)
				{
					Watch.CheckedFile = Item->File;
					const FString Digest = FVelumoCrypto::Sha256FileHex(Item->File);
					if (!Digest.Equals(Item->Sha256, ESearchCase::CaseSensitive) || !ServedSha256.Contains(Digest))
					{
						Violation(FString::Printf(TEXT("%s completed with a file whose SHA-256 is %s, not the server's %s"), *Watch.Slug,
							*Digest, *Item->Sha256));
					}
					Watch.bFinished = true;
				}
			}
		}

		void FinalChecks()
		{
			if (bViolated)
			{
				return;
			}
			// Releases the editor, so its locks and files are closed before the folder is read.
			Editor.Reset();
			// Whatever is left in the folder belongs to a record.
			TArray<FString> Names;
			IFileManager::Get().FindFiles(Names, *FPaths::Combine(Folder, TEXT("*")), true, false);
			for (const FString& Name : Names)
			{
				const bool bPart = Name.EndsWith(TEXT(".part"), ESearchCase::CaseSensitive);
				const bool bLock = Name.EndsWith(TEXT(".lock"), ESearchCase::CaseSensitive);
				// A part or lock file with no record beside it.
				if ((bPart || bLock) && !IFileManager::Get().FileExists(*FPaths::Combine(Folder, FPaths::GetBaseFilename(Name) + TEXT(".json"))))
				{
					const FGuid* Owner = nullptr;
					for (const TPair<FGuid, FWatched>& Pair : Watched)
					{
						Owner = FVelumoDownloadItem::IdText(Pair.Key) == FPaths::GetBaseFilename(Name) ? &Pair.Key : Owner;
					}
					Violation(FString::Printf(TEXT("%s's %s is left without its record"), Owner != nullptr ? *IdName(*Owner) : TEXT("?"),
						bPart ? TEXT("part file") : TEXT("lock")));
					return;
				}
			}
			TArray<FString> Beside;
			// Files and folders directly in Root: exactly Downloads and Beside.txt.
			IFileManager::Get().FindFiles(Beside, *FPaths::Combine(Root, TEXT("*")), true, true);
			FString Sentinel;
			FFileHelper::LoadFileToString(Sentinel, *FPaths::Combine(Root, TEXT("Beside.txt")));
			if (Beside.Num() != 2 || Sentinel != TEXT("not a download"))
			{
				Violation(FString::Printf(TEXT("the folder around the downloads changed: %s"), *FString::Join(Beside, TEXT(", "))));
			}
		}

		void EndSeed()
		{
			// The hook goes first, so no step of the closing managers calls back into the
			// schedule.
			Layer->InterleaveWith(nullptr);
			Pending.Reset();
			Holding.Reset();
			HoldStepsLeft = 0;
			Other.Reset();
			Editor.Reset();
			StartUpHolds.Reset();
			FVelumoFakeServer& Server = *Fixture->Server;
			Server.ScriptedAnswers.Reset();
			Server.bHoldDownloads = false;
			Server.ReleaseHeldDownloads();
			// The layer goes after the managers, so their last operations still pass through it.
			Layer.Reset();
			IFileManager::Get().DeleteDirectory(*Root, false, true);
			UE_LOG(LogTemp, Display, TEXT("Fault schedule %d %s in %.2f s"), Seed, bViolated ? TEXT("failed") : TEXT("held"),
				FPlatformTime::Seconds() - SeedStart);
			// Start-ups that landed inside an operation, added to the run's total.
			InsideStartsInAll += InsideStarts;
			InsideStarts = 0;
			Phase = EPhase::Idle;
		}

		FAutomationTestBase* Test;
		FFixtureRef Fixture;
		TArray<int32> Seeds;
		int32 NextSeed = 0;
		int32 FailedSeeds = 0;
		EPhase Phase = EPhase::Idle;
		int32 Seed = 0;
		FRandomStream Random;
		double SeedStart = 0.0;
		double SettleStart = 0.0;
		TArray<FString> Schedule;
		TMap<FGuid, FWatched> Watched;
		TSet<FString> ServedSha256;
		FString Root;
		FString Folder;
		TUniquePtr<FVelumoFaultyPlatformFile> Layer;
		TSharedPtr<FDisk> Disk;
		TSharedPtr<FVelumoDownloadManager> Editor;
		TSharedPtr<FVelumoDownloadManager> Other;
		TArray<TUniquePtr<FVelumoDownloadLock>> StartUpHolds;
		bool bViolated = false;
		bool bChangingServer = false;
		/** Drops of the bytes on disk are the server's doing from here on. */
		bool bServerChanged = false;
		bool bDiskFull = false;
		bool bWriteErrors = false;
		bool bLockErrors = false;
		bool bRecordErrors = false;
		EFolderFault FolderFault = EFolderFault::None;
		int32 EventsLeft = 0;
		int32 FramesToWait = 0;
		int32 StallFrames = 0;
		int32 HoldFrames = 0;
		/** Decides where the other editor's starts land, apart from the events' own stream. */
		FRandomStream Inside;
		/** A start-up waiting for its operation, and one that landed and holds locks for HoldStepsLeft more. */
		TOptional<FInsideStart> Pending;
		TOptional<FInsideStart> Holding;
		int32 HoldStepsLeft = 0;
		int32 InsideStarts = 0;
		int32 InsideStartsInAll = 0;
		/** Counts the changes of the server's file, and its whole-file answers to later ranges. */
		int32 ServerFile = 0;
	};

	/**
	 * The seeds CI runs: later ones whose schedules once caught a fault of their own, and the first 24.
	 * VELUMO_SCHEDULE_SEEDS="N" runs 1 to N, "A-B" runs A to B.
	 */
	TArray<int32> ScheduleSeeds()
	{
		// 75, 298, 370 and 381 start the other editor's hold inside this one's take of a lock and let go within its
		// look for the holder.
		TArray<int32> Fixed = { 27, 57, 81, 149, 256, 82, 262, 75, 298, 370, 381 };
		// The first 24 seeds follow the fixed ones.
		for (int32 Seed = 1; Seed <= 24; ++Seed)
		{
			Fixed.Add(Seed);
		}
		return GetScheduleSeeds(TEXT("VELUMO_SCHEDULE_SEEDS"), Fixed);
	}
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDownloadFaultSchedulesTest, "Velumo.Download.FaultSchedules",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDownloadFaultSchedulesTest::RunTest(const FString&)
{
	const FFixtureRef Fixture = MakeShared<FVelumoDownloadTestFixture>();
	const TArray<int32> Seeds = ScheduleSeeds();
	// The runner shares the online fixture's fake site and ticket provider. The whole run's wait
	// allows 60 seconds plus 60 per seed.
	const TSharedRef<FVelumoFaultSchedule> Runner = MakeShared<FVelumoFaultSchedule>(this, Fixture, Seeds);
	WaitForLogin(this, Fixture);
	// The fixture's manager is released once the login is done, leaving the site to the schedules.
	FVelumoTestSteps::AddStep([Fixture]()
	{
		// The fixture's own manager stays idle over a folder of its own.
		Fixture->Manager.Reset();
	});
	// A schedule that does not settle fails itself after its own limit; this one only guards the whole run.
	FVelumoTestSteps::AddWaitUntil(this, TEXT("every schedule"), [Runner]() { return Runner->Poll(); }, 60.0 + 60.0 * Seeds.Num());
	return true;
}

#endif
