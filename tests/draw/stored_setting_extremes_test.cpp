// Settings that are stored and used by later calls (the draw target's placement, the draw area,
// the camera's matrices, the 2D Z, spacing, the window's scale, the key-input blink, the mouse),
// each set to the ends of its range and then used by a round of drawing, clipping, grabbing and
// presenting entries, on every road. The sanitized build stops at its first report, so each
// road's table runs in a process of its own that records each call as it finishes: a stop names
// the setting, the value and the call it came at. Every call returns within a second.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "QvLib.h"
#include "draw/draw_test_fixture.h"
#include "fresh_child.h"
#include "test_support.h"
#include "watchdog.h"

namespace stored_setting_extremes_test {

namespace {

constexpr int kW = 320, kH = 240;
// In microseconds and checked per call, while the next limit is in seconds and covers a whole
// child. A road makes 2688 calls, so the child's limit is the tighter one overall: 300 s over 2688
// calls leaves about 0.11 s for each on average.
constexpr int64_t kCallLimitUs = 1000000;
constexpr int kChildLimitSeconds = 300;
constexpr double kInf = std::numeric_limits<double>::infinity();

// INT_MIN has no positive counterpart in an int, so negating it overflows. INT_MAX overflows on
// adding 1, and INT_MAX - 1 takes that 1 and overflows on the next.
const int kWholes[] = {INT_MIN, INT_MAX, INT_MAX - 1, -1, 0, 65537};
// Every ordered comparison with NaN is false, so a clamp written with < or > can let it through.
// 1e30 still fits a float, but its square does not (the largest float is about 3.4e38), and it
// lies far outside the range of an int.
const double kReals[] = {kInf, -kInf, std::numeric_limits<double>::quiet_NaN(), 1e30, -1e30};

// What the child holds while it uses the settings.
struct Objects {
    int graph = -1, grab = -1, font = -1, line = -1;
};

// One setting under test. The flag real selects the value table, kReals or kWholes, and with it
// which of the two value arguments of set carries the value; the other is passed as 0 and ignored.
struct Setter {
    const char* name;
    bool real;
    std::function<int(int whole, double real, const Objects&)> set;
};

// Puts one value in every element. All rows are then equal, so for a finite value the matrix has
// no inverse, and with an infinity or NaN nearly every product computed from it is NaN or
// infinite.
Matrix4 Filled(float value) {
    Matrix4 m{};
    for (auto& row : m.m)
        for (float& v : row) v = value;
    return m;
}
// Unlike Filled, this leaves the rest of the matrix to the translation builder, so the extreme
// value arrives only as an offset, the same on all three axes.
Matrix4 Translated(float value) {
    Matrix4 m{};
    BuildTranslationMatrix(&m, value, value, value);
    return m;
}

// The order matters. A Step stores the index into this list, and the test expects 0 from the
// setters with index below 6, which are the three SetDrawTargetRect and three SetDrawClipRect
// rows. A row put among them, or before them, shifts that check.
std::vector<Setter> Setters() {
    return {
        {"SetDrawTargetRect whole", false,
         [](int v, double, const Objects&) {
             const Rect r{v, v, v, v};
             return SetDrawTargetRect(&r);
         }},
        {"SetDrawTargetRect x", false,
         [](int v, double, const Objects&) {
             // The far edge stays at INT_MAX, so the span is what goes out of range: with v =
             // INT_MIN it is 4294967295, and with v = -1 it is 2147483648, neither of which fits
             // an int. With v = INT_MAX the span is 0.
             const Rect r{v, 0, INT_MAX, 1};
             return SetDrawTargetRect(&r);
         }},
        {"SetDrawTargetRect y", false,
         [](int v, double, const Objects&) {
             const Rect r{0, v, 1, INT_MAX};
             return SetDrawTargetRect(&r);
         }},
        {"SetDrawClipRect corners", false,
         [](int v, double, const Objects&) { return SetDrawClipRect(v, v, v, v); }},
        {"SetDrawClipRect near", false,
         [](int v, double, const Objects&) { return SetDrawClipRect(v, v, kW, kH); }},
        {"SetDrawClipRect far", false,
         [](int v, double, const Objects&) { return SetDrawClipRect(0, 0, v, v); }},
        {"SetDefaultFontSpacing", false,
         [](int v, double, const Objects&) { return SetDefaultFontSpacing(v); }},
        {"SetFontHandleSpacing", false,
         [](int v, double, const Objects& o) { return SetFontHandleSpacing(v, o.font); }},
        {"SetTextureEdgeSize3D", false,
         [](int v, double, const Objects&) { return SetTextureEdgeSize3D(v); }},
        {"SetKeyInputBlinkPeriod", false,
         [](int v, double, const Objects&) { return SetKeyInputBlinkPeriod(v); }},
        {"SetMouseCursorPos", false, [](int v, double, const Objects&) { return SetMouseCursorPos(v, v); }},
        {"SetDraw2DZ", true, [](int, double r, const Objects&) { return SetDraw2DZ(float(r)); }},
        {"SetWindowScale", true, [](int, double r, const Objects&) { return SetWindowScale(r); }},
        {"LoadWorldMatrix translation", true,
         [](int, double r, const Objects&) {
             const Matrix4 m = Translated(float(r));
             return LoadWorldMatrix(&m);
         }},
        {"LoadViewMatrix filled", true,
         [](int, double r, const Objects&) {
             const Matrix4 m = Filled(float(r));
             return LoadViewMatrix(&m);
         }},
        {"LoadProjectionMatrix filled", true,
         [](int, double r, const Objects&) {
             const Matrix4 m = Filled(float(r));
             return LoadProjectionMatrix(&m);
         }},
        {"LoadViewportMatrix translation", true,
         [](int, double r, const Objects&) {
             const Matrix4 m = Translated(float(r));
             return LoadViewportMatrix(&m);
         }},
    };
}

// One later call, made while the setting is in force. Its result is recorded, but the test checks
// only the results of setters; for a use it checks that the call finished and how long it took.
struct Use {
    const char* name;
    std::function<int(const Objects&)> call;
};

// Run from first to last for every value, so an entry can change what later ones see: the
// SetDrawClipRect entry narrows the draw area for the entries after it, until Restore widens it
// again.
std::vector<Use> Uses() {
    const uint32_t c = 0x80C040;
    return {
        {"DrawGraphAt", [](const Objects& o) { return DrawGraphAt(10, 12, o.graph, 1); }},
        {"DrawGraphAt far",
         [](const Objects& o) { return DrawGraphAt(INT_MAX - 8, INT_MAX - 8, o.graph, 1); }},
        {"DrawGraphRotated",
         [](const Objects& o) { return DrawGraphRotated(60, 60, 1.5, 0.5, o.graph, 1, 0); }},
        {"DrawGraphFourCorners",
         [](const Objects& o) { return DrawGraphFourCorners(10, 10, 60, 12, 58, 50, 12, 48, o.graph, 1); }},
        {"DrawFilledColorBox", [=](const Objects&) { return DrawFilledColorBox(5, 5, 80, 60, c); }},
        {"DrawColorLine", [=](const Objects&) { return DrawColorLine(0, 0, 200, 150, c, 1); }},
        {"DrawColorLine thick", [=](const Objects&) { return DrawColorLine(0, 0, 200, 150, c, 6); }},
        {"DrawColorPixel", [=](const Objects&) { return DrawColorPixel(7, 9, c); }},
        {"DrawColorTriangle",
         [=](const Objects&) { return DrawColorTriangle(10, 10, 90, 20, 40, 80, c, 1); }},
        {"DrawColorCircle", [=](const Objects&) { return DrawColorCircle(100, 100, 20, c, 1); }},
        {"DrawVertexList2D",
         [](const Objects& o) {
             const Vertex2D v[3] = {{10, 10, 0, 0, 255, 255, 255, 255},
                                    {90, 10, 1, 0, 255, 255, 255, 255},
                                    {10, 90, 0, 1, 255, 255, 255, 255}};
             return DrawVertexList2D(v, 3, 4, o.graph, 1);
         }},
        {"DrawVertexList3D",
         [](const Objects& o) {
             const Vertex3D v[3] = {{-1, -1, 1, 255, 255, 255, 255, 0, 0},
                                    {1, -1, 1, 255, 255, 255, 255, 1, 0},
                                    {-1, 1, 1, 255, 255, 255, 255, 0, 1}};
             return DrawVertexList3D(v, 3, 4, o.graph, 1);
         }},
        {"DrawGraphBillboard", [](const Objects& o) { return DrawGraphBillboard(0, 0, 5, o.graph, 1); }},
        {"DrawStringWithDefaultFont",
         [=](const Objects&) { return DrawStringWithDefaultFont(4, 4, "Hi 42", c, 0); }},
        {"DrawStringWithFontHandle",
         [=](const Objects& o) { return DrawStringWithFontHandle(4, 40, "Hi 42", c, o.font, 0x202020, 0); }},
        {"DrawVerticalStringWithFontHandle",
         [=](const Objects& o) { return DrawVerticalStringWithFontHandle(200, 4, "Hi 42", c, o.font, 0); }},
        {"DrawKeyInputLine", [](const Objects& o) { return DrawKeyInputLine(10, 100, o.line); }},
        {"GetScreenPixel",
         [](const Objects&) {
             // The return value is a pixel and not a status, so it is dropped and 0 is recorded.
             GetScreenPixel(5, 5);
             return 0;
         }},
        {"GrabScreenRectToGraph",
         [](const Objects& o) { return GrabScreenRectToGraph(0, 0, 16, 16, o.grab, 0); }},
        {"SaveScreenRectAsBmpFile",
         [](const Objects&) { return SaveScreenRectAsBmpFile(0, 0, 8, 8, "stored_setting_grab.bmp"); }},
        {"StretchCopyScreenRect",
         [](const Objects&) {
             const Rect from{0, 0, 32, 32}, to{40, 40, 100, 90};
             return StretchCopyScreenRect(&from, &to, -2, -2);
         }},
        {"GetMouseCursorPos",
         [](const Objects&) {
             int x = 0, y = 0;
             return GetMouseCursorPos(&x, &y);
         }},
        {"ClearDrawTargetImage", [](const Objects&) { return ClearDrawTargetImage(); }},
        {"SetDrawClipRect", [](const Objects&) { return SetDrawClipRect(8, 8, 200, 150); }},
        {"DrawGraphAt clipped", [](const Objects& o) { return DrawGraphAt(10, 12, o.graph, 1); }},
        {"FlipOutputScreen", [](const Objects&) { return FlipOutputScreen(); }},
        {"front buffer draws",
         [=](const Objects& o) {
             // Draws on target -4 and then goes back to -2, the target that Restore also selects.
             // Only the result of the switch back is recorded, so the entry counts as one step,
             // and a stop in any of its five calls shows as a stop in this entry.
             SetDrawTarget(-4);
             DrawGraphAt(10, 12, o.graph, 1);
             DrawColorLine(0, 0, 100, 90, c, 4);
             DrawStringWithDefaultFont(4, 4, "Hi", c, 0);
             return SetDrawTarget(-2);
         }},
    };
}

// The settings as a program that starts a frame again sets them.
void Restore(const Objects& o) {
    // Runs after each value's round of uses, so the next value does not start with the narrowed
    // draw area or the last extreme matrix, Z, spacing, blink period or scale. These calls are not
    // reported as steps, so a stop here appears as a stop after the last use.
    SetDrawTarget(-2);
    SetDrawClipRect(0, 0, kW, kH);
    ResetTransformsToDefault();
    SetDraw2DZ(0.2f);
    SetDefaultFontSpacing(0);
    SetFontHandleSpacing(0, o.font);
    SetKeyInputBlinkPeriod(500);
    SetWindowScale(1.0);
}

// One finished call, as the child reports it.
struct Step {
    // Indices into Setters(), the value table that the setter's real flag selects, and Uses(). The
    // struct goes through the file as raw bytes, so it must stay free of pointers and strings.
    int setter, value, use;  // use -1: the setting itself
    int result;
    int64_t micros;
};

// Turns the indices back into text, such as "SetDraw2DZ(inf) then DrawGraphAt". It takes only the
// names from the tables and calls none of their functions, so the parent can use it without
// starting the library.
std::string Describe(const Step& s) {
    static const std::vector<Setter> setters = Setters();
    static const std::vector<Use> uses = Uses();
    const Setter& setter = setters[size_t(s.setter)];
    char value[64];
    if (setter.real)
        snprintf(value, sizeof value, "%g", kReals[s.value]);
    else
        snprintf(value, sizeof value, "%d", kWholes[s.value]);
    return std::string(setter.name) + "(" + value + ") then " +
           (s.use < 0 ? "nothing" : uses[size_t(s.use)].name);
}

// For each setter and value: set it once, run all the uses, then restore. The 11 whole-number
// setters take 6 values and the 6 real ones take 5, which makes 96 rounds of 28 steps, one for the
// setting and 27 for the uses.
void RunTable(int out) {
    Objects o;
    // At 24 by 16, the graph drawn by "DrawGraphAt far" at INT_MAX - 8 would end 16 past INT_MAX
    // across and 8 past it down, so its far corner does not fit an int.
    o.graph = CreateEmptyGraph(24, 16, 0);
    // The same size as the 16 by 16 area that GrabScreenRectToGraph copies into it.
    o.grab = CreateEmptyGraph(16, 16, 0);
    o.font = CreateFontToHandle(nullptr, 16, 4, 1, -1, 1, 0, -1, -1);
    o.line = CreateKeyInputHandle(16, 1, 0, 0);
    StoreKeyInputText("name", o.line);
    const std::vector<Setter> setters = Setters();
    const std::vector<Use> uses = Uses();
    for (int s = 0; s < int(setters.size()); ++s) {
        const int values = setters[size_t(s)].real ? int(std::size(kReals)) : int(std::size(kWholes));
        for (int v = 0; v < values; ++v) {
            const auto report = [&](int use, auto call) {
                Step step{s, v, use, 0, 0};
                // Started just before the call and read before the write, so the cost of recording
                // a step is not counted in its time.
                const qvtest::Stopwatch watch;
                step.result = call();
                // Counted without what the machine's load took from it (measured here, while it lasts).
                step.micros = watch.Micros();
                // Goes straight to the descriptor with no buffer in the process, so finished steps
                // survive an abort in the next call. A failed write only loses its step: the table
                // goes on, and the parent notices the wrong count.
                if (write(out, &step, sizeof step) != ssize_t(sizeof step)) return;
            };
            const Setter& setter = setters[size_t(s)];
            report(-1, [&] {
                return setter.set(setter.real ? 0 : kWholes[v], setter.real ? kReals[v] : 0.0, o);
            });
            for (int u = 0; u < int(uses.size()); ++u) report(u, [&] { return uses[size_t(u)].call(o); });
            Restore(o);
        }
    }
}

// The index into this table is the test's parameter. It also names the child's directory and
// travels to the child as decimal text, so parent and child must use the same table.
const drawtest::Road kRoads[] = {{true, 32},  {true, 16},        {false, 32},
                                 {false, 16}, {false, 32, true}, {false, 16, true}};
constexpr char kRoadVariable[] = "QV_STORED_SETTING_ROAD";
constexpr char kStepsFile[] = "steps.bin";

// The child: the road's table, each finished call appended to the steps file at once.
class StoredSettingExtremesChild : public drawtest::DrawFrontTest {};

TEST_F(StoredSettingExtremesChild, Run) {
    const char* road = getenv(kRoadVariable);
    if (!road) GTEST_SKIP() << "runs as the child of StoredSettingExtremesTest";
    const drawtest::Road& r = kRoads[atoi(road)];
    // Replaces the sleep at mode changes with a function that does nothing. It is set before
    // StartOnRoad so that the start already runs with it.
    screen::SetModeChangeSleepForTests([](int) {});
    StartOnRoad(kW, kH, r.bits, r.software, r.device);
    // Makes sure the road is the one asked for: a Direct3D device must exist exactly on the roads
    // that want one, or the table would run on a different road than the test's name says.
    ASSERT_EQ(GetCurrentDirect3DDevice() != nullptr, r.device);
    const int out = open(kStepsFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(out, 0);
    RunTable(out);
    close(out);
    screen::SetModeChangeSleepForTests(nullptr);
}

class StoredSettingExtremesTest : public ::testing::TestWithParam<int> {};

TEST_P(StoredSettingExtremesTest, SettingsAtTheirEndsAreUsedSafelyByEveryLaterCall) {
    const std::string dir = "stored_setting_road_" + std::to_string(GetParam());
    // Steps left by an earlier run would otherwise be read as this run's if the child stopped
    // before it opened and truncated the file.
    std::filesystem::remove(dir + "/" + kStepsFile);
    const qvtest::FreshChildRun run = qvtest::RunFreshChild(
        "StoredSettingExtremesChild.Run", std::string(kRoadVariable) + "=" + std::to_string(GetParam()), dir,
        kChildLimitSeconds);
    std::vector<Step> steps;
    std::ifstream in(dir + "/" + kStepsFile, std::ios::binary);
    // A missing file gives no steps, and an incomplete record at the end fails the read and is
    // dropped.
    for (Step step{}; in.read(reinterpret_cast<char*>(&step), sizeof step);) steps.push_back(step);
    // This names the last call that finished, so the one that stopped the child comes next in
    // table order: after "DrawGraphAt" it is "DrawGraphAt far", and after the last use it is
    // Restore or the next value's setting.
    const std::string last = steps.empty() ? "before the first call" : "after " + Describe(steps.back());
    ASSERT_EQ(run.exitCode, 0) << "the child stopped " << last << ":\n" << run.output;
    size_t expected = 0;
    for (const Setter& s : Setters())
        expected += (s.real ? std::size(kReals) : std::size(kWholes)) * (Uses().size() + 1);
    // Catches what the exit code does not: a child that skipped its test also exits with 0, but
    // leaves no steps. The full count is 96 rounds of 28, or 2688.
    EXPECT_EQ(steps.size(), expected);
    for (const Step& s : steps) {
        EXPECT_LT(s.micros, kCallLimitUs) << Describe(s);
        // The placement and the draw area take any value: clamped, answered 0.
        if (s.use < 0 && s.setter < 6) {
            EXPECT_EQ(s.result, 0) << Describe(s);
        }
    }
}

// The end of Range is exclusive, so the six roads give the parameters 0 to 5, and a row added to
// kRoads gets its own test.
INSTANTIATE_TEST_SUITE_P(Roads, StoredSettingExtremesTest, ::testing::Range(0, int(std::size(kRoads))),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // RoadName expects the parameter info of a Road, while this suite's
                             // parameter is an int, so the info is rebuilt from the table row.
                             return drawtest::RoadName(::testing::TestParamInfo<drawtest::Road>(
                                 kRoads[info.param], size_t(info.index)));
                         });

}  // namespace

}  // namespace stored_setting_extremes_test
