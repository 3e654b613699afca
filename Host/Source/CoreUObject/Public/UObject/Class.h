#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"
#include "UObject/UnrealType.h"

#include <type_traits>

class FObjectInitializer;

/** A reflected type or function: carries the editor metadata of its declaration. */
class COREUOBJECT_API UField : public UObject
{
	UE_HOST_DECLARE_INTRINSIC_CLASS(UField, UObject, TEXT("/Script/CoreUObject"))

public:
	const FString& GetMetaData(const TCHAR* Key) const;
	const FString& GetMetaData(const FName& Key) const;
	const FString* FindMetaData(const TCHAR* Key) const;
	const FString* FindMetaData(const FName& Key) const;
	bool HasMetaData(const TCHAR* Key) const;
	bool HasMetaData(const FName& Key) const;
	void SetMetaData(const TCHAR* Key, const TCHAR* InValue);
	void SetMetaData(const FName& Key, const TCHAR* InValue);
	void RemoveMetaData(const TCHAR* Key);
	void RemoveMetaData(const FName& Key);
	bool GetBoolMetaData(const TCHAR* Key) const;
	bool GetBoolMetaData(const FName& Key) const;
	int32 GetIntMetaData(const TCHAR* Key) const;
	int32 GetIntMetaData(const FName& Key) const;
	const TMap<FName, FString>* GetMetaDataMap() const;

	FText GetDisplayNameText() const;
	FText GetToolTipText(bool bShortTooltip = false) const;

	UClass* GetOwnerClass() const;
	UStruct* GetOwnerStruct() const;

protected:
	UE::CoreUObject::Private::FMetaData MetaData;
};

/** A type with properties: the base of classes, script structs and functions. */
class COREUOBJECT_API UStruct : public UField
{
	UE_HOST_DECLARE_INTRINSIC_CLASS(UStruct, UField, TEXT("/Script/CoreUObject"))

public:
	virtual ~UStruct() override;

	UStruct* GetSuperStruct() const
	{
		return SuperStruct;
	}
	void SetSuperStruct(UStruct* NewSuperStruct)
	{
		SuperStruct = NewSuperStruct;
	}
	bool IsChildOf(const UStruct* SomeBase) const;
	template <typename T>
	bool IsChildOf() const
	{
		return IsChildOf(T::StaticClass());
	}

	/** The property of that name in this type or its supers. */
	FProperty* FindPropertyByName(FName InName) const;

	/** Adds a property at the end of this type's own properties (takes ownership). */
	void AddCppProperty(FProperty* Property);

	int32 GetPropertiesSize() const
	{
		return PropertiesSize;
	}
	int32 GetStructureSize() const
	{
		return PropertiesSize;
	}
	int32 GetMinAlignment() const
	{
		return MinAlignment;
	}

	/** The first own property; the rest follow through FField::Next, in declaration order. */
	FField* ChildProperties = nullptr;
	int32 PropertiesSize = 0;
	int32 MinAlignment = 1;

protected:
	UStruct* SuperStruct = nullptr;
};

/** A USTRUCT: its properties plus the C++ operations that make, copy and destroy values of it. */
class COREUOBJECT_API UScriptStruct : public UStruct
{
	UE_HOST_DECLARE_INTRINSIC_CLASS(UScriptStruct, UStruct, TEXT("/Script/CoreUObject"))

public:
	struct ICppStructOps
	{
		ICppStructOps(int32 InSize, int32 InAlignment)
			: Size(InSize)
			, Alignment(InAlignment)
		{
		}
		virtual ~ICppStructOps() = default;

		int32 GetSize() const
		{
			return Size;
		}
		int32 GetAlignment() const
		{
			return Alignment;
		}
		virtual void Construct(void* Dest) = 0;
		virtual void Destruct(void* Dest) = 0;
		virtual bool Copy(void* Dest, const void* Src, int32 ArrayDim) = 0;
		virtual bool HasIdentical() const = 0;
		virtual bool Identical(const void* A, const void* B, uint32 PortFlags, bool& bOutResult) = 0;

	private:
		int32 Size;
		int32 Alignment;
	};

