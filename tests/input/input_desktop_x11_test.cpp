// Keys typed at the real window of an X server (with xdotool), as the program reads them: held
// keys in their codes, a short tap seen by the next read of its key however many keys a frame
// reads, nothing left held after the focus goes, mouse buttons, the waits for a key, a click or a
// character taking the press that ended them, and typed text in the character ring. Only the
// desktop_x11_input test runs these (under Xvfb, with QV_DESKTOP_X11_TEST set).
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "input_test_support.h"
#include "platform/system/system.h"

namespace {

using namespace inputtest;

class InputDesktopX11Test : public InputTest {
  protected:
    void SetUp() override {
        if (!getenv("QV_DESKTOP_X11_TEST")) GTEST_SKIP() << "runs only under the desktop_x11_input test";
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "xdotool is not installed";
        InputTest::SetUp();
        snprintf(Settings().windowTitle, sizeof Settings().windowTitle, "%s", "QvInputX11");
        Start();
        // The window takes the focus, as a user's click would give it.
        Pump();
        ASSERT_EQ(Xdotool("search --sync --name QvInputX11 windowfocus --sync"), 0);
    }
    static int Xdotool(const std::string& args) { return std::system(("xdotool " + args).c_str()); }
    // Reads the keys until the wanted ones are held (the X server delivers in its own time).
    static std::set<int> AwaitHeld(const std::set<int>& wanted) {
        std::set<int> held;
        for (uint32_t start = plat::MilliClock(); plat::MilliClock() - start < 2000; plat::SleepMs(10)) {
            held.clear();
            std::vector<char> keys = Keys();
            for (int i = 0; i < 256; ++i)
                if (keys[size_t(i)]) held.insert(i);
            if (held == wanted) break;
        }
        return held;
    }
    // Reads the keys until the given one is held, among others or alone.
    static bool AwaitHeldAmong(int code) {
        for (uint32_t start = plat::MilliClock(); plat::MilliClock() - start < 2000; plat::SleepMs(10))
            if (Keys()[size_t(code)]) return true;
        return false;
    }
    // Reads the mouse buttons until they are the wanted ones.
    static int AwaitButtons(int wanted) {
        int bits = -1;
        for (uint32_t start = plat::MilliClock(); plat::MilliClock() - start < 2000; plat::SleepMs(10)) {
            Pump();
            bits = GetMouseButtonBits();
            if (bits == wanted) break;
        }
        return bits;
    }
    // Takes what reaches the character ring until it holds count bytes.
    static std::string AwaitTyped(size_t count) {
        std::string typed;
        for (uint32_t start = plat::MilliClock(); plat::MilliClock() - start < 3000 && typed.size() < count;
             plat::SleepMs(10)) {
            Pump();
            while (char c = ReadInputChar(1)) typed += c;
        }
        return typed;
    }
    // What a wait took is gone from every view the moment it returns and on the next frame: the
    // keys (as an array and one by one), the first key pressed, a pad's keyboard bits and the mouse
    // buttons.
    static void ExpectNothingHeldAfterTheWait(const char* when) {
        SCOPED_TRACE(when);
        std::vector<char> keys = Keys();
        std::set<int> held;
        for (int i = 0; i < 256; ++i)
            if (keys[size_t(i)]) held.insert(i);
        EXPECT_EQ(held, std::set<int>{});
        for (int code : {QV_KEY_X, QV_KEY_ENTER, QV_KEY_F}) EXPECT_EQ(IsKeyDown(code), 0) << code;
        EXPECT_EQ(GetFirstPressedKey(), 0);
        EXPECT_EQ(ReadPadBits(0x1000), 0);
        EXPECT_EQ(GetMouseButtonBits(), 0);
    }
};

TEST_F(InputDesktopX11Test, TypedKeysReadWithTheirCodesWhileHeld) {
    ASSERT_EQ(Xdotool("keydown space keydown a keydown Up"), 0);
    EXPECT_EQ(AwaitHeld({0x39, 0x1E, 0xC8}), (std::set<int>{0x39, 0x1E, 0xC8}));
    ASSERT_EQ(Xdotool("keyup space keyup a keyup Up"), 0);
    EXPECT_EQ(AwaitHeld({}), std::set<int>{});
}

TEST_F(InputDesktopX11Test, AShortTapIsHeldThroughTheNextFrame) {
    Keys();
    for (const char* key : {"space", "Escape"}) {
        SCOPED_TRACE(key);
        const int code = std::string(key) == "space" ? 0x39 : 0x01;
        ASSERT_EQ(Xdotool(std::string("key --delay 0 ") + key), 0);
        plat::SleepMs(200);  // a slow frame: the press and the release both wait for the next
        ProcessMessage();
        EXPECT_EQ(IsKeyDown(0xCD), 0);  // the frame's first read
        for (int step = 0; step < 3; ++step) {
            plat::SleepMs(15);  // drawing
            EXPECT_EQ(Keys()[size_t(code)], 1) << step;
        }
        ProcessMessage();
        plat::SleepMs(2);
        EXPECT_EQ(Keys()[size_t(code)], 0);
    }
}

// Frames of 80 ms that read Space right after ProcessMessage and the left arrow and Escape
// 40 ms later, against taps of Space (xdotool's press and release at once) sent 0.3 s apart:
// every tap is seen, as a press in one frame, whichever read came first after it.
TEST_F(InputDesktopX11Test, EveryShortTapIsSeenWhenAFrameReadsSeveralKeys) {
    constexpr int kTaps = 6;
    const std::string done = "space_taps_done";
    std::remove(done.c_str());
    ASSERT_EQ(std::system(("(for i in $(seq " + std::to_string(kTaps) +
                           "); do xdotool key --delay 0 space; sleep 0.3; done; touch " + done + ") &")
                              .c_str()),
              0);
    int presses = 0;
    bool last = false;
    // Until the last tap's frame has passed (a loaded machine's xdotool may be slow: 20 s at most).
    uint32_t doneAt = 0;
    for (const uint32_t start = plat::MilliClock(); plat::MilliClock() - start < 20000;) {
        if (!doneAt)
            if (std::FILE* f = std::fopen(done.c_str(), "r")) {
                std::fclose(f);
                doneAt = plat::MilliClock();
            }
        if (doneAt && plat::MilliClock() - doneAt > 300) break;
        ProcessMessage();
        const bool space = IsKeyDown(QV_KEY_SPACE) == 1;
        presses += space && !last;
        last = space;
        plat::SleepMs(40);
        IsKeyDown(QV_KEY_LEFT);
        IsKeyDown(QV_KEY_ESCAPE);
        plat::SleepMs(40);
    }
    EXPECT_NE(doneAt, 0u) << "the taps were not all sent";
    EXPECT_EQ(presses, kTaps);
}

TEST_F(InputDesktopX11Test, NothingIsLeftHeldAfterTheFocusGoes) {
    ASSERT_EQ(Xdotool("keydown space"), 0);
    EXPECT_EQ(AwaitHeld({0x39}), std::set<int>{0x39});
    SetRunWhileInactive(1);
    // The focus goes to the root window, and the release happens there.
    ASSERT_EQ(Xdotool("search --maxdepth 0 --name '' windowfocus"), 0);
    EXPECT_EQ(AwaitHeld({}), std::set<int>{});
    Xdotool("keyup space");
}

TEST_F(InputDesktopX11Test, MouseButtonsHeldReadAsBitsOnBothPaths) {
    ASSERT_EQ(Xdotool("search --name QvInputX11 mousemove --window %1 20 20"), 0);
    for (int path = 0; path < 2; ++path) {
        SCOPED_TRACE(path);
        if (path == 1) {
            TermInputSystem();
            EnableDirectInput(0);
            Keys();  // starts input again, without an input object
        }
        ASSERT_EQ(Xdotool("mousedown 1 mousedown 2"), 0);
        EXPECT_EQ(AwaitButtons(0x05), 0x05);
        ASSERT_EQ(Xdotool("mouseup 1 mouseup 2 mousedown 3"), 0);
        EXPECT_EQ(AwaitButtons(0x02), 0x02);
        ASSERT_EQ(Xdotool("mouseup 3"), 0);
        EXPECT_EQ(AwaitButtons(0), 0);
    }
}

// The waits for a key, a click or a typed character, each ended by a tap made while it waits
// (after 0.3 s, when the wait has long let go of anything held before it; tapped
// again each second in case a loaded machine started the wait late) and read once the tap's
// release has been sent; then by a key or button pressed and still held. On both paths: with
// an input object, and through the window's keys.
TEST_F(InputDesktopX11Test, WaitsTakeThePressThatEndedThemAndAKeyStillHeldStaysHeld) {
    ASSERT_EQ(Xdotool("search --name QvInputX11 mousemove --window %1 20 20"), 0);
    const struct {
        const char* name;
        int (*wait)();
        const char* tap;  // xdotool's words for a press of 50 ms, as a hand gives one
        int result;
        bool bothPaths;  // the character waits read the ring, the same on both paths
    } waits[] = {
        {"key", [] { return WaitAnyKey(); }, "keydown x sleep 0.05 keyup x", QV_KEY_X, true},
        {"click", [] { return WaitAnyKey(); }, "mousedown 1 sleep 0.05 mouseup 1", -1, true},
        {"character", [] { return int(AwaitInputChar(1)); }, "keydown x sleep 0.05 keyup x", 'x', false},
        {"character, multi-byte",
         [] {
             char c[2] = {};
             return AwaitInputCharMultiByte(c, 1) == 1 ? int(c[0]) : -2;
         },
         "keydown x sleep 0.05 keyup x", 'x', false},
    };
    int round = 0;
    for (int path = 0; path < 2; ++path) {
        SCOPED_TRACE(path);
        if (path == 1) {
            TermInputSystem();
            EnableDirectInput(0);
            Keys();  // starts input again, without an input object
        }
        for (const auto& w : waits) {
            if (path == 1 && !w.bothPaths) continue;
            SCOPED_TRACE(w.name);
            FlushInputCharRing();
            // Each round's own files: a round's taps end when its wait has ended. Waits that no
            // tap ends would hang: the window's connection is cut after ten.
            const std::string done = "taps_done" + std::to_string(++round),
                              tapped = "tapped" + std::to_string(round);
            std::remove(done.c_str());
            std::remove(tapped.c_str());
            ASSERT_EQ(
                std::system(("(sleep 0.3; for i in $(seq 10); do [ -e " + done + " ] && exit; xdotool " +
                             w.tap + "; touch " + tapped + "; sleep 1; done; [ -e " + done +
                             " ] || xdotool search --name QvInputX11 windowkill) &")
                                .c_str()),
                0);
            EXPECT_EQ(w.wait(), w.result);
            if (std::FILE* f = std::fopen(done.c_str(), "w")) std::fclose(f);
            // The wait ends on the press; the release has reached the window once xdotool is done.
            for (uint32_t start = plat::MilliClock(); plat::MilliClock() - start < 2000; plat::SleepMs(5))
                if (std::FILE* f = std::fopen(tapped.c_str(), "r")) {
                    std::fclose(f);
                    break;
                }
            ExpectNothingHeldAfterTheWait("at once");
            Pump();
            ExpectNothingHeldAfterTheWait("the next frame");
        }
        // Pressed while the wait runs and held on: held after it, until let go.
        ASSERT_EQ(std::system("(sleep 0.3; xdotool keydown c) &"), 0);
        EXPECT_EQ(WaitAnyKey(), QV_KEY_C);
        Pump();
        EXPECT_EQ(AwaitHeld({QV_KEY_C}), std::set<int>{QV_KEY_C});
        EXPECT_EQ(IsKeyDown(QV_KEY_C), 1);
        EXPECT_EQ(GetFirstPressedKey(), QV_KEY_C);
        EXPECT_EQ(ReadPadBits(0x1000), 0x10 << 2);  // C is the pad's third button
        ASSERT_EQ(Xdotool("keyup c"), 0);
        EXPECT_EQ(AwaitHeld({}), std::set<int>{});
        ASSERT_EQ(std::system("(sleep 0.3; xdotool mousedown 1) &"), 0);
        EXPECT_EQ(WaitAnyKey(), -1);
        EXPECT_EQ(AwaitButtons(0x01), 0x01);
        ASSERT_EQ(Xdotool("mouseup 1"), 0);
        EXPECT_EQ(AwaitButtons(0), 0);
    }
}

TEST_F(InputDesktopX11Test, TypedTextReachesTheRingAsShiftJis) {
    FlushInputCharRing();
    // UTF-8 for "a" and the hiragana a, which arrive as "a" and 0x82 0xA0.
    // xdotool maps a spare key to the hiragana only while it types, so the window must read
    // the keys meanwhile: xdotool runs beside the test, slowly enough for a slow build.
    ASSERT_EQ(Xdotool("type --delay 250 'a\xE3\x81\x82' &"), 0);
    EXPECT_EQ(AwaitTyped(3), "a\x82\xA0");
    ASSERT_EQ(Xdotool("key --delay 30 Delete Left BackSpace Home"), 0);
    EXPECT_EQ(AwaitTyped(3), "\x10\x1D\x08");
}

// Each named key code is the code the engine reports for that key of the desktop's keyboard
// (the keys whose place does not move between layouts). A key may hold a second code beside
// its own (a right-hand Shift or Ctrl holds the plain one's), so the named code is looked for
// among those held.
TEST_F(InputDesktopX11Test, NamedKeyCodesAreTheCodesOfTheirKeys) {
    const struct {
        const char* keysym;
        int code;
    } keys[] = {
        {"Escape", QV_KEY_ESCAPE},
        {"1", QV_KEY_1},
        {"0", QV_KEY_0},
        {"minus", QV_KEY_MINUS},
        {"equal", QV_KEY_EQUALS},
        {"BackSpace", QV_KEY_BACKSPACE},
        {"Tab", QV_KEY_TAB},
        {"q", QV_KEY_Q},
        {"p", QV_KEY_P},
        {"bracketleft", QV_KEY_LEFT_BRACKET},
        {"bracketright", QV_KEY_RIGHT_BRACKET},
        {"Return", QV_KEY_ENTER},
        {"Control_L", QV_KEY_LEFT_CTRL},
        {"a", QV_KEY_A},
        {"l", QV_KEY_L},
        {"semicolon", QV_KEY_SEMICOLON},
        {"apostrophe", QV_KEY_APOSTROPHE},
        {"grave", QV_KEY_GRAVE},
        {"Shift_L", QV_KEY_LEFT_SHIFT},
        {"z", QV_KEY_Z},
        {"m", QV_KEY_M},
        {"comma", QV_KEY_COMMA},
        {"period", QV_KEY_PERIOD},
        {"slash", QV_KEY_SLASH},
        {"Shift_R", QV_KEY_RIGHT_SHIFT},
        {"KP_Multiply", QV_KEY_NUMPAD_MULTIPLY},
        {"Alt_L", QV_KEY_LEFT_ALT},
        {"space", QV_KEY_SPACE},
        {"F1", QV_KEY_F1},
        {"F10", QV_KEY_F10},
        {"F11", QV_KEY_F11},
        {"F12", QV_KEY_F12},
        {"KP_Subtract", QV_KEY_NUMPAD_MINUS},
        {"KP_Add", QV_KEY_NUMPAD_PLUS},
        {"KP_Enter", QV_KEY_NUMPAD_ENTER},
        {"Control_R", QV_KEY_RIGHT_CTRL},
        {"KP_Divide", QV_KEY_NUMPAD_DIVIDE},
        {"Home", QV_KEY_HOME},
        {"Up", QV_KEY_UP},
        {"Prior", QV_KEY_PAGE_UP},
        {"Left", QV_KEY_LEFT},
        {"Right", QV_KEY_RIGHT},
        {"End", QV_KEY_END},
        {"Down", QV_KEY_DOWN},
        {"Next", QV_KEY_PAGE_DOWN},
        {"Insert", QV_KEY_INSERT},
        {"Delete", QV_KEY_DELETE},
        {"Super_L", QV_KEY_LEFT_SUPER},
        {"Menu", QV_KEY_MENU},
    };
    for (const auto& key : keys) {
        SCOPED_TRACE(key.keysym);
        ASSERT_EQ(Xdotool(std::string("keydown ") + key.keysym), 0);
        EXPECT_TRUE(AwaitHeldAmong(key.code));
        ASSERT_EQ(Xdotool(std::string("keyup ") + key.keysym), 0);
        EXPECT_EQ(AwaitHeld({}), std::set<int>{});
    }
}

}  // namespace
