#pragma once

#include "CoreMinimal.h"
#include "Widgets/Input/SEditableTextBox.h"

class SMultiLineEditableTextBox : public SHostEditableTextBase
{
public:
	SLATE_BEGIN_ARGS(SMultiLineEditableTextBox)
		: _IsReadOnly(false)
		, _AlwaysShowScrollbars(false)
		, _AutoWrapText(false)
		, _AllowMultiLine(true)
		{}
		SLATE_STYLE_ARGUMENT(FEditableTextBoxStyle, Style)
		SLATE_ATTRIBUTE(FText, Text)
		SLATE_ATTRIBUTE(FText, HintText)
		SLATE_ATTRIBUTE(bool, IsReadOnly)
		SLATE_ARGUMENT(bool, AlwaysShowScrollbars)
		SLATE_ATTRIBUTE(bool, AutoWrapText)
		SLATE_ATTRIBUTE(bool, AllowMultiLine)
		SLATE_ATTRIBUTE(FSlateFontInfo, Font)
		SLATE_EVENT(FOnTextChanged, OnTextChanged)
		SLATE_EVENT(FOnTextCommitted, OnTextCommitted)
	SLATE_END_ARGS()

	void Construct(const FArguments& InArgs);
};
