#pragma once

#include "CoreMinimal.h"
#include "Styling/SlateTypes.h"
#include "Widgets/DeclarativeSyntaxSupport.h"
#include "Widgets/Layout/SBorder.h"
#include "Widgets/Views/ITableRow.h"
#include "Widgets/Views/STableViewBase.h"

template <typename ItemType>
class STableRow : public ITableRow, public SBorder
{
public:
	SLATE_BEGIN_ARGS(STableRow)
		: _ShowSelection(true)
		, _Padding(FMargin(0.0f))
		{}
		SLATE_STYLE_ARGUMENT(FTableRowStyle, Style)
		SLATE_ARGUMENT(bool, ShowSelection)
		SLATE_ATTRIBUTE(FMargin, Padding)
		SLATE_DEFAULT_SLOT(FArguments, Content)
	SLATE_END_ARGS()

	void Construct(const FArguments& InArgs, const TSharedRef<STableViewBase>& InOwnerTableView)
	{
		OwnerTablePtr = InOwnerTableView;
		SBorder::Construct(SBorder::FArguments().Padding(InArgs._Padding)[InArgs._Content.Widget]);
	}

	virtual TSharedRef<SWidget> AsWidget() override
	{
		return AsShared();
	}

protected:
	TWeakPtr<STableViewBase> OwnerTablePtr;
};