	template <typename CppStruct>
	struct TCppStructOps final : public ICppStructOps
	{
		TCppStructOps()
			: ICppStructOps(static_cast<int32>(sizeof(CppStruct)), static_cast<int32>(alignof(CppStruct)))
		{
		}
		virtual void Construct(void* Dest) override
		{
			::new (Dest) CppStruct();
		}
		virtual void Destruct(void* Dest) override
		{
			static_cast<CppStruct*>(Dest)->~CppStruct();
		}
		virtual bool Copy(void* Dest, const void* Src, int32 ArrayDim) override
		{
			for (int32 Index = 0; Index < ArrayDim; ++Index)
			{
				static_cast<CppStruct*>(Dest)[Index] = static_cast<const CppStruct*>(Src)[Index];
			}
			return true;
		}
		virtual bool HasIdentical() const override
		{
			return requires(const CppStruct& A, const CppStruct& B) { { A == B } -> std::convertible_to<bool>; };
		}
		virtual bool Identical(const void* A, const void* B, uint32 PortFlags, bool& bOutResult) override
		{
			(void)PortFlags;
			if constexpr (requires(const CppStruct& X, const CppStruct& Y) { { X == Y } -> std::convertible_to<bool>; })
			{
				bOutResult = *static_cast<const CppStruct*>(A) == *static_cast<const CppStruct*>(B);
				return true;
			}
			else
			{
				(void)A;
				(void)B;
				bOutResult = false;
				return false;
			}
		}
	};

	ICppStructOps* GetCppStructOps() const
	{
		return CppStructOps;
	}
	void InitializeStruct(void* Dest, int32 ArrayDim = 1) const;
	void DestroyStruct(void* Dest, int32 ArrayDim = 1) const;
	void CopyScriptStruct(void* Dest, const void* Src, int32 ArrayDim = 1) const;
	/** Property by property, unless the C++ type has its own ==. */
	bool CompareScriptStruct(const void* A, const void* B, uint32 PortFlags) const;
	/** "(Name=Value,...)" over the reflected properties. */
	void ExportText(FString& ValueStr, const void* Value, const void* Defaults, UObject* OwnerObject, int32 PortFlags,
		UObject* ExportRootScope, bool bAllowNativeOverride = true) const;
	const TCHAR* ImportText(const TCHAR* Buffer, void* Value, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText,
		const FString& StructName, bool bAllowNativeOverride = true) const;

	ICppStructOps* CppStructOps = nullptr;
};

/** A reflected function: its parameters are its properties, in declaration order, the return value last. */
class COREUOBJECT_API UFunction : public UStruct
{
	UE_HOST_DECLARE_INTRINSIC_CLASS(UFunction, UStruct, TEXT("/Script/CoreUObject"))

public:
	/** Calls the C++ function on Context with the parameter block Parms. */
	typedef void (*FNativeThunk)(UObject* Context, void* Parms);

	EFunctionFlags FunctionFlags = FUNC_None;
	uint8 NumParms = 0;
	uint16 ParmsSize = 0;

	bool HasAnyFunctionFlags(EFunctionFlags FlagsToCheck) const
	{
		return (FunctionFlags & FlagsToCheck) != 0;
	}
	bool HasAllFunctionFlags(EFunctionFlags FlagsToCheck) const
	{
		return (FunctionFlags & FlagsToCheck) == FlagsToCheck;
	}
	UClass* GetOuterUClass() const;
	UFunction* GetSuperFunction() const
	{
		return static_cast<UFunction*>(GetSuperStruct());
	}
	FProperty* GetReturnProperty() const;

	/** A parameter block with every parameter default-constructed; release it with FreeParms. */
	void* AllocateParms() const;
	void FreeParms(void* Parms) const;
	/** Runs the function (a static one ignores Context). */
	void Invoke(UObject* Context, void* Parms) const;

	FNativeThunk NativeThunk = nullptr;
	void* (*NewParmsFunc)() = nullptr;
	void (*DeleteParmsFunc)(void*) = nullptr;
};

