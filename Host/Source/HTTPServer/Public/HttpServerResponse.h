#pragma once

#include "CoreMinimal.h"
#include "Containers/ArrayView.h"
#include "HttpServerConstants.h"
#include "HttpServerHttpVersion.h"

/**
 * What a route handler answers. The server writes the status line, Content-Length and the framing headers itself;
 * everything in Headers is sent as given, one line per value.
 */
struct HTTPSERVER_API FHttpServerResponse
{
	FHttpServerResponse() = default;
	FHttpServerResponse(TArray<uint8>&& InBody);

	EHttpServerResponseCodes Code = EHttpServerResponseCodes::Ok;
	TMap<FString, TArray<FString>> Headers;
	TArray<uint8> Body;
	HttpVersion::EHttpServerHttpVersion HttpVersion = HttpVersion::EHttpServerHttpVersion::HTTP_VERSION_1_1;

	/** Status 200 with the UTF-8 bytes of Text and a Content-Type header. */
	static TUniquePtr<FHttpServerResponse> Create(const FString& Text, FString ContentType);
	static TUniquePtr<FHttpServerResponse> Create(TArray<uint8>&& RawBytes, FString ContentType);
	static TUniquePtr<FHttpServerResponse> Create(const TArrayView<uint8>& RawBytes, FString ContentType);
	/** 204 No Content. */
	static TUniquePtr<FHttpServerResponse> Ok();
	/** The status with a JSON body {"errorCode":ErrorCode,"errorMessage":ErrorMessage}. */
	static TUniquePtr<FHttpServerResponse> Error(EHttpServerResponseCodes ResponseCode,
		const FString& ErrorCode = TEXT(""), const FString& ErrorMessage = TEXT(""));
};
