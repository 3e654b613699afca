#include "UObject/Object.h"

#include "UObjectRegistry.h"

#include "Misc/ConfigCacheIni.h"
#include "Misc/Paths.h"
#include "UObject/Class.h"
#include "UObject/Package.h"
#include "UObject/UnrealType.h"

using namespace UE::CoreUObject::Private;

// ---------------------------------------------------------------------------------------------------------------
// UObjectBase / UObjectBaseUtility
// ---------------------------------------------------------------------------------------------------------------

bool UObjectBase::IsValidLowLevel() const
{
	return InternalIndex != INDEX_NONE && ClassPrivate;
}

void UObjectBaseUtility::MarkAsGarbage()
{
	SetFlags(RF_MirroredGarbage);
}

void UObjectBaseUtility::ClearGarbage()
{
	ClearFlags(RF_MirroredGarbage);
}

void UObjectBaseUtility::AddToRoot()
{
	FObjectRegistry::Get().SetRooted(this, true);
}

void UObjectBaseUtility::RemoveFromRoot()
{
	FObjectRegistry::Get().SetRooted(this, false);
}

bool UObjectBaseUtility::IsRooted() const
{
	return FObjectRegistry::Get().IsRooted(this);
}

FString UObjectBaseUtility::GetName() const
{
	return GetFName().ToString();
}

void UObjectBaseUtility::GetName(FString& ResultString) const
{
	ResultString = GetName();
}

FString UObjectBaseUtility::GetPathName(const UObject* StopOuter) const
{
	FString Result;
	GetPathName(StopOuter, Result);
	return Result;
}

void UObjectBaseUtility::GetPathName(const UObject* StopOuter, FString& ResultString) const
{
	if (static_cast<const UObjectBase*>(this) == static_cast<const UObjectBase*>(StopOuter))
	{
		ResultString += TEXT("None");
		return;
	}
	UObject* Outer = GetOuter();
	if (Outer && Outer != StopOuter)
	{
		Outer->GetPathName(StopOuter, ResultString);
		// A subobject of a top-level object is written with ':' ("Pkg.Class:Function"), as the engine does.
		UObject* OuterOuter = Outer->GetOuter();
		const bool bSubobjectDelimiter = Outer->GetClass() != UPackage::StaticClass() && OuterOuter &&
			OuterOuter->GetClass() == UPackage::StaticClass();
		ResultString += bSubobjectDelimiter ? TEXT(":") : TEXT(".");
	}
	ResultString += GetName();
}

FString UObjectBaseUtility::GetFullName(const UObject* StopOuter) const
{
	const UClass* Class = GetClass();
	return (Class ? Class->GetName() : FString(TEXT("None"))) + TEXT(" ") + GetPathName(StopOuter);
}

UPackage* UObjectBaseUtility::GetOutermost() const
{
	UObject* Top = GetOutermostObject();
	return Top && Top->GetClass() && Top->GetClass()->IsChildOf(UPackage::StaticClass()) ? static_cast<UPackage*>(Top) : nullptr;
}

UObject* UObjectBaseUtility::GetOutermostObject() const
{
	const UObjectBaseUtility* Top = this;
	while (Top->GetOuter())
	{
		Top = Top->GetOuter();
	}
	return const_cast<UObject*>(static_cast<const UObject*>(Top));
}

bool UObjectBaseUtility::IsIn(const UObject* SomeOuter) const
{
	for (UObject* Outer = GetOuter(); Outer; Outer = Outer->GetOuter())
	{
		if (Outer == SomeOuter)
		{
			return true;
		}
	}
	return SomeOuter == nullptr;
}

bool UObjectBaseUtility::IsInPackage(const UPackage* SomePackage) const
{
	return static_cast<const UObjectBase*>(this) != static_cast<const UObjectBase*>(SomePackage) && GetOutermost() == SomePackage;
}

bool UObjectBaseUtility::IsA(const UClass* SomeBase) const
{
	const UClass* Class = GetClass();
	return SomeBase && Class && Class->IsChildOf(SomeBase);
}

bool UObjectBaseUtility::IsTemplate(EObjectFlags TemplateTypes) const
{
	for (const UObjectBaseUtility* Object = this; Object; Object = Object->GetOuter())
	{
		if (Object->HasAnyFlags(TemplateTypes))
		{
			return true;
		}
	}
	return false;
}

bool UObjectBaseUtility::MarkPackageDirty() const
{
	UPackage* Package = GetOutermost();
	if (!Package || Package->HasAnyFlags(RF_Transient))
	{
		return false;
	}
	Package->SetDirtyFlag(true);
	return true;
}

bool IsValid(const UObject* Test)
{
	return Test && !Test->IsGarbage() && !Test->HasAnyFlags(RF_BeginDestroyed);
}

