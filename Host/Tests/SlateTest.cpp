/*
 * Drives a Slate application on a clock the test sets. A test builds widget trees, walks them or
 * clicks through the host's inspection helpers, and ticks to given absolute times. FSlateTest
 * creates the application before each test and afterwards clears every scripted dialog answer, the
 * records of shown dialogs and the tool menus, so queued state never leaks into the next test. The
 * tests cover attributes, slots, active timers, list views, window closing, scripted modal windows
 * and dialogs, nomad tabs, tool menus, notifications, styles and settings sections.
 */
#include "Brushes/SlateImageBrush.h"
#include "Containers/StringConv.h"
#include "DesktopPlatformModule.h"
#include "Framework/Application/SlateApplication.h"
#include "Framework/Docking/TabManager.h"
#include "Framework/Notifications/NotificationManager.h"
#include "HostSupport/HostEditorRestart.h"
#include "HostSupport/HostMessageDialog.h"
#include "HostSupport/HostSettings.h"
#include "HostSupport/HostSlate.h"
#include "HostSupport/HostToolMenus.h"
#include "ISettingsModule.h"
#include "Misc/Attribute.h"
#include "Misc/MessageDialog.h"
#include "Modules/ModuleManager.h"
#include "Styling/AppStyle.h"
#include "Styling/SlateStyle.h"
#include "Styling/SlateStyleRegistry.h"
#include "ToolMenus.h"
#include "UnrealEdMisc.h"
#include "Widgets/Docking/SDockTab.h"
#include "Widgets/Input/SButton.h"
#include "Widgets/Input/SCheckBox.h"
#include "Widgets/Input/SEditableTextBox.h"
#include "Widgets/Layout/SBorder.h"
#include "Widgets/Layout/SExpandableArea.h"
#include "Widgets/Layout/SScrollBox.h"
#include "Widgets/Notifications/SNotificationList.h"
#include "Widgets/Notifications/SProgressBar.h"
#include "Widgets/SBoxPanel.h"
#include "Widgets/SWindow.h"
#include "Widgets/Text/STextBlock.h"
#include "Widgets/Views/SListView.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
	/** Owns a Slate application for one test, with a clock the test moves. */
	class FSlateTest : public ::testing::Test
	{
	protected:
		// Ticks once at 100.0, so later Tick calls can name absolute times. Tick(100.5), for
		// example, comes half a second after setup.
		void SetUp() override
		{
			FSlateApplication::Create();
			Tick(100.0);
		}

		// Shuts the application down first, then empties the scripted modal actions, the directory
		// and message dialog answers and their shown records, and resets the tool menus.
		void TearDown() override
		{
			FSlateApplication::Shutdown();
			UE::Host::ClearModalWindowActions();
			UE::Host::ClearDirectoryDialogAnswers();
			UE::Host::TakeShownDirectoryDialogs();
			UE::Host::ClearMessageDialogAnswers();
			UE::Host::TakeShownMessageDialogs();
			UToolMenus::Get()->HostReset();
		}

		// Takes an absolute time in seconds rather than a step. Successive calls in a test always
		// give growing times.
		void Tick(double Now)
		{
			FSlateApplication::Get().HostTickAt(Now);
		}

		// Adds the content to the application inside a titled window. Only widgets in a window get
		// ticked and timed.
		static TSharedRef<SWindow> OpenWindow(const TSharedRef<SWidget>& Content)
		{
			return FSlateApplication::Get().AddWindow(SNew(SWindow).Title(FText::FromString(TEXT("Test")))[Content]);
		}
	};

	/** A widget written as the plugin writes its own: arguments, attributes bound to itself, an event. */
	class SCounterPanel : public SCompoundWidget
	{
	public:
		SLATE_BEGIN_ARGS(SCounterPanel)
			: _Start(0)
			{}
			SLATE_ARGUMENT(int32, Start)
			SLATE_ATTRIBUTE(FText, Title)
			SLATE_EVENT(FSimpleDelegate, OnLimit)
		SLATE_END_ARGS()

		void Construct(const FArguments& InArgs)
		{
			// Copies the start value and the limit delegate from the arguments. The title stays an
			// attribute bound in the tree below.
			Count = InArgs._Start;
			OnLimit = InArgs._OnLimit;
			// clang-format off
			ChildSlot
			[
				SNew(SVerticalBox)
				+ SVerticalBox::Slot()
				.AutoHeight()
				.Padding(0, 8, 0, 2)
				[
					SNew(STextBlock)
					.Text(InArgs._Title)
				]
				+ SVerticalBox::Slot()
				.AutoHeight()
				[
					SNew(STextBlock)
					.Text(this, &SCounterPanel::CountText)
				]
				+ SVerticalBox::Slot()
				.AutoHeight()
				[
					SNew(SButton)
					.Text(FText::FromString(TEXT("Add")))
					.IsEnabled(this, &SCounterPanel::CanAdd)
					.OnClicked(this, &SCounterPanel::OnAddClicked)
				]
				+ SVerticalBox::Slot()
				.AutoHeight()
				[
					SNew(STextBlock)
					.Text(FText::FromString(TEXT("Limit reached")))
					.Visibility_Lambda([this]() { return CanAdd() ? EVisibility::Collapsed : EVisibility::Visible; })
				]
			];
			// clang-format on
		}

		// Bound as the text of a text block, so it is read again whenever the text is asked for. A
		// walk after a click shows the new count without rebuilding the tree.
		FText CountText() const
		{
			return FText::AsNumber(Count);
		}

		// The limit is 2. The result drives both whether the button is enabled and whether the
		// "Limit reached" label is visible.
		bool CanAdd() const
		{
			return Count < 2;
		}

		// Counts the click, then fires OnLimit once the count reaches 2. From then on the button
		// is disabled, so with Start 1 one click fires OnLimit and the next click is refused.
		FReply OnAddClicked()
		{
			++Count;
			if (!CanAdd())
			{
				OnLimit.ExecuteIfBound();
			}
			return FReply::Handled();
		}

		int32 Count = 0;
		FSimpleDelegate OnLimit;
	};

	/** Counts its active timer's calls. */
	class STimedWidget : public SCompoundWidget
	{
	public:
		SLATE_BEGIN_ARGS(STimedWidget) {}
		SLATE_END_ARGS()

		void Construct(const FArguments&)
		{
			// A period of 0.5 seconds, bound through CreateSP to this widget.
			RegisterActiveTimer(0.5f, FWidgetActiveTimerDelegate::CreateSP(this, &STimedWidget::OnTimer));
		}

		// Answers Continue until Calls reaches StopAfter. With the default of 3, the third call
		// answers Stop and removes the timer.
		EActiveTimerReturnType OnTimer(double, float)
		{
			++Calls;
			return Calls < StopAfter ? EActiveTimerReturnType::Continue : EActiveTimerReturnType::Stop;
		}

		int32 Calls = 0;
		int32 StopAfter = 3;
	};

	std::string Utf8(const FString& Text)
	{
		return std::string(TCHAR_TO_UTF8(*Text));
	}

	// Collects the strings of the STextBlock lines in walk order. A button's label shows up here
	// as a text block, while the collapsed branch in SlotsAddedLater is left out.
	TArray<FString> Texts(const TSharedRef<SWidget>& Root)
	{
		TArray<FString> Result;
		for (const UE::Host::FWidgetLine& Line : UE::Host::WalkWidgets(Root))
		{
			if (Line.Type == TEXT("STextBlock"))
			{
				Result.Add(Line.Description.Text);
			}
		}
		return Result;
	}
}

