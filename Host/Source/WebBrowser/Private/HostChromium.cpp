/*
 * Starts one headless Chromium as a child process and talks to it over a socket pair that the
 * child sees as descriptors 3 and 4, with NUL-terminated JSON going both ways. Send numbers each
 * command and keeps its reply function under that id. A reader thread splits the incoming bytes
 * into messages and posts each one to the game thread, where HandleMessage either hands a reply to
 * the function waiting for it or routes an event to the handler registered for that session. Page
 * creation pairs two messages that can arrive in either order, the createTarget reply and the
 * attachedToTarget event, through AwaitedPages and UnclaimedPages. A generation number lets the
 * code drop messages posted by a browser that has since been stopped.
 */
#include "HostChromium.h"

#include "HAL/PlatformTime.h"
#include "HostSupport/HostGameThread.h"
#include "HostSupport/HostPlatformStrings.h"
#include "WebBrowserLog.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
	using UE::Host::Platform::Utf8ToFString;

	/** A screenshot of a large page is a few megabytes; anything far beyond that is a broken pipe. */
	constexpr size_t MaxMessageBytes = 64u * 1024u * 1024u;
	// How long Start waits for the browser to answer its first command.
	constexpr double StartTimeoutSeconds = 60.0;
	// How long Stop polls for the child to exit after Browser.close before it kills the child.
	constexpr double CloseTimeoutSeconds = 5.0;

	// Set and cleared only by Get and Shutdown. GStartFailed stops Get from trying again after a
	// failed start, until Shutdown resets it.
	FHostChromium* GInstance = nullptr;
	bool GStartFailed = false;
	// Incremented by every Start, so each browser's generation differs from every earlier one,
	// even when a new instance is allocated at the same address.
	std::atomic<uint64> GGenerations{ 0 };


	/** The flags every run needs on these machines: no sandbox as root, no GPU, no traffic of the browser's own. */
	std::vector<std::string> BrowserArguments(const std::string& Program, const std::string& UserDataDir)
	{
		// With --remote-debugging-pipe the browser reads commands from descriptor 3 and writes to
		// descriptor 4; Start connects both to one end of its socket pair. The profile folder is
		// created fresh for each run and removed by Stop.
		return {
			Program,
			"--headless",
			"--no-sandbox",
			"--disable-gpu",
			"--disable-quic",
			"--no-first-run",
			"--no-default-browser-check",
			"--disable-background-networking",
			"--disable-component-update",
			"--disable-sync",
			"--disable-extensions",
			"--disable-dev-shm-usage",
			// Pages in the background keep their timers: the editor's page is never the focused tab here.
			"--disable-background-timer-throttling",
			"--disable-renderer-backgrounding",
			"--disable-backgrounding-occluded-windows",
			// Every frame of a page stays in the page's own target, so one request filter sees all its navigations.
			"--disable-site-isolation-trials",
			"--disable-features=IsolateOrigins,site-per-process",
			// Pop-ups reach the page's pop-up handler, which decides; the browser's own blocker would hide them.
			"--disable-popup-blocking",
			"--window-size=1280,800",
			"--remote-debugging-pipe",
			"--user-data-dir=" + UserDataDir,
			"about:blank",
		};
	}

	/** A descriptor above the range the child's fixed descriptors use, closed on exec. */
	int MoveHigh(int Descriptor)
	{
		// F_DUPFD_CLOEXEC picks the lowest free descriptor at or above 10. That keeps the child's
		// dup2 calls onto 0–4 from overwriting a source it still has to copy. The original
		// descriptor is closed, and a negative input gives -1.
		const int High = fcntl(Descriptor, F_DUPFD_CLOEXEC, 10);
		close(Descriptor);
		return High;
	}

	/** The end of the browser's own output, for the error that says why it did not start. */
	FString ReadTail(const std::string& Path)
	{
		// Reads at most the last 2048 bytes. It seeks to Size−2048, or to 0 when the log is
		// shorter, then does one read and takes the bytes as UTF-8.
		constexpr off_t TailBytes = 2048;
		const int Descriptor = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
		if (Descriptor < 0)
		{
			return FString();
		}
		const off_t Size = lseek(Descriptor, 0, SEEK_END);
		lseek(Descriptor, Size > TailBytes ? Size - TailBytes : 0, SEEK_SET);
		char Buffer[TailBytes];
		const ssize_t Read = read(Descriptor, Buffer, sizeof(Buffer));
		close(Descriptor);
		return Read > 0 ? Utf8ToFString(std::string_view(Buffer, static_cast<size_t>(Read))) : FString();
	}

	bool WriteAll(int Descriptor, const char* Data, size_t Size)
	{
		while (Size > 0)
		{
			// Uses send with MSG_NOSIGNAL rather than write, so a peer that has closed gives an
			// error here instead of a SIGPIPE to the editor. A partial write moves the pointer on
			// and loops. An interrupted call retries. Zero or any other error gives up.
			const ssize_t Written = send(Descriptor, Data, Size, MSG_NOSIGNAL);
			if (Written < 0 && errno == EINTR)
			{
				continue;
			}
			if (Written <= 0)
			{
				return false;
			}
			Data += Written;
			Size -= static_cast<size_t>(Written);
		}
		return true;
	}
}

