#pragma once

#include "CoreMinimal.h"
#include "Curves/KeyHandle.h"

/** How the curve runs from one key to the next. */
enum ERichCurveInterpMode : int
{
	RCIM_Linear,
	RCIM_Constant,
	RCIM_Cubic,
	RCIM_None
};

/** One key: a value at a time, and how the curve leaves it. */
struct FRichCurveKey
{
	FRichCurveKey() = default;
	FRichCurveKey(float InTime, float InValue)
		: Time(InTime)
		, Value(InValue)
	{
	}

	ERichCurveInterpMode InterpMode = RCIM_Linear;
	float Time = 0.0f;
	float Value = 0.0f;
};

/**
 * A curve of float keys sorted by time. Between two keys it interpolates as the earlier key says (cubic keys
 * are read as linear here); before the first and after the last key it holds their values.
 */
struct ENGINE_API FRichCurve
{
	/** Adds a key, or changes the value of the key at that time. */
	FKeyHandle AddKey(float InTime, float InValue, const bool bUnwindRotation = false, FKeyHandle KeyHandle = FKeyHandle());
	void UpdateOrAddKey(float InTime, float InValue);
	void DeleteKey(FKeyHandle KeyHandle);
	void Reset();

	float Eval(float InTime, float InDefaultValue = 0.0f) const;
	int32 GetNumKeys() const
	{
		return Keys.Num();
	}
	bool IsEmpty() const
	{
		return Keys.Num() == 0;
	}
	void GetTimeRange(float& MinTime, float& MaxTime) const;
	void GetValueRange(float& MinValue, float& MaxValue) const;
	const TArray<FRichCurveKey>& GetConstRefOfKeys() const
	{
		return Keys;
	}

	/** Sorted by time. */
	TArray<FRichCurveKey> Keys;

private:
	/** Parallel to Keys. */
	TArray<FKeyHandle> Handles;
};
