#include "Curves/RichCurve.h"

#include <atomic>

namespace
{
	std::atomic<uint32> LastKeyHandleIndex{0};
}

FKeyHandle::FKeyHandle()
	: Index(++LastKeyHandleIndex)
{
}

FKeyHandle FRichCurve::AddKey(float InTime, float InValue, const bool /*bUnwindRotation*/, FKeyHandle KeyHandle)
{
	int32 Index = 0;
	while (Index < Keys.Num() && Keys[Index].Time < InTime)
	{
		++Index;
	}
	if (Index < Keys.Num() && Keys[Index].Time == InTime)
	{
		Keys[Index].Value = InValue;
		return Handles[Index];
	}
	Keys.Insert(FRichCurveKey(InTime, InValue), Index);
	Handles.Insert(KeyHandle, Index);
	return KeyHandle;
}

void FRichCurve::UpdateOrAddKey(float InTime, float InValue)
{
	AddKey(InTime, InValue);
}

void FRichCurve::DeleteKey(FKeyHandle KeyHandle)
{
	const int32 Index = Handles.IndexOfByKey(KeyHandle);
	if (Index != INDEX_NONE)
	{
		Keys.RemoveAt(Index);
		Handles.RemoveAt(Index);
	}
}

void FRichCurve::Reset()
{
	Keys.Empty();
	Handles.Empty();
}

float FRichCurve::Eval(float InTime, float InDefaultValue) const
{
	if (Keys.Num() == 0)
	{
		return InDefaultValue;
	}
	if (InTime <= Keys[0].Time)
	{
		return Keys[0].Value;
	}
	if (InTime >= Keys.Last().Time)
	{
		return Keys.Last().Value;
	}
	int32 Next = 1;
	while (Keys[Next].Time < InTime)
	{
		++Next;
	}
	const FRichCurveKey& Before = Keys[Next - 1];
	const FRichCurveKey& After = Keys[Next];
	if (Before.InterpMode == RCIM_Constant)
	{
		return Before.Value;
	}
	const float Alpha = (InTime - Before.Time) / (After.Time - Before.Time);
	return Before.Value + (After.Value - Before.Value) * Alpha;
}

void FRichCurve::GetTimeRange(float& MinTime, float& MaxTime) const
{
	MinTime = Keys.Num() > 0 ? Keys[0].Time : 0.0f;
	MaxTime = Keys.Num() > 0 ? Keys.Last().Time : 0.0f;
}

void FRichCurve::GetValueRange(float& MinValue, float& MaxValue) const
{
	MinValue = 0.0f;
	MaxValue = 0.0f;
	for (int32 Index = 0; Index < Keys.Num(); ++Index)
	{
		const float Value = Keys[Index].Value;
		MinValue = Index == 0 || Value < MinValue ? Value : MinValue;
		MaxValue = Index == 0 || Value > MaxValue ? Value : MaxValue;
	}
}
