#include "Widgets/Docking/SDockTab.h"
#include "Widgets/Images/SImage.h"
#include "Widgets/Input/SButton.h"
#include "Widgets/Input/SCheckBox.h"
#include "Widgets/Input/SEditableTextBox.h"
#include "Widgets/Input/SMultiLineEditableTextBox.h"
#include "Widgets/Layout/SBorder.h"
#include "Widgets/Layout/SBox.h"
#include "Widgets/Layout/SExpandableArea.h"
#include "Widgets/Layout/SScrollBox.h"
#include "Widgets/Notifications/SProgressBar.h"
#include "Widgets/SWindow.h"
#include "Widgets/Text/STextBlock.h"
#include "Widgets/Views/STableViewBase.h"

void SBorder::Construct(const FArguments& InArgs)
{
	BorderImage = InArgs._BorderImage;
	ChildSlot.Padding(InArgs._Padding).HAlign(InArgs._HAlign).VAlign(InArgs._VAlign)[InArgs._Content.Widget];
	ContentWidget = InArgs._Content.Widget;
}

void SBorder::SetContent(TSharedRef<SWidget> InContent)
{
	ContentWidget = InContent;
	ChildSlot[InContent];
}

const TSharedRef<SWidget>& SBorder::GetContent() const
{
	return ContentWidget;
}

void SBorder::SetPadding(TAttribute<FMargin> InPadding)
{
	ChildSlot.Padding(MoveTemp(InPadding));
}

void SBorder::SetBorderImage(TAttribute<const FSlateBrush*> InBorderImage)
{
	BorderImage = MoveTemp(InBorderImage);
}

void SBorder::HostDescribe(UE::Host::FWidgetDescription& OutDescription) const
{
	const FSlateBrush* Brush = BorderImage.Get(nullptr);
	if (Brush != nullptr && !Brush->ResourceName.IsNone())
	{
		OutDescription.Detail = Brush->ResourceName.ToString();
	}
}

void SBox::Construct(const FArguments& InArgs)
{
	WidthOverride = InArgs._WidthOverride;
	HeightOverride = InArgs._HeightOverride;
	MinDesiredHeight = InArgs._MinDesiredHeight;
	MaxDesiredHeight = InArgs._MaxDesiredHeight;
	ChildSlot.Padding(InArgs._Padding).HAlign(InArgs._HAlign).VAlign(InArgs._VAlign)[InArgs._Content.Widget];
}

void SBox::SetContent(const TSharedRef<SWidget>& InContent)
{
	ChildSlot[InContent];
}

void SBox::HostDescribe(UE::Host::FWidgetDescription& OutDescription) const
{
	const auto Append = [&OutDescription](const TCHAR* Name, const TAttribute<FOptionalSize>& Size)
	{
		const FOptionalSize Value = Size.Get(FOptionalSize());
		if (Value.IsSet())
		{
			OutDescription.Detail += FString::Printf(TEXT("%s%s %.0f"), OutDescription.Detail.IsEmpty() ? TEXT("") : TEXT(", "), Name, Value.Get());
		}
	};
	Append(TEXT("width"), WidthOverride);
	Append(TEXT("height"), HeightOverride);
	Append(TEXT("min height"), MinDesiredHeight);
	Append(TEXT("max height"), MaxDesiredHeight);
}

void SScrollBox::Construct(const FArguments& InArgs)
{
	for (const FSlot::FSlotArguments& Arguments : InArgs._Slots)
	{
		Slots.Add(Arguments.Slot);
	}
}

void SExpandableArea::Construct(const FArguments& InArgs)
{
	AreaTitle = InArgs._AreaTitle;
	Header = InArgs._HeaderContent.Widget;
	Body = InArgs._BodyContent.Widget;
	OnAreaExpansionChanged = InArgs._OnAreaExpansionChanged;
	bAreaCollapsed = InArgs._InitiallyCollapsed;
}

void SExpandableArea::SetExpanded(bool bExpanded)
{
	if (bAreaCollapsed == !bExpanded)
	{
		return;
	}
	bAreaCollapsed = !bExpanded;
	OnAreaExpansionChanged.ExecuteIfBound(bExpanded);
}

void SExpandableArea::HostGetChildren(TArray<TSharedRef<SWidget>>& OutChildren) const
{
	OutChildren.Add(Header);
	if (!bAreaCollapsed)
	{
		OutChildren.Add(Body);
	}
}

