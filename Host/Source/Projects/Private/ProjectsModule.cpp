#include "Modules/ModuleManager.h"

// The plugin and project managers are singletons reached through their Get(); the module exists so that code
// naming "Projects" as a dependency finds it.
IMPLEMENT_MODULE(FDefaultModuleImpl, Projects);
