#include "WebJSResponse.h"

#include "HostBrowserWindow.h"
#include "CoreGlobals.h"
#include "HostSupport/HostGameThread.h"
#include "HostSupport/HostPlatformStrings.h"
#include "WebBrowserLog.h"

#include <cmath>

namespace UE::WebBrowser::Private
{
	FString ToScriptValue(const FString& Value)
	{
		const FHostChromium::FJson Text(UE::Host::Platform::ToNative(Value));
		return UE::Host::Platform::Utf8ToFString(Text.dump(-1, ' ', false, FHostChromium::FJson::error_handler_t::replace));
	}

	FString ToScriptValue(bool bValue)
	{
		return bValue ? TEXT("true") : TEXT("false");
	}

	FString ToScriptValue(int64 Value)
	{
		return FString::Printf(TEXT("%lld"), static_cast<long long>(Value));
	}

	FString ToScriptValue(double Value)
	{
		if (!std::isfinite(Value))
		{
			return TEXT("null");
		}
		return UE::Host::Platform::Utf8ToFString(FHostChromium::FJson(Value).dump());
	}
}

void FWebJSResponse::Answer(bool bSuccess, const FString& ScriptValue) const
{
	// Answers keep their order and reach the page from the game thread, where the page's events are handled.
	if (!IsInGameThread())
	{
		UE::Host::PostToGameThread([Response = *this, bSuccess, ScriptValue]() { Response.Answer(bSuccess, ScriptValue); });
		return;
	}
	TSharedPtr<FWebJSScripting> Pinned = Scripting.Pin();
	if (!Pinned)
	{
		return;
	}
	if (!Pinned->Settle(CallbackId, bSuccess, ScriptValue))
	{
		// The page's promise is settled once; the engine's remote object is gone after the first answer.
		UE_LOG(LogWebBrowser, Error, TEXT("A script callback was answered a second time; the answer is dropped"));
	}
}
