// The entry pattern: take the library lock, run the body, release, hand the result back.
#pragma once

#include <type_traits>
#include <utility>

#include "base/library_lock.h"

template <class Body>
auto LockedCall(Body&& body) -> decltype(body()) {
    EnterLibraryLock();
    if constexpr (std::is_void_v<decltype(body())>) {
        body();
        LeaveLibraryLock();
    } else {
        auto result = body();
        LeaveLibraryLock();
        return result;
    }
}

// Runs a wait for something outside the engine with the library lock given up (see
// PauseLibraryLock). The wait touches no engine state: whatever it needs is copied before.
template <class Wait>
void WaitOutsideLibraryLock(Wait&& wait) {
    bool paused = PauseLibraryLock();
    wait();
    ResumeLibraryLock(paused);
}
