// Start-up and shut-down as a program sees them: the window that appears, the log lines in
// their order and indentation, the settings that survive start-up, the failures that shut
// down again, the fatal exit and the refused second instance (both in child processes).
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "base/entry.h"
#include "base/memory.h"
#include "app/subsystem_hooks.h"
#include "app/window_identity.h"
#include "library_life_test_support.h"
#include "platform/system/system.h"
#include "platform/window/window.h"
#include "qva_pack.h"

namespace {

using namespace lifetest;

struct ExpectedLine {
    int indent;
    const char* prefix;
};

// Start-up lines of a full-screen start without graphics, sound or input devices, then the
// shut-down lines, in order; each is matched at the start of a line.
const ExpectedLine kStartupAndShutdownLines[] = {
    {0, "システムの情報を出力します"},
    {1, "ＱＶライブラリ Ver"},
    {0, "ＣＯＭの初期化... 成功しました"},
    {0, "メモリ総量:"},
    {0, "タイマーの精度を検査します"},
    {0, "精度結果 更新回数 マルチメディアタイマー："},
    {0, " パフォーマンスカウンターを使用します タイマー分解能 : 1000000.000000 KHz "},
    {0, " ソフトの二重起動検査... 二重起動はされていませんでした"},
    {0, "ウインドウクラスを登録します... 登録に成功しました"},
    {0, "フルスクリーンモード用のウインドウを作成します"},
    {0, "カーソルを不可視にしました"},
    {0, "ＩＭＥを無効にしました"},
    {0, "ウインドウを閉じようとしています"},
    {0, "ウインドウが破棄されようとしています"},
    {0, "ソフトを終了する準備が整いました"},
    {0, "ＣＯＭを終了... 完了"},
    {0, "Alloc memory dump"},
};

void ExpectLinesInOrder(const std::vector<LogLine>& lines, const ExpectedLine* expected, size_t count) {
    int at = 0;
    for (size_t i = 0; i < count; ++i) {
        int found = FindLine(lines, expected[i].prefix, at, expected[i].indent);
        ASSERT_GE(found, 0) << "missing or out of order: " << expected[i].prefix;
        at = found + 1;
    }
}

class StartupTest : public LibraryLifeTest {};

TEST_F(StartupTest, NewProgramGetsItsWindowFramesAndAnOrderedLog) {
    std::string totals = LeakTotalsNow();
    ASSERT_EQ(InitializeLibrary(), 0);
    QvWindow* window = GetMainWindowHwnd();
    ASSERT_TRUE(plat::IsWindow(window));
    EXPECT_TRUE(plat::IsWindowShown(window));
    EXPECT_EQ(plat::GetWindowTitle(window), "QvLib");
    EXPECT_EQ(plat::GetShownTitle(window), "QvLib");
    EXPECT_EQ(plat::GetWindowClassName(window), "Q123987V");
    plat::Rect client;
    ASSERT_TRUE(plat::GetClientRect(window, client));
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    // Full screen with style preset 0: a topmost popup.
    EXPECT_EQ(plat::GetWindowStyle(window) & ~plat::kStyleVisible, plat::kStylePopup);
    EXPECT_EQ(plat::GetWindowExStyle(window), plat::kExStyleTopmost);
    EXPECT_EQ(IsApplicationActive(), 1);
    EXPECT_EQ(IsLibraryInitialized_NoLock(), 1);
    EXPECT_EQ(IsLibraryInitialising_NoLock(), 0);

    for (int frame = 0; frame < 300; ++frame) ASSERT_EQ(ProcessMessage(), 0) << "frame " << frame;
    EXPECT_EQ(TerminateLibrary(), 0);
    EXPECT_FALSE(plat::IsWindow(window));
    EXPECT_EQ(GetMainWindowHwnd(), nullptr);
    EXPECT_EQ(IsLibraryInitialized_NoLock(), 0);

    std::vector<LogLine> lines = ReadLog();
    ExpectLinesInOrder(lines, kStartupAndShutdownLines, std::size(kStartupAndShutdownLines));
    // The leak report is the last text of shut-down, and the engine left nothing allocated.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(FindLastLineEndingWith(lines, totals), int(lines.size()) - 2);
    EXPECT_EQ(CountLines(lines, "ウインドウを閉じようとしています"), 1);
}

struct CentringCase {
    double scale;
    int clientWidth;
    int clientHeight;
};
class WindowedStartupTest : public StartupTest, public ::testing::WithParamInterface<CentringCase> {};

TEST_P(WindowedStartupTest, ClientAreaIsScaledAndCentredOnTheDesktop) {
    const CentringCase& c = GetParam();
    UseWindowedMode(c.scale);
    ASSERT_EQ(InitializeLibrary(), 0);
    QvWindow* window = GetMainWindowHwnd();
    Rect client;
    GetDrawClientRect(&client);
    EXPECT_EQ(client.right - client.left, c.clientWidth);
    EXPECT_EQ(client.bottom - client.top, c.clientHeight);
    plat::Rect outer;
    ASSERT_TRUE(plat::GetWindowRect(window, outer));
    int desktopWidth = 0, desktopHeight = 0;
    GetDesktopMode(&desktopWidth, &desktopHeight, nullptr);
    EXPECT_EQ(client.left, (desktopWidth - (outer.right - outer.left)) / 2);
    EXPECT_EQ(client.top, (desktopHeight - (outer.bottom - outer.top)) / 2);
    // Windowed preset 0 with its style applied once: a captioned popup, visible.
    uint32_t style = plat::GetWindowStyle(window);
    EXPECT_EQ(style, plat::kStylePopup | plat::kStyleCaption | plat::kStyleSysMenu | plat::kStyleMinimizeBox |
                         plat::kStyleVisible);
    EXPECT_EQ(plat::GetWindowExStyle(window), plat::kExStyleWindowEdge | plat::kExStyleClientEdge);
    EXPECT_EQ(GetMouseVisibleFlag(), 1);
    EXPECT_EQ(IsWindowedMode(), 1);
    EXPECT_EQ(TerminateLibrary(), 0);
    EXPECT_GE(FindLine(ReadLog(), "ウインドウモード起動用のウインドウを作成します"), 0);
}

INSTANTIATE_TEST_SUITE_P(Scales, WindowedStartupTest,
                         ::testing::Values(CentringCase{1.0, 640, 480}, CentringCase{1.5, 960, 720},
                                           CentringCase{0.0, 640, 480}, CentringCase{-2.0, 640, 480}));

TEST_F(StartupTest, TitleSetBeforeStartUpNamesTheClassAndReachesTheDesktopAsUnicode) {
    snprintf(Settings().windowTitle, sizeof Settings().windowTitle, "%s", "鉄道ゲーム");
    ASSERT_EQ(InitializeLibrary(), 0);
    QvWindow* window = GetMainWindowHwnd();
    EXPECT_EQ(plat::GetWindowClassName(window), "鉄道ゲーム");
    EXPECT_EQ(plat::GetShownTitle(window), reinterpret_cast<const char*>(u8"鉄道ゲーム"));
    EXPECT_EQ(TerminateLibrary(), 0);
}

TEST_F(StartupTest, KeptSettingsSurviveStartUpAndTheRestIsCleared) {
    UseWindowedMode(1.25);
    Settings().closeKeepsWindow = 1;
    Settings().runAlways = 1;
    RequestModeSwitch();
    SetTaskSwitchKeyBlock(1, nullptr);
    void* early = AllocTracked(77, "early.cpp", 12);

    ASSERT_EQ(InitializeLibrary(), 0);
    EXPECT_EQ(IsWindowedMode(), 1);
    EXPECT_DOUBLE_EQ(Settings().windowScale, 1.25);
    EXPECT_EQ(Settings().closeKeepsWindow, 1);
    EXPECT_EQ(GetRunWhileInactive(), 1);
    EXPECT_FALSE(IsModeSwitchPending());
    EXPECT_FALSE(IsTaskSwitchKeyBlockSet());
    EXPECT_EQ(InactiveSince(), 0xFFFFFFFFu);
    EXPECT_EQ(TerminateLibrary(), 0);

    // An allocation made before start-up is still listed when the engine shuts down.
    std::vector<LogLine> lines = ReadLog();
    EXPECT_GE(FindLine(lines, "Alloc memory dump\tsize:77(0.075kb)  file:early.cpp  line:12"), 0);
    FreeTracked(early);
}

int g_programRestores = 0;

// A restore handler set before start-up is the one a restore runs, until the run ends: the next
// run starts with the engine's own reload from the files.
TEST_F(StartupTest, ARestoreHandlerSetBeforeStartUpLastsUntilShutDown) {
    g_programRestores = 0;
    ASSERT_EQ(SetRestoreGraphHandler([] { ++g_programRestores; }), 0);
    UseWindowedMode();
    StartOnRoad(64, 48, 32, false);
    ASSERT_EQ(RunGraphRestoreHandler(), 0);
    EXPECT_EQ(g_programRestores, 1);
    ASSERT_EQ(TerminateLibrary(), 0);
    StartOnRoad(64, 48, 32, false);
    ASSERT_EQ(RunGraphRestoreHandler(), 0);
    EXPECT_EQ(g_programRestores, 1);
    ASSERT_EQ(TerminateLibrary(), 0);
}

// The vertical-blank wait a program chooses before start-up is the one it runs with (start-up's
// wait is only the default), through a later mode change too.
struct VBlankChoice {
    int chosen;  // -1: the program makes no choice
    int expected;
};
class VBlankWaitTest : public QuickModeScreenTest, public ::testing::WithParamInterface<VBlankChoice> {};

TEST_P(VBlankWaitTest, ChoiceMadeBeforeStartUpSurvivesItAndModeChanges) {
    const VBlankChoice c = GetParam();
    if (c.chosen >= 0) {
        ASSERT_EQ(SetFlipVBlankWait(c.chosen), 0);
    }
    ASSERT_EQ(InitializeLibrary(), 0);
    EXPECT_EQ(GetFlipVBlankWait(), c.expected);
    EXPECT_EQ(ChangeScreenMode(320, 240, 32, 60), 0);
    EXPECT_EQ(GetFlipVBlankWait(), c.expected);
}
INSTANTIATE_TEST_SUITE_P(Choices, VBlankWaitTest,
                         ::testing::Values(VBlankChoice{-1, 1}, VBlankChoice{0, 0}, VBlankChoice{1, 1}));

// A 24-bit screen cannot be asked for: the request is refused and start-up goes on at the
// depth asked for before.
TEST_F(StartupTest, TwentyFourBitScreenIsRefusedAndStartUpGoesOn) {
    EXPECT_EQ(hook::ChangeScreenMode_NoLock(640, 480, 24, 60), -1);
    EXPECT_NE(hook::GetMainColorBits_NoLock(), 24);
    ASSERT_EQ(InitializeLibrary(), 0);
    EXPECT_EQ(TerminateLibrary(), 0);
}

TEST_F(StartupTest, NoWindowModeStartsOnlyThePumpThread) {
    Settings().noWindow = 1;
    Settings().noGraphics = 1;
    ASSERT_EQ(InitializeLibrary(), 0);
    EXPECT_EQ(GetMainWindowHwnd(), nullptr);
    EXPECT_TRUE(HasMessagePumpThread());
    EXPECT_EQ(ProcessMessage(), 0);
    // The drawing and key queries' wait has no window to wait for: it returns at once.
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        LockedCall([] { WaitWhileInactive(); });
        returned = true;
    });
    for (int ms = 0; ms < 5000 && !returned; ms += 10) plat::SleepMs(10);
    EXPECT_TRUE(returned.load());
    if (!returned) SetMainWindowActive(1);  // lets a wait that never ends go
    waiter.join();
    EXPECT_EQ(TerminateLibrary(), 0);
    EXPECT_TRUE(HasMessagePumpThreadEnded());
    std::vector<LogLine> lines = ReadLog();
    EXPECT_EQ(FindLine(lines, " ソフトの二重起動検査"), -1);
    EXPECT_EQ(FindLine(lines, "ウインドウクラスを登録します"), -1);
    // Without the double-start test the timer test's closing " " begins the next line, input's.
    EXPECT_GE(FindLine(lines, " DirectInput関係初期化処理"), 0);
}

