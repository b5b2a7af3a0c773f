// Window modes and styles as a program sets them: the switch between windowed and full
// screen before and after start-up, the style presets as style words, scale, sizing, fixed
// place and the off-screen correction, visibility, and adopting a program's own window.
#include <filesystem>
#include <string>
#include <vector>

#include "app/mouse_cursor.h"
#include "app/subsystem_hooks.h"
#include "library_life_test_support.h"
#include "platform/system/system.h"
#include "platform/window/window.h"

namespace {

using namespace lifetest;

// The frame bits shared by presets 0, 3, 5 and 6. The minimize box is left out because preset 5
// lacks it; expectations add it, and the visible bit, where they apply.
constexpr uint32_t kFramed = plat::kStylePopup | plat::kStyleCaption | plat::kStyleSysMenu;
// The extended style of presets 0 and 1 in windowed mode. The other presets are expected with a
// tool window bit, a single edge or nothing at all.
constexpr uint32_t kEdges = plat::kExStyleWindowEdge | plat::kExStyleClientEdge;

// Measuring helpers for the tests below. Sizes and positions are read back from the window through
// the engine's and the platform's calls, so a setting that was stored but never reached the window
// shows up as a wrong rectangle.
class WindowModeTest : public LibraryLifeTest {
  protected:
    // The client area in desktop coordinates, so left and top tell where it lies.
    // plat::GetClientRect is used elsewhere for the size alone, with right and bottom taken as
    // width and height.
    static Rect Client() {
        Rect r{};
        GetDrawClientRect(&r);
        return r;
    }
    static int Width(const Rect& r) { return r.right - r.left; }
    static int Height(const Rect& r) { return r.bottom - r.top; }
    // Centring is computed from the outer size but holds for the client's corner. With a desktop
    // 1920 wide and an outer width of 656, client.left must be (1920 - 656) / 2 = 632, and the
    // frame reaches out to the left of that. A failed ASSERT here leaves only this helper; the
    // calling test goes on.
    static void ExpectCentred(QvWindow* window) {
        plat::Rect outer;
        ASSERT_TRUE(plat::GetWindowRect(window, outer));
        int desktopWidth = 0, desktopHeight = 0;
        GetDesktopMode(&desktopWidth, &desktopHeight, nullptr);
        Rect client = Client();
        EXPECT_EQ(client.left, (desktopWidth - (outer.right - outer.left)) / 2);
        EXPECT_EQ(client.top, (desktopHeight - (outer.bottom - outer.top)) / 2);
    }
};

TEST_F(WindowModeTest, SwitchingBackAndForthKeepsTitleSizeAndStyleWords) {
    EXPECT_EQ(ChangeWindowMode(1), 0);  // before start-up: only recorded
    EXPECT_EQ(SetWindowCaptionText("Railway"), 0);
    ASSERT_EQ(InitializeLibrary(), 0);
    // This handle is used to the end of the test, so the switches are expected to restyle the same
    // window. If a switch created a new one, the style and title checks below would be reading a
    // stale handle.
    QvWindow* window = GetMainWindowHwnd();
    EXPECT_EQ(IsWindowedMode(), 1);
    EXPECT_EQ(plat::GetWindowStyle(window), kFramed | plat::kStyleMinimizeBox | plat::kStyleVisible);

    EXPECT_EQ(ChangeWindowMode(0), 0);
    EXPECT_EQ(IsWindowedMode(), 0);
    // The visible bit is masked out, so the test leaves open whether it is set in full screen. The
    // remaining bits must be the popup style alone, with nothing left of the caption or system
    // menu.
    EXPECT_EQ(plat::GetWindowStyle(window) & ~plat::kStyleVisible, plat::kStylePopup);
    EXPECT_EQ(plat::GetWindowExStyle(window), plat::kExStyleTopmost);
    plat::Rect outer;
    ASSERT_TRUE(plat::GetWindowRect(window, outer));
    EXPECT_EQ(outer.left, 0);
    EXPECT_EQ(outer.top, 0);
    // A popup has no frame, so the outer rectangle is exactly the 640 by 480 screen.
    EXPECT_EQ(outer.right, 640);
    EXPECT_EQ(outer.bottom, 480);
    // The cursor follows the mode without a call from the program: the switch to full screen hides
    // it and the switch back shows it. Both the public flag and the engine's own state are
    // checked.
    EXPECT_EQ(GetMouseVisibleFlag(), 0);
    EXPECT_EQ(IsMouseCursorHidden_NoLock(), 1);
    EXPECT_EQ(GetWindowScale(), 1.0);

    EXPECT_EQ(ChangeWindowMode(1), 0);
    EXPECT_EQ(plat::GetWindowStyle(window), kFramed | plat::kStyleMinimizeBox | plat::kStyleVisible);
    EXPECT_EQ(plat::GetWindowExStyle(window), kEdges);
    EXPECT_EQ(Width(Client()), 640);
    EXPECT_EQ(Height(Client()), 480);
    ExpectCentred(window);
    EXPECT_EQ(GetMouseVisibleFlag(), 1);
    EXPECT_EQ(IsMouseCursorHidden_NoLock(), 0);
    EXPECT_EQ(plat::GetWindowTitle(window), "Railway");

    // The current mode again changes nothing and styles nothing.
    EXPECT_EQ(ChangeWindowMode(1), 0);
    EXPECT_EQ(TerminateLibrary(), 0);
    // The run made four ChangeWindowMode calls, yet three are logged. Three of the calls asked for
    // windowed mode but only one line tells of the flag being raised. The single switch to full
    // screen accounts for the one lowered flag and the one full-screen styling.
    std::vector<LogLine> lines = ReadLog();
    EXPECT_EQ(CountLines(lines, "ChangeWindowMode実行 "), 3);
    EXPECT_EQ(CountLines(lines, "ウインドウモードフラグが倒されました"), 1);
    EXPECT_EQ(CountLines(lines, "ウインドウモードフラグが立てられました"), 1);
    EXPECT_EQ(CountLines(lines, "ウインドウスタイルをフルスクリーンモード用に変更します... 完了"), 1);
}

TEST_F(WindowModeTest, FullScreenStartUpCanSwitchToWindowed) {
    ASSERT_EQ(InitializeLibrary(), 0);  // full screen is the default
    QvWindow* window = GetMainWindowHwnd();
    EXPECT_EQ(plat::GetWindowExStyle(window), plat::kExStyleTopmost);
    EXPECT_EQ(SetWindowScale(1.5), 0);  // stored; full screen ignores it
    EXPECT_EQ(GetWindowScale(), 1.0);
    EXPECT_EQ(ChangeWindowMode(1), 0);
    EXPECT_EQ(GetWindowScale(), 1.5);
    // The stored scale takes effect with the switch: 640 * 1.5 = 960 and 480 * 1.5 = 720.
    EXPECT_EQ(Width(Client()), 960);
    EXPECT_EQ(Height(Client()), 720);
    EXPECT_EQ(plat::GetWindowExStyle(window), kEdges);
}

// One style preset with the style words it must give. The words are written without the visible
// bit: the windowed check adds it and the full-screen check masks it out.
struct PresetCase {
    int preset;
    uint32_t windowed, windowedEx, fullScreen, fullScreenEx;
};
// WithParamInterface is added beside the fixture because WindowModeTest already derives from the
// googletest base class; TestWithParam would bring in a second one.
class StylePresetTest : public WindowModeTest, public ::testing::WithParamInterface<PresetCase> {};

TEST_P(StylePresetTest, PresetGivesItsStyleWordsInBothModes) {
    const PresetCase& c = GetParam();
    // Windowed mode comes before start-up so that the preset call below meets a live windowed
    // window and has to restyle it at once. In full screen it would only be stored.
    ASSERT_EQ(ChangeWindowMode(1), 0);
    ASSERT_EQ(InitializeLibrary(), 0);
    QvWindow* window = GetMainWindowHwnd();
    EXPECT_EQ(SetWindowStylePreset(c.preset), 0);
    EXPECT_EQ(plat::GetWindowStyle(window), c.windowed | plat::kStyleVisible);
    EXPECT_EQ(plat::GetWindowExStyle(window), c.windowedEx);
    // The presets give frames of different thickness, but the client area must stay at the screen
    // size, so the outer size has to be worked out anew for each style.
    EXPECT_EQ(Width(Client()), 640);
    EXPECT_EQ(Height(Client()), 480);
    ExpectCentred(window);
    ASSERT_EQ(ChangeWindowMode(0), 0);
    EXPECT_EQ(plat::GetWindowStyle(window) & ~plat::kStyleVisible, c.fullScreen);
    EXPECT_EQ(plat::GetWindowExStyle(window), c.fullScreenEx);
}

INSTANTIATE_TEST_SUITE_P(
    Presets, StylePresetTest,
    ::testing::Values(
        PresetCase{0, kFramed | plat::kStyleMinimizeBox, kEdges, plat::kStylePopup, plat::kExStyleTopmost},
        PresetCase{1, plat::kStylePopup | plat::kStyleSysMenu, kEdges, plat::kStylePopup,
                   plat::kExStyleTopmost},
        PresetCase{2, plat::kStylePopup | plat::kStyleSysMenu, 0, plat::kStylePopup, plat::kExStyleTopmost},
        PresetCase{3, kFramed | plat::kStyleMinimizeBox, plat::kExStyleToolWindow, plat::kStylePopup,
                   plat::kExStyleTopmost},
        PresetCase{4, plat::kStylePopup | plat::kStyleSysMenu, plat::kExStyleToolWindow, plat::kStylePopup,
                   plat::kExStyleTopmost},
        // Presets 5 and 6 keep a plain window in full screen: no popup, not topmost.
        PresetCase{5, kFramed, plat::kExStyleWindowEdge, 0, 0},
        PresetCase{6, kFramed | plat::kStyleMinimizeBox, 0, 0, 0}),
    [](const auto& info) { return "Preset" + std::to_string(info.param.preset); });

// ---------------------------------------------------------------- settings made before start-up

constexpr int kCentred = -100000;  // no fixed position: the window is centred on the desktop

// One set of settings and the window that start-up must make of them. The numbers are what is read
// back afterwards, not what was passed in: a scale of -2.0 set before start-up is listed as 1.0.
struct StartUpCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything. Each case has
    // to hold all its settings as literals.
    void (*settings)();  // public calls made before InitializeLibrary
    int clientWidth, clientHeight;
    int x, y;                 // the window's top-left corner, or kCentred
    uint32_t style, exStyle;  // full screen: compared without WS_VISIBLE
    const char* title;
    const char* className;
    // The flag as GetWindowSizableFlag returns it, not the thick frame bit. FullScreenPresetFive
    // expects sizable 1 together with a style of 0.
    int windowed, sizable, shown;
    double scale;  // GetWindowScale after start-up
};
class StartUpWindowTest : public WindowModeTest, public ::testing::WithParamInterface<StartUpCase> {};

