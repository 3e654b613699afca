/*
 * Implements the install flow and its confirmation dialog. RunInstall either imports a media-only
 * package or runs InstallPackage and then FinishInstallPlugins; InstallPackage either installs
 * into the open project with the per-path conflict decisions, or rebuilds a complete project in
 * its own folder through InstallOwnProject. OpenInstallDialog puts an SVelumoInstallDialog in a
 * non-modal window and shares one FVelumoInstallDialogCompletion between the dialog's OnClose and
 * the window's closed handler, so Finish hands the choices over once. The dialog's controls write
 * straight into its Choices and read them back through lambdas, so what is shown always follows
 * the stored choices.
 */
#include "UI/VelumoInstallDialog.h"

#include "Install/VelumoPackageAnalyzer.h"
#include "Install/VelumoProjectFile.h"
#include "Text/VelumoText.h"

#include "DesktopPlatformModule.h"
#include "Framework/Application/SlateApplication.h"
#include "HAL/PlatformAtomics.h"
#include "IDesktopPlatform.h"
#include "Misc/EngineVersion.h"
#include "Misc/Paths.h"
#include "Styling/AppStyle.h"
#include "Styling/CoreStyle.h"
#include "Widgets/Input/SButton.h"
#include "Widgets/Input/SCheckBox.h"
#include "Widgets/Layout/SBorder.h"
#include "Widgets/Layout/SScrollBox.h"
#include "Widgets/SBoxPanel.h"
#include "Widgets/SWindow.h"
#include "Widgets/Text/STextBlock.h"

namespace
{
	/** Longer lists end in one "… +N" line; the dialog stays readable for packages of thousands of files. */
	constexpr int32 MaxListLines = 50;

	// Yields only Checked or Unchecked, never Undetermined, so every checkbox and radio button
	// here is two-state.
	ECheckBoxState CheckStateOf(bool bChecked)
	{
		return bChecked ? ECheckBoxState::Checked : ECheckBoxState::Unchecked;
	}

	// A null flag means the caller offers no way to cancel; any non-zero value counts as set.
	bool IsCancelSet(const int32* CancelFlag)
	{
		return CancelFlag && FPlatformAtomics::AtomicRead(CancelFlag) != 0;
	}

	/** Copies the installer's outcome into the result: true when the install went through. */
	bool TakeInstallerResult(const FVelumoExecutePlanResult& Install, FVelumoInstallResult& Result)
	{
		// The installer's result is stored before any checks, so cancelled and failed runs still
		// carry its details. Cancellation is checked before bOk, so a cancelled run reports
		// bCancelled with no ErrorCode.
		Result.Install = Install;
		if (Install.bCancelled)
		{
			Result.bCancelled = true;
			return false;
		}
		if (!Install.bOk)
		{
			Result.ErrorCode = TEXT("install_problems");
			return false;
		}
		return true;
	}

	// Refuses, before any file is written, a project whose engine association is newer than the
	// running engine. Otherwise it re-plans the package into NewProjectFolder and runs that plan
	// with an empty decision map.
	void InstallOwnProject(const FVelumoPackageAnalysis& Analysis, const FVelumoInstallChoices& Choices,
		const FVelumoInstallResource& Resource, const FEngineVersion& EngineVersion, const FVelumoInstallProgress& Progress,
		const int32* CancelFlag, FVelumoInstallResult& Result)
	{
		const FString& PackageProjectFile = Analysis.Plan.ProjectFile;
		const EVelumoVersionOrder Order = FVelumoProjectFile::CompareEngineAssociation(PackageProjectFile, EngineVersion);
		if (Order == EVelumoVersionOrder::Newer)
		{
			Result.ErrorCode = TEXT("project_too_new");
			return;
		}
		// Only the ProjectDir of this new plan is used for the new project's file path below; the
		// package's own plan keeps its original layout.
		const FVelumoInstallPlan Plan = FVelumoInstallPlanner::PlanCompleteProject(Analysis.Plan, Choices.NewProjectFolder);
		const TMap<FString, EVelumoConflictChoice> NoDecisions;
		if (!TakeInstallerResult(FVelumoInstaller::ExecutePlan(Plan, NoDecisions, Resource, Progress, CancelFlag), Result))
		{
			return;
		}
		Result.bOk = true;
		// For example, ProjectDir "D:/Projects/Foo" and a package file ".../Foo.uproject" give
		// "D:/Projects/Foo/Foo.uproject".
		Result.NewProjectFile = FPaths::Combine(Plan.ProjectDir, FPaths::GetCleanFilename(PackageProjectFile));
		// Rewritten only when the user ticked the box and the association compared as Older; any
		// other order leaves the file as it is.
		if (Choices.bSwitchEngineAssociation && Order == EVelumoVersionOrder::Older)
		{
			// The project is installed either way; an association left as it was only means the editor asks on opening.
			FVelumoProjectFile::WriteEngineAssociation(Result.NewProjectFile, EngineVersion);
		}
	}
}

