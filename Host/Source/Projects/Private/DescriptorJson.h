#pragma once

// Helpers shared by the descriptor readers and writers of this module.

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"

namespace UE::Projects::Private
{
	/** Sets a reason when the caller asked for one. */
	void SetFailReason(FText* OutFailReason, const FString& Reason);

	/** Reads the text as a JSON object; false with a reason for invalid JSON or a root that is not an object. */
	bool ParseObject(const FString& Text, TSharedPtr<FJsonObject>& OutObject, FText* OutFailReason);
	/** The engine's pretty JSON of an object. */
	FString WriteObject(const TSharedRef<FJsonObject>& Object);

	/** Loads a file as text; false with a reason when it cannot be read. */
	bool LoadText(const FString& FileName, FString& OutText, FText* OutFailReason);
	/** Saves text as UTF-8 without a byte-order mark; false with a reason when the file was not written. */
	bool SaveText(const FString& FileName, const FString& Text, FText* OutFailReason);

	/** A copy whose member values are shared, so the caller may replace members without touching the source. */
	TSharedRef<FJsonObject> CopyObject(const TSharedPtr<FJsonObject>& Source);

	void ReadStringArray(const FJsonObject& Object, const TCHAR* Name, TArray<FString>& OutArray);
	/** Sets the array when it has entries, else removes the member. */
	void WriteStringArray(FJsonObject& Object, const TCHAR* Name, const TArray<FString>& Array);
	/** Sets the flag when true, else removes the member. */
	void WriteFlagWhenSet(FJsonObject& Object, const TCHAR* Name, bool bValue);
	/** Sets the text when not empty, else removes the member. */
	void WriteStringWhenSet(FJsonObject& Object, const TCHAR* Name, const FString& Value);

	/** The objects of an array member, in order; entries that are not objects are skipped. */
	TArray<TSharedPtr<FJsonObject>> GetObjectArray(const FJsonObject& Object, const TCHAR* Name);

	/** Reads the platform and target filters that modules and plugin references share; the old list names still count. */
	template <typename DescriptorType>
	void ReadPlatformLists(const FJsonObject& Object, DescriptorType& Descriptor)
	{
		ReadStringArray(Object, TEXT("PlatformAllowList"), Descriptor.PlatformAllowList);
		if (Descriptor.PlatformAllowList.Num() == 0)
		{
			ReadStringArray(Object, TEXT("WhitelistPlatforms"), Descriptor.PlatformAllowList);
		}
		ReadStringArray(Object, TEXT("PlatformDenyList"), Descriptor.PlatformDenyList);
		if (Descriptor.PlatformDenyList.Num() == 0)
		{
			ReadStringArray(Object, TEXT("BlacklistPlatforms"), Descriptor.PlatformDenyList);
		}
		ReadStringArray(Object, TEXT("TargetAllowList"), Descriptor.TargetAllowList);
		ReadStringArray(Object, TEXT("TargetDenyList"), Descriptor.TargetDenyList);
		Descriptor.bHasExplicitPlatforms = false;
		Object.TryGetBoolField(TEXT("HasExplicitPlatforms"), Descriptor.bHasExplicitPlatforms);
	}

	/** Writes the four filter lists under their current names and drops the old ones. */
	template <typename DescriptorType>
	void WritePlatformLists(FJsonObject& Object, const DescriptorType& Descriptor)
	{
		Object.RemoveField(TEXT("WhitelistPlatforms"));
		Object.RemoveField(TEXT("BlacklistPlatforms"));
		WriteStringArray(Object, TEXT("PlatformAllowList"), Descriptor.PlatformAllowList);
		WriteStringArray(Object, TEXT("PlatformDenyList"), Descriptor.PlatformDenyList);
		WriteStringArray(Object, TEXT("TargetAllowList"), Descriptor.TargetAllowList);
		WriteStringArray(Object, TEXT("TargetDenyList"), Descriptor.TargetDenyList);
	}

	/**
	 * Reads an array member of descriptor entries. A missing member is an empty list; an entry that is not an
	 * object fails with InvalidEntryReason, one that does not read fails with its own reason.
	 */
	template <typename EntryType>
	bool ReadEntryArray(const FJsonObject& Object, const TCHAR* Name, TArray<EntryType>& OutEntries, const TCHAR* InvalidEntryReason, FText* OutFailReason)
	{
		OutEntries.Empty();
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
				SetFailReason(OutFailReason, InvalidEntryReason);
				return false;
			}
			EntryType Descriptor;
			if (!Descriptor.Read(**Entry, OutFailReason))
			{
				return false;
			}
			OutEntries.Add(MoveTemp(Descriptor));
		}
		return true;
	}

	/**
	 * Rewrites an array member from the entries. Each entry updates a copy of the existing object that
	 * IsSameEntry(Entry, Name) matches by its "Name", so fields this host does not know survive the round trip.
	 */
	template <typename EntryType, typename MatchType>
	void UpdateEntryArray(FJsonObject& JsonObject, const TCHAR* Name, const TArray<EntryType>& Entries, MatchType IsSameEntry)
	{
		if (Entries.Num() == 0)
		{
			JsonObject.RemoveField(Name);
			return;
		}
		const TArray<TSharedPtr<FJsonObject>> Existing = GetObjectArray(JsonObject, Name);
		TArray<TSharedPtr<FJsonValue>> Values;
		for (const EntryType& Descriptor : Entries)
		{
			TSharedPtr<FJsonObject> Source;
			for (const TSharedPtr<FJsonObject>& Candidate : Existing)
			{
				FString CandidateName;
				if (Candidate->TryGetStringField(TEXT("Name"), CandidateName) && IsSameEntry(Descriptor, CandidateName))
				{
					Source = Candidate;
					break;
				}
			}
			const TSharedRef<FJsonObject> Entry = CopyObject(Source);
			Descriptor.UpdateJson(*Entry);
			Values.Add(MakeShared<FJsonValueObject>(Entry));
		}
		JsonObject.SetArrayField(Name, Values);
	}
}
