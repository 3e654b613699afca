#pragma once

// The engine's single-trait header; the traits all live in UnrealTypeTraits.h on the host.
#include "Templates/UnrealTypeTraits.h"
