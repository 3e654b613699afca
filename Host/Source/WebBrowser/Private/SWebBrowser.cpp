#include "SWebBrowser.h"

#include "HostBrowserWindow.h"
#include "WebBrowserModule.h"

SWebBrowser::SWebBrowser() = default;

SWebBrowser::~SWebBrowser()
{
	if (BrowserWindow)
	{
		BrowserWindow->OnDocumentStateChanged().RemoveAll(this);
	}
}

void SWebBrowser::Construct(const FArguments& InArgs)
{
	Arguments = InArgs;
	// As in the engine, the widget's page comes from the module: loading it here is what closes the browser when
	// the editor shuts its modules down.
	IWebBrowserModule::Get();
	TSharedRef<FHostBrowserWindow> Window = MakeShared<FHostBrowserWindow>();
	Window->OnBeforeBrowse() = InArgs._OnBeforeNavigation;
	Window->OnBeforePopup() = InArgs._OnBeforePopup;
	Window->OnDocumentStateChanged().AddRaw(this, &SWebBrowser::HandleDocumentStateChanged);
	BrowserWindow = Window;
	Window->Open(InArgs._InitialURL);
}

void SWebBrowser::HandleDocumentStateChanged(EWebBrowserDocumentState State)
{
	if (State == EWebBrowserDocumentState::Completed)
	{
		Arguments._OnLoadCompleted.ExecuteIfBound();
	}
	else if (State == EWebBrowserDocumentState::Error)
	{
		Arguments._OnLoadError.ExecuteIfBound();
	}
}

void SWebBrowser::LoadURL(FString NewURL)
{
	BrowserWindow->LoadURL(MoveTemp(NewURL));
}

void SWebBrowser::Reload()
{
	BrowserWindow->Reload();
}

void SWebBrowser::ExecuteJavascript(const FString& ScriptText)
{
	BrowserWindow->ExecuteJavascript(ScriptText);
}

FString SWebBrowser::GetUrl() const
{
	return BrowserWindow->GetUrl();
}

FText SWebBrowser::GetTitleText() const
{
	return FText::FromString(BrowserWindow->GetTitle());
}

bool SWebBrowser::IsLoaded() const
{
	return BrowserWindow->GetDocumentLoadingState() == EWebBrowserDocumentState::Completed;
}

bool SWebBrowser::IsLoading() const
{
	return BrowserWindow->GetDocumentLoadingState() == EWebBrowserDocumentState::Loading;
}

void SWebBrowser::BindUObject(const FString& Name, UObject* Object, bool bIsPermanent)
{
	BrowserWindow->BindUObject(Name, Object, bIsPermanent);
}

void SWebBrowser::UnbindUObject(const FString& Name, UObject* Object, bool bIsPermanent)
{
	BrowserWindow->UnbindUObject(Name, Object, bIsPermanent);
}

void SWebBrowser::HostDescribe(UE::Host::FWidgetDescription& OutDescription) const
{
	OutDescription.Text = GetUrl();
}
