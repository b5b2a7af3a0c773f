// The output surfaces that hold the screen image in each arrangement (primary, back buffer,
// temporary primary, two work surfaces, Z buffer; memory images in software rendering), their
// release, and the screen's settings and queries.
#include "app/engine_settings.h"
#include "app/main_window.h"
#include "app/subsystem_hooks.h"
#include "graphics/draw_settings.h"
#include "image/color_format.h"
#include "screen/screen.h"
#include "screen/screen_log.h"
#include "screen/screen_neighbours.h"
#include "screen/soft_blit_bridge.h"
#include "graphics/mem_img.h"

namespace screen {

namespace {

namespace dd = plat::dd;

// All 16 bits of a Z pixel hold depth, so 0xFFFF is the farthest value, the one
// CreateDrawingSurfaces fills the buffer with.
constexpr uint32_t kZDepthMask = 0xFFFF;

// Callers use the result without a null check, because a failed creation goes to AbortLibrary with
// the caller's message. A surface that may fail, such as the Z buffer, must call dd::CreateSurface
// itself.
dd::Surface* CreateOrAbort(const dd::SurfaceDesc& desc, const char* failure) {
    dd::Surface* surface = nullptr;
    if (dd::CreateSurface(Screen().object, desc, surface) != dd::kOk) AbortLibrary(failure);
    return surface;
}

dd::SurfaceDesc ScreenSized(uint32_t caps) {
    return dd::SurfaceDesc{caps, ScreenWidth(), ScreenHeight(), false, {}, 0};
}

void FillWithBackground(dd::Surface* surface) {
    dd::BltColorFill(surface, nullptr, BackgroundScreenValue());
}

// Work surfaces live in system memory and have colour key 0, so a keyed copy out of one leaves out
// pixels whose value is 0.
dd::Surface* CreateWorkSurface(const char* failure) {
    dd::Surface* surface = CreateOrAbort(ScreenSized(dd::kCapsOffscreen | dd::kCapsSystemMemory), failure);
    dd::SetColorKey(surface, 0);
    return surface;
}

// Hardware drawing, or an 8-bit display: DirectDraw surfaces; only the Z buffer may fail.
int CreateDrawingSurfaces() {
    ScreenState& s = Screen();
    // These surfaces take the display's own format, so the requested depth is overwritten with the
    // display's, and QueryColorBitDepth_NoLock reports that from here on.
    s.requestedBits = s.bits;
    if (Settings().windowed) {
        s.primary = CreateOrAbort(dd::SurfaceDesc{dd::kCapsPrimary | dd::kCaps3DDevice, 0, 0, false, {}, 0},
                                  "プライマリサーフェスの作成に失敗しました");
        // The windowed primary is the whole desktop; the clipper keeps copies to it inside the
        // window's visible part.
        if (s.clipper) dd::SetClipper(s.primary, s.clipper);
        s.back = CreateOrAbort(ScreenSized(dd::kCapsOffscreen | dd::kCaps3DDevice),
                               "バックサーフェスの作成に失敗しました");
        FillWithBackground(s.back);
    } else {
        dd::SurfaceDesc chain{
            dd::kCapsPrimary | dd::kCapsFlip | dd::kCapsComplex | dd::kCaps3DDevice, 0, 0, false, {}, 1};
        s.primary = CreateOrAbort(chain, "プライマリサーフェスの作成に失敗しました");
        if (dd::GetAttachedBackBuffer(s.primary, s.back) != dd::kOk)
            AbortLibrary("バックバッファのポインタ取得に失敗しました");
        // Every buffer of the chain starts in the background colour.
        for (int i = 0; i < 3; ++i) {
            // A flip exchanges the memory behind the two surface pointers, so the same s.back
            // reaches another buffer on each pass.
            FillWithBackground(s.back);
            dd::Flip(s.primary, false);
        }
    }
    if (s.tempPrimaryOption) {
        s.tempPrimary = CreateOrAbort(ScreenSized(dd::kCapsOffscreen | dd::kCaps3DDevice),
                                      "テンポラリプライマリサーフェスの作成に失敗しました");
        FillWithBackground(s.tempPrimary);
    }
    // In this arrangement both work surfaces are required, unlike the Z buffer below, whose
    // failure is reported to the caller.
    s.work1 = CreateWorkSurface("作業用サーフェスの作成に失敗しました");
    s.work2 = CreateWorkSurface("作業用サーフェス２の作成に失敗しました");
    dd::SurfaceDesc z{dd::kCapsZBuffer,
                      ScreenWidth(),
                      ScreenHeight(),
                      true,
                      dd::PixelFormat{16, 0, 0, 0, 0, kZDepthMask},
                      0};
    // The Z buffer must match the back buffer in size to be attached to it, and s.back must
    // already exist. The second test runs only if creation succeeded, so a surface that was made
    // but not attached is still there to be released inside the block.
    if (dd::CreateSurface(s.object, z, s.zSurface) != dd::kOk ||
        dd::AddAttachedSurface(s.back, s.zSurface) != dd::kOk) {
        if (s.zSurface) dd::Release(s.zSurface);
        s.zSurface = nullptr;
        WriteLogText("Ｚバッファの作成に失敗しました\n");
        // Only the Z surface is undone here. The other surfaces stay in the state until
        // ReleaseOutputSurfaces is called.
        return -1;
    }
    // Nothing is in front of a new frame.
    dd::BltDepthFill(s.zSurface, nullptr, 0xFFFF);
    return 0;
}

// The display's format is the memory image's own: the back image can live in the surface.
bool DisplayIsMemImgFormat() {
    const ScreenState& s = Screen();
    const ColorFormat& f = s.colorFormat;
    // When the requested depth differs from the display's, the image needs conversion on its way
    // out. A 16-bit screen on a 32-bit display stops here, and its back image gets memory of its
    // own in 565.
    if (s.requestedBits != s.bits) return false;
    if (f.bitDepth == 32) return f.redMask == 0xFF0000 && f.greenMask == 0xFF00 && f.blueMask == 0xFF;
    return f.bitDepth == 16 && f.redMask == 0xF800 && f.greenMask == 0x07E0 && f.blueMask == 0x001F;
}

// Software rendering: the screens are memory images, shown through system-memory surfaces
// (DirectDraw output) or straight in the window (GDI output). Failures end the program.
int CreateSoftwareScreens() {
    ScreenState& s = Screen();
    int w = ScreenWidth(), h = ScreenHeight();
    // The work surfaces and the Z surface have no DirectDraw form here; depth goes into zImg
    // instead. Null pointers let the release code pass over them.
    s.work1 = s.work2 = s.zSurface = nullptr;
    if (!s.gdiOutput) {
        s.primary =
            CreateOrAbort(dd::SurfaceDesc{dd::kCapsPrimary | dd::kCapsSystemMemory, 0, 0, false, {}, 0},
                          "プライマリサーフェスの作成に失敗しました");
        if (s.clipper) dd::SetClipper(s.primary, s.clipper);
        s.back = CreateOrAbort(ScreenSized(dd::kCapsOffscreen | dd::kCapsSystemMemory),
                               "バックサーフェスの作成に失敗しました");
        // The fill has to come before LayBackMemImgOverBackSurface, which leaves the surface
        // locked: DirectDraw refuses a blit to a locked surface.
        FillWithBackground(s.back);
    }
    // Only a request for 16 bits gives 565 images; any other value, 0 included, gives 32-bit ones.
    int type = s.requestedBits == 16 ? kMemImg565 : kMemImgXrgb;
    if (InitScreenMemImg(&s.primaryImg, w, h, type) != 0)
        AbortLibrary("プライマリサーフェス用の MEMIMG の作成に失敗しました\n");
    // The back image shares the back surface's pixels if the formats agree, which saves a
    // conversion. With GDI output there is no back surface, so the image is allocated.
    if (!s.gdiOutput && DisplayIsMemImgFormat()) {
        if (!LayBackMemImgOverBackSurface()) AbortLibrary("バックサーフェスのロックに失敗しました");
    } else if (InitScreenMemImg(&s.backImg, w, h, type) != 0) {
        AbortLibrary("バックサーフェス用の MEMIMG の作成に失敗しました\n");
    }
    if (InitZBufferMemImg(&s.zImg, w, h) != 0)
        AbortLibrary("Ｚバッファサーフェス用の MEMIMG の作成に失敗しました\n");
    FillMemImgWithBackground(&s.primaryImg);
    FillMemImgWithBackground(&s.backImg);
    return 0;
}

// The structures are cleared after being freed so that no old pixel pointer or magic value remains
// for a later LayBackMemImgOverBackSurface to act on.
void ReleaseSoftwareScreens() {
    ScreenState& s = Screen();
    FreeMemImg(&s.primaryImg);
    FreeMemImg(&s.backImg);
    FreeMemImg(&s.zImg);
    s.primaryImg = MEMIMG{};
    s.backImg = MEMIMG{};
    s.zImg = MEMIMG{};
}

const char* MemoryName(dd::Surface* surface) {
    return (dd::GetCaps(surface) & dd::kCapsVideoMemory) ? "VIDEOMEMORY" : "SYSTEMMEMORY";
}

// Takes the pointer by reference and nulls it, so releasing the same slot twice, or one that was
// never filled, does nothing.
void ReleaseSurface(dd::Surface*& surface) {
    if (surface) dd::Release(surface);
    surface = nullptr;
}

}  // namespace

// ---------------------------------------------------------------- creating and releasing

int CreateOutputSurfaces() {
    ScreenState& s = Screen();
    // With DirectDraw output the object must exist and no primary may be held, so a second call
    // without ReleaseOutputSurfaces between returns -1. GDI output needs neither.
    if (!s.gdiOutput && (!s.object || s.primary)) return -1;
    WriteLogText("出力画面用の DirectDrawSurface を作成します\n");
    IncreaseLogIndent_NoLock();
    // The arrangement is recorded when it is made; ReleaseOutputSurfaces goes by this flag and not
    // by the settings as they stand at release time.
    s.screenMemImgFlag = ScreensAreMemImgs() ? 1 : 0;
    int made = s.screenMemImgFlag ? CreateSoftwareScreens() : CreateDrawingSurfaces();
    // Software screens end the program on failure and otherwise return 0, so -1 comes only from a
    // missing Z buffer. The log indent is taken back on this path too, to keep later lines level.
    if (made != 0) {
        DecreaseLogIndent_NoLock();
        return -1;
    }
    WriteLogText("各スクリーンメモリの配置位置\n");
    IncreaseLogIndent_NoLock();
    if (s.screenMemImgFlag) {
        WriteLogText("PrimaryBuffer : SYSTEMMEMORY( MEMIMG ) ");
        WriteLogText("BaskBuffer : SYSTEMMEMORY( MEMIMG ) ");
    } else {
        LogFmt("PrimaryBuffer : %s  ", MemoryName(s.primary));
        LogFmt("BaskBuffer : %s  ", MemoryName(s.back));
    }
    DecreaseLogIndent_NoLock();
    DecreaseLogIndent_NoLock();
    WriteLogText("出力画面用の DirectDrawSurface の作成は正常に終了しました\n");
    return 0;
}

int ReleaseOutputSurfaces() {
    ScreenState& s = Screen();
    if (!s.gdiOutput && !s.object) return -1;
    // A non-null backSurfacePixels means the back surface is still locked from
    // LayBackMemImgOverBackSurface. It is unlocked before anything is detached or released.
    if (s.backSurfacePixels && s.back) dd::Unlock(s.back);
    s.backSurfacePixels = nullptr;
    if (s.zSurface) {
        // The Z buffer is detached while both surfaces still exist, which is why this block comes
        // before the release of s.back.
        if (s.back) dd::DeleteAttachedSurface(s.back, s.zSurface);
        ReleaseSurface(s.zSurface);
    }
    if (s.primary) {
        WriteLogText("メインサーフェスを破棄をします... 完了しました\n");
        dd::SetClipper(s.primary, nullptr);
    }
    ReleaseSurface(s.back);
    ReleaseSurface(s.primary);
    ReleaseSurface(s.tempPrimary);
    ReleaseSurface(s.work1);
    ReleaseSurface(s.work2);
    if (s.screenMemImgFlag) ReleaseSoftwareScreens();
    s.screenMemImgFlag = 0;
    return 0;
}

// Locks the whole back surface and makes backImg a view of its pixels. On success the lock stays
// held, marked by backSurfacePixels; on failure it returns false with the image untouched.
bool LayBackMemImgOverBackSurface() {
    ScreenState& s = Screen();
    dd::LockInfo info;
    if (!s.back || dd::Lock(s.back, nullptr, info) != dd::kOk) return false;
    if (s.backImg.magic == kMemImgMagic) FreeMemImg(&s.backImg);  // the pixels are the surface's
    s.backImg = MEMIMG{};
    s.backImg.pixels = info.pixels;
    // The pitch is the one the lock reported, as surface rows may be wider than the pixels in
    // them. CreateSoftwareScreens gets here only when s.bits equals the requested depth, so this
    // type matches primaryImg.
    InitMemImg(&s.backImg, ScreenWidth(), ScreenHeight(), info.pitch, 0,
               s.bits == 16 ? kMemImg565 : kMemImgXrgb, 0, 0, 0);
    s.backSurfacePixels = info.pixels;
    return true;
}

void FillMemImgWithBackground(MEMIMG* img) {
    const EngineSettings& e = Settings();
    int r = e.backgroundColorSet ? e.backgroundRed : 0, g = e.backgroundColorSet ? e.backgroundGreen : 0,
        b = e.backgroundColorSet ? e.backgroundBlue : 0;
    // An image with an alpha channel (a draw target made with alpha) clears to nothing, as the
    // 3D device clears it: a layer cleared each frame lets through what it is drawn over.
    FillMemImgRect(img, nullptr, ComposeColorValue_NoLock(img->format, r, g, b, img->alphaFlag ? 0 : 255));
}

// Gives the background colour as a raw pixel value for the screen's format, black when no colour
// was set. It is worked out anew on each call, so a changed palette or colour counts at the next
// fill.
uint32_t BackgroundScreenValue() {
    const EngineSettings& e = Settings();
    int r = e.backgroundColorSet ? e.backgroundRed : 0, g = e.backgroundColorSet ? e.backgroundGreen : 0,
        b = e.backgroundColorSet ? e.backgroundBlue : 0;
    ScreenState& s = Screen();
    static ColorFormat std16, std32;
    MakeColorFormatFromMasks_NoLock(&std16, 16, 0xF800, 0x07E0, 0x001F, 0);
    MakeColorFormatFromMasks_NoLock(&std32, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    // Without a palette the entries stay zero.
    uint8_t palette[256][4] = {};
    if (s.palette) dd::GetPaletteEntries(s.palette, 0, 256, palette);
    ScreenColorSource source{s.bits, s.requestedBits, s.softwareRender, &s.colorFormat,
                             &std16, &std32,          palette};
    return MakeScreenColorValueFrom(source, r, g, b);
}

// The temporary primary stands for the front buffer when the option made one (software
// rendering makes none).
dd::Surface* FrontSurface() {
    const ScreenState& s = Screen();
    return s.tempPrimaryOption && s.tempPrimary ? s.tempPrimary : s.primary;
}

// Null comes back for an id that is not a screen, and also for a screen with no surface in this
// arrangement, such as the work screen in software rendering.
dd::Surface* ScreenSurfaceForId(int id) {
    ScreenState& s = Screen();
    switch (id) {
        case kScreenFront:
            return FrontSurface();
        case kScreenBack:
            return s.back;
        case kScreenWork:
            return s.work1;
        default:
            return nullptr;
    }
}

// ---------------------------------------------------------------- settings

int SetEndSceneBefore2DFlag_NoLock(int flag) {
    Screen().endSceneBefore2D = flag;
    return 0;
}
int SetFlipVBlankWait_NoLock(int flag) {
    Screen().vblankWait = flag;
    // Marks the wait as chosen, so that DefaultFlipVBlankWait_NoLock leaves it alone even when the
    // choice was 0.
    Screen().vblankWaitChosen = 1;
    return 0;
}
int DefaultFlipVBlankWait_NoLock() {
    if (!Screen().vblankWaitChosen) Screen().vblankWait = 1;
    return 0;
}
int GetFlipVBlankWait_NoLock() {
    return Screen().vblankWait;
}
int SetNoDirect3DFlag_NoLock(int flag) {
    // GDI output has no DirectDraw object to run Direct3D on, so the flag is held at 1 whatever
    // the caller asks.
    Screen().noDirect3D = Screen().gdiOutput ? 1 : flag;
    return 0;
}
int GetNoDirect3DFlag_NoLock() {
    return Screen().noDirect3D;
}
int SetUnusedScreenFlag_NoLock(int) {
    return 0;
}

int SetGdiVisibleMode_NoLock(int flag) {
    ScreenState& s = Screen();
    const ScreenNeighbourOps& n = Neighbours();
    // A menu in use forces the GDI-visible state. For example, flag 0 with a menu gives wanted 1,
    // and if the state is already 1 the call ends at the next test.
    int wanted = (flag == 1 || hook::IsMenuInUse_NoLock()) ? 1 : 0;
    if (wanted == s.gdiVisibleState) return 0;
    s.gdiVisibleFlag = flag;
    // Before the object exists only the flag is kept. The state stays as it was, so a later call
    // with the same flag can still do the switch.
    if (!s.object) return 0;
    if (wanted) dd::FlipToGdiSurface(s.object);
    // The draw area and target are read before the switches below and set again after them.
    // Passing through back and front makes the target be selected afresh, even if it was one of
    // those two.
    Rect area{};
    GetDrawClipRect_NoLock(&area);
    int target = GetDrawTarget_NoLock();
    CallSlot(n.setDrawTarget, 0, kScreenBack);
    CallSlot(n.setDrawTarget, 0, kScreenFront);
    CallSlot(n.setDrawTarget, 0, target);
    SetDrawClipRect_NoLock(area.left, area.top, area.right, area.bottom);
    s.gdiVisibleState = wanted;
    return 0;
}
int GetGdiVisibleMode_NoLock() {
    return Screen().gdiVisibleFlag;
}

int SetTempPrimaryFlag_NoLock(int flag) {
    // The option decides which surfaces are made, so it is fixed once the DirectDraw object
    // exists; a later call changes nothing yet still returns 0.
    if (!Screen().object) Screen().tempPrimaryOption = flag;
    return 0;
}
int GetTempPrimaryFlag_NoLock() {
    return Screen().tempPrimaryOption;
}

// ---------------------------------------------------------------- queries

int QueryScreenSize_NoLock(int* width, int* height) {
    if (width) *width = ScreenWidth();
    if (height) *height = ScreenHeight();
    return 0;
}
int QueryColorBitDepth_NoLock() {
    // Before any depth has been requested the value is 0, and the default depth is reported
    // instead.
    return Screen().requestedBits ? Screen().requestedBits : kDefaultScreenBits;
}
int GetMainColorBits_NoLock() {
    return QueryColorBitDepth_NoLock();
}

// Answers from the id and the rendering mode without asking the surface: front is 1, work is 0,
// and back is 0 only when softwareRender is 1.
int CheckSurfaceInVideoMemory_NoLock(int id) {
    ScreenState& s = Screen();
    if (!s.gdiOutput && !s.object) return -1;
    switch (id) {
        case kScreenFront:
            return 1;
        case kScreenWork:
            return 0;
        case kScreenBack:
            return s.softwareRender == 1 ? 0 : 1;
        default:
            return -1;  // 2D surface handles belong to the graphs' surface records
    }
}

dd::Surface* GetScreenFrontSurface_NoLock() {
    // Goes through the id lookup so that the temporary primary is returned when it stands for the
    // front buffer.
    return ScreenSurfaceForId(kScreenFront);
}
dd::Surface* GetScreenBackSurface_NoLock() {
    return Screen().back;
}
dd::Surface* GetScreenWorkSurface_NoLock() {
    return Screen().work1;
}
dd::Object* GetDirectDrawObject_NoLock() {
    return Screen().object;
}
int CheckDirectDrawInUse_NoLock() {
    return Screen().gdiOutput ? 0 : 1;
}
int CheckDrawTargetIsPrimary_NoLock() {
    // Compares with the real primary and not with FrontSurface, so a target on the temporary
    // primary gives 0, as does full screen.
    return IsWindowedMode_NoLock() && Screen().primary && CurrentTarget2D().surface == Screen().primary ? 1
                                                                                                        : 0;
}
int GetDisplayModeChanged_NoLock() {
    return Screen().displayModeChanged;
}
const ColorFormat* GetScreenColorFormat_NoLock() {
    return &Screen().colorFormat;
}
const DDPixelFormat* GetScreenDDPixelFormat_NoLock() {
    return &Screen().ddPixelFormat;
}
int GetSoftRenderFlag_NoLock() {
    return Screen().softwareRender;
}
int CheckScreenIsMemImg_NoLock() {
    return ScreensAreMemImgs() ? 1 : 0;
}

// Either pointer may be null when the caller wants only one figure. Without a DirectDraw object,
// as in GDI output, it returns -1 and writes neither.
int QueryVideoMemorySize_NoLock(uint32_t* total, uint32_t* free) {
    ScreenState& s = Screen();
    if (!s.object) return -1;
    uint32_t t = 0, f = 0;
    dd::GetAvailableVideoMemory(s.object, t, f);
    if (total) *total = t;
    if (free) *free = f;
    return 0;
}

}  // namespace screen
