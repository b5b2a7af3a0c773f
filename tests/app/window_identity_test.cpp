// Window identity and run modes as a program sets them: title and class, run-mode flags,
// extra message windows, activation callback, the task-switch keyboard grab, dropped files,
// and window shapes cut from pictures.
#include <algorithm>
#include <gmock/gmock.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/window_identity.h"
#include "base/library_lock.h"
#include "library_life_test_support.h"
#include "platform/window/window.h"
#include "test_support.h"

namespace {

using namespace lifetest;

class WindowIdentityTest : public LibraryLifeTest {
  protected:
    void StartWindowed() {
        ASSERT_EQ(ChangeWindowMode(1), 0);
        ASSERT_EQ(InitializeLibrary(), 0);
        main_ = GetMainWindowHwnd();
    }
    QvWindow* main_ = nullptr;
};

std::vector<Rect> RectsOf(const QvRegion* region) {
    std::vector<Rect> out;
    for (const plat::Rect& r : plat::RegionRects(region))
        out.push_back(Rect{r.left, r.top, r.right, r.bottom});
    return out;
}

MATCHER_P4(IsRect, l, t, r, b, "") {
    return arg.left == l && arg.top == t && arg.right == r && arg.bottom == b;
}

// ---------------------------------------------------------------- identity and run modes

TEST_F(WindowIdentityTest, CaptionSetBeforeStartUpNamesTheClassAndLaterOnesReachTheWindow) {
    EXPECT_EQ(SetWindowCaptionText("Railway"), 0);
    StartWindowed();
    EXPECT_EQ(plat::GetWindowClassName(main_), "Railway");
    EXPECT_EQ(SetWindowClassNameText("Other"), -1);
    EXPECT_STREQ(Settings().className, "Railway");

    EXPECT_EQ(SetMainWindowTitle("線路"), 0);
    EXPECT_EQ(plat::GetWindowTitle(main_), "線路");
    EXPECT_EQ(plat::GetShownTitle(main_), reinterpret_cast<const char*>(u8"線路"));
    // Texts beyond 255 bytes are cut, never written past the field.
    EXPECT_EQ(SetWindowCaptionText(std::string(400, 'x').c_str()), 0);
    EXPECT_EQ(plat::GetWindowTitle(main_), std::string(255, 'x'));
}

TEST_F(WindowIdentityTest, NoWindowModeAlsoSwitchesGraphicsOffUntilGraphicsAreAskedForAgain) {
    EXPECT_EQ(SetNoWindowMode(1), 0);
    EXPECT_EQ(GetNoGraphicsFlag(), 1);
    EXPECT_EQ(SetNoWindowMode(0), 0);
    EXPECT_EQ(GetNoGraphicsFlag(), 1);
    EXPECT_EQ(SetNoGraphicsMode(0), 0);
    EXPECT_EQ(GetNoGraphicsFlag(), 0);
}

// A life keeps the window it started with: its message loop and mode changes go by it.
TEST_F(WindowIdentityTest, NoWindowModeIsRefusedInALifeAndModeChangesStayPrompt) {
    StartWindowed();
    const auto timed = [](int windowed) {
        const int started = GetMilliTime(0);
        EXPECT_EQ(ChangeWindowMode(windowed), 0);
        return GetMilliTime(0) - started;
    };
    // The same changes before the refusal, as slow as this machine makes them.
    const int usual = std::max(timed(0), timed(1));
    EXPECT_EQ(SetNoWindowMode(1), -1);
    EXPECT_EQ(GetNoGraphicsFlag(), 0);
    EXPECT_TRUE(LogHas("ウインドウ無しモードは起動前にだけ設定できます"));
    // Each mode change is over well before the display's report (3 s) would be waited out. A busy
    // machine can stall one change as long now and then; a wait for the report stalls every one,
    // so the pair is timed again, up to three times, before it fails.
    int slowest = 0;
    for (int round = 0; round < 3; ++round) {
        slowest = std::max(timed(0), timed(1));
        if (slowest < usual + 2000) break;
    }
    EXPECT_LT(slowest, usual + 2000);
    EXPECT_EQ(ProcessMessage(), 0);
}

// Closing either destroys the window or, when the program keeps it, only records the request.
TEST_F(WindowIdentityTest, CloseSettingDecidesWhetherClosingDestroysTheWindow) {
    struct {
        std::vector<int> flags;  // SetCloseDestroysWindow calls before start-up, in order
        bool kept;
    } cases[] = {{{0}, true}, {{1}, false}, {{0, 1}, false}, {{1, 0}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.flags));
        ResetEngineSettings();
        for (int flag : c.flags) EXPECT_EQ(SetCloseDestroysWindow(flag), 0);
        StartWindowed();
        plat::InjectCloseRequest(main_);
        EXPECT_EQ(ProcessMessage(), c.kept ? 0 : -1);
        EXPECT_EQ(plat::IsWindow(main_), c.kept);
        // The request is recorded either way; only a kept window's request can be taken back.
        EXPECT_EQ(CheckWindowCloseRequest(1), 1);
        EXPECT_EQ(CheckWindowCloseRequest(1), c.kept ? 0 : 1);
        EXPECT_EQ(TerminateLibrary(), 0);
    }
}