// Only the SourceMedia kind counts; RunInstall sends it to ImportMediaPackage instead of the
// installer.
bool FVelumoInstallFlow::IsSourceMediaOnly(const FVelumoPackageAnalysis& Analysis)
{
	return Analysis.Plan.Kind == EVelumoPackageKind::SourceMedia;
}

FVelumoInstallChoices FVelumoInstallFlow::DefaultInstallChoices(const FVelumoPackageAnalysis& Analysis)
{
	FVelumoInstallChoices Choices;
	// Each path the installer reports as already present starts as Skip; a path reported twice
	// keeps one entry.
	for (const FString& Path : FVelumoInstaller::PreviewConflicts(Analysis.Plan))
	{
		if (!Choices.Decisions.Contains(Path))
		{
			Choices.Decisions.Add(Path, EVelumoConflictChoice::Skip);
		}
	}
	// The default folder is the parent of the plan's ProjectDir: "C:/Pkg/Foo" gives "C:/Pkg".
	Choices.NewProjectFolder = FPaths::GetPath(Analysis.Plan.ProjectDir);
	// Starts ticked only when at least one needed plugin can be enabled.
	Choices.bEnableNeededPlugins = FVelumoPluginDependencies::GetEnableablePlugins(Analysis.Dependencies).Num() > 0;
	return Choices;
}

FVelumoInstallResult FVelumoInstallFlow::InstallPackage(const FVelumoPackageAnalysis& Analysis, const FVelumoInstallChoices& Choices,
	const FVelumoInstallResource& Resource, const FEngineVersion& EngineVersion, const FVelumoInstallProgress& Progress,
	const int32* CancelFlag)
{
	FVelumoInstallResult Result;
	// Checked before any work, whether the cancel came from the dialog or from the flag.
	if (Choices.bCancelled || IsCancelSet(CancelFlag))
	{
		Result.bCancelled = true;
		return Result;
	}
	// OwnProject takes effect only when the plan has a project file; without one, the package goes
	// into the open project even if that mode was chosen.
	if (Choices.Mode == EVelumoInstallMode::OwnProject && !Analysis.Plan.ProjectFile.IsEmpty())
	{
		InstallOwnProject(Analysis, Choices, Resource, EngineVersion, Progress, CancelFlag, Result);
		return Result;
	}
	if (!TakeInstallerResult(FVelumoInstaller::ExecutePlan(Analysis.Plan, Choices.Decisions, Resource, Progress, CancelFlag), Result))
	{
		return Result;
	}
	Result.bOk = true;
	// Filled only on this path, so a project installed in its own folder reports no missing
	// plugins.
	Result.MissingPlugins = FVelumoPluginDependencies::GetMissingPlugins(Analysis.Dependencies);
	return Result;
}

