#pragma once

#include "CoreMinimal.h"
#include "UObject/GeneratedCppIncludes.h"
#include "UObject/Object.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class FGCObject;
class UObjectBase;

namespace UE::CoreUObject::Private
{
	/**
	 * Owns every object: a slot per object (index + serial number, which weak pointers record), the name lookup
	 * per outer, strong-reference counts, the compiled-in modules and their types, and garbage collection. One
	 * recursive lock guards it all; the object system is used from the game thread, the lock only makes weak
	 * pointer reads from other threads safe.
	 */
	class FObjectRegistry
	{
	public:
		static FObjectRegistry& Get();

		/**
		 * What UObject delegate bindings ask: false for an address whose object was destroyed (or is garbage),
		 * true for a live object and for an address that never held an object.
		 */
		bool IsBoundObjectAlive(const void* Address);

		std::recursive_mutex& GetMutex()
		{
			return Mutex;
		}

		// Objects.
		void Register(UObjectBase* Object);
		void Unregister(UObjectBase* Object);
		UObject* Resolve(int32 Index, int32 SerialNumber, bool bEvenIfGarbage);
		bool IsStale(int32 Index, int32 SerialNumber, bool bIncludingGarbage);
		int32 GetSerialNumber(const UObjectBase* Object);
		void AddStrongReference(int32 Index, int32 SerialNumber);
		void ReleaseStrongReference(int32 Index, int32 SerialNumber);
		void SetRooted(const UObjectBase* Object, bool bRooted);
		bool IsRooted(const UObjectBase* Object);
		UObject* FindObjectByName(const UObject* Outer, FName Name);
		void Rename(UObjectBase* Object, FName NewName, UObject* NewOuter);
		void SetClass(UObjectBase* Object, UClass* Class);
		/** Every live object, in registry order. */
		std::vector<UObject*> GetAllObjects();

		/** BeginDestroy, FinishDestroy, unregister, clear references to them, delete. */
		void DestroyObjects(const std::vector<UObject*>& Objects);
		void CollectGarbage(EObjectFlags KeepFlags);

		// Referencers outside the object graph.
		void AddGCObject(FGCObject* Object);
		void RemoveGCObject(FGCObject* Object);

		// Compiled-in modules.
		struct FPendingModule
		{
			const UECodeGen_Private::FCompiledInModuleKey* Key = nullptr;
			const TCHAR* Name = nullptr;
			const UECodeGen_Private::FClassRegisterFn* Classes = nullptr;
			int32 NumClasses = 0;
			const UECodeGen_Private::FStructRegisterFn* Structs = nullptr;
			int32 NumStructs = 0;
			const UECodeGen_Private::FEnumRegisterFn* Enums = nullptr;
			int32 NumEnums = 0;
		};
		void AddPendingModule(const FPendingModule& Module);
		void ProcessPendingModules();
		/** Records a type made for a module, and how to forget its singleton when the module goes. */
		void RecordCompiledInType(const UECodeGen_Private::FCompiledInModuleKey* Key, UObject* Type, std::function<void()> ForgetSingleton);
		void UnregisterModule(const UECodeGen_Private::FCompiledInModuleKey* Key);

	private:
		FObjectRegistry();

		struct FSlot
		{
			UObjectBase* Object = nullptr;
			int32 SerialNumber = 0;
			int32 StrongReferences = 0;
			bool bRooted = false;
		};

		struct FNameKey
		{
			const void* Outer = nullptr;
			std::u16string Name;
			bool operator==(const FNameKey& Other) const
			{
				return Outer == Other.Outer && Name == Other.Name;
			}
		};

		struct FNameKeyHash
		{
			size_t operator()(const FNameKey& Key) const
			{
				return std::hash<std::u16string>()(Key.Name) ^ (std::hash<const void*>()(Key.Outer) * 31u);
			}
		};

		struct FCompiledInType
		{
			const UECodeGen_Private::FCompiledInModuleKey* Key = nullptr;
			UObject* Type = nullptr;
			std::function<void()> ForgetSingleton;
		};

		static FNameKey MakeNameKey(const void* Outer, FName Name);
		UObject* ObjectAt(int32 Index) const;
		void CollectReferences(UObject* Object, FReferenceCollector& Collector);

		std::recursive_mutex Mutex;
		std::vector<FSlot> Slots;
		std::vector<int32> FreeSlots;
		int32 NextSerialNumber = 1;
		std::unordered_map<FNameKey, UObjectBase*, FNameKeyHash> ObjectsByName;
		std::unordered_set<const void*> LiveAddresses;
		std::unordered_set<const void*> DestroyedAddresses;
		std::vector<FGCObject*> GCObjects;
		std::vector<FPendingModule> PendingModules;
		std::vector<FCompiledInType> CompiledInTypes;
	};

	/** The object of a construction that is not an ordinary NewObject: type objects and packages. */
	UObject* ConstructTypeObject(UClass* Class, UClass::ClassConstructorType Constructor, UObject* Outer, FName Name, EObjectFlags Flags);

	/** "/Script/<Module>": found or made, rooted. */
	UPackage* FindOrCreateScriptPackage(const TCHAR* PackageName);

	/** Copies the reflected values of Source into Dest (both of Class or a subclass); transients only if asked. */
	void CopyPropertiesFromTemplate(UObject* Dest, const UObject* Source, bool bCopyTransients);

	/** Makes Class's default object (and its super's first) and loads its config. */
	UObject* CreateDefaultObject(UClass* Class);

	/** Every live class default object of a config class loads its config again (after the config changed). */
	void ReloadConfigOfDefaultObjects();
}
