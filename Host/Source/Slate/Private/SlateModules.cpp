#include "Modules/ModuleManager.h"

IMPLEMENT_MODULE(FDefaultModuleImpl, SlateCore)
IMPLEMENT_MODULE(FDefaultModuleImpl, Slate)
