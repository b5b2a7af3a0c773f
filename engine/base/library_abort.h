// The fatal exit, below every subsystem so that any layer may end the process on a failure it
// cannot recover from (AbortLibrary and AbortLibraryFmt, declared in QvLib.h): the message goes
// to the log, the engine's shut-down runs under the lock, and the process ends. Start-up, at the
// top, registers that shut-down, so this layer calls nothing above it.
#pragma once

namespace base {

using AbortShutdown = void (*)();
// The shut-down the fatal exit runs; null runs none.
void SetAbortShutdown(AbortShutdown shutdown);

}  // namespace base
