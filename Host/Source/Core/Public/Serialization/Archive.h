#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"
#include "UObject/ObjectVersion.h"

#include <type_traits>

class FName;

/**
 * Base of every byte stream: file readers and writers, memory archives, the plugin's own sinks.
 * Saving archives take bytes in Serialize; loading archives hand them out.
 */
class FArchive
{
public:
	FArchive() = default;
	FArchive(const FArchive&) = default;
	FArchive& operator=(const FArchive&) = default;
	virtual ~FArchive() = default;

	/** Saving: V -> storage. Loading: storage -> V. The base has no storage. */
	virtual void Serialize(void* V, int64 Length);
	virtual void SerializeBits(void* V, int64 LengthBits);
	virtual void Seek(int64 InPos);
	virtual int64 Tell();
	virtual int64 TotalSize();
	virtual bool AtEnd();
	virtual void Flush();
	/** Finishes and closes the backing handle; false when anything failed. */
	virtual bool Close();
	virtual FString GetArchiveName() const;
	virtual FArchive& operator<<(FName& Value);

	/** Serializes a value of Length bytes, swapping its bytes when the archive says so. */
	void ByteOrderSerialize(void* V, int64 Length);

	bool IsLoading() const { return bIsLoading; }
	bool IsSaving() const { return bIsSaving; }
	bool IsPersistent() const { return bIsPersistent; }
	bool IsTransacting() const { return false; }
	bool IsTextFormat() const { return false; }
	bool IsError() const { return bIsError; }
	bool GetError() const { return bIsError; }
	bool IsCriticalError() const { return bIsCriticalError; }
	bool IsByteSwapping() const { return bForceByteSwapping; }
	bool IsFilterEditorOnly() const { return bFilterEditorOnly; }
	FPackageFileVersion UEVer() const { return UEVersion; }
	int32 LicenseeUEVer() const { return LicenseeUEVersion; }
	bool IsForcingUnicode() const { return bForceUnicode; }

	virtual void SetIsLoading(bool bInIsLoading) { bIsLoading = bInIsLoading; }
	virtual void SetIsSaving(bool bInIsSaving) { bIsSaving = bInIsSaving; }
	virtual void SetIsPersistent(bool bInIsPersistent) { bIsPersistent = bInIsPersistent; }
	virtual void SetFilterEditorOnly(bool bInFilterEditorOnly) { bFilterEditorOnly = bInFilterEditorOnly; }
	virtual void SetUEVer(FPackageFileVersion InVer) { UEVersion = InVer; }
	virtual void SetLicenseeUEVer(int32 InVer) { LicenseeUEVersion = InVer; }
	void SetForceUnicode(bool bInForceUnicode) { bForceUnicode = bInForceUnicode; }
	void SetByteSwapping(bool Enabled) { bForceByteSwapping = Enabled; }
	void SetError() { bIsError = true; }
	void SetCriticalError() { bIsError = true; bIsCriticalError = true; }
	void ClearError() { bIsError = false; bIsCriticalError = false; }

	friend FArchive& operator<<(FArchive& Ar, ANSICHAR& Value) { Ar.Serialize(&Value, 1); return Ar; }
	friend FArchive& operator<<(FArchive& Ar, WIDECHAR& Value) { Ar.ByteOrderSerialize(&Value, sizeof(Value)); return Ar; }
	friend FArchive& operator<<(FArchive& Ar, char32_t& Value) { Ar.ByteOrderSerialize(&Value, sizeof(Value)); return Ar; }
	friend FArchive& operator<<(FArchive& Ar, uint8& Value) { Ar.Serialize(&Value, 1); return Ar; }
	friend FArchive& operator<<(FArchive& Ar, int8& Value) { Ar.Serialize(&Value, 1); return Ar; }
	friend FArchive& operator<<(FArchive& Ar, uint16& Value) { Ar.ByteOrderSerialize(&Value, sizeof(Value)); return Ar; }
	friend FArchive& operator<<(FArchive& Ar, int16& Value) { Ar.ByteOrderSerialize(&Value, sizeof(Value)); return Ar; }
	friend FArchive& operator<<(FArchive& Ar, uint32& Value) { Ar.ByteOrderSerialize(&Value, sizeof(Value)); return Ar; }
	friend FArchive& operator<<(FArchive& Ar, int32& Value) { Ar.ByteOrderSerialize(&Value, sizeof(Value)); return Ar; }
	friend FArchive& operator<<(FArchive& Ar, uint64& Value) { Ar.ByteOrderSerialize(&Value, sizeof(Value)); return Ar; }
	friend FArchive& operator<<(FArchive& Ar, int64& Value) { Ar.ByteOrderSerialize(&Value, sizeof(Value)); return Ar; }
	friend FArchive& operator<<(FArchive& Ar, float& Value) { Ar.ByteOrderSerialize(&Value, sizeof(Value)); return Ar; }
	friend FArchive& operator<<(FArchive& Ar, double& Value) { Ar.ByteOrderSerialize(&Value, sizeof(Value)); return Ar; }

	/** A bool travels as a 32-bit value; anything but 0 or 1 marks the archive failed. */
	friend FArchive& operator<<(FArchive& Ar, bool& Value)
	{
		uint32 Stored = Value ? 1 : 0;
		Ar.ByteOrderSerialize(&Stored, sizeof(Stored));
		if (Stored > 1)
		{
			Ar.SetError();
		}
		Value = Stored != 0;
		return Ar;
	}

	template <typename EnumType>
		requires(std::is_enum_v<EnumType> && !std::is_convertible_v<EnumType, int64>)
	friend FArchive& operator<<(FArchive& Ar, EnumType& Value)
	{
		return Ar << reinterpret_cast<std::underlying_type_t<EnumType>&>(Value);
	}

private:
	bool bIsLoading = false;
	bool bIsSaving = false;
	bool bIsPersistent = false;
	bool bIsError = false;
	bool bIsCriticalError = false;
	bool bForceByteSwapping = false;
	bool bFilterEditorOnly = false;
	bool bForceUnicode = false;
	FPackageFileVersion UEVersion = GPackageFileUEVersion();
	int32 LicenseeUEVersion = GPackageFileLicenseeUEVersion();
};

/**
 * The engine's string layout: int32 count with the terminator, then 8-bit text (count > 0, all below 0x80 when
 * saved) or UTF-16 (count < 0). A count larger than what is left marks the archive failed instead of allocating.
 */
FArchive& operator<<(FArchive& Ar, FString& Value);