TEST(SlateAttributeTest, BoundAttributeIsReadAgainOnEveryGetAndKeepsItsLastValueWhenItsObjectDies)
{
	struct FSource : public TSharedFromThis<FSource>
	{
		int32 Read() const { return Value; }
		int32 Value = 1;
	};
	TSharedPtr<FSource> Source = MakeShared<FSource>();
	// The getter is bound through CreateSP to Source, so the attribute calls it on every Get while
	// Source is alive.
	TAttribute<int32> Attribute = TAttribute<int32>::Create(TAttribute<int32>::FGetter::CreateSP(Source.Get(), &FSource::Read));
	EXPECT_TRUE(Attribute.IsBound());
	EXPECT_EQ(Attribute.Get(), 1);
	Source->Value = 5;
	EXPECT_EQ(Attribute.Get(), 5);
	// Once Source is destroyed, the binding reports unbound and Get returns the last value it
	// read, which is 5.
	Source.Reset();
	EXPECT_FALSE(Attribute.IsBound());
	EXPECT_EQ(Attribute.Get(), 5);

	// A float converts to a uniform FMargin, and an unset attribute returns whatever default is
	// passed to Get.
	TAttribute<FMargin> FromNumber = 16.0f;
	EXPECT_EQ(FromNumber.Get(), FMargin(16.0f));
	TAttribute<FText> Unset;
	EXPECT_FALSE(Unset.IsSet());
	EXPECT_EQ(Unset.Get(FText::FromString(TEXT("fallback"))).ToString(), TEXT("fallback"));
}

