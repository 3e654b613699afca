// The Json module as the plugin relies on it: the exact text of the condensed writer (records, page events and
// request bodies are compared byte for byte), the pretty writer's layout, the reader's refusals, and the
// conversions of FJsonObject's TryGet* functions, which decide what the plugin reads from a field.

#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"
#include "Policies/CondensedJsonPrintPolicy.h"
#include "Policies/PrettyJsonPrintPolicy.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "Serialization/JsonWriter.h"

#include "Containers/StringConv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
	std::string ToStd(const FString& Text)
	{
		const FTCHARToUTF8 Converter(*Text, Text.Len());
		return std::string(Converter.Get(), static_cast<size_t>(Converter.Length()));
	}

	FString ToF(const std::string& Text)
	{
		const FUTF8ToTCHAR Converter(Text.data(), static_cast<int32>(Text.size()));
		return FString(Converter.Length(), Converter.Get());
	}

	FString Condensed(const TSharedPtr<FJsonObject>& Object)
	{
		FString Out;
		const TSharedRef<TJsonWriter<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>> Writer = TJsonWriterFactory<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>::Create(&Out);
		EXPECT_TRUE(FJsonSerializer::Serialize(Object.ToSharedRef(), Writer));
		return Out;
	}

	TSharedPtr<FJsonObject> Parse(const FString& Text)
	{
		TSharedPtr<FJsonObject> Object;
		if (!FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(Text), Object))
		{
			return nullptr;
		}
		return Object;
	}

	TSharedPtr<FJsonObject> ObjectWithString(const FString& Value)
	{
		TSharedPtr<FJsonObject> Object = MakeShared<FJsonObject>();
		Object->SetStringField(TEXT("s"), Value);
		return Object;
	}

	TSharedPtr<FJsonObject> ObjectWithNumber(double Value)
	{
		TSharedPtr<FJsonObject> Object = MakeShared<FJsonObject>();
		Object->SetNumberField(TEXT("n"), Value);
		return Object;
	}
}

TEST(JsonWriter, CondensedStringEscapes)
{
	struct FCase
	{
		const char* Name;
		FString Value;
		std::string Expected;
	};
	const TCHAR ControlChars[] = { 0x01, 0x19, 0 };
	const TCHAR Delete[] = { 0x7F, 0 };
	const FCase Cases[] =
	{
		{ "quote and backslash", TEXT("a\"b\\c"), R"({"s":"a\"b\\c"})" },
		{ "named escapes", TEXT("\b\f\n\r\t"), R"({"s":"\b\f\n\r\t"})" },
		{ "other control characters", ControlChars, R"({"s":"\u0001\u0019"})" },
		{ "slash stays", TEXT("a/b</c>"), R"({"s":"a/b</c>"})" },
		{ "DEL stays", Delete, "{\"s\":\"\x7F\"}" },
		{ "non-ASCII stays", ToF("é中文✓"), "{\"s\":\"é中文✓\"}" },
		{ "surrogate pair stays", ToF("\xF0\x9F\x98\x80"), "{\"s\":\"\xF0\x9F\x98\x80\"}" },
		{ "empty", FString(), R"({"s":""})" },
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(ToStd(Condensed(ObjectWithString(Case.Value))), Case.Expected) << Case.Name;
	}
}

TEST(JsonWriter, CondensedNumbers)
{
	struct FCase
	{
		double Value;
		const char* Expected;
	};
	const FCase Cases[] =
	{
		{ 0.0, "0" },
		{ -1.0, "-1" },
		{ 0.5, "0.5" },
		{ 1.25, "1.25" },
		{ 0.1, "0.10000000000000001" },
		{ 3150049.0, "3150049" },
		{ 1073741824.0 * 4.0, "4294967296" },
		{ 9007199254740992.0, "9007199254740992" },
		{ -9007199254740992.0, "-9007199254740992" },
		{ 1e17, "1e+17" },
		{ -0.0, "-0" },
		{ 1e-7, "9.9999999999999995e-08" },
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(ToStd(Condensed(ObjectWithNumber(Case.Value))), std::string("{\"n\":") + Case.Expected + "}") << Case.Expected;
	}
}

