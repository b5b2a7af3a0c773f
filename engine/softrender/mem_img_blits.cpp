// The software renderer's image draws: the unscaled blit (pixel by pixel, or over the
// source's run-length codes when the whole image is drawn with its transparency, and when a
// plain draw is clipped too: there both forms give the same pixels), and the stretched and
// mirrored blit by 16.16 stepping. Both clip to the draw area and run the pixel pipeline's row
// routines chosen once per call.
#include "softrender/mem_img_blits.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/draw_settings.h"
#include "softrender/pixel_pipeline.h"

namespace softrender {
namespace {

// Pixels gathered from a stretched row before the pipeline runs over them.
constexpr int kGatherChunk = 256;

bool Usable(const MEMIMG* img) {
    return img && img->magic == kMemImgMagic && img->pixels && img->format;
}

// The part of (left, top, right, bottom) inside both the draw area and the destination, which
// the draw area normally lies in already. False when nothing is left.
bool ClipToTarget(const MEMIMG* dst, int64_t left, int64_t top, int64_t right, int64_t bottom, Rect* out) {
    const Rect& area = GetDrawSettings().drawArea;
    left = std::max<int64_t>({left, area.left, 0});
    top = std::max<int64_t>({top, area.top, 0});
    right = std::min<int64_t>({right, area.right, dst->width});
    bottom = std::min<int64_t>({bottom, area.bottom, dst->height});
    if (right <= left || bottom <= top) return false;
    *out = Rect{int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)};
    return true;
}

// Refusals shared by both blits: both images usable, the same pixel type, a destination
// without palette, a blend graph that covers the source.
bool CanDraw(const MEMIMG* dst, const MEMIMG* src, const MEMIMG* blendGraph) {
    if (!Usable(dst) || !Usable(src)) return false;
    if (src->pixelType != dst->pixelType || dst->paletteFlag) return false;
    // A blend graph smaller than the source would be read past its end: nothing is drawn.
    if (blendGraph && !BlendGraphCovers(blendGraph, src->width, src->height)) return false;
    return true;
}

void DrawRunLength(const RowSet& rows, const PipeCtx& ctx, uint8_t* d, const uint8_t* s, const uint8_t* g,
                   const MEMIMG* dst, const MEMIMG* src, const MEMIMG* blendGraph, int w, int h) {
    const uint8_t* code = src->runCodes;
    for (int y = 0; y < h; y++) {
        uint8_t* dp = d;
        const uint8_t* sp = s;
        const uint8_t* gp = g;
        int done = 0;
        for (uint8_t c = *code++; c < kRunRowEnd; c = *code++) {
            // Codes that run past the row are cut at its end.
            int n = std::min((c & 0x3F) + 1, w - done);
            if (c >= kRunTranslucent)
                rows.translucentRun(ctx, dp, sp, gp, n);
            else if (c >= kRunOpaque)
                rows.opaqueRun(ctx, dp, sp, gp, n);
            dp += n * rows.dstBytes;
            sp += n * rows.srcBytes;
            if (gp) gp += n;
            done += n;
        }
        d += dst->pitch;
        s += src->pitch;
        if (g) g += blendGraph->pitch;
    }
}

template <int N>
void Gather(uint8_t* out, const uint8_t* row, const int32_t* columns, int count) {
    for (int i = 0; i < count; i++) std::memcpy(out + i * N, row + ptrdiff_t(columns[i]) * N, N);
}
void GatherBytes(int bytes, uint8_t* out, const uint8_t* row, const int32_t* columns, int count) {
    if (bytes == 4)
        Gather<4>(out, row, columns, count);
    else if (bytes == 2)
        Gather<2>(out, row, columns, count);
    else
        Gather<1>(out, row, columns, count);
}

// The source positions of count destination steps from a clipped start offset, by the
// stepping walk: each step uses up 65536 of the current source pixel's span of step.
void WalkSteps(std::vector<int32_t>* out, int64_t offset, uint64_t step, int count, int size, int dir) {
    out->resize(size_t(count));
    int64_t pos = int64_t((uint64_t(offset) << 16) / step);
    int64_t err = int64_t(step - ((uint64_t(offset) << 16) % step));
    for (int k = 0; k < count; k++) {
        int64_t p = std::min<int64_t>(pos, size - 1);  // never past the source, whatever the sizes
        (*out)[size_t(k)] = int32_t(dir > 0 ? p : size - 1 - p);
        err -= 65536;
        while (err <= 0) {
            pos++;
            err += int64_t(step);
        }
    }
}

}  // namespace

// ---------------------------------------------------------------- public bodies