void FVelumoInstallFlow::FinishInstallPlugins(const FVelumoPackageAnalysis& Analysis, const FVelumoInstallChoices& Choices,
	const FVelumoEnablePluginsFunction& EnableProjectPlugins, FVelumoInstallResult& Result)
{
	// Runs only after a successful install into the open project; a failed install and a project
	// made in its own folder (NewProjectFile set) are left untouched.
	if (!Result.bOk || !Result.NewProjectFile.IsEmpty())
	{
		return;
	}
	const TArray<FString> Enableable = FVelumoPluginDependencies::GetEnableablePlugins(Analysis.Dependencies);
	if (Choices.bEnableNeededPlugins && Enableable.Num() > 0 && EnableProjectPlugins)
	{
		FString Error;
		// A failure leaves EnabledPlugins empty, and the error text goes no further than this
		// function.
		if (EnableProjectPlugins(Enableable, Result.ProjectBackupPath, Error))
		{
			Result.EnabledPlugins = Enableable;
		}
	}
	// A restart is needed when plugins were enabled or the package brings plugins of its own. For
	// example, a failed enable with one package plugin still gives true.
	Result.bRestartNeeded = Result.EnabledPlugins.Num() > 0 || Analysis.Plan.PackagePlugins.Num() > 0;
}

FVelumoInstallResult FVelumoInstallFlow::ImportMediaPackage(const FVelumoPackageAnalysis& Analysis, const FString& FolderName)
{
	FVelumoInstallResult Result;
	Result.Import = FVelumoInstaller::ImportMedia(Analysis.Plan.MediaFiles, FolderName);
	// Any imported package counts as success, so a partial import is reported as ok.
	Result.bOk = Result.Import.Imported.Num() > 0;
	if (!Result.bOk)
	{
		Result.ErrorCode = TEXT("import_failed");
	}
	return Result;
}

// Runs everything on the calling thread with the running engine's version, with nothing for
// progress and no cancel flag; only the Cancel in Choices can stop it.
FVelumoInstallResult FVelumoInstallFlow::RunInstall(const FVelumoPackageAnalysis& Analysis, const FVelumoInstallChoices& Choices,
	const FVelumoInstallResource& Resource, const FVelumoEnablePluginsFunction& EnableProjectPlugins)
{
	FVelumoInstallResult Result;
	if (Choices.bCancelled)
	{
		Result.bCancelled = true;
		return Result;
	}
	if (IsSourceMediaOnly(Analysis))
	{
		// The media goes into a folder named after the resource id, and the plugin step is
		// skipped.
		return ImportMediaPackage(Analysis, Resource.ResourceId);
	}
	Result = InstallPackage(Analysis, Choices, Resource, FEngineVersion::Current(), nullptr, nullptr);
	FinishInstallPlugins(Analysis, Choices, EnableProjectPlugins, Result);
	return Result;
}

void FVelumoInstallFlow::OpenInstallDialog(const FVelumoPackageAnalysis& Analysis, const FText& ResourceName,
	TFunction<void(const FVelumoInstallChoices&)> OnComplete)
{
	// The completion holds the dialog and window weakly while their handlers hold it strongly, so
	// the handlers the window and dialog own do not keep them alive.
	const TSharedRef<FVelumoInstallDialogCompletion> Completion = MakeShared<FVelumoInstallDialogCompletion>();
	Completion->OnComplete = MoveTemp(OnComplete);

	// clang-format off
	const TSharedRef<SWindow> Window = SNew(SWindow)
		.Title(FVelumoText::PickText(TEXT("Install with Velumo"), TEXT("Velumo 安装")))
		.ClientSize(FVector2D(720.0, 560.0))
		.SupportsMaximize(false);
	const TSharedRef<SVelumoInstallDialog> Dialog = SNew(SVelumoInstallDialog)
		.Analysis(Analysis)
		.ResourceName(ResourceName)
		.OnClose_Lambda([Completion]()
		{
			// Install and Cancel both land here. bWindowClosed is false, so Finish delivers the
			// dialog's own bCancelled and closes the window itself.
			SVelumoInstallDialog::Finish(Completion, false);
		});
	// clang-format on
	Completion->Dialog = Dialog;
	Completion->Window = Window;
	Window->SetContent(Dialog);
	Window->SetOnWindowClosed(FOnWindowClosed::CreateLambda([Completion](const TSharedRef<SWindow>&)
	{
		// Any other way of closing the window lands here and is delivered as cancelled. After a
		// button press, Finish has already run, so this call does nothing.
		SVelumoInstallDialog::Finish(Completion, true);
	}));
	// The window is not modal, so this returns at once and OnComplete runs later.
	FSlateApplication::Get().AddWindow(Window);
}