TEST(JsonWriter, CondensedStructureKeepsInsertionOrder)
{
	TSharedPtr<FJsonObject> Inner = MakeShared<FJsonObject>();
	Inner->SetStringField(TEXT("d"), TEXT("x"));
	TArray<TSharedPtr<FJsonValue>> Items;
	Items.Add(MakeShared<FJsonValueBoolean>(true));
	Items.Add(MakeShared<FJsonValueBoolean>(false));
	Items.Add(MakeShared<FJsonValueNull>());
	Items.Add(MakeShared<FJsonValueObject>(MakeShared<FJsonObject>()));
	Items.Add(MakeShared<FJsonValueArray>(TArray<TSharedPtr<FJsonValue>>()));
	TSharedPtr<FJsonObject> Object = MakeShared<FJsonObject>();
	Object->SetNumberField(TEXT("z"), 1);
	Object->SetArrayField(TEXT("a"), Items);
	Object->SetObjectField(TEXT("c"), Inner);
	Object->SetStringField(TEXT(""), TEXT("empty key"));
	EXPECT_EQ(ToStd(Condensed(Object)), R"({"z":1,"a":[true,false,null,{},[]],"c":{"d":"x"},"":"empty key"})");

	// Setting a key again, in any case, replaces the member in its slot and takes the new spelling.
	Object->SetNumberField(TEXT("Z"), 2);
	Object->RemoveField(TEXT("a"));
	Object->RemoveField(TEXT("c"));
	Object->RemoveField(TEXT(""));
	Object->SetBoolField(TEXT("b"), false);
	EXPECT_EQ(ToStd(Condensed(Object)), R"({"Z":2,"b":false})");
}

TEST(JsonWriter, WriterCallsAndSerializerForms)
{
	FString Out;
	TSharedRef<TJsonWriter<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>> Writer = TJsonWriterFactory<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>::Create(&Out);
	Writer->WriteObjectStart();
	Writer->WriteValue(TEXT("int"), 5);
	Writer->WriteValue(TEXT("big"), static_cast<int64>(9007199254740993LL));
	Writer->WriteValue(TEXT("double"), 2.5);
	Writer->WriteValue(TEXT("text"), TEXT("t"));
	Writer->WriteValue(TEXT("flag"), true);
	Writer->WriteNull(TEXT("nothing"));
	Writer->WriteArrayStart(TEXT("list"));
	Writer->WriteValue(FString(TEXT("x")));
	Writer->WriteObjectStart();
	Writer->WriteObjectEnd();
	Writer->WriteArrayEnd();
	Writer->WriteObjectEnd();
	EXPECT_TRUE(Writer->Close());
	EXPECT_EQ(ToStd(Out), R"({"int":5,"big":9007199254740993,"double":2.5,"text":"t","flag":true,"nothing":null,"list":["x",{}]})");

	TArray<TSharedPtr<FJsonValue>> Array;
	Array.Add(MakeShared<FJsonValueNumber>(1));
	Array.Add(MakeShared<FJsonValueString>(TEXT("two")));
	FString ArrayText;
	EXPECT_TRUE(FJsonSerializer::Serialize(Array, TJsonWriterFactory<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>::Create(&ArrayText)));
	EXPECT_EQ(ToStd(ArrayText), R"([1,"two"])");

	FString ValueText;
	const TSharedPtr<FJsonValue> Value = MakeShared<FJsonValueString>(TEXT("alone"));
	EXPECT_TRUE(FJsonSerializer::Serialize(Value, FString(), TJsonWriterFactory<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>::Create(&ValueText)));
	EXPECT_EQ(ToStd(ValueText), R"("alone")");
}

