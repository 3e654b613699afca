#pragma once

#include "HAL/Platform.h"

// Assertions for our own invariants. A failed check prints where it failed and aborts, as the engine does.
namespace UE::Host
{
	[[noreturn]] void CheckFailed(const char* Expression, const char* File, int Line);
	bool EnsureFailed(const char* Expression, const char* File, int Line);
}

#define check(Expr) do { if (!(Expr)) { ::UE::Host::CheckFailed(#Expr, __FILE__, __LINE__); } } while (false)
#define checkf(Expr, Format, ...) do { if (!(Expr)) { ::UE::Host::CheckFailed(#Expr, __FILE__, __LINE__); } } while (false)
#define checkSlow(Expr) check(Expr)
#define checkfSlow(Expr, Format, ...) check(Expr)
#define checkNoEntry() ::UE::Host::CheckFailed("checkNoEntry", __FILE__, __LINE__)
#define checkNoReentry()
#define verify(Expr) check(Expr)
#define verifyf(Expr, Format, ...) check(Expr)
#define ensure(Expr) ((Expr) || ::UE::Host::EnsureFailed(#Expr, __FILE__, __LINE__))
#define ensureMsgf(Expr, Format, ...) ((Expr) || ::UE::Host::EnsureFailed(#Expr, __FILE__, __LINE__))
#define ensureAlways(Expr) ensure(Expr)
#define ensureAlwaysMsgf(Expr, Format, ...) ensure(Expr)