// Destroying the window ends the run either way; only the quit message is left out.
TEST_F(WindowIdentityTest, QuitOnDestroySettingDecidesWhetherDestroyingPostsAQuitMessage) {
    struct {
        int flag;
        bool quitPosted;
    } cases[] = {{1, true}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        ResetEngineSettings();
        EXPECT_EQ(SetQuitOnDestroy(c.flag), 0);
        StartWindowed();
        // As a program would destroy its window itself, holding off the pump thread meanwhile.
        EnterLibraryLock();
        EXPECT_TRUE(plat::DestroyWindow(main_));
        LeaveLibraryLock();
        bool quitPosted = false;
        plat::Message m;
        while (plat::PeekThreadMessage(m, true)) quitPosted |= m.message == plat::kMsgQuit;
        EXPECT_EQ(quitPosted, c.quitPosted);
        EXPECT_EQ(ProcessMessage(), -1);
        EXPECT_EQ(TerminateLibrary(), 0);
    }
}

// Settings that nothing here acts on visibly (sound and input start-up, the class icon, the
// user-window message flag): stored by the public calls, the flag inverted, and kept when
// start-up clears the engine's state.
struct KeptCase {
    const char* name;
    void (*set)();
    int (*read)();
    int value;
};
class KeptSettingTest : public WindowIdentityTest, public ::testing::WithParamInterface<KeptCase> {};

