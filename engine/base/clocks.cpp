// Clocks and dates. The microsecond clock runs without the library lock, so its choice of
// source is kept in atomics; every conversion is integer arithmetic wide enough not to lose
// a count (counter x 1,000,000 in 128 bits), truncated toward zero.
#include "base/clocks.h"

#include <atomic>

#include "QvLib.h"
#include "base/entry.h"
#include "base/system_report.h"
#include "platform/system/system.h"

namespace {
constexpr uint64_t kMicrosPerSecond = 1000000;
// The performance counter is the monotonic nanosecond clock.
constexpr uint64_t kPerformanceCounterFrequency = 1000000000;

std::atomic<int> g_usePerformanceCounter{0};
std::atomic<int> g_timeStampReady{0};

int64_t CountToMicros(uint64_t count, uint64_t perSecond) {
    return int64_t(uint64_t((unsigned __int128)count * kMicrosPerSecond / perSecond));
}
}  // namespace

void SetMicroClockPerformanceCounter(int use) {
    g_usePerformanceCounter.store(use ? 1 : 0);
}
void SetMicroClockTimeStampReady(int ready) {
    g_timeStampReady.store(ready ? 1 : 0);
}
int GetMicroClockPerformanceCounter() {
    return g_usePerformanceCounter.load();
}
uint64_t GetPerformanceCounterFrequency() {
    return kPerformanceCounterFrequency;
}

// ---------------------------------------------------------------- bodies

int GetMilliTime_NoLock(int) {
    return int(plat::MilliClock());
}

int64_t GetMicroTime_NoLock(int useTimeStampCounter) {
    if (useTimeStampCounter == 1 && g_timeStampReady.load()) {
        const SystemReportState& report = GetSystemReportState();
        if (report.hasTsc && report.tscPerSecond != 0)
            return CountToMicros(plat::ReadTimeStampCounter(), report.tscPerSecond);
    }
    if (g_usePerformanceCounter.load()) return CountToMicros(plat::NanoClock(), kPerformanceCounterFrequency);
    return int64_t(uint64_t(plat::MilliClock()) * 1000);
}

int GetLocalDateTime_NoLock(DateTimeRecord* out) {
    if (!out) return 0;
    plat::LocalTime t = plat::GetLocalTime();
    *out = DateTimeRecord{t.year, t.month, t.day, t.hour, t.minute, t.second};
    return 0;
}

// ---------------------------------------------------------------- entries

int GetMilliTime(int ignored) {
    return LockedCall([&] { return GetMilliTime_NoLock(ignored); });
}
int64_t GetMicroTime(int useTimeStampCounter) {
    return GetMicroTime_NoLock(useTimeStampCounter);
}
int GetLocalDateTime(DateTimeRecord* out) {
    return LockedCall([&] { return GetLocalDateTime_NoLock(out); });
}
