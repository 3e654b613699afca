#include "HostSupport/HostSlate.h"

#include "Framework/Application/SlateApplication.h"
#include "Widgets/Input/SButton.h"
#include "Widgets/Input/SCheckBox.h"
#include "Widgets/Input/SEditableTextBox.h"
#include "Widgets/SNullWidget.h"
#include "Widgets/SWindow.h"

namespace
{
	/** Deep enough for any dialog; a widget that holds itself stops here instead of looping. */
	constexpr int32 MaxTreeDepth = 128;

	void Walk(const TSharedRef<SWidget>& Widget, int32 Depth, bool bParentVisible, bool bParentEnabled, bool bIncludeCollapsed,
		TArray<UE::Host::FWidgetLine>& OutLines)
	{
		if (Widget == SNullWidget::NullWidget || Depth > MaxTreeDepth)
		{
			return;
		}
		const EVisibility Visibility = Widget->GetVisibility();
		if (Visibility == EVisibility::Collapsed && !bIncludeCollapsed)
		{
			return;
		}
		UE::Host::FWidgetLine Line;
		Line.Widget = Widget;
		Line.Depth = Depth;
		Line.Type = Widget->GetTypeAsString();
		Line.bVisible = bParentVisible && Visibility.IsVisible();
		Line.bEnabled = bParentEnabled && Widget->IsEnabled();
		Line.ToolTip = Widget->HostGetToolTipText().ToString();
		Widget->HostDescribe(Line.Description);
		const bool bVisible = Line.bVisible;
		const bool bEnabled = Line.bEnabled;
		OutLines.Add(MoveTemp(Line));
		TArray<TSharedRef<SWidget>> Children;
		Widget->HostGetChildren(Children);
		for (const TSharedRef<SWidget>& Child : Children)
		{
			Walk(Child, Depth + 1, bVisible, bEnabled, bIncludeCollapsed, OutLines);
		}
	}

	const TCHAR* CheckStateName(ECheckBoxState State)
	{
		switch (State)
		{
		case ECheckBoxState::Checked: return TEXT("checked");
		case ECheckBoxState::Unchecked: return TEXT("unchecked");
		default: return TEXT("undetermined");
		}
	}

	FString FormatLine(const UE::Host::FWidgetLine& Line)
	{
		FString Result = FString::ChrN(Line.Depth * 2, TEXT(' ')) + Line.Type;
		const UE::Host::FWidgetDescription& Description = Line.Description;
		if (!Description.Text.IsEmpty())
		{
			Result += FString::Printf(TEXT(" \"%s\""), *Description.Text);
		}
		if (Description.bHasCheckState)
		{
			Result += FString::Printf(TEXT(" [%s]"), CheckStateName(Description.CheckState));
		}
		if (Description.bHasProgress)
		{
			Result += Description.Progress.IsSet() ? FString::Printf(TEXT(" [%.0f%%]"), Description.Progress.GetValue() * 100.0f)
												   : FString(TEXT(" [indeterminate]"));
		}
		if (!Description.Detail.IsEmpty())
		{
			Result += FString::Printf(TEXT(" (%s)"), *Description.Detail);
		}
		if (!Line.bEnabled)
		{
			Result += TEXT(" [disabled]");
		}
		if (!Line.bVisible)
		{
			Result += TEXT(" [hidden]");
		}
		return Result;
	}

	/** The first visible, enabled widget of the type whose description satisfies the test. */
	template <typename WidgetType, typename PredicateType>
	TSharedPtr<WidgetType> FindUsable(const TSharedRef<SWidget>& Root, const TCHAR* TypeName, PredicateType&& Predicate, bool& bOutFoundDisabled)
	{
		bOutFoundDisabled = false;
		for (const UE::Host::FWidgetLine& Line : UE::Host::WalkWidgets(Root))
		{
			if (!Line.bVisible || !Line.Type.Equals(TypeName, ESearchCase::CaseSensitive) || !Predicate(Line))
			{
				continue;
			}
			if (!Line.bEnabled)
			{
				bOutFoundDisabled = true;
				continue;
			}
			return StaticCastSharedPtr<WidgetType>(Line.Widget);
		}
		return nullptr;
	}
}

namespace UE::Host
{
	TArray<FWidgetLine> WalkWidgets(const TSharedRef<SWidget>& Root, bool bIncludeCollapsed)
	{
		TArray<FWidgetLine> Lines;
		Walk(Root, 0, true, true, bIncludeCollapsed, Lines);
		return Lines;
	}

	FString DescribeWidgets(const TSharedRef<SWidget>& Root, bool bIncludeCollapsed)
	{
		FString Result;
		for (const FWidgetLine& Line : WalkWidgets(Root, bIncludeCollapsed))
		{
			Result += FormatLine(Line) + TEXT("\n");
		}
		return Result;
	}

	FString DescribeWindows()
	{
		FString Result;
		for (const TSharedRef<SWindow>& Window : GetOpenWindows())
		{
			Result += DescribeWidgets(Window);
		}
		return Result;
	}

	TSharedPtr<SWidget> FindWidget(const TSharedRef<SWidget>& Root, const FString& Type, const FString& Text)
	{
		for (const FWidgetLine& Line : WalkWidgets(Root))
		{
			if (Line.bVisible && (Type.IsEmpty() || Line.Type.Equals(Type, ESearchCase::CaseSensitive))
				&& Line.Description.Text.Equals(Text, ESearchCase::CaseSensitive))
			{
				return Line.Widget;
			}
		}
		return nullptr;
	}

	bool ClickButton(const TSharedRef<SWidget>& Root, const FString& Text)
	{
		bool bDisabled = false;
		const TSharedPtr<SButton> Button = FindUsable<SButton>(Root, TEXT("SButton"),
			[&Text](const FWidgetLine& Line) { return Line.Description.Text.Equals(Text, ESearchCase::CaseSensitive); }, bDisabled);
		if (!Button.IsValid())
		{
			return false;
		}
		Button->HostClick();
		return true;
	}

	bool ToggleCheckBox(const TSharedRef<SWidget>& Root, const FString& Label)
	{
		bool bDisabled = false;
		const TSharedPtr<SCheckBox> CheckBox = FindUsable<SCheckBox>(Root, TEXT("SCheckBox"),
			[&Label](const FWidgetLine& Line) { return Line.Description.Text.Equals(Label, ESearchCase::CaseSensitive); }, bDisabled);
		if (!CheckBox.IsValid())
		{
			return false;
		}
		CheckBox->ToggleCheckedState();
		return true;
	}

	bool TypeText(const TSharedRef<SWidget>& Root, const FString& Hint, const FString& Text)
	{
		for (const FWidgetLine& Line : WalkWidgets(Root))
		{
			const bool bTextBox = Line.Type == TEXT("SEditableTextBox") || Line.Type == TEXT("SMultiLineEditableTextBox");
			if (!bTextBox || !Line.bVisible || !Line.bEnabled)
			{
				continue;
			}
			const TSharedPtr<SHostEditableTextBase> Box = StaticCastSharedPtr<SHostEditableTextBase>(Line.Widget);
			if (Hint.IsEmpty() || Box->GetHintText().ToString().Equals(Hint, ESearchCase::CaseSensitive))
			{
				return Box->HostTypeText(FText::FromString(Text));
			}
		}
		return false;
	}
}
