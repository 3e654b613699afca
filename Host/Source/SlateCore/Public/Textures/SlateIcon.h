#pragma once

#include "CoreTypes.h"
#include "UObject/NameTypes.h"

struct FSlateBrush;

/** A brush named by style set and style; resolved through the style registry when asked. */
struct FSlateIcon
{
	FSlateIcon();
	FSlateIcon(const FName InStyleSetName, const FName InStyleName, const FName InSmallStyleName = NAME_None,
		const FName InStatusOverlayStyleName = NAME_None);

	const FSlateBrush* GetIcon() const;
	const FSlateBrush* GetSmallIcon() const;
	const FName& GetStyleSetName() const { return StyleSetName; }
	const FName& GetStyleName() const { return StyleName; }
	bool IsSet() const { return bIsSet; }

	bool operator==(const FSlateIcon& Other) const
	{
		return StyleSetName == Other.StyleSetName && StyleName == Other.StyleName && bIsSet == Other.bIsSet;
	}

private:
	FName StyleSetName;
	FName StyleName;
	FName SmallStyleName;
	bool bIsSet = false;
};
