#pragma once

#include "CoreMinimal.h"

/** Small string operations that several subsystems share. Stateless; any thread. */
class FVelumoStrings
{
public:
	/** Removes every repetition of Character at the start and at the end of Text; the inside stays as it is. */
	static void TrimCharBothEnds(FString& Text, TCHAR Character);
};
