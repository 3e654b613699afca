#pragma once

// What the registration code that HeaderTool writes (<Module>.gen.cpp) builds on.
#include "CoreMinimal.h"
#include "UObject/Class.h"
#include "UObject/Object.h"
#include "UObject/ObjectMacros.h"
#include "UObject/Package.h"
#include "UObject/UnrealType.h"

#include <atomic>
#include <type_traits>

namespace UECodeGen_Private
{
	/** Identifies one compiled-in module's types: the address of a variable of the module's gen.cpp. */
	struct FCompiledInModuleKey
	{
		int32 Unused = 0;
	};

	struct FMetaDataPairParam
	{
		const TCHAR* Key;
		const TCHAR* Value;
	};

	struct FPropertyParams
	{
		const TCHAR* Name;
		EPropertyFlags Flags;
		FProperty* (*New)();
		const FMetaDataPairParam* MetaData;
		int32 NumMetaData;
	};

	struct FFunctionParams
	{
		const TCHAR* Name;
		EFunctionFlags Flags;
		UFunction::FNativeThunk Thunk;
		void* (*NewParms)();
		void (*DeleteParms)(void*);
		SIZE_T ParmsSize;
		const FPropertyParams* Params;
		int32 NumParams;
		const FMetaDataPairParam* MetaData;
		int32 NumMetaData;
	};

	struct FClassParams
	{
		const FCompiledInModuleKey* Module;
		const TCHAR* Name;
		const TCHAR* CppName;
		const TCHAR* PackageName;
		const TCHAR* ConfigName;
		EClassFlags Flags;
		UClass* (*SuperClassFunc)();
		UClass::ClassConstructorType Constructor;
		SIZE_T Size;
		const FPropertyParams* Properties;
		int32 NumProperties;
		const FFunctionParams* Functions;
		int32 NumFunctions;
		const FMetaDataPairParam* MetaData;
		int32 NumMetaData;
	};

	struct FStructParams
	{
		const FCompiledInModuleKey* Module;
		const TCHAR* Name;
		const TCHAR* CppName;
		const TCHAR* PackageName;
		UScriptStruct* (*SuperStructFunc)();
		UScriptStruct::ICppStructOps* (*StructOpsFunc)();
		const FPropertyParams* Properties;
		int32 NumProperties;
		const FMetaDataPairParam* MetaData;
		int32 NumMetaData;
	};

	struct FEnumeratorParam
	{
		const TCHAR* Name;
		int64 Value;
	};

	struct FEnumParams
	{
		const FCompiledInModuleKey* Module;
		const TCHAR* Name;
		const TCHAR* CppName;
		const TCHAR* PackageName;
		UEnum::ECppForm CppForm;
		const FEnumeratorParam* Enumerators;
		int32 NumEnumerators;
		const FMetaDataPairParam* MetaData;
		int32 NumMetaData;
	};

	using FClassRegisterFn = UClass* (*)();
	using FStructRegisterFn = UScriptStruct* (*)();
	using FEnumRegisterFn = UEnum* (*)();

	COREUOBJECT_API UClass* ConstructUClass(std::atomic<UClass*>& Singleton, const FClassParams& Params);
	COREUOBJECT_API UScriptStruct* ConstructUScriptStruct(std::atomic<UScriptStruct*>& Singleton, const FStructParams& Params);
	COREUOBJECT_API UEnum* ConstructUEnum(std::atomic<UEnum*>& Singleton, const FEnumParams& Params);

	inline UClass* GetOrConstructClass(std::atomic<UClass*>& Singleton, const FClassParams& Params)
	{
		if (UClass* Class = Singleton.load(std::memory_order_acquire))
		{
			return Class;
		}
		return ConstructUClass(Singleton, Params);
	}

	inline UScriptStruct* GetOrConstructStruct(std::atomic<UScriptStruct*>& Singleton, const FStructParams& Params)
	{
		if (UScriptStruct* Struct = Singleton.load(std::memory_order_acquire))
		{
			return Struct;
		}
		return ConstructUScriptStruct(Singleton, Params);
	}

	inline UEnum* GetOrConstructEnum(std::atomic<UEnum*>& Singleton, const FEnumParams& Params)
	{
		if (UEnum* Enum = Singleton.load(std::memory_order_acquire))
		{
			return Enum;
		}
		return ConstructUEnum(Singleton, Params);
	}

	/** The class constructor: the object-initializer constructor when the class declares one. */
	template <typename T>
	UObject* ConstructObject(const FObjectInitializer& ObjectInitializer)
	{
		static_assert(std::is_base_of_v<UObject, T>, "reflected classes derive from UObject");
		if constexpr (std::is_abstract_v<T>)
		{
			(void)ObjectInitializer;
			return nullptr;
		}
		else if constexpr (std::is_constructible_v<T, const FObjectInitializer&>)
		{
			return new T(ObjectInitializer);
		}
		else
		{
			(void)ObjectInitializer;
			return new T();
		}
	}

	template <typename T>
	UScriptStruct::ICppStructOps* GetCppStructOps()
	{
		static UScriptStruct::TCppStructOps<T> Ops;
		return &Ops;
	}

	/** A property for a data member of a class, struct or parameter block; the kind follows the member's type. */
	template <auto Member, typename... ArgTypes>
	FProperty* NewMemberProperty(ArgTypes... Args)
	{
		using FTraits = UE::CoreUObject::Private::TMemberPointerTraits<decltype(Member)>;
		using FLeaf = typename UE::CoreUObject::Private::TPropertyTypeFor<typename FTraits::ValueType>::Type;
		return new UE::CoreUObject::Private::TMemberProperty<FLeaf, Member>(Args...);
	}

	/**
	 * The registration of one module's reflected types: made when the module's library is loaded, destroyed when
	 * it is unloaded. Destruction unregisters the types and destroys every object of them first, so no object or
	 * type outlives the code it points into.
	 */
	class COREUOBJECT_API FCompiledInModule
	{
	public:
		FCompiledInModule(const FCompiledInModuleKey* InKey, const TCHAR* InModuleName,
			const FClassRegisterFn* InClasses, int32 InNumClasses,
			const FStructRegisterFn* InStructs, int32 InNumStructs,
			const FEnumRegisterFn* InEnums, int32 InNumEnums);
		~FCompiledInModule();
		FCompiledInModule(const FCompiledInModule&) = delete;
		FCompiledInModule& operator=(const FCompiledInModule&) = delete;

	private:
		const FCompiledInModuleKey* Key;
	};
}

/**
 * Defines StaticClass() of a class the host declares by hand with UE_HOST_DECLARE_INTRINSIC_CLASS (no HeaderTool):
 * registered on first use under TClass::StaticPackage(), named after the C++ name without its prefix, with no
 * reflected properties or functions. Such classes live as long as the host library.
 */
#define UE_HOST_IMPLEMENT_INTRINSIC_CLASS(TClass, TClassFlags) \
	UClass* TClass::StaticClass() \
	{ \
		static std::atomic<UClass*> Singleton{ nullptr }; \
		static const UECodeGen_Private::FClassParams Params = \
		{ \
			nullptr, TEXT(#TClass) + 1, TEXT(#TClass), TClass::StaticPackage(), nullptr, (TClassFlags) | CLASS_Intrinsic, \
			&TClass::Super::StaticClass, &UECodeGen_Private::ConstructObject<TClass>, sizeof(TClass), \
			nullptr, 0, nullptr, 0, nullptr, 0, \
		}; \
		return UECodeGen_Private::GetOrConstructClass(Singleton, Params); \
	}
