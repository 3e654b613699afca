#include "CurlHttpRequest.h"

#include "CoreGlobals.h"
#include "Containers/StringConv.h"
#include "HAL/PlatformTime.h"
#include "Http.h"
#include "HttpManager.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace
{
	/** Large writes keep the per-call cost of a receive stream low on fast downloads. */
	constexpr long ReceiveBufferBytes = 256 * 1024;
	constexpr long MaxRedirects = 10;

	/** The loopback names, so that a request to a local server never goes through a proxy. */
	constexpr const char* LoopbackHosts = "localhost,127.0.0.1,::1";

	std::string ToUtf8(const FString& Text)
	{
		const FTCHARToUTF8 Converter(*Text, Text.Len());
		return std::string(Converter.Get(), static_cast<size_t>(Converter.Length()));
	}

	FString FromUtf8(const char* Bytes, size_t Length)
	{
		if (Length == 0)
		{
			return FString();
		}
		const FUTF8ToTCHAR Converter(Bytes, static_cast<int32>(Length));
		return FString(Converter.Length(), Converter.Get());
	}

	int32 ClampToInt32(int64 Value)
	{
		return static_cast<int32>(FMath::Min<int64>(Value, std::numeric_limits<int32>::max()));
	}

	const FString* FindHeader(const TArray<TPair<FString, FString>>& Headers, const FString& Name)
	{
		// The last one wins when a server repeats a header.
		for (int32 Index = Headers.Num() - 1; Index >= 0; --Index)
		{
			if (Headers[Index].Key.Equals(Name, ESearchCase::IgnoreCase))
			{
				return &Headers[Index].Value;
			}
		}
		return nullptr;
	}

	TArray<FString> FormatHeaders(const TArray<TPair<FString, FString>>& Headers)
	{
		TArray<FString> Lines;
		for (const TPair<FString, FString>& Header : Headers)
		{
			Lines.Add(Header.Key + TEXT(": ") + Header.Value);
		}
		return Lines;
	}

	bool IsConnectionFailure(CURLcode Code)
	{
		return Code == CURLE_COULDNT_CONNECT || Code == CURLE_COULDNT_RESOLVE_HOST || Code == CURLE_COULDNT_RESOLVE_PROXY;
	}

	std::string_view TrimSpaces(std::string_view Text)
	{
		while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\t'))
		{
			Text.remove_prefix(1);
		}
		while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\t' || Text.back() == '\r' || Text.back() == '\n'))
		{
			Text.remove_suffix(1);
		}
		return Text;
	}

	bool IsLoopbackHost(const char* Host)
	{
		return std::strcmp(Host, "127.0.0.1") == 0 || strcasecmp(Host, "localhost") == 0 || std::strcmp(Host, "[::1]") == 0;
	}
}

FString FCurlHttpResponse::GetURLParameter(const FString& ParameterName) const
{
	return FGenericPlatformHttp::GetUrlParameter(URL, ParameterName).Get(FString());
}

FString FCurlHttpResponse::GetHeader(const FString& HeaderName) const
{
	const FString* Value = FindHeader(Headers, HeaderName);
	return Value != nullptr ? *Value : FString();
}

TArray<FString> FCurlHttpResponse::GetAllHeaders() const
{
	return FormatHeaders(Headers);
}

FString FCurlHttpResponse::GetContentType() const
{
	return GetHeader(TEXT("Content-Type"));
}

uint64 FCurlHttpResponse::GetContentLength() const
{
	const FString* Value = FindHeader(Headers, TEXT("Content-Length"));
	if (Value == nullptr)
	{
		return BodyBytesReceived;
	}
	return std::strtoull(ToUtf8(*Value).c_str(), nullptr, 10);
}

FString FCurlHttpResponse::GetContentAsString() const
{
	return FromUtf8(reinterpret_cast<const char*>(Content.GetData()), static_cast<size_t>(Content.Num()));
}

