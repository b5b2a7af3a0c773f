// Platform layer, display module: the display clock. A period of the desktop's refresh rate (or
// 60 Hz), a vertical blank at the start of each, a scan line rising through the rest; waits
// sleep to the next blank. Tests substitute the clock.
#include <SDL.h>

#include <algorithm>
#include <ctime>

#include "platform/display/display.h"
#include "platform/system/system.h"

namespace plat::dd {

namespace {

constexpr int kDefaultRefreshRate = 60;
// The blank takes this share of a period: long enough that a poll which pumps messages
// between reads still sees it.
constexpr int kBlankShareDivisor = 8;

struct ClockState {
    bool customClock = false;
    DisplayClock clock{};
    int clockRate = 0;  // a test's refresh rate; 0: the desktop's, else 60
};
ClockState& g_clock = *new ClockState;  // never destroyed: the message pump may present late

// ---------------------------------------------------------------- the display clock

uint64_t NowMicros() {
    if (g_clock.customClock) return g_clock.clock.nowMicros(g_clock.clock.user);
    return MicroClock();
}

void SleepMicros(uint64_t micros) {
    if (g_clock.customClock) {
        g_clock.clock.sleepMicros(micros, g_clock.clock.user);
        return;
    }
    timespec ts{time_t(micros / 1000000), long(micros % 1000000) * 1000};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

int ClockRate() {
    if (g_clock.clockRate > 0) return g_clock.clockRate;
    int rate = DesktopRefreshRate();
    return rate > 0 ? rate : kDefaultRefreshRate;
}

}  // namespace

// ---------------------------------------------------------------- display timing

int DesktopRefreshRate() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return 0;
    SDL_DisplayMode m;
    if (SDL_GetCurrentDisplayMode(0, &m) != 0) return 0;
    return m.refresh_rate;
}

uint64_t DisplayPeriodMicros() {
    return 1000000u / uint64_t(ClockRate());
}

void SetDisplayClockForTests(const DisplayClock* clock, int refreshRate) {
    g_clock.customClock = clock && clock->nowMicros && clock->sleepMicros;
    g_clock.clock = g_clock.customClock ? *clock : DisplayClock{};
    g_clock.clockRate = std::max(refreshRate, 0);
}

int GetDisplayTiming(Object* object, DisplayTiming& out) {
    if (!object) return kErrInvalidParams;
    DisplayMode mode{};
    GetDisplayMode(object, mode);
    out = DisplayTiming{DisplayPeriodMicros(), std::max(mode.height, 1)};
    return kOk;
}

bool InVerticalBlank(const DisplayTiming& timing) {
    return NowMicros() % timing.periodMicros < timing.periodMicros / kBlankShareDivisor;
}

uint64_t RefreshNumber(const DisplayTiming& timing) {
    return NowMicros() / timing.periodMicros;
}

int GetScanLine(const DisplayTiming& timing, uint32_t& line) {
    uint64_t period = timing.periodMicros, blank = period / kBlankShareDivisor;
    uint64_t phase = NowMicros() % period;
    if (phase < blank) return kErrVerticalBlankInProgress;
    line = uint32_t((phase - blank) * uint64_t(timing.height) / (period - blank));
    return kOk;
}

namespace {

// Sleeps until the clock reaches the given time. A poller would have to catch the blank
// inside its short window; a sleeper wakes after it, however late, and knows it has passed.
int SleepUntilMicros(uint64_t target) {
    uint64_t now = NowMicros();
    if (now < target) {
        SleepMicros(target - now);
        now = NowMicros();
    }
    return now >= target ? kOk : kErrGeneric;
}

}  // namespace

int WaitForVerticalBlank(const DisplayTiming& timing) {
    uint64_t period = timing.periodMicros, now = NowMicros();
    return SleepUntilMicros(now - now % period + period);
}

int WaitForVerticalBlankEnd(const DisplayTiming& timing) {
    uint64_t period = timing.periodMicros, now = NowMicros();
    uint64_t end = now - now % period + period / kBlankShareDivisor;
    return SleepUntilMicros(now < end ? end : end + period);
}

// The object's forms read its timing afresh each time; only the scan line needs its height.

int GetVerticalBlankStatus(Object* object, bool& inBlank) {
    if (!object) return kErrInvalidParams;
    inBlank = InVerticalBlank(DisplayTiming{DisplayPeriodMicros(), 1});
    return kOk;
}

int GetScanLine(Object* object, uint32_t& line) {
    DisplayTiming timing;
    if (GetDisplayTiming(object, timing) != kOk) return kErrInvalidParams;
    return GetScanLine(timing, line);
}

int WaitForVerticalBlank(Object* object) {
    if (!object) return kErrInvalidParams;
    return WaitForVerticalBlank(DisplayTiming{DisplayPeriodMicros(), 1});
}

int WaitForVerticalBlankEnd(Object* object) {
    if (!object) return kErrInvalidParams;
    return WaitForVerticalBlankEnd(DisplayTiming{DisplayPeriodMicros(), 1});
}

}  // namespace plat::dd
