// Modes larger than the desktop asked for before start-up, windowed and in full screen, on every
// road: start-up answers as the same change answers in a running library (the screen made at the
// asked size, or -1 with a log line) and never ends the process. Each road runs in a fresh
// process, and each case in a child forked from it, so an exit or a sanitizer's stop shows as the
// case's failure. Under the dummy driver the desktop is SDL's dummy mode (1024 x 768); the
// desktop_x11 run shows a real screen.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>

#include "QvLib.h"
#include "fresh_child.h"
#include "library_life_test_support.h"
#include "platform/d3d/d3d.h"
#include "screen/screen.h"

namespace oversized_mode_startup_test {

namespace {

using lifetest::FindLine;
using lifetest::ReadLog;

constexpr int kChildLimitMs = 120000;
constexpr uint32_t kCornerRgb = 0x30C060;

enum class RoadKind { kSurfaces, kSoftware, kDevice };
struct StartRoad {
    const char* name;
    RoadKind kind;
    int bits;
};

// A mode by its distance past the desktop (relative) or as it stands.
struct ModeCase {
    const char* name;
    int width, height;
    bool relative;
    bool windowed;
};

const ModeCase kCases[] = {
    {"WindowOnePixelWider", 1, 0, true, true},
    {"WindowOnePixelTaller", 0, 1, true, true},
    {"WindowOnePixelLargerBothWays", 1, 1, true, true},
    {"WindowAsWideAsTheCap", 8192, 64, false, true},
    {"WindowAsTallAsTheCap", 64, 8192, false, true},
    {"WindowWiderThanTheCap", 8193, 600, false, true},
    {"FullScreenOnePixelLargerBothWays", 1, 1, true, false},
    {"FullScreenPastTheCap", 9000, 9000, false, false},
};

// What one start-up or one change in a running library gave.
struct Outcome {
    int answer = 0;   // ChangeScreenMode's
    int started = 0;  // at start-up: InitializeLibrary's after it
    int screenW = 0, screenH = 0;
    int clientW = 0, clientH = 0;
    int cornerDrawn = 0;  // the bottom-right pixel of the mode in effect drawn and read back
    int logged = 0;       // the refusal's log line
};
struct CaseResult {
    int desktopW = 0, desktopH = 0;
    int lifeStarted = 0;
    Outcome startup, life;
};
struct Desktop {
    int width = 0, height = 0;
};

void SkipPauses(int) {}

void ChooseRoad(const StartRoad& road, bool windowed) {
    screen::SetModeChangeSleepForTests(SkipPauses);
    ChangeWindowMode(windowed ? 1 : 0);
    if (road.kind == RoadKind::kSoftware) SetSoftwareRenderFlag(1);
    if (road.kind == RoadKind::kSurfaces) plat::d3d::SimulateNoContextForTests(true);
}

// The mode in effect, the window's client area, and whether the mode's bottom-right pixel takes
// a colour.
void Measure(Outcome& o) {
    QueryScreenSize(&o.screenW, &o.screenH);
    SetDrawTarget(-2);
    Rect client{};
    GetDrawClientRect(&client);
    o.clientW = client.right - client.left;
    o.clientH = client.bottom - client.top;
    const int w = o.screenW, h = o.screenH;
    DrawFilledColorBox(
        w - 2, h - 2, w, h,
        MakeScreenColorValue(int(kCornerRgb >> 16), int(kCornerRgb >> 8 & 0xFF), int(kCornerRgb & 0xFF)));
    o.cornerDrawn = lifetest::ScreenShows(w - 1, h - 1, kCornerRgb) ? 1 : 0;
}

bool RefusalLogged() {
    return FindLine(ReadLog(), "画面モード ") >= 0;
}

[[noreturn]] void Report(int out, const void* data, size_t size) {
    const ssize_t written = write(out, data, size);
    _exit(written == ssize_t(size) ? 0 : 3);
}

// The child's work: the mode asked before start-up, as a fresh program asks it, then the same
// change in a running library. Reported through the pipe; the child ends without the process's
// exit handlers.
[[noreturn]] void RunCase(int out, const StartRoad& road, const ModeCase& c, Desktop desktop) {
    CaseResult r;
    r.desktopW = desktop.width;
    r.desktopH = desktop.height;
    const int w = c.relative ? desktop.width + c.width : c.width;
    const int h = c.relative ? desktop.height + c.height : c.height;
    ChooseRoad(road, c.windowed);
    r.startup.answer = ChangeScreenMode(w, h, road.bits, -1);
    r.startup.started = InitializeLibrary();
    if (r.startup.started == 0) {
        Measure(r.startup);
        TerminateLibrary();
    }
    ChangeScreenMode(320, 240, road.bits, -1);
    r.lifeStarted = InitializeLibrary();
    if (r.lifeStarted == 0) {
        r.life.answer = ChangeScreenMode(w, h, road.bits, -1);
        r.life.logged = RefusalLogged();
        Measure(r.life);
        TerminateLibrary();
    }
    Report(out, &r, sizeof r);
}

// The desktop's size as a running library reads it.
[[noreturn]] void ReadDesktop(int out, const StartRoad& road) {
    Desktop d;
    ChooseRoad(road, true);
    ChangeScreenMode(320, 240, road.bits, -1);
    if (InitializeLibrary() == 0) {
        GetDesktopMode(&d.width, &d.height, nullptr);
        TerminateLibrary();
    }
    Report(out, &d, sizeof d);
}

// Runs work(pipe) in a child: its report, or a failure that says how the child ended.
template <class Report, class Work>
::testing::AssertionResult RunInChild(Report& r, Work work) {
    int fds[2];
    if (pipe(fds) != 0) return ::testing::AssertionFailure() << "no pipe";
    const pid_t pid = fork();
    if (pid < 0) return ::testing::AssertionFailure() << "no fork";
    if (pid == 0) {
        close(fds[0]);
        work(fds[1]);
    }
    close(fds[1]);
    size_t got = 0;
    pollfd p{fds[0], POLLIN, 0};
    while (got < sizeof r && poll(&p, 1, kChildLimitMs) > 0) {
        const ssize_t n = read(fds[0], reinterpret_cast<char*>(&r) + got, sizeof r - got);
        if (n <= 0) break;
        got += size_t(n);
    }
    close(fds[0]);
    if (got < sizeof r) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status))
        return ::testing::AssertionFailure() << "the child ended by signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) != 0)
        return ::testing::AssertionFailure() << "the process ended with " << WEXITSTATUS(status);
    if (got < sizeof r) return ::testing::AssertionFailure() << "the child reported nothing";
    return ::testing::AssertionSuccess();
}

