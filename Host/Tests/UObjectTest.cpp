/*
 * Tests the host's object system: class and enum registration, property metadata and flags, text
 * import and export, calling reflected functions by name, object naming and placement, garbage
 * collection, object-bound delegates, hand-declared intrinsic classes, and unloading a compiled-in
 * module. The native bodies of the reflected test types come first. Tests then find properties
 * with SettingsProperty and compare text through Narrow, which turns FString into UTF-8 so gtest
 * can compare and print it. Several tests call UE::Host::CollectGarbage to free what they made.
 * The unload test registers a class under its own module key, so it can be removed and registered
 * again.
 */
#include "Reflection/ReflectionTestObjects.h"

#include "CoreMinimal.h"
#include "Containers/StringConv.h"
#include "Delegates/Delegate.h"
#include "HostSupport/HostUObject.h"
#include "UObject/Class.h"
#include "UObject/GeneratedCppIncludes.h"
#include "UObject/Package.h"
#include "UObject/StrongObjectPtr.h"
#include "UObject/UnrealType.h"
#include "UObject/WeakObjectPtr.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// The reflected test types' C++ side (their reflection comes from HeaderTool).
UReflectionTestSettings::UReflectionTestSettings()
{
	// The class default object is built by this constructor, and NewObject takes reflected values
	// from that default object. So this is where each new settings object's SiteBaseUrl starts,
	// unless the default object has been changed.
	SiteBaseUrl = TEXT("https://example.invalid");
}

// The Language property's GetOptions metadata names this static function.
// CallsReflectedFunctionsByNameWithArguments calls it with no object and expects exactly these
// three entries, in this order.
TArray<FString> UReflectionTestSettings::GetLanguageOptions()
{
	return { TEXT("auto"), TEXT("zh"), TEXT("en") };
}

// Reflected with FUNC_Const. Called by name with "Velu" and "mo", the text result is "Velumo".
FString UReflectionTestBridge::Join(const FString& Left, const FString& Right) const
{
	return Left + Right;
}

// Called by name, "2" and "40" give "42". A call with only "2" is expected to give "12", so the
// missing argument comes from a declared default, not from zero. "two" cannot be parsed as an
// int32, so that call is refused and its result stays empty.
int32 UReflectionTestBridge::Add(int32 A, int32 B)
{
	return A + B;
}

// Has no return value. The test calls it by name with "kept" and then reads Remembered directly.
void UReflectionTestBridge::Remember(FString Value)
{
	Remembered = Value;
}

// The response struct has no text form, so FReflectedCall hands it over as a value. Its Answer is
// a shared pointer, so the write lands in the FString the test holds, even through a copy of the
// struct.
void UReflectionTestBridge::Answer(FReflectionTestResponse Response)
{
	*Response.Answer = TEXT("answered");
}

namespace
{
	// Copies the TCHAR_TO_UTF8 buffer into a std::string. The converted buffer only lives until
	// the end of the full expression.
	std::string Narrow(const FString& Text)
	{
		return std::string(TCHAR_TO_UTF8(*Text));
	}

	// Returns null for a name the settings class does not declare. Several tests dereference the
	// result without checking, so those names must match declared properties exactly.
	FProperty* SettingsProperty(const TCHAR* Name)
	{
		return UReflectionTestSettings::StaticClass()->FindPropertyByName(FName(Name));
	}
}

