#include "Site/VelumoHttp.h"

#include "Site/VelumoPromiseHolder.h"

#include "HttpModule.h"
#include "Interfaces/IHttpRequest.h"
#include "Interfaces/IHttpResponse.h"
#include "PlatformHttp.h"

namespace
{
	const TCHAR* const SchemeSeparator = TEXT("://");

	/**
	 * The promise of one request, held by its completion. A request the HTTP module destroys without completing it
	 * (shut-down) takes the completion with it, and the holder then answers "not connected".
	 */
	using FPendingResult = TVelumoPromiseHolder<FVelumoHttpResult>;

	/** The text between "://" and the first "/", "?" or "#"; false when the address has no scheme separator. */
	bool GetAuthority(const FString& Url, FString& OutAuthority)
	{
		const int32 SchemeEnd = Url.Find(SchemeSeparator, ESearchCase::CaseSensitive);
		if (SchemeEnd == INDEX_NONE)
		{
			return false;
		}
		const int32 Start = SchemeEnd + FCString::Strlen(SchemeSeparator);
		int32 End = Start;
		while (End < Url.Len() && Url[End] != TEXT('/') && Url[End] != TEXT('?') && Url[End] != TEXT('#'))
		{
			++End;
		}
		OutAuthority = Url.Mid(Start, End - Start);
		return true;
	}

	bool IsPortNumber(const FString& Text)
	{
		if (Text.IsEmpty() || Text.Len() > 5)
		{
			return false;
		}
		for (const TCHAR Character : Text)
		{
			if (Character < TEXT('0') || Character > TEXT('9'))
			{
				return false;
			}
		}
		const int32 Port = FCString::Atoi(*Text);
		return Port >= 1 && Port <= 65535;
	}

	/** Plain http reaches only this machine, named one of two ways, with a port. */
	bool IsLoopbackAuthority(const FString& Authority)
	{
		FString Host;
		FString Port;
		if (!Authority.Split(TEXT(":"), &Host, &Port, ESearchCase::CaseSensitive))
		{
			return false;
		}
		const bool bLoopbackHost = Host.Equals(TEXT("127.0.0.1"), ESearchCase::CaseSensitive)
			|| Host.Equals(TEXT("localhost"), ESearchCase::IgnoreCase);
		return bLoopbackHost && IsPortNumber(Port);
	}

	void HandleResponse(FHttpResponsePtr Response, bool bConnectedSuccessfully, const TSharedRef<FPendingResult>& Pending)
	{
		FVelumoHttpResult Result;
		if (bConnectedSuccessfully && Response.IsValid())
		{
			Result.bOk = true;
			Result.Status = Response->GetResponseCode();
			Result.Body = Response->GetContentAsString();
		}
		Pending->Fulfil(MoveTemp(Result));
	}
}

TFuture<FVelumoHttpResult> FVelumoHttp::Send(const FString& Verb, const FString& Url, const TMap<FString, FString>& Headers,
	const FString& Body)
{
	const TSharedRef<FPendingResult> Pending = MakeShared<FPendingResult>(FVelumoHttpResult());
	TFuture<FVelumoHttpResult> Future = Pending->GetFuture();
	if (!IsAllowedUrl(Url))
	{
		Pending->Fulfil(FVelumoHttpResult());
		return Future;
	}

	const TSharedRef<IHttpRequest, ESPMode::ThreadSafe> Request = FHttpModule::Get().CreateRequest();
	Request->SetVerb(Verb);
	Request->SetURL(Url);
	for (const TPair<FString, FString>& Header : Headers)
	{
		Request->SetHeader(Header.Key, Header.Value);
	}
	if (!Body.IsEmpty())
	{
		Request->SetContentAsString(Body);
	}
	Request->SetTimeout(RequestTimeoutSeconds);
	Request->OnProcessRequestComplete().BindLambda(
		[Pending](FHttpRequestPtr, FHttpResponsePtr Response, bool bConnectedSuccessfully)
		{
			HandleResponse(Response, bConnectedSuccessfully, Pending);
		});
	if (!Request->ProcessRequest())
	{
		Pending->Fulfil(FVelumoHttpResult());
	}
	return Future;
}

bool FVelumoHttp::IsAllowedUrl(const FString& Url)
{
	const bool bHttps = Url.StartsWith(TEXT("https://"), ESearchCase::IgnoreCase);
	const bool bLoopbackHttp = Url.StartsWith(TEXT("http://127.0.0.1:"), ESearchCase::IgnoreCase)
		|| Url.StartsWith(TEXT("http://localhost:"), ESearchCase::IgnoreCase);
	if (!bHttps && !bLoopbackHttp)
	{
		return false;
	}
	FString Authority;
	if (!GetAuthority(Url, Authority) || Authority.IsEmpty())
	{
		return false;
	}
	// User info and backslashes let an address that starts right name another host: "http://127.0.0.1:80@evil/"
	// goes to evil, and browsers read a backslash as a slash.
	if (Authority.Contains(TEXT("@"), ESearchCase::CaseSensitive) || Authority.Contains(TEXT("\\"), ESearchCase::CaseSensitive))
	{
		return false;
	}
	return bHttps || IsLoopbackAuthority(Authority);
}

FString FVelumoHttp::MakeFormBody(const TArray<TPair<FString, FString>>& Fields)
{
	FString Body;
	for (const TPair<FString, FString>& Field : Fields)
	{
		if (!Body.IsEmpty())
		{
			Body += TEXT("&");
		}
		Body += FPlatformHttp::UrlEncode(Field.Key);
		Body += TEXT("=");
		Body += FPlatformHttp::UrlEncode(Field.Value);
	}
	return Body;
}

FString FVelumoHttp::GetUrlHost(const FString& Url)
{
	FString Authority;
	if (!GetAuthority(Url, Authority))
	{
		return FString();
	}
	int32 UserInfoEnd = INDEX_NONE;
	if (Authority.FindLastChar(TEXT('@'), UserInfoEnd))
	{
		Authority.RightChopInline(UserInfoEnd + 1);
	}
	if (Authority.StartsWith(TEXT("["), ESearchCase::CaseSensitive))
	{
		int32 BracketEnd = INDEX_NONE;
		return Authority.FindChar(TEXT(']'), BracketEnd) ? Authority.Left(BracketEnd + 1).ToLower() : FString();
	}
	int32 PortStart = INDEX_NONE;
	if (Authority.FindChar(TEXT(':'), PortStart))
	{
		Authority.LeftInline(PortStart);
	}
	return Authority.ToLower();
}
