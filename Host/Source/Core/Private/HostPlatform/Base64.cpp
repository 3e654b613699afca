#include "Misc/Base64.h"

#include "HostSupport/HostPlatformStrings.h"

#include <string>

namespace
{
	const char StandardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
	const char UrlSafeAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

	int32 DecodeChar(uint32 Char, EBase64Mode Mode)
	{
		if (Char >= 'A' && Char <= 'Z')
		{
			return static_cast<int32>(Char - 'A');
		}
		if (Char >= 'a' && Char <= 'z')
		{
			return static_cast<int32>(Char - 'a' + 26);
		}
		if (Char >= '0' && Char <= '9')
		{
			return static_cast<int32>(Char - '0' + 52);
		}
		const char* Alphabet = Mode == EBase64Mode::UrlSafe ? UrlSafeAlphabet : StandardAlphabet;
		if (Char == static_cast<uint32>(Alphabet[62]))
		{
			return 62;
		}
		if (Char == static_cast<uint32>(Alphabet[63]))
		{
			return 63;
		}
		return -1;
	}

	/** Length without the '=' padding, or -1 when the padding is malformed. */
	template <typename CharType>
	int64 UnpaddedLength(const CharType* Source, uint32 Length)
	{
		uint32 Padding = 0;
		while (Padding < Length && Padding < 3 && Source[Length - 1 - Padding] == '=')
		{
			++Padding;
		}
		if (Padding > 2 || (Padding > 0 && Length % 4 != 0))
		{
			return -1;
		}
		const uint32 Data = Length - Padding;
		return Data % 4 == 1 ? -1 : static_cast<int64>(Data);
	}

	template <typename CharType>
	bool DecodeInto(const CharType* Source, uint32 Length, uint8* Dest, EBase64Mode Mode)
	{
		const int64 DataLength = UnpaddedLength(Source, Length);
		if (DataLength < 0)
		{
			return false;
		}
		uint32 Accumulator = 0;
		int32 Bits = 0;
		uint32 Out = 0;
		for (int64 Index = 0; Index < DataLength; ++Index)
		{
			const int32 Value = DecodeChar(static_cast<uint32>(Source[Index]), Mode);
			if (Value < 0)
			{
				return false;
			}
			Accumulator = (Accumulator << 6) | static_cast<uint32>(Value);
			Bits += 6;
			if (Bits >= 8)
			{
				Bits -= 8;
				if (Dest)
				{
					Dest[Out] = static_cast<uint8>((Accumulator >> Bits) & 0xFF);
				}
				++Out;
			}
		}
		return true;
	}

	template <typename CharType>
	uint32 DecodedSize(const CharType* Source, uint32 Length)
	{
		const int64 DataLength = UnpaddedLength(Source, Length);
		return DataLength < 0 ? 0 : static_cast<uint32>(DataLength * 3 / 4);
	}
}

FString FBase64::Encode(const FString& Source, EBase64Mode Mode)
{
	const std::string Utf8 = UE::Host::Platform::ToNative(Source);
	return Encode(reinterpret_cast<const uint8*>(Utf8.data()), static_cast<uint32>(Utf8.size()), Mode);
}

FString FBase64::Encode(const TArray<uint8>& Source, EBase64Mode Mode)
{
	return Encode(Source.GetData(), static_cast<uint32>(Source.Num()), Mode);
}

FString FBase64::Encode(const uint8* Source, uint32 Length, EBase64Mode Mode)
{
	std::u16string Out(GetEncodedDataSize(Length), u'\0');
	Encode(Source, Length, Out.data(), Mode);
	return UE::Host::Platform::ToFString(Out);
}

uint32 FBase64::Encode(const uint8* Source, uint32 Length, TCHAR* Dest, EBase64Mode Mode)
{
	const char* Alphabet = Mode == EBase64Mode::UrlSafe ? UrlSafeAlphabet : StandardAlphabet;
	uint32 Out = 0;
	for (uint32 Index = 0; Index < Length; Index += 3)
	{
		const uint32 Remaining = Length - Index;
		const uint32 Triple = (static_cast<uint32>(Source[Index]) << 16) | (Remaining > 1 ? static_cast<uint32>(Source[Index + 1]) << 8 : 0)
			| (Remaining > 2 ? static_cast<uint32>(Source[Index + 2]) : 0);
		Dest[Out++] = static_cast<TCHAR>(Alphabet[(Triple >> 18) & 0x3F]);
		Dest[Out++] = static_cast<TCHAR>(Alphabet[(Triple >> 12) & 0x3F]);
		Dest[Out++] = Remaining > 1 ? static_cast<TCHAR>(Alphabet[(Triple >> 6) & 0x3F]) : TEXT('=');
		Dest[Out++] = Remaining > 2 ? static_cast<TCHAR>(Alphabet[Triple & 0x3F]) : TEXT('=');
	}
	return Out;
}

bool FBase64::Decode(const FString& Source, FString& OutDest, EBase64Mode Mode)
{
	TArray<uint8> Bytes;
	if (!Decode(Source, Bytes, Mode))
	{
		OutDest = FString();
		return false;
	}
	OutDest = UE::Host::Platform::Utf8ToFString(std::string_view(reinterpret_cast<const char*>(Bytes.GetData()), static_cast<size_t>(Bytes.Num())));
	return true;
}

bool FBase64::Decode(const FString& Source, TArray<uint8>& OutDest, EBase64Mode Mode)
{
	OutDest.Empty();
	const uint32 Length = static_cast<uint32>(Source.Len());
	const uint32 Size = GetDecodedDataSize(*Source, Length);
	TArray<uint8> Bytes;
	Bytes.SetNumZeroed(static_cast<int32>(Size));
	if (!DecodeInto(*Source, Length, Bytes.GetData(), Mode))
	{
		return false;
	}
	OutDest = MoveTemp(Bytes);
	return true;
}

bool FBase64::Decode(const TCHAR* Source, uint32 Length, uint8* Dest, EBase64Mode Mode)
{
	return DecodeInto(Source, Length, Dest, Mode);
}

bool FBase64::Decode(const ANSICHAR* Source, uint32 Length, uint8* Dest, EBase64Mode Mode)
{
	return DecodeInto(Source, Length, Dest, Mode);
}

uint32 FBase64::GetDecodedDataSize(const FString& Source)
{
	return GetDecodedDataSize(*Source, static_cast<uint32>(Source.Len()));
}

uint32 FBase64::GetDecodedDataSize(const TCHAR* Source, uint32 Length)
{
	return DecodedSize(Source, Length);
}
