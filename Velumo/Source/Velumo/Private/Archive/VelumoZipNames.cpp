#include "Archive/VelumoZipNames.h"

#include "Archive/VelumoDecoderMemory.h"
#include "Archive/VelumoDecoderWalks.h"

#include "Containers/StringConv.h"
#include "Misc/Crc.h"

THIRD_PARTY_INCLUDES_START
#if PLATFORM_WINDOWS
#include "Windows/WindowsHWrapper.h"
#else
#include <iconv.h>
#endif
THIRD_PARTY_INCLUDES_END

namespace
{
	constexpr uint16 Utf8NameFlag = 1 << 11;
	constexpr uint16 UnicodePathId = 0x7075;
	/** The field's version, then the CRC-32 of the stored name; the name follows. */
	constexpr int64 UnicodePathHeaderSize = 5;
	/** The hosts of "version made by" whose file names are UTF-8: Unix, as Info-ZIP writes it on Linux and macOS, and OS X. */
	constexpr uint8 HostUnix = 3;
	constexpr uint8 HostMacOs = 19;
	/** The GBK code page as Windows numbers it. */
	constexpr uint32 GbkCodePage = 936;
	/** A zip name is at most 65,535 bytes; each GBK byte makes at most one UTF-16 unit or three bytes of UTF-8. */
	constexpr int64 MaxStoredName = 65535;

	/** Well-formed UTF-8 without a NUL, plain ASCII included; never empty. */
	bool IsUtf8Text(const uint8* Bytes, int64 Size)
	{
		if (Size <= 0)
		{
			return false;
		}
		if (FVelumoZipNames::HasByteBeyondAscii(Bytes, Size))
		{
			return FVelumoDecoderMemory::IsUtf8BeyondAscii(Bytes, Size);
		}
		for (int64 Index = 0; Index < Size; ++Index)
		{
			if (Bytes[Index] == 0)
			{
				return false;
			}
		}
		return true;
	}
}

bool FVelumoZipNames::HasByteBeyondAscii(const uint8* Bytes, int64 Size)
{
	for (int64 Index = 0; Index < Size; ++Index)
	{
		if (Bytes[Index] >= 0x80)
		{
			return true;
		}
	}
	return false;
}

void FVelumoZipNames::AddCentralRecord(const uint8* Record, const TArray<uint8>& Name, const TArray<uint8>& Extra, int64 LocalOffset)
{
	const uint8 Host = Record[5];
	const bool bUnix = Host == HostUnix || Host == HostMacOs;
	if (LocalOffset >= 0 && !Makers.Contains(LocalOffset))
	{
		FMaker Maker;
		Maker.bUnix = bUnix;
		Maker.NameCrc = FCrc::MemCrc32(Name.GetData(), Name.Num());
		Maker.NameSize = Name.Num();
		Makers.Add(LocalOffset, Maker);
	}
	const uint16 Flags = static_cast<uint16>(VelumoDecoderWalks::ReadLittle(Record + 8, 2));
	// Names in plain ASCII read the same either way, flagged names or names with a Unicode Path field are read as
	// those say, and names from other hosts are read in the code page whatever their bytes: only the rest take part.
	if (!bUnix || !HasByteBeyondAscii(Name.GetData(), Name.Num()) || (Flags & Utf8NameFlag) != 0
		|| !FindUnicodePath(Name.GetData(), Name.Num(), Extra.GetData(), Extra.Num()).IsEmpty())
	{
		return;
	}
	bUnixBeyondAscii = true;
	bUnixAllUtf8 = bUnixAllUtf8 && FVelumoDecoderMemory::IsUtf8BeyondAscii(Name.GetData(), Name.Num());
}

EVelumoZipNames FVelumoZipNames::Decide() const
{
	return bUnixBeyondAscii && bUnixAllUtf8 ? EVelumoZipNames::Utf8 : EVelumoZipNames::CodePage;
}

