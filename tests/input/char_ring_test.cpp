// The typed-character ring: its room, looking and taking, characters of two bytes waiting for
// their second, the waits and the flush, what typing at the window puts in it (Shift-JIS text
// and the editing keys' control codes), and the character and byte counts of Shift-JIS text.
#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "app/main_window.h"

#include "input_test_support.h"
#include "platform/system/system.h"
#include "watchdog.h"

namespace {

using namespace inputtest;

class CharRingTest : public InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        Start();
        FlushInputCharRing();
    }
    // Everything in the ring, taken out.
    static std::string Drain() {
        std::string bytes;
        while (char c = ReadInputChar(1)) bytes += c;
        return bytes;
    }
    static void Type(int keyCode) {
        ASSERT_TRUE(plat::InjectKeyCode(Window(), keyCode, true));
        ASSERT_TRUE(plat::InjectKeyCode(Window(), keyCode, false));
        Pump();
    }
};

TEST_F(CharRingTest, TheRingHoldsOneThousandAndTwentyFourBytes) {
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(PushInputChar('a' + i % 26), 0) << i;
    EXPECT_EQ(PushInputChar('!'), -1);
    // Taking one makes room for one, across the wrap.
    EXPECT_EQ(ReadInputChar(1), 'a');
    EXPECT_EQ(PushInputChar('!'), 0);
    EXPECT_EQ(PushInputChar('?'), -1);
    std::string rest = Drain();
    ASSERT_EQ(rest.size(), 1024u);
    EXPECT_EQ(rest.front(), 'b');
    EXPECT_EQ(rest.back(), '!');
    EXPECT_EQ(ReadInputChar(1), 0);
    // The window's key-downs find the ring full and push nothing.
    for (int i = 0; i < 1024; ++i) PushInputChar('x');
    Type(0xCB);
    EXPECT_EQ(Drain(), std::string(1024, 'x'));
}

TEST_F(CharRingTest, ALookLeavesTheByteForTheNextRead) {
    PushInputChar('q');
    EXPECT_EQ(ReadInputChar(0), 'q');
    EXPECT_EQ(ReadInputChar(0), 'q');
    EXPECT_EQ(ReadInputChar(1), 'q');
    EXPECT_EQ(ReadInputChar(1), 0);
    PushInputChar('w');
    EXPECT_EQ(AwaitInputChar(0), 'w');
    EXPECT_EQ(AwaitInputChar(1), 'w');
    EXPECT_EQ(ReadInputChar(0), 0);
}

TEST_F(CharRingTest, AFirstByteWaitsForItsSecond) {
    char out[2] = {1, 1};
    EXPECT_EQ(ReadInputCharMultiByte(out, 1), 0);
    EXPECT_EQ(out[0], 0);
    PushInputChar(0x88);  // the first byte of 亜 alone
    EXPECT_EQ(ReadInputCharMultiByte(out, 1), 0);
    EXPECT_EQ(ReadInputCharMultiByte(out, 1), 0);  // still there
    PushInputChar(0x9F);
    PushInputChar('A');
    EXPECT_EQ(ReadInputCharMultiByte(out, 0), 2);  // a look
    EXPECT_EQ(ReadInputCharMultiByte(out, 1), 2);
    EXPECT_EQ(uint8_t(out[0]), 0x88);
    EXPECT_EQ(uint8_t(out[1]), 0x9F);
    EXPECT_EQ(AwaitInputCharMultiByte(out, 0), 1);
    EXPECT_EQ(AwaitInputCharMultiByte(out, 1), 1);
    EXPECT_EQ(out[0], 'A');
    EXPECT_EQ(out[1], 0);
    // A control code is one byte even where it could start a pair.
    PushInputChar(0x1D);
    PushInputChar(0x81);
    PushInputChar(0x40);
    EXPECT_EQ(ReadInputCharMultiByte(out, 1), 1);
    EXPECT_EQ(ReadInputCharMultiByte(out, 1), 2);
}

TEST_F(CharRingTest, TheWaitsPassOverAZeroByteAndEndWithTheApplication) {
    PushInputChar(0);
    PushInputChar('k');
    EXPECT_EQ(AwaitInputChar(0), 'k');
    EXPECT_EQ(AwaitInputChar(1), 'k');
    PushInputChar(0);
    PushInputChar('m');
    char out[2];
    EXPECT_EQ(AwaitInputCharMultiByte(out, 0), 1);
    EXPECT_EQ(out[0], 'm');
    EXPECT_EQ(AwaitInputCharMultiByte(out, 1), 1);
    EXPECT_EQ(out[0], 'm');
    // Typed while waiting: the wait pumps the window's messages.
    ASSERT_TRUE(plat::InjectText(Window(), "z"));
    EXPECT_EQ(AwaitInputChar(1), 'z');
    // A closing window ends the waits with nothing.
    EnterLibraryLock();
    PostMainWindowCloseOnce();
    LeaveLibraryLock();
    EXPECT_EQ(AwaitInputChar(1), 0);
    EXPECT_EQ(AwaitInputCharMultiByte(out, 1), 0);
}

