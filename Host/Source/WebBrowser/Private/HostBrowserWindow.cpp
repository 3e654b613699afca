#include "HostBrowserWindow.h"

#include "HostSupport/HostGameThread.h"
#include "HostSupport/HostPlatformStrings.h"
#include "HAL/PlatformTime.h"
#include "UObject/Class.h"
#include "UObject/Object.h"
#include "UObject/UnrealType.h"
#include "WebJSResponse.h"

#include <cstring>

namespace
{
	using FJson = FHostChromium::FJson;
	using UE::Host::Platform::ToNative;
	using UE::Host::Platform::Utf8ToFString;

	/** The page's one way into the host: a DevTools binding that every script context of the page has. */
	constexpr const char* CallBindingName = "__ueHostCall";
	/** Calls into bound objects are small; a larger one is not a call. */
	constexpr size_t MaxCallPayloadBytes = 1024 * 1024;
	constexpr size_t MaxCallArguments = 64;
	constexpr int32 MaxRecentWindowNames = 32;
	constexpr int32 PageWidth = 1280;
	constexpr int32 PageHeight = 800;

	FJson ToJson(const FString& Text)
	{
		return FJson(ToNative(Text));
	}

	FString JsonText(const FJson& Value)
	{
		return Utf8ToFString(Value.dump(-1, ' ', false, FJson::error_handler_t::replace));
	}

	/** A text field of what a page sent: empty unless it is there and is text. */
	FString PageText(const FJson& Object, const char* Key)
	{
		const auto Found = Object.find(Key);
		return Found != Object.end() && Found->is_string() ? Utf8ToFString(Found->get<std::string>()) : FString();
	}

	bool IsWebAddress(const FString& Url)
	{
		return Url.StartsWith(TEXT("http://")) || Url.StartsWith(TEXT("https://"));
	}

	bool IsResponseParameter(const FProperty* Property)
	{
		const FStructProperty* Struct = CastField<const FStructProperty>(Property);
		return Struct && Struct->HostGetNativeTypeName()
			&& std::strcmp(Struct->HostGetNativeTypeName(), typeid(FWebJSResponse).name()) == 0;
	}

	/** A page argument into a parameter of the kinds bound functions take; false for any other kind. */
	bool SetParameter(const FProperty* Property, void* Parms, const FJson& Value)
	{
		void* Data = Property->ContainerPtrToValuePtr<void>(Parms);
		if (const FStrProperty* String = CastField<const FStrProperty>(Property))
		{
			String->SetPropertyValue(Data, Value.is_string() ? Utf8ToFString(Value.get<std::string>())
				: Value.is_null() ? FString() : JsonText(Value));
			return true;
		}
		if (const FBoolProperty* Bool = CastField<const FBoolProperty>(Property))
		{
			Bool->SetPropertyValue(Data, Value.is_boolean() ? Value.get<bool>() : Value.is_number() && Value.get<double>() != 0.0);
			return true;
		}
		if (const FNumericProperty* Number = CastField<const FNumericProperty>(Property))
		{
			const double Numeric = Value.is_number() ? Value.get<double>() : 0.0;
			if (Number->IsFloatingPoint())
			{
				Number->SetFloatingPointPropertyValue(Data, Numeric);
			}
			else
			{
				Number->SetIntPropertyValue(Data, static_cast<int64>(Numeric));
			}
			return true;
		}
		return false;
	}

	FString ReturnValueScript(const FProperty* Property, const void* Parms)
	{
		const void* Data = Property->ContainerPtrToValuePtr<void>(Parms);
		if (const FStrProperty* String = CastField<const FStrProperty>(Property))
		{
			return UE::WebBrowser::Private::ToScriptValue(String->GetPropertyValue(Data));
		}
		if (const FBoolProperty* Bool = CastField<const FBoolProperty>(Property))
		{
			return UE::WebBrowser::Private::ToScriptValue(Bool->GetPropertyValue(Data));
		}
		if (const FNumericProperty* Number = CastField<const FNumericProperty>(Property))
		{
			return Number->IsFloatingPoint()
				? UE::WebBrowser::Private::ToScriptValue(Number->GetFloatingPointPropertyValue(Data))
				: UE::WebBrowser::Private::ToScriptValue(Number->GetSignedIntPropertyValue(Data));
		}
		return TEXT("undefined");
	}

