/*
 * Converts module entries of a descriptor between JSON objects and FModuleDescriptor values, and
 * turns the host-type and loading-phase enums into their names and back. Read validates Name, Type
 * and an optional LoadingPhase through the name tables, then passes the platform lists and
 * dependencies to the shared DescriptorJson helpers. UpdateJson writes the same fields back onto
 * an existing object, and ReadArray and UpdateArray apply this to every entry of a named array.
 * IsLoadedInCurrentConfiguration decides from the platform lists, host type and loading phase
 * whether the module loads.
 */
#include "ModuleDescriptor.h"

#include "DescriptorJson.h"

using namespace UE::Projects::Private;

namespace
{
	// Indexed by EHostType::Type, so each name's position must match its enum value; the
	// static_assert below checks only the count, not the order.
	const TCHAR* const HostTypeNames[] = {
		TEXT("Runtime"),
		TEXT("RuntimeNoCommandlet"),
		TEXT("RuntimeAndProgram"),
		TEXT("CookedOnly"),
		TEXT("UncookedOnly"),
		TEXT("Developer"),
		TEXT("DeveloperTool"),
		TEXT("Editor"),
		TEXT("EditorNoCommandlet"),
		TEXT("EditorAndProgram"),
		TEXT("Program"),
		TEXT("ServerOnly"),
		TEXT("ClientOnly"),
		TEXT("ClientOnlyNoCommandlet"),
	};
	static_assert(UE_ARRAY_COUNT(HostTypeNames) == EHostType::Max, "one name per host type");

	// Indexed by ELoadingPhase::Type in the same way, so reordering the enum without this table
	// maps names to the wrong phases.
	const TCHAR* const LoadingPhaseNames[] = {
		TEXT("EarliestPossible"),
		TEXT("PostConfigInit"),
		TEXT("PostSplashScreen"),
		TEXT("PreEarlyLoadingScreen"),
		TEXT("PreLoadingScreen"),
		TEXT("PreDefault"),
		TEXT("Default"),
		TEXT("PostDefault"),
		TEXT("PostEngineInit"),
		TEXT("None"),
	};
	static_assert(UE_ARRAY_COUNT(LoadingPhaseNames) == ELoadingPhase::Max, "one name per loading phase");

	// Returns the first index whose name equals Text ignoring case, or Count when Text is null or
	// nothing matches. Callers cast the result to the enum, so Count becomes Max, the mark of an
	// unknown name: 'editor' gives 7 (Editor), while 'Editors' gives 14.
	int32 IndexOfName(const TCHAR* const* Names, int32 Count, const TCHAR* Text)
	{
		if (Text == nullptr)
		{
			return Count;
		}
		for (int32 Index = 0; Index < Count; ++Index)
		{
			if (FCString::Stricmp(Names[Index], Text) == 0)
			{
				return Index;
			}
		}
		return Count;
	}
}

EHostType::Type EHostType::FromString(const TCHAR* Text)
{
	return static_cast<EHostType::Type>(IndexOfName(HostTypeNames, EHostType::Max, Text));
}

// Any value outside 0 to Max - 1, Max included, gives an empty string instead of reading past the
// table.
const TCHAR* EHostType::ToString(const EHostType::Type Value)
{
	return (Value >= 0 && Value < EHostType::Max) ? HostTypeNames[Value] : TEXT("");
}

ELoadingPhase::Type ELoadingPhase::FromString(const TCHAR* Text)
{
	return static_cast<ELoadingPhase::Type>(IndexOfName(LoadingPhaseNames, ELoadingPhase::Max, Text));
}

const TCHAR* ELoadingPhase::ToString(const ELoadingPhase::Type Value)
{
	return (Value >= 0 && Value < ELoadingPhase::Max) ? LoadingPhaseNames[Value] : TEXT("");
}

FModuleDescriptor::FModuleDescriptor(const FName InName, EHostType::Type InType, ELoadingPhase::Type InLoadingPhase)
	: Name(InName)
	, Type(InType)
	, LoadingPhase(InLoadingPhase)
{
}

bool FModuleDescriptor::Read(const FJsonObject& Object, FText& OutFailReason)
{
	return Read(Object, &OutFailReason);
}

