// The keyboard as a program reads it: keys pressed at the window in their key codes, short
// taps, focus loss, where each key's state comes from (device, key view, thread), the pacing
// of device reads, the lazy start, the key-code conversions and the keyboard's settings.
#include <set>
#include <thread>

#include "input_test_support.h"
#include "screen/screen.h"

namespace {

using namespace inputtest;

class KeyboardTest : public ClockedInputTest {
  protected:
    static void Press(int code, bool down, bool japanese = false) {
        ASSERT_TRUE(plat::InjectKeyCode(Window(), code, down, japanese));
        Pump();
    }
    // The codes read as held, the clock moved on first so that the snapshot is read again.
    static std::set<int> Held() {
        ++g_tick;
        std::vector<char> keys = Keys();
        std::set<int> held;
        for (int i = 0; i < 256; ++i) {
            EXPECT_TRUE(keys[size_t(i)] == 0 || keys[size_t(i)] == 1);
            if (keys[size_t(i)]) held.insert(i);
        }
        return held;
    }
};

struct KeyCase {
    const char* name;
    int code;
    bool japanese;
    std::set<int> held;
};

TEST_F(KeyboardTest, KeysHeldAtTheWindowReadWithTheirCodesUntilReleased) {
    const KeyCase cases[] = {
        {"space", 0x39, false, {0x39}},
        {"A", 0x1E, false, {0x1E}},
        {"Z", 0x2C, false, {0x2C}},
        {"1", 0x02, false, {0x02}},
        {"0", 0x0B, false, {0x0B}},
        {"minus", 0x0C, false, {0x0C}},
        {"enter", 0x1C, false, {0x1C}},
        {"escape", 0x01, false, {0x01}},
        {"backspace", 0x0E, false, {0x0E}},
        {"up", 0xC8, false, {0xC8}},
        {"left", 0xCB, false, {0xCB}},
        {"delete", 0xD3, false, {0xD3}},
        {"home", 0xC7, false, {0xC7}},
        {"page down", 0xD1, false, {0xD1}},
        {"pause", 0xC5, false, {0xC5}},
        {"F1", 0x3B, false, {0x3B}},
        {"F12", 0x58, false, {0x58}},
        {"left shift", 0x2A, false, {0x2A}},
        {"right ctrl", 0x9D, false, {0x9D}},
        {"right alt", 0xB8, false, {0xB8}},
        {"pad 2", 0x50, false, {0x50}},
        {"pad divide", 0xB5, false, {0xB5}},
        // Numeric-pad Enter shares Enter's virtual key, so the key view adds Enter.
        {"pad enter", 0x9C, false, {0x9C, 0x1C}},
        {"US left bracket", 0x1A, false, {0x1A}},
        {"JIS at", 0x91, true, {0x91}},
        {"JIS colon", 0x92, true, {0x92}},
        {"JIS semicolon", 0x27, true, {0x27}},
        {"JIS left bracket", 0x1A, true, {0x1A}},
        {"JIS right bracket", 0x1B, true, {0x1B}},
        {"JIS circumflex", 0x90, true, {0x90}},
        {"JIS backslash", 0x2B, true, {0x2B}},
        {"yen", 0x7D, false, {0x7D}},
        {"kanji", 0x94, true, {0x94}},
        {"henkan", 0x79, false, {0x79}},
        {"muhenkan", 0x7B, false, {0x7B}},
        {"kana", 0x70, false, {0x70}},
    };
    Start();
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Press(c.code, true, c.japanese);
        EXPECT_EQ(Held(), c.held);
        EXPECT_EQ(Held(), c.held);
        EXPECT_EQ(IsKeyDown(c.code), 1);
        Press(c.code, false, c.japanese);
        EXPECT_EQ(Held(), std::set<int>{});
        EXPECT_EQ(IsKeyDown(c.code), 0);
    }
}