/** A reflected class. */
class COREUOBJECT_API UClass : public UStruct
{
	UE_HOST_DECLARE_INTRINSIC_CLASS(UClass, UStruct, TEXT("/Script/CoreUObject"))

public:
	typedef UObject* (*ClassConstructorType)(const FObjectInitializer& ObjectInitializer);

	UClass* GetSuperClass() const
	{
		return static_cast<UClass*>(GetSuperStruct());
	}

	/** The class default object; made (with its config values) on first use unless bCreateIfNeeded is false. */
	UObject* GetDefaultObject(bool bCreateIfNeeded = true) const;
	template <typename T>
	T* GetDefaultObject() const
	{
		return static_cast<T*>(GetDefaultObject());
	}
	FName GetDefaultObjectName() const;

	EClassFlags GetClassFlags() const
	{
		return ClassFlags;
	}
	bool HasAnyClassFlags(EClassFlags FlagsToCheck) const
	{
		return (ClassFlags & FlagsToCheck) != 0;
	}
	bool HasAllClassFlags(EClassFlags FlagsToCheck) const
	{
		return (ClassFlags & FlagsToCheck) == FlagsToCheck;
	}
	bool IsNative() const
	{
		return HasAnyClassFlags(CLASS_Native);
	}

	/** The config file the class's config properties use (the branch's file, e.g. the project's saved user file). */
	FString GetConfigName() const;

	UFunction* FindFunctionByName(FName InName, EIncludeSuperFlag::Type IncludeSuper = EIncludeSuperFlag::IncludeSuper) const;
	/** The class's own functions, in declaration order. */
	const TArray<UFunction*>& GetFunctions() const
	{
		return Functions;
	}
	void AddFunction(UFunction* Function);

	/** The C++ class name with its prefix ("UVelumoSettings"). */
	FString GetPrefixCPP() const;
	const TCHAR* GetCppName() const
	{
		return CppName;
	}

	ClassConstructorType ClassConstructor = nullptr;
	EClassFlags ClassFlags = CLASS_None;
	FName ClassConfigName;
	UObject* ClassDefaultObject = nullptr;
	const TCHAR* CppName = nullptr;

private:
	TArray<UFunction*> Functions;
};

/** A reflected enumeration. Names are "EFoo::Value" for enum classes, as the engine stores them. */
class COREUOBJECT_API UEnum : public UField
{
	UE_HOST_DECLARE_INTRINSIC_CLASS(UEnum, UField, TEXT("/Script/CoreUObject"))

public:
	enum class ECppForm
	{
		Regular,
		Namespaced,
		EnumClass
	};

	ECppForm GetCppForm() const
	{
		return CppForm;
	}
	/** Including the trailing _MAX entry. */
	int32 NumEnums() const
	{
		return Names.Num();
	}
	FName GetNameByIndex(int32 Index) const;
	int64 GetValueByIndex(int32 Index) const;
	FString GetNameStringByIndex(int32 Index) const;
	FName GetNameByValue(int64 InValue) const;
	FString GetNameStringByValue(int64 InValue) const;
	int32 GetIndexByName(FName InName) const;
	int32 GetIndexByValue(int64 InValue) const;
	/** Accepts the short name ("Value") or the full one ("EFoo::Value"); INDEX_NONE when unknown. */
	int64 GetValueByName(FName InName) const;
	int64 GetValueByNameString(const FString& SearchString) const;
	int64 GetMaxEnumValue() const;
	bool IsValidEnumValue(int64 InValue) const;
	FText GetDisplayNameTextByIndex(int32 Index) const;
	FText GetDisplayNameTextByValue(int64 InValue) const;
	FText GetToolTipTextByIndex(int32 Index) const;
	/** Metadata of the enumeration, or of one enumerator ("<Name>.<Key>") when NameIndex is given. */
	FString GetMetaData(const TCHAR* Key, int32 NameIndex = INDEX_NONE) const;
	bool HasMetaData(const TCHAR* Key, int32 NameIndex = INDEX_NONE) const;

	/** Sets the enumerators (registration) and adds the _MAX entry. */
	void SetEnums(const TArray<TPair<FName, int64>>& InNames, ECppForm InCppForm);

private:
	FString ShortName(int32 Index) const;

	TArray<TPair<FName, int64>> Names;
	ECppForm CppForm = ECppForm::Regular;
};

