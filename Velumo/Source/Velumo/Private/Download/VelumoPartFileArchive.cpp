#include "Download/VelumoPartFileArchive.h"

#include "GenericPlatform/GenericPlatformFile.h"
#include "Misc/ScopeLock.h"

FVelumoPartFileArchive::FVelumoPartFileArchive(TUniquePtr<IFileHandle> InHandle, int64 InMaxBytes, int64 InMostBytesRead, int64 InHeldBytes)
	: Handle(MoveTemp(InHandle))
	, MaxBytes(InMaxBytes)
	, MostBytesRead(FMath::Max(InMaxBytes, InMostBytesRead))
	, HeldBytes(FMath::Clamp<int64>(InHeldBytes, 0, InMaxBytes))
	, bOpen(Handle.IsValid())
{
	SetIsSaving(true);
	SetIsPersistent(true);
}

FVelumoPartFileArchive::~FVelumoPartFileArchive()
{
	Close();
}

void FVelumoPartFileArchive::Serialize(void* Data, int64 Length)
{
	FScopeLock ScopeLock(&Lock);
	const int64 Before = BytesReceived.load();
	if (bCutOff || Length > MostBytesRead - Before)
	{
		// Longer than any answer worth reading to its end.
		bCutOff = true;
		bOverLimit = true;
		SetError();
		return;
	}
	BytesReceived = Before + Length;
	if (bOverLimit || Length > MaxBytes - Before)
	{
		// Not this file's bytes: nothing of them is written, and whatever was held is dropped.
		bOverLimit = true;
		bHolding = false;
		Held.Empty();
		return;
	}
	if (bHolding && Before + Length <= HeldBytes)
	{
		Held.Append(static_cast<const uint8*>(Data), static_cast<int32>(Length));
		return;
	}
	if (bHolding && !WriteHeld())
	{
		SetError();
		return;
	}
	if (bWriteFailed || !Handle.IsValid() || !Handle->Write(static_cast<const uint8*>(Data), Length))
	{
		// Bytes after a lost piece would land at the wrong offset: once a write fails, the rest is refused and the
		// error stops the request.
		bWriteFailed = true;
		SetError();
		return;
	}
	BytesWritten += Length;
}

bool FVelumoPartFileArchive::WriteHeld()
{
	bHolding = false;
	const bool bWritten = Held.Num() == 0 || (!bWriteFailed && Handle.IsValid() && Handle->Write(Held.GetData(), Held.Num()));
	if (!bWritten)
	{
		bWriteFailed = true;
	}
	else
	{
		BytesWritten += Held.Num();
	}
	Held.Empty();
	return bWritten;
}

bool FVelumoPartFileArchive::Keep()
{
	FScopeLock ScopeLock(&Lock);
	if (bHolding && !bOverLimit)
	{
		WriteHeld();
	}
	return !bWriteFailed;
}

bool FVelumoPartFileArchive::Close()
{
	FScopeLock ScopeLock(&Lock);
	bHolding = false;
	Held.Empty();
	if (Handle.IsValid())
	{
		if (!Handle->Flush())
		{
			bWriteFailed = true;
		}
		Handle.Reset();
	}
	return !bWriteFailed;
}
