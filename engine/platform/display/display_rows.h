// Platform layer, display module: the pixel row loops of the surface copies and fills, one set
// per pixel size, chosen once per call so that the loops make no choice per pixel.
#pragma once

#include <cstdint>

#include "platform/display/display.h"

namespace plat::dd {

using KeyedRow = void (*)(uint8_t* out, const uint8_t* in, int count, uint32_t mask, uint32_t key);
using FillRow = void (*)(uint8_t* out, int count, uint32_t value);
using StretchRow = void (*)(uint8_t* out, const uint8_t* row, const int* columns, int count);
struct RowOps {
    KeyedRow keyed;
    FillRow fill;
    StretchRow stretch;
};

// The row loops of a pixel size: the widest the processor runs, chosen once.
const RowOps& RowOpsFor(const PixelFormat& f);

}  // namespace plat::dd
