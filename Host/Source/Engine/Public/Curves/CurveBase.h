#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

#include "CurveBase.generated.h"

/** An asset that holds one or more curves. */
UCLASS(abstract)
class ENGINE_API UCurveBase : public UObject
{
	GENERATED_BODY()

public:
	/** The earliest and latest key time over all of the asset's curves; 0 and 0 without keys. */
	virtual void GetTimeRange(float& MinTime, float& MaxTime) const;
	virtual void GetValueRange(float& MinValue, float& MaxValue) const;
};