TEST_F(KeyboardTest, ATapBetweenTwoReadsIsHeldUntilTheProgramsNextFrame) {
    for (bool throughKeyView : {false, true}) {
        SCOPED_TRACE(throughKeyView);
        SetKeyboardThroughWindows(throughKeyView ? 1 : 0);
        Start();
        Press(0x39, true);
        Press(0x39, false);
        EXPECT_EQ(Held(), std::set<int>{0x39});
        EXPECT_EQ(Held(), std::set<int>{0x39});
        Pump();
        EXPECT_EQ(Held(), std::set<int>{});
        // A program that never passes its messages sees the tap for a quarter second.
        Press(0x39, true);
        Press(0x39, false);
        EXPECT_EQ(Held(), std::set<int>{0x39});
        g_tick += 200;
        EXPECT_EQ(Held(), std::set<int>{0x39});
        g_tick += 100;
        EXPECT_EQ(Held(), std::set<int>{});
        TerminateLibrary();
    }
}

// Frames of 45 ms, each asking for Escape first and for the other keys after drawing: every
// press shorter than a frame, made while the last frame drew, is held through the whole next
// frame and gone in the one after; a key held across frames goes as soon as it is released.
TEST_F(KeyboardTest, PressesShorterThanASlowFrameAreHeldThroughTheNextFrame) {
    struct Tap {
        int code;
        int gapMs;  // between its press and its release, on the input clock
    };
    const Tap taps[] = {{0x39, 0}, {0x39, 5}, {0x01, 0}, {0xCD, 30}, {0x2E, 1}, {0xD0, 44}};
    for (bool throughKeyView : {false, true}) {
        SCOPED_TRACE(throughKeyView);
        SetKeyboardThroughWindows(throughKeyView ? 1 : 0);
        Start();
        for (const Tap& tap : taps) {
            SCOPED_TRACE(tap.code);
            ASSERT_TRUE(plat::InjectKeyCode(Window(), tap.code, true));
            g_tick += uint32_t(tap.gapMs);
            ASSERT_TRUE(plat::InjectKeyCode(Window(), tap.code, false));
            for (int frame = 0; frame < 2; ++frame) {
                ProcessMessage();
                IsKeyDown(0x01);  // the loop's own check reads the keyboard first
                for (int step = 0; step < 3; ++step) {
                    g_tick += 15;  // drawing
                    EXPECT_EQ(IsKeyDown(tap.code), frame == 0 ? 1 : 0)
                        << "frame " << frame << " step " << step;
                }
            }
        }
        // Held over several frames, then released: up at the next read, within its frame.
        Press(0xCD, true);
        ProcessMessage();
        ++g_tick;
        EXPECT_EQ(IsKeyDown(0xCD), 1);
        ProcessMessage();
        ++g_tick;
        EXPECT_EQ(IsKeyDown(0xCD), 1);
        ASSERT_TRUE(plat::InjectKeyCode(Window(), 0xCD, false));
        ++g_tick;
        EXPECT_EQ(IsKeyDown(0xCD), 0);
        TerminateLibrary();
    }
}

// Frames longer than a quarter second: a tap made while one computes reaches the engine with the
// next pass of messages and reads once in the next frame. A tap the engine took in before the
// frame's first key read is seen by that read, and then lasts a quarter second for the reads of its
// own key.
TEST_F(KeyboardTest, ATapInAFrameLongerThanAQuarterSecondReadsInTheNextFrame) {
    Start();
    auto tap = [] {
        ASSERT_TRUE(plat::InjectKeyCode(Window(), QV_KEY_SPACE, true));
        ASSERT_TRUE(plat::InjectKeyCode(Window(), QV_KEY_SPACE, false));
    };
    for (uint32_t frameMs : {300u, 2000u}) {
        SCOPED_TRACE(frameMs);
        ProcessMessage();
        EXPECT_EQ(IsKeyDown(QV_KEY_SPACE), 0);
        g_tick += frameMs / 2;
        tap();
        g_tick += frameMs / 2;
        ProcessMessage();
        ++g_tick;
        EXPECT_EQ(IsKeyDown(QV_KEY_SPACE), 1);
        ProcessMessage();
        ++g_tick;
        EXPECT_EQ(IsKeyDown(QV_KEY_SPACE), 0);
    }
    // Taken in by the frame's ProcessMessage, seen by its read of another key, and read itself
    // 0.2 s or 0.3 s later.
    for (uint32_t laterMs : {200u, 300u}) {
        SCOPED_TRACE(laterMs);
        tap();
        ProcessMessage();
        ++g_tick;
        EXPECT_EQ(IsKeyDown(QV_KEY_LEFT), 0);
        g_tick += laterMs;
        EXPECT_EQ(IsKeyDown(QV_KEY_SPACE), laterMs <= 250 ? 1 : 0);
        ProcessMessage();
        ++g_tick;
    }
    // Taken in by the frame's ProcessMessage, and the frame's first read 0.4 s or 0.6 s later.
    for (uint32_t laterMs : {400u, 600u}) {
        SCOPED_TRACE(laterMs);
        tap();
        ProcessMessage();
        g_tick += laterMs;
        EXPECT_EQ(IsKeyDown(QV_KEY_SPACE), laterMs <= 500 ? 1 : 0);
        ProcessMessage();
        ++g_tick;
    }
}

