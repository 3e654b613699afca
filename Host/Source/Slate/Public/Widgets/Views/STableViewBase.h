#pragma once

#include "CoreMinimal.h"
#include "Widgets/SCompoundWidget.h"

/** What every list view shares: the generated rows and the request to regenerate them. */
class STableViewBase : public SCompoundWidget
{
public:
	/** The rows are generated anew for every item at the next frame. */
	virtual void RequestListRefresh()
	{
		bItemsNeedRefresh = true;
	}

	virtual void HostTick(double CurrentTime, float DeltaTime) override;
	virtual void HostGetChildren(TArray<TSharedRef<SWidget>>& OutChildren) const override;

	/** Host-only: generates the rows now when a refresh is pending (the frame loop does it each frame). */
	void HostRebuildIfNeeded();

protected:
	virtual void HostRegenerateRows(TArray<TSharedRef<SWidget>>& OutRows) = 0;

	bool bItemsNeedRefresh = true;
	TArray<TSharedRef<SWidget>> GeneratedRows;
};