TEST(UObjectTest, RegistersClassesUnderTheirScriptPackage)
{
	UClass* Settings = UReflectionTestSettings::StaticClass();
	ASSERT_NE(Settings, nullptr);
	EXPECT_EQ(Narrow(Settings->GetName()), "ReflectionTestSettings");
	// Script classes get the path /Script/<module>.<name without the U prefix>.
	EXPECT_EQ(Narrow(Settings->GetPathName()), "/Script/HostTests.ReflectionTestSettings");
	EXPECT_EQ(Settings->GetSuperClass(), UObject::StaticClass());
	EXPECT_EQ(Narrow(Settings->ClassConfigName.ToString()), "EditorPerProjectUserSettings");
	EXPECT_TRUE(Settings->HasAnyClassFlags(CLASS_Config));
	// The bridge is transient and not config, yet it still reports "Engine" as its config name.
	EXPECT_TRUE(UReflectionTestBridge::StaticClass()->HasAnyClassFlags(CLASS_Transient));
	EXPECT_FALSE(UReflectionTestBridge::StaticClass()->HasAnyClassFlags(CLASS_Config));
	EXPECT_EQ(Narrow(UReflectionTestBridge::StaticClass()->ClassConfigName.ToString()), "Engine");
	EXPECT_EQ(FindObject<UClass>(nullptr, TEXT("/Script/HostTests.ReflectionTestBridge")), UReflectionTestBridge::StaticClass());
	// The metaclass loop closes: UClass is its own class.
	EXPECT_EQ(UClass::StaticClass()->GetClass(), UClass::StaticClass());
	EXPECT_EQ(Narrow(UObject::StaticClass()->GetPathName()), "/Script/CoreUObject.Object");

	// GetDefault and GetMutableDefault hand out the same class default object.
	// GetDefaultObject(false) only returns an existing one and does not create it, so equality
	// shows the default already exists.
	const UReflectionTestSettings* Default = GetDefault<UReflectionTestSettings>();
	ASSERT_NE(Default, nullptr);
	EXPECT_EQ(Default, GetMutableDefault<UReflectionTestSettings>());
	EXPECT_EQ(static_cast<const UObject*>(Default), Settings->GetDefaultObject(false));
	EXPECT_TRUE(Default->HasAnyFlags(RF_ClassDefaultObject));
	// The default object lives in the class's script package, under the name Default__ plus the
	// class name.
	EXPECT_EQ(Narrow(Default->GetPathName()), "/Script/HostTests.Default__ReflectionTestSettings");

	UEnum* Mode = StaticEnum<EReflectionTestMode>();
	ASSERT_NE(Mode, nullptr);
	// Enum values need not be consecutive: Careful is 5 and Fast is 1. The display name "Fast
	// mode" comes from metadata, and an unknown name gives INDEX_NONE rather than 0.
	EXPECT_EQ(Mode->GetValueByNameString(TEXT("Careful")), 5);
	EXPECT_EQ(Narrow(Mode->GetNameStringByValue(1)), "Fast");
	EXPECT_EQ(Narrow(Mode->GetDisplayNameTextByValue(1).ToString()), "Fast mode");
	EXPECT_EQ(Mode->GetValueByNameString(TEXT("Unknown")), INDEX_NONE);
}