TEST_F(CharRingTest, ADamagedByteIsLoggedAndStillReturned) {
    PushInputChar(0xFF);
    std::vector<LogLine> lines = LogOf([] { EXPECT_EQ(uint8_t(ReadInputChar(0)), 0xFF); });
    EXPECT_EQ(lifetest::CountLines(lines, "文字バッファエラー"), 1);
    lines = LogOf([] { EXPECT_EQ(uint8_t(AwaitInputChar(1)), 0xFF); });
    EXPECT_EQ(lifetest::CountLines(lines, "文字バッファエラー"), 1);
    PushInputChar(0xFF);
    PushInputChar('a');
    lines = LogOf([] { FlushInputCharRing(); });
    EXPECT_EQ(lifetest::CountLines(lines, "文字バッファエラー"), 1);
    EXPECT_EQ(ReadInputChar(1), 0);
}

TEST_F(CharRingTest, TheFlushDropsWhatIsTypedAndQueued) {
    PushInputChar('a');
    ASSERT_TRUE(plat::InjectText(Window(), "bc"));
    FlushInputCharRing();
    EXPECT_EQ(ReadInputChar(1), 0);
    // The ring starts again from its first slot: it takes a full load at once.
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(PushInputChar('x'), 0);
    EXPECT_EQ(PushInputChar('x'), -1);
}

TEST_F(CharRingTest, TypingAtTheWindowPushesShiftJisAndTheEditingKeysCodes) {
    // UTF-8 aあ亜
    ASSERT_TRUE(plat::InjectText(Window(), "a\xE3\x81\x82\xE4\xBA\x9C"));
    Pump();
    EXPECT_EQ(Drain(), "a\x82\xA0\x88\x9F");
    struct KeyCase {
        const char* name;
        int keyCode;
        std::string pushed;
    };
    const KeyCase cases[] = {
        {"Delete", 0xD3, "\x10"}, {"Left", 0xCB, "\x1D"},      {"Right", 0xCD, "\x1C"},
        {"Up", 0xC8, "\x1E"},     {"Down", 0xD0, "\x1F"},      {"Home", 0xC7, ""},
        {"End", 0xCF, ""},        {"Backspace", 0x0E, "\x08"}, {"Enter", 0x1C, "\x0D"},
        {"Escape", 0x01, "\x1B"}, {"Tab", 0x0F, "\x09"},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Type(c.keyCode);
        EXPECT_EQ(Drain(), c.pushed);
    }
}

TEST_F(CharRingTest, OnlyTheControlCodesAreControlCodes) {
    for (int code : {0x10, 0x1D, 0x1C, 0x1E, 0x1F, 0x110}) EXPECT_EQ(IsInputControlCode(code), 1) << code;
    for (int code : {0x2E, 0x25, 0x08, 0x0D, 0x1B, 0x00, int('a')})
        EXPECT_EQ(IsInputControlCode(code), 0) << code;
}

TEST_F(CharRingTest, CountsOfCharactersAndBytesStepOverDoubleByteCharacters) {
    const char* text =
        "\x88\x9F\x82\xA0"
        "A";  // 亜あA
    struct Case {
        int count;
        int bytesOfChars, charsOfBytes;
    };
    const Case cases[] = {
        {-1, 0, 0}, {0, 0, 0}, {1, 2, 1}, {2, 4, 1}, {3, 5, 2}, {4, 5, 2}, {5, 5, 3}, {10, 5, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(CharCountToByteCount(text, c.count), c.bytesOfChars);
        EXPECT_EQ(ByteCountToCharCount(text, c.count), c.charsOfBytes);
    }
    // A first byte cut off by the end is one byte, and the walk stops at the end.
    EXPECT_EQ(CharCountToByteCount("A\x88", 5), 2);
    EXPECT_EQ(ByteCountToCharCount("A\x88", 5), 2);
    EXPECT_EQ(CharCountToByteCount(nullptr, 5), 0);
}

}  // namespace

// The waits for a typed character let the lock go while nothing is typed: a program thread's
// calls go through beside the waiting main thread, and the character it pushes ends the wait.
TEST_F(CharRingTest, AProgramThreadRunsOnWhileTheMainThreadWaitsForACharacter) {
    qvtest::Watchdog watch("a wait for a character beside a program thread", 30);
    for (int multiByte : {0, 1}) {
        SCOPED_TRACE(multiByte);
        std::atomic<uint32_t> longest{0};
        std::thread worker([&] {
            for (int i = 0; i < 40; ++i) {
                const qvtest::Stopwatch call;
                GetMilliTime(0);
                longest = std::max(longest.load(), call.Ms());
                plat::SleepMs(2);
            }
            PushInputChar('t');
        });
        char out[2] = {};
        if (multiByte) {
            EXPECT_EQ(AwaitInputCharMultiByte(out, 1), 1);
        } else {
            out[0] = AwaitInputChar(1);
        }
        worker.join();
        EXPECT_EQ(out[0], 't');
        // A hang detector: held by the wait, the calls would wait until the character came.
        EXPECT_LT(longest.load(), 500u);
    }
}
