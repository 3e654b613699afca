/*
 * Hashes a part file's contiguous ranges on the thread pool as they arrive. AddRange queues each
 * range under the lock and starts at most one pool task. That task pops ranges in order, reads
 * each through its own read handle and feeds the SHA-256 context. Finish records the expected
 * size. CompleteIfDone runs from both Finish and the end of Drain, and fulfils the promise exactly
 * once: with the hex digest, or with empty text on any failure.
 */
#include "Download/VelumoRangeHasher.h"

#include "Download/VelumoPartFileHold.h"
#include "Platform/VelumoCrypto.h"

#include "Async/Async.h"
#include "GenericPlatform/GenericPlatformFile.h"
#include "HAL/PlatformFileManager.h"
#include "Misc/ScopeLock.h"
#include "Templates/UniquePtr.h"

THIRD_PARTY_INCLUDES_START
#include <openssl/evp.h>
THIRD_PARTY_INCLUDES_END

namespace
{
	constexpr int64 ReadBufferSize = 1024 * 1024;
}

FVelumoRangeHasher::FVelumoRangeHasher(FString InPath, TSharedPtr<FVelumoPartFileHold, ESPMode::ThreadSafe> InHold)
	: Path(MoveTemp(InPath))
	, Hold(MoveTemp(InHold))
	, Context(EVP_MD_CTX_new())
{
	// A context that cannot be made or initialised marks the hasher failed from the start, so
	// Finish later yields the empty text.
	bFailed = Context == nullptr || EVP_DigestInit_ex(Context, EVP_sha256(), nullptr) != 1;
}

FVelumoRangeHasher::~FVelumoRangeHasher()
{
	// Whoever waits gets an answer: no digest.
	if (!bResultSet)
	{
		Result.SetValue(FString());
	}
	EVP_MD_CTX_free(Context);
}

void FVelumoRangeHasher::AddRange(int64 Start, int64 Length)
{
	bool bStart = false;
	{
		FScopeLock ScopeLock(&Lock);
		// Ranges must touch: after [0, 100) AddedEnd is 100, so AddRange(150, 50) fails the hasher
		// and is not queued. A range added after Finish fails it too.
		if (Start != AddedEnd || Length <= 0 || bFinishing)
		{
			bFailed = true;
			return;
		}
		AddedEnd = Start + Length;
		Pending.Add(TPair<int64, int64>(Start, Length));
		// A task starts only when none runs and nothing has failed; a running Drain picks up the
		// new entry on its next pass.
		bStart = !bDraining && !bFailed;
		bDraining = bDraining || bStart;
	}
	if (bStart)
	{
		// The task's shared reference keeps the hasher, and with it Hold, alive until Drain
		// returns.
		TSharedRef<FVelumoRangeHasher, ESPMode::ThreadSafe> This = AsShared();
		Async(EAsyncExecution::ThreadPool, [This]()
		{
			This->Drain();
		});
	}
}

TFuture<FString> FVelumoRangeHasher::Finish(int64 Size)
{
	TFuture<FString> Future = Result.GetFuture();
	{
		FScopeLock ScopeLock(&Lock);
		bFinishing = true;
		FinishSize = Size;
		bFailed = bFailed || AddedEnd != Size;
	}
	CompleteIfDone();
	return Future;
}

void FVelumoRangeHasher::Drain()
{
	for (;;)
	{
		TPair<int64, int64> Range;
		{
			FScopeLock ScopeLock(&Lock);
			// On failure the rest of the queue is dropped unread.
			if (Pending.Num() == 0 || bFailed)
			{
				Pending.Empty();
				bDraining = false;
				break;
			}
			Range = Pending[0];
			Pending.RemoveAt(0);
		}
		// The read runs outside the lock, so AddRange on the game thread never waits on the disk.
		const bool bHashed = HashRange(Range.Key, Range.Value);
		FScopeLock ScopeLock(&Lock);
		bFailed = bFailed || !bHashed;
		HashedEnd = bHashed ? Range.Key + Range.Value : HashedEnd;
	}
	CompleteIfDone();
}

bool FVelumoRangeHasher::HashRange(int64 Start, int64 Length)
{
	// The download's writer may hold the file open to append the next range.
	TUniquePtr<IFileHandle> Reader(FPlatformFileManager::Get().GetPlatformFile().OpenRead(*Path, true));
	if (!Reader.IsValid() || !Reader->Seek(Start))
	{
		return false;
	}
	TArray<uint8> Buffer;
	// The buffer is at most 1 MiB: a 3.5 MiB range is read as 1, 1, 1 and 0.5 MiB chunks.
	Buffer.SetNumUninitialized(static_cast<int32>(FMath::Min(Length, ReadBufferSize)));
	for (int64 Left = Length; Left > 0;)
	{
		const int64 Chunk = FMath::Min(Left, ReadBufferSize);
		if (!Reader->Read(Buffer.GetData(), Chunk) || EVP_DigestUpdate(Context, Buffer.GetData(), static_cast<size_t>(Chunk)) != 1)
		{
			return false;
		}
		Left -= Chunk;
	}
	return true;
}

void FVelumoRangeHasher::CompleteIfDone()
{
	FString Digest;
	{
		FScopeLock ScopeLock(&Lock);
		// It waits while a task still drains, unless hashing already failed; in that case the
		// empty answer is given at once.
		if (!bFinishing || bResultSet || (bDraining && !bFailed))
		{
			return;
		}
		bResultSet = true;
		uint8 Bytes[EVP_MAX_MD_SIZE];
		unsigned int Length = 0;
		if (!bFailed && HashedEnd == FinishSize && EVP_DigestFinal_ex(Context, Bytes, &Length) == 1)
		{
			Digest = FVelumoCrypto::LowerHex(Bytes, static_cast<int32>(Length));
		}
	}
	// The promise is set outside the lock, so whatever continues from the future does not run
	// under it.
	Result.SetValue(MoveTemp(Digest));
}
