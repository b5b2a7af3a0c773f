// The mouse cursor's visibility and position in drawing coordinates, and the two waits that
// keep messages flowing.
#include <atomic>
#include <thread>

#include "app/mouse_cursor.h"
#include "app/waits.h"
#include "library_life_test_support.h"
#include "platform/system/system.h"
#include "platform/window/window.h"

namespace {

using namespace lifetest;

class CursorTest : public LibraryLifeTest {
  protected:
    void Start(int windowed, double scale = 0.0) {
        Settings().windowed = windowed;
        Settings().windowScale = scale;
        ASSERT_EQ(InitializeLibrary(), 0);
        main_ = GetMainWindowHwnd();
    }
    // Moves the mouse to a client position as the desktop reports it.
    void MoveMouse(int x, int y) {
        plat::InjectMouseMove(main_, x, y);
        ASSERT_EQ(ProcessMessage(), 0);
    }
    QvWindow* main_ = nullptr;
};

TEST_F(CursorTest, VisibilitySettingHidesAndShowsTheCursor) {
    Start(1);
    EXPECT_EQ(SetMouseCursorVisible(0), 0);
    EXPECT_EQ(GetMouseVisibleFlag(), 0);
    EXPECT_EQ(IsMouseCursorHidden_NoLock(), 1);
    // The desktop's display count went just below zero, and back to zero when shown again.
    EXPECT_EQ(plat::ShowCursor(false), -2);
    plat::ShowCursor(true);
    EXPECT_EQ(SetMouseCursorVisible(1), 0);
    EXPECT_EQ(IsMouseCursorHidden_NoLock(), 0);
    EXPECT_EQ(plat::ShowCursor(false), -1);
    plat::ShowCursor(true);
    // Shut-down leaves the cursor showing.
    SetMouseCursorVisible(0);
    EXPECT_EQ(TerminateLibrary(), 0);
    EXPECT_EQ(IsMouseCursorHidden_NoLock(), 0);
}

// A cursor hidden before start-up shows again in the windowed window: the state clear of
// start-up forgets what was applied, so the window's setting reaches the desktop.
TEST_F(CursorTest, CursorHiddenBeforeStartUpShowsInTheWindow) {
    EXPECT_EQ(SetMouseCursorVisible(0), 0);
    Start(1);
    EXPECT_EQ(IsMouseCursorHidden_NoLock(), 0);
    EXPECT_EQ(plat::ShowCursor(false), -1);  // the display count was back at 0
    plat::ShowCursor(true);
}

struct PositionCase {
    const char* name;
    int windowed;
    double scale;
    int mouseX, mouseY;  // client position the desktop reports
    int x, y;            // drawing position
};
class CursorPositionTest : public CursorTest, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(CursorPositionTest, PositionIsInDrawingPixels) {
    const PositionCase& c = GetParam();
    Start(c.windowed, c.scale);
    MoveMouse(c.mouseX, c.mouseY);
    int x = -1, y = -1;
    EXPECT_EQ(GetMouseCursorPos(&x, &y), 0);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(GetMouseCursorPos(nullptr, nullptr), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, CursorPositionTest,
                         ::testing::Values(PositionCase{"WindowedScale1", 1, 1.0, 100, 40, 100, 40},
                                           PositionCase{"WindowedScale2", 1, 2.0, 100, 41, 50, 20},
                                           PositionCase{"WindowedScaleHalf", 1, 0.5, 33, 10, 66, 20},
                                           PositionCase{"FullScreen", 0, 2.0, 100, 40, 100, 40}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CursorTest, MovingTheMouseClampsToTheScreenAndIsNotScaled) {
    Start(1, 2.0);
    struct Move {
        int x, y, wantX, wantY;  // wanted in drawing pixels at scale 2
    };
    for (const Move& m : {Move{20, 30, 10, 15}, Move{-5, 9999, 0, 240}, Move{700, -1, 320, 0}}) {
        EXPECT_EQ(SetMouseCursorPos(m.x, m.y), 0);
        int x = 0, y = 0;
        GetMouseCursorPos(&x, &y);
        EXPECT_EQ(x, m.wantX) << m.x;
        EXPECT_EQ(y, m.wantY) << m.y;
    }
}

// ---------------------------------------------------------------- waits

std::atomic<int> g_userMessages{0};
void CountUserMessages(QvWindow*, unsigned int message, uintptr_t, intptr_t) {
    if (message == plat::kMsgUser + 3) g_userMessages++;
}

class WaitThreadsTest : public CursorTest {
  protected:
    void TearDown() override {
        SetPressedKeyQuery(nullptr);
        CursorTest::TearDown();
    }
};

TEST_F(WaitThreadsTest, WaitMillisecondsLastsAtLeastItsTimeWhileMessagesFlow) {
    Start(1);
    g_userMessages = 0;
    Settings().messageHook = CountUserMessages;
    plat::PostMessage(main_, plat::kMsgUser + 3, 0, 0);
    EXPECT_EQ(WaitMilliseconds(0), 0);  // one pump
    EXPECT_EQ(g_userMessages.load(), 1);

    std::thread poster([&] {
        plat::SleepMs(30);
        plat::PostMessage(main_, plat::kMsgUser + 3, 0, 0);
    });
    uint32_t start = plat::MilliClock();
    EXPECT_EQ(WaitMilliseconds(100), 0);
    uint32_t waited = plat::MilliClock() - start;
    EXPECT_GE(waited, 100u);
    // Dispatched inside the wait; a slow machine may start the poster late, past the first
    // wait, so a few more waits (each dispatching too) are given it before the count is read.
    for (int more = 0; more < 20 && g_userMessages.load() < 2; ++more) EXPECT_EQ(WaitMilliseconds(100), 0);
    poster.join();
    EXPECT_EQ(g_userMessages.load(), 2);
    Settings().messageHook = nullptr;
}

TEST_F(WaitThreadsTest, ClosingTheWindowEndsALongWait) {
    Start(1);
    std::thread closer([&] {
        plat::SleepMs(50);
        plat::InjectCloseRequest(main_);
    });
    uint32_t start = plat::MilliClock();
    EXPECT_EQ(WaitMilliseconds(60000), 0);
    closer.join();
    EXPECT_LT(plat::MilliClock() - start, 60000u);
    EXPECT_EQ(ProcessMessage(), -1);
    EXPECT_EQ(WaitAnyKey(), 0);
}

// A keyboard that holds key 5 for a while, lets go, and then presses key 7.
std::atomic<int> g_keyCalls{0};
int HeldThenPressed() {
    int n = g_keyCalls++;
    if (n < 20) return 5;
    if (n < 40) return 0;
    return 7;
}

TEST_F(WaitThreadsTest, WaitAnyKeyWaitsForTheHeldKeyToGoAndThenForANewPress) {
    Start(1);
    g_keyCalls = 0;
    SetPressedKeyQuery(HeldThenPressed);
    EXPECT_EQ(WaitAnyKey(), 7);
    EXPECT_EQ(g_keyCalls.load(), 41);
}

}  // namespace

namespace {

// A press from the desktop ends the wait with the engine's key code (Space 0x39), or -1 for a
// mouse button; a focus loss forgets what was held, so the next wait needs a new press.
TEST_F(WaitThreadsTest, WaitAnyKeyEndsOnAKeyOrButtonPressedOnTheWindow) {
    Start(1);
    struct Press {
        int mouseButton;  // 0 for the key
        int expected;
    };
    const Press presses[] = {{0, 0x39}, {1, -1}, {3, -1}};
    for (const Press& p : presses) {
        // A press that lands before the wait has looked at the keys counts as held from before,
        // and the wait then waits for its release; on a slow machine the wait can start late,
        // so the presser lets go and presses again, as a player would, until the wait has ended.
        std::atomic<bool> ended{false};
        auto press = [&](bool down) {
            if (p.mouseButton == 0)
                plat::InjectKey(main_, plat::kKeySpace, down, 0);
            else
                plat::InjectMouseButton(main_, p.mouseButton, down, 10, 10);
        };
        std::thread presser([&] {
            for (int tries = 0; tries < 20 && !ended; ++tries) {
                plat::SleepMs(30);
                press(true);
                for (int waited = 0; waited < 300 && !ended; waited += 10) plat::SleepMs(10);
                if (ended) break;
                press(false);
            }
        });
        EXPECT_EQ(WaitAnyKey(), p.expected);
        ended = true;
        presser.join();
        // A focus loss lets go of everything, so the next wait needs a new press.
        plat::InjectFocus(main_, false);
        plat::InjectFocus(main_, true);
        while (!IsApplicationActive()) ProcessMessage();
    }
}

}  // namespace
