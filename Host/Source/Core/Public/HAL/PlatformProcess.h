#pragma once

#include "GenericPlatform/GenericPlatformProcess.h"

struct FUnixPlatformProcess : public FGenericPlatformProcess
{
};

struct FLinuxPlatformProcess : public FUnixPlatformProcess
{
};

typedef FLinuxPlatformProcess FPlatformProcess;
