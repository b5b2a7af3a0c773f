// Waiting a number of milliseconds, and waiting for a key, while messages keep flowing.
#include "app/waits.h"

#include <atomic>

#include "QvLib.h"
#include "base/entry.h"
#include "app/subsystem_hooks.h"
#include "platform/system/system.h"

namespace {

int FirstPressedKeyLocked() {
    return LockedCall([] { return hook::GetFirstPressedKey_NoLock(); });
}

std::atomic<PressedKeyQuery> g_pressedKey{FirstPressedKeyLocked};

int FirstPressedKey() {
    return g_pressedKey.load()();
}

}  // namespace

void SetPressedKeyQuery(PressedKeyQuery query) {
    g_pressedKey.store(query ? query : FirstPressedKeyLocked);
}

// ---------------------------------------------------------------- bodies

int WaitMilliseconds_NoLock(int milliseconds) {
    int start = GetMilliTime(0);
    if (ProcessMessage() != 0) return 0;
    for (;;) {
        // The clock wraps after 49 days; the difference stays right across it.
        if (int(uint32_t(GetMilliTime(0)) - uint32_t(start)) >= milliseconds) return 0;
        plat::SleepMs(1);
        if (ProcessMessage() != 0) return 0;
    }
}

int WaitAnyKey_NoLock() {
    // A key still held from before is let go first, so only a new press ends the wait.
    while (ProcessMessage() == 0 && FirstPressedKey() != 0) plat::SleepMs(1);
    while (ProcessMessage() == 0) {
        if (int key = FirstPressedKey()) {
            // The press that ended the wait was the wait's: it does not come back as held.
            LockedCall([] { return hook::ForgetConsumedPresses_NoLock(); });
            return key;
        }
        plat::SleepMs(1);
    }
    return 0;
}

// ---------------------------------------------------------------- entries

int WaitMilliseconds(int milliseconds) {
    return WaitMilliseconds_NoLock(milliseconds);
}
int WaitAnyKey() {
    return WaitAnyKey_NoLock();
}
