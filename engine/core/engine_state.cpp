// Clearing the engine state. The lock, the allocator's list and the log live in separate
// modules; clearing is a reset of each, in place of zero-filling one block of memory.
#include "core/engine_state.h"

#include "QvLib.h"
#include "core/library_life.h"
#include "core/library_lock.h"
#include "core/log.h"
#include "core/memory.h"

namespace {
using StateReset = void (*)();
// Every module whose state the clear empties, in one table.
const StateReset kStateResets[] = {
    ResetLibraryLockState,
    ResetAllocatorState,
    ResetLogState,
    ResetLibraryLifeState,
};
}  // namespace

int ClearLibraryState_NoLock() {
    for (StateReset reset : kStateResets) reset();
    return 0;
}

int ClearLibraryState() { return ClearLibraryState_NoLock(); }