TEST(JsonWriter, PrettyObjectLayout)
{
	// The host is Linux, so LINE_TERMINATOR is LF; the engine's Windows build writes CRLF in the same places.
	TSharedPtr<FJsonObject> Object = MakeShared<FJsonObject>();
	Object->SetNumberField(TEXT("a"), 1);
	Object->SetStringField(TEXT("b"), TEXT("x"));
	FString Out;
	EXPECT_TRUE(FJsonSerializer::Serialize(Object.ToSharedRef(), TJsonWriterFactory<>::Create(&Out)));
	EXPECT_EQ(ToStd(Out), "{\n\t\"a\": 1,\n\t\"b\": \"x\"\n}");

	// Nested layout is not pinned; whatever it is, the text reads back to the same members.
	TSharedPtr<FJsonObject> Inner = MakeShared<FJsonObject>();
	Inner->SetBoolField(TEXT("on"), true);
	TArray<TSharedPtr<FJsonValue>> Items;
	Items.Add(MakeShared<FJsonValueString>(TEXT("Editor")));
	Items.Add(MakeShared<FJsonValueObject>(Inner));
	Object->SetObjectField(TEXT("c"), Inner);
	Object->SetArrayField(TEXT("d"), Items);
	EXPECT_TRUE(FJsonSerializer::Serialize(Object.ToSharedRef(), TJsonWriterFactory<>::Create(&Out)));
	const TSharedPtr<FJsonObject> Reread = Parse(Out);
	ASSERT_TRUE(Reread.IsValid()) << ToStd(Out);
	EXPECT_EQ(ToStd(Condensed(Reread)), R"({"a":1,"b":"x","c":{"on":true},"d":["Editor",{"on":true}]})");
}

TEST(JsonReader, RoundTripKeepsValuesAndOrder)
{
	const FString Text = ToF(R"( { "z" : "\u00e9\ud83d\ude00\/\"\n" , "n":-0.5e1, "i": 9007199254740992, "t":true,
		"arr":[1,[2,{}],null], "o":{"k":"v"} } )");
	const TSharedPtr<FJsonObject> Object = Parse(Text);
	ASSERT_TRUE(Object.IsValid());
	EXPECT_EQ(ToStd(Object->GetStringField(TEXT("z"))), "é\xF0\x9F\x98\x80/\"\n");
	EXPECT_EQ(Object->GetNumberField(TEXT("n")), -5.0);
	EXPECT_EQ(Object->GetNumberField(TEXT("i")), 9007199254740992.0);
	EXPECT_TRUE(Object->GetBoolField(TEXT("t")));
	EXPECT_EQ(ToStd(Condensed(Object)),
		"{\"z\":\"é\xF0\x9F\x98\x80/\\\"\\n\",\"n\":-5,\"i\":9007199254740992,\"t\":true,\"arr\":[1,[2,{}],null],\"o\":{\"k\":\"v\"}}");
}

TEST(JsonReader, RefusesWhatIsNotAnObjectDocument)
{
	const char* const Refused[] =
	{
		"", " ", "[1,2]", "5", "\"x\"", "null", "{", "{\"a\":}", "{'a':1}", "{\"a\":1,}", "{\"a\":1} x",
		"{\"a\":1}{}", "{/*c*/}", "{\"a\":01}", "{\"a\":NaN}", "{\"a\":\"\x01\"}", "{\"a\":\"\\x\"}",
	};
	for (const char* Text : Refused)
	{
		EXPECT_FALSE(Parse(ToF(Text)).IsValid()) << "[" << Text << "]";
	}
	const TSharedPtr<FJsonObject> Empty = Parse(TEXT(" {} \n"));
	ASSERT_TRUE(Empty.IsValid());
	EXPECT_EQ(Empty->Values.Num(), 0);

	// Nesting beyond what any file of ours holds is refused instead of recursing without bound.
	std::string Deep = "{\"a\":";
	Deep += std::string(100000, '[') + std::string(100000, ']') + "}";
	EXPECT_FALSE(Parse(ToF(Deep)).IsValid());
}

TEST(JsonReader, OtherRootsAndRepeatedKeys)
{
	TArray<TSharedPtr<FJsonValue>> Array;
	ASSERT_TRUE(FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(TEXT("[1,\"a\"]")), Array));
	ASSERT_EQ(Array.Num(), 2);
	EXPECT_EQ(Array[1]->AsString(), FString(TEXT("a")));
	EXPECT_FALSE(FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(TEXT("{}")), Array));

	TSharedPtr<FJsonValue> Value;
	ASSERT_TRUE(FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(TEXT("5")), Value));
	EXPECT_EQ(Value->Type, EJson::Number);
	EXPECT_EQ(Value->AsNumber(), 5.0);

	// Keys ignore case: the later member wins, in the earlier member's slot.
	const TSharedPtr<FJsonObject> Object = Parse(TEXT("{\"Name\":1,\"x\":0,\"name\":2}"));
	ASSERT_TRUE(Object.IsValid());
	EXPECT_EQ(ToStd(Condensed(Object)), R"({"name":2,"x":0})");
}

