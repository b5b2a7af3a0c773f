// Shared pieces of the start-up, window and message-loop tests: a fixture that starts every
// test from default settings and never leaves the library running, the log read back as
// (indentation, text) lines, and a child run of this test program for fatal exits and second
// instances.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "QvLib.h"
#include "app/engine_settings.h"
#include "fresh_child.h"
#include "life/library_life.h"
#include "base/log.h"
#include "app/main_window.h"
#include "app/message_loop.h"
#include "platform/d3d/d3d.h"
#include "platform/system/system.h"
#include "screen/screen.h"
#include "screen/screen_state.h"
#include "watchdog.h"

namespace lifetest {

// The roads a program's drawing can take, and the six modes the picture tables run them in.
enum Road { kSoftware, kSurfaces, kDevice };
struct RoadMode {
    const char* name;
    Road road;
    int bits;
};
inline constexpr RoadMode kSixRoadModes[] = {
    {"Software16", kSoftware, 16}, {"Software32", kSoftware, 32}, {"Surfaces16", kSurfaces, 16},
    {"Surfaces32", kSurfaces, 32}, {"Device16", kDevice, 16},     {"Device32", kDevice, 32},
};

struct LogLine {
    int indent;
    std::string text;
};

// Log text without stamps: each CR LF line split into its tab indentation and its text.
inline std::vector<LogLine> ParseLog(const std::string& all) {
    std::vector<LogLine> lines;
    size_t pos = 0;
    while (pos < all.size()) {
        size_t end = all.find("\r\n", pos);
        std::string line = all.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? all.size() : end + 2;
        size_t i = 0;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
        if (i < line.size() && line[i] == ':') line = line.substr(i + 1);
        int indent = 0;
        while (size_t(indent) < line.size() && line[size_t(indent)] == '\t') ++indent;
        lines.push_back(LogLine{indent, line.substr(size_t(indent))});
    }
    return lines;
}

// The log of the last start-up in dir.
inline std::vector<LogLine> ReadLog(const std::string& dir = ".") {
    std::ifstream in(dir + "/Log.txt", std::ios::binary);
    return ParseLog(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

// Index of the first line at or after from whose text starts with prefix (and has that
// indentation, when indent is not -1); -1 when none.
inline int FindLine(const std::vector<LogLine>& lines, const std::string& prefix, int from = 0,
                    int indent = -1) {
    for (size_t i = size_t(from); i < lines.size(); ++i)
        if (lines[i].text.compare(0, prefix.size(), prefix) == 0 && (indent < 0 || lines[i].indent == indent))
            return int(i);
    return -1;
}

inline int CountLines(const std::vector<LogLine>& lines, const std::string& prefix) {
    int n = 0;
    for (const LogLine& l : lines) n += l.text.compare(0, prefix.size(), prefix) == 0;
    return n;
}

// The totals line the leak report gives when exactly the blocks held now are still allocated:
// the engine's own blocks are all freed by shut-down.
inline std::string LeakTotalsNow() {
    int size = GetAllocTotalSize(), count = GetAllocCount();
    char text[96];
    snprintf(text, sizeof text, "Total size:%d(%.3fkb)  Alloc num:%d", size, size / 1024.0, count);
    return text;
}

// Index of the last line that ends with suffix; -1 when none.
inline int FindLastLineEndingWith(const std::vector<LogLine>& lines, const std::string& suffix) {
    for (size_t i = lines.size(); i-- > 0;) {
        const std::string& t = lines[i].text;
        if (t.size() >= suffix.size() && t.compare(t.size() - suffix.size(), suffix.size(), suffix) == 0)
            return int(i);
    }
    return -1;
}

// Runs one test of this program in a child process, in its own directory, with extra
// environment settings; gives the child's exit code (255 for an exit code of -1).
inline int RunChild(const std::string& testName, const std::string& env, const std::string& dir) {
    std::filesystem::create_directories(dir);
    std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    // The child runs its one test whatever shard of the suite the parent is.
    std::string output;
    const int status = qvtest::RunWithLeakCheckerRetries(
        dir,
        [&](const std::string& leakCheck) {
            return "env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX " + env + " " + leakCheck +
                   "SDL_VIDEODRIVER=dummy '" + exe + "' --gtest_filter=" + testName;
        },
        &output);
    return (status >> 8) & 0xFF;
}

// The top-left w x h pixels of the back buffer as 0xRRGGBB, row by row, read through the
// graph lock after the device's batch is drawn.
inline std::vector<uint32_t> ReadBackBufferRgb(int w, int h) {
    if (GetCurrentDirect3DDevice()) FlushVertexBatch3D();
    int pitch = 0;
    void* pixels = nullptr;
    const ColorFormat* format = nullptr;
    std::vector<uint32_t> out;
    EXPECT_EQ(LockGraphPixels(-2, &pitch, &pixels, &format), 0);
    if (!pixels || !format) return out;
    const int bytes = format->bitDepth / 8;
    out.reserve(size_t(w) * size_t(h));
    // Runs of one value are split once (a call a pixel is most of a read-back's time unoptimised).
    uint32_t last = 0, lastRgb = 0;
    bool split = false;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint32_t v = 0;
            std::memcpy(&v, static_cast<const uint8_t*>(pixels) + ptrdiff_t(y) * pitch + x * bytes,
                        size_t(bytes));
            if (!split || v != last) {
                int r = 0, g = 0, b = 0, a = 0;
                SplitColorValue(format, v, &r, &g, &b, &a);
                last = v;
                lastRgb = uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
                split = true;
            }
            out.push_back(lastRgb);
        }
    UnlockGraphPixels(-2);
    return out;
}

// A w x h graph made from a picture whose pixel (x, y) is pixel(x, y) as 0xRRGGBB.
template <class PixelOf>
int GraphOfPixels(int w, int h, PixelOf pixel) {
    GraphImage image{};
    EXPECT_EQ(CreateGraphImageXRGB8(w, h, &image), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t v = uint32_t(pixel(x, y)) | 0xFF000000u;
            std::memcpy(static_cast<uint8_t*>(image.pixels) + ptrdiff_t(y) * image.pitch + x * 4, &v, 4);
        }
    const int graph = CreateGraphFromGraphImageDefault(&image);
    FreeGraphImage(&image);
    EXPECT_GT(graph, 0);
    return graph;
}

// The draw target's pixel is the screen's value of the colour 0xRRGGBB.
inline bool ScreenShows(int x, int y, uint32_t rgb) {
    return uint32_t(GetScreenPixel(x, y)) ==
           MakeScreenColorValue(int(rgb >> 16), int(rgb >> 8 & 0xFF), int(rgb & 0xFF));
}

// A white quad written by hand into the device's batch in the textured layout (x, y, z, rhw,
// diffuse, u, v) over (40, 40) - (72, 56), pixel centres inside, u and v over the whole
// texture, then drawn; false where there is no batch to write into.
inline bool DrawQuadWrittenByHand() {
    float* v = static_cast<float*>(ReserveQuadVertices3D());
    if (!v) return false;
    const float corners[6][4] = {{39.5f, 39.5f, 0, 0}, {71.5f, 39.5f, 1, 0}, {39.5f, 55.5f, 0, 1},
                                 {71.5f, 39.5f, 1, 0}, {71.5f, 55.5f, 1, 1}, {39.5f, 55.5f, 0, 1}};
    for (const auto& c : corners) {
        const uint32_t white = 0xFFFFFFFFu;
        const float xyzw[4] = {c[0], c[1], 0.0f, 1.0f};
        std::memcpy(v, xyzw, sizeof xyzw);
        std::memcpy(v + 4, &white, 4);
        v[5] = c[2];
        v[6] = c[3];
        v += 7;
    }
    CommitQuadVertices3D();
    return FlushVertexBatch3D() == 0;
}

// What the main thread did while another thread worked inside the engine: the entries it made
// (a frame of a game's loop is a dozen), the longest single one and the longest whole frame, in ms.
struct MainThreadRun {
    int calls = 0;
    int frames = 0;
    int longestCall = 0;
    int longestFrame = 0;
};

// One frame of a game's loop on the back buffer (messages, clear, boxes, present, and the
// test's own step), each entry run through timed.
template <class Timed, class Step>
void DrawFrame(int frame, Timed&& timed, Step&& step) {
    timed([] { ProcessMessage(); });
    // A mode change made meanwhile sets the front buffer again.
    timed([] { SetDrawTarget(-2); });
    timed([] { ClearDrawTargetImage(); });
    for (int box = 0; box < 8; ++box)
        timed([&] { DrawColorBox(box * 50, frame % 400, box * 50 + 40, frame % 400 + 40, 0xFF8000, 1); });
    timed([] { FlipOutputScreen(); });
    timed(step);
}

// The first frames set the presentation up and make the device's programs for what they draw,
// which takes long by itself in the checked builds: a test that times frames draws these first.
inline void DrawFirstFrames() {
    for (int frame = 0; frame < 2; ++frame)
        DrawFrame(
            frame, [](auto&& entry) { entry(); }, [] {});
}

// Runs frames until the flag is set. Each entry is timed by itself as well: a slow frame of a
// loaded machine is many short entries, a held lock one long one.
template <class Step = void (*)()>
MainThreadRun DrawFramesUntil(
    const std::atomic<bool>& done, Step step = [] {}) {
    MainThreadRun run;
    auto timed = [&](auto&& entry) {
        const qvtest::Stopwatch call;
        entry();
        run.longestCall = std::max(run.longestCall, int(call.Ms()));
        run.calls++;
    };
    for (int frame = 0; !done.load(); ++frame) {
        const qvtest::Stopwatch drawn;
        DrawFrame(frame, timed, step);
        run.longestFrame = std::max(run.longestFrame, int(drawn.Ms()));
        run.frames++;
    }
    return run;
}

// Every test starts from default settings and leaves the library shut down.
class LibraryLifeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetEngineSettings();
        plat::d3d::SimulateNoContextForTests(false);
    }
    void TearDown() override {
        if (Settings().mainWindow || HasMessagePumpThread()) TerminateLibrary();
        ResetEngineSettings();
        plat::d3d::SimulateNoContextForTests(false);
    }
    static void UseWindowedMode(double scale = 0.0) {
        Settings().windowed = 1;
        Settings().windowScale = scale;
    }
    // The 2D surface road: a machine where no GL context can be had, so every mode change leaves
    // the 3D device off and graphs keep to surfaces (SetUseTextureGraphs(0) would also turn
    // software rendering on).
    static void UseSurfaceRoad(bool on = true) { plat::d3d::SimulateNoContextForTests(on); }
    // Starts the library at w x h on a road (software rendering, the 2D surfaces or the 3D
    // device), drawing on the back buffer.
    static void StartOnRoad(int w, int h, int bits, bool software, bool device = false) {
        ASSERT_EQ(ChangeScreenMode(w, h, bits, 60), 0);
        if (software)
            SetSoftwareRenderFlag(1);
        else if (!device)
            UseSurfaceRoad();
        ASSERT_EQ(InitializeLibrary(), 0);
        if (device) {
            ASSERT_NE(GetCurrentDirect3DDevice(), nullptr);
        }
        ASSERT_EQ(SetDrawTarget(-2), 0);
    }
    // The same for one of the six road modes; the device road takes this machine's GL even
    // where it rasterises in software, and the other roads are checked to have no device.
    static void StartOnRoad(int w, int h, const RoadMode& m) {
        if (m.road == Road::kDevice) setenv("QV_ALLOW_SOFTWARE_GL", "1", 0);
        StartOnRoad(w, h, m.bits, m.road == Road::kSoftware, m.road == Road::kDevice);
        ASSERT_EQ(GetCurrentDirect3DDevice() != nullptr, m.road == Road::kDevice);
    }
    static bool LogHas(const std::string& text) { return FindLine(ReadLog(), text) >= 0; }
};

