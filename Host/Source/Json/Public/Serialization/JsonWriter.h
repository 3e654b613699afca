#pragma once

#include "CoreMinimal.h"
#include "Policies/CondensedJsonPrintPolicy.h"
#include "Policies/PrettyJsonPrintPolicy.h"
#include "Serialization/Archive.h"
#include "Serialization/JsonTypes.h"

namespace UE::Json::Private
{
	/** Value in double quotes, escaped as the engine escapes; an embedded NUL ends it. */
	JSON_API void AppendEscapedString(FString& Out, const FString& Value);
	/** printf "%.17g". */
	JSON_API void AppendDouble(FString& Out, double Value);
	/** printf "%g". */
	JSON_API void AppendFloat(FString& Out, float Value);
	JSON_API void AppendInteger(FString& Out, int64 Value);
	JSON_API void AppendUnsigned(FString& Out, uint64 Value);

	/** The archive behind a writer into an FString: collects the UTF-16 text. */
	class FJsonStringArchive : public FArchive
	{
	public:
		FJsonStringArchive()
		{
			SetIsSaving(true);
		}

		virtual void Serialize(void* Data, int64 Length) override
		{
			const TCHAR* Chars = static_cast<const TCHAR*>(Data);
			const int64 Count = Length / static_cast<int64>(sizeof(TCHAR));
			for (int64 Index = 0; Index < Count; ++Index)
			{
				Text.AppendChar(Chars[Index]);
			}
		}

		FString Text;
	};
}

/**
 * Writes JSON tokens to an archive. The print policy decides the whitespace: the condensed policy writes none,
 * the pretty one puts each member and array item on its own line. Members need an identifier inside an object;
 * values inside an array or at the root take none.
 */
template<class CharType = TCHAR, class PrintPolicy = TPrettyJsonPrintPolicy<CharType>>
class TJsonWriter
{
public:
	static TSharedRef<TJsonWriter> Create(FArchive* const Stream, int32 InitialIndent = 0)
	{
		return MakeShareable(new TJsonWriter(Stream, InitialIndent));
	}

	virtual ~TJsonWriter() = default;

	int32 GetIndentLevel() const
	{
		return IndentLevel;
	}

	bool CanWriteValueWithoutIdentifier() const
	{
		return Stack.Num() <= 0 || Stack.Top() == EJson::Array || PreviousTokenWritten == EJsonToken::Identifier;
	}

	bool CanWriteObjectWithoutIdentifier() const
	{
		return CanWriteValueWithoutIdentifier();
	}

	void WriteObjectStart()
	{
		check(CanWriteObjectWithoutIdentifier());
		WriteContainerStartPrefix();
		PrintPolicy::WriteChar(Stream, CharType('{'));
		OpenScope(EJson::Object, EJsonToken::CurlyOpen);
	}

	/** A pretty writer puts the brace of a member object on the line below its name. */
	void WriteObjectStart(const FString& Identifier)
	{
		WriteIdentifierPrefix(Identifier, false);
		PrintPolicy::WriteLineTerminator(Stream);
		PrintPolicy::WriteTabs(Stream, IndentLevel);
		PrintPolicy::WriteChar(Stream, CharType('{'));
		OpenScope(EJson::Object, EJsonToken::CurlyOpen);
	}

	void WriteObjectEnd()
	{
		check(Stack.Num() > 0 && Stack.Top() == EJson::Object);
		CloseScope(EJsonToken::CurlyOpen);
		PrintPolicy::WriteChar(Stream, CharType('}'));
		PreviousTokenWritten = EJsonToken::CurlyClose;
	}

	void WriteArrayStart()
	{
		check(CanWriteValueWithoutIdentifier());
		WriteContainerStartPrefix();
		PrintPolicy::WriteChar(Stream, CharType('['));
		OpenScope(EJson::Array, EJsonToken::SquareOpen);
	}

	void WriteArrayStart(const FString& Identifier)
	{
		WriteIdentifierPrefix(Identifier);
		PrintPolicy::WriteChar(Stream, CharType('['));
		OpenScope(EJson::Array, EJsonToken::SquareOpen);
	}

