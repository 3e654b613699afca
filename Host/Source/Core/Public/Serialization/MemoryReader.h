/*
 * Reads bytes out of memory the reader does not own: FMemoryReaderView copies from a caller's span
 * and advances Offset, and FMemoryReader only builds such a view over a TArray. All typed reads of
 * FArchive reach the bytes through Serialize here.
 */
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Containers/ArrayView.h"
#include "Serialization/MemoryArchive.h"

#include <cstring>

/** Reads from a caller's bytes, which must outlive it. Reading past the end marks the archive failed. */
class FMemoryReaderView : public FMemoryArchive
{
public:
	explicit FMemoryReaderView(TArrayView<const uint8> InBytes, bool bIsPersistent = false)
		: Data(InBytes.GetData())
		, Size(InBytes.Num())
	{
		SetIsLoading(true);
		SetIsPersistent(bIsPersistent);
	}

	/* A read that would pass Size, or any read after an earlier failure, zero-fills the output,
	   sets the error and leaves Offset where it was. For example, Size 4, Offset 2, Num 4 gives 6
	   > 4, so four zero bytes come back. A zero or negative Num does nothing and sets no error. */
	virtual void Serialize(void* OutData, int64 Num) override
	{
		if (Num <= 0)
		{
			return;
		}
		if (IsError() || Offset < 0 || Offset + Num > Size)
		{
			std::memset(OutData, 0, static_cast<size_t>(Num));
			SetError();
			return;
		}
		std::memcpy(OutData, Data + Offset, static_cast<size_t>(Num));
		Offset += Num;
	}

	virtual int64 TotalSize() override { return Size; }
	virtual FString GetArchiveName() const override { return FString(TEXT("FMemoryReaderView")); }

private:
	const uint8* Data;
	int64 Size;
};

class FMemoryReader : public FMemoryReaderView
{
public:
	explicit FMemoryReader(const TArray<uint8>& InBytes, bool bIsPersistent = false)
		: FMemoryReaderView(TArrayView<const uint8>(InBytes.GetData(), InBytes.Num()), bIsPersistent)
	{
	}

	virtual FString GetArchiveName() const override { return FString(TEXT("FMemoryReader")); }
};
