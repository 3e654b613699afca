#pragma once

#include "CoreMinimal.h"
#include "Containers/StringConv.h"

#include <string>

/** Conversions between the wire's UTF-8 bytes and FString, for the HTTP server's own use. */
namespace UE::HttpServer::Private
{
	inline FString Utf8ToString(const std::string& Text)
	{
		if (Text.empty())
		{
			return FString();
		}
		FUTF8ToTCHAR Converted(Text.data(), static_cast<int32>(Text.size()));
		return FString(Converted.Length(), Converted.Get());
	}

	inline std::string StringToUtf8(const FString& Text)
	{
		if (Text.IsEmpty())
		{
			return std::string();
		}
		FTCHARToUTF8 Converted(*Text, Text.Len());
		return std::string(Converted.Get(), static_cast<std::size_t>(Converted.Length()));
	}

	/** Undoes %XX escapes (an invalid one stays as it is); with bPlusIsSpace, '+' becomes a blank as in forms. */
	inline std::string PercentDecode(const std::string& Text, bool bPlusIsSpace)
	{
		auto HexValue = [](char Char) -> int
		{
			if (Char >= '0' && Char <= '9')
			{
				return Char - '0';
			}
			if (Char >= 'a' && Char <= 'f')
			{
				return Char - 'a' + 10;
			}
			if (Char >= 'A' && Char <= 'F')
			{
				return Char - 'A' + 10;
			}
			return -1;
		};
		std::string Decoded;
		Decoded.reserve(Text.size());
		for (std::size_t Index = 0; Index < Text.size(); ++Index)
		{
			const char Char = Text[Index];
			if (Char == '%' && Index + 2 < Text.size() && HexValue(Text[Index + 1]) >= 0 && HexValue(Text[Index + 2]) >= 0)
			{
				Decoded.push_back(static_cast<char>(HexValue(Text[Index + 1]) * 16 + HexValue(Text[Index + 2])));
				Index += 2;
				continue;
			}
			Decoded.push_back(bPlusIsSpace && Char == '+' ? ' ' : Char);
		}
		return Decoded;
	}
}
