#pragma once

#include "CoreMinimal.h"

class UObject;
class FProperty;

/** Receives the objects a referencer keeps alive during garbage collection. */
class COREUOBJECT_API FReferenceCollector
{
public:
	virtual ~FReferenceCollector() = default;

	virtual void AddReferencedObject(UObject*& Object, const UObject* ReferencingObject = nullptr,
		const FProperty* ReferencingProperty = nullptr) = 0;

	template <typename T>
	void AddReferencedObject(T*& Object, const UObject* ReferencingObject = nullptr, const FProperty* ReferencingProperty = nullptr)
	{
		UObject* Reference = Object;
		AddReferencedObject(Reference, ReferencingObject, ReferencingProperty);
		Object = static_cast<T*>(Reference);
	}

	template <typename T>
	void AddReferencedObjects(TArray<T*>& ObjectArray, const UObject* ReferencingObject = nullptr,
		const FProperty* ReferencingProperty = nullptr)
	{
		for (T*& Object : ObjectArray)
		{
			AddReferencedObject(Object, ReferencingObject, ReferencingProperty);
		}
	}
};

/** A C++ object that keeps UObjects alive: the collector asks it for its references on every collection. */
class COREUOBJECT_API FGCObject
{
public:
	FGCObject();
	FGCObject(const FGCObject&);
	FGCObject& operator=(const FGCObject&)
	{
		return *this;
	}
	virtual ~FGCObject();

	virtual void AddReferencedObjects(FReferenceCollector& Collector) = 0;
	virtual FString GetReferencerName() const = 0;
};
