#pragma once

#include "CoreMinimal.h"

class FJsonObject;

/** A reference to another plugin, from a project's or a plugin's "Plugins" list. */
struct PROJECTS_API FPluginReferenceDescriptor
{
	FPluginReferenceDescriptor(const FString& InName = TEXT(""), bool bInEnabled = false);

	bool Read(const FJsonObject& Object, FText* OutFailReason = nullptr);
	bool Read(const FJsonObject& Object, FText& OutFailReason);
	static bool ReadArray(const FJsonObject& Object, const TCHAR* Name, TArray<FPluginReferenceDescriptor>& OutPlugins,
		FText* OutFailReason = nullptr);
	static bool ReadArray(const FJsonObject& Object, const TCHAR* Name, TArray<FPluginReferenceDescriptor>& OutPlugins,
		FText& OutFailReason);

	void UpdateJson(FJsonObject& JsonObject) const;
	static void UpdateArray(FJsonObject& JsonObject, const TCHAR* Name, const TArray<FPluginReferenceDescriptor>& Plugins);

	FString Name;
	bool bEnabled;
	bool bOptional = false;
	FString Description;
	FString MarketplaceURL;
	TArray<FString> PlatformAllowList;
	TArray<FString> PlatformDenyList;
	TArray<FString> TargetAllowList;
	TArray<FString> TargetDenyList;
	bool bHasExplicitPlatforms = false;
};
