#include "UObject/Class.h"

#include "UObjectRegistry.h"
#include "UObjectText.h"

#include "Misc/ConfigCacheIni.h"
#include "UObject/Package.h"
#include "UObject/UnrealType.h"

using namespace UE::CoreUObject::Private;

// ---------------------------------------------------------------------------------------------------------------
// UField
// ---------------------------------------------------------------------------------------------------------------

const FString& UField::GetMetaData(const TCHAR* Key) const
{
	return MetaData.Get(FName(Key));
}

const FString& UField::GetMetaData(const FName& Key) const
{
	return MetaData.Get(Key);
}

const FString* UField::FindMetaData(const TCHAR* Key) const
{
	return MetaData.Find(FName(Key));
}

const FString* UField::FindMetaData(const FName& Key) const
{
	return MetaData.Find(Key);
}

bool UField::HasMetaData(const TCHAR* Key) const
{
	return MetaData.Has(FName(Key));
}

bool UField::HasMetaData(const FName& Key) const
{
	return MetaData.Has(Key);
}

void UField::SetMetaData(const TCHAR* Key, const TCHAR* InValue)
{
	MetaData.Set(FName(Key), FString(InValue));
}

void UField::SetMetaData(const FName& Key, const TCHAR* InValue)
{
	MetaData.Set(Key, FString(InValue));
}

void UField::RemoveMetaData(const TCHAR* Key)
{
	MetaData.Remove(FName(Key));
}

void UField::RemoveMetaData(const FName& Key)
{
	MetaData.Remove(Key);
}

bool UField::GetBoolMetaData(const TCHAR* Key) const
{
	return GetMetaData(Key).Equals(TEXT("true"), ESearchCase::IgnoreCase);
}

bool UField::GetBoolMetaData(const FName& Key) const
{
	return GetMetaData(Key).Equals(TEXT("true"), ESearchCase::IgnoreCase);
}

int32 UField::GetIntMetaData(const TCHAR* Key) const
{
	return ParseIntText(GetMetaData(Key));
}

int32 UField::GetIntMetaData(const FName& Key) const
{
	return ParseIntText(GetMetaData(Key));
}

const TMap<FName, FString>* UField::GetMetaDataMap() const
{
	return &MetaData.GetMap();
}

FText UField::GetDisplayNameText() const
{
	if (const FString* DisplayName = FindMetaData(TEXT("DisplayName")))
	{
		return FText::FromString(*DisplayName);
	}
	return FText::FromString(NameToDisplayString(GetName(), false));
}

FText UField::GetToolTipText(bool bShortTooltip) const
{
	if (bShortTooltip)
	{
		if (const FString* Short = FindMetaData(TEXT("ShortToolTip")))
		{
			return FText::FromString(*Short);
		}
	}
	if (const FString* ToolTip = FindMetaData(TEXT("ToolTip")))
	{
		return FText::FromString(*ToolTip);
	}
	return GetDisplayNameText();
}

UClass* UField::GetOwnerClass() const
{
	for (const UObject* Object = this; Object; Object = Object->GetOuter())
	{
		if (Object->IsA(UClass::StaticClass()))
		{
			return static_cast<UClass*>(const_cast<UObject*>(Object));
		}
	}
	return nullptr;
}

UStruct* UField::GetOwnerStruct() const
{
	for (const UObject* Object = this; Object; Object = Object->GetOuter())
	{
		if (Object->IsA(UStruct::StaticClass()))
		{
			return static_cast<UStruct*>(const_cast<UObject*>(Object));
		}
	}
	return nullptr;
}

// ---------------------------------------------------------------------------------------------------------------
// UStruct
// ---------------------------------------------------------------------------------------------------------------

UStruct::~UStruct()
{
	FField* Field = ChildProperties;
	while (Field)
	{
		FField* Next = Field->Next;
		delete Field;
		Field = Next;
	}
	ChildProperties = nullptr;
}

bool UStruct::IsChildOf(const UStruct* SomeBase) const
{
	if (!SomeBase)
	{
		return false;
	}
	for (const UStruct* Struct = this; Struct; Struct = Struct->GetSuperStruct())
	{
		if (Struct == SomeBase)
		{
			return true;
		}
	}
	return false;
}