TEST_F(StartupTest, WindowFailureShutsDownAndALaterStartUpSucceeds) {
    // Another owner of the class name makes the class registration fail.
    ASSERT_TRUE(plat::InitVideo());
    ASSERT_TRUE(plat::RegisterWindowClass("Q123987V", plat::DefWindowProc));
    EXPECT_EQ(InitializeLibrary(), -1);
    EXPECT_EQ(GetQuitRequestFlag(), 1);
    EXPECT_EQ(IsLibraryInitialising_NoLock(), 0);
    EXPECT_FALSE(HasMessagePumpThread());
    std::vector<LogLine> lines = ReadLog();
    int failed = FindLine(lines, "ウインドウクラスを登録します... ウインドウクラスの登録に失敗しました");
    ASSERT_GE(failed, 0);
    EXPECT_GE(FindLine(lines, "ＣＯＭを終了... 完了", failed), 0);
    EXPECT_GE(FindLine(lines, "Alloc memory dump", failed), 0);
    // A second shut-down finds nothing left to do.
    EXPECT_EQ(TerminateLibrary(), 0);

    ASSERT_TRUE(plat::UnregisterWindowClass("Q123987V"));
    EXPECT_EQ(InitializeLibrary(), 0);
    EXPECT_EQ(ProcessMessage(), 0);
    EXPECT_EQ(TerminateLibrary(), 0);
}