FCurlHttpRequest::FCurlHttpRequest() = default;

FCurlHttpRequest::~FCurlHttpRequest()
{
	ReleaseEasyHandle();
}

FString FCurlHttpRequest::GetURLParameter(const FString& ParameterName) const
{
	return FGenericPlatformHttp::GetUrlParameter(URL, ParameterName).Get(FString());
}

FString FCurlHttpRequest::GetHeader(const FString& HeaderName) const
{
	const FString* Value = FindHeader(Headers, HeaderName);
	return Value != nullptr ? *Value : FString();
}

TArray<FString> FCurlHttpRequest::GetAllHeaders() const
{
	return FormatHeaders(Headers);
}

FString FCurlHttpRequest::GetContentType() const
{
	return GetHeader(TEXT("Content-Type"));
}

uint64 FCurlHttpRequest::GetContentLength() const
{
	return static_cast<uint64>(Payload.Num());
}

bool FCurlHttpRequest::IsSettingFrozen(const TCHAR* What) const
{
	if (Status != EHttpRequestStatus::Processing)
	{
		return false;
	}
	UE_LOG(LogHttp, Warning, TEXT("%s ignored: the request is being processed."), What);
	return true;
}

void FCurlHttpRequest::SetVerb(const FString& InVerb)
{
	if (!IsSettingFrozen(TEXT("SetVerb")))
	{
		Verb = InVerb.ToUpper();
	}
}

void FCurlHttpRequest::SetURL(const FString& InURL)
{
	if (!IsSettingFrozen(TEXT("SetURL")))
	{
		URL = InURL;
	}
}

void FCurlHttpRequest::SetContent(const TArray<uint8>& ContentPayload)
{
	if (!IsSettingFrozen(TEXT("SetContent")))
	{
		Payload = ContentPayload;
		PayloadStream.Reset();
	}
}

void FCurlHttpRequest::SetContent(TArray<uint8>&& ContentPayload)
{
	if (!IsSettingFrozen(TEXT("SetContent")))
	{
		Payload = MoveTemp(ContentPayload);
		PayloadStream.Reset();
	}
}

void FCurlHttpRequest::SetContentAsString(const FString& ContentString)
{
	if (IsSettingFrozen(TEXT("SetContentAsString")))
	{
		return;
	}
	const std::string Bytes = ToUtf8(ContentString);
	Payload.Reset();
	Payload.Append(reinterpret_cast<const uint8*>(Bytes.data()), static_cast<int32>(Bytes.size()));
	PayloadStream.Reset();
}

bool FCurlHttpRequest::SetContentFromStream(TSharedRef<FArchive, ESPMode::ThreadSafe> Stream)
{
	if (IsSettingFrozen(TEXT("SetContentFromStream")))
	{
		return false;
	}
	PayloadStream = Stream;
	Payload.Reset();
	return true;
}

void FCurlHttpRequest::SetHeader(const FString& HeaderName, const FString& HeaderValue)
{
	if (IsSettingFrozen(TEXT("SetHeader")))
	{
		return;
	}
	for (TPair<FString, FString>& Header : Headers)
	{
		if (Header.Key.Equals(HeaderName, ESearchCase::IgnoreCase))
		{
			Header.Key = HeaderName;
			Header.Value = HeaderValue;
			return;
		}
	}
	Headers.Add(TPair<FString, FString>(HeaderName, HeaderValue));
}

void FCurlHttpRequest::AppendToHeader(const FString& HeaderName, const FString& AdditionalHeaderValue)
{
	const FString Existing = GetHeader(HeaderName);
	SetHeader(HeaderName, Existing.IsEmpty() ? AdditionalHeaderValue : Existing + TEXT(", ") + AdditionalHeaderValue);
}

void FCurlHttpRequest::SetTimeout(float InTimeoutSecs)
{
	if (!IsSettingFrozen(TEXT("SetTimeout")))
	{
		Timeout = InTimeoutSecs;
	}
}

