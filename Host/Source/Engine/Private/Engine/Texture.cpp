#include "Engine/Texture.h"

#include "Serialization/Archive.h"

#include <cstring>

namespace
{
	int32 BytesPerPixel(ETextureSourceFormat Format)
	{
		switch (Format)
		{
		case TSF_G8:
			return 1;
		case TSF_BGRA8:
			return 4;
		default:
			return 0;
		}
	}
}

void FTextureSource::Init(int32 NewSizeX, int32 NewSizeY, int32 NewNumSlices, int32 NewNumMips, ETextureSourceFormat NewFormat,
	const uint8* NewData)
{
	SizeX = NewSizeX;
	SizeY = NewSizeY;
	NumSlices = NewNumSlices;
	NumMips = NewNumMips;
	Format = NewFormat;
	const int64 Size = CalcMipSize(0);
	Pixels.SetNumZeroed(static_cast<int32>(Size));
	if (NewData && Size > 0)
	{
		std::memcpy(Pixels.GetData(), NewData, static_cast<size_t>(Size));
	}
}

int64 FTextureSource::CalcMipSize(int32 MipIndex) const
{
	const int64 Width = FMath::Max(SizeX >> MipIndex, 1);
	const int64 Height = FMath::Max(SizeY >> MipIndex, 1);
	return SizeX > 0 && SizeY > 0 ? Width * Height * BytesPerPixel(Format) : 0;
}

void FTextureSource::Serialize(FArchive& Ar)
{
	int32 FormatValue = static_cast<int32>(Format);
	Ar << SizeX << SizeY << NumSlices << NumMips << FormatValue;
	Format = static_cast<ETextureSourceFormat>(FormatValue);
	int32 Num = Pixels.Num();
	Ar << Num;
	if (Ar.IsLoading())
	{
		// A damaged file must not make us allocate what its header claims.
		if (Num < 0 || Num != CalcMipSize(0))
		{
			Ar.SetError();
			Pixels.Empty();
			return;
		}
		Pixels.SetNumUninitialized(Num);
	}
	Ar.Serialize(Pixels.GetData(), Num);
}

void UTexture::Serialize(FArchive& Ar)
{
	Super::Serialize(Ar);
	Source.Serialize(Ar);
}