TEST_F(StartupTest, ClosingTheWindowFromOutsideEndsTheLoopAndShutDownCompletes) {
    std::string totals = LeakTotalsNow();
    ASSERT_EQ(InitializeLibrary(), 0);
    QvWindow* window = GetMainWindowHwnd();
    ASSERT_EQ(ProcessMessage(), 0);
    ASSERT_TRUE(plat::InjectCloseRequest(window));
    EXPECT_EQ(ProcessMessage(), -1);
    EXPECT_FALSE(plat::IsWindow(window));
    EXPECT_EQ(ProcessMessage(), -1);
    EXPECT_EQ(TerminateLibrary(), 0);
    std::vector<LogLine> lines = ReadLog();
    EXPECT_EQ(CountLines(lines, "ウインドウを閉じようとしています"), 1);
    EXPECT_EQ(CountLines(lines, "ウインドウが破棄されようとしています"), 1);
    int destroyed = FindLine(lines, "ソフトを終了する準備が整いました");
    ASSERT_GE(destroyed, 0);
    EXPECT_GT(FindLastLineEndingWith(lines, totals), destroyed);
}

// ---------------------------------------------------------------- in child processes

std::string UniqueName(const char* base) {
    std::random_device rd;
    return std::string(base) + std::to_string(rd());
}