TEST_F(FSlateTest, DeclaredTreeIsWalkedInSlotOrderAndFollowsItsBoundState)
{
	int32 LimitCalls = 0;
	TSharedPtr<SCounterPanel> Panel;
	// With Start 1 the tree reads Counter, 1, Add. One click makes it 2, shows the limit label and
	// calls OnLimit once. A second click is refused because the button is now disabled.
	SAssignNew(Panel, SCounterPanel)
		.Start(1)
		.Title(FText::FromString(TEXT("Counter")))
		.OnLimit_Lambda([&LimitCalls]() { ++LimitCalls; });
	const TSharedRef<SWidget> Root = Panel.ToSharedRef();
	EXPECT_EQ(Texts(Root), (TArray<FString>{ TEXT("Counter"), TEXT("1"), TEXT("Add") }));
	EXPECT_EQ(Panel->GetTypeAsString(), TEXT("SCounterPanel"));

	ASSERT_TRUE(UE::Host::ClickButton(Root, TEXT("Add")));
	EXPECT_EQ(Texts(Root), (TArray<FString>{ TEXT("Counter"), TEXT("2"), TEXT("Add"), TEXT("Limit reached") }));
	EXPECT_EQ(LimitCalls, 1);
	EXPECT_FALSE(UE::Host::ClickButton(Root, TEXT("Add"))) << "a disabled button takes no click";
	EXPECT_EQ(Panel->Count, 2);
	EXPECT_NE(UE::Host::DescribeWidgets(Root).Find(TEXT("SButton \"Add\" [disabled]")), INDEX_NONE) << Utf8(UE::Host::DescribeWidgets(Root));

	// Lines[0] is the panel itself and Lines[1] is its vertical box, whose first slot keeps the
	// padding and auto size rule it was declared with.
	const TArray<UE::Host::FWidgetLine> Lines = UE::Host::WalkWidgets(Root);
	ASSERT_GE(Lines.Num(), 2);
	EXPECT_EQ(Lines[1].Type, TEXT("SVerticalBox"));
	const TSharedPtr<SVerticalBox> Box = StaticCastSharedPtr<SVerticalBox>(Lines[1].Widget);
	ASSERT_EQ(Box->NumSlots(), 4);
	EXPECT_EQ(Box->HostGetSlots()[0].Padding.Get(), FMargin(0, 8, 0, 2));
	EXPECT_EQ(Box->HostGetSlots()[0].SizeRule, UE::Slate::Private::ESizeRule::Auto);
}

TEST_F(FSlateTest, GetChildrenListsTheSlotsInOrderAndFollowsLaterSlots)
{
	const TSharedRef<SVerticalBox> Box = SNew(SVerticalBox)
		+ SVerticalBox::Slot()[SNew(STextBlock).Text(FText::FromString(TEXT("first")))]
		+ SVerticalBox::Slot()[SNullWidget::NullWidget];
	const TSharedRef<SBorder> Border = SNew(SBorder)[Box];
	ASSERT_EQ(Border->GetChildren()->Num(), 1);
	EXPECT_TRUE(Border->GetChildren()->GetChildAt(0) == Box);

	FChildren* Children = Box->GetChildren();
	// A slot that holds the null widget still counts as a child, and a slot added later shows up
	// through the same GetChildren view.
	ASSERT_EQ(Children->Num(), 2) << "a slot holding the null widget counts";
	EXPECT_EQ(StaticCastSharedRef<STextBlock>(Children->GetChildAt(0))->GetText().ToString(), TEXT("first"));
	EXPECT_TRUE(Children->GetChildAt(1) == SNullWidget::NullWidget);

	Box->AddSlot()[SNew(STextBlock).Text(FText::FromString(TEXT("later")))];
	ASSERT_EQ(Box->GetChildren()->Num(), 3);
	EXPECT_EQ(StaticCastSharedRef<STextBlock>(Box->GetChildren()->GetChildAt(2))->GetText().ToString(), TEXT("later"));
	const TSharedRef<STextBlock> Leaf = SNew(STextBlock);
	EXPECT_EQ(Leaf->GetChildren()->Num(), 0);
}

TEST_F(FSlateTest, SlotsAddedLaterCollapsedBranchesAndDisabledParents)
{
	TSharedRef<SVerticalBox> Box = SNew(SVerticalBox);
	for (const TCHAR* Line : { TEXT("one"), TEXT("two") })
	{
		// Slots added after construction get AutoHeight and padding through the same slot calls
		// the declarative form uses.
		Box->AddSlot().AutoHeight().Padding(12, 0, 0, 0)[SNew(STextBlock).Text(FText::FromString(Line))];
	}
	bool bChecked = false;
	// clang-format off
	TSharedRef<SWidget> Root =
		SNew(SBorder)
		.BorderImage(FAppStyle::GetBrush("ToolPanel.GroupBorder"))
		.Padding(16)
		[
			SNew(SScrollBox)
			+ SScrollBox::Slot()
			[
				Box
			]
			+ SScrollBox::Slot()
			[
				SNew(SCheckBox)
				.IsChecked_Lambda([&bChecked]() { return bChecked ? ECheckBoxState::Checked : ECheckBoxState::Unchecked; })
				.OnCheckStateChanged_Lambda([&bChecked](ECheckBoxState State) { bChecked = State == ECheckBoxState::Checked; })
				[
					SNew(STextBlock).Text(FText::FromString(TEXT("Enable")))
				]
			]
			+ SScrollBox::Slot()
			[
				SNew(SHorizontalBox)
				.IsEnabled(false)
				+ SHorizontalBox::Slot()
				.FillWidth(1.0f)
				[
					SNew(SButton).Text(FText::FromString(TEXT("Inner")))
				]
			]
			+ SScrollBox::Slot()
			[
				SNew(SVerticalBox)
				.Visibility(EVisibility::Collapsed)
				+ SVerticalBox::Slot()
				[
					SNew(STextBlock).Text(FText::FromString(TEXT("hidden")))
				]
			]
		];
	// clang-format on
	EXPECT_EQ(Texts(Root), (TArray<FString>{ TEXT("one"), TEXT("two"), TEXT("Enable"), TEXT("Inner") }));
	EXPECT_EQ(Box->HostGetSlots()[1].Padding.Get(), FMargin(12, 0, 0, 0));
	// The horizontal box is disabled, so the button inside it refuses the click even though the
	// button itself sets no enabled state.
	EXPECT_FALSE(UE::Host::ClickButton(Root, TEXT("Inner"))) << "a disabled parent disables its children";

	// The toggle goes through OnCheckStateChanged. IsChecked reads bChecked back, so the second
	// toggle flips it off again.
	ASSERT_TRUE(UE::Host::ToggleCheckBox(Root, TEXT("Enable")));
	EXPECT_TRUE(bChecked);
	ASSERT_TRUE(UE::Host::ToggleCheckBox(Root, TEXT("Enable")));
	EXPECT_FALSE(bChecked);

	// With the second argument set to true, the printout includes collapsed widgets, marked
	// [hidden], and names brushes and styles in parentheses.
	const FString Printed = UE::Host::DescribeWidgets(Root, true);
	EXPECT_NE(Printed.Find(TEXT("SBorder (ToolPanel.GroupBorder)")), INDEX_NONE) << Utf8(Printed);
	EXPECT_NE(Printed.Find(TEXT("SCheckBox \"Enable\" [unchecked] (Checkbox)")), INDEX_NONE) << Utf8(Printed);
	EXPECT_NE(Printed.Find(TEXT("\"hidden\" [hidden]")), INDEX_NONE) << Utf8(Printed);
}

