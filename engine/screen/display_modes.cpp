// The display's modes: setting a mode with its fallbacks and its pacing, the rebuild of
// everything a mode change ends, the render arrangements, and the start and end of the screen
// module.
#include "app/engine_settings.h"
#include "app/message_loop.h"
#include "app/window_identity.h"
#include "app/window_modes.h"
#include "base/clocks.h"
#include "base/entry.h"
#include "base/system_report.h"
#include "graphics/draw_settings.h"
#include "platform/system/system.h"
#include "platform/window/window.h"
#include "screen/blend_tables.h"
#include "screen/screen.h"
#include "screen/screen_locks.h"
#include "screen/screen_log.h"
#include "screen/screen_neighbours.h"

namespace screen {

namespace {

namespace dd = plat::dd;

// ---------------------------------------------------------------- records and constants

constexpr int kModeChangeSpacingMs = 2000;
constexpr int kModeChangeGapMs = 2060;
constexpr int kModeChangeSettleMs = 60;

struct ModeTry {
    int width, height, bits, rate;
};

const char kModeChangeImpossible[] = "予期せぬ画面モード変更不能現象が起きました\n";
const char kModeChangeImpossible2[] = "予期せぬ画面モード変更不能現象が起きました2\n";

void (*g_sleepForTests)(int ms) = nullptr;
// Set once an entry has waited out the pause before its mode change with the library lock let
// go: the change that follows at once does not wait a second time, under the lock.
bool g_pausedAhead = false;
// Set while an entry's own mode change runs whose caller has nothing left half done once the
// screen is rebuilt: its measurements may give the lock up too.
bool g_measureOutsideLock = false;
uint32_t g_screenChanges = 0;

// ---------------------------------------------------------------- helpers

void SleepMs(int ms) {
    if (g_sleepForTests)
        g_sleepForTests(ms);
    else
        plat::SleepMs(ms);
}

void NoteCurrentMode(ModeTry& out) {
    const ScreenState& s = Screen();
    out = ModeTry{s.width, s.height, s.bits, s.refreshRate};
}

void RecordMode(const ModeTry& m) {
    ScreenState& s = Screen();
    s.width = m.width;
    s.height = m.height;
    s.bits = m.bits;
    s.refreshRate = m.rate;
}

// Full screen in a running screen: the mode asked for, then at the display's own rate, then
// the previous mode, then 640 x 480 x 16 (-2); none of them is fatal.
int SetFullScreenModeWithFallbacks(const ModeTry& previous, int& result) {
    ScreenState& s = Screen();
    WriteLogText("画面解像度を変更します... ");
    const ModeTry tries[] = {
        {s.width, s.height, s.bits, s.refreshRate},
        {s.width, s.height, s.bits, 0},
        {previous.width, previous.height, previous.bits, 0},
        {kDefaultScreenWidth, kDefaultScreenHeight, kDefaultScreenBits, 0},
    };
    for (int i = 0; i < 4; ++i) {
        if (dd::SetDisplayMode(s.object, tries[i].width, tries[i].height, tries[i].bits, tries[i].rate) !=
            dd::kOk)
            continue;
        if (i == 1) s.refreshRate = 0;
        if (i == 2) RecordMode(previous);
        if (i == 3) {
            RecordMode(tries[3]);
            result = -2;
        }
        s.displayModeChanged = 1;
        WriteLogText("成功しました\n");
        return 0;
    }
    AbortLibrary(kModeChangeImpossible2);
}

// Path a: the object is made anew on the selected device for the new mode.
void RebuildObjectForMode(const ModeTry& previous, int& result) {
    ScreenState& s = Screen();
    const ScreenNeighbourOps& n = Neighbours();
    QvWindow* window = Settings().mainWindow;
    int windowed = Settings().windowed;
    CallSlot(n.deleteAllSurfaces2D, 0);
    WriteLogText("ＤｉｒｅｃｔＤｒａｗオブジェクトを解放します\n");
    s.cooperativeLevel = dd::kLevelNormal;
    dd::SetCooperativeLevel(s.object, window, dd::kLevelNormal);
    dd::ReleaseObject(s.object);
    s.object = nullptr;
    WriteLogText("ＤｉｒｅｃｔＤｒａｗオブジェクトを解放しました\n");
    // A null object cannot carry the screen on: this ends as the other creation sites do.
    RemakeDirectDrawObject();
    s.cooperativeLevel = SetCooperativeLevelOrEnd(s.object, window, windowed);
    if (s.clipper) dd::SetClipperWindow(s.clipper, window);
    s.displayModeChanged = 0;
    if (!windowed) SetFullScreenModeWithFallbacks(previous, result);
}

// Path b: GDI output keeps its object; only the display's mode changes. A full screen left for
// another window gave its object up, and the desktop's mode came back then: a change made before
// the window's return makes the object again, as that return would.
void ChangeGdiOutputMode(const ModeTry& previous, int& result) {
    ScreenState& s = Screen();
    QvWindow* window = Settings().mainWindow;
    CallSlot(Neighbours().deleteAllSurfaces2D, 0);
    const bool givenUp = !s.object;
    if (givenUp) {
        RemakeDirectDrawObject();
        dd::SetCooperativeLevel(s.object, window, dd::kLevelNormal);
    }
    s.displayModeChanged = 0;
    if (Settings().windowed) {
        // Back in a window the desktop's own mode returns as well. The display gave it back when
        // the object went, so it has nothing new to tell: the window hears the mode in effect, as
        // after any other change, instead of waiting for a word that never comes.
        if (!givenUp) {
            dd::RestoreDisplayMode(s.object);
        } else if (window) {
            int dw = 0, dh = 0, depth = 0;
            DesktopModeSize(dw, dh, depth);
            plat::PostMessage(window, plat::kMsgDisplayChange, plat::WParam(depth),
                              plat::LParam(uint32_t(dw & 0xFFFF) | (uint32_t(dh & 0xFFFF) << 16)));
        }
        return;
    }
    SetFullScreenModeWithFallbacks(previous, result);
}

// Path c: the first set-up, with a retry at the previous mode and a last one at 640 x 480 x 16.
void FirstModeSetUp(const ModeTry& previous, int& result) {
    ScreenState& s = Screen();
    QvWindow* window = Settings().mainWindow;
    int windowed = Settings().windowed;
    if (!windowed) ApplyWindowStyle();
    int dw = 0, dh = 0, db = 0;
    DesktopModeSize(dw, dh, db);
    if (s.width == 0) s.width = kDefaultScreenWidth;
    if (s.height == 0) s.height = kDefaultScreenHeight;
    if (s.bits == 0) s.bits = kDefaultScreenBits;
    auto apply = [&] {
        return ApplyCooperativeLevelAndMode(s.object, dw, dh, s.width, s.height, s.bits, &s.bits,
                                            &s.cooperativeLevel, windowed, &s.displayModeChanged, window);
    };
    ModeTry asked{s.width, s.height, s.bits, s.refreshRate};
    if (apply() != -1) return;
    result = -1;
    RecordMode(previous);
    if (!windowed) ApplyWindowStyle();
    bool samePrevious = previous.width == asked.width && previous.height == asked.height &&
                        previous.bits == asked.bits && previous.rate == 0;
    if (!samePrevious && apply() != -1) return;
    result = -2;
    RecordMode(ModeTry{kDefaultScreenWidth, kDefaultScreenHeight, kDefaultScreenBits, 0});
    if (!windowed) ApplyWindowStyle();
    if (apply() == -1) AbortLibrary(kModeChangeImpossible);
}

// The pause a mode change owes now: up to 2060 ms after the last change when that was less
// than 2000 ms ago, else a short settling pause.
int ModeChangePauseMs() {
    const ScreenTiming& t = Timing();
    int now = GetMilliTime_NoLock(0);
    if (t.lastModeChange != 0 && now - t.lastModeChange < kModeChangeSpacingMs)
        return t.lastModeChange + kModeChangeGapMs - now;
    return kModeChangeSettleMs;
}

// With the new mode about to be set: the pause, unless the entry has waited it out already, and
// the time of this change.
void PaceModeChange() {
    ScreenTiming& t = Timing();
    if (!g_pausedAhead) SleepMs(ModeChangePauseMs());
    g_pausedAhead = false;
    ++g_screenChanges;
    t.lastModeChange = GetMilliTime_NoLock(0);
    if (t.lastModeChange == 0) t.lastModeChange = 1;  // 0 means no change yet
}

// The pause owed before a change, waited out with the lock let go until no other change came
// meanwhile; the change that follows does not wait again.
void PauseAheadOutsideLock() {
    for (;;) {
        int seen = Timing().lastModeChange;
        int ms = ModeChangePauseMs();
        WaitOutsideLibraryLock([&] { SleepMs(ms); });
        if (Timing().lastModeChange == seen) break;
    }
    g_pausedAhead = true;
}

// A mode change that an entry makes of itself: its pause is waited out before the entry touches
// anything, with the library lock let go, so that the program's other threads draw on meanwhile;
// a change that another thread made in the meantime owes a pause of its own, which is waited out
// as well. Where the entry has nothing left to do once the screen is rebuilt, the measurements
// after the rebuild let the lock go too.
struct EntryModeChange {
    EntryModeChange(bool rebuilds, bool measureOutsideLock) {
        if (!rebuilds) return;
        PauseAheadOutsideLock();
        g_measureOutsideLock = measureOutsideLock;
    }
    // A change that did not come after all (the same mode, the library ended meanwhile) leaves
    // nothing behind for a later one.
    ~EntryModeChange() {
        g_pausedAhead = false;
        g_measureOutsideLock = false;
    }
};

// Whether a mode change rebuilds the screen now; otherwise its values are only recorded.
bool ModeChangeRebuilds() {
    const ScreenState& s = Screen();
    bool libraryUp = Settings().initialising || s.screenUp == 1;
    return libraryUp && (s.gdiOutput || s.object);
}

// The four values with each -1 replaced by the one in effect.
ModeTry ModeOrCurrent(int width, int height, int bits, int rate) {
    const ScreenState& s = Screen();
    return ModeTry{width == -1 ? s.width : width, height == -1 ? s.height : height,
                   bits == -1 ? s.bits : bits, rate == -1 ? s.refreshRate : rate};
}

bool IsCurrentMode(const ModeTry& m) {
    const ScreenState& s = Screen();
    return m.width == s.width && m.height == s.height && m.bits == s.bits && m.rate == s.refreshRate;
}

// The display layer makes no overlay surfaces, so no overlay format is ever chosen.
void ProbeOverlay() {
    ScreenState& s = Screen();
    s.overlayFormatIndex = -1;
    if (s.object) s.caps = dd::GetObjectCaps(s.object);
    WriteLogText("オーバーレイサーフェスは使用しません\n");
}

}  // namespace

uint32_t ScreenChangeCount() {
    return g_screenChanges;
}

void SetModeChangeSleepForTests(void (*sleep)(int ms)) {
    g_sleepForTests = sleep;
}

// ---------------------------------------------------------------- mode changes

int ApplyScreenMode(int width, int height, int bits, int force, int rate) {
    ModeChangeWithoutFocusWait noFocusWait;
    ScreenState& s = Screen();
    const ScreenNeighbourOps& n = Neighbours();
    bool wasUp = s.screenUp == 1;
    int keptRed = 0, keptGreen = 0, keptBlue = 0;
    if (wasUp) GetDefaultTransColor_NoLock(&keptRed, &keptGreen, &keptBlue);
    const ModeTry asked = ModeOrCurrent(width, height, bits, rate);
    if (!force && IsCurrentMode(asked)) return 0;

    WriteLogText("画面モード変更処理を開始します\n");
    IncreaseLogIndent_NoLock();
    int fontSize = 0, fontThickness = 0;
    bool fontNoted = CallSlot(n.noteDefaultFont, -1, &fontSize, &fontThickness) == 0;
    ModeTry previous;
    NoteCurrentMode(previous);
    RecordMode(asked);
    if (!ModeChangeRebuilds()) {
        DecreaseLogIndent_NoLock();
        return 0;
    }
    s.gdiVisibleState = -1;
    PaceModeChange();

    CallSlot(n.deleteAllGraphs, 0);
    CallSlot(n.termGraphManage, 0);
    CallSlot(n.termDirect3D, 0);
    ReleaseScreenPalette();
    ReleaseOutputSurfaces();

    int result = 0;
    if (wasUp && !s.gdiOutput)
        RebuildObjectForMode(previous, result);
    else if (wasUp)
        ChangeGdiOutputMode(previous, result);
    else
        FirstModeSetUp(previous, result);

    ReadScreenColorInfo();
    if (Settings().windowed || s.gdiOutput) ApplyWindowStyle();
    if (CreateOutputSurfaces() != 0) {
        DecreaseLogIndent_NoLock();
        WriteLogText("DirectDrawSurface の初期化に失敗しました\n");
        return -1;
    }
    if (!s.gdiOutput && !s.noDirect3D && !s.softwareRender) CallSlot(n.initDirect3D, 0);
    CallSlot(n.initGraphManage, 0);
    if (fontNoted) CallSlot(n.setDefaultFontSizeThick, 0, fontSize, fontThickness);
    CallSlot(n.initScreenConsole, 0);
    CallSlot(n.createScreenPalette, 0);
    // The program's colour is back before the measurements may let other threads in.
    if (wasUp) SetDefaultTransColor_NoLock(keptRed, keptGreen, keptBlue);
    bool outside = g_measureOutsideLock;
    g_measureOutsideLock = false;
    // The screen was ended or changed again meanwhile: that has done what was left.
    if (!MeasureScreenTiming(outside)) return result;
    DecreaseLogIndent_NoLock();
    WriteLogText("画面モード変更処理は正常に終了しました\n");
    ProcessMessage_NoLock();
    Timing().frameCounter = 0;
    return result;
}

int PauseBeforeWindowModeChange_NoLock() {
    if (ModeChangeRebuilds()) PauseAheadOutsideLock();
    return 0;
}

int ForgetModeChangePause_NoLock() {
    g_pausedAhead = false;
    return 0;
}

int ChangeScreenMode_NoLock(int width, int height, int bits, int rate) {
    ScreenState& s = Screen();
    ModeTry m = ModeOrCurrent(width, height, bits, rate);
    // A mode no surface can hold is refused before the graphs and the screen are let go.
    if (m.width <= 0 || m.height <= 0 || m.width > kMaxScreenSide || m.height > kMaxScreenSide ||
        m.rate < 0 || (m.bits != 8 && m.bits != 16 && m.bits != 32)) {
        LogFmt("画面モード %d x %d %d bit %d Hz は設定できません\n", m.width, m.height, m.bits, m.rate);
        return -1;
    }
    EntryModeChange change(!IsCurrentMode(m) && ModeChangeRebuilds(), true);
    // Another thread may have changed the mode during the pause: -1 keeps the one now in effect.
    m = ModeOrCurrent(width, height, bits, rate);
    width = m.width;
    height = m.height;
    bits = m.bits;
    rate = m.rate;
    CallSlot(Neighbours().deleteAllGraphs, 0);
    s.requestedBits = bits;
    ModeTry before;
    NoteCurrentMode(before);
    ApplyScreenMode(width, height, bits, 0, rate);
    if (s.width == width && s.height == height && s.bits == bits && s.refreshRate == rate) return 0;
    bool moved = s.width != before.width || s.height != before.height || s.bits != before.bits ||
                 s.refreshRate != before.rate;
    if (moved && s.width == kDefaultScreenWidth && s.height == kDefaultScreenHeight &&
        s.bits == kDefaultScreenBits && s.refreshRate == 0)
        return -2;
    return -1;
}

int SetDisplayRefreshRate_NoLock(int rate) {
    ScreenState& s = Screen();
    EntryModeChange change(!IsCurrentMode(ModeOrCurrent(-1, -1, -1, rate)) && ModeChangeRebuilds(), true);
    CallSlot(Neighbours().deleteAllGraphs, 0);
    ApplyScreenMode(s.width, s.height, s.bits, 0, rate);
    return s.refreshRate == rate ? 0 : -1;
}

// ---------------------------------------------------------------- render arrangements

namespace {

// A running screen made again in the arrangement the render and output flags now ask for;
// graphs go, as at any change of mode, and a screen draw target stays.
void RebuildScreenArrangement() {
    if (!Screen().object) return;
    const ScreenNeighbourOps& n = Neighbours();
    const int target = GetDrawTarget_NoLock();
    CallSlot(n.deleteAllGraphs, 0);
    ApplyScreenMode(-1, -1, -1, 1, -1);
    if (target == kScreenFront || target == kScreenBack) CallSlot(n.setDrawTarget, 0, target);
}

}  // namespace

int ApplyHardwareRenderFlag(int flag) {
    ModeChangeWithoutFocusWait noFocusWait;  // the target chosen again after the rebuild too
    ScreenState& s = Screen();
    // A start-up that falls back to software rendering is mid-change itself: it keeps the lock.
    // The draw target is chosen again after the rebuild, so the measurements keep it as well.
    EntryModeChange change(s.object && !Settings().initialising, false);
    if (s.gdiOutput) flag = 0;
    if (flag == 0) {
        SetUseTextureGraphs_NoLock(0);
        SetCreateSurfaceGraphFlag_NoLock(0);
        s.gdiOutput = 1;
    }
    s.softwareRender = flag == 0 ? 1 : 0;
    RebuildScreenArrangement();
    return 0;
}

int SetDirectDrawOutputFlag_NoLock(int flag) {
    ScreenState& s = Screen();
    const int gdiBefore = s.gdiOutput;
    s.gdiOutput = flag == 0 ? 1 : 0;
    if (flag == 0) {
        ApplyHardwareRenderFlag(0);
        SetUseTextureGraphs_NoLock(0);
        SetCreateSurfaceGraphFlag_NoLock(0);
    } else if (gdiBefore) {
        // Screens made to be shown through the window have no surfaces to present through:
        // they are made again for DirectDraw output, as a change of render mode makes them.
        RebuildScreenArrangement();
    }
    return 0;
}

int SetDirectDrawMultithreadFlag_NoLock(int flag) {
    Screen().multithread = flag;
    return 0;
}

// ---------------------------------------------------------------- start and end of the screen

int InitDirectDrawScreen() {
    ScreenState& s = Screen();
    const ScreenNeighbourOps& n = Neighbours();
    if (s.object) return -1;
    WriteLogText("DirectDraw 関連の初期化を行います\n");
    IncreaseLogIndent_NoLock();
    if (s.gdiOutput) {
        SetUseTextureGraphs_NoLock(0);
        SetCreateSurfaceGraphFlag_NoLock(0);
        ApplyHardwareRenderFlag(0);
    }
    if (CreateDirectDrawObject(&s.object) != 0) AbortLibrary("DirectDrawオブジェクトの作成に失敗しました");
    if (!s.gdiOutput && CreateWindowClipper(s.object, &s.clipper, Settings().mainWindow) != 0)
        AbortLibrary("DirectDrawClipperオブジェクトの作成時にエラーが発生しました");
    // With GDI output no level is set, but the display still tells the window of new modes.
    if (s.gdiOutput) dd::SetCooperativeLevel(s.object, Settings().mainWindow, dd::kLevelNormal);
    if (s.width == 0) s.width = kDefaultScreenWidth;
    if (s.height == 0) s.height = kDefaultScreenHeight;
    if (s.bits == 0) s.bits = kDefaultScreenBits;
    s.requestedBits = s.bits;
    if (ApplyScreenMode(-1, -1, -1, 1, -1) < 0) {
        DecreaseLogIndent_NoLock();
        TermDirectDrawScreen();
        return -1;
    }
    if (!HasWindowRegion_NoLock()) {
        CallSlot(n.setDrawTarget, 0, kScreenBack);
        CallSlot(n.clearDrawTargetAndPresent, 0);
        CallSlot(n.setDrawTarget, 0, kScreenFront);
    }
    s.endSceneBefore2D = 1;
    s.mmx = IsMmxAvailable_NoLock();
    ProbeOverlay();
    DecreaseLogIndent_NoLock();
    WriteLogText("DirectDraw 関連の初期化は正常に終了しました\n");
    BuildBlendTables();
    s.screenUp = 1;
    return 0;
}

int TermDirectDrawScreen() {
    ScreenState& s = Screen();
    const ScreenNeighbourOps& n = Neighbours();
    ++g_screenChanges;
    if (Settings().mainWindow) plat::KillTimer(Settings().mainWindow, kTempPrimaryTimerId);
    s.copyTimerRunning = 0;
    if (!s.gdiOutput && !s.object) return 0;
    WriteLogText("DirectDraw 関連の終了処理をおこないます\n");
    IncreaseLogIndent_NoLock();
    // Whatever the program still holds locked, everything made on the screens goes now.
    ReleaseScreenLocks();
    if (!s.gdiOutput) ReleaseScreenPalette();
    CallSlot(n.termGraphManage, 0);
    CallSlot(n.deleteAllSurfaces2D, 0);
    if (!s.gdiOutput) CallSlot(n.termDirect3D, 0);
    ReleaseOutputSurfaces();
    ReleaseScreenClipper();
    ReleaseScreenPalette();
    WriteLogText("ＤｉｒｅｃｔＤｒａｗオブジェクトを解放します\n");
    if (s.object) dd::ReleaseObject(s.object);
    s.object = nullptr;
    WriteLogText("ＤｉｒｅｃｔＤｒａｗオブジェクトを解放しました\n");
    RestoreDesktopDisplayMode();
    DecreaseLogIndent_NoLock();
    WriteLogText("DirectDraw 関連の終了処理は正常に終了しました\n");
    s.screenUp = 0;
    return 0;
}

}  // namespace screen
