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

	bOptional = false;
	Object.TryGetBoolField(TEXT("Optional"), bOptional);
	Description.Empty();
	Object.TryGetStringField(TEXT("Description"), Description);
	MarketplaceURL.Empty();
	Object.TryGetStringField(TEXT("MarketplaceURL"), MarketplaceURL);

	ReadStringArray(Object, TEXT("PlatformAllowList"), PlatformAllowList);
	if (PlatformAllowList.Num() == 0)
	{
		ReadStringArray(Object, TEXT("WhitelistPlatforms"), PlatformAllowList);
	}
	ReadStringArray(Object, TEXT("PlatformDenyList"), PlatformDenyList);
	if (PlatformDenyList.Num() == 0)
	{
		ReadStringArray(Object, TEXT("BlacklistPlatforms"), PlatformDenyList);
	}
	ReadStringArray(Object, TEXT("TargetAllowList"), TargetAllowList);
	ReadStringArray(Object, TEXT("TargetDenyList"), TargetDenyList);
	bHasExplicitPlatforms = false;
	Object.TryGetBoolField(TEXT("HasExplicitPlatforms"), bHasExplicitPlatforms);
	return true;
}

bool FPluginReferenceDescriptor::ReadArray(const FJsonObject& Object, const TCHAR* Name, TArray<FPluginReferenceDescriptor>& OutPlugins, FText& OutFailReason)
{
	return ReadArray(Object, Name, OutPlugins, &OutFailReason);
}

bool FPluginReferenceDescriptor::ReadArray(const FJsonObject& Object, const TCHAR* Name, TArray<FPluginReferenceDescriptor>& OutPlugins, FText* OutFailReason)
{
	OutPlugins.Empty();
	const TArray<TSharedPtr<FJsonValue>>* Array = nullptr;
	if (!Object.TryGetArrayField(Name, Array) || Array == nullptr)
	{
		return true;
	}
	for (const TSharedPtr<FJsonValue>& Value : *Array)
	{
		const TSharedPtr<FJsonObject>* Entry = nullptr;
		if (!Value.IsValid() || !Value->TryGetObject(Entry) || Entry == nullptr || !Entry->IsValid())
		{
			SetFailReason(OutFailReason, TEXT("'Plugins' array has invalid plugin entries"));
			return false;
		}
		FPluginReferenceDescriptor Reference;
		if (!Reference.Read(**Entry, OutFailReason))
		{
			return false;
		}
		OutPlugins.Add(MoveTemp(Reference));
	}
	return true;
}

void FPluginReferenceDescriptor::UpdateJson(FJsonObject& JsonObject) const
{
	JsonObject.SetStringField(TEXT("Name"), Name);
	JsonObject.SetBoolField(TEXT("Enabled"), bEnabled);
	WriteFlagWhenSet(JsonObject, TEXT("Optional"), bOptional);
	WriteStringWhenSet(JsonObject, TEXT("Description"), Description);
	WriteStringWhenSet(JsonObject, TEXT("MarketplaceURL"), MarketplaceURL);
	JsonObject.RemoveField(TEXT("WhitelistPlatforms"));
	JsonObject.RemoveField(TEXT("BlacklistPlatforms"));
	WriteStringArray(JsonObject, TEXT("PlatformAllowList"), PlatformAllowList);
	WriteStringArray(JsonObject, TEXT("PlatformDenyList"), PlatformDenyList);
	WriteStringArray(JsonObject, TEXT("TargetAllowList"), TargetAllowList);
	WriteStringArray(JsonObject, TEXT("TargetDenyList"), TargetDenyList);
	WriteFlagWhenSet(JsonObject, TEXT("HasExplicitPlatforms"), bHasExplicitPlatforms);
}

void FPluginReferenceDescriptor::UpdateArray(FJsonObject& JsonObject, const TCHAR* Name, const TArray<FPluginReferenceDescriptor>& Plugins)
{
	if (Plugins.Num() == 0)
	{
		JsonObject.RemoveField(Name);
		return;
	}
	const TArray<TSharedPtr<FJsonObject>> Existing = GetObjectArray(JsonObject, Name);
	TArray<TSharedPtr<FJsonValue>> Values;
	for (const FPluginReferenceDescriptor& Plugin : Plugins)
	{
		TSharedPtr<FJsonObject> Source;
		for (const TSharedPtr<FJsonObject>& Candidate : Existing)
		{
			FString CandidateName;
			if (Candidate->TryGetStringField(TEXT("Name"), CandidateName) && CandidateName.Equals(Plugin.Name, ESearchCase::IgnoreCase))
			{
				Source = Candidate;
				break;
			}
		}
		const TSharedRef<FJsonObject> Entry = CopyObject(Source);
		Plugin.UpdateJson(*Entry);
		Values.Add(MakeShared<FJsonValueObject>(Entry));
	}
	JsonObject.SetArrayField(Name, Values);
}
