// The software pixel pipeline: how one source pixel (or palette index) and its blend-graph value
// are combined with a destination pixel under the draw state. The combination is chosen once
// per call; the blits then run the chosen row routine over each stretch of pixels.
#pragma once

#include <cstdint>

#include "graphics/mem_img.h"
#include "softrender/pipe_rows.h"

namespace softrender {

// Which blit runs the pipeline: the unscaled blit pixel by pixel, the unscaled blit over
// run-length codes, or the stretched blit. Each has its own set of fast forms.
enum class BlitForm { kPerPixel, kRunLength, kStretched };

// The routines of one call.
struct RowSet {
    RowFn pixels;          // the per-pixel form (and the stretched blit)
    RowFn opaqueRun;       // run-length form: an opaque run (no key test, alpha dropped)
    RowFn translucentRun;  // run-length form: a translucent run (alpha weighs)
    RunsFn runs;           // the whole run-length form without a call per run, clipped or not; or null
    int srcBytes;          // bytes of one source pixel (1 palette, 2 or 4)
    int dstBytes;          // bytes of one destination pixel
    int plainCopy;         // the source bytes are the destination bytes: rows can be copied whole
};

// Fills ctx and rows for drawing src onto dst with the current draw state, the transparent flag
// and a blend graph present or not. A destination with an alpha channel takes rows that compose
// its alpha byte too, as the 3D device does. False when the combination draws nothing (pixel
// types, a palette destination, blend mode above 4, modes 1 to 3 at parameter 0).
bool PreparePipeline(const MEMIMG* dst, const MEMIMG* src, int transparent, bool blendGraph, BlitForm form,
                     PipeCtx* ctx, RowSet* rows);

// Whether a blend-graph image can be read at every position of a source of the given size.
bool BlendGraphCovers(const MEMIMG* blendGraph, int width, int height);

}  // namespace softrender
