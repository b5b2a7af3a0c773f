// The per-pixel stage of the rotated and scaled blit: for every depth, source kind, blend mode,
// blend graph, tint, alpha and transparency its own loop over the destination box, walking the
// source in 14.18 fixed point. Chosen once per call.
#pragma once

#include <cstdint>

#include "graphics/mem_img.h"

namespace softrender {

// What one rotated draw's loop reads.
struct RotatedWalk {
    uint8_t* dst;  // the box's top-left pixel
    int dstPitch;
    int columns, rows;
    uint32_t ua, va;      // source position of the box's first pixel, 14.18
    uint32_t su, sv;      // step per column
    uint32_t ru, rv;      // step per row
    uint32_t uEnd, vEnd;  // source width and height, 14.18; positions at or past them are outside
    const uint8_t* const* srcRows;
    const uint8_t* const* blendRows;  // null without a blend graph
    const uint8_t* palette;           // palette sources: their entries, as the destination's pixels
    // filled by ChooseRotatedLoop from the draw state and the source
    uint32_t key;
    int param;
    const int32_t* mulP;     // product row P
    const int32_t* sdiffP;   // signed-difference row P, indexed by difference + 255
    const int32_t* tint[3];  // product rows of the draw colour's blue, green and red
    const uint8_t* ramp;     // blend-graph ramp
};

using RotatedLoop = void (*)(const RotatedWalk& walk);

// The loop for drawing src onto dst under the current draw state, or null when the call draws
// nothing (pixel types, blend mode above 4, modes 1 to 3 at parameter 0). Fills the walk's
// per-call values.
RotatedLoop ChooseRotatedLoop(const MEMIMG* dst, const MEMIMG* src, int transparent, bool blendGraph,
                              RotatedWalk* walk);

}  // namespace softrender