TEST_P(KeptSettingTest, PublicSettingIsStoredAndSurvivesStartUp) {
    const KeptCase& c = GetParam();
    c.set();
    EXPECT_EQ(c.read(), c.value);
    StartWindowed();
    EXPECT_EQ(c.read(), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Stored, KeptSettingTest,
    ::testing::Values(KeptCase{"NoSound", [] { SetNoSoundMode(1); }, [] { return Settings().noSound; }, 1},
                      KeptCase{"NoInput", [] { SetNoInputMode(1); }, [] { return Settings().noInput; }, 1},
                      KeptCase{"UserWindowMessageOff", [] { SetUserWindowMessageFlag(0); },
                               [] { return Settings().userWindowMessageFlag; }, 1},
                      KeptCase{"UserWindowMessageOn",
                               [] {
                                   SetUserWindowMessageFlag(0);
                                   SetUserWindowMessageFlag(1);
                               },
                               [] { return Settings().userWindowMessageFlag; }, 0},
                      KeptCase{"IconId", [] { SetWindowIconResource(101); }, [] { return Settings().iconId; },
                               101}),
    [](const auto& info) { return std::string(info.param.name); });

// Which subsystems and window a start-up brings up, by the run-mode calls made before it.
TEST_F(WindowIdentityTest, RunModeCallsDecideWhatStartUpBringsUp) {
    struct {
        const char* name;
        void (*settings)();
        bool window, shown;
        int noGraphics;
    } cases[] = {
        {"NoWindow", [] { SetNoWindowMode(1); }, false, false, 1},
        {"NoWindowUndone",
         [] {
             SetNoWindowMode(1);
             SetNoWindowMode(0);
         },
         true, true, 1},
        {"NoGraphics", [] { SetNoGraphicsMode(1); }, true, true, 1},
        {"HiddenWindow", [] { SetWindowVisible(0); }, true, false, 1},
        {"HiddenThenShown",
         [] {
             SetWindowVisible(0);
             SetWindowVisible(1);
         },
         true, true, 0},
        {"NoSoundNoInput",
         [] {
             SetNoSoundMode(1);
             SetNoInputMode(1);
         },
         true, true, 0},
        // A screen needs a window: asked for without one, graphics stay off.
        {"NoWindowByAnotherFlag", [] { SetNoWindowMode(2); }, false, false, 1},
        {"NoWindowWithGraphicsAsked",
         [] {
             SetNoWindowMode(1);
             SetNoGraphicsMode(0);
         },
         false, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetEngineSettings();
        c.settings();
        ASSERT_EQ(ChangeWindowMode(1), 0);
        ASSERT_EQ(InitializeLibrary(), 0);
        QvWindow* window = GetMainWindowHwnd();
        EXPECT_EQ(window != nullptr, c.window);
        if (window) {
            EXPECT_EQ(plat::IsWindowShown(window), c.shown);
        }
        EXPECT_EQ(GetNoGraphicsFlag(), c.noGraphics);
        EXPECT_EQ(ProcessMessage(), 0);
        EXPECT_EQ(TerminateLibrary(), 0);
    }
}

std::vector<std::pair<QvWindow*, uint32_t>> g_identityHooked;
void IdentityRecordingHook(QvWindow* window, unsigned int message, uintptr_t wParam, intptr_t lParam) {
    if (message < plat::kMsgUser || (wParam == 7 && lParam == 8))
        g_identityHooked.emplace_back(window, message);
}

bool Hooked(QvWindow* window, uint32_t message) {
    for (const auto& [w, m] : g_identityHooked)
        if (w == window && m == message) return true;
    return false;
}

TEST_F(WindowIdentityTest, MessageHookSetBeforeStartUpSeesTheWindowFromItsCreationUntilRemoved) {
    g_identityHooked.clear();
    EXPECT_EQ(SetWindowMessageHook(IdentityRecordingHook), 0);
    StartWindowed();
    EXPECT_TRUE(Hooked(main_, plat::kMsgCreate));
    plat::PostMessage(main_, plat::kMsgUser + 3, 7, 8);
    ASSERT_EQ(ProcessMessage(), 0);
    EXPECT_TRUE(Hooked(main_, plat::kMsgUser + 3));

    EXPECT_EQ(SetWindowMessageHook(nullptr), 0);
    g_identityHooked.clear();
    plat::PostMessage(main_, plat::kMsgUser + 4, 7, 8);
    ASSERT_EQ(ProcessMessage(), 0);
    EXPECT_FALSE(Hooked(main_, plat::kMsgUser + 4));
}

TEST_F(WindowIdentityTest, BackgroundColourPaintsTheWindowUntilStartUpEnds) {
    struct {
        bool set;
        int red, green, blue;
        uint32_t pixel;
    } cases[] = {
        {false, 0, 0, 0, 0x000000u}, {true, 0x20, 0x40, 0x60, 0x204060u}, {true, 255, 0, 128, 0xFF0080u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pixel);
        ResetEngineSettings();
        if (c.set) {
            EXPECT_EQ(SetWindowBackgroundColor(c.red, c.green, c.blue), 0);
        }
        // Without graphics the window keeps what start-up painted (with them, the warm-up
        // draws on the front buffer as start-up ends).
        SetNoGraphicsMode(1);
        StartWindowed();
        uint32_t color = 1;
        ASSERT_TRUE(plat::ReadWindowPixel(main_, 10, 10, color));
        EXPECT_EQ(color, c.pixel);
        EXPECT_EQ(TerminateLibrary(), 0);
    }
}

// A second instance on the same desktop: the child runs the public calls it is given.
TEST_F(WindowIdentityTest, AllowDoubleStartLetsASecondInstanceStartOnlyWhileSet) {
    struct {
        const char* flags;  // AllowDoubleStart calls the child makes, in order
        int exitCode;
        const char* line;
    } cases[] = {{"1", 5, " ソフトの二重起動検査... 二重起動されていますが続行します"},
                 {"10", 3, " ソフトの二重起動検査... 二重起動されています、ソフトを終了します"}};
    std::string desktop = "qvtwins" + std::to_string(getpid());
    plat::SetDesktopScope(desktop.c_str());
    EXPECT_EQ(SetWindowClassNameText("QvTwinTest"), 0);
    StartWindowed();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        std::string dir = "twin_child_" + std::string(c.flags);
        EXPECT_EQ(
            RunChild("WindowIdentityChild.Run",
                     "QV_DESKTOP=" + desktop + " QV_TWIN_CLASS=QvTwinTest QV_TWIN_ALLOW=" + c.flags, dir),
            c.exitCode);
        EXPECT_GE(FindLine(ReadLog(dir), c.line), 0);
        std::filesystem::remove_all(dir);
    }
    EXPECT_EQ(TerminateLibrary(), 0);
    plat::SetDesktopScope(nullptr);
}

TEST(WindowIdentityChild, Run) {
    const char* cls = std::getenv("QV_TWIN_CLASS");
    const char* allow = std::getenv("QV_TWIN_ALLOW");
    if (!cls || !allow) GTEST_SKIP() << "runs only as a child of the double-start test";
    ResetEngineSettings();
    SetWindowClassNameText(cls);
    for (const char* f = allow; *f; ++f) AllowDoubleStart(*f - '0');
    ChangeWindowMode(1);
    int r = InitializeLibrary();
    if (r == 0) TerminateLibrary();
    fflush(nullptr);
    std::_Exit(r == -1 ? 3 : 5);
}

// ---------------------------------------------------------------- message routing

int g_extraMessages = 0;
intptr_t ExtraWindowProc(QvWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == plat::kMsgUser + 5) ++g_extraMessages;
    return plat::DefWindowProc(window, message, wParam, lParam);
}