TEST(UObjectTest, PropertiesCarryFlagsKindsAndMetadataInDeclarationOrder)
{
	struct FCase
	{
		const TCHAR* Property;
		const TCHAR* Key;
		const char* Expected;
	};
	// Expected strings are UTF-8, to match Narrow's output. The multi-line declaration comment
	// keeps its line break as \n in the tooltip.
	const FCase Cases[] =
	{
		// A "/*" inside the declaration comment goes, as the engine's tool removes it.
		{ TEXT("SiteBaseUrl"), TEXT("ToolTip"), "Login and /api/plugin." },
		{ TEXT("SiteBaseUrl"), TEXT("DisplayName"), "Site / \xE7\xAB\x99\xE7\x82\xB9" },
		{ TEXT("SiteBaseUrl"), TEXT("Category"), "Test" },
		{ TEXT("Language"), TEXT("ToolTip"), "auto: follow the editor. \xE4\xB8\xAD\xE6\x96\x87: \"zh\"." },
		{ TEXT("Language"), TEXT("GetOptions"), "GetLanguageOptions" },
		{ TEXT("bKeepArchives"), TEXT("ToolTip"), "Keep downloaded archives\nafter a successful install." },
	};
	// An ASSERT failure ends the whole test at the first missing property. The streamed name shows
	// which one it was.
	for (const FCase& Case : Cases)
	{
		FProperty* Property = SettingsProperty(Case.Property);
		ASSERT_NE(Property, nullptr) << Narrow(Case.Property);
		EXPECT_EQ(Narrow(Property->GetMetaData(Case.Key)), Case.Expected) << Narrow(Case.Property) << " " << Narrow(Case.Key);
	}
	EXPECT_FALSE(SettingsProperty(TEXT("RetryCount"))->HasMetaData(TEXT("ToolTip")));
	// The display name is derived from the property name: the bool's leading "b" is dropped and
	// the words are split, so bKeepArchives becomes "Keep Archives".
	EXPECT_EQ(Narrow(SettingsProperty(TEXT("bKeepArchives"))->GetDisplayNameText().ToString()), "Keep Archives");

	EXPECT_TRUE(SettingsProperty(TEXT("SiteBaseUrl"))->HasAllPropertyFlags(CPF_Config | CPF_Edit));
	EXPECT_FALSE(SettingsProperty(TEXT("NotInConfig"))->HasAnyPropertyFlags(CPF_Config));
	// CastField returns null for a property of another kind. The last check in this group confirms
	// that a string property is not a bool.
	EXPECT_NE(CastField<FStrProperty>(SettingsProperty(TEXT("SiteBaseUrl"))), nullptr);
	EXPECT_NE(CastField<FBoolProperty>(SettingsProperty(TEXT("bKeepArchives"))), nullptr);
	EXPECT_NE(CastField<FIntProperty>(SettingsProperty(TEXT("RetryCount"))), nullptr);
	const FArrayProperty* Mirrors = CastField<FArrayProperty>(SettingsProperty(TEXT("Mirrors")));
	ASSERT_NE(Mirrors, nullptr);
	// An array property's element type is reached through Inner.
	EXPECT_NE(CastField<FStrProperty>(Mirrors->Inner), nullptr);
	const FEnumProperty* Mode = CastField<FEnumProperty>(SettingsProperty(TEXT("Mode")));
	ASSERT_NE(Mode, nullptr);
	EXPECT_EQ(Mode->GetEnum(), StaticEnum<EReflectionTestMode>());
	const FStructProperty* Anchor = CastField<FStructProperty>(SettingsProperty(TEXT("Anchor")));
	ASSERT_NE(Anchor, nullptr);
	EXPECT_EQ(Anchor->GetStruct(), FReflectionTestPoint::StaticStruct());
	EXPECT_EQ(CastField<FBoolProperty>(SettingsProperty(TEXT("SiteBaseUrl"))), nullptr);

	FString Order;
	// TFieldIterator visits properties in declaration order. Each name is followed by a space, so
	// the expected string ends in one.
	for (TFieldIterator<FProperty> It(UReflectionTestSettings::StaticClass()); It; ++It)
	{
		Order += It->GetName() + TEXT(" ");
	}
	EXPECT_EQ(Narrow(Order), "SiteBaseUrl Language bKeepArchives RetryCount Mirrors Mode Anchor NotInConfig ");

	UClass* Bridge = UReflectionTestBridge::StaticClass();
	EXPECT_EQ(Narrow(Bridge->GetMetaData(TEXT("IncludePath"))), "ReflectionTestObjects.h");
	UFunction* Join = Bridge->FindFunctionByName(FName(TEXT("Join")));
	ASSERT_NE(Join, nullptr);
	EXPECT_EQ(Narrow(Join->GetMetaData(TEXT("ToolTip"))), "Joins the two.");
	// A function's path joins the class path and the function name with ':' instead of '.'.
	EXPECT_EQ(Narrow(Join->GetPathName()), "/Script/HostTests.ReflectionTestBridge:Join");
	EXPECT_TRUE(Join->HasAllFunctionFlags(FUNC_Native | FUNC_Final | FUNC_Public | FUNC_Const));
	// NativeConst marks the const FString& parameter.
	EXPECT_TRUE(Join->FindPropertyByName(FName(TEXT("Left")))->HasMetaData(TEXT("NativeConst")));
	EXPECT_NE(Join->GetReturnProperty(), nullptr);
}

