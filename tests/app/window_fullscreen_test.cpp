// Full screen as the desktop shows it: the window covers the desktop while its client area
// stays the program's screen, scaled with bars where the proportions differ, mouse positions
// mapped back, and the windowed place given back; then the engine's mode switch on top of it,
// and the window icon taken from the program's resources.
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "app/module_resources.h"
#include "library_life_test_support.h"
#include "platform/window/window.h"
#include "window_layer_test_support.h"

namespace {

using namespace lifetest;

// Checks full screen at two levels and then the window icon. The first group drives the window
// layer directly: its window procedure records messages in a shared list, Drain lets pending
// events arrive, and the tests compare that list, the client and shown rectangles, and pixels read
// back after Paint. The second group starts the whole library and switches modes through
// ChangeWindowMode, comparing the engine's rectangle with the window layer's. The last group
// registers picture bytes as icon resources and reads the decoded icon back from the window.
struct FullScreenSeen {
    uint32_t message;
    intptr_t lParam;
};
// Shared by all tests of the first fixture, because a plain window procedure has no access to the
// fixture. SetUp empties it, and a test empties it again when only the next events should count.
std::vector<FullScreenSeen> g_fullScreenSeen;

intptr_t FullScreenRecordingProc(QvWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    g_fullScreenSeen.push_back(FullScreenSeen{message, lParam});
    return plat::DefWindowProc(window, message, wParam, lParam);
}

constexpr const char* kClass = "QvFullScreenTest";
constexpr uint32_t kFullScreenCaptioned = plat::kStylePopup | plat::kStyleCaption | plat::kStyleSysMenu;

// The low 16 bits hold x, sign-extended so that a position left of the origin stays negative:
// 0xFFFF gives -1. For 0x00280064, X gives 100 and Y gives 40.
int X(intptr_t lParam) {
    return int16_t(uint16_t(uint32_t(lParam) & 0xFFFF));
}
int Y(intptr_t lParam) {
    return int16_t(uint16_t(uint32_t(lParam) >> 16));
}

class FullScreenLayerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(plat::InitVideo());
        ASSERT_TRUE(plat::RegisterWindowClass(kClass, FullScreenRecordingProc));
        // A framed window with a client of 640 by 400 at 120, 80.
        plat::Rect outer{120, 80, 760, 480};
        // Grows the rectangle by the frame, so the client, not the outer window, ends up at 120,
        // 80 with 640 by 400. The restore test relies on these numbers.
        plat::AdjustWindowRect(outer, kFullScreenCaptioned, 0, false);
        window_ = plat::CreateWindow(0, kClass, "full", kFullScreenCaptioned, outer.left, outer.top,
                                     outer.right - outer.left, outer.bottom - outer.top);
        ASSERT_NE(window_, nullptr);
        plat::ShowWindow(window_, plat::ShowCommand::Show);
        desktop_ = plat::GetDesktopMode();
        // Messages from creating and showing the window are delivered and dropped here, so a
        // test's list starts with its own actions.
        Drain();
        g_fullScreenSeen.clear();
    }
    void TearDown() override { layertest::CloseTestWindow(window_, kClass); }
    static void Drain() { layertest::DrainThreadMessages(); }
    // Fills in client coordinates, then presents. A failed ASSERT leaves only this helper, not the
    // test that called it.
    void Paint(uint32_t color) {
        plat::Rect client;
        plat::GetClientRect(window_, client);
        plat::FillClientRect(window_, client, color);
        ASSERT_TRUE(plat::PresentWindow(window_));
    }
    // Takes positions on the shown surface, bars included, not client positions. The odd starting
    // colour keeps a failed read from passing as black, which the bar checks expect.
    uint32_t Pixel(int x, int y) {
        uint32_t color = 0xDEAD;
        EXPECT_TRUE(plat::ReadWindowPixel(window_, x, y, color)) << x << "," << y;
        return color;
    }
    QvWindow* window_ = nullptr;
    plat::DesktopMode desktop_{};
};

