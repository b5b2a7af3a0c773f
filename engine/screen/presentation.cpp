// Presentation: the frame brought to the display by a page flip in full screen or a copy of
// the back buffer everywhere else (scaled into the window's client area when windowed), paced
// by the vertical blank; waits for blanks; copies between surfaces; and the temporary primary
// that stands in for the front buffer.
#include <algorithm>
#include <vector>

#include "app/engine_settings.h"
#include "app/main_window.h"
#include "app/message_loop.h"
#include "app/subsystem_hooks.h"
#include "app/window_modes.h"
#include "base/clocks.h"
#include "base/entry.h"
#include "base/log.h"
#include "image/color_format.h"
#include "platform/system/system.h"
#include "platform/window/window.h"
#include "screen/screen.h"
#include "screen/screen_neighbours.h"
#include "graphics/draw_settings.h"
#include "graphics/mem_img.h"
#include "image/convert_blt.h"

namespace screen {

namespace {

namespace dd = plat::dd;

plat::Rect PlatRect(const Rect& r) {
    return plat::Rect{r.left, r.top, r.right, r.bottom};
}

Rect ClientOrigin() {
    Rect client{};
    GetDrawClientRect_NoLock(&client);
    return client;
}

// The console is drawn over every frame, on the whole screen with plain settings.
void DrawConsoleOverlay() {
    const ScreenNeighbourOps& n = Neighbours();
    if (!GetScreenConsoleFlag_NoLock() || !n.drawScreenConsole) return;
    Rect area{};
    int mode = 0, param = 0, red = 0, green = 0, blue = 0;
    GetDrawClipRect_NoLock(&area);
    GetBlendModeAndParam_NoLock(&mode, &param);
    GetDrawColorRGB_NoLock(&red, &green, &blue);
    SetDrawClipRect_NoLock(0, 0, ScreenWidth(), ScreenHeight());
    SetBlendModeAndParam_NoLock(0, 0);
    SetDrawColorRGB_NoLock(255, 255, 255);
    n.drawScreenConsole();
    SetDrawClipRect_NoLock(area.left, area.top, area.right, area.bottom);
    SetBlendModeAndParam_NoLock(mode, param);
    SetDrawColorRGB_NoLock(red, green, blue);
}

void EndSceneFor2D() {
    CallSlot(Neighbours().flushVertexBatch, 0);
    CallSlot(Neighbours().endScene, 0);
}

bool DrawingOnFront() {
    return GetDrawTarget_NoLock() == kScreenFront;
}

// Sleeps to the next blank's start on the display clock with the lock let go (the display's
// timing is a copy); dd::kOk once the clock has reached it. The blank is a clock: sleeping to it
// cannot miss it, where polling for its short window does on a busy machine.
int SleepToNextBlank(dd::Object* object, int thenMs) {
    dd::DisplayTiming timing;
    if (dd::GetDisplayTiming(object, timing) != dd::kOk) return dd::kErrInvalidParams;
    int reached = dd::kErrGeneric;
    WaitOutsideLibraryLock([&] {
        reached = dd::WaitForVerticalBlank(timing);
        if (thenMs > 0) plat::SleepMs(thenMs);
    });
    return reached;
}

// Pumps messages, then sleeps to the next blank's start, until the clock has reached it; false
// once the pump reports the end, or when the screen ended while the lock was let go.
bool NextBlankBegun() {
    for (;;) {
        if (ProcessMessage_NoLock() != 0) return false;
        const int reached = SleepToNextBlank(Screen().object, 0);
        if (reached == dd::kOk) return true;
        if (reached == dd::kErrInvalidParams) return false;
    }
}

dd::PixelFormat LayerFormat(const ColorFormat* f) {
    return dd::PixelFormat{f->bitDepth, f->redMask, f->greenMask, f->blueMask, 0, 0};
}

// A locked surface seen as a GraphImage of the screen's format.
GraphImage SurfaceImage(const dd::LockInfo& info) {
    GraphImage image{};
    image.format = Screen().colorFormat;
    image.width = info.width;
    image.height = info.height;
    image.pitch = uint32_t(info.pitch);
    image.pixels = info.pixels;
    return image;
}

void LockOrAbort(dd::Surface* surface, dd::LockInfo& info) {
    if (dd::Lock(surface, nullptr, info) != dd::kOk) AbortLibrary("バックサーフェスのロックに失敗しました");
}

// The back memory image brought to the display: through the back surface (DirectDraw
// output) or into the window's client area (GDI output). The caller waits for the blank after.
void PresentSoftwareBack(const Rect& dst) {
    ScreenState& s = Screen();
    int w = ScreenWidth(), h = ScreenHeight();
    plat::Rect src{0, 0, w, h}, to = PlatRect(dst);
    if (s.gdiOutput) {
        plat::Rect client{0, 0, dst.right - dst.left, dst.bottom - dst.top};
        dd::ShowPixelsInWindow(Settings().mainWindow, client, s.backImg.pixels, w, h, s.backImg.pitch,
                               LayerFormat(s.backImg.format), nullptr);
        return;
    }
    if (s.backSurfacePixels) {
        // The image lies in the locked back surface: one copy, no conversion.
        dd::Unlock(s.back);
        s.backSurfacePixels = nullptr;
        dd::BltCopy(s.primary, &to, s.back, &src);
        if (!LayBackMemImgOverBackSurface()) AbortLibrary("バックサーフェスのロックに失敗しました");
        return;
    }
    dd::LockInfo info;
    LockOrAbort(s.back, info);
    GraphImage image = SurfaceImage(info);
    TransferMemImgToGraphImage(&image, &s.backImg, 0, 0, w, h, 0, 0, 0, 0);
    dd::Unlock(s.back);
    dd::BltCopy(s.primary, &to, s.back, &src);
}

}  // namespace

// ---------------------------------------------------------------- frames

bool ScreenOutputExists() {
    const ScreenState& s = Screen();
    return s.object || (s.gdiOutput && s.backImg.format && s.primaryImg.format);
}

// Presenting waits for the blank after the frame went out, not before: the wait lets the lock
// go, and the frame shown is then the one drawn, whatever other threads draw meanwhile.
int FlipOutputScreen_NoLock() {
    ScreenState& s = Screen();
    if (!ScreenOutputExists()) return -1;
    WaitWhileInactive();
    // The wait let other threads in: the screen may have been changed or ended meanwhile.
    if (!ScreenOutputExists()) return -1;
    if (s.softwareRender || s.gdiVisibleFlag || s.gdiOutput || Settings().windowed ||
        hook::IsMenuInUse_NoLock())
        return CopyBackToFront_NoLock();
    DrawConsoleOverlay();
    if (DrawingOnFront() && s.vblankWait == 1) {
        ++Timing().frameCounter;
        return WaitVerticalBlanks_NoLock(1);
    }
    EndSceneFor2D();
    dd::Flip(s.primary, false);
    ++Timing().frameCounter;
    if (s.vblankWait) SleepToNextBlank(s.object, 1);
    return 0;
}

int CopyBackToFront_NoLock() {
    ScreenState& s = Screen();
    if (!ScreenOutputExists()) return -1;
    DrawConsoleOverlay();
    if (DrawingOnFront()) {
        ++Timing().frameCounter;
        return WaitVerticalBlanks_NoLock(1);
    }
    int w = ScreenWidth(), h = ScreenHeight();
    Rect src{0, 0, w, h};
    Rect dst = src;
    bool windowed = Settings().windowed != 0;
    if (windowed) {
        Rect client = ClientOrigin();
        double scale = GetWindowScale_NoLock();
        dst = Rect{client.left, client.top, client.left + int(scale * w), client.top + int(scale * h)};
    }
    if (!ScreensAreMemImgs()) {
        EndSceneFor2D();
        plat::Rect ps = PlatRect(src), pd = PlatRect(dst);
        if (windowed)
            dd::BltCopy(s.primary, &pd, s.back, &ps);
        else if (!s.gdiVisibleFlag && !hook::IsMenuInUse_NoLock())
            dd::BltFast(s.primary, 0, 0, s.back, &ps, false);
        else
            dd::BltCopy(s.primary, nullptr, s.back, nullptr);
        ++Timing().frameCounter;
        if (s.vblankWait) WaitVerticalBlankPaced();
        return 0;
    }
    int started = GetMilliTime_NoLock(0);
    PresentSoftwareBack(dst);
    Timing().lastSoftwarePresent = GetMilliTime_NoLock(0) - started;
    s.frontStale = 1;
    ++Timing().frameCounter;
    if (s.vblankWait) WaitVerticalBlankPaced();
    return 0;
}

int WaitVerticalBlanks_NoLock(int count) {
    ScreenState& s = Screen();
    if (!s.object) return -1;
    if (GetDrawSettings().screenLocked) return 0;
    WaitWhileInactive();
    if (!s.object) return -1;  // ended while the wait let other threads in
    if (count < 0) return 0;
    if (count == 0) {
        bool blank = false;
        dd::GetVerticalBlankStatus(s.object, blank);
        if (!blank) NextBlankBegun();
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        if (!NextBlankBegun()) break;
    }
    return ProcessMessage_NoLock() < 0 ? -1 : 0;
}

// ---------------------------------------------------------------- the front buffer in software rendering

int PresentPrimaryMemImgRect(const Rect* rect) {
    ScreenState& s = Screen();
    if (!rect || !ScreenOutputExists()) return -1;
    Rect r{std::max(rect->left, 0), std::max(rect->top, 0), std::min(rect->right, ScreenWidth()),
           std::min(rect->bottom, ScreenHeight())};
    if (r.left >= r.right || r.top >= r.bottom) return 0;
    int w = r.right - r.left, h = r.bottom - r.top;
    const MEMIMG& img = s.primaryImg;
    if (s.gdiOutput) {
        const uint8_t* from =
            img.pixels + size_t(r.top) * size_t(img.pitch) + size_t(r.left) * img.format->bytesPerPixel;
        // A whole frame goes out at once; a draw's rectangle joins the others of its refresh.
        const auto show =
            w == ScreenWidth() && h == ScreenHeight() ? &dd::ShowPixelsInWindow : &dd::ShowPixelsInWindowSoon;
        show(Settings().mainWindow, PlatRect(r), from, w, h, img.pitch, LayerFormat(img.format), nullptr);
        return 0;
    }
    dd::Surface* surface = FrontSurface();
    Rect at = r;
    if (surface == s.primary && Settings().windowed) {
        Rect client = ClientOrigin();
        at = Rect{r.left + client.left, r.top + client.top, r.right + client.left, r.bottom + client.top};
    }
    plat::Rect locked = PlatRect(at);
    dd::LockInfo info;
    if (!surface || dd::Lock(surface, &locked, info) != dd::kOk) return -1;
    GraphImage image = SurfaceImage(info);
    TransferMemImgToGraphImage(&image, &img, r.left, r.top, w, h, 0, 0, 0, 0);
    dd::Unlock(surface);
    return 0;
}

int ReadFrontIntoMemImg() {
    ScreenState& s = Screen();
    if (!s.gdiOutput && !(s.softwareRender && s.bits != 8)) return 0;
    if (!s.frontStale) return 0;
    int w = ScreenWidth(), h = ScreenHeight();
    Rect whole{0, 0, w, h};
    MEMIMG& img = s.primaryImg;
    if (s.gdiOutput) {
        std::vector<uint32_t> shown;
        int cw = 0, ch = 0;
        if (!plat::ReadClientPixels(Settings().mainWindow, shown, cw, ch) || cw < w || ch < h) return -1;
        ColorFormat xrgb{};
        MakeColorFormatXRGB8_NoLock(&xrgb);
        ConvertBltImage_NoLock(img.pixels, img.pitch, img.format, shown.data(), cw * 4, &xrgb, nullptr, 0,
                               nullptr, 0, 0, &whole, 0, 0, 0, 0, 0, 0, 0);
    } else {
        dd::Surface* surface = FrontSurface();
        Rect front{};
        GetFrontRectOnPrimary(&front);
        plat::Rect locked = PlatRect(front);
        dd::LockInfo info;
        if (!surface || dd::Lock(surface, &locked, info) != dd::kOk) return -1;
        ConvertBltImage_NoLock(img.pixels, img.pitch, img.format, info.pixels, info.pitch, &s.colorFormat,
                               nullptr, 0, nullptr, 0, 0, &whole, 0, 0, 0, 0, 0, 0, 0);
        dd::Unlock(surface);
    }
    s.frontStale = 0;
    return 0;
}

// ---------------------------------------------------------------- copies between surfaces

int CopySurfaceRect_NoLock(dd::Surface* dst, dd::Surface* src, int x, int y, const Rect* rect, int method) {
    if (!dst || !src || !rect) return -1;
    if (method == -1) method = Screen().bitBltPreferred;
    if (method == 0) {
        plat::Rect r = PlatRect(*rect);
        return dd::BltFast(dst, x, y, src, &r, false) == dd::kOk ? 0 : -1;
    }
    dd::DeviceContext* dstDc = nullptr;
    dd::DeviceContext* srcDc = nullptr;
    dd::GetDC(dst, dstDc);
    dd::GetDC(src, srcDc);
    bool copied = dd::BitBlt(dstDc, x, y, rect->right - rect->left, rect->bottom - rect->top, srcDc,
                             rect->left, rect->top);
    if (srcDc) dd::ReleaseDC(src, srcDc);
    if (dstDc) dd::ReleaseDC(dst, dstDc);
    return copied ? 0 : -1;
}

// ---------------------------------------------------------------- the front buffer

int GetFrontRectOnPrimary(Rect* out) {
    if (!out) return 0;
    *out = Rect{0, 0, ScreenWidth(), ScreenHeight()};
    if (FrontSurface() == Screen().primary) {
        Rect client = ClientOrigin();
        *out = Rect{out->left + client.left, out->top + client.top, out->right + client.left,
                    out->bottom + client.top};
    }
    return 0;
}

int GetFrontBufferPlacement_NoLock(Rect* out) {
    if (!out) return -1;
    *out = Rect{0, 0, ScreenWidth(), ScreenHeight()};
    if (IsWindowedMode_NoLock() && !Screen().tempPrimaryOption && !ScreensAreMemImgs())
        GetDrawClientRect_NoLock(out);
    return 0;
}

namespace {
// Copies between the temporary primary and the window's place on the primary.
int CopyTempPrimary(bool intoTemp) {
    ScreenState& s = Screen();
    if (!s.primary || !s.tempPrimary) return 0;
    Rect client = ClientOrigin();
    int w = ScreenWidth(), h = ScreenHeight();
    // The window shows the screen at the window scale, so its part of the primary is scaled too.
    double scale = Settings().windowed ? EffectiveWindowScale() : 1.0;
    int shownW = int(w * scale), shownH = int(h * scale);
    plat::Rect temp{0, 0, w, h},
        onPrimary{client.left, client.top, client.left + shownW, client.top + shownH};
    if (intoTemp)
        dd::BltCopy(s.tempPrimary, &temp, s.primary, &onPrimary);
    else
        dd::BltCopy(s.primary, &onPrimary, s.tempPrimary, &temp);
    return 0;
}
}  // namespace

int ReadPrimaryIntoTempPrimary() {
    return CopyTempPrimary(true);
}

int PresentTempPrimary() {
    return CopyTempPrimary(false);
}

int StartTempPrimaryTimer() {
    ScreenState& s = Screen();
    QvWindow* window = Settings().mainWindow;
    if (!window) return -1;
    ReadPrimaryIntoTempPrimary();
    plat::SetTimer(window, kTempPrimaryTimerId, kTempPrimaryTimerMs);
    s.copyTimerRunning = 1;
    return 0;
}

int StopTempPrimaryTimer() {
    ScreenState& s = Screen();
    if (!s.copyTimerRunning) return 0;
    if (QvWindow* window = Settings().mainWindow) plat::KillTimer(window, kTempPrimaryTimerId);
    s.copyTimerRunning = 0;
    PresentTempPrimary();
    return 0;
}

int TempPrimaryTimerProc() {
    ScreenState& s = Screen();
    QvWindow* window = Settings().mainWindow;
    if (window) plat::KillTimer(window, kTempPrimaryTimerId);
    if (!s.primary || !window) {
        s.copyTimerRunning = 0;
        return 0;
    }
    PresentTempPrimary();
    plat::SetTimer(window, kTempPrimaryTimerId, kTempPrimaryTimerMs);
    return 0;
}

}  // namespace screen
