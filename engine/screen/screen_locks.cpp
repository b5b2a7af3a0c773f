// Direct pixel access to the screens. Each of the front, work and back screens has one lock
// record; the count over them drives the draw state's screen-locked flag. A record belongs to
// the surface it locked, so surfaces rebuilt by a mode change start unlocked.
#include "screen/screen_locks.h"

#include "graphics/draw_settings.h"
#include "graphics/graph_table.h"
#include "graphics/image_bodies.h"
#include "graphics/mem_img.h"
#include "graphics/surfaces_2d.h"
#include "image/color_format.h"
#include "platform/display/display.h"
#include "screen/screen.h"
#include "screen/screen_log.h"
#include "screen/screen_neighbours.h"
#include "screen/screen_state.h"

namespace screen {
namespace {

namespace dd = plat::dd;

struct ScreenLock {
    dd::Surface* surface;  // the surface locked, null while unlocked
    int pitch;
    void* pixels;
};

ScreenLock g_locks[3];  // front (-4), work (-3), back (-2)
int g_lockCount = 0;

ScreenLock* LockRecordFor(int id) {
    return id >= kScreenFront && id <= kScreenBack ? &g_locks[id - kScreenFront] : nullptr;
}

// A record left by surfaces that no longer exist counts as unlocked.
void ForgetStaleLock(ScreenLock* rec, dd::Surface* current) {
    if (!rec->surface || rec->surface == current) return;
    rec->surface = nullptr;
    if (--g_lockCount == 0) SetDrawTargetLockedFlag(0);
}

const MEMIMG* ScreenMemImgFor(int id) {
    ScreenState& s = Screen();
    if (id == kScreenFront) return &s.primaryImg;
    if (id == kScreenBack) return &s.backImg;
    return nullptr;
}

bool IsScreenIdForLock(int id) {
    return id >= kScreenFront && id <= kScreenBack;
}

Rect TileRectInBody(const Surface2DRecord* tile) {
    return Rect{tile->xInBody, tile->yInBody, tile->xInBody + tile->width, tile->yInBody + tile->height};
}

// A 2D tile locked through its body, so the pixels handed out start at the tile's corner.
int LockTile(int id, int* pitch, void** pixels, ColorFormat* format) {
    Surface2DRecord* tile = GetSurface2DRecord(id);
    ImageBody* body = tile ? GetImageBodyRecord(tile->body) : nullptr;
    if (!body) return -1;
    if (ScreensAreMemImgs()) {
        // Nothing is locked: the body's memory image, seen from the tile's corner.
        if (!MemImgHasPixels(&body->image)) return -1;
        if (pitch) *pitch = body->image.pitch;
        if (format) *format = *body->image.format;
        if (pixels)
            *pixels = body->image.pixels + size_t(tile->yInBody) * size_t(body->image.pitch) +
                      size_t(tile->xInBody) * size_t(MemImgBytesPerPixel(&body->image));
        return 0;
    }
    const Rect r = TileRectInBody(tile);
    uint8_t* p = nullptr;
    int lockPitch = 0;
    const ColorFormat* f = nullptr;
    const int result = LockImageBody(tile->body, &lockPitch, &p, 0, &r, &f);
    if (result == -1) return -1;
    if (format && f) *format = *f;
    if (pitch && pixels) {
        *pitch = lockPitch;
        *pixels = p;
    }
    return result;
}

int UnlockTile(int id) {
    Surface2DRecord* tile = GetSurface2DRecord(id);
    if (!tile) return -1;
    if (ScreensAreMemImgs()) return 0;
    return UnlockImageBody(tile->body, nullptr) == 0 ? 0 : -1;
}

}  // namespace

int GetSurface2DColorFormat(ColorFormat* format, int unused) {
    (void)unused;
    if (!format) return 0;
    ScreenState& s = Screen();
    if (s.bits == 8) {
        MakeColorFormatRGB24_NoLock(format);
    } else if (ScreensAreMemImgs() && s.requestedBits != s.bits &&
               (s.requestedBits == 16 || s.requestedBits == 32)) {
        *format = *GetStdColorFormat(s.requestedBits == 16 ? kMemImg565 : kMemImgXrgb, 0, 0);
    } else {
        *format = s.colorFormat;
    }
    return 0;
}

int LockScreenOrGraph2D(int target, int* pitch, void** pixels, ColorFormat* format) {
    if (IsScreenIdForLock(target)) return LockScreenMemory(target, pitch, pixels, format);
    GraphRecord* graph = GetGraphRecord_NoLock(target);
    if (!graph || graph->tileCount <= 0) return -1;
    int result = 0;
    for (int i = 0; i < graph->tileCount; ++i) {
        const int r = i == 0 ? LockScreenMemory(graph->tiles[i], pitch, pixels, format)
                             : LockScreenMemory(graph->tiles[i], nullptr, nullptr, format);
        if (r == -1) {
            // Nothing stays locked after a failure.
            while (--i >= 0) UnlockScreenMemory(graph->tiles[i]);
            return -1;
        }
        if (r == -2) result = -2;
    }
    return result;
}

int UnlockScreenOrGraph2D(int target) {
    if (IsScreenIdForLock(target)) return UnlockScreenMemory(target);
    GraphRecord* graph = GetGraphRecord_NoLock(target);
    if (!graph) return -1;
    for (int i = 0; i < graph->tileCount; ++i) UnlockScreenMemory(graph->tiles[i]);
    return 0;
}

int LockScreenMemory(int id, int* pitch, void** pixels, ColorFormat* format) {
    ScreenState& s = Screen();
    if (!s.gdiOutput && !s.object) return -1;
    // What the device still holds is drawn first: the pixels handed out show every draw made.
    CallSlot(Neighbours().flushVertexBatch, 0);
    if (!IsScreenIdForLock(id)) return LockTile(id, pitch, pixels, format);
    if (ScreensAreMemImgs()) {
        // Software rendering: the memory images themselves; nothing is locked or counted. The
        // front's image holds what the window shows first, as for the screen reads.
        if (id == kScreenFront) ReadFrontIntoMemImg();
        const MEMIMG* img = ScreenMemImgFor(id);
        if (!img || img->magic != kMemImgMagic) return -1;
        if (pitch) *pitch = img->pitch;
        if (pixels) *pixels = img->pixels;
        if (format) *format = *img->format;
        return 0;
    }
    ScreenLock* rec = LockRecordFor(id);
    dd::Surface* surface = ScreenSurfaceForId(id);
    if (!rec || !surface) return -1;
    ForgetStaleLock(rec, surface);
    if (format) *format = s.colorFormat;
    if (rec->surface) {
        if (pitch && pixels) {
            *pitch = rec->pitch;
            *pixels = rec->pixels;
        }
        return -2;
    }
    dd::LockInfo info;
    if (dd::Lock(surface, nullptr, info) != dd::kOk) {
        LogFmt("グラフィックのロックに失敗しました\n");
        return -1;
    }
    *rec = ScreenLock{surface, info.pitch, info.pixels};
    if (g_lockCount++ == 0) SetDrawTargetLockedFlag(1);
    if (pitch) *pitch = info.pitch;
    if (pixels) *pixels = info.pixels;
    return 0;
}

int UnlockScreenMemory(int id) {
    ScreenState& s = Screen();
    if (!s.gdiOutput && !s.object) return -1;
    if (!IsScreenIdForLock(id)) return UnlockTile(id);
    if (ScreensAreMemImgs()) {
        if (id == kScreenFront) {
            Rect whole{0, 0, ScreenWidth(), ScreenHeight()};
            PresentPrimaryMemImgRect(&whole);
        }
        return 0;
    }
    ScreenLock* rec = LockRecordFor(id);
    if (!rec) return -1;
    ForgetStaleLock(rec, ScreenSurfaceForId(id));
    if (!rec->surface) return -1;
    dd::Unlock(rec->surface);
    rec->surface = nullptr;
    if (--g_lockCount == 0) SetDrawTargetLockedFlag(0);
    return 0;
}

int ScreenLockCount() {
    return g_lockCount;
}

void ReleaseScreenLocks() {
    for (ScreenLock& rec : g_locks) {
        if (rec.surface) dd::Unlock(rec.surface);
        rec.surface = nullptr;
    }
    if (g_lockCount > 0) SetDrawTargetLockedFlag(0);
    g_lockCount = 0;
}

}  // namespace screen
