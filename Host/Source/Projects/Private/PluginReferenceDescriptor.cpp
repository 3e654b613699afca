/*
 * Reads and writes the entries of a Plugins array, each naming a plugin and saying whether it is
 * enabled and whether it is optional. Read requires Name and Enabled, and UpdateJson writes the
 * optional fields only when they hold a value. The plugin manager uses Enabled to pick
 * dependencies and Optional to decide which missing plugins to warn about.
 */
#include "PluginReferenceDescriptor.h"

#include "DescriptorJson.h"

using namespace UE::Projects::Private;

FPluginReferenceDescriptor::FPluginReferenceDescriptor(const FString& InName, bool bInEnabled)
	: Name(InName)
	, bEnabled(bInEnabled)
{
}

bool FPluginReferenceDescriptor::Read(const FJsonObject& Object, FText& OutFailReason)
{
	return Read(Object, &OutFailReason);
}

bool FPluginReferenceDescriptor::Read(const FJsonObject& Object, FText* OutFailReason)
{
	// Name is assigned before the check, so a failed Read can still leave it changed.
	if (!Object.TryGetStringField(TEXT("Name"), Name) || Name.IsEmpty())
	{
		SetFailReason(OutFailReason, TEXT("Plugin references must have a 'Name' field"));
		return false;
	}
	if (!Object.TryGetBoolField(TEXT("Enabled"), bEnabled))
	{
		SetFailReason(OutFailReason, FString::Printf(TEXT("Plugin reference '%s' must have an 'Enabled' field"), *Name));
		return false;
	}

	// Optional fields are reset before reading, so values from an earlier Read on this object do
	// not survive when the new entry omits them.
	bOptional = false;
	Object.TryGetBoolField(TEXT("Optional"), bOptional);
	Description.Empty();
	Object.TryGetStringField(TEXT("Description"), Description);
	MarketplaceURL.Empty();
	Object.TryGetStringField(TEXT("MarketplaceURL"), MarketplaceURL);

	ReadPlatformLists(Object, *this);
	return true;
}

bool FPluginReferenceDescriptor::ReadArray(const FJsonObject& Object, const TCHAR* Name, TArray<FPluginReferenceDescriptor>& OutPlugins, FText& OutFailReason)
{
	return ReadArray(Object, Name, OutPlugins, &OutFailReason);
}

bool FPluginReferenceDescriptor::ReadArray(const FJsonObject& Object, const TCHAR* Name, TArray<FPluginReferenceDescriptor>& OutPlugins, FText* OutFailReason)
{
	return ReadEntryArray(Object, Name, OutPlugins, TEXT("'Plugins' array has invalid plugin entries"), OutFailReason);
}

void FPluginReferenceDescriptor::UpdateJson(FJsonObject& JsonObject) const
{
	JsonObject.SetStringField(TEXT("Name"), Name);
	JsonObject.SetBoolField(TEXT("Enabled"), bEnabled);
	WriteFlagWhenSet(JsonObject, TEXT("Optional"), bOptional);
	WriteStringWhenSet(JsonObject, TEXT("Description"), Description);
	WriteStringWhenSet(JsonObject, TEXT("MarketplaceURL"), MarketplaceURL);
	WritePlatformLists(JsonObject, *this);
	WriteFlagWhenSet(JsonObject, TEXT("HasExplicitPlatforms"), bHasExplicitPlatforms);
}

void FPluginReferenceDescriptor::UpdateArray(FJsonObject& JsonObject, const TCHAR* Name, const TArray<FPluginReferenceDescriptor>& Plugins)
{
	UpdateEntryArray(JsonObject, Name, Plugins, [](const FPluginReferenceDescriptor& Plugin, const FString& EntryName)
	{
		// Entries match by name ignoring case, the same rule the manager uses for plugin names.
		return EntryName.Equals(Plugin.Name, ESearchCase::IgnoreCase);
	});
}
