#pragma once

#include "CoreMinimal.h"
#include "HAL/CriticalSection.h"
#include "Serialization/Archive.h"
#include "Templates/UniquePtr.h"

#include <atomic>

class IFileHandle;

/**
 * Receives a response body and appends it to a file: a range request's part file, or a release archive. The HTTP
 * module writes on its own thread; the owner reads the byte count and closes. The lock keeps a close from
 * interleaving a write. Past MaxBytes the rest is refused and the error stops the request.
 */
class FVelumoPartFileArchive : public FArchive
{
public:
	/** Takes a handle positioned where the body goes (null when the file could not be opened). */
	explicit FVelumoPartFileArchive(TUniquePtr<IFileHandle> InHandle, int64 InMaxBytes = MAX_int64);
	virtual ~FVelumoPartFileArchive() override;

	/** Appends Data; after one failed write nothing more is written, so the file never holds a shifted stream. */
	virtual void Serialize(void* Data, int64 Length) override;

	/** Closes the file; false when any write or the final flush failed. */
	virtual bool Close() override;

	bool IsOpen() const
	{
		return bOpen;
	}

	int64 GetBytesWritten() const
	{
		return BytesWritten.load();
	}

	bool IsOverLimit() const
	{
		return bOverLimit.load();
	}

private:
	FCriticalSection Lock;
	TUniquePtr<IFileHandle> Handle;
	const int64 MaxBytes;
	const bool bOpen;
	std::atomic<int64> BytesWritten{ 0 };
	std::atomic<bool> bOverLimit{ false };
	bool bWriteFailed = false;
};
