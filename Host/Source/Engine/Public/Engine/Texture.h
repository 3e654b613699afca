#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

#include "Texture.generated.h"

/** The pixel layout of a texture's source data. */
enum ETextureSourceFormat : int32
{
	TSF_Invalid = 0,
	TSF_G8 = 1,
	TSF_BGRA8 = 2,
};

/** The editor-side pixels a texture was imported from, kept in its package. */
class ENGINE_API FTextureSource
{
public:
	/** Sets the size and format and copies the pixels of the first mip (SizeX * SizeY * bytes per pixel). */
	void Init(int32 NewSizeX, int32 NewSizeY, int32 NewNumSlices, int32 NewNumMips, ETextureSourceFormat NewFormat,
		const uint8* NewData = nullptr);

	bool IsValid() const
	{
		return SizeX > 0 && SizeY > 0 && Format != TSF_Invalid;
	}
	int32 GetSizeX() const
	{
		return SizeX;
	}
	int32 GetSizeY() const
	{
		return SizeY;
	}
	ETextureSourceFormat GetFormat() const
	{
		return Format;
	}
	int64 CalcMipSize(int32 MipIndex) const;
	/** The first mip's pixels; empty before Init. */
	const TArray<uint8>& GetMipData() const
	{
		return Pixels;
	}

	void Serialize(FArchive& Ar);

private:
	TArray<uint8> Pixels;
	int32 SizeX = 0;
	int32 SizeY = 0;
	int32 NumSlices = 0;
	int32 NumMips = 0;
	ETextureSourceFormat Format = TSF_Invalid;
};

/** A texture asset: its source pixels (editor data) and how it is used. */
UCLASS(abstract)
class ENGINE_API UTexture : public UObject
{
	GENERATED_BODY()

public:
	virtual void Serialize(FArchive& Ar) override;

	FTextureSource Source;

	/** The texture holds colours (sRGB) rather than data such as normals. */
	UPROPERTY()
	bool SRGB = true;
};