TEST(UObjectTest, PropertyValuesRoundTripThroughText)
{
	// This object is not kept alive, so a later garbage collection may free it.
	UReflectionTestSettings* Settings = NewObject<UReflectionTestSettings>();
	struct FCase
	{
		const TCHAR* Property;
		const TCHAR* Text;
		const char* Exported;
	};
	// Imports are looser than exports. A bool accepts "yes" and exports "True". The array `("a,b",
	// c )` comes back as `("a,b","c")`, with every element quoted and spaces dropped. The struct
	// exports X before Label, whatever order it was given in, and keeps the escaped quotes.
	const FCase Cases[] =
	{
		{ TEXT("SiteBaseUrl"), TEXT("http://127.0.0.1:9"), "http://127.0.0.1:9" },
		{ TEXT("bKeepArchives"), TEXT("yes"), "True" },
		{ TEXT("RetryCount"), TEXT("-12"), "-12" },
		{ TEXT("Mirrors"), TEXT("(\"a,b\", c )"), "(\"a,b\",\"c\")" },
		{ TEXT("Mode"), TEXT("Careful"), "Careful" },
		{ TEXT("Anchor"), TEXT("(Label=\"x \\\"y\\\"\",X=4)"), "(X=4,Label=\"x \\\"y\\\"\")" },
	};
	for (const FCase& Case : Cases)
	{
		FProperty* Property = SettingsProperty(Case.Property);
		// ImportText_InContainer returns null on a parse failure. Settings is passed both as the
		// container and as the owner object.
		ASSERT_NE(Property->ImportText_InContainer(Case.Text, Settings, Settings, PPF_None), nullptr) << Narrow(Case.Property);
		FString Exported;
		// A null defaults container means the whole value is exported, with nothing left out for
		// matching a default.
		Property->ExportText_InContainer(0, Exported, Settings, nullptr, Settings, PPF_None);
		EXPECT_EQ(Narrow(Exported), Case.Exported) << Narrow(Case.Property);
	}
	// A failed import changes nothing: RetryCount keeps the -12 set in the loop, and bKeepArchives
	// keeps its earlier true.
	EXPECT_EQ(SettingsProperty(TEXT("RetryCount"))->ImportText_InContainer(TEXT("many"), Settings, Settings, PPF_None), nullptr);
	EXPECT_EQ(Settings->RetryCount, -12);
	EXPECT_EQ(SettingsProperty(TEXT("bKeepArchives"))->ImportText_InContainer(TEXT("maybe"), Settings, Settings, PPF_None), nullptr);
	EXPECT_TRUE(Settings->bKeepArchives);
}

TEST(UObjectTest, CallsReflectedFunctionsByNameWithArguments)
{
	// Held through TStrongObjectPtr, so garbage collection cannot free the bridge while the calls
	// run.
	TStrongObjectPtr<UReflectionTestBridge> Bridge(NewObject<UReflectionTestBridge>(GetTransientPackage()));
	struct FCase
	{
		const TCHAR* Function;
		TArray<FString> Arguments;
		bool bCalled;
		const char* Result;
	};
	// Arguments are text, parsed by each parameter's type. The result is the return value exported
	// as text, so a bool comes back as "False". If any argument fails to parse, or the function is
	// missing, the result is false and Result stays empty.
	const FCase Cases[] =
	{
		{ TEXT("Join"), { TEXT("Velu"), TEXT("mo") }, true, "Velumo" },
		{ TEXT("Add"), { TEXT("2"), TEXT("40") }, true, "42" },
		{ TEXT("Add"), { TEXT("2") }, true, "12" },
		{ TEXT("Invert"), { TEXT("true") }, true, "False" },
		{ TEXT("Secret"), {}, true, "hidden" },
		{ TEXT("Add"), { TEXT("two"), TEXT("1") }, false, "" },
		{ TEXT("NoSuchFunction"), {}, false, "" },
	};
	for (const FCase& Case : Cases)
	{
		FString Result;
		EXPECT_EQ(UE::Host::CallFunctionByName(Bridge.Get(), FName(Case.Function), Case.Arguments, &Result), Case.bCalled) << Narrow(Case.Function);
		EXPECT_EQ(Narrow(Result), Case.Result) << Narrow(Case.Function);
	}
	// No Result pointer is passed for a function without a return value.
	EXPECT_TRUE(UE::Host::CallFunctionByName(Bridge.Get(), FName(TEXT("Remember")), { TEXT("kept") }));
	EXPECT_EQ(Narrow(Bridge->Remembered), "kept");

	// A parameter without a text form (the browser's response object) is handed over as a value.
	UE::Host::FReflectedCall Answer(Bridge.Get(), Bridge->FindFunction(FName(TEXT("Answer"))));
	ASSERT_TRUE(Answer.IsValid());
	// Gives a typed pointer into the call's parameter buffer for the named parameter. This is how
	// a value without a text form is inspected or set.
	FReflectionTestResponse* Response = Answer.GetArgumentPtr<FReflectionTestResponse>(FName(TEXT("Response")));
	ASSERT_NE(Response, nullptr);
	// The test keeps its own shared pointer before Invoke, so the written answer can still be read
	// after the call.
	const std::shared_ptr<FString> Shared = Response->Answer;
	Answer.Invoke();
	EXPECT_EQ(Narrow(*Shared), "answered");
	EXPECT_FALSE(Answer.HasReturnValue());

	// The details panel's GetOptions: a static function named by metadata, called without an object.
	const FString OptionsFunction = SettingsProperty(TEXT("Language"))->GetMetaData(TEXT("GetOptions"));
	// The function is looked up by the name stored in metadata. This is the same path the details
	// panel takes.
	UFunction* Options = UReflectionTestSettings::StaticClass()->FindFunctionByName(FName(*OptionsFunction));
	ASSERT_NE(Options, nullptr);
	EXPECT_TRUE(Options->HasAnyFunctionFlags(FUNC_Static));
	// A null object is accepted here only because the function is static.
	UE::Host::FReflectedCall OptionsCall(nullptr, Options);
	OptionsCall.Invoke();
	// Typed access to the return buffer. GetReturnValueText exports the same value as text, with
	// each element quoted.
	const TArray<FString>* Values = OptionsCall.GetReturnValuePtr<TArray<FString>>();
	ASSERT_NE(Values, nullptr);
	ASSERT_EQ(Values->Num(), 3);
	EXPECT_EQ(Narrow((*Values)[0]), "auto");
	EXPECT_EQ(Narrow(OptionsCall.GetReturnValueText()), "(\"auto\",\"zh\",\"en\")");
}

