#include "Archive/VelumoZipNames.h"

#include "Archive/VelumoDecoderMemory.h"
#include "Archive/VelumoDecoderWalks.h"

#include "Containers/StringConv.h"
#include "Misc/Crc.h"

namespace
{
	constexpr uint16 Utf8NameFlag = 1 << 11;
	constexpr uint16 UnicodePathId = 0x7075;
	/** The field's version, then the CRC-32 of the stored name; the name follows. */
	constexpr int64 UnicodePathHeaderSize = 5;
	/** The hosts of "version made by" whose file names are UTF-8: Unix, as Info-ZIP writes it on Linux and macOS, and OS X. */
	constexpr uint8 HostUnix = 3;
	constexpr uint8 HostMacOs = 19;

	bool HasByteBeyondAscii(const uint8* Bytes, int64 Size)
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

	/** Well-formed UTF-8 without a NUL, plain ASCII included; never empty. */
	bool IsUtf8Text(const uint8* Bytes, int64 Size)
	{
		if (Size <= 0)
		{
			return false;
		}
		if (HasByteBeyondAscii(Bytes, Size))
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

void FVelumoZipNames::AddCentralRecord(const uint8* Record, const TArray<uint8>& Name, const TArray<uint8>& Extra)
{
	const uint8 Host = Record[5];
	const uint16 Flags = static_cast<uint16>(VelumoDecoderWalks::ReadLittle(Record + 8, 2));
	// Names in plain ASCII read the same either way, and flagged names or names with a Unicode Path field are read
	// as those say: only the rest take part.
	if (!HasByteBeyondAscii(Name.GetData(), Name.Num()) || (Flags & Utf8NameFlag) != 0
		|| !FindUnicodePath(Name.GetData(), Name.Num(), Extra.GetData(), Extra.Num()).IsEmpty())
	{
		return;
	}
	bAnyBeyondAscii = true;
	bAllUtf8 = bAllUtf8 && (Host == HostUnix || Host == HostMacOs) && FVelumoDecoderMemory::IsUtf8BeyondAscii(Name.GetData(), Name.Num());
}

EVelumoZipNames FVelumoZipNames::Decide() const
{
	return bAnyBeyondAscii && bAllUtf8 ? EVelumoZipNames::Utf8 : EVelumoZipNames::CodePage;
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
