#include "UObjectRegistry.h"

#include "Delegates/DelegateInstancesImpl.h"
#include "UObject/Class.h"
#include "UObject/GCObject.h"
#include "UObject/Package.h"
#include "UObject/StrongObjectPtr.h"
#include "UObject/UnrealType.h"
#include "UObject/WeakObjectPtr.h"

#include <algorithm>

namespace UE::CoreUObject::Private
{
	namespace
	{
		// The construction in progress on this thread; UObjectBase's constructor takes its values from it.
		thread_local FObjectInitializer* GCurrentInitializer = nullptr;

		std::u16string FoldName(FName Name)
		{
			const FString Text = Name.ToString();
			std::u16string Folded(*Text, static_cast<size_t>(Text.Len()));
			for (char16_t& Char : Folded)
			{
				if (Char >= u'A' && Char <= u'Z')
				{
					Char = static_cast<char16_t>(Char - u'A' + u'a');
				}
			}
			return Folded;
		}

		constexpr EObjectFlags TypeObjectFlags = RF_Public | RF_Standalone | RF_MarkAsNative | RF_MarkAsRootSet;
	}

	struct FObjectInitializerAccess
	{
		static void Set(FObjectInitializer& Initializer, UClass* Class, UObject* Outer, FName Name, EObjectFlags Flags, UObject* Template)
		{
			Initializer.Class = Class;
			Initializer.Outer = Outer;
			Initializer.Name = Name;
			Initializer.Flags = Flags;
			Initializer.Template = Template;
		}

		static UObject* Construct(UClass::ClassConstructorType Constructor, FObjectInitializer& Initializer)
		{
			Initializer.Previous = GCurrentInitializer;
			GCurrentInitializer = &Initializer;
			UObject* Object = Constructor(Initializer);
			GCurrentInitializer = Initializer.Previous;
			check(!Object || Initializer.Object == static_cast<UObjectBase*>(Object));
			return Object;
		}

		static FObjectInitializer* Current()
		{
			return GCurrentInitializer;
		}

		static void TakeValues(FObjectInitializer& Initializer, UObjectBase* Object, UClass*& OutClass, UObject*& OutOuter, FName& OutName, EObjectFlags& OutFlags)
		{
			Initializer.Object = Object;
			OutClass = Initializer.Class;
			OutOuter = Initializer.Outer;
			OutName = Initializer.Name;
			OutFlags = Initializer.Flags;
		}

		static UObjectBase* ObjectOf(const FObjectInitializer& Initializer)
		{
			return Initializer.Object;
		}
	};

	FObjectRegistry& FObjectRegistry::Get()
	{
		// Never destroyed: modules unload, and the process exits, while objects are still registered.
		static FObjectRegistry* Instance = new FObjectRegistry();
		return *Instance;
	}

	namespace
	{
		bool IsBoundObjectAliveHook(const void* Object)
		{
			return FObjectRegistry::Get().IsBoundObjectAlive(Object);
		}
	}

	FObjectRegistry::FObjectRegistry()
	{
		UE::Delegates::SetIsUObjectAliveFunction(&IsBoundObjectAliveHook);
	}

	bool FObjectRegistry::IsBoundObjectAlive(const void* Address)
	{
		std::lock_guard<std::recursive_mutex> Lock(Mutex);
		if (LiveAddresses.count(Address))
		{
			const UObjectBase* Object = static_cast<const UObjectBase*>(Address);
			return !(Object->GetFlags() & (RF_BeginDestroyed | RF_MirroredGarbage));
		}
		return !DestroyedAddresses.count(Address);
	}

	FObjectRegistry::FNameKey FObjectRegistry::MakeNameKey(const void* Outer, FName Name)
	{
		return FNameKey{ Outer, FoldName(Name) };
	}

	UObject* FObjectRegistry::ObjectAt(int32 Index) const
	{
		if (Index < 0 || Index >= static_cast<int32>(Slots.size()) || !Slots[Index].Object)
		{
			return nullptr;
		}
		return static_cast<UObject*>(Slots[Index].Object);
	}

	void FObjectRegistry::Register(UObjectBase* Object)
	{
		std::lock_guard<std::recursive_mutex> Lock(Mutex);
		int32 Index;
		if (!FreeSlots.empty())
		{
			Index = FreeSlots.back();
			FreeSlots.pop_back();
		}
		else
		{
			Index = static_cast<int32>(Slots.size());
			Slots.emplace_back();
		}
		FSlot& Slot = Slots[Index];
		Slot.Object = Object;
		Slot.SerialNumber = NextSerialNumber++;
		Slot.StrongReferences = 0;
		Slot.bRooted = (Object->ObjectFlags & RF_MarkAsRootSet) != 0;
		Object->InternalIndex = Index;
		ObjectsByName[MakeNameKey(Object->OuterPrivate, Object->NamePrivate)] = Object;
		LiveAddresses.insert(static_cast<const void*>(Object));
		DestroyedAddresses.erase(static_cast<const void*>(Object));
		// Delegate bindings to objects (BindUObject, AddUObject, weak lambdas) ask the registry whether their
		// object lives; installed again with every object in case the hook was replaced meanwhile.
		UE::Delegates::SetIsUObjectAliveFunction(&IsBoundObjectAliveHook);
	}

	void FObjectRegistry::Unregister(UObjectBase* Object)
	{
		std::lock_guard<std::recursive_mutex> Lock(Mutex);
		const int32 Index = Object->InternalIndex;
		if (Index < 0 || Index >= static_cast<int32>(Slots.size()) || Slots[Index].Object != Object)
		{
			return;
		}
		const auto Found = ObjectsByName.find(MakeNameKey(Object->OuterPrivate, Object->NamePrivate));
		if (Found != ObjectsByName.end() && Found->second == Object)
		{
			ObjectsByName.erase(Found);
		}
		Slots[Index] = FSlot();
		FreeSlots.push_back(Index);
		LiveAddresses.erase(static_cast<const void*>(Object));
		DestroyedAddresses.insert(static_cast<const void*>(Object));
		Object->InternalIndex = INDEX_NONE;
	}

