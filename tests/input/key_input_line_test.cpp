// Key-input lines: handles and their checks, the editing of typed characters (insertion,
// Backspace, Delete, the cursor keys, Enter and Escape) with the line's restrictions, storing
// and fetching text and numbers, and the input method following the lines.
#include <string>

#include "app/main_window.h"
#include "input_test_support.h"
#include "platform/window/window.h"

namespace {

using namespace inputtest;

// Lines read from the library's character ring, so Type pushes the bytes there and then runs the
// update that hands them to the active line. Text reads the result back.
class KeyInputLineTest : public InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        Start();
    }
    void TearDown() override {
        // The lines go before the base fixtures tear down, so none is left to take a slot or stay
        // active in the next test.
        DeleteAllKeyInputHandles();
        InputTest::TearDown();
    }
    // The bytes typed, taken by the active line at once.
    static void Type(const std::string& bytes) {
        // Where char is signed, bytes from 0x80 up would be negative without the cast.
        for (char c : bytes) ASSERT_EQ(PushInputChar(uint8_t(c)), 0);
        ASSERT_EQ(UpdateKeyInputHandles(), 0);
    }
    static std::string Text(int handle) {
        char text[256] = {};
        EXPECT_EQ(FetchKeyInputText(text, handle), 0);
        return text;
    }
};

// These are character codes as they stand in the ring, not keyboard key codes: Backspace is 0x08
// here but key code 0x0E at the window.
constexpr char kBackspace = 0x08, kDelete = 0x10, kLeft = 0x1D, kRight = 0x1C;

