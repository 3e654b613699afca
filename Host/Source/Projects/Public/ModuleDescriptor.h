#pragma once

#include "CoreMinimal.h"

class FJsonObject;
class FJsonValue;

/** Which kinds of program load a module. */
namespace EHostType
{
	enum Type
	{
		Runtime,
		RuntimeNoCommandlet,
		RuntimeAndProgram,
		CookedOnly,
		UncookedOnly,
		Developer,
		DeveloperTool,
		Editor,
		EditorNoCommandlet,
		EditorAndProgram,
		Program,
		ServerOnly,
		ClientOnly,
		ClientOnlyNoCommandlet,
		Max
	};

	/** Max when the text names no host type. */
	PROJECTS_API EHostType::Type FromString(const TCHAR* Text);
	PROJECTS_API const TCHAR* ToString(const EHostType::Type Value);
}

/** When during start-up a module is loaded. */
namespace ELoadingPhase
{
	enum Type
	{
		EarliestPossible,
		PostConfigInit,
		PostSplashScreen,
		PreEarlyLoadingScreen,
		PreLoadingScreen,
		PreDefault,
		Default,
		PostDefault,
		PostEngineInit,
		None,
		Max
	};

	/** Max when the text names no loading phase. */
	PROJECTS_API ELoadingPhase::Type FromString(const TCHAR* Text);
	PROJECTS_API const TCHAR* ToString(const ELoadingPhase::Type Value);
}

/** One entry of the "Modules" list of a plugin or project descriptor. */
struct PROJECTS_API FModuleDescriptor
{
	FModuleDescriptor(const FName InName = NAME_None, EHostType::Type InType = EHostType::Runtime,
		ELoadingPhase::Type InLoadingPhase = ELoadingPhase::Default);

	bool Read(const FJsonObject& Object, FText* OutFailReason = nullptr);
	bool Read(const FJsonObject& Object, FText& OutFailReason);
	static bool ReadArray(const FJsonObject& Object, const TCHAR* Name, TArray<FModuleDescriptor>& OutModules,
		FText* OutFailReason = nullptr);
	static bool ReadArray(const FJsonObject& Object, const TCHAR* Name, TArray<FModuleDescriptor>& OutModules,
		FText& OutFailReason);

	/** Writes the fields into Object, keeping the members it does not know. */
	void UpdateJson(FJsonObject& JsonObject) const;
	/** Replaces the array Name of Object, keeping unknown members of entries that still match by module name. */
	static void UpdateArray(FJsonObject& JsonObject, const TCHAR* Name, const TArray<FModuleDescriptor>& Modules);

	/** Whether a headless editor loads this module. */
	bool IsLoadedInCurrentConfiguration() const;

	FName Name;
	EHostType::Type Type;
	ELoadingPhase::Type LoadingPhase;
	TArray<FString> PlatformAllowList;
	TArray<FString> PlatformDenyList;
	TArray<FString> TargetAllowList;
	TArray<FString> TargetDenyList;
	TArray<FString> AdditionalDependencies;
	bool bHasExplicitPlatforms = false;
};
