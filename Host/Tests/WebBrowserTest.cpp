/*
 * Drives the host's SWebBrowser against an HTTP server on loopback. The tests cover page loads,
 * script evaluation, trusted clicks, screenshots, load errors, navigation and pop-up filtering
 * across frames and origins, frames that load nothing, UObjects bound into the page, and a browser
 * that cannot start. Each test gets a fresh FPageServer that records every requested path, so Saw
 * can show a refused navigation never reached the network. Browser state changes arrive through
 * callbacks that bump counters or fill arrays. Tests assert WaitForBrowser on a condition over
 * those, instead of sleeping. The game thread is set once for the suite, and the browser is shut
 * down after the last test.
 */
#include "HostSupport/HostGameThread.h"
#include "HostSupport/HostLog.h"
#include "HostSupport/HostPlatformStrings.h"
#include "HostSupport/HostWebBrowser.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "Reflection/WebBrowserTestObjects.h"
#include "SWebBrowser.h"
#include "UObject/Package.h"
#include "UObject/StrongObjectPtr.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
	using UE::Host::Platform::ToNative;
	using UE::Host::Platform::Utf8ToFString;

	// Turns UTF-8 std::string text into FString.
	FString F(const std::string& Text)
	{
		return Utf8ToFString(Text);
	}

	/** The site on loopback: a start page with a link away, a button, an embedded frame; every request is recorded. */
	class FPageServer
	{
	public:
		// Binds a free loopback port, serves from a separate thread, and waits until the server
		// runs. Url is usable and the browser's first request finds a listener as soon as the
		// constructor returns.
		FPageServer()
		{
			// The server waits for the next request on an idle connection, at its stop too, and the browser keeps
			// connections open and opens some it never sends on: one request a connection, and a short wait.
			Server.set_keep_alive_max_count(1);
			Server.set_keep_alive_timeout(1);
			// Runs on the server's threads, so every access to Paths takes Mutex. "/" serves the
			// start page. Its button records event.isTrusted, one link leads to /blocked, another
			// opens /linked in a new window, and an iframe loads /sub. Every other path gets a
			// page whose title and body are the path, so "/again" has the title "/again".
			Server.Get(".*", [this](const httplib::Request& Request, httplib::Response& Response)
			{
				{
					std::lock_guard<std::mutex> Lock(Mutex);
					Paths.push_back(Request.path);
				}
				if (Request.path == "/")
				{
					Response.set_content(
						"<html><head><title>Start</title></head><body style='margin:0'>"
						"<button id='press' style='width:200px;height:60px'"
						" onclick='window.presses=(window.presses||[]);window.presses.push(event.isTrusted)'>Press</button>"
						"<a id='away' href='/blocked'>away</a> <a id='window' href='/linked' target='_blank'>window</a>"
						"<iframe src='/sub'></iframe>"
						"</body></html>", "text/html");
					return;
				}
				Response.set_content("<html><head><title>" + Request.path + "</title></head><body>" + Request.path
					+ "</body></html>", "text/html");
			});
			// The server picks the port itself. Url reads it back.
			Port = Server.bind_to_any_port("127.0.0.1");
			Thread = std::thread([this]() { Server.listen_after_bind(); });
			// listen_after_bind runs on another thread, so this polls until the server is up.
			while (!Server.is_running())
			{
				std::this_thread::sleep_for(std::chrono::milliseconds(5));
			}
		}

		~FPageServer()
		{
			// stop ends the listen loop so join can return. The one-request keep-alive settings
			// keep idle browser connections from holding it up.
			Server.stop();
			Thread.join();
		}

		// Path is appended as given, so it must start with "/".
		FString Url(const std::string& Path) const
		{
			return F("http://127.0.0.1:" + std::to_string(Port) + Path);
		}

		// Exact match against the request paths recorded so far.
		bool Saw(const std::string& Path)
		{
			std::lock_guard<std::mutex> Lock(Mutex);
			return std::find(Paths.begin(), Paths.end(), Path) != Paths.end();
		}

	private:
		httplib::Server Server;
		std::thread Thread;
		int Port = 0;
		std::mutex Mutex;
		std::vector<std::string> Paths;
	};

	// Only http and https count as web addresses. data:, about: and blob: addresses do not.
	bool IsWebAddress(const FString& Url)
	{
		return Url.StartsWith(TEXT("http://")) || Url.StartsWith(TEXT("https://"));
	}

	// One OnBeforeNavigation call: the address and whether it was for the main frame.
	struct FNavigation
	{
		FString Url;
		bool bMainFrame = false;
	};

	/** One browser for the whole file: starting Chromium is the slow part. */
	class WebBrowserTest : public ::testing::Test
	{
	protected:
		static void SetUpTestSuite()
		{
			UE::Host::SetGameThread();
		}

		static void TearDownTestSuite()
		{
			UE::Host::ShutdownWebBrowser();
		}

		void SetUp() override
		{
			if (!UE::Host::IsWebBrowserInstalled())
			{
				// Every test in the file is skipped when no browser is installed.
				GTEST_SKIP() << "chromium is not installed: ./velumo.sh setup installs it";
			}
		}

		/** A browser on the start page that refuses every pop-up, keeping each one's address and window name. */
		TSharedRef<SWebBrowser> OpenRefusingPopups(TArray<TPair<FString, FString>>& OutAsked)
		{
			// The handler returns true, which refuses the pop-up. OutAsked is captured by
			// reference, so it must outlive the browser.
			return SNew(SWebBrowser)
				.InitialURL(Server.Url("/"))
				.OnLoadCompleted_Lambda([this]() { ++Completed; })
				.OnBeforePopup_Lambda([&OutAsked](FString Url, FString Frame)
				{
					OutAsked.Emplace(Url, Frame);
					return true;
				});
		}

		/** A browser on the start page, loaded. */
		TSharedRef<SWebBrowser> OpenStartPage()
		{
			// Waits for the first completed load. It uses EXPECT rather than ASSERT because the
			// function returns a value.
			TSharedRef<SWebBrowser> Browser = SNew(SWebBrowser)
				.InitialURL(Server.Url("/"))
				.ShowControls(false)
				.OnLoadCompleted_Lambda([this]() { ++Completed; })
				.OnLoadError_Lambda([this]() { ++Errors; });
			EXPECT_TRUE(UE::Host::WaitForBrowser([this]() { return Completed > 0; }));
			return Browser;
		}

		// Returns the result as JSON text: a string comes back quoted, and a promise is awaited
		// first. A failure is recorded with its error, and an empty string is returned.
		FString Evaluate(SWebBrowser& Browser, const FString& Script)
		{
			FString Json;
			FString Error;
			EXPECT_TRUE(UE::Host::EvaluateInBrowser(Browser, Script, Json, &Error)) << ToNative(Error);
			return Json;
		}

		FPageServer Server;
		int32 Completed = 0;
		int32 Errors = 0;
	};

	/** Width and height from a PNG's header; zero when the file is no PNG. */
	std::pair<int32, int32> PngSize(const FString& Path)
	{
		// A PNG has "PNG" at bytes 1 to 3, and its first chunk holds the width at byte 16 and the
		// height at byte 20, big-endian. A file shorter than 24 bytes gives 0, 0.
		TArray<uint8> Bytes;
		if (!FFileHelper::LoadFileToArray(Bytes, *Path) || Bytes.Num() < 24 || Bytes[1] != 'P' || Bytes[2] != 'N' || Bytes[3] != 'G')
		{
			return { 0, 0 };
		}
		// Big-endian read. The bytes 00 00 05 00 at offset 16 give 5 × 256 = 1280.
		auto Read = [&Bytes](int32 At) { return (Bytes[At] << 24) | (Bytes[At + 1] << 16) | (Bytes[At + 2] << 8) | Bytes[At + 3]; };
		return { Read(16), Read(20) };
	}
}

