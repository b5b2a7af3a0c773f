// Pads at input start-up: each attached pad set up into the next slot with its names, levels,
// axis ranges, dead zones and effects; refused pads skipped with their log lines; no more than
// eight; numbered joysticks without an input object; and what the layer then reads and plays.
#include <cstring>

#include "input_test_support.h"

namespace {

using namespace inputtest;
using plat::InputDeviceKind;
using plat::InputFault;

// Most tests attach virtual pads first and call Start(false), which leaves input stopped, so that
// InitInputSystem can run inside LogOf and its log lines can be checked beside the slots it fills.
// The tests that read a pad or play effects call plain Start() and work on the device or effects
// of pads[0].
class PadSetupTest : public InputTest {};

TEST_F(PadSetupTest, AttachedPadsFillTheSlotsInOrderWithNamesAndEffects) {
    ASSERT_GE(AttachPad("Rumble Pad", true), 0);
    ASSERT_GE(AttachPad("Stick", false, 4, 1, 8), 0);
    Start(false);
    // The pads must be attached before this call, since start-up is what looks for them and fills
    // the slots.
    std::vector<LogLine> lines = LogOf([] { InitInputSystem(); });
    InputDeviceState& input = InputDevices();
    ASSERT_EQ(input.padCount, 2);
    EXPECT_STREQ(input.pads[0].productName, "Rumble Pad");
    EXPECT_STREQ(input.pads[0].instanceName, "Rumble Pad");
    EXPECT_STREQ(input.pads[1].productName, "Stick");
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const PadSlot& pad = input.pads[i];
        ASSERT_NE(pad.device, nullptr);
        ASSERT_NE(pad.event, nullptr);
        EXPECT_TRUE(plat::IsInputDeviceAcquired(pad.device));
        EXPECT_EQ(plat::GetInputCooperativeLevel(pad.device), plat::kCoopExclusiveForeground);
        // The stored power starts at 10000 for both pads, even for the stick, which gets no effect
        // to play it with.
        EXPECT_EQ(pad.power, 10000);
        EXPECT_EQ(pad.vibrating, 0);
    }
    // The controller rumbles; the plain joystick has no force feedback.
    EXPECT_NE(input.pads[0].sineEffect, nullptr);
    EXPECT_NE(input.pads[0].constantEffect, nullptr);
    EXPECT_EQ(input.pads[1].sineEffect, nullptr);
    EXPECT_EQ(input.pads[1].constantEffect, nullptr);

    // These lines must follow one another with nothing between. The stick logs a failed effect and
    // still ends with the same success line as the controller, because effects are optional.
    const struct {
        int indent;
        const char* text;
    } expected[] = {
        {1, "ジョイパッドの初期化... "},
        {1, "入力装置を見つけました"},
        {2, "デバイスの登録名:Rumble Pad"},
        {2, "デバイスの製品登録名:Rumble Pad"},
        {1, "ジョイパッドの追加は正常に終了しました"},
        {1, "入力装置を見つけました"},
        {2, "デバイスの登録名:Stick"},
        {2, "デバイスの製品登録名:Stick"},
        {1, "周期的エフェクトの作成に失敗しました。"},
        {1, "ジョイパッドの追加は正常に終了しました"},
        {1, "ジョイパッドの初期化は正常に終了しました"},
    };
    // FindLine matches a prefix and only finds where the block starts; the loop then compares
    // whole texts and indentation line by line. The size check comes before each index, so a log
    // cut short fails the test instead of reading past the vector.
    int at = lifetest::FindLine(lines, expected[0].text);
    ASSERT_GE(at, 0);
    for (const auto& e : expected) {
        ASSERT_LT(size_t(at), lines.size());
        EXPECT_EQ(lines[size_t(at)].text, e.text);
        EXPECT_EQ(lines[size_t(at)].indent, e.indent) << e.text;
        ++at;
    }

    // Shut-down releases every device and effect but keeps the count until the next start.
    LogOf([] { TermInputSystem(); });
    // A padCount above zero therefore does not promise a live device: after shut-down the count is
    // still 2 while both slots hold null pointers.
    EXPECT_EQ(input.padCount, 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(input.pads[i].device, nullptr);
        EXPECT_EQ(input.pads[i].event, nullptr);
        EXPECT_EQ(input.pads[i].sineEffect, nullptr);
        EXPECT_EQ(input.pads[i].constantEffect, nullptr);
    }
}

// One required set-up step made to fail. The detail names the axis for the range and dead zone
// steps and is -1 for steps without one; text is the start of the log line that the failure must
// leave.
struct RefusalCase {
    InputFault fault;
    int detail;
    const char* text;
};

