// The display object: its creation on the chosen device with the video card's report, the
// window clipper, the cooperative level and the display mode set on it, the display's colour
// format, and the object's close and reopen around display changes with the desktop's mode
// given back.
#include <cstdio>
#include <cstring>

#include "app/engine_settings.h"
#include "app/main_window.h"
#include "base/library_abort.h"
#include "base/system_report.h"
#include "graphics/draw_settings.h"
#include "image/color_format.h"
#include "platform/d3d/d3d.h"
#include "platform/window/window.h"
#include "screen/screen.h"
#include "screen/screen_log.h"
#include "screen/screen_neighbours.h"

namespace screen {

namespace {

namespace dd = plat::dd;

// 16 MB in bytes (16 x 1048576). It goes into the system report as the total when the card is not
// read, with 0 as the free amount, so the pair is a placeholder and no measurement.
constexpr uint32_t kNoShiftVideoMemory = 16777216;

// Pixel kinds by the display's masks, one row each; anything else is kind 3.
struct PixelKindRow {
    // All three masks must match a row exactly; a display with the same channels in another order
    // finds no row.
    uint32_t red, green, blue;
    int kind;
};
const PixelKindRow kPixelKinds[] = {
    {0xF800, 0x07E0, 0x001F, 0},
    {0x7C00, 0x03E0, 0x001F, 1},
    {0xFF0000, 0x00FF00, 0x0000FF, 2},
};

const char kCooperativeLevelFailed[] = "DirectDrawの協調レベルの設定に失敗しました、ソフトを終了します";
const char kObjectRemakeFailed[] = "DirectDraw オブジェクトの作成処理時にエラーが発生しました";

// Windowed gives the normal level alone, full screen gives exclusive and full screen together, and
// the multithread bit is added to either. Screen().multithread must therefore be set before a
// level is asked for.
uint32_t LevelFor(int windowed) {
    uint32_t level = windowed ? dd::kLevelNormal : (dd::kLevelExclusive | dd::kLevelFullScreen);
    if (Screen().multithread) level |= dd::kLevelMultithreaded;
    return level;
}

// Full screen may be asked for again while it already holds, so the two "already set" results
// count as success here. The windowed path takes kOk alone.
bool FullScreenLevelAccepted(int result) {
    return result == dd::kOk || result == dd::kErrExclusiveModeAlreadySet ||
           result == dd::kErrWindowAlreadySet;
}

// Both descriptions of the format are built from the same masks and must stay in step. Any depth
// but 32 is given the 16-bit 5-6-5 layout.
void MakeStandardScreenFormat(int bits) {
    ScreenState& s = Screen();
    if (bits == 32) {
        MakeColorFormatFromMasks_NoLock(&s.colorFormat, 32, 0xFF0000, 0xFF00, 0xFF, 0);
        MakeDDPFFromMasks_NoLock(&s.ddPixelFormat, 32, 0xFF0000, 0xFF00, 0xFF, 0);
        s.pixelKind = 2;
    } else {
        MakeColorFormatFromMasks_NoLock(&s.colorFormat, 16, 0xF800, 0x07E0, 0x001F, 0);
        MakeDDPFFromMasks_NoLock(&s.ddPixelFormat, 16, 0xF800, 0x07E0, 0x001F, 0);
        s.pixelKind = 1;
    }
}

// The video card as the platform learns it (GL's renderer, the kernel's driver), else as the
// display object names its display; logged and kept in the system report.
void ReadVideoCard(dd::Object* object, SystemInfoRecord* info) {
    const plat::d3d::VideoCard card = plat::d3d::DescribeVideoCard();
    dd::DeviceIdentifier id = dd::GetDeviceIdentifier(object);
    // Driver, description and version are replaced together, so the report does not mix two
    // sources for the card's identity.
    if (card.known) {
        id.driver = card.driver;
        id.description = card.description;
        memcpy(id.version, card.version, sizeof id.version);
    }
    uint64_t total = card.totalMemory, free = card.freeMemory;
    // Memory is judged apart from the name: a card the platform knows by name may still have its
    // memory figures taken from the display object, whose 32-bit values are widened here.
    if (!card.memoryKnown) {
        uint32_t objectTotal = 0, objectFree = 0;
        dd::GetAvailableVideoMemory(object, objectTotal, objectFree);
        total = objectTotal;
        free = objectFree;
    }
    LogFmt("ビデオカードドライバ:%s バージョン:%u.%u.%u.%u ", id.driver.c_str(), id.version[0], id.version[1],
           id.version[2], id.version[3]);
    LogFmt("ドライバ記述:%s \n", id.description.c_str());
    snprintf(info->driverName, sizeof info->driverName, "%s", id.driver.c_str());
    snprintf(info->driverDesc, sizeof info->driverDesc, "%s", id.description.c_str());
    LogFmt("ビデオメモリ総量:%.2fMB ビデオメモリ空き容量:%.2fMB", total / kBytesPerMB, free / kBytesPerMB);
    info->freeVideoMemory = free;
    info->totalVideoMemory = total;
}

}  // namespace

// One value that is not positive discards all three: a recorded 1920 x 1080 with 0 bits is read
// again whole from the platform, so size and depth come from the same source.
void DesktopModeSize(int& width, int& height, int& bits) {
    GetDesktopMode_NoLock(&width, &height, &bits);
    if (width <= 0 || height <= 0 || bits <= 0) {
        plat::DesktopMode d = plat::GetDesktopMode();
        width = d.width;
        height = d.height;
        bits = d.bitsPerPixel;
    }
}

void ReleaseScreenPalette() {
    ScreenState& s = Screen();
    if (s.palette) dd::ReleasePalette(s.palette);
    s.palette = nullptr;
}

// ---------------------------------------------------------------- the object and the clipper

int CreateDirectDrawObject(dd::Object** out) {
    WriteLogText("DirectDraw オブジェクトの取得を行います....  ");
    WriteLogText("成功\n");
    WriteLogText("引き続き初期化処理... ");
    dd::Object* object = dd::CreateObject(SelectedDeviceGuid());
    // On failure *out is left untouched and the system report is not written.
    if (!object) {
        WriteLogText("DirectDrawオブジェクトの初期化に失敗しました\n");
        return -1;
    }
    WriteLogText("初期化に成功しました\n");
    WriteLogText("ビデオカードの情報\n");
    {
        // The card is read only while Shift is held (reading it may make a GL context); the
        // report says so otherwise.
        LogIndentScope indent;
        // Both branches fill the same four fields, so a remade object does not leave the previous
        // one's card data in the report.
        SystemInfoRecord* info = GetSystemInfoRecord();
        if (plat::IsShiftKeyDownOnDesktop()) {
            ReadVideoCard(object, info);
        } else {
            info->driverName[0] = 0;
            info->driverDesc[0] = 0;
            info->freeVideoMemory = 0;
            info->totalVideoMemory = kNoShiftVideoMemory;
        }
    }
    *out = object;
    return 0;
}

// Overwrites the screen's object pointer without releasing what it held, so the old object must be
// gone first; ReopenDirectDrawObject checks this. A failure goes to AbortLibrary instead of to the
// caller.
void RemakeDirectDrawObject() {
    if (CreateDirectDrawObject(&Screen().object) != 0) AbortLibrary(kObjectRemakeFailed);
}

// Writes *out on success alone. The clipper is made from the given display object, so it has to be
// made again whenever that object is replaced.
int CreateWindowClipper(dd::Object* object, dd::Clipper** out, QvWindow* window) {
    dd::Clipper* clipper = nullptr;
    if (dd::CreateClipper(object, clipper) != dd::kOk) {
        WriteLogText("ＤｉｒｅｃｔＤｒａｗＣｌｉｐｐｅｒオブジェクトの作成に失敗しました\n");
        return -1;
    }
    dd::SetClipperWindow(clipper, window);
    *out = clipper;
    return 0;
}

void ReleaseScreenClipper() {
    ScreenState& s = Screen();
    if (s.clipper) dd::ReleaseClipper(s.clipper);
    s.clipper = nullptr;
}

// Does nothing without a display object. The old clipper is released before its pointer is
// overwritten, and failing to make the new one aborts the library.
void RecreateScreenClipper() {
    ScreenState& s = Screen();
    if (!s.object) return;
    ReleaseScreenClipper();
    if (CreateWindowClipper(s.object, &s.clipper, Settings().mainWindow) != 0)
        AbortLibrary("クリッパーオブジェクトの作成失敗しました");
}

// ---------------------------------------------------------------- cooperative level and mode

uint32_t SetCooperativeLevelOrEnd(dd::Object* object, QvWindow* window, int windowed) {
    uint32_t level = LevelFor(windowed);
    int r = dd::SetCooperativeLevel(object, window, level);
    if (windowed ? r != dd::kOk : !FullScreenLevelAccepted(r)) AbortLibrary(kCooperativeLevelFailed);
    return level;
}

// Returns 0, or -1 when the depth is 24 or the mode cannot be set. outBits and outLevel may be
// null, but displayModeChanged is read and written: 1 means a full-screen mode set here is still
// in force.
int ApplyCooperativeLevelAndMode(dd::Object* object, int desktopWidth, int desktopHeight, int width,
                                 int height, int bits, int* outBits, uint32_t* outLevel, int windowed,
                                 int* displayModeChanged, QvWindow* window) {
    ScreenState& s = Screen();
    LogFmt("画面モードの変更処理を開始します %u x %u  %u bit ", unsigned(width), unsigned(height),
           unsigned(bits));
    LogIndentScope indent;
    if (s.multithread) WriteLogText("協調レベルはマルチスレッド対応にします\n");
    uint32_t level = LevelFor(windowed);
    if (windowed) {
        WriteLogText("ウインドウモードにします\n");
        // A window larger than the desktop is made all the same, as a change of mode in a running
        // library makes it: the player sees part of it, and the program goes on.
        if (width > desktopWidth || height > desktopHeight)
            LogFmt("ウインドウがデスクトップ画面 %d x %d より大きくなります\n", desktopWidth, desktopHeight);
        // Leaving full screen comes before the depth is looked up and the normal level is set;
        // clearing the flag keeps a later windowed call from restoring the mode again.
        if (*displayModeChanged == 1) {
            WriteLogText("フルスクリーンモードから抜けます\n");
            dd::RestoreDisplayMode(object);
            *displayModeChanged = 0;
        }
        int dw = 0, dh = 0, depth = 0;
        DesktopModeSize(dw, dh, depth);
        if (depth == 24) return -1;
        // A window takes the desktop's depth, so the requested bits are ignored: asking for 16 on
        // a 32-bit desktop yields 32.
        if (outBits) *outBits = depth;
        if (!s.gdiOutput) SetCooperativeLevelOrEnd(object, window, windowed);
        if (outLevel) *outLevel = level;
    } else {
        if (bits == 24) return -1;
        WriteLogText("画面解像度を変更します... ");
        // The exclusive level has to come before the mode change, which DirectDraw allows to the
        // exclusive owner. With GDI output the level is not set, yet outLevel still receives it.
        if (!s.gdiOutput) SetCooperativeLevelOrEnd(object, window, windowed);
        if (outLevel) *outLevel = level;
        if (dd::SetDisplayMode(object, width, height, bits, s.refreshRate) != dd::kOk) {
            // A refused refresh rate is dropped for good: if 75 fails, the rate becomes 0, the
            // display's default, and the same size and depth are tried once more. Later mode
            // changes then start from 0 too.
            s.refreshRate = 0;
            if (dd::SetDisplayMode(object, width, height, bits, 0) != dd::kOk) {
                WriteLogText("画面モードの変更に失敗しました\n");
                return -1;
            }
        }
        if (outBits) *outBits = bits;
        *displayModeChanged = 1;
        WriteLogText("成功しました\n");
    }
    WriteLogText("画面モードの変更は正常に終了しました \n");
    return 0;
}

int ReadScreenColorInfo() {
    ScreenState& s = Screen();
    if (s.gdiOutput) {
        // GDI output works in 32 or 16 bits, so a stored 24 or 8 becomes 16 before the format is
        // made.
        if (s.bits != 32) s.bits = 16;
        MakeStandardScreenFormat(s.bits);
        return 0;
    }
    if (!s.object) return -1;
    dd::DisplayMode mode{};
    dd::GetDisplayMode(s.object, mode);
    const dd::PixelFormat& f = mode.format;
    MakeDDPFFromMasks_NoLock(&s.ddPixelFormat, f.bits, f.redMask, f.greenMask, f.blueMask, f.alphaMask);
    // Derived from the pixel format filled in just above, so the two calls cannot be swapped.
    MakeColorFormatFromDDPF_NoLock(&s.ddPixelFormat, &s.colorFormat);
    WriteLogText("カラー情報\n");
    {
        LogIndentScope indent;
        LogFmt("A:%08x  B:%08x  G:%08x  B:%08x", f.alphaMask, f.redMask, f.greenMask, f.blueMask);
    }
    s.bits = f.bits;
    // Kind 3 stands unless a row matches. Masks 7C00, 03E0 and 001F give kind 1 whether the
    // display reports 15 or 16 bits, while an 8-bit display keeps 3 whatever its masks.
    s.pixelKind = 3;
    for (const PixelKindRow& row : kPixelKinds)
        if (f.bits != 8 && row.red == f.redMask && row.green == f.greenMask && row.blue == f.blueMask)
            s.pixelKind = row.kind;
    return 0;
}

// ---------------------------------------------------------------- display changes

int RestoreDesktopDisplayMode() {
    ScreenState& s = Screen();
    if (!s.gdiOutput) {
        if (!s.object) return -1;
        // The level recorded when the mode was applied decides: a windowed level has no exclusive
        // bit, so the desktop's mode is left alone and the flag is merely cleared.
        if (s.cooperativeLevel & dd::kLevelExclusive) {
            dd::SetCooperativeLevel(s.object, Settings().mainWindow, dd::kLevelNormal);
            dd::RestoreDisplayMode(s.object);
        }
        s.displayModeChanged = 0;
    } else if (s.object) {
        dd::RestoreDisplayMode(s.object);
    }
    WriteLogText("画面モードを元に戻す処理は正常に終了しました\n");
    return 0;
}

// Acts only for a full-screen mode that was really set and while the object exists; otherwise it
// returns 0 at once. The object is needed for the restore, so this must run before its release.
int RestoreDisplayModeOnClose() {
    ScreenState& s = Screen();
    if (Settings().windowed || s.displayModeChanged != 1 || !s.object) return 0;
    if (s.gdiOutput) {
        dd::RestoreDisplayMode(s.object);
        return 0;
    }
    dd::SetCooperativeLevel(s.object, Settings().mainWindow, dd::kLevelNormal);
    dd::RestoreDisplayMode(s.object);
    s.displayModeChanged = 0;
    return 0;
}

int CloseDirectDrawObject() {
    ScreenState& s = Screen();
    WriteLogText("ＤｉｒｅｃｔＤｒａｗオブジェクトを解放します\n");
    // With GDI output the close goes on even without an object, since 2D images and the palette
    // may still need releasing.
    if (!s.gdiOutput && !s.object) {
        WriteLogText("既に解放されています\n");
        return 0;
    }
    // Everything that depends on the object goes first: ReleaseSurface2DImages returns without
    // work once the object is null outside GDI output, and the mode restore needs it as well.
    ReleaseSurface2DImages();
    RestoreDisplayModeOnClose();
    ReleaseScreenPalette();
    ReleaseScreenClipper();
    if (s.object) dd::ReleaseObject(s.object);
    s.object = nullptr;
    WriteLogText("ＤｉｒｅｃｔＤｒａｗオブジェクトを解放しました\n");
    return 0;
}

// An object that is still open makes this a no-op. Otherwise the order matters: the new object,
// then level and mode on it, then the 2D images and the clipper made from it. Output surfaces and
// the palette are left to the caller, as RebuildDisplay does.
int ReopenDirectDrawObject() {
    ScreenState& s = Screen();
    if (s.object) return 0;
    RemakeDirectDrawObject();
    ReapplyDisplayMode();
    RecreateSurface2DImages();
    RecreateScreenClipper();
    return 0;
}

// Applies the stored size and depth again, updating the stored level and mode flag. Null is passed
// for outBits, so s.bits keeps its value until ReadScreenColorInfo is called.
int ReapplyDisplayMode() {
    ScreenState& s = Screen();
    int dw = 0, dh = 0, db = 0;
    DesktopModeSize(dw, dh, db);
    ApplyCooperativeLevelAndMode(s.object, dw, dh, s.width, s.height, s.bits, nullptr, &s.cooperativeLevel,
                                 Settings().windowed, &s.displayModeChanged, Settings().mainWindow);
    return 0;
}

int ReleaseSurface2DImages() {
    ScreenState& s = Screen();
    if (!s.gdiOutput && !s.object) return 0;
    // The work belongs to graph management, whose function LinkGraphs puts in this slot.
    return CallSlot(Neighbours().releaseSurface2DImages, 0);
}

// Must follow the remaking of the object: outside GDI output a null object makes it return 0 with
// nothing recreated.
int RecreateSurface2DImages() {
    ScreenState& s = Screen();
    if (!s.gdiOutput && !s.object) return 0;
    return CallSlot(Neighbours().recreateSurface2DImages, 0);
}

// Whether the display was taken from the screen: its output surfaces report lost until restored.
int CheckScreenSurfacesLost_NoLock() {
    const ScreenState& s = Screen();
    if (!s.object) return 0;
    for (dd::Surface* surface : {s.primary, s.tempPrimary, s.back, s.zSurface})
        if (surface && dd::IsLost(surface) == dd::kErrSurfaceLost) return 1;
    return 0;
}

// A locked screen returns 0 with nothing restored, so 0 does not mean that the surfaces are back;
// -1 means there is no display object.
int RestoreLostScreenSurfaces() {
    ScreenState& s = Screen();
    if (!s.object) return -1;
    if (GetDrawSettings().screenLocked) return 0;
    for (dd::Surface* surface : {s.primary, s.tempPrimary, s.back, s.zSurface})
        if (surface && dd::IsLost(surface) == dd::kErrSurfaceLost) dd::Restore(surface);
    return 0;
}

}  // namespace screen
