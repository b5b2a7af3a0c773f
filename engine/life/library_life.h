// The engine's life: start-up in its fixed order, shut-down in reverse, and the one fatal
// exit. Start-up clears the engine state block except for the values a program may have set
// before it.
#pragma once

#include "QvLib.h"  // AbortLibrary and AbortLibraryFmt

int InitializeLibrary_NoLock();
int TerminateLibrary_NoLock();

int InitComLibrary();
int TermComLibrary();
int InitWindowSystem();
int TermWindowSystem();

// 1 once input, sound and graphics are up, until shut-down.
int IsLibraryInitialized_NoLock();
// 1 while start-up runs.
int IsLibraryInitialising_NoLock();

// Every value of the window, run and start-up state back to zero, settings included, as the
// program's own clearing of the state block leaves it.
void ResetLibraryLifeState();