	UObject* FObjectRegistry::Resolve(int32 Index, int32 SerialNumber, bool bEvenIfGarbage)
	{
		std::lock_guard<std::recursive_mutex> Lock(Mutex);
		if (Index < 0 || Index >= static_cast<int32>(Slots.size()))
		{
			return nullptr;
		}
		const FSlot& Slot = Slots[Index];
		if (!Slot.Object || Slot.SerialNumber != SerialNumber)
		{
			return nullptr;
		}
		const EObjectFlags Flags = Slot.Object->GetFlags();
		if ((Flags & RF_BeginDestroyed) || (!bEvenIfGarbage && (Flags & RF_MirroredGarbage)))
		{
			return nullptr;
		}
		return static_cast<UObject*>(Slot.Object);
	}

	bool FObjectRegistry::IsStale(int32 Index, int32 SerialNumber, bool bIncludingGarbage)
	{
		return Index != INDEX_NONE && Resolve(Index, SerialNumber, !bIncludingGarbage) == nullptr;
	}

	int32 FObjectRegistry::GetSerialNumber(const UObjectBase* Object)
	{
		std::lock_guard<std::recursive_mutex> Lock(Mutex);
		const int32 Index = Object->InternalIndex;
		if (Index < 0 || Index >= static_cast<int32>(Slots.size()) || Slots[Index].Object != Object)
		{
			return 0;
		}
		return Slots[Index].SerialNumber;
	}

	void FObjectRegistry::AddStrongReference(int32 Index, int32 SerialNumber)
	{
		std::lock_guard<std::recursive_mutex> Lock(Mutex);
		if (Index >= 0 && Index < static_cast<int32>(Slots.size()) && Slots[Index].Object && Slots[Index].SerialNumber == SerialNumber)
		{
			++Slots[Index].StrongReferences;
		}
	}

	void FObjectRegistry::ReleaseStrongReference(int32 Index, int32 SerialNumber)
	{
		std::lock_guard<std::recursive_mutex> Lock(Mutex);
		if (Index >= 0 && Index < static_cast<int32>(Slots.size()) && Slots[Index].Object && Slots[Index].SerialNumber == SerialNumber &&
			Slots[Index].StrongReferences > 0)
		{
			--Slots[Index].StrongReferences;
		}
	}

	void FObjectRegistry::SetRooted(const UObjectBase* Object, bool bRooted)
	{
		std::lock_guard<std::recursive_mutex> Lock(Mutex);
		const int32 Index = Object->InternalIndex;
		if (Index >= 0 && Index < static_cast<int32>(Slots.size()) && Slots[Index].Object == Object)
		{
			Slots[Index].bRooted = bRooted;
		}
	}

	bool FObjectRegistry::IsRooted(const UObjectBase* Object)
	{
		std::lock_guard<std::recursive_mutex> Lock(Mutex);
		const int32 Index = Object->InternalIndex;
		return Index >= 0 && Index < static_cast<int32>(Slots.size()) && Slots[Index].Object == Object && Slots[Index].bRooted;
	}

	UObject* FObjectRegistry::FindObjectByName(const UObject* Outer, FName Name)
	{
		std::lock_guard<std::recursive_mutex> Lock(Mutex);
		const auto Found = ObjectsByName.find(MakeNameKey(Outer, Name));
		return Found == ObjectsByName.end() ? nullptr : static_cast<UObject*>(Found->second);
	}

	void FObjectRegistry::Rename(UObjectBase* Object, FName NewName, UObject* NewOuter)
	{
		std::lock_guard<std::recursive_mutex> Lock(Mutex);
		const auto Found = ObjectsByName.find(MakeNameKey(Object->OuterPrivate, Object->NamePrivate));
		if (Found != ObjectsByName.end() && Found->second == Object)
		{
			ObjectsByName.erase(Found);
		}
		Object->NamePrivate = NewName;
		Object->OuterPrivate = NewOuter;
		if (Object->InternalIndex != INDEX_NONE)
		{
			ObjectsByName[MakeNameKey(NewOuter, NewName)] = Object;
		}
	}

	void FObjectRegistry::SetClass(UObjectBase* Object, UClass* Class)
	{
		Object->ClassPrivate = Class;
	}

	std::vector<UObject*> FObjectRegistry::GetAllObjects()
	{
		std::lock_guard<std::recursive_mutex> Lock(Mutex);
		std::vector<UObject*> Objects;
		Objects.reserve(Slots.size());
		for (const FSlot& Slot : Slots)
		{
			if (Slot.Object)
			{
				Objects.push_back(static_cast<UObject*>(Slot.Object));
			}
		}
		return Objects;
	}

	void FObjectRegistry::CollectReferences(UObject* Object, FReferenceCollector& Collector)
	{
		UClass* Class = Object->GetClass();
		if (!Class)
		{
			return;
		}
		for (TFieldIterator<FProperty> It(Class); It; ++It)
		{
			if (It->ContainsObjectReference())
			{
				It->AddReferencedObjects(It->ContainerPtrToValuePtr<void>(Object), Collector);
			}
		}
	}

	namespace
	{
		/** Clears every reference to an object that is going away. */
		class FClearingCollector final : public FReferenceCollector
		{
		public:
			explicit FClearingCollector(const std::unordered_set<UObject*>& InDoomed)
				: Doomed(InDoomed)
			{
			}

			virtual void AddReferencedObject(UObject*& Object, const UObject* ReferencingObject, const FProperty* ReferencingProperty) override
			{
				(void)ReferencingObject;
				(void)ReferencingProperty;
				if (Object && Doomed.count(Object))
				{
					Object = nullptr;
				}
			}

		private:
			const std::unordered_set<UObject*>& Doomed;
		};