	void WriteArrayEnd()
	{
		check(Stack.Num() > 0 && Stack.Top() == EJson::Array);
		CloseScope(EJsonToken::SquareOpen);
		PrintPolicy::WriteChar(Stream, CharType(']'));
		PreviousTokenWritten = EJsonToken::SquareClose;
	}

	void WriteValue(bool Value)
	{
		const FString Text = Value ? TEXT("true") : TEXT("false");
		WriteValueText(Text, Value ? EJsonToken::True : EJsonToken::False);
	}

	void WriteValue(float Value)
	{
		FString Text;
		UE::Json::Private::AppendFloat(Text, Value);
		WriteValueText(Text, EJsonToken::Number);
	}

	void WriteValue(double Value)
	{
		FString Text;
		UE::Json::Private::AppendDouble(Text, Value);
		WriteValueText(Text, EJsonToken::Number);
	}

	void WriteValue(int32 Value)
	{
		WriteValue(static_cast<int64>(Value));
	}

	void WriteValue(int64 Value)
	{
		FString Text;
		UE::Json::Private::AppendInteger(Text, Value);
		WriteValueText(Text, EJsonToken::Number);
	}

	void WriteValue(uint32 Value)
	{
		WriteValue(static_cast<uint64>(Value));
	}

	void WriteValue(uint64 Value)
	{
		FString Text;
		UE::Json::Private::AppendUnsigned(Text, Value);
		WriteValueText(Text, EJsonToken::Number);
	}

	void WriteValue(const FString& Value)
	{
		FString Text;
		UE::Json::Private::AppendEscapedString(Text, Value);
		WriteValueText(Text, EJsonToken::String);
	}

	void WriteValue(const TCHAR* Value)
	{
		WriteValue(FString(Value));
	}

	void WriteNull()
	{
		WriteValueText(FString(TEXT("null")), EJsonToken::Null);
	}

	template<class FValue>
	void WriteValue(const FString& Identifier, FValue Value)
	{
		WriteIdentifierPrefix(Identifier);
		WriteValue(Value);
	}

	void WriteValue(const FString& Identifier, const TArray<FString>& Array)
	{
		WriteArrayStart(Identifier);
		for (const FString& Item : Array)
		{
			WriteValue(Item);
		}
		WriteArrayEnd();
	}

	void WriteNull(const FString& Identifier)
	{
		WriteIdentifierPrefix(Identifier);
		WriteNull();
	}

	/** Writes Value as it stands: the caller vouches that it is valid JSON. */
	void WriteRawJSONValue(const FString& Value)
	{
		WriteValueText(Value, EJsonToken::String);
	}

	void WriteRawJSONValue(const FString& Identifier, const FString& Value)
	{
		WriteIdentifierPrefix(Identifier);
		WriteRawJSONValue(Value);
	}

	void WriteIdentifierPrefix(const FString& Identifier)
	{
		WriteIdentifierPrefix(Identifier, true);
	}

	/** True when the text written so far is complete: every object and array is closed. */
	virtual bool Close()
	{
		return Stack.Num() == 0 && PreviousTokenWritten != EJsonToken::Identifier;
	}

protected:
	TJsonWriter(FArchive* const InStream, int32 InitialIndentLevel)
		: Stream(InStream)
		, IndentLevel(InitialIndentLevel)
	{
	}

	void WriteIdentifierPrefix(const FString& Identifier, bool bSpaceAfterColon)
	{
		check(Stack.Num() > 0 && Stack.Top() == EJson::Object);
		WriteCommaIfNeeded();
		PrintPolicy::WriteLineTerminator(Stream);
		PrintPolicy::WriteTabs(Stream, IndentLevel);
		FString Text;
		UE::Json::Private::AppendEscapedString(Text, Identifier);
		Text.AppendChar(TEXT(':'));
		PrintPolicy::WriteString(Stream, Text);
		if (bSpaceAfterColon)
		{
			PrintPolicy::WriteSpace(Stream);
		}
		PreviousTokenWritten = EJsonToken::Identifier;
	}

