#include "Misc/AssertionMacros.h"

#include <cstdio>
#include <cstdlib>

namespace UE::Host
{
	void CheckFailed(const char* Expression, const char* File, int Line)
	{
		std::fprintf(stderr, "Assertion failed: %s [%s:%d]\n", Expression, File, Line);
		std::fflush(stderr);
		std::abort();
	}

	bool EnsureFailed(const char* Expression, const char* File, int Line)
	{
		std::fprintf(stderr, "Ensure condition failed: %s [%s:%d]\n", Expression, File, Line);
		return false;
	}
}
