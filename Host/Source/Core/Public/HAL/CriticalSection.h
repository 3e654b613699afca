#pragma once

#include "CoreTypes.h"

#include <mutex>
#include <shared_mutex>

/** The engine's critical section is recursive on Linux: the owning thread may lock it again. */
class FCriticalSection
{
public:
	FCriticalSection() = default;
	FCriticalSection(const FCriticalSection&) = delete;
	FCriticalSection& operator=(const FCriticalSection&) = delete;

	void Lock()
	{
		Mutex.lock();
	}

	[[nodiscard]] bool TryLock()
	{
		return Mutex.try_lock();
	}

	void Unlock()
	{
		Mutex.unlock();
	}

private:
	std::recursive_mutex Mutex;
};

/** Many readers or one writer; not recursive. */
class FRWLock
{
public:
	FRWLock() = default;
	FRWLock(const FRWLock&) = delete;
	FRWLock& operator=(const FRWLock&) = delete;

	void ReadLock()
	{
		Mutex.lock_shared();
	}

	void WriteLock()
	{
		Mutex.lock();
	}

	[[nodiscard]] bool TryReadLock()
	{
		return Mutex.try_lock_shared();
	}

	[[nodiscard]] bool TryWriteLock()
	{
		return Mutex.try_lock();
	}

	void ReadUnlock()
	{
		Mutex.unlock_shared();
	}

	void WriteUnlock()
	{
		Mutex.unlock();
	}

private:
	std::shared_mutex Mutex;
};
