#pragma once

#include "CoreMinimal.h"

struct FToolMenuEntry;

// Host-only: what tests and the run use to see and press the editor's menu entries.
namespace UE::Host
{
	/** The entry, or null; the pointer lasts until the menu changes. */
	const FToolMenuEntry* FindToolMenuEntry(FName MenuName, FName EntryName);

	/** A user presses the entry; false when it is not there or its action may not run. */
	bool InvokeToolMenuEntry(FName MenuName, FName EntryName);

	/** Every menu with its sections and entries, one line each. */
	FString DescribeToolMenus();
}