void SExpandableArea::HostDescribe(UE::Host::FWidgetDescription& OutDescription) const
{
	OutDescription.Text = AreaTitle.Get(FText::GetEmpty()).ToString();
	OutDescription.Detail = bAreaCollapsed ? TEXT("collapsed") : TEXT("expanded");
}

void STextBlock::Construct(const FArguments& InArgs)
{
	BoundText = InArgs._Text;
	Font = InArgs._Font;
	ColorAndOpacity = InArgs._ColorAndOpacity;
	AutoWrapText = InArgs._AutoWrapText;
	if (!Font.IsSet() && InArgs._TextStyle != nullptr)
	{
		Font = InArgs._TextStyle->Font;
	}
}

const FText& STextBlock::GetText() const
{
	return BoundText.Get(FText::GetEmpty());
}

void STextBlock::SetText(TAttribute<FText> InText)
{
	BoundText = MoveTemp(InText);
}

void STextBlock::HostDescribe(UE::Host::FWidgetDescription& OutDescription) const
{
	OutDescription.Text = GetText().ToString();
	const FSlateFontInfo FontInfo = HostGetFont();
	if (Font.IsSet())
	{
		OutDescription.Detail = FString::Printf(TEXT("%s %.0f"), *FontInfo.TypefaceFontName.ToString(), FontInfo.Size);
	}
}

void SButton::Construct(const FArguments& InArgs)
{
	OnClicked = InArgs._OnClicked;
	LabelText = InArgs._Text;
	TSharedRef<SWidget> Content = InArgs._Content.Widget;
	if (Content == SNullWidget::NullWidget && LabelText.IsSet())
	{
		Content = SNew(STextBlock).Text(LabelText);
	}
	SBorder::Construct(SBorder::FArguments().Padding(InArgs._ContentPadding.IsSet() ? InArgs._ContentPadding : TAttribute<FMargin>(FMargin(4.0f, 2.0f)))
		.HAlign(InArgs._HAlign)
		.VAlign(InArgs._VAlign)[Content]);
}

FReply SButton::HostClick()
{
	if (!IsEnabled() || !OnClicked.IsBound())
	{
		return FReply::Unhandled();
	}
	return OnClicked.Execute();
}

void SButton::HostDescribe(UE::Host::FWidgetDescription& OutDescription) const
{
	if (LabelText.IsSet())
	{
		OutDescription.Text = LabelText.Get(FText::GetEmpty()).ToString();
		return;
	}
	// A button with its own content reads as its content's first text.
	UE::Host::FWidgetDescription ContentDescription;
	GetContent()->HostDescribe(ContentDescription);
	OutDescription.Text = ContentDescription.Text;
}

void SCheckBox::Construct(const FArguments& InArgs)
{
	IsCheckboxChecked = InArgs._IsChecked;
	OnCheckStateChanged = InArgs._OnCheckStateChanged;
	StyleName = InArgs._Style != nullptr ? InArgs._Style->HostStyleName : FCheckBoxStyle::GetDefault().HostStyleName;
	ChildSlot.Padding(InArgs._Padding.IsSet() ? InArgs._Padding : TAttribute<FMargin>(FMargin()))[InArgs._Content.Widget];
}

ECheckBoxState SCheckBox::GetCheckedState() const
{
	return IsCheckboxChecked.Get(ECheckBoxState::Unchecked);
}

void SCheckBox::ToggleCheckedState()
{
	const ECheckBoxState NewState = GetCheckedState() == ECheckBoxState::Checked ? ECheckBoxState::Unchecked : ECheckBoxState::Checked;
	if (!IsCheckboxChecked.IsBound())
	{
		IsCheckboxChecked.Set(NewState);
	}
	OnCheckStateChanged.ExecuteIfBound(NewState);
}

void SCheckBox::HostDescribe(UE::Host::FWidgetDescription& OutDescription) const
{
	UE::Host::FWidgetDescription LabelDescription;
	ChildSlot.GetWidget()->HostDescribe(LabelDescription);
	OutDescription.Text = LabelDescription.Text;
	OutDescription.bHasCheckState = true;
	OutDescription.CheckState = GetCheckedState();
	OutDescription.Detail = StyleName.ToString();
}

FText SHostEditableTextBase::GetText() const
{
	return Text.Get(FText::GetEmpty());
}

