// The converting blitter's whole-register rows: the pairs every picture load meets, run many
// pixels an instruction (portable, SSE2 or AVX2, as the processor offers).
#pragma once

#include <cstdint>

#include "QvLib.h"

namespace convertblt {

using WideRowFn = void (*)(uint8_t* d, const uint8_t* s, int n, uint32_t orBits);

struct WideChoice {
    WideRowFn row;
    uint32_t orBits;  // the bits the row sets in every pixel
};

// The whole-register row for a pair, or a null row. Called only when the conversion has no
// key, dither, mirror, alpha image, alpha only or alpha from red, and is not a plain copy.
WideChoice FindWideRow(const ColorFormat& src, const ColorFormat& dest);

// Limits the rows to a level (0 portable, 1 SSE2, 2 AVX2) no higher than the processor offers;
// the level in use is returned.
int SetWideRowLevel(int level);

}  // namespace convertblt
