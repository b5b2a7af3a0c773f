// Input start-up and shut-down as the log shows them: the version-7, version-8 and no-device
// roads, the keyboard's optional steps, what a second start or stop does, what start-up keeps,
// re-acquisition on activation changes, and the fatal device failures (in child processes).
#include <functional>
#include <thread>

#include "input_test_support.h"

namespace {

using namespace inputtest;
using plat::InputDeviceKind;
using plat::InputFault;

// One expected log line. Text and indent are the two fields compared with a LogLine, and the text
// always points at a string literal, so copies of a Line stay valid for the whole run.
struct Line {
    int indent;
    const char* text;
};

// Compares a captured log with the expected one, line by line and in order. The size check comes
// first because the loop indexes both lists by the same i; its ASSERT leaves only this helper, so
// the calling test goes on. An empty want means that nothing may have been logged.
void ExpectLines(const std::vector<LogLine>& got, const std::vector<Line>& want) {
    ASSERT_EQ(got.size(), want.size()) << "first line: " << (got.empty() ? "" : got[0].text);
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].text, want[i].text) << "line " << i;
        EXPECT_EQ(got[i].indent, want[i].indent) << "line " << i << ": " << want[i].text;
    }
}

// The text that a step writes after its "..." belongs to the same line, so a step and its outcome
// are one entry here, not two.
const std::vector<Line> kVersion7Lines = {
    {0, "DirectInput関係初期化処理"},
    {1, "DirectInput7 の取得中... 成功"},
    {2, "引き続き初期化処理... 初期化成功"},
};
const std::vector<Line> kPadAndMouseLines = {
    {1, "ジョイパッドの初期化... "},
    {1, "ジョイパッドの初期化は正常に終了しました"},
    {1, "マウスデバイスの初期化... 初期化成功"},
};
const std::vector<Line> kKeyboardLine = {{1, "キーボードデバイスの初期化... 初期化成功"}};
const std::vector<Line> kDevicesDone = {{0, "DirectInput 関連の初期化は正常に終了しました"}};
// What start-up logs once it has settled on running without an input object. When DirectInput was
// forbidden beforehand this is the whole log; otherwise it follows the lines of the failed
// attempts.
const std::vector<Line> kNoObjectLines = {
    {1, "パッドの数は 0 個です"},
    {0, ""},
    {0, "入力関連の初期化をしました"},
};