TEST(UObjectTest, NewObjectNamesPlacesAndInitialisesObjects)
{
	// Without an outer, NewObject places the object in the transient package. Its generated name
	// is the class name without the U prefix, then "_" and a suffix that differs per object.
	UReflectionTestBridge* First = NewObject<UReflectionTestBridge>();
	UReflectionTestBridge* Second = NewObject<UReflectionTestBridge>(GetTransientPackage());
	EXPECT_EQ(First->GetOuter(), GetTransientPackage());
	EXPECT_NE(First->GetFName(), Second->GetFName());
	EXPECT_TRUE(First->GetName().StartsWith(TEXT("ReflectionTestBridge_")));
	EXPECT_EQ(Narrow(First->GetPathName()), "/Engine/Transient." + Narrow(First->GetName()));
	EXPECT_EQ(First->GetOutermost(), GetTransientPackage());

	UPackage* Package = CreatePackage(TEXT("/Game/HostTests/Objects"));
	// Asking for an existing package name returns the same package and does not make a second one.
	EXPECT_EQ(CreatePackage(TEXT("/Game/HostTests/Objects")), Package);
	// RF_Standalone keeps an object through garbage collection. The flag is cleared again before
	// this test ends, so the collection at its end can free the object.
	UReflectionTestBridge* Named = NewObject<UReflectionTestBridge>(Package, FName(TEXT("Named")), RF_Public | RF_Standalone);
	EXPECT_EQ(Narrow(Named->GetPathName()), "/Game/HostTests/Objects.Named");
	EXPECT_TRUE(Named->HasAllFlags(RF_Public | RF_Standalone));
	EXPECT_EQ(FindObject<UReflectionTestBridge>(Package, TEXT("Named")), Named);
	EXPECT_EQ(FindObject<UReflectionTestBridge>(nullptr, TEXT("/Game/HostTests/Objects.Named")), Named);
	// FindObject filters by type, so a bridge at that path does not match a UPackage lookup.
	EXPECT_EQ(FindObject<UPackage>(nullptr, TEXT("/Game/HostTests/Objects.Named")), nullptr);
	EXPECT_EQ(Cast<UReflectionTestSettings>(Named), nullptr);
	EXPECT_EQ(Cast<UReflectionTestBridge>(static_cast<UObject*>(Named)), Named);
	EXPECT_TRUE(Named->IsA<UObject>());
	Named->ClearFlags(RF_Standalone);

	// A new object starts from its class default object's reflected values, not only its constructor's.
	UReflectionTestSettings* Default = GetMutableDefault<UReflectionTestSettings>();
	// The default object's Language is changed only while the instance is created, then put back,
	// so the other tests still see the original default.
	const FString Saved = Default->Language;
	Default->Language = TEXT("zh");
	UReflectionTestSettings* Instance = NewObject<UReflectionTestSettings>();
	Default->Language = Saved;
	EXPECT_EQ(Narrow(Instance->Language), "zh");
	// NotInConfig keeps the value its constructor set. The default object's values do not
	// overwrite it.
	EXPECT_EQ(Narrow(Instance->NotInConfig), "constructor");
	UE::Host::CollectGarbage();
}

