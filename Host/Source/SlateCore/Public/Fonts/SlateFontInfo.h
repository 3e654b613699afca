#pragma once

#include "CoreTypes.h"
#include "UObject/NameTypes.h"

struct FFontOutlineSettings
{
	int32 OutlineSize = 0;
};

struct FSlateFontInfo
{
	FSlateFontInfo() = default;

	FSlateFontInfo(const FName InTypefaceFontName, const float InSize)
		: TypefaceFontName(InTypefaceFontName)
		, Size(InSize)
	{
	}

	bool operator==(const FSlateFontInfo& Other) const
	{
		return TypefaceFontName == Other.TypefaceFontName && Size == Other.Size;
	}

	FName TypefaceFontName;
	float Size = 10.0f;
	FFontOutlineSettings OutlineSettings;
};