// Frames that read several keys, each at its own moment (Space first, then the left arrow, then
// Escape, 40 ms apart): a tap of any of them, made at any moment of a frame, is seen by the next
// read of that key, whatever the reads before it took, and by no read in the frames after.
TEST_F(KeyboardTest, ATapIsSeenByTheNextReadOfItsOwnKeyWhateverKeysAreReadBeforeIt) {
    const int reads[] = {QV_KEY_SPACE, QV_KEY_LEFT, QV_KEY_ESCAPE};
    constexpr int kReads = 3;
    for (bool throughKeyView : {false, true}) {
        SCOPED_TRACE(throughKeyView);
        SetKeyboardThroughWindows(throughKeyView ? 1 : 0);
        Start();
        for (int tapped = 0; tapped < kReads; ++tapped)
            // The tap's moment in the first frame: -1 before its ProcessMessage, i before the
            // frame's read i, kReads after its last read.
            for (int at = -1; at <= kReads; ++at) {
                SCOPED_TRACE(testing::Message() << "key " << reads[tapped] << " tapped at " << at);
                const int seenInFrame = at <= tapped ? 0 : 1;
                for (int frame = 0; frame < 3; ++frame) {
                    auto tapNow = [&](int moment) {
                        if (frame != 0 || moment != at) return;
                        ASSERT_TRUE(plat::InjectKeyCode(Window(), reads[tapped], true));
                        ASSERT_TRUE(plat::InjectKeyCode(Window(), reads[tapped], false));
                    };
                    tapNow(-1);
                    ProcessMessage();
                    for (int i = 0; i < kReads; ++i) {
                        tapNow(i);
                        g_tick += 40;
                        const int expected = i == tapped && frame == seenInFrame ? 1 : 0;
                        EXPECT_EQ(IsKeyDown(reads[i]), expected) << "frame " << frame << " read " << i;
                    }
                    tapNow(kReads);
                }
            }
        TerminateLibrary();
    }
}

// What each kind of read takes: taps of Enter, Space and the right arrow, made before a frame,
// seen by one read in it; the next frame's reads find the keys that read looked at released, and
// the others still pressed.
TEST_F(KeyboardTest, AReadTakesTheKeptPressesOfTheKeysItLooksAtAndNoOthers) {
    struct ReaderCase {
        const char* name;
        int (*read)();
        std::set<int> taken;
    };
    const ReaderCase cases[] = {
        {"the whole array",
         [] { return int(Keys()[QV_KEY_SPACE]); },
         {QV_KEY_ENTER, QV_KEY_SPACE, QV_KEY_RIGHT}},
        {"one key", [] { return IsKeyDown(QV_KEY_SPACE); }, {QV_KEY_SPACE}},
        // Space and the arrows are among the pad's keys, Enter is not.
        {"a pad's keyboard bits", [] { return ReadPadBits(0x1000); }, {QV_KEY_SPACE, QV_KEY_RIGHT}},
        {"a pad's stick",
         [] {
             int x = 0;
             ReadPadStickXY(&x, nullptr, 0x1000);
             return x;
         },
         {QV_KEY_RIGHT}},
        {"the first key pressed",
         [] { return GetFirstPressedKey(); },
         {QV_KEY_ENTER, QV_KEY_SPACE, QV_KEY_RIGHT}},
    };
    const int taps[] = {QV_KEY_ENTER, QV_KEY_SPACE, QV_KEY_RIGHT};
    Start();
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (int code : taps) {
            ASSERT_TRUE(plat::InjectKeyCode(Window(), code, true));
            ASSERT_TRUE(plat::InjectKeyCode(Window(), code, false));
        }
        ProcessMessage();
        ++g_tick;
        EXPECT_NE(c.read(), 0);
        ProcessMessage();
        ++g_tick;
        for (int code : taps) EXPECT_EQ(IsKeyDown(code), c.taken.count(code) ? 0 : 1) << code;
        ProcessMessage();
        ++g_tick;
        for (int code : taps) EXPECT_EQ(IsKeyDown(code), 0) << code;
    }
}

