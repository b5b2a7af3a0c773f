// The screen: the engine started windowed and full screen shows its frames in the window,
// modes change with their fallbacks and pacing, frame timing is measured and bounded, the
// device list answers, and the software pipeline's tables hold their values.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "library_life_test_support.h"
#include "display_clock_fixture.h"
#include "base/clocks.h"
#include "graphics/draw_settings.h"
#include "platform/display/display.h"
#include "platform/system/system.h"
#include "platform/window/window.h"
#include "screen/blend_tables.h"
#include "screen/screen.h"

namespace screen_test {

namespace {

// Starts the engine and draws on the back buffer, as a program does after start-up (graph
// management leaves the front buffer selected).
int StartDrawingOnBackBuffer() {
    int result = InitializeLibrary();
    if (result == 0) SetDrawTarget(-2);
    return result;
}

using lifetest::FindLine;
using lifetest::ReadLog;
namespace dd = plat::dd;

// The sleeps a mode change asks for, instead of sleeping them.
std::vector<int> g_modeSleeps;
void RecordModeSleep(int ms) {
    g_modeSleeps.push_back(ms);
}

using qvtest::SteppingClock;

class ScreenTest : public lifetest::LibraryLifeTest {
  protected:
    void SetUp() override {
        LibraryLifeTest::SetUp();
        screen::ResetScreenState();
        screen::SetModeChangeSleepForTests(&RecordModeSleep);
        g_modeSleeps.clear();
        UseWindowedMode();
        ASSERT_EQ(ChangeScreenMode(800, 600, 32, 60), 0);
    }
    void TearDown() override {
        LibraryLifeTest::TearDown();
        EXPECT_EQ(dd::LiveSurfaceCount(), 0);
        dd::SetModeFilterForTests(nullptr);
        dd::SetDisplayClockForTests(nullptr, 0);
        dd::SimulateDeviceCountForTests(0);
        screen::SetModeChangeSleepForTests(nullptr);
        screen::ResetScreenState();
    }
    static uint32_t Pattern(int x, int y) {
        return uint32_t((x & 0xFF) << 16 | (y & 0xFF) << 8 | ((x ^ y) & 0xFF));
    }
    // Draws the pattern into the back buffer.
    static void DrawPattern() {
        dd::LockInfo info;
        ASSERT_EQ(dd::Lock(screen::Screen().back, nullptr, info), dd::kOk);
        for (int y = 0; y < info.height; ++y)
            for (int x = 0; x < info.width; ++x) {
                uint32_t v = Pattern(x, y);
                memcpy(info.pixels + size_t(y) * size_t(info.pitch) + size_t(x) * 4, &v, 4);
            }
        dd::Unlock(screen::Screen().back);
    }
    static uint32_t PixelOf(dd::Surface* s, int x, int y) {
        dd::LockInfo info;
        dd::SurfaceInfo si = dd::GetSurfaceInfo(s);
        (void)si;
        plat::Rect r{x, y, x + 1, y + 1};
        if (dd::Lock(s, &r, info) != dd::kOk) return 0xDEADBEEF;
        uint32_t v = 0;
        memcpy(&v, info.pixels, size_t((info.format.bits + 7) / 8));
        dd::Unlock(s);
        return v;
    }
    static bool LogHasLine(const std::string& prefix) { return FindLine(ReadLog(), prefix) >= 0; }
};

// ---------------------------------------------------------------- presenting

TEST_F(ScreenTest, AWindowedFrameShowsTheBackBufferInTheWindowAtEachScale) {
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        Settings().windowScale = scale;
        ASSERT_EQ(StartDrawingOnBackBuffer(), 0);
        QvWindow* window = GetMainWindowHwnd();
        DrawPattern();
        ASSERT_EQ(FlipOutputScreen(), 0);
        EXPECT_EQ(screen::GetFrameCounter(), 1u);
        std::vector<uint32_t> shown;
        int w = 0, h = 0;
        ASSERT_TRUE(plat::ReadClientPixels(window, shown, w, h));
        int s = int(scale);
        ASSERT_EQ(w, 800 * s);
        ASSERT_EQ(h, 600 * s);
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                wrong += shown[size_t(y) * size_t(w) + size_t(x)] != Pattern(x / s, y / s);
        EXPECT_EQ(wrong, 0);
        uint32_t seen = 0;
        ASSERT_TRUE(plat::ReadWindowPixel(window, 799 * s, 599 * s, seen));
        EXPECT_EQ(seen, Pattern(799, 599));
        ASSERT_EQ(TerminateLibrary(), 0);
        EXPECT_EQ(dd::LiveSurfaceCount(), 0);
    }
}

TEST_F(ScreenTest, StartUpMeasuresTheFrameAndTheCopyMethodAndLogsThem) {
    ASSERT_EQ(StartDrawingOnBackBuffer(), 0);
    // 16 or 17 ms on a quiet machine; a busy one stretches some trials.
    int frame = GetFrameTimeMs();
    ASSERT_GT(frame, 0);
    EXPECT_GT(QueryDisplayRefreshRate(), 0);
    EXPECT_EQ(screen::Timing().minWaitInterval, screen::MinWaitIntervalFor(frame));
    EXPECT_TRUE(LogHasLine("１フレーム当たりの時間は " + std::to_string(frame) + " msecです"));
    EXPECT_TRUE(LogHasLine("サーフェス間転送には "));
    EXPECT_TRUE(LogHasLine("Tri00:"));
    EXPECT_TRUE(LogHasLine("オーバーレイサーフェスは使用しません"));
    EXPECT_EQ(CheckSurfaceInVideoMemory(-3), 0);
    EXPECT_EQ(CheckSurfaceInVideoMemory(-4), 1);
    EXPECT_EQ(CheckSurfaceInVideoMemory(-2), 1);
    // Lost screen surfaces come back.
    dd::MarkLostForTests(screen::Screen().primary);
    dd::MarkLostForTests(screen::Screen().back);
    EnterLibraryLock();
    EXPECT_EQ(screen::RestoreLostScreenSurfaces(), 0);
    LeaveLibraryLock();
    EXPECT_EQ(dd::IsLost(screen::Screen().primary), dd::kOk);
    EXPECT_EQ(dd::IsLost(screen::Screen().back), dd::kOk);
}

TEST_F(ScreenTest, ADisplayThatNeverReportsABlankEndsTheMeasurementWithoutAFrameTime) {
    // Mid-period and never moving, not even across a sleep: no blank and no wrap.
    struct StuckClock {
        static uint64_t Now(void*) { return 8000; }
        static void Sleep(uint64_t, void*) {}
    };
    dd::DisplayClock stuck{&StuckClock::Now, &StuckClock::Sleep, nullptr};
    dd::SetDisplayClockForTests(&stuck, 60);
    uint32_t started = plat::MilliClock();
    ASSERT_EQ(StartDrawingOnBackBuffer(), 0);
    // It ends rather than waiting for a blank for ever; the bound is loose for loaded machines.
    EXPECT_LT(plat::MilliClock() - started, 60000u);
    EXPECT_EQ(GetFrameTimeMs(), -1);
    EXPECT_EQ(screen::Timing().minWaitInterval, -1);
    EXPECT_TRUE(LogHasLine("１フレームの時間を正常に取得できませんでした"));
}

TEST_F(ScreenTest, FullScreenStartsBothBuffersInTheBackgroundAndFlipsFrames) {
    Settings().windowed = 0;
    SetWindowBackgroundColor(255, 0, 0);
    ASSERT_EQ(StartDrawingOnBackBuffer(), 0);
    screen::ScreenState& s = screen::Screen();
    ASSERT_NE(s.primary, nullptr);
    EXPECT_EQ(GetDisplayModeChanged(), 1);
    EXPECT_EQ(PixelOf(s.primary, 400, 300) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(PixelOf(s.back, 400, 300) & 0xFFFFFF, 0xFF0000u);
    dd::BltColorFill(s.back, nullptr, 0x0000FF);
    ASSERT_EQ(FlipOutputScreen(), 0);
    EXPECT_EQ(PixelOf(s.primary, 10, 10), 0x0000FFu);
    EXPECT_EQ(screen::GetFrameCounter(), 1u);
    // Back to a window: the display's mode is given back and frames are copied.
    ASSERT_EQ(ChangeWindowMode(1), 0);
    EXPECT_EQ(GetDisplayModeChanged(), 0);
    EXPECT_NE(screen::Screen().primary, nullptr);
    EXPECT_EQ(FlipOutputScreen(), 0);
}

TEST_F(ScreenTest, SixteenBitFullScreenReads565AndWaitsCountBlankStarts) {
    Settings().windowed = 0;
    ASSERT_EQ(ChangeScreenMode(640, 480, 16, 0), 0);
    ASSERT_EQ(StartDrawingOnBackBuffer(), 0);
    const ColorFormat* f = GetScreenColorFormat();
    EXPECT_EQ(f->bitDepth, 16);
    EXPECT_EQ(f->greenMask, 0x07E0u);
    EXPECT_EQ(screen::Screen().pixelKind, 0);
    EXPECT_EQ(QueryColorBitDepth(), 16);
    SteppingClock clock;
    clock.step = 200;
    clock.now = 5000;
    clock.Install(60);
    uint64_t period = dd::DisplayPeriodMicros();
    EXPECT_EQ(WaitVerticalBlanks(-1), 0);
    EXPECT_EQ(clock.now, 5000u);
    uint64_t before = clock.now;
    EXPECT_EQ(WaitVerticalBlanks(3), 0);
    EXPECT_EQ(clock.now / period - before / period, 3u);
    EXPECT_EQ(WaitVerticalBlanks(0), 0);
    EXPECT_LT(clock.now % period, period / 8);  // stopped at a reading inside the blank
}

// A busy machine lets a waiter look at the clock only now and then, for longer than a blank
// lasts: the waits sleep to each blank instead of polling for it, so none is missed. The clock
// here moves on by the given step at every reading; blanks are counted from the waiter's first
// reading.
TEST_F(ScreenTest, WaitsAndFrontBufferFramesCountEveryBlankWhenTheWaiterSeldomRuns) {
    ASSERT_EQ(StartDrawingOnBackBuffer(), 0);
    struct Case {
        uint64_t step, start;
    };
    for (const Case& c : {Case{200, 5000}, Case{3000, 0}, Case{5000, 5000}, Case{7000, 12345}}) {
        SCOPED_TRACE(testing::Message() << "step " << c.step << " from " << c.start);
        SteppingClock clock;
        clock.step = c.step;
        clock.now = c.start;
        clock.Install(60);
        const uint64_t period = dd::DisplayPeriodMicros();
        uint64_t before = clock.now + c.step;
        EXPECT_EQ(WaitVerticalBlanks(3), 0);
        EXPECT_EQ(clock.now / period - before / period, 3u);
        // Frames presented on the front buffer wait for one blank each.
        ASSERT_EQ(SetDrawTarget(-4), 0);
        before = clock.now + c.step;
        for (int i = 0; i < 30; ++i) ASSERT_EQ(FlipOutputScreen(), 0);
        EXPECT_EQ(clock.now / period - before / period, 30u);
        ASSERT_EQ(SetDrawTarget(-2), 0);
    }
}

// The temporary primary stands in for the front buffer; its timer copies it to the window
// from inside the message pump until it is stopped.
TEST_F(ScreenTest, TheTemporaryPrimaryReachesTheWindowOnItsTimer) {
    SetTempPrimaryFlag(1);
    ASSERT_EQ(StartDrawingOnBackBuffer(), 0);
    screen::ScreenState& s = screen::Screen();
    ASSERT_NE(s.tempPrimary, nullptr);
    EXPECT_EQ(screen::FrontSurface(), s.tempPrimary);
    EnterLibraryLock();
    screen::StartTempPrimaryTimer();
    LeaveLibraryLock();
    dd::BltColorFill(s.tempPrimary, nullptr, 0x00336699);
    uint32_t seen = 0;
    uint32_t start = plat::MilliClock();
    while (plat::MilliClock() - start < 2000) {
        ProcessMessage();
        if (plat::ReadWindowPixel(GetMainWindowHwnd(), 5, 5, seen) && seen == 0x336699) break;
        plat::SleepMs(1);
    }
    EXPECT_EQ(seen, 0x336699u);
    EnterLibraryLock();
    screen::StopTempPrimaryTimer();
    LeaveLibraryLock();
    EXPECT_EQ(s.copyTimerRunning, 0);
}

// ---------------------------------------------------------------- software rendering

// Software rendering with DirectDraw output on a 32-bit display: the back image lies in the
// locked back surface, a present is one copy, and the shown frame reads back into the front.
TEST_F(ScreenTest, SoftwareFramesReachTheWindowThroughTheBackSurface) {
    SetSoftwareRenderFlag(1);
    SetDirectDrawOutputFlag(1);
    // Software rendering asked before start-up also said "no 3D device", which would bring
    // GDI output back at start-up.
    SetNoDirect3DFlag(0);
    ASSERT_EQ(StartDrawingOnBackBuffer(), 0);
    screen::ScreenState& s = screen::Screen();
    ASSERT_EQ(CheckScreenIsMemImg(), 1);
    EXPECT_EQ(CheckSurfaceInVideoMemory(-2), 0);
    ASSERT_NE(s.backSurfacePixels, nullptr);
    EXPECT_EQ(static_cast<void*>(s.backImg.pixels), s.backSurfacePixels);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) {
            uint32_t v = Pattern(x, y);
            memcpy(s.backImg.pixels + size_t(y) * size_t(s.backImg.pitch) + size_t(x) * 4, &v, 4);
        }
    ASSERT_EQ(FlipOutputScreen(), 0);
    EXPECT_EQ(s.frontStale, 1);
    EXPECT_EQ(dd::LockCount(s.back), 1);  // locked again under the image
    uint32_t seen = 0;
    ASSERT_TRUE(plat::ReadWindowPixel(GetMainWindowHwnd(), 321, 123, seen));
    EXPECT_EQ(seen, Pattern(321, 123));
    EnterLibraryLock();
    EXPECT_EQ(screen::ReadFrontIntoMemImg(), 0);
    LeaveLibraryLock();
    EXPECT_EQ(s.frontStale, 0);
    uint32_t front = 0;
    memcpy(&front, s.primaryImg.pixels + 123 * size_t(s.primaryImg.pitch) + 321 * 4, 4);
    EXPECT_EQ(front & 0xFFFFFF, Pattern(321, 123));
    ASSERT_EQ(TerminateLibrary(), 0);
    EXPECT_EQ(dd::LiveSurfaceCount(), 0);
    EXPECT_EQ(GetAllocCount(), 0);
}

// GDI output with 16-bit images: the frame is converted on its way to the window, in a
// window and in full screen, and nothing is left behind after switching back.
TEST_F(ScreenTest, GdiOutputShowsSixteenBitImagesInAWindowAndFullScreen) {
    SetSoftwareRenderFlag(1);
    for (int windowed : {1, 0}) {
        SCOPED_TRACE(windowed);
        Settings().windowed = windowed;
        // A windowed run leaves the desktop's depth in effect; ask for 16 bits again.
        ASSERT_EQ(ChangeScreenMode(800, 600, 16, 60), 0);
        ASSERT_EQ(StartDrawingOnBackBuffer(), 0);
        screen::ScreenState& s = screen::Screen();
        ASSERT_EQ(CheckDirectDrawInUse(), 0);
        ASSERT_EQ(s.backImg.pixelType, 0);  // R5G6B5
        EXPECT_EQ(s.primary, nullptr);
        const uint16_t colours[] = {0xF800, 0x07E0, 0x001F};
        const uint32_t shown[] = {0xFF0000, 0x00FF00, 0x0000FF};
        for (int i = 0; i < 3; ++i) memcpy(s.backImg.pixels + size_t(i) * 2, &colours[i], 2);
        ASSERT_EQ(FlipOutputScreen(), 0);
        std::vector<uint32_t> client;
        int w = 0, h = 0;
        ASSERT_TRUE(plat::ReadClientPixels(GetMainWindowHwnd(), client, w, h));
        for (int i = 0; i < 3; ++i) EXPECT_EQ(client[size_t(i)], shown[i]) << i;
        if (!windowed) {
            ASSERT_EQ(ChangeWindowMode(1), 0);
            EXPECT_EQ(FlipOutputScreen(), 0);
        }
        ASSERT_EQ(TerminateLibrary(), 0);
        EXPECT_EQ(dd::LiveSurfaceCount(), 0);
        EXPECT_EQ(GetAllocCount(), 0);
    }
}

// ---------------------------------------------------------------- modes

TEST_F(ScreenTest, ModesAreRecordedBeforeStartUpAndBadDepthsRefused) {
    int w = 0, h = 0;
    EXPECT_EQ(QueryScreenSize(&w, &h), 0);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_EQ(QueryColorBitDepth(), 32);
    for (int bits : {24, 15, 0}) {
        SCOPED_TRACE(bits);
        EXPECT_EQ(ChangeScreenMode(-1, -1, bits, -1), -1);
    }
    EXPECT_EQ(ChangeScreenMode(0, 480, 16, -1), -1);
    EXPECT_EQ(QueryColorBitDepth(), 32);
    EXPECT_EQ(screen::Screen().object, nullptr);
}

// In a window the depth in effect is the desktop's (32 bits here), whatever was asked for.
TEST_F(ScreenTest, AWindowedScreenTakesTheDesktopsDepth) {
    ASSERT_EQ(ChangeScreenMode(800, 600, 16, 60), 0);
    ASSERT_EQ(StartDrawingOnBackBuffer(), 0);
    EXPECT_EQ(QueryColorBitDepth(), 32);
    EXPECT_EQ(GetScreenColorFormat()->bitDepth, 32);
    EXPECT_EQ(ChangeScreenMode(800, 600, 16, -1), -1);
    EXPECT_EQ(screen::Screen().bits, 32);
}

// Full-screen changes in a running screen fall back as the display allows.
TEST_F(ScreenTest, FullScreenModeChangesFallBackAndArePacedTwoSecondsApart) {
    Settings().windowed = 0;
    ASSERT_EQ(StartDrawingOnBackBuffer(), 0);
    struct Case {
        const char* what;
        dd::ModeFilter filter;
        int width, height, bits, rate;
        int result;
        int afterWidth, afterBits, afterRate;
    };
    const Case cases[] = {
        {"only the display's own rate", [](int, int, int, int rate) { return rate == 0; }, 800, 600, 32, 75,
         -1, 800, 32, 0},
        {"only 640x480x16", [](int w, int, int b, int) { return w == 640 && b == 16; }, 1024, 768, 32, 0, -2,
         640, 16, 0},
        {"nothing new; the previous 640x480x16 comes back",
         [](int w, int, int b, int) { return w == 640 && b == 16; }, 1024, 768, 32, 0, -1, 640, 16, 0},
        {"as asked", nullptr, 1024, 768, 16, 0, 0, 1024, 16, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dd::SetModeFilterForTests(c.filter);
        g_modeSleeps.clear();
        int last = screen::Timing().lastModeChange, before = GetMilliTime_NoLock(0);
        EXPECT_EQ(ChangeScreenMode(c.width, c.height, c.bits, c.rate), c.result);
        int after = GetMilliTime_NoLock(0);
        int w = 0, h = 0;
        QueryScreenSize(&w, &h);
        EXPECT_EQ(w, c.afterWidth);
        EXPECT_EQ(screen::Screen().bits, c.afterBits);
        EXPECT_EQ(screen::Screen().refreshRate, c.afterRate);
        EXPECT_NE(screen::Screen().primary, nullptr);
        // A change that follows the last one closely waits until 2060 ms after it.
        ASSERT_EQ(g_modeSleeps.size(), 1u);
        if (before - last < 2000) {
            EXPECT_GE(g_modeSleeps[0], last + 2060 - after);
            EXPECT_LE(g_modeSleeps[0], last + 2060 - before);
        }
    }
    dd::SetModeFilterForTests(nullptr);
    ASSERT_EQ(TerminateLibrary(), 0);
    EXPECT_EQ(dd::LiveSurfaceCount(), 0);
}

TEST_F(ScreenTest, SoftwareRenderingTurnsGdiOutputOnUntilDirectDrawOutputIsAskedFor) {
    EXPECT_EQ(CheckDirectDrawInUse(), 1);
    EXPECT_EQ(SetSoftwareRenderFlag(1), 0);
    EXPECT_EQ(GetSoftRenderFlag(), 1);
    EXPECT_EQ(CheckDirectDrawInUse(), 0);
    EXPECT_EQ(SetDirectDrawOutputFlag(1), 0);
    EXPECT_EQ(CheckDirectDrawInUse(), 1);
    EXPECT_EQ(GetSoftRenderFlag(), 1);
    EXPECT_EQ(SetHardwareRenderFlag(1), 0);
    EXPECT_EQ(GetSoftRenderFlag(), 0);
}

// Screens made to show through the window have no surface to present through: asked for in a
// life, DirectDraw output makes them again, and frames still reach the window.
TEST_F(ScreenTest, DirectDrawOutputAskedForInASoftwareLifeMakesTheScreensAgainAndFramesStillShow) {
    SetSoftwareRenderFlag(1);
    ASSERT_EQ(StartDrawingOnBackBuffer(), 0);
    ASSERT_EQ(CheckDirectDrawInUse(), 0);
    EXPECT_EQ(SetDirectDrawOutputFlag(1), 0);
    EXPECT_EQ(CheckDirectDrawInUse(), 1);
    EXPECT_EQ(GetSoftRenderFlag(), 1);
    ASSERT_EQ(SetDrawTarget(-2), 0);
    ASSERT_EQ(DrawColorBox(0, 0, 800, 600, MakeScreenColorValue(0, 255, 0), 1), 0);
    ASSERT_EQ(FlipOutputScreen(), 0);
    std::vector<uint32_t> shown;
    int w = 0, h = 0;
    ASSERT_TRUE(plat::ReadClientPixels(GetMainWindowHwnd(), shown, w, h));
    ASSERT_EQ(w, 800);
    EXPECT_EQ(shown[size_t(300) * size_t(w) + 400] & 0xFFFFFF, 0x00FF00u);
    // And back to the window's own output.
    EXPECT_EQ(SetDirectDrawOutputFlag(0), 0);
    EXPECT_EQ(CheckDirectDrawInUse(), 0);
    ASSERT_EQ(FlipOutputScreen(), 0);
}

// ---------------------------------------------------------------- devices

TEST_F(ScreenTest, TheDeviceListHoldsTenDevicesAndSelectsTheNextObjectsDevice) {
    dd::SimulateDeviceCountForTests(11);
    EXPECT_EQ(GetDirectDrawDeviceCount(), 10);
    for (int bad : {10, -1, 11}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(SelectDirectDrawDevice(bad), -1);
        EXPECT_EQ(GetDirectDrawDeviceInfo(bad), nullptr);
        char buffer[kDeviceTextSize] = "untouched";
        EXPECT_EQ(GetDirectDrawDeviceText(bad, buffer), 0);
        EXPECT_STREQ(buffer, "untouched");
    }
    const DisplayDeviceEntry* first = GetDirectDrawDeviceInfo(0);
    ASSERT_NE(first, nullptr);
    const uint8_t zero[16] = {};
    EXPECT_EQ(memcmp(first->guid, zero, 16), 0);
    EXPECT_EQ(first->has3D, 0);
    EXPECT_TRUE(LogHasLine("DirectDraw デバイスを列挙します"));
    ASSERT_EQ(SelectDirectDrawDevice(1), 0);
    ASSERT_EQ(StartDrawingOnBackBuffer(), 0);
    EXPECT_EQ(dd::ObjectDevice(screen::Screen().object), 1);
    ASSERT_EQ(TerminateLibrary(), 0);
    // A copy of the id is kept, so the caller's may go; null gives the primary display back.
    uint8_t id[16];
    memcpy(id, GetDirectDrawDeviceInfo(2)->guid, 16);
    EXPECT_EQ(SetDirectDrawDeviceGuid(id), 0);
    memset(id, 0, sizeof id);
    EXPECT_EQ(memcmp(screen::SelectedDeviceGuid(), GetDirectDrawDeviceInfo(2)->guid, 16), 0);
    EXPECT_EQ(SetDirectDrawDeviceGuid(nullptr), 0);
    EXPECT_EQ(screen::SelectedDeviceGuid(), nullptr);
}

// ---------------------------------------------------------------- tables and timing arithmetic

TEST(ScreenTablesTest, BlendTablesHoldTheirEdgeValues) {
    screen::BuildBlendTables();
    struct Case {
        int32_t got, want;
    };
    const Case cases[] = {
        {screen::SDiffTable[255][0], -255},   {screen::SDiffTable[255][510], 255},
        {screen::SDiffTable[1][254], 0},      {screen::SDiffTable[7][511], 0},
        {screen::Mul255Table[255][255], 255}, {screen::Mul255Table[128][255], 128},
        {screen::Mul255Table[1][254], 0},     {screen::Blend6Table[63][17][40], 17},
        {screen::Blend6Table[0][17][40], 40}, {screen::Blend6Table[32][63][0], 32},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << i;
}

TEST(ScreenTimingTest, FrameTimeRefreshRateAndIntervalFollowTheTrials) {
    const int found[] = {17, 16, 17, 16};
    EXPECT_EQ(screen::FrameTimeFromTrials(found, 4), 17);
    const int none[] = {16, 17, 18, 19};
    EXPECT_EQ(screen::FrameTimeFromTrials(none, 4), -1);
    struct Case {
        int frame, interval;
    };
    for (Case c : {Case{17, 10}, Case{16, 9}, Case{1, 0}, Case{-1, -1}})
        EXPECT_EQ(screen::MinWaitIntervalFor(c.frame), c.interval) << c.frame;
    EXPECT_EQ(screen::RefreshRateFromMeanMicros(16667), 60);  // 599: 59 and 1 for the 9
    EXPECT_EQ(screen::RefreshRateFromMeanMicros(16790), 59);  // 595: the 5 adds nothing
}

}  // namespace

// Colours as screen pixel values: composed in the screen's format (the byte of no channel set
// on 32 bits) and split back; a missing output is refused.
TEST_F(ScreenTest, ScreenColorValuesFollowTheScreenDepth) {
    for (int bits : {32, 16}) {
        SCOPED_TRACE(bits);
        Settings().windowed = 0;  // a window keeps the desktop's depth
        ASSERT_EQ(ChangeScreenMode(640, 480, bits, 0), 0);
        ASSERT_EQ(StartDrawingOnBackBuffer(), 0);
        const uint32_t red = MakeScreenColorValue(255, 0, 0);
        EXPECT_EQ(red, bits == 32 ? 0xFFFF0000u : 0xF800u);
        int r = -1, g = -1, b = -1;
        EXPECT_EQ(SplitScreenColorValue(MakeScreenColorValue(255, 128, 8), &r, &g, &b), 0);
        EXPECT_EQ(r, 255);
        EXPECT_EQ(g, bits == 32 ? 128 : 129);  // 6-bit green 32 spread back over 0..255
        EXPECT_EQ(b, 8);
        EXPECT_EQ(SplitScreenColorValue(red, &r, nullptr, &b), -1);
        ASSERT_EQ(TerminateLibrary(), 0);
    }
}

// Drawing on the front buffer itself in a window is what the check reports; full screen never.
TEST_F(ScreenTest, TheFrontBufferAsTargetIsReportedOnlyInAWindow) {
    EXPECT_EQ(CheckDrawTargetIsPrimary(), 0);  // before start-up
    ASSERT_EQ(StartDrawingOnBackBuffer(), 0);
    EXPECT_EQ(CheckDrawTargetIsPrimary(), 0);
    ASSERT_EQ(SetDrawTarget(-4), 0);
    EXPECT_EQ(CheckDrawTargetIsPrimary(), 1);
    ASSERT_EQ(ChangeWindowMode(0), 0);
    ASSERT_EQ(SetDrawTarget(-4), 0);
    EXPECT_EQ(CheckDrawTargetIsPrimary(), 0);
}

}  // namespace screen_test
