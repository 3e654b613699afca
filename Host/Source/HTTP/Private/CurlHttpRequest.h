#pragma once

#include "CoreMinimal.h"
#include "Interfaces/IHttpRequest.h"
#include "Interfaces/IHttpResponse.h"

#include <atomic>

THIRD_PARTY_INCLUDES_START
#include <curl/curl.h>
THIRD_PARTY_INCLUDES_END

class FHttpEventQueue;

/** A finished answer. Filled on the HTTP thread while the transfer runs, read-only once handed to the caller. */
class FCurlHttpResponse : public IHttpResponse
{
public:
	explicit FCurlHttpResponse(const FString& InURL)
		: URL(InURL)
	{
	}

	virtual FString GetURL() const override
	{
		return URL;
	}

	virtual FString GetURLParameter(const FString& ParameterName) const override;
	virtual FString GetHeader(const FString& HeaderName) const override;
	virtual TArray<FString> GetAllHeaders() const override;
	virtual FString GetContentType() const override;
	virtual uint64 GetContentLength() const override;

	virtual const TArray<uint8>& GetContent() const override
	{
		return Content;
	}

	virtual int32 GetResponseCode() const override
	{
		return ResponseCode;
	}

	virtual FString GetContentAsString() const override;

	FString URL;
	int32 ResponseCode = 0;
	/** The headers of the last response received (earlier ones belong to redirects and interim answers). */
	TArray<TPair<FString, FString>> Headers;
	TArray<uint8> Content;
	uint64 BodyBytesReceived = 0;
};

/**
 * A request on libcurl. Its settings belong to the game thread and are frozen while it is processing; the
 * transfer state belongs to the HTTP thread between ProcessRequest and the hand-over of the outcome.
 */
class FCurlHttpRequest : public IHttpRequest
{
public:
	FCurlHttpRequest();
	virtual ~FCurlHttpRequest();

	virtual FString GetURL() const override
	{
		return URL;
	}

	virtual FString GetURLParameter(const FString& ParameterName) const override;
	virtual FString GetHeader(const FString& HeaderName) const override;
	virtual TArray<FString> GetAllHeaders() const override;
	virtual FString GetContentType() const override;
	virtual uint64 GetContentLength() const override;

	virtual const TArray<uint8>& GetContent() const override
	{
		return Payload;
	}

	virtual FString GetVerb() const override
	{
		return Verb;
	}

	virtual void SetVerb(const FString& InVerb) override;
	virtual void SetURL(const FString& InURL) override;
	virtual void SetContent(const TArray<uint8>& ContentPayload) override;
	virtual void SetContent(TArray<uint8>&& ContentPayload) override;
	virtual void SetContentAsString(const FString& ContentString) override;
	virtual bool SetContentFromStream(TSharedRef<FArchive, ESPMode::ThreadSafe> Stream) override;
	virtual void SetHeader(const FString& HeaderName, const FString& HeaderValue) override;
	virtual void AppendToHeader(const FString& HeaderName, const FString& AdditionalHeaderValue) override;
	virtual void SetTimeout(float InTimeoutSecs) override;
	virtual void ClearTimeout() override;
	virtual TOptional<float> GetTimeout() const override;
	virtual bool SetResponseBodyReceiveStream(TSharedRef<FArchive> Stream) override;
	virtual bool ProcessRequest() override;
	virtual void CancelRequest() override;

	virtual EHttpRequestStatus::Type GetStatus() const override
	{
		return Status;
	}

	virtual const FHttpResponsePtr GetResponse() const override
	{
		return Response;
	}

	virtual float GetElapsedTime() const override;

	virtual FHttpRequestCompleteDelegate& OnProcessRequestComplete() override
	{
		return CompleteDelegate;
	}

	virtual FHttpRequestProgressDelegate& OnRequestProgress() override
	{
		return ProgressDelegate;
	}

	virtual void SetDelegateThreadPolicy(EHttpRequestDelegateThreadPolicy InThreadPolicy) override;

