#pragma once

#include "CoreMinimal.h"
#include "IWebBrowserWindow.h"
#include "Widgets/DeclarativeSyntaxSupport.h"
#include "Widgets/SCompoundWidget.h"

/**
 * The embedded browser widget. The host backs it with a page of a real headless Chromium; the page is created
 * with the widget and closed with it. Game thread.
 */
class WEBBROWSER_API SWebBrowser : public SCompoundWidget
{
public:
	typedef IWebBrowserWindow::FOnBeforeBrowse FOnBeforeBrowse;

	SLATE_BEGIN_ARGS(SWebBrowser)
		: _InitialURL(TEXT("about:blank"))
		, _ShowControls(true)
		, _ShowAddressBar(false)
		, _ShowErrorMessage(true)
		, _SupportsTransparency(false)
		, _SupportsThumbMouseButtonNavigation(true)
		, _ShowInitialThrobber(true)
		{}
		/** The first address; must include the scheme. */
		SLATE_ARGUMENT(FString, InitialURL)
		SLATE_ARGUMENT(bool, ShowControls)
		SLATE_ARGUMENT(bool, ShowAddressBar)
		SLATE_ARGUMENT(bool, ShowErrorMessage)
		SLATE_ARGUMENT(bool, SupportsTransparency)
		SLATE_ARGUMENT(bool, SupportsThumbMouseButtonNavigation)
		SLATE_ARGUMENT(bool, ShowInitialThrobber)
		/** The main frame's document finished loading. */
		SLATE_EVENT(FSimpleDelegate, OnLoadCompleted)
		/** The main frame's document could not be loaded. */
		SLATE_EVENT(FSimpleDelegate, OnLoadError)
		SLATE_EVENT(FOnBeforeBrowse, OnBeforeNavigation)
		SLATE_EVENT(FOnBeforePopupDelegate, OnBeforePopup)
	SLATE_END_ARGS()

	SWebBrowser();
	virtual ~SWebBrowser() override;

	void Construct(const FArguments& InArgs);

	void LoadURL(FString NewURL);
	void Reload();
	void ExecuteJavascript(const FString& ScriptText);
	FString GetUrl() const;
	FText GetTitleText() const;
	bool IsLoaded() const;
	bool IsLoading() const;
	void BindUObject(const FString& Name, UObject* Object, bool bIsPermanent = true);
	void UnbindUObject(const FString& Name, UObject* Object, bool bIsPermanent = true);

	virtual void HostDescribe(UE::Host::FWidgetDescription& OutDescription) const override;

	/** Host-only: the page behind the widget, for the host's test support. */
	TSharedPtr<IWebBrowserWindow> HostGetWindow() const
	{
		return BrowserWindow;
	}

	/** Host-only: the arguments as given (the browser draws no bars of its own here). */
	const FArguments& HostGetArguments() const
	{
		return Arguments;
	}

private:
	void HandleDocumentStateChanged(EWebBrowserDocumentState State);

	FArguments Arguments;
	TSharedPtr<IWebBrowserWindow> BrowserWindow;
};
