// What the suites of loads on program threads share: the pictures they load, written as files,
// a program's image loader that holds the loading thread inside its decode for the main thread,
// the sheet of alpha bands those loads show, and the engine started in a quick mode.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/qva_test_fixtures.h"
#include "library_life_test_support.h"
#include "rgba_png.h"
#include "test_support.h"

namespace load_threads_test {

using namespace lifetest;

constexpr int kSide = 8;
constexpr uint32_t kPictureRgb = 0x20C040;
constexpr int kFramesMeanwhile = 3;
constexpr int kGiveUpMs = 5000;
const char kPictureFile[] = "load_threads_picture.bmp";
const char kCompanionFile[] = "load_threads_picture_a.bmp";
// A picture inside an archive named after its directory, packed.
const char kArchiveFile[] = "load_threads_archive.qva";
const char kArchivedPicture[] = "load_threads_archive/picture.bmp";

// An 8 x 8 24-bit BMP of one colour, as a program's file holds it.
inline std::vector<uint8_t> PictureBytes() {
    const int rowBytes = kSide * 3, pixelBytes = rowBytes * kSide, fileBytes = 54 + pixelBytes;
    std::vector<uint8_t> b(size_t(fileBytes), 0);
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[size_t(at + i)] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, uint32_t(fileBytes));
    put32(10, 54);
    put32(14, 40);
    put32(18, kSide);
    put32(22, kSide);
    b[26] = 1;
    b[28] = 24;
    put32(34, uint32_t(pixelBytes));
    for (int i = 0; i < kSide * kSide; ++i) {
        b[size_t(54 + i * 3)] = uint8_t(kPictureRgb);
        b[size_t(54 + i * 3 + 1)] = uint8_t(kPictureRgb >> 8);
        b[size_t(54 + i * 3 + 2)] = uint8_t(kPictureRgb >> 16);
    }
    return b;
}

