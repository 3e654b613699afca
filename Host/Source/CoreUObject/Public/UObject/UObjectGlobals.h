#pragma once

#include "CoreMinimal.h"
#include "UObject/ObjectMacros.h"

class UObject;
class UClass;
class UPackage;
class FObjectInstancingGraph;

namespace UE::CoreUObject::Private
{
	struct FObjectInitializerAccess;
}

/**
 * What a constructor sees of the object being made: its class, outer, name, flags and template. The engine's
 * constructors take it as a parameter (UFoo(const FObjectInitializer& ObjectInitializer)); FObjectInitializer::Get()
 * returns the one of the construction in progress on this thread.
 */
class COREUOBJECT_API FObjectInitializer
{
public:
	FObjectInitializer() = default;
	FObjectInitializer(const FObjectInitializer&) = delete;
	FObjectInitializer& operator=(const FObjectInitializer&) = delete;

	/** The initializer of the construction in progress on this thread (fatal when there is none). */
	static FObjectInitializer& Get();

	UObject* GetObj() const;
	UClass* GetClass() const
	{
		return Class;
	}
	UObject* GetArchetype() const
	{
		return Template;
	}

	template <typename TReturnType>
	TReturnType* CreateDefaultSubobject(UObject* Outer, FName SubobjectName, bool bTransient = false) const;

private:
	friend class UObjectBase;
	friend struct UE::CoreUObject::Private::FObjectInitializerAccess;

	UClass* Class = nullptr;
	UObject* Outer = nullptr;
	FName Name;
	EObjectFlags Flags = RF_NoFlags;
	UObject* Template = nullptr;
	class UObjectBase* Object = nullptr;
	FObjectInitializer* Previous = nullptr;
};

struct COREUOBJECT_API FStaticConstructObjectParameters
{
	explicit FStaticConstructObjectParameters(const UClass* InClass)
		: Class(InClass)
	{
	}

	const UClass* Class = nullptr;
	UObject* Outer = nullptr;
	FName Name;
	EObjectFlags SetFlags = RF_NoFlags;
	UObject* Template = nullptr;
	bool bCopyTransientsFromClassDefaults = false;
	FObjectInstancingGraph* InstanceGraph = nullptr;
	UPackage* ExternalPackage = nullptr;
};

/** Makes an object of Params.Class; what NewObject calls. */
COREUOBJECT_API UObject* StaticConstructObject_Internal(const FStaticConstructObjectParameters& Params);

/** The top-level package of objects that are never saved ("/Engine/Transient"). */
COREUOBJECT_API UPackage* GetTransientPackage();

/** Finds the package of that long name, or makes it. */
COREUOBJECT_API UPackage* CreatePackage(const TCHAR* PackageName);
COREUOBJECT_API UPackage* FindPackage(UObject* InOuter, const TCHAR* PackageName);

/** The object named Name inside InOuter (or the object with that full path when InOuter is null). */
COREUOBJECT_API UObject* StaticFindObject(UClass* Class, UObject* InOuter, const TCHAR* Name, bool ExactClass = false);
COREUOBJECT_API UObject* StaticFindObjectFast(UClass* Class, UObject* InOuter, FName InName, bool ExactClass = false);

/** A name not yet taken inside Outer: "<BaseName or class name>_<N>". */
COREUOBJECT_API FName MakeUniqueObjectName(UObject* Outer, const UClass* Class, FName BaseName = FName());

/**
 * Frees every object that nothing keeps alive: not rooted, not held by a TStrongObjectPtr or an FGCObject, not
 * carrying one of KeepFlags, not a class default object, and not reachable through the object properties of a
 * kept object. Objects marked as garbage go unless rooted. Game thread.
 */
COREUOBJECT_API void CollectGarbage(EObjectFlags KeepFlags, bool bPerformFullPurge = true);

/** Registers the reflected types of modules loaded since the last call and makes their class default objects. */
COREUOBJECT_API void ProcessNewlyLoadedUObjects(FName Package = FName(), bool bCanProcessNewlyLoadedObjects = true);