TEST_F(FSlateTest, ActiveTimersRunOnTheFrameLoopOnlyWhileTheirWidgetIsShown)
{
	const TSharedRef<STimedWidget> Shown = SNew(STimedWidget);
	const TSharedRef<STimedWidget> Loose = SNew(STimedWidget);
	const TSharedRef<SWindow> Window = OpenWindow(Shown);
	// The timer was registered during construction at 100.0, so the first call comes at 100.5.
	// Calls follow at 101.0 and at 101.5, where the third call answers Stop, and nothing runs at
	// 102.0.
	Tick(100.4);
	EXPECT_EQ(Shown->Calls, 0) << "the first call comes one period after registration";
	Tick(100.5);
	EXPECT_EQ(Shown->Calls, 1);
	Tick(100.6);
	EXPECT_EQ(Shown->Calls, 1);
	Tick(101.0);
	Tick(101.5);
	Tick(102.0);
	EXPECT_EQ(Shown->Calls, 3) << "a timer that answers Stop runs no more";
	EXPECT_FALSE(Shown->HasActiveTimers());
	EXPECT_EQ(Loose->Calls, 0) << "a widget in no window is not ticked";

	Shown->StopAfter = 100;
	// A period of 0 runs on every shown frame. Collapsing the widget at 103.0 skips it, showing it
	// again at 103.1 gives the fourth call, and after the window is destroyed there are no more
	// calls.
	Shown->RegisterActiveTimer(0.0f, FWidgetActiveTimerDelegate::CreateSP(Shown, &STimedWidget::OnTimer));
	Shown->SetVisibility(EVisibility::Collapsed);
	Tick(103.0);
	EXPECT_EQ(Shown->Calls, 3) << "a collapsed widget is not ticked";
	Shown->SetVisibility(EVisibility::Visible);
	Tick(103.1);
	EXPECT_EQ(Shown->Calls, 4) << "a period of 0 runs every frame";
	Window->RequestDestroyWindow();
	Tick(104.0);
	EXPECT_EQ(Shown->Calls, 4);
}

TEST_F(FSlateTest, ListViewRegeneratesEveryRowOnTheFrameAfterARefreshRequest)
{
	TArray<TSharedPtr<FString>> Items = { MakeShared<FString>(TEXT("a")), MakeShared<FString>(TEXT("b")) };
	int32 Generated = 0;
	TSharedRef<SListView<TSharedPtr<FString>>> List =
		SNew(SListView<TSharedPtr<FString>>)
		.ListItemsSource(&Items)
		.SelectionMode(ESelectionMode::None)
		.OnGenerateRow_Lambda([&Generated](TSharedPtr<FString> Item, const TSharedRef<STableViewBase>& Owner) -> TSharedRef<ITableRow>
		{
			++Generated;
			return SNew(STableRow<TSharedPtr<FString>>, Owner).Padding(FMargin(4, 2))[SNew(STextBlock).Text(FText::FromString(*Item))];
		});
	// Rows are built on the first frame. The item added after that gets no row until
	// RequestListRefresh, which rebuilds all three rows, so Generated goes 2, 2, then 5.
	OpenWindow(List);
	EXPECT_EQ(Texts(List).Num(), 0) << "rows come with the first frame";
	Tick(100.1);
	EXPECT_EQ(Texts(List), (TArray<FString>{ TEXT("a"), TEXT("b") }));
	Items.Add(MakeShared<FString>(TEXT("c")));
	Tick(100.2);
	EXPECT_EQ(Generated, 2) << "no refresh asked for";
	List->RequestListRefresh();
	Tick(100.3);
	EXPECT_EQ(Texts(List), (TArray<FString>{ TEXT("a"), TEXT("b"), TEXT("c") }));
	EXPECT_EQ(Generated, 5);
	EXPECT_EQ(List->HostGetSelectionMode(), ESelectionMode::None);
}

