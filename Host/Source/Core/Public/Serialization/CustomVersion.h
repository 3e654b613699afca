#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Misc/Guid.h"
#include "UObject/NameTypes.h"

class FArchive;

/** How a container of custom versions is laid out on disk; package summaries name it by their legacy version. */
enum class ECustomVersionSerializationFormat
{
	Unknown,
	Guids,
	Enums,
	Optimized,

	CustomVersion_Automatic_Plus_One,
	Latest = CustomVersion_Automatic_Plus_One - 1
};

/** One system's own version number, keyed by that system's GUID. */
struct FCustomVersion
{
	FCustomVersion() = default;
	FCustomVersion(FGuid InKey, int32 InVersion, FName InFriendlyName)
		: Key(InKey)
		, Version(InVersion)
		, FriendlyName(InFriendlyName)
	{
	}

	FName GetFriendlyName() const
	{
		return FriendlyName;
	}

	bool operator==(FGuid InKey) const
	{
		return Key == InKey;
	}
	bool operator!=(FGuid InKey) const
	{
		return Key != InKey;
	}

	/** The optimized layout: the key and the version. */
	friend CORE_API FArchive& operator<<(FArchive& Ar, FCustomVersion& Version);

	FGuid Key;
	int32 Version = 0;
	int32 ReferenceCount = 1;

private:
	FName FriendlyName;
};

typedef TArray<FCustomVersion> FCustomVersionArray;

/** The custom versions a package or archive was written with. */
class CORE_API FCustomVersionContainer
{
public:
	const FCustomVersionArray& GetAllVersions() const
	{
		return Versions;
	}

	/** The version of that key, or null when the container does not hold it. */
	const FCustomVersion* GetVersion(FGuid CustomKey) const;
	/** Adds the key or replaces its version. */
	void SetVersion(FGuid CustomKey, int32 Version, FName FriendlyName);
	void Empty()
	{
		Versions.Empty();
	}

	/**
	 * Reads or writes the container in the given layout. A count that the rest of a loading archive cannot
	 * hold marks the archive failed and leaves the container empty.
	 */
	void Serialize(FArchive& Ar, ECustomVersionSerializationFormat Format = ECustomVersionSerializationFormat::Latest);

	/** The versions registered by the running editor's systems (none are registered by the host). */
	static const FCustomVersionContainer& GetRegistered();

	bool operator==(const FCustomVersionContainer& Other) const;
	bool operator!=(const FCustomVersionContainer& Other) const
	{
		return !(*this == Other);
	}

private:
	FCustomVersionArray Versions;
};
