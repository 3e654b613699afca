#pragma once

#include "CoreMinimal.h"
#include "Delegates/Delegate.h"
#include "Interfaces/IHttpBase.h"
#include "Misc/Optional.h"
#include "Serialization/Archive.h"

class IHttpRequest;
class IHttpResponse;

typedef TSharedPtr<IHttpRequest, ESPMode::ThreadSafe> FHttpRequestPtr;
typedef TSharedRef<IHttpRequest, ESPMode::ThreadSafe> FHttpRequestRef;
typedef TSharedPtr<IHttpResponse, ESPMode::ThreadSafe> FHttpResponsePtr;
typedef TSharedRef<IHttpResponse, ESPMode::ThreadSafe> FHttpResponseRef;

namespace EHttpRequestStatus
{
	enum Type
	{
		NotStarted,
		Processing,
		Failed,
		/** Failed before any answer came: no connection could be made. */
		Failed_ConnectionError,
		Succeeded
	};

	inline bool IsFinished(const Type Value)
	{
		return Value == Failed || Value == Failed_ConnectionError || Value == Succeeded;
	}

	inline const TCHAR* ToString(Type EnumVal)
	{
		switch (EnumVal)
		{
		case NotStarted:
			return TEXT("NotStarted");
		case Processing:
			return TEXT("Processing");
		case Failed:
			return TEXT("Failed");
		case Failed_ConnectionError:
			return TEXT("ConnectionError");
		case Succeeded:
			return TEXT("Succeeded");
		}
		return TEXT("");
	}
}

/** Where a request's delegates run: on the game thread (the default) or on the HTTP thread. */
enum class EHttpRequestDelegateThreadPolicy : uint8
{
	CompleteOnGameThread = 0,
	CompleteOnHttpThread
};

/** Request, response (null when no answer came), and whether the server answered at all. */
DECLARE_DELEGATE_ThreeParams(FHttpRequestCompleteDelegate, FHttpRequestPtr /*Request*/, FHttpResponsePtr /*Response*/, bool /*bConnectedSuccessfully*/);
/** Request, bytes of the body sent so far, bytes of the response body received so far. */
DECLARE_DELEGATE_ThreeParams(FHttpRequestProgressDelegate, FHttpRequestPtr /*Request*/, int32 /*BytesSent*/, int32 /*BytesReceived*/);

/**
 * One HTTP request. Set it up on the game thread, then ProcessRequest. The completion delegate runs exactly once
 * for a started request, on the game thread by default and never inside ProcessRequest or CancelRequest; the HTTP
 * module keeps the request alive until then.
 */
class IHttpRequest : public IHttpBase, public TSharedFromThis<IHttpRequest, ESPMode::ThreadSafe>
{
public:
	virtual ~IHttpRequest() = default;

	/** "GET" when never set. */
	virtual FString GetVerb() const = 0;
	virtual void SetVerb(const FString& Verb) = 0;
	virtual void SetURL(const FString& URL) = 0;
	virtual void SetContent(const TArray<uint8>& ContentPayload) = 0;
	virtual void SetContent(TArray<uint8>&& ContentPayload) = 0;
	/** The body is the UTF-8 of ContentString. */
	virtual void SetContentAsString(const FString& ContentString) = 0;
	/** The body is read from Stream, from its current position to its end, while the request is sent. */
	virtual bool SetContentFromStream(TSharedRef<FArchive, ESPMode::ThreadSafe> Stream) = 0;
	/** Headers go out in the order they were first set; setting a name again replaces its value. */
	virtual void SetHeader(const FString& HeaderName, const FString& HeaderValue) = 0;
	/** Adds ", " and the value to an existing header, or sets it. */
	virtual void AppendToHeader(const FString& HeaderName, const FString& AdditionalHeaderValue) = 0;
	/** A limit in seconds for the whole request, in place of the module's default. */
	virtual void SetTimeout(float InTimeoutSecs) = 0;
	virtual void ClearTimeout() = 0;
	virtual TOptional<float> GetTimeout() const = 0;
	/**
	 * The response body goes to Stream->Serialize, called on the HTTP thread, and is not kept in the response.
	 * A stream that reports an error stops the request, which then fails. No byte reaches the stream after the
	 * completion has run.
	 */
	virtual bool SetResponseBodyReceiveStream(TSharedRef<FArchive> Stream) = 0;
	/** Starts the request; false when it could not start (it then still completes, unsuccessfully). */
	virtual bool ProcessRequest() = 0;
	/** Stops a request in flight; its completion runs once, unsuccessfully. */
	virtual void CancelRequest() = 0;
	virtual EHttpRequestStatus::Type GetStatus() const = 0;
	virtual const FHttpResponsePtr GetResponse() const = 0;
	virtual float GetElapsedTime() const = 0;
	virtual FHttpRequestCompleteDelegate& OnProcessRequestComplete() = 0;
	virtual FHttpRequestProgressDelegate& OnRequestProgress() = 0;
	virtual void SetDelegateThreadPolicy(EHttpRequestDelegateThreadPolicy InThreadPolicy) = 0;
	virtual EHttpRequestDelegateThreadPolicy GetDelegateThreadPolicy() const = 0;
	virtual void Tick(float DeltaSeconds) = 0;
};