FString FHostChromium::FindExecutable()
{
	const char* Path = std::getenv("PATH");
	// When PATH is unset, a fixed list of folders is searched instead.
	std::string Folders = Path ? Path : "/usr/local/bin:/usr/bin:/bin";
	size_t Start = 0;
	// Start may equal the size, so the last entry is still tried; a find with no further colon
	// gives npos, which is clamped to the size. Example: "/a:/b" tries /a/chromium (0..2), then
	// /b/chromium (3..5); Start then becomes 6 and the loop ends.
	while (Start <= Folders.size())
	{
		const size_t End = std::min(Folders.find(':', Start), Folders.size());
		const std::string Candidate = Folders.substr(Start, End - Start) + "/chromium";
		// An empty entry (End == Start, as from "::" or a leading colon) is skipped rather than
		// treated as a folder.
		if (End > Start && access(Candidate.c_str(), X_OK) == 0)
		{
			return Utf8ToFString(Candidate);
		}
		Start = End + 1;
	}
	return FString();
}

/** A message of a browser is handled on the game thread only while that browser is the running one. */
bool FHostChromium::IsRunning(const FHostChromium* Browser, uint64 BrowserGeneration)
{
	// Both checks are needed. A new instance can reuse a deleted browser's address, and only the
	// generation tells the two apart.
	return GInstance == Browser && GInstance->Generation == BrowserGeneration;
}

FHostChromium* FHostChromium::GetIfRunning()
{
	return GInstance;
}

FHostChromium* FHostChromium::Get()
{
	// After one failed start, Get returns nullptr without trying again until Shutdown clears the
	// flag.
	if (GInstance || GStartFailed)
	{
		return GInstance;
	}
	// The browser's first answers are handled while it starts: they go to the instance being started.
	GInstance = new FHostChromium();
	FString Error;
	if (!GInstance->Start(Error))
	{
		// Shutdown deletes the half-started instance; its destructor stops any child and removes
		// the profile folder. The flag is set after Shutdown because Shutdown clears it.
		Shutdown();
		GStartFailed = true;
		UE_LOG(LogWebBrowser, Error, TEXT("The browser cannot start: %s"), *Error);
		return nullptr;
	}
	return GInstance;
}

void FHostChromium::Shutdown()
{
	// GInstance is cleared before the delete. Any message the reader posts while stopping then
	// finds no running browser and is dropped.
	FHostChromium* Browser = GInstance;
	GInstance = nullptr;
	GStartFailed = false;
	delete Browser;
}

FHostChromium::~FHostChromium()
{
	Stop();
}

