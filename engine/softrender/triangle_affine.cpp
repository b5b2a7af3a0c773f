// The affine triangle: three corners in whole pixels, the texture gradients set up once in 14.18
// fixed point (whose sums wrap in 32 bits), then row by row the pixels between the left and right
// edges, as the shared fill rule gives them, through the triangle pixel stage.
#include <algorithm>

#include "base/text_routines.h"
#include "graphics/draw_settings.h"
#include "graphics/rectangles.h"
#include "image/triangle_walk.h"
#include "softrender/triangle_pixel_pipeline.h"
#include "softrender/triangles.h"

namespace softrender {
namespace {

using shapewalk::kFixedOne;

// The draw area within the destination.
Rect ClipInside(const MEMIMG* dest) {
    Rect r = GetDrawSettings().drawArea;
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, dest->width);
    r.bottom = std::min(r.bottom, dest->height);
    return r;
}

}  // namespace

void DrawMemImgTriangle(MEMIMG* dest, const MEMIMG* src, const SoftTriangleVertex vertices[3],
                        int transparent, const MEMIMG* blendGraph, uint32_t colour) {
    if (!dest || !vertices) return;
    if (src && src->pixelType != dest->pixelType) return;
    if (dest->paletteFlag == 1) return;

    uint32_t X[3], Y[3], U[3], V[3];
    for (int i = 0; i < 3; i++) {
        X[i] = shapewalk::FixedCorner(vertices[i].x);
        Y[i] = shapewalk::FixedCorner(vertices[i].y);
        U[i] = uint32_t(vertices[i].u) * kFixedOne;
        V[i] = uint32_t(vertices[i].v) * kFixedOne;
    }
    shapewalk::TriangleTexture tex;
    if (!shapewalk::TriangleGradients(X, Y, U, V, &tex)) return;  // collinear or repeated corners
    shapewalk::NudgeTowardPixelInside(&tex);

    // Each row's pixels between the edges, as the fill rule gives them.
    shapewalk::TriangleRows rows;
    const int32_t xs[3] = {vertices[0].x, vertices[1].x, vertices[2].x};
    const int32_t ys[3] = {vertices[0].y, vertices[1].y, vertices[2].y};
    if (!shapewalk::TriangleRowsOf(xs, ys, &rows)) return;

    SoftPixelPipeline pipe;
    if (!PrepareSoftPixelPipeline(dest, src, colour, transparent, blendGraph, &pipe)) return;
    const Rect clip = ClipInside(dest);
    if (clip.left >= clip.right || clip.top >= clip.bottom) return;

    const int64_t yEnd = std::min<int64_t>(rows.bottom, clip.bottom);
    for (int64_t y = std::max<int64_t>(rows.top, clip.top); y < yEnd; y++) {
        int64_t start = 0, end = 0;
        rows.Span(y, &start, &end);
        start = std::max<int64_t>(start, clip.left);
        end = std::min<int64_t>(end, clip.right);
        if (start >= end) continue;
        uint8_t* row = dest->pixels + ptrdiff_t(y) * dest->pitch + ptrdiff_t(start) * pipe.dstBytes;
        pipe.affine(pipe.ctx, row, int(end - start), tex.U(int32_t(start), int32_t(y)),
                    tex.V(int32_t(start), int32_t(y)), tex.ux, tex.vx);
    }
}

void DrawMemImgQuad(MEMIMG* dest, const MEMIMG* src, const SoftQuadCorners* corners, int transparent,
                    const MEMIMG* blendGraph) {
    if (!dest || !src || !corners) return;
    const SoftQuadCorners& q = *corners;
    const int32_t xs[4] = {q.topLeftX, q.topRightX, q.bottomLeftX, q.bottomRightX};
    const int32_t ys[4] = {q.topLeftY, q.topRightY, q.bottomLeftY, q.bottomRightY};
    // Quads wholly outside the draw area (with a margin) are dropped before any set-up.
    Rect box{*std::min_element(xs, xs + 4) - 2, *std::min_element(ys, ys + 4) - 2,
             *std::max_element(xs, xs + 4) + 4, *std::max_element(ys, ys + 4) + 4};
    ClipRectToRect_NoLock(&box, &GetDrawSettings().drawArea);
    if (box.left == box.right || box.top == box.bottom) return;
    const int32_t w = src->width, h = src->height;
    const SoftTriangleVertex first[3] = {{q.topLeftX, q.topLeftY, 0, 0},
                                         {q.topRightX, q.topRightY, w, 0},
                                         {q.bottomLeftX, q.bottomLeftY, 0, h}};
    const SoftTriangleVertex second[3] = {{q.topRightX, q.topRightY, w, 0},
                                          {q.bottomLeftX, q.bottomLeftY, 0, h},
                                          {q.bottomRightX, q.bottomRightY, w, h}};
    DrawMemImgTriangle(dest, src, first, transparent, blendGraph, 0);
    DrawMemImgTriangle(dest, src, second, transparent, blendGraph, 0);
}

}  // namespace softrender
