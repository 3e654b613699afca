#pragma once

#include "CoreMinimal.h"

class FJsonObject;

/** A JSON object kept in a file of its own (.uproject, .uplugin, module manifests). Stateless; any thread. */
class FVelumoJsonFile
{
public:
	/** The file's object; null when the file cannot be read or is not a JSON object. */
	static TSharedPtr<FJsonObject> Load(const FString& Path);

	/**
	 * As Load, with every number kept as the text it was read from, so that Save writes it back as the user wrote it
	 * (1.10 stays 1.10, not 1.1000000000000001). For files the plugin rewrites.
	 */
	static TSharedPtr<FJsonObject> LoadKeepingNumbers(const FString& Path);

	/** Writes the object in the engine's pretty layout, UTF-8 without a byte-order mark; false when not written. */
	static bool Save(const TSharedRef<FJsonObject>& Object, const FString& Path);

	/**
	 * After another writer saved the file from OriginalText through doubles: gives every number that still has the
	 * same value at the same place its original text back, and saves the file again when any changed. False only
	 * when that save failed.
	 */
	static bool RestoreNumberTexts(const FString& Path, const FString& OriginalText);
};
