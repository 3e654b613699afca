/*
 * Defines the LogJson log category and registers the Json module with the default module
 * implementation.
 */
#include "JsonGlobals.h"

#include "Modules/ModuleManager.h"

DEFINE_LOG_CATEGORY(LogJson);

IMPLEMENT_MODULE(FDefaultModuleImpl, Json);