		/** Marks what it is shown as reachable; references to garbage are cleared, as the engine does. */
		class FMarkingCollector final : public FReferenceCollector
		{
		public:
			FMarkingCollector(FObjectRegistry& InRegistry, const std::unordered_set<UObject*>& InLive,
				std::unordered_set<UObject*>& InReached, std::vector<UObject*>& InWorklist)
				: Registry(InRegistry)
				, Live(InLive)
				, Reached(InReached)
				, Worklist(InWorklist)
			{
			}

			virtual void AddReferencedObject(UObject*& Object, const UObject* ReferencingObject, const FProperty* ReferencingProperty) override
			{
				(void)ReferencingObject;
				(void)ReferencingProperty;
				if (!Object || !Live.count(Object))
				{
					return;
				}
				if (Object->IsGarbage() && !Registry.IsRooted(Object))
				{
					Object = nullptr;
					return;
				}
				Mark(Object);
			}

			void Mark(UObject* Object)
			{
				if (Reached.insert(Object).second)
				{
					Worklist.push_back(Object);
				}
			}

		private:
			FObjectRegistry& Registry;
			const std::unordered_set<UObject*>& Live;
			std::unordered_set<UObject*>& Reached;
			std::vector<UObject*>& Worklist;
		};
	}

	void FObjectRegistry::DestroyObjects(const std::vector<UObject*>& Objects)
	{
		std::lock_guard<std::recursive_mutex> Lock(Mutex);
		std::vector<UObject*> Doomed;
		std::unordered_set<UObject*> DoomedSet;
		for (UObject* Object : Objects)
		{
			if (Object && Object->GetUniqueID() != INDEX_NONE && !Object->HasAnyFlags(RF_BeginDestroyed) && DoomedSet.insert(Object).second)
			{
				Doomed.push_back(Object);
			}
		}
		if (Doomed.empty())
		{
			return;
		}
		for (UObject* Object : Doomed)
		{
			Object->SetFlags(RF_BeginDestroyed);
			Object->BeginDestroy();
		}
		for (UObject* Object : Doomed)
		{
			Object->FinishDestroy();
			Object->SetFlags(RF_FinishDestroyed);
			if (Object->HasAnyFlags(RF_ClassDefaultObject) && Object->GetClass() && Object->GetClass()->ClassDefaultObject == Object)
			{
				Object->GetClass()->ClassDefaultObject = nullptr;
			}
			Unregister(Object);
		}
		FClearingCollector Clearing(DoomedSet);
		for (UObject* Survivor : GetAllObjects())
		{
			CollectReferences(Survivor, Clearing);
		}
		const std::vector<FGCObject*> Referencers = GCObjects;
		for (FGCObject* Referencer : Referencers)
		{
			Referencer->AddReferencedObjects(Clearing);
		}
		for (UObject* Object : Doomed)
		{
			delete Object;
		}
	}

	void FObjectRegistry::CollectGarbage(EObjectFlags KeepFlags)
	{
		std::lock_guard<std::recursive_mutex> Lock(Mutex);
		const std::vector<UObject*> All = GetAllObjects();
		const std::unordered_set<UObject*> Live(All.begin(), All.end());
		std::unordered_set<UObject*> Reached;
		std::vector<UObject*> Worklist;
		FMarkingCollector Marker(*this, Live, Reached, Worklist);
		for (UObject* Object : All)
		{
			const FSlot& Slot = Slots[Object->GetUniqueID()];
			const bool bGarbage = Object->IsGarbage();
			const bool bKept = Slot.bRooted || Object->HasAnyFlags(RF_ClassDefaultObject) ||
				(!bGarbage && (Slot.StrongReferences > 0 || Object->HasAnyFlags(KeepFlags)));
			if (bKept)
			{
				Marker.Mark(Object);
			}
		}
		const std::vector<FGCObject*> Referencers = GCObjects;
		for (FGCObject* Referencer : Referencers)
		{
			Referencer->AddReferencedObjects(Marker);
		}
		while (!Worklist.empty())
		{
			UObject* Object = Worklist.back();
			Worklist.pop_back();
			// An object keeps its outer and its class alive, whatever their marks.
			if (UObject* Outer = Object->GetOuter(); Outer && Live.count(Outer))
			{
				Marker.Mark(Outer);
			}
			if (UClass* Class = Object->GetClass(); Class && Live.count(Class))
			{
				Marker.Mark(Class);
			}
			CollectReferences(Object, Marker);
		}
		std::vector<UObject*> Unreached;
		for (UObject* Object : All)
		{
			if (!Reached.count(Object))
			{
				Unreached.push_back(Object);
			}
		}
		DestroyObjects(Unreached);
	}

	void FObjectRegistry::AddGCObject(FGCObject* Object)
	{
		std::lock_guard<std::recursive_mutex> Lock(Mutex);
		GCObjects.push_back(Object);
	}

	void FObjectRegistry::RemoveGCObject(FGCObject* Object)
	{
		std::lock_guard<std::recursive_mutex> Lock(Mutex);
		std::erase(GCObjects, Object);
	}

	void FObjectRegistry::AddPendingModule(const FPendingModule& Module)
	{
		std::lock_guard<std::recursive_mutex> Lock(Mutex);
		PendingModules.push_back(Module);
	}

	void FObjectRegistry::ProcessPendingModules()
	{
		std::lock_guard<std::recursive_mutex> Lock(Mutex);
		while (!PendingModules.empty())
		{
			const FPendingModule Module = PendingModules.front();
			PendingModules.erase(PendingModules.begin());
			for (int32 Index = 0; Index < Module.NumEnums; ++Index)
			{
				Module.Enums[Index]();
			}
			for (int32 Index = 0; Index < Module.NumStructs; ++Index)
			{
				Module.Structs[Index]();
			}
			for (int32 Index = 0; Index < Module.NumClasses; ++Index)
			{
				Module.Classes[Index]();
			}
			for (int32 Index = 0; Index < Module.NumClasses; ++Index)
			{
				UClass* Class = Module.Classes[Index]();
				if (!Class->HasAnyClassFlags(CLASS_Abstract))
				{
					Class->GetDefaultObject();
				}
			}
		}
	}

