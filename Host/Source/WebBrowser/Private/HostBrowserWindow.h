#pragma once

#include "CoreMinimal.h"
#include "HostChromium.h"
#include "IWebBrowserWindow.h"
#include "UObject/WeakObjectPtr.h"

#include <map>
#include <string>

class FHostBrowserWindow;
class FHostPopupGate;

/**
 * The page side of the bound objects: the promises the page waits for, by callback id. Answers reach the page
 * through the window while it lives; an answer whose page has gone is dropped.
 */
class FWebJSScripting
{
public:
	explicit FWebJSScripting(FHostBrowserWindow* InWindow)
		: Window(InWindow)
	{
	}

	/** The page's promise is waiting in the script context ContextId under the page's own number CallId. */
	FGuid AddPending(int64 ContextId, int64 CallId);
	/** False when the callback was answered before (or never existed). */
	bool Settle(const FGuid& CallbackId, bool bSuccess, const FString& ScriptValue);
	void DetachWindow()
	{
		Window = nullptr;
	}

private:
	struct FPendingCall
	{
		int64 ContextId = 0;
		int64 CallId = 0;
	};

	FHostBrowserWindow* Window = nullptr;
	TMap<FGuid, FPendingCall> Pending;
};

/** One page of the browser behind an SWebBrowser. */
class FHostBrowserWindow : public IWebBrowserWindow, public FHostChromium::ISessionHandler, public TSharedFromThis<FHostBrowserWindow>
{
public:
	using FJson = FHostChromium::FJson;

	FHostBrowserWindow();
	virtual ~FHostBrowserWindow() override;

	/** Makes the page and loads InitialUrl; a browser that cannot start reports a load error. */
	void Open(const FString& InitialUrl);

	virtual void LoadURL(FString NewURL) override;
	virtual void Reload() override;
	virtual void ExecuteJavascript(const FString& Script) override;
	virtual FString GetUrl() const override
	{
		return CurrentUrl;
	}
	virtual FString GetTitle() const override
	{
		return Title;
	}
	virtual EWebBrowserDocumentState GetDocumentLoadingState() const override
	{
		return DocumentState;
	}
	virtual void BindUObject(const FString& Name, UObject* Object, bool bIsPermanent) override;
	virtual void UnbindUObject(const FString& Name, UObject* Object, bool bIsPermanent) override;
	virtual FOnBeforeBrowse& OnBeforeBrowse() override
	{
		return BeforeBrowseDelegate;
	}
	virtual FOnBeforePopupDelegate& OnBeforePopup() override
	{
		return BeforePopupDelegate;
	}
	virtual FOnDocumentStateChanged& OnDocumentStateChanged() override
	{
		return DocumentStateChangedEvent;
	}

	virtual void HandleEvent(const std::string& Method, const FJson& Params) override;
	virtual void HandlePopupAttached(const std::string& PopupSessionId, const std::string& PopupTargetId) override;

	/** Host test support: the page's session; empty until it is attached. */
	const std::string& GetSessionId() const
	{
		return SessionId;
	}

	/** Game thread: runs game-thread tasks until the page is set up; false when it never was. */
	bool WaitUntilReady(double TimeoutSeconds);

	/** Sends a page command once the page is set up (at once when it is). */
	void SendToPage(const char* Method, FJson Params, FHostChromium::FReply OnReply = nullptr);

	void AnswerCall(int64 ContextId, int64 CallId, bool bSuccess, const FString& ScriptValue);

private:
	struct FBinding
	{
		TWeakObjectPtr<UObject> Permanent;
		TWeakObjectPtr<UObject> Temporary;
	};

	void HandleAttached(const std::string& InSessionId, const std::string& InTargetId);
	void HandleRequestPaused(const FJson& Params);
	void HandleFrameNavigated(const FJson& Params);
	void HandleLoadEvent();
	void HandleBindingCalled(const FJson& Params);
	/** A document that the guard stopped says where it is, or one that it let go says which approval it used. */
	void HandleGuardReport(const FJson& Call, int64 ContextId);
	/** Installs the guard with the approvals of now, replacing the one before; OnInstalled runs once it is in place. */
	void RefreshGuardScript(TUniqueFunction<void()> OnInstalled = nullptr);
	/** Lets a stopped document of the script context ContextId load again, once, as approved. */
	void ReloadApproved(const FString& Url, bool bMainFrame, int64 ContextId);
	void Navigate(const FString& Url);
	void SetState(EWebBrowserDocumentState NewState);
	void RefreshBindingScript();
	FString MakeBindingScript() const;
	bool AskBeforeBrowse(const FString& Url, bool bMainFrame, bool bRedirect);

	std::string SessionId;
	std::string TargetId;
	bool bStartFailed = false;
	/** Attached, its domains on and running: commands go straight to it. */
	bool bPageReady = false;
	TArray<TUniqueFunction<void()>> WaitingForPage;

	/**
	 * A stopped document the navigation handler let go: it is loaded again, and the next document that carries Nonce
	 * (a frame's) or is the window's top, with the same address, goes on once.
	 */
	struct FGuardApproval
	{
		FString Nonce;
		FString Url;
		bool bMainFrame = false;
	};
	const FString GuardKey;
	/** Oldest first; an approval a document never took is dropped after a few newer ones. */
	TArray<FGuardApproval> GuardApprovals;
	std::string GuardScriptId;
	/** The script context of the last document the guard reported. */
	int64 LastGuardContextId = 0;

	FString CurrentUrl;
	/** A non-web address the host loaded after asking: its document is not asked about again. */
	FString PreApprovedUrl;
	FString Title;
	EWebBrowserDocumentState DocumentState = EWebBrowserDocumentState::NoDocument;

	TMap<FString, FBinding> Bindings;
	std::string BindingScriptId;
	int64 BindingScriptGeneration = 0;
	TSharedPtr<FWebJSScripting> Scripting;

	/** Window names the page asked for, by address, for the pop-up handler. */
	TMap<FString, FString> RecentWindowNames;
	/** The page's pop-ups whose handler has not decided yet, by session. */
	TMap<FString, TSharedPtr<FHostPopupGate>> PopupGates;

	FOnBeforeBrowse BeforeBrowseDelegate;
	FOnBeforePopupDelegate BeforePopupDelegate;
	FOnDocumentStateChanged DocumentStateChangedEvent;
};