namespace UE::CoreUObject::Private
{
	COREUOBJECT_API bool IsChildOfClass(const UClass* Class, const UClass* Base);
	COREUOBJECT_API UObject* GetClassDefaultObject(const UClass* Class);
}

template <typename T>
T* NewObject(UObject* Outer, const UClass* Class, FName Name = FName(), EObjectFlags Flags = RF_NoFlags, UObject* Template = nullptr,
	bool bCopyTransientsFromClassDefaults = false, FObjectInstancingGraph* InInstanceGraph = nullptr, UPackage* InExternalPackage = nullptr)
{
	if (!Class)
	{
		Class = T::StaticClass();
	}
	check(UE::CoreUObject::Private::IsChildOfClass(Class, T::StaticClass()));
	FStaticConstructObjectParameters Params(Class);
	Params.Outer = Outer;
	Params.Name = Name;
	Params.SetFlags = Flags;
	Params.Template = Template;
	Params.bCopyTransientsFromClassDefaults = bCopyTransientsFromClassDefaults;
	Params.InstanceGraph = InInstanceGraph;
	Params.ExternalPackage = InExternalPackage;
	return static_cast<T*>(StaticConstructObject_Internal(Params));
}

template <typename T>
T* NewObject(UObject* Outer = (UObject*)GetTransientPackage())
{
	return NewObject<T>(Outer, T::StaticClass());
}

template <typename T>
T* NewObject(UObject* Outer, FName Name, EObjectFlags Flags = RF_NoFlags, UObject* Template = nullptr,
	bool bCopyTransientsFromClassDefaults = false, FObjectInstancingGraph* InInstanceGraph = nullptr, UPackage* InExternalPackage = nullptr)
{
	return NewObject<T>(Outer, T::StaticClass(), Name, Flags, Template, bCopyTransientsFromClassDefaults, InInstanceGraph, InExternalPackage);
}

template <typename TReturnType>
TReturnType* FObjectInitializer::CreateDefaultSubobject(UObject* InOuter, FName SubobjectName, bool bTransient) const
{
	return NewObject<TReturnType>(InOuter, TReturnType::StaticClass(), SubobjectName,
		bTransient ? (RF_DefaultSubObject | RF_Transient) : RF_DefaultSubObject);
}

/** The class default object of T, made (and loaded from config) on first use. */
template <typename T>
const T* GetDefault()
{
	return static_cast<const T*>(UE::CoreUObject::Private::GetClassDefaultObject(T::StaticClass()));
}

/** The same object as GetDefault, writable. */
template <typename T>
T* GetMutableDefault()
{
	return static_cast<T*>(UE::CoreUObject::Private::GetClassDefaultObject(T::StaticClass()));
}

template <typename T>
const T* GetDefault(const UClass* Class)
{
	check(UE::CoreUObject::Private::IsChildOfClass(Class, T::StaticClass()));
	return static_cast<const T*>(UE::CoreUObject::Private::GetClassDefaultObject(Class));
}

template <typename T>
T* GetMutableDefault(const UClass* Class)
{
	check(UE::CoreUObject::Private::IsChildOfClass(Class, T::StaticClass()));
	return static_cast<T*>(UE::CoreUObject::Private::GetClassDefaultObject(Class));
}

template <typename T>
T* FindObject(UObject* Outer, const TCHAR* Name, bool ExactClass = false)
{
	return static_cast<T*>(StaticFindObject(T::StaticClass(), Outer, Name, ExactClass));
}

template <typename T>
T* FindObjectChecked(UObject* Outer, const TCHAR* Name, bool ExactClass = false)
{
	T* Result = FindObject<T>(Outer, Name, ExactClass);
	check(Result);
	return Result;
}

/** Finds by full path ("/Script/Velumo.VelumoSettings"). */
template <typename T>
T* FindFirstObject(const TCHAR* Name)
{
	return FindObject<T>(nullptr, Name);
}
