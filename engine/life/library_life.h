// The engine's life: start-up in its fixed order and shut-down in reverse (which the fatal
// exit, base/library_abort, runs). Start-up clears the engine state block except for the values a program may
// have set before it.
#pragma once

#include "QvLib.h"
#include "app/engine_settings.h"  // IsLibraryInitialized_NoLock

int InitializeLibrary_NoLock();
int TerminateLibrary_NoLock();

int InitComLibrary();
int TermComLibrary();
int InitWindowSystem();
int TermWindowSystem();

// Every value of the window, run and start-up state back to zero, settings included, as the
// program's own clearing of the state block leaves it.
void ResetLibraryLifeState();
