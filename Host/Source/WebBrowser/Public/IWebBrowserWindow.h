#pragma once

#include "CoreMinimal.h"
#include "Delegates/Delegate.h"

class UObject;

/** What a navigation is, as the browser reports it before it happens. */
struct FWebNavigationRequest
{
	bool bIsRedirect = false;
	bool bIsMainFrame = false;
	bool bIsExplicitTransition = false;
};

enum class EWebBrowserDocumentState : uint8
{
	Completed,
	Error,
	Loading,
	NoDocument,
};

/** Answers true when it took care of the pop-up: the browser then opens none. */
DECLARE_DELEGATE_RetVal_TwoParams(bool, FOnBeforePopupDelegate, FString, FString);

/**
 * One browser page. Every call and every event is on the game thread; the page itself runs in the browser's own
 * processes, so nothing here waits for it.
 */
class IWebBrowserWindow
{
public:
	/** Answers true when it took care of the navigation: the browser then does not navigate. */
	DECLARE_DELEGATE_RetVal_TwoParams(bool, FOnBeforeBrowse, const FString&, const FWebNavigationRequest&);
	DECLARE_EVENT_OneParam(IWebBrowserWindow, FOnDocumentStateChanged, EWebBrowserDocumentState);

	virtual ~IWebBrowserWindow() = default;

	virtual void LoadURL(FString NewURL) = 0;
	virtual void Reload() = 0;
	/** Runs in the current main frame; asynchronous, no result. */
	virtual void ExecuteJavascript(const FString& Script) = 0;
	/** The loaded document's address; empty before the first. */
	virtual FString GetUrl() const = 0;
	virtual FString GetTitle() const = 0;
	virtual EWebBrowserDocumentState GetDocumentLoadingState() const = 0;

	/**
	 * Shows the object to the page as window.ue.<name>: each UFUNCTION is a method whose name is the function's in
	 * lower case, answering with a promise. A binding of the same name is replaced; a temporary binding lasts until
	 * the main frame navigates away, then the permanent one of that name (if any) is back.
	 */
	virtual void BindUObject(const FString& Name, UObject* Object, bool bIsPermanent) = 0;
	/** Removes the binding only when Object is the one bound under Name with the same permanence. */
	virtual void UnbindUObject(const FString& Name, UObject* Object, bool bIsPermanent) = 0;

	virtual FOnBeforeBrowse& OnBeforeBrowse() = 0;
	virtual FOnBeforePopupDelegate& OnBeforePopup() = 0;
	virtual FOnDocumentStateChanged& OnDocumentStateChanged() = 0;
};
