// The steps around one masked draw: before it, the target's pixels under the draw are copied
// into the mask canvas, where the draw then lands; after it, the canvas pixels the mask layer
// blocks take the mask colour and the rectangle goes back onto the target with that colour
// transparent, so the target changes only where the layer lets the drawing through. A graph
// with an alpha channel, whose alpha the canvas cannot hold, is drawn on itself instead, and the
// pixels the layer blocks are put back from a copy taken before the draw.
#include <cstring>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "app/main_window.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_table.h"
#include "graphics/graph_texture_ops.h"
#include "graphics/image_bodies.h"
#include "graphics/rectangles.h"
#include "graphics/surfaces_2d.h"
#include "image/convert_blt.h"
#include "screen/screen.h"
#include "screen/screen_masks.h"
#include "screen/screen_neighbours.h"
#include "screen/soft_blit_bridge.h"

namespace screen {
namespace {

namespace dd = plat::dd;

// The rectangle clipped to the draw area and the canvas; false when nothing is left.
bool ClipMaskedRect(const Rect* rect, int canvasW, int canvasH, Rect* out) {
    if (!rect) return false;
    Rect r = *rect;
    ClipRectToRect_NoLock(&r, &GetDrawSettings().drawArea);
    const Rect canvas{0, 0, canvasW, canvasH};
    ClipRectToRect_NoLock(&r, &canvas);
    *out = r;
    return r.right > r.left && r.bottom > r.top;
}

// Where draw-target coordinates lie on the target surface: the front buffer where its placement
// puts it (the windowed primary is addressed in desktop positions), a graph from its tile's place
// in the body.
void TargetOrigin(int* x, int* y) {
    *x = *y = 0;
    if (ScreensAreMemImgs()) return;
    if (GetDrawSettings().drawTarget != kScreenFront) {
        const Target2D t = CurrentTarget2D();  // a graph's tile inside its body
        *x = t.offsetX;
        *y = t.offsetY;
        return;
    }
    Rect placed{};
    GetFrontBufferPlacement_NoLock(&placed);
    *x = placed.left;
    *y = placed.top;
}

void CanvasSize(int* w, int* h) {
    if (ScreensAreMemImgs()) {
        const MEMIMG* img = GetMaskMemImg_NoLock();
        *w = img->width;
        *h = img->height;
    } else if (dd::Surface* s = GetMaskSurface_NoLock()) {
        const dd::SurfaceInfo info = dd::GetSurfaceInfo(s);
        *w = info.width;
        *h = info.height;
    } else {
        *w = *h = 0;
    }
}

bool CanvasReady() {
    return ScreensAreMemImgs() ? MemImgHasPixels(GetMaskMemImg_NoLock()) != 0
                               : GetMaskSurface_NoLock() != nullptr;
}

// Every pixel of the rectangle that the layer blocks takes the mask colour, and so does every
// drawn pixel whose colour bits are the mask colour's (bits of no channel may differ), so the
// keyed copy back skips both. pixels addresses the rectangle's top-left.
template <class Pixel>
void PaintRows(uint8_t* pixels, int pitch, const Rect& r, const MaskLayerView& layer, uint32_t colourBits) {
    const Pixel color = Pixel(layer.color);
    const Pixel key = Pixel(layer.color & colourBits);
    const uint8_t invert = layer.invert ? 1 : 0;
    const int w = r.right - r.left;
    for (int y = 0; y < r.bottom - r.top; y++) {
        const uint8_t* m = layer.bytes + ptrdiff_t(r.top + y) * layer.pitch + r.left;
        Pixel* q = reinterpret_cast<Pixel*>(pixels + ptrdiff_t(y) * pitch);
        for (int x = 0; x < w; x++) {
            const bool blocked = uint8_t(m[x] != 0) != invert;
            q[x] = blocked || Pixel(q[x] & colourBits) == key ? color : q[x];
        }
    }
}

void PaintBlockedPixels(uint8_t* pixels, int pitch, int bytesPerPixel, const Rect& r, uint32_t colourBits) {
    const MaskLayerView layer = GetMaskLayerView();
    if (!layer.bytes) return;
    if (bytesPerPixel == 4)
        PaintRows<uint32_t>(pixels, pitch, r, layer, colourBits);
    else if (bytesPerPixel == 2)
        PaintRows<uint16_t>(pixels, pitch, r, layer, colourBits);
}

// The target's pixels have the canvas's layout (software rendering on a plain screen or graph)
// and hold the rectangle: the steps then copy rows directly.
bool SameLayout(const GraphImage* image, const MEMIMG* canvas, const Rect& r) {
    const ColorFormat& a = image->format;
    const ColorFormat& b = *canvas->format;
    return (a.bitDepth == 16 || a.bitDepth == 32) && a.bitDepth == b.bitDepth && a.redMask == b.redMask &&
           a.greenMask == b.greenMask && a.blueMask == b.blueMask && a.alphaMask == 0 && b.alphaMask == 0 &&
           r.right <= image->width && r.bottom <= image->height;
}

// The canvas rectangle onto the target in one pass: a pixel goes over where the layer lets it
// through and its colour bits are not the mask colour's (the same result as painting the
// blocked pixels with the mask colour and copying the rest with that colour as key).
template <class Pixel>
void CopyThroughLayer(const MEMIMG* canvas, const GraphImage* target, const Rect& r, uint32_t colourBits) {
    const MaskLayerView layer = GetMaskLayerView();
    const Pixel key = Pixel(layer.color & colourBits), bits = Pixel(colourBits);
    const uint8_t invert = layer.invert ? 1 : 0;
    const int w = r.right - r.left;
    for (int y = r.top; y < r.bottom; y++) {
        const uint8_t* m = layer.bytes + ptrdiff_t(y) * layer.pitch + r.left;
        const Pixel* s =
            reinterpret_cast<const Pixel*>(canvas->pixels + ptrdiff_t(y) * canvas->pitch) + r.left;
        Pixel* t =
            reinterpret_cast<Pixel*>(static_cast<uint8_t*>(target->pixels) + ptrdiff_t(y) * target->pitch) +
            r.left;
        int x = 0;
#ifdef __SSE2__
        if constexpr (sizeof(Pixel) == 4) {
            // Sixteen layer bytes a step: wholly blocked runs are skipped, the rest goes four
            // pixels at a time with each byte widened to its pixel's lane.
            const __m128i zero = _mm_setzero_si128(), keyV = _mm_set1_epi32(int(key)),
                          bitsV = _mm_set1_epi32(int(bits));
            for (; x + 16 <= w; x += 16) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + x));
                __m128i open = _mm_cmpeq_epi8(bytes, zero);
                if (invert) open = _mm_xor_si128(open, _mm_set1_epi8(-1));
                if (_mm_movemask_epi8(open) == 0) continue;
                const __m128i open16[2] = {_mm_unpacklo_epi8(open, open), _mm_unpackhi_epi8(open, open)};
                for (int q = 0; q < 4; q++) {
                    const __m128i lanes = q % 2 == 0 ? _mm_unpacklo_epi16(open16[q / 2], open16[q / 2])
                                                     : _mm_unpackhi_epi16(open16[q / 2], open16[q / 2]);
                    Pixel* tq = t + x + 4 * q;
                    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x + 4 * q));
                    const __m128i tv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tq));
                    const __m128i isKey = _mm_cmpeq_epi32(_mm_and_si128(sv, bitsV), keyV);
                    const __m128i take = _mm_andnot_si128(isKey, lanes);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(tq),
                                     _mm_or_si128(_mm_and_si128(take, sv), _mm_andnot_si128(take, tv)));
                }
            }
        }
