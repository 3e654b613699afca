#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"
#include "UObject/ObjectPtr.h"

#include "ObjectRedirector.generated.h"

/** Stands where an object used to be and points at where it went; a package that holds one imports the destination. */
UCLASS()
class COREUOBJECT_API UObjectRedirector : public UObject
{
	GENERATED_BODY()

public:
	UPROPERTY()
	TObjectPtr<UObject> DestinationObject;
};