// While the player's switch is allowed, the Enter of Alt+Enter is the window's: no read finds it,
// held or tapped, through the input device or the key view, and it types nothing, even when Alt
// is let go first; Alt itself reads. A plain Enter reads and types its '\r', and Alt+Enter's Enter
// reads once the switch is not allowed.
TEST_F(KeyboardTest, TheEnterOfAltEnterReadsNowhereWhileThePlayersSwitchIsAllowed) {
    auto key = [](uint32_t vk, bool down, bool alt) {
        ASSERT_TRUE(plat::InjectKey(Window(), vk, down, alt ? plat::kModAlt : 0));
    };
    // The switches the chord makes follow each other here, on a software screen: the display's
    // settling pause is not under test.
    struct QuickSwitches {
        QuickSwitches() {
            screen::SetModeChangeSleepForTests([](int) {});
        }
        ~QuickSwitches() {
            screen::SetModeChangeSleepForTests(nullptr);
            SetSoftwareRenderFlag(0);
        }
    } quick;
    for (bool throughKeyView : {false, true}) {
        SCOPED_TRACE(throughKeyView);
        SetKeyboardThroughWindows(throughKeyView ? 1 : 0);
        UseWindowedMode();
        SetSoftwareRenderFlag(1);
        ASSERT_EQ(InitializeLibrary(), 0);
        for (bool allowed : {true, false}) {
            SCOPED_TRACE(allowed);
            ASSERT_EQ(SetWindowModeSwitchable(allowed ? 1 : 0, nullptr, nullptr), 0);
            FlushInputCharRing();
            // A tap of the chord between two frames.
            key(plat::kKeyAlt, true, true);
            key(plat::kKeyReturn, true, true);
            key(plat::kKeyReturn, false, true);
            key(plat::kKeyAlt, false, false);
            ++g_tick;
            EXPECT_EQ(GetFirstPressedKey(), allowed ? QV_KEY_LEFT_ALT : QV_KEY_ENTER);
            EXPECT_EQ(IsKeyDown(QV_KEY_ENTER), allowed ? 0 : 1);
            EXPECT_EQ(Keys()[QV_KEY_ENTER], allowed ? 0 : 1);
            EXPECT_EQ(ReadInputChar(1), 0);
            ProcessMessage();
            ++g_tick;
            // The chord held, Alt let go first, then Enter.
            key(plat::kKeyAlt, true, true);
            key(plat::kKeyReturn, true, true);
            key(plat::kKeyAlt, false, false);
            ++g_tick;
            EXPECT_EQ(IsKeyDown(QV_KEY_ENTER), allowed ? 0 : 1);
            key(plat::kKeyReturn, false, false);
            ProcessMessage();
            ++g_tick;
            EXPECT_EQ(IsKeyDown(QV_KEY_ENTER), 0);
            EXPECT_EQ(Keys()[QV_KEY_ENTER], 0);
            EXPECT_EQ(ReadInputChar(1), 0);
            // A plain Enter.
            key(plat::kKeyReturn, true, false);
            key(plat::kKeyReturn, false, false);
            ++g_tick;
            EXPECT_EQ(IsKeyDown(QV_KEY_ENTER), 1);
            EXPECT_EQ(ReadInputChar(1), '\r');
            ProcessMessage();
            ++g_tick;
        }
        TerminateLibrary();
    }
}

TEST_F(KeyboardTest, NothingStaysPressedAfterTheWindowLosesTheFocus) {
    Start();
    Press(0x39, true);
    Press(0x1E, true);
    EXPECT_EQ(Held(), (std::set<int>{0x1E, 0x39}));
    // The releases happen while another window has the focus and never arrive.
    plat::InjectFocus(Window(), false);
    plat::InjectFocus(Window(), true);
    Pump();
    EXPECT_EQ(Held(), std::set<int>{});
}