// ---------------------------------------------------------------------------------------------------------------
// UObject
// ---------------------------------------------------------------------------------------------------------------

UObject::UObject()
{
}

UObject::UObject(const FObjectInitializer& ObjectInitializer)
{
	(void)ObjectInitializer;
}

UObject::~UObject()
{
}

void UObject::PostInitProperties()
{
}

void UObject::PostLoad()
{
}

void UObject::BeginDestroy()
{
}

void UObject::FinishDestroy()
{
}

bool UObject::IsAsset() const
{
	return HasAnyFlags(RF_Public) && !HasAnyFlags(RF_Transient | RF_ClassDefaultObject | RF_ArchetypeObject) &&
		GetOuter() && GetOuter()->IsA(UPackage::StaticClass());
}

void UObject::Serialize(FArchive& /*Ar*/)
{
}

bool UObject::Modify(bool bAlwaysMarkDirty)
{
	if (bAlwaysMarkDirty)
	{
		MarkPackageDirty();
	}
	return false;
}

bool UObject::Rename(const TCHAR* NewName, UObject* NewOuter, ERenameFlags Flags)
{
	UObject* TargetOuter = NewOuter ? NewOuter : GetOuter();
	const FName TargetName = (NewName && *NewName) ? FName(NewName) : MakeUniqueObjectName(TargetOuter, GetClass());
	UObject* Existing = FObjectRegistry::Get().FindObjectByName(TargetOuter, TargetName);
	if (Existing && Existing != this)
	{
		return false;
	}
	if (Flags & REN_Test)
	{
		return true;
	}
	FObjectRegistry::Get().Rename(this, TargetName, TargetOuter);
	return true;
}

#if WITH_EDITOR
void UObject::PreEditChange(FProperty* PropertyAboutToChange)
{
	(void)PropertyAboutToChange;
}

void UObject::PostEditChangeProperty(FPropertyChangedEvent& PropertyChangedEvent)
{
	(void)PropertyChangedEvent;
}

void UObject::PostEditChange()
{
	FPropertyChangedEvent Event(nullptr);
	PostEditChangeProperty(Event);
}

bool UObject::CanEditChange(const FProperty* InProperty) const
{
	return InProperty && !InProperty->HasAnyPropertyFlags(CPF_EditConst);
}
#endif

UObject* UObject::GetArchetype() const
{
	UClass* Class = GetClass();
	if (!Class)
	{
		return nullptr;
	}
	if (HasAnyFlags(RF_ClassDefaultObject))
	{
		UClass* Super = Class->GetSuperClass();
		return Super ? Super->GetDefaultObject() : nullptr;
	}
	return Class->GetDefaultObject();
}

UFunction* UObject::FindFunction(FName InName) const
{
	return GetClass() ? GetClass()->FindFunctionByName(InName) : nullptr;
}

UFunction* UObject::FindFunctionChecked(FName InName) const
{
	UFunction* Function = FindFunction(InName);
	check(Function);
	return Function;
}

void UObject::ProcessEvent(UFunction* Function, void* Parms)
{
	check(Function);
	Function->Invoke(this, Parms);
}

// ---------------------------------------------------------------------------------------------------------------
// Config
// ---------------------------------------------------------------------------------------------------------------

namespace
{
	/** "[/Script/<Module>.<Class>]"; a global-config property uses the section of the class that declares it. */
	FString ConfigSectionFor(const UObject* Object, const FProperty* Property, const UClass* ConfigClass)
	{
		if (Property->HasAnyPropertyFlags(CPF_GlobalConfig) && Property->GetOwnerClass())
		{
			return Property->GetOwnerClass()->GetPathName();
		}
		if (ConfigClass->HasAnyClassFlags(CLASS_PerObjectConfig) && !Object->HasAnyFlags(RF_ClassDefaultObject))
		{
			return Object->GetName() + TEXT(" ") + ConfigClass->GetName();
		}
		return ConfigClass->GetPathName();
	}

	void WriteConfigProperties(UObject* Object, UClass* Class, EPropertyFlags RequiredPropertyFlags, const FString& Filename,
		FConfigCacheIni& Config)
	{
		for (TFieldIterator<FProperty> It(Class); It; ++It)
		{
			FProperty* Property = *It;
			if (!Property->HasAnyPropertyFlags(CPF_Config) || !Property->HasAnyPropertyFlags(RequiredPropertyFlags))
			{
				continue;
			}
			const FString Section = ConfigSectionFor(Object, Property, Class);
			const FString Key = Property->GetName();
			const void* Value = Property->ContainerPtrToValuePtr<void>(static_cast<const UObject*>(Object));
			if (const FArrayProperty* Array = CastField<FArrayProperty>(Property))
			{
				TArray<FString> Items;
				for (int32 Index = 0; Index < Array->Num(Value); ++Index)
				{
					FString Item;
					Array->Inner->ExportTextItem_Direct(Item, Array->GetElementPtr(Value, Index), nullptr, Object, PPF_None);
					Items.Add(Item);
				}
				Config.SetArray(*Section, *Key, Items, Filename);
				continue;
			}
			FString Text;
			Property->ExportTextItem_Direct(Text, Value, nullptr, Object, PPF_None);
			Config.SetString(*Section, *Key, *Text, Filename);
		}
	}
}