// Builds one expected log from shared pieces. The pieces must be given in the order they are
// logged, since ExpectLines matches by position.
std::vector<Line> Join(std::initializer_list<std::vector<Line>> parts) {
    std::vector<Line> all;
    for (const std::vector<Line>& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// One road through start-up. arrange sets the faults or settings just before the first start;
// result, run and directInput8 are checked after that start, and startLines is its complete log.
struct StartCase {
    const char* name;
    std::function<void()> arrange;
    int result;
    InputRun run;
    int directInput8;
    std::vector<Line> startLines;
    const char* stopLine;
};

class InputStartupTest : public InputTest {};

// Takes every case through the same round in one process: arrange, start, start again, stop, stop
// again, then put faults and settings back. The repeated calls must log nothing and return 0.
TEST_F(InputStartupTest, StartsOnEachRoadWithItsLogLinesAndStopsOnce) {
    const std::vector<StartCase> cases = {
        {"version 7", [] {}, 0, InputRun::WithDevices, 0,
         Join({kVersion7Lines, kPadAndMouseLines, kKeyboardLine, kDevicesDone}),
         "DirectInput 関連の終了処理... 完了"},
        {"version 8 when 7 is refused",
         [] { plat::SetInputFault(InputFault::CreateObject, InputDeviceKind::Pad, 7, -1); }, 0,
         InputRun::WithDevices, 1,
         Join({{{0, "DirectInput関係初期化処理"},
                {1, "DirectInput7 の取得中... 取得に失敗。"},
                {1, "エラーコード 0x80040154"},
                {0, ""},
                {1, "DirectInput8 の取得を試みます...成功"},
                {2, "引き続き初期化処理... 初期化成功"}},
               kPadAndMouseLines,
               kKeyboardLine,
               kDevicesDone}),
         "DirectInput 関連の終了処理... 完了"},
        {"no object when both fail",
         [] {
             // Version 7 is created but refuses to initialise, and version 8 is refused at
             // creation. No line is ended between these steps, so the expected text has both
             // failures run together in one line at indent 2.
             plat::SetInputFault(InputFault::InitializeObject, InputDeviceKind::Pad, 7, -1);
             plat::SetInputFault(InputFault::CreateObject, InputDeviceKind::Pad, 8, -1);
         },
         0,
         InputRun::WithoutDevices,
         0,
         {{0, "DirectInput関係初期化処理"},
          {1, "DirectInput7 の取得中... 成功"},
          {2,
           "引き続き初期化処理... 初期化に失敗。DirectInput8 の取得を試みます...取得に失敗。DirectInput "
           "を使用"
           "しません。"},
          {1, "パッドの数は 0 個です"},
          {0, ""},
          {0, "入力関連の初期化をしました"}},
         "入力関連の終了処理... 完了"},
        {"version 8 initialise refused too",
         [] {
             // The opposite pairing: version 7 is refused at creation, while version 8 is created
             // and then refuses to initialise. Start-up still returns 0, as running without an
             // object counts as a successful start, and directInput8 stays 0.
             plat::SetInputFault(InputFault::CreateObject, InputDeviceKind::Pad, 7, -1);
             plat::SetInputFault(InputFault::InitializeObject, InputDeviceKind::Pad, 8, -1);
         },
         0, InputRun::WithoutDevices, 0,
         Join({{{0, "DirectInput関係初期化処理"},
                {1, "DirectInput7 の取得中... 取得に失敗。"},
                {1, "エラーコード 0x80040154"},
                {0, ""},
                {1, "DirectInput8 の取得を試みます...成功"},
                {2, "引き続き初期化処理... 初期化に失敗。DirectInput を使用しません。"}},
               kNoObjectLines}),
         "入力関連の終了処理... 完了"},
        {"forbidden by the program", [] { EnableDirectInput(0); }, 0, InputRun::WithoutDevices, 0,
         kNoObjectLines, "入力関連の終了処理... 完了"},
        {"keyboard through the key view", [] { SetKeyboardThroughWindows(1); }, 0, InputRun::WithDevices, 0,
         Join({kVersion7Lines, kPadAndMouseLines, kDevicesDone}), "DirectInput 関連の終了処理... 完了"},
        {"keyboard buffer refused",
         [] { plat::SetInputFault(InputFault::SetBufferSize, InputDeviceKind::Keyboard, -1, -1); }, 0,
         InputRun::WithDevices, 0,
         Join({kVersion7Lines,
               kPadAndMouseLines,
               {{1, "キーボードデバイスの初期化... キーボードのプロパティ設定に失敗しました"},
                {1, "初期化成功"}},
               kDevicesDone}),
         "DirectInput 関連の終了処理... 完了"},
        {"keyboard event refused",
         [] { plat::SetInputFault(InputFault::SetNotification, InputDeviceKind::Keyboard, -1, -1); }, 1,
         InputRun::WithDevices, 0,
         Join({kVersion7Lines,
               kPadAndMouseLines,
               {{1, "キーボードデバイスの初期化... キーボードイベントのセットアップが失敗しました"}}}),
         "DirectInput 関連の終了処理... 完了"},
    };
    // Input is still stopped after this, so the first InitInputSystem of the first case logs a
    // complete start.
    Start(false);
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // No case expects -9, so a result that was never stored cannot pass for a real one.
        int result = -9;
        ExpectLines(LogOf([&] { result = InitInputSystem(); }), c.startLines);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(InputDevices().run, c.run);
        EXPECT_EQ(InputDevices().directInput8, c.directInput8);
        // A second start while running changes nothing.
        ExpectLines(LogOf([&] { result = InitInputSystem(); }), {});
        // This holds for the refused keyboard event too: its first start returned 1 but left run
        // at WithDevices, so the second finds input already running.
        EXPECT_EQ(result, 0);
        // The event refusal returns with the object's indentation still open.
        EXPECT_EQ(GetLogIndent(), c.result == 1 ? 1 : 0);
        while (GetLogIndent() > 0) DecreaseLogIndent_NoLock();
        // The stop line is expected at indent 0, which is why the loop above closes any open
        // indentation first.
        ExpectLines(LogOf([&] { result = TermInputSystem(); }), {{0, c.stopLine}});
        EXPECT_EQ(InputDevices().keyboard, nullptr);
        EXPECT_EQ(InputDevices().mouse, nullptr);
        ExpectLines(LogOf([&] { result = TermInputSystem(); }), {});
        EXPECT_EQ(result, 0);
        plat::ClearInputFaults();
        // Needed after more than the "forbidden" case: a start that gets no object forbids
        // DirectInput by itself, and the next case would otherwise skip its object lines.
        EnableDirectInput(1);
        SetKeyboardThroughWindows(0);
    }
}

TEST_F(InputStartupTest, StartKeepsOnlyTheTwoSettingsAndAFailedObjectStaysForbidden) {
    Start(false);
    // With -1 as the version the fault hits both 7 and 8, so this start ends without an object.
    plat::SetInputFault(InputFault::CreateObject, InputDeviceKind::Pad, -1, -1);
    SetKeyboardThroughWindows(1);
    // Set to non-zero by hand so that the zeros read after the start show that start-up cleared
    // them.
    InputDevices().f10Flag = 1;
    InputDevices().keyboardExclusive = 1;
    LogOf([] { InitInputSystem(); });
    EXPECT_EQ(InputDevices().f10Flag, 0);
    EXPECT_EQ(InputDevices().keyboardExclusive, 0);
    EXPECT_EQ(InputDevices().keyboardThroughWindows, 1);
    // Nothing here called EnableDirectInput(0); the failed start set this itself.
    EXPECT_EQ(InputDevices().noDirectInput, 1);
    LogOf([] { TermInputSystem(); });
    // The refusal is remembered: the next start goes straight to the road without devices.
    plat::ClearInputFaults();
    std::vector<LogLine> again = LogOf([] { InitInputSystem(); });
    // FindLine gives a line's index, or -1 when the log has no such line.
    EXPECT_EQ(lifetest::FindLine(again, "DirectInput関係初期化処理"), -1);
    EXPECT_GE(lifetest::FindLine(again, "入力関連の初期化をしました"), 0);
}

TEST_F(InputStartupTest, LibraryStartAndStopRunInputInTheirPlaces) {
    Start();
    EXPECT_EQ(InputDevices().run, InputRun::WithDevices);
    EXPECT_TRUE(plat::IsInputDeviceAcquired(InputDevices().keyboard));
    EXPECT_FALSE(plat::IsInputDeviceAcquired(InputDevices().mouse));  // its first read takes it
    // The stop and closing lines are written during this call, so the log is read after it.
    EXPECT_EQ(TerminateLibrary(), 0);
    std::vector<LogLine> lines = lifetest::ReadLog();
    int window = lifetest::FindLine(lines, "ＩＭＥを無効にしました");
    int input = lifetest::FindLine(lines, "DirectInput関係初期化処理");
    int stop = lifetest::FindLine(lines, "DirectInput 関連の終了処理... 完了");
    int closing = lifetest::FindLine(lines, "ウインドウを閉じようとしています");
    // Larger indexes are later lines: input starts after the window's IME line and stops before
    // the window closes.
    EXPECT_GT(input, window);
    EXPECT_GT(stop, input);
    EXPECT_GT(closing, stop);
    EXPECT_EQ(InputDevices().run, InputRun::Stopped);
}

TEST_F(InputStartupTest, ActivationChangesSwitchPadsBetweenExclusiveAndBackground) {
    // Attached before the start, so that start-up finds it and fills pads[0].
    ASSERT_GE(AttachPad("Test Pad", true), 0);
    Start();
    // The same pointer is used through both focus changes: the level changes on the device that
    // start-up made.
    plat::InputDevice* pad = InputDevices().pads[0].device;
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(plat::GetInputCooperativeLevel(pad), plat::kCoopExclusiveForeground);
    SetRunWhileInactive(1);
    plat::InjectFocus(Window(), false);
    Pump();
    EXPECT_EQ(plat::GetInputCooperativeLevel(pad), plat::kCoopNonExclusiveBackground);
    // DirectInput refuses a new cooperative level while a device is acquired, so a switch means
    // letting the pad go and taking it again. This checks the second half.
    EXPECT_TRUE(plat::IsInputDeviceAcquired(pad));
    // The keyboard keeps its level through activation changes.
    EXPECT_EQ(plat::GetInputCooperativeLevel(InputDevices().keyboard), plat::kCoopNonExclusiveBackground);
    EXPECT_TRUE(plat::IsInputDeviceAcquired(InputDevices().keyboard));
    plat::InjectFocus(Window(), true);
    Pump();
    EXPECT_EQ(plat::GetInputCooperativeLevel(pad), plat::kCoopExclusiveForeground);
}

// The child side of the fatal failures: starts the library with one device step refused.
TEST(InputFatalChild, Run) {
    const char* step = std::getenv("QV_INPUT_FAULT");
    if (!step) GTEST_SKIP() << "runs only as a child of the fatal-failure test";
    // This is a plain TEST without the fixture, so the child prepares its own settings before
    // starting the library.
    ResetEngineSettings();
    Settings().windowed = 1;
    Settings().noGraphics = 1;
    int n = std::atoi(step);
    InputDeviceKind kind = n < 3 ? InputDeviceKind::Mouse : InputDeviceKind::Keyboard;
    const InputFault faults[] = {InputFault::CreateDevice, InputFault::SetDataFormat,
                                 InputFault::SetCooperativeLevel, InputFault::Acquire};
    // Steps 0 to 2 refuse the mouse's creation, data format and cooperative level; 3 to 6 refuse
    // the same for the keyboard, then its acquisition. Step 4, for example, takes faults[1], the
    // keyboard's data format.
    plat::SetInputFault(faults[n < 3 ? n : n - 3], kind, -1, -1);
    InitializeLibrary();
    std::_Exit(0);  // not reached: the failure ends the process
}

// Runs one child process per refused step, then checks each one's exit code and log. Separate
// processes are needed because each failure ends the program it happens in.
TEST_F(InputStartupTest, DeviceFailuresStopTheProgramWithTheirText) {
    const char* texts[] = {
        "マウスデバイスの取得に失敗しました",
        "マウスデバイスのデータ形式の設定に失敗しました",
        "マウスデバイスの協調レベルの設定に失敗しました",
        "キーボードデバイスの取得に失敗しました",
        "キーボードデバイスのデータ形式の設定に失敗しました",
        "キーボードデバイスの協調レベルの設定に失敗しました",
    };
    // The keyboard's acquisition failing twice ends with the creation's text (index 6: Acquire).
    // The children run side by side; each starts a library of its own.
    constexpr int kSteps = 7;
    // Each thread writes only its own element, and the array is read after all of them are joined,
    // so no lock is needed.
    int exits[kSteps];
    std::vector<std::thread> children;
    for (int n = 0; n < kSteps; ++n)
        children.emplace_back([n, &exits] {
            // The step number also names the child's directory, which keeps the logs of children
            // running at the same time apart.
            exits[n] = lifetest::RunChild("InputFatalChild.Run", "QV_INPUT_FAULT=" + std::to_string(n),
                                          "fatal_child_" + std::to_string(n));
        });
    for (std::thread& t : children) t.join();
    for (int n = 0; n < kSteps; ++n) {
        SCOPED_TRACE(n);
        std::string dir = "fatal_child_" + std::to_string(n);
        // A child whose start-up came back would exit with 0 instead.
        EXPECT_EQ(exits[n], 255);
        std::vector<LogLine> lines = lifetest::ReadLog(dir);
        // The text ends the line its step began.
        std::string wanted = n < 6 ? texts[n] : texts[3];
        // Index of the first line containing the text, found as a substring because the line
        // begins with the step's own words.
        int text = -1;
        for (size_t i = 0; i < lines.size() && text < 0; ++i)
            if (lines[i].text.find(wanted) != std::string::npos) text = int(i);
        EXPECT_GE(text, 0);
        // The search starts at the failure's line, so the memory dump has to come after it.
        EXPECT_GE(lifetest::FindLine(lines, "Alloc memory dump", text), 0);
        std::filesystem::remove_all(dir);
    }
}

}  // namespace
