#pragma once

#include "CoreMinimal.h"
#include "HAL/CriticalSection.h"
#include "Serialization/Archive.h"
#include "Templates/UniquePtr.h"

#include <atomic>

class IFileHandle;

/**
 * Receives one range request's response body and appends it to a part file. The HTTP module writes on its own
 * thread; the game thread reads the byte count and closes. The lock keeps a close from interleaving a write.
 */
class FVelumoPartFileArchive : public FArchive
{
public:
	/** Takes an open handle positioned at the end of the part file. */
	explicit FVelumoPartFileArchive(TUniquePtr<IFileHandle> InHandle);
	virtual ~FVelumoPartFileArchive() override;

	/** Appends Data; after one failed write nothing more is written, so the file never holds a shifted stream. */
	virtual void Serialize(void* Data, int64 Length) override;

	/** Closes the file; false when any write or the final flush failed. */
	virtual bool Close() override;

	int64 GetBytesWritten() const
	{
		return BytesWritten.load();
	}

private:
	FCriticalSection Lock;
	TUniquePtr<IFileHandle> Handle;
	std::atomic<int64> BytesWritten{ 0 };
	bool bWriteFailed = false;
};