TEST_F(WebBrowserTest, LoadsPageRunsScriptTakesUserClicksAndScreenshots)
{
	TSharedRef<SWebBrowser> Browser = OpenStartPage();
	EXPECT_EQ(Completed, 1);
	EXPECT_EQ(Errors, 0);
	// GetUrl gives the initial address once the page has loaded.
	EXPECT_EQ(Browser->GetUrl(), Server.Url("/"));
	EXPECT_TRUE(Browser->IsLoaded());

	Browser->ExecuteJavascript(TEXT("document.body.dataset.mark = 'set by the host'"));
	// The value set by ExecuteJavascript is read back through Evaluate as a quoted JSON string.
	EXPECT_EQ(Evaluate(*Browser, TEXT("document.body.dataset.mark")), TEXT("\"set by the host\""));
	// The promise resolves after 10 ms, and Evaluate returns its value 42, not the promise.
	EXPECT_EQ(Evaluate(*Browser, TEXT("new Promise(r => setTimeout(() => r(6 * 7), 10))")), TEXT("42"));

	FString Error;
	ASSERT_TRUE(UE::Host::ClickInBrowser(*Browser, TEXT("#press"), &Error)) << ToNative(Error);
	// A user's click: the page sees a trusted event, which element.click() would not give.
	EXPECT_EQ(Evaluate(*Browser, TEXT("window.presses")), TEXT("[true]"));
	// A selector that matches nothing makes ClickInBrowser return false.
	EXPECT_FALSE(UE::Host::ClickInBrowser(*Browser, TEXT("#missing"), &Error));

	const FString Png = FPaths::Combine(F(VELUMO_TEST_STAGE_DIR), TEXT("WebBrowserTest.png"));
	ASSERT_TRUE(UE::Host::SaveBrowserScreenshot(*Browser, Png, &Error)) << ToNative(Error);
	// A browser made without a size is captured at 1280 × 800.
	EXPECT_EQ(PngSize(Png), std::make_pair(1280, 800));
	IFileManager::Get().Delete(*Png);
}

