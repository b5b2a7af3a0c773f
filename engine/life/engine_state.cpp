// Clearing the engine state. The lock, the allocator's list and the log live in separate
// modules; clearing is a reset of each, in place of zero-filling one block of memory.
#include "life/engine_state.h"

#include "QvLib.h"
#include "base/clocks.h"
#include "life/library_life.h"
#include "base/library_lock.h"
#include "base/log.h"
#include "base/memory.h"
#include "app/mouse_cursor.h"
#include "base/stream.h"
#include "base/system_report.h"

namespace {
using StateReset = void (*)();

// The archive-use flag and the installed table are part of the block: plain files off, the
// default archive-aware set.
void ResetFileAccessChoice() {
    ResetStreamState();
    RestorePlainFilesFlag_NoLock(0);
}

void ResetClockChoice() {
    SetMicroClockPerformanceCounter(0);
    SetMicroClockTimeStampReady(0);
}

// Every module whose state the clear empties, in one table. The random generator and the
// archive layer keep their own state outside the block.
const StateReset kStateResets[] = {
    ResetLibraryLockState,  ResetAllocatorState,   ResetLogState,    ResetLibraryLifeState,
    ResetSystemReportState, ResetMouseCursorState, ResetClockChoice, ResetFileAccessChoice,
};
}  // namespace

int ClearLibraryState_NoLock() {
    for (StateReset reset : kStateResets) reset();
    return 0;
}

int ClearLibraryState() {
    return ClearLibraryState_NoLock();
}
