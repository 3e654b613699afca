#pragma once

#include "CoreTypes.h"
#include "HAL/CriticalSection.h"

/** Holds a critical section for its scope, unless Unlock ends the hold early. */
class FScopeLock
{
public:
	[[nodiscard]] explicit FScopeLock(FCriticalSection* InSynchObject)
		: SynchObject(InSynchObject)
	{
		check(SynchObject != nullptr);
		SynchObject->Lock();
	}

	FScopeLock(const FScopeLock&) = delete;
	FScopeLock& operator=(const FScopeLock&) = delete;

	~FScopeLock()
	{
		Unlock();
	}

	void Unlock()
	{
		if (SynchObject != nullptr)
		{
			SynchObject->Unlock();
			SynchObject = nullptr;
		}
	}

private:
	FCriticalSection* SynchObject;
};

/** Releases a held critical section for its scope and takes it back at the end. */
class FScopeUnlock
{
public:
	[[nodiscard]] explicit FScopeUnlock(FCriticalSection* InSynchObject)
		: SynchObject(InSynchObject)
	{
		if (SynchObject != nullptr)
		{
			SynchObject->Unlock();
		}
	}

	FScopeUnlock(const FScopeUnlock&) = delete;
	FScopeUnlock& operator=(const FScopeUnlock&) = delete;

	~FScopeUnlock()
	{
		if (SynchObject != nullptr)
		{
			SynchObject->Lock();
		}
	}

private:
	FCriticalSection* SynchObject;
};