TEST_F(KeyInputLineTest, TypedCharactersEditTheActiveLine) {
    struct Case {
        const char* name;
        int maxLength, singleByteOnly, numbersOnly;
        // Typed text is a std::string because one row holds a zero byte, which would end a C
        // string early.
        std::string typed, text;
    };
    // The maximum length counts bytes, and a full line drops its last whole character to make
    // room. With 4 bytes, "abcde" becomes "abce"; two double-byte characters followed by A leave
    // the first one and A, 3 bytes in all. The split literals stop a hex escape from swallowing a
    // following letter that is also a hex digit.
    const Case cases[] = {
        {"plain", 10, 0, 0, "abc", "abc"},
        {"full line gives up its last", 4, 0, 0, "abcde", "abce"},
        {"insert at the cursor", 10, 0, 0, std::string("ac") + kLeft + "b", "abc"},
        {"backspace", 10, 0, 0, std::string("abc") + kBackspace, "ab"},
        {"backspace at 0", 10, 0, 0, std::string("ab") + kLeft + kLeft + kBackspace, "ab"},
        {"delete", 10, 0, 0, std::string("abc") + kLeft + kLeft + kDelete, "ac"},
        {"delete at the end", 10, 0, 0, std::string("ab") + kDelete, "ab"},
        {"right", 10, 0, 0, std::string("ac") + kLeft + kLeft + kRight + "b", "abc"},
        {"tab up down", 10, 0, 0,
         "a\x09\x1E\x1F"
         "b",
         "ab"},
        {"numbers", 10, 0, 1, "-12x", "-12"},
        {"minus only first", 10, 0, 1, "1-2", "12"},
        {"double byte", 10, 0, 0,
         "\x88\x9F"
         "A",
         "\x88\x9F"
         "A"},
        {"double byte refused", 10, 1, 0,
         "\x88\x9F"
         "A",
         "A"},
        {"double byte longer than the line", 1, 0, 0,
         "\x88\x9F"
         "A",
         "A"},
        {"full line of double bytes", 4, 0, 0,
         "\x88\x9F\x82\xA0"
         "A",
         "\x88\x9F"
         "A"},
        // The character before the cursor is found from the start: 0x9F is a trail byte here.
        {"backspace after a double byte", 10, 0, 0,
         std::string("\x88\x9F"
                     "A") +
             kBackspace,
         "\x88\x9F"},
        {"left over a double byte", 10, 0, 0,
         std::string("\x88\x9F"
                     "A") +
             kLeft + kLeft + "B",
         "B\x88\x9F"
         "A"},
        {"backspace over a double byte", 10, 0, 0, std::string("A\x88\x9F") + kBackspace, "A"},
        {"zero byte", 10, 0, 0, std::string("a\0b", 3), "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int line = CreateKeyInputHandle(c.maxLength, 0, c.singleByteOnly, c.numbersOnly);
        ASSERT_GE(line, 0);
        ASSERT_EQ(ActivateKeyInputHandle(line), 0);
        Type(c.typed);
        EXPECT_EQ(Text(line), c.text);
        // State 0 means still being edited, 1 finished by Enter, 2 cancelled by Escape, and -1 a
        // refused handle.
        EXPECT_EQ(GetKeyInputHandleState(line), 0);
        DeleteKeyInputHandle(line);
    }
}

TEST_F(KeyInputLineTest, EnterFinishesEscapeCancelsWhenAllowedAndTheRestWaits) {
    int strict = CreateKeyInputHandle(10, 0, 0, 0);
    // Both lines are made before anything is typed, because creating one empties the ring and
    // would lose the characters left waiting below.
    int lenient = CreateKeyInputHandle(10, 1, 0, 0);
    ActivateKeyInputHandle(strict);
    // Escape is dropped by a line that does not allow cancelling, and editing goes on, so a and b
    // both arrive.
    Type(
        "a\x1B"
        "b");
    EXPECT_EQ(GetKeyInputHandleState(strict), 0);
    Type(
        "\x0D"
        "cd");
    EXPECT_EQ(GetKeyInputHandleState(strict), 1);
    EXPECT_EQ(Text(strict), "ab");
    EXPECT_EQ(ReadInputChar(0), 'c');  // waits in the ring
    ActivateKeyInputHandle(lenient);
    // Nothing new is pushed; the update alone lets the newly active line take the waiting "cd".
    Type("");
    EXPECT_EQ(Text(lenient), "cd");
    Type("\x1B");
    EXPECT_EQ(GetKeyInputHandleState(lenient), 2);
    // Activated again, the line edits on from where it was.
    ActivateKeyInputHandle(lenient);
    EXPECT_EQ(GetKeyInputHandleState(lenient), 0);
    Type("e");
    EXPECT_EQ(Text(lenient), "cde");
}

TEST_F(KeyInputLineTest, TheMessageLoopFeedsTheActiveLine) {
    int line = CreateKeyInputHandle(10, 0, 0, 0);
    ActivateKeyInputHandle(line);
    ASSERT_TRUE(plat::InjectText(Window(), "hi"));
    ASSERT_TRUE(plat::InjectKeyCode(Window(), 0x0E, true));  // Backspace
    // No update is called here: the message passes themselves bring the characters to the line and
    // run its editing.
    ProcessMessage();
    ProcessMessage();
    EXPECT_EQ(Text(line), "h");
}

TEST_F(KeyInputLineTest, HandlesAreCheckedAndTwentyLinesAtMost) {
    // Check numbers run on from wherever the lines made before this test left them.
    std::vector<int> lines;
    int first = -1;
    for (int i = 0; i < 20; ++i) {
        int h = CreateKeyInputHandle(4, 0, 0, 0);
        ASSERT_GE(h, 0);
        // A handle holds the slot in its low 16 bits, an 11-bit check number from bit 16 and the
        // handle kind, 10, from bit 27.
        if (i == 0) first = (h >> 16) & 0x7FF;
        EXPECT_EQ((h >> 16) & 0x7FF, (first + i) % 2048);
        EXPECT_EQ((h >> 27) & 0xF, 10);
        lines.push_back(h);
    }
    EXPECT_EQ(CreateKeyInputHandle(4, 0, 0, 0), -1);
    ASSERT_EQ(DeleteKeyInputHandle(lines[3]), 0);
    EXPECT_EQ(DeleteKeyInputHandle(lines[3]), -1);  // gone
    int again = CreateKeyInputHandle(4, 0, 0, 0);
    EXPECT_EQ(again & 0xFFFF, 3);
    // The refused 21st creation used up no check number: twenty lines took first to first + 19, so
    // this one gets first + 20.
    EXPECT_EQ((again >> 16) & 0x7FF, (first + 20) % 2048);
    // In turn: no handle, an old check number on slot 3 which is in use again, slot 20 just past
    // the last, and kind 11 instead of 10.
    for (int bad : {-1, lines[3], lines[0] + 20, lines[0] ^ (1 << 27)}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(ActivateKeyInputHandle(bad), -1);
        EXPECT_EQ(GetKeyInputHandleState(bad), -1);
        EXPECT_EQ(StoreKeyInputText("a", bad), -1);
        EXPECT_EQ(FetchKeyInputNumber(bad), -1);
    }
    // The active line deleted, no line is active.
    ActivateKeyInputHandle(lines[5]);
    EXPECT_EQ(ActivateKeyInputHandle(-1), -1);
    DeleteKeyInputHandle(lines[5]);
    // With no active line the update succeeds but takes nothing, so the character is still there
    // to read.
    PushInputChar('z');
    EXPECT_EQ(UpdateKeyInputHandles(), 0);
    EXPECT_EQ(ReadInputChar(1), 'z');
    DeleteAllKeyInputHandles();
    // The check counts on to 2047 and starts again at 0.
    int last = again;
    // Each round makes and deletes one line, using one check number but no lasting slot. From
    // check 20 it takes 2027 rounds to reach 2047.
    while (((last >> 16) & 0x7FF) != 2047) {
        last = CreateKeyInputHandle(1, 0, 0, 0);
        // A failed creation must stop the test here: -1 also reads as check 2047 and would end the
        // loop as if the count had got there.
        ASSERT_NE(last, -1);
        DeleteKeyInputHandle(last);
    }
    EXPECT_EQ((CreateKeyInputHandle(1, 0, 0, 0) >> 16) & 0x7FF, 0);
}

TEST_F(KeyInputLineTest, TextAndNumbersStoreAndFetch) {
    for (int length : {-1, 0x7FFFFFFF}) EXPECT_EQ(CreateKeyInputHandle(length, 0, 0, 0), -1) << length;
    int line = CreateKeyInputHandle(4, 0, 0, 0);
    EXPECT_EQ(StoreKeyInputText("abcd", line), 0);
    // Text that is too long is refused whole, not cut, and the line keeps what it had.
    EXPECT_EQ(StoreKeyInputText("abcde", line), -1);
    EXPECT_EQ(StoreKeyInputText(nullptr, line), -1);
    EXPECT_EQ(Text(line), "abcd");
    // Text without a number gives -1, the same value as a refused handle.
    EXPECT_EQ(FetchKeyInputNumber(line), -1);
    EXPECT_EQ(StoreKeyInputNumber(-305, line), 0);
    EXPECT_EQ(Text(line), "-305");
    ActivateKeyInputHandle(line);
    // Left moves from the end to before the 5, Backspace removes the 0, and 7 goes in there: -305,
    // -35, -375.
    Type(
        "\x1D"
        "\x08"
        "7");  // the cursor stood at the end
    EXPECT_EQ(Text(line), "-375");
    EXPECT_EQ(FetchKeyInputNumber(line), -375);
    EXPECT_EQ(StoreKeyInputNumber(12345, line), -1);
    // The line is not restricted to numbers, so it accepts the x; fetching the number skips it and
    // starts at the minus sign.
    StoreKeyInputText("x-12", line);
    EXPECT_EQ(FetchKeyInputNumber(line), -12);
}

TEST_F(KeyInputLineTest, TheInputMethodIsOnWhileLinesExist) {
    QvWindow* window = Window();
    EXPECT_FALSE(plat::IsImeEnabled(window));
    PushInputChar('q');
    int first = CreateKeyInputHandle(4, 0, 0, 0);
    EXPECT_TRUE(plat::IsImeEnabled(window));
    EXPECT_EQ(ReadInputChar(0), 0);  // creating a line empties the ring
    int second = CreateKeyInputHandle(4, 0, 0, 0);
    // One line remains, so the input method stays on until the second is deleted too.
    DeleteKeyInputHandle(first);
    EXPECT_TRUE(plat::IsImeEnabled(window));
    DeleteKeyInputHandle(second);
    EXPECT_FALSE(plat::IsImeEnabled(window));
    SetImeEnabled(1);
    EXPECT_TRUE(plat::IsImeEnabled(window));
    SetImeEnabled(0);
    EXPECT_FALSE(plat::IsImeEnabled(window));
}

}  // namespace
