// A display clock for tests: it moves on by a fixed step at every reading and by the whole
// amount at every sleep, so waits on the vertical blank run at once and are counted exactly.
#pragma once

#include <cstdint>

#include "platform/display/display.h"

namespace qvtest {

struct SteppingClock {
    uint64_t now = 0;
    uint64_t step = 0;
    uint64_t slept = 0;
    static uint64_t Now(void* user) {
        auto* c = static_cast<SteppingClock*>(user);
        c->now += c->step;
        return c->now;
    }
    static void Sleep(uint64_t micros, void* user) {
        auto* c = static_cast<SteppingClock*>(user);
        c->now += micros;
        c->slept += micros;
    }
    void Install(int rate) {
        plat::dd::DisplayClock clock{&Now, &Sleep, this};
        plat::dd::SetDisplayClockForTests(&clock, rate);
    }
};

}  // namespace qvtest
