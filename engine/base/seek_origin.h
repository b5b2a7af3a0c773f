// The one rule for a seek's origin, shared by memory streams and plain files.
#pragma once

#include <cstdint>

// Where a seek counts from: origin 0 the start, 1 the current position, 2 the end. False
// for any other origin.
inline bool SeekBase(int origin, int64_t position, int64_t size, int64_t* base) {
    if (origin < 0 || origin > 2) return false;
    *base = origin == 0 ? 0 : origin == 1 ? position : size;
    return true;
}
