#include "Curves/CurveFloat.h"

void UCurveBase::GetTimeRange(float& MinTime, float& MaxTime) const
{
	MinTime = 0.0f;
	MaxTime = 0.0f;
}

void UCurveBase::GetValueRange(float& MinValue, float& MaxValue) const
{
	MinValue = 0.0f;
	MaxValue = 0.0f;
}

float UCurveFloat::GetFloatValue(float InTime) const
{
	return FloatCurve.Eval(InTime);
}

void UCurveFloat::GetTimeRange(float& MinTime, float& MaxTime) const
{
	FloatCurve.GetTimeRange(MinTime, MaxTime);
}

void UCurveFloat::GetValueRange(float& MinValue, float& MaxValue) const
{
	FloatCurve.GetValueRange(MinValue, MaxValue);
}
