// Ends the test program when a call has not come back within a few seconds: a call that waits
// or spins for ever would otherwise hang the whole suite. One watch at a time, on the alarm.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>

#include <unistd.h>

#include "platform/system/system.h"

namespace qvtest {

inline const char* g_watched = "";

inline void OnWatchdog(int) {
    static const char kText[] = " did not return in time\n";
    ssize_t ignored = write(2, g_watched, strlen(g_watched));
    ignored = write(2, kText, sizeof kText - 1);
    (void)ignored;
    _exit(1);
}

class Watchdog {
  public:
    Watchdog(const char* what, unsigned seconds) {
        g_watched = what;
        signal(SIGALRM, OnWatchdog);
        alarm(seconds);
    }
    ~Watchdog() {
        alarm(0);
        signal(SIGALRM, SIG_DFL);
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
};

// The call's result; it fails the test when the call took a second or more.
inline int Timed(const char* what, const std::function<int()>& call) {
    Watchdog watchdog(what, 5);
    const uint32_t start = plat::MilliClock();
    const int result = call();
    EXPECT_LT(plat::MilliClock() - start, 1000u) << what;
    return result;
}

}  // namespace qvtest