	void WriteCommaIfNeeded()
	{
		if (PreviousTokenWritten != EJsonToken::None && PreviousTokenWritten != EJsonToken::CurlyOpen
			&& PreviousTokenWritten != EJsonToken::SquareOpen && PreviousTokenWritten != EJsonToken::Identifier)
		{
			PrintPolicy::WriteChar(Stream, CharType(','));
		}
	}

	/** Before a value or container that takes no identifier: a comma and, inside an array, a new line. */
	void WriteContainerStartPrefix()
	{
		if (PreviousTokenWritten == EJsonToken::Identifier || Stack.Num() == 0)
		{
			return;
		}
		WriteCommaIfNeeded();
		PrintPolicy::WriteLineTerminator(Stream);
		PrintPolicy::WriteTabs(Stream, IndentLevel);
	}

	void WriteValueText(const FString& Text, EJsonToken Token)
	{
		check(CanWriteValueWithoutIdentifier());
		WriteContainerStartPrefix();
		PrintPolicy::WriteString(Stream, Text);
		PreviousTokenWritten = Token;
	}

	void OpenScope(EJson Scope, EJsonToken Token)
	{
		++IndentLevel;
		Stack.Push(Scope);
		PreviousTokenWritten = Token;
	}

	/** An empty container closes on its own line's bracket; otherwise the bracket goes on a new line. */
	void CloseScope(EJsonToken OpenToken)
	{
		--IndentLevel;
		Stack.Pop();
		if (PreviousTokenWritten != OpenToken)
		{
			PrintPolicy::WriteLineTerminator(Stream);
			PrintPolicy::WriteTabs(Stream, IndentLevel);
		}
	}

	FArchive* Stream;
	TArray<EJson> Stack;
	EJsonToken PreviousTokenWritten = EJsonToken::None;
	int32 IndentLevel;
};

/** A writer into an FString, which receives the whole text when the writer is closed. */
template<class PrintPolicy = TPrettyJsonPrintPolicy<TCHAR>>
class TJsonStringWriter : public TJsonWriter<TCHAR, PrintPolicy>
{
public:
	static TSharedRef<TJsonStringWriter> Create(FString* const InOutString, int32 InitialIndent = 0)
	{
		return MakeShareable(new TJsonStringWriter(InOutString, InitialIndent));
	}

	virtual bool Close() override
	{
		*OutString = Archive.Text;
		return TJsonWriter<TCHAR, PrintPolicy>::Close();
	}

protected:
	TJsonStringWriter(FString* const InOutString, int32 InitialIndent)
		: TJsonWriter<TCHAR, PrintPolicy>(&Archive, InitialIndent)
		, OutString(InOutString)
	{
	}

	UE::Json::Private::FJsonStringArchive Archive;
	FString* OutString;
};

template<class CharType = TCHAR, class PrintPolicy = TPrettyJsonPrintPolicy<CharType>>
class TJsonWriterFactory
{
public:
	static TSharedRef<TJsonWriter<CharType, PrintPolicy>> Create(FArchive* const Stream, int32 InitialIndent = 0)
	{
		return TJsonWriter<CharType, PrintPolicy>::Create(Stream, InitialIndent);
	}

	static TSharedRef<TJsonWriter<TCHAR, PrintPolicy>> Create(FString* const Stream, int32 InitialIndent = 0)
	{
		return TJsonStringWriter<PrintPolicy>::Create(Stream, InitialIndent);
	}
};

typedef TJsonWriterFactory<TCHAR, TCondensedJsonPrintPolicy<TCHAR>> FCondensedJsonStringWriterFactory;
typedef TJsonWriter<TCHAR, TCondensedJsonPrintPolicy<TCHAR>> FCondensedJsonStringWriter;
typedef TJsonWriterFactory<TCHAR, TPrettyJsonPrintPolicy<TCHAR>> FPrettyJsonStringWriterFactory;
typedef TJsonWriter<TCHAR, TPrettyJsonPrintPolicy<TCHAR>> FPrettyJsonStringWriter;