TEST_F(WebBrowserTest, FailedLoadIsReportedAsLoadErrorOnly)
{
	// The server object lives only in the inner block, so its port is closed by the time the
	// browser asks for it.
	FString Unreachable;
	{
		// A loopback port that nothing listens on any more.
		FPageServer Gone;
		Unreachable = Gone.Url("/unreachable");
	}
	TSharedRef<SWebBrowser> Browser = SNew(SWebBrowser)
		.InitialURL(Unreachable)
		.OnLoadCompleted_Lambda([this]() { ++Completed; })
		.OnLoadError_Lambda([this]() { ++Errors; });
	ASSERT_TRUE(UE::Host::WaitForBrowser([this]() { return Errors > 0; }));
	// The browser's error page loads too; that is no completed load. Its load event is out before its document
	// says it is complete.
	ASSERT_TRUE(UE::Host::WaitForBrowser([&Browser]()
	{
		// Waits until the error page's document is complete. A completed-load callback sent for it
		// would be counted by then.
		FString State;
		return UE::Host::EvaluateInBrowser(*Browser, TEXT("document.readyState"), State) && State == TEXT("\"complete\"");
	}));
	EXPECT_EQ(Errors, 1);
	EXPECT_EQ(Completed, 0);
	// GetUrl keeps the requested address, not the error page's.
	EXPECT_EQ(Browser->GetUrl(), Unreachable);
}

TEST_F(WebBrowserTest, BeforeNavigationSeesEveryFrameAndCancels)
{
	TArray<FNavigation> Seen;
	TSharedRef<SWebBrowser> Browser = SNew(SWebBrowser)
		.InitialURL(Server.Url("/"))
		.OnLoadCompleted_Lambda([this]() { ++Completed; })
		.OnBeforeNavigation_Lambda([&Seen](const FString& Url, const FWebNavigationRequest& Request)
		{
			Seen.Add({ Url, Request.bIsMainFrame });
			// Returning true cancels. Both the link target and the embedded frame's /sub are
			// refused.
			return Url.EndsWith(TEXT("/blocked")) || Url.EndsWith(TEXT("/sub"));
		});
	ASSERT_TRUE(UE::Host::WaitForBrowser([this]() { return Completed > 0; }));
	FString Error;
	ASSERT_TRUE(UE::Host::ClickInBrowser(*Browser, TEXT("#away"), &Error)) << ToNative(Error);
	// Three navigations are expected: the start page, its frame, and the click on the link to
	// /blocked.
	ASSERT_TRUE(UE::Host::WaitForBrowser([&Seen]() { return Seen.Num() >= 3; }));
	// The page answers after it has dealt with the click and its refused navigation.
	EXPECT_EQ(Evaluate(*Browser, TEXT("location.pathname")), TEXT("\"/\""));

	// The frame is reported with bIsMainFrame false. Neither refused address ever reached the
	// server.
	ASSERT_EQ(Seen.Num(), 3);
	EXPECT_EQ(Seen[0].Url, Server.Url("/"));
	EXPECT_TRUE(Seen[0].bMainFrame);
	EXPECT_EQ(Seen[1].Url, Server.Url("/sub"));
	EXPECT_FALSE(Seen[1].bMainFrame);
	EXPECT_EQ(Seen[2].Url, Server.Url("/blocked"));
	EXPECT_TRUE(Seen[2].bMainFrame);
	EXPECT_FALSE(Server.Saw("/blocked"));
	EXPECT_FALSE(Server.Saw("/sub"));
	EXPECT_EQ(Browser->GetUrl(), Server.Url("/"));

	// LoadURL goes through the same filter.
	Browser->LoadURL(Server.Url("/blocked"));
	// LoadURL is seen a fourth time by the handler and is refused there.
	ASSERT_TRUE(UE::Host::WaitForBrowser([&Seen]() { return Seen.Num() >= 4; }));
	EXPECT_FALSE(Server.Saw("/blocked"));
}

