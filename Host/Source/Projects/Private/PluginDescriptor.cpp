/*
 * Reads and writes plugin descriptor files, each a JSON object describing a plugin, its modules
 * and the plugins it references. Load reads the text from disk and Read parses it, checks the file
 * version, reads the Modules and Plugins arrays through FModuleDescriptor and
 * FPluginReferenceDescriptor, then fills the remaining optional fields. The parsed object is kept
 * in CachedJson, so Write starts from it, overlays the known fields through UpdateJson and passes
 * through any field this class does not model. Save is Write followed by writing the text to disk.
 */
#include "PluginDescriptor.h"

#include "DescriptorJson.h"

using namespace UE::Projects::Private;

// Unspecified means the file did not say, and FPlugin::IsEnabledByDefault then decides by where
// the plugin was found.
FPluginDescriptor::FPluginDescriptor()
	: Version(0)
	, EnabledByDefault(EPluginEnabledByDefault::Unspecified)
	, bCanContainContent(false)
	, bIsBetaVersion(false)
	, bIsExperimentalVersion(false)
	, bInstalled(false)
{
}

bool FPluginDescriptor::Load(const FString& FileName, FText& OutFailReason)
{
	return Load(FileName, &OutFailReason);
}

// Stops at the first failure, leaving the reason in OutFailReason.
bool FPluginDescriptor::Load(const FString& FileName, FText* OutFailReason)
{
	FString Text;
	if (!LoadText(FileName, Text, OutFailReason))
	{
		return false;
	}
	return Read(Text, OutFailReason);
}

bool FPluginDescriptor::Read(const FString& Text, FText& OutFailReason)
{
	return Read(Text, &OutFailReason);
}

bool FPluginDescriptor::Read(const FString& Text, FText* OutFailReason)
{
	TSharedPtr<FJsonObject> Object;
	if (!ParseObject(Text, Object, OutFailReason))
	{
		return false;
	}
	return Read(*Object, OutFailReason);
}

bool FPluginDescriptor::Read(const FJsonObject& Object, FText& OutFailReason)
{
	return Read(Object, &OutFailReason);
}

bool FPluginDescriptor::Read(const FJsonObject& Object, FText* OutFailReason)
{
	// Either key is accepted, FileVersion checked first, so a file carrying both uses FileVersion.
	int32 FileVersion = EPluginDescriptorVersion::Invalid;
	if (!Object.TryGetNumberField(TEXT("FileVersion"), FileVersion) && !Object.TryGetNumberField(TEXT("PluginFileVersion"), FileVersion))
	{
		SetFailReason(OutFailReason, TEXT("Plugin descriptor file has no 'FileVersion' field"));
		return false;
	}
	// Accepted versions run from Invalid + 1 up to Latest; anything outside fails before any field
	// is read.
	if (FileVersion <= EPluginDescriptorVersion::Invalid || FileVersion > EPluginDescriptorVersion::Latest)
	{
		SetFailReason(OutFailReason, FString::Printf(
			TEXT("Plugin descriptor file has an unsupported file version %d (versions 1 to %d are supported)"),
			FileVersion, static_cast<int32>(EPluginDescriptorVersion::Latest)));
		return false;
	}

	// Both arrays go into locals before anything is assigned, so a bad module or reference entry
	// fails Read with this descriptor untouched.
	TArray<FModuleDescriptor> ReadModules;
	TArray<FPluginReferenceDescriptor> ReadPlugins;
	if (!FModuleDescriptor::ReadArray(Object, TEXT("Modules"), ReadModules, OutFailReason)
		|| !FPluginReferenceDescriptor::ReadArray(Object, TEXT("Plugins"), ReadPlugins, OutFailReason))
	{
		return false;
	}

	*this = FPluginDescriptor();
	// The reset above gives every field missing from the file its default instead of a value left
	// by an earlier Read; the arrays are moved in after it so the reset cannot clear them.
	Modules = MoveTemp(ReadModules);
	Plugins = MoveTemp(ReadPlugins);

	Object.TryGetNumberField(TEXT("Version"), Version);
	Object.TryGetStringField(TEXT("VersionName"), VersionName);
	Object.TryGetStringField(TEXT("FriendlyName"), FriendlyName);
	Object.TryGetStringField(TEXT("Description"), Description);
	if (!Object.TryGetStringField(TEXT("Category"), Category))
	{
		// Descriptors of the first file version named it "CategoryPath".
		Object.TryGetStringField(TEXT("CategoryPath"), Category);
	}
	Object.TryGetStringField(TEXT("CreatedBy"), CreatedBy);
	Object.TryGetStringField(TEXT("CreatedByURL"), CreatedByURL);
	Object.TryGetStringField(TEXT("DocsURL"), DocsURL);
	Object.TryGetStringField(TEXT("MarketplaceURL"), MarketplaceURL);
	Object.TryGetStringField(TEXT("SupportURL"), SupportURL);
	Object.TryGetStringField(TEXT("EngineVersion"), EngineVersion);
	ReadStringArray(Object, TEXT("SupportedTargetPlatforms"), SupportedTargetPlatforms);

	// EnabledByDefault stays Unspecified when the field is missing; only a present boolean picks
	// Enabled or Disabled.
	bool bEnabledByDefault = false;
	if (Object.TryGetBoolField(TEXT("EnabledByDefault"), bEnabledByDefault))
	{
		EnabledByDefault = bEnabledByDefault ? EPluginEnabledByDefault::Enabled : EPluginEnabledByDefault::Disabled;
	}
	Object.TryGetBoolField(TEXT("CanContainContent"), bCanContainContent);
	Object.TryGetBoolField(TEXT("CanContainVerse"), bCanContainVerse);
	Object.TryGetBoolField(TEXT("IsBetaVersion"), bIsBetaVersion);
	Object.TryGetBoolField(TEXT("IsExperimentalVersion"), bIsExperimentalVersion);
	Object.TryGetBoolField(TEXT("Installed"), bInstalled);
	Object.TryGetBoolField(TEXT("RequiresBuildPlatform"), bRequiresBuildPlatform);
	Object.TryGetBoolField(TEXT("Hidden"), bIsHidden);
	Object.TryGetBoolField(TEXT("ExplicitlyLoaded"), bExplicitlyLoaded);

	// Keeps the whole object, unknown fields included, as the base that Write later overlays.
	CachedJson = CopyObject(MakeShared<FJsonObject>(Object));
	return true;
}