TEST_F(WindowIdentityTest, ExtraWindowsArePumpedKeptInOrderAndLimitedToAHundred) {
    StartWindowed();
    ASSERT_TRUE(plat::RegisterWindowClass("QvExtraWindow", ExtraWindowProc));
    QvWindow* extra[3];
    for (QvWindow*& w : extra) {
        w = plat::CreateWindow(0, "QvExtraWindow", "extra", plat::kStylePopup, 0, 0, 50, 50);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(AddExtraMessageWindow(w), 0);
    }
    EXPECT_EQ(RemoveExtraMessageWindow(extra[0]), 0);
    EXPECT_EQ(RemoveExtraMessageWindow(extra[0]), -1);
    ASSERT_EQ(ExtraMessageWindowCount(), 2);
    EXPECT_EQ(ExtraMessageWindowAt(0), extra[1]);
    EXPECT_EQ(ExtraMessageWindowAt(1), extra[2]);

    // The loop dispatches their messages beside the main window's, and also when the main
    // window has none.
    g_extraMessages = 0;
    plat::PostMessage(extra[2], plat::kMsgUser + 5, 0, 0);
    plat::PostMessage(main_, plat::kMsgUser + 1, 0, 0);
    ASSERT_EQ(ProcessMessage(), 0);
    EXPECT_EQ(g_extraMessages, 1);
    for (int i = 0; i < 3; ++i) plat::PostMessage(extra[1], plat::kMsgUser + 5, 0, 0);
    ASSERT_EQ(ProcessMessage(), 0);
    EXPECT_EQ(g_extraMessages, 4);

    // A dialog window's messages reach its procedure; the main window's do not go to it.
    ASSERT_EQ(SetDialogWindow(extra[0]), 0);
    plat::PostMessage(extra[0], plat::kMsgUser + 5, 0, 0);
    plat::PostMessage(main_, plat::kMsgUser + 5, 0, 0);
    ASSERT_EQ(ProcessMessage(), 0);
    EXPECT_EQ(g_extraMessages, 5);
    ASSERT_EQ(SetDialogWindow(nullptr), 0);

    for (int i = 2; i < 100; ++i) EXPECT_EQ(AddExtraMessageWindow(extra[0]), 0);
    EXPECT_EQ(AddExtraMessageWindow(extra[0]), -1);
    for (QvWindow* w : extra) plat::DestroyWindow(w);
    plat::UnregisterWindowClass("QvExtraWindow");
}

std::vector<int> g_activations;
TEST_F(WindowIdentityTest, ActivationCallbackSeesEveryChangeWithItsData) {
    StartWindowed();
    static int data = 0;
    g_activations.clear();
    EXPECT_EQ(
        SetActivationChangeCallback(
            [](int active, void* d) { g_activations.push_back(active + (d == &data ? 10 : 0)); }, &data),
        0);
    SetRunWhileInactive(1);  // an inactive window would otherwise hold ProcessMessage
    plat::InjectFocus(main_, false);
    ASSERT_EQ(ProcessMessage(), 0);
    plat::InjectFocus(main_, true);
    ASSERT_EQ(ProcessMessage(), 0);
    ASSERT_GE(g_activations.size(), 2u);
    EXPECT_EQ(g_activations.front(), 10);
    EXPECT_EQ(g_activations.back(), 11);
}

