#pragma once

#include "CoreMinimal.h"
#include "Misc/Guid.h"

#include <type_traits>

class FWebJSScripting;

namespace UE::WebBrowser::Private
{
	/** The script text of an answer value (a JSON value, or "undefined"). */
	WEBBROWSER_API FString ToScriptValue(const FString& Value);
	WEBBROWSER_API FString ToScriptValue(bool bValue);
	WEBBROWSER_API FString ToScriptValue(int64 Value);
	WEBBROWSER_API FString ToScriptValue(double Value);

	inline FString ToScriptValue(const TCHAR* Value)
	{
		return ToScriptValue(FString(Value));
	}

	template <typename T>
		requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
	FString ToScriptValue(T Value)
	{
		if constexpr (std::is_floating_point_v<T>)
		{
			return ToScriptValue(static_cast<double>(Value));
		}
		else
		{
			return ToScriptValue(static_cast<int64>(Value));
		}
	}
}

/**
 * The answer object of a call that the page made into a bound UObject: the page holds a promise until Success or
 * Failure settles it. Copies share the one answer; only the first counts. It refers to the page's scripting weakly:
 * an answer for a page that was closed or navigated away is dropped.
 */
class WEBBROWSER_API FWebJSResponse
{
public:
	FWebJSResponse() = default;

	FWebJSResponse(const TSharedPtr<FWebJSScripting>& InScripting, const FGuid& InCallbackId)
		: Scripting(InScripting)
		, CallbackId(InCallbackId)
	{
	}

	void Success() const
	{
		Answer(true, TEXT("undefined"));
	}

	template <typename T>
	void Success(T Arg) const
	{
		Answer(true, UE::WebBrowser::Private::ToScriptValue(Arg));
	}

	template <typename T>
	void Failure(T Arg) const
	{
		Answer(false, UE::WebBrowser::Private::ToScriptValue(Arg));
	}

private:
	void Answer(bool bSuccess, const FString& ScriptValue) const;

	TWeakPtr<FWebJSScripting> Scripting;
	FGuid CallbackId;
};
