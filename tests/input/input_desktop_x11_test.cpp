// Keys typed at the real window of an X server (with xdotool), as the program reads them: held
// keys in their codes, a short tap seen by the next read, nothing left held after the focus
// goes, mouse buttons, a key wait ended by a click, and typed text in the character ring. Only the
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

TEST_F(InputDesktopX11Test, AKeyWaitEndsOnAClick) {
    ASSERT_EQ(Xdotool("search --name QvInputX11 mousemove --window %1 20 20"), 0);
    // The wait first lets go of anything held, which may swallow one early click: clicks go
    // on until the wait has ended.
    std::remove("clicks_done");
    ASSERT_EQ(std::system("(for i in $(seq 50); do [ -e clicks_done ] && break; sleep 0.2; xdotool click 1; "
                          "done; rm -f clicks_done) &"),
              0);
    EXPECT_EQ(WaitAnyKey(), -1);
    std::FILE* done = std::fopen("clicks_done", "w");
    if (done) std::fclose(done);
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