	/**
	 * Documents that no request brings (data:, blob:, about:srcdoc) are not seen by the request filter: each one
	 * stops and empties itself at its very start, before anything of its own runs, and tells the host where it is.
	 * Nothing waits for the host's answer, so no timing can let a refused document run. One the navigation handler
	 * lets go is loaded again and goes on once: a frame's carries its approval in its window's name, which this
	 * script takes back before anything else runs; the window's top document is known by its address (the page
	 * cannot load such a top document itself). While the guard is being replaced a document runs the old and the
	 * new one in turn, so the first one keeps the approval it took on the document itself for the next: nothing
	 * of the page can have touched a document that is only now starting. The key (%s) is the window's own: a page
	 * cannot speak for it; the approvals (%s) are the host's, by nonce: address and whether the document is the
	 * window's top.
	 */
	const TCHAR* const NavigationGuardFormat =
		TEXT("(function(){var u=location.href;")
		TEXT("if(/^https?:/i.test(u)||/^about:blank([?#]|$)/i.test(u))return;")
		TEXT("var k='%s',a=%s,t=window===window.top,c=window.__ueHostCall,w=window.name,m=null,n='';")
		TEXT("if(w.indexOf('{\"__ueHostAllow\":')===0){try{m=JSON.parse(w);}catch(e){}}")
		TEXT("if(m&&typeof m.__ueHostAllow==='string'){n=m.__ueHostAllow;window.name=String(m.name);")
		TEXT("try{Object.defineProperty(document,'__ueHostAllow',{value:n});}catch(e){}}")
		TEXT("else{var o=Object.getOwnPropertyDescriptor(document,'__ueHostAllow');if(o&&typeof o.value==='string')n=o.value;}")
		TEXT("var h=function(x){return Object.prototype.hasOwnProperty.call(a,x)&&a[x][0]===u&&a[x][1]===t;},ok=!!n&&h(n);")
		TEXT("if(!ok&&t){for(var x in a){if(h(x)){n=x;ok=true;break;}}}")
		TEXT("if(ok){c(JSON.stringify({g:k,u:u,t:t,n:n,ok:true}));return;}")
		TEXT("c(JSON.stringify({g:k,u:u,t:t,n:n}));")
		TEXT("window.stop();try{document.open();document.close();}catch(e){}})();");
	/** Approvals waiting for their document; one whose document never came goes after this many newer ones. */
	constexpr int32 MaxGuardApprovals = 8;
	/** Run in a stopped document the handler let go: its window's name carries the approval, its own name beside it. */
	const TCHAR* const CarryApprovalFormat = TEXT("window.name=JSON.stringify({__ueHostAllow:'%s',name:window.name});");

	/** The shared part of every bound object: the promises the page waits for, settled by the host. */
	const TCHAR* const ScriptPrologue =
		TEXT("var h=window.__ueHost;")
		TEXT("if(!h){var p={},n=0;h={")
		TEXT("invoke:function(o,f,a){return new Promise(function(res,rej){var i=++n;p[i]=[res,rej];")
		TEXT("window.__ueHostCall(JSON.stringify({o:o,f:f,a:a,i:i}));});},")
		TEXT("settle:function(i,ok,v){var e=p[i];if(!e)return;delete p[i];e[ok?0:1](v);}};")
		TEXT("Object.defineProperty(window,'__ueHost',{value:h});}")
		TEXT("var ue=window.ue=window.ue||{};");
}

/**
 * A pop-up of a page, held until the page's pop-up handler has decided on the address it opens: when the pop-up
 * starts its first navigation, at its first document request, or (for a window that never navigates, such as a
 * link into a new blank window) when it has finished loading its blank document. A refused pop-up is closed. The
 * window that opened it owns the gate; it is forgotten once the pop-up is let go or gone.
 */
class FHostPopupGate : public FHostChromium::ISessionHandler, public TSharedFromThis<FHostPopupGate>
{
public:
	FHostPopupGate(std::string InSessionId, std::string InTargetId, TFunction<bool(const FString&)> InDecide,
		TFunction<void()> InForget)
		: SessionId(MoveTemp(InSessionId))
		, TargetId(MoveTemp(InTargetId))
		, Decide(MoveTemp(InDecide))
		, Forget(MoveTemp(InForget))
	{
	}

	virtual void HandleEvent(const std::string& Method, const FJson& Params) override;

	virtual void HandleDetached() override
	{
		// Forgetting the gate destroys it, and with it the function that forgets: keep it alive to the end of the call.
		const TSharedRef<FHostPopupGate> Self = AsShared();
		Forget();
	}

	/** Nobody is left to decide (the opener went first): the pop-up is refused. */
	void Abandon() const
	{
		if (FHostChromium* Browser = FHostChromium::GetIfRunning())
		{
			Browser->RemoveSession(SessionId);
			Browser->Send("Target.closeTarget", FJson{ { "targetId", TargetId } }, std::string());
		}
	}

	const std::string SessionId;
	const std::string TargetId;

private:
	/** Asks the handler once; true when the pop-up may go on. */
	bool IsAllowed(const FString& Url)
	{
		bDecided = true;
		bAllowed = !(Decide && Decide(Url));
		return bAllowed;
	}

