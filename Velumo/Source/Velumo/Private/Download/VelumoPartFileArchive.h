#pragma once

#include "CoreMinimal.h"
#include "HAL/CriticalSection.h"
#include "Serialization/Archive.h"
#include "Templates/UniquePtr.h"

#include <atomic>

class IFileHandle;

/**
 * Receives a response body and appends it to a file: a range request's part file, or a release archive. The HTTP
 * module writes on its own thread; the owner reads the byte counts and closes. The lock keeps a close from
 * interleaving a write. Past MaxBytes nothing more is written, and the error stops the request once the body is
 * longer than MostBytesRead as well.
 */
class FVelumoPartFileArchive : public FArchive
{
public:
	/**
	 * Takes a handle positioned where the body goes (null when the file could not be opened). A body longer than
	 * MaxBytes is read on, unwritten, up to MostBytesRead bytes, so that the answer ends and its status can be
	 * judged. The first HeldBytes stay in memory and reach the file only when the body grows past them or Keep
	 * takes the answer, so a short answer that is not taken never touches the file.
	 */
	explicit FVelumoPartFileArchive(TUniquePtr<IFileHandle> InHandle, int64 InMaxBytes = MAX_int64, int64 InMostBytesRead = 0,
		int64 InHeldBytes = 0);
	virtual ~FVelumoPartFileArchive() override;

	/** Appends Data; after one failed write nothing more is written, so the file never holds a shifted stream. */
	virtual void Serialize(void* Data, int64 Length) override;

	/** The answer is taken: what is still held in memory goes to the file. False when that write failed. */
	bool Keep();

	/** Closes the file, dropping what is still held; false when any write or the final flush failed. */
	virtual bool Close() override;

	bool IsOpen() const
	{
		return bOpen;
	}

	/** Bytes in the file. */
	int64 GetBytesWritten() const
	{
		return BytesWritten.load();
	}

	/** Bytes of the body so far, written, held or read past MaxBytes. */
	int64 GetBytesReceived() const
	{
		return BytesReceived.load();
	}

	/** The body is longer than MaxBytes. */
	bool IsOverLimit() const
	{
		return bOverLimit.load();
	}

	/** The body outgrew MostBytesRead too and was stopped: its answer never ended. */
	bool IsCutOff() const
	{
		return bCutOff.load();
	}

private:
	bool WriteHeld();

	FCriticalSection Lock;
	TUniquePtr<IFileHandle> Handle;
	const int64 MaxBytes;
	const int64 MostBytesRead;
	const int64 HeldBytes;
	const bool bOpen;
	TArray<uint8> Held;
	bool bHolding = true;
	std::atomic<int64> BytesWritten{ 0 };
	std::atomic<int64> BytesReceived{ 0 };
	std::atomic<bool> bOverLimit{ false };
	std::atomic<bool> bCutOff{ false };
	bool bWriteFailed = false;
};
