#pragma once

#include "CoreMinimal.h"
#include "Widgets/DeclarativeSyntaxSupport.h"
#include "Widgets/Layout/SBorder.h"

class SDockTab;
class SWindow;

enum ETabRole : uint8
{
	MajorTab,
	PanelTab,
	NomadTab,
	DocumentTab,
	NumRoles,
};

/** A dockable tab; the tab manager places it in a window of its own. */
class SDockTab : public SBorder
{
public:
	DECLARE_DELEGATE_OneParam(FOnTabClosedCallback, TSharedRef<SDockTab>);

	SLATE_BEGIN_ARGS(SDockTab)
		: _TabRole(ETabRole::PanelTab)
		, _CanEverClose(true)
		{}
		SLATE_DEFAULT_SLOT(FArguments, Content)
		SLATE_ARGUMENT(ETabRole, TabRole)
		SLATE_ATTRIBUTE(FText, Label)
		SLATE_ARGUMENT(bool, CanEverClose)
		SLATE_EVENT(FOnTabClosedCallback, OnTabClosed)
	SLATE_END_ARGS()

	void Construct(const FArguments& InArgs);

	ETabRole GetTabRole() const { return TabRole; }
	FText GetTabLabel() const { return Label.Get(FText::GetEmpty()); }
	void SetLabel(const TAttribute<FText>& InTabLabel) { Label = InTabLabel; }
	const TSharedRef<SWidget> GetContent() { return ContentWidget; }
	void SetContent(TSharedRef<SWidget> InContent);
	/** The window in which the tab manager placed the tab; empty once it closed. */
	TSharedPtr<SWindow> GetParentWindow() const { return ParentWindow.Pin(); }
	/** Closes the tab (and its window); false when the tab can never close. */
	bool RequestCloseTab();
	void SetOnTabClosed(const FOnTabClosedCallback& InDelegate) { OnTabClosed = InDelegate; }

	// Host-only: set by the tab manager.
	void HostSetParentWindow(const TSharedPtr<SWindow>& InWindow) { ParentWindow = InWindow; }
	/** The tab's window closed: the tab closes with it, once. */
	void HostNotifyClosed();

	virtual void HostDescribe(UE::Host::FWidgetDescription& OutDescription) const override;

private:
	ETabRole TabRole = ETabRole::PanelTab;
	TAttribute<FText> Label;
	bool bCanEverClose = true;
	bool bClosed = false;
	FOnTabClosedCallback OnTabClosed;
	TWeakPtr<SWindow> ParentWindow;
};
