// The check number of a table's handles (bits 16-26): each new record takes the next one, so a
// handle of a record that went no longer names the record made later in its slot. The counter
// runs for the whole process: a table's own state is emptied when its subsystem starts or ends
// (the graphics start at a mode change, a shut-down before the next start-up), but the counter
// is never part of that state, or the first records of the new life would take the numbers of
// the last life's and every handle a program kept would name them. It can be neither copied nor
// assigned, so a state record holding one cannot be reset wholesale by mistake.
#pragma once

#include <cstdint>

constexpr int kHandleCheckLimit = 2048;

class HandleCheckCounter {
  public:
    constexpr HandleCheckCounter() = default;
    HandleCheckCounter(const HandleCheckCounter&) = delete;
    HandleCheckCounter& operator=(const HandleCheckCounter&) = delete;

    // The number for a new record; the counter moves on, from 2047 back to 0.
    uint32_t Take() {
        const uint32_t check = next_;
        next_ = (next_ + 1) % kHandleCheckLimit;
        return check;
    }
    // The number the next Take gives.
    uint32_t Next() const { return next_; }

  private:
    uint32_t next_ = 0;
};