// An abort from the main thread, and from a program thread while the main thread runs its
// frames (and so waits for the engine), ends the process with -1 and a written log.
TEST_F(StartupTest, AbortLibraryLogsShutsDownAndExitsWithMinusOne) {
    for (std::string mode : {"abort", "abort_thread"}) {
        SCOPED_TRACE(mode);
        std::string dir = UniqueName("abort_child_");
        EXPECT_EQ(RunChild("StartupChild.Run", "QV_CHILD_MODE=" + mode, dir), 255);
        std::vector<LogLine> lines = ReadLog(dir);
        int reason = FindLine(lines, "テストによる中止");
        ASSERT_GE(reason, 0);
        if (mode == "abort") {
            // Only the main thread sees its window's close on the way.
            int closing = FindLine(lines, "ウインドウを閉じようとしています", reason);
            EXPECT_GT(closing, reason);
            EXPECT_GE(FindLine(lines, "ＣＯＭを終了... 完了", closing), 0);
        }
        EXPECT_GE(FindLine(lines, "Alloc memory dump", reason), 0);
        std::filesystem::remove_all(dir);
    }
}

TEST_F(StartupTest, SecondInstanceOnTheSameDesktopIsRefusedUnlessAllowed) {
    // A long class name must still give a lock of its own (its file name has a length limit).
    for (std::string cls : {std::string("QvDoubleStartTest"), "QvDoubleStartLong" + std::string(200, '.')}) {
        SCOPED_TRACE(cls.size());
        std::string desktop = UniqueName("qvtest");
        plat::SetDesktopScope(desktop.c_str());
        snprintf(Settings().className, sizeof Settings().className, "%s", cls.c_str());
        ASSERT_EQ(InitializeLibrary(), 0);

        std::string env = "QV_DESKTOP=" + desktop + " QV_CHILD_CLASS=" + cls;
        std::string refusedDir = UniqueName("double_child_");
        EXPECT_EQ(RunChild("StartupChild.Run", env + " QV_CHILD_MODE=double", refusedDir), 3);
        EXPECT_GE(FindLine(ReadLog(refusedDir),
                           " ソフトの二重起動検査... 二重起動されています、ソフトを終了します"),
                  0);

        std::string allowedDir = UniqueName("double_allowed_child_");
        EXPECT_EQ(RunChild("StartupChild.Run", env + " QV_CHILD_MODE=double QV_CHILD_ALLOW=1", allowedDir),
                  5);
        EXPECT_GE(FindLine(ReadLog(allowedDir), " ソフトの二重起動検査... 二重起動されていますが続行します"),
                  0);

        EXPECT_EQ(TerminateLibrary(), 0);
        // Once the first instance is gone, another may start.
        std::string laterDir = UniqueName("double_later_child_");
        EXPECT_EQ(RunChild("StartupChild.Run", env + " QV_CHILD_MODE=double", laterDir), 5);
        plat::SetDesktopScope(nullptr);
        for (const std::string& d : {refusedDir, allowedDir, laterDir}) std::filesystem::remove_all(d);
    }
}