inline void WriteFile(const char* name) {
    const std::vector<uint8_t> bytes = PictureBytes();
    FILE* f = std::fopen(name, "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// The program's image loader: on the loading thread, in the decode counted g_hookAt (0 the
// picture's, 1 its alpha companion's, while the picture's pixels are held), it runs the test's
// hook, then declines the picture so that the engine's own reader decodes it.
inline std::atomic<uint32_t> g_loadingThread{0};
inline std::function<void()> g_insideDecode;
inline std::atomic<int> g_decodesSeen{0};
inline std::atomic<int> g_hookAt{0};

inline int WatchingLoader(StreamData*, GraphImage*) {
    if (plat::CurrentThreadId() != g_loadingThread.load()) return -1;
    if (g_decodesSeen++ == g_hookAt.load() && g_insideDecode) g_insideDecode();
    return -1;
}

// A wait on another thread's progress, bounded so that a held engine fails the test instead of
// hanging it; true when the condition came.
template <class Condition>
bool WaitFor(Condition condition) {
    for (uint32_t start = plat::MilliClock(); !condition(); plat::SleepMs(1))
        if (int(plat::MilliClock() - start) > kGiveUpMs) return false;
    return true;
}

struct RoadCase {
    const char* name;
    bool device;
};
constexpr RoadCase kRoads[] = {{"2D surfaces", false}, {"3D device", true}};

// A sheet of clear, translucent and opaque bands of mixed colours, with opaque columns of the
// transparent colour and an opaque row of a second colour; 0xAARRGGBB.
constexpr int kSheetW = 24, kSheetH = 8, kPieceW = 8;
constexpr uint32_t kSecondRgb = 0x3070A0;
const char kSheetPng[] = "load_threads_sheet.png";
const char kSheetBmp[] = "load_threads_sheet.bmp";

inline uint32_t SheetPixel(int x, int y, uint32_t keyRgb) {
    if (x % 6 == 5) return 0xFF000000u | keyRgb;
    if (y == 2) return 0xFF000000u | kSecondRgb;
    constexpr uint32_t kAlphas[4] = {0, 0x60, 0xC8, 0xFF};
    return kAlphas[(x / 3 + y) % 4] << 24 | uint32_t((x * 37 + y * 11) & 0xFF) << 16 |
           uint32_t((x * 5 + y * 29) & 0xFF) << 8 | uint32_t((x * y + 7) & 0xFF);
}

inline uint32_t DefaultKeyRgb() {
    int r = 0, g = 0, b = 0;
    GetDefaultTransColor(&r, &g, &b);
    return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// The graphs (a whole one, or pieces side by side) drawn keyed over grey, read back.
inline std::vector<uint32_t> SheetShown(const std::vector<int>& graphs) {
    EXPECT_EQ(SetDrawTarget(-2), 0);
    ClearDrawTargetImage();
    DrawColorBox(0, 0, kSheetW, kSheetH, MakeScreenColorValue(0x80, 0x80, 0x80), 1);
    for (size_t i = 0; i < graphs.size(); ++i) EXPECT_EQ(DrawGraphAt(int(i) * kPieceW, 0, graphs[i], 1), 0);
    return ReadBackBufferRgb(kSheetW, kSheetH);
}

// The sheet (keyRgb its columns' colour) as a graph made from its pixels, a program's own picture
// in memory: what a load of it must show.
inline std::vector<uint32_t> SheetShownFromPixels(uint32_t keyRgb, bool alpha, bool mirrored) {
    const int graph = GraphFromPixels(kSheetW, kSheetH, alpha, [&](int x, int y) {
        return SheetPixel(mirrored ? kSheetW - 1 - x : x, y, keyRgb);
    });
    std::vector<uint32_t> shown = SheetShown({graph});
    DeleteGraphHandle(graph, 0);
    return shown;
}

class LoadThreadsTest : public QuickModeScreenTest {
  protected:
    void TearDown() override {
        g_insideDecode = nullptr;
        g_loadingThread = 0;
        g_hookAt = 0;
        QuickModeScreenTest::TearDown();
        std::remove(kPictureFile);
        std::remove(kCompanionFile);
        std::remove(kArchiveFile);
        std::remove(kSheetPng);
        std::remove(kSheetBmp);
    }
    void Start(const RoadCase& road, int w = 320, int h = 240) { Start(w, h, 32, false, road.device); }
    void Start(const RoadMode& mode) {
        Start(320, 240, mode.bits, mode.road == lifetest::kSoftware, mode.road == lifetest::kDevice);
    }
    void Start(int w, int h, int bits, bool software, bool device) {
        ResetEngineSettings();
        UseWindowedMode();
        UseSurfaceRoad(false);
        screen::ResetScreenState();
        StartOnRoad(w, h, bits, software, device);
        std::remove(kCompanionFile);
        RemoveUserImageLoader(&WatchingLoader);
        ASSERT_EQ(AddUserImageLoader(&WatchingLoader), 0);
        DrawFirstFrames();
        // A picture made and drawn once on the main thread first: the device makes its programs
        // for it there, as a game's first frames do.
        WriteFile(kPictureFile);
        const int first = LoadGraphFile(kPictureFile, 0);
        if (bits == 32)
            ExpectDrawn(first);
        else
            EXPECT_EQ(DrawGraphAt(0, 0, first, 0), 0);
        DeleteGraphHandle(first, 0);
        g_decodesSeen = 0;
    }
    // Runs load on a program thread while the main thread draws frames; the hook runs inside the
    // load's decode. The load's result.
    int LoadOnThread(
        const std::function<int()>& load, const std::function<void()>& insideDecode,
        const std::function<void()>& mainStep = [] {}) {
        g_insideDecode = insideDecode;
        std::atomic<bool> done{false};
        int result = 0;
        plat::Thread* worker = plat::StartThread([&] {
            g_loadingThread = plat::CurrentThreadId();
            result = load();
            done = true;
        });
        DrawFramesUntil(done, mainStep);
        plat::JoinThread(worker);
        g_loadingThread = 0;
        g_insideDecode = nullptr;
        return result;
    }
    // A load on a thread whose decode waits there until the main thread, between its frames, has
    // done change once; *changed tells whether it did.
    int LoadWhileMainChanges(const std::function<int()>& load, const std::function<void()>& change,
                             bool* changed) {
        std::atomic<bool> inside{false}, done{false};
        const int result = LoadOnThread(
            load,
            [&] {
                inside = true;
                WaitFor([&] { return done.load(); });
            },
            [&] {
                if (!inside.load() || done.load()) return;
                change();
                done = true;
            });
        *changed = done.load();
        return result;
    }
    // The graph drawn at the top left shows the picture.
    static void ExpectDrawn(int graph) {
        ASSERT_GT(graph, 0);
        ASSERT_EQ(SetDrawTarget(-2), 0);
        ClearDrawTargetImage();
        ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
        const std::vector<uint32_t> pixels = ReadBackBufferRgb(kSide, kSide);
        ASSERT_EQ(pixels.size(), size_t(kSide * kSide));
        EXPECT_EQ(pixels[size_t(3 * kSide + 3)], kPictureRgb);
    }
};

}  // namespace load_threads_test
