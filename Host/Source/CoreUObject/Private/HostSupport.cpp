#include "HostSupport/HostConfig.h"
#include "HostSupport/HostUObject.h"

#include "UObjectRegistry.h"

#include "Misc/ConfigCacheIni.h"
#include "UObject/UnrealType.h"

namespace UE::Host
{
	void InitConfigSystem()
	{
		FConfigCacheIni::InitializeConfigSystem();
		ProcessNewlyLoadedUObjects();
		UE::CoreUObject::Private::ReloadConfigOfDefaultObjects();
	}

	void CollectGarbage()
	{
		::CollectGarbage(GARBAGE_COLLECTION_KEEPFLAGS);
	}

	TArray<UObject*> FindObjectsOfClassNamed(const FString& ClassName)
	{
		TArray<UObject*> Found;
		for (UObject* Object : UE::CoreUObject::Private::FObjectRegistry::Get().GetAllObjects())
		{
			for (const UStruct* Class = Object->GetClass(); Class != nullptr; Class = Class->GetSuperStruct())
			{
				if (Class->GetName().Equals(ClassName, ESearchCase::CaseSensitive))
				{
					Found.Add(Object);
					break;
				}
			}
		}
		return Found;
	}

	FReflectedCall::FReflectedCall(UObject* InObject, UFunction* InFunction)
		: Object(InObject)
		, Function(InFunction)
	{
		if (!Function)
		{
			return;
		}
		Parms = Function->AllocateParms();
		// Parameters the caller leaves out take the C++ default arguments, which HeaderTool recorded.
		for (FProperty* Parameter : GetParameters())
		{
			if (const FString* Default = Function->FindMetaData(*(FString(TEXT("CPP_Default_")) + Parameter->GetName())))
			{
				Parameter->ImportText_InContainer(**Default, Parms, Object, PPF_None);
			}
		}
	}

	FReflectedCall::~FReflectedCall()
	{
		if (Function)
		{
			Function->FreeParms(Parms);
		}
	}

	TArray<FProperty*> FReflectedCall::GetParameters() const
	{
		TArray<FProperty*> Parameters;
		if (!Function)
		{
			return Parameters;
		}
		for (TFieldIterator<FProperty> It(Function); It; ++It)
		{
			if (It->HasAnyPropertyFlags(CPF_Parm) && !It->HasAnyPropertyFlags(CPF_ReturnParm))
			{
				Parameters.Add(*It);
			}
		}
		return Parameters;
	}

	FProperty* FReflectedCall::FindParameter(FName Name) const
	{
		return Function ? Function->FindPropertyByName(Name) : nullptr;
	}

	bool FReflectedCall::SetArgumentText(int32 Index, const FString& Text)
	{
		const TArray<FProperty*> Parameters = GetParameters();
		if (!IsValid() || !Parameters.IsValidIndex(Index))
		{
			return false;
		}
		return Parameters[Index]->ImportText_InContainer(*Text, Parms, Object, PPF_None) != nullptr;
	}

	bool FReflectedCall::SetArgumentText(FName Name, const FString& Text)
	{
		FProperty* Property = FindParameter(Name);
		if (!IsValid() || !Property)
		{
			return false;
		}
		return Property->ImportText_InContainer(*Text, Parms, Object, PPF_None) != nullptr;
	}

	void FReflectedCall::Invoke()
	{
		check(IsValid());
		if (Object)
		{
			Object->ProcessEvent(Function, Parms);
		}
		else
		{
			Function->Invoke(nullptr, Parms);
		}
	}

	bool FReflectedCall::HasReturnValue() const
	{
		return Function && Function->GetReturnProperty();
	}

	FString FReflectedCall::GetReturnValueText() const
	{
		FString Text;
		if (FProperty* Property = Function ? Function->GetReturnProperty() : nullptr)
		{
			Property->ExportText_InContainer(0, Text, Parms, nullptr, Object, PPF_None);
		}
		return Text;
	}

	bool CallFunctionByName(UObject* Object, FName FunctionName, const TArray<FString>& Arguments, FString* OutReturnText)
	{
		UFunction* Function = Object ? Object->FindFunction(FunctionName) : nullptr;
		if (!Function)
		{
			return false;
		}
		FReflectedCall Call(Object, Function);
		if (!Call.IsValid())
		{
			return false;
		}
		for (int32 Index = 0; Index < Arguments.Num(); ++Index)
		{
			if (!Call.SetArgumentText(Index, Arguments[Index]))
			{
				return false;
			}
		}
		Call.Invoke();
		if (OutReturnText)
		{
			*OutReturnText = Call.GetReturnValueText();
		}
		return true;
	}
}