TEST_F(WindowIdentityTest, TaskSwitchBlockGrabsTheKeyboardWhileActiveAndRefusesTheCloseCommand) {
    StartWindowed();
    SetRunWhileInactive(1);
    EXPECT_EQ(SetTaskSwitchKeyBlock(1, nullptr), 0);
    EXPECT_STREQ(TaskSwitchHookDllPath(), "Wendop.dll");
    EXPECT_TRUE(plat::IsKeyboardGrabbed(main_));
    plat::InjectFocus(main_, false);
    ASSERT_EQ(ProcessMessage(), 0);
    EXPECT_FALSE(plat::IsKeyboardGrabbed(main_));
    plat::InjectFocus(main_, true);
    ASSERT_EQ(ProcessMessage(), 0);
    EXPECT_TRUE(plat::IsKeyboardGrabbed(main_));
    // The close box (a close command) does nothing while blocking.
    plat::InjectCloseRequest(main_);
    ASSERT_EQ(ProcessMessage(), 0);
    EXPECT_TRUE(plat::IsWindow(main_));

    // Switched off, activation changes leave the grab as it is until shut-down.
    EXPECT_EQ(SetTaskSwitchKeyBlock(0, "hook.so"), 0);
    plat::InjectFocus(main_, false);
    ASSERT_EQ(ProcessMessage(), 0);
    EXPECT_TRUE(plat::IsKeyboardGrabbed(main_));
}

// ---------------------------------------------------------------- dropped files

TEST_F(WindowIdentityTest, DroppedFilesComeBackNewestFirst) {
    std::string totals = LeakTotalsNow();
    StartWindowed();
    EXPECT_EQ(GetDroppedFile(nullptr), -1);
    // Without acceptance a drop brings nothing.
    plat::InjectDropFiles(main_, {"/x/ignored.txt"});
    ASSERT_EQ(ProcessMessage(), 0);
    EXPECT_EQ(GetDroppedFileCount(), 0);

    EXPECT_EQ(SetDragFileAccept(1), 0);
    std::string tooLong = "/" + std::string(300, 'n');
    plat::InjectDropFiles(
        main_, {"/maps/a.map", tooLong, reinterpret_cast<const char*>(u8"/maps/駅.png"), "/maps/c"});
    ASSERT_EQ(ProcessMessage(), 0);
    ASSERT_EQ(GetDroppedFileCount(), 3);  // the name no program buffer holds is left out

    EXPECT_EQ(GetDroppedFile(nullptr), 8);
    EXPECT_EQ(GetDroppedFile(nullptr), 8);
    char name[260];
    EXPECT_EQ(GetDroppedFile(name), 0);
    EXPECT_STREQ(name, "/maps/c");
    EXPECT_EQ(GetDroppedFile(name), 0);
    EXPECT_STREQ(name, "/maps/駅.png");
    EXPECT_EQ(GetDroppedFileCount(), 1);
    EXPECT_EQ(ClearDroppedFiles(), 0);
    EXPECT_EQ(GetDroppedFileCount(), 0);
    EXPECT_EQ(GetDroppedFile(name), -1);

    // The list holds 1000 names; the rest of a larger drop is left out.
    std::vector<std::string> many;
    for (int i = 0; i < 1005; ++i) many.push_back("/many/" + std::to_string(i));
    plat::InjectDropFiles(main_, many);
    ASSERT_EQ(ProcessMessage(), 0);
    EXPECT_EQ(GetDroppedFileCount(), 1000);
    EXPECT_EQ(GetDroppedFile(name), 0);
    EXPECT_STREQ(name, "/many/999");
    EXPECT_EQ(ClearDroppedFiles(), 0);

    plat::InjectDropFiles(main_, {"/left/at/shut/down"});
    ASSERT_EQ(ProcessMessage(), 0);
    EXPECT_EQ(TerminateLibrary(), 0);
    EXPECT_GE(FindLastLineEndingWith(ReadLog(), totals), 0);
}

// ---------------------------------------------------------------- regions and window shape

struct RegionCase {
    const char* name;
    int width, height, pitch, bytesPerPixel;
    std::vector<uint8_t> pixels;
    std::vector<Rect> rects;
};
class RegionFromPixelsTest : public ::testing::TestWithParam<RegionCase> {};

