/*
 * Helpers that drive the host's headless browser from the game thread: run a script in an
 * SWebBrowser's page, click an element, or save a page or a whole window as a PNG. Each helper
 * finds the page's session through the widget's window, waiting until the page is set up, and then
 * sends commands with SendAndWait, which runs game-thread tasks until the answer comes.
 * SaveWindowPicture captures every web page in a window, renders the window's widget tree as HTML
 * with those captures inlined, and shoots that HTML in a separate blank page of the window's size.
 * Every failure becomes an error text when the caller passes somewhere to store it.
 */
#include "HostSupport/HostWebBrowser.h"

#include "HAL/PlatformTime.h"
#include "HostBrowserWindow.h"
#include "HostChromium.h"
#include "HostSupport/HostGameThread.h"
#include "HostSupport/HostPlatformStrings.h"
#include "HostSupport/HostSlate.h"
#include "Misc/Base64.h"
#include "Misc/FileHelper.h"
#include "SWebBrowser.h"
#include "WebJSResponse.h"
#include "Widgets/SWindow.h"

namespace
{
	using FJson = FHostChromium::FJson;
	using UE::Host::FWidgetLine;
	using UE::Host::Platform::ToNative;
	using UE::Host::Platform::Utf8ToFString;

	/** Limits on conditions, met at once unless the machine is very busy or something is wrong. */
	constexpr double PageReadySeconds = 60.0;
	/** A window picture's size when the window has none of its own: a docked tab's room in the editor. */
	constexpr int32 DefaultPictureWidth = 1280;
	constexpr int32 DefaultPictureHeight = 900;
	// Each side of a measured window is capped at this before the title row is added.
	constexpr int32 MaxPictureSide = 4096;
	/** The title row the picture adds above the window's client area. */
	constexpr int32 TitleBarHeight = 28;

	void SetError(FString* OutError, const FString& Error)
	{
		// OutError may be null. An empty error, as from a browser that stopped without giving a
		// text, becomes a fixed message.
		if (OutError)
		{
			*OutError = Error.IsEmpty() ? FString(TEXT("the browser is gone")) : Error;
		}
	}

	/** The page's session, once the page is set up in the browser. */
	bool PageSession(SWebBrowser& Browser, std::string& OutSessionId, FString* OutError)
	{
		TSharedPtr<FHostBrowserWindow> Window = StaticCastSharedPtr<FHostBrowserWindow>(Browser.HostGetWindow());
		// GetIfRunning never starts a browser. A page that is not yet ready is waited for up to
		// PageReadySeconds while game-thread tasks run.
		if (!Window || !FHostChromium::GetIfRunning() || !Window->WaitUntilReady(PageReadySeconds))
		{
			SetError(OutError, TEXT("the browser has no page"));
			return false;
		}
		OutSessionId = Window->GetSessionId();
		return true;
	}

	/** Runtime.evaluate in a session, by value, awaiting a promise; the value's JSON text. */
	bool Evaluate(const std::string& SessionId, const FString& Script, FString& OutJson, FString* OutError, double TimeoutSeconds)
	{
		FJson Result;
		FString Error;
		// returnByValue returns the result as JSON instead of a remote reference, and awaitPromise
		// waits for a returned promise to settle.
		const FJson Params = { { "expression", ToNative(Script) }, { "returnByValue", true }, { "awaitPromise", true } };
		FHostChromium* Browser = FHostChromium::GetIfRunning();
		if (!Browser || !Browser->SendAndWait("Runtime.evaluate", Params, SessionId, Result, Error, TimeoutSeconds))
		{
			SetError(OutError, Error);
			return false;
		}
		if (Result.contains("exceptionDetails"))
		{
			const FJson Details = Result["exceptionDetails"];
			const FJson Exception = Details.value("exception", FJson::object());
			// For a thrown script the error is the exception's description, else the details'
			// text, else a fixed phrase.
			SetError(OutError, Utf8ToFString(Exception.value("description", Details.value("text", std::string("the script threw")))));
			return false;
		}
		const FJson Value = Result.value("result", FJson::object());
		// A result of undefined has no value field and is reported as the word undefined. Anything
		// else comes back as its JSON text, so a string arrives quoted.
		OutJson = Value.contains("value") ? Utf8ToFString(Value["value"].dump()) : FString(TEXT("undefined"));
		return true;
	}