	/** The gate stays until the pop-up is gone: a request it had already begun is still refused when it arrives. */
	void Close()
	{
		FHostChromium* Browser = FHostChromium::GetIfRunning();
		if (Browser && !bCloseSent)
		{
			bCloseSent = true;
			Browser->Send("Target.closeTarget", FJson{ { "targetId", TargetId } }, std::string());
		}
	}

	void LetGo()
	{
		if (FHostChromium* Browser = FHostChromium::GetIfRunning())
		{
			Browser->Send("Fetch.disable", FJson::object(), SessionId);
			Browser->Send("Page.disable", FJson::object(), SessionId);
			Browser->RemoveSession(SessionId);
		}
		Forget();
	}

	TFunction<bool(const FString&)> Decide;
	TFunction<void()> Forget;
	bool bDecided = false;
	bool bAllowed = false;
	bool bCloseSent = false;
};

void FHostPopupGate::HandleEvent(const std::string& Method, const FJson& Params)
{
	FHostChromium* Browser = FHostChromium::GetIfRunning();
	if (!Browser)
	{
		return;
	}
	// Forgetting the gate below destroys it: keep it alive to the end of the call.
	const TSharedRef<FHostPopupGate> Self = AsShared();
	if (Method == "Fetch.requestPaused")
	{
		const std::string RequestId = Params.value("requestId", std::string());
		const FString Url = Utf8ToFString(Params.value("request", FJson::object()).value("url", std::string()));
		if (bDecided ? bAllowed : IsAllowed(Url))
		{
			Browser->Send("Fetch.continueRequest", FJson{ { "requestId", RequestId } }, SessionId);
			LetGo();
			return;
		}
		Browser->Send("Fetch.failRequest", FJson{ { "requestId", RequestId }, { "errorReason", "Aborted" } }, SessionId);
		Close();
		return;
	}
	const bool bMainFrame = Params.value("frameId", std::string()) == TargetId;
	// Script asks for a window's address in the pop-up's renderer; a link into a new window starts it in the browser.
	if ((Method == "Page.frameRequestedNavigation" || Method == "Page.frameStartedNavigating") && !bDecided && bMainFrame)
	{
		// A window opened without an address shows the blank page.
		const std::string Requested = Params.value("url", std::string());
		const FString Url = Requested.empty() ? FString(TEXT("about:blank")) : Utf8ToFString(Requested);
		if (!IsAllowed(Url))
		{
			// A web address still has its document request to come, held by the request filter. Closing the window
			// now would let go of that request before it is failed, and it would reach the server: the window
			// closes once the request has been failed.
			if (!IsWebAddress(Url))
			{
				Close();
			}
		}
		else if (!IsWebAddress(Url))
		{
			LetGo();
		}
		// An allowed web address still has its document request to come: it is let through then.
		return;
	}
	// A link into a new blank window navigates nowhere: the window just finishes loading its first, blank document.
	if (Method == "Page.frameStoppedLoading" && bMainFrame)
	{
		if (bDecided ? bAllowed : IsAllowed(TEXT("about:blank")))
		{
			LetGo();
			return;
		}
		Close();
	}
}

// ---------------------------------------------------------------------------------------------------------------
// FWebJSScripting
// ---------------------------------------------------------------------------------------------------------------

FGuid FWebJSScripting::AddPending(int64 ContextId, int64 CallId)
{
	const FGuid CallbackId = FGuid::NewGuid();
	Pending.Add(CallbackId, FPendingCall{ ContextId, CallId });
	return CallbackId;
}

bool FWebJSScripting::Settle(const FGuid& CallbackId, bool bSuccess, const FString& ScriptValue)
{
	FPendingCall Call;
	if (!Pending.RemoveAndCopyValue(CallbackId, Call))
	{
		return false;
	}
	if (Window)
	{
		Window->AnswerCall(Call.ContextId, Call.CallId, bSuccess, ScriptValue);
	}
	return true;
}

// ---------------------------------------------------------------------------------------------------------------
// FHostBrowserWindow
// ---------------------------------------------------------------------------------------------------------------

FHostBrowserWindow::FHostBrowserWindow()
	: GuardKey(FGuid::NewGuid().ToString())
{
}

FHostBrowserWindow::~FHostBrowserWindow()
{
	if (Scripting)
	{
		Scripting->DetachWindow();
	}
	for (const TPair<FString, TSharedPtr<FHostPopupGate>>& Gate : PopupGates)
	{
		Gate.Value->Abandon();
	}
	PopupGates.Empty();
	FHostChromium* Browser = FHostChromium::GetIfRunning();
	if (!Browser || SessionId.empty())
	{
		return;
	}
	Browser->RemoveSession(SessionId);
	Browser->Send("Target.closeTarget", FJson{ { "targetId", TargetId } }, std::string());
}

