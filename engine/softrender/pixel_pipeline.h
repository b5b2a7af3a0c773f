// The software pixel pipeline: how one source pixel (or palette index) and its blend-graph value
// are combined with a destination pixel under the draw state. The combination is chosen once
// per call; the blits then run the chosen row routine over each stretch of pixels.
#pragma once

#include <cstdint>

#include "graphics/mem_img.h"

namespace softrender {

// Which blit runs the pipeline: the unscaled blit pixel by pixel, the unscaled blit over
// run-length codes, or the stretched blit. Each has its own set of fast forms.
enum class BlitForm { kPerPixel, kRunLength, kStretched };

// Everything a row routine reads, filled once per call.
struct PipeCtx {
    uint32_t key;            // the source's colour key
    const uint8_t* palette;  // the source's 256 entries (2 or 4 bytes each), palette sources only
    int param;               // blend parameter P
    const int32_t* mulK[3];  // Mul255Table rows of the tint's blue, green and red
    const int32_t* mulP;     // Mul255Table row P
    const int32_t* sdiffP;   // SDiffTable row P, indexed by difference + 255
    const uint8_t* blend6;   // Blend6Table plane P div 4 (64 x 64)
    const uint8_t* ramp;     // blend-graph ramp, 256 entries
};

// Draws count pixels: source pixels (or indices) from src, one blend-graph byte per pixel from
// bg (unused without a blend graph), into dst. All three advance together.
using RowFn = void (*)(const PipeCtx& ctx, uint8_t* dst, const uint8_t* src, const uint8_t* bg, int count);

// The routines of one call.
struct RowSet {
    RowFn pixels;          // the per-pixel form (and the stretched blit)
    RowFn opaqueRun;       // run-length form: an opaque run (no key test, alpha dropped)
    RowFn translucentRun;  // run-length form: a translucent run (alpha weighs)
    int srcBytes;          // bytes of one source pixel (1 palette, 2 or 4)
    int dstBytes;          // bytes of one destination pixel
    int plainCopy;         // the source bytes are the destination bytes: rows can be copied whole
};

// Fills ctx and rows for drawing src onto dst with the current draw state, the transparent flag
// and a blend graph present or not. False when the combination draws nothing (pixel types,
// image kinds, blend mode above 4, modes 1 to 3 at parameter 0).
bool PreparePipeline(const MEMIMG* dst, const MEMIMG* src, int transparent, bool blendGraph, BlitForm form,
                     PipeCtx* ctx, RowSet* rows);

// Whether a blend-graph image can be read at every position of a source of the given size.
bool BlendGraphCovers(const MEMIMG* blendGraph, int width, int height);

}  // namespace softrender
