#pragma once

#include "CoreMinimal.h"
#include "Templates/SharedPointer.h"

class ISettingsSection;

// Host-only: the registered settings pages, for tests.
namespace UE::Host
{
	/** The section registered under the three names, or null. */
	TSharedPtr<ISettingsSection> FindSettingsSection(FName ContainerName, FName CategoryName, FName SectionName);
}
