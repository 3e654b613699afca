#pragma once

#include "CoreMinimal.h"

class FJsonObject;

/** A JSON object kept in a file of its own (.uproject, .uplugin, module manifests). Stateless; any thread. */
class FVelumoJsonFile
{
public:
	/** The file's object; null when the file cannot be read or is not a JSON object. */
	static TSharedPtr<FJsonObject> Load(const FString& Path);

	/** Writes the object in the engine's pretty layout, UTF-8 without a byte-order mark; false when not written. */
	static bool Save(const TSharedRef<FJsonObject>& Object, const FString& Path);
};
