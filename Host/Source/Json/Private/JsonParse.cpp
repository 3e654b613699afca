/*
 * Turns JSON text into the FJsonValue DOM by running the nlohmann SAX parser over a UTF-8 copy of
 * the text and building nodes as events arrive. FDomBuilder keeps a stack of open containers. Each
 * value event attaches to the top scope (array items in order, object members under the last key
 * event), or becomes Root when the stack is empty. Returning false from any event aborts the
 * parse, and ParseDocument then reports the builder's message or a generic one. ReadStreamText
 * reads an archive's remaining bytes into the text that parsing takes.
 */
#include "Serialization/JsonReader.h"

#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"
#include "JsonText.h"

#include <cstring>
#include <string>
#include <vector>

THIRD_PARTY_INCLUDES_START
#include <nlohmann/json.hpp>
THIRD_PARTY_INCLUDES_END

namespace
{
	// Deeper documents are refused: destroying and writing a DOM recurse once per level, and no file or answer
	// of ours nests anywhere near this.
	constexpr size_t MaxDepth = 512;

	/** Builds the DOM straight from the parser's events, so members keep the order of the text. */
	class FDomBuilder : public nlohmann::json_sax<nlohmann::json>
	{
	public:
		// When the flag is set, numbers become FJsonValueNumberString nodes that keep their
		// literal text instead of FJsonValueNumber doubles.
		explicit FDomBuilder(bool bInStoreNumbersAsStrings)
			: bStoreNumbersAsStrings(bInStoreNumbersAsStrings)
		{
		}

		virtual bool null() override
		{
			return AddValue(MakeShared<FJsonValueNull>());
		}

		virtual bool boolean(bool Value) override
		{
			return AddValue(MakeShared<FJsonValueBoolean>(Value));
		}

		// Integer events carry no source text, so the text is rebuilt with std::to_string. For
		// 9007199254740993 the string keeps every digit, while the double rounds to
		// 9007199254740992.
		virtual bool number_integer(number_integer_t Value) override
		{
			return AddNumber(static_cast<double>(Value), std::to_string(Value));
		}

		virtual bool number_unsigned(number_unsigned_t Value) override
		{
			return AddNumber(static_cast<double>(Value), std::to_string(Value));
		}

		// Float events pass the literal as written, so "1.50" is kept as "1.50" when numbers are
		// stored as strings.
		virtual bool number_float(number_float_t Value, const string_t& Text) override
		{
			return AddNumber(Value, Text);
		}

		virtual bool string(string_t& Value) override
		{
			return AddValue(MakeShared<FJsonValueString>(UE::Json::Private::FromUtf8(Value.data(), Value.size())));
		}

		// Returning false ends the parse; there is no DOM node for binary data.
		virtual bool binary(binary_t&) override
		{
			return false;
		}

		// The object is attached to its parent or to Root before it is pushed. The stack only
		// points at it while the parent owns it.
		virtual bool start_object(std::size_t) override
		{
			TSharedPtr<FJsonObject> Object = MakeShared<FJsonObject>();
			if (!AddValue(MakeShared<FJsonValueObject>(Object)))
			{
				return false;
			}
			return Push(FScope{ Object, nullptr, FString() });
		}

		// Only records the key. The member is added by the next value event, which reads this Key
		// from the top scope.
		virtual bool key(string_t& Value) override
		{
			Stack.back().Key = UE::Json::Private::FromUtf8(Value.data(), Value.size());
			return true;
		}

		// Popping only drops the scope; the object is already owned by its parent or Root.
		virtual bool end_object() override
		{
			Stack.pop_back();
			return true;
		}

		// Items points into the heap FJsonValueArray that AddValue hands to the parent or Root.
		// Later item events therefore fill the stored array in place.
		virtual bool start_array(std::size_t) override
		{
			TSharedPtr<FJsonValueArray> ArrayValue = MakeShared<FJsonValueArray>(TArray<TSharedPtr<FJsonValue>>());
			TArray<TSharedPtr<FJsonValue>>* Items = nullptr;
			ArrayValue->TryGetArray(Items);
			if (!AddValue(ArrayValue))
			{
				return false;
			}
			return Push(FScope{ nullptr, Items, FString() });
		}

		virtual bool end_array() override
		{
			Stack.pop_back();
			return true;
		}

		// Keeps the library's message, which ParseDocument reports in place of the generic one.
		virtual bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& Error) override
		{
			ErrorMessage = UE::Json::Private::FromUtf8(Error.what(), std::strlen(Error.what()));
			return false;
		}