TEST_F(PadSetupTest, APadThatFailsARequiredStepIsSkippedAndTheNextTakesItsSlot) {
    const RefusalCase cases[] = {
        {InputFault::CreateDevice, -1, "入力装置の取得に失敗しました"},
        {InputFault::SetDataFormat, -1, "ジョイパッドデバイスではありませんでした、又は設定に失敗しました"},
        {InputFault::SetCooperativeLevel, -1, "ジョイパッドデバイスの協調レベルの設定に失敗しました"},
        {InputFault::SetAxisRange, plat::kAxisX, "ジョイパッドデバイスのＸ軸関係の設定に失敗しました"},
        {InputFault::SetAxisRange, plat::kAxisY, "ジョイパッドデバイスのＹ軸関係の設定に失敗しました"},
        {InputFault::SetAxisDeadZone, plat::kAxisX,
         "ジョイパッドデバイスのＸ軸の無効ゾーンの設定に失敗しました"},
        {InputFault::SetAxisDeadZone, plat::kAxisY,
         "ジョイパッドデバイスのＹ軸の無効ゾーンの設定に失敗しました"},
        {InputFault::SetNotification, -1, "ジョイパッドイベントのセットアップが失敗しました"},
    };
    ASSERT_GE(AttachPad("First", true), 0);
    ASSERT_GE(AttachPad("Second", true), 0);
    Start(false);
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.text);
        // The last argument, 1, spends the fault on a single pad: "First" is refused, then
        // "Second" passes the same step and lands in slot 0 with no gap left before it.
        plat::SetInputFault(c.fault, InputDeviceKind::Pad, c.detail, 1);
        std::vector<LogLine> lines = LogOf([] { InitInputSystem(); });
        EXPECT_GE(lifetest::FindLine(lines, c.text), 0);
        // One success line for two attached pads shows that the refused pad does not log one.
        EXPECT_EQ(lifetest::CountLines(lines, "ジョイパッドの追加は正常に終了しました"), 1);
        ASSERT_EQ(InputDevices().padCount, 1);
        EXPECT_STREQ(InputDevices().pads[0].productName, "Second");
        EXPECT_NE(InputDevices().pads[0].device, nullptr);
        // Input is shut down and the faults cleared before the next case, so each start-up sets
        // the pads up afresh with one fault only. The virtual pads stay attached throughout.
        LogOf([] { TermInputSystem(); });
        plat::ClearInputFaults();
    }
    // Neither an effect nor the Z and Rz settings are required.
    plat::SetInputFault(InputFault::CreateEffect, InputDeviceKind::Pad, -1, -1);
    plat::SetInputFault(InputFault::SetAxisRange, InputDeviceKind::Pad, plat::kAxisZ, -1);
    plat::SetInputFault(InputFault::SetAxisDeadZone, InputDeviceKind::Pad, plat::kAxisRz, -1);
    LogOf([] { InitInputSystem(); });
    EXPECT_EQ(InputDevices().padCount, 2);
    EXPECT_EQ(InputDevices().pads[0].constantEffect, nullptr);
}

TEST_F(PadSetupTest, NoMoreThanEightPadsAreSetUp) {
    // Nine pads are one more than the slots can take.
    for (int i = 0; i < 9; ++i) ASSERT_GE(AttachPad("Pad", false), 0);
    Start(false);
    std::vector<LogLine> lines = LogOf([] { InitInputSystem(); });
    EXPECT_EQ(InputDevices().padCount, 8);
    // The ninth pad is not even announced as found, so the limit takes effect before that line is
    // logged.
    EXPECT_EQ(lifetest::CountLines(lines, "入力装置を見つけました"), 8);
}

TEST_F(PadSetupTest, WithoutAnInputObjectTheNumberedJoysticksAreCounted) {
    ASSERT_GE(AttachPad("Four axes", false, 4), 0);
    ASSERT_GE(AttachPad("Two axes", false, 2), 0);
    EnableDirectInput(0);
    Start(false);
    std::vector<LogLine> lines = LogOf([] { InitInputSystem(); });
    // The trailing 0 and 1 search from the first line and accept only an indentation of 1.
    EXPECT_GE(lifetest::FindLine(lines, "パッドの数は 2 個です", 0, 1), 0);
    EXPECT_EQ(InputDevices().padCount, 2);
    // zAndR tells whether the joystick has the third and fourth axes: 1 with four axes, 0 with
    // two.
    EXPECT_EQ(InputDevices().pads[0].zAndR, 1);
    EXPECT_EQ(InputDevices().pads[1].zAndR, 0);
    // On this path a counted pad has no device, so code that uses the pointer has to check it and
    // not just padCount.
    EXPECT_EQ(InputDevices().pads[0].device, nullptr);
}

