// The main window on a real X server, as xwininfo sees it: where it is and how large after
// start-up, scale and preset changes and mode switches, and its title. Only the desktop_x11
// test runs these (under Xvfb, with QV_DESKTOP_X11_TEST set); elsewhere they are skipped.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "library_life_test_support.h"
#include "platform/system/system.h"
#include "platform/window/window.h"

namespace {

using namespace lifetest;

struct Geometry {
    bool found = false;
    int x = 0, y = 0, width = 0, height = 0;
};

// The top-level window with exactly this title, from the X server's own list.
Geometry FindXWindow(const std::string& title) {
    Geometry g;
    FILE* pipe = popen("xwininfo -root -children 2>/dev/null", "r");
    if (!pipe) return g;
    char line[1024];
    std::string quoted = "\"" + title + "\"";
    while (fgets(line, sizeof line, pipe)) {
        // A child line: 0x1e00002 "title": ("res" "class")  640x480+120+80  +120+80
        std::string text = line;
        size_t at = text.find(quoted + ":");
        if (at == std::string::npos) continue;
        size_t geometry = text.find(')', at);
        if (geometry == std::string::npos) continue;
        int w = 0, h = 0, rx = 0, ry = 0, ax = 0, ay = 0;
        if (sscanf(text.c_str() + geometry + 1, " %dx%d%d%d %d%d", &w, &h, &rx, &ry, &ax, &ay) == 6)
            g = Geometry{true, ax, ay, w, h};
    }
    pclose(pipe);
    return g;
}

class DesktopX11Test : public LibraryLifeTest {
  protected:
    void SetUp() override {
        if (!getenv("QV_DESKTOP_X11_TEST")) GTEST_SKIP() << "runs only under the desktop_x11 test";
        LibraryLifeTest::SetUp();
    }
    // The X server applies what it was asked in its own time: the messages keep flowing while
    // the window is looked for, for up to two seconds.
    static Geometry Await(const std::string& title, int x, int y, int width, int height) {
        Geometry g;
        for (uint32_t start = plat::MilliClock(); plat::MilliClock() - start < 2000;) {
            ProcessMessage();
            g = FindXWindow(title);
            if (g.found && g.x == x && g.y == y && g.width == width && g.height == height) break;
            plat::SleepMs(20);
        }
        return g;
    }
    static void ExpectWindowAt(const std::string& title, int x, int y, int width, int height) {
        Geometry g = Await(title, x, y, width, height);
        ASSERT_TRUE(g.found) << "no window titled " << title;
        EXPECT_EQ(g.x, x);
        EXPECT_EQ(g.y, y);
        EXPECT_EQ(g.width, width);
        EXPECT_EQ(g.height, height);
    }
    // Windowed, the X window is the client area (no window manager draws a frame here).
    static void ExpectWindowIsTheDrawClientRect(const std::string& title) {
        Rect r{};
        GetDrawClientRect(&r);
        SCOPED_TRACE(title);
        ExpectWindowAt(title, r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    // Centred, the outer rectangle starts at the frame's (negative) left and top offsets plus
    // half the room the desktop leaves, so the client area itself starts at half the room;
    // at a fixed place the outer corner is there and the client area inside the frame.
    static void ExpectWindowPlacedAt(const std::string& title, const int* fixedX, const int* fixedY) {
        plat::Rect outer{};
        ASSERT_TRUE(plat::GetWindowRect(Settings().mainWindow, outer));
        Rect client{};
        GetDrawClientRect(&client);
        int outerWidth = outer.right - outer.left, outerHeight = outer.bottom - outer.top;
        int left = fixedX ? *fixedX + (client.left - outer.left) : (1280 - outerWidth) / 2;
        int top = fixedY ? *fixedY + (client.top - outer.top) : (1024 - outerHeight) / 2;
        SCOPED_TRACE(title);
        ExpectWindowAt(title, left, top, client.right - client.left, client.bottom - client.top);
    }
    static void ExpectWindowCoversTheDesktop(const std::string& title) {
        SCOPED_TRACE(title);
        ExpectWindowAt(title, 0, 0, 1280, 1024);
    }
};

TEST_F(DesktopX11Test, RealWindowFollowsModesScaleAndPresets) {
    UseWindowedMode();
    ASSERT_EQ(SetWindowCaptionText("QvDesktop one"), 0);
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(plat::VideoDriverName(), "x11");
    int width = 0, height = 0;
    GetDesktopMode(&width, &height, nullptr);
    ASSERT_EQ(width, 1280);
    ASSERT_EQ(height, 1024);
    ExpectWindowPlacedAt("QvDesktop one", nullptr, nullptr);

    ASSERT_EQ(SetWindowScale(1.5), 0);
    ExpectWindowIsTheDrawClientRect("QvDesktop one");
    Rect r{};
    GetDrawClientRect(&r);
    EXPECT_EQ(r.right - r.left, 960);

    ASSERT_EQ(SetWindowStylePreset(2), 0);
    ExpectWindowIsTheDrawClientRect("QvDesktop one");

    ASSERT_EQ(ChangeWindowMode(0), 0);
    ExpectWindowCoversTheDesktop("QvDesktop one");

    ASSERT_EQ(ChangeWindowMode(1), 0);
    ExpectWindowIsTheDrawClientRect("QvDesktop one");
    GetDrawClientRect(&r);
    EXPECT_EQ(r.right - r.left, 960);

    ASSERT_EQ(SetWindowCaptionText("QvDesktop two"), 0);
    ExpectWindowIsTheDrawClientRect("QvDesktop two");
    EXPECT_FALSE(FindXWindow("QvDesktop one").found);

    ASSERT_EQ(SetWindowFixedPosition(30, 40), 0);
    ExpectWindowIsTheDrawClientRect("QvDesktop two");
    // The fixed place is taken at the next restyle.
    ASSERT_EQ(SetWindowStylePreset(0), 0);
    const int fixedX = 30, fixedY = 40;
    ExpectWindowPlacedAt("QvDesktop two", &fixedX, &fixedY);
    ASSERT_EQ(TerminateLibrary(), 0);
    EXPECT_FALSE(FindXWindow("QvDesktop two").found);
}

TEST_F(DesktopX11Test, FullScreenStartUpCoversTheDesktopAndSwitchesToAWindow) {
    ASSERT_EQ(SetWindowCaptionText("QvDesktop full"), 0);
    ASSERT_EQ(InitializeLibrary(), 0);  // full screen is the default
    ExpectWindowCoversTheDesktop("QvDesktop full");
    ASSERT_EQ(ChangeWindowMode(1), 0);
    ExpectWindowIsTheDrawClientRect("QvDesktop full");
    Rect r{};
    GetDrawClientRect(&r);
    EXPECT_EQ(r.right - r.left, 640);
    ASSERT_EQ(ChangeWindowMode(0), 0);
    ExpectWindowCoversTheDesktop("QvDesktop full");
}

// Another window takes the focus while start-up runs (a second program started at the same
// moment): start-up still returns, and the program then decides to run while inactive.
TEST_F(DesktopX11Test, StartUpEndsWhileAnotherWindowHasTheFocus) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    UseWindowedMode();
    ASSERT_EQ(SetWindowCaptionText("QvFocusAway"), 0);
    // As soon as the window exists it is given the focus and loses it to the desktop again.
    ASSERT_EQ(
        std::system("(for i in $(seq 250); do xdotool search --name QvFocusAway >/dev/null 2>&1 && break; "
                    "sleep 0.02; done; xdotool search --name QvFocusAway windowfocus --sync; "
                    "xdotool search --maxdepth 0 --name '' windowfocus) &"),
        0);
    ASSERT_EQ(InitializeLibrary(), 0);
    for (uint32_t start = plat::MilliClock(); plat::MilliClock() - start < 2000 && IsApplicationActive();)
        plat::SleepMs(10);
    EXPECT_EQ(IsApplicationActive(), 0);
    ASSERT_EQ(SetRunWhileInactive(1), 0);
    EXPECT_EQ(ProcessMessage(), 0);
    EXPECT_EQ(TerminateLibrary(), 0);
}

// The pointer moved by the desktop itself (not warped by the engine), with no button and in a
// drag: the position read follows each move, in drawing pixels of a window at scale 1.5; outside
// the window it goes on following, past the client area's edges.
TEST_F(DesktopX11Test, MousePositionFollowsThePointerMovedOnTheDesktop) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    UseWindowedMode(1.5);  // a 960 x 720 window with desktop around it
    ASSERT_EQ(SetWindowCaptionText("QvPointer"), 0);
    ASSERT_EQ(InitializeLibrary(), 0);
    auto xdotool = [](const std::string& args) { return std::system(("xdotool " + args).c_str()); };
    // Waits until the position read is the wanted one, for up to two seconds.
    auto awaitPosition = [](int wantX, int wantY) {
        int x = -1, y = -1;
        for (uint32_t start = plat::MilliClock(); plat::MilliClock() - start < 2000; plat::SleepMs(10)) {
            ProcessMessage();
            GetMouseCursorPos(&x, &y);
            if (x == wantX && y == wantY) break;
        }
        return std::to_string(x) + "," + std::to_string(y);
    };
    const struct {
        const char* step;
        int windowX, windowY;  // in the X window, at scale 1.5
        int x, y;              // read back in drawing pixels
    } moves[] = {
        {"move", 60, 90, 40, 60},         {"move", 600, 450, 400, 300},  {"move", 3, 6, 2, 4},
        {"press", 150, 150, 100, 100},    {"drag", 450, 300, 300, 200},  {"drag", 1050, 750, 700, 500},
        {"release", 1050, 750, 700, 500}, {"move", 1080, 810, 720, 540}, {"move", 15, 30, 10, 20},
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(std::string(m.step) + " to " + std::to_string(m.windowX) + "," +
                     std::to_string(m.windowY));
        ASSERT_EQ(xdotool("search --name QvPointer mousemove --window %1 " + std::to_string(m.windowX) + " " +
                          std::to_string(m.windowY)),
                  0);
        if (std::string(m.step) == "press") {
            ASSERT_EQ(xdotool("mousedown 1"), 0);
        }
        if (std::string(m.step) == "release") {
            ASSERT_EQ(xdotool("mouseup 1"), 0);
        }
        EXPECT_EQ(awaitPosition(m.x, m.y), std::to_string(m.x) + "," + std::to_string(m.y));
    }
}

}  // namespace

