#pragma once

#include "CoreMinimal.h"
#include "Templates/Function.h"

class SWebBrowser;
class SWindow;

// Host-only: what the host's tests and `./velumo.sh run` use to look at and use the browser's pages as a user
// would. Never for the plugin. All on the game thread, outside posted tasks; each waits by running the game
// thread's posted tasks (the browser's events and bound calls among them), not the ticker: a page that needs the
// editor's own HTTP server to answer is waited for with frames.
namespace UE::Host
{
	/** False when the browser cannot be started here (chromium is not installed). */
	bool IsWebBrowserInstalled();

	/**
	 * Runs game-thread tasks until Condition holds; false when TimeoutSeconds passed first. The limit is generous:
	 * a browser on a small, busy machine is slow, and a wait that holds costs only the time it takes.
	 */
	bool WaitForBrowser(TFunctionRef<bool()> Condition, double TimeoutSeconds = 60.0);

	/**
	 * Runs Script in the page's main frame and gives its value as JSON text (a promise is awaited). False, with the
	 * reason in OutError, when the script threw, the page is not there, or no answer came in time.
	 */
	bool EvaluateInBrowser(SWebBrowser& Browser, const FString& Script, FString& OutJson, FString* OutError = nullptr,
		double TimeoutSeconds = 60.0);

	/** A user's left click in the middle of the first element that CssSelector finds, as mouse input. */
	bool ClickInBrowser(SWebBrowser& Browser, const FString& CssSelector, FString* OutError = nullptr);

	/** Saves what the page shows as a PNG. */
	bool SaveBrowserScreenshot(SWebBrowser& Browser, const FString& PngPath, FString* OutError = nullptr);

	/** Lays out Html in a page of Width by Height pixels of its own and saves it as a PNG. */
	bool SaveHtmlScreenshot(const FString& Html, int32 Width, int32 Height, const FString& PngPath, FString* OutError = nullptr);

	/**
	 * A picture of the window as a user would see it: its widget tree drawn as HTML (DrawWidgetsAsHtml) with each
	 * web browser's current page in its place, at the window's size (a docked tab's when it has none).
	 */
	bool SaveWindowPicture(const TSharedRef<SWindow>& Window, const FString& PngPath, FString* OutError = nullptr);

	/** Closes the browser and waits for its processes (the editor's shut-down does this for the run). */
	void ShutdownWebBrowser();
}
