#include "Serialization/Archive.h"

#include "HostSupport/HostPlatformStrings.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
	// Far beyond any name or path in a package; a larger count is a corrupt or hostile file.
	constexpr int64 MaxSerializedStringUnits = 16 * 1024 * 1024;

	bool IsPureAnsi(std::u16string_view Text)
	{
		return std::all_of(Text.begin(), Text.end(), [](char16_t Unit) { return Unit < 0x80; });
	}

	/** The bytes a loading archive still holds, or -1 when it cannot tell. */
	int64 BytesLeft(FArchive& Ar)
	{
		const int64 Size = Ar.TotalSize();
		const int64 Pos = Ar.Tell();
		if (Size < 0 || Pos < 0)
		{
			return -1;
		}
		return std::max<int64>(0, Size - Pos);
	}

	void LoadString(FArchive& Ar, FString& Value)
	{
		int32 SaveNum = 0;
		Ar << SaveNum;
		Value = FString();
		if (Ar.IsError() || SaveNum == 0)
		{
			return;
		}
		const bool bWide = SaveNum < 0;
		const int64 Count = bWide ? -static_cast<int64>(SaveNum) : SaveNum;
		const int64 Bytes = Count * (bWide ? 2 : 1);
		const int64 Left = BytesLeft(Ar);
		if (Count > MaxSerializedStringUnits || (Left >= 0 && Bytes > Left))
		{
			Ar.SetCriticalError();
			return;
		}
		std::u16string Units;
		Units.resize(static_cast<size_t>(Count));
		if (bWide)
		{
			for (char16_t& Unit : Units)
			{
				Ar << Unit;
			}
		}
		else
		{
			std::vector<unsigned char> Narrow(static_cast<size_t>(Count));
			Ar.Serialize(Narrow.data(), Count);
			std::transform(Narrow.begin(), Narrow.end(), Units.begin(), [](unsigned char Byte) { return static_cast<char16_t>(Byte); });
		}
		if (Ar.IsError())
		{
			return;
		}
		while (!Units.empty() && Units.back() == u'\0')
		{
			Units.pop_back();
		}
		Value = UE::Host::Platform::ToFString(Units);
	}

	void SaveString(FArchive& Ar, const FString& Value)
	{
		const std::u16string_view Text = UE::Host::Platform::View(Value);
		if (Text.empty())
		{
			int32 Zero = 0;
			Ar << Zero;
			return;
		}
		const bool bWide = Ar.IsForcingUnicode() || !IsPureAnsi(Text);
		int32 SaveNum = static_cast<int32>(Text.size()) + 1;
		if (bWide)
		{
			SaveNum = -SaveNum;
		}
		Ar << SaveNum;
		if (bWide)
		{
			for (char16_t Unit : Text)
			{
				Ar << Unit;
			}
			char16_t Terminator = u'\0';
			Ar << Terminator;
			return;
		}
		std::string Narrow(Text.begin(), Text.end());
		Ar.Serialize(Narrow.data(), static_cast<int64>(Narrow.size()) + 1);
	}
}

void FArchive::Serialize(void* /*V*/, int64 /*Length*/)
{
}

void FArchive::SerializeBits(void* V, int64 LengthBits)
{
	Serialize(V, (LengthBits + 7) / 8);
	if (IsLoading() && (LengthBits % 8) != 0)
	{
		static_cast<uint8*>(V)[LengthBits / 8] &= static_cast<uint8>((1 << (LengthBits & 7)) - 1);
	}
}

void FArchive::Seek(int64 /*InPos*/)
{
}

int64 FArchive::Tell()
{
	return INDEX_NONE;
}

int64 FArchive::TotalSize()
{
	return INDEX_NONE;
}

bool FArchive::AtEnd()
{
	const int64 Pos = Tell();
	return Pos != INDEX_NONE && Pos >= TotalSize();
}

void FArchive::Flush()
{
}

bool FArchive::Close()
{
	return !IsError();
}

FString FArchive::GetArchiveName() const
{
	return FString(TEXT("FArchive"));
}

FArchive& FArchive::operator<<(FName& /*Value*/)
{
	// Only archives that own a name table (package linkers) know how to store names.
	return *this;
}

void FArchive::ByteOrderSerialize(void* V, int64 Length)
{
	if (!IsByteSwapping() || Length <= 1)
	{
		Serialize(V, Length);
		return;
	}
	uint8* Bytes = static_cast<uint8*>(V);
	if (IsSaving())
	{
		std::vector<uint8> Swapped(Bytes, Bytes + Length);
		std::reverse(Swapped.begin(), Swapped.end());
		Serialize(Swapped.data(), Length);
		return;
	}
	Serialize(V, Length);
	std::reverse(Bytes, Bytes + Length);
}

FArchive& operator<<(FArchive& Ar, FString& Value)
{
	if (Ar.IsLoading())
	{
		LoadString(Ar, Value);
	}
	else
	{
		SaveString(Ar, Value);
	}
	return Ar;
}
