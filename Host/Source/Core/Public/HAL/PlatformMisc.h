#pragma once

#include "GenericPlatform/GenericPlatformMisc.h"

struct FUnixPlatformMisc : public FGenericPlatformMisc
{
};

struct FLinuxPlatformMisc : public FUnixPlatformMisc
{
};

typedef FLinuxPlatformMisc FPlatformMisc;