TEST_F(FullScreenLayerTest, ClientStaysTheScreenWhileTheDesktopShowsItScaledWithBars) {
    ASSERT_TRUE(plat::EnterFullScreen(window_, 640, 400));
    EXPECT_TRUE(plat::IsFullScreen(window_));
    plat::Rect client, shown;
    ASSERT_TRUE(plat::GetClientRect(window_, client));
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 400);
    plat::Point origin{0, 0};
    plat::ClientToScreen(window_, origin);
    EXPECT_EQ(origin.x, 0);
    EXPECT_EQ(origin.y, 0);

    // 640 by 400 on the desktop: as wide as the desktop, bars above and below.
    ASSERT_TRUE(plat::GetShownClientRect(window_, shown));
    // Multiplies before dividing so the integer division loses less than one row. On a 1280 by
    // 1024 desktop this gives 800 rows and bars of 112.
    int shownHeight = 400 * desktop_.width / 640;
    int bar = (desktop_.height - shownHeight) / 2;
    // On a desktop of 16:10 or wider there would be no bars above and below, and the positions
    // computed from here on would be meaningless, so the test stops.
    ASSERT_GT(bar, 0) << "the desktop must be taller than 16:10 for this test";
    EXPECT_EQ(shown.left, 0);
    EXPECT_EQ(shown.right, desktop_.width);
    EXPECT_EQ(shown.top, bar);
    EXPECT_EQ(shown.bottom, bar + shownHeight);

    Drain();
    Paint(0x3366CC);
    EXPECT_EQ(Pixel(desktop_.width / 2, bar / 2), 0x000000u);
    EXPECT_EQ(Pixel(desktop_.width / 2, desktop_.height - 1), 0x000000u);
    // The first and last pixels of the scaled picture, at opposite corners, pin its edges exactly;
    // a picture one row too short or shifted would show black at one of them.
    EXPECT_EQ(Pixel(0, bar), 0x3366CCu);
    EXPECT_EQ(Pixel(desktop_.width - 1, bar + shownHeight - 1), 0x3366CCu);
    EXPECT_EQ(Pixel(desktop_.width / 2, desktop_.height / 2), 0x3366CCu);
    // Desktop events of the covering window are not the user sizing the client.
    for (const FullScreenSeen& s : g_fullScreenSeen) EXPECT_NE(s.message, plat::kMsgSizing);
    // Asked a second time because the events drained since entering full screen could have resized
    // the client to the desktop's size.
    ASSERT_TRUE(plat::GetClientRect(window_, client));
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 400);
}

TEST_F(FullScreenLayerTest, MousePositionsComeBackAsClientPositions) {
    ASSERT_TRUE(plat::EnterFullScreen(window_, 640, 400));
    Drain();
    struct Case {
        int x, y;
    };
    // The corners 0, 0 and 639, 399 catch rounding at the edges of the scaled picture, where an
    // error of one would leave the client.
    for (const Case& c : {Case{0, 0}, Case{100, 40}, Case{639, 399}, Case{320, 200}}) {
        g_fullScreenSeen.clear();
        ASSERT_TRUE(plat::InjectMouseMove(window_, c.x, c.y));
        Drain();
        // Without this flag the loop would pass without checking anything if no mouse move
        // arrived.
        bool found = false;
        for (const FullScreenSeen& s : g_fullScreenSeen) {
            if (s.message != plat::kMsgMouseMove) continue;
            found = true;
            EXPECT_EQ(X(s.lParam), c.x);
            EXPECT_EQ(Y(s.lParam), c.y);
        }
        EXPECT_TRUE(found) << c.x << "," << c.y;
        plat::Point p{};
        plat::GetCursorPos(p);
        // Screen and client positions agree here because the full screen client has its origin at
        // screen position 0, 0.
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, c.y);
    }
    // Moving the mouse to a screen position reports that position back, scaled twice over.
    ASSERT_TRUE(plat::SetCursorPos(200, 300));
    g_fullScreenSeen.clear();
    Drain();
    plat::Point p{};
    plat::GetCursorPos(p);
    EXPECT_EQ(p.x, 200);
    EXPECT_EQ(p.y, 300);
}

