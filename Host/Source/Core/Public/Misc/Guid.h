#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"

class FArchive;

enum class EGuidFormats
{
	/** "00000000000000000000000000000000", upper case */
	Digits,
	/** "00000000000000000000000000000000", lower case */
	DigitsLower,
	/** "00000000-0000-0000-0000-000000000000" */
	DigitsWithHyphens,
	/** "00000000-0000-0000-0000-000000000000", lower case */
	DigitsWithHyphensLower,
	/** "{00000000-0000-0000-0000-000000000000}" */
	DigitsWithHyphensInBraces,
	/** "(00000000-0000-0000-0000-000000000000)" */
	DigitsWithHyphensInParentheses,
	/** "{0x00000000,0x0000,0x0000,{0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00}}" */
	HexValuesInBraces,
	/** "00000000-00000000-00000000-00000000" */
	UniqueObjectGuid,
	/** 22 characters: base64 of the 16 bytes with '-' and '_' for '+' and '/', no padding */
	Short,
	/** 25 characters: the 128-bit value in base 36 (0-9, A-Z) */
	Base36Encoded
};

/** A 128-bit identifier; all zero is the invalid value. */
struct FGuid
{
public:
	constexpr FGuid()
		: A(0)
		, B(0)
		, C(0)
		, D(0)
	{
	}

	constexpr FGuid(uint32 InA, uint32 InB, uint32 InC, uint32 InD)
		: A(InA)
		, B(InB)
		, C(InC)
		, D(InD)
	{
	}

	/** Parses any of the known forms; invalid text leaves the zero GUID. */
	explicit FGuid(const FString& InGuidStr);

	friend bool operator==(const FGuid& X, const FGuid& Y)
	{
		return ((X.A ^ Y.A) | (X.B ^ Y.B) | (X.C ^ Y.C) | (X.D ^ Y.D)) == 0;
	}

	friend bool operator!=(const FGuid& X, const FGuid& Y)
	{
		return !(X == Y);
	}

	friend bool operator<(const FGuid& X, const FGuid& Y)
	{
		if (X.A != Y.A)
		{
			return X.A < Y.A;
		}
		if (X.B != Y.B)
		{
			return X.B < Y.B;
		}
		if (X.C != Y.C)
		{
			return X.C < Y.C;
		}
		return X.D < Y.D;
	}

	uint32& operator[](int32 Index);
	const uint32& operator[](int32 Index) const;

	void Invalidate()
	{
		A = B = C = D = 0;
	}

	bool IsValid() const
	{
		return (A | B | C | D) != 0;
	}

	FString ToString(EGuidFormats Format = EGuidFormats::Digits) const;
	void AppendString(FString& Out, EGuidFormats Format = EGuidFormats::Digits) const;

	/** 128 random bits, never all zero. */
	static FGuid NewGuid();
	/** Tries the known forms by their length and shape. */
	static bool Parse(const FString& GuidString, FGuid& OutGuid);
	static bool ParseExact(const FString& GuidString, EGuidFormats Format, FGuid& OutGuid);

	friend uint32 GetTypeHash(const FGuid& Guid);
	friend FArchive& operator<<(FArchive& Ar, FGuid& G);

	uint32 A;
	uint32 B;
	uint32 C;
	uint32 D;
};

inline FString LexToString(const FGuid& Value)
{
	return Value.ToString();
}

inline void LexFromString(FGuid& Result, const TCHAR* String)
{
	FGuid::Parse(FString(String), Result);
}