void SVelumoInstallDialog::Construct(const FArguments& InArgs)
{
	Analysis = InArgs._Analysis;
	OnClose = InArgs._OnClose;
	// Starts from the same defaults FVelumoInstallFlow uses, so Skip is already chosen for every
	// existing path.
	Choices = FVelumoInstallFlow::DefaultInstallChoices(Analysis);

	TArray<FString> Placed;
	for (const FVelumoInstallItem& Item : Analysis.Plan.Items)
	{
		Placed.Add(Item.Target);
	}
	if (Analysis.Plan.MediaFiles.Num() > 0)
	{
		// Media files take one summary line, for example "/Game/import (3)" for three files,
		// instead of one line each.
		Placed.Add(FString::Printf(TEXT("/Game/%s (%d)"), *FVelumoText::PickText(TEXT("import"), TEXT("导入")).ToString(),
			Analysis.Plan.MediaFiles.Num()));
	}
	TArray<FString> Notes;
	for (const FVelumoPluginCompatibility& Entry : Analysis.Compatibility.Entries)
	{
		// Each compatibility entry becomes one "Name: Message" line.
		Notes.Add(Entry.Name + TEXT(": ") + Entry.Message);
	}

	// clang-format off
	const TSharedRef<SVerticalBox> Content = SNew(SVerticalBox)
		+ SVerticalBox::Slot()
		.AutoHeight()
		.Padding(0.0f, 0.0f, 0.0f, 8.0f)
		[
			SNew(STextBlock)
			.Text(InArgs._ResourceName)
			.Font(FCoreStyle::GetDefaultFontStyle(TEXT("Bold"), 12.0f))
		]
		+ SVerticalBox::Slot()
		.AutoHeight()
		[
			BuildListSection(FVelumoText::PickText(TEXT("Will be placed in this project:"), TEXT("将放到本工程：")), Placed)
		]
		+ SVerticalBox::Slot()
		.AutoHeight()
		[
			BuildConflictSection()
		]
		+ SVerticalBox::Slot()
		.AutoHeight()
		[
			BuildCompleteProjectSection()
		]
		+ SVerticalBox::Slot()
		.AutoHeight()
		[
			BuildPluginSection()
		]
		+ SVerticalBox::Slot()
		.AutoHeight()
		[
			BuildListSection(FVelumoText::PickText(TEXT("Notes:"), TEXT("提示：")), Notes)
		]
		+ SVerticalBox::Slot()
		.AutoHeight()
		[
			BuildListSection(FVelumoText::PickText(TEXT("Settings this project will not get (from its Config):"),
				TEXT("不会带过来的设置（来自其 Config）：")), Analysis.Plan.ConfigNotCarried)
		]
		+ SVerticalBox::Slot()
		.AutoHeight()
		[
			BuildListSection(FVelumoText::PickText(TEXT("Not installed:"), TEXT("不安装的文件：")), Analysis.Plan.NotInstalled)
		];

	// Only the content scrolls; the Install and Cancel buttons stay fixed at the bottom right.
	ChildSlot
	[
		SNew(SVerticalBox)
		+ SVerticalBox::Slot()
		.FillHeight(1.0f)
		[
			SNew(SBorder)
			.BorderImage(FAppStyle::GetBrush(TEXT("ToolPanel.GroupBorder")))
			.Padding(16.0f)
			[
				SNew(SScrollBox)
				+ SScrollBox::Slot()
				[
					Content
				]
			]
		]
		+ SVerticalBox::Slot()
		.AutoHeight()
		.HAlign(HAlign_Right)
		.Padding(0.0f, 12.0f, 0.0f, 0.0f)
		[
			SNew(SHorizontalBox)
			+ SHorizontalBox::Slot()
			.AutoWidth()
			.Padding(0.0f, 0.0f, 8.0f, 0.0f)
			[
				SNew(SButton)
				.Text(FVelumoText::PickText(TEXT("Install"), TEXT("安装")))
				.OnClicked(this, &SVelumoInstallDialog::OnInstallClicked)
			]
			+ SHorizontalBox::Slot()
			.AutoWidth()
			[
				SNew(SButton)
				.Text(FVelumoText::PickText(TEXT("Cancel"), TEXT("取消")))
				.OnClicked(this, &SVelumoInstallDialog::OnCancelClicked)
			]
		]
	];
	// clang-format on
}