	void FObjectRegistry::RecordCompiledInType(const UECodeGen_Private::FCompiledInModuleKey* Key, UObject* Type, std::function<void()> ForgetSingleton)
	{
		std::lock_guard<std::recursive_mutex> Lock(Mutex);
		CompiledInTypes.push_back(FCompiledInType{ Key, Type, std::move(ForgetSingleton) });
	}

	void FObjectRegistry::UnregisterModule(const UECodeGen_Private::FCompiledInModuleKey* Key)
	{
		std::lock_guard<std::recursive_mutex> Lock(Mutex);
		std::erase_if(PendingModules, [Key](const FPendingModule& Module) { return Module.Key == Key; });
		std::vector<FCompiledInType> Types;
		for (const FCompiledInType& Type : CompiledInTypes)
		{
			if (Type.Key == Key)
			{
				Types.push_back(Type);
			}
		}
		if (Types.empty())
		{
			return;
		}
		std::erase_if(CompiledInTypes, [Key](const FCompiledInType& Type) { return Type.Key == Key; });

		// First every object of the module's classes, with everything inside them; then the types themselves.
		std::unordered_set<UObject*> TypeSet;
		for (const FCompiledInType& Type : Types)
		{
			TypeSet.insert(Type.Type);
		}
		auto IsOfModuleClass = [&TypeSet](UObject* Object)
		{
			for (UClass* Class = Object->GetClass(); Class; Class = Class->GetSuperClass())
			{
				if (TypeSet.count(Class))
				{
					return true;
				}
			}
			return false;
		};
		std::vector<UObject*> Instances;
		std::unordered_set<UObject*> InstanceSet;
		const std::vector<UObject*> All = GetAllObjects();
		for (UObject* Object : All)
		{
			if (!TypeSet.count(Object) && IsOfModuleClass(Object))
			{
				InstanceSet.insert(Object);
			}
		}
		for (UObject* Object : All)
		{
			for (UObject* Outer = Object; Outer; Outer = Outer->GetOuter())
			{
				if (InstanceSet.count(Outer))
				{
					Instances.push_back(Object);
					break;
				}
			}
		}
		DestroyObjects(Instances);

		std::vector<UObject*> TypeObjects;
		for (auto It = Types.rbegin(); It != Types.rend(); ++It)
		{
			for (UObject* Object : GetAllObjects())
			{
				if (Object->GetOuter() == It->Type)
				{
					TypeObjects.push_back(Object);
				}
			}
			TypeObjects.push_back(It->Type);
		}
		DestroyObjects(TypeObjects);
		for (const FCompiledInType& Type : Types)
		{
			if (Type.ForgetSingleton)
			{
				Type.ForgetSingleton();
			}
		}
	}

	UObject* ConstructTypeObject(UClass* Class, UClass::ClassConstructorType Constructor, UObject* Outer, FName Name, EObjectFlags Flags)
	{
		std::lock_guard<std::recursive_mutex> Lock(FObjectRegistry::Get().GetMutex());
		FObjectInitializer Initializer;
		FObjectInitializerAccess::Set(Initializer, Class, Outer, Name, Flags | RF_MarkAsRootSet, nullptr);
		return FObjectInitializerAccess::Construct(Constructor, Initializer);
	}

	namespace
	{
		struct FBootstrap
		{
			UClass* Object = nullptr;
			UClass* Field = nullptr;
			UClass* Struct = nullptr;
			UClass* ScriptStruct = nullptr;
			UClass* Function = nullptr;
			UClass* Class = nullptr;
			UClass* Enum = nullptr;
			UClass* Package = nullptr;
		};

		UClass* MakeIntrinsicClass(const TCHAR* Name, const TCHAR* CppName, UClass* Super, UClass::ClassConstructorType Constructor, SIZE_T Size)
		{
			UClass* Class = static_cast<UClass*>(ConstructTypeObject(nullptr, &UECodeGen_Private::ConstructObject<UClass>, nullptr, FName(Name), TypeObjectFlags));
			Class->SetSuperStruct(Super);
			Class->ClassFlags = CLASS_Native | CLASS_Intrinsic | CLASS_Constructed;
			Class->ClassConfigName = FName(TEXT("Engine"));
			Class->ClassConstructor = Constructor;
			Class->CppName = CppName;
			Class->PropertiesSize = static_cast<int32>(Size);
			return Class;
		}

		FBootstrap MakeBootstrap()
		{
			std::lock_guard<std::recursive_mutex> Lock(FObjectRegistry::Get().GetMutex());
			using UECodeGen_Private::ConstructObject;
			FBootstrap Result;
			Result.Object = MakeIntrinsicClass(TEXT("Object"), TEXT("UObject"), nullptr, &ConstructObject<UObject>, sizeof(UObject));
			Result.Field = MakeIntrinsicClass(TEXT("Field"), TEXT("UField"), Result.Object, &ConstructObject<UField>, sizeof(UField));
			Result.Struct = MakeIntrinsicClass(TEXT("Struct"), TEXT("UStruct"), Result.Field, &ConstructObject<UStruct>, sizeof(UStruct));
			Result.ScriptStruct = MakeIntrinsicClass(TEXT("ScriptStruct"), TEXT("UScriptStruct"), Result.Struct, &ConstructObject<UScriptStruct>, sizeof(UScriptStruct));
			Result.Function = MakeIntrinsicClass(TEXT("Function"), TEXT("UFunction"), Result.Struct, &ConstructObject<UFunction>, sizeof(UFunction));
			Result.Class = MakeIntrinsicClass(TEXT("Class"), TEXT("UClass"), Result.Struct, &ConstructObject<UClass>, sizeof(UClass));
			Result.Enum = MakeIntrinsicClass(TEXT("Enum"), TEXT("UEnum"), Result.Field, &ConstructObject<UEnum>, sizeof(UEnum));
			Result.Package = MakeIntrinsicClass(TEXT("Package"), TEXT("UPackage"), Result.Object, &ConstructObject<UPackage>, sizeof(UPackage));
			UClass* const All[] = { Result.Object, Result.Field, Result.Struct, Result.ScriptStruct, Result.Function, Result.Class, Result.Enum, Result.Package };
			FObjectRegistry& Registry = FObjectRegistry::Get();
			UObject* Package = ConstructTypeObject(Result.Package, &ConstructObject<UPackage>, nullptr, FName(TEXT("/Script/CoreUObject")), TypeObjectFlags);
			static_cast<UPackage*>(Package)->SetPackageFlags(PKG_CompiledIn);
			for (UClass* Class : All)
			{
				Registry.SetClass(Class, Result.Class);
				Registry.Rename(Class, Class->GetFName(), Package);
			}
			return Result;
		}