TEST_F(FSlateTest, WindowsCloseOnceAndRunTheirClosedHandlersFirstTheDelegateThenTheEvent)
{
	TArray<FString> Calls;
	const TSharedRef<STextBlock> Text = SNew(STextBlock).Text(FText::FromString(TEXT("inside")));
	const TSharedRef<SWindow> Window = SNew(SWindow).Title(FText::FromString(TEXT("Install"))).ClientSize(FVector2D(720, 560)).SupportsMaximize(false)[Text];
	Window->SetOnWindowClosed(FOnWindowClosed::CreateLambda([&Calls](const TSharedRef<SWindow>&) { Calls.Add(TEXT("delegate")); }));
	Window->GetOnWindowClosedEvent().AddLambda([&Calls](const TSharedRef<SWindow>&) { Calls.Add(TEXT("event")); });
	FSlateApplication::Get().AddWindow(Window);
	EXPECT_EQ(UE::Host::GetOpenWindows().Num(), 1);
	EXPECT_EQ(FSlateApplication::Get().FindWidgetWindow(Text), Window);
	EXPECT_FALSE(Window->HasMaximizeBox());
	EXPECT_TRUE(Window->HasMinimizeBox());

	// Closing the window as a user and then asking to destroy it must run each handler only once.
	// The delegate set with SetOnWindowClosed runs before the multicast event.
	UE::Host::CloseWindowAsUser(Window);
	Window->RequestDestroyWindow();
	EXPECT_EQ(Calls, (TArray<FString>{ TEXT("delegate"), TEXT("event") }));
	EXPECT_EQ(UE::Host::GetOpenWindows().Num(), 0);
	EXPECT_FALSE(FSlateApplication::Get().FindWidgetWindow(Text).IsValid());
}

TEST_F(FSlateTest, ModalWindowsAndPromptsAnswerAtOnceFromTheQueueElseWithTheirDefault)
{
	int32 Clicks = 0;
	int32 Closed = 0;
	auto MakeModal = [&Clicks, &Closed]()
	{
		TSharedRef<SWindow> Window = SNew(SWindow).Title(FText::FromString(TEXT("Ask")))[
			SNew(SButton).Text(FText::FromString(TEXT("OK"))).OnClicked_Lambda([&Clicks]() { ++Clicks; return FReply::Handled(); })];
		Window->SetOnWindowClosed(FOnWindowClosed::CreateLambda([&Closed](const TSharedRef<SWindow>&) { ++Closed; }));
		return Window;
	};
	// The queued action is used by the next modal window, and AddModalWindow returns only once
	// that window is closed. The second modal window has no queued action, so it is closed without
	// a click.
	UE::Host::PushModalWindowAction([](const TSharedRef<SWindow>& Window) { UE::Host::ClickButton(Window, TEXT("OK")); });
	FSlateApplication::Get().AddModalWindow(MakeModal(), nullptr);
	EXPECT_EQ(Clicks, 1);
	EXPECT_EQ(Closed, 1) << "the call returns once the window is gone";
	FSlateApplication::Get().AddModalWindow(MakeModal(), nullptr);
	EXPECT_EQ(Clicks, 1) << "unscripted: dismissed without a click";
	EXPECT_EQ(Closed, 2);
	EXPECT_EQ(UE::Host::GetOpenWindows().Num(), 0);

	// One answer is queued, so the first dialog returns Yes. With the queue empty, the second
	// YesNo dialog returns No.
	UE::Host::PushMessageDialogAnswer(EAppReturnType::Yes);
	EXPECT_EQ(FMessageDialog::Open(EAppMsgType::YesNo, FText::FromString(TEXT("Restart now?"))), EAppReturnType::Yes);
	EXPECT_EQ(FMessageDialog::Open(EAppMsgType::YesNo, FText::FromString(TEXT("Restart now?"))), EAppReturnType::No);

	IDesktopPlatform* DesktopPlatform = FDesktopPlatformModule::Get();
	ASSERT_NE(DesktopPlatform, nullptr);
	FString Folder = TEXT("unchanged");
	// Without a queued answer the folder picker reports a cancel and leaves Folder untouched. The
	// queued answer then supplies "/chosen".
	EXPECT_FALSE(DesktopPlatform->OpenDirectoryDialog(nullptr, TEXT("Folder for the new project"), TEXT("/p"), Folder));
	EXPECT_EQ(Folder, TEXT("unchanged")) << "a cancelled picker leaves the folder alone";
	UE::Host::PushDirectoryDialogAnswer(true, TEXT("/chosen"));
	EXPECT_TRUE(DesktopPlatform->OpenDirectoryDialog(nullptr, TEXT("Folder for the new project"), TEXT("/p"), Folder));
	EXPECT_EQ(Folder, TEXT("/chosen"));
	// Both folder pickers are recorded with their title and default path. bScripted tells whether
	// a queued answer was used.
	const TArray<UE::Host::FShownDirectoryDialog> Shown = UE::Host::TakeShownDirectoryDialogs();
	ASSERT_EQ(Shown.Num(), 2);
	EXPECT_EQ(Shown[0].Title, TEXT("Folder for the new project"));
	EXPECT_EQ(Shown[0].DefaultPath, TEXT("/p"));
	EXPECT_FALSE(Shown[0].bScripted);
	EXPECT_TRUE(Shown[1].bScripted);

	// The restart request is recorded rather than carried out, together with its warn flag.
	FUnrealEdMisc::Get().RestartEditor(true);
	const TArray<UE::Host::FEditorRestartRequest> Restarts = UE::Host::TakeEditorRestartRequests();
	ASSERT_EQ(Restarts.Num(), 1);
	EXPECT_TRUE(Restarts[0].bWarn);
}