TEST_P(StartUpWindowTest, StartUpBuildsTheWindowFromTheSettingsMadeBefore) {
    const StartUpCase& c = GetParam();
    // The settings have to run between the fixture's set-up and InitializeLibrary, since the test
    // is about what start-up does with stored values. Their return values are not looked at here;
    // only the finished window counts.
    c.settings();
    ASSERT_EQ(InitializeLibrary(), 0);
    QvWindow* window = GetMainWindowHwnd();
    ASSERT_NE(window, nullptr);

    plat::Rect client;
    ASSERT_TRUE(plat::GetClientRect(window, client));
    EXPECT_EQ(client.right, c.clientWidth);
    EXPECT_EQ(client.bottom, c.clientHeight);
    plat::Rect outer;
    ASSERT_TRUE(plat::GetWindowRect(window, outer));
    // x alone decides: with kCentred there, y is not read. A fixed place is compared with the
    // outer corner, whereas ExpectCentred checks the client's corner.
    if (c.x == kCentred) {
        ExpectCentred(window);
    } else {
        EXPECT_EQ(outer.left, c.x);
        EXPECT_EQ(outer.top, c.y);
    }
    // In windowed mode the engine's own client rectangle must agree with the platform's, and the
    // style must match including the visible bit, which is how the Hidden case is told from the
    // shown ones.
    if (c.windowed) {
        EXPECT_EQ(Width(Client()), c.clientWidth);
        EXPECT_EQ(Height(Client()), c.clientHeight);
        EXPECT_EQ(plat::GetWindowStyle(window), c.style);
    } else {
        EXPECT_EQ(plat::GetWindowStyle(window) & ~plat::kStyleVisible, c.style);
    }
    EXPECT_EQ(plat::GetWindowExStyle(window), c.exStyle);
    EXPECT_EQ(plat::GetWindowTitle(window), c.title);
    EXPECT_EQ(plat::GetWindowClassName(window), c.className);
    EXPECT_EQ(IsWindowedMode(), c.windowed);
    EXPECT_EQ(GetWindowSizableFlag(), c.sizable);
    EXPECT_EQ(GetWindowScale(), c.scale);
    EXPECT_EQ(plat::IsWindowShown(window), c.shown != 0);
}