		const FBootstrap& GetBootstrap()
		{
			static const FBootstrap Bootstrap = MakeBootstrap();
			return Bootstrap;
		}
	}

	UPackage* FindOrCreateScriptPackage(const TCHAR* PackageName)
	{
		std::lock_guard<std::recursive_mutex> Lock(FObjectRegistry::Get().GetMutex());
		const FName Name(PackageName);
		if (UObject* Existing = FObjectRegistry::Get().FindObjectByName(nullptr, Name))
		{
			return static_cast<UPackage*>(Existing);
		}
		UPackage* Package = static_cast<UPackage*>(ConstructTypeObject(UPackage::StaticClass(), &UECodeGen_Private::ConstructObject<UPackage>,
			nullptr, Name, TypeObjectFlags));
		Package->SetPackageFlags(PKG_CompiledIn);
		return Package;
	}

	void CopyPropertiesFromTemplate(UObject* Dest, const UObject* Source, bool bCopyTransients)
	{
		if (!Dest || !Source || Dest == Source || !Source->GetClass() || !Dest->GetClass()->IsChildOf(Source->GetClass()))
		{
			return;
		}
		for (TFieldIterator<FProperty> It(Source->GetClass()); It; ++It)
		{
			FProperty* Property = *It;
			// Object references of a template point at the template's own subobjects; the new object keeps its own.
			if (Property->ContainsObjectReference() || (!bCopyTransients && Property->HasAnyPropertyFlags(CPF_Transient)))
			{
				continue;
			}
			Property->CopyCompleteValue(Property->ContainerPtrToValuePtr<void>(Dest), Property->ContainerPtrToValuePtr<void>(Source));
		}
	}

	UObject* CreateDefaultObject(UClass* Class)
	{
		std::lock_guard<std::recursive_mutex> Lock(FObjectRegistry::Get().GetMutex());
		if (Class->ClassDefaultObject)
		{
			return Class->ClassDefaultObject;
		}
		if (UClass* Super = Class->GetSuperClass())
		{
			Super->GetDefaultObject();
		}
		if (Class->ClassDefaultObject)
		{
			return Class->ClassDefaultObject;
		}
		FStaticConstructObjectParameters Params(Class);
		Params.Outer = Class->GetOuter();
		Params.Name = Class->GetDefaultObjectName();
		Params.SetFlags = RF_Public | RF_ClassDefaultObject | RF_ArchetypeObject;
		return StaticConstructObject_Internal(Params);
	}

	void ReloadConfigOfDefaultObjects()
	{
		for (UObject* Object : FObjectRegistry::Get().GetAllObjects())
		{
			if (Object->HasAnyFlags(RF_ClassDefaultObject) && Object->GetClass()->HasAnyClassFlags(CLASS_Config))
			{
				Object->LoadConfig();
			}
		}
	}

	bool IsChildOfClass(const UClass* Class, const UClass* Base)
	{
		return Class && Class->IsChildOf(Base);
	}

	UObject* GetClassDefaultObject(const UClass* Class)
	{
		return Class ? Class->GetDefaultObject() : nullptr;
	}

	bool IsObjectOfClass(const UObject* Object, const UClass* Class)
	{
		return Object && Object->IsA(Class);
	}

	bool IsObjectOfExactClass(const UObject* Object, const UClass* Class)
	{
		return Object && Object->GetClass() == Class;
	}

	void AddStrongReference(const FWeakObjectPtr& Handle)
	{
		FObjectRegistry::Get().AddStrongReference(Handle.GetObjectIndex(), Handle.GetSerialNumber());
	}

	void ReleaseStrongReference(const FWeakObjectPtr& Handle)
	{
		FObjectRegistry::Get().ReleaseStrongReference(Handle.GetObjectIndex(), Handle.GetSerialNumber());
	}

	void CollectFields(const UStruct* Struct, bool bIncludeSuper, bool bFunctions, TArray<void*>& OutFields)
	{
		for (const UStruct* Current = Struct; Current; Current = bIncludeSuper ? Current->GetSuperStruct() : nullptr)
		{
			if (bFunctions)
			{
				if (const UClass* Class = Cast<UClass>(Current))
				{
					for (UFunction* Function : Class->GetFunctions())
					{
						OutFields.Add(static_cast<UObject*>(Function));
					}
				}
				continue;
			}
			for (FField* Field = Current->ChildProperties; Field; Field = Field->Next)
			{
				OutFields.Add(Field);
			}
		}
	}
}

using namespace UE::CoreUObject::Private;

// ---------------------------------------------------------------------------------------------------------------
// Intrinsic classes
// ---------------------------------------------------------------------------------------------------------------

UClass* UObject::StaticClass()
{
	return GetBootstrap().Object;
}

UClass* UField::StaticClass()
{
	return GetBootstrap().Field;
}

UClass* UStruct::StaticClass()
{
	return GetBootstrap().Struct;
}

UClass* UScriptStruct::StaticClass()
{
	return GetBootstrap().ScriptStruct;
}