TEST_F(PadSetupTest, ASetUpPadReadsInItsRangeWithADeadZone) {
    int stick = AttachPad("Stick", false, 4, 1, 8);
    ASSERT_GE(stick, 0);
    Start();
    plat::InputDevice* device = InputDevices().pads[0].device;
    ASSERT_NE(device, nullptr);
    struct AxisCase {
        int value;
        int scaled;
    };
    // The values fit a dead zone of a quarter of the travel, 8192 of 32768, with the rest
    // stretched over 0 to 1000. 8000 lies inside and gives 0; 20480 gives (20480 - 8192) / (32768
    // - 8192) = 0.5, so 500.
    const AxisCase cases[] = {{-32768, -1000}, {-8000, 0}, {0, 0}, {8000, 0}, {20480, 500}, {32767, 1000}};
    for (const AxisCase& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_TRUE(plat::SetTestPadAxis(stick, 0, c.value));
        // Rz gets the opposite sign, so swapped axes would show up. For -32768 the negated value
        // is 32768, one past the 16-bit maximum, and the reading expected is still 1000.
        ASSERT_TRUE(plat::SetTestPadAxis(stick, 3, -c.value));  // the fourth axis is Rz
        plat::PollInputDevice(device);
        plat::PadState state;
        ASSERT_TRUE(plat::ReadInputDeviceState(device, &state, sizeof state));
        EXPECT_EQ(state.x, c.scaled);
        EXPECT_EQ(state.rz, -c.scaled);
        // The Y axis is not touched and must stay at 0 while X and Rz move.
        EXPECT_EQ(state.y, 0);
    }
    plat::SetTestPadHat(stick, 0, 2);
    plat::SetTestPadButton(stick, 3, true);
    plat::PollInputDevice(device);
    plat::PadState state;
    ASSERT_TRUE(plat::ReadInputDeviceState(device, &state, sizeof state));
    // Hat directions read in hundredths of a degree clockwise from up, so right is 9000. A hat the
    // pad does not have reads as all bits set, the value for centred.
    EXPECT_EQ(state.pov[0], 9000u);
    EXPECT_EQ(state.pov[1], 0xFFFFFFFFu);
    // A pressed button sets the high bit of its byte, not 1.
    EXPECT_EQ(state.button[3], 0x80);
    EXPECT_EQ(state.button[0], 0);
    // Not acquired, the pad is not read.
    plat::UnacquireInputDevice(device);
    EXPECT_FALSE(plat::ReadInputDeviceState(device, &state, sizeof state));
}

TEST_F(PadSetupTest, EffectsPlayOnTheRumbleMotors) {
    int pad = AttachPad("Rumble Pad", true);
    ASSERT_GE(pad, 0);
    Start();
    PadSlot& slot = InputDevices().pads[0];
    ASSERT_NE(slot.constantEffect, nullptr);
    // Starting from -1, a value no motor reports here, keeps an unwritten output from passing as a
    // motor at rest.
    int strong = -1, weak = -1;
    ASSERT_TRUE(plat::SetPadEffectMagnitude(slot.constantEffect, 5000, false));
    ASSERT_TRUE(plat::StartPadEffect(slot.constantEffect));
    ASSERT_TRUE(plat::GetTestPadRumble(pad, strong, weak));
    // The constant effect drives the strong motor in proportion to its magnitude out of 10000:
    // 5000 gives 65535 * 5000 / 10000 = 32767, which is 0xFFFF / 2. The weak motor stays still
    // until the sine effect starts.
    EXPECT_EQ(strong, 0xFFFF / 2);
    EXPECT_EQ(weak, 0);
    ASSERT_TRUE(plat::StartPadEffect(slot.sineEffect));
    plat::GetTestPadRumble(pad, strong, weak);
    EXPECT_EQ(weak, 0xFFFF);
    // The new magnitude reaches the motor while the effect plays, without another start. Its sign
    // does not count for the strength, so -10000 runs the motor at full.
    ASSERT_TRUE(plat::SetPadEffectMagnitude(slot.constantEffect, -10000, false));
    plat::GetTestPadRumble(pad, strong, weak);
    EXPECT_EQ(strong, 0xFFFF);
    // Each effect holds its own motor, so both have to be stopped before the pad is still.
    plat::StopPadEffect(slot.constantEffect);
    plat::StopPadEffect(slot.sineEffect);
    plat::GetTestPadRumble(pad, strong, weak);
    EXPECT_EQ(strong, 0);
    EXPECT_EQ(weak, 0);
}

}  // namespace