// The engine's life with the screen's state fresh on both sides, windowed: the base of the
// suites that draw and read back.
class WindowedScreenTest : public LibraryLifeTest {
  protected:
    void SetUp() override {
        LibraryLifeTest::SetUp();
        screen::ResetScreenState();
        UseWindowedMode();
    }
    void TearDown() override {
        LibraryLifeTest::TearDown();
        screen::ResetScreenState();
    }
};

// The same, for suites that change modes one after another: the display's settling pause after
// a mode change is skipped.
class QuickModeScreenTest : public WindowedScreenTest {
  protected:
    void SetUp() override {
        WindowedScreenTest::SetUp();
        screen::SetModeChangeSleepForTests([](int) {});
    }
    void TearDown() override {
        WindowedScreenTest::TearDown();
        screen::SetModeChangeSleepForTests(nullptr);
    }
};

// A graph of w x h made through the public entries from 0xAARRGGBB pixels (an alpha graph when
// alpha is set, else opaque whatever the pixels' top byte).
inline int GraphFromPixels(int w, int h, bool alpha, const std::function<uint32_t(int, int)>& pixel) {
    GraphImage image{};
    EXPECT_EQ(alpha ? CreateGraphImageARGB8(w, h, &image) : CreateGraphImageXRGB8(w, h, &image), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t v = alpha ? pixel(x, y) : pixel(x, y) | 0xFF000000u;
            std::memcpy(static_cast<uint8_t*>(image.pixels) + ptrdiff_t(y) * image.pitch + x * 4, &v, 4);
        }
    const int graph = CreateGraphFromGraphImageDefault(&image);
    FreeGraphImage(&image);
    EXPECT_GT(graph, 0);
    return graph;
}

}  // namespace lifetest