void FHostBrowserWindow::Open(const FString& InitialUrl)
{
	Scripting = MakeShared<FWebJSScripting>(this);
	FHostChromium* Browser = FHostChromium::Get();
	if (!Browser)
	{
		// The page cannot load: say so as a failed load does, on a later frame as the browser's events come.
		bStartFailed = true;
		CurrentUrl = InitialUrl;
		UE::Host::PostToGameThread([WeakThis = AsWeak()]()
		{
			if (TSharedPtr<FHostBrowserWindow> This = WeakThis.Pin())
			{
				This->SetState(EWebBrowserDocumentState::Error);
			}
		});
		return;
	}
	Browser->CreatePage([WeakThis = AsWeak()](const std::string& InSessionId, const std::string& InTargetId)
	{
		if (TSharedPtr<FHostBrowserWindow> This = WeakThis.Pin())
		{
			This->HandleAttached(InSessionId, InTargetId);
			return;
		}
		if (FHostChromium* Browser = FHostChromium::GetIfRunning())
		{
			Browser->Send("Target.closeTarget", FJson{ { "targetId", InTargetId } }, std::string());
		}
	});
	Navigate(InitialUrl);
}

void FHostBrowserWindow::HandleAttached(const std::string& InSessionId, const std::string& InTargetId)
{
	FHostChromium* Browser = FHostChromium::GetIfRunning();
	if (!Browser)
	{
		return;
	}
	SessionId = InSessionId;
	TargetId = InTargetId;
	Browser->AddSession(SessionId, TargetId, this);
	Browser->Send("Page.enable", FJson::object(), SessionId);
	Browser->Send("Runtime.enable", FJson::object(), SessionId);
	Browser->Send("Fetch.enable", FJson{ { "patterns", FJson::array({ FJson{ { "urlPattern", "*" },
		{ "resourceType", "Document" }, { "requestStage", "Request" } } }) } }, SessionId);
	Browser->Send("Runtime.addBinding", FJson{ { "name", CallBindingName } }, SessionId);
	RefreshGuardScript();
	// A fixed page size: pictures of the page do not depend on the browser's window decorations.
	Browser->Send("Emulation.setDeviceMetricsOverride", FJson{ { "width", PageWidth }, { "height", PageHeight },
		{ "deviceScaleFactor", 1 }, { "mobile", false } }, SessionId);
	if (Bindings.Num() > 0)
	{
		RefreshBindingScript();
	}
	// The page's renderer answers in order once it runs: when this answer is in, the domains above are on, so
	// nothing the page does from now on goes unseen.
	Browser->Send("Runtime.runIfWaitingForDebugger", FJson::object(), SessionId,
		[WeakThis = AsWeak()](const FJson&, const FString&)
	{
		if (TSharedPtr<FHostBrowserWindow> This = WeakThis.Pin())
		{
			This->bPageReady = true;
			TArray<TUniqueFunction<void()>> Waiting = MoveTemp(This->WaitingForPage);
			for (TUniqueFunction<void()>& Action : Waiting)
			{
				Action();
			}
		}
	});
}

bool FHostBrowserWindow::WaitUntilReady(double TimeoutSeconds)
{
	const double Deadline = FPlatformTime::Seconds() + TimeoutSeconds;
	while (!bPageReady && !bStartFailed && FPlatformTime::Seconds() < Deadline)
	{
		UE::Host::RunGameThreadTasks();
		if (!bPageReady)
		{
			UE::Host::WaitForGameThreadWork(0.05);
		}
	}
	return bPageReady;
}

void FHostBrowserWindow::SendToPage(const char* Method, FJson Params, FHostChromium::FReply OnReply)
{
	if (bStartFailed)
	{
		return;
	}
	if (!bPageReady)
	{
		WaitingForPage.Add([this, Method, Params = MoveTemp(Params), OnReply = MoveTemp(OnReply)]() mutable
		{
			SendToPage(Method, MoveTemp(Params), MoveTemp(OnReply));
		});
		return;
	}
	if (FHostChromium* Browser = FHostChromium::GetIfRunning())
	{
		Browser->Send(Method, MoveTemp(Params), SessionId, MoveTemp(OnReply));
	}
}

void FHostBrowserWindow::LoadURL(FString NewURL)
{
	Navigate(NewURL);
}

void FHostBrowserWindow::Reload()
{
	SendToPage("Page.reload", FJson::object());
}

void FHostBrowserWindow::Navigate(const FString& Url)
{
	// Web addresses are asked about when their request starts; other schemes make no request, so ask here.
	if (!IsWebAddress(Url))
	{
		if (AskBeforeBrowse(Url, true, false))
		{
			return;
		}
		PreApprovedUrl = Url;
	}
	SendToPage("Page.navigate", FJson{ { "url", ToNative(Url) } }, [WeakThis = AsWeak()](const FJson&, const FString& Error)
	{
		TSharedPtr<FHostBrowserWindow> This = WeakThis.Pin();
		if (This && !Error.IsEmpty())
		{
			This->SetState(EWebBrowserDocumentState::Error);
		}
	});
}

