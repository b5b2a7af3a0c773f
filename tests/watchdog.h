// Time limits that hold on a busy machine. A stopwatch counts a call's wall time less the time its
// threads stood ready to run with no core to run on (the kernel's run delay), so a call that waits
// for what it should not, or spins, is caught on any machine, and one that a loaded machine merely
// starved is not. The watchdog ends the test program when a call has not come back
// within its seconds so counted: a call that waits or spins for ever would otherwise hang the suite.
#pragma once

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "platform/system/system.h"

namespace qvtest {

// Each thread's run delay now (nanoseconds since it began), from /proc/<process>/task/<tid>/schedstat.
inline void AddThreadRunDelays(const char* process, std::vector<std::pair<int, uint64_t>>& delays) {
    char path[96];
    snprintf(path, sizeof path, "/proc/%s/task", process);
    DIR* dir = opendir(path);
    if (!dir) return;
    while (const dirent* entry = readdir(dir)) {
        const int tid = atoi(entry->d_name);
        if (tid <= 0) continue;
        snprintf(path, sizeof path, "/proc/%s/task/%d/schedstat", process, tid);
        if (FILE* f = fopen(path, "r")) {
            unsigned long long ran = 0, waited = 0;
            if (fscanf(f, "%llu %llu", &ran, &waited) == 2) delays.emplace_back(tid, uint64_t(waited));
            fclose(f);
        }
    }
    closedir(dir);
}

// The X server of the desktop suites (an Xvfb of their own, on the display they are given): a call
// that waits for its answer waits for its threads as for the process's own.
inline const std::string& XServerProcess() {
    static const std::string process = [] {
        const char* display = getenv("DISPLAY");
        if (!display || !*display) return std::string();
        DIR* dir = opendir("/proc");
        if (!dir) return std::string();
        std::string found;
        while (const dirent* entry = readdir(dir)) {
            if (atoi(entry->d_name) <= 0) continue;
            const std::string cmdline = std::string("/proc/") + entry->d_name + "/cmdline";
            FILE* f = fopen(cmdline.c_str(), "r");
            if (!f) continue;
            char text[4096];
            const size_t n = fread(text, 1, sizeof text - 1, f);
            fclose(f);
            text[n] = 0;
            const std::string program = text;
            if (program.size() < 4 || program.compare(program.size() - 4, 4, "Xvfb") != 0) continue;
            for (size_t at = program.size() + 1; at < n; at += strlen(text + at) + 1)
                if (strcmp(text + at, display) == 0) found = entry->d_name;
        }
        closedir(dir);
        return found;
    }();
    return process;
}

inline std::vector<std::pair<int, uint64_t>> ThreadRunDelays() {
    std::vector<std::pair<int, uint64_t>> delays;
    AddThreadRunDelays("self", delays);
    if (!XServerProcess().empty()) AddThreadRunDelays(XServerProcess().c_str(), delays);
    return delays;
}

inline uint64_t MonotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

class Stopwatch {
  public:
    // The delays are read first, so that their reading is not counted.
    Stopwatch() : caller_(int(syscall(SYS_gettid))), delays_(ThreadRunDelays()), start_(MonotonicNs()) {}

    uint32_t WallMs() const { return uint32_t((MonotonicNs() - start_) / 1000000u); }

    // The wall time less what the machine's load took from it: the run delay of the thread that
    // started the stopwatch, and the longest of another's (the thread the call may have waited
    // for: a lock's holder, the device's rasteriser). Summed over every thread, the delays of a
    // process with more threads ready than cores would hide a real wait. A thread only waits for
    // a core when the cores are full, so on an idle machine nothing is taken off.
    uint32_t Ms() const { return uint32_t(Ns() / 1000000u); }
    int64_t Micros() const { return int64_t(Ns() / 1000u); }
    double Seconds() const { return double(Ns()) * 1e-9; }

  private:
    uint64_t Ns() const {
        const uint64_t wall = MonotonicNs() - start_;
        uint64_t own = 0, other = 0;
        for (const auto& [tid, now] : ThreadRunDelays()) {
            uint64_t before = 0;
            for (const auto& [was, delay] : delays_)
                if (was == tid) before = delay;
            const uint64_t delayed = now > before ? now - before : 0;
            if (tid == caller_)
                own = delayed;
            else
                other = std::max(other, delayed);
        }
        return wall > own + other ? wall - own - other : 0;
    }

    int caller_;
    std::vector<std::pair<int, uint64_t>> delays_;
    uint64_t start_;
};

class Watchdog {
  public:
    Watchdog(const char* what, unsigned seconds)
        : what_(what), limitMs_(seconds * 1000u), thread_([this] { Watch(); }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            done_ = true;
        }
        woken_.notify_one();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

  private:
    void Watch() {
        std::unique_lock<std::mutex> hold(mutex_);
        for (;;) {
            const uint32_t spent = watch_.Ms();
            if (spent >= limitMs_) break;
            if (woken_.wait_for(hold, std::chrono::milliseconds(limitMs_ - spent), [this] { return done_; }))
                return;
        }
        fprintf(stderr, "%s did not return in time\n", what_);
        fflush(stderr);
        _exit(1);
    }

    const char* what_;
    const uint32_t limitMs_;
    const Stopwatch watch_;
    std::mutex mutex_;
    std::condition_variable woken_;
    bool done_ = false;
    std::thread thread_;
};

// Runs a check whose verdict follows the clock (a movie's frame at its time, a sound's length)
// again when the machine's load took from it: its failures count only in a run the machine let
// run (the load took under a twentieth of its time), or in the last of a few.
template <class Body>
void AgainWhileLoaded(Body body, int attempts = 3) {
    for (int attempt = 1;; ++attempt) {
        ::testing::TestPartResultArray failures;
        const Stopwatch watch;
        {
            ::testing::ScopedFakeTestPartResultReporter catcher(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
            body();
        }
        const uint32_t wall = watch.WallMs(), taken = wall - std::min(wall, watch.Ms());
        const bool loaded = taken > 50 && taken > wall / 20;
        if (failures.size() == 0) return;
        if (loaded && attempt < attempts) {
            printf("[ again ] a check failed while the machine's load took %u of its %u ms\n", taken, wall);
            continue;
        }
        for (int i = 0; i < failures.size(); ++i) {
            const ::testing::TestPartResult& failure = failures.GetTestPartResult(i);
            if (failure.failed())
                ADD_FAILURE_AT(failure.file_name() ? failure.file_name() : "?", failure.line_number())
                    << failure.message();
        }
        return;
    }
}

// What a call that rebuilds the screen (a mode change, the player's switch in ProcessMessage) may
// take: besides its own work, it times the display's frames (up to about 0.7 s of them) to pace
// the flips of the new screen.
constexpr uint32_t kScreenRebuildMs = 3000;

// The call's result; it fails the test when the call took a second (or the limit given) or more
// of the machine's time.
inline int Timed(const char* what, const std::function<int()>& call, uint32_t limitMs = 1000) {
    Watchdog watchdog(what, 5 + limitMs / 1000);
    const Stopwatch watch;
    const int result = call();
    EXPECT_LT(watch.Ms(), limitMs) << what << " (" << watch.WallMs() << " ms by the wall clock)";
    return result;
}

}  // namespace qvtest
