#pragma once

#include "CoreMinimal.h"
#include "Framework/Views/ITypedTableView.h"
#include "Widgets/DeclarativeSyntaxSupport.h"
#include "Widgets/Views/ITableRow.h"
#include "Widgets/Views/STableRow.h"
#include "Widgets/Views/STableViewBase.h"

/** A list of rows made from the caller's array (kept by pointer, read at every refresh). */
template <typename ItemType>
class SListView : public STableViewBase
{
public:
	using FOnGenerateRow = TDelegate<TSharedRef<ITableRow>(ItemType, const TSharedRef<STableViewBase>&)>;

	SLATE_BEGIN_ARGS(SListView<ItemType>)
		: _ListItemsSource(nullptr)
		, _SelectionMode(ESelectionMode::Multi)
		{}
		SLATE_ARGUMENT(const TArray<ItemType>*, ListItemsSource)
		SLATE_EVENT(FOnGenerateRow, OnGenerateRow)
		SLATE_ATTRIBUTE(ESelectionMode::Type, SelectionMode)
		SLATE_ATTRIBUTE(float, ItemHeight)
	SLATE_END_ARGS()

	void Construct(const FArguments& InArgs)
	{
		ItemsSource = InArgs._ListItemsSource;
		OnGenerateRow = InArgs._OnGenerateRow;
		SelectionMode = InArgs._SelectionMode;
	}

	void SetItemsSource(const TArray<ItemType>* InItemsSource)
	{
		ItemsSource = InItemsSource;
		RequestListRefresh();
	}

	ESelectionMode::Type HostGetSelectionMode() const
	{
		return SelectionMode.Get(ESelectionMode::Multi);
	}

protected:
	virtual void HostRegenerateRows(TArray<TSharedRef<SWidget>>& OutRows) override
	{
		if (ItemsSource == nullptr || !OnGenerateRow.IsBound())
		{
			return;
		}
		const TSharedRef<STableViewBase> Owner = StaticCastSharedRef<STableViewBase>(AsShared());
		for (const ItemType& Item : *ItemsSource)
		{
			OutRows.Add(OnGenerateRow.Execute(Item, Owner)->AsWidget());
		}
	}

private:
	const TArray<ItemType>* ItemsSource = nullptr;
	FOnGenerateRow OnGenerateRow;
	TAttribute<ESelectionMode::Type> SelectionMode;
};