FProperty* UStruct::FindPropertyByName(FName InName) const
{
	for (const UStruct* Struct = this; Struct; Struct = Struct->GetSuperStruct())
	{
		for (FField* Field = Struct->ChildProperties; Field; Field = Field->Next)
		{
			if (Field->GetFName() == InName)
			{
				return CastField<FProperty>(Field);
			}
		}
	}
	return nullptr;
}

void UStruct::AddCppProperty(FProperty* Property)
{
	Property->Next = nullptr;
	FField** Tail = &ChildProperties;
	while (*Tail)
	{
		Tail = &(*Tail)->Next;
	}
	*Tail = Property;
	MinAlignment = FMath::Max(MinAlignment, Property->GetMinAlignment());
}

// ---------------------------------------------------------------------------------------------------------------
// UScriptStruct
// ---------------------------------------------------------------------------------------------------------------

void UScriptStruct::InitializeStruct(void* Dest, int32 ArrayDim) const
{
	for (int32 Index = 0; Index < ArrayDim; ++Index)
	{
		void* Element = static_cast<uint8*>(Dest) + Index * PropertiesSize;
		if (CppStructOps)
		{
			CppStructOps->Construct(Element);
			continue;
		}
		for (TFieldIterator<FProperty> It(this); It; ++It)
		{
			It->InitializeValue_InContainer(Element);
		}
	}
}

void UScriptStruct::DestroyStruct(void* Dest, int32 ArrayDim) const
{
	for (int32 Index = 0; Index < ArrayDim; ++Index)
	{
		void* Element = static_cast<uint8*>(Dest) + Index * PropertiesSize;
		if (CppStructOps)
		{
			CppStructOps->Destruct(Element);
			continue;
		}
		for (TFieldIterator<FProperty> It(this); It; ++It)
		{
			It->DestroyValue_InContainer(Element);
		}
	}
}

void UScriptStruct::CopyScriptStruct(void* Dest, const void* Src, int32 ArrayDim) const
{
	if (CppStructOps)
	{
		CppStructOps->Copy(Dest, Src, ArrayDim);
		return;
	}
	for (int32 Index = 0; Index < ArrayDim; ++Index)
	{
		for (TFieldIterator<FProperty> It(this); It; ++It)
		{
			It->CopyCompleteValue_InContainer(static_cast<uint8*>(Dest) + Index * PropertiesSize,
				static_cast<const uint8*>(Src) + Index * PropertiesSize);
		}
	}
}

bool UScriptStruct::CompareScriptStruct(const void* A, const void* B, uint32 PortFlags) const
{
	if (CppStructOps && CppStructOps->HasIdentical())
	{
		bool bResult = false;
		CppStructOps->Identical(A, B, PortFlags, bResult);
		return bResult;
	}
	for (TFieldIterator<FProperty> It(this); It; ++It)
	{
		if (!It->Identical_InContainer(A, B, 0, PortFlags))
		{
			return false;
		}
	}
	return true;
}

void UScriptStruct::ExportText(FString& ValueStr, const void* Value, const void* Defaults, UObject* OwnerObject, int32 PortFlags,
	UObject* ExportRootScope, bool bAllowNativeOverride) const
{
	(void)Defaults;
	(void)bAllowNativeOverride;
	ValueStr += TEXT("(");
	bool bFirst = true;
	for (TFieldIterator<FProperty> It(this); It; ++It)
	{
		if (!bFirst)
		{
			ValueStr += TEXT(",");
		}
		bFirst = false;
		ValueStr += It->GetName() + TEXT("=");
		It->ExportTextItem_Direct(ValueStr, It->ContainerPtrToValuePtr<void>(Value), nullptr, OwnerObject, PortFlags | PPF_Delimited, ExportRootScope);
	}
	ValueStr += TEXT(")");
}

