#pragma once

#include "CoreMinimal.h"

class FWebJSScripting;

/**
 * The answer object of a call that the page made into a bound UObject. It refers to the page's scripting context
 * weakly: an answer for a page that was closed or reloaded is dropped. The headless host has no page scripting
 * yet, so every answer is dropped here; only the declarations that the bridge compiles against exist.
 */
class FWebJSResponse
{
public:
	FWebJSResponse() = default;

	FWebJSResponse(const TSharedRef<FWebJSScripting>& InScripting, const FGuid& InCallbackId)
		: Scripting(InScripting)
		, CallbackId(InCallbackId)
	{
	}

	template <typename T>
	void Success(T)
	{
	}

	template <typename T>
	void Failure(T)
	{
	}

private:
	TWeakPtr<FWebJSScripting> Scripting;
	FGuid CallbackId;
};
