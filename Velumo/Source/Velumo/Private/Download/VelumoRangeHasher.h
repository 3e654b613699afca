#pragma once

#include "CoreMinimal.h"
#include "Async/Future.h"
#include "HAL/CriticalSection.h"

class FVelumoPartFileHold;
struct evp_md_ctx_st;

/**
 * The SHA-256 of a part file, computed range by range on the thread pool while later ranges still arrive, so
 * that verifying a finished download reads only what came last. Ranges are hashed in the order added and must
 * follow each other from byte 0. The game thread adds ranges and asks for the result; one pool task at a time
 * reads the file, which the download's writer may be appending to meanwhile.
 */
class FVelumoRangeHasher : public TSharedFromThis<FVelumoRangeHasher, ESPMode::ThreadSafe>
{
public:
	/** Hold keeps a cancelled download's part file from being left behind while this hasher reads it. */
	FVelumoRangeHasher(FString InPath, TSharedPtr<FVelumoPartFileHold, ESPMode::ThreadSafe> InHold);
	~FVelumoRangeHasher();

	FVelumoRangeHasher(const FVelumoRangeHasher&) = delete;
	FVelumoRangeHasher& operator=(const FVelumoRangeHasher&) = delete;

	/** Game thread: bytes [Start, Start + Length) are on disk. A range that does not follow the last one spoils the digest. */
	void AddRange(int64 Start, int64 Length);

	/** Game thread: where the ranges added so far end. */
	int64 GetAddedEnd() const
	{
		return AddedEnd;
	}

	/**
	 * The digest (lower-case hex) once every added range is hashed, fulfilled on a pool thread or at once; the empty
	 * text when the ranges do not cover exactly the first Size bytes or a read failed. Call once.
	 */
	TFuture<FString> Finish(int64 Size);

private:
	void Drain();
	bool HashRange(int64 Start, int64 Length);
	void CompleteIfDone();

	const FString Path;
	const TSharedPtr<FVelumoPartFileHold, ESPMode::ThreadSafe> Hold;
	int64 AddedEnd = 0;

	FCriticalSection Lock;
	TArray<TPair<int64, int64>> Pending;
	bool bDraining = false;
	bool bFailed = false;
	int64 HashedEnd = 0;
	evp_md_ctx_st* Context = nullptr;
	bool bFinishing = false;
	int64 FinishSize = 0;
	TPromise<FString> Result;
	bool bResultSet = false;
};
