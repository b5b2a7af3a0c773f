// Screen masks: the mask layer (one byte per screen pixel, rows pitch apart, nonzero blocks
// unless inverted), its screen-sized canvas (a memory image in software rendering, else an
// off-screen surface keyed by the mask colour), and the table of mask patterns with the byte
// operations between patterns, caller bytes, pictures and the layer.
#include "screen/screen_masks.h"

#include <algorithm>
#include <cstring>

#include "app/main_window.h"
#include "app/message_loop.h"
#include "base/handle_check.h"
#include "base/log.h"
#include "base/memory.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_load.h"
#include "graphics/graph_table.h"
#include "graphics/handle_table.h"
#include "graphics/rectangles.h"
#include "image/color_format.h"
#include "image/dib_convert.h"
#include "screen/screen.h"
#include "screen/screen_neighbours.h"
#include "screen/screen_state.h"

namespace screen {
namespace {

namespace dd = plat::dd;

constexpr int kMaskHandleType = 8;
constexpr int kModeAnd = 0, kModeOr = 1, kModeCopy = 2;

struct MaskRecord {
    uint32_t check;
    uint8_t* bytes;
    int pitch, width, height;
    int inUse;
};

struct MaskState {
    uint8_t* layer;
    int pitch;
    int width, height;  // the layer's size, the screen's when it was made
    uint32_t color;
    int open;
    int invert;
    MEMIMG canvasImage;
    int canvasImageReady;
    dd::Surface* canvasSurface;
    MaskRecord records[kMaskPatternCapacity];
};
MaskState g_mask{};
// Kept apart from the mask's state, which the graphics end empties.
HandleCheckCounter g_maskChecks;

int RoundUp4(int v) {
    return (v + 3) & ~3;
}

bool CanvasMissing() {
    if (ScreensAreMemImgs()) return !g_mask.canvasImageReady || !MemImgHasPixels(&g_mask.canvasImage);
    return g_mask.canvasSurface == nullptr;
}

MaskRecord* FindMask(int handle) {
    if (handle < 0 || ((uint32_t(handle) >> 27) & 0xF) != kMaskHandleType) return nullptr;
    const int slot = handle & 0xFFFF;
    if (slot >= kMaskPatternCapacity) return nullptr;
    MaskRecord& r = g_mask.records[slot];
    if (!r.inUse || r.check != ((uint32_t(handle) >> 16) & 0x7FF)) return nullptr;
    return &r;
}

// The rectangle (x, y, w, h) clipped to the draw area and to a destination of dw x dh; false
// when nothing is left. sx, sy: where the clipped rectangle starts in the source, which for a
// rectangle over the whole int range is past the int range.
bool ClipToAreaAnd(int x, int y, int64_t w, int64_t h, int dw, int dh, bool useDrawArea, Rect* out,
                   int64_t* sx, int64_t* sy) {
    Rect r{x, y, int32_t(std::clamp<int64_t>(int64_t(x) + w, INT32_MIN, INT32_MAX)),
           int32_t(std::clamp<int64_t>(int64_t(y) + h, INT32_MIN, INT32_MAX))};
    if (useDrawArea) ClipRectToRect_NoLock(&r, &GetDrawSettings().drawArea);
    const Rect bounds{0, 0, dw, dh};
    ClipRectToRect_NoLock(&r, &bounds);
    if (r.right <= r.left || r.bottom <= r.top) return false;
    *out = r;
    *sx = int64_t(r.left) - x;
    *sy = int64_t(r.top) - y;
    return true;
}

// Mode 2 copies every byte, mode 0 only the nonzero ones; other modes write nothing.
void CopyMaskBytes(int x, int y, int w, int h, uint8_t* dest, int destPitch, int destW, int destH,
                   const uint8_t* src, bool useDrawArea, int mode) {
    if (!dest || !src || w <= 0 || h <= 0 || (mode != 0 && mode != kModeCopy)) return;
    Rect r;
    int64_t sx, sy;
    if (!ClipToAreaAnd(x, y, w, h, destW, destH, useDrawArea, &r, &sx, &sy)) return;
    const int cw = r.right - r.left;
    for (int row = 0; row < r.bottom - r.top; row++) {
        const uint8_t* s = src + ptrdiff_t(sy + row) * w + sx;
        uint8_t* d = dest + ptrdiff_t(r.top + row) * destPitch + r.left;
        if (mode == kModeCopy) {
            std::memcpy(d, s, size_t(cw));
        } else {
            for (int i = 0; i < cw; i++) d[i] = s[i] ? s[i] : d[i];
        }
    }
}

void FreeMask(MaskRecord* r) {
    if (r->bytes) FreeTracked_NoLock(r->bytes);
    *r = MaskRecord{};
}

// The targetRect and the back ends told, as every change of masking does.
void ApplyMaskingPlacement() {
    DrawSettings& ds = MutableDrawSettings();
    Rect r{0, 0, 0, 0};
    GetGraphWidthHeight_NoLock(ds.drawTarget, &r.right, &r.bottom);
    if (!ds.maskActive && ds.drawTarget == kScreenFront) GetFrontBufferPlacement_NoLock(&r);
    ds.targetRect[0] = r.left;
    ds.targetRect[1] = r.top;
    ds.targetRect[2] = r.right;
    ds.targetRect[3] = r.bottom;
    // The 2D back end reads the placement and the canvas at each draw; the 3D device draws into
    // the canvas while masking is active, and on the target again after.
    CallSlot(Neighbours().resetRenderTarget, 0, int(ds.maskActive));
}

// Makes what is missing: the bytes (false when they cannot be had) and the canvas.
bool OpenMaskLayerStorage(bool makeBytes, bool makeCanvas) {
    const int w = ScreenWidth(), h = ScreenHeight();
    if (makeBytes && !g_mask.layer) {
        const int pitch = RoundUp4(w);
        g_mask.layer = static_cast<uint8_t*>(AllocTrackedZero_NoLock(pitch * h, __FILE__, __LINE__));
        if (!g_mask.layer) return false;
        g_mask.pitch = pitch;
        g_mask.width = w;
        g_mask.height = h;
    }
    if (makeCanvas && !g_mask.canvasSurface && !g_mask.canvasImageReady) {
        DrawSettings& ds = MutableDrawSettings();
        if (ScreensAreMemImgs()) {
            if (InitScreenMemImg(&g_mask.canvasImage, w, h, -1) != 0)
                AbortLibrary("マスク用 MEMIMG の作成に失敗しました");
            g_mask.canvasImage.colorKey = g_mask.color;
            g_mask.canvasImageReady = 1;
            ds.maskSurfaceInVideoMemory = 0;
        } else if (Screen().object) {
            const uint32_t caps =
                dd::kCapsOffscreen | (Screen().softwareRender ? dd::kCapsSystemMemory : dd::kCaps3DDevice);
            dd::SurfaceDesc desc{caps, w, h, false, {}, 0};
            if (dd::CreateSurface(Screen().object, desc, g_mask.canvasSurface) != dd::kOk)
                AbortLibrary("マスク用サーフェスの作成に失敗しました");
            dd::SetColorKey(g_mask.canvasSurface, g_mask.color);
            ds.maskSurfaceInVideoMemory = (dd::GetCaps(g_mask.canvasSurface) & dd::kCapsVideoMemory) ? 1 : 0;
        }
    }
    return true;
}

void ReleaseCanvasAndBytes() {
    if (g_mask.canvasSurface) dd::Release(g_mask.canvasSurface);
    g_mask.canvasSurface = nullptr;
    if (g_mask.layer) FreeTracked_NoLock(g_mask.layer);
    g_mask.layer = nullptr;
    if (g_mask.canvasImageReady) FreeMemImg(&g_mask.canvasImage);
    g_mask.canvasImage = MEMIMG{};
    g_mask.canvasImageReady = 0;
}

// The mask's bytes at (x, y) of a 24-bit top-down section: each pixel's first byte (blue).
bool ReadPatternFromSection(const DibSection* bitmap, int x, int y, MaskRecord* r) {
    if (!bitmap || !bitmap->bits || bitmap->bitCount != 24 || x < 0 || y < 0 ||
        int64_t(x) + r->width > bitmap->width || int64_t(y) + r->height > bitmap->height)
        return false;
    const int pitch = RoundUp4(bitmap->width * 3);
    const uint8_t* bits = static_cast<const uint8_t*>(bitmap->bits);
    for (int row = 0; row < r->height; row++) {
        const uint8_t* s = bits + ptrdiff_t(y + row) * pitch + ptrdiff_t(x) * 3;
        uint8_t* d = r->bytes + ptrdiff_t(row) * r->pitch;
        for (int i = 0; i < r->width; i++) d[i] = s[i * 3];
    }
    return true;
}

DibSection* DecodeToSection24(const char* fileName) {
    ColorFormat format{};
    MakeColorFormatRGB24_NoLock(&format);
    DibSection* bitmap = CreateDIBGraph_NoLock(fileName, nullptr, 0, 0, 0, &format);
    if (bitmap && bitmap->bitCount != 24) {
        DeleteDibSection_NoLock(bitmap);
        return nullptr;
    }
    return bitmap;
}

}  // namespace

// ---------------------------------------------------------------- the layer and its canvas

int CreateMaskLayer_NoLock() {
    WaitWhileInactive();
    DrawSettings& ds = MutableDrawSettings();
    if (!OpenMaskLayerStorage(true, true)) {
        // Without its bytes there is nothing to mask with: masking stays off.
        WriteLogText("マスクレイヤー用メモリの確保に失敗しました\n");
        return -1;
    }
    g_mask.open = 1;
    ds.maskEnable = 1;
    ds.maskActive = 1;
    ApplyMaskingPlacement();
    return 0;
}

int DeleteMaskLayer_NoLock() {
    WaitWhileInactive();
    if (GetDrawSettings().maskEnable && g_mask.layer) SetMaskEnable_NoLock(0);
    ReleaseCanvasAndBytes();
    g_mask.open = 0;
    MutableDrawSettings().maskActive = 0;
    return 0;
}

dd::Surface* GetMaskSurface_NoLock() {
    return g_mask.canvasSurface;
}

MEMIMG* GetMaskMemImg_NoLock() {
    return &g_mask.canvasImage;
}

int SetMaskEnable_NoLock(int flag) {
    if (!g_mask.layer) return -1;
    DrawSettings& ds = MutableDrawSettings();
    ds.maskEnable = flag;
    ds.maskActive = flag && g_mask.open ? 1 : 0;
    ApplyMaskingPlacement();
    return 0;
}

int GetMaskEnable_NoLock() {
    // Without a layer nothing is masked, whatever the flag says: a mode change deletes the layer,
    // and a program asks here whether its masking still stands.
    return g_mask.layer ? GetDrawSettings().maskEnable : 0;
}

int SetWholeMaskLayer_NoLock(int flag) {
    if (!g_mask.layer) return -1;
    WaitWhileInactive();
    if (!g_mask.layer) return -1;  // deleted while the wait let other threads in
    int height = 0;
    GetGraphWidthHeight_NoLock(GetDrawSettings().drawTarget, nullptr, &height);
    const int rows = std::clamp(height, 0, g_mask.height);
    std::memset(g_mask.layer, flag ? 0xFF : 0x00, size_t(rows) * size_t(g_mask.pitch));
    return 0;
}

int SetMaskKeyColor_NoLock(uint32_t value) {
    if (CanvasMissing() || value == g_mask.color) return 0;
    if (ScreensAreMemImgs())
        g_mask.canvasImage.colorKey = value;
    else
        dd::SetColorKey(g_mask.canvasSurface, value);
    g_mask.color = value;
    return 0;
}

int SetMaskInvertFlag_NoLock(int flag) {
    g_mask.invert = flag;
    return 0;
}

int ReleaseMaskLayerStorage() {
    ReleaseCanvasAndBytes();
    return 0;
}

int ReopenMaskLayer() {
    const bool open = g_mask.open != 0;
    if (!OpenMaskLayerStorage(open, open)) g_mask.open = 0;
    DrawSettings& ds = MutableDrawSettings();
    if (ds.maskEnable && g_mask.layer) {
        ds.maskEnable = 1;
        ds.maskActive = g_mask.open;
        ApplyMaskingPlacement();
    } else {
        ds.maskActive = 0;
    }
    return 0;
}

int ResetScreenMasks() {
    ReleaseCanvasAndBytes();
    for (MaskRecord& r : g_mask.records)
        if (r.inUse) FreeMask(&r);
    g_mask = MaskState{};
    DrawSettings& ds = MutableDrawSettings();
    ds.maskEnable = 1;
    ds.maskActive = 0;
    return 0;
}

// ---------------------------------------------------------------- bytes and patterns

int WriteMaskLayerBytes_NoLock(int x, int y, int width, int height, const uint8_t* bytes, int mode) {
    WaitWhileInactive();
    if (CanvasMissing() || !bytes) return 0;
    CopyMaskBytes(x, y, width, height, g_mask.layer, g_mask.pitch, g_mask.width, g_mask.height, bytes, true,
                  mode);
    return 0;
}

int TileMaskLayerBytes_NoLock(int x1, int y1, int x2, int y2, int patternWidth, int patternHeight,
                              const uint8_t* bytes) {
    WaitWhileInactive();
    const int handle = CreateMaskPattern_NoLock(patternWidth, patternHeight);
    if (handle == -1) return -1;
    SetMaskPatternBytes_NoLock(patternWidth, patternHeight, bytes, handle);
    TileMaskPattern_NoLock(x1, y1, x2, y2, handle);
    DeleteMaskPattern_NoLock(handle);
    return 0;
}

int CreateMaskPattern_NoLock(int width, int height) {
    WaitWhileInactive();
    // Tiling steps by the size, so an empty pattern is refused.
    // The padded size is worked out in 64 bits: a width near the int range has no int pitch.
    if (width <= 0 || height <= 0 || (int64_t(width) + 3) / 4 * 4 * height > INT32_MAX) return -1;
    int slot = 0;
    while (slot < kMaskPatternCapacity && g_mask.records[slot].inUse) slot++;
    if (slot == kMaskPatternCapacity) return -1;
    const int pitch = RoundUp4(width);
    auto* bytes = static_cast<uint8_t*>(AllocTrackedZero_NoLock(pitch * height, __FILE__, __LINE__));
    if (!bytes) return -1;
    MaskRecord& r = g_mask.records[slot];
    r = MaskRecord{g_maskChecks.Take(), bytes, pitch, width, height, 1};
    return MakeTableHandle(slot, r.check, kMaskHandleType);
}

int DeleteMaskPattern_NoLock(int handle) {
    MaskRecord* r = FindMask(handle);
    if (!r) return -1;
    FreeMask(r);
    return 0;
}

int DeleteAllMaskPatterns_NoLock() {
    for (MaskRecord& r : g_mask.records)
        if (r.inUse) FreeMask(&r);
    return 0;
}

int GetMaskPatternSize_NoLock(int* width, int* height, int handle) {
    MaskRecord* r = FindMask(handle);
    if (!r) return -1;
    if (width) *width = r->width;
    if (height) *height = r->height;
    return 0;
}

int SetMaskPatternBytes_NoLock(int width, int height, const uint8_t* bytes, int handle) {
    MaskRecord* r = FindMask(handle);
    if (!r || width != r->width || height != r->height) return -1;
    WaitWhileInactive();
    // The wait let other threads in: the pattern may have gone meanwhile.
    r = FindMask(handle);
    if (!r || width != r->width || height != r->height) return -1;
    // The pattern is the caller's whole picture: clipped to itself, never to the draw area.
    if (bytes) CopyMaskBytes(0, 0, width, height, r->bytes, r->pitch, r->width, r->height, bytes, false, 2);
    return 0;
}

int SetMaskPatternFromBitmap_NoLock(const DibSection* bitmap, int x, int y, int handle) {
    MaskRecord* r = FindMask(handle);
    if (!r) return -1;
    return ReadPatternFromSection(bitmap, x, y, r) ? 0 : -1;
}

int LoadMaskPattern_NoLock(const char* fileName) {
    WaitWhileInactive();
    DibSection* bitmap = DecodeToSection24(fileName);
    if (!bitmap) return -1;
    const int handle = CreateMaskPattern_NoLock(bitmap->width, bitmap->height);
    if (handle != -1) SetMaskPatternFromBitmap_NoLock(bitmap, 0, 0, handle);
    DeleteDibSection_NoLock(bitmap);
    return handle;
}

int LoadMaskPatternGrid_NoLock(const char* fileName, int count, int columns, int rows, int width, int height,
                               int* handles) {
    if (!handles || count < 0 || columns < 0 || rows < 0 || int64_t(count) > int64_t(columns) * rows)
        return -1;
    DibSection* bitmap = DecodeToSection24(fileName);
    if (!bitmap) return -1;
    std::fill(handles, handles + count, 0);
    if (int64_t(columns) * width > bitmap->width || int64_t(rows) * height > bitmap->height) {
        DeleteDibSection_NoLock(bitmap);
        return -1;
    }
    int made = 0;
    for (int row = 0; row < rows && made < count; row++)
        for (int column = 0; column < columns && made < count; column++) {
            const int handle = CreateMaskPattern_NoLock(width, height);
            if (handle == -1) {
                for (int i = 0; i < made; i++) DeleteMaskPattern_NoLock(handles[i]);
                std::fill(handles, handles + count, 0);
                DeleteDibSection_NoLock(bitmap);
                return -1;
            }
            handles[made++] = handle;
            SetMaskPatternFromBitmap_NoLock(bitmap, column * width, row * height, handle);
        }
    DeleteDibSection_NoLock(bitmap);
    return 0;
}

int CombineMaskPattern_NoLock(int x, int y, int handle, int mode) {
    MaskRecord* r = FindMask(handle);
    if (!r) return -1;
    WaitWhileInactive();
    if (!(r = FindMask(handle))) return -1;  // deleted while the wait let other threads in
    if (CanvasMissing() || !g_mask.layer || mode < kModeAnd || mode > kModeCopy) return 0;
    Rect c;
    int64_t sx, sy;
    if (!ClipToAreaAnd(x, y, r->width, r->height, g_mask.width, g_mask.height, true, &c, &sx, &sy)) return 0;
    const int cw = c.right - c.left;
    for (int row = 0; row < c.bottom - c.top; row++) {
        const uint8_t* s = r->bytes + ptrdiff_t(sy + row) * r->pitch + sx;
        uint8_t* d = g_mask.layer + ptrdiff_t(c.top + row) * g_mask.pitch + c.left;
        switch (mode) {
            case kModeAnd:
                for (int i = 0; i < cw; i++) d[i] &= s[i];
                break;
            case kModeOr:
                for (int i = 0; i < cw; i++) d[i] |= s[i];
                break;
            default:
                std::memcpy(d, s, size_t(cw));
        }
    }
    return 0;
}

int TileMaskPattern_NoLock(int x1, int y1, int x2, int y2, int handle) {
    MaskRecord* r = FindMask(handle);
    if (!r) return -1;
    if (x1 == x2 || y1 == y2) return 0;
    WaitWhileInactive();
    if (!(r = FindMask(handle))) return -1;  // deleted while the wait let other threads in
    if (CanvasMissing() || !g_mask.layer) return 0;
    Rect c;
    int64_t sx, sy;
    if (!ClipToAreaAnd(x1, y1, int64_t(x2) - x1, int64_t(y2) - y1, g_mask.width, g_mask.height, true, &c, &sx,
                       &sy))
        return 0;
    // Anchored at (x1, y1), not at the clipped edge.
    for (int row = 0; row < c.bottom - c.top; row++) {
        const uint8_t* s = r->bytes + ptrdiff_t((sy + row) % r->height) * r->pitch;
        uint8_t* d = g_mask.layer + ptrdiff_t(c.top + row) * g_mask.pitch + c.left;
        int px = int(sx % r->width);
        for (int i = 0; i < c.right - c.left; i++) {
            d[i] = s[px];
            if (++px == r->width) px = 0;
        }
    }
    return 0;
}

int CopyMaskLayerToPattern_NoLock(int x1, int y1, int x2, int y2, int handle) {
    MaskRecord* r = FindMask(handle);
    if (!r) return -1;
    if (CanvasMissing() || !g_mask.layer) return 0;
    Rect c{x1, y1, x2, y2};
    const Rect screenRect{0, 0, g_mask.width, g_mask.height};
    ClipRectToRect_NoLock(&c, &screenRect);
    const int w = c.right - c.left, h = c.bottom - c.top;
    if (w <= 0 || h <= 0 || w != r->width || h != r->height) return -1;
    for (int row = 0; row < h; row++)
        std::memcpy(r->bytes + ptrdiff_t(row) * r->pitch,
                    g_mask.layer + ptrdiff_t(c.top + row) * g_mask.pitch + c.left, size_t(w));
    return 0;
}

MaskLayerView GetMaskLayerView() {
    return MaskLayerView{g_mask.layer,  g_mask.pitch, g_mask.width,
                         g_mask.height, g_mask.color, g_mask.invert};
}

const uint8_t* GetMaskPatternBytes(int handle, int* pitch) {
    MaskRecord* r = FindMask(handle);
    if (!r) return nullptr;
    if (pitch) *pitch = r->pitch;
    return r->bytes;
}

bool MaskedDrawsUseCanvas() {
    const DrawSettings& ds = GetDrawSettings();
    if (!ds.maskActive) return false;
    const GraphRecord* target = GetGraphRecord_NoLock(ds.drawTarget);
    return !(target && target->options[1]);
}

MEMIMG* MaskedDrawMemImg() {
    if (!g_mask.canvasImageReady || !MaskedDrawsUseCanvas()) return nullptr;
    return MemImgHasPixels(&g_mask.canvasImage) ? &g_mask.canvasImage : nullptr;
}

dd::Surface* MaskedDrawSurface() {
    return MaskedDrawsUseCanvas() ? g_mask.canvasSurface : nullptr;
}

}  // namespace screen