void SVelumoInstallDialog::Finish(const TSharedRef<FVelumoInstallDialogCompletion>& Completion, bool bWindowClosed)
{
	// A second call, such as the window-closed handler after a button press, returns here.
	if (!Completion->OnComplete)
	{
		return;
	}
	FVelumoInstallChoices Result;
	if (const TSharedPtr<SVelumoInstallDialog> Dialog = Completion->Dialog.Pin())
	{
		// The choices are copied, so the callback gets them even after the dialog is destroyed.
		Result = Dialog->Choices;
	}
	if (bWindowClosed)
	{
		// Reached only when the window closed without a button press, because a button press has
		// already emptied OnComplete.
		Result.bCancelled = true;
	}
	// Taken out before anything else runs: closing the window below calls back in here and must find it gone.
	TFunction<void(const FVelumoInstallChoices&)> OnComplete = MoveTemp(Completion->OnComplete);
	// Cleared explicitly, so the check above does not depend on what a moved-from TFunction
	// contains.
	Completion->OnComplete = nullptr;
	if (!bWindowClosed)
	{
		// Only a button press closes the window here; when the window is already closing, there is
		// nothing to destroy.
		if (const TSharedPtr<SWindow> Window = Completion->Window.Pin())
		{
			Window->RequestDestroyWindow();
		}
	}
	// Runs last, from the local copy, once the completion no longer holds the callback.
	OnComplete(Result);
}

TSharedRef<SWidget> SVelumoInstallDialog::BuildListSection(const FText& Title, const TArray<FString>& Items) const
{
	if (Items.Num() == 0)
	{
		return SNullWidget::NullWidget;
	}
	// clang-format off
	const TSharedRef<SVerticalBox> Box = SNew(SVerticalBox)
		+ SVerticalBox::Slot()
		.AutoHeight()
		.Padding(0.0f, 8.0f, 0.0f, 2.0f)
		[
			SNew(STextBlock)
			.Text(Title)
		];
	// With 120 items, 50 lines are shown and then "… +70".
	const int32 Shown = FMath::Min(Items.Num(), MaxListLines);
	for (int32 Index = 0; Index < Shown; ++Index)
	{
		Box->AddSlot()
		.AutoHeight()
		.Padding(12.0f, 0.0f, 0.0f, 0.0f)
		[
			SNew(STextBlock)
			.Text(FText::FromString(Items[Index]))
		];
	}
	if (Items.Num() > MaxListLines)
	{
		Box->AddSlot()
		.AutoHeight()
		.Padding(12.0f, 0.0f, 0.0f, 0.0f)
		[
			SNew(STextBlock)
			.Text(FText::FromString(FString::Printf(TEXT("… +%d"), Items.Num() - MaxListLines)))
		];
	}
	// clang-format on
	return Box;
}