void FCurlHttpRequest::ClearTimeout()
{
	if (!IsSettingFrozen(TEXT("ClearTimeout")))
	{
		Timeout.Reset();
	}
}

TOptional<float> FCurlHttpRequest::GetTimeout() const
{
	return Timeout;
}

bool FCurlHttpRequest::SetResponseBodyReceiveStream(TSharedRef<FArchive> Stream)
{
	if (IsSettingFrozen(TEXT("SetResponseBodyReceiveStream")))
	{
		return false;
	}
	ReceiveStream = Stream;
	return true;
}

void FCurlHttpRequest::SetDelegateThreadPolicy(EHttpRequestDelegateThreadPolicy InThreadPolicy)
{
	if (!IsSettingFrozen(TEXT("SetDelegateThreadPolicy")))
	{
		ThreadPolicy = InThreadPolicy;
	}
}

float FCurlHttpRequest::GetElapsedTime() const
{
	if (Status == EHttpRequestStatus::Processing)
	{
		return static_cast<float>(FPlatformTime::Seconds() - StartSeconds);
	}
	return ElapsedSeconds;
}

TSharedRef<FCurlHttpRequest, ESPMode::ThreadSafe> FCurlHttpRequest::SharedRequest()
{
	return StaticCastSharedRef<FCurlHttpRequest>(AsShared());
}

bool FCurlHttpRequest::ProcessRequest()
{
	if (Status == EHttpRequestStatus::Processing)
	{
		UE_LOG(LogHttp, Warning, TEXT("ProcessRequest ignored: the request is still being processed."));
		return false;
	}
	FHttpManager& Manager = FHttpModule::Get().GetHttpManager();
	EventQueue = Manager.GetEventQueue();
	++RunId;
	Response.Reset();
	bCancelRequested = false;
	bProgressQueued = false;
	BytesSent = 0;
	BytesReceived = 0;
	Status = EHttpRequestStatus::Processing;
	StartSeconds = FPlatformTime::Seconds();
	ElapsedSeconds = 0.0f;

	if (URL.IsEmpty())
	{
		UE_LOG(LogHttp, Warning, TEXT("ProcessRequest failed: no URL was set."));
		FinishWithoutTransfer();
		return false;
	}
	if (!SetupEasyHandle())
	{
		ReleaseEasyHandle();
		FinishWithoutTransfer();
		return false;
	}
	if (!Manager.AddThreadedRequest(SharedRequest()))
	{
		ReleaseEasyHandle();
		FinishWithoutTransfer();
		return false;
	}
	return true;
}

void FCurlHttpRequest::CancelRequest()
{
	if (Status == EHttpRequestStatus::NotStarted)
	{
		// As in the engine, cancelling a request that never started still completes it (unsuccessfully).
		EventQueue = FHttpModule::Get().GetHttpManager().GetEventQueue();
		bCancelRequested = true;
		Status = EHttpRequestStatus::Processing;
		StartSeconds = FPlatformTime::Seconds();
		FinishWithoutTransfer();
		return;
	}
	if (Status != EHttpRequestStatus::Processing || bCancelRequested.exchange(true))
	{
		return;
	}
	FHttpModule::Get().GetHttpManager().CancelThreadedRequest(SharedRequest(), RunId);
}