	virtual EHttpRequestDelegateThreadPolicy GetDelegateThreadPolicy() const override
	{
		return ThreadPolicy;
	}

	virtual void Tick(float) override
	{
	}

	// The HTTP thread's side, called by FHttpManager.

	CURL* GetEasyHandle() const
	{
		return EasyHandle;
	}

	bool IsCancelRequested() const
	{
		return bCancelRequested.load();
	}

	/** Counts ProcessRequest calls, so that a cancel meant for one run never stops the next. */
	uint32 GetRunId() const
	{
		return RunId;
	}

	/** The transfer ended with CurlCode (or was cancelled): frees the handle and hands the outcome over. */
	void FinishTransfer(int32 CurlCode, bool bCancelled);

	/** Hands over a failure without a transfer (could not start, cancelled before it began). */
	void FinishWithoutTransfer();

private:
	TSharedRef<FCurlHttpRequest, ESPMode::ThreadSafe> SharedRequest();
	bool IsSettingFrozen(const TCHAR* What) const;
	bool SetupEasyHandle();
	void ReleaseEasyHandle();
	void QueueOutcome(EHttpRequestStatus::Type FinalStatus, TSharedPtr<FCurlHttpResponse, ESPMode::ThreadSafe> FinalResponse);
	void DeliverOutcome(EHttpRequestStatus::Type FinalStatus, TSharedPtr<FCurlHttpResponse, ESPMode::ThreadSafe> FinalResponse);
	void NoteProgress();
	void DeliverProgress();
	void Dispatch(TUniqueFunction<void()> Event);

	static size_t OnBodyReceived(char* Data, size_t Size, size_t Count, void* UserData);
	static size_t OnHeaderReceived(char* Data, size_t Size, size_t Count, void* UserData);
	static size_t OnBodyRead(char* Buffer, size_t Size, size_t Count, void* UserData);
	static int OnTransferInfo(void* UserData, curl_off_t DownloadTotal, curl_off_t DownloadNow, curl_off_t UploadTotal, curl_off_t UploadNow);

	bool HandleHeaderLine(const char* Data, size_t Length);
	bool IsRedirectAllowed(const FString& Location) const;

	// Settings (game thread; frozen while processing).
	FString URL;
	FString Verb = TEXT("GET");
	TArray<TPair<FString, FString>> Headers;
	TArray<uint8> Payload;
	TSharedPtr<FArchive, ESPMode::ThreadSafe> PayloadStream;
	TSharedPtr<FArchive> ReceiveStream;
	TOptional<float> Timeout;
	EHttpRequestDelegateThreadPolicy ThreadPolicy = EHttpRequestDelegateThreadPolicy::CompleteOnGameThread;
	FHttpRequestCompleteDelegate CompleteDelegate;
	FHttpRequestProgressDelegate ProgressDelegate;

	// Outcome (game thread).
	TSharedPtr<FHttpEventQueue, ESPMode::ThreadSafe> EventQueue;
	uint32 RunId = 0;
	EHttpRequestStatus::Type Status = EHttpRequestStatus::NotStarted;
	FHttpResponsePtr Response;
	double StartSeconds = 0.0;
	float ElapsedSeconds = 0.0f;

	// Transfer (HTTP thread while processing).
	CURL* EasyHandle = nullptr;
	curl_slist* HeaderList = nullptr;
	TSharedPtr<FCurlHttpResponse, ESPMode::ThreadSafe> PendingResponse;
	int64 PayloadStreamRemaining = 0;
	int32 HeaderBlockStatus = 0;
	bool bRedirectRefused = false;
	bool bReceiveStreamFailed = false;

	// Shared between the threads.
	std::atomic<bool> bCancelRequested{ false };
	std::atomic<bool> bProgressQueued{ false };
	std::atomic<int64> BytesSent{ 0 };
	std::atomic<int64> BytesReceived{ 0 };
};