void FHostBrowserWindow::ExecuteJavascript(const FString& Script)
{
	SendToPage("Runtime.evaluate", FJson{ { "expression", ToNative(Script) } });
}

bool FHostBrowserWindow::AskBeforeBrowse(const FString& Url, bool bMainFrame, bool bRedirect)
{
	if (!BeforeBrowseDelegate.IsBound())
	{
		return false;
	}
	FWebNavigationRequest Request;
	Request.bIsMainFrame = bMainFrame;
	Request.bIsRedirect = bRedirect;
	return BeforeBrowseDelegate.Execute(Url, Request);
}

void FHostBrowserWindow::HandleEvent(const std::string& Method, const FJson& Params)
{
	if (Method == "Fetch.requestPaused")
	{
		HandleRequestPaused(Params);
	}
	else if (Method == "Page.frameNavigated")
	{
		HandleFrameNavigated(Params);
	}
	else if (Method == "Page.navigatedWithinDocument")
	{
		if (Params.value("frameId", std::string()) == TargetId)
		{
			CurrentUrl = Utf8ToFString(Params.value("url", std::string()));
		}
	}
	else if (Method == "Page.loadEventFired")
	{
		HandleLoadEvent();
	}
	else if (Method == "Page.windowOpen")
	{
		// Names of windows that never load a document (about:blank) are never taken: keep only the latest few.
		if (RecentWindowNames.Num() >= MaxRecentWindowNames)
		{
			RecentWindowNames.Empty();
		}
		RecentWindowNames.Add(Utf8ToFString(Params.value("url", std::string())),
			Utf8ToFString(Params.value("windowName", std::string())));
	}
	else if (Method == "Runtime.bindingCalled")
	{
		HandleBindingCalled(Params);
	}
}

void FHostBrowserWindow::HandleRequestPaused(const FJson& Params)
{
	const std::string RequestId = Params.value("requestId", std::string());
	const FJson Request = Params.value("request", FJson::object());
	const FString Url = Utf8ToFString(Request.value("url", std::string()));
	const bool bMainFrame = Params.value("frameId", std::string()) == TargetId;
	const bool bRedirect = Params.contains("redirectedRequestId");
	const bool bCancel = AskBeforeBrowse(Url, bMainFrame, bRedirect);
	if (bCancel)
	{
		SendToPage("Fetch.failRequest", FJson{ { "requestId", RequestId }, { "errorReason", "Aborted" } });
		return;
	}
	SendToPage("Fetch.continueRequest", FJson{ { "requestId", RequestId } });
}

void FHostBrowserWindow::HandleFrameNavigated(const FJson& Params)
{
	const FJson Frame = Params.value("frame", FJson::object());
	if (Frame.contains("parentId"))
	{
		return;
	}
	// Temporary bindings belong to the document they were made for.
	bool bDroppedTemporary = false;
	for (auto It = Bindings.CreateIterator(); It; ++It)
	{
		bDroppedTemporary |= It->Value.Temporary.IsValid();
		It->Value.Temporary.Reset();
		if (!It->Value.Permanent.IsValid())
		{
			It.RemoveCurrent();
		}
	}
	if (bDroppedTemporary)
	{
		RefreshBindingScript();
	}
	Title.Reset();
	if (Frame.contains("unreachableUrl"))
	{
		CurrentUrl = Utf8ToFString(Frame.value("unreachableUrl", std::string()));
		SetState(EWebBrowserDocumentState::Error);
		return;
	}
	CurrentUrl = Utf8ToFString(Frame.value("url", std::string()));
	SetState(EWebBrowserDocumentState::Loading);
}

void FHostBrowserWindow::HandleLoadEvent()
{
	// An error page loads too; it stays a failed load.
	if (DocumentState != EWebBrowserDocumentState::Loading)
	{
		return;
	}
	SendToPage("Runtime.evaluate", FJson{ { "expression", "document.title" }, { "returnByValue", true } },
		[WeakThis = AsWeak()](const FJson& Result, const FString&)
	{
		TSharedPtr<FHostBrowserWindow> This = WeakThis.Pin();
		if (This && Result.contains("result") && Result["result"].value("type", std::string()) == "string")
		{
			This->Title = Utf8ToFString(Result["result"].value("value", std::string()));
		}
	});
	SetState(EWebBrowserDocumentState::Completed);
}

void FHostBrowserWindow::SetState(EWebBrowserDocumentState NewState)
{
	DocumentState = NewState;
	DocumentStateChangedEvent.Broadcast(NewState);
}

