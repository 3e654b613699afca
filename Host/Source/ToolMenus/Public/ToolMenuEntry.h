#pragma once

#include "CoreMinimal.h"
#include "Framework/Commands/UIAction.h"
#include "Misc/Attribute.h"
#include "Textures/SlateIcon.h"
#include "ToolMenuDelegates.h"
#include "ToolMenuOwner.h"

enum class EMultiBlockType : uint8
{
	None,
	ButtonRow,
	EditableText,
	Heading,
	MenuEntry,
	Separator,
	ToolBarButton,
	ToolBarComboButton,
	Widget,
};

struct FToolMenuEntry
{
	FToolMenuEntry() = default;

	static FToolMenuEntry InitToolBarButton(const FName InName, const FToolUIActionChoice& InAction,
		const TAttribute<FText>& InLabel = TAttribute<FText>(), const TAttribute<FText>& InToolTip = TAttribute<FText>(),
		const TAttribute<FSlateIcon>& InIcon = TAttribute<FSlateIcon>(),
		const EUserInterfaceActionType::Type UserInterfaceActionType = EUserInterfaceActionType::Button, FName InTutorialHighlightName = NAME_None)
	{
		FToolMenuEntry Entry(EMultiBlockType::ToolBarButton, InName, InLabel, InToolTip, InIcon, InAction, UserInterfaceActionType);
		(void)InTutorialHighlightName;
		return Entry;
	}

	static FToolMenuEntry InitMenuEntry(const FName InName, const TAttribute<FText>& InLabel, const TAttribute<FText>& InToolTip,
		const TAttribute<FSlateIcon>& InIcon, const FToolUIActionChoice& InAction,
		const EUserInterfaceActionType::Type UserInterfaceActionType = EUserInterfaceActionType::Button, const FName InTutorialHighlightName = NAME_None)
	{
		FToolMenuEntry Entry(EMultiBlockType::MenuEntry, InName, InLabel, InToolTip, InIcon, InAction, UserInterfaceActionType);
		(void)InTutorialHighlightName;
		return Entry;
	}

	const FUIAction* GetActionForCommand() const
	{
		return Action.GetUIAction();
	}

	FName Name;
	FToolMenuOwner Owner;
	EMultiBlockType Type = EMultiBlockType::None;
	EUserInterfaceActionType::Type UserInterfaceActionType = EUserInterfaceActionType::Button;
	TAttribute<FText> Label;
	TAttribute<FText> ToolTip;
	TAttribute<FSlateIcon> Icon;
	FToolUIActionChoice Action;

private:
	FToolMenuEntry(EMultiBlockType InType, FName InName, const TAttribute<FText>& InLabel, const TAttribute<FText>& InToolTip,
		const TAttribute<FSlateIcon>& InIcon, const FToolUIActionChoice& InAction, EUserInterfaceActionType::Type InActionType)
		: Name(InName)
		, Type(InType)
		, UserInterfaceActionType(InActionType)
		, Label(InLabel)
		, ToolTip(InToolTip)
		, Icon(InIcon)
		, Action(InAction)
	{
	}
};