struct SourceCase {
    const char* name;
    int exclusive;        // SetKeyboardExclusive value
    bool throughKeyView;  // SetKeyboardThroughWindows(1)
    bool otherThread;
    int code;
    bool japanese;
    std::set<int> held;
};

TEST_F(KeyboardTest, EachKeyComesFromTheDeviceOrTheKeyViewByModeAndThread) {
    const SourceCase cases[] = {
        {"main thread: pad enter adds enter", 0, false, false, 0x9C, false, {0x9C, 0x1C}},
        {"exclusive: the device alone", 1, false, false, 0x9C, false, {0x9C}},
        {"exclusive value 2: the device alone", 2, false, false, 0x9C, false, {0x9C}},
        {"other thread: the device alone", 0, false, true, 0x9C, false, {0x9C}},
        {"key view: either enter sets both", 0, true, false, 0x9C, false, {0x9C, 0x1C}},
        {"key view: enter sets both", 0, true, false, 0x1C, false, {0x9C, 0x1C}},
        {"key view: a code in no row reads released", 0, true, false, 0x94, true, {}},
        {"device: the kanji key", 0, false, false, 0x94, true, {0x94}},
        {"key view: right ctrl", 0, true, false, 0x9D, false, {0x9D}},
    };
    Start();
    for (const SourceCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_tick += 1000;  // taps the other source saw in earlier cases are old news
        ASSERT_EQ(SetKeyboardExclusive(c.exclusive), 0);
        SetKeyboardThroughWindows(c.throughKeyView ? 1 : 0);
        Press(c.code, true, c.japanese);
        std::set<int> held;
        if (c.otherThread)
            std::thread([&] { held = Held(); }).join();
        else
            held = Held();
        EXPECT_EQ(held, c.held);
        Press(c.code, false, c.japanese);
        Held();
    }
}

TEST_F(KeyboardTest, TheDeviceIsReadOncePerTickUnlessNewInputArrives) {
    Start();
    plat::InputDevice* keyboard = InputDevices().keyboard;
    Keys();
    int reads = plat::InputDeviceReadCount(keyboard);
    Keys();
    EXPECT_EQ(plat::InputDeviceReadCount(keyboard), reads);
    Press(0x39, true);
    EXPECT_EQ(Keys()[0x39], 1);  // the same tick, but the keyboard's event woke the read
    EXPECT_EQ(plat::InputDeviceReadCount(keyboard), reads + 1);
    Keys();
    EXPECT_EQ(plat::InputDeviceReadCount(keyboard), reads + 1);
    ++g_tick;
    Keys();
    EXPECT_EQ(plat::InputDeviceReadCount(keyboard), reads + 2);
}

TEST_F(KeyboardTest, AQueryAfterInputStoppedStartsItAndLeavesItsOutputAlone) {
    Start();
    Press(0x39, true);
    EnterLibraryLock();
    TermInputSystem();
    LeaveLibraryLock();
    std::vector<char> keys(256, 7);
    EXPECT_EQ(GetKeyStateArray(keys.data()), 0);
    EXPECT_EQ(keys, std::vector<char>(256, 7));
    EXPECT_TRUE(IsInputStarted());
    EXPECT_EQ(Held(), std::set<int>{0x39});
    // Once the library has posted its own close, queries no longer start input: the key view
    // answers, and IsKeyDown says 0.
    EnterLibraryLock();
    TermInputSystem();
    LeaveLibraryLock();
    SetMainWindowClosePosted(1);
    EXPECT_EQ(IsKeyDown(0x39), 0);
    EXPECT_EQ(Held(), std::set<int>{0x39});
    EXPECT_FALSE(IsInputStarted());
    SetMainWindowClosePosted(0);
    Press(0x39, false);
}

