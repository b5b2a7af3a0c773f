// Small helpers shared by the test suites: a fresh log in the working directory, reading
// whole files back and writing small pictures.
#pragma once

#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/log.h"
#include "platform/system/system.h"

namespace qvtest {

inline std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline std::string CurrentDir() {
    std::string dir;
    return plat::GetCurrentDir(dir) ? dir : ".";
}

// Starts a new, empty Log.txt in the working directory with default settings.
inline void StartFreshLog() {
    ResetLogState();
    SetLogStartupDirectory(CurrentDir().c_str());
    StartLogFile();
}

inline std::string ReadLog() {
    return ReadFileBytes(CurrentDir() + "/" + GetLogFileName());
}

// A 24-bit bottom-up BMP of width x height pixels, pixel(x, y) giving each 0xRRGGBB.
template <class PixelOf>
void WriteBmp24(const std::string& path, int width, int height, PixelOf pixel) {
    const int pitch = (width * 3 + 3) & ~3;
    std::vector<uint8_t> file(54 + size_t(pitch) * size_t(height), 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) file[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, uint32_t(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    file[26] = 1;
    file[28] = 24;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t c = pixel(x, y);
            uint8_t* p = &file[54 + size_t(height - 1 - y) * size_t(pitch) + size_t(x) * 3];
            p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16);
        }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

// How much the machine stretches a thread's time now: a short spin timed by the wall clock and by
// the thread's own CPU clock (1 on an idle machine; about the load per core on one busy with the
// other suites side by side).
inline double MachineStretch() {
    auto ns = [](clockid_t clock) {
        timespec t{};
        clock_gettime(clock, &t);
        return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
    };
    const int64_t wall = ns(CLOCK_MONOTONIC), cpu = ns(CLOCK_THREAD_CPUTIME_ID);
    volatile uint64_t sum = 0;
    while (ns(CLOCK_THREAD_CPUTIME_ID) - cpu < 20000000)
        for (int i = 0; i < 10000; ++i) sum = sum + uint64_t(i);
    double ratio = double(ns(CLOCK_MONOTONIC) - wall) / double(ns(CLOCK_THREAD_CPUTIME_ID) - cpu);
    // The spin is one thread; a call whose work runs on many (the device's rasteriser) is starved
    // as the whole machine is: the runnable threads a core over the last minute.
    double load = 0;
    if (FILE* f = fopen("/proc/loadavg", "r")) {
        if (fscanf(f, "%lf", &load) != 1) load = 0;
        fclose(f);
    }
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    if (cores > 0 && load / double(cores) > ratio) ratio = load / double(cores);
    return ratio > 1.0 ? ratio : 1.0;
}

// A call's seconds as an idle machine would have taken them: a call over `limit` is counted
// against how much the machine stretches time at that moment, so that a call of a second on an
// idle machine (a hang, a wait, a walk of the whole int range) fails wherever it runs, and one a
// loaded machine merely starved passes.
inline double IdleSeconds(double seconds, double limit) {
    return seconds < limit ? seconds : seconds / MachineStretch();
}

}  // namespace qvtest
