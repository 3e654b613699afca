/*
 * Writes through Serialize into a byte array the caller owns, growing it and moving Offset; with
 * bSetOffset the writer starts at the array's end and so appends to it.
 */
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Serialization/MemoryArchive.h"

#include <cstring>

/** Writes into a caller's byte array, growing it as needed. */
template <int IndexSize>
class TMemoryWriter : public FMemoryArchive
{
public:
	TMemoryWriter(TArray<uint8>& InBytes, bool bIsPersistent = false, bool bSetOffset = false)
		: Bytes(InBytes)
	{
		SetIsSaving(true);
		SetIsPersistent(bIsPersistent);
		if (bSetOffset)
		{
			Offset = InBytes.Num();
		}
	}

	virtual void Serialize(void* Data, int64 Num) override
	{
		/* Once the archive has failed, every later write is dropped. */
		if (Num <= 0 || IsError())
		{
			return;
		}
		/* Only the part beyond the current end is added: Offset 2 and Num 4 over 3 bytes adds 3,
		   and byte 2 is overwritten. */
		const int64 NumBytesToAdd = Offset + Num - Bytes.Num();
		if (NumBytesToAdd > 0)
		{
			Bytes.AddUninitialized(static_cast<int32>(NumBytesToAdd));
		}
		std::memcpy(Bytes.GetData() + Offset, Data, static_cast<size_t>(Num));
		Offset += Num;
	}

	virtual int64 TotalSize() override { return Bytes.Num(); }
	virtual FString GetArchiveName() const override { return FString(TEXT("FMemoryWriter")); }

protected:
	TArray<uint8>& Bytes;
};

typedef TMemoryWriter<32> FMemoryWriter;
typedef TMemoryWriter<64> FMemoryWriter64;
