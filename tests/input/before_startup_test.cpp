// Input calls made before the library is started: each returns at once with the answer of
// stopped input (nothing held, no pads, a modal input that cannot run), and none of them
// leaves input started behind the program's back, so the start-up that follows works as usual.
#include <csignal>
#include <cstring>
#include <functional>
#include <unistd.h>

#include "input_test_support.h"
#include "watchdog.h"

namespace {

using namespace inputtest;

class BeforeStartupTest : public InputTest {};

TEST_F(BeforeStartupTest, InputCallsReturnAtOnceAsForStoppedInput) {
    int stick = AttachPad("Stick", false, 4, 1, 8);
    ASSERT_GE(stick, 0);
    plat::SetTestPadButton(stick, 0, true);
    char text[16] = "untouched";
    struct Case {
        const char* name;
        std::function<int()> call;
        int expected;
    };
    const Case cases[] = {
        {"GetKeyStateArray",
         [] {
             std::vector<char> keys(256, 7);
             int r = GetKeyStateArray(keys.data());
             return r == 0 && keys == std::vector<char>(256, 0) ? 0 : -100;
         },
         0},
        {"IsKeyDown", [] { return IsKeyDown(0x39); }, 0},
        {"CountPads", [] { return CountPads(); }, 0},
        {"GetFirstPressedKey", [] { return GetFirstPressedKey(); }, 0},
        {"ReadPadBits", [] { return ReadPadBits(1); }, 0},
        {"ReadPadBits with the keys", [] { return ReadPadBits(0x1001); }, 0},
        {"ReadPadStickXY",
         [] {
             int x = 7, y = 7;
             return ReadPadStickXY(&x, &y, 1) + x + y;
         },
         0},
        {"ReadPadStickZRz",
         [] {
             int z = 7, rz = 7;
             return ReadPadStickZRz(&z, &rz, 1) + z + rz;
         },
         0},
        {"ReadPadPov", [] { return ReadPadPov(1, 0); }, -1},
        {"GetPadDeviceNames", [] { return GetPadDeviceNames(1, nullptr, nullptr); }, -1},
        {"VibratePad", [] { return VibratePad(1, 500, 100); }, 0},
        {"EndPadVibration", [] { return EndPadVibration(1); }, 0},
        {"DrawKeyInputLine",
         [] {
             // A line made before start-up draws (onto nothing) and returns like any other.
             const int line = CreateKeyInputHandle(8, 1, 0, 0);
             const int r = line == -1 ? -100 : DrawKeyInputLine(0, 0, line);
             DeleteKeyInputHandle(line);
             return r;
         },
         0},
        {"DrawImeComposition", [] { return DrawImeComposition(0, 0, 9); }, -1},
        {"DrawImeModeName", [] { return DrawImeModeName(0, 0); }, 0},
        {"InputStringModal", [&] { return InputStringModal(0, 0, 8, text, 1); }, -1},
        {"InputNumberModal", [] { return InputNumberModal(0, 0, 100, 0, 1); }, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvtest::Watchdog watchdog(c.name, 1);
        EXPECT_EQ(c.call(), c.expected);
    }
    EXPECT_STREQ(text, "untouched");

    // None of the calls started input on its own: the start-up finds the pad and reads it.
    Start();
    EXPECT_EQ(CountPads(), 1);
    EXPECT_EQ(ReadPadBits(1), 0x10);
}

}  // namespace