bool FCurlHttpRequest::SetupEasyHandle()
{
	EasyHandle = curl_easy_init();
	if (EasyHandle == nullptr)
	{
		return false;
	}
	PendingResponse = MakeShared<FCurlHttpResponse, ESPMode::ThreadSafe>(URL);
	HeaderBlockStatus = 0;
	bRedirectRefused = false;
	bReceiveStreamFailed = false;

	const FHttpModule& Module = FHttpModule::Get();
	curl_easy_setopt(EasyHandle, CURLOPT_URL, ToUtf8(URL).c_str());
	curl_easy_setopt(EasyHandle, CURLOPT_NOSIGNAL, 1L);
	curl_easy_setopt(EasyHandle, CURLOPT_PROTOCOLS_STR, "http,https");
	curl_easy_setopt(EasyHandle, CURLOPT_FOLLOWLOCATION, 1L);
	curl_easy_setopt(EasyHandle, CURLOPT_MAXREDIRS, MaxRedirects);
	curl_easy_setopt(EasyHandle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
	curl_easy_setopt(EasyHandle, CURLOPT_SSL_VERIFYPEER, 1L);
	curl_easy_setopt(EasyHandle, CURLOPT_SSL_VERIFYHOST, 2L);
	curl_easy_setopt(EasyHandle, CURLOPT_BUFFERSIZE, ReceiveBufferBytes);

	curl_easy_setopt(EasyHandle, CURLOPT_WRITEFUNCTION, &FCurlHttpRequest::OnBodyReceived);
	curl_easy_setopt(EasyHandle, CURLOPT_WRITEDATA, this);
	curl_easy_setopt(EasyHandle, CURLOPT_HEADERFUNCTION, &FCurlHttpRequest::OnHeaderReceived);
	curl_easy_setopt(EasyHandle, CURLOPT_HEADERDATA, this);
	curl_easy_setopt(EasyHandle, CURLOPT_XFERINFOFUNCTION, &FCurlHttpRequest::OnTransferInfo);
	curl_easy_setopt(EasyHandle, CURLOPT_XFERINFODATA, this);
	curl_easy_setopt(EasyHandle, CURLOPT_NOPROGRESS, 0L);

	const float TotalSeconds = Timeout.IsSet() ? Timeout.GetValue() : Module.GetHttpTimeout();
	if (TotalSeconds > 0.0f)
	{
		curl_easy_setopt(EasyHandle, CURLOPT_TIMEOUT_MS, static_cast<long>(TotalSeconds * 1000.0f));
	}
	curl_easy_setopt(EasyHandle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(Module.GetHttpConnectionTimeout() * 1000.0f));
	// A transfer that moves no byte for the receive time-out is stalled.
	curl_easy_setopt(EasyHandle, CURLOPT_LOW_SPEED_LIMIT, 1L);
	curl_easy_setopt(EasyHandle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(Module.GetHttpReceiveTimeout()));

	std::string NoProxy = LoopbackHosts;
	for (const char* Variable : { "no_proxy", "NO_PROXY" })
	{
		if (const char* Value = std::getenv(Variable); Value != nullptr && *Value != '\0')
		{
			NoProxy += ",";
			NoProxy += Value;
			break;
		}
	}
	curl_easy_setopt(EasyHandle, CURLOPT_NOPROXY, NoProxy.c_str());
	if (!Module.GetProxyAddress().IsEmpty())
	{
		curl_easy_setopt(EasyHandle, CURLOPT_PROXY, ToUtf8(Module.GetProxyAddress()).c_str());
	}

	const bool bHasBody = PayloadStream.IsValid() || Payload.Num() > 0;
	if (Verb == TEXT("GET") && !bHasBody)
	{
		curl_easy_setopt(EasyHandle, CURLOPT_HTTPGET, 1L);
	}
	else if (Verb == TEXT("HEAD"))
	{
		curl_easy_setopt(EasyHandle, CURLOPT_NOBODY, 1L);
	}
	else
	{
		curl_easy_setopt(EasyHandle, CURLOPT_POST, 1L);
		if (PayloadStream.IsValid())
		{
			PayloadStreamRemaining = FMath::Max<int64>(PayloadStream->TotalSize() - PayloadStream->Tell(), 0);
			curl_easy_setopt(EasyHandle, CURLOPT_READFUNCTION, &FCurlHttpRequest::OnBodyRead);
			curl_easy_setopt(EasyHandle, CURLOPT_READDATA, this);
			curl_easy_setopt(EasyHandle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(PayloadStreamRemaining));
		}
		else
		{
			static const char EmptyBody[] = "";
			const char* Body = Payload.Num() > 0 ? reinterpret_cast<const char*>(Payload.GetData()) : EmptyBody;
			curl_easy_setopt(EasyHandle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(Payload.Num()));
			curl_easy_setopt(EasyHandle, CURLOPT_POSTFIELDS, Body);
		}
		if (Verb != TEXT("POST"))
		{
			curl_easy_setopt(EasyHandle, CURLOPT_CUSTOMREQUEST, ToUtf8(Verb).c_str());
		}
	}

	for (const TPair<FString, FString>& Header : Headers)
	{
		HeaderList = curl_slist_append(HeaderList, ToUtf8(Header.Key + TEXT(": ") + Header.Value).c_str());
	}
	if (FindHeader(Headers, TEXT("Expect")) == nullptr)
	{
		// "Expect: 100-continue" costs a round trip before every larger body.
		HeaderList = curl_slist_append(HeaderList, "Expect:");
	}
	if (FindHeader(Headers, TEXT("User-Agent")) == nullptr)
	{
		curl_easy_setopt(EasyHandle, CURLOPT_USERAGENT, ToUtf8(FGenericPlatformHttp::GetDefaultUserAgent()).c_str());
	}
	curl_easy_setopt(EasyHandle, CURLOPT_HTTPHEADER, HeaderList);
	return true;
}

void FCurlHttpRequest::ReleaseEasyHandle()
{
	if (EasyHandle != nullptr)
	{
		curl_easy_cleanup(EasyHandle);
		EasyHandle = nullptr;
	}
	if (HeaderList != nullptr)
	{
		curl_slist_free_all(HeaderList);
		HeaderList = nullptr;
	}
}

void FCurlHttpRequest::FinishTransfer(int32 CurlCode, bool bCancelled)
{
	const CURLcode Code = static_cast<CURLcode>(CurlCode);
	long ResponseCode = 0;
	if (EasyHandle != nullptr)
	{
		curl_easy_getinfo(EasyHandle, CURLINFO_RESPONSE_CODE, &ResponseCode);
	}
	ReleaseEasyHandle();
	TSharedPtr<FCurlHttpResponse, ESPMode::ThreadSafe> Finished = MoveTemp(PendingResponse);
	PendingResponse.Reset();

	if (bCancelled || bCancelRequested)
	{
		QueueOutcome(EHttpRequestStatus::Failed, nullptr);
		return;
	}
	if (Code == CURLE_OK && Finished.IsValid())
	{
		Finished->ResponseCode = static_cast<int32>(ResponseCode);
		QueueOutcome(EHttpRequestStatus::Succeeded, Finished);
		return;
	}
	const TCHAR* Reason = bRedirectRefused ? TEXT("redirect to a refused address")
		: bReceiveStreamFailed ? TEXT("the receive stream failed")
		: nullptr;
	if (Reason != nullptr)
	{
		UE_LOG(LogHttp, Warning, TEXT("Request failed: %s."), Reason);
	}
	else
	{
		const char* CurlText = curl_easy_strerror(Code);
		UE_LOG(LogHttp, Warning, TEXT("Request failed: %s (curl %d)."), *FromUtf8(CurlText, std::strlen(CurlText)), CurlCode);
	}
	QueueOutcome(IsConnectionFailure(Code) ? EHttpRequestStatus::Failed_ConnectionError : EHttpRequestStatus::Failed, nullptr);
}

void FCurlHttpRequest::FinishWithoutTransfer()
{
	PendingResponse.Reset();
	QueueOutcome(EHttpRequestStatus::Failed, nullptr);
}

void FCurlHttpRequest::QueueOutcome(EHttpRequestStatus::Type FinalStatus, TSharedPtr<FCurlHttpResponse, ESPMode::ThreadSafe> FinalResponse)
{
	TSharedRef<FCurlHttpRequest, ESPMode::ThreadSafe> Self = SharedRequest();
	Dispatch([Self, FinalStatus, FinalResponse]()
	{
		Self->DeliverOutcome(FinalStatus, FinalResponse);
	});
}

void FCurlHttpRequest::DeliverOutcome(EHttpRequestStatus::Type FinalStatus, TSharedPtr<FCurlHttpResponse, ESPMode::ThreadSafe> FinalResponse)
{
	// A cancel that came after the transfer ended on the HTTP thread still wins: the caller asked to stop.
	const bool bCancelled = bCancelRequested;
	Status = bCancelled ? EHttpRequestStatus::Failed : FinalStatus;
	Response = bCancelled ? FHttpResponsePtr() : FHttpResponsePtr(FinalResponse);
	ElapsedSeconds = static_cast<float>(FPlatformTime::Seconds() - StartSeconds);
	const bool bConnectedSuccessfully = Status == EHttpRequestStatus::Succeeded && Response.IsValid();
	TSharedRef<FCurlHttpRequest, ESPMode::ThreadSafe> Self = SharedRequest();
	CompleteDelegate.ExecuteIfBound(Self, Response, bConnectedSuccessfully);
}

void FCurlHttpRequest::NoteProgress()
{
	if (bProgressQueued.exchange(true))
	{
		return;
	}
	TSharedRef<FCurlHttpRequest, ESPMode::ThreadSafe> Self = SharedRequest();
	Dispatch([Self]()
	{
		Self->DeliverProgress();
	});
}

void FCurlHttpRequest::DeliverProgress()
{
	bProgressQueued = false;
	if (Status != EHttpRequestStatus::Processing || bCancelRequested)
	{
		return;
	}
	TSharedRef<FCurlHttpRequest, ESPMode::ThreadSafe> Self = SharedRequest();
	ProgressDelegate.ExecuteIfBound(Self, ClampToInt32(BytesSent), ClampToInt32(BytesReceived));
}

void FCurlHttpRequest::Dispatch(TUniqueFunction<void()> Event)
{
	// Requests that asked for it complete on the HTTP thread itself; everything else goes through the queue,
	// which also keeps a completion from ever running inside ProcessRequest or CancelRequest.
	if (ThreadPolicy == EHttpRequestDelegateThreadPolicy::CompleteOnHttpThread && !IsInGameThread())
	{
		Event();
		return;
	}
	EventQueue->Queue(MoveTemp(Event));
}

size_t FCurlHttpRequest::OnBodyReceived(char* Data, size_t Size, size_t Count, void* UserData)
{
	FCurlHttpRequest* Request = static_cast<FCurlHttpRequest*>(UserData);
	const size_t Length = Size * Count;
	if (Request->bCancelRequested)
	{
		return 0;
	}
	if (Request->ReceiveStream.IsValid())
	{
		Request->ReceiveStream->Serialize(Data, static_cast<int64>(Length));
		if (Request->ReceiveStream->IsError())
		{
			Request->bReceiveStreamFailed = true;
			return 0;
		}
	}
	else
	{
		Request->PendingResponse->Content.Append(reinterpret_cast<const uint8*>(Data), static_cast<int32>(Length));
	}
	Request->PendingResponse->BodyBytesReceived += Length;
	Request->BytesReceived += static_cast<int64>(Length);
	Request->NoteProgress();
	return Length;
}

size_t FCurlHttpRequest::OnHeaderReceived(char* Data, size_t Size, size_t Count, void* UserData)
{
	FCurlHttpRequest* Request = static_cast<FCurlHttpRequest*>(UserData);
	const size_t Length = Size * Count;
	return Request->HandleHeaderLine(Data, Length) ? Length : 0;
}

bool FCurlHttpRequest::HandleHeaderLine(const char* Data, size_t Length)
{
	const std::string_view Line = TrimSpaces(std::string_view(Data, Length));
	if (Line.substr(0, 5) == "HTTP/")
	{
		// Each status line starts a new header block: an interim answer or a redirect that curl follows.
		const size_t Space = Line.find(' ');
		HeaderBlockStatus = Space == std::string_view::npos ? 0 : std::atoi(std::string(Line.substr(Space + 1, 3)).c_str());
		PendingResponse->Headers.Reset();
		return true;
	}
	const size_t Colon = Line.find(':');
	if (Line.empty() || Colon == std::string_view::npos)
	{
		return true;
	}
	const std::string_view Name = TrimSpaces(Line.substr(0, Colon));
	const std::string_view Value = TrimSpaces(Line.substr(Colon + 1));
	const FString HeaderName = FromUtf8(Name.data(), Name.size());
	const FString HeaderValue = FromUtf8(Value.data(), Value.size());
	PendingResponse->Headers.Add(TPair<FString, FString>(HeaderName, HeaderValue));
	const bool bRedirect = HeaderBlockStatus >= 300 && HeaderBlockStatus < 400 && HeaderBlockStatus != 304;
	if (bRedirect && HeaderName.Equals(TEXT("Location"), ESearchCase::IgnoreCase) && !IsRedirectAllowed(HeaderValue))
	{
		bRedirectRefused = true;
		return false;
	}
	return true;
}

bool FCurlHttpRequest::IsRedirectAllowed(const FString& Location) const
{
	// Redirects may go to https anywhere, and to plain http only on loopback.
	char* CurrentUrl = nullptr;
	curl_easy_getinfo(EasyHandle, CURLINFO_EFFECTIVE_URL, &CurrentUrl);
	CURLU* Resolved = curl_url();
	bool bAllowed = false;
	if (Resolved != nullptr && CurrentUrl != nullptr && curl_url_set(Resolved, CURLUPART_URL, CurrentUrl, 0) == CURLUE_OK
		&& curl_url_set(Resolved, CURLUPART_URL, ToUtf8(Location).c_str(), 0) == CURLUE_OK)
	{
		char* Scheme = nullptr;
		char* Host = nullptr;
		if (curl_url_get(Resolved, CURLUPART_SCHEME, &Scheme, 0) == CURLUE_OK && curl_url_get(Resolved, CURLUPART_HOST, &Host, 0) == CURLUE_OK)
		{
			bAllowed = strcasecmp(Scheme, "https") == 0 || (strcasecmp(Scheme, "http") == 0 && IsLoopbackHost(Host));
		}
		curl_free(Scheme);
		curl_free(Host);
	}
	curl_url_cleanup(Resolved);
	return bAllowed;
}

size_t FCurlHttpRequest::OnBodyRead(char* Buffer, size_t Size, size_t Count, void* UserData)
{
	FCurlHttpRequest* Request = static_cast<FCurlHttpRequest*>(UserData);
	if (Request->bCancelRequested)
	{
		return CURL_READFUNC_ABORT;
	}
	const int64 Length = FMath::Min<int64>(static_cast<int64>(Size * Count), Request->PayloadStreamRemaining);
	if (Length <= 0)
	{
		return 0;
	}
	Request->PayloadStream->Serialize(Buffer, Length);
	if (Request->PayloadStream->IsError())
	{
		return CURL_READFUNC_ABORT;
	}
	Request->PayloadStreamRemaining -= Length;
	return static_cast<size_t>(Length);
}

int FCurlHttpRequest::OnTransferInfo(void* UserData, curl_off_t, curl_off_t, curl_off_t, curl_off_t UploadNow)
{
	FCurlHttpRequest* Request = static_cast<FCurlHttpRequest*>(UserData);
	if (Request->bCancelRequested)
	{
		return 1;
	}
	if (static_cast<int64>(UploadNow) != Request->BytesSent)
	{
		Request->BytesSent = static_cast<int64>(UploadNow);
		Request->NoteProgress();
	}
	return 0;
}