void FPluginDescriptor::UpdateJson(FJsonObject& JsonObject) const
{
	// The latest version is always written and the older key dropped, so a file read as an older
	// version is saved in the current layout.
	JsonObject.SetNumberField(TEXT("FileVersion"), EPluginDescriptorVersion::Latest);
	JsonObject.RemoveField(TEXT("PluginFileVersion"));
	JsonObject.SetNumberField(TEXT("Version"), Version);
	JsonObject.SetStringField(TEXT("VersionName"), VersionName);
	JsonObject.SetStringField(TEXT("FriendlyName"), FriendlyName);
	JsonObject.SetStringField(TEXT("Description"), Description);
	// The legacy CategoryPath key is removed so that only Category remains after a save.
	JsonObject.RemoveField(TEXT("CategoryPath"));
	JsonObject.SetStringField(TEXT("Category"), Category);
	JsonObject.SetStringField(TEXT("CreatedBy"), CreatedBy);
	JsonObject.SetStringField(TEXT("CreatedByURL"), CreatedByURL);
	JsonObject.SetStringField(TEXT("DocsURL"), DocsURL);
	JsonObject.SetStringField(TEXT("MarketplaceURL"), MarketplaceURL);
	JsonObject.SetStringField(TEXT("SupportURL"), SupportURL);
	WriteStringWhenSet(JsonObject, TEXT("EngineVersion"), EngineVersion);
	WriteStringArray(JsonObject, TEXT("SupportedTargetPlatforms"), SupportedTargetPlatforms);
	// Removing the key keeps the three states across a round trip: a missing field reads back as
	// Unspecified, whereas writing false would read back as Disabled.
	if (EnabledByDefault == EPluginEnabledByDefault::Unspecified)
	{
		JsonObject.RemoveField(TEXT("EnabledByDefault"));
	}
	else
	{
		JsonObject.SetBoolField(TEXT("EnabledByDefault"), EnabledByDefault == EPluginEnabledByDefault::Enabled);
	}
	JsonObject.SetBoolField(TEXT("CanContainContent"), bCanContainContent);
	WriteFlagWhenSet(JsonObject, TEXT("CanContainVerse"), bCanContainVerse);
	JsonObject.SetBoolField(TEXT("IsBetaVersion"), bIsBetaVersion);
	JsonObject.SetBoolField(TEXT("IsExperimentalVersion"), bIsExperimentalVersion);
	JsonObject.SetBoolField(TEXT("Installed"), bInstalled);
	WriteFlagWhenSet(JsonObject, TEXT("RequiresBuildPlatform"), bRequiresBuildPlatform);
	WriteFlagWhenSet(JsonObject, TEXT("Hidden"), bIsHidden);
	WriteFlagWhenSet(JsonObject, TEXT("ExplicitlyLoaded"), bExplicitlyLoaded);
	FModuleDescriptor::UpdateArray(JsonObject, TEXT("Modules"), Modules);
	FPluginReferenceDescriptor::UpdateArray(JsonObject, TEXT("Plugins"), Plugins);
	// Extra fields are set last, so one sharing a name with a field written above replaces it.
	for (const TPair<FString, TSharedPtr<FJsonValue>>& Field : AdditionalFieldsToWrite)
	{
		JsonObject.SetField(Field.Key, Field.Value);
	}
}

void FPluginDescriptor::Write(FString& Text) const
{
	// Starts from what CopyObject returns for CachedJson, so fields UpdateJson does not touch are
	// written as they were read.
	const TSharedRef<FJsonObject> Object = CopyObject(CachedJson);
	UpdateJson(*Object);
	Text = WriteObject(Object);
}

bool FPluginDescriptor::Save(const FString& FileName, FText& OutFailReason) const
{
	return Save(FileName, &OutFailReason);
}

// Being const, it leaves CachedJson as read after saving, unlike FProjectDescriptor::Save.
bool FPluginDescriptor::Save(const FString& FileName, FText* OutFailReason) const
{
	FString Text;
	Write(Text);
	return SaveText(FileName, Text, OutFailReason);
}