#endif
        for (; x < w; x++) {
            const bool through = uint8_t(m[x] != 0) == invert && Pixel(s[x] & bits) != key;
            t[x] = through ? s[x] : t[x];
        }
    }
}

// A GraphImage over the target's memory image, in its standard format.
GraphImage ViewOf(const MEMIMG* img) {
    GraphImage view{};
    view.format = *GetStdColorFormat(img->pixelType, img->alphaFlag, img->paletteFlag);
    view.width = img->width;
    view.height = img->height;
    view.pitch = uint32_t(img->pitch);
    view.pixels = img->pixels;
    return view;
}

// ---------------------------------------------------------------- targets drawn on themselves

// A target with an alpha channel is drawn on itself while masking is active (the canvas holds
// no alpha): before a draw its pixels under the draw are kept, and after it those the layer
// blocks are put back. The layer alone decides: the canvas's key colour has no part here.
struct OwnDrawSave {
    std::vector<uint8_t> bytes;
    Rect area;  // in target pixels; empty when nothing was kept
    int bytesPerPixel;
};
OwnDrawSave g_ownSave{};

// The target graph's pixels as they are stored, whatever their format: its first piece's surface
// at the piece's place, or the memory image of its tile.
struct StoredTarget {
    dd::Surface* surface;
    int x, y;
    MEMIMG* image;
};
StoredTarget TargetAsStored(MEMIMG* view) {
    StoredTarget t{};
    const GraphRecord* g = GetGraphRecord_NoLock(GetDrawSettings().drawTarget);
    if (!g || g->tileCount < 1) return t;
    if (g->options[0]) {
        const GraphTextureOps& ops = TextureOps();
        const ImageBody* body = ops.pieceBody ? GetImageBodyRecord(ops.pieceBody(g, 0)) : nullptr;
        if (body && body->surface && ops.piecePlace && ops.piecePlace(g, 0, &t.x, &t.y) == 0)
            t.surface = body->surface;
        return t;
    }
    const Surface2DRecord* tile = GetSurface2DRecord(g->tiles[0]);
    ImageBody* body = tile ? GetImageBodyRecord(tile->body) : nullptr;
    if (!body) return t;
    if (body->surface) {
        t.surface = body->surface;
        t.x = tile->xInBody;
        t.y = tile->yInBody;
    } else {
        t.image = TileMemImg(tile, body, view);
    }
    return t;
}