void UObject::LoadConfig(UClass* ConfigClass, const TCHAR* Filename, uint32 PropagationFlags, FProperty* PropertyToLoad)
{
	(void)PropagationFlags;
	UClass* Class = ConfigClass ? ConfigClass : GetClass();
	if (!Class || !Class->HasAnyClassFlags(CLASS_Config) || !GConfig)
	{
		return;
	}
	const FString ConfigFile = Filename ? FString(Filename) : Class->GetConfigName();
	for (TFieldIterator<FProperty> It(Class); It; ++It)
	{
		FProperty* Property = *It;
		if (!Property->HasAnyPropertyFlags(CPF_Config) || (PropertyToLoad && Property != PropertyToLoad))
		{
			continue;
		}
		const FString Section = ConfigSectionFor(this, Property, Class);
		const FString Key = Property->GetName();
		void* Value = Property->ContainerPtrToValuePtr<void>(this);
		if (const FArrayProperty* Array = CastField<FArrayProperty>(Property))
		{
			TArray<FString> Items;
			if (GConfig->GetArray(*Section, *Key, Items, ConfigFile) == 0)
			{
				continue;
			}
			Array->EmptyValues(Value);
			for (const FString& Item : Items)
			{
				const int32 Index = Array->AddDefaultElement(Value);
				Array->Inner->ImportText_Direct(*Item, Array->GetElementPtr(Value, Index), this, PPF_None);
			}
			continue;
		}
		FString Text;
		if (GConfig->GetString(*Section, *Key, Text, ConfigFile))
		{
			// A value that does not parse leaves the property as it was.
			Property->ImportText_Direct(*Text, Value, this, PPF_None);
		}
	}
}

void UObject::ReloadConfig(UClass* ConfigClass, const TCHAR* Filename, uint32 PropagationFlags, FProperty* PropertyToLoad)
{
	LoadConfig(ConfigClass, Filename, PropagationFlags | UE::LCPF_ReloadingConfigData, PropertyToLoad);
}

void UObject::SaveConfig(EPropertyFlags RequiredPropertyFlags, const TCHAR* Filename, FConfigCacheIni* Config, bool bAllowCopyToDefaultObject)
{
	UClass* Class = GetClass();
	if (!Class || !Class->HasAnyClassFlags(CLASS_Config) || !Config)
	{
		return;
	}
	const FString ConfigFile = Filename ? FString(Filename) : Class->GetConfigName();
	WriteConfigProperties(this, Class, RequiredPropertyFlags, ConfigFile, *Config);
	Config->Flush(false, ConfigFile);

	UObject* DefaultObject = Class->GetDefaultObject();
	if (bAllowCopyToDefaultObject && DefaultObject && DefaultObject != this)
	{
		for (TFieldIterator<FProperty> It(Class); It; ++It)
		{
			if (It->HasAnyPropertyFlags(CPF_Config) && It->HasAnyPropertyFlags(RequiredPropertyFlags))
			{
				It->CopyCompleteValue(It->ContainerPtrToValuePtr<void>(DefaultObject), It->ContainerPtrToValuePtr<void>(this));
			}
		}
	}
}

FString UObject::GetDefaultConfigFilename() const
{
	const UClass* Class = GetClass();
	return FPaths::ProjectConfigDir() + TEXT("Default") + (Class ? Class->ClassConfigName.ToString() : FString(TEXT("Engine"))) + TEXT(".ini");
}

bool UObject::TryUpdateDefaultConfigFile(const FString& SpecificFileLocation, bool bWarnIfFail)
{
	(void)bWarnIfFail;
	UClass* Class = GetClass();
	if (!Class || !Class->HasAnyClassFlags(CLASS_Config) || !GConfig)
	{
		return false;
	}
	const FString DefaultFile = SpecificFileLocation.IsEmpty() ? GetDefaultConfigFilename() : SpecificFileLocation;
	WriteConfigProperties(this, Class, CPF_Config, DefaultFile, *GConfig);
	GConfig->Flush(true, DefaultFile);
	// The branch reads the defaults file as a layer: read it again.
	GConfig->Flush(true, Class->GetConfigName());
	return FPaths::FileExists(DefaultFile);
}

void UObject::UpdateDefaultConfigFile(const FString& SpecificFileLocation)
{
	TryUpdateDefaultConfigFile(SpecificFileLocation);
}