TEST(JsonObject, TryGetConversions)
{
	const TSharedPtr<FJsonObject> Object = Parse(ToF(R"({"num":5,"half":0.5,"flag":true,"text":"12","word":"abc",
		"nil":null,"big":2147483648,"neg":-1,"round":2.5,"list":["a",1,true],"holes":["a",null],"obj":{}})"));
	ASSERT_TRUE(Object.IsValid());

	FString Text;
	EXPECT_TRUE(Object->TryGetStringField(TEXT("num"), Text));
	EXPECT_EQ(ToStd(Text), "5");
	EXPECT_TRUE(Object->TryGetStringField(TEXT("half"), Text));
	EXPECT_EQ(ToStd(Text), "0.5");
	EXPECT_TRUE(Object->TryGetStringField(TEXT("flag"), Text));
	EXPECT_EQ(ToStd(Text), "true");
	EXPECT_FALSE(Object->TryGetStringField(TEXT("nil"), Text));
	EXPECT_FALSE(Object->TryGetStringField(TEXT("obj"), Text));
	EXPECT_FALSE(Object->TryGetStringField(TEXT("missing"), Text));
	EXPECT_TRUE(Object->HasTypedField<EJson::Number>(TEXT("NUM")));
	EXPECT_FALSE(Object->HasTypedField<EJson::String>(TEXT("num")));

	double Number = 0.0;
	EXPECT_TRUE(Object->TryGetNumberField(TEXT("text"), Number));
	EXPECT_EQ(Number, 12.0);
	EXPECT_FALSE(Object->TryGetNumberField(TEXT("word"), Number));
	EXPECT_FALSE(Object->TryGetNumberField(TEXT("nil"), Number));

	int32 Int32 = 0;
	uint32 UInt32 = 0;
	int64 Int64 = 0;
	EXPECT_FALSE(Object->TryGetNumberField(TEXT("big"), Int32));
	EXPECT_TRUE(Object->TryGetNumberField(TEXT("big"), UInt32));
	EXPECT_EQ(UInt32, 2147483648u);
	EXPECT_FALSE(Object->TryGetNumberField(TEXT("neg"), UInt32));
	EXPECT_TRUE(Object->TryGetNumberField(TEXT("neg"), Int64));
	EXPECT_EQ(Int64, -1);
	EXPECT_TRUE(Object->TryGetNumberField(TEXT("round"), Int32));
	EXPECT_EQ(Int32, 3);

	bool bFlag = false;
	EXPECT_TRUE(Object->TryGetBoolField(TEXT("num"), bFlag));
	EXPECT_TRUE(bFlag);
	EXPECT_FALSE(Object->TryGetBoolField(TEXT("nil"), bFlag));

	TArray<FString> Strings;
	EXPECT_TRUE(Object->TryGetStringArrayField(TEXT("list"), Strings));
	ASSERT_EQ(Strings.Num(), 3);
	EXPECT_EQ(ToStd(Strings[1]), "1");
	EXPECT_FALSE(Object->TryGetStringArrayField(TEXT("holes"), Strings));

	const TSharedPtr<FJsonObject>* Inner = nullptr;
	const TArray<TSharedPtr<FJsonValue>>* List = nullptr;
	EXPECT_TRUE(Object->TryGetObjectField(TEXT("obj"), Inner));
	EXPECT_FALSE(Object->TryGetObjectField(TEXT("nil"), Inner));
	EXPECT_FALSE(Object->TryGetArrayField(TEXT("obj"), List));
	EXPECT_TRUE(Object->TryGetArrayField(TEXT("list"), List));

	// The Get* forms of a missing or mistyped field log and hand back empty values, never a dangling reference.
	EXPECT_TRUE(Object->GetStringField(TEXT("missing")).IsEmpty());
	EXPECT_EQ(Object->GetArrayField(TEXT("obj")).Num(), 0);
	EXPECT_FALSE(Object->GetObjectField(TEXT("list")).IsValid());
}
