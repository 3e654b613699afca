#include "Math/Color.h"
#include "Math/Vector2D.h"

#include <cmath>

namespace
{
	float SrgbToLinear(uint8 Value)
	{
		const float C = Value / 255.0f;
		return C <= 0.04045f ? C / 12.92f : std::pow((C + 0.055f) / 1.055f, 2.4f);
	}

	uint8 LinearToSrgb(float Value)
	{
		const float Clamped = Value < 0.0f ? 0.0f : (Value > 1.0f ? 1.0f : Value);
		const float C = Clamped <= 0.0031308f ? Clamped * 12.92f : 1.055f * std::pow(Clamped, 1.0f / 2.4f) - 0.055f;
		return static_cast<uint8>(std::floor(C * 255.999f));
	}

	uint8 ToByte(float Value)
	{
		const float Clamped = Value < 0.0f ? 0.0f : (Value > 1.0f ? 1.0f : Value);
		return static_cast<uint8>(std::floor(Clamped * 255.999f));
	}

	int32 HexDigit(TCHAR Char)
	{
		if (Char >= TEXT('0') && Char <= TEXT('9'))
		{
			return Char - TEXT('0');
		}
		if (Char >= TEXT('a') && Char <= TEXT('f'))
		{
			return Char - TEXT('a') + 10;
		}
		if (Char >= TEXT('A') && Char <= TEXT('F'))
		{
			return Char - TEXT('A') + 10;
		}
		return 0;
	}
}

const FLinearColor FLinearColor::White(1.0f, 1.0f, 1.0f);
const FLinearColor FLinearColor::Gray(0.5f, 0.5f, 0.5f);
const FLinearColor FLinearColor::Black(0.0f, 0.0f, 0.0f);
const FLinearColor FLinearColor::Transparent(0.0f, 0.0f, 0.0f, 0.0f);
const FLinearColor FLinearColor::Red(1.0f, 0.0f, 0.0f);
const FLinearColor FLinearColor::Green(0.0f, 1.0f, 0.0f);
const FLinearColor FLinearColor::Blue(0.0f, 0.0f, 1.0f);
const FLinearColor FLinearColor::Yellow(1.0f, 1.0f, 0.0f);

const FColor FColor::White(255, 255, 255);
const FColor FColor::Black(0, 0, 0);
const FColor FColor::Transparent(0, 0, 0, 0);
const FColor FColor::Red(255, 0, 0);
const FColor FColor::Green(0, 255, 0);
const FColor FColor::Blue(0, 0, 255);
const FColor FColor::Yellow(255, 255, 0);

const FVector2D FVector2D::ZeroVector(0.0, 0.0);
const FVector2D FVector2D::UnitVector(1.0, 1.0);

FLinearColor::FLinearColor(const FColor& Color)
	: R(SrgbToLinear(Color.R))
	, G(SrgbToLinear(Color.G))
	, B(SrgbToLinear(Color.B))
	, A(Color.A / 255.0f)
{
}

FLinearColor FLinearColor::FromSRGBColor(const FColor& Color)
{
	return FLinearColor(Color);
}

FColor FLinearColor::ToFColor(const bool bSRGB) const
{
	if (bSRGB)
	{
		return FColor(LinearToSrgb(R), LinearToSrgb(G), LinearToSrgb(B), ToByte(A));
	}
	return FColor(ToByte(R), ToByte(G), ToByte(B), ToByte(A));
}

FString FLinearColor::ToString() const
{
	return FString::Printf(TEXT("(R=%f,G=%f,B=%f,A=%f)"), R, G, B, A);
}

FString FColor::ToHex() const
{
	return FString::Printf(TEXT("%02X%02X%02X%02X"), R, G, B, A);
}

FColor FColor::FromHex(const FString& HexString)
{
	FString Hex = HexString;
	if (!Hex.IsEmpty() && Hex[0] == TEXT('#'))
	{
		Hex = Hex.RightChop(1);
	}
	const int32 Len = Hex.Len();
	if (Len != 3 && Len != 6 && Len != 8)
	{
		return FColor(0, 0, 0, 0);
	}
	if (Len == 3)
	{
		return FColor(static_cast<uint8>(HexDigit(Hex[0]) * 17), static_cast<uint8>(HexDigit(Hex[1]) * 17), static_cast<uint8>(HexDigit(Hex[2]) * 17));
	}
	const auto Byte = [&Hex](int32 Index) { return static_cast<uint8>(HexDigit(Hex[Index]) * 16 + HexDigit(Hex[Index + 1])); };
	return FColor(Byte(0), Byte(2), Byte(4), Len == 8 ? Byte(6) : 255);
}