UClass* UFunction::StaticClass()
{
	return GetBootstrap().Function;
}

UClass* UClass::StaticClass()
{
	return GetBootstrap().Class;
}

UClass* UEnum::StaticClass()
{
	return GetBootstrap().Enum;
}

UClass* UPackage::StaticClass()
{
	return GetBootstrap().Package;
}

// ---------------------------------------------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------------------------------------------

UObjectBase::UObjectBase()
{
	FObjectInitializer* Initializer = FObjectInitializerAccess::Current();
	// Objects come from NewObject (or the reflection registration), never from a plain new or the stack.
	checkf(Initializer && !FObjectInitializerAccess::ObjectOf(*Initializer), TEXT("UObjects are made with NewObject"));
	FObjectInitializerAccess::TakeValues(*Initializer, this, ClassPrivate, OuterPrivate, NamePrivate, ObjectFlags);
	FObjectRegistry::Get().Register(this);
}

UObjectBase::~UObjectBase()
{
	FObjectRegistry::Get().Unregister(this);
}

FObjectInitializer& FObjectInitializer::Get()
{
	FObjectInitializer* Initializer = FObjectInitializerAccess::Current();
	check(Initializer);
	return *Initializer;
}

UObject* FObjectInitializer::GetObj() const
{
	return static_cast<UObject*>(Object);
}

UObject* StaticConstructObject_Internal(const FStaticConstructObjectParameters& Params)
{
	FObjectRegistry& Registry = FObjectRegistry::Get();
	std::lock_guard<std::recursive_mutex> Lock(Registry.GetMutex());
	UClass* Class = const_cast<UClass*>(Params.Class);
	check(Class && Class->ClassConstructor);
	const bool bIsDefaultObject = (Params.SetFlags & RF_ClassDefaultObject) != 0;
	if (Class->HasAnyClassFlags(CLASS_Abstract) && !bIsDefaultObject)
	{
		return nullptr;
	}
	UObject* Outer = Params.Outer;
	if (!Outer && !Class->IsChildOf(UPackage::StaticClass()))
	{
		Outer = GetTransientPackage();
	}
	FName Name = Params.Name;
	if (Name.IsNone())
	{
		Name = MakeUniqueObjectName(Outer, Class);
	}
	else if (UObject* Existing = Registry.FindObjectByName(Outer, Name))
	{
		// The engine would re-create the object in place; the host moves the old one out of the way instead.
		Registry.Rename(Existing, MakeUniqueObjectName(Outer, Existing->GetClass(), FName(*(Name.ToString() + TEXT("_Replaced")))), Outer);
		Existing->MarkAsGarbage();
	}
	UObject* Template = Params.Template;
	if (!Template && !bIsDefaultObject)
	{
		Template = Class->GetDefaultObject();
	}

	FObjectInitializer Initializer;
	FObjectInitializerAccess::Set(Initializer, Class, Outer, Name, Params.SetFlags, Template);
	UObject* Object = FObjectInitializerAccess::Construct(Class->ClassConstructor, Initializer);
	if (!Object)
	{
		return nullptr;
	}
	if (bIsDefaultObject)
	{
		Class->ClassDefaultObject = Object;
		if (Class->HasAnyClassFlags(CLASS_Config))
		{
			Object->LoadConfig();
		}
	}
	else
	{
		CopyPropertiesFromTemplate(Object, Template, Params.bCopyTransientsFromClassDefaults);
	}
	Object->PostInitProperties();
	return Object;
}

UPackage* GetTransientPackage()
{
	static UPackage* TransientPackage = []()
	{
		UPackage* Package = static_cast<UPackage*>(ConstructTypeObject(UPackage::StaticClass(), &UECodeGen_Private::ConstructObject<UPackage>,
			nullptr, FName(TEXT("/Engine/Transient")), RF_Public | RF_Standalone | RF_Transient));
		return Package;
	}();
	return TransientPackage;
}

UPackage* CreatePackage(const TCHAR* PackageName)
{
	FObjectRegistry& Registry = FObjectRegistry::Get();
	std::lock_guard<std::recursive_mutex> Lock(Registry.GetMutex());
	FName Name = PackageName && *PackageName ? FName(PackageName) : FName();
	if (!Name.IsNone())
	{
		if (UPackage* Existing = Cast<UPackage>(Registry.FindObjectByName(nullptr, Name)))
		{
			return Existing;
		}
	}
	UPackage* Package = NewObject<UPackage>(nullptr, UPackage::StaticClass(), Name, RF_Public);
	Package->SetPackageFlags(PKG_NewlyCreated);
	return Package;
}

UPackage* FindPackage(UObject* InOuter, const TCHAR* PackageName)
{
	return Cast<UPackage>(StaticFindObjectFast(UPackage::StaticClass(), InOuter, FName(PackageName)));
}

UObject* StaticFindObjectFast(UClass* Class, UObject* InOuter, FName InName, bool ExactClass)
{
	UObject* Found = FObjectRegistry::Get().FindObjectByName(InOuter, InName);
	if (!Found || Found->HasAnyFlags(RF_BeginDestroyed))
	{
		return nullptr;
	}
	if (Class && (ExactClass ? Found->GetClass() != Class : !Found->IsA(Class)))
	{
		return nullptr;
	}
	return Found;
}

