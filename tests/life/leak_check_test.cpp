// A program built with the address sanitizer that leaks nothing ends as it chose under the
// leak checker, with no suppressions of its own: what system libraries keep for the whole
// process is passed over by the engine's default suppressions.
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "library_life_test_support.h"

namespace leak_check_test {

std::string UniqueDir(const char* base) {
    std::random_device rd;
    return std::string(base) + std::to_string(rd());
}

constexpr int kCleanExit = 9;

// Runs the child in its own directory with the leak checker on and no suppressions file, on
// the desktop's X server under the desktop test (where SDL also starts D-Bus), else on the
// dummy driver; its exit code.
int RunLeakCheckedChild(const std::string& road, const std::string& dir) {
    std::filesystem::create_directories(dir);
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string video = std::getenv("QV_DESKTOP_X11_TEST") ? "" : " SDL_VIDEODRIVER=dummy";
    const std::string command =
        "cd '" + dir + "' && env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX -u LSAN_OPTIONS " + road + video +
        " SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=1 " + "QV_CHILD_LEAK_CHECK=1 '" + exe +
        "' --gtest_filter=LeakCheckChild.Run >child_output.txt 2>&1";
    const int status = std::system(command.c_str());
    return (status >> 8) & 0xFF;
}

}  // namespace leak_check_test

// Both roads a program's drawing takes by default: the 2D road as the engine comes (a software
// GL left unused), and the 3D device where GL renders (here the software GL, allowed).
TEST(LeakCheckTest, AProgramThatLeaksNothingEndsAsItChoseWithoutSuppressions) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "only the address sanitizer's build checks leaks";
#else
    using namespace leak_check_test;
    for (const char* road : {"-u QV_ALLOW_SOFTWARE_GL", "QV_ALLOW_SOFTWARE_GL=1"}) {
        SCOPED_TRACE(road);
        const std::string dir = UniqueDir("leak_check_child_");
        EXPECT_EQ(RunLeakCheckedChild(road, dir), kCleanExit)
            << "the leak report is in " << dir << "/child_output.txt";
        if (!HasFailure()) std::filesystem::remove_all(dir);
    }
#endif
}

// The child: a small game's life (start-up, text in the default font and in a font of its own,
// a picture made and drawn, frames presented, shut-down), then exit, where the leak checker
// runs.
TEST(LeakCheckChild, Run) {
    if (!std::getenv("QV_CHILD_LEAK_CHECK")) GTEST_SKIP() << "runs only as a child of the leak-check test";
    ChangeWindowMode(1);
    ChangeScreenMode(320, 240, 32, -1);
    if (InitializeLibrary() != 0) std::_Exit(1);
    SetDrawTarget(-2);
    const int font = CreateFontToHandle(nullptr, 20, 3, -1, -1, -1, 0, -1, -1);
    const int graph = MakeDrawableGraph(32, 32);
    const uint32_t white = MakeScreenColorValue(255, 255, 255);
    for (int frame = 0; frame < 5; ++frame) {
        if (ProcessMessage() != 0) std::_Exit(2);
        ClearDrawTargetImage();
        DrawStringWithDefaultFont(10, 10, "こんにちは", white, 0);
        DrawStringWithFontHandle(10, 40, "Score 100", white, font, 0, 0);
        DrawGraphAt(100, 100, graph, 1);
        DrawColorCircle(200, 120, 30, white, 1);
        FlipOutputScreen();
    }
    TerminateLibrary();
    std::exit(leak_check_test::kCleanExit);  // the leak checker runs here
}