TEST_F(FullScreenLayerTest, LeavingGivesBackTheWindowedPlaceAndSize) {
    plat::Rect before;
    plat::GetWindowRect(window_, before);
    // Uses a size other than the windowed 640 by 400, so the client size checked after leaving
    // can't simply be the full screen one carried over.
    ASSERT_TRUE(plat::EnterFullScreen(window_, 320, 240));
    Drain();
    Paint(0x00FF00);
    ASSERT_TRUE(plat::LeaveFullScreen(window_));
    EXPECT_FALSE(plat::IsFullScreen(window_));
    Drain();
    plat::Rect after, client, shown;
    plat::GetWindowRect(window_, after);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.right, before.right);
    EXPECT_EQ(after.bottom, before.bottom);
    plat::GetClientRect(window_, client);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 400);
    plat::GetShownClientRect(window_, shown);
    // Windowed, the client is shown unscaled where SetUp put it: 120 + 640 = 760 and 80 + 400 =
    // 480.
    EXPECT_EQ(shown.left, 120);
    EXPECT_EQ(shown.top, 80);
    EXPECT_EQ(shown.right, 760);
    EXPECT_EQ(shown.bottom, 480);
    for (const FullScreenSeen& s : g_fullScreenSeen) EXPECT_NE(s.message, plat::kMsgSizing);

    // The desktop window is the client's size again: its last column shows, nothing beyond.
    Paint(0xABCDEF);
    EXPECT_EQ(Pixel(639, 399), 0xABCDEFu);
    uint32_t color = 0;
    // Column 640 and row 400 are the first ones outside the picture; the reads must fail, which
    // shows the surface shrank back from the desktop's size.
    EXPECT_FALSE(plat::ReadWindowPixel(window_, 640, 0, color));
    EXPECT_FALSE(plat::ReadWindowPixel(window_, 0, 400, color));

    // A new client size while full screen is the program's new screen; the desktop is still covered.
    ASSERT_TRUE(plat::EnterFullScreen(window_, 640, 480));
    plat::Rect bigger{0, 0, 800, 600};
    plat::AdjustWindowRect(bigger, kFullScreenCaptioned, 0, false);
    ASSERT_TRUE(plat::SetWindowPos(window_, plat::ZOrder::Keep, bigger.left, bigger.top,
                                   bigger.right - bigger.left, bigger.bottom - bigger.top, 0));
    plat::GetClientRect(window_, client);
    EXPECT_EQ(client.right, 800);
    EXPECT_EQ(client.bottom, 600);
    Drain();
    Paint(0x112233);
    // The centre lies inside the scaled picture whatever the desktop's proportions, so no bar has
    // to be worked out.
    EXPECT_EQ(Pixel(desktop_.width / 2, desktop_.height / 2), 0x112233u);
    ASSERT_TRUE(plat::LeaveFullScreen(window_));
    plat::GetClientRect(window_, client);
    // The 800 by 600 set during full screen must not replace the remembered windowed size.
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 400);
}

// ---------------------------------------------------------------- the engine's modes

class FullScreenModeTest : public LibraryLifeTest {};

TEST_F(FullScreenModeTest, FullScreenCoversTheDesktopAndWindowedGivesTheWindowBack) {
    ASSERT_EQ(InitializeLibrary(), 0);  // full screen is the default
    QvWindow* window = GetMainWindowHwnd();
    plat::DesktopMode desktop = plat::GetDesktopMode();
    EXPECT_TRUE(plat::IsFullScreen(window));
    plat::Rect client, shown;
    plat::GetClientRect(window, client);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    plat::GetShownClientRect(window, shown);
    // The screen fills the desktop in one direction at least, centred in the other.
    EXPECT_TRUE(shown.right - shown.left == desktop.width || shown.bottom - shown.top == desktop.height);
    // Equal margins make left plus right equal the full width. On 1920 by 1080, a 4:3 screen is
    // 1440 wide, from 240 to 1680, and the sum is 1920.
    EXPECT_EQ(shown.left + shown.right, desktop.width);
    EXPECT_EQ(shown.top + shown.bottom, desktop.height);

    ASSERT_EQ(ChangeWindowMode(1), 0);
    EXPECT_FALSE(plat::IsFullScreen(window));
    Rect drawn{};
    GetDrawClientRect(&drawn);
    plat::GetShownClientRect(window, shown);
    // The engine's own idea of its drawing area must match what the window layer shows, edge for
    // edge, in windowed mode.
    EXPECT_EQ(shown.left, drawn.left);
    EXPECT_EQ(shown.top, drawn.top);
    EXPECT_EQ(shown.right, drawn.right);
    EXPECT_EQ(shown.bottom, drawn.bottom);
    EXPECT_EQ(drawn.right - drawn.left, 640);

    ASSERT_EQ(ChangeWindowMode(0), 0);
    EXPECT_TRUE(plat::IsFullScreen(window));
    plat::GetClientRect(window, client);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
}