bool FHostChromium::Start(FString& OutError)
{
	const FString Program = FindExecutable();
	if (Program.IsEmpty())
	{
		OutError = TEXT("chromium is not installed (./velumo.sh setup installs it)");
		return false;
	}
	// mkdtemp fills in the XXXXXX in place, so Template then holds the new folder's path.
	char Template[] = "/tmp/ue-host-browser-XXXXXX";
	if (!mkdtemp(Template))
	{
		OutError = FString::Printf(TEXT("no temporary profile folder: %s"), *Utf8ToFString(std::strerror(errno)));
		return false;
	}
	UserDataDir = Template;
	// Set before the reader thread starts, because the reader stamps every posted message with it.
	Generation = ++GGenerations;
	int Pair[2];
	if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Pair) != 0)
	{
		OutError = FString::Printf(TEXT("no pipe to the browser: %s"), *Utf8ToFString(std::strerror(errno)));
		return false;
	}
	// All four descriptors are moved to 10 or above and marked close-on-exec. The child copies the
	// ones it needs onto 0–4 with dup2. Copies made by dup2 do not carry close-on-exec, so only
	// those copies survive execv.
	Socket = MoveHigh(Pair[0]);
	const int ChildEnd = MoveHigh(Pair[1]);
	const int NullInput = MoveHigh(open("/dev/null", O_RDONLY | O_CLOEXEC));
	const std::string LogPath = UserDataDir + "/browser.log";
	const int LogOutput = MoveHigh(open(LogPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));

	const std::vector<std::string> Arguments = BrowserArguments(UE::Host::Platform::ToNative(Program), UserDataDir);
	std::vector<char*> Argv;
	for (const std::string& Argument : Arguments)
	{
		Argv.push_back(const_cast<char*>(Argument.c_str()));
	}
	Argv.push_back(nullptr);

	// The game thread forks, and lives as long as the editor: the child dies with it even when the editor crashes.
	const pid_t ParentId = getpid();
	// ParentId is read before fork. If the parent dies before prctl takes effect, the child has
	// already been reparented, getppid differs, and the child exits instead of running without the
	// death signal.
	const pid_t Child = fork();
	if (Child == 0)
	{
		prctl(PR_SET_PDEATHSIG, SIGKILL);
		if (getppid() != ParentId)
		{
			_exit(1);
		}
		// Giving the browser its own process group lets Stop kill the browser and all its helpers
		// with one kill(-pid).
		setpgid(0, 0);
		dup2(NullInput, 0);
		dup2(LogOutput, 1);
		dup2(LogOutput, 2);
		// Both 3 and 4 are the same socket, which carries traffic both ways: the browser reads
		// commands on 3 and writes on 4.
		dup2(ChildEnd, 3);
		dup2(ChildEnd, 4);
		execv(Argv[0], Argv.data());
		_exit(127);
	}
	// The parent closes its copies whether or not fork worked. Once the child's end is gone too,
	// the reader's recv sees end-of-file.
	close(ChildEnd);
	close(NullInput);
	close(LogOutput);
	if (Child < 0)
	{
		OutError = FString::Printf(TEXT("fork failed: %s"), *Utf8ToFString(std::strerror(errno)));
		return false;
	}
	ProcessId = Child;
	// The reader starts before the first command so its reply can be read; SendAndWait then runs
	// the game-thread task that delivers it.
	Reader = std::thread([this]() { ReadLoop(); });

	// Every page, ours and the ones pages open, is attached paused: it runs once its handlers are in place.
	FJson Result;
	FString Error;
	// waitForDebuggerOnStart keeps each new target paused until Runtime.runIfWaitingForDebugger.
	// flatten carries every session's messages on this one pipe, tagged with sessionId.
	const FJson AutoAttach = { { "autoAttach", true }, { "waitForDebuggerOnStart", true }, { "flatten", true } };
	if (!SendAndWait("Target.setAutoAttach", AutoAttach, std::string(), Result, Error, StartTimeoutSeconds))
	{
		// The error includes the tail of the log that the child's stdout and stderr were sent to.
		OutError = FString::Printf(TEXT("%s; it wrote:\n%s"), *Error, *ReadTail(LogPath));
		return false;
	}
	return true;
}

void FHostChromium::Stop()
{
	if (ProcessId > 0)
	{
		if (!bClosed)
		{
			// Browser.close is sent only while the pipe is open; the reader sets bClosed when the
			// browser hangs up.
			Send("Browser.close", FJson::object(), std::string());
		}
		const double Deadline = FPlatformTime::Seconds() + CloseTimeoutSeconds;
		int Status = 0;
		pid_t Ended = 0;
		// Polls every 20 ms for up to CloseTimeoutSeconds. Ended stays 0 if the browser has not
		// exited by then.
		while ((Ended = waitpid(ProcessId, &Status, WNOHANG)) == 0 && FPlatformTime::Seconds() < Deadline)
		{
			usleep(20 * 1000);
		}
		// The browser's helpers share its process group: none of them outlives the editor's browser.
		kill(-ProcessId, SIGKILL);
		// Only a browser that did not exit in time is killed by its own pid and then reaped with a
		// blocking waitpid.
		if (Ended == 0)
		{
			kill(ProcessId, SIGKILL);
			waitpid(ProcessId, &Status, 0);
		}
		ProcessId = -1;
	}
	if (Socket >= 0)
	{
		// shutdown wakes the reader's blocking recv with end-of-file, so the join below returns.
		// The descriptor is closed only after the join, so the reader never uses a closed or
		// reused number.
		shutdown(Socket, SHUT_RDWR);
	}
	if (Reader.joinable())
	{
		Reader.join();
	}
	if (Socket >= 0)
	{
		close(Socket);
		Socket = -1;
	}
	if (!UserDataDir.empty())
	{
		std::error_code Ignored;
		std::filesystem::remove_all(UserDataDir, Ignored);
		UserDataDir.clear();
	}
	// Replies still waiting are dropped without being called.
	std::lock_guard<std::mutex> Lock(PendingLock);
	PendingReplies.clear();
}

