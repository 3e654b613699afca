#pragma once

// The declaration macros live with the delegate types.
#include "Delegates/Delegate.h"