TEST_F(KeyboardTest, KeyCodesConvertToVirtualKeys) {
    const int cases[][2] = {{0x9C, 0x0D},
                            {0x1C, 0x0D},
                            {0x39, 0x20},
                            {0x1E, 0x41},
                            {0x44, 0x79},
                            {0x58, 0x7B},
                            {0x91, 0xC0},
                            {0x00, 0xFFFF},
                            {-1, 0xFFFF},
                            {0x94, 0xFFFF},
                            {0x1C + 0x10000, 0xFFFF}};
    for (const auto& c : cases) EXPECT_EQ(ConvertDikToVk(c[0]), c[1]) << std::hex << c[0];
    Start();
    EXPECT_EQ(IsKeyDown(300), 0);
    EXPECT_EQ(IsKeyDown(-1), 0);
    EXPECT_EQ(GetKeyStateArray(nullptr), -1);
}

TEST_F(KeyboardTest, ExclusiveUseChangesTheLevelOnceAndReportsAKeyboardItCannotRetake) {
    Start();
    plat::InputDevice* keyboard = InputDevices().keyboard;
    EXPECT_EQ(SetKeyboardExclusive(1), 0);
    EXPECT_EQ(plat::GetInputCooperativeLevel(keyboard), plat::kCoopExclusiveForeground);
    // The same value again touches nothing: the refusals set up here stay unused.
    plat::SetInputFault(plat::InputFault::Acquire, plat::InputDeviceKind::Keyboard, -1, 2);
    EXPECT_EQ(SetKeyboardExclusive(1), 0);
    std::vector<LogLine> lines = LogOf([] { EXPECT_EQ(SetKeyboardExclusive_NoLock(0), -1); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "キーボードデバイスの取得に失敗しました");
    EXPECT_EQ(InputDevices().keyboardExclusive, 1);
    EXPECT_EQ(plat::GetInputCooperativeLevel(keyboard), plat::kCoopNonExclusiveBackground);
    EXPECT_FALSE(plat::IsInputDeviceAcquired(keyboard));
    // The next refresh takes the keyboard again.
    Press(0x1E, true);
    EXPECT_EQ(Held(), std::set<int>{0x1E});
    EXPECT_TRUE(plat::IsInputDeviceAcquired(keyboard));
}

TEST_F(KeyboardTest, FlushEmptiesTheKeyboardsEventBuffer) {
    Start();
    plat::InputDevice* keyboard = InputDevices().keyboard;
    ASSERT_NE(keyboard, nullptr);
    // Presses and releases of one key, an even number of events, so that it ends released.
    auto type = [](int events) {
        for (int i = 0; i < events; ++i) ASSERT_TRUE(plat::InjectKeyCode(Window(), 0x1E, i % 2 == 0));
        Pump();
    };
    type(10);
    ASSERT_EQ(plat::TakeBufferedKeyEvents(keyboard, 5), 5);  // the desktop's events are buffered
    // Whole groups of five, a short last group, and more than the buffer holds.
    for (int events : {60, 62, 150}) {
        SCOPED_TRACE(events);
        type(events);
        EXPECT_EQ(FlushKeyboardEvents(), 0);
        EXPECT_EQ(plat::TakeBufferedKeyEvents(keyboard, 5), 0);
    }
    // Reading the keys through the key view leaves the device, whose buffer is still emptied.
    type(12);
    SetKeyboardThroughWindows(1);
    EXPECT_EQ(FlushKeyboardEvents(), 0);
    EXPECT_EQ(plat::TakeBufferedKeyEvents(keyboard, 5), 0);
}

TEST_F(KeyboardTest, TheHookMessagesSetAndClearTheirFlags) {
    Start();
    struct Step {
        uint32_t message;
        uintptr_t wParam;
        int f10, hook;
    };
    const Step steps[] = {{plat::kMsgHookF10Key, 1, 1, 0},
                          {plat::kMsgHookFlag, 1, 1, 1},
                          {plat::kMsgHookF10Key, 2, 0, 1},
                          {plat::kMsgHookFlag, 0, 0, 0}};
    for (const Step& s : steps) {
        plat::SendMessage(Window(), s.message, s.wParam, 0);
        EXPECT_EQ(InputDevices().f10Flag, s.f10);
        EXPECT_EQ(InputDevices().hookMessageFlag, s.hook);
    }
    plat::SendMessage(Window(), plat::kMsgHookF10Key, 1, 0);
    plat::SendMessage(Window(), plat::kMsgSysCommand, 0xF020, 0);
    EXPECT_EQ(InputDevices().f10Flag, 0);
}

}  // namespace
