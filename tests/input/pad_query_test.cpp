// Pads and mouse buttons as a program reads them: a virtual pad's bits, sticks, hats, names and
// GUID through its device and as a numbered joystick, the keyboard taken in as a pad, pad
// numbers past the pads, the reading pace, the first pressed input, and the mouse buttons on
// both paths.
#include <climits>
#include <cstring>

#include "input_test_support.h"

namespace {

using namespace inputtest;

class PadQueryTest : public ClockedInputTest {
  protected:
    // The clock moves on, so that the next query reads the pads again.
    static void Tick() { ++g_tick; }
    static void Key(int code, bool down) {
        ASSERT_TRUE(plat::InjectKeyCode(Window(), code, down));
        Pump();
        Tick();
    }
    static void Button(int button, bool down) {
        ASSERT_TRUE(plat::InjectMouseButton(Window(), button, down, 5, 5));
        Pump();
    }
    // A plain joystick with X, Y, Z, R, one hat and eight buttons.
    int AttachStick(const char* name) { return AttachPad(name, false, 4, 1, 8); }
};

TEST_F(PadQueryTest, AVirtualPadReadsItsDirectionsButtonsSticksHatAndNames) {
    int stick = AttachStick("Stick One");
    ASSERT_GE(stick, 0);
    ASSERT_GE(AttachStick("Stick Two"), 0);
    Start();
    ASSERT_EQ(CountPads(), 2);
    EXPECT_EQ(ReadPadBits(1), 0);
    EXPECT_EQ(ReadPadPov(1, 0), -1);

    // Left and up with button 0 held.
    plat::SetTestPadAxis(stick, 0, -32768);
    plat::SetTestPadAxis(stick, 1, -32768);
    plat::SetTestPadAxis(stick, 2, 20480);
    plat::SetTestPadAxis(stick, 3, 32767);
    plat::SetTestPadButton(stick, 0, true);
    plat::SetTestPadButton(stick, 7, true);
    plat::SetTestPadHat(stick, 0, 2);
    Tick();
    EXPECT_EQ(ReadPadBits(1), 0x1A | (0x10 << 7));
    int x = 1, y = 1, z = 1, rz = 1;
    EXPECT_EQ(ReadPadStickXY(&x, &y, 1), 0);
    EXPECT_EQ(x, -1000);
    EXPECT_EQ(y, -1000);
    EXPECT_EQ(ReadPadStickZRz(&z, &rz, 1), 0);
    EXPECT_EQ(z, 500);
    EXPECT_EQ(rz, 1000);
    EXPECT_EQ(ReadPadStickXY(nullptr, &y, 1), 0);  // either output may be left out
    EXPECT_EQ(ReadPadPov(1, 0), 9000);
    EXPECT_EQ(ReadPadPov(1, 1), -1);
    EXPECT_EQ(ReadPadPov(1, 4), -1);
    EXPECT_EQ(ReadPadBits(2), 0);  // the other pad stays still

    char instance[260], product[260];
    EXPECT_EQ(GetPadDeviceNames(1, instance, product), 0);
    EXPECT_STREQ(instance, "Stick One");
    EXPECT_STREQ(product, "Stick One");
    EXPECT_EQ(GetPadDeviceNames(2, nullptr, product), 0);
    EXPECT_STREQ(product, "Stick Two");
    EXPECT_EQ(GetPadDeviceNames(3, instance, product), -1);

    // Two pads of one model still have GUIDs of their own; index 0 is pad 1.
    uint8_t first[16], second[16];
    ASSERT_EQ(GetPadInstanceGuid(0, first), 0);
    ASSERT_EQ(GetPadInstanceGuid(1, second), 0);
    EXPECT_NE(memcmp(first, second, 16), 0);
    EXPECT_EQ(GetPadInstanceGuid(2, first), -1);
    EXPECT_EQ(GetPadInstanceGuid(-1, first), -1);
}

TEST_F(PadQueryTest, PadNumbersPastThePadsReadNothingButTheKeysWhenAsked) {
    ASSERT_GE(AttachStick("A"), 0);
    int second = AttachStick("B");
    ASSERT_GE(second, 0);
    Start();
    plat::SetTestPadButton(second, 1, true);
    Key(0x2C, true);  // Z
    Key(0xCB, true);  // left arrow
    struct Case {
        int pad;
        int bits;
    };
    const Case cases[] = {
        {2, 0x20},
        {3, 0},
        {0, 0},

        {100, 0},
        {0x1003, 0x12},
        {0x1000, 0x12},
        {0x1002, 0x32},
        {0x1000 + 100, 0x12},
        {0x1000 - 1, 0},
        // The ends of the int range: the keyboard bit still merges the keys.
        {INT_MIN, 0},
        {INT_MIN | 0x1000, 0x12},
        {INT_MAX, 0x12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pad);
        Tick();
        EXPECT_EQ(ReadPadBits(c.pad), c.bits);
    }
    int x = 7, y = 7;
    EXPECT_EQ(ReadPadStickXY(&x, &y, 100), 0);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

TEST_F(PadQueryTest, TheKeyboardStandsInForAPad) {
    Start();
    EXPECT_EQ(CountPads(), 0);
    struct Case {
        std::vector<int> keys;
        int bits, x, y;
    };
    const Case cases[] = {
        {{0x2C, 0xCB}, 0x12, -1000, 0},
        {{0x50, 0x48}, 0x09, 0, -1000},  // up wins over down
        {{0xCB, 0xCD}, 0x06, 1000, 0},   // right wins over left
        {{0x4D, 0xD0}, 0x05, 1000, 1000},
        {{0x2D, 0x2E, 0x1E, 0x1F, 0x20}, 0x3E0, 0, 0},
        {{0x10, 0x11, 0x01, 0x39}, 0x3C00, 0, 0},
        {{0x94, 0x1C}, 0, 0, 0},  // keys that stand for nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        for (int k : c.keys) Key(k, true);
        EXPECT_EQ(ReadPadBits(0x1000), c.bits);
        EXPECT_EQ(ReadPadBits(1), 0);  // without pads and without the keyboard bit
        int x = 5, y = 5;
        Tick();
        EXPECT_EQ(ReadPadStickXY(&x, &y, 0x1000), 0);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        for (int k : c.keys) Key(k, false);
    }
}

TEST_F(PadQueryTest, NumberedJoysticksScaleTheirPositionsAndHaveNoHatsOrNames) {
    int full = AttachPad("Four axes", false, 4, 1, 32);
    int flat = AttachPad("Two axes", false, 2, 0, 4);
    ASSERT_GE(full, 0);
    ASSERT_GE(flat, 0);
    EnableDirectInput(0);
    Start();
    ASSERT_EQ(CountPads(), 2);
    struct Case {
        int position;  // 0..0xFFFF, centre 0x8000
        int scaled;
    };
    const Case cases[] = {{0, -1000},  {1, -999},   {0x3000, -500}, {0x5FFF, 0},   {0x6000, 0},   {0x8000, 0},
                          {0xA000, 0}, {0xA001, 0}, {0xD000, 500},  {0xFFFE, 999}, {0xFFFF, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        for (int axis = 0; axis < 4; ++axis) plat::SetTestPadAxis(full, axis, c.position - 0x8000);
        Tick();
        int x = 7, y = 7, z = 7, rz = 7;
        ReadPadStickXY(&x, &y, 1);
        ReadPadStickZRz(&z, &rz, 1);
        EXPECT_EQ(x, c.scaled);
        EXPECT_EQ(y, c.scaled);
        EXPECT_EQ(z, c.scaled);
        EXPECT_EQ(rz, c.scaled);
    }
    // The first 24 buttons count; a hat and names are not to be had this way.
    plat::SetTestPadButton(full, 23, true);
    plat::SetTestPadButton(full, 24, true);
    plat::SetTestPadHat(full, 0, 2);
    for (int axis = 0; axis < 4; ++axis) plat::SetTestPadAxis(full, axis, 0);
    Tick();
    EXPECT_EQ(ReadPadBits(1), 0x10 << 23);
    EXPECT_EQ(ReadPadPov(1, 0), -1);
    char name[260];
    EXPECT_EQ(GetPadDeviceNames(1, name, name), -1);
    uint8_t guid[16];
    EXPECT_EQ(GetPadInstanceGuid(0, guid), -1);

    // Without a Z and an R axis, the second stick reads 0.
    plat::SetTestPadAxis(flat, 0, 32767);
    Tick();
    int z = 7, rz = 7;
    EXPECT_EQ(ReadPadStickZRz(&z, &rz, 2), 0);
    EXPECT_EQ(z, 0);
    EXPECT_EQ(rz, 0);
    EXPECT_EQ(ReadPadBits(2), 0x04);
    // Numbers past the joysticks that answer read nothing, and none past the eighth is read.
    EXPECT_EQ(ReadPadBits(0x1005), 0);
    EXPECT_EQ(ReadPadBits(0x1000 + 100), 0);
    EXPECT_EQ(ReadPadStickZRz(&z, &rz, 100), 0);
}

TEST_F(PadQueryTest, APadIsReadOncePerTickUnlessItsInputChanged) {
    int stick = AttachStick("Stick");
    ASSERT_GE(stick, 0);
    Start();
    plat::InputDevice* device = InputDevices().pads[0].device;
    ASSERT_NE(device, nullptr);
    ReadPadBits(1);
    int reads = plat::InputDeviceReadCount(device);
    ReadPadBits(1);
    ReadPadStickXY(nullptr, nullptr, 1);
    EXPECT_EQ(plat::InputDeviceReadCount(device), reads);
    Tick();
    ReadPadBits(1);
    EXPECT_EQ(plat::InputDeviceReadCount(device), reads + 1);

    // Without an input object the tick alone paces the reads.
    TermInputSystem();
    EnableDirectInput(0);
    plat::SetTestPadButton(stick, 0, true);
    EXPECT_EQ(ReadPadBits(1), 0);  // this query starts input
    EXPECT_EQ(ReadPadBits(1), 0x10);
    plat::SetTestPadButton(stick, 0, false);
    EXPECT_EQ(ReadPadBits(1), 0x10);
    Tick();
    EXPECT_EQ(ReadPadBits(1), 0);
}

TEST_F(PadQueryTest, APadQueryStartsStoppedInput) {
    ASSERT_GE(AttachStick("Stick"), 0);
    Start(false);
    int x = 9, y = 9;
    EXPECT_EQ(ReadPadStickXY(&x, &y, 1), 0);
    EXPECT_EQ(x, 0);
    EXPECT_TRUE(IsInputStarted());
    EXPECT_EQ(CountPads(), 1);
}

TEST_F(PadQueryTest, TheFirstPressedInputIsAKeyCodeOrMinusOneForAPadOrAButton) {
    int stick = AttachStick("Stick");
    ASSERT_GE(stick, 0);
    Start();
    EXPECT_EQ(GetFirstPressedKey(), 0);
    Key(0x2C, true);
    Key(0x1E, true);
    EXPECT_EQ(GetFirstPressedKey(), 0x1E);
    Key(0x2C, false);
    Key(0x1E, false);
    Key(0x94, true);  // Kanji never counts
    EXPECT_EQ(GetFirstPressedKey(), 0);
    SetF10KeyFlag();
    EXPECT_EQ(GetFirstPressedKey(), 0x44);
    ClearF10KeyFlag();
    plat::SetTestPadButton(stick, 2, true);
    Tick();
    EXPECT_EQ(GetFirstPressedKey(), -1);
    plat::SetTestPadButton(stick, 2, false);
    Tick();
    EXPECT_EQ(GetFirstPressedKey(), 0);
    Button(3, true);
    EXPECT_EQ(GetFirstPressedKey(), -1);
    Button(3, false);
    EXPECT_EQ(GetFirstPressedKey(), 0);
    Key(0x94, false);
}

TEST_F(PadQueryTest, MouseButtonsReadAsBitsOnBothPaths) {
    struct Case {
        std::vector<int> buttons;  // the desktop's numbers: 1 left, 2 middle, 3 right, 4-5 side
        int withDevice, withoutDevice;
    };
    const Case cases[] = {
        {{1}, 0x01, 0x01},
        {{3}, 0x02, 0x02},
        {{2}, 0x04, 0x04},
        {{1, 2}, 0x05, 0x05},
        {{4}, 0x08, 0},
        {{5}, 0x10, 0},
        {{1, 3, 2, 4, 5}, 0x1F, 0x07},
    };
    for (int path = 0; path < 2; ++path) {
        EnableDirectInput(path == 0 ? 1 : 0);
        Start();
        GetMouseButtonBits();  // clicks of the other path, not read on this one, are let go
        for (const Case& c : cases) {
            SCOPED_TRACE(path * 100 + c.withDevice);
            EXPECT_EQ(GetMouseButtonBits(), 0);
            for (int b : c.buttons) Button(b, true);
            EXPECT_EQ(GetMouseButtonBits(), path == 0 ? c.withDevice : c.withoutDevice);
            for (int b : c.buttons) Button(b, false);
        }
        TerminateLibrary();
    }
    // Stopped, the buttons come from the key view.
    EnableDirectInput(1);
    Start(false);
    Button(1, true);
    EXPECT_EQ(GetMouseButtonBits(), 1);
    Button(1, false);
}

// Runs in a process of its own (see tests/CMakeLists.txt), so that no earlier pad test has
// already opened the joysticks in a way that hides what this road does by itself. The road
// without an input object goes first for the same reason.
class PadWithoutFocusTest : public PadQueryTest {};

TEST_F(PadWithoutFocusTest, AProgramRunningWhileInactiveReadsItsPadsOnBothRoads) {
    int stick = AttachStick("Stick");
    ASSERT_GE(stick, 0);
    for (int useInputObject : {0, 1}) {
        SCOPED_TRACE(useInputObject);
        EnableDirectInput(useInputObject);
        SetRunWhileInactive(1);
        Start();
        ASSERT_TRUE(plat::InjectFocus(Window(), false));
        Pump();
        ASSERT_EQ(IsApplicationActive(), 0);
        plat::SetTestPadAxis(stick, 0, 32767);
        plat::SetTestPadButton(stick, 1, true);
        Tick();
        EXPECT_EQ(ReadPadBits(1), 0x04 | 0x20);
        int x = 0, y = 7;
        ReadPadStickXY(&x, &y, 1);
        EXPECT_EQ(x, 1000);
        EXPECT_EQ(y, 0);
        plat::SetTestPadAxis(stick, 0, 0);
        plat::SetTestPadButton(stick, 1, false);
        TerminateLibrary();
    }
}

}  // namespace