void FHostChromium::ReadLoop()
{
	std::string Buffer;
	char Chunk[64 * 1024];
	for (;;)
	{
		const ssize_t Received = recv(Socket, Chunk, sizeof(Chunk), 0);
		if (Received < 0 && errno == EINTR)
		{
			continue;
		}
		if (Received <= 0)
		{
			break;
		}
		// Only the newly added bytes are searched for the first terminator; the remainder kept
		// from earlier is known to contain none.
		const size_t SearchFrom = Buffer.size();
		Buffer.append(Chunk, static_cast<size_t>(Received));
		size_t Begin = 0;
		size_t End = Buffer.find('\0', SearchFrom);
		while (End != std::string::npos)
		{
			// Parses without exceptions. Malformed text gives a discarded value, which is not an
			// object and so is skipped.
			FJson Message = FJson::parse(Buffer.begin() + static_cast<std::ptrdiff_t>(Begin),
				Buffer.begin() + static_cast<std::ptrdiff_t>(End), nullptr, false);
			if (Message.is_object())
			{
				// Each message is posted in arrival order. It is handled on the game thread only
				// if this browser, checked by address and generation, is still the running one.
				UE::Host::PostToGameThread([this, Generation = Generation, Message = MoveTemp(Message)]()
				{
					if (IsRunning(this, Generation))
					{
						HandleMessage(Message);
					}
				});
			}
			Begin = End + 1;
			End = Buffer.find('\0', Begin);
		}
		// The parsed messages are removed and an incomplete tail stays for the next recv. Example:
		// the bytes "{a}\0{b" give Begin 4 and leave "{b".
		Buffer.erase(0, Begin);
		// If more than 64 MB pile up without a terminator, reading stops as if the pipe had
		// closed.
		if (Buffer.size() > MaxMessageBytes)
		{
			break;
		}
	}
	// bClosed stops later Sends from writing. The posted task fails every reply that is still
	// waiting.
	bClosed = true;
	UE::Host::PostToGameThread([this, Generation = Generation]()
	{
		if (IsRunning(this, Generation))
		{
			UE_LOG(LogWebBrowser, Error, TEXT("The browser closed its DevTools pipe: its pages no longer answer"));
			FailPendingReplies(TEXT("the browser is gone"));
		}
	});
}

void FHostChromium::Send(const char* Method, FJson Params, const std::string& SessionId, FReply OnReply)
{
	FJson Message = { { "method", Method }, { "params", MoveTemp(Params) } };
	if (!SessionId.empty())
	{
		Message["sessionId"] = SessionId;
	}
	int64 Id = 0;
	{
		std::lock_guard<std::mutex> Lock(PendingLock);
		// The id is drawn and the reply stored under the same lock, so the reply is registered
		// before the command can be written and answered.
		Id = ++NextCommandId;
		if (OnReply)
		{
			PendingReplies.emplace(Id, MoveTemp(OnReply));
		}
	}
	Message["id"] = Id;
	// Invalid UTF-8 in strings is replaced instead of throwing. Writing Size + 1 bytes includes
	// the string's trailing NUL, which ends the message.
	const std::string Text = Message.dump(-1, ' ', false, FJson::error_handler_t::replace);
	bool bSent = false;
	{
		std::lock_guard<std::mutex> Lock(WriteLock);
		// WriteLock keeps messages sent from different threads from interleaving on the socket.
		bSent = !bClosed && WriteAll(Socket, Text.c_str(), Text.size() + 1);
	}
	if (!bSent)
	{
		// A failed write takes back its reply function, if there is one, and runs it later on the
		// game thread with an error, so the caller still hears back.
		FReply Reply = TakeReply(Id);
		if (!Reply)
		{
			return;
		}
		UE::Host::PostToGameThread([Reply = MoveTemp(Reply)]() mutable { Reply(FJson(), TEXT("the browser is gone")); });
	}
}

