#pragma once

#include "CoreTypes.h"
#include "Fonts/SlateFontInfo.h"
#include "Layout/Margin.h"
#include "Styling/SlateBrush.h"
#include "Styling/SlateColor.h"
#include "Styling/SlateWidgetStyle.h"

enum class ECheckBoxState : uint8
{
	Unchecked,
	Checked,
	Undetermined,
};

namespace ESlateCheckBoxType
{
	enum Type : uint8
	{
		CheckBox,
		ToggleButton,
	};
}

struct FCheckBoxStyle : public FSlateWidgetStyle
{
	static const FName TypeName;
	virtual const FName GetTypeName() const override { return TypeName; }
	static const FCheckBoxStyle& GetDefault();

	/** Which style this is, for the host's printout ("RadioButton", "Checkbox", ...). */
	FName HostStyleName = FName(TEXT("Checkbox"));
	ESlateCheckBoxType::Type CheckBoxType = ESlateCheckBoxType::CheckBox;
};

struct FButtonStyle : public FSlateWidgetStyle
{
	static const FName TypeName;
	virtual const FName GetTypeName() const override { return TypeName; }
	static const FButtonStyle& GetDefault();

	FSlateBrush Normal;
};

struct FTextBlockStyle : public FSlateWidgetStyle
{
	static const FName TypeName;
	virtual const FName GetTypeName() const override { return TypeName; }
	static const FTextBlockStyle& GetDefault();

	FSlateFontInfo Font;
	FSlateColor ColorAndOpacity;
};

struct FTableRowStyle : public FSlateWidgetStyle
{
	static const FName TypeName;
	virtual const FName GetTypeName() const override { return TypeName; }
	static const FTableRowStyle& GetDefault();
};

struct FProgressBarStyle : public FSlateWidgetStyle
{
	static const FName TypeName;
	virtual const FName GetTypeName() const override { return TypeName; }
	static const FProgressBarStyle& GetDefault();
};

struct FEditableTextBoxStyle : public FSlateWidgetStyle
{
	static const FName TypeName;
	virtual const FName GetTypeName() const override { return TypeName; }
	static const FEditableTextBoxStyle& GetDefault();
};