// The pointer's place read without a motion since start-up or since the last mode change: put
// on the desktop before start-up and never moved, it is read where it is in the window and in
// full screen (the screen shown scaled into the desktop, with bars); moved in full screen, it is
// read where it is once the window is back. Each read comes at once and again once the
// desktop's events have come in.
TEST_F(DesktopX11Test, MousePositionIsThePointersWithoutAMotionAfterModeChanges) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    struct Place {
        int x, y;  // on the desktop
    };
    const Place first{700, 600}, second{400, 300};  // both inside the window
    auto at = [](const Place& p) { return std::to_string(p.x) + " " + std::to_string(p.y); };
    // The X server starts over (the pointer back in the middle) when its last client leaves: the
    // xdotool that puts the pointer stays connected until the engine is.
    ASSERT_EQ(std::system(("xdotool mousemove " + at(first) + " sleep 3 &").c_str()), 0);
    ASSERT_EQ(std::system(("for i in $(seq 100); do xdotool getmouselocation | grep -q 'x:" +
                           std::to_string(first.x) + " y:" + std::to_string(first.y) +
                           " ' && exit 0; sleep 0.02; done; exit 1")
                              .c_str()),
              0);
    UseWindowedMode(1.5);  // a 960 x 720 window in the middle of the 1280 x 1024 desktop
    ASSERT_EQ(SetWindowCaptionText("QvPointerStill"), 0);
    ASSERT_EQ(InitializeLibrary(), 0);
    // Windowed: desktop pixels from the client's corner, divided by the scale.
    auto windowed = [](const Place& p) {
        Rect client{};
        GetDrawClientRect(&client);
        return std::to_string(int((p.x - client.left) / 1.5)) + "," +
               std::to_string(int((p.y - client.top) / 1.5));
    };
    // Full screen: the 640 x 480 screen shown as 1280 x 960 with 32-pixel bars above and below.
    auto fullScreen = [](const Place& p) {
        return std::to_string(p.x * 640 / 1280) + "," + std::to_string((p.y - 32) * 480 / 960);
    };
    auto read = [] {
        int x = -1, y = -1;
        EXPECT_EQ(GetMouseCursorPos(&x, &y), 0);
        return std::to_string(x) + "," + std::to_string(y);
    };
    // Reads once the desktop's events have come in.
    auto readSettled = [&] {
        for (uint32_t start = plat::MilliClock(); plat::MilliClock() - start < 300; plat::SleepMs(10))
            ProcessMessage();
        return read();
    };
    // Reads until the moved pointer is read at the wanted place, for up to two seconds.
    auto readMoved = [&](const std::string& wanted) {
        std::string got;
        for (uint32_t start = plat::MilliClock(); got != wanted && plat::MilliClock() - start < 2000;
             plat::SleepMs(10)) {
            ProcessMessage();
            got = read();
        }
        return got;
    };
    SCOPED_TRACE("started");
    EXPECT_EQ(read(), windowed(first));
    EXPECT_EQ(readSettled(), windowed(first));
    ASSERT_EQ(ChangeWindowMode(0), 0);
    {
        SCOPED_TRACE("full screen");
        EXPECT_EQ(read(), fullScreen(first));
        EXPECT_EQ(readSettled(), fullScreen(first));
        ASSERT_EQ(std::system(("xdotool mousemove " + at(second)).c_str()), 0);
        EXPECT_EQ(readMoved(fullScreen(second)), fullScreen(second));
    }
    ASSERT_EQ(ChangeWindowMode(1), 0);
    SCOPED_TRACE("windowed again");
    EXPECT_EQ(read(), windowed(second));
    EXPECT_EQ(readSettled(), windowed(second));
}