UObject* StaticFindObject(UClass* Class, UObject* InOuter, const TCHAR* Name, bool ExactClass)
{
	if (!Name || !*Name)
	{
		return nullptr;
	}
	FString Path(Name);
	UObject* Outer = InOuter;
	if (!Outer)
	{
		// A full path: the package is everything before the first '.', the rest are nested names.
		FString PackageName = Path;
		FString Rest;
		const int32 Dot = Path.Find(TEXT("."), ESearchCase::CaseSensitive);
		if (Dot != INDEX_NONE)
		{
			PackageName = Path.Left(Dot);
			Rest = Path.RightChop(Dot + 1);
		}
		if (Rest.IsEmpty())
		{
			return StaticFindObjectFast(Class, nullptr, FName(*PackageName), ExactClass);
		}
		Outer = StaticFindObjectFast(nullptr, nullptr, FName(*PackageName));
		if (!Outer)
		{
			return nullptr;
		}
		Path = Rest;
	}
	for (;;)
	{
		int32 Separator = INDEX_NONE;
		for (int32 Index = 0; Index < Path.Len(); ++Index)
		{
			if (Path[Index] == TEXT('.') || Path[Index] == TEXT(':'))
			{
				Separator = Index;
				break;
			}
		}
		if (Separator == INDEX_NONE)
		{
			return StaticFindObjectFast(Class, Outer, FName(*Path), ExactClass);
		}
		Outer = StaticFindObjectFast(nullptr, Outer, FName(*Path.Left(Separator)));
		if (!Outer)
		{
			return nullptr;
		}
		Path = Path.RightChop(Separator + 1);
	}
}

FName MakeUniqueObjectName(UObject* Outer, const UClass* Class, FName BaseName)
{
	FObjectRegistry& Registry = FObjectRegistry::Get();
	std::lock_guard<std::recursive_mutex> Lock(Registry.GetMutex());
	static std::unordered_map<std::u16string, int32>* Counters = new std::unordered_map<std::u16string, int32>();
	const FString Base = BaseName.IsNone() ? (Class ? Class->GetName() : FString(TEXT("Object"))) : BaseName.ToString();
	int32& Counter = (*Counters)[std::u16string(*Base, static_cast<size_t>(Base.Len()))];
	for (;;)
	{
		const FName Candidate(*FString::Printf(TEXT("%s_%d"), *Base, Counter++));
		if (!Registry.FindObjectByName(Outer, Candidate))
		{
			return Candidate;
		}
	}
}

void CollectGarbage(EObjectFlags KeepFlags, bool bPerformFullPurge)
{
	(void)bPerformFullPurge;
	FObjectRegistry::Get().CollectGarbage(KeepFlags);
}

void ProcessNewlyLoadedUObjects(FName Package, bool bCanProcessNewlyLoadedObjects)
{
	(void)Package;
	if (bCanProcessNewlyLoadedObjects)
	{
		FObjectRegistry::Get().ProcessPendingModules();
	}
}

// ---------------------------------------------------------------------------------------------------------------
// Weak pointers and referencers
// ---------------------------------------------------------------------------------------------------------------

void FWeakObjectPtr::operator=(const UObject* Object)
{
	if (!Object || Object->GetUniqueID() == INDEX_NONE)
	{
		Reset();
		return;
	}
	ObjectIndex = Object->GetUniqueID();
	ObjectSerialNumber = FObjectRegistry::Get().GetSerialNumber(Object);
}

UObject* FWeakObjectPtr::Get() const
{
	return Get(false);
}

UObject* FWeakObjectPtr::Get(bool bEvenIfGarbage) const
{
	if (ObjectIndex == INDEX_NONE)
	{
		return nullptr;
	}
	return FObjectRegistry::Get().Resolve(ObjectIndex, ObjectSerialNumber, bEvenIfGarbage);
}

bool FWeakObjectPtr::IsStale(bool bIncludingGarbage, bool bThreadsafeTest) const
{
	(void)bThreadsafeTest;
	return FObjectRegistry::Get().IsStale(ObjectIndex, ObjectSerialNumber, bIncludingGarbage);
}

FGCObject::FGCObject()
{
	FObjectRegistry::Get().AddGCObject(this);
}

FGCObject::FGCObject(const FGCObject&)
{
	FObjectRegistry::Get().AddGCObject(this);
}

FGCObject::~FGCObject()
{
	FObjectRegistry::Get().RemoveGCObject(this);
}

// ---------------------------------------------------------------------------------------------------------------
// Registration of compiled-in types
// ---------------------------------------------------------------------------------------------------------------

namespace
{
	void AddMetaData(UField* Target, const UECodeGen_Private::FMetaDataPairParam* Pairs, int32 NumPairs)
	{
		for (int32 Index = 0; Index < NumPairs; ++Index)
		{
			Target->SetMetaData(FName(Pairs[Index].Key), Pairs[Index].Value);
		}
	}

	void AddProperties(UStruct* Owner, const UECodeGen_Private::FPropertyParams* Properties, int32 NumProperties)
	{
		for (int32 Index = 0; Index < NumProperties; ++Index)
		{
			const UECodeGen_Private::FPropertyParams& Params = Properties[Index];
			FProperty* Property = Params.New();
			Property->InitField(FName(Params.Name), Owner);
			Property->PropertyFlags = Params.Flags;
			for (int32 MetaIndex = 0; MetaIndex < Params.NumMetaData; ++MetaIndex)
			{
				Property->SetMetaData(FName(Params.MetaData[MetaIndex].Key), Params.MetaData[MetaIndex].Value);
			}
			Owner->AddCppProperty(Property);
		}
	}
}