FReply SVelumoInstallDialog::OnInstallClicked()
{
	// The buttons only record the outcome; closing and delivery are left to the OnClose handler.
	// If that handler is unbound, the window stays open.
	Choices.bCancelled = false;
	OnClose.ExecuteIfBound();
	return FReply::Handled();
}

FReply SVelumoInstallDialog::OnCancelClicked()
{
	Choices.bCancelled = true;
	OnClose.ExecuteIfBound();
	return FReply::Handled();
}

void SVelumoInstallDialog::SetConflictChoice(const FString& Path, EVelumoConflictChoice Choice)
{
	// The lookup ignores case, and a path that is not already a key is ignored, so the controls
	// can never add decisions.
	if (EVelumoConflictChoice* Stored = Choices.Decisions.Find(Path))
	{
		*Stored = Choice;
	}
}

void SVelumoInstallDialog::SetSwitchEngineAssociation(bool bSwitch)
{
	Choices.bSwitchEngineAssociation = bSwitch;
}

void SVelumoInstallDialog::SetEnableNeededPlugins(bool bEnable)
{
	Choices.bEnableNeededPlugins = bEnable;
}

void SVelumoInstallDialog::SetInstallMode(EVelumoInstallMode Mode)
{
	Choices.Mode = Mode;
}

void SVelumoInstallDialog::SetNewProjectFolder(const FString& Folder)
{
	Choices.NewProjectFolder = Folder;
}

const FCheckBoxStyle* SVelumoInstallDialog::RadioStyle()
{
	const ISlateStyle& Style = FAppStyle::Get();
	// Falls back to the plain checkbox style when the app style has no "RadioButton".
	return Style.HasWidgetStyle<FCheckBoxStyle>(TEXT("RadioButton")) ? &Style.GetWidgetStyle<FCheckBoxStyle>(TEXT("RadioButton"))
		: &FCheckBoxStyle::GetDefault();
}

bool SVelumoInstallDialog::IsConflictChoiceSelected(const FString& Path, EVelumoConflictChoice Choice) const
{
	const EVelumoConflictChoice* Stored = Choices.Decisions.Find(Path);
	// A path with no entry reads as Skip, the same as the default.
	return (Stored != nullptr ? *Stored : EVelumoConflictChoice::Skip) == Choice;
}

TSharedRef<SWidget> SVelumoInstallDialog::MakeConflictChoiceRow(const FString& Path, EVelumoConflictChoice Choice, const FText& Label)
{
	// clang-format off
	return SNew(SCheckBox)
		.Style(RadioStyle())
		.IsChecked_Lambda([this, Path, Choice]()
		{
			return CheckStateOf(IsConflictChoiceSelected(Path, Choice));
		})
		.OnCheckStateChanged_Lambda([this, Path, Choice](ECheckBoxState)
		{
			SetConflictChoice(Path, Choice);
		})
		[
			SNew(STextBlock)
			.Text(Label)
		];
	// clang-format on
}

TSharedRef<SWidget> SVelumoInstallDialog::MakePackageChoiceRow(EVelumoInstallMode Mode, const FText& Label)
{
	// clang-format off
	return SNew(SCheckBox)
		.Style(RadioStyle())
		.IsChecked_Lambda([this, Mode]()
		{
			// Exactly one of the two mode buttons reads Checked at any time, because both compare
			// against the one stored Mode.
			return CheckStateOf(Choices.Mode == Mode);
		})
		.OnCheckStateChanged_Lambda([this, Mode](ECheckBoxState)
		{
			SetInstallMode(Mode);
		})
		[
			SNew(STextBlock)
			.Text(Label)
		];
	// clang-format on
}

