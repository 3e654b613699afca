#include "HttpModule.h"

#include "CurlHttpRequest.h"
#include "Http.h"
#include "HttpManager.h"
#include "Modules/ModuleManager.h"

DEFINE_LOG_CATEGORY(LogHttp);

IMPLEMENT_MODULE(FHttpModule, HTTP);

FHttpModule* FHttpModule::Singleton = nullptr;

FHttpModule& FHttpModule::Get()
{
	if (Singleton == nullptr)
	{
		FModuleManager::LoadModuleChecked<FHttpModule>(TEXT("HTTP"));
	}
	check(Singleton != nullptr);
	return *Singleton;
}

void FHttpModule::StartupModule()
{
	Singleton = this;
	HttpManager = new FHttpManager();
}

void FHttpModule::ShutdownModule()
{
	if (HttpManager != nullptr)
	{
		HttpManager->Shutdown();
		delete HttpManager;
		HttpManager = nullptr;
	}
	if (Singleton == this)
	{
		Singleton = nullptr;
	}
}

TSharedRef<IHttpRequest, ESPMode::ThreadSafe> FHttpModule::CreateRequest()
{
	return MakeShared<FCurlHttpRequest, ESPMode::ThreadSafe>();
}

FHttpManager& FHttpModule::GetHttpManager()
{
	check(HttpManager != nullptr);
	return *HttpManager;
}

namespace EHttpResponseCodes
{
	bool IsOk(int32 StatusCode)
	{
		return StatusCode >= 200 && StatusCode <= 299;
	}

	FText GetDescription(Type StatusCode)
	{
		switch (StatusCode)
		{
		case Continue: return FText::FromString(TEXT("Continue"));
		case SwitchProtocol: return FText::FromString(TEXT("Switching Protocols"));
		case Ok: return FText::FromString(TEXT("OK"));
		case Created: return FText::FromString(TEXT("Created"));
		case Accepted: return FText::FromString(TEXT("Accepted"));
		case Partial: return FText::FromString(TEXT("Non-Authoritative Information"));
		case NoContent: return FText::FromString(TEXT("No Content"));
		case ResetContent: return FText::FromString(TEXT("Reset Content"));
		case PartialContent: return FText::FromString(TEXT("Partial Content"));
		case Ambiguous: return FText::FromString(TEXT("Multiple Choices"));
		case Moved: return FText::FromString(TEXT("Moved Permanently"));
		case Redirect: return FText::FromString(TEXT("Found"));
		case RedirectMethod: return FText::FromString(TEXT("See Other"));
		case NotModified: return FText::FromString(TEXT("Not Modified"));
		case UseProxy: return FText::FromString(TEXT("Use Proxy"));
		case RedirectKeepVerb: return FText::FromString(TEXT("Temporary Redirect"));
		case PermanentRedirect: return FText::FromString(TEXT("Permanent Redirect"));
		case BadRequest: return FText::FromString(TEXT("Bad Request"));
		case Denied: return FText::FromString(TEXT("Unauthorized"));
		case PaymentReq: return FText::FromString(TEXT("Payment Required"));
		case Forbidden: return FText::FromString(TEXT("Forbidden"));
		case NotFound: return FText::FromString(TEXT("Not Found"));
		case BadMethod: return FText::FromString(TEXT("Method Not Allowed"));
		case NoneAcceptable: return FText::FromString(TEXT("Not Acceptable"));
		case ProxyAuthReq: return FText::FromString(TEXT("Proxy Authentication Required"));
		case RequestTimeout: return FText::FromString(TEXT("Request Timeout"));
		case Conflict: return FText::FromString(TEXT("Conflict"));
		case Gone: return FText::FromString(TEXT("Gone"));
		case LengthRequired: return FText::FromString(TEXT("Length Required"));
		case PrecondFailed: return FText::FromString(TEXT("Precondition Failed"));
		case RequestTooLarge: return FText::FromString(TEXT("Payload Too Large"));
		case UriTooLong: return FText::FromString(TEXT("URI Too Long"));
		case UnsupportedMedia: return FText::FromString(TEXT("Unsupported Media Type"));
		case TooManyRequests: return FText::FromString(TEXT("Too Many Requests"));
		case RetryWith: return FText::FromString(TEXT("Retry With"));
		case ServerError: return FText::FromString(TEXT("Internal Server Error"));
		case NotSupported: return FText::FromString(TEXT("Not Implemented"));
		case BadGateway: return FText::FromString(TEXT("Bad Gateway"));
		case ServiceUnavail: return FText::FromString(TEXT("Service Unavailable"));
		case GatewayTimeout: return FText::FromString(TEXT("Gateway Timeout"));
		case VersionNotSup: return FText::FromString(TEXT("HTTP Version Not Supported"));
		case Unknown: break;
		}
		return FText::FromString(TEXT("Unknown"));
	}
}