void SHostEditableTextBase::SetText(const TAttribute<FText>& InNewText)
{
	Text = InNewText;
}

bool SHostEditableTextBase::HostTypeText(const FText& InText)
{
	if (IsReadOnly() || !IsEnabled())
	{
		return false;
	}
	Text = InText;
	OnTextChanged.ExecuteIfBound(InText);
	OnTextCommitted.ExecuteIfBound(InText, ETextCommit::OnUserMovedFocus);
	return true;
}

void SHostEditableTextBase::HostDescribe(UE::Host::FWidgetDescription& OutDescription) const
{
	OutDescription.Text = GetText().ToString();
	const FString Hint = GetHintText().ToString();
	OutDescription.Detail = Hint.IsEmpty() ? FString() : FString::Printf(TEXT("hint \"%s\""), *Hint);
	if (IsReadOnly())
	{
		OutDescription.Detail += OutDescription.Detail.IsEmpty() ? TEXT("read-only") : TEXT(", read-only");
	}
}

void SEditableTextBox::Construct(const FArguments& InArgs)
{
	Text = InArgs._Text;
	HintText = InArgs._HintText;
	ReadOnly = InArgs._IsReadOnly;
	OnTextChanged = InArgs._OnTextChanged;
	OnTextCommitted = InArgs._OnTextCommitted;
}

void SMultiLineEditableTextBox::Construct(const FArguments& InArgs)
{
	Text = InArgs._Text;
	HintText = InArgs._HintText;
	ReadOnly = InArgs._IsReadOnly;
	OnTextChanged = InArgs._OnTextChanged;
	OnTextCommitted = InArgs._OnTextCommitted;
}

void SProgressBar::Construct(const FArguments& InArgs)
{
	Percent = InArgs._Percent;
}

void SProgressBar::SetPercent(TAttribute<TOptional<float>> InPercent)
{
	Percent = MoveTemp(InPercent);
}

void SProgressBar::HostDescribe(UE::Host::FWidgetDescription& OutDescription) const
{
	OutDescription.bHasProgress = true;
	OutDescription.Progress = HostGetPercent();
}

void SImage::Construct(const FArguments& InArgs)
{
	Image = InArgs._Image;
}

void SImage::HostDescribe(UE::Host::FWidgetDescription& OutDescription) const
{
	const FSlateBrush* Brush = Image.Get(nullptr);
	if (Brush != nullptr)
	{
		OutDescription.Detail = Brush->ResourceName.ToString();
	}
}

void SDockTab::Construct(const FArguments& InArgs)
{
	TabRole = InArgs._TabRole;
	Label = InArgs._Label;
	bCanEverClose = InArgs._CanEverClose;
	OnTabClosed = InArgs._OnTabClosed;
	SBorder::Construct(SBorder::FArguments().Padding(FMargin(0.0f))[InArgs._Content.Widget]);
}

void SDockTab::SetContent(TSharedRef<SWidget> InContent)
{
	SBorder::SetContent(InContent);
}

bool SDockTab::RequestCloseTab()
{
	if (!bCanEverClose)
	{
		return false;
	}
	if (TSharedPtr<SWindow> Window = ParentWindow.Pin())
	{
		// The window's closing closes the tab.
		Window->RequestDestroyWindow();
		return true;
	}
	HostNotifyClosed();
	return true;
}

void SDockTab::HostNotifyClosed()
{
	if (bClosed)
	{
		return;
	}
	bClosed = true;
	ParentWindow.Reset();
	OnTabClosed.ExecuteIfBound(StaticCastSharedRef<SDockTab>(AsShared()));
}

void SDockTab::HostDescribe(UE::Host::FWidgetDescription& OutDescription) const
{
	OutDescription.Text = GetTabLabel().ToString();
}

void STableViewBase::HostRebuildIfNeeded()
{
	if (!bItemsNeedRefresh)
	{
		return;
	}
	bItemsNeedRefresh = false;
	TArray<TSharedRef<SWidget>> Rows;
	HostRegenerateRows(Rows);
	GeneratedRows = MoveTemp(Rows);
}

void STableViewBase::HostTick(double CurrentTime, float DeltaTime)
{
	SCompoundWidget::HostTick(CurrentTime, DeltaTime);
	HostRebuildIfNeeded();
}

void STableViewBase::HostGetChildren(TArray<TSharedRef<SWidget>>& OutChildren) const
{
	OutChildren.Append(GeneratedRows);
}