// Calls rows(row, y) with the target's stored row of each line of the area (its first pixel),
// locked where it is a surface; false when the target's pixels cannot be had.
template <class Rows>
bool WithTargetRows(const Rect& area, int* bytesPerPixel, Rows rows) {
    MEMIMG view{};
    const StoredTarget t = TargetAsStored(&view);
    if (t.image) {
        const int bpp = MemImgBytesPerPixel(t.image);
        *bytesPerPixel = bpp;
        for (int y = area.top; y < area.bottom; y++)
            rows(t.image->pixels + ptrdiff_t(y) * t.image->pitch + ptrdiff_t(area.left) * bpp, y);
        return true;
    }
    if (!t.surface) return false;
    const plat::Rect place{area.left + t.x, area.top + t.y, area.right + t.x, area.bottom + t.y};
    dd::LockInfo lock;
    if (dd::Lock(t.surface, &place, lock) != dd::kOk) return false;
    *bytesPerPixel = (lock.format.bits + 7) / 8;
    for (int y = area.top; y < area.bottom; y++) rows(lock.pixels + ptrdiff_t(y - area.top) * lock.pitch, y);
    dd::Unlock(t.surface);
    return true;
}

// The area is ordered first: a draw's rectangle may come in its caller's corner order, and one
// taken as empty would leave the draw unmasked.
int SaveUnderOwnDraw(Rect area) {
    g_ownSave.area = Rect{};
    OrderRectCorners(&area);
    Rect target{};
    GetGraphWidthHeight_NoLock(GetDrawSettings().drawTarget, &target.right, &target.bottom);
    ClipRectToRect_NoLock(&area, &GetDrawSettings().drawArea);
    ClipRectToRect_NoLock(&area, &target);
    if (area.right <= area.left || area.bottom <= area.top) return 0;
    const size_t rowBytes = size_t(area.right - area.left) * 4;
    g_ownSave.bytes.resize(rowBytes * size_t(area.bottom - area.top));
    int bpp = 0;
    const bool kept = WithTargetRows(area, &bpp, [&](const uint8_t* row, int y) {
        std::memcpy(&g_ownSave.bytes[size_t(y - area.top) * rowBytes], row,
                    size_t(area.right - area.left) * size_t(bpp));
    });
    if (!kept || bpp < 1 || bpp > 4) return 0;
    g_ownSave.area = area;
    g_ownSave.bytesPerPixel = bpp;
    return 0;
}