TEST(UObjectTest, GarbageCollectionKeepsWhatIsReferencedAndFreesTheRest)
{
	// Each object is kept by a different means: Owner by a strong pointer, ViaProperty through the
	// Held property, ViaArray through HeldList, Rooted by the root set, and Standalone by its
	// flag. Loose has nothing.
	TStrongObjectPtr<UReflectionTestBridge> Owner(NewObject<UReflectionTestBridge>());
	UObject* ViaProperty = NewObject<UReflectionTestBridge>();
	UObject* ViaArray = NewObject<UReflectionTestBridge>();
	UObject* Loose = NewObject<UReflectionTestBridge>();
	UObject* Rooted = NewObject<UReflectionTestBridge>();
	UObject* Standalone = NewObject<UReflectionTestBridge>(GetTransientPackage(), FName(), RF_Standalone);
	Owner->Held = ViaProperty;
	Owner->HeldList.Add(ViaArray);
	Rooted->AddToRoot();
	// Weak pointers watch each object without keeping it alive.
	const TWeakObjectPtr<UObject> WeakViaProperty(ViaProperty);
	const TWeakObjectPtr<UObject> WeakViaArray(ViaArray);
	const TWeakObjectPtr<UObject> WeakLoose(Loose);
	const TWeakObjectPtr<UObject> WeakRooted(Rooted);
	const TWeakObjectPtr<UObject> WeakStandalone(Standalone);
	const TWeakObjectPtr<UReflectionTestBridge> WeakOwner(Owner.Get());

	UE::Host::CollectGarbage();
	EXPECT_TRUE(WeakOwner.IsValid());
	EXPECT_TRUE(WeakViaProperty.IsValid());
	EXPECT_TRUE(WeakViaArray.IsValid());
	EXPECT_TRUE(WeakRooted.IsValid());
	EXPECT_TRUE(WeakStandalone.IsValid());
	// Only the unreferenced object is freed. IsStale tells a freed object apart from a weak
	// pointer that was never set.
	EXPECT_FALSE(WeakLoose.IsValid());
	EXPECT_TRUE(WeakLoose.IsStale());

	// A copy keeps the object alive after the original lets go.
	TStrongObjectPtr<UReflectionTestBridge> Copy = Owner;
	// Copy still holds the owner, so the owner, and the objects it references, outlive this
	// collection.
	Owner.Reset();
	UE::Host::CollectGarbage();
	EXPECT_TRUE(WeakOwner.IsValid());
	EXPECT_TRUE(WeakViaProperty.IsValid());

	// Garbage is freed even while referenced, and the reference is cleared.
	ViaProperty->MarkAsGarbage();
	// MarkAsGarbage takes effect at once: IsValid and the weak pointer fail before any collection
	// runs.
	EXPECT_FALSE(IsValid(ViaProperty));
	EXPECT_FALSE(WeakViaProperty.IsValid());
	UE::Host::CollectGarbage();
	// The collection frees the garbage object even though Held still referred to it, and it nulls
	// that property.
	EXPECT_EQ(Copy->Held.Get(), nullptr);
	EXPECT_TRUE(WeakViaProperty.IsStale());

	// Every keeper is released here. ViaArray goes too, because its only reference was its owner's
	// HeldList.
	Copy.Reset();
	Rooted->RemoveFromRoot();
	Standalone->ClearFlags(RF_Standalone);
	UE::Host::CollectGarbage();
	EXPECT_FALSE(WeakOwner.IsValid());
	EXPECT_FALSE(WeakViaArray.IsValid());
	EXPECT_FALSE(WeakRooted.IsValid());
	EXPECT_FALSE(WeakStandalone.IsValid());

	// A slot used again by a new object never revives an old weak pointer.
	for (int32 Index = 0; Index < 8; ++Index)
	{
		// New objects may reuse the freed objects' storage. The weak pointers must still give
		// null.
		NewObject<UReflectionTestBridge>();
	}
	EXPECT_EQ(WeakOwner.Get(), nullptr);
	EXPECT_EQ(WeakLoose.Get(), nullptr);
	UE::Host::CollectGarbage();
	// The class default object survives every collection.
	EXPECT_NE(GetDefault<UReflectionTestBridge>(), nullptr);
}

