// Pad vibration on a virtual pad's rumble motors: the power asked gives the strong motor's
// strength and the weak motor joins above half power; the message loop ends a vibration after
// its time; the window's focus stops and resumes it; pads that cannot vibrate are passed by.
#include "app/main_window.h"
#include "input_test_support.h"

namespace {

using namespace inputtest;

struct Motors {
    int strong, weak;
    bool operator==(const Motors& o) const { return strong == o.strong && weak == o.weak; }
};
void PrintTo(const Motors& m, std::ostream* os) {
    *os << "{" << m.strong << ", " << m.weak << "}";
}

class PadVibrationTest : public ClockedInputTest {
  protected:
    void SetUp() override {
        ClockedInputTest::SetUp();
        pad_ = AttachPad("Rumble Pad", true);
        ASSERT_GE(pad_, 0);
        Start();
        ASSERT_EQ(CountPads(), 1);
    }
    Motors Rumble() const {
        Motors m{-1, -1};
        EXPECT_TRUE(plat::GetTestPadRumble(pad_, m.strong, m.weak));
        return m;
    }
    static int Strength(int magnitude) { return magnitude * 0xFFFF / 10000; }
    static const PadSlot& Slot() { return InputDevices().pads[0]; }
    int pad_ = -1;
};

TEST_F(PadVibrationTest, ThePowerSetsTheStrongMotorAndTheWeakOneJoinsAboveHalf) {
    struct Case {
        int power;
        int magnitude;
        bool sine;
    };
    const Case cases[] = {
        {500, 5000, false},     {501, 5010, true},   {2000, 10000, true},
        {-2000, -10000, false}, {1000, 10000, true}, {0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.power);
        EXPECT_EQ(VibratePad(1, c.power, 1000), 0);
        EXPECT_EQ(Slot().power, c.magnitude);
        EXPECT_EQ(Rumble(),
                  (Motors{Strength(c.magnitude < 0 ? -c.magnitude : c.magnitude), c.sine ? 0xFFFF : 0}));
    }
    EXPECT_EQ(EndPadVibration(1), 0);
    EXPECT_EQ(Rumble(), (Motors{0, 0}));
    EXPECT_EQ(Slot().power, 10000);
    EXPECT_EQ(Slot().vibrating, 0);
}

TEST_F(PadVibrationTest, MinusOneKeepsThePowerAndAnotherCallOnlyRestartsTheTime) {
    // Never vibrated, the kept power is the full one.
    EXPECT_EQ(VibratePad(1, -1, 500), 0);
    EXPECT_EQ(Rumble(), (Motors{0xFFFF, 0xFFFF}));
    VibratePad(1, 500, 300);
    g_tick += 200;
    ProcessMessage();
    EXPECT_EQ(Slot().vibrationElapsed, 200);
    EXPECT_EQ(VibratePad(1, -1, 300), 0);
    EXPECT_EQ(Slot().power, 5000);
    EXPECT_EQ(Slot().vibrationElapsed, 0);
    g_tick += 200;
    ProcessMessage();
    EXPECT_EQ(Slot().vibrating, 1);  // 200 of the new 300 ms
    EXPECT_EQ(Rumble(), (Motors{Strength(5000), 0}));
    EXPECT_EQ(VibratePad(0x1001, 500, 300), 0);  // the keyboard bit is no part of the number
    g_tick += 200;
    ProcessMessage();
    EXPECT_EQ(Slot().vibrating, 1);
}

TEST_F(PadVibrationTest, TheMessageLoopEndsAVibrationAfterItsTime) {
    VibratePad(1, 800, 100);
    g_tick += 99;
    ProcessMessage();
    EXPECT_EQ(Rumble(), (Motors{Strength(8000), 0xFFFF}));
    g_tick += 1;
    ProcessMessage();
    EXPECT_EQ(Rumble(), (Motors{0, 0}));
    EXPECT_EQ(Slot().power, 10000);

    // Duration 0 ends at the first run after the clock moved; a negative one never.
    VibratePad(1, 300, 0);
    ProcessMessage();
    EXPECT_EQ(Slot().vibrating, 1);
    ++g_tick;
    ProcessMessage();
    EXPECT_EQ(Slot().vibrating, 0);
    VibratePad(1, 300, -1);
    g_tick += 100000;
    ProcessMessage();
    EXPECT_EQ(Slot().vibrating, 1);
    // A clock that goes back counts nothing.
    EndPadVibration(1);
    VibratePad(1, 300, 50);
    g_tick -= 1000;
    ProcessMessage();
    g_tick += 40;
    ProcessMessage();
    EXPECT_EQ(Slot().vibrating, 1);
    g_tick += 10;
    ProcessMessage();
    EXPECT_EQ(Slot().vibrating, 0);
}

TEST_F(PadVibrationTest, LosingTheFocusStopsTheMotorsAndRegainingItResumesThem) {
    SetRunWhileInactive(1);
    VibratePad(1, 700, 1000);
    ASSERT_TRUE(plat::InjectFocus(Window(), false));
    Pump();
    ASSERT_EQ(IsApplicationActive_NoLock(), 0);
    EXPECT_EQ(Rumble(), (Motors{0, 0}));
    EXPECT_EQ(Slot().vibrating, 1);
    ASSERT_TRUE(plat::InjectFocus(Window(), true));
    Pump();
    EXPECT_EQ(Rumble(), (Motors{Strength(7000), 0xFFFF}));
    // The time goes on while inactive, and the end comes without the window.
    ASSERT_TRUE(plat::InjectFocus(Window(), false));
    Pump();
    g_tick += 1000;
    Pump();
    EXPECT_EQ(Slot().vibrating, 0);
    ASSERT_TRUE(plat::InjectFocus(Window(), true));
    Pump();
    EXPECT_EQ(Rumble(), (Motors{0, 0}));
}

TEST_F(PadVibrationTest, PadsThatCannotVibrateAndIdlePadsArePassedBy) {
    EXPECT_EQ(EndPadVibration(1), 0);  // idle: nothing is asked of the motors
    EXPECT_EQ(Rumble(), (Motors{0, 0}));
    EXPECT_EQ(VibratePad(2, 1000, 100), 0);
    EXPECT_EQ(VibratePad(0, 1000, 100), 0);
    EXPECT_EQ(VibratePad(-1, 1000, 100), 0);
    EXPECT_EQ(Rumble(), (Motors{0, 0}));
    // A plain joystick has no force feedback.
    TerminateLibrary();
    ASSERT_GE(AttachPad("Stick", false), 0);
    Start();
    ASSERT_EQ(CountPads(), 2);
    EXPECT_EQ(VibratePad(2, 1000, 100), 0);
    EXPECT_EQ(InputDevices().pads[1].vibrating, 0);
    // Nor do numbered joysticks.
    TerminateLibrary();
    EnableDirectInput(0);
    Start();
    EXPECT_EQ(VibratePad(1, 1000, 100), 0);
    EXPECT_EQ(Slot().vibrating, 0);
    EXPECT_EQ(Rumble(), (Motors{0, 0}));
}

}  // namespace