namespace EFieldIteratorFlags
{
	enum SuperClassFlags
	{
		ExcludeSuper = 0,
		IncludeSuper
	};
	enum DeprecatedPropertyFlags
	{
		ExcludeDeprecated = 0,
		IncludeDeprecated
	};
	enum InterfaceClassFlags
	{
		ExcludeInterfaces = 0,
		IncludeInterfaces
	};
}

namespace UE::CoreUObject::Private
{
	COREUOBJECT_API void CollectFields(const UStruct* Struct, bool bIncludeSuper, bool bFunctions, TArray<void*>& OutFields);
}

/**
 * Iterates the properties of a struct, class or function (T = FProperty or one of its kinds) or the functions
 * of a class (T = UFunction): own fields first in declaration order, then the super's.
 */
template <typename T>
class TFieldIterator
{
public:
	explicit TFieldIterator(const UStruct* InStruct,
		EFieldIteratorFlags::SuperClassFlags InSuperClassFlags = EFieldIteratorFlags::IncludeSuper,
		EFieldIteratorFlags::DeprecatedPropertyFlags InDeprecatedFieldFlags = EFieldIteratorFlags::IncludeDeprecated,
		EFieldIteratorFlags::InterfaceClassFlags InInterfaceFieldFlags = EFieldIteratorFlags::ExcludeInterfaces)
	{
		(void)InDeprecatedFieldFlags;
		(void)InInterfaceFieldFlags;
		TArray<void*> All;
		constexpr bool bFunctions = std::is_base_of_v<UObject, T>;
		UE::CoreUObject::Private::CollectFields(InStruct, InSuperClassFlags == EFieldIteratorFlags::IncludeSuper, bFunctions, All);
		for (void* Field : All)
		{
			if constexpr (bFunctions)
			{
				if (static_cast<UObject*>(Field)->IsA(T::StaticClass()))
				{
					Fields.Add(static_cast<T*>(static_cast<UObject*>(Field)));
				}
			}
			else
			{
				if (T* Typed = CastField<T>(static_cast<FField*>(Field)))
				{
					Fields.Add(Typed);
				}
			}
		}
	}

	explicit operator bool() const
	{
		return Index < Fields.Num();
	}
	bool operator!() const
	{
		return !static_cast<bool>(*this);
	}
	TFieldIterator& operator++()
	{
		++Index;
		return *this;
	}
	T* operator*() const
	{
		return Fields[Index];
	}
	T* operator->() const
	{
		return Fields[Index];
	}
	/** The struct that declares the current field. */
	UStruct* GetStruct() const;

	friend bool operator==(const TFieldIterator& Lhs, const TFieldIterator& Rhs)
	{
		return Lhs.Index == Rhs.Index;
	}
	friend bool operator!=(const TFieldIterator& Lhs, const TFieldIterator& Rhs)
	{
		return !(Lhs == Rhs);
	}

private:
	TArray<T*> Fields;
	int32 Index = 0;
};

template <typename T>
struct TFieldRange
{
	explicit TFieldRange(const UStruct* InStruct, EFieldIteratorFlags::SuperClassFlags InSuperClassFlags = EFieldIteratorFlags::IncludeSuper)
		: Iterator(InStruct, InSuperClassFlags)
	{
	}

	struct FIterator
	{
		TFieldIterator<T>* Iterator;
		bool operator!=(const FIterator&) const
		{
			return static_cast<bool>(*Iterator);
		}
		FIterator& operator++()
		{
			++(*Iterator);
			return *this;
		}
		T* operator*() const
		{
			return **Iterator;
		}
	};

	FIterator begin()
	{
		return FIterator{ &Iterator };
	}
	FIterator end()
	{
		return FIterator{ &Iterator };
	}

	TFieldIterator<T> Iterator;
};

template <typename T>
UStruct* TFieldIterator<T>::GetStruct() const
{
	if constexpr (std::is_base_of_v<UObject, T>)
	{
		return dynamic_cast<UStruct*>(Fields[Index]->GetOuter());
	}
	else
	{
		return Fields[Index]->GetOwnerStruct();
	}
}
