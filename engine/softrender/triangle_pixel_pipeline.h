// The pixel stage of the software triangles: for every pixel a rasteriser covers, how the texel
// (or the solid colour) and its blend-graph value are combined with the destination pixel. The
// combination is chosen once per triangle from tables of routines, one tight loop each.
#pragma once

#include <cstdint>

#include "graphics/mem_img.h"

namespace softrender {

// Everything the chosen routines read, filled once per triangle.
struct TrianglePixelCtx {
    uint32_t key;            // the source's colour key
    const uint8_t* palette;  // the source's 256 entries (2 or 4 bytes each), palette sources only
    uint32_t param;          // blend parameter P
    const int32_t* mulK[3];  // Mul255Table rows of the tint's blue, green and red
    const int32_t* mulP;     // Mul255Table row P
    const int32_t* sdiffP;   // SDiffTable row P, indexed by difference + 255
    const uint8_t* ramp;     // blend-graph ramp
    uint32_t solid;          // the solid colour, already tinted
    const uint8_t* src;      // source pixels
    int32_t srcPitch;
    uint32_t srcWidth, srcHeight;
    const uint8_t* bg;  // blend-graph pixels, or null
    int32_t bgPitch;
};

// One span of the perspective rasteriser: its values at the first pixel and their steps per
// pixel. Q is rhw (2^26 per unit), U and V the texture coordinates times rhw (2^26), Z the depth
// (2^24), R, G, B, A the vertex colour (2^14); all wrap in 32 bits.
struct PerspectiveSpan {
    uint8_t* dst;
    uint16_t* z;  // null: no depth test
    int count;
    uint32_t q, u, v, depth, r, g, b, a;
    uint32_t dq, du, dv, ddepth, dr, dg, db, da;
};

using AffineSpanFn = void (*)(const TrianglePixelCtx& c, uint8_t* dst, int count, uint32_t u, uint32_t v,
                              uint32_t du, uint32_t dv);
using PerspectiveSpanFn = void (*)(const TrianglePixelCtx& c, const PerspectiveSpan& span, int zWrite);

// The chosen routines of one triangle.
struct SoftPixelPipeline {
    TrianglePixelCtx ctx;
    AffineSpanFn affine;            // the affine triangle's spans (textured or solid)
    PerspectiveSpanFn perspective;  // the perspective triangle's spans (textured only)
    int dstBytes;
};

// Chooses the routines for src (or, without a source, the solid colour: a pixel value of dst's
// format) onto dst under the draw state: blend mode and parameter, draw colour as tint. A
// destination with an alpha channel has its alpha byte composed as the 3D device composes it.
// False when the combination draws nothing: pixel types that differ or are not 16 or 32-bit, a
// destination with a palette, blend mode above 4, the parameter cases that draw nothing, a blend
// graph smaller than the source.
bool PrepareSoftPixelPipeline(const MEMIMG* dst, const MEMIMG* src, uint32_t solid, int transparent,
                              const MEMIMG* blendGraph, SoftPixelPipeline* out);
// The vertex-colour variant of the perspective spans: the interpolated colour tints and the
// interpolated alpha weighs; the blend parameter and the draw colour are not read.
bool PrepareVertexColourPipeline(const MEMIMG* dst, const MEMIMG* src, int transparent,
                                 const MEMIMG* blendGraph, SoftPixelPipeline* out);

}  // namespace softrender
