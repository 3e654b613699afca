/*
 * Reads and writes project descriptor files: a JSON object with the engine association, the
 * project's modules, its plugin references and extra folders to search. Read checks the version,
 * reads the Modules and Plugins arrays into locals, resets the descriptor and fills the optional
 * fields, keeping the parsed object in CachedJson. Write overlays the known fields on that cache
 * so unknown fields pass through, and Save also refreshes the cache from the text it wrote.
 */
#include "ProjectDescriptor.h"

#include "DescriptorJson.h"

using namespace UE::Projects::Private;

// A new descriptor carries the latest version, the same one UpdateJson writes.
FProjectDescriptor::FProjectDescriptor()
	: FileVersion(EProjectDescriptorVersion::Latest)
	, EpicSampleNameHash(0)
	, bIsEnterpriseProject(false)
	, bDisableEnginePluginsByDefault(false)
{
}

bool FProjectDescriptor::Load(const FString& FileName, FText& OutFailReason)
{
	FString Text;
	if (!LoadText(FileName, Text, &OutFailReason))
	{
		return false;
	}
	return Read(Text, OutFailReason);
}

bool FProjectDescriptor::Read(const FString& Text, FText& OutFailReason)
{
	TSharedPtr<FJsonObject> Object;
	if (!ParseObject(Text, Object, &OutFailReason))
	{
		return false;
	}
	return Read(*Object, OutFailReason);
}

bool FProjectDescriptor::Read(const FJsonObject& Object, FText& OutFailReason)
{
	int32 Version = EProjectDescriptorVersion::Invalid;
	// FileVersion is tried first, then the older ProjectFileVersion key.
	if (!Object.TryGetNumberField(TEXT("FileVersion"), Version) && !Object.TryGetNumberField(TEXT("ProjectFileVersion"), Version))
	{
		SetFailReason(&OutFailReason, TEXT("Project file has no 'FileVersion' field"));
		return false;
	}
	if (Version <= EProjectDescriptorVersion::Invalid || Version > EProjectDescriptorVersion::Latest)
	{
		SetFailReason(&OutFailReason, FString::Printf(
			TEXT("Project file has an unsupported file version %d (versions 1 to %d are supported)"),
			Version, static_cast<int32>(EProjectDescriptorVersion::Latest)));
		return false;
	}

	TArray<FModuleDescriptor> ReadModules;
	TArray<FPluginReferenceDescriptor> ReadPlugins;
	// Arrays are read before the reset, so a failure leaves the descriptor as it was.
	if (!FModuleDescriptor::ReadArray(Object, TEXT("Modules"), ReadModules, &OutFailReason)
		|| !FPluginReferenceDescriptor::ReadArray(Object, TEXT("Plugins"), ReadPlugins, &OutFailReason))
	{
		return false;
	}

	*this = FProjectDescriptor();
	// The version read is kept here, yet UpdateJson always writes Latest, so FileVersion records
	// what was read, not what will be saved.
	FileVersion = static_cast<EProjectDescriptorVersion::Type>(Version);
	Modules = MoveTemp(ReadModules);
	Plugins = MoveTemp(ReadPlugins);
	Object.TryGetStringField(TEXT("EngineAssociation"), EngineAssociation);
	Object.TryGetStringField(TEXT("Category"), Category);
	Object.TryGetStringField(TEXT("Description"), Description);
	Object.TryGetBoolField(TEXT("Enterprise"), bIsEnterpriseProject);
	Object.TryGetBoolField(TEXT("DisableEnginePluginsByDefault"), bDisableEnginePluginsByDefault);
	// AdditionalPluginDirectories feeds plugin discovery, which resolves each entry against the
	// project folder.
	ReadStringArray(Object, TEXT("AdditionalPluginDirectories"), AdditionalPluginDirectories);
	ReadStringArray(Object, TEXT("AdditionalRootDirectories"), AdditionalRootDirectories);
	ReadStringArray(Object, TEXT("TargetPlatforms"), TargetPlatforms);
	Object.TryGetNumberField(TEXT("EpicSampleNameHash"), EpicSampleNameHash);

	CachedJson = CopyObject(MakeShared<FJsonObject>(Object));
	return true;
}

void FProjectDescriptor::UpdateJson(FJsonObject& JsonObject) const
{
	JsonObject.SetNumberField(TEXT("FileVersion"), EProjectDescriptorVersion::Latest);
	JsonObject.RemoveField(TEXT("ProjectFileVersion"));
	JsonObject.SetStringField(TEXT("EngineAssociation"), EngineAssociation);
	JsonObject.SetStringField(TEXT("Category"), Category);
	JsonObject.SetStringField(TEXT("Description"), Description);
	WriteFlagWhenSet(JsonObject, TEXT("Enterprise"), bIsEnterpriseProject);
	WriteFlagWhenSet(JsonObject, TEXT("DisableEnginePluginsByDefault"), bDisableEnginePluginsByDefault);
	FModuleDescriptor::UpdateArray(JsonObject, TEXT("Modules"), Modules);
	FPluginReferenceDescriptor::UpdateArray(JsonObject, TEXT("Plugins"), Plugins);
	WriteStringArray(JsonObject, TEXT("AdditionalRootDirectories"), AdditionalRootDirectories);
	WriteStringArray(JsonObject, TEXT("AdditionalPluginDirectories"), AdditionalPluginDirectories);
	WriteStringArray(JsonObject, TEXT("TargetPlatforms"), TargetPlatforms);
	// A zero hash removes the key instead of writing 0; a nonzero one is stored as a JSON number,
	// which is a double.
	if (EpicSampleNameHash != 0)
	{
		JsonObject.SetNumberField(TEXT("EpicSampleNameHash"), static_cast<double>(EpicSampleNameHash));
	}
	else
	{
		JsonObject.RemoveField(TEXT("EpicSampleNameHash"));
	}
}

void FProjectDescriptor::Write(FString& Text) const
{
	const TSharedRef<FJsonObject> Object = CopyObject(CachedJson);
	UpdateJson(*Object);
	Text = WriteObject(Object);
}

bool FProjectDescriptor::Save(const FString& FileName, FText& OutFailReason)
{
	FString Text;
	Write(Text);
	// When saving fails, the cache keeps the object from the last Read or Save.
	if (!SaveText(FileName, Text, &OutFailReason))
	{
		return false;
	}
	// Later saves keep what this file now holds.
	TSharedPtr<FJsonObject> Written;
	// Reparsing the written text makes the cache match the file, including fields UpdateJson
	// changed; if parsing fails the old cache stays.
	if (ParseObject(Text, Written, nullptr))
	{
		CachedJson = Written;
	}
	return true;
}