TEST_F(FSlateTest, NomadTabSpawnsOnceInAWindowAndOutlivesItsSpawner)
{
	const FName TabId(TEXT("HostTestTab"));
	int32 Spawned = 0;
	int32 TabClosed = 0;
	FGlobalTabmanager::Get()
		->RegisterNomadTabSpawner(TabId, FOnSpawnTab::CreateLambda([&Spawned, &TabClosed](const FSpawnTabArgs&)
		{
			++Spawned;
			return SNew(SDockTab)
				.TabRole(ETabRole::NomadTab)
				.OnTabClosed_Lambda([&TabClosed](TSharedRef<SDockTab>) { ++TabClosed; })
				[
					SNew(STextBlock).Text(FText::FromString(TEXT("tab body")))
				];
		}))
		.SetDisplayName(FText::FromString(TEXT("Host Tab")))
		.SetMenuType(ETabSpawnerMenuType::Hidden);
	EXPECT_TRUE(FGlobalTabmanager::Get()->HasTabSpawner(TabId));
	EXPECT_TRUE(FGlobalTabmanager::Get()->FindTabSpawnerFor(TabId)->IsHidden());

	// A second TryInvokeTab returns the tab that is already open without calling the spawner
	// again. The tab sits in its own window titled with the spawner's display name.
	const TSharedPtr<SDockTab> Tab = FGlobalTabmanager::Get()->TryInvokeTab(FTabId(TabId));
	ASSERT_TRUE(Tab.IsValid());
	EXPECT_EQ(FGlobalTabmanager::Get()->TryInvokeTab(FTabId(TabId)), Tab) << "an open tab is brought to the front, not spawned again";
	EXPECT_EQ(Spawned, 1);
	EXPECT_EQ(Tab->GetTabRole(), ETabRole::NomadTab);
	const TSharedPtr<SWindow> Window = Tab->GetParentWindow();
	ASSERT_TRUE(Window.IsValid());
	EXPECT_EQ(Window->GetTitle().ToString(), TEXT("Host Tab"));
	EXPECT_EQ(Texts(Window.ToSharedRef()), (TArray<FString>{ TEXT("tab body") }));

	// Unregistering the spawner leaves the open tab alive. Closing its window fires OnTabClosed,
	// and with no spawner left invoking the tab gives null.
	FGlobalTabmanager::Get()->UnregisterNomadTabSpawner(TabId);
	EXPECT_FALSE(FGlobalTabmanager::Get()->HasTabSpawner(TabId));
	EXPECT_EQ(FGlobalTabmanager::Get()->FindExistingLiveTab(FTabId(TabId)), Tab) << "unregistering leaves the open tab";
	UE::Host::CloseWindowAsUser(Window.ToSharedRef());
	EXPECT_EQ(TabClosed, 1);
	EXPECT_FALSE(FGlobalTabmanager::Get()->FindExistingLiveTab(FTabId(TabId)).IsValid());
	EXPECT_FALSE(FGlobalTabmanager::Get()->TryInvokeTab(FTabId(TabId)).IsValid()) << "no spawner, no tab";
}

