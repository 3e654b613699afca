/*
 * Connects TJsonReader and TJsonWriter to the FJsonValue and FJsonObject DOM. Each Deserialize
 * overload has the reader parse the whole document, checks the kind of the root and only then
 * hands it out; the shared-reference overloads just forward to the reference ones. Serialize walks
 * the DOM recursively through WriteObject, WriteArray and WriteValue, which pick between the
 * identifier and bare writer calls, and then may close the writer, whose result says whether the
 * output is complete. The class keeps no state between calls; all of it lives in the reader and
 * writer.
 */
#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonWriter.h"

/** Turns text into a JSON DOM and a DOM into text. */
class FJsonSerializer
{
public:
	/* Tested with a bitwise AND in StoresNumbersAsStrings, so only the StoreNumbersAsStrings bit
	   has any effect. */
	enum class EFlags
	{
		None = 0,
		/* Passed to the parser as bStoreNumbersAsStrings; WriteNumber writes
		   FJsonValueNumberString values back as their stored text. */
		StoreNumbersAsStrings = 1
	};

	/** True only when the document's root is an object. */
	template<class CharType>
	static bool Deserialize(const TSharedRef<TJsonReader<CharType>>& Reader, TSharedPtr<FJsonObject>& OutObject, EFlags InOptions = EFlags::None)
	{
		return Deserialize(*Reader, OutObject, InOptions);
	}

	template<class CharType>
	static bool Deserialize(TJsonReader<CharType>& Reader, TSharedPtr<FJsonObject>& OutObject, EFlags InOptions = EFlags::None)
	{
		TSharedPtr<FJsonValue> Root;
		/* Fails when the parse fails, when it yields no root, or when the root is not an object;
		   OutObject is left as it was in every failing case. */
		if (!Reader.ReadDocument(StoresNumbersAsStrings(InOptions), Root) || !Root.IsValid() || Root->Type != EJson::Object)
		{
			return false;
		}
		OutObject = Root->AsObject();
		return true;
	}

	/** True only when the document's root is an array. */
	template<class CharType>
	static bool Deserialize(const TSharedRef<TJsonReader<CharType>>& Reader, TArray<TSharedPtr<FJsonValue>>& OutArray, EFlags InOptions = EFlags::None)
	{
		return Deserialize(*Reader, OutArray, InOptions);
	}

	template<class CharType>
	static bool Deserialize(TJsonReader<CharType>& Reader, TArray<TSharedPtr<FJsonValue>>& OutArray, EFlags InOptions = EFlags::None)
	{
		TSharedPtr<FJsonValue> Root;
		/* Same as the object overload, but the root must be an array; OutArray is assigned only on
		   success. */
		if (!Reader.ReadDocument(StoresNumbersAsStrings(InOptions), Root) || !Root.IsValid() || Root->Type != EJson::Array)
		{
			return false;
		}
		OutArray = Root->AsArray();
		return true;
	}

	/** Any root value. */
	template<class CharType>
	static bool Deserialize(const TSharedRef<TJsonReader<CharType>>& Reader, TSharedPtr<FJsonValue>& OutValue, EFlags InOptions = EFlags::None)
	{
		return Deserialize(*Reader, OutValue, InOptions);
	}

	template<class CharType>
	static bool Deserialize(TJsonReader<CharType>& Reader, TSharedPtr<FJsonValue>& OutValue, EFlags InOptions = EFlags::None)
	{
		TSharedPtr<FJsonValue> Root;
		/* Accepts a root of any kind, including null, as long as the parser produced a value. */
		if (!Reader.ReadDocument(StoresNumbersAsStrings(InOptions), Root) || !Root.IsValid())
		{
			return false;
		}
		OutValue = Root;
		return true;
	}

	template<class CharType, class PrintPolicy>
	static bool Serialize(const TSharedRef<FJsonObject>& Object, const TSharedRef<TJsonWriter<CharType, PrintPolicy>>& Writer, bool bCloseWriter = true)
	{
		return Serialize(Object, *Writer, bCloseWriter);
	}

	template<class CharType, class PrintPolicy>
	static bool Serialize(const TSharedRef<FJsonObject>& Object, TJsonWriter<CharType, PrintPolicy>& Writer, bool bCloseWriter = true)
	{
		/* The object is written without an identifier, so the writer must be at the root or in a
		   spot that takes a bare value, or the check in WriteObjectStart fires. */
		WriteObject(Object.Get(), Writer);
		return Finish(Writer, bCloseWriter);
	}

	template<class CharType, class PrintPolicy>
	static bool Serialize(const TArray<TSharedPtr<FJsonValue>>& Array, const TSharedRef<TJsonWriter<CharType, PrintPolicy>>& Writer, bool bCloseWriter = true)
	{
		return Serialize(Array, *Writer, bCloseWriter);
	}

	template<class CharType, class PrintPolicy>
	static bool Serialize(const TArray<TSharedPtr<FJsonValue>>& Array, TJsonWriter<CharType, PrintPolicy>& Writer, bool bCloseWriter = true)
	{
		WriteArray(Array, Writer);
		return Finish(Writer, bCloseWriter);
	}

	/** Writes Value alone when Identifier is empty, else as the member Identifier of the object being written. */
	template<class CharType, class PrintPolicy>
	static bool Serialize(const TSharedPtr<FJsonValue>& Value, const FString& Identifier, const TSharedRef<TJsonWriter<CharType, PrintPolicy>>& Writer, bool bCloseWriter = true)
	{
		return Serialize(Value, Identifier, *Writer, bCloseWriter);
	}

