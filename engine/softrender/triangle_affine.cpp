// The affine triangle: three corners in whole pixels taken to 14.18 fixed point, the texture
// gradients set up once, then a walk of the left and right edges row by row whose spans go
// through the triangle pixel stage. Fixed-point sums wrap in 32 bits.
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
using shapewalk::Trunc18;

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

    // The left and right edges: one segment each, or two on the side of the middle corner.
    shapewalk::TriangleEdge left, right;
    int32_t top = 0;
    if (!shapewalk::TriangleEdges(X, Y, &left, &right, &top)) return;

    SoftPixelPipeline pipe;
    if (!PrepareSoftPixelPipeline(dest, src, colour, transparent, blendGraph, &pipe)) return;
    const Rect clip = ClipInside(dest);
    if (clip.left >= clip.right || clip.top >= clip.bottom) return;

    int li = 0, ri = 0;
    uint32_t lx = left.seg[0].x, rx = right.seg[0].x;
    int32_t lrows = left.seg[0].rows, rrows = right.seg[0].rows;
    // Rows above the draw area are only stepped through; nothing below it is drawn.
    for (int32_t y = top; y < clip.bottom; y++) {
        if (y >= clip.top) {
            const int32_t xl = Trunc18(lx), xr = Trunc18(rx);
            int32_t start = xl;
            int64_t count = int64_t(xr) - xl + 1;
            if (start < clip.left) count -= clip.left - start, start = clip.left;
            if (start < clip.right && count > 0) {
                count = std::min<int64_t>(count, clip.right - start);
                uint8_t* row = dest->pixels + ptrdiff_t(y) * dest->pitch + ptrdiff_t(start) * pipe.dstBytes;
                pipe.affine(pipe.ctx, row, int(count), tex.U(start, y), tex.V(start, y), tex.ux, tex.vx);
            }
        }
        lx += left.seg[li].slope;
        rx += right.seg[ri].slope;
        if (--lrows == 0) {
            if (li == left.last) break;
            li++;
            lx = left.seg[li].x, lrows = left.seg[li].rows;
        }
        if (--rrows == 0) {
            if (ri == right.last) break;
            ri++;
            rx = right.seg[ri].x, rrows = right.seg[ri].rows;
        }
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