void DrawMemImgAt(MEMIMG* dst, const MEMIMG* src, int x, int y, int transparent, const MEMIMG* blendGraph) {
    if (!CanDraw(dst, src, blendGraph)) return;
    Rect r;
    if (!ClipToTarget(dst, x, y, int64_t(x) + src->width, int64_t(y) + src->height, &r)) return;
    const int w = r.right - r.left, h = r.bottom - r.top;
    const int sx = r.left - x, sy = r.top - y;

    const bool codes = transparent == 1 && src->runCodesValid && src->runCodes;
    const bool runLength = codes && w == src->width && h == src->height;
    PipeCtx ctx;
    RowSet rows;
    if (!PreparePipeline(dst, src, transparent, blendGraph != nullptr,
                         runLength ? BlitForm::kRunLength : BlitForm::kPerPixel, &ctx, &rows))
        return;

    uint8_t* d = dst->pixels + ptrdiff_t(r.top) * dst->pitch + ptrdiff_t(r.left) * rows.dstBytes;
    // Where the run-length form gives the per-pixel form's pixels, a clipped draw takes it too.
    if (codes && rows.runs) {
        rows.runs(ctx, src->runCodes, sy, h, sx, sx + w, d, dst->pitch,
                  src->pixels + ptrdiff_t(sy) * src->pitch, src->pitch);
        return;
    }
    const uint8_t* s = src->pixels + ptrdiff_t(sy) * src->pitch + ptrdiff_t(sx) * rows.srcBytes;
    const uint8_t* g = blendGraph ? blendGraph->pixels + ptrdiff_t(sy) * blendGraph->pitch + sx : nullptr;
    if (runLength) {
        DrawRunLength(rows, ctx, d, s, g, dst, src, blendGraph, w, h);
        return;
    }
    for (int row = 0; row < h; row++) {
        rows.pixels(ctx, d, s, g, w);
        d += dst->pitch;
        s += src->pitch;
        if (g) g += blendGraph->pitch;
    }
}

void DrawMemImgStretched(MEMIMG* dst, const MEMIMG* src, const Rect* rect, int transparent,
                         const MEMIMG* blendGraph) {
    if (!rect || !Usable(src)) return;
    const int64_t left = std::min(rect->left, rect->right), right = std::max(rect->left, rect->right);
    const int64_t top = std::min(rect->top, rect->bottom), bottom = std::max(rect->top, rect->bottom);
    const int dirX = rect->right < rect->left ? -1 : 1;
    const int dirY = rect->bottom < rect->top ? -1 : 1;
    const int64_t W = right - left, H = bottom - top;
    if (W == 0 || H == 0) return;
    const int w = src->width, h = src->height;
    if (W == w && H == h && dirX > 0 && dirY > 0) {
        DrawMemImgAt(dst, src, int(left), int(top), transparent, blendGraph);
        return;
    }
    if (!CanDraw(dst, src, blendGraph) || w <= 0 || h <= 0) return;

    // 64-bit steps: W x 65536 overflows 32 bits for rectangles past 32767 pixels.
    const uint64_t stepX = (uint64_t(W) << 16) / uint64_t(w);
    const uint64_t stepY = (uint64_t(H) << 16) / uint64_t(h);
    if (stepX == 0 || stepY == 0) return;  // a source over 65536 times the rectangle
    Rect r;
    if (!ClipToTarget(dst, left, top, right, bottom, &r)) return;
    PipeCtx ctx;
    RowSet rows;
    if (!PreparePipeline(dst, src, transparent, blendGraph != nullptr, BlitForm::kStretched, &ctx, &rows))
        return;

    const int cw = r.right - r.left, ch = r.bottom - r.top;
    static std::vector<int32_t> columns, srcRows;  // callers hold the library lock
    WalkSteps(&columns, r.left - left, stepX, cw, w, dirX);
    WalkSteps(&srcRows, r.top - top, stepY, ch, h, dirY);

    uint8_t* d = dst->pixels + ptrdiff_t(r.top) * dst->pitch + ptrdiff_t(r.left) * rows.dstBytes;
    alignas(16) uint8_t srcBuf[kGatherChunk * 4];
    uint8_t bgBuf[kGatherChunk];
    for (int row = 0; row < ch; row++, d += dst->pitch) {
        const int sy = srcRows[size_t(row)];
        if (rows.plainCopy) {
            // The same source row again is the destination row just written.
            if (row > 0 && sy == srcRows[size_t(row) - 1])
                std::memcpy(d, d - dst->pitch, size_t(cw) * rows.dstBytes);
            else
                GatherBytes(rows.srcBytes, d, src->pixels + ptrdiff_t(sy) * src->pitch, columns.data(), cw);
            continue;
        }
        const uint8_t* srow = src->pixels + ptrdiff_t(sy) * src->pitch;
        const uint8_t* grow = blendGraph ? blendGraph->pixels + ptrdiff_t(sy) * blendGraph->pitch : nullptr;
        for (int x0 = 0; x0 < cw; x0 += kGatherChunk) {
            const int n = std::min(kGatherChunk, cw - x0);
            GatherBytes(rows.srcBytes, srcBuf, srow, columns.data() + x0, n);
            if (grow) GatherBytes(1, bgBuf, grow, columns.data() + x0, n);
            rows.pixels(ctx, d + ptrdiff_t(x0) * rows.dstBytes, srcBuf, bgBuf, n);
        }
    }
}

void DrawMemImgStretchedToRect(MEMIMG* dst, const MEMIMG* src, int x1, int y1, int x2, int y2,
                               int transparent, const MEMIMG* blendGraph) {
    Rect r{x1, y1, x2, y2};
    DrawMemImgStretched(dst, src, &r, transparent, blendGraph);
}

void DrawMemImgFlipped(MEMIMG* dst, const MEMIMG* src, int flipH, int flipV, int x, int y, int transparent,
                       const MEMIMG* blendGraph) {
    if (!Usable(src)) return;
    const int w = src->width, h = src->height;
    Rect r{flipH ? x + w : x, flipV ? y + h : y, flipH ? x : x + w, flipV ? y : y + h};
    DrawMemImgStretched(dst, src, &r, transparent, blendGraph);
}

}  // namespace softrender
