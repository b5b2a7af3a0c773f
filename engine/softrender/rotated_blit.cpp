// The rotated blit works backwards from the destination: over the turned corners' bounding box
// (widened a little, clipped), each pixel's source position follows by the inverse turn and
// scale in 14.18 fixed point, stepped per column and per row; positions inside the source go
// through the pixel loop of the call. The mirrored form reads each row from the far side.
#include "softrender/rotated_blit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/text_routines.h"
#include "graphics/draw_settings.h"
#include "graphics/image_bodies.h"
#include "graphics/rectangles.h"
#include "graphics/surfaces_2d.h"
#include "screen/soft_blit_bridge.h"
#include "screen/screen_state.h"
#include "softrender/pixel_pipeline.h"
#include "softrender/pixel_primitives.h"
#include "softrender/rotated_pipeline.h"
#include "softrender/shape_dispatch.h"
#include "softrender/soft_dispatch.h"
#include "softrender/triangles.h"

namespace softrender {
namespace {

constexpr float kFixedOne = 262144.0f;  // 14.18 fixed point
// Sources whose width or height in 14.18 would not fit an unsigned 32-bit position.
constexpr int kMaxSourceSide = 16383;

// Work tables rewritten by every call: row addresses of the source and the blend graph (as
// many as the taller image needs) and the palette copy.
std::vector<const uint8_t*> g_sourceRows(4096), g_blendRows(4096);
uint32_t g_paletteCopy[256];

// The turned corners in 14.18, in the order top-left, bottom-left, bottom-right, top-right.
struct Corners {
    int32_t x[4], y[4];
};

int32_t Trunc(float v) {
    return FloatToInt(v);
}

// The four corners of a w x h image turned by (sp, cp) about (cx, cy).
Corners TurnCorners(int width, int height, int cx, int cy, int32_t sp, int32_t cp, float scale) {
    const float hw = float(uint32_t(width)) * scale * 0.5f, hh = float(uint32_t(height)) * scale * 0.5f;
    const float ox[4] = {-hw, -hw, hw, hw}, oy[4] = {-hh, hh, hh, -hh};
    Corners c;
    for (int i = 0; i < 4; i++) {
        const float a = ox[i] * float(cp), b = oy[i] * float(sp), e = ox[i] * float(sp),
                    f = oy[i] * float(cp);
        c.x[i] = int32_t((uint32_t(cx) << 18) + uint32_t(Trunc(a - b)));
        c.y[i] = int32_t((uint32_t(cy) << 18) + uint32_t(Trunc(e + f)));
    }
    return c;
}

struct Turn {
    int32_t sn, cn, sp, cp;
};
Turn TurnOf(float angle) {
    float s, c;
    Turn t;
    SinCos(-angle, &s, &c);
    t.sn = Trunc(s * kFixedOne);
    t.cn = Trunc(c * kFixedOne);
    SinCos(angle, &s, &c);
    t.sp = Trunc(s * kFixedOne);
    t.cp = Trunc(c * kFixedOne);
    return t;
}

bool DrawableScale(float scale, float* inv) {
    if (!std::isfinite(scale) || scale == 0.0f) return false;
    *inv = 1.0f / scale;
    return std::isfinite(*inv);
}

Rect BoxOf(const Corners& c) {
    int32_t minX = c.x[0], maxX = c.x[0], minY = c.y[0], maxY = c.y[0];
    for (int i = 1; i < 4; i++) {
        minX = std::min(minX, c.x[i]);
        maxX = std::max(maxX, c.x[i]);
        minY = std::min(minY, c.y[i]);
        maxY = std::max(maxY, c.y[i]);
    }
    return Rect{minX / (1 << 18) - 2, minY / (1 << 18) - 2, maxX / (1 << 18) + 4, maxY / (1 << 18) + 4};
}

// The source position of destination pixel (x, y) relative to the centre: 14.18, with the
// source's centre at (half, ...).
uint32_t SourceU(int32_t qx, int32_t qy, const Turn& t, float inv, int width) {
    const int32_t m = int32_t(uint32_t(qx) * uint32_t(t.cn) - uint32_t(qy) * uint32_t(t.sn));
    return uint32_t(Trunc(float(m) * inv)) + (uint32_t(uint32_t(width) / 2) << 18);
}
uint32_t SourceV(int32_t qx, int32_t qy, const Turn& t, float inv, int height) {
    const int32_t m = int32_t(uint32_t(qy) * uint32_t(t.cn) + uint32_t(qx) * uint32_t(t.sn));
    return uint32_t(Trunc(float(m) * inv)) + (uint32_t(uint32_t(height) / 2) << 18);
}

// A target with an alpha channel: each row's runs of pixels that fall inside the source are
// gathered a stretch at a time (their blend-graph bytes beside them) and drawn by the pixel
// pipeline's rows, which compose the alpha byte as well.
void GatheredPipelineLoop(const RotatedWalk& w, const PipeCtx& ctx, const RowSet& rows) {
    constexpr int kStretch = 256;
    alignas(16) uint8_t gathered[kStretch * 4];
    uint8_t blend[kStretch];
    const size_t sb = size_t(rows.srcBytes);
    for (int j = 0; j < w.rows; j++) {
        uint32_t u = w.ua + uint32_t(j) * w.ru, v = w.va + uint32_t(j) * w.rv;
        uint8_t* row = w.dst + ptrdiff_t(j) * w.dstPitch;
        int i = 0;
        while (i < w.columns) {
            for (; i < w.columns && (u >= w.uEnd || v >= w.vEnd); i++) u += w.su, v += w.sv;
            const int start = i;
            int n = 0;
            for (; i < w.columns && n < kStretch && u < w.uEnd && v < w.vEnd;
                 i++, n++, u += w.su, v += w.sv) {
                const uint32_t column = u >> 18, line = v >> 18;
                std::memcpy(gathered + size_t(n) * sb, w.srcRows[line] + column * sb, sb);
                if (w.blendRows) blend[n] = w.blendRows[line][column];
            }
            if (n > 0) rows.pixels(ctx, row + ptrdiff_t(start) * rows.dstBytes, gathered, blend, n);
        }
    }
}

bool PlainSource(const MEMIMG* img) {
    return img->pixels && img->width > 0 && img->height > 0 && img->width <= kMaxSourceSide &&
           img->height <= kMaxSourceSide;
}

}  // namespace

bool RotatedDrawBox(int width, int height, int cx, int cy, float angle, float scale, Rect* box) {
    float inv;
    if (!DrawableScale(scale, &inv) || !std::isfinite(angle)) return false;
    const Turn t = TurnOf(angle);
    *box = BoxOf(TurnCorners(width, height, cx, cy, t.sp, t.cp, scale));
    return true;
}

int DrawMemImgRotated(MEMIMG* dst, const MEMIMG* src, int cx, int cy, float angle, float scale,
                      int transparent, int turn, const MEMIMG* blendGraph, const Rect* clip) {
    if (dst->pixelType != src->pixelType || dst->paletteFlag || !dst->pixels) return 0;
    float inv;
    if (!DrawableScale(scale, &inv) || !std::isfinite(angle) || !PlainSource(src)) return 0;
    if (blendGraph && !BlendGraphCovers(blendGraph, src->width, src->height)) return 0;
    const Turn t = TurnOf(angle);
    const Corners corners = TurnCorners(src->width, src->height, cx, cy, t.sp, t.cp, scale);
    Rect box = BoxOf(corners);
    Rect area = GetDrawSettings().drawArea;
    if (clip) ClipRectToRect_NoLock(&area, clip);
    const Rect whole{0, 0, dst->width, dst->height};
    ClipRectToRect_NoLock(&area, &whole);
    ClipRectToRect_NoLock(&box, &area);
    if (box.right <= box.left || box.bottom <= box.top) return 0;

    RotatedWalk walk{};
    PipeCtx ctx;
    RowSet pipeRows;
    RotatedLoop loop = nullptr;
    if (dst->alphaFlag) {
        if (!PreparePipeline(dst, src, transparent, blendGraph != nullptr, BlitForm::kStretched, &ctx,
                             &pipeRows))
            return 0;
    } else if (!(loop = ChooseRotatedLoop(dst, src, transparent, blendGraph != nullptr, &walk))) {
        return 0;
    }
    if (src->paletteFlag && !src->palette) return 0;

    const int32_t qx = WrapSub(box.left, cx), qy = WrapSub(box.top, cy), qb = WrapSub(box.bottom, cy);
    const uint32_t ua = SourceU(qx, qy, t, inv, src->width), va = SourceV(qx, qy, t, inv, src->height);
    const uint32_t ub = SourceU(qx, qb, t, inv, src->width), vb = SourceV(qx, qb, t, inv, src->height);
    const int rows = box.bottom - box.top;
    walk.dst = dst->pixels + ptrdiff_t(dst->pitch) * box.top + ptrdiff_t(MemImgBytesPerPixel(dst)) * box.left;
    walk.dstPitch = dst->pitch;
    walk.columns = box.right - box.left;
    walk.rows = rows;
    walk.ua = ua;
    walk.va = va;
    walk.su = uint32_t(Trunc(float(t.cp) * inv));
    walk.sv = uint32_t(Trunc(float(t.sn) * inv));
    walk.ru = uint32_t(int32_t(ub - ua) / rows);
    walk.rv = uint32_t(int32_t(vb - va) / rows);
    walk.uEnd = uint32_t(src->width) << 18;
    if (turn) {
        // Mirrored: each row reads the source from its far side, u becoming (width << 18) - 1 - u,
        // so the turned-over graph covers the pixels the plain one does, none lost.
        walk.ua = walk.uEnd - 1 - walk.ua;
        walk.su = 0u - walk.su;
        walk.ru = 0u - walk.ru;
    }
    walk.vEnd = uint32_t(src->height) << 18;
    // Each pixel takes the texel a little inside from its top-left corner, along both screen
    // axes (a 256th of a source pixel's size): on a reversed axis (a half or quarter turn) the
    // corner itself lies on a texel's far edge, and the first texel would be lost.
    const float nudge = std::fabs(scale) / 256.0f;
    walk.ua += uint32_t(Trunc((float(int32_t(walk.su)) + float(int32_t(walk.ru))) * nudge));
    walk.va += uint32_t(Trunc((float(int32_t(walk.sv)) + float(int32_t(walk.rv))) * nudge));

    if (g_sourceRows.size() < size_t(src->height)) g_sourceRows.resize(size_t(src->height));
    for (int i = 0; i < src->height; i++) g_sourceRows[size_t(i)] = src->pixels + ptrdiff_t(i) * src->pitch;
    walk.srcRows = g_sourceRows.data();
    if (blendGraph) {
        if (g_blendRows.size() < size_t(blendGraph->height)) g_blendRows.resize(size_t(blendGraph->height));
        for (int i = 0; i < blendGraph->height; i++)
            g_blendRows[size_t(i)] = blendGraph->pixels + ptrdiff_t(i) * blendGraph->pitch;
        walk.blendRows = g_blendRows.data();
    }
    if (src->paletteFlag) {
        // Every one of the 256 indices reads a defined entry, those past the count as 0.
        const int bytes = src->pixelType == kMemImgXrgb ? 4 : 2;
        const int count = std::clamp(int(src->paletteCount), 0, 256);
        std::memset(g_paletteCopy, 0, sizeof g_paletteCopy);
        std::memcpy(g_paletteCopy, src->palette, size_t(count) * size_t(bytes));
        walk.palette = reinterpret_cast<const uint8_t*>(g_paletteCopy);
    }
    if (loop)
        loop(walk);
    else
        GatheredPipelineLoop(walk, ctx, pipeRows);
    return 0;
}

int SoftDrawRotatedGraph(float x, float y, double scale, double angle, const GraphRecord* graph,
                         int transparent, int turn) {
    const int ix = FloatToInt(x), iy = FloatToInt(y);
    if (!SoftOutputReady()) return -1;
    Surface2DRecord* piece = graph && graph->tileCount > 0 ? GetSurface2DRecord(graph->tiles[0]) : nullptr;
    if (!piece) return -1;
    const MEMIMG* blendGraph = GetBlendGraphMemImg();
    const screen::PlacedDrawArea placed;
    if (!placed.Lands()) return 0;
    if (screen::ScreensAreMemImgs()) {
        ImageBody* body = GetImageBodyRecord(piece->body);
        MEMIMG* dst = SoftShapeTarget();
        if (!body || !MemImgHasPixels(&body->image) || !dst) return 0;
        MEMIMG view;
        if (const MEMIMG* src = TileMemImg(piece, body, &view))
            DrawMemImgRotated(dst, src, ix, iy, float(angle), float(scale), transparent, turn, blendGraph);
        return 0;
    }
    ReleaseDeviceSurfaces();
    // The lock covers the whole box the draw may touch, margins included.
    Rect lock;
    if (!RotatedDrawBox(piece->width, piece->height, ix, iy, float(angle), float(scale), &lock)) return 0;
    const Rect whole{0, 0, piece->width, piece->height};
    // Wholly outside the draw area, or placed off the target: nothing to draw.
    if (screen::BlitShowsNothing(&lock)) return 0;
    if (screen::BeginSoftwareBlit(piece, 0, &whole, &lock, 0) < 0) return -1;
    const screen::SoftBlitBridge& b = screen::Bridge();
    Rect clip = lock;
    ClipRectToRect_NoLock(&clip, &GetDrawSettings().drawArea);
    if (b.dest && b.source)
        DrawMemImgRotated(b.dest, b.source, ix, iy, float(angle), float(scale), transparent, turn, blendGraph,
                          &clip);
    screen::EndSoftwareBlit();
    return 0;
}

}  // namespace softrender
