// The Enter of the player's Alt+Enter typed at a real window (xdotool on an X server) while a
// game's frames read Enter as an edge, one way through IsKeyDown and one through the key state
// array, and a key-input line takes the typing: while the player's switch is allowed the chord's
// Enter never reads as pressed and types no '\r', whichever way its keys go down and up; a plain
// Enter reads once and ends the line. With the switch not allowed, Alt+Enter's Enter reads. Only
// the desktop_x11_alt_enter test runs these (under Xvfb, with QV_DESKTOP_X11_TEST set).
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "library_life_test_support.h"
#include "screen/screen.h"
#include "screen/screen_state.h"
#include "platform/system/system.h"

namespace alt_enter_keys_desktop {

using namespace lifetest;

// What the game's frames have seen so far.
struct Seen {
    int switches = 0;
    int enterPresses = 0;       // IsKeyDown(QV_KEY_ENTER) going from 0 to 1
    int arrayEnterPresses = 0;  // the key state array's Enter going from 0 to 1
    bool enter = false, arrayEnter = false;
    int windowed = 1;
};

void OnPlayersSwitch(void* data) {
    (void)data;
    SetDrawTarget(-2);
}

// A step of the player's: xdotool's words, what the frames wait for once xdotool is done, and
// what the game has seen by then in all.
enum class Until { kSwitch, kEnterPress, kAFewFrames };
struct Step {
    const char* what;
    const char* keys;
    Until until;
    int switches;
    int enterPresses;
    int lineState;  // the key-input line: 0 editing, 1 ended by a '\r'
};

class AltEnterKeysDesktopTest : public LibraryLifeTest, public ::testing::WithParamInterface<RoadMode> {
  protected:
    void SetUp() override {
        if (!getenv("QV_DESKTOP_X11_TEST")) GTEST_SKIP() << "runs only under the desktop_x11_alt_enter test";
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "xdotool is not installed";
        LibraryLifeTest::SetUp();
        screen::ResetScreenState();
        // The switches follow each other here: the display's settling pause is not under test.
        screen::SetModeChangeSleepForTests([](int) {});
        title_ = std::string("QvAltEnterKeys") + GetParam().name;
    }
    void TearDown() override {
        LibraryLifeTest::TearDown();
        screen::SetModeChangeSleepForTests(nullptr);
        screen::ResetScreenState();
    }
    static int Xdotool(const std::string& args) { return std::system(("xdotool " + args).c_str()); }

    // A frame of the game: its ProcessMessage, a draw, the reads of Enter, a flip.
    void Frame() {
        ASSERT_EQ(ProcessMessage(), 0);
        if (IsWindowedMode() != seen_.windowed) {
            seen_.windowed = IsWindowedMode();
            ++seen_.switches;
        }
        ASSERT_EQ(SetDrawTarget(-2), 0);
        ClearDrawTargetImage();
        DrawColorBox(0, 0, 40, 40, MakeScreenColorValue(255, 255, 255), 1);
        const bool enter = IsKeyDown(QV_KEY_ENTER) == 1;
        seen_.enterPresses += enter && !seen_.enter;
        seen_.enter = enter;
        char keys[256] = {};
        ASSERT_EQ(GetKeyStateArray(keys), 0);
        const bool arrayEnter = keys[QV_KEY_ENTER] != 0;
        seen_.arrayEnterPresses += arrayEnter && !seen_.arrayEnter;
        seen_.arrayEnter = arrayEnter;
        ASSERT_EQ(FlipOutputScreen(), 0);
    }

    // The player's keys at the window, given the focus first (a switch may have moved it), typed
    // while the frames go on; then frames until the step is seen, and a few more.
    void Play(const Step& step) {
        SCOPED_TRACE(step.what);
        const std::string done = "keys_done";
        std::remove(done.c_str());
        ASSERT_EQ(Xdotool("search --name " + title_ + " windowfocus --sync"), 0);
        ASSERT_EQ(std::system(("(xdotool " + std::string(step.keys) + "; touch " + done + ") &").c_str()), 0);
        const Seen before = seen_;
        const std::function<bool()> seen[] = {
            [&] { return seen_.switches > before.switches; },
            [&] { return seen_.enterPresses > before.enterPresses; },
            [] { return true; },
        };
        bool typed = false, arrived = false;
        // A loaded machine's xdotool may be slow: 20 s at most.
        for (const uint32_t start = plat::MilliClock();
             !(typed && arrived) && plat::MilliClock() - start < 20000;) {
            Frame();
            if (std::FILE* f = typed ? nullptr : std::fopen(done.c_str(), "r")) {
                std::fclose(f);
                typed = true;
            }
            arrived = arrived || seen[int(step.until)]();
        }
        for (int frame = 0; frame < 6; ++frame) Frame();
        EXPECT_TRUE(typed && arrived);
        EXPECT_EQ(seen_.switches, step.switches);
        EXPECT_EQ(seen_.enterPresses, step.enterPresses);
        EXPECT_EQ(seen_.arrayEnterPresses, step.enterPresses);
        EXPECT_EQ(GetKeyInputHandleState(line_), step.lineState);
        if (step.lineState == 1) {
            ASSERT_EQ(ActivateKeyInputHandle(line_), 0);
        }
    }

    Seen seen_;
    int line_ = -1;
    std::string title_;
};

TEST_P(AltEnterKeysDesktopTest, TheChordsEnterReadsOnlyWhenTheSwitchIsNotAllowed) {
    ASSERT_EQ(ChangeWindowMode(1), 0);
    ASSERT_EQ(SetWindowCaptionText(title_.c_str()), 0);
    ASSERT_EQ(SetWindowModeSwitchable(1, &OnPlayersSwitch, nullptr), 0);
    StartOnRoad(320, 240, GetParam());
    line_ = CreateKeyInputHandle(16, 0, 0, 0);
    ASSERT_GE(line_, 0);
    ASSERT_EQ(ActivateKeyInputHandle(line_), 0);
    ASSERT_EQ(Xdotool("search --sync --name " + title_ + " windowfocus --sync"), 0);

    // Held keys repeat here after about 0.7 s.
    const Step allowed[] = {
        {"Alt+Enter tapped", "key alt+Return", Until::kSwitch, 1, 0, 0},
        {"Enter tapped", "key Return", Until::kEnterPress, 1, 1, 1},
        {"Alt+Enter held, Alt let go first",
         "keydown alt keydown Return sleep 1.2 keyup alt sleep 0.2 keyup Return", Until::kSwitch, 2, 1, 0},
        {"Enter held, then Alt too", "keydown Return sleep 0.2 keydown alt sleep 1 keyup Return keyup alt",
         Until::kEnterPress, 2, 2, 1},
    };
    for (const Step& step : allowed) Play(step);
    EXPECT_EQ(IsWindowedMode(), 1);

    ASSERT_EQ(SetWindowModeSwitchable(0, nullptr, nullptr), 0);
    Play({"Alt+Enter tapped, the switch not allowed", "key alt+Return", Until::kEnterPress, 2, 3, 0});
    EXPECT_EQ(IsWindowedMode(), 1);
    EXPECT_EQ(TerminateLibrary(), 0);
}

const RoadMode kRoads[] = {
    {"Software32", Road::kSoftware, 32},
    {"Software16", Road::kSoftware, 16},
    {"Surfaces32", Road::kSurfaces, 32},
    {"Device32", Road::kDevice, 32},
};

INSTANTIATE_TEST_SUITE_P(Roads, AltEnterKeysDesktopTest, ::testing::ValuesIn(kRoads),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace alt_enter_keys_desktop
