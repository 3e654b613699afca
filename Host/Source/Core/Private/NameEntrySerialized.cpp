#include "UObject/NameTypes.h"

#include "Misc/Crc.h"
#include "Serialization/Archive.h"

namespace
{
	template <typename CharType>
	int32 TerminatedLength(const CharType* Text)
	{
		int32 Length = 0;
		while (Length < NAME_SIZE - 1 && Text[Length] != 0)
		{
			++Length;
		}
		return Length;
	}

	void ComputeHashes(FNameEntrySerialized& E)
	{
		const FString Plain = E.GetPlainNameString();
		E.CasePreservingHash = static_cast<uint16>(FCrc::StrCrc32(*Plain) & 0xFFFF);
		E.NonCasePreservingHash = static_cast<uint16>(FCrc::StrCrc32(*Plain.ToUpper()) & 0xFFFF);
	}

	void SaveEntry(FArchive& Ar, FNameEntrySerialized& E)
	{
		if (E.bIsWide)
		{
			const int32 Length = TerminatedLength(E.WideName) + 1;
			int32 SaveNum = -Length;
			Ar << SaveNum;
			for (int32 Index = 0; Index < Length; ++Index)
			{
				WIDECHAR Unit = Index + 1 < Length ? E.WideName[Index] : WIDECHAR(0);
				Ar << Unit;
			}
		}
		else
		{
			const int32 Length = TerminatedLength(E.AnsiName) + 1;
			int32 SaveNum = Length;
			Ar << SaveNum;
			E.AnsiName[Length - 1] = '\0';
			Ar.Serialize(E.AnsiName, Length);
		}
		ComputeHashes(E);
	}

	void LoadEntry(FArchive& Ar, FNameEntrySerialized& E)
	{
		int32 SaveNum = 0;
		Ar << SaveNum;
		if (Ar.IsError())
		{
			return;
		}
		E.bIsWide = SaveNum < 0;
		const int64 Length = E.bIsWide ? -static_cast<int64>(SaveNum) : SaveNum;
		// A name never exceeds NAME_SIZE with its terminator; anything longer is a damaged table.
		if (Length > NAME_SIZE)
		{
			Ar.SetCriticalError();
			return;
		}
		if (E.bIsWide)
		{
			for (int64 Index = 0; Index < Length; ++Index)
			{
				Ar << E.WideName[Index];
			}
			E.WideName[Length > 0 ? Length - 1 : 0] = 0;
			E.AnsiName[0] = '\0';
		}
		else
		{
			Ar.Serialize(E.AnsiName, Length);
			E.AnsiName[Length > 0 ? Length - 1 : 0] = '\0';
			E.WideName[0] = 0;
		}
	}
}

FString FNameEntrySerialized::GetPlainNameString() const
{
	if (bIsWide)
	{
		return FString(TerminatedLength(WideName), WideName);
	}
	// Names are stored 8-bit only when every character fits; read the bytes as Latin-1 like the string loader.
	const int32 Length = TerminatedLength(AnsiName);
	TCHAR Wide[NAME_SIZE];
	for (int32 Index = 0; Index < Length; ++Index)
	{
		Wide[Index] = static_cast<TCHAR>(static_cast<unsigned char>(AnsiName[Index]));
	}
	return FString(Length, Wide);
}

FArchive& operator<<(FArchive& Ar, FNameEntrySerialized& E)
{
	if (Ar.IsLoading())
	{
		LoadEntry(Ar, E);
	}
	else
	{
		SaveEntry(Ar, E);
	}
	if (Ar.UEVer() >= VER_UE4_NAME_HASHES_SERIALIZED)
	{
		Ar << E.NonCasePreservingHash;
		Ar << E.CasePreservingHash;
	}
	return Ar;
}