	template<class CharType, class PrintPolicy>
	static bool Serialize(const TSharedPtr<FJsonValue>& Value, const FString& Identifier, TJsonWriter<CharType, PrintPolicy>& Writer, bool bCloseWriter = true)
	{
		/* A null Value writes nothing and returns false without closing the writer. */
		if (!Value.IsValid())
		{
			return false;
		}
		/* An empty Identifier becomes nullptr, so through this overload a value with an empty key
		   goes out bare and needs a root or array position. */
		WriteValue(*Value, Identifier.IsEmpty() ? nullptr : &Identifier, Writer);
		return Finish(Writer, bCloseWriter);
	}

private:
	static bool StoresNumbersAsStrings(EFlags Options)
	{
		/* StoreNumbersAsStrings is 1 and 1 & 1 gives 1, so true; None is 0 and gives false. */
		return (static_cast<int32>(Options) & static_cast<int32>(EFlags::StoreNumbersAsStrings)) != 0;
	}

	template<class CharType, class PrintPolicy>
	static bool Finish(TJsonWriter<CharType, PrintPolicy>& Writer, bool bCloseWriter)
	{
		/* With bCloseWriter false the result is always true and the writer stays open for more
		   tokens; otherwise it reports Close, which is false while a scope is open or an
		   identifier still waits for its value. */
		return bCloseWriter ? Writer.Close() : true;
	}

	template<class CharType, class PrintPolicy>
	static void WriteObject(const FJsonObject& Object, TJsonWriter<CharType, PrintPolicy>& Writer, const FString* Identifier = nullptr)
	{
		if (Identifier != nullptr)
		{
			Writer.WriteObjectStart(*Identifier);
		}
		else
		{
			Writer.WriteObjectStart();
		}
		/* Members go out in the iteration order of Values; a member whose value pointer is null is
		   dropped, not written as null. */
		for (const auto& Pair : Object.Values)
		{
			if (Pair.Value.IsValid())
			{
				WriteValue(*Pair.Value, &Pair.Key, Writer);
			}
		}
		Writer.WriteObjectEnd();
	}

	template<class CharType, class PrintPolicy>
	static void WriteArray(const TArray<TSharedPtr<FJsonValue>>& Array, TJsonWriter<CharType, PrintPolicy>& Writer, const FString* Identifier = nullptr)
	{
		if (Identifier != nullptr)
		{
			Writer.WriteArrayStart(*Identifier);
		}
		else
		{
			Writer.WriteArrayStart();
		}
		for (const TSharedPtr<FJsonValue>& Item : Array)
		{
			/* Unlike object members, a null array entry still writes null, which keeps the
			   positions of the later items. */
			if (Item.IsValid())
			{
				WriteValue(*Item, nullptr, Writer);
			}
			else
			{
				Writer.WriteNull();
			}
		}
		Writer.WriteArrayEnd();
	}

	/** A null Identifier writes the value without one (array items, the root); members may have an empty key. */
	template<class CharType, class PrintPolicy>
	static void WriteValue(const FJsonValue& Value, const FString* Identifier, TJsonWriter<CharType, PrintPolicy>& Writer)
	{
		switch (Value.Type)
		{
		case EJson::Object:
		{
			/* An Object-kind value whose object pointer is null goes out as null, with its
			   identifier if it has one. */
			const TSharedPtr<FJsonObject>& Object = Value.AsObject();
			if (Object.IsValid())
			{
				WriteObject(*Object, Writer, Identifier);
				return;
			}
			WriteNamedNull(Identifier, Writer);
			return;
		}
		case EJson::Array:
			WriteArray(Value.AsArray(), Writer, Identifier);
			return;
		case EJson::String:
			WriteNamed(Identifier, Value.AsString(), Writer);
			return;
		case EJson::Number:
			WriteNumber(Value, Identifier, Writer);
			return;
		case EJson::Boolean:
			WriteNamed(Identifier, Value.AsBool(), Writer);
			return;
		/* None, the kind of a value that was never set, is written as null. */
		case EJson::None:
		case EJson::Null:
			WriteNamedNull(Identifier, Writer);
			return;
		}
	}

	/** A number read with StoreNumbersAsStrings goes back out as the text it came from. */
	template<class CharType, class PrintPolicy>
	static void WriteNumber(const FJsonValue& Value, const FString* Identifier, TJsonWriter<CharType, PrintPolicy>& Writer)
	{
		/* Only an FJsonValueNumberString keeps its text; every other number goes out through
		   AsNumber and the writer's number formatting. */
		if (dynamic_cast<const FJsonValueNumberString*>(&Value) == nullptr)
		{
			WriteNamed(Identifier, Value.AsNumber(), Writer);
			return;
		}
		if (Identifier != nullptr)
		{
			/* The stored text goes out raw, with no quotes or escaping, through the identifier
			   overload when the value is a member. */
			Writer.WriteRawJSONValue(*Identifier, Value.AsString());
		}
		else
		{
			Writer.WriteRawJSONValue(Value.AsString());
		}
	}

	/* ValueType chooses which Writer.WriteValue overload runs (string, bool or number); a key
	   selects the overload that writes the identifier prefix first. */
	template<class CharType, class PrintPolicy, class ValueType>
	static void WriteNamed(const FString* Identifier, const ValueType& Value, TJsonWriter<CharType, PrintPolicy>& Writer)
	{
		if (Identifier != nullptr)
		{
			Writer.WriteValue(*Identifier, Value);
		}
		else
		{
			Writer.WriteValue(Value);
		}
	}

	template<class CharType, class PrintPolicy>
	static void WriteNamedNull(const FString* Identifier, TJsonWriter<CharType, PrintPolicy>& Writer)
	{
		if (Identifier != nullptr)
		{
			Writer.WriteNull(*Identifier);
		}
		else
		{
			Writer.WriteNull();
		}
	}
};