bool FHostChromium::SendAndWait(const char* Method, FJson Params, const std::string& SessionId, FJson& OutResult,
	FString& OutError, double TimeoutSeconds)
{
	struct FOutcome
	{
		bool bDone = false;
		FJson Result;
		FString Error;
	};
	// The outcome is shared with the reply function. After a timeout, that function can still run
	// and write to an outcome nobody reads.
	TSharedRef<FOutcome> Outcome = MakeShared<FOutcome>();
	Send(Method, MoveTemp(Params), SessionId, [Outcome](const FJson& Result, const FString& Error)
	{
		Outcome->bDone = true;
		Outcome->Result = Result;
		Outcome->Error = Error;
	});
	const double Deadline = FPlatformTime::Seconds() + TimeoutSeconds;
	for (;;)
	{
		// Runs game-thread tasks itself, because the reply arrives as one of them. Each wait in
		// between lasts at most 50 ms.
		UE::Host::RunGameThreadTasks();
		if (Outcome->bDone)
		{
			break;
		}
		const double Left = Deadline - FPlatformTime::Seconds();
		if (Left <= 0.0)
		{
			OutError = FString::Printf(TEXT("%s had no answer within %.0f seconds"), *Utf8ToFString(Method), TimeoutSeconds);
			return false;
		}
		UE::Host::WaitForGameThreadWork(FMath::Min(Left, 0.05));
	}
	OutResult = MoveTemp(Outcome->Result);
	OutError = Outcome->Error;
	// Success means the reply carried no error text.
	return OutError.IsEmpty();
}

void FHostChromium::CreatePage(FOnPageAttached OnAttached)
{
	// The callback is kept behind a shared pointer so the reply lambda, which is not mutable, can
	// still move it out.
	TSharedRef<FOnPageAttached> Pending = MakeShared<FOnPageAttached>(MoveTemp(OnAttached));
	Send("Target.createTarget", FJson{ { "url", "about:blank" } }, std::string(),
		[this, Pending](const FJson& Result, const FString& Error)
	{
		// When createTarget fails, the error is logged and OnAttached is never called.
		if (!Error.IsEmpty() || !Result.contains("targetId") || !Result["targetId"].is_string())
		{
			UE_LOG(LogWebBrowser, Error, TEXT("The browser made no page: %s"), *Error);
			return;
		}
		const std::string TargetId = Result["targetId"].get<std::string>();
		// The attach event and this reply can arrive in either order. If the attach came first,
		// its session waits in UnclaimedPages and is used now; otherwise the callback waits in
		// AwaitedPages for HandleAttached.
		auto Unclaimed = UnclaimedPages.find(TargetId);
		if (Unclaimed == UnclaimedPages.end())
		{
			AwaitedPages.emplace(TargetId, MoveTemp(*Pending));
			return;
		}
		const std::string SessionId = Unclaimed->second;
		UnclaimedPages.erase(Unclaimed);
		(*Pending)(SessionId, TargetId);
	});
}

void FHostChromium::AddSession(const std::string& SessionId, const std::string& TargetId, ISessionHandler* Handler)
{
	// A later call with the same session or target replaces the earlier entry.
	Sessions[SessionId] = Handler;
	SessionOfTarget[TargetId] = SessionId;
}

void FHostChromium::RemoveSession(const std::string& SessionId)
{
	Sessions.erase(SessionId);
	// Every target mapped to this session is removed, so a later pop-up whose opener was this page
	// no longer finds a handler.
	for (auto It = SessionOfTarget.begin(); It != SessionOfTarget.end();)
	{
		It = It->second == SessionId ? SessionOfTarget.erase(It) : std::next(It);
	}
}