// Pixels past the layer (a target larger than the screen) are blocked, as the canvas, of the
// screen's size, lets nothing through there.
int PutBackBlocked() {
    const Rect area = g_ownSave.area;
    g_ownSave.area = Rect{};
    if (area.right <= area.left) return 0;
    const MaskLayerView layer = GetMaskLayerView();
    const uint8_t invert = layer.invert ? 1 : 0;
    const int bpp = g_ownSave.bytesPerPixel;
    const size_t rowBytes = size_t(area.right - area.left) * 4;
    int rowBpp = 0;
    WithTargetRows(area, &rowBpp, [&](uint8_t* row, int y) {
        const uint8_t* saved = &g_ownSave.bytes[size_t(y - area.top) * rowBytes];
        const uint8_t* m =
            layer.bytes && y >= 0 && y < layer.height ? layer.bytes + ptrdiff_t(y) * layer.pitch : nullptr;
        for (int x = area.left; x < area.right; x++) {
            const bool open = m && x >= 0 && x < layer.width && uint8_t(m[x] != 0) == invert;
            if (!open)
                std::memcpy(row + ptrdiff_t(x - area.left) * bpp, saved + ptrdiff_t(x - area.left) * bpp,
                            size_t(bpp));
        }
    });
    return 0;
}

}  // namespace

int SaveScreenUnderMask(const Rect* rect, dd::Surface* targetSurface, const GraphImage* targetImage) {
    if (!CanvasReady()) return 0;
    int cw, ch;
    CanvasSize(&cw, &ch);
    Rect r;
    if (!ClipMaskedRect(rect, cw, ch, &r)) return 0;
    const int w = r.right - r.left, h = r.bottom - r.top;
    int ox, oy;
    TargetOrigin(&ox, &oy);
    if (ScreensAreMemImgs()) {
        MEMIMG* canvas = GetMaskMemImg_NoLock();
        if (targetImage && SameLayout(targetImage, canvas, r)) {
            const int bpp = MemImgBytesPerPixel(canvas);
            for (int y = r.top; y < r.bottom; y++)
                std::memcpy(canvas->pixels + ptrdiff_t(y) * canvas->pitch + ptrdiff_t(r.left) * bpp,
                            static_cast<const uint8_t*>(targetImage->pixels) +
                                ptrdiff_t(y) * targetImage->pitch + ptrdiff_t(r.left) * bpp,
                            size_t(w) * size_t(bpp));
        } else if (targetImage) {
            TransferGraphImageToMemImg(targetImage, nullptr, canvas, r.left, r.top, w, h, r.left, r.top, 0);
        }
        return 0;
    }
    dd::Surface* canvas = GetMaskSurface_NoLock();
    if (targetSurface) {
        const plat::Rect from{r.left + ox, r.top + oy, r.right + ox, r.bottom + oy};
        dd::BltFast(canvas, r.left, r.top, targetSurface, &from, false);
    } else if (targetImage) {
        dd::LockInfo lock;
        const plat::Rect area{r.left, r.top, r.right, r.bottom};
        if (dd::Lock(canvas, &area, lock) != dd::kOk) return 0;
        ConvertBltImage_NoLock(lock.pixels, lock.pitch, GetScreenColorFormat_NoLock(), targetImage->pixels,
                               int(targetImage->pitch), &targetImage->format, nullptr, 0, nullptr, 0, 0, &r,
                               0, 0, 0, 0, 0, 0, 0);
        dd::Unlock(canvas);
    }
    return 0;
}