TSharedRef<SWidget> SVelumoInstallDialog::BuildConflictSection()
{
	if (Choices.Decisions.Num() == 0)
	{
		return SNullWidget::NullWidget;
	}
	TArray<FString> Paths;
	Choices.Decisions.GetKeys(Paths);
	// Sorted ignoring case, so the order does not depend on the map: "b.uasset" and "A.uasset"
	// show A first.
	Paths.Sort([](const FString& A, const FString& B) { return A.Compare(B, ESearchCase::IgnoreCase) < 0; });

	// clang-format off
	const TSharedRef<SVerticalBox> Box = SNew(SVerticalBox)
		+ SVerticalBox::Slot()
		.AutoHeight()
		.Padding(0.0f, 8.0f, 0.0f, 2.0f)
		[
			SNew(STextBlock)
			.Text(FVelumoText::PickText(TEXT("Already in the project (replaced items are moved to Saved/Velumo/Backups first):"),
				TEXT("工程中已存在（替换前原内容会移到 Saved/Velumo/Backups）：")))
		];
	for (const FString& Path : Paths)
	{
		Box->AddSlot()
		.AutoHeight()
		.Padding(12.0f, 2.0f, 0.0f, 2.0f)
		[
			SNew(SHorizontalBox)
			+ SHorizontalBox::Slot()
			.FillWidth(1.0f)
			.VAlign(VAlign_Center)
			[
				SNew(STextBlock)
				.Text(FText::FromString(Path))
			]
			+ SHorizontalBox::Slot()
			.AutoWidth()
			.Padding(8.0f, 0.0f, 8.0f, 0.0f)
			[
				MakeConflictChoiceRow(Path, EVelumoConflictChoice::Skip, FVelumoText::PickText(TEXT("Skip"), TEXT("跳过")))
			]
			+ SHorizontalBox::Slot()
			.AutoWidth()
			[
				MakeConflictChoiceRow(Path, EVelumoConflictChoice::Replace, FVelumoText::PickText(TEXT("Replace"), TEXT("替换")))
			]
		];
	}
	// clang-format on
	return Box;
}

TSharedRef<SWidget> SVelumoInstallDialog::BuildCompleteProjectSection()
{
	if (Analysis.Plan.ProjectFile.IsEmpty())
	{
		return SNullWidget::NullWidget;
	}
	// Computed once at construction. The install step compares the versions again and honours the
	// switch only when the project is still Older.
	const bool bOlderEngine = FVelumoProjectFile::CompareEngineAssociation(Analysis.Plan.ProjectFile, FEngineVersion::Current())
		== EVelumoVersionOrder::Older;

	// clang-format off
	return SNew(SVerticalBox)
		+ SVerticalBox::Slot()
		.AutoHeight()
		.Padding(0.0f, 8.0f, 0.0f, 2.0f)
		[
			SNew(STextBlock)
			.Text(FVelumoText::PickText(TEXT("This is a complete project:"), TEXT("这是一个完整工程：")))
		]
		+ SVerticalBox::Slot()
		.AutoHeight()
		.Padding(12.0f, 2.0f)
		[
			MakePackageChoiceRow(EVelumoInstallMode::AddToProject,
				FVelumoText::PickText(TEXT("Add its content and plugins to this project (its Config is not copied)"),
					TEXT("把内容与插件加入当前工程（不复制 Config）")))
		]
		+ SVerticalBox::Slot()
		.AutoHeight()
		.Padding(12.0f, 2.0f)
		[
			SNew(SHorizontalBox)
			+ SHorizontalBox::Slot()
			.AutoWidth()
			[
				MakePackageChoiceRow(EVelumoInstallMode::OwnProject,
					FVelumoText::PickText(TEXT("Make it its own project in:"), TEXT("建成独立工程，位置：")))
			]
			+ SHorizontalBox::Slot()
			.FillWidth(1.0f)
			.VAlign(VAlign_Center)
			.Padding(8.0f, 0.0f)
			[
				SNew(STextBlock)
				.Text_Lambda([this]()
				{
					// Read on every paint, so a folder picked in ChooseNewProjectFolder shows at
					// once.
					return FText::FromString(Choices.NewProjectFolder);
				})
			]
			+ SHorizontalBox::Slot()
			.AutoWidth()
			[
				SNew(SButton)
				.Text(FVelumoText::PickText(TEXT("Choose…"), TEXT("选择…")))
				.OnClicked(this, &SVelumoInstallDialog::ChooseNewProjectFolder)
			]
		]
		+ SVerticalBox::Slot()
		.AutoHeight()
		.Padding(32.0f, 2.0f)
		[
			SNew(SCheckBox)
			.Visibility(bOlderEngine ? EVisibility::Visible : EVisibility::Collapsed)
			.IsChecked_Lambda([this]()
			{
				return CheckStateOf(Choices.bSwitchEngineAssociation);
			})
			.OnCheckStateChanged_Lambda([this](ECheckBoxState NewState)
			{
				SetSwitchEngineAssociation(NewState == ECheckBoxState::Checked);
			})
			[
				SNew(STextBlock)
				.Text(FVelumoText::PickText(TEXT("It was made with an older engine: switch it to this one"),
					TEXT("该工程来自旧版引擎：改为当前版本")))
			]
		];
	// clang-format on
}

