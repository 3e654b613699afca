#pragma once

#include "CoreMinimal.h"
#include "Math/Vector2D.h"
#include "Widgets/DeclarativeSyntaxSupport.h"
#include "Widgets/SCompoundWidget.h"

class SWindow;

enum class ESizingRule : uint8
{
	FixedSize,
	Autosized,
	UserSized,
};

enum class EAutoCenter : uint8
{
	None,
	PrimaryWorkArea,
	PreferredWorkArea,
};

DECLARE_DELEGATE_OneParam(FOnWindowClosed, const TSharedRef<SWindow>&);
DECLARE_MULTICAST_DELEGATE_OneParam(FOnWindowClosedEvent, const TSharedRef<SWindow>&);

/** A top-level window. Nothing is drawn; the application keeps the list of windows that are open. */
class SWindow : public SCompoundWidget
{
public:
	SLATE_BEGIN_ARGS(SWindow)
		: _Title()
		, _ClientSize(FVector2D(0.0, 0.0))
		, _SupportsMaximize(true)
		, _SupportsMinimize(true)
		, _HasCloseButton(true)
		, _IsTopmostWindow(false)
		, _SizingRule(ESizingRule::UserSized)
		, _AutoCenter(EAutoCenter::PreferredWorkArea)
		{}
		SLATE_ATTRIBUTE(FText, Title)
		SLATE_ARGUMENT(FVector2D, ClientSize)
		SLATE_ARGUMENT(bool, SupportsMaximize)
		SLATE_ARGUMENT(bool, SupportsMinimize)
		SLATE_ARGUMENT(bool, HasCloseButton)
		SLATE_ARGUMENT(bool, IsTopmostWindow)
		SLATE_ARGUMENT(ESizingRule, SizingRule)
		SLATE_ARGUMENT(EAutoCenter, AutoCenter)
		SLATE_DEFAULT_SLOT(FArguments, Content)
	SLATE_END_ARGS()

	void Construct(const FArguments& InArgs);

	void SetContent(TSharedRef<SWidget> InContent);
	TSharedRef<const SWidget> GetContent() const;
	FText GetTitle() const;
	void SetTitle(const FText& InTitle);
	FVector2D GetClientSizeInScreen() const { return ClientSize; }
	bool HasMaximizeBox() const { return bHasMaximizeButton; }
	bool HasMinimizeBox() const { return bHasMinimizeButton; }
	bool HasCloseBox() const { return bHasCloseButton; }
	ESizingRule GetSizingRule() const { return SizingRule; }
	bool IsModalWindow() const { return bIsModalWindow; }
	void SetAsModalWindow() { bIsModalWindow = true; }

	/** Runs right before the window closes, once. */
	void SetOnWindowClosed(const FOnWindowClosed& InDelegate);
	FOnWindowClosedEvent& GetOnWindowClosedEvent() { return WindowClosedEvent; }

	/** Asks the application to close the window; the closed handlers run, once, before this returns. */
	void RequestDestroyWindow();
	void DestroyWindowImmediately();

	/** Called by the application as the window closes: runs the closed delegate, then the closed event. */
	void NotifyWindowBeingDestroyed();

	virtual void HostDescribe(UE::Host::FWidgetDescription& OutDescription) const override;

private:
	TAttribute<FText> Title;
	FVector2D ClientSize;
	ESizingRule SizingRule = ESizingRule::UserSized;
	EAutoCenter AutoCenter = EAutoCenter::PreferredWorkArea;
	bool bHasMaximizeButton = true;
	bool bHasMinimizeButton = true;
	bool bHasCloseButton = true;
	bool bIsModalWindow = false;
	bool bClosedNotified = false;
	FOnWindowClosed OnWindowClosed;
	FOnWindowClosedEvent WindowClosedEvent;
};