TEST_F(WebBrowserTest, PopupRefusedByHandlerNeverLoads)
{
	TArray<TPair<FString, FString>> Asked;
	TSharedRef<SWebBrowser> Browser = OpenRefusingPopups(Asked);
	ASSERT_TRUE(UE::Host::WaitForBrowser([this]() { return Completed > 0; }));
	// closedYet is true when window.open gave no window, or the window was closed.
	Browser->ExecuteJavascript(FString::Printf(TEXT("var side = window.open('%s', 'side'); window.closedYet = () => !side || side.closed;"),
		*Server.Url("/popped")));
	ASSERT_TRUE(UE::Host::WaitForBrowser([&Asked]() { return Asked.Num() > 0; }));
	// The refused window is closed: by then its one question has been asked.
	EXPECT_TRUE(UE::Host::WaitForBrowser([this, &Browser]() { return Evaluate(*Browser, TEXT("window.closedYet()")) == TEXT("true"); }));
	ASSERT_EQ(Asked.Num(), 1);
	EXPECT_EQ(Asked[0].Key, Server.Url("/popped"));
	// The window name given to window.open reaches the handler as the frame name.
	EXPECT_EQ(Asked[0].Value, TEXT("side"));
	EXPECT_FALSE(Server.Saw("/popped"));

	// A link into a new window is a pop-up too, though the page keeps no handle on it.
	FString Error;
	// A link into a new window is a pop-up too, though the page keeps no handle on it.
	ASSERT_TRUE(UE::Host::ClickInBrowser(*Browser, TEXT("#window"), &Error)) << ToNative(Error);
	ASSERT_TRUE(UE::Host::WaitForBrowser([&Asked]() { return Asked.Num() > 1; }));
	EXPECT_EQ(Asked[1].Key, Server.Url("/linked"));
	EXPECT_FALSE(Server.Saw("/linked"));
	EXPECT_EQ(Browser->GetUrl(), Server.Url("/"));
}

TEST_F(WebBrowserTest, CancelledNavigationToAnotherOriginLeavesThePageWorking)
{
	// The same server under another host name is another origin, and another site.
	const FString Elsewhere = Server.Url("/").Replace(TEXT("127.0.0.1"), TEXT("localhost"));
	int32 Cancelled = 0;
	TSharedRef<SWebBrowser> Browser = SNew(SWebBrowser)
		.InitialURL(Server.Url("/"))
		.OnLoadCompleted_Lambda([this]() { ++Completed; })
		.OnBeforeNavigation_Lambda([&Cancelled, &Elsewhere](const FString& Url, const FWebNavigationRequest&)
		{
			const bool bCancel = Url.StartsWith(Elsewhere);
			Cancelled += bCancel ? 1 : 0;
			return bCancel;
		});
	ASSERT_TRUE(UE::Host::WaitForBrowser([this]() { return Completed > 0; }));

	// The page's frame and the page itself try to leave, then the host sends it away.
	Browser->ExecuteJavascript(FString::Printf(TEXT("document.querySelector('iframe').src = '%sframed'"), *Elsewhere));
	Browser->ExecuteJavascript(FString::Printf(TEXT("location.href = '%saway'"), *Elsewhere));
	ASSERT_TRUE(UE::Host::WaitForBrowser([&Cancelled]() { return Cancelled == 2; }));
	EXPECT_EQ(Evaluate(*Browser, TEXT("location.pathname")), TEXT("\"/\""));
	// A host-started load to the other origin is the third cancel. The page's script must still
	// run afterwards.
	Browser->LoadURL(Elsewhere + TEXT("away"));
	ASSERT_TRUE(UE::Host::WaitForBrowser([&Cancelled]() { return Cancelled == 3; }));
	Browser->ExecuteJavascript(TEXT("document.body.dataset.mark = 'still running'"));
	EXPECT_EQ(Evaluate(*Browser, TEXT("document.body.dataset.mark")), TEXT("\"still running\""));

	// A permitted load still completes, with a second completed load and the new page's title.
	Browser->LoadURL(Server.Url("/again"));
	ASSERT_TRUE(UE::Host::WaitForBrowser([this]() { return Completed > 1; }));
	EXPECT_EQ(Browser->GetUrl(), Server.Url("/again"));
	EXPECT_EQ(Evaluate(*Browser, TEXT("document.title")), TEXT("\"/again\""));
	EXPECT_FALSE(Server.Saw("/away"));
	EXPECT_FALSE(Server.Saw("/framed"));
}