int ApplyMaskToScreen(const Rect* rect, dd::Surface* targetSurface, GraphImage* targetImage) {
    if (!GetDrawSettings().maskActive || !CanvasReady()) return 0;
    int cw, ch;
    CanvasSize(&cw, &ch);
    Rect r;
    if (!ClipMaskedRect(rect, cw, ch, &r)) return 0;
    const int w = r.right - r.left, h = r.bottom - r.top;
    const uint32_t key = GetMaskLayerView().color;
    if (ScreensAreMemImgs()) {
        MEMIMG* canvas = GetMaskMemImg_NoLock();
        const int bpp = MemImgBytesPerPixel(canvas);
        const ColorFormat* f = canvas->format;
        const uint32_t colourBits = f->redMask | f->greenMask | f->blueMask | f->alphaMask;
        if (targetImage && GetMaskLayerView().bytes && SameLayout(targetImage, canvas, r)) {
            if (bpp == 4)
                CopyThroughLayer<uint32_t>(canvas, targetImage, r, colourBits);
            else
                CopyThroughLayer<uint16_t>(canvas, targetImage, r, colourBits);
            return 0;
        }
        PaintBlockedPixels(canvas->pixels + ptrdiff_t(r.top) * canvas->pitch + ptrdiff_t(r.left) * bpp,
                           canvas->pitch, bpp, r,
                           canvas->format->redMask | canvas->format->greenMask | canvas->format->blueMask |
                               canvas->format->alphaMask);
        if (targetImage)
            TransferMemImgToGraphImage(targetImage, canvas, r.left, r.top, w, h, r.left, r.top, key, 1);
        return 0;
    }
    dd::Surface* canvas = GetMaskSurface_NoLock();
    dd::LockInfo lock;
    const plat::Rect area{r.left, r.top, r.right, r.bottom};
    if (dd::Lock(canvas, &area, lock) != dd::kOk) return 0;
    PaintBlockedPixels(
        lock.pixels, lock.pitch, (lock.format.bits + 7) / 8, r,
        lock.format.redMask | lock.format.greenMask | lock.format.blueMask | lock.format.alphaMask);
    if (targetSurface) {
        dd::Unlock(canvas);
        int ox, oy;
        TargetOrigin(&ox, &oy);
        dd::BltFast(targetSurface, r.left + ox, r.top + oy, canvas, &area, true);
    } else {
        if (targetImage) {
            const Rect from{0, 0, w, h};
            ConvertBltImage_NoLock(targetImage->pixels, int(targetImage->pitch), &targetImage->format,
                                   lock.pixels, lock.pitch, GetScreenColorFormat_NoLock(), nullptr, 0,
                                   nullptr, r.left, r.top, &from, 0, 0, key, 0, 0, 0, 1);
        }
        dd::Unlock(canvas);
    }
    return 0;
}

int PrepareMaskedDraw(int x1, int y1, int x2, int y2) {
    // The target and the canvas hold every draw the device has pending before they are copied.
    CallSlot(Neighbours().flushVertexBatch, 0);
    if (GetDrawSettings().maskActive && !MaskedDrawsUseCanvas())
        return SaveUnderOwnDraw(Rect{x1, y1, x2, y2});
    const Target2D target = CurrentTarget2D();
    const Rect r{x1, y1, x2, y2};
    if (target.image) {
        const GraphImage view = ViewOf(target.image);
        return SaveScreenUnderMask(&r, nullptr, &view);
    }
    return SaveScreenUnderMask(&r, target.surface, nullptr);
}

int FinishMaskedDraw(int x1, int y1, int x2, int y2) {
    CallSlot(Neighbours().flushVertexBatch, 0);
    if (GetDrawSettings().maskActive && !MaskedDrawsUseCanvas()) return PutBackBlocked();
    const Target2D target = CurrentTarget2D();
    const Rect r{x1, y1, x2, y2};
    if (target.image) {
        GraphImage view = ViewOf(target.image);
        return ApplyMaskToScreen(&r, nullptr, &view);
    }
    return ApplyMaskToScreen(&r, target.surface, nullptr);
}

}  // namespace screen
