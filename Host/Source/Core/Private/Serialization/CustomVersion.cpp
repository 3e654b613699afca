#include "Serialization/CustomVersion.h"

#include "Serialization/Archive.h"

namespace
{
	/** Smallest size of one entry on disk in each layout, to refuse counts that the file cannot hold. */
	int64 MinEntryBytes(ECustomVersionSerializationFormat Format)
	{
		switch (Format)
		{
		case ECustomVersionSerializationFormat::Enums:
			return 8;
		case ECustomVersionSerializationFormat::Guids:
			return 24;
		default:
			return 20;
		}
	}

	bool CountFits(FArchive& Ar, int32 Count, ECustomVersionSerializationFormat Format)
	{
		if (Count < 0)
		{
			return false;
		}
		const int64 Size = Ar.TotalSize();
		const int64 Pos = Ar.Tell();
		if (Size < 0 || Pos < 0)
		{
			return true;
		}
		return static_cast<int64>(Count) * MinEntryBytes(Format) <= Size - Pos;
	}

	void SerializeEntry(FArchive& Ar, FCustomVersion& Entry, ECustomVersionSerializationFormat Format)
	{
		switch (Format)
		{
		case ECustomVersionSerializationFormat::Enums:
		{
			// The oldest layout keyed a version by a 32-bit tag; it lives on as the last word of the key.
			uint32 Tag = Entry.Key.D;
			Ar << Tag;
			Ar << Entry.Version;
			Entry.Key = FGuid(0, 0, 0, Tag);
			return;
		}
		case ECustomVersionSerializationFormat::Guids:
		{
			FString FriendlyName = Entry.GetFriendlyName().ToString();
			Ar << Entry.Key;
			Ar << Entry.Version;
			Ar << FriendlyName;
			if (Ar.IsLoading())
			{
				Entry = FCustomVersion(Entry.Key, Entry.Version, FName(*FriendlyName));
			}
			return;
		}
		default:
			Ar << Entry;
			return;
		}
	}
}

FArchive& operator<<(FArchive& Ar, FCustomVersion& Version)
{
	Ar << Version.Key;
	Ar << Version.Version;
	return Ar;
}

const FCustomVersion* FCustomVersionContainer::GetVersion(FGuid CustomKey) const
{
	return Versions.FindByPredicate([&CustomKey](const FCustomVersion& Entry) { return Entry.Key == CustomKey; });
}

void FCustomVersionContainer::SetVersion(FGuid CustomKey, int32 Version, FName FriendlyName)
{
	for (FCustomVersion& Entry : Versions)
	{
		if (Entry.Key == CustomKey)
		{
			Entry.Version = Version;
			return;
		}
	}
	Versions.Add(FCustomVersion(CustomKey, Version, FriendlyName));
}

void FCustomVersionContainer::Serialize(FArchive& Ar, ECustomVersionSerializationFormat Format)
{
	int32 Count = Versions.Num();
	Ar << Count;
	if (!Ar.IsLoading())
	{
		for (FCustomVersion& Entry : Versions)
		{
			SerializeEntry(Ar, Entry, Format);
		}
		return;
	}

	Versions.Empty();
	if (Ar.IsError() || !CountFits(Ar, Count, Format))
	{
		Ar.SetError();
		return;
	}
	Versions.Reserve(Count);
	for (int32 Index = 0; Index < Count && !Ar.IsError(); ++Index)
	{
		FCustomVersion Entry;
		SerializeEntry(Ar, Entry, Format);
		Versions.Add(Entry);
	}
	if (Ar.IsError())
	{
		Versions.Empty();
	}
}

const FCustomVersionContainer& FCustomVersionContainer::GetRegistered()
{
	static const FCustomVersionContainer Registered;
	return Registered;
}

bool FCustomVersionContainer::operator==(const FCustomVersionContainer& Other) const
{
	if (Versions.Num() != Other.Versions.Num())
	{
		return false;
	}
	for (const FCustomVersion& Entry : Versions)
	{
		const FCustomVersion* Match = Other.GetVersion(Entry.Key);
		if (!Match || Match->Version != Entry.Version)
		{
			return false;
		}
	}
	return true;
}
