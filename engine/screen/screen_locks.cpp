// Direct pixel access to the screens. Each of the front, work and back screens has one lock
// record; the count over them drives the draw state's screen-locked flag. A record belongs to
// the surface it locked, so surfaces rebuilt by a mode change start unlocked.
#include "screen/screen_locks.h"

#include "graphics/draw_settings.h"
#include "graphics/mem_img.h"
#include "platform/ddraw.h"
#include "screen/screen.h"
#include "screen/screen_log.h"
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

}  // namespace

int LockScreenMemory(int id, int* pitch, void** pixels, ColorFormat* format) {
    ScreenState& s = Screen();
    if (!s.gdiOutput && !s.object) return -1;
    if (ScreensAreMemImgs()) {
        // Software rendering: the memory images themselves; nothing is locked or counted.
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

}  // namespace screen
