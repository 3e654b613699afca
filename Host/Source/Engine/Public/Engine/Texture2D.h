#pragma once

#include "CoreMinimal.h"
#include "Engine/Texture.h"

#include "Texture2D.generated.h"

/** A two-dimensional texture asset ("/Script/Engine.Texture2D"). */
UCLASS()
class ENGINE_API UTexture2D : public UTexture
{
	GENERATED_BODY()

public:
	/** The width and height of the top mip; the host has no platform data, so these are the source's. */
	int32 GetSizeX() const
	{
		return Source.GetSizeX();
	}
	int32 GetSizeY() const
	{
		return Source.GetSizeY();
	}
};
