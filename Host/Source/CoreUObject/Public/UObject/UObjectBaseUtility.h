#pragma once

#include "CoreMinimal.h"
#include "UObject/ObjectMacros.h"
#include "UObject/UObjectBase.h"

class UPackage;

/** Names, paths, flags and class checks of an object. */
class COREUOBJECT_API UObjectBaseUtility : public UObjectBase
{
public:
	void SetFlags(EObjectFlags NewFlags)
	{
		ObjectFlags |= NewFlags;
	}
	void ClearFlags(EObjectFlags FlagsToClear)
	{
		ObjectFlags &= ~FlagsToClear;
	}
	bool HasAnyFlags(EObjectFlags FlagsToCheck) const
	{
		return (ObjectFlags & FlagsToCheck) != 0;
	}
	bool HasAllFlags(EObjectFlags FlagsToCheck) const
	{
		return (ObjectFlags & FlagsToCheck) == FlagsToCheck;
	}
	EObjectFlags GetMaskedFlags(EObjectFlags Mask = RF_AllFlags) const
	{
		return ObjectFlags & Mask;
	}

	/** Marks the object as garbage: IsValid() turns false and the next garbage collection frees it. */
	void MarkAsGarbage();
	void ClearGarbage();
	bool IsGarbage() const
	{
		return HasAnyFlags(RF_MirroredGarbage);
	}

	/** Keeps the object (and its outers) alive through garbage collection until RemoveFromRoot. */
	void AddToRoot();
	void RemoveFromRoot();
	bool IsRooted() const;

	FString GetName() const;
	void GetName(FString& ResultString) const;
	/** "/Script/Velumo.VelumoSettings", "/Engine/Transient.Bridge_0", "Pkg.Outer:Inner" (up to StopOuter). */
	FString GetPathName(const UObject* StopOuter = nullptr) const;
	void GetPathName(const UObject* StopOuter, FString& ResultString) const;
	/** The class name, a space and the path name. */
	FString GetFullName(const UObject* StopOuter = nullptr) const;

	UPackage* GetOutermost() const;
	UPackage* GetPackage() const
	{
		return GetOutermost();
	}
	UObject* GetOutermostObject() const;
	bool IsIn(const UObject* SomeOuter) const;
	bool IsInPackage(const UPackage* SomePackage) const;

	template <typename T>
	T* GetTypedOuter() const;

	bool IsA(const UClass* SomeBase) const;
	template <typename OtherClassType>
	bool IsA(OtherClassType SomeBase) const
	{
		const UClass* SomeBaseClass = SomeBase;
		return IsA(SomeBaseClass);
	}
	template <typename T>
	bool IsA() const
	{
		return IsA(T::StaticClass());
	}

	/** The class default object or an archetype. */
	bool IsTemplate(EObjectFlags TemplateTypes = RF_ArchetypeObject | RF_ClassDefaultObject) const;

	/** Editor-side dirty mark of the object's package. */
	bool MarkPackageDirty() const;
};

/** True for a live object that is not marked as garbage. */
COREUOBJECT_API bool IsValid(const UObject* Test);