bool FModuleDescriptor::Read(const FJsonObject& Object, FText* OutFailReason)
{
	FString NameText;
	if (!Object.TryGetStringField(TEXT("Name"), NameText) || NameText.IsEmpty())
	{
		SetFailReason(OutFailReason, TEXT("Found a 'Module' entry with a missing 'Name' field"));
		return false;
	}
	// Fields are assigned as each check passes, so a Read that fails later has already changed
	// Name, and possibly Type.
	Name = FName(*NameText);

	FString TypeText;
	if (!Object.TryGetStringField(TEXT("Type"), TypeText))
	{
		SetFailReason(OutFailReason, FString::Printf(TEXT("Found Module entry '%s' with a missing 'Type' field"), *NameText));
		return false;
	}
	Type = EHostType::FromString(*TypeText);
	// FromString returns Max for an unknown name, which is the only failure signal available here.
	if (Type == EHostType::Max)
	{
		SetFailReason(OutFailReason, FString::Printf(TEXT("Module entry '%s' specified an unrecognized module Type '%s'"), *NameText, *TypeText));
		return false;
	}

	// LoadingPhase is optional and defaults to Default, but a present value that matches no name
	// fails the whole entry.
	LoadingPhase = ELoadingPhase::Default;
	FString PhaseText;
	if (Object.TryGetStringField(TEXT("LoadingPhase"), PhaseText))
	{
		LoadingPhase = ELoadingPhase::FromString(*PhaseText);
		if (LoadingPhase == ELoadingPhase::Max)
		{
			SetFailReason(OutFailReason, FString::Printf(TEXT("Module entry '%s' specified an unrecognized module LoadingPhase '%s'"), *NameText, *PhaseText));
			return false;
		}
	}

	ReadPlatformLists(Object, *this);
	ReadStringArray(Object, TEXT("AdditionalDependencies"), AdditionalDependencies);
	return true;
}

bool FModuleDescriptor::ReadArray(const FJsonObject& Object, const TCHAR* Name, TArray<FModuleDescriptor>& OutModules, FText& OutFailReason)
{
	return ReadArray(Object, Name, OutModules, &OutFailReason);
}

bool FModuleDescriptor::ReadArray(const FJsonObject& Object, const TCHAR* Name, TArray<FModuleDescriptor>& OutModules, FText* OutFailReason)
{
	return ReadEntryArray(Object, Name, OutModules, TEXT("'Modules' array has invalid module entries"), OutFailReason);
}

void FModuleDescriptor::UpdateJson(FJsonObject& JsonObject) const
{
	JsonObject.SetStringField(TEXT("Name"), Name.ToString());
	JsonObject.SetStringField(TEXT("Type"), EHostType::ToString(Type));
	// LoadingPhase is always written, even when it is Default, so an entry read without the field
	// gains it on the next write.
	JsonObject.SetStringField(TEXT("LoadingPhase"), ELoadingPhase::ToString(LoadingPhase));
	WritePlatformLists(JsonObject, *this);
	WriteStringArray(JsonObject, TEXT("AdditionalDependencies"), AdditionalDependencies);
	WriteFlagWhenSet(JsonObject, TEXT("HasExplicitPlatforms"), bHasExplicitPlatforms);
}

void FModuleDescriptor::UpdateArray(FJsonObject& JsonObject, const TCHAR* Name, const TArray<FModuleDescriptor>& Modules)
{
	// The matcher pairs each module with an existing JSON entry by comparing FNames, which ignore
	// case.
	UpdateEntryArray(JsonObject, Name, Modules, [](const FModuleDescriptor& Module, const FString& EntryName)
	{
		return FName(*EntryName) == Module.Name;
	});
}

bool FModuleDescriptor::IsLoadedInCurrentConfiguration() const
{
	// Platform checks use the fixed name Linux, and a deny-list entry for it always excludes the
	// module.
	if (PlatformDenyList.Contains(TEXT("Linux")))
	{
		return false;
	}
	// A non-empty allow list, or bHasExplicitPlatforms with an empty one, requires Linux to be
	// listed; an empty list with the flag set therefore never loads.
	if ((PlatformAllowList.Num() > 0 || bHasExplicitPlatforms) && !PlatformAllowList.Contains(TEXT("Linux")))
	{
		return false;
	}
	// CookedOnly, Program and ServerOnly reach default and never load; every listed type loads
	// unless its phase is None.
	switch (Type)
	{
	case EHostType::Runtime:
	case EHostType::RuntimeNoCommandlet:
	case EHostType::RuntimeAndProgram:
	case EHostType::UncookedOnly:
	case EHostType::Developer:
	case EHostType::DeveloperTool:
	case EHostType::Editor:
	case EHostType::EditorNoCommandlet:
	case EHostType::EditorAndProgram:
	case EHostType::ClientOnly:
	case EHostType::ClientOnlyNoCommandlet:
		return LoadingPhase != ELoadingPhase::None;
	default:
		return false;
	}
}