TEST_F(FSlateTest, ToolMenuCallbacksWaitForTheEditorAndEntriesGoWithTheirOwner)
{
	struct FOwner
	{
		void Register()
		{
			++Calls;
			// Tags every entry added during Register with this owner, so UnregisterOwner can later
			// remove only those entries.
			FToolMenuOwnerScoped OwnerScoped(this);
			UToolMenus::Get()->ExtendMenu("LevelEditor.MainMenu.Window")->FindOrAddSection("Host").AddMenuEntry("Open",
				FText::FromString(TEXT("Open")), FText::FromString(TEXT("Opens it")), FSlateIcon("HostStyle", "Host.Icon"),
				FUIAction(FExecuteAction::CreateLambda([this]() { ++Runs; })));
			UToolMenus::Get()->ExtendMenu("LevelEditor.LevelEditorToolBar.User")->FindOrAddSection("Host").AddEntry(
				FToolMenuEntry::InitToolBarButton("OpenButton", FUIAction(FExecuteAction::CreateLambda([this]() { ++Runs; })),
					FText::FromString(TEXT("Open"))));
		}
		int32 Calls = 0;
		int32 Runs = 0;
	};
	FOwner Owner;
	FOwner Dropped;
	// Callbacks registered before the menus are ready wait. Dropped is unregistered before
	// HostSetReady, and the second HostSetReady does not run Owner's callback again, so the counts
	// are 1 and 0.
	UToolMenus::RegisterStartupCallback(FSimpleMulticastDelegate::FDelegate::CreateRaw(&Owner, &FOwner::Register));
	UToolMenus::RegisterStartupCallback(FSimpleMulticastDelegate::FDelegate::CreateRaw(&Dropped, &FOwner::Register));
	EXPECT_EQ(Owner.Calls, 0) << "menus cannot be extended before the editor says so";
	UToolMenus::UnRegisterStartupCallback(&Dropped);
	UToolMenus::Get()->HostSetReady();
	UToolMenus::Get()->HostSetReady();
	EXPECT_EQ(Owner.Calls, 1);
	EXPECT_EQ(Dropped.Calls, 0);

	const FToolMenuEntry* Entry = UE::Host::FindToolMenuEntry("LevelEditor.MainMenu.Window", "Open");
	ASSERT_NE(Entry, nullptr);
	EXPECT_EQ(Entry->Label.Get().ToString(), TEXT("Open"));
	EXPECT_EQ(Entry->ToolTip.Get().ToString(), TEXT("Opens it"));
	EXPECT_EQ(Entry->Icon.Get().GetStyleName(), FName("Host.Icon"));
	EXPECT_TRUE(UE::Host::InvokeToolMenuEntry("LevelEditor.LevelEditorToolBar.User", "OpenButton"));
	EXPECT_EQ(Owner.Runs, 1);

	FOwner Late;
	// Once the menus are ready, a newly registered callback runs at once. Late then adds a second
	// "Open" entry, which is the only one left after Owner's entries are removed.
	UToolMenus::RegisterStartupCallback(FSimpleMulticastDelegate::FDelegate::CreateRaw(&Late, &FOwner::Register));
	EXPECT_EQ(Late.Calls, 1) << "once menus are up a callback runs at once";

	UToolMenus::UnregisterOwner(&Owner);
	const FToolMenuEntry* Left = UE::Host::FindToolMenuEntry("LevelEditor.MainMenu.Window", "Open");
	ASSERT_NE(Left, nullptr);
	EXPECT_TRUE(Left->Owner == FToolMenuOwner(&Late)) << "only the other owner's entry stays";
	ASSERT_TRUE(UE::Host::InvokeToolMenuEntry("LevelEditor.MainMenu.Window", "Open"));
	EXPECT_EQ(Late.Runs, 1);
	EXPECT_EQ(Owner.Runs, 1);
	UToolMenus::UnregisterOwner(&Late);
	EXPECT_EQ(UE::Host::FindToolMenuEntry("LevelEditor.MainMenu.Window", "Open"), nullptr);
}