// ---------------------------------------------------------------------------------------------------------------
// Pop-ups
// ---------------------------------------------------------------------------------------------------------------

void FHostBrowserWindow::HandlePopupAttached(const std::string& PopupSessionId, const std::string& PopupTargetId)
{
	FHostChromium* Browser = FHostChromium::GetIfRunning();
	if (!Browser)
	{
		return;
	}
	auto Decide = [WeakThis = AsWeak()](const FString& Url)
	{
		TSharedPtr<FHostBrowserWindow> This = WeakThis.Pin();
		if (!This || !This->BeforePopupDelegate.IsBound())
		{
			return false;
		}
		FString Frame;
		This->RecentWindowNames.RemoveAndCopyValue(Url, Frame);
		return This->BeforePopupDelegate.Execute(Url, Frame);
	};
	const FString Key = Utf8ToFString(PopupSessionId);
	auto Forget = [WeakThis = AsWeak(), Key]()
	{
		if (TSharedPtr<FHostBrowserWindow> This = WeakThis.Pin())
		{
			This->PopupGates.Remove(Key);
		}
	};
	const TSharedRef<FHostPopupGate> Gate = MakeShared<FHostPopupGate>(PopupSessionId, PopupTargetId, MoveTemp(Decide), MoveTemp(Forget));
	PopupGates.Add(Key, Gate);
	Browser->AddSession(PopupSessionId, PopupTargetId, &Gate.Get());
	// The pop-up waits for this set-up: its first navigation request, or its first document, is seen before it loads.
	Browser->Send("Page.enable", FJson::object(), PopupSessionId);
	Browser->Send("Fetch.enable", FJson{ { "patterns", FJson::array({ FJson{ { "urlPattern", "*" },
		{ "resourceType", "Document" }, { "requestStage", "Request" } } }) } }, PopupSessionId);
	Browser->Send("Runtime.runIfWaitingForDebugger", FJson::object(), PopupSessionId);
}

// ---------------------------------------------------------------------------------------------------------------
// Bound objects
// ---------------------------------------------------------------------------------------------------------------

void FHostBrowserWindow::BindUObject(const FString& Name, UObject* Object, bool bIsPermanent)
{
	FBinding& Binding = Bindings.FindOrAdd(Name.ToLower());
	(bIsPermanent ? Binding.Permanent : Binding.Temporary) = Object;
	RefreshBindingScript();
}

void FHostBrowserWindow::UnbindUObject(const FString& Name, UObject* Object, bool bIsPermanent)
{
	const FString Key = Name.ToLower();
	FBinding* Binding = Bindings.Find(Key);
	if (!Binding)
	{
		return;
	}
	TWeakObjectPtr<UObject>& Slot = bIsPermanent ? Binding->Permanent : Binding->Temporary;
	if (Slot.Get() != Object)
	{
		return;
	}
	Slot.Reset();
	if (!Binding->Permanent.IsValid() && !Binding->Temporary.IsValid())
	{
		Bindings.Remove(Key);
		SendToPage("Runtime.evaluate", FJson{ { "expression", "window.ue&&delete window.ue[" + ToJson(Key).dump() + "]" } });
	}
	RefreshBindingScript();
}

FString FHostBrowserWindow::MakeBindingScript() const
{
	FString Script = TEXT("(function(){");
	Script += ScriptPrologue;
	for (const TPair<FString, FBinding>& Entry : Bindings)
	{
		const UObject* Object = Entry.Value.Temporary.IsValid() ? Entry.Value.Temporary.Get() : Entry.Value.Permanent.Get();
		if (!Object)
		{
			continue;
		}
		const FString ObjectName = JsonText(ToJson(Entry.Key));
		Script += FString::Printf(TEXT("ue[%s]={"), *ObjectName);
		TSet<FString> Seen;
		for (TFieldIterator<UFunction> It(Object->GetClass()); It; ++It)
		{
			const FString FunctionName = It->GetName();
			const FString ScriptName = FunctionName.ToLower();
			if (Seen.Contains(ScriptName))
			{
				continue;
			}
			Seen.Add(ScriptName);
			Script += FString::Printf(TEXT("%s:function(){return h.invoke(%s,%s,Array.prototype.slice.call(arguments));},"),
				*JsonText(ToJson(ScriptName)), *ObjectName, *JsonText(ToJson(FunctionName)));
		}
		Script += TEXT("};");
	}
	Script += TEXT("})();");
	return Script;
}

