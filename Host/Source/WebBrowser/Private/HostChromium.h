#pragma once

#include "CoreMinimal.h"
#include "Templates/Function.h"

THIRD_PARTY_INCLUDES_START
#include <nlohmann/json.hpp>
THIRD_PARTY_INCLUDES_END

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

/**
 * The one headless Chromium of the editor run, driven over its DevTools pipe (file descriptors 3 and 4 of the
 * child, NUL-terminated JSON messages). A reader thread takes the browser's messages; replies and events are
 * handled on the game thread, in the order the browser sent them.
 *
 * Targets: the browser attaches every new page itself, paused until it is set up, so that nothing in a page
 * runs (or loads) before its handlers are in place.
 */
class FHostChromium
{
public:
	using FJson = nlohmann::json;
	/** Result, or an error text when the command failed (the result is then null). */
	using FReply = TUniqueFunction<void(const FJson& Result, const FString& Error)>;
	/** A page target of ours, attached and paused: its session id and target id. */
	using FOnPageAttached = TUniqueFunction<void(const std::string& SessionId, const std::string& TargetId)>;

	class ISessionHandler
	{
	public:
		virtual ~ISessionHandler() = default;
		virtual void HandleEvent(const std::string& Method, const FJson& Params) = 0;
		/** A page opened by this session's page (window.open, a link to a new window), attached and paused. */
		virtual void HandlePopupAttached(const std::string& SessionId, const std::string& TargetId)
		{
			(void)SessionId;
			(void)TargetId;
		}
		/** The session ended (its target closed or crashed); it is already removed, so no event follows. */
		virtual void HandleDetached()
		{
		}
	};

	/** Game thread: the running browser, started on first use; nullptr (and an error logged once) when it cannot start. */
	static FHostChromium* Get();
	/** Game thread: the running browser, or nullptr; never starts one (for pages going away and late events). */
	static FHostChromium* GetIfRunning();
	/** Game thread: closes the browser and waits for its processes to end; the next Get starts a new one. */
	static void Shutdown();
	/** The program that is started: the first "chromium" on PATH; empty when there is none. */
	static FString FindExecutable();

	/** Any thread. An empty session id addresses the browser itself. OnReply runs on the game thread. */
	void Send(const char* Method, FJson Params, const std::string& SessionId, FReply OnReply = nullptr);

	/** Game thread: sends and runs game-thread tasks until the reply is there or TimeoutSeconds have passed. */
	bool SendAndWait(const char* Method, FJson Params, const std::string& SessionId, FJson& OutResult, FString& OutError,
		double TimeoutSeconds = 60.0);

	/** Game thread: a new page of ours (about:blank); OnAttached runs once it is attached and paused. */
	void CreatePage(FOnPageAttached OnAttached);

	/** Game thread: routes the session's events (and its page's pop-ups) to Handler until removed. */
	void AddSession(const std::string& SessionId, const std::string& TargetId, ISessionHandler* Handler);
	void RemoveSession(const std::string& SessionId);

	~FHostChromium();

private:
	FHostChromium() = default;

	static bool IsRunning(const FHostChromium* Browser, uint64 BrowserGeneration);

	bool Start(FString& OutError);
	void Stop();
	void ReadLoop();
	void HandleMessage(const FJson& Message);
	void HandleAttached(const FJson& Params);
	void HandleDetached(const std::string& SessionId);
	void ResumeAndForget(const std::string& SessionId);
	/** The reply function waiting for command Id, taken off the list; empty when none waits. */
	FReply TakeReply(int64 Id);
	void FailPendingReplies(const FString& Error);

	/** Tells this browser's posted messages from a later browser's at the same address. */
	uint64 Generation = 0;
	int Socket = -1;
	int ProcessId = -1;
	std::string UserDataDir;
	std::thread Reader;
	std::atomic<bool> bClosed{ false };

	std::mutex WriteLock;
	std::mutex PendingLock;
	int64 NextCommandId = 0;
	std::map<int64, FReply> PendingReplies;

	// Game thread only.
	std::map<std::string, ISessionHandler*> Sessions;
	std::map<std::string, std::string> SessionOfTarget;
	/** Pages we asked for, by target id, waiting for their attachment; and attachments waiting for their page. */
	std::map<std::string, FOnPageAttached> AwaitedPages;
	std::map<std::string, std::string> UnclaimedPages;
};
