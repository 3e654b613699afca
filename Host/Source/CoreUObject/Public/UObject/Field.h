#pragma once

#include "CoreMinimal.h"
#include "UObject/ObjectMacros.h"

class UObject;
class UStruct;
class UClass;

/** The type of a field (FProperty and its kinds), named as the engine names it ("StrProperty"). */
class COREUOBJECT_API FFieldClass
{
public:
	FFieldClass(const TCHAR* InName, FFieldClass* InSuperClass);
	FFieldClass(const FFieldClass&) = delete;
	FFieldClass& operator=(const FFieldClass&) = delete;

	FString GetName() const;
	FName GetFName() const;
	FFieldClass* GetSuperClass() const
	{
		return SuperClass;
	}
	bool IsChildOf(const FFieldClass* InClass) const;

private:
	const TCHAR* Name;
	FFieldClass* SuperClass;
};

// Declares the field-class accessors of an FField kind; UE_HOST_IMPLEMENT_FIELD defines them in a .cpp.
#define UE_HOST_DECLARE_FIELD(TField) \
public: \
	static FFieldClass* StaticClass(); \
	virtual FFieldClass* GetClass() const override \
	{ \
		return StaticClass(); \
	}

#define UE_HOST_IMPLEMENT_FIELD(TField, TSuperField) \
	FFieldClass* TField::StaticClass() \
	{ \
		static FFieldClass Class(TEXT(#TField) + 1, TSuperField::StaticClass()); \
		return &Class; \
	}

namespace UE::CoreUObject::Private
{
	/** Editor metadata of a reflected field or type (key lookups ignore case, like FName). */
	class COREUOBJECT_API FMetaData
	{
	public:
		const FString* Find(const FName& Key) const;
		const FString& Get(const FName& Key) const;
		bool Has(const FName& Key) const
		{
			return Find(Key) != nullptr;
		}
		void Set(const FName& Key, const FString& Value);
		void Remove(const FName& Key);
		const TMap<FName, FString>& GetMap() const
		{
			return Values;
		}

	private:
		TMap<FName, FString> Values;
	};
}

/** Base of the reflected properties: a name, an owner (class, struct or function) and editor metadata. */
class COREUOBJECT_API FField
{
public:
	FField();
	virtual ~FField();
	FField(const FField&) = delete;
	FField& operator=(const FField&) = delete;

	static FFieldClass* StaticClass();
	virtual FFieldClass* GetClass() const
	{
		return StaticClass();
	}

	bool IsA(const FFieldClass* FieldClass) const
	{
		return GetClass()->IsChildOf(FieldClass);
	}
	template <typename T>
	bool IsA() const
	{
		return IsA(T::StaticClass());
	}

	FName GetFName() const
	{
		return NamePrivate;
	}
	FString GetName() const;
	FString GetAuthoredName() const
	{
		return GetName();
	}
	/** Owner path, then ':' and the field name ("/Script/Velumo.VelumoSettings:SiteBaseUrl"). */
	FString GetPathName() const;
	FString GetFullName() const;

	UObject* GetOwnerUObject() const
	{
		return OwnerPrivate;
	}
	UStruct* GetOwnerStruct() const;
	UClass* GetOwnerClass() const;
	template <typename T>
	T* GetOwner() const
	{
		return dynamic_cast<T*>(OwnerPrivate);
	}

	const FString& GetMetaData(const TCHAR* Key) const;
	const FString& GetMetaData(const FName& Key) const;
	const FString* FindMetaData(const TCHAR* Key) const;
	const FString* FindMetaData(const FName& Key) const;
	bool HasMetaData(const TCHAR* Key) const;
	bool HasMetaData(const FName& Key) const;
	void SetMetaData(const TCHAR* Key, const TCHAR* InValue);
	void SetMetaData(const FName& Key, const TCHAR* InValue);
	void SetMetaData(const FName& Key, FString&& InValue);
	void RemoveMetaData(const TCHAR* Key);
	void RemoveMetaData(const FName& Key);
	bool GetBoolMetaData(const TCHAR* Key) const;
	bool GetBoolMetaData(const FName& Key) const;
	int32 GetIntMetaData(const TCHAR* Key) const;
	int32 GetIntMetaData(const FName& Key) const;
	float GetFloatMetaData(const TCHAR* Key) const;
	const TMap<FName, FString>* GetMetaDataMap() const;

	/** The DisplayName metadata, else the name made readable ("bKeepArchives" -> "Keep Archives"). */
	FText GetDisplayNameText() const;
	/** The ToolTip metadata, else the display name. */
	FText GetToolTipText(bool bShortTooltip = false) const;

	/** Next field of the same owner, in declaration order. */
	FField* Next = nullptr;

	/** Names the field and attaches it to its owner; used by the reflection registration only. */
	void InitField(FName InName, UObject* InOwner);

protected:
	FName NamePrivate;
	UObject* OwnerPrivate = nullptr;
	UE::CoreUObject::Private::FMetaData MetaData;
};

/** The field as a T when it is one, else nullptr. */
template <typename T>
T* CastField(FField* Src)
{
	return Src && Src->IsA<T>() ? static_cast<T*>(Src) : nullptr;
}

template <typename T>
const T* CastField(const FField* Src)
{
	return Src && Src->IsA<T>() ? static_cast<const T*>(Src) : nullptr;
}

template <typename T>
T* CastFieldChecked(FField* Src)
{
	T* Result = CastField<T>(Src);
	check(Result);
	return Result;
}

template <typename T>
const T* CastFieldChecked(const FField* Src)
{
	const T* Result = CastField<T>(Src);
	check(Result);
	return Result;
}

namespace UE::CoreUObject::Private
{
	/** "bKeepArchives" -> "Keep Archives", "SiteBaseUrl" -> "Site Base Url": the editor's readable form of a name. */
	COREUOBJECT_API FString NameToDisplayString(const FString& InDisplayName, bool bIsBool);
}
