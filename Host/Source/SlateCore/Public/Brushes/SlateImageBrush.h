#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"
#include "Math/Vector2D.h"
#include "Styling/SlateBrush.h"

struct FSlateImageBrush : public FSlateBrush
{
	FSlateImageBrush(const FName& InImageName, const FVector2D& InImageSize,
		const FLinearColor& InTint = FLinearColor(1.0f, 1.0f, 1.0f, 1.0f), ESlateBrushTileType::Type InTiling = ESlateBrushTileType::NoTile)
	{
		ResourceName = InImageName;
		ImageSize = InImageSize;
		TintColor = FSlateColor(InTint);
		Tiling = InTiling;
	}

	FSlateImageBrush(const FString& InImageName, const FVector2D& InImageSize,
		const FLinearColor& InTint = FLinearColor(1.0f, 1.0f, 1.0f, 1.0f), ESlateBrushTileType::Type InTiling = ESlateBrushTileType::NoTile)
		: FSlateImageBrush(FName(*InImageName), InImageSize, InTint, InTiling)
	{
	}

	FSlateImageBrush(const FString& InImageName, const FVector2D& InImageSize, const FSlateColor& InTint,
		ESlateBrushTileType::Type InTiling = ESlateBrushTileType::NoTile)
		: FSlateImageBrush(FName(*InImageName), InImageSize, FLinearColor(1.0f, 1.0f, 1.0f, 1.0f), InTiling)
	{
		TintColor = InTint;
	}
};

/** An SVG image; it lives in the same header as in the engine. */
struct FSlateVectorImageBrush : public FSlateBrush
{
	FSlateVectorImageBrush(const FString& InImageName, const FVector2D& InImageSize,
		const FLinearColor& InTint = FLinearColor(1.0f, 1.0f, 1.0f, 1.0f), ESlateBrushTileType::Type InTiling = ESlateBrushTileType::NoTile)
	{
		ResourceName = FName(*InImageName);
		ImageSize = InImageSize;
		TintColor = FSlateColor(InTint);
		Tiling = InTiling;
		bIsVectorImage = true;
	}

	FSlateVectorImageBrush(const FString& InImageName, const FVector2D& InImageSize, const FSlateColor& InTint,
		ESlateBrushTileType::Type InTiling = ESlateBrushTileType::NoTile)
		: FSlateVectorImageBrush(InImageName, InImageSize, FLinearColor(1.0f, 1.0f, 1.0f, 1.0f), InTiling)
	{
		TintColor = InTint;
	}
};