TEST_F(FSlateTest, NotificationsKeepTheirSettingsShowButtonsByStateAndFadeOnSlatesClock)
{
	int32 Clicked = 0;
	FNotificationInfo Info(FText::FromString(TEXT("Extracting Pack...")));
	Info.FadeInDuration = 0.1f;
	Info.FadeOutDuration = 0.5f;
	Info.ExpireDuration = 0.0f;
	Info.bFireAndForget = false;
	Info.bUseLargeFont = false;
	Info.ButtonDetails.Add(FNotificationButtonInfo(FText::FromString(TEXT("Cancel")), FText::GetEmpty(),
		FSimpleDelegate::CreateLambda([&Clicked]() { ++Clicked; })));
	const TSharedPtr<SNotificationItem> Item = FSlateNotificationManager::Get().AddNotification(Info);
	ASSERT_TRUE(Item.IsValid());
	UE::Host::FNotificationView View = UE::Host::ViewNotification(Item.ToSharedRef());
	EXPECT_EQ(View.Text, TEXT("Extracting Pack..."));
	EXPECT_EQ(View.FadeOutDuration, 0.5f);
	EXPECT_FALSE(View.bFireAndForget);
	EXPECT_EQ(View.VisibleButtons.Num(), 0) << "the button shows while pending only";
	// The Cancel button only shows while the item is pending, so the state is set to pending
	// before clicking it.
	Item->SetCompletionState(SNotificationItem::CS_Pending);
	EXPECT_TRUE(UE::Host::ClickNotificationButton(Item.ToSharedRef(), TEXT("Cancel")));
	EXPECT_EQ(Clicked, 1);
	Item->SetText(FText::FromString(TEXT("Checking Pack...")));
	EXPECT_EQ(UE::Host::ViewNotification(Item.ToSharedRef()).Text, TEXT("Checking Pack..."));

	Tick(200.0);
	EXPECT_EQ(UE::Host::GetLiveNotifications().Num(), 1) << "not fire and forget: it waits for its owner";
	// The item is not fire and forget, so it stays after Tick(200.0) until ExpireAndFadeout. With
	// a 0.5 second fade-out it is still live at 200.4 and gone at 200.5.
	Item->SetCompletionState(SNotificationItem::CS_None);
	Item->ExpireAndFadeout();
	EXPECT_TRUE(UE::Host::ViewNotification(Item.ToSharedRef()).bFadingOut);
	Tick(200.4);
	EXPECT_EQ(UE::Host::GetLiveNotifications().Num(), 1) << "still fading";
	Tick(200.5);
	EXPECT_EQ(UE::Host::GetLiveNotifications().Num(), 0);

	FNotificationInfo Message(FText::FromString(TEXT("Installed.")));
	Message.ExpireDuration = 8.0f;
	Message.FadeInDuration = 0.1f;
	EXPECT_TRUE(Message.bFireAndForget);
	EXPECT_EQ(Message.FadeOutDuration, 2.0f);
	// Added at 200.5, it fades in for 0.1, stays for 8 and fades out for the default 2.0, ending
	// near 210.6. It is still live at 210.5 and gone at 210.7.
	FSlateNotificationManager::Get().AddNotification(Message);
	Tick(208.0);
	EXPECT_EQ(UE::Host::GetLiveNotifications().Num(), 1);
	Tick(210.5);
	EXPECT_EQ(UE::Host::GetLiveNotifications().Num(), 1) << "still fading";
	Tick(210.7);
	EXPECT_EQ(UE::Host::GetLiveNotifications().Num(), 0) << "fire and forget: fades in, stays for its expiry, fades out";

	// While notifications are disallowed, AddNotification returns an invalid pointer. They are
	// allowed again afterwards.
	FSlateNotificationManager::Get().SetAllowNotifications(false);
	EXPECT_FALSE(FSlateNotificationManager::Get().AddNotification(Message).IsValid());
	FSlateNotificationManager::Get().SetAllowNotifications(true);
}

TEST_F(FSlateTest, StylesResolveByNameAndSettingsPagesNeedTheEditorsCategories)
{
	{
		FSlateStyleSet Style("HostTestStyle");
		Style.SetContentRoot(TEXT("/plugin/Resources"));
		// RootToContentDir joins the content root, the name and the extension into
		// "/plugin/Resources/Icon.svg", which becomes the brush's resource name.
		Style.Set("Host.Icon", new FSlateVectorImageBrush(Style.RootToContentDir(TEXT("Icon"), TEXT(".svg")), FVector2D(20, 20)));
		FSlateStyleRegistry::RegisterSlateStyle(Style);
		const FSlateBrush* Icon = FSlateIcon("HostTestStyle", "Host.Icon").GetIcon();
		EXPECT_EQ(Icon->GetResourceName(), FName(TEXT("/plugin/Resources/Icon.svg")));
		EXPECT_EQ(Icon->ImageSize, FVector2D(20, 20));
		// The style set is a local, so it is unregistered inside the same block before it is
		// destroyed.
		FSlateStyleRegistry::UnRegisterSlateStyle(Style);
		EXPECT_EQ(FSlateStyleRegistry::FindSlateStyle("HostTestStyle"), nullptr);
	}
	EXPECT_TRUE(FAppStyle::Get().HasWidgetStyle<FCheckBoxStyle>("RadioButton"));
	EXPECT_EQ(FAppStyle::Get().GetWidgetStyle<FCheckBoxStyle>("RadioButton").HostStyleName, FName("RadioButton"));
	EXPECT_EQ(FAppStyle::GetFontStyle("SmallFont").Size, 8.0f);

	ISettingsModule* Settings = FModuleManager::LoadModulePtr<ISettingsModule>("Settings");
	ASSERT_NE(Settings, nullptr);
	// Registering under the existing "Plugins" category returns a valid section, while the unknown
	// "NoSuchCategory" is refused.
	EXPECT_TRUE(Settings->RegisterSettings("Editor", "Plugins", "HostTest", FText::FromString(TEXT("Host")), FText::GetEmpty(), nullptr).IsValid());
	EXPECT_FALSE(Settings->RegisterSettings("Editor", "NoSuchCategory", "HostTest", FText::GetEmpty(), FText::GetEmpty(), nullptr).IsValid());
	ASSERT_TRUE(UE::Host::FindSettingsSection("Editor", "Plugins", "HostTest").IsValid());
	EXPECT_EQ(UE::Host::FindSettingsSection("Editor", "Plugins", "HostTest")->GetDisplayName().ToString(), TEXT("Host"));
	Settings->UnregisterSettings("Editor", "Plugins", "HostTest");
	EXPECT_FALSE(UE::Host::FindSettingsSection("Editor", "Plugins", "HostTest").IsValid());
}
