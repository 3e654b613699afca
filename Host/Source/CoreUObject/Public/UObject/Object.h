#pragma once

#include "CoreMinimal.h"
#include "Misc/ConfigCacheIni.h"
#include "UObject/ObjectMacros.h"
#include "UObject/UObjectBaseUtility.h"
#include "UObject/UObjectGlobals.h"

class FObjectInitializer;
class FProperty;
class UFunction;
class UWorld;
struct FPropertyChangedEvent;

typedef uint32 ERenameFlags;
#define REN_None (0x0000)
#define REN_ForceNoResetLoaders (0x0001)
#define REN_Test (0x0002)
#define REN_DoNotDirty (0x0004)
#define REN_DontCreateRedirectors (0x0010)
#define REN_NonTransactional (0x0020)
#define REN_ForceGlobalUnique (0x0040)
#define REN_SkipGeneratedClasses (0x0080)

namespace UE
{
	enum ELoadConfigPropagationFlags : uint32
	{
		LCPF_None = 0,
		LCPF_ReadParentSections = 1 << 0,
		LCPF_PropagateToChildDefaultObjects = 1 << 1,
		LCPF_PropagateToInstances = 1 << 2,
		LCPF_ReloadingConfigData = 1 << 3,
		LCPF_PersistentFlags = LCPF_ReloadingConfigData,
	};
}

/** The base of every reflected class. */
class COREUOBJECT_API UObject : public UObjectBaseUtility
{
public:
	typedef UObject ThisClass;

	static UClass* StaticClass();
	static constexpr const TCHAR* StaticPackage()
	{
		return TEXT("/Script/CoreUObject");
	}
	static const TCHAR* StaticConfigName()
	{
		return TEXT("Engine");
	}

	UObject();
	explicit UObject(const FObjectInitializer& ObjectInitializer);
	virtual ~UObject() override;

	/** Runs after construction, after the values from the template (and, for default objects, the config). */
	virtual void PostInitProperties();
	virtual void PostLoad();
	/** Runs when the garbage collector (or the unloading of the class's module) destroys the object. */
	virtual void BeginDestroy();
	virtual void FinishDestroy();
	virtual UWorld* GetWorld() const
	{
		return nullptr;
	}
	virtual bool IsAsset() const;
	/** Writes (or reads) the object's own data that a package keeps after its tagged properties: a texture's source. */
	virtual void Serialize(FArchive& Ar);
	virtual bool IsEditorOnly() const
	{
		return false;
	}
	virtual bool Modify(bool bAlwaysMarkDirty = true);
	virtual bool Rename(const TCHAR* NewName = nullptr, UObject* NewOuter = nullptr, ERenameFlags Flags = REN_None);

#if WITH_EDITOR
	virtual void PreEditChange(FProperty* PropertyAboutToChange);
	virtual void PostEditChangeProperty(FPropertyChangedEvent& PropertyChangedEvent);
	virtual void PostEditChange();
	virtual bool CanEditChange(const FProperty* InProperty) const;
#endif

	/** The object this one was made from: the class default object unless a template was given. */
	UObject* GetArchetype() const;

	/** Creates a subobject with this object as outer (from a constructor, as the engine does). */
	template <typename TReturnType>
	TReturnType* CreateDefaultSubobject(FName SubobjectName, bool bTransient = false);

	// Reflected functions.
	UFunction* FindFunction(FName InName) const;
	UFunction* FindFunctionChecked(FName InName) const;
	/** Calls a reflected function; Parms is its parameter block (see UFunction::AllocateParms). */
	virtual void ProcessEvent(UFunction* Function, void* Parms);

	// Config: the class's config properties, in the section "[/Script/<Module>.<Class>]" of its config file.
	void SaveConfig(EPropertyFlags RequiredPropertyFlags = CPF_Config, const TCHAR* Filename = nullptr,
		FConfigCacheIni* Config = GConfig, bool bAllowCopyToDefaultObject = true);
	void LoadConfig(UClass* ConfigClass = nullptr, const TCHAR* Filename = nullptr, uint32 PropagationFlags = UE::LCPF_None,
		FProperty* PropertyToLoad = nullptr);
	void ReloadConfig(UClass* ConfigClass = nullptr, const TCHAR* Filename = nullptr, uint32 PropagationFlags = UE::LCPF_None,
		FProperty* PropertyToLoad = nullptr);
	/** "<Project>/Config/Default<ConfigName>.ini". */
	FString GetDefaultConfigFilename() const;
	/** Writes the config properties into the project's Default<ConfigName>.ini. */
	bool TryUpdateDefaultConfigFile(const FString& SpecificFileLocation = FString(), bool bWarnIfFail = true);
	void UpdateDefaultConfigFile(const FString& SpecificFileLocation = FString());

	FString GetDetailedInfo() const
	{
		return GetPathName();
	}
};

template <typename T>
T* UObjectBaseUtility::GetTypedOuter() const
{
	for (UObject* Next = GetOuter(); Next; Next = Next->GetOuter())
	{
		if (Next->IsA(T::StaticClass()))
		{
			return static_cast<T*>(Next);
		}
	}
	return nullptr;
}

template <typename TReturnType>
TReturnType* UObject::CreateDefaultSubobject(FName SubobjectName, bool bTransient)
{
	EObjectFlags Flags = RF_DefaultSubObject | (GetMaskedFlags(RF_PropagateToSubObjects));
	if (bTransient)
	{
		Flags |= RF_Transient;
	}
	return NewObject<TReturnType>(this, TReturnType::StaticClass(), SubobjectName, Flags);
}

// The engine's users reach these through Object.h: NewObject<T>(GetTransientPackage()) needs UPackage complete.
#include "UObject/Class.h"
#include "UObject/Package.h"
#include "Templates/Casts.h"
