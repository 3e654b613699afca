#pragma once

#include "GenericPlatform/GenericPlatformHttp.h"

/** Linux has no platform specifics beyond the generic helpers. */
typedef FGenericPlatformHttp FPlatformHttp;
