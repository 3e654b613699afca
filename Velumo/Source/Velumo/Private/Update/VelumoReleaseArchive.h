#pragma once

#include "CoreMinimal.h"
#include "HAL/CriticalSection.h"
#include "Serialization/Archive.h"
#include "Templates/UniquePtr.h"

#include <atomic>

class IFileHandle;

/**
 * Receives the body of a release download and writes it to the archive file as it arrives, on the HTTP module's
 * thread, so the game thread never holds or writes the archive. Past MaxBytes it refuses the rest and the error
 * stops the request. Closed off the game thread once the request has completed.
 */
class FVelumoReleaseArchive : public FArchive
{
public:
	/** Opens Path for writing, replacing any file; IsOpen tells whether that worked. */
	FVelumoReleaseArchive(const FString& Path, int64 InMaxBytes);
	virtual ~FVelumoReleaseArchive() override;

	bool IsOpen() const;

	virtual void Serialize(void* Data, int64 Length) override;

	/** Closes the file; false when a write, the limit or the final flush failed. */
	virtual bool Close() override;

	bool IsOverLimit() const
	{
		return bOverLimit.load();
	}

private:
	FCriticalSection Lock;
	TUniquePtr<IFileHandle> Handle;
	int64 MaxBytes = 0;
	int64 BytesWritten = 0;
	bool bWriteFailed = false;
	std::atomic<bool> bOverLimit{ false };
};