	/** What the page shows, as a PNG in base64. */
	bool Capture(const std::string& SessionId, FString& OutBase64, FString* OutError)
	{
		FJson Result;
		FString Error;
		FHostChromium* Browser = FHostChromium::GetIfRunning();
		if (!Browser || !Browser->SendAndWait("Page.captureScreenshot", FJson{ { "format", "png" } }, SessionId, Result, Error))
		{
			SetError(OutError, Error);
			return false;
		}
		// Missing data gives an empty string, which Screenshot then rejects as no picture.
		OutBase64 = Utf8ToFString(Result.value("data", std::string()));
		return true;
	}

	bool Screenshot(const std::string& SessionId, const FString& PngPath, FString* OutError)
	{
		FString Base64;
		if (!Capture(SessionId, Base64, OutError))
		{
			return false;
		}
		TArray<uint8> Png;
		if (!FBase64::Decode(Base64, Png) || Png.Num() == 0)
		{
			SetError(OutError, TEXT("the browser sent no picture"));
			return false;
		}
		if (!FFileHelper::SaveArrayToFile(Png, *PngPath))
		{
			SetError(OutError, FString::Printf(TEXT("cannot write %s"), *PngPath));
			return false;
		}
		return true;
	}
}

namespace UE::Host
{
	bool IsWebBrowserInstalled()
	{
		return !FHostChromium::FindExecutable().IsEmpty();
	}

	bool WaitForBrowser(TFunctionRef<bool()> Condition, double TimeoutSeconds)
	{
		const double Deadline = FPlatformTime::Seconds() + TimeoutSeconds;
		for (;;)
		{
			RunGameThreadTasks();
			if (Condition())
			{
				return true;
			}
			const double Left = Deadline - FPlatformTime::Seconds();
			if (Left <= 0.0)
			{
				return false;
			}
			WaitForGameThreadWork(FMath::Min(Left, 0.05));
		}
	}

	bool EvaluateInBrowser(SWebBrowser& Browser, const FString& Script, FString& OutJson, FString* OutError, double TimeoutSeconds)
	{
		std::string SessionId;
		return PageSession(Browser, SessionId, OutError) && Evaluate(SessionId, Script, OutJson, OutError, TimeoutSeconds);
	}

	bool ClickInBrowser(SWebBrowser& Browser, const FString& CssSelector, FString* OutError)
	{
		std::string SessionId;
		if (!PageSession(Browser, SessionId, OutError))
		{
			return false;
		}
		// The selector is embedded as a script literal. The script scrolls the element to the
		// middle of the viewport and returns the centre of its box in viewport coordinates, which
		// is where the mouse events are sent.
		const FString Script = FString::Printf(
			TEXT("(function(){var e=document.querySelector(%s);if(!e)return null;e.scrollIntoView({block:'center'});")
			TEXT("var r=e.getBoundingClientRect();return [r.left+r.width/2,r.top+r.height/2];})()"),
			*UE::WebBrowser::Private::ToScriptValue(CssSelector));
		FString Point;
		if (!Evaluate(SessionId, Script, Point, OutError, PageReadySeconds))
		{
			return false;
		}
		const FJson Position = FJson::parse(ToNative(Point), nullptr, false);
		// Anything other than a two-number array, such as the null returned when nothing matches,
		// counts as no element.
		if (!Position.is_array() || Position.size() != 2 || !Position[0].is_number() || !Position[1].is_number())
		{
			SetError(OutError, FString::Printf(TEXT("no element matches %s"), *CssSelector));
			return false;
		}
		// Sends a move, then a left press and release with clickCount 1 at the same point, waiting
		// for each one before the next.
		for (const char* Type : { "mouseMoved", "mousePressed", "mouseReleased" })
		{
			FJson Event = { { "type", Type }, { "x", Position[0] }, { "y", Position[1] } };
			if (std::string(Type) != "mouseMoved")
			{
				Event["button"] = "left";
				Event["clickCount"] = 1;
			}
			FJson Result;
			FString Error;
			FHostChromium* Chromium = FHostChromium::GetIfRunning();
			if (!Chromium || !Chromium->SendAndWait("Input.dispatchMouseEvent", Event, SessionId, Result, Error))
			{
				SetError(OutError, Error);
				return false;
			}
		}
		return true;
	}

