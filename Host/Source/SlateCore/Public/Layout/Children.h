#pragma once

#include "CoreMinimal.h"
#include "Containers/Array.h"
#include "Templates/SharedPointer.h"

class SWidget;

/**
 * A widget's children in slot order (a slot holding the null widget counts). On the host it is a snapshot taken by
 * SWidget::GetChildren: ask again after the widget's slots change.
 */
class FChildren
{
public:
	int32 Num() const;
	TSharedRef<SWidget> GetChildAt(int32 Index);
	TSharedRef<const SWidget> GetChildAt(int32 Index) const;

	/** Host-only: SWidget::GetChildren fills it. */
	void HostSet(TArray<TSharedRef<SWidget>>&& InWidgets);

private:
	TArray<TSharedRef<SWidget>> Widgets;
};
