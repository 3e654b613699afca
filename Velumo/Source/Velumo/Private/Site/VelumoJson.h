#pragma once

#include "CoreMinimal.h"

class FJsonObject;

/** JSON objects to text and back, for every JSON file and body of the plugin. Keeps no state; any thread. */
class FVelumoJson
{
public:
	/** The condensed text of the object: no whitespace between tokens, strings escaped by the engine's writer. */
	static FString Serialize(const TSharedRef<FJsonObject>& Object);

	/** The object when Text is a JSON document whose root is an object; null otherwise (never loud). */
	static TSharedPtr<FJsonObject> Parse(const FString& Text);
};
