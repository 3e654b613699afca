#pragma once

#include "CoreMinimal.h"
#include "Serialization/Archive.h"
#include "Serialization/JsonTypes.h"

class FJsonValue;

namespace UE::Json::Private
{
	/**
	 * Parses a whole JSON document. False (with a message) for invalid text, an empty text, trailing text after
	 * the root, or nesting deeper than the parser accepts.
	 */
	JSON_API bool ParseDocument(const FString& Text, bool bStoreNumbersAsStrings, TSharedPtr<FJsonValue>& OutRoot, FString& OutErrorMessage);

	/** The text of a stream from its current position to its end, read as CharType units (UTF-8 for byte types). */
	JSON_API FString ReadStreamText(FArchive* Stream, int32 CharSize);
}

/** The source text of a JSON document; FJsonSerializer::Deserialize reads it. */
template<class CharType = TCHAR>
class TJsonReader
{
public:
	virtual ~TJsonReader() = default;

	const FString& GetErrorMessage() const
	{
		return ErrorMessage;
	}

	/** Parses the whole text; used by FJsonSerializer. */
	bool ReadDocument(bool bStoreNumbersAsStrings, TSharedPtr<FJsonValue>& OutRoot)
	{
		ErrorMessage.Empty();
		return UE::Json::Private::ParseDocument(Text, bStoreNumbersAsStrings, OutRoot, ErrorMessage);
	}

	void SetErrorMessage(const FString& Message)
	{
		ErrorMessage = Message;
	}

protected:
	explicit TJsonReader(FString InText)
		: Text(MoveTemp(InText))
	{
	}

	template<class> friend class TJsonReaderFactory;

	FString Text;
	FString ErrorMessage;
};

template<class CharType = TCHAR>
class TJsonReaderFactory
{
public:
	static TSharedRef<TJsonReader<TCHAR>> Create(const FString& JsonString)
	{
		return MakeShareable(new TJsonReader<TCHAR>(JsonString));
	}

	static TSharedRef<TJsonReader<TCHAR>> Create(FString&& JsonString)
	{
		return MakeShareable(new TJsonReader<TCHAR>(MoveTemp(JsonString)));
	}

	static TSharedRef<TJsonReader<CharType>> Create(FArchive* const Stream)
	{
		return MakeShareable(new TJsonReader<CharType>(UE::Json::Private::ReadStreamText(Stream, static_cast<int32>(sizeof(CharType)))));
	}
};
