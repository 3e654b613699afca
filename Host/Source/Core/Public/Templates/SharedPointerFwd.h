#pragma once

#include "CoreTypes.h"

/** Both modes count references atomically on the host; the mode only keeps the engine's type identity. */
enum class ESPMode : uint8
{
	NotThreadSafe = 0,
	ThreadSafe = 1
};

template <class ObjectType, ESPMode InMode = ESPMode::ThreadSafe>
class TSharedRef;

template <class ObjectType, ESPMode InMode = ESPMode::ThreadSafe>
class TSharedPtr;

template <class ObjectType, ESPMode InMode = ESPMode::ThreadSafe>
class TWeakPtr;

template <class ObjectType, ESPMode InMode = ESPMode::ThreadSafe>
class TSharedFromThis;