void FHostBrowserWindow::RefreshBindingScript()
{
	// Before the page is attached its set-up installs the script; after, the script goes ahead of any queued
	// navigation so that the next document has the objects from its start.
	FHostChromium* Browser = FHostChromium::GetIfRunning();
	if (!Browser || SessionId.empty())
	{
		return;
	}
	const FString Script = MakeBindingScript();
	if (!BindingScriptId.empty())
	{
		Browser->Send("Page.removeScriptToEvaluateOnNewDocument", FJson{ { "identifier", BindingScriptId } }, SessionId);
		BindingScriptId.clear();
	}
	const int64 Generation = ++BindingScriptGeneration;
	Browser->Send("Page.addScriptToEvaluateOnNewDocument", FJson{ { "source", ToNative(Script) } }, SessionId,
		[WeakThis = AsWeak(), Generation](const FJson& Result, const FString&)
	{
		TSharedPtr<FHostBrowserWindow> This = WeakThis.Pin();
		const std::string Identifier = Result.is_object() ? Result.value("identifier", std::string()) : std::string();
		FHostChromium* Browser = FHostChromium::GetIfRunning();
		if (!This || !Browser || Identifier.empty())
		{
			return;
		}
		if (Generation != This->BindingScriptGeneration)
		{
			Browser->Send("Page.removeScriptToEvaluateOnNewDocument", FJson{ { "identifier", Identifier } }, This->SessionId);
			return;
		}
		This->BindingScriptId = Identifier;
	});
	Browser->Send("Runtime.evaluate", FJson{ { "expression", ToNative(Script) } }, SessionId);
}

void FHostBrowserWindow::RefreshGuardScript(TUniqueFunction<void()> OnInstalled)
{
	FHostChromium* Browser = FHostChromium::GetIfRunning();
	if (!Browser || SessionId.empty())
	{
		return;
	}
	FJson Approvals = FJson::object();
	for (const FGuardApproval& Approval : GuardApprovals)
	{
		Approvals[ToNative(Approval.Nonce)] = FJson::array({ ToNative(Approval.Url), Approval.bMainFrame });
	}
	const FString Source = FString::Printf(NavigationGuardFormat, *GuardKey,
		*Utf8ToFString(Approvals.dump(-1, ' ', true, FJson::error_handler_t::replace)));
	// The new guard is in place before the old one goes, so no document starts unguarded; replies come in order.
	Browser->Send("Page.addScriptToEvaluateOnNewDocument", FJson{ { "source", ToNative(Source) } }, SessionId,
		[WeakThis = AsWeak(), OnInstalled = MoveTemp(OnInstalled)](const FJson& Result, const FString&) mutable
	{
		TSharedPtr<FHostBrowserWindow> This = WeakThis.Pin();
		FHostChromium* Browser = FHostChromium::GetIfRunning();
		const std::string Identifier = Result.is_object() ? Result.value("identifier", std::string()) : std::string();
		if (!This || !Browser || Identifier.empty())
		{
			return;
		}
		if (!This->GuardScriptId.empty())
		{
			Browser->Send("Page.removeScriptToEvaluateOnNewDocument", FJson{ { "identifier", This->GuardScriptId } }, This->SessionId);
		}
		This->GuardScriptId = Identifier;
		if (OnInstalled)
		{
			OnInstalled();
		}
	});
}

void FHostBrowserWindow::HandleGuardReport(const FJson& Call, int64 ContextId)
{
	if (PageText(Call, "g") != GuardKey || !Call.contains("t") || !Call["t"].is_boolean())
	{
		return;
	}
	const FString Url = PageText(Call, "u");
	const bool bMainFrame = Call["t"].get<bool>();
	// What the guard stops for, and nothing else, whoever claims otherwise.
	if (Url.IsEmpty() || IsWebAddress(Url) || Url.StartsWith(TEXT("about:blank")))
	{
		return;
	}
	// While the guard is being replaced a document runs both the old and the new one, back to back: the first
	// decided it, and its handler is not asked twice.
	if (ContextId == LastGuardContextId)
	{
		return;
	}
	LastGuardContextId = ContextId;
	// A document that carried an approval took it, or missed it (another address): either way it is spent, and a
	// document that missed stays stopped rather than being asked about and loaded again without end.
	const FString Nonce = PageText(Call, "n");
	if (!Nonce.IsEmpty())
	{
		if (GuardApprovals.RemoveAll([&Nonce](const FGuardApproval& Approval) { return Approval.Nonce == Nonce; }) > 0)
		{
			RefreshGuardScript();
		}
		return;
	}
	// An approved document that comes back without its approval (its window's name was lost on the way) is not
	// loaded again: asking and loading again could go on without end.
	const int32 Lost = GuardApprovals.RemoveAll([&Url, bMainFrame](const FGuardApproval& Approval)
	{
		return Approval.bMainFrame == bMainFrame && Approval.Url.Equals(Url, ESearchCase::CaseSensitive);
	});
	if (Lost > 0)
	{
		return;
	}
	const bool bPreApproved = bMainFrame && !PreApprovedUrl.IsEmpty() && Url.Equals(PreApprovedUrl, ESearchCase::CaseSensitive);
	if (bMainFrame)
	{
		PreApprovedUrl.Reset();
	}
	if (!bPreApproved && AskBeforeBrowse(Url, bMainFrame, false))
	{
		return;
	}
	ReloadApproved(Url, bMainFrame, ContextId);
}

