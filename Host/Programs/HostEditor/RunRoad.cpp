#include "RunRoad.h"

#include "BenchSupport.h"
#include "SampleResources.h"

#include "Containers/StringConv.h"
#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"
#include "Framework/Application/SlateApplication.h"
#include "Framework/Docking/TabManager.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformTime.h"
#include "HostSupport/HostGameThread.h"
#include "HostSupport/HostProcess.h"
#include "HostSupport/HostSlate.h"
#include "HostSupport/HostWebBrowser.h"
#include "Misc/ConfigCacheIni.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "Serialization/JsonWriter.h"
#include "SWebBrowser.h"
#include "Widgets/Docking/SDockTab.h"
#include "Widgets/SWindow.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace HostRoad
{
	namespace
	{
		const TCHAR* const TabId = TEXT("Velumo");
		const TCHAR* const SettingsSection = TEXT("/Script/Velumo.VelumoSettings");
		/** How long the site may take to say where it listens. */
		constexpr double SiteStartSeconds = 20.0;
		/** How long the panel stays empty after the click before the road counts as ended. */
		constexpr double SettleSeconds = 1.0;
		/** At most this long the user reads the install window, when the run takes pictures. */
		constexpr double ReadSeconds = 3.0;
		/** Between two looks at the page, the windows and the record file. */
		constexpr double LookSeconds = 0.1;
		/** The longest resource name the run takes; names are letters, digits, "-" and "_". */
		constexpr int32 MaxSlugLength = 128;
		/** The bench's frame target; longer frames are listed. */
		constexpr double LongFrameSeconds = 0.016;
		constexpr size_t MaxLongFramesShown = 20;

		std::string ToUtf8(const FString& Text)
		{
			return std::string(TCHAR_TO_UTF8(*Text));
		}

		FString ToFString(const std::string& Text)
		{
			return FString(UTF8_TO_TCHAR(Text.c_str()));
		}

		void Print(const FString& Line)
		{
			const std::string Text = ToUtf8(Line);
			std::fwrite(Text.data(), 1, Text.size(), stdout);
			std::fputc('\n', stdout);
			std::fflush(stdout);
		}

		/** The address without its query: codes and states never reach the output. */
		FString WithoutQuery(const FString& Url)
		{
			FString Base;
			return Url.Split(TEXT("?"), &Base, nullptr) ? Base : Url;
		}

		size_t DiscardBody(char*, size_t Size, size_t Count, void*)
		{
			return Size * Count;
		}

		/** One GET without following redirects: the status and the Location header's value. */
		bool Get(const std::string& Url, long& OutStatus, std::string& OutLocation)
		{
			CURL* Handle = curl_easy_init();
			if (Handle == nullptr)
			{
				return false;
			}
			curl_easy_setopt(Handle, CURLOPT_URL, Url.c_str());
			curl_easy_setopt(Handle, CURLOPT_NOPROXY, "*");
			curl_easy_setopt(Handle, CURLOPT_FOLLOWLOCATION, 0L);
			curl_easy_setopt(Handle, CURLOPT_TIMEOUT, 30L);
			curl_easy_setopt(Handle, CURLOPT_WRITEFUNCTION, &DiscardBody);
			const bool bOk = curl_easy_perform(Handle) == CURLE_OK;
			char* Location = nullptr;
			if (bOk)
			{
				curl_easy_getinfo(Handle, CURLINFO_RESPONSE_CODE, &OutStatus);
				curl_easy_getinfo(Handle, CURLINFO_REDIRECT_URL, &Location);
				OutLocation = Location != nullptr ? Location : "";
			}
			curl_easy_cleanup(Handle);
			return bOk;
		}

		/** Starts Arguments without a shell; its standard output goes to the pipe whose read end is returned. */
		pid_t SpawnWithOutput(const std::vector<std::string>& Arguments, int& OutReadEnd)
		{
			int Pipe[2];
			if (pipe2(Pipe, O_CLOEXEC) != 0)
			{
				return -1;
			}
			std::vector<char*> Argv = VelumoBench::MakeArgv(Arguments);
			posix_spawn_file_actions_t Actions;
			posix_spawn_file_actions_init(&Actions);
			posix_spawn_file_actions_adddup2(&Actions, Pipe[1], STDOUT_FILENO);
			pid_t Child = -1;
			if (posix_spawn(&Child, Argv[0], &Actions, nullptr, Argv.data(), environ) != 0)
			{
				Child = -1;
			}
			posix_spawn_file_actions_destroy(&Actions);
			close(Pipe[1]);
			if (Child < 0)
			{
				close(Pipe[0]);
				return -1;
			}
			OutReadEnd = Pipe[0];
			return Child;
		}

		/** The install records of the project, as the plugin keeps them. */
		TArray<TSharedPtr<FJsonValue>> ReadInstallRecords(const FString& ProjectDir)
		{
			FString Text;
			TSharedPtr<FJsonObject> Root;
			const TArray<TSharedPtr<FJsonValue>>* Installs = nullptr;
			if (!FFileHelper::LoadFileToString(Text, *FPaths::Combine(ProjectDir, TEXT("Saved/Velumo/installed.json")))
				|| !FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(Text), Root) || !Root.IsValid()
				|| !Root->TryGetArrayField(TEXT("installs"), Installs))
			{
				return {};
			}
			return *Installs;
		}

		FString PrettyJson(const TSharedPtr<FJsonObject>& Object)
		{
			FString Text;
			FJsonSerializer::Serialize(Object.ToSharedRef(), TJsonWriterFactory<>::Create(&Text));
			return Text;
		}

		/** "Stone Kit | 45% | 12.3 MB/s": a downloads-panel row's texts and bar, buttons left out. */
		TArray<FString> DescribeRows(const TArray<UE::Host::FWidgetLine>& Lines)
		{
			TArray<FString> Rows;
			int32 RowDepth = -1;
			int32 ButtonDepth = -1;
			FString Row;
			for (const UE::Host::FWidgetLine& Line : Lines)
			{
				if (ButtonDepth >= 0 && Line.Depth <= ButtonDepth)
				{
					ButtonDepth = -1;
				}
				if (RowDepth >= 0 && Line.Depth <= RowDepth)
				{
					Rows.Add(Row);
					RowDepth = -1;
				}
				if (Line.Type.StartsWith(TEXT("STableRow")))
				{
					RowDepth = Line.Depth;
					Row.Reset();
					continue;
				}
				if (RowDepth < 0 || ButtonDepth >= 0)
				{
					continue;
				}
				if (Line.Type.StartsWith(TEXT("SButton")))
				{
					ButtonDepth = Line.Depth;
					continue;
				}
				FString Part;
				if (Line.Description.bHasProgress)
				{
					Part = Line.Description.Progress.IsSet()
						? FString::Printf(TEXT("%.0f%%"), Line.Description.Progress.GetValue() * 100.0f)
						: FString(TEXT("(busy)"));
				}
				else if (!Line.Description.Text.IsEmpty())
				{
					Part = Line.Description.Text;
				}
				if (!Part.IsEmpty())
				{
					Row += Row.IsEmpty() ? Part : TEXT(" | ") + Part;
				}
			}
			if (RowDepth >= 0)
			{
				Rows.Add(Row);
			}
			return Rows;
		}

		/** Size and time of every file under the project's Content and Plugins (the plugin itself left out). */
		std::map<std::string, std::string> SnapshotProject(const FString& ProjectDir)
		{
			std::map<std::string, std::string> Files;
			const std::filesystem::path Root(ToUtf8(ProjectDir));
			for (const char* Folder : { "Content", "Plugins" })
			{
				std::error_code Error;
				for (std::filesystem::recursive_directory_iterator It(Root / Folder, Error), End; !Error && It != End; It.increment(Error))
				{
					const std::string Relative = std::filesystem::relative(It->path(), Root, Error).generic_string();
					if (Error || Relative.rfind("Plugins/Velumo/", 0) == 0 || !It->is_regular_file(Error))
					{
						continue;
					}
					const auto Time = std::filesystem::last_write_time(It->path(), Error).time_since_epoch().count();
					Files[Relative] = std::to_string(It->file_size(Error)) + ":" + std::to_string(Time);
				}
			}
			return Files;
		}

		/** The name goes into the page's element ids and scripts as it is, so it holds nothing else. */
		bool IsPlainName(const FString& Slug)
		{
			if (Slug.IsEmpty() || Slug.Len() > MaxSlugLength)
			{
				return false;
			}
			for (const TCHAR Character : Slug)
			{
				const bool bAsciiLetterOrDigit = (Character >= TEXT('a') && Character <= TEXT('z')) || (Character >= TEXT('A') && Character <= TEXT('Z'))
					|| (Character >= TEXT('0') && Character <= TEXT('9'));
				if (!bAsciiLetterOrDigit && Character != TEXT('-') && Character != TEXT('_'))
				{
					return false;
				}
			}
			return true;
		}

		bool HasWidgetOfType(const TArray<UE::Host::FWidgetLine>& Lines, const TCHAR* Type)
		{
			return Lines.ContainsByPredicate([Type](const UE::Host::FWidgetLine& Line) { return Line.Type == Type; });
		}
	}

	enum class ERoadStep : uint8
	{
		OpenTab,
		WaitForPage,
		WaitForQueued,
		Installing,
		WaitForPageEnd,
		WaitForUpdateButton,
		Updating,
		Done,
	};

	/** Everything the road keeps; the browser stand-in and the site's reader thread share the locked part. */
	class FRoadState
	{
	public:
		FRoadOptions Options;
		FString ProjectDir;
		ERoadStep Step = ERoadStep::OpenTab;
		bool bFailed = false;
		FString FailReason;
		double StartTime = 0.0;
		double QueuedTime = 0.0;
		double EndTime = 0.0;
		double NextLookTime = 0.0;
		/** When the install record grew: the install is in place from then on. */
		double RecordTime = 0.0;
		double LastRowTime = 0.0;
		double ClickTime = 0.0;
		bool bClickedInstall = false;
		bool bSawDialog = false;
		int32 RecordsBefore = 0;
		std::map<std::string, std::string> ProjectBefore;
		TWeakPtr<SDockTab> Tab;
		TWeakPtr<SWebBrowser> Page;
		FString PageSignedIn;
		TArray<FString> PageEvents;
		/** The pictures saved so far, printed at the end. */
		TArray<FString> Pictures;
		TArray<FString> PrintedRows;
		double DialogSeenTime = 0.0;
		std::vector<double> FrameSeconds;
		struct FLongFrame
		{
			uint64 Frame = 0;
			double At = 0.0;
			double Seconds = 0.0;
		};
		std::vector<FLongFrame> LongFrames;

		// The local site.
		pid_t SitePid = -1;
		std::thread SiteReader;
		std::mutex Mutex;
		std::condition_variable SiteStarted;
		std::string SiteUrl;
		bool bSiteEnded = false;

		// The browser stand-in.
		std::thread Browser;
		std::atomic<bool> bBrowserFailed{ false };

		void Fail(const FString& Reason)
		{
			if (Step == ERoadStep::Done)
			{
				return;
			}
			bFailed = true;
			FailReason = Reason;
			Step = ERoadStep::Done;
			EndTime = FPlatformTime::Seconds();
		}

		void Succeed()
		{
			Step = ERoadStep::Done;
			EndTime = FPlatformTime::Seconds();
		}

		bool StartSite()
		{
			int ReadEnd = -1;
			std::vector<std::string> Arguments = { ToUtf8(Options.SiteProgram),
				ToUtf8(FPaths::Combine(ProjectDir, FPaths::GetCleanFilename(FPaths::GetProjectFilePath()))), "-Serve=" + ToUtf8(Options.ResourcesDir) };
			if (!Options.bBench)
			{
				// At a user's pace, so that the panel and the notifications show the download's progress and speed.
				Arguments.push_back("-BytesPerSecond=1048576");
			}
			if (Options.bSelfUpdate)
			{
				Arguments.push_back("-Release=" + ToUtf8(ReleaseFile()));
			}
			SitePid = SpawnWithOutput(Arguments, ReadEnd);
			if (SitePid < 0)
			{
				Print(TEXT("run: could not start the local site ") + Options.SiteProgram);
				return false;
			}
			// Relays the site's lines as they come and catches the address it listens on.
			SiteReader = std::thread([this, ReadEnd]()
			{
				FILE* Stream = fdopen(ReadEnd, "r");
				char Buffer[4096];
				const std::string Marker = "listening on ";
				while (Stream != nullptr && std::fgets(Buffer, sizeof(Buffer), Stream) != nullptr)
				{
					std::string Line(Buffer);
					std::fputs(Line.c_str(), stdout);
					std::fflush(stdout);
					const size_t At = Line.find(Marker);
					if (At != std::string::npos)
					{
						std::lock_guard<std::mutex> Lock(Mutex);
						SiteUrl = Line.substr(At + Marker.size());
						SiteUrl.erase(SiteUrl.find_last_not_of("\r\n") + 1);
						SiteStarted.notify_all();
					}
				}
				if (Stream != nullptr)
				{
					std::fclose(Stream);
				}
				std::lock_guard<std::mutex> Lock(Mutex);
				bSiteEnded = true;
				SiteStarted.notify_all();
			});
			std::unique_lock<std::mutex> Lock(Mutex);
			SiteStarted.wait_for(Lock, std::chrono::duration<double>(SiteStartSeconds), [this]() { return !SiteUrl.empty() || bSiteEnded; });
			if (SiteUrl.empty())
			{
				Print(TEXT("run: the local site did not start"));
				return false;
			}
			return true;
		}

		void StopSite()
		{
			if (SitePid > 0)
			{
				kill(SitePid, SIGTERM);
				int Status = 0;
				waitpid(SitePid, &Status, 0);
				SitePid = -1;
			}
			if (SiteReader.joinable())
			{
				SiteReader.join();
			}
		}

		/** The system browser as a user who is signed in to the site and allows the plugin. */
		void OpenInBrowser(const FString& Url)
		{
			const FString AuthorizePage = ToFString(SiteUrl) + TEXT("/oauth/plugin/authorize/");
			if (!Url.StartsWith(AuthorizePage, ESearchCase::CaseSensitive) || Browser.joinable())
			{
				Print(TEXT("browser: not opened (the run opens only the sign-in page): ") + WithoutQuery(Url));
				return;
			}
			Print(TEXT("browser: opening the site's sign-in page ") + WithoutQuery(Url));
			Browser = std::thread([this, Address = ToUtf8(Url)]()
			{
				long Status = 0;
				std::string Redirect;
				// The way back leads to the plugin's own listener on this machine, and nowhere else.
				if (!Get(Address, Status, Redirect) || Status != 302 || Redirect.rfind("http://127.0.0.1:", 0) != 0)
				{
					Print(FString::Printf(TEXT("browser: the sign-in page answered %ld without a way back to the plugin"), Status));
					bBrowserFailed = true;
					return;
				}
				Print(TEXT("browser: the user allows access; following the redirect to ") + WithoutQuery(ToFString(Redirect)));
				std::string Ignored;
				if (!Get(Redirect, Status, Ignored))
				{
					Print(TEXT("browser: the plugin's loopback address did not answer"));
					bBrowserFailed = true;
					return;
				}
				Print(FString::Printf(TEXT("browser: the plugin's sign-in page answered %ld"), Status));
			});
		}

		void Tick()
		{
			const double Now = FPlatformTime::Seconds();
			if (Step != ERoadStep::Done && Now - StartTime > Options.TimeLimitSeconds)
			{
				Fail(FString::Printf(TEXT("timed out after %.0f s at step %s"), Options.TimeLimitSeconds, StepName()));
				return;
			}
			switch (Step)
			{
			case ERoadStep::OpenTab: OpenTab(); break;
			case ERoadStep::WaitForPage: WaitForPage(Now); break;
			case ERoadStep::WaitForQueued: WaitForQueued(Now); break;
			case ERoadStep::Installing: FollowInstall(Now); break;
			case ERoadStep::WaitForPageEnd: WaitForPageEnd(Now); break;
			case ERoadStep::WaitForUpdateButton: WaitForUpdateButton(Now); break;
			case ERoadStep::Updating: FollowUpdate(Now); break;
			default: break;
			}
			if (Step != ERoadStep::Done)
			{
				WatchNotifications();
			}
		}

		const TCHAR* StepName() const
		{
			switch (Step)
			{
			case ERoadStep::OpenTab: return TEXT("opening the tab");
			case ERoadStep::WaitForPage: return TEXT("waiting for the site's page");
			case ERoadStep::WaitForQueued: return TEXT("signing in and queueing the resource from the page");
			case ERoadStep::Installing: return TEXT("downloading and installing");
			case ERoadStep::WaitForPageEnd: return TEXT("waiting for the page to show the install");
			case ERoadStep::WaitForUpdateButton: return TEXT("waiting for the tab to offer the update");
			case ERoadStep::Updating: return TEXT("downloading and applying the plugin's release");
			default: return TEXT("done");
			}
		}

		void OpenTab()
		{
			Print(FString(TEXT("run: opening the tab \"")) + TabId + TEXT("\""));
			if (!FGlobalTabmanager::Get()->HasTabSpawner(FName(TabId)))
			{
				Fail(FString(TEXT("the plugin registered no tab \"")) + TabId + TEXT("\""));
				return;
			}
			Tab = FGlobalTabmanager::Get()->TryInvokeTab(FTabId(FName(TabId)));
			if (!Tab.IsValid())
			{
				Fail(FString(TEXT("the tab \"")) + TabId + TEXT("\" did not open"));
				return;
			}
			Step = Options.bSelfUpdate ? ERoadStep::WaitForUpdateButton : ERoadStep::WaitForPage;
		}

		FString ReleaseFile() const
		{
			return FPaths::Combine(Options.ResourcesDir, LocalSite::BenchReleaseFile);
		}

		/** The tab's own widgets and texts; empty, and the road failed, once the tab is gone. */
		TArray<UE::Host::FWidgetLine> WalkTab()
		{
			const TSharedPtr<SDockTab> Pinned = PinTab();
			return Pinned.IsValid() ? UE::Host::WalkWidgets(Pinned.ToSharedRef()) : TArray<UE::Host::FWidgetLine>();
		}

		/** The tab; null, and the road failed, once it is gone. */
		TSharedPtr<SDockTab> PinTab()
		{
			const TSharedPtr<SDockTab> Pinned = Tab.Pin();
			if (!Pinned.IsValid())
			{
				Fail(TEXT("the tab closed"));
			}
			return Pinned;
		}

		/** Whether the road looks at the editor this frame; it looks every LookSeconds. */
		bool IsLookDue(double Now)
		{
			if (Now < NextLookTime)
			{
				return false;
			}
			NextLookTime = Now + LookSeconds;
			return true;
		}

		/** The update check answers while the tab opens; then a user's click on its "Update now" button. */
		void WaitForUpdateButton(double Now)
		{
			if (!IsLookDue(Now))
			{
				return;
			}
			const TSharedPtr<SDockTab> Pinned = PinTab();
			if (!Pinned.IsValid())
			{
				return;
			}
			if (!UE::Host::ClickButton(Pinned.ToSharedRef(), TEXT("Update now")))
			{
				return;
			}
			Print(FString::Printf(TEXT("user: presses \"Update now\" for Velumo %s in the tab"), LocalSite::BenchReleaseVersion));
			QueuedTime = Now;
			Step = ERoadStep::Updating;
		}

		/** Ends when the tab says the release is installed and waits for a restart. */
		void FollowUpdate(double Now)
		{
			if (!IsLookDue(Now))
			{
				return;
			}
			for (const UE::Host::FWidgetLine& Line : WalkTab())
			{
				if (Line.Description.Text.Contains(TEXT("is installed. Restart the editor")))
				{
					Print(TEXT("tab: ") + Line.Description.Text);
					RecordTime = Now;
					Succeed();
					return;
				}
			}
		}

		/** The site's page in the tab, once it says it has started; then a user's click on its Install button. */
		void WaitForPage(double Now)
		{
			if (!IsLookDue(Now))
			{
				return;
			}
			if (!Page.IsValid() && !FindPage())
			{
				return;
			}
			FString Ready;
			if (!AskPage(TEXT("document.body ? document.body.dataset.ready || '' : ''"), Ready) || Ready.IsEmpty())
			{
				return;
			}
			if (Ready != TEXT("yes"))
			{
				Fail(TEXT("the site's page did not start: ") + Ready);
				return;
			}
			Print(TEXT("page: ready at ") + WithoutQuery(Page.Pin()->GetUrl()));
			WatchPage();
			SavePagePicture(TEXT("page-start.png"));
			Print(FString::Printf(TEXT("user: clicks Install for %s on the page"), *Options.Slug));
			FString Error;
			if (!UE::Host::ClickInBrowser(*Page.Pin(), TEXT("#install-") + Options.Slug, &Error))
			{
				Fail(FString::Printf(TEXT("the page has no Install button for %s: %s"), *Options.Slug, *Error));
				return;
			}
			Step = ERoadStep::WaitForQueued;
		}

		/** The tab's page browser; false, and the road failed, when the tab has none. */
		bool FindPage()
		{
			const TSharedPtr<SDockTab> Pinned = PinTab();
			if (!Pinned.IsValid())
			{
				return false;
			}
			for (const UE::Host::FWidgetLine& Line : UE::Host::WalkWidgets(Pinned.ToSharedRef()))
			{
				if (Line.Type == TEXT("SWebBrowser"))
				{
					Page = StaticCastSharedPtr<SWebBrowser>(Line.Widget);
					return true;
				}
			}
			Fail(TEXT("the tab shows no page browser"));
			return false;
		}

		/**
		 * Runs Script in the page and gives its value when that is a string; false when the page is gone or did
		 * not answer, which ends the road.
		 */
		bool AskPage(const FString& Script, FString& OutValue)
		{
			const TSharedPtr<SWebBrowser> Pinned = Page.Pin();
			if (!Pinned.IsValid())
			{
				Fail(TEXT("the tab's page browser went away"));
				return false;
			}
			FString Json;
			FString Error;
			if (!UE::Host::EvaluateInBrowser(*Pinned, Script, Json, &Error))
			{
				Fail(TEXT("the site's page did not answer: ") + Error);
				return false;
			}
			TSharedPtr<FJsonValue> Value;
			OutValue.Reset();
			return FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(Json), Value) && Value.IsValid() && Value->TryGetString(OutValue);
		}

		/** Prints what changed on the page: its sign-in state and the events the plugin sent it. */
		void WatchPage()
		{
			FString SignedIn;
			if (AskPage(TEXT("document.body.dataset.signedIn || ''"), SignedIn) && SignedIn != PageSignedIn)
			{
				PageSignedIn = SignedIn;
				Print(SignedIn == TEXT("yes") ? TEXT("page: shows the user signed in") : TEXT("page: shows the user signed out"));
			}
			FString Joined;
			if (!AskPage(TEXT("Array.from(document.querySelectorAll('#events li'), (item) => item.dataset.type).join(' ')"), Joined))
			{
				return;
			}
			TArray<FString> Events;
			Joined.ParseIntoArray(Events, TEXT(" "));
			for (int32 Index = PageEvents.Num(); Index < Events.Num(); ++Index)
			{
				// A download sends many events; the first of a run of them says enough.
				if (Index == 0 || Events[Index] != Events[Index - 1])
				{
					Print(TEXT("page: event \"") + Events[Index] + TEXT("\""));
				}
			}
			PageEvents = MoveTemp(Events);
		}

		/** The page's answer to the click, once it has one: "queued" after the sign-in the click started. */
		void WaitForQueued(double Now)
		{
			if (bBrowserFailed)
			{
				Fail(TEXT("the sign-in in the browser failed"));
				return;
			}
			if (!IsLookDue(Now))
			{
				return;
			}
			FString Answer;
			if (!AskPage(FString::Printf(TEXT("(document.getElementById('answer-%s') || {}).textContent || ''"), *Options.Slug), Answer))
			{
				return;
			}
			if (!Answer.IsEmpty())
			{
				Print(FString::Printf(TEXT("page: velumo.install(\"%s\") answered \"%s\""), *Options.Slug, *Answer));
			}
			WatchPage();
			if (Answer.IsEmpty() || Step == ERoadStep::Done)
			{
				return;
			}
			if (Answer != TEXT("queued"))
			{
				Fail(TEXT("the plugin refused the install: ") + Answer);
				return;
			}
			QueuedTime = Now;
			LastRowTime = Now;
			Step = ERoadStep::Installing;
		}

		/** The plugin tells the page when the install is through; the road ends with the page showing it. */
		void WaitForPageEnd(double Now)
		{
			if (!IsLookDue(Now))
			{
				return;
			}
			WatchPage();
			if (PageEvents.Contains(TEXT("installFailed")))
			{
				Fail(TEXT("the page was told the install failed"));
				return;
			}
			if (!PageEvents.Contains(TEXT("installed")))
			{
				return;
			}
			SavePagePicture(TEXT("page-end.png"));
			Succeed();
		}

		void SavePagePicture(const TCHAR* Name)
		{
			const TSharedPtr<SWebBrowser> Pinned = Page.Pin();
			if (Options.PicturesDir.IsEmpty() || !Pinned.IsValid())
			{
				return;
			}
			const FString Path = FPaths::Combine(Options.PicturesDir, Name);
			FString Error;
			if (!UE::Host::SaveBrowserScreenshot(*Pinned, Path, &Error))
			{
				Print(FString::Printf(TEXT("run: no picture of the page (%s): %s"), Name, *Error));
				return;
			}
			Pictures.Add(Path);
		}

		void SaveWindowPicture(const TSharedPtr<SWindow>& Window, const TCHAR* Name)
		{
			if (Options.PicturesDir.IsEmpty() || !Window.IsValid())
			{
				return;
			}
			const FString Path = FPaths::Combine(Options.PicturesDir, Name);
			FString Error;
			if (!UE::Host::SaveWindowPicture(Window.ToSharedRef(), Path, &Error))
			{
				Print(FString::Printf(TEXT("run: no picture of the window \"%s\": %s"), *Window->GetTitle().ToString(), *Error));
				return;
			}
			Pictures.Add(Path);
		}

		void FollowInstall(double Now)
		{
			if (!IsLookDue(Now))
			{
				return;
			}
			WatchPage();
			bool bAnyRow = false;
			for (const TSharedRef<SWindow>& Window : UE::Host::GetOpenWindows())
			{
				const TArray<UE::Host::FWidgetLine> Lines = UE::Host::WalkWidgets(Window);
				if (HasWidgetOfType(Lines, TEXT("SVelumoInstallDialog")))
				{
					AnswerInstallWindow(Window);
					continue;
				}
				const TArray<FString> Rows = DescribeRows(Lines);
				bAnyRow = bAnyRow || !Rows.IsEmpty();
				PrintRows(Rows);
			}
			if (bAnyRow)
			{
				LastRowTime = Now;
			}
			if (RecordTime == 0.0 && ReadInstallRecords(ProjectDir).Num() > RecordsBefore)
			{
				RecordTime = Now;
			}
			// The finished download leaves the panel once the plugin is through with it. The panel refreshes on
			// its own clock, so it must stay empty a while after the click before the road counts as ended.
			if (bClickedInstall && !bAnyRow && Now - FMath::Max(LastRowTime, ClickTime) > SettleSeconds)
			{
				Step = ERoadStep::WaitForPageEnd;
			}
		}

		/** The window's defaults, as a user who reads it and presses Install. */
		void AnswerInstallWindow(const TSharedRef<SWindow>& Window)
		{
			if (!bSawDialog)
			{
				// The window printer shows it in this frame; the user reads it for a second before answering.
				bSawDialog = true;
				DialogSeenTime = FPlatformTime::Seconds();
				Print(TEXT("run: the install window is open; answering it with its defaults"));
				SaveWindowPicture(Window, TEXT("install-window.png"));
				return;
			}
			// The bench measures the machine, not a reader.
			const double ReadingSeconds = Options.bBench ? 0.0 : 1.0;
			if (bClickedInstall || FPlatformTime::Seconds() - DialogSeenTime < ReadingSeconds)
			{
				return;
			}
			if (!Options.PicturesDir.IsEmpty())
			{
				// The tab's picture shows the resource in the downloads panel, which refreshes on its own clock:
				// a while longer when it has not shown it yet.
				if (PrintedRows.IsEmpty() && FPlatformTime::Seconds() - DialogSeenTime < ReadSeconds)
				{
					return;
				}
				if (const TSharedPtr<SDockTab> Pinned = Tab.Pin())
				{
					SaveWindowPicture(Pinned->GetParentWindow(), TEXT("velumo-tab.png"));
				}
			}
			Print(TEXT("user: presses Install"));
			if (!UE::Host::ClickButton(Window, TEXT("Install")))
			{
				Fail(TEXT("the install window has no enabled Install button"));
				return;
			}
			bClickedInstall = true;
			ClickTime = FPlatformTime::Seconds();
		}

		void PrintRows(const TArray<FString>& Rows)
		{
			if (Rows == PrintedRows)
			{
				return;
			}
			for (const FString& Row : Rows)
			{
				if (!PrintedRows.Contains(Row))
				{
					Print(TEXT("panel: ") + Row);
				}
			}
			PrintedRows = Rows;
		}

		/** The host prints notifications as they change; a failure among them ends the road. */
		void WatchNotifications()
		{
			for (const TSharedRef<SNotificationItem>& Item : UE::Host::GetLiveNotifications())
			{
				const UE::Host::FNotificationView View = UE::Host::ViewNotification(Item);
				if (View.State == SNotificationItem::CS_Fail && (Step == ERoadStep::Installing || Step == ERoadStep::Updating))
				{
					Fail(TEXT("the plugin reported a failure: ") + View.Text);
					return;
				}
			}
		}

		/** The site's answer to a POST without a body, as text; empty when it did not answer 200. */
		static std::string Post(const std::string& Url, const std::string& Header)
		{
			std::string Body;
			CURL* Handle = curl_easy_init();
			if (Handle == nullptr)
			{
				return Body;
			}
			curl_slist* Headers = curl_slist_append(nullptr, Header.c_str());
			curl_easy_setopt(Handle, CURLOPT_URL, Url.c_str());
			curl_easy_setopt(Handle, CURLOPT_NOPROXY, "*");
			curl_easy_setopt(Handle, CURLOPT_POST, 1L);
			curl_easy_setopt(Handle, CURLOPT_POSTFIELDSIZE, 0L);
			curl_easy_setopt(Handle, CURLOPT_HTTPHEADER, Headers);
			curl_easy_setopt(Handle, CURLOPT_WRITEDATA, &Body);
			curl_easy_setopt(Handle, CURLOPT_WRITEFUNCTION, +[](char* Data, size_t Size, size_t Count, void* Out)
			{
				static_cast<std::string*>(Out)->append(Data, Size * Count);
				return Size * Count;
			});
			long Status = 0;
			const bool bOk = curl_easy_perform(Handle) == CURLE_OK && curl_easy_getinfo(Handle, CURLINFO_RESPONSE_CODE, &Status) == CURLE_OK
				&& Status == 200;
			curl_slist_free_all(Headers);
			curl_easy_cleanup(Handle);
			return bOk ? Body : std::string();
		}

		/** Seconds of curl + bsdtar + cp -a on the same package from the same site; negative when a tool failed. */
		double StandardToolsSeconds()
		{
			TSharedPtr<FJsonObject> Answer;
			const std::string Body = Post(SiteUrl + "/api/plugin/resources/" + ToUtf8(Options.Slug) + "/install-ticket",
				"X-Brindle-Device: road-bench-baseline");
			const TSharedPtr<FJsonObject>* Ticket = nullptr;
			FString Url;
			if (!FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(ToFString(Body)), Answer) || !Answer.IsValid()
				|| !Answer->TryGetObjectField(TEXT("ticket"), Ticket) || !(*Ticket)->TryGetStringField(TEXT("url"), Url))
			{
				return -1.0;
			}
			// The best of two runs: the tools get the warmer disk cache, never the road.
			const std::string Scratch = ToUtf8(FPaths::Combine(ProjectDir, TEXT("Saved/RoadBench")));
			double Best = -1.0;
			for (int32 Run = 0; Run < 2; ++Run)
			{
				VelumoBench::RunTool({ "rm", "-rf", Scratch });
				VelumoBench::RunTool({ "mkdir", "-p", Scratch + "/extracted", Scratch + "/project" });
				const double Start = FPlatformTime::Seconds();
				const bool bOk = VelumoBench::RunTool({ "curl", "-sf", "--noproxy", "*", "-o", Scratch + "/pack.zip", ToUtf8(Url) })
					&& VelumoBench::RunTool({ "bsdtar", "-xf", Scratch + "/pack.zip", "-C", Scratch + "/extracted" })
					&& VelumoBench::RunTool({ "cp", "-a", Scratch + "/extracted/.", Scratch + "/project/" });
				const double Seconds = FPlatformTime::Seconds() - Start;
				if (!bOk)
				{
					Best = -1.0;
					break;
				}
				Best = Best < 0.0 ? Seconds : FMath::Min(Best, Seconds);
			}
			VelumoBench::RunTool({ "rm", "-rf", Scratch });
			return Best;
		}

		void PrintBench()
		{
			std::vector<double> Frames = FrameSeconds;
			std::sort(Frames.begin(), Frames.end());
			const double Longest = Frames.empty() ? 0.0 : Frames.back();
			const size_t P99Index = Frames.empty() ? 0 : (Frames.size() * 99 + 99) / 100 - 1;
			const double P99 = Frames.empty() ? 0.0 : Frames[std::min(P99Index, Frames.size() - 1)];
			const TCHAR* const What = Options.bSelfUpdate ? TEXT("the self-update") : TEXT("the road");
			Print(FString::Printf(TEXT("bench: %d game-thread frames during %s: longest %.2f ms, 99th percentile %.2f ms (target: none over 16 ms)"),
				static_cast<int32>(Frames.size()), What, Longest * 1000.0, P99 * 1000.0));
			// Up to the install record, as the tools' time ends with the copy: the work folder's clean-up comes after.
			for (const FLongFrame& Long : LongFrames)
			{
				Print(FString::Printf(TEXT("bench: frame %llu took %.1f ms, %.2f s into the road"), static_cast<unsigned long long>(Long.Frame),
					Long.Seconds * 1000.0, Long.At));
			}
			const double RoadSeconds = (RecordTime > 0.0 ? RecordTime : EndTime) - QueuedTime;
			if (Options.bSelfUpdate)
			{
				Print(FString::Printf(TEXT("bench: the self-update of a %.0f MiB release (download, checksum, extraction, backup, replacement) took %.2f s"),
					static_cast<double>(IFileManager::Get().FileSize(*ReleaseFile())) / (1 << 20), RoadSeconds));
				return;
			}
			const double ToolSeconds = StandardToolsSeconds();
			if (ToolSeconds < 0.0)
			{
				Print(FString::Printf(TEXT("bench: the road took %.2f s; curl + bsdtar + cp -a could not be timed"), RoadSeconds));
				return;
			}
			VelumoBench::PrintRatio("bench: the road (download, extraction, analysis, install)", RoadSeconds, "curl + bsdtar + cp -a", ToolSeconds);
		}

		/** The pictures taken so far: a failed road keeps them too, to show how far it came. */
		void PrintPictures() const
		{
			for (const FString& Picture : Pictures)
			{
				Print(TEXT("run: picture ") + Picture);
			}
		}

		void PrintOutcome()
		{
			std::vector<std::string> Changed;
			for (const auto& [Path, Stamp] : SnapshotProject(ProjectDir))
			{
				const auto Before = ProjectBefore.find(Path);
				if (Before == ProjectBefore.end() || Before->second != Stamp)
				{
					Changed.push_back(Path);
				}
			}
			if (Changed.empty())
			{
				Print(FString::Printf(TEXT("run: %s went through and nothing in the project's Content or Plugins changed"), *Options.Slug));
			}
			else
			{
				Print(FString::Printf(TEXT("run: %s installed into %s:"), *Options.Slug, *ProjectDir));
				for (const std::string& Path : Changed)
				{
					Print(TEXT("  ") + ToFString(Path));
				}
			}
			const TArray<TSharedPtr<FJsonValue>> Records = ReadInstallRecords(ProjectDir);
			const TSharedPtr<FJsonObject> Record = Records.Num() > RecordsBefore ? Records.Last()->AsObject() : nullptr;
			if (!Record.IsValid())
			{
				Print(TEXT("run: no new install record"));
				return;
			}
			Print(TEXT("run: install record (Saved/Velumo/installed.json, last entry):\n") + PrettyJson(Record));
		}
	};

	FRoad::FRoad(const FRoadOptions& Options)
		: State(std::make_unique<FRoadState>())
	{
		State->Options = Options;
	}

	FRoad::~FRoad()
	{
		UE::Host::SetUrlOpener(nullptr);
		if (State->Browser.joinable())
		{
			State->Browser.join();
		}
		State->StopSite();
	}

	bool FRoad::Prepare(const FString& ProjectDir)
	{
		State->ProjectDir = ProjectDir;
		if (State->Options.bSelfUpdate && !FPaths::FileExists(State->ReleaseFile()))
		{
			Print(TEXT("run: the local site has no plugin release ") + State->ReleaseFile());
			return false;
		}
		if (!State->Options.bSelfUpdate && !IsPlainName(State->Options.Slug))
		{
			Print(TEXT("run: a resource name is letters, digits, \"-\" and \"_\""));
			return false;
		}
		if (!State->Options.PicturesDir.IsEmpty() && !IFileManager::Get().MakeDirectory(*State->Options.PicturesDir, true))
		{
			Print(TEXT("run: cannot make the pictures folder ") + State->Options.PicturesDir);
			return false;
		}
		if (!State->Options.bSelfUpdate && !FPaths::FileExists(FPaths::Combine(State->Options.ResourcesDir, State->Options.Slug + TEXT(".zip"))))
		{
			TArray<FString> Zips;
			IFileManager::Get().FindFiles(Zips, *FPaths::Combine(State->Options.ResourcesDir, TEXT("*.zip")), true, false);
			for (FString& Zip : Zips)
			{
				Zip = FPaths::GetBaseFilename(Zip);
			}
			Zips.Sort();
			Print(FString::Printf(TEXT("run: the local site has no resource \"%s\"; it has: %s"), *State->Options.Slug,
				*FString::Join(Zips, TEXT(", "))));
			return false;
		}
		if (!State->StartSite())
		{
			return false;
		}
		const FString SiteUrl = ToFString(State->SiteUrl);
		// The project's own settings, in this run's memory: the plugin reads them when it starts, and never the real site.
		GConfig->SetString(SettingsSection, TEXT("SiteBaseUrl"), *SiteUrl, GEditorPerProjectIni);
		GConfig->SetString(SettingsSection, TEXT("PortalBaseUrl"), *(SiteUrl + TEXT("/velumo/")), GEditorPerProjectIni);
		Print(TEXT("run: the project's Velumo settings point at the local site ") + SiteUrl);
		FRoadState* Road = State.get();
		UE::Host::SetUrlOpener([Road](const FString& Url) { Road->OpenInBrowser(Url); });
		State->RecordsBefore = ReadInstallRecords(ProjectDir).Num();
		State->ProjectBefore = SnapshotProject(ProjectDir);
		State->StartTime = FPlatformTime::Seconds();
		return true;
	}

	void FRoad::Tick()
	{
		State->Tick();
	}

	void FRoad::RecordFrame(double Seconds)
	{
		if (State->Step != ERoadStep::Installing && State->Step != ERoadStep::Updating)
		{
			return;
		}
		State->FrameSeconds.push_back(Seconds);
		if (Seconds > LongFrameSeconds && State->LongFrames.size() < MaxLongFramesShown)
		{
			// The frame number is the one the log lines of that frame carry.
			State->LongFrames.push_back({ UE::Host::ReadFrameCounter(), FPlatformTime::Seconds() - State->QueuedTime, Seconds });
		}
	}

	bool FRoad::IsDone() const
	{
		return State->Step == ERoadStep::Done;
	}

	int32 FRoad::Finish()
	{
		FRoadState& Road = *State;
		if (Road.Step != ERoadStep::Done)
		{
			Road.Fail(FString(TEXT("stopped at step ")) + Road.StepName());
		}
		if (Road.bFailed)
		{
			Road.PrintPictures();
			Print(TEXT("run: FAILED: ") + Road.FailReason);
			return 1;
		}
		if (!Road.Options.bSelfUpdate)
		{
			Road.PrintOutcome();
		}
		Road.PrintPictures();
		if (Road.Options.bBench)
		{
			Road.PrintBench();
		}
		return 0;
	}
}