void FHostChromium::HandleMessage(const FJson& Message)
{
	if (Message.contains("id"))
	{
		// A message with an id is a reply. A non-integer id is looked up as 0, which Send never
		// issues, so the message is ignored.
		const int64 Id = Message["id"].is_number_integer() ? Message["id"].get<int64>() : 0;
		FReply Reply = TakeReply(Id);
		if (!Reply)
		{
			return;
		}
		if (Message.contains("error"))
		{
			const FJson& Error = Message["error"];
			// Uses the error's message text, or the whole error object as JSON when it has no
			// message.
			const std::string Text = Error.contains("message") && Error["message"].is_string()
				? Error["message"].get<std::string>() : Error.dump();
			Reply(FJson(), Utf8ToFString(Text));
			return;
		}
		// A reply without a result gets an empty object, so reply functions can look up keys in
		// it.
		Reply(Message.contains("result") ? Message["result"] : FJson::object(), FString());
		return;
	}
	if (!Message.contains("method") || !Message["method"].is_string())
	{
		return;
	}
	const std::string Method = Message["method"].get<std::string>();
	const FJson Params = Message.contains("params") ? Message["params"] : FJson::object();
	const std::string SessionId = Message.contains("sessionId") && Message["sessionId"].is_string()
		? Message["sessionId"].get<std::string>() : std::string();
	// Detach events name the ended session inside params and are checked before the sessionId on
	// the message is looked at.
	if (Method == "Target.detachedFromTarget")
	{
		HandleDetached(Params.value("sessionId", std::string()));
		return;
	}
	// Without a sessionId, only attach events are handled. Events for unknown sessions are dropped
	// below.
	if (SessionId.empty())
	{
		if (Method == "Target.attachedToTarget")
		{
			HandleAttached(Params);
		}
		return;
	}
	auto Found = Sessions.find(SessionId);
	if (Found != Sessions.end())
	{
		Found->second->HandleEvent(Method, Params);
	}
}

void FHostChromium::HandleAttached(const FJson& Params)
{
	const std::string SessionId = Params.value("sessionId", std::string());
	const FJson Info = Params.value("targetInfo", FJson::object());
	const std::string TargetId = Info.value("targetId", std::string());
	// Any target that is not a page was attached paused, so it is resumed and let go instead of
	// staying stopped.
	if (Info.value("type", std::string()) != "page")
	{
		ResumeAndForget(SessionId);
		return;
	}
	// A page whose opener has a registered session is a pop-up. It goes to that page's handler and
	// is not matched against the pages this code asked for.
	auto Opener = SessionOfTarget.find(Info.value("openerId", std::string()));
	if (Opener != SessionOfTarget.end())
	{
		auto Handler = Sessions.find(Opener->second);
		if (Handler != Sessions.end())
		{
			Handler->second->HandlePopupAttached(SessionId, TargetId);
			return;
		}
	}
	auto Awaited = AwaitedPages.find(TargetId);
	if (Awaited == AwaitedPages.end())
	{
		// The browser's start-up tab, or a page asked for a moment ago whose answer is still on its way.
		UnclaimedPages.emplace(TargetId, SessionId);
		return;
	}
	// The callback is moved out and its entry erased before it runs, so the callback may itself
	// call CreatePage or AddSession.
	FOnPageAttached OnAttached = MoveTemp(Awaited->second);
	AwaitedPages.erase(Awaited);
	OnAttached(SessionId, TargetId);
}

void FHostChromium::HandleDetached(const std::string& SessionId)
{
	auto Found = Sessions.find(SessionId);
	if (Found == Sessions.end())
	{
		return;
	}
	ISessionHandler* Handler = Found->second;
	// The session is removed before the handler is told, so no later event is routed to it.
	RemoveSession(SessionId);
	Handler->HandleDetached();
}

void FHostChromium::ResumeAndForget(const std::string& SessionId)
{
	// The target is resumed first and then detached at the browser level.
	Send("Runtime.runIfWaitingForDebugger", FJson::object(), SessionId);
	Send("Target.detachFromTarget", FJson{ { "sessionId", SessionId } }, std::string());
}

FHostChromium::FReply FHostChromium::TakeReply(int64 Id)
{
	std::lock_guard<std::mutex> Lock(PendingLock);
	auto Found = PendingReplies.find(Id);
	if (Found == PendingReplies.end())
	{
		return nullptr;
	}
	FReply Reply = MoveTemp(Found->second);
	PendingReplies.erase(Found);
	return Reply;
}

void FHostChromium::FailPendingReplies(const FString& Error)
{
	std::map<int64, FReply> Failed;
	{
		std::lock_guard<std::mutex> Lock(PendingLock);
		// The replies are swapped out under the lock and called after it is released, so a reply
		// that sends a new command can take the lock again.
		Failed.swap(PendingReplies);
	}
	for (auto& Entry : Failed)
	{
		Entry.second(FJson(), Error);
	}
}
