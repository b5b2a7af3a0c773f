// Ends the test program when a call has not come back within a few seconds: a call that waits
// or spins for ever would otherwise hang the whole suite. One watch at a time, on the alarm.
#pragma once

#include <csignal>
#include <cstring>

#include <unistd.h>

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

}  // namespace qvtest