TEST(UObjectTest, DelegatesBoundToObjectsGoQuietWhenTheObjectGoes)
{
	TStrongObjectPtr<UReflectionTestBridge> Bridge(NewObject<UReflectionTestBridge>());
	UReflectionTestBridge* Raw = Bridge.Get();
	TDelegate<void()> Single;
	// All three bindings are tied to Raw. BindUObject and AddUObject call Touch on it, and
	// AddWeakLambda runs the lambda only while Raw is alive.
	Single.BindUObject(Raw, &UReflectionTestBridge::Touch);
	TMulticastDelegate<void()> Multi;
	Multi.AddUObject(Raw, &UReflectionTestBridge::Touch);
	int32 LambdaCalls = 0;
	Multi.AddWeakLambda(Raw, [&LambdaCalls]() { ++LambdaCalls; });

	EXPECT_TRUE(Single.ExecuteIfBound());
	Multi.Broadcast();
	// The single delegate and the multicast each called Touch once, which makes 2.
	EXPECT_EQ(Raw->Touches, 2);
	EXPECT_EQ(LambdaCalls, 1);

	// After the strong pointer is released, the collection frees the object. Raw is not read after
	// this point.
	Bridge.Reset();
	UE::Host::CollectGarbage();
	EXPECT_FALSE(Single.IsBound());
	EXPECT_FALSE(Single.ExecuteIfBound());
	Multi.Broadcast();
	// Broadcast skips bindings whose object has gone, so the lambda count stays 1.
	EXPECT_EQ(LambdaCalls, 1);
}

namespace
{
	// Declared by hand, as the host declares its own engine classes.
	class UIntrinsicTestObject : public UObject
	{
		// StaticClass registers the class on its first call, with CLASS_Native and
		// CLASS_Intrinsic, under the given script package.
		UE_HOST_DECLARE_INTRINSIC_CLASS(UIntrinsicTestObject, UObject, TEXT("/Script/HostTestsIntrinsic"))
	};
}

// No extra class flags are given here. The test still expects CLASS_Native and CLASS_Intrinsic on
// the class.
UE_HOST_IMPLEMENT_INTRINSIC_CLASS(UIntrinsicTestObject, CLASS_None)

TEST(UObjectTest, IntrinsicClassesRegisterOnFirstUse)
{
	UClass* Class = UIntrinsicTestObject::StaticClass();
	EXPECT_EQ(Narrow(Class->GetPathName()), "/Script/HostTestsIntrinsic.IntrinsicTestObject");
	EXPECT_TRUE(Class->HasAllClassFlags(CLASS_Native | CLASS_Intrinsic));
	EXPECT_EQ(Class->GetSuperClass(), UObject::StaticClass());
	UIntrinsicTestObject* Object = NewObject<UIntrinsicTestObject>();
	EXPECT_TRUE(Object->IsA<UIntrinsicTestObject>());
	// UPackage is an intrinsic core class too, whose class is UClass.
	EXPECT_EQ(UPackage::StaticClass()->GetClass(), UClass::StaticClass());
	EXPECT_EQ(Narrow(UPackage::StaticClass()->GetPathName()), "/Script/CoreUObject.Package");
}

namespace
{
	// A class registered by hand under its own module key, to unload it the way dlclose unloads a plugin.
	class UUnloadTestObject : public UObject
	{
		UE_HOST_DECLARE_INTRINSIC_CLASS(UUnloadTestObject, UObject, TEXT("/Script/UnloadTest"))

	public:
		// The in-class default "loaded" reaches the default object. It is read again after the
		// module is registered a second time.
		UPROPERTY()
		FString Value = TEXT("loaded");
	};

	// Both UnloadTestClassParams and the FCompiledInModule point at this key. That shared key ties
	// the class to the module, so destroying the module can find the class.
	UECodeGen_Private::FCompiledInModuleKey UnloadTestModuleKey;
	// Read and filled by GetOrConstructClass. StaticClass returns what this holds.
	std::atomic<UClass*> UnloadTestSingleton{ nullptr };