FReply SVelumoInstallDialog::ChooseNewProjectFolder()
{
	// Without a desktop platform the click does nothing.
	IDesktopPlatform* DesktopPlatform = FDesktopPlatformModule::Get();
	if (DesktopPlatform == nullptr)
	{
		return FReply::Handled();
	}
	FString Folder;
	const bool bChosen = DesktopPlatform->OpenDirectoryDialog(FSlateApplication::Get().FindBestParentWindowHandleForDialogs(nullptr),
		FVelumoText::PickText(TEXT("Folder for the new project"), TEXT("新工程所在的文件夹")).ToString(), Choices.NewProjectFolder, Folder);
	// If the dialog is cancelled, the folder and mode stay as they were. Picking a folder also
	// selects OwnProject, so the choice takes effect without a second click.
	if (bChosen)
	{
		Choices.NewProjectFolder = Folder;
		Choices.Mode = EVelumoInstallMode::OwnProject;
	}
	return FReply::Handled();
}

TSharedRef<SWidget> SVelumoInstallDialog::BuildPluginSection()
{
	const TArray<FString> Enableable = FVelumoPluginDependencies::GetEnableablePlugins(Analysis.Dependencies);
	const TArray<FString> Missing = FVelumoPluginDependencies::GetMissingPlugins(Analysis.Dependencies);
	// The section disappears only when nothing can be enabled and nothing is missing.
	if (Enableable.Num() == 0 && Missing.Num() == 0)
	{
		return SNullWidget::NullWidget;
	}
	// The label ends with the plugin names joined by ", ", for example "…restart needed): A, B".
	const FText EnableLabel = FText::FromString(
		FVelumoText::PickText(TEXT("Enable the plugins it needs (the .uproject is backed up; restart needed): "),
			TEXT("启用所需插件（先备份 .uproject，需重启编辑器）：")).ToString() + FString::Join(Enableable, TEXT(", ")));

	// clang-format off
	return SNew(SVerticalBox)
		+ SVerticalBox::Slot()
		.AutoHeight()
		.Padding(0.0f, 8.0f, 0.0f, 2.0f)
		[
			Enableable.Num() == 0 ? SNullWidget::NullWidget :
			SNew(SCheckBox)
			.IsChecked_Lambda([this]()
			{
				return CheckStateOf(Choices.bEnableNeededPlugins);
			})
			.OnCheckStateChanged_Lambda([this](ECheckBoxState NewState)
			{
				SetEnableNeededPlugins(NewState == ECheckBoxState::Checked);
			})
			[
				SNew(STextBlock)
				.Text(EnableLabel)
			]
		]
		+ SVerticalBox::Slot()
		.AutoHeight()
		[
			BuildListSection(FVelumoText::PickText(TEXT("Needs plugins that are not installed (get them yourself; the install goes ahead):"),
				TEXT("需要但未安装的插件（请自行获取，不影响安装）：")), Missing)
		];
	// clang-format on
}