TEST_P(RegionFromPixelsTest, NonZeroPixelsMakeTheRegion) {
    const RegionCase& c = GetParam();
    QvRegion* region = CreateRegionFromPixels(c.width, c.height, c.pixels.data(), c.pitch, c.bytesPerPixel);
    ASSERT_NE(region, nullptr);
    std::vector<Rect> got = RectsOf(region);
    ASSERT_EQ(got.size(), c.rects.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_THAT(got[i], IsRect(c.rects[i].left, c.rects[i].top, c.rects[i].right, c.rects[i].bottom))
            << i;
    EXPECT_EQ(DeleteRegionHandle(region), 0);
    EXPECT_EQ(DeleteRegionHandle(region), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Pixels, RegionFromPixelsTest,
    ::testing::Values(
        RegionCase{"TwoByOne", 2, 1, 2, 1, {0, 7}, {{1, 0, 2, 1}}},
        // A pixel counts as set when any of its bytes is: 00 00 05 is part of the shape.
        RegionCase{"ThreeBytesLastSet", 2, 1, 8, 3, {0, 0, 5, 0, 0, 0, 0, 0}, {{0, 0, 1, 1}}},
        RegionCase{"SixteenBitHighByte", 3, 1, 6, 2, {0, 1, 0, 0, 1, 0}, {{0, 0, 1, 1}, {2, 0, 3, 1}}},
        RegionCase{"ThirtyTwoBit", 2, 1, 8, 4, {0, 0, 0, 0x80, 0, 0, 0, 0}, {{0, 0, 1, 1}}},
        // Runs reaching the row's end are closed there; pitch padding is never read as pixels.
        RegionCase{"RunsAndPadding",
                   4,
                   2,
                   6,
                   1,
                   {1, 1, 0, 1, 9, 9, 0, 1, 1, 1, 9, 9},
                   {{0, 0, 2, 1}, {3, 0, 4, 1}, {1, 1, 4, 2}}},
        // Equal runs in neighbouring rows make one taller rectangle.
        RegionCase{"Bands", 3, 4, 3, 1, {0, 1, 0, 0, 1, 0, 1, 1, 1, 0, 0, 0}, {{1, 0, 2, 2}, {0, 2, 3, 3}}},
        RegionCase{"AllZero", 2, 2, 2, 1, {0, 0, 0, 0}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RegionFromPixels, RefusesWhatItCannotRead) {
    uint8_t px[4] = {1, 1, 1, 1};
    EXPECT_EQ(CreateRegionFromPixels(2, 2, px, 2, 0), nullptr);
    EXPECT_EQ(CreateRegionFromPixels(2, 2, px, 2, 5), nullptr);
    EXPECT_EQ(CreateRegionFromPixels(2, 2, nullptr, 2, 1), nullptr);
    EXPECT_EQ(CreateRegionFromPixels(-1, 2, px, 2, 1), nullptr);
}

// A 24-bit BMP of the given rows (top row first), each pixel black or, for '#', red.
void WriteShapeBmp(const std::string& path, const std::vector<std::string>& rows) {
    qvtest::WriteBmp24(path, int(rows[0].size()), int(rows.size()),
                       [&](int x, int y) { return rows[size_t(y)][size_t(x)] == '#' ? 0xFF0000u : 0u; });
}

TEST_F(WindowIdentityTest, PictureShapeIsKeptBeforeStartUpGivenToTheWindowAndReplacedOrRemoved) {
    WriteShapeBmp("shape.bmp", {".##.", "####", ".##."});
    EXPECT_EQ(SetWindowRegionImage("shape.bmp"), 0);
    EXPECT_EQ(HasWindowRegion(), 1);
    StartWindowed();
    std::vector<plat::Rect> shape;
    ASSERT_TRUE(plat::GetWindowShape(main_, shape));
    ASSERT_EQ(shape.size(), 3u);
    EXPECT_EQ(shape[1].left, 0);
    EXPECT_EQ(shape[1].right, 4);
    EXPECT_EQ(shape[1].top, 1);
    // The desktop shows it where it can: under X11 through the shape extension.
    EXPECT_EQ(plat::IsWindowShapeApplied(main_), plat::VideoDriverName() == "x11");

    // A picture that cannot be read keeps the shape there is.
    EXPECT_EQ(SetWindowRegionImage("missing.bmp"), -1);
    EXPECT_EQ(HasWindowRegion(), 1);
    WriteShapeBmp("dot.bmp", {"..", ".#"});
    EXPECT_EQ(SetWindowRegionImage("dot.bmp"), 0);
    ASSERT_TRUE(plat::GetWindowShape(main_, shape));
    ASSERT_EQ(shape.size(), 1u);
    EXPECT_EQ(shape[0].left, 1);
    EXPECT_EQ(shape[0].top, 1);

    EXPECT_EQ(SetWindowRegionImage(nullptr), 0);
    EXPECT_EQ(HasWindowRegion(), 0);
    EXPECT_FALSE(plat::GetWindowShape(main_, shape));
}

}  // namespace