// A program that returns from main without shutting the engine down: the pump thread and the
// sound mix still run while the statics are destroyed, and the exit must stay clean. The race
// is short, so a few runs.
TEST_F(StartupTest, ExitingWithoutShuttingDownEndsCleanly) {
    for (int run = 0; run < 4; ++run) {
        SCOPED_TRACE(run);
        std::string dir = UniqueName("leave_child_");
        // What the program never freed is its own business here, not a fault of the exit.
        EXPECT_EQ(RunChild("StartupChild.Run", "QV_CHILD_MODE=leave ASAN_OPTIONS=detect_leaks=0", dir), 7);
        std::filesystem::remove_all(dir);
    }
}

// The child side: does nothing unless started by one of the tests above.
TEST(StartupChild, Run) {
    const char* mode = std::getenv("QV_CHILD_MODE");
    if (!mode) GTEST_SKIP() << "runs only as a child of the start-up tests";
    ResetEngineSettings();
    std::string m = mode;
    if (m == "abort") {
        if (InitializeLibrary() != 0) std::_Exit(1);
        for (int i = 0; i < 10; ++i) ProcessMessage();
        AbortLibrary("テストによる中止");
    }
    if (m == "abort_thread") {
        if (InitializeLibrary() != 0) std::_Exit(1);
        std::thread([] {
            plat::SleepMs(100);
            AbortLibrary("テストによる中止");
        }).detach();
        for (;;) ProcessMessage();
    }
    if (m == "double") {
        if (const char* cls = std::getenv("QV_CHILD_CLASS"))
            snprintf(Settings().className, sizeof Settings().className, "%s", cls);
        Settings().doubleStartAllowed = std::getenv("QV_CHILD_ALLOW") ? 1 : 0;
        int r = InitializeLibrary();
        if (r == 0) TerminateLibrary();
        fflush(nullptr);
        std::_Exit(r == -1 ? 3 : 5);
    }
    if (m == "leave") {
        if (InitializeLibrary() != 0) std::_Exit(1);
        plat::SleepMs(300);  // the pump thread takes over the loop meanwhile
        std::exit(7);        // static destructors run, the engine's threads still going
    }
    std::_Exit(2);
}

}  // namespace

// ---------------------------------------------------------------- start-up directories

struct StartDirCase {
    const char* name;
    std::string path;  // relative to the test's directory, in the system's UTF-8
};

class StartDirTest : public StartupTest, public ::testing::WithParamInterface<StartDirCase> {};

// A home such as /home/josé or a deep work directory names no Shift-JIS path of the engine's
// size: start-up still succeeds there, writes its log there, and an archive beside the
// program still stands in for its directory.
TEST_P(StartDirTest, StartsAndFindsItsArchiveFromAnyDirectory) {
    namespace fs = std::filesystem;
    const fs::path home = fs::current_path();
    const fs::path dir = home / GetParam().path;
    fs::remove_all(home / fs::path(GetParam().path).begin()->string());
    fs::create_directories(dir / "src");
    {
        std::ofstream out(dir / "src" / "space.png", std::ios::binary);
        out << "from the archive";
    }
    std::string error;
    ASSERT_TRUE(
        PackQvaDirectory((dir / "src").string(), (dir / "graph.qva").string(), QvaPackOptions{}, error))
        << error;
    fs::remove_all(dir / "src");
    fs::current_path(dir);

    UseWindowedMode();
    int started = InitializeLibrary();
    char buffer[32] = {};
    int file = started == 0 ? OpenDataFile("graph\\space.png") : 0;
    int read = file ? ReadDataFile(buffer, sizeof buffer, file) : -1;
    if (file) CloseDataFile(file);
    if (started == 0) TerminateLibrary();
    bool logged = fs::exists(dir / "Log.txt");
    fs::current_path(home);

    EXPECT_EQ(started, 0);
    EXPECT_EQ(read, 16);
    EXPECT_EQ(std::string(buffer), "from the archive");
    EXPECT_TRUE(logged);
}

std::string DeepPath() {
    std::string path = "deep";
    while (path.size() < 300) path += "/directory_" + std::to_string(path.size());
    return path;
}

INSTANTIATE_TEST_SUITE_P(Dirs, StartDirTest,
                         ::testing::Values(StartDirCase{"NoShiftJisName", "jos\xC3\xA9/game"},
                                           StartDirCase{"ThreeHundredBytesDeep", DeepPath()}),
                         [](const auto& info) { return std::string(info.param.name); });
