#include "HttpServerResponse.h"

#include "HttpServerStrings.h"

THIRD_PARTY_INCLUDES_START
#include <nlohmann/json.hpp>
THIRD_PARTY_INCLUDES_END

namespace
{
	TUniquePtr<FHttpServerResponse> MakeWithContentType(TArray<uint8>&& Body, FString&& ContentType)
	{
		TUniquePtr<FHttpServerResponse> Response = MakeUnique<FHttpServerResponse>(MoveTemp(Body));
		TArray<FString> Values;
		Values.Add(MoveTemp(ContentType));
		Response->Headers.Add(TEXT("Content-Type"), MoveTemp(Values));
		return Response;
	}
}

FHttpServerResponse::FHttpServerResponse(TArray<uint8>&& InBody)
	: Body(MoveTemp(InBody))
{
}

TUniquePtr<FHttpServerResponse> FHttpServerResponse::Create(const FString& Text, FString ContentType)
{
	const std::string Utf8 = UE::HttpServer::Private::StringToUtf8(Text);
	TArray<uint8> Bytes;
	Bytes.Append(reinterpret_cast<const uint8*>(Utf8.data()), static_cast<int32>(Utf8.size()));
	return MakeWithContentType(MoveTemp(Bytes), MoveTemp(ContentType));
}

TUniquePtr<FHttpServerResponse> FHttpServerResponse::Create(TArray<uint8>&& RawBytes, FString ContentType)
{
	return MakeWithContentType(MoveTemp(RawBytes), MoveTemp(ContentType));
}

TUniquePtr<FHttpServerResponse> FHttpServerResponse::Create(const TArrayView<uint8>& RawBytes, FString ContentType)
{
	TArray<uint8> Bytes;
	Bytes.Append(RawBytes.GetData(), RawBytes.Num());
	return MakeWithContentType(MoveTemp(Bytes), MoveTemp(ContentType));
}

TUniquePtr<FHttpServerResponse> FHttpServerResponse::Ok()
{
	TUniquePtr<FHttpServerResponse> Response = MakeUnique<FHttpServerResponse>();
	Response->Code = EHttpServerResponseCodes::NoContent;
	return Response;
}

TUniquePtr<FHttpServerResponse> FHttpServerResponse::Error(EHttpServerResponseCodes ResponseCode,
	const FString& ErrorCode, const FString& ErrorMessage)
{
	nlohmann::json Object = nlohmann::json::object();
	Object["errorCode"] = UE::HttpServer::Private::StringToUtf8(ErrorCode);
	Object["errorMessage"] = UE::HttpServer::Private::StringToUtf8(ErrorMessage);
	const std::string Text = Object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
	TArray<uint8> Bytes;
	Bytes.Append(reinterpret_cast<const uint8*>(Text.data()), static_cast<int32>(Text.size()));
	TUniquePtr<FHttpServerResponse> Response = MakeWithContentType(MoveTemp(Bytes), TEXT("application/json"));
	Response->Code = ResponseCode;
	return Response;
}