EVelumoZipNames FVelumoZipNames::ReadingOf(int64 LocalOffset, const TArray<uint8>& LocalName) const
{
	const FMaker* Maker = Makers.Find(LocalOffset);
	if (Maker == nullptr || !Maker->bUnix || !bUnixAllUtf8)
	{
		return EVelumoZipNames::CodePage;
	}
	if (bMatchNames && (Maker->NameSize != LocalName.Num() || Maker->NameCrc != FCrc::MemCrc32(LocalName.GetData(), LocalName.Num())))
	{
		return EVelumoZipNames::CodePage;
	}
	return EVelumoZipNames::Utf8;
}

FString FVelumoZipNames::FindUnicodePath(const uint8* Name, int64 NameSize, const uint8* Extra, int64 ExtraSize)
{
	for (int64 At = 0; At + 4 <= ExtraSize;)
	{
		const uint16 Id = static_cast<uint16>(VelumoDecoderWalks::ReadLittle(Extra + At, 2));
		const int64 Size = static_cast<int64>(VelumoDecoderWalks::ReadLittle(Extra + At + 2, 2));
		const uint8* Data = Extra + At + 4;
		At += 4 + Size;
		if (At > ExtraSize || Id != UnicodePathId || Size <= UnicodePathHeaderSize || Data[0] != 1
			|| static_cast<uint32>(VelumoDecoderWalks::ReadLittle(Data + 1, 4)) != FCrc::MemCrc32(Name, static_cast<int32>(NameSize)))
		{
			continue;
		}
		const uint8* Text = Data + UnicodePathHeaderSize;
		const int64 TextSize = Size - UnicodePathHeaderSize;
		if (IsUtf8Text(Text, TextSize))
		{
			const FUTF8ToTCHAR Converted(reinterpret_cast<const ANSICHAR*>(Text), static_cast<int32>(TextSize));
			return FString(Converted.Length(), Converted.Get());
		}
	}
	return FString();
}

FString FVelumoZipNames::DecodeCodePage(const uint8* Bytes, int64 Size)
{
	if (Size <= 0 || Size > MaxStoredName)
	{
		return FString();
	}
	for (int64 Index = 0; Index < Size; ++Index)
	{
		if (Bytes[Index] == 0)
		{
			return FString();
		}
	}
#if PLATFORM_WINDOWS
	// What libarchive's conversion calls on Windows; a byte that starts no character fails the whole name.
	const int32 Count = ::MultiByteToWideChar(GbkCodePage, MB_ERR_INVALID_CHARS, reinterpret_cast<LPCCH>(Bytes), static_cast<int32>(Size), nullptr, 0);
	if (Count <= 0)
	{
		return FString();
	}
	TArray<TCHAR> Wide;
	Wide.SetNumUninitialized(Count);
	if (::MultiByteToWideChar(GbkCodePage, MB_ERR_INVALID_CHARS, reinterpret_cast<LPCCH>(Bytes), static_cast<int32>(Size), Wide.GetData(), Count) != Count)
	{
		return FString();
	}
	return FString(Count, Wide.GetData());
#else
	// What libarchive's conversion calls elsewhere: iconv, from "CP936" to the editor's UTF-8.
	const iconv_t Converter = iconv_open("UTF-8", "CP936");
	if (Converter == reinterpret_cast<iconv_t>(-1))
	{
		return FString();
	}
	TArray<ANSICHAR> Utf8;
	Utf8.SetNumUninitialized(static_cast<int32>(Size * 3));
	char* In = const_cast<char*>(reinterpret_cast<const char*>(Bytes));
	size_t InLeft = static_cast<size_t>(Size);
	char* Out = Utf8.GetData();
	size_t OutLeft = static_cast<size_t>(Utf8.Num());
	const bool bConverted = iconv(Converter, &In, &InLeft, &Out, &OutLeft) != static_cast<size_t>(-1) && InLeft == 0
		&& iconv(Converter, nullptr, nullptr, &Out, &OutLeft) != static_cast<size_t>(-1);
	iconv_close(Converter);
	if (!bConverted)
	{
		return FString();
	}
	const int32 Length = static_cast<int32>(Out - Utf8.GetData());
	const FUTF8ToTCHAR Converted(Utf8.GetData(), Length);
	return FString(Converted.Length(), Converted.Get());
#endif
}
