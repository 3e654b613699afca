#pragma once

#include "CoreMinimal.h"

/** What requests and responses share: the address, the headers and the body. */
class IHttpBase
{
public:
	virtual ~IHttpBase() = default;

	virtual FString GetURL() const = 0;
	/** The decoded value of a query parameter of the address; empty when it is absent. */
	virtual FString GetURLParameter(const FString& ParameterName) const = 0;
	/** Matched without regard to case; empty when absent. */
	virtual FString GetHeader(const FString& HeaderName) const = 0;
	/** "Name: Value" entries. */
	virtual TArray<FString> GetAllHeaders() const = 0;
	virtual FString GetContentType() const = 0;
	virtual uint64 GetContentLength() const = 0;
	virtual const TArray<uint8>& GetContent() const = 0;
};