	FProperty* NewUnloadTestValue()
	{
		// Builds the reflected property from the member pointer, so its offset and type come from
		// UUnloadTestObject::Value.
		return UECodeGen_Private::NewMemberProperty<&UUnloadTestObject::Value>();
	}

	// One property, with no flags and no metadata. Its count, 1, is passed in
	// UnloadTestClassParams.
	const UECodeGen_Private::FPropertyParams UnloadTestProperties[] =
	{
		{ TEXT("Value"), CPF_None, &NewUnloadTestValue, nullptr, 0 },
	};

	// Positional fields: module key, script name, native name, package, config name, class flags,
	// super-class getter, constructor, size, and the property table with its count. Function and
	// interface tables are empty.
	const UECodeGen_Private::FClassParams UnloadTestClassParams =
	{
		&UnloadTestModuleKey, TEXT("UnloadTestObject"), TEXT("UUnloadTestObject"), TEXT("/Script/UnloadTest"), nullptr, CLASS_None,
		&UObject::StaticClass, &UECodeGen_Private::ConstructObject<UUnloadTestObject>, sizeof(UUnloadTestObject),
		UnloadTestProperties, 1, nullptr, 0, nullptr, 0,
	};

	// StaticClass is the one class this module registers.
	const UECodeGen_Private::FClassRegisterFn UnloadTestClasses[] = { &UUnloadTestObject::StaticClass };
}

UClass* UUnloadTestObject::StaticClass()
{
	return UECodeGen_Private::GetOrConstructClass(UnloadTestSingleton, UnloadTestClassParams);
}

TEST(UObjectTest, UnloadingAModuleDestroysItsObjectsAndTypes)
{
	// Creating the module registers its classes. ProcessNewlyLoadedUObjects then builds them, and
	// the default object is checked to exist.
	auto Module = std::make_unique<UECodeGen_Private::FCompiledInModule>(&UnloadTestModuleKey, TEXT("UnloadTest"), UnloadTestClasses, 1, nullptr, 0, nullptr, 0);
	ProcessNewlyLoadedUObjects();
	UClass* Class = UUnloadTestObject::StaticClass();
	ASSERT_NE(Class->GetDefaultObject(false), nullptr);
	TStrongObjectPtr<UUnloadTestObject> Held(NewObject<UUnloadTestObject>());
	// Inner's outer is Held, so it goes when Held goes.
	UObject* Inner = NewObject<UReflectionTestBridge>(Held.Get(), FName(TEXT("Inner")));
	const TWeakObjectPtr<UObject> WeakInner(Inner);
	const TWeakObjectPtr<UClass> WeakClass(Class);
	// Survivor's class is not part of the module, yet its Held property refers to an object that
	// is.
	TStrongObjectPtr<UReflectionTestBridge> Survivor(NewObject<UReflectionTestBridge>());
	Survivor->Held = Held.Get();
	EXPECT_EQ(Narrow(Held->Value), "loaded");

	// Destroying the module acts at once, with no collection. Its objects, objects inside them,
	// its class, and other objects' references to them are all cleared, and the class can no
	// longer be found by path.
	Module.reset();
	EXPECT_FALSE(Held.IsValid());
	EXPECT_FALSE(WeakInner.IsValid());
	EXPECT_FALSE(WeakClass.IsValid());
	EXPECT_EQ(Survivor->Held.Get(), nullptr);
	EXPECT_EQ(FindObject<UClass>(nullptr, TEXT("/Script/UnloadTest.UnloadTestObject")), nullptr);

	// Loading again registers a fresh class.
	Module = std::make_unique<UECodeGen_Private::FCompiledInModule>(&UnloadTestModuleKey, TEXT("UnloadTest"), UnloadTestClasses, 1, nullptr, 0, nullptr, 0);
	// ProcessNewlyLoadedUObjects is not called this time. StaticClass builds the fresh class on
	// demand, and it is findable by path.
	UClass* Reloaded = UUnloadTestObject::StaticClass();
	ASSERT_NE(Reloaded, nullptr);
	EXPECT_EQ(FindObject<UClass>(nullptr, TEXT("/Script/UnloadTest.UnloadTestObject")), Reloaded);
	EXPECT_EQ(Narrow(GetDefault<UUnloadTestObject>()->Value), "loaded");
	// The module is unloaded again so its class does not stay registered for other tests.
	Module.reset();
}
