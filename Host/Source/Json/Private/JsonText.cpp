#include "JsonText.h"

#include "Policies/JsonPrintPolicy.h"
#include "Serialization/JsonWriter.h"

#include <cstdio>

namespace
{
	constexpr char32_t ReplacementCharacter = 0xFFFD;

	void AppendUtf8(std::string& Out, char32_t CodePoint)
	{
		if (CodePoint < 0x80)
		{
			Out.push_back(static_cast<char>(CodePoint));
		}
		else if (CodePoint < 0x800)
		{
			Out.push_back(static_cast<char>(0xC0 | (CodePoint >> 6)));
			Out.push_back(static_cast<char>(0x80 | (CodePoint & 0x3F)));
		}
		else if (CodePoint < 0x10000)
		{
			Out.push_back(static_cast<char>(0xE0 | (CodePoint >> 12)));
			Out.push_back(static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3F)));
			Out.push_back(static_cast<char>(0x80 | (CodePoint & 0x3F)));
		}
		else
		{
			Out.push_back(static_cast<char>(0xF0 | (CodePoint >> 18)));
			Out.push_back(static_cast<char>(0x80 | ((CodePoint >> 12) & 0x3F)));
			Out.push_back(static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3F)));
			Out.push_back(static_cast<char>(0x80 | (CodePoint & 0x3F)));
		}
	}

	void AppendUtf16(std::u16string& Out, char32_t CodePoint)
	{
		if (CodePoint < 0x10000)
		{
			Out.push_back(static_cast<char16_t>(CodePoint));
			return;
		}
		CodePoint -= 0x10000;
		Out.push_back(static_cast<char16_t>(0xD800 + (CodePoint >> 10)));
		Out.push_back(static_cast<char16_t>(0xDC00 + (CodePoint & 0x3FF)));
	}

	/** Decodes one sequence at Bytes[Index]; advances Index past what it consumed. */
	char32_t DecodeUtf8(const unsigned char* Bytes, size_t Length, size_t& Index)
	{
		const unsigned char Lead = Bytes[Index++];
		if (Lead < 0x80)
		{
			return Lead;
		}
		int32 Trail = 0;
		char32_t CodePoint = 0;
		char32_t Minimum = 0;
		if ((Lead & 0xE0) == 0xC0)
		{
			Trail = 1;
			CodePoint = Lead & 0x1F;
			Minimum = 0x80;
		}
		else if ((Lead & 0xF0) == 0xE0)
		{
			Trail = 2;
			CodePoint = Lead & 0x0F;
			Minimum = 0x800;
		}
		else if ((Lead & 0xF8) == 0xF0)
		{
			Trail = 3;
			CodePoint = Lead & 0x07;
			Minimum = 0x10000;
		}
		else
		{
			return ReplacementCharacter;
		}
		for (int32 Count = 0; Count < Trail; ++Count)
		{
			if (Index >= Length || (Bytes[Index] & 0xC0) != 0x80)
			{
				return ReplacementCharacter;
			}
			CodePoint = (CodePoint << 6) | (Bytes[Index++] & 0x3F);
		}
		const bool bSurrogate = CodePoint >= 0xD800 && CodePoint <= 0xDFFF;
		if (CodePoint < Minimum || CodePoint > 0x10FFFF || bSurrogate)
		{
			return ReplacementCharacter;
		}
		return CodePoint;
	}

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
		std::string Out;
		const int32 Length = Text.Len();
		const TCHAR* Chars = *Text;
		Out.reserve(static_cast<size_t>(Length));
		for (int32 Index = 0; Index < Length; ++Index)
		{
			const char32_t Unit = Chars[Index];
			if (Unit >= 0xD800 && Unit <= 0xDBFF && Index + 1 < Length && Chars[Index + 1] >= 0xDC00 && Chars[Index + 1] <= 0xDFFF)
			{
				AppendUtf8(Out, 0x10000 + ((Unit - 0xD800) << 10) + (Chars[Index + 1] - 0xDC00));
				++Index;
			}
			else if (Unit >= 0xD800 && Unit <= 0xDFFF)
			{
				AppendUtf8(Out, ReplacementCharacter);
			}
			else
			{
				AppendUtf8(Out, Unit);
			}
		}
		return Out;
	}

	FString FromUtf8(const char* Bytes, size_t Length)
	{
		std::u16string Units;
		Units.reserve(Length);
		const unsigned char* Data = reinterpret_cast<const unsigned char*>(Bytes);
		size_t Index = 0;
		while (Index < Length)
		{
			AppendUtf16(Units, DecodeUtf8(Data, Length, Index));
		}
		FString Out;
		Out.Reserve(static_cast<int32>(Units.size()));
		for (const char16_t Unit : Units)
		{
			Out.AppendChar(Unit);
		}
		return Out;
	}

	FString SanitizeNumber(double Value)
	{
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
