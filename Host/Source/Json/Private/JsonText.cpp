/*
 * Converts between FString and UTF-8 through the host platform string helpers. Also produces the
 * text pieces a JSON writer appends: quoted and escaped string literals, and numbers formatted
 * with snprintf.
 */
#include "JsonText.h"

#include "HostSupport/HostPlatformStrings.h"
#include "Policies/JsonPrintPolicy.h"
#include "Serialization/JsonWriter.h"

#include <cstdio>

namespace
{
	// Each byte is widened one-to-one, so the input must be ASCII, as the number formats here
	// produce.
	void AppendAscii(FString& Out, const char* Text)
	{
		for (; *Text != '\0'; ++Text)
		{
			Out.AppendChar(static_cast<TCHAR>(*Text));
		}
	}
}

namespace UE::Json::Private
{
	std::string ToUtf8(const FString& Text)
	{
		return UE::Host::Platform::ToUtf8(UE::Host::Platform::View(Text));
	}

	FString FromUtf8(const char* Bytes, size_t Length)
	{
		return UE::Host::Platform::Utf8ToFString(std::string_view(Bytes, Length));
	}

	// 2.5 prints as "2.500000" and trims to "2.5". 5.0 prints as "5.000000"; trimming reaches the
	// dot, so End steps back before it to give "5". The largest doubles need about 317 characters
	// with "%f", which fits the buffer.
	FString SanitizeNumber(double Value)
	{
		// -0.0 compares equal to 0.0, so this assignment turns negative zero into positive zero
		// before printing.
		if (Value == 0.0)
		{
			Value = 0.0;
		}
		char Buffer[512];
		std::snprintf(Buffer, sizeof(Buffer), "%f", Value);
		std::string Text = Buffer;
		const size_t Dot = Text.find('.');
		if (Dot != std::string::npos)
		{
			size_t End = Text.find_last_not_of('0');
			if (End == Dot)
			{
				End = Dot - 1;
			}
			Text.resize(End + 1);
		}
		FString Out;
		AppendAscii(Out, Text.c_str());
		return Out;
	}

	// Only the quote, the backslash and control characters below 0x20 are escaped. Everything
	// else, non-ASCII included, is copied unchanged.
	void AppendEscapedString(FString& Out, const FString& Value)
	{
		static const char HexDigits[] = "0123456789abcdef";
		Out.AppendChar(TEXT('"'));
		// The engine walks a terminated buffer, so an embedded NUL ends the text.
		for (const TCHAR* Char = *Value; *Char != TEXT('\0'); ++Char)
		{
			switch (*Char)
			{
			case TEXT('"'):
				Out += TEXT("\\\"");
				break;
			case TEXT('\\'):
				Out += TEXT("\\\\");
				break;
			case TEXT('\b'):
				Out += TEXT("\\b");
				break;
			case TEXT('\f'):
				Out += TEXT("\\f");
				break;
			case TEXT('\n'):
				Out += TEXT("\\n");
				break;
			case TEXT('\r'):
				Out += TEXT("\\r");
				break;
			case TEXT('\t'):
				Out += TEXT("\\t");
				break;
			default:
				if (*Char < 0x20)
				{
					Out += TEXT("\\u00");
					Out.AppendChar(static_cast<TCHAR>(HexDigits[(*Char >> 4) & 0xF]));
					Out.AppendChar(static_cast<TCHAR>(HexDigits[*Char & 0xF]));
				}
				else
				{
					Out.AppendChar(*Char);
				}
				break;
			}
		}
		Out.AppendChar(TEXT('"'));
	}

	void AppendDouble(FString& Out, double Value)
	{
		// 17 significant digits are what a double needs to read back exactly, and integers up to 1e17 print plainly.
		char Buffer[64];
		std::snprintf(Buffer, sizeof(Buffer), "%.17g", Value);
		AppendAscii(Out, Buffer);
	}

	// "%g" keeps 6 significant digits, so 0.1f prints as 0.1 but 16777216.0f prints as
	// 1.67772e+07.
	void AppendFloat(FString& Out, float Value)
	{
		char Buffer[64];
		std::snprintf(Buffer, sizeof(Buffer), "%g", static_cast<double>(Value));
		AppendAscii(Out, Buffer);
	}

	void AppendInteger(FString& Out, int64 Value)
	{
		char Buffer[32];
		std::snprintf(Buffer, sizeof(Buffer), "%lld", static_cast<long long>(Value));
		AppendAscii(Out, Buffer);
	}

	// Writes the bytes with no terminator or byte-order mark. Stream is dereferenced and must not
	// be null.
	void WriteUtf8(FArchive* Stream, const FString& Text)
	{
		std::string Bytes = ToUtf8(Text);
		Stream->Serialize(Bytes.data(), static_cast<int64>(Bytes.size()));
	}

	void AppendUnsigned(FString& Out, uint64 Value)
	{
		char Buffer[32];
		std::snprintf(Buffer, sizeof(Buffer), "%llu", static_cast<unsigned long long>(Value));
		AppendAscii(Out, Buffer);
	}
}