TEST_F(WebBrowserTest, RefusedPopupLeavesTheOpenerAndOtherPagesWorking)
{
	TArray<FString> Asked;
	TSharedRef<SWebBrowser> Browser = SNew(SWebBrowser)
		.InitialURL(Server.Url("/"))
		.OnLoadCompleted_Lambda([this]() { ++Completed; })
		.OnBeforePopup_Lambda([&Asked](FString Url, FString)
		{
			Asked.Add(Url);
			return true;
		});
	ASSERT_TRUE(UE::Host::WaitForBrowser([this]() { return Completed > 0; }));
	// window.open without a name. This handler ignores the frame name.
	Browser->ExecuteJavascript(FString::Printf(TEXT("window.open('%s')"), *Server.Url("/first")));
	ASSERT_TRUE(UE::Host::WaitForBrowser([&Asked]() { return Asked.Num() == 1; }));

	Browser->LoadURL(Server.Url("/next"));
	ASSERT_TRUE(UE::Host::WaitForBrowser([this]() { return Completed > 1; }));
	EXPECT_EQ(Browser->GetUrl(), Server.Url("/next"));
	// This one of another origin.
	const FString Elsewhere = Server.Url("/second").Replace(TEXT("127.0.0.1"), TEXT("localhost"));
	Browser->ExecuteJavascript(FString::Printf(TEXT("window.open('%s')"), *Elsewhere));
	ASSERT_TRUE(UE::Host::WaitForBrowser([&Asked]() { return Asked.Num() == 2; }));
	EXPECT_EQ(Asked[1], Elsewhere);

	int32 OtherCompleted = 0;
	// A second browser, opened after the refusals, loads and runs script normally.
	TSharedRef<SWebBrowser> Other = SNew(SWebBrowser)
		.InitialURL(Server.Url("/other"))
		.OnLoadCompleted_Lambda([&OtherCompleted]() { ++OtherCompleted; });
	ASSERT_TRUE(UE::Host::WaitForBrowser([&OtherCompleted]() { return OtherCompleted > 0; }));
	EXPECT_EQ(Evaluate(*Other, TEXT("document.title")), TEXT("\"/other\""));
	EXPECT_FALSE(Server.Saw("/first"));
	EXPECT_FALSE(Server.Saw("/second"));
}

TEST_F(WebBrowserTest, PopupsThatLoadNothingAreAskedAndRefused)
{
	TArray<TPair<FString, FString>> Asked;
	TSharedRef<SWebBrowser> Browser = OpenRefusingPopups(Asked);
	ASSERT_TRUE(UE::Host::WaitForBrowser([this]() { return Completed > 0; }));

	// A blank window, a window without an address, and a link into a new blank window: none makes a request.
	Browser->ExecuteJavascript(TEXT("window.blank = window.open('about:blank', 'side'); window.none = window.open();")
		TEXT("document.body.insertAdjacentHTML('beforeend', '<a id=\"blank\" href=\"about:blank\" target=\"_blank\">blank</a>');"));
	// window.open with about:blank and window.open with no address are both asked.
	ASSERT_TRUE(UE::Host::WaitForBrowser([&Asked]() { return Asked.Num() >= 2; }));
	EXPECT_TRUE(UE::Host::WaitForBrowser([this, &Browser]()
	{
		return Evaluate(*Browser, TEXT("window.blank.closed && window.none.closed")) == TEXT("true");
	}));
	EXPECT_TRUE(Asked.Contains(TPair<FString, FString>(TEXT("about:blank"), TEXT("side"))));
	// Both entries are about:blank: a window opened with no address is also reported that way.
	EXPECT_EQ(Asked.FilterByPredicate([](const TPair<FString, FString>& Entry) { return Entry.Key == TEXT("about:blank"); }).Num(), 2);

	FString Error;
	// The blank link is added by the script above, and clicking it asks a third time.
	ASSERT_TRUE(UE::Host::ClickInBrowser(*Browser, TEXT("#blank"), &Error)) << ToNative(Error);
	ASSERT_TRUE(UE::Host::WaitForBrowser([&Asked]() { return Asked.Num() >= 3; }));
	EXPECT_EQ(Asked[2].Key, TEXT("about:blank"));
	EXPECT_EQ(Evaluate(*Browser, TEXT("location.pathname")), TEXT("\"/\""));
	// Nothing beyond these three pop-ups was asked.
	EXPECT_EQ(Asked.Num(), 3);
}

