// No include guard: closes the block opened by the last Windows/AllowWindowsPlatformTypes.h.

#ifndef WINDOWS_PLATFORM_TYPES_GUARD
#error "Windows/HideWindowsPlatformTypes.h without an open Windows/AllowWindowsPlatformTypes.h"
#endif
#undef WINDOWS_PLATFORM_TYPES_GUARD

#undef INT
#undef UINT
#undef DWORD
#undef FLOAT
