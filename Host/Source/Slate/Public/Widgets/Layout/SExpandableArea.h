#pragma once

#include "CoreMinimal.h"
#include "Fonts/SlateFontInfo.h"
#include "Widgets/DeclarativeSyntaxSupport.h"
#include "Widgets/SCompoundWidget.h"

DECLARE_DELEGATE_OneParam(FOnBooleanValueChanged, bool);

/** A titled area whose body shows only while it is expanded. */
class SExpandableArea : public SCompoundWidget
{
public:
	SLATE_BEGIN_ARGS(SExpandableArea)
		: _InitiallyCollapsed(false)
		, _AllowAnimatedTransition(true)
		, _Padding(FMargin(1.0f, 0.0f, 1.0f, 0.0f))
		{}
		SLATE_NAMED_SLOT(FArguments, HeaderContent);
		SLATE_NAMED_SLOT(FArguments, BodyContent);
		SLATE_ATTRIBUTE(FText, AreaTitle)
		SLATE_ARGUMENT(bool, InitiallyCollapsed)
		SLATE_ARGUMENT(bool, AllowAnimatedTransition)
		SLATE_ATTRIBUTE(FMargin, Padding)
		SLATE_ATTRIBUTE(FSlateFontInfo, AreaTitleFont)
		SLATE_EVENT(FOnBooleanValueChanged, OnAreaExpansionChanged)
	SLATE_END_ARGS()

	void Construct(const FArguments& InArgs);

	bool IsExpanded() const { return bAreaCollapsed == false; }
	void SetExpanded(bool bExpanded);

	virtual void HostGetChildren(TArray<TSharedRef<SWidget>>& OutChildren) const override;
	virtual void HostDescribe(UE::Host::FWidgetDescription& OutDescription) const override;

private:
	TAttribute<FText> AreaTitle;
	TSharedRef<SWidget> Header = SNullWidget::NullWidget;
	TSharedRef<SWidget> Body = SNullWidget::NullWidget;
	FOnBooleanValueChanged OnAreaExpansionChanged;
	bool bAreaCollapsed = false;
};