TEST_F(WebBrowserTest, FramesThatLoadNothingAreAskedBeforeAnythingOfThemRuns)
{
	TArray<FNavigation> Seen;
	TSharedRef<SWebBrowser> Browser = SNew(SWebBrowser)
		.InitialURL(Server.Url("/"))
		.OnLoadCompleted_Lambda([this]() { ++Completed; })
		.OnBeforeNavigation_Lambda([&Seen](const FString& Url, const FWebNavigationRequest& Request)
		{
			// Web addresses are not recorded, and only /blocked among them is cancelled. Every
			// other address is recorded and refused if it contains "refused" or starts with
			// about:srcdoc. So "refused while leaving" is refused too, and "allowed" and the blob
			// frame load.
			if (IsWebAddress(Url))
			{
				return Url.EndsWith(TEXT("/blocked"));
			}
			Seen.Add({ Url, Request.bIsMainFrame });
			return Url.Contains(TEXT("refused")) || Url.StartsWith(TEXT("about:srcdoc"));
		});
	ASSERT_TRUE(UE::Host::WaitForBrowser([this]() { return Completed > 0; }));

	// Each frame would tell the page if its script ran; the page's own frame after them shows the page's messages
	// arrive. One refused frame starts while the page tries to leave, which the handler refuses too.
	Browser->ExecuteJavascript(TEXT("window.ran = []; addEventListener('message', e => window.ran.push(e.data));")
		TEXT("window.addFrame = (set) => { const frame = document.createElement('iframe'); set(frame); document.body.appendChild(frame); };")
		TEXT("window.script = (text) => '<script>parent.postMessage(\"' + text + '\", \"*\")</' + 'script>';"));
	// Four data or srcdoc frames and one blob frame. The second one also sends the page to
	// /blocked, which the handler cancels.
	const TCHAR* const Frames[] = {
		TEXT("addFrame(f => f.src = 'data:text/html,' + script('refused'));"),
		TEXT("addFrame(f => f.src = 'data:text/html,' + script('refused while leaving')); location.href = '/blocked';"),
		TEXT("addFrame(f => f.srcdoc = script('srcdoc'));"),
		TEXT("addFrame(f => f.src = 'data:text/html,' + script('allowed'));"),
		TEXT("addFrame(f => f.src = URL.createObjectURL(new Blob([script('blob')], { type: 'text/html' })));"),
	};
	// One frame at a time, each waited for until the handler sees it, so Seen's order matches this
	// list.
	for (const TCHAR* const Frame : Frames)
	{
		const int32 Before = Seen.Num();
		Browser->ExecuteJavascript(Frame);
		ASSERT_TRUE(UE::Host::WaitForBrowser([&Seen, Before]() { return Seen.Num() > Before; })) << ToNative(Frame);
	}
	// The page's own frame loads /own, and its onload posts 'own' from the page itself. Its
	// message arrives after the earlier frames' messages.
	Browser->ExecuteJavascript(TEXT("addFrame(f => { f.src = '/own'; f.onload = () => postMessage('own', '*'); });"));
	ASSERT_TRUE(UE::Host::WaitForBrowser([this, &Browser]()
	{
		return Evaluate(*Browser, TEXT("['allowed', 'blob', 'own'].every(m => window.ran.includes(m))")) == TEXT("true");
	}));
	// Exactly three messages arrived: no refused frame and no srcdoc frame ran its script.
	EXPECT_EQ(ToNative(Evaluate(*Browser, TEXT("window.ran.sort().join()"))), "\"allowed,blob,own\"");
	EXPECT_EQ(ToNative(Evaluate(*Browser, TEXT("location.pathname"))), "\"/\"");
	// Five non-web addresses were asked, none of them for the main frame.
	ASSERT_EQ(Seen.Num(), 5);
	EXPECT_TRUE(Seen[0].Url.Contains(TEXT("refused")));
	EXPECT_TRUE(Seen[1].Url.Contains(TEXT("leaving")));
	EXPECT_EQ(Seen[2].Url, TEXT("about:srcdoc"));
	EXPECT_TRUE(Seen[3].Url.Contains(TEXT("allowed")));
	EXPECT_TRUE(Seen[4].Url.StartsWith(TEXT("blob:")));
	EXPECT_FALSE(Seen.ContainsByPredicate([](const FNavigation& Navigation) { return Navigation.bMainFrame; }));

	// The main frame's own document without a request: asked once, and shown.
	Browser->LoadURL(TEXT("data:text/html,<title>shown</title>"));
	// A data: address loaded by the host in the main frame is asked once and displayed.
	ASSERT_TRUE(UE::Host::WaitForBrowser([this, &Browser]() { return Evaluate(*Browser, TEXT("document.title")) == TEXT("\"shown\""); }));
	ASSERT_EQ(Seen.Num(), 6);
	EXPECT_TRUE(Seen[5].bMainFrame);
}

