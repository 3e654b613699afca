#include "Download/VelumoPartFileArchive.h"

#include "GenericPlatform/GenericPlatformFile.h"
#include "Misc/ScopeLock.h"

FVelumoPartFileArchive::FVelumoPartFileArchive(TUniquePtr<IFileHandle> InHandle, int64 InMaxBytes)
	: Handle(MoveTemp(InHandle))
	, MaxBytes(InMaxBytes)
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
	if (!bWriteFailed && Length > MaxBytes - BytesWritten.load())
	{
		bOverLimit = true;
		bWriteFailed = true;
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

bool FVelumoPartFileArchive::Close()
{
	FScopeLock ScopeLock(&Lock);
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
