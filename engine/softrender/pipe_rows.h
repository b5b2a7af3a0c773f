// The shape of a pipeline row routine and the per-call values it reads; shared by the pipeline
// and the vector rows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace softrender {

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

// Draws source rows firstRow .. firstRow + rowCount - 1 by the source's run codes (from their
// start), columns x0 .. x1 - 1 of each: src is the source's row firstRow at column 0, dst the
// destination pixel of column x0 on that row.
using RunsFn = void (*)(const PipeCtx& ctx, const uint8_t* codes, int firstRow, int rowCount, int x0, int x1,
                        uint8_t* dst, ptrdiff_t dstPitch, const uint8_t* src, ptrdiff_t srcPitch);

}  // namespace softrender