const TCHAR* UScriptStruct::ImportText(const TCHAR* Buffer, void* Value, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText,
	const FString& StructName, bool bAllowNativeOverride) const
{
	(void)ErrorText;
	(void)StructName;
	(void)bAllowNativeOverride;
	const TCHAR* Cursor = SkipWhitespace(Buffer);
	if (*Cursor != TEXT('('))
	{
		return nullptr;
	}
	Cursor = SkipWhitespace(Cursor + 1);
	while (*Cursor && *Cursor != TEXT(')'))
	{
		FString Name;
		while (*Cursor && *Cursor != TEXT('=') && *Cursor != TEXT(',') && *Cursor != TEXT(')'))
		{
			Name.AppendChar(*Cursor++);
		}
		if (*Cursor != TEXT('='))
		{
			return nullptr;
		}
		Cursor = SkipWhitespace(Cursor + 1);
		FProperty* Property = FindPropertyByName(FName(*Name.TrimStartAndEnd()));
		const TCHAR* Next = Property
			? Property->ImportText_Direct(Cursor, Property->ContainerPtrToValuePtr<void>(Value), OwnerObject, PortFlags | PPF_Delimited)
			: SkipDelimitedValue(Cursor);
		if (!Next)
		{
			return nullptr;
		}
		Cursor = SkipWhitespace(Next);
		if (*Cursor == TEXT(','))
		{
			Cursor = SkipWhitespace(Cursor + 1);
		}
		else if (*Cursor != TEXT(')'))
		{
			return nullptr;
		}
	}
	return *Cursor == TEXT(')') ? Cursor + 1 : nullptr;
}

// ---------------------------------------------------------------------------------------------------------------
// UFunction
// ---------------------------------------------------------------------------------------------------------------

UClass* UFunction::GetOuterUClass() const
{
	UObject* Outer = GetOuter();
	return Outer && Outer->IsA(UClass::StaticClass()) ? static_cast<UClass*>(Outer) : nullptr;
}

FProperty* UFunction::GetReturnProperty() const
{
	for (FField* Field = ChildProperties; Field; Field = Field->Next)
	{
		FProperty* Property = CastField<FProperty>(Field);
		if (Property && Property->HasAnyPropertyFlags(CPF_ReturnParm))
		{
			return Property;
		}
	}
	return nullptr;
}

void* UFunction::AllocateParms() const
{
	return NewParmsFunc ? NewParmsFunc() : nullptr;
}

void UFunction::FreeParms(void* Parms) const
{
	if (Parms && DeleteParmsFunc)
	{
		DeleteParmsFunc(Parms);
	}
}

void UFunction::Invoke(UObject* Context, void* Parms) const
{
	check(NativeThunk);
	if (!HasAnyFunctionFlags(FUNC_Static))
	{
		check(Context && Context->IsA(GetOuterUClass()));
	}
	NativeThunk(Context, Parms);
}

// ---------------------------------------------------------------------------------------------------------------
// UClass
// ---------------------------------------------------------------------------------------------------------------

UObject* UClass::GetDefaultObject(bool bCreateIfNeeded) const
{
	if (!ClassDefaultObject && bCreateIfNeeded)
	{
		return CreateDefaultObject(const_cast<UClass*>(this));
	}
	return ClassDefaultObject;
}

FName UClass::GetDefaultObjectName() const
{
	return FName(*(FString(TEXT("Default__")) + GetName()));
}

FString UClass::GetConfigName() const
{
	const FString Branch = ClassConfigName.ToString();
	return GConfig ? GConfig->GetConfigFilename(*Branch) : Branch;
}

UFunction* UClass::FindFunctionByName(FName InName, EIncludeSuperFlag::Type IncludeSuper) const
{
	for (const UClass* Class = this; Class; Class = IncludeSuper == EIncludeSuperFlag::IncludeSuper ? Class->GetSuperClass() : nullptr)
	{
		for (UFunction* Function : Class->Functions)
		{
			if (Function->GetFName() == InName)
			{
				return Function;
			}
		}
	}
	return nullptr;
}

void UClass::AddFunction(UFunction* Function)
{
	Functions.Add(Function);
}

FString UClass::GetPrefixCPP() const
{
	if (CppName && *CppName)
	{
		const TCHAR Prefix[2] = { CppName[0], 0 };
		return FString(Prefix);
	}
	return FString(TEXT("U"));
}

// ---------------------------------------------------------------------------------------------------------------
// UEnum
// ---------------------------------------------------------------------------------------------------------------

void UEnum::SetEnums(const TArray<TPair<FName, int64>>& InNames, ECppForm InCppForm)
{
	CppForm = InCppForm;
	Names = InNames;
	int64 MaxValue = -1;
	for (const TPair<FName, int64>& Entry : Names)
	{
		MaxValue = FMath::Max(MaxValue, Entry.Value);
	}
	const FString Prefix = CppForm == ECppForm::Regular ? FString() : GetName() + TEXT("::");
	Names.Add(TPair<FName, int64>(FName(*(Prefix + GetName() + TEXT("_MAX"))), MaxValue + 1));
}

