// The screen's memory locked and unlocked under the library lock, as the engine's own entries
// lock it: the pump thread holds that lock while it uses the 3D device's context, which the
// lock's read back takes.
#pragma once

#include "QvLib.h"
#include "screen/screen_locks.h"

namespace qvtest {

inline int LockScreenMemory(int id, int* pitch, void** pixels, ColorFormat* format) {
    EnterLibraryLock();
    const int result = screen::LockScreenMemory(id, pitch, pixels, format);
    LeaveLibraryLock();
    return result;
}

inline int UnlockScreenMemory(int id) {
    EnterLibraryLock();
    const int result = screen::UnlockScreenMemory(id);
    LeaveLibraryLock();
    return result;
}

}  // namespace qvtest