const StartRoad kRoads[] = {{"Surfaces", RoadKind::kSurfaces, 32},
                            {"Software16", RoadKind::kSoftware, 16},
                            {"Software32", RoadKind::kSoftware, 32},
                            {"Device", RoadKind::kDevice, 32}};
constexpr char kRoadVariable[] = "QV_OVERSIZED_MODE_ROAD";
constexpr int kRoadLimitSeconds = 300;

// A road's cases, in a fresh process that starts nothing itself: each case forks from it.
class OversizedModeStartupChild : public lifetest::WindowedScreenTest {};

TEST_F(OversizedModeStartupChild, Run) {
    const char* index = getenv(kRoadVariable);
    if (!index) GTEST_SKIP() << "runs as the child of OversizedModeStartupTest";
    const StartRoad& road = kRoads[atoi(index)];
    Desktop desktop;
    ASSERT_TRUE(RunInChild(desktop, [&](int out) { ReadDesktop(out, road); }));
    ASSERT_GT(desktop.width, 0);
    RecordProperty("desktop", std::to_string(desktop.width) + "x" + std::to_string(desktop.height));
    for (const ModeCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const int w = c.relative ? desktop.width + c.width : c.width;
        const int h = c.relative ? desktop.height + c.height : c.height;
        SCOPED_TRACE("desktop " + std::to_string(desktop.width) + " x " + std::to_string(desktop.height) +
                     ", asked " + std::to_string(w) + " x " + std::to_string(h));
        EXPECT_TRUE(w > desktop.width || h > desktop.height);
        CaseResult r;
        ASSERT_TRUE(RunInChild(r, [&](int out) { RunCase(out, road, c, desktop); }));
        ASSERT_EQ(r.lifeStarted, 0);
        // The answer a running library gives, and the mode it leaves in effect.
        const bool pastCap = w > 8192 || h > 8192;
        EXPECT_EQ(r.life.answer, pastCap ? -1 : 0);
        EXPECT_EQ(r.startup.answer, r.life.answer);
        if (pastCap) {
            EXPECT_EQ(r.life.logged, 1);
        }
        // Start-up goes on either way: at the asked mode, or at the one in effect before it (the
        // default 640 x 480) after a refusal.
        EXPECT_EQ(r.startup.started, 0);
        const int expectW = pastCap ? 640 : w, expectH = pastCap ? 480 : h;
        EXPECT_EQ(r.startup.screenW, expectW);
        EXPECT_EQ(r.startup.screenH, expectH);
        EXPECT_EQ(r.life.screenW, pastCap ? 320 : w);
        EXPECT_EQ(r.life.screenH, pastCap ? 240 : h);
        EXPECT_EQ(r.startup.cornerDrawn, 1);
        // The window made at the same size either way, and drawn to its far corner; full screen
        // is compared by its answer and its mode.
        if (c.windowed && !pastCap) {
            EXPECT_EQ(r.life.cornerDrawn, 1);
            EXPECT_EQ(r.startup.clientW, r.life.clientW);
            EXPECT_EQ(r.startup.clientH, r.life.clientH);
        }
    }
}

class OversizedModeStartupTest : public ::testing::TestWithParam<int> {};

TEST_P(OversizedModeStartupTest, StartUpAnswersAsTheSameChangeInARunningLibrary) {
    const qvtest::FreshChildRun run = qvtest::RunFreshChild(
        "OversizedModeStartupChild.Run", std::string(kRoadVariable) + "=" + std::to_string(GetParam()),
        std::string("oversized_mode_") + kRoads[GetParam()].name, kRoadLimitSeconds);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("[       OK ] OversizedModeStartupChild.Run"), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Roads, OversizedModeStartupTest, ::testing::Range(0, int(std::size(kRoads))),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(kRoads[info.param].name);
                         });

}  // namespace

}  // namespace oversized_mode_startup_test
