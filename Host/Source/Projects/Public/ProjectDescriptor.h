#pragma once

#include "CoreMinimal.h"
#include "ModuleDescriptor.h"
#include "PluginReferenceDescriptor.h"

class FJsonObject;
class FJsonValue;

namespace EProjectDescriptorVersion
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

/** The contents of a .uproject file. Members it does not know survive a load and a save, in their order. */
struct PROJECTS_API FProjectDescriptor
{
	FProjectDescriptor();

	/** False with a reason for a missing file, invalid JSON, a root that is not an object or no "FileVersion". */
	bool Load(const FString& FileName, FText& OutFailReason);
	bool Read(const FString& Text, FText& OutFailReason);
	bool Read(const FJsonObject& Object, FText& OutFailReason);

	bool Save(const FString& FileName, FText& OutFailReason);
	void Write(FString& Text) const;
	void UpdateJson(FJsonObject& JsonObject) const;

	EProjectDescriptorVersion::Type FileVersion;
	FString EngineAssociation;
	FString Category;
	FString Description;
	TArray<FModuleDescriptor> Modules;
	TArray<FPluginReferenceDescriptor> Plugins;
	TArray<FString> AdditionalPluginDirectories;
	TArray<FString> AdditionalRootDirectories;
	TArray<FString> TargetPlatforms;
	uint32 EpicSampleNameHash;
	bool bIsEnterpriseProject;
	bool bDisableEnginePluginsByDefault;

private:
	TSharedPtr<FJsonObject> CachedJson;
};