namespace UECodeGen_Private
{
	UClass* ConstructUClass(std::atomic<UClass*>& Singleton, const FClassParams& Params)
	{
		FObjectRegistry& Registry = FObjectRegistry::Get();
		std::lock_guard<std::recursive_mutex> Lock(Registry.GetMutex());
		if (UClass* Existing = Singleton.load(std::memory_order_acquire))
		{
			return Existing;
		}
		UClass* Super = Params.SuperClassFunc ? Params.SuperClassFunc() : nullptr;
		UPackage* Package = FindOrCreateScriptPackage(Params.PackageName);
		UClass* Class = static_cast<UClass*>(ConstructTypeObject(UClass::StaticClass(), &ConstructObject<UClass>, Package, FName(Params.Name), TypeObjectFlags));
		Class->SetSuperStruct(Super);
		Class->ClassFlags = Params.Flags | CLASS_Native | CLASS_Constructed | (Super ? (Super->ClassFlags & CLASS_Inherit) : CLASS_None);
		Class->ClassConfigName = Params.ConfigName ? FName(Params.ConfigName) : (Super ? Super->ClassConfigName : FName(TEXT("Engine")));
		Class->ClassConstructor = Params.Constructor;
		Class->CppName = Params.CppName;
		Class->PropertiesSize = static_cast<int32>(Params.Size);
		AddProperties(Class, Params.Properties, Params.NumProperties);
		AddMetaData(Class, Params.MetaData, Params.NumMetaData);
		for (int32 Index = 0; Index < Params.NumFunctions; ++Index)
		{
			const FFunctionParams& FunctionParams = Params.Functions[Index];
			UFunction* Function = static_cast<UFunction*>(ConstructTypeObject(UFunction::StaticClass(), &ConstructObject<UFunction>, Class,
				FName(FunctionParams.Name), TypeObjectFlags));
			Function->FunctionFlags = FunctionParams.Flags;
			Function->NativeThunk = FunctionParams.Thunk;
			Function->NewParmsFunc = FunctionParams.NewParms;
			Function->DeleteParmsFunc = FunctionParams.DeleteParms;
			Function->ParmsSize = static_cast<uint16>(FunctionParams.ParmsSize);
			Function->PropertiesSize = static_cast<int32>(FunctionParams.ParmsSize);
			Function->NumParms = static_cast<uint8>(FunctionParams.NumParams);
			AddProperties(Function, FunctionParams.Params, FunctionParams.NumParams);
			AddMetaData(Function, FunctionParams.MetaData, FunctionParams.NumMetaData);
			Class->AddFunction(Function);
		}
		Registry.RecordCompiledInType(Params.Module, Class, [&Singleton]() { Singleton.store(nullptr, std::memory_order_release); });
		Singleton.store(Class, std::memory_order_release);
		return Class;
	}

	UScriptStruct* ConstructUScriptStruct(std::atomic<UScriptStruct*>& Singleton, const FStructParams& Params)
	{
		FObjectRegistry& Registry = FObjectRegistry::Get();
		std::lock_guard<std::recursive_mutex> Lock(Registry.GetMutex());
		if (UScriptStruct* Existing = Singleton.load(std::memory_order_acquire))
		{
			return Existing;
		}
		UScriptStruct* Super = Params.SuperStructFunc ? Params.SuperStructFunc() : nullptr;
		UPackage* Package = FindOrCreateScriptPackage(Params.PackageName);
		UScriptStruct* Struct = static_cast<UScriptStruct*>(ConstructTypeObject(UScriptStruct::StaticClass(), &ConstructObject<UScriptStruct>,
			Package, FName(Params.Name), TypeObjectFlags));
		Struct->SetSuperStruct(Super);
		Struct->CppStructOps = Params.StructOpsFunc ? Params.StructOpsFunc() : nullptr;
		if (Struct->CppStructOps)
		{
			Struct->PropertiesSize = Struct->CppStructOps->GetSize();
			Struct->MinAlignment = Struct->CppStructOps->GetAlignment();
		}
		AddProperties(Struct, Params.Properties, Params.NumProperties);
		AddMetaData(Struct, Params.MetaData, Params.NumMetaData);
		Registry.RecordCompiledInType(Params.Module, Struct, [&Singleton]() { Singleton.store(nullptr, std::memory_order_release); });
		Singleton.store(Struct, std::memory_order_release);
		return Struct;
	}

	UEnum* ConstructUEnum(std::atomic<UEnum*>& Singleton, const FEnumParams& Params)
	{
		FObjectRegistry& Registry = FObjectRegistry::Get();
		std::lock_guard<std::recursive_mutex> Lock(Registry.GetMutex());
		if (UEnum* Existing = Singleton.load(std::memory_order_acquire))
		{
			return Existing;
		}
		UPackage* Package = FindOrCreateScriptPackage(Params.PackageName);
		UEnum* Enum = static_cast<UEnum*>(ConstructTypeObject(UEnum::StaticClass(), &ConstructObject<UEnum>, Package, FName(Params.Name), TypeObjectFlags));
		TArray<TPair<FName, int64>> Names;
		for (int32 Index = 0; Index < Params.NumEnumerators; ++Index)
		{
			Names.Add(TPair<FName, int64>(FName(Params.Enumerators[Index].Name), Params.Enumerators[Index].Value));
		}
		Enum->SetEnums(Names, Params.CppForm);
		AddMetaData(Enum, Params.MetaData, Params.NumMetaData);
		Registry.RecordCompiledInType(Params.Module, Enum, [&Singleton]() { Singleton.store(nullptr, std::memory_order_release); });
		Singleton.store(Enum, std::memory_order_release);
		return Enum;
	}

	FCompiledInModule::FCompiledInModule(const FCompiledInModuleKey* InKey, const TCHAR* InModuleName,
		const FClassRegisterFn* InClasses, int32 InNumClasses,
		const FStructRegisterFn* InStructs, int32 InNumStructs,
		const FEnumRegisterFn* InEnums, int32 InNumEnums)
		: Key(InKey)
	{
		// Unregistering (at unload, or at exit) uses names: the name table must outlive this object, so it is made
		// before this object is complete (statics are destroyed in the reverse order of their construction).
		const FName ModuleName(InModuleName);
		(void)ModuleName;
		FObjectRegistry::FPendingModule Module;
		Module.Key = InKey;
		Module.Name = InModuleName;
		Module.Classes = InClasses;
		Module.NumClasses = InNumClasses;
		Module.Structs = InStructs;
		Module.NumStructs = InNumStructs;
		Module.Enums = InEnums;
		Module.NumEnums = InNumEnums;
		FObjectRegistry::Get().AddPendingModule(Module);
	}

	FCompiledInModule::~FCompiledInModule()
	{
		FObjectRegistry::Get().UnregisterModule(Key);
	}
}
