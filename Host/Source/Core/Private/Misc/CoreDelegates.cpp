#include "Misc/CoreDelegates.h"

// Constant-initialised, so modules that register from static initialisers in other files find them ready.
constinit FSimpleMulticastDelegate FCoreDelegates::OnFEngineLoopInitComplete;
constinit FSimpleMulticastDelegate FCoreDelegates::OnPostEngineInit;
constinit FSimpleMulticastDelegate FCoreDelegates::OnEnginePreExit;
constinit FSimpleMulticastDelegate FCoreDelegates::OnPreExit;
constinit FSimpleMulticastDelegate FCoreDelegates::OnExit;