// The complete style word of a shown window with preset 0. Preset 3 has the same one and differs
// only in the extended style.
constexpr uint32_t kShownFramed = kFramed | plat::kStyleMinimizeBox | plat::kStyleVisible;

INSTANTIATE_TEST_SUITE_P(
    BeforeStartUp, StartUpWindowTest,
    ::
        testing::
            Values(StartUpCase{"Defaults", [] { ChangeWindowMode(1); }, 640, 480, kCentred, kCentred,
                               kShownFramed, kEdges, "QvLib", "Q123987V", 1, 0, 1, 1.0},
                   // A title and no class name: the class is named after the title.
                   StartUpCase{"ScaledWithTitle",
                               [] {
                                   ChangeWindowMode(1);
                                   SetWindowScale(1.5);
                                   SetWindowCaptionText("Railway");
                               },
                               960, 720, kCentred, kCentred, kShownFramed, kEdges, "Railway", "Railway", 1, 0,
                               1, 1.5},
                   StartUpCase{"HalfScaleOwnClass",
                               [] {
                                   ChangeWindowMode(1);
                                   // A scale below one shrinks the client area too: 640 * 0.5 =
                                   // 320 and 480 * 0.5 = 240.
                                   SetWindowScale(0.5);
                                   SetMainWindowTitle("駅");
                                   // A class name given by the program wins over the title, which
                                   // would otherwise name the class as in the case before.
                                   SetWindowClassNameText("QvStation");
                               },
                               320, 240, kCentred, kCentred, kShownFramed, kEdges, "駅", "QvStation", 1, 0, 1,
                               0.5},
                   StartUpCase{"ClassWithoutTitle",
                               [] {
                                   ChangeWindowMode(1);
                                   // The naming works in one direction only: a class name without
                                   // a title leaves the title at its default.
                                   SetWindowClassNameText("QvOnlyClass");
                                   SetWindowScale(-2.0);  // read as 1.0
                               },
                               640, 480, kCentred, kCentred, kShownFramed, kEdges, "QvLib", "QvOnlyClass", 1,
                               0, 1, 1.0},
                   StartUpCase{
                       "PresetTwoSizableAtFixedPlace",
                       [] {
                           ChangeWindowMode(1);
                           SetWindowStylePreset(2);
                           // Sizable adds the thick frame to the preset's own bits, even for a
                           // preset without a caption.
                           SetWindowSizable(1);
                           SetWindowFixedPosition(30, 40);
                       },
                       640, 480, 30, 40,
                       plat::kStylePopup | plat::kStyleSysMenu | plat::kStyleThickFrame | plat::kStyleVisible,
                       0, "QvLib", "Q123987V", 1, 1, 1, 1.0},
                   StartUpCase{"ToolWindowSwitchable",
                               [] {
                                   ChangeWindowMode(1);
                                   SetWindowStylePreset(3);
                                   // Null for the callback and its data is accepted. The maximize
                                   // box depends on the flag alone.
                                   SetWindowModeSwitchable(1, nullptr, nullptr);
                               },
                               640, 480, kCentred, kCentred, kShownFramed | plat::kStyleMaximizeBox,
                               plat::kExStyleToolWindow, "QvLib", "Q123987V", 1, 0, 1, 1.0},
                   // A hidden window is made hidden and never fitted, so its style has not become visible.
                   StartUpCase{"Hidden",
                               [] {
                                   ChangeWindowMode(1);
                                   SetWindowVisible(0);
                               },
                               640, 480, kCentred, kCentred, kFramed | plat::kStyleMinimizeBox,
                               kEdges | plat::kExStyleTransparent, "QvLib", "Q123987V", 1, 0, 0, 1.0},
                   // Full screen covers the screen whatever the scale. Presets 5 and 6 are no popup, but
                   // start-up raises a full-screen window above the others whatever its preset.
                   StartUpCase{"FullScreenScaled",
                               [] {
                                   SetWindowScale(2.0);
                                   SetWindowCaptionText("Full");
                               },
                               640, 480, 0, 0, plat::kStylePopup, plat::kExStyleTopmost, "Full", "Full", 0, 0,
                               1, 1.0},
                   StartUpCase{
                       "FullScreenPresetFive",
                       [] {
                           SetWindowStylePreset(5);
                           // The flag is kept and reads back as 1, but the full-screen style shows
                           // no thick frame for it.
                           SetWindowSizable(1);
                       },
                       640, 480, 0, 0, 0, plat::kExStyleTopmost, "QvLib", "Q123987V", 0, 1, 1, 1.0}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs without starting the library, so it tests the stored value and the rule for reading it.
// Zero and negative scales read as 1.0, and in full screen even a valid 2.5 does.
TEST_F(WindowModeTest, ScaleReadsBackAsOneWhenUnsetOrInFullScreen) {
    struct {
        int windowed;
        double set, read;
    } cases[] = {{1, 0.0, 1.0}, {1, -2.0, 1.0}, {1, 2.5, 2.5}, {0, 2.5, 1.0}, {0, 0.0, 1.0}};
    for (const auto& c : cases) {
        // Clears the scale and mode of the previous case, so that each result comes from its own
        // two calls.
        ResetEngineSettings();
        ASSERT_EQ(ChangeWindowMode(c.windowed), 0);
        EXPECT_EQ(SetWindowScale(c.set), 0);
        EXPECT_EQ(GetWindowScale(), c.read) << c.windowed << " " << c.set;
    }
    ResetEngineSettings();
    ChangeWindowMode(1);
    EXPECT_EQ(GetWindowScale(), 1.0);  // never set at all
}

// Three style settings are made in full screen and the window must not change for any of them. The
// switch then has to apply all three together: preset 3's words, the maximize box for switchable
// and the thick frame for sizable.
TEST_F(WindowModeTest, FullScreenOnlyStoresStyleSettingsUntilTheSwitchToWindowed) {
    ASSERT_EQ(InitializeLibrary(), 0);
    QvWindow* window = GetMainWindowHwnd();
    EXPECT_EQ(SetWindowSizable(1), 0);
    EXPECT_EQ(SetWindowStylePreset(3), 0);
    EXPECT_EQ(SetWindowModeSwitchable(1, nullptr, nullptr), 0);
    EXPECT_EQ(GetWindowSizableFlag(), 1);
    EXPECT_EQ(plat::GetWindowStyle(window) & ~plat::kStyleVisible, plat::kStylePopup);
    EXPECT_EQ(plat::GetWindowExStyle(window), plat::kExStyleTopmost);
    plat::Rect outer;
    ASSERT_TRUE(plat::GetWindowRect(window, outer));
    EXPECT_EQ(outer.right - outer.left, 640);
    EXPECT_EQ(outer.bottom - outer.top, 480);

    ASSERT_EQ(ChangeWindowMode(1), 0);
    EXPECT_EQ(plat::GetWindowStyle(window), kShownFramed | plat::kStyleMaximizeBox | plat::kStyleThickFrame);
    EXPECT_EQ(plat::GetWindowExStyle(window), plat::kExStyleToolWindow);
    EXPECT_EQ(Width(Client()), 640);
    EXPECT_EQ(Height(Client()), 480);
    ExpectCentred(window);
}

// A fixed position does not move the window by itself. It is stored and used the next time the
// style is applied, here by the scale change.
TEST_F(WindowModeTest, FixedPositionSetAfterStartUpWaitsForTheNextStyleApplication) {
    ASSERT_EQ(ChangeWindowMode(1), 0);
    ASSERT_EQ(InitializeLibrary(), 0);
    QvWindow* window = GetMainWindowHwnd();
    plat::Rect before, outer;
    ASSERT_TRUE(plat::GetWindowRect(window, before));
    EXPECT_EQ(SetWindowFixedPosition(25, 35), 0);
    ASSERT_TRUE(plat::GetWindowRect(window, outer));
    EXPECT_EQ(outer.left, before.left);
    EXPECT_EQ(outer.top, before.top);

    EXPECT_EQ(SetWindowScale(1.5), 0);  // applies the style, and with it the place
    ASSERT_TRUE(plat::GetWindowRect(window, outer));
    EXPECT_EQ(outer.left, 25);
    EXPECT_EQ(outer.top, 35);
    EXPECT_EQ(Width(Client()), 960);
}

// The callback is a lambda without captures, passed as a plain function, so it reports through
// these two globals. The test resets them first, as they outlive a single run of it.
int g_userSwitches = 0;
void* g_userSwitchData = nullptr;

TEST_F(WindowModeTest, UserSwitchCallsTheCallbackWithItsDataUntilSwitchingIsTakenAway) {
    // Only the address matters: it must come back to the callback unchanged. Being static, it
    // stays valid for as long as the engine may hold the pointer.
    static int data = 0;
    g_userSwitches = 0;
    g_userSwitchData = nullptr;
    // Set before start-up: the flag, the callback and its data survive it.
    EXPECT_EQ(SetWindowModeSwitchable(
                  1,
                  [](void* d) {
                      ++g_userSwitches;
                      g_userSwitchData = d;
                  },
                  &data),
              0);
    ASSERT_EQ(ChangeWindowMode(1), 0);
    ASSERT_EQ(InitializeLibrary(), 0);
    QvWindow* window = GetMainWindowHwnd();
    EXPECT_TRUE(plat::GetWindowStyle(window) & plat::kStyleMaximizeBox);

    // Alt with Return is the user's way to switch modes. The result is checked after two
    // ProcessMessage calls, so the test does not fix which of them carries out the switch, only
    // that the callback has run once by then.
    plat::InjectKey(window, plat::kKeyReturn, true, plat::kModAlt);
    ASSERT_EQ(ProcessMessage(), 0);
    ASSERT_EQ(ProcessMessage(), 0);
    EXPECT_EQ(IsWindowedMode(), 0);
    EXPECT_EQ(g_userSwitches, 1);
    EXPECT_EQ(g_userSwitchData, &data);
    // A program's own switch is not the user's: no callback.
    ASSERT_EQ(ChangeWindowMode(1), 0);
    EXPECT_EQ(g_userSwitches, 1);

    // Taking the permission away acts on the live window at once, removing the maximize box. The
    // same key press must then leave both the mode and the callback count alone.
    EXPECT_EQ(SetWindowModeSwitchable(0, nullptr, nullptr), 0);
    EXPECT_FALSE(plat::GetWindowStyle(window) & plat::kStyleMaximizeBox);
    plat::InjectKey(window, plat::kKeyReturn, true, plat::kModAlt);
    ASSERT_EQ(ProcessMessage(), 0);
    ASSERT_EQ(ProcessMessage(), 0);
    EXPECT_EQ(IsWindowedMode(), 1);
    EXPECT_EQ(g_userSwitches, 1);
}

// Presets run from 0 to 6, so -1 and 7 are the nearest values outside. Preset 3 is set first
// because its tool window style is easy to recognise: if a refused call had stored or applied
// anything, that extended style would be gone.
TEST_F(WindowModeTest, PresetOutsideTheTableIsRefusedAndChangesNothing) {
    EXPECT_EQ(SetWindowStylePreset(3), 0);
    for (int preset : {-1, 7, 100}) EXPECT_EQ(SetWindowStylePreset(preset), -1) << preset;
    ASSERT_EQ(ChangeWindowMode(1), 0);
    ASSERT_EQ(InitializeLibrary(), 0);
    EXPECT_EQ(plat::GetWindowExStyle(GetMainWindowHwnd()), plat::kExStyleToolWindow);
    for (int preset : {-1, 7}) EXPECT_EQ(SetWindowStylePreset(preset), -1) << preset;
    EXPECT_EQ(plat::GetWindowExStyle(GetMainWindowHwnd()), plat::kExStyleToolWindow);
}

// The counterpart of the full-screen test: each call here restyles or resizes the live window
// before it returns, so the checks follow directly without any message processing.
TEST_F(WindowModeTest, SettingsMadeAfterStartUpApplyAtOnceInWindowedMode) {
    ASSERT_EQ(ChangeWindowMode(1), 0);
    ASSERT_EQ(InitializeLibrary(), 0);
    QvWindow* window = GetMainWindowHwnd();

    EXPECT_EQ(SetWindowScale(2.0), 0);
    EXPECT_EQ(Width(Client()), 1280);
    EXPECT_EQ(Height(Client()), 960);
    EXPECT_EQ(SetWindowScale(0.0), 0);  // read as 1.0, and stored so
    EXPECT_EQ(GetWindowScale(), 1.0);
    EXPECT_EQ(Width(Client()), 640);

    EXPECT_EQ(SetWindowSizable(1), 0);
    EXPECT_EQ(GetWindowSizableFlag(), 1);
    EXPECT_TRUE(plat::GetWindowStyle(window) & plat::kStyleThickFrame);
    EXPECT_EQ(SetWindowSizable(0), 0);
    EXPECT_FALSE(plat::GetWindowStyle(window) & plat::kStyleThickFrame);

    EXPECT_EQ(SetWindowModeSwitchable(1, nullptr, nullptr), 0);
    EXPECT_TRUE(plat::GetWindowStyle(window) & plat::kStyleMaximizeBox);
    // The client area keeps the screen size whatever frame the styles give.
    EXPECT_EQ(Width(Client()), 640);
    EXPECT_EQ(Height(Client()), 480);
    // The window was resized and its frame changed several times; each application centres it
    // again from the new outer size.
    ExpectCentred(window);
}

TEST_F(WindowModeTest, FixedPositionPlacesTheWindowAndAnOversizedOneKeepsItsClientOnScreen) {
    ASSERT_EQ(ChangeWindowMode(1), 0);
    EXPECT_EQ(SetWindowFixedPosition(30, 40), 0);
    ASSERT_EQ(InitializeLibrary(), 0);
    QvWindow* window = GetMainWindowHwnd();
    plat::Rect outer;
    ASSERT_TRUE(plat::GetWindowRect(window, outer));
    EXPECT_EQ(outer.left, 30);
    EXPECT_EQ(outer.top, 40);

    // Centred, a window larger than the desktop would start its client area above and left
    // of the screen; it is moved so that the client area starts at 0, 0.
    Settings().fixedPosition = 0;
    int desktopWidth = 0, desktopHeight = 0;
    GetDesktopMode(&desktopWidth, &desktopHeight, nullptr);
    // Chooses a scale that makes the client wider than any desktop. At a desktop width of 1920 it
    // is 1920 / 640 + 0.5 = 3.5, a client of 2240, which is 320 too wide. The cast keeps the
    // fraction of the division for widths that are no multiple of 640.
    EXPECT_EQ(SetWindowScale(double(desktopWidth) / 640 + 0.5), 0);
    Rect client = Client();
    EXPECT_EQ(client.left, 0);
    EXPECT_EQ(client.top, 0);
    EXPECT_GT(Width(client), desktopWidth);
}

// The same call has two meanings. Before start-up it also sets the no-graphics flag, 1 for hidden
// and 0 for visible; afterwards it shows or hides the window and leaves that flag as it was.
TEST_F(WindowModeTest, VisibilityHidesTheWindowOrBeforeStartUpSwitchesGraphics) {
    EXPECT_EQ(SetWindowVisible(0), 0);
    EXPECT_EQ(GetNoGraphicsFlag(), 1);
    EXPECT_EQ(SetWindowVisible(1), 0);
    EXPECT_EQ(GetNoGraphicsFlag(), 0);

    ASSERT_EQ(ChangeWindowMode(1), 0);
    EXPECT_EQ(SetWindowVisible(0), 0);
    ASSERT_EQ(InitializeLibrary(), 0);
    QvWindow* window = GetMainWindowHwnd();
    EXPECT_FALSE(plat::IsWindowShown(window));
    EXPECT_EQ(SetWindowVisible(1), 0);
    EXPECT_TRUE(plat::IsWindowShown(window));
    EXPECT_EQ(GetNoGraphicsFlag(), 1);  // the window changed; the graphics setting did not
    EXPECT_EQ(SetWindowVisible(0), 0);
    EXPECT_FALSE(plat::IsWindowShown(window));
}

// Leaves every message to the default handling, so the program's window adds no behaviour of its
// own to the tests.
intptr_t ProgramWindowProc(QvWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return plat::DefWindowProc(window, message, wParam, lParam);
}

TEST_F(WindowModeTest, ProgramWindowIsAdoptedAtItsClientSizeOnlyBeforeStartUp) {
    EXPECT_EQ(AdoptProgramWindow(nullptr), -1);
    // The program's window has to exist before the library starts, so the test starts video and
    // registers the class itself, and has to undo both itself.
    ASSERT_TRUE(plat::InitVideo());
    ASSERT_TRUE(plat::RegisterWindowClass("QvProgramWindow", ProgramWindowProc));
    QvWindow* own = plat::CreateWindow(0, "QvProgramWindow", "own", kFramed, 10, 10, 500, 400);
    ASSERT_NE(own, nullptr);
    plat::Rect client;
    // Size and style are taken before adoption. The screen must get the client size as measured,
    // not the 500 by 400 passed at creation, and the style must still be the same after the
    // engine's style calls.
    ASSERT_TRUE(plat::GetClientRect(own, client));
    uint32_t style = plat::GetWindowStyle(own);

    EXPECT_EQ(AdoptProgramWindow(own), 0);
    EXPECT_EQ(GetMainWindowHwnd(), own);
    EXPECT_EQ(IsWindowedMode(), 1);
    int width = 0, height = 0;
    hook::QueryScreenSize_NoLock(&width, &height);
    EXPECT_EQ(width, client.right);
    EXPECT_EQ(height, client.bottom);
    // The engine never styles a program's window.
    EXPECT_EQ(SetWindowStylePreset(2), 0);
    EXPECT_EQ(SetWindowScale(2.0), 0);
    EXPECT_EQ(plat::GetWindowStyle(own), style);

    // Undoes the adoption by hand: the screen size goes back to 640 by 480 and the engine forgets
    // the handle before the window is destroyed. The start-up below then makes a window of its
    // own.
    hook::ChangeScreenMode_NoLock(640, 480, 32, -1);
    Settings().mainWindow = nullptr;
    Settings().userWindow = 0;
    plat::DestroyWindow(own);
    plat::UnregisterWindowClass("QvProgramWindow");
    plat::QuitVideo();

    ASSERT_EQ(InitializeLibrary(), 0);
    // After start-up adoption is refused even for a valid window, here the engine's own.
    EXPECT_EQ(AdoptProgramWindow(GetMainWindowHwnd()), -1);
}

// The program's windows are its own: shut-down leaves the adopted window and the extra
// message windows standing, and the log of a run with an adopted window goes to the
// debugger output only, the line written before start-up included.
TEST_F(WindowModeTest, AdoptedAndExtraWindowsOutliveShutDownAndTheLogGoesToTheDebugger) {
    // Removes a log left by an earlier run, so that the check for its absence further down speaks
    // for this run alone.
    std::filesystem::remove("Log.txt");
    ASSERT_TRUE(plat::InitVideo());
    ASSERT_TRUE(plat::RegisterWindowClass("QvProgramWindow", ProgramWindowProc));
    QvWindow* own = plat::CreateWindow(0, "QvProgramWindow", "own", kFramed, 10, 10, 320, 240);
    QvWindow* extra = plat::CreateWindow(0, "QvProgramWindow", "extra", kFramed, 40, 40, 100, 100);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(extra, nullptr);
    plat::Rect before;
    ASSERT_TRUE(plat::GetClientRect(own, before));
    std::string seen;
    // The sink appends all debugger output to the string passed as user data. It is taken out
    // again before the checks, so nothing writes to the string after this test has ended.
    plat::SetDebugSink([](const char* text, void* user) { *static_cast<std::string*>(user) += text; }, &seen);

    // Adoption comes before the first log line on purpose: that line has to be routed to the
    // debugger too, although the library has not started yet.
    ASSERT_EQ(AdoptProgramWindow(own), 0);
    WriteLogString("before start-up\n");
    ASSERT_EQ(AddExtraMessageWindow(extra), 0);
    ASSERT_EQ(InitializeLibrary(), 0);
    EXPECT_EQ(TerminateLibrary(), 0);
    plat::SetDebugSink(nullptr, nullptr);

    EXPECT_TRUE(plat::IsWindow(own));
    EXPECT_TRUE(plat::IsWindow(extra));
    // The test's own InitVideo is still open, so shut-down must leave video running for the
    // program's windows.
    EXPECT_TRUE(plat::IsVideoStarted());
    plat::Rect client;
    EXPECT_TRUE(plat::GetClientRect(own, client));
    EXPECT_EQ(client.right, before.right);
    EXPECT_FALSE(std::filesystem::exists("Log.txt"));
    // The line was written with a bare line feed and arrives with a carriage return in front of
    // it.
    EXPECT_NE(seen.find("before start-up\r\n"), std::string::npos);
    EXPECT_NE(seen.find("ＣＯＭの初期化"), std::string::npos);

    hook::ChangeScreenMode_NoLock(640, 480, 32, -1);  // the adoption took the window's size
    Settings().mainWindow = nullptr;
    Settings().userWindow = 0;
    // The engine drops the extra window from its list before the window is destroyed, so it keeps
    // no handle to a window that is gone.
    RemoveExtraMessageWindow(extra);
    plat::DestroyWindow(own);
    plat::DestroyWindow(extra);
    plat::UnregisterWindowClass("QvProgramWindow");
    plat::QuitVideo();
    // One QuitVideo for the test's one InitVideo must be enough to stop video. Were it still
    // running, the library would have left a start of its own behind.
    EXPECT_FALSE(plat::IsVideoStarted());
}

}  // namespace