TEST_F(WebBrowserTest, FramesLetGoRunWhileOthersAreAsked)
{
	TArray<FString> Asked;
	TSharedRef<SWebBrowser> Browser = SNew(SWebBrowser)
		.InitialURL(Server.Url("/"))
		.OnLoadCompleted_Lambda([this]() { ++Completed; })
		.OnBeforeNavigation_Lambda([&Asked](const FString& Url, const FWebNavigationRequest&)
		{
			// Nothing is refused. Addresses that are not web addresses are recorded so their
			// number can be checked.
			if (!IsWebAddress(Url))
			{
				Asked.Add(Url);
			}
			return false;
		});
	ASSERT_TRUE(UE::Host::WaitForBrowser([this]() { return Completed > 0; }));

	// Frames of every kind that loads nothing, added at once: each one let go is loaded again while the host is
	// still taking in the others' answers, so its document starts beside more than one of the host's guards.
	Browser->ExecuteJavascript(TEXT("window.ran = []; addEventListener('message', e => window.ran.push(e.data));")
		TEXT("const script = (text) => '<script>parent.postMessage(\"' + text + '\", \"*\")</' + 'script>';")
		TEXT("const add = (set) => { const frame = document.createElement('iframe'); set(frame); document.body.appendChild(frame); };")
		TEXT("for (const name of ['data 1', 'data 2', 'data 3']) add(f => f.src = 'data:text/html,' + script(name));")
		TEXT("add(f => f.srcdoc = script('srcdoc'));")
		TEXT("add(f => f.src = URL.createObjectURL(new Blob([script('blob')], { type: 'text/html' })));"));
	// All five frames ran, even though they were added together and answered while others were
	// still pending.
	EXPECT_TRUE(UE::Host::WaitForBrowser([this, &Browser]() { return Evaluate(*Browser, TEXT("window.ran.length")) == TEXT("5"); }));
	EXPECT_EQ(ToNative(Evaluate(*Browser, TEXT("window.ran.sort().join()"))), "\"blob,data 1,data 2,data 3,srcdoc\"");
	// Each frame that loads nothing was asked exactly once.
	EXPECT_EQ(Asked.Num(), 5);
}

