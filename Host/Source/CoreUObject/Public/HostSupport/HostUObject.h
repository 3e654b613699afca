#pragma once

#include "CoreMinimal.h"
#include "UObject/Class.h"
#include "UObject/Object.h"

// Host-only helpers around the object system, for the host editor and the host's tests.
namespace UE::Host
{
	/** Frees every object nothing keeps alive (see CollectGarbage); RF_Standalone objects stay, as in the editor. */
	void CollectGarbage();

	/** The live objects whose class, or a class it derives from, has the name ClassName (without prefix), oldest first. */
	TArray<UObject*> FindObjectsOfClassNamed(const FString& ClassName);

	/**
	 * One call of a reflected function by name, the way a script bridge makes it: the parameter block is built
	 * with every parameter at its C++ default argument (or default-constructed), arguments are set as text (each
	 * parameter's text form) or as C++ values, and the return value is read back as text or as a value.
	 */
	class FReflectedCall
	{
	public:
		/** Function is the function of Object's class (or a static function, with Object null). */
		FReflectedCall(UObject* InObject, UFunction* InFunction);
		FReflectedCall(const FReflectedCall&) = delete;
		FReflectedCall& operator=(const FReflectedCall&) = delete;
		~FReflectedCall();

		bool IsValid() const
		{
			return Function && Parms;
		}
		UFunction* GetFunction() const
		{
			return Function;
		}
		/** The input parameters, in declaration order (no return value). */
		TArray<FProperty*> GetParameters() const;

		/** Sets the parameter at Index (among GetParameters) from its text form; false when it does not parse. */
		bool SetArgumentText(int32 Index, const FString& Text);
		bool SetArgumentText(FName Name, const FString& Text);
		/** The parameter's value, for types without a text form (e.g. a response object). */
		template <typename T>
		T* GetArgumentPtr(FName Name) const
		{
			FProperty* Property = FindParameter(Name);
			return Property ? Property->ContainerPtrToValuePtr<T>(Parms) : nullptr;
		}

		void Invoke();

		bool HasReturnValue() const;
		FString GetReturnValueText() const;
		template <typename T>
		T* GetReturnValuePtr() const
		{
			FProperty* Property = Function ? Function->GetReturnProperty() : nullptr;
			return Property ? Property->ContainerPtrToValuePtr<T>(Parms) : nullptr;
		}

	private:
		FProperty* FindParameter(FName Name) const;

		UObject* Object = nullptr;
		UFunction* Function = nullptr;
		void* Parms = nullptr;
	};

	/**
	 * Calls the function named FunctionName of Object's class with positional text arguments (missing ones take
	 * the C++ default argument, else a default-constructed value). OutReturnText receives the return value's text
	 * form. False when there is no such function or an argument does not parse.
	 */
	bool CallFunctionByName(UObject* Object, FName FunctionName, const TArray<FString>& Arguments, FString* OutReturnText = nullptr);
}
