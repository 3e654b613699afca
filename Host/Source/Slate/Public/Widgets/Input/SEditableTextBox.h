#pragma once

#include "CoreMinimal.h"
#include "Styling/SlateTypes.h"
#include "Widgets/DeclarativeSyntaxSupport.h"
#include "Widgets/Layout/SBorder.h"

DECLARE_DELEGATE_OneParam(FOnTextChanged, const FText&);
DECLARE_DELEGATE_TwoParams(FOnTextCommitted, const FText&, ETextCommit::Type);

/** Host-only: what the single-line and multi-line text boxes share. */
class SHostEditableTextBase : public SBorder
{
public:
	/** Reads the text as the user left it (a bound text is read afresh until the user types). */
	FText GetText() const;
	void SetText(const TAttribute<FText>& InNewText);
	FText GetHintText() const { return HintText.Get(FText::GetEmpty()); }
	bool IsReadOnly() const { return ReadOnly.Get(false); }

	/** Host-only: a user types the whole text and leaves the box; refused when read-only. */
	bool HostTypeText(const FText& InText);

	virtual void HostDescribe(UE::Host::FWidgetDescription& OutDescription) const override;

protected:
	TAttribute<FText> Text;
	TAttribute<FText> HintText;
	TAttribute<bool> ReadOnly;
	FOnTextChanged OnTextChanged;
	FOnTextCommitted OnTextCommitted;
};

class SEditableTextBox : public SHostEditableTextBase
{
public:
	SLATE_BEGIN_ARGS(SEditableTextBox)
		: _IsReadOnly(false)
		, _IsPassword(false)
		{}
		SLATE_STYLE_ARGUMENT(FEditableTextBoxStyle, Style)
		SLATE_ATTRIBUTE(FText, Text)
		SLATE_ATTRIBUTE(FText, HintText)
		SLATE_ATTRIBUTE(bool, IsReadOnly)
		SLATE_ATTRIBUTE(bool, IsPassword)
		SLATE_ATTRIBUTE(FSlateFontInfo, Font)
		SLATE_ATTRIBUTE(float, MinDesiredWidth)
		SLATE_EVENT(FOnTextChanged, OnTextChanged)
		SLATE_EVENT(FOnTextCommitted, OnTextCommitted)
	SLATE_END_ARGS()

	void Construct(const FArguments& InArgs);
};