	bool SaveBrowserScreenshot(SWebBrowser& Browser, const FString& PngPath, FString* OutError)
	{
		std::string SessionId;
		return PageSession(Browser, SessionId, OutError) && Screenshot(SessionId, PngPath, OutError);
	}

	bool SaveHtmlScreenshot(const FString& Html, int32 Width, int32 Height, const FString& PngPath, FString* OutError)
	{
		FHostChromium* Chromium = FHostChromium::Get();
		if (!Chromium)
		{
			SetError(OutError, TEXT("the browser cannot start"));
			return false;
		}
		// Uses a temporary page of its own, held only by this function, so the editor's pages are
		// left untouched.
		TSharedRef<FHostBrowserWindow> Window = MakeShared<FHostBrowserWindow>();
		Window->Open(TEXT("about:blank"));
		std::string SessionId;
		if (!Window->WaitUntilReady(PageReadySeconds))
		{
			SetError(OutError, TEXT("the browser made no page"));
			return false;
		}
		SessionId = Window->GetSessionId();
		FJson Result;
		FString Error;
		// Fixes the page's viewport to Width by Height at scale 1, so the capture has that size in
		// pixels.
		const FJson Metrics = { { "width", Width }, { "height", Height }, { "deviceScaleFactor", 1 }, { "mobile", false } };
		// The HTML replaces the blank document. The returned promise settles after two animation
		// frames, so the evaluation waits until the new content has gone through rendering.
		const FString Script = FString::Printf(
			TEXT("document.open();document.write(%s);document.close();")
			TEXT("new Promise(function(r){requestAnimationFrame(function(){requestAnimationFrame(r);});})"),
			*UE::WebBrowser::Private::ToScriptValue(Html));
		FString Ignored;
		if (!Chromium->SendAndWait("Emulation.setDeviceMetricsOverride", Metrics, SessionId, Result, Error)
			|| !Evaluate(SessionId, Script, Ignored, &Error, PageReadySeconds))
		{
			SetError(OutError, Error);
			return false;
		}
		return Screenshot(SessionId, PngPath, OutError);
	}

	bool SaveWindowPicture(const TSharedRef<SWindow>& Window, const FString& PngPath, FString* OutError)
	{
		TMap<const SWidget*, FString> Pictures;
		for (const FWidgetLine& Line : WalkWidgets(Window))
		{
			std::string SessionId;
			FString Base64;
			// A page that cannot be captured is drawn as its address.
			if (Line.Type == TEXT("SWebBrowser") && PageSession(*StaticCastSharedPtr<SWebBrowser>(Line.Widget), SessionId, nullptr)
				&& Capture(SessionId, Base64, nullptr) && !Base64.IsEmpty())
			{
				// Stored by widget as a data URL that the HTML drawing can use as an image source.
				Pictures.Add(Line.Widget.Get(), TEXT("data:image/png;base64,") + Base64);
			}
		}
		const FVector2D Size = Window->GetClientSizeInScreen();
		// A window that is not yet sized (under 1 pixel either way) uses the default size.
		// Example: a 1000.4 × 700 client area gives a 1001 × 728 picture once the title row is
		// added.
		const bool bHasSize = Size.X >= 1.0 && Size.Y >= 1.0;
		const int32 Width = bHasSize ? FMath::Min(FMath::CeilToInt(Size.X), MaxPictureSide) : DefaultPictureWidth;
		const int32 Height = (bHasSize ? FMath::Min(FMath::CeilToInt(Size.Y), MaxPictureSide) : DefaultPictureHeight) + TitleBarHeight;
		return SaveHtmlScreenshot(DrawWidgetsAsHtml(Window, Pictures), Width, Height, PngPath, OutError);
	}

	void ShutdownWebBrowser()
	{
		FHostChromium::Shutdown();
	}
}