TEST_F(WebBrowserTest, BoundObjectAnswersThePageByReturnValueAndResponse)
{
	TStrongObjectPtr<UWebBrowserTestBridge> Bridge(NewObject<UWebBrowserTestBridge>(GetTransientPackage()));
	TSharedRef<SWebBrowser> Browser = SNew(SWebBrowser)
		.InitialURL(Server.Url("/"))
		.OnLoadCompleted_Lambda([this]() { ++Completed; });
	// Bound before the page has loaded. The true argument makes the binding permanent, which the
	// later page load relies on.
	Browser->BindUObject(TEXT("Bridge"), Bridge.Get(), true);
	ASSERT_TRUE(UE::Host::WaitForBrowser([this]() { return Completed > 0; }));

	// Member names reach the page in lower case; every call answers with a promise.
	EXPECT_EQ(Evaluate(*Browser, TEXT("Object.keys(window.ue.bridge).sort().join()")), TEXT("\"asklater,iseven,joinwords,remember\""));
	// joinwords joins the two words with "+" and repeats them the given number of times, each
	// followed by ";": 2 gives "a+é;a+é;".
	EXPECT_EQ(Evaluate(*Browser, TEXT("window.ue.bridge.joinwords('a', 'é', 2)")), TEXT("\"a+é;a+é;\""));
	EXPECT_EQ(Evaluate(*Browser, TEXT("window.ue.bridge.iseven(3)")), TEXT("false"));
	// A function without a return value resolves its promise with undefined.
	EXPECT_EQ(Evaluate(*Browser, TEXT("window.ue.bridge.remember('kept').then(v => v === undefined)")), TEXT("true"));
	EXPECT_EQ(Bridge->Remembered, TArray<FString>({ TEXT("kept") }));

	// asklater does not answer. It keeps an FWebJSResponse in Pending, and the page's promise
	// stays open until the host answers.
	Browser->ExecuteJavascript(TEXT("window.later = window.ue.bridge.asklater()"));
	ASSERT_TRUE(UE::Host::WaitForBrowser([&Bridge]() { return Bridge->Pending.Num() == 1; }));
	// The copy is taken before the answer, so it can try to answer the same call a second time.
	const FWebJSResponse Copy = Bridge->Pending[0];
	Bridge->Pending[0].Success(FString(TEXT("answered later")));
	EXPECT_EQ(Evaluate(*Browser, TEXT("window.later")), TEXT("\"answered later\""));

	// One answer per call: a second one, from any copy, is an error and reaches no page.
	UE::Host::ClearRecentLogLines();
	// A second answer to the same call, from any copy, is logged as an error containing "second
	// time".
	Copy.Success(false);
	bool bLogged = false;
	for (const UE::Host::FLogLine& Line : UE::Host::GetRecentLogLines())
	{
		bLogged |= Line.Verbosity == ELogVerbosity::Error && Line.Message.Contains(TEXT("second time"));
	}
	EXPECT_TRUE(bLogged);

	// A permanent binding stays across page loads.
	Browser->LoadURL(Server.Url("/other"));
	ASSERT_TRUE(UE::Host::WaitForBrowser([this]() { return Completed > 1; }));
	// The permanent binding is still present after a new page has loaded.
	EXPECT_EQ(Evaluate(*Browser, TEXT("window.ue.bridge.iseven(4)")), TEXT("true"));

	Browser->UnbindUObject(TEXT("Bridge"), Bridge.Get(), true);
	// After unbinding, window.ue.bridge is gone. `|| {}` keeps the check valid if window.ue itself
	// is also gone.
	EXPECT_EQ(Evaluate(*Browser, TEXT("typeof (window.ue || {}).bridge")), TEXT("\"undefined\""));
}

TEST_F(WebBrowserTest, HtmlStringIsLaidOutAndSaved)
{
	const FString Png = FPaths::Combine(F(VELUMO_TEST_STAGE_DIR), TEXT("WebBrowserTest-html.png"));
	FString Error;
	// Lays out the HTML at 420 × 300 and saves a PNG of exactly that size.
	ASSERT_TRUE(UE::Host::SaveHtmlScreenshot(TEXT("<body style='background:#234'><h1>Window</h1></body>"), 420, 300, Png, &Error))
		<< ToNative(Error);
	EXPECT_EQ(PngSize(Png), std::make_pair(420, 300));
	IFileManager::Get().Delete(*Png);
}

TEST_F(WebBrowserTest, BrowserThatCannotStartIsAClearErrorAndAFailedLoad)
{
	// Shuts the running browser down, so the next browser has to start a new process.
	UE::Host::ShutdownWebBrowser();
	const std::string Path = std::getenv("PATH");
	// With PATH pointing nowhere, the browser cannot be started. PATH is restored right after the
	// browser is created, so the start is attempted inside SNew.
	setenv("PATH", "/nonexistent", 1);
	UE::Host::ClearRecentLogLines();
	TSharedRef<SWebBrowser> Browser = SNew(SWebBrowser)
		.InitialURL(Server.Url("/"))
		.OnLoadCompleted_Lambda([this]() { ++Completed; })
		.OnLoadError_Lambda([this]() { ++Errors; });
	setenv("PATH", Path.c_str(), 1);
	// A browser that cannot start is reported as a load error, never a completed load, and the log
	// records that it is not installed.
	EXPECT_TRUE(UE::Host::WaitForBrowser([this]() { return Errors > 0; }));
	EXPECT_EQ(Completed, 0);
	bool bLogged = false;
	for (const UE::Host::FLogLine& Line : UE::Host::GetRecentLogLines())
	{
		bLogged |= Line.Verbosity == ELogVerbosity::Error && Line.Message.Contains(TEXT("chromium is not installed"));
	}
	EXPECT_TRUE(bLogged);
	FString Json;
	// Evaluation fails on a browser that never started. The shutdown after this leaves the next
	// browser to start afresh.
	EXPECT_FALSE(UE::Host::EvaluateInBrowser(*Browser, TEXT("1"), Json));
	// The next browser starts afresh.
	UE::Host::ShutdownWebBrowser();
}
