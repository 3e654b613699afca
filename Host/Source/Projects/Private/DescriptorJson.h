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
}