		TSharedPtr<FJsonValue> Root;
		FString ErrorMessage;

	private:
		// Array scopes set Items and leave Object null. Object scopes set Object and hold the
		// pending Key, with Items null.
		struct FScope
		{
			TSharedPtr<FJsonObject> Object;
			TArray<TSharedPtr<FJsonValue>>* Items;
			FString Key;
		};

		// Depth counts open containers, so opening a 513th nested container fails with this
		// message rather than a parser message.
		bool Push(FScope&& Scope)
		{
			if (Stack.size() >= MaxDepth)
			{
				ErrorMessage = TEXT("JSON nests too deeply.");
				return false;
			}
			Stack.push_back(MoveTemp(Scope));
			return true;
		}

		bool AddNumber(double Value, const std::string& Text)
		{
			if (bStoreNumbersAsStrings)
			{
				return AddValue(MakeShared<FJsonValueNumberString>(UE::Json::Private::FromUtf8(Text.data(), Text.size())));
			}
			return AddValue(MakeShared<FJsonValueNumber>(Value));
		}

		// With an empty stack the value is the document root, so a scalar document such as 42
		// parses to a number Root.
		bool AddValue(const TSharedPtr<FJsonValue>& Value)
		{
			if (Stack.empty())
			{
				Root = Value;
				return true;
			}
			FScope& Scope = Stack.back();
			if (Scope.Items != nullptr)
			{
				Scope.Items->Add(Value);
			}
			else
			{
				// A repeated key (in any case) replaces the earlier member in its slot, as TMap::Add does.
				Scope.Object->Values.Add(Scope.Key, Value);
			}
			return true;
		}

		std::vector<FScope> Stack;
		bool bStoreNumbersAsStrings;
	};

	// Each unit is copied with memcpy because the byte array need not be aligned for CharType. A
	// trailing partial unit, such as an odd byte with 2-byte units, is dropped by the integer
	// division.
	template<typename CharType>
	FString DecodeUnits(const TArray<uint8>& Bytes)
	{
		FString Text;
		const int32 Count = Bytes.Num() / static_cast<int32>(sizeof(CharType));
		Text.Reserve(Count);
		for (int32 Index = 0; Index < Count; ++Index)
		{
			CharType Unit;
			std::memcpy(&Unit, Bytes.GetData() + Index * sizeof(CharType), sizeof(CharType));
			Text.AppendChar(static_cast<TCHAR>(Unit));
		}
		return Text;
	}
}

namespace UE::Json::Private
{
	// OutRoot is written only on success. A message from the builder (a parse error or the depth
	// limit) takes precedence over the generic one.
	bool ParseDocument(const FString& Text, bool bStoreNumbersAsStrings, TSharedPtr<FJsonValue>& OutRoot, FString& OutErrorMessage)
	{
		const std::string Utf8 = ToUtf8(Text);
		FDomBuilder Builder(bStoreNumbersAsStrings);
		const bool bParsed = nlohmann::json::sax_parse(Utf8.data(), Utf8.data() + Utf8.size(), &Builder);
		if (!bParsed || !Builder.Root.IsValid())
		{
			OutErrorMessage = Builder.ErrorMessage.IsEmpty() ? FString(TEXT("Invalid JSON.")) : Builder.ErrorMessage;
			return false;
		}
		OutRoot = Builder.Root;
		return true;
	}

	// Reads from the current position to the end of the archive. A CharSize equal to sizeof(TCHAR)
	// means the bytes are raw TCHAR units; any other size is decoded as UTF-8. A null stream, or
	// one already at its end, yields an empty string.
	FString ReadStreamText(FArchive* Stream, int32 CharSize)
	{
		if (Stream == nullptr)
		{
			return FString();
		}
		const int64 Remaining = Stream->TotalSize() - Stream->Tell();
		if (Remaining <= 0)
		{
			return FString();
		}
		TArray<uint8> Bytes;
		Bytes.SetNumUninitialized(static_cast<int32>(Remaining));
		Stream->Serialize(Bytes.GetData(), Remaining);
		if (CharSize == static_cast<int32>(sizeof(TCHAR)))
		{
			return DecodeUnits<TCHAR>(Bytes);
		}
		return FromUtf8(reinterpret_cast<const char*>(Bytes.GetData()), static_cast<size_t>(Bytes.Num()));
	}
}
