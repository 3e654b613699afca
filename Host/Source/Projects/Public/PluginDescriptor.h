#pragma once

#include "CoreMinimal.h"
#include "ModuleDescriptor.h"
#include "PluginReferenceDescriptor.h"

class FJsonObject;
class FJsonValue;

enum class EPluginEnabledByDefault : uint8
{
	Unspecified,
	Enabled,
	Disabled
};

namespace EPluginDescriptorVersion
{
	enum Type
	{
		Invalid = 0,
		Initial = 1,
		NameHash = 2,
		ProjectPluginUnification = 3,
		LatestPlusOne,
		Latest = LatestPlusOne - 1
	};
}

/** The contents of a .uplugin file. Members it does not know survive a load and a save. */
struct PROJECTS_API FPluginDescriptor
{
	FPluginDescriptor();

	/** False with a reason for a missing file, invalid JSON, a root that is not an object or no "FileVersion". */
	bool Load(const FString& FileName, FText* OutFailReason = nullptr);
	bool Load(const FString& FileName, FText& OutFailReason);
	bool Read(const FString& Text, FText* OutFailReason = nullptr);
	bool Read(const FString& Text, FText& OutFailReason);
	bool Read(const FJsonObject& Object, FText* OutFailReason = nullptr);
	bool Read(const FJsonObject& Object, FText& OutFailReason);

	bool Save(const FString& FileName, FText* OutFailReason = nullptr) const;
	bool Save(const FString& FileName, FText& OutFailReason) const;
	/** The descriptor as the engine writes it (pretty JSON). */
	void Write(FString& Text) const;
	void UpdateJson(FJsonObject& JsonObject) const;

	int32 Version;
	FString VersionName;
	FString FriendlyName;
	FString Description;
	FString Category;
	FString CreatedBy;
	FString CreatedByURL;
	FString DocsURL;
	FString MarketplaceURL;
	FString SupportURL;
	FString EngineVersion;
	TArray<FString> SupportedTargetPlatforms;
	TArray<FModuleDescriptor> Modules;
	EPluginEnabledByDefault EnabledByDefault;
	bool bCanContainContent;
	bool bCanContainVerse = false;
	bool bIsBetaVersion;
	bool bIsExperimentalVersion;
	bool bInstalled;
	bool bRequiresBuildPlatform = false;
	bool bIsHidden = false;
	bool bExplicitlyLoaded = false;
	TArray<FPluginReferenceDescriptor> Plugins;
	TMap<FString, TSharedPtr<FJsonValue>> AdditionalFieldsToWrite;

private:
	/** The object last read, so that a save keeps members this struct does not model, in their order. */
	TSharedPtr<FJsonObject> CachedJson;
};