FString UEnum::ShortName(int32 Index) const
{
	const FString Full = Names[Index].Key.ToString();
	const int32 Colons = Full.Find(TEXT("::"), ESearchCase::CaseSensitive, ESearchDir::FromEnd);
	return Colons == INDEX_NONE ? Full : Full.RightChop(Colons + 2);
}

FName UEnum::GetNameByIndex(int32 Index) const
{
	return Names.IsValidIndex(Index) ? Names[Index].Key : FName();
}

int64 UEnum::GetValueByIndex(int32 Index) const
{
	return Names.IsValidIndex(Index) ? Names[Index].Value : static_cast<int64>(INDEX_NONE);
}

FString UEnum::GetNameStringByIndex(int32 Index) const
{
	return Names.IsValidIndex(Index) ? ShortName(Index) : FString();
}

FName UEnum::GetNameByValue(int64 InValue) const
{
	return GetNameByIndex(GetIndexByValue(InValue));
}

FString UEnum::GetNameStringByValue(int64 InValue) const
{
	return GetNameStringByIndex(GetIndexByValue(InValue));
}

int32 UEnum::GetIndexByName(FName InName) const
{
	const FString Wanted = InName.ToString();
	for (int32 Index = 0; Index < Names.Num(); ++Index)
	{
		if (Names[Index].Key == InName || ShortName(Index).Equals(Wanted, ESearchCase::IgnoreCase))
		{
			return Index;
		}
	}
	return INDEX_NONE;
}

int32 UEnum::GetIndexByValue(int64 InValue) const
{
	for (int32 Index = 0; Index < Names.Num(); ++Index)
	{
		if (Names[Index].Value == InValue)
		{
			return Index;
		}
	}
	return INDEX_NONE;
}

int64 UEnum::GetValueByName(FName InName) const
{
	return GetValueByIndex(GetIndexByName(InName));
}

int64 UEnum::GetValueByNameString(const FString& SearchString) const
{
	return GetValueByName(FName(*SearchString));
}

int64 UEnum::GetMaxEnumValue() const
{
	return Names.Num() > 0 ? Names.Last().Value : 0;
}

bool UEnum::IsValidEnumValue(int64 InValue) const
{
	return GetIndexByValue(InValue) != INDEX_NONE;
}

FText UEnum::GetDisplayNameTextByIndex(int32 Index) const
{
	if (!Names.IsValidIndex(Index))
	{
		return FText();
	}
	const FString DisplayName = GetMetaData(TEXT("DisplayName"), Index);
	return FText::FromString(DisplayName.IsEmpty() ? ShortName(Index) : DisplayName);
}

FText UEnum::GetDisplayNameTextByValue(int64 InValue) const
{
	return GetDisplayNameTextByIndex(GetIndexByValue(InValue));
}

FText UEnum::GetToolTipTextByIndex(int32 Index) const
{
	return FText::FromString(GetMetaData(TEXT("ToolTip"), Index));
}

FString UEnum::GetMetaData(const TCHAR* Key, int32 NameIndex) const
{
	if (NameIndex == INDEX_NONE)
	{
		return UField::GetMetaData(Key);
	}
	if (!Names.IsValidIndex(NameIndex))
	{
		return FString();
	}
	return UField::GetMetaData(*(ShortName(NameIndex) + TEXT(".") + Key));
}

bool UEnum::HasMetaData(const TCHAR* Key, int32 NameIndex) const
{
	if (NameIndex == INDEX_NONE)
	{
		return UField::HasMetaData(Key);
	}
	return Names.IsValidIndex(NameIndex) && UField::HasMetaData(*(ShortName(NameIndex) + TEXT(".") + Key));
}

// ---------------------------------------------------------------------------------------------------------------
// UPackage
// ---------------------------------------------------------------------------------------------------------------

TArray<UObject*> UPackage::GetInnerObjects() const
{
	TArray<UObject*> Inner;
	for (UObject* Object : FObjectRegistry::Get().GetAllObjects())
	{
		if (Object->GetOuter() == this && !Object->HasAnyFlags(RF_BeginDestroyed))
		{
			Inner.Add(Object);
		}
	}
	return Inner;
}

UObject* UPackage::FindAssetInPackage() const
{
	for (UObject* Object : GetInnerObjects())
	{
		if (Object->HasAllFlags(RF_Public | RF_Standalone))
		{
			return Object;
		}
	}
	return nullptr;
}
