/*
 * Writes a download body to a file through FArchive's Serialize and counts the bytes against a
 * cap. The first failure is latched and refuses every later chunk. Close flushes the file and
 * reports whether every write succeeded.
 */
#include "Update/VelumoReleaseArchive.h"

#include "GenericPlatform/GenericPlatformFile.h"
#include "HAL/PlatformFileManager.h"
#include "Misc/ScopeLock.h"

FVelumoReleaseArchive::FVelumoReleaseArchive(const FString& Path, int64 InMaxBytes)
	: Handle(FPlatformFileManager::Get().GetPlatformFile().OpenWrite(*Path))
	, MaxBytes(InMaxBytes)
{
	SetIsSaving(true);
	SetIsPersistent(true);
}

FVelumoReleaseArchive::~FVelumoReleaseArchive()
{
	Close();
}

bool FVelumoReleaseArchive::IsOpen() const
{
	return Handle.IsValid();
}

void FVelumoReleaseArchive::Serialize(void* Data, int64 Length)
{
	FScopeLock ScopeLock(&Lock);
	if (bWriteFailed || !Handle.IsValid())
	{
		SetError();
		return;
	}
	// Subtracting instead of adding keeps the test from overflowing: with MaxBytes 100 and 90
	// written, a 20-byte chunk is refused because 20 > 10.
	if (Length > MaxBytes - BytesWritten)
	{
		// No release is this large: the rest is refused before it fills the disk, and the error ends the request.
		bOverLimit = true;
		bWriteFailed = true;
		SetError();
		return;
	}
	if (!Handle->Write(static_cast<const uint8*>(Data), Length))
	{
		bWriteFailed = true;
		SetError();
		return;
	}
	BytesWritten += Length;
}

bool FVelumoReleaseArchive::Close()
{
	FScopeLock ScopeLock(&Lock);
	// The destructor calls this too, so a second Close finds no handle and only reports the
	// latched state.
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
