#pragma once

#include "CoreMinimal.h"
#include "Curves/CurveBase.h"
#include "Curves/RichCurve.h"

#include "CurveFloat.generated.h"

/** A float curve asset ("/Script/Engine.CurveFloat"). */
UCLASS(BlueprintType)
class ENGINE_API UCurveFloat : public UCurveBase
{
	GENERATED_BODY()

public:
	float GetFloatValue(float InTime) const;

	virtual void GetTimeRange(float& MinTime, float& MaxTime) const override;
	virtual void GetValueRange(float& MinValue, float& MaxValue) const override;

	FRichCurve FloatCurve;

	/** The curve fires events at its keys rather than giving values. */
	UPROPERTY()
	bool bIsEventCurve = false;
};
