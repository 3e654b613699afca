#pragma once

#include "CoreMinimal.h"
#include "Templates/Function.h"
#include "Widgets/Notifications/SNotificationList.h"
#include "Widgets/SWidget.h"

class SWindow;

// Host-only: what tests and `./velumo.sh run` use to see and use the headless Slate as a user would. Never for the
// plugin.
namespace UE::Host
{
	/** One widget of a walked tree. */
	struct FWidgetLine
	{
		TSharedPtr<SWidget> Widget;
		int32 Depth = 0;
		FString Type;
		/** Visible itself and under visible parents. */
		bool bVisible = true;
		/** Enabled itself and under enabled parents. */
		bool bEnabled = true;
		FWidgetDescription Description;
		FString ToolTip;
	};

	/**
	 * The tree under Root, depth first in slot order. Collapsed widgets and what they hold take no room and are left
	 * out unless asked for; the null widget is always left out.
	 */
	TArray<FWidgetLine> WalkWidgets(const TSharedRef<SWidget>& Root, bool bIncludeCollapsed = false);

	/** One line per widget: indent, type, then what it shows: "STextBlock \"Install\"", "SButton \"Cancel\" [disabled]". */
	FString DescribeWidgets(const TSharedRef<SWidget>& Root, bool bIncludeCollapsed = false);

	/**
	 * The tree under Root as an HTML page that lays the widgets out as Slate does (boxes, texts, buttons, check
	 * boxes, progress bars, borders, lists), for a picture of a window; every shown text is escaped. Pictures puts
	 * an image (its address, e.g. a data: URI) in place of a widget and what it holds.
	 */
	FString DrawWidgetsAsHtml(const TSharedRef<SWidget>& Root, const TMap<const SWidget*, FString>& Pictures = {});

	/** Every open window with its tree, as DescribeWidgets writes it. */
	FString DescribeWindows();

	/** The open windows, oldest first. */
	TArray<TSharedRef<SWindow>> GetOpenWindows();

	/** The first visible widget of the type (an empty type matches any) whose shown text equals Text exactly. */
	TSharedPtr<SWidget> FindWidget(const TSharedRef<SWidget>& Root, const FString& Type, const FString& Text);

	/** A user's click on the visible button labelled Text; false when there is none or it is disabled. */
	bool ClickButton(const TSharedRef<SWidget>& Root, const FString& Text);

	/** A user's click on the visible check box (or radio row) whose label is Text; false when none is there or it is disabled. */
	bool ToggleCheckBox(const TSharedRef<SWidget>& Root, const FString& Label);

	/** A user types into the visible text box whose hint is Hint (or, with an empty hint, the first one). */
	bool TypeText(const TSharedRef<SWidget>& Root, const FString& Hint, const FString& Text);

	/** A user closes the window from its title bar. */
	void CloseWindowAsUser(const TSharedRef<SWindow>& Window);

	/** What the next modal window gets before it returns, first in first out; a window left open is then closed. */
	void PushModalWindowAction(TFunction<void(const TSharedRef<SWindow>&)> Action);
	void ClearModalWindowActions();

	/** The next folder pickers' answers, first in first out; unscripted pickers are cancelled. */
	void PushDirectoryDialogAnswer(bool bChosen, const FString& Folder);
	void ClearDirectoryDialogAnswers();

	struct FShownDirectoryDialog
	{
		FString Title;
		FString DefaultPath;
		bool bChosen = false;
		FString Folder;
		bool bScripted = false;
	};

	/** The folder pickers shown so far; the record is emptied. */
	TArray<FShownDirectoryDialog> TakeShownDirectoryDialogs();

	/** What one notification shows, and the settings it was made with. */
	struct FNotificationView
	{
		FString Text;
		SNotificationItem::ECompletionState State = SNotificationItem::CS_None;
		float FadeInDuration = 0.0f;
		float FadeOutDuration = 0.0f;
		float ExpireDuration = 0.0f;
		bool bFireAndForget = false;
		bool bUseLargeFont = false;
		TWeakPtr<SWindow> ForWindow;
		/** The buttons visible in the current state. */
		TArray<FString> VisibleButtons;
		/** Fading out (or faded): the user no longer has it. */
		bool bFadingOut = false;
	};

	FNotificationView ViewNotification(const TSharedRef<SNotificationItem>& Item);

	/** The notifications on screen, oldest first (fading ones included until they are gone). */
	TArray<TSharedRef<SNotificationItem>> GetLiveNotifications();

	/** A user's click on a visible button of the notification; false when there is none with that text. */
	bool ClickNotificationButton(const TSharedRef<SNotificationItem>& Item, const FString& ButtonText);

	/** Drops every notification at once (between tests). */
	void ClearNotifications();

	/** "state: text" for a state; for printing. */
	const TCHAR* CompletionStateName(SNotificationItem::ECompletionState State);
}