void FHostBrowserWindow::ReloadApproved(const FString& Url, bool bMainFrame, int64 ContextId)
{
	if (GuardApprovals.Num() >= MaxGuardApprovals)
	{
		GuardApprovals.RemoveAt(0);
	}
	const FString Nonce = FGuid::NewGuid().ToString();
	GuardApprovals.Add(FGuardApproval{ Nonce, Url, bMainFrame });
	// The stopped document is loaded again only once the guard knows the approval. A window's top document of an
	// address without a request may not be loaded again by the page itself, only by the browser.
	RefreshGuardScript([WeakThis = AsWeak(), Nonce, bMainFrame, ContextId]()
	{
		TSharedPtr<FHostBrowserWindow> This = WeakThis.Pin();
		if (!This)
		{
			return;
		}
		if (bMainFrame)
		{
			This->SendToPage("Page.reload", FJson::object());
			return;
		}
		const FString Script = FString::Printf(CarryApprovalFormat, *Nonce) + TEXT("location.reload();");
		This->SendToPage("Runtime.evaluate", FJson{ { "expression", ToNative(Script) }, { "contextId", ContextId } });
	});
}

void FHostBrowserWindow::HandleBindingCalled(const FJson& Params)
{
	if (Params.value("name", std::string()) != CallBindingName)
	{
		return;
	}
	const std::string Payload = Params.value("payload", std::string());
	const int64 ContextId = Params.value("executionContextId", int64(0));
	if (Payload.size() > MaxCallPayloadBytes)
	{
		return;
	}
	const FJson Call = FJson::parse(Payload, nullptr, false);
	if (Call.is_object() && Call.contains("g"))
	{
		HandleGuardReport(Call, ContextId);
		return;
	}
	if (!Call.is_object() || !Call.contains("i") || !Call["i"].is_number_integer())
	{
		return;
	}
	const int64 CallId = Call["i"].get<int64>();
	const FString ObjectName = PageText(Call, "o");
	const FString FunctionName = PageText(Call, "f");
	const FJson Arguments = Call.contains("a") && Call["a"].is_array() ? Call["a"] : FJson::array();
	const FBinding* Binding = Bindings.Find(ObjectName);
	UObject* Object = Binding ? (Binding->Temporary.IsValid() ? Binding->Temporary.Get() : Binding->Permanent.Get()) : nullptr;
	UFunction* Function = Object ? Object->FindFunction(FName(*FunctionName)) : nullptr;
	if (!Function || Arguments.size() > MaxCallArguments)
	{
		AnswerCall(ContextId, CallId, false, UE::WebBrowser::Private::ToScriptValue(
			FString::Printf(TEXT("%s.%s cannot be called"), *ObjectName, *FunctionName.ToLower())));
		return;
	}
	void* Parms = Function->AllocateParms();
	const FProperty* ReturnProperty = nullptr;
	bool bAnswersLater = false;
	size_t ArgumentIndex = 0;
	for (TFieldIterator<FProperty> It(Function); It; ++It)
	{
		const FProperty* Property = *It;
		if (Property->HasAnyPropertyFlags(CPF_ReturnParm))
		{
			ReturnProperty = Property;
			continue;
		}
		if (IsResponseParameter(Property))
		{
			*Property->ContainerPtrToValuePtr<FWebJSResponse>(Parms) =
				FWebJSResponse(Scripting, Scripting->AddPending(ContextId, CallId));
			bAnswersLater = true;
			continue;
		}
		if (ArgumentIndex < Arguments.size())
		{
			SetParameter(Property, Parms, Arguments[ArgumentIndex]);
		}
		++ArgumentIndex;
	}
	Object->ProcessEvent(Function, Parms);
	if (!bAnswersLater)
	{
		AnswerCall(ContextId, CallId, true, ReturnProperty ? ReturnValueScript(ReturnProperty, Parms) : FString(TEXT("undefined")));
	}
	Function->FreeParms(Parms);
}

void FHostBrowserWindow::AnswerCall(int64 ContextId, int64 CallId, bool bSuccess, const FString& ScriptValue)
{
	const FString Expression = FString::Printf(TEXT("window.__ueHost&&window.__ueHost.settle(%lld,%s,%s)"),
		static_cast<long long>(CallId), bSuccess ? TEXT("true") : TEXT("false"), *ScriptValue);
	// The context id pins the answer to the document that asked: a page that has gone gets nothing.
	SendToPage("Runtime.evaluate", FJson{ { "expression", ToNative(Expression) }, { "contextId", ContextId } });
}
