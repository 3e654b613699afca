/*
 * Declares the LogJson log category that the Json module exports.
 */
#pragma once

#include "CoreMinimal.h"

JSON_API DECLARE_LOG_CATEGORY_EXTERN(LogJson, Log, All);