TEST_F(FullScreenModeTest, WindowedStartUpSwitchedToFullScreenAndBackKeepsItsPlace) {
    // Starting windowed means the place to return to comes from start-up itself, not from an
    // earlier switch out of full screen.
    UseWindowedMode(1.5);
    ASSERT_EQ(InitializeLibrary(), 0);
    QvWindow* window = GetMainWindowHwnd();
    EXPECT_FALSE(plat::IsFullScreen(window));
    Rect first{};
    GetDrawClientRect(&first);
    ASSERT_EQ(ChangeWindowMode(0), 0);
    EXPECT_TRUE(plat::IsFullScreen(window));
    plat::Rect client;
    plat::GetClientRect(window, client);
    EXPECT_EQ(client.right, 640);  // full screen ignores the window scale
    ASSERT_EQ(ChangeWindowMode(1), 0);
    Rect again{};
    GetDrawClientRect(&again);
    EXPECT_EQ(again.left, first.left);
    EXPECT_EQ(again.top, first.top);
    EXPECT_EQ(again.right, first.right);
    EXPECT_EQ(again.bottom, first.bottom);
    // 640 times the scale of 1.5: the scale has to survive the trip through full screen, which
    // shows the client at 640.
    EXPECT_EQ(again.right - again.left, 960);
}

// ---------------------------------------------------------------- the window icon

std::vector<char> ReadPicture(const char* name) {
    // Binary mode keeps the picture's bytes unchanged. A file that can't be opened yields an empty
    // vector, not an error.
    std::ifstream in(std::string(QV_TEST_DATA_DIR) + "/pictures/" + name, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class WindowIconTest : public LibraryLifeTest {};

TEST_F(WindowIconTest, RegisteredIconReachesTheWindow) {
    // Static, so the bytes outlive the test body; the resource is registered with a bare pointer
    // into them.
    static const std::vector<char> png = ReadPicture("png_gradient.png");
    ASSERT_FALSE(png.empty());
    // Registered before start-up and with no icon id chosen by this test, so start-up has to find
    // this resource by itself.
    ASSERT_EQ(AddModuleResource("32512", "ICON", png.data(), int(png.size())), 0);
    UseWindowedMode();
    ASSERT_EQ(InitializeLibrary(), 0);
    std::vector<uint32_t> argb;
    int width = 0, height = 0;
    ASSERT_TRUE(plat::GetWindowIcon(GetMainWindowHwnd(), argb, width, height));
    EXPECT_EQ(width, 13);
    EXPECT_EQ(height, 11);
    // The picture's pixel (x, y) is (19x, 23y, 7xy, 255 - x - 5y).
    ASSERT_EQ(argb.size(), 13u * 11u);
    // Row 2, column 3 of a picture 13 wide, index 29. Red is 19 * 3 = 57, green 23 * 2 = 46, blue
    // 7 * 3 * 2 = 42 and alpha 255 - 3 - 10 = 242, packed with alpha in the top byte.
    EXPECT_EQ(argb[2 * 13 + 3], uint32_t(242) << 24 | uint32_t(57) << 16 | uint32_t(46) << 8 | 42u);
}

TEST_F(WindowIconTest, IdSetAfterStartUpChangesTheIconAndABadOneChangesNothing) {
    static const std::vector<char> bmp = ReadPicture("bmp_pal8.bmp");
    static const char junk[] = "no picture";
    ASSERT_EQ(AddModuleResource("701", "ICON", bmp.data(), int(bmp.size())), 0);
    ASSERT_EQ(AddModuleResource("702", "ICON", junk, sizeof junk), 0);
    // The call reports 0 even for a resource that can't be decoded, so the failure shows only in
    // GetWindowIcon finding no icon after start-up.
    EXPECT_EQ(SetWindowIconResource(702), 0);  // undecodable: no icon, and start-up goes on
    UseWindowedMode();
    ASSERT_EQ(InitializeLibrary(), 0);
    QvWindow* window = GetMainWindowHwnd();
    std::vector<uint32_t> argb;
    int width = 0, height = 0;
    EXPECT_FALSE(plat::GetWindowIcon(window, argb, width, height));

    // With the window already there, the new icon must reach it at once, without a restart or a
    // message loop turn.
    EXPECT_EQ(SetWindowIconResource(701), 0);
    ASSERT_TRUE(plat::GetWindowIcon(window, argb, width, height));
    EXPECT_EQ(width, 5);
    EXPECT_EQ(height, 4);
    // Palette pictures give their palette's colours, fully opaque.
    std::set<uint32_t> colours;
    for (uint32_t p : argb) {
        EXPECT_EQ(p >> 24, 0xFFu);
        colours.insert(p);
    }
    // More than one colour shows that the pixels went through the palette and weren't filled with
    // a single entry.
    EXPECT_GT(colours.size(), 1u);

    EXPECT_EQ(SetWindowIconResource(703), 0);  // missing: the icon given before stays
    EXPECT_TRUE(plat::GetWindowIcon(window, argb, width, height));
    EXPECT_EQ(width, 5);
}

}  // namespace
