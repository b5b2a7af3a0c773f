// A program thread's loads decode their pictures, and make a new graph's pixels, without holding
// the engine: the main thread draws its frames meanwhile, and what the main thread does meanwhile
// (a mode change, a setting new graphs' pixels depend on, a graph deleted, the library ended) is
// honoured when the load makes its graph, with nothing leaked, on the 2D surface road, software
// rendering and the 3D device. The decode is caught where a program's own image loader runs: the
// loader, called by the load, waits there for the main thread.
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
std::vector<uint8_t> PictureBytes() {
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

void WriteFile(const char* name) {
    const std::vector<uint8_t> bytes = PictureBytes();
    FILE* f = std::fopen(name, "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// The program's image loader: on the loading thread, in the decode counted g_hookAt (0 the
// picture's, 1 its alpha companion's, while the picture's pixels are held), it runs the test's
// hook, then declines the picture so that the engine's own reader decodes it.
std::atomic<uint32_t> g_loadingThread{0};
std::function<void()> g_insideDecode;
std::atomic<int> g_decodesSeen{0};
std::atomic<int> g_hookAt{0};

int WatchingLoader(StreamData*, GraphImage*) {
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

uint32_t SheetPixel(int x, int y, uint32_t keyRgb) {
    if (x % 6 == 5) return 0xFF000000u | keyRgb;
    if (y == 2) return 0xFF000000u | kSecondRgb;
    constexpr uint32_t kAlphas[4] = {0, 0x60, 0xC8, 0xFF};
    return kAlphas[(x / 3 + y) % 4] << 24 | uint32_t((x * 37 + y * 11) & 0xFF) << 16 |
           uint32_t((x * 5 + y * 29) & 0xFF) << 8 | uint32_t((x * y + 7) & 0xFF);
}

uint32_t DefaultKeyRgb() {
    int r = 0, g = 0, b = 0;
    GetDefaultTransColor(&r, &g, &b);
    return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// The graphs (a whole one, or pieces side by side) drawn keyed over grey, read back.
std::vector<uint32_t> SheetShown(const std::vector<int>& graphs) {
    EXPECT_EQ(SetDrawTarget(-2), 0);
    ClearDrawTargetImage();
    DrawColorBox(0, 0, kSheetW, kSheetH, MakeScreenColorValue(0x80, 0x80, 0x80), 1);
    for (size_t i = 0; i < graphs.size(); ++i) EXPECT_EQ(DrawGraphAt(int(i) * kPieceW, 0, graphs[i], 1), 0);
    return ReadBackBufferRgb(kSheetW, kSheetH);
}

// The sheet (keyRgb its columns' colour) as a graph made from its pixels, a program's own picture
// in memory: what a load of it must show.
std::vector<uint32_t> SheetShownFromPixels(uint32_t keyRgb, bool alpha, bool mirrored) {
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

// Each load entry's decode lets the main thread draw frames; the load's graph shows the picture.
TEST_F(LoadThreadsTest, TheMainThreadDrawsOnWhileEachLoadDecodes) {
    const std::vector<uint8_t> memory = PictureBytes();
    struct LoadCase {
        const char* name;
        std::function<int(int reloadTarget)> load;  // a graph showing the picture, or the failure
    };
    const LoadCase loads[] = {
        {"LoadGraphFile", [](int) { return LoadGraphFile(kPictureFile, 0); }},
        {"LoadGraphFileMirrored", [](int) { return LoadGraphFileMirrored(kPictureFile, 0); }},
        {"LoadGraphFileDivided",
         [](int) {
             int pieces[2] = {};
             const int r = LoadGraphFileDivided(kPictureFile, 2, 2, 1, 4, 8, pieces, 0);
             if (r != 0) return -1;
             DeleteGraphHandle(pieces[1], 0);
             return pieces[0];
         }},
        {"ReloadGraphFile", [](int target) { return ReloadGraphFile(kPictureFile, target, 0); }},
        {"LoadGraphFile from an archive", [](int) { return LoadGraphFile(kArchivedPicture, 0); }},
        {"CreateGraphFromMemoryFile",
         [&](int) { return CreateGraphFromMemoryFile(memory.data(), int(memory.size()), nullptr, 0, 1, 0); }},
        {"CreateDividedGraphsFromMemoryFile",
         [&](int) {
             int pieces[1] = {};
             const int r = CreateDividedGraphsFromMemoryFile(memory.data(), int(memory.size()), 1, 1, 1, 8, 8,
                                                             pieces, 1, 0, nullptr, 0);
             return r == 0 ? pieces[0] : -1;
         }},
    };
    for (const RoadCase& road : kRoads) {
        SCOPED_TRACE(road.name);
        Start(road);
        qvatest::WriteBytes(kArchiveFile, qvatest::Build({{"picture.bmp", memory}}, qvatest::Options(3)));
        for (const LoadCase& c : loads) {
            SCOPED_TRACE(c.name);
            // The graph a reload fills: another picture's size, black until then.
            const int target = MakeDrawableGraph(kSide, kSide);
            ASSERT_GT(target, 0);
            g_decodesSeen = 0;
            std::atomic<int> mainFrames{0};
            bool drawnThrough = false;
            const int graph = LoadOnThread(
                [&] { return c.load(target); },
                [&] {
                    const int from = mainFrames.load();
                    drawnThrough = WaitFor([&] { return mainFrames.load() >= from + kFramesMeanwhile; });
                },
                [&] { mainFrames++; });
            EXPECT_GT(g_decodesSeen.load(), 0) << "the program's loader was not called";
            EXPECT_TRUE(drawnThrough) << "the main thread was held while the load decoded";
            ExpectDrawn(graph);
            DeleteGraphHandle(graph, 0);
            DeleteGraphHandle(target, 0);
        }
        ASSERT_EQ(TerminateLibrary(), 0);
        EXPECT_EQ(GetAllocCount(), 0) << LeakTotalsNow();
    }
}

// What the main thread does while a load decodes, and what the load answers.
TEST_F(LoadThreadsTest, WhatTheMainThreadDoesMeanwhileIsHonouredWithNothingLeaked) {
    for (const RoadCase& road : kRoads) {
        SCOPED_TRACE(road.name);

        // A mode change rebuilds the screen and deletes the graphs it had: the load makes its
        // graph into the new screen.
        {
            SCOPED_TRACE("a mode change");
            Start(road);
            const int before = LoadGraphFile(kPictureFile, 0);
            ASSERT_GT(before, 0);
            bool changed = false, mainDone = true;
            const int graph =
                LoadWhileMainChanges([] { return LoadGraphFile(kPictureFile, 0); },
                                     [&] { mainDone = ChangeScreenMode(400, 300, 32, 60) == 0; }, &changed);
            EXPECT_TRUE(changed) << "the main thread never met the decode";
            EXPECT_TRUE(mainDone);
            int w = 0, h = 0;
            EXPECT_EQ(GetGraphWidthHeight(before, &w, &h), -1) << "the change kept a graph of the old screen";
            ExpectDrawn(graph);
            DeleteGraphHandle(graph, 0);
            ASSERT_EQ(TerminateLibrary(), 0);
            EXPECT_EQ(GetAllocCount(), 0) << LeakTotalsNow();
        }

        // The graph a reload fills is deleted meanwhile: the reload answers -1 and frees what
        // it decoded; a new load is not touched by the graphs deleted meanwhile.
        {
            SCOPED_TRACE("graphs deleted");
            Start(road);
            const int target = MakeDrawableGraph(kSide, kSide);
            ASSERT_GT(target, 0);
            bool deleted = false;
            const int reloaded =
                LoadWhileMainChanges([&] { return ReloadGraphFile(kPictureFile, target, 0); },
                                     [&] { DeleteGraphHandle(target, 0); }, &deleted);
            EXPECT_TRUE(deleted);
            EXPECT_EQ(reloaded, -1);
            g_decodesSeen = 0;
            const int loaded = LoadWhileMainChanges([] { return LoadGraphFile(kPictureFile, 0); },
                                                    [] { DeleteAllGraphHandles(0); }, &deleted);
            EXPECT_TRUE(deleted);
            ExpectDrawn(loaded);
            DeleteGraphHandle(loaded, 0);
            ASSERT_EQ(TerminateLibrary(), 0);
            EXPECT_EQ(GetAllocCount(), 0) << LeakTotalsNow();
        }

        // The library ends meanwhile, while the load holds its decoded picture (the hook runs in
        // the alpha companion's decode): the load makes no graph and answers -1; the shut-down's
        // leak report lists nothing of the load's, and nothing stays allocated afterwards.
        {
            SCOPED_TRACE("the library ended");
            Start(road);
            WriteFile(kCompanionFile);
            g_hookAt = 1;
            std::atomic<bool> inside{false}, ended{false};
            g_insideDecode = [&] {
                inside = true;
                WaitFor([&] { return ended.load(); });
            };
            int graph = 0;
            plat::Thread* worker = plat::StartThread([&] {
                g_loadingThread = plat::CurrentThreadId();
                graph = LoadGraphFile(kPictureFile, 0);
            });
            const bool met = WaitFor([&] { return inside.load(); });
            EXPECT_TRUE(met) << "the load's decode was never reached";
            EXPECT_EQ(TerminateLibrary(), 0);
            ended = true;
            plat::JoinThread(worker);
            g_loadingThread = 0;
            g_insideDecode = nullptr;
            g_hookAt = 0;
            EXPECT_EQ(g_decodesSeen.load(), 2);
            EXPECT_EQ(graph, -1);
            const std::vector<LogLine> log = ReadLog();
            const int dump = FindLine(log, "Alloc memory dump");
            ASSERT_GE(dump, 0);
            EXPECT_EQ(log[size_t(dump)].text, "Alloc memory dump\tTotal size:0(0.000kb)  Alloc num:0")
                << "the shut-down's leak report lists blocks";
            EXPECT_EQ(GetAllocCount(), 0) << LeakTotalsNow();
        }
    }
}

// Each load entry that makes a graph, on a program thread, shows an alpha picture (clear,
// translucent, opaque and keyed pixels) as a graph made from the same pixels in memory does, on
// every road, whole, mirrored and in pieces.
TEST_F(LoadThreadsTest, EachLoadOfAnAlphaPictureShowsItAsAGraphOfItsPixelsDoes) {
    struct LoadCase {
        const char* name;
        bool mirrored;
        std::function<std::vector<int>(const std::vector<uint8_t>& png)> load;  // the graph or its pieces
    };
    const LoadCase loads[] = {
        {"LoadGraphFile", false, [](const auto&) { return std::vector<int>{LoadGraphFile(kSheetPng, 0)}; }},
        {"LoadGraphFileMirrored", true,
         [](const auto&) { return std::vector<int>{LoadGraphFileMirrored(kSheetPng, 0)}; }},
        {"LoadGraphFileDivided", false,
         [](const auto&) {
             std::vector<int> pieces(3, -1);
             EXPECT_EQ(LoadGraphFileDivided(kSheetPng, 3, 3, 1, kPieceW, kSheetH, pieces.data(), 0), 0);
             return pieces;
         }},
        {"CreateGraphFromMemoryFile", false,
         [](const auto& png) {
             return std::vector<int>{
                 CreateGraphFromMemoryFile(png.data(), int(png.size()), nullptr, 0, 1, 0)};
         }},
        {"CreateDividedGraphsFromMemoryFile", false,
         [](const auto& png) {
             std::vector<int> pieces(3, -1);
             EXPECT_EQ(CreateDividedGraphsFromMemoryFile(png.data(), int(png.size()), 3, 3, 1, kPieceW,
                                                         kSheetH, pieces.data(), 1, 0, nullptr, 0),
                       0);
             return pieces;
         }},
    };
    for (const RoadMode& mode : kSixRoadModes) {
        SCOPED_TRACE(mode.name);
        Start(mode);
        const uint32_t key = DefaultKeyRgb();
        const std::vector<uint8_t> png =
            qvtest::RgbaPng(kSheetW, kSheetH, [&](int x, int y) { return SheetPixel(x, y, key); });
        qvatest::WriteBytes(kSheetPng, png);
        for (const LoadCase& c : loads) {
            SCOPED_TRACE(c.name);
            std::vector<int> graphs;
            LoadOnThread(
                [&] {
                    graphs = c.load(png);
                    return 0;
                },
                {});
            for (int graph : graphs) ASSERT_GT(graph, 0);
            EXPECT_EQ(SheetShown(graphs), SheetShownFromPixels(key, true, c.mirrored));
            for (int graph : graphs) DeleteGraphHandle(graph, 0);
        }
        ASSERT_EQ(TerminateLibrary(), 0);
        EXPECT_EQ(GetAllocCount(), 0) << LeakTotalsNow();
    }
}

// What a new graph's pixels depend on, changed by the main thread while a load decodes, holds
// for the graph the load makes: it shows its picture as a graph made from the same pixels after
// the change does, pictures with alpha and without, on the surface road and software rendering.
TEST_F(LoadThreadsTest, WhatNewGraphsPixelsDependOnChangedMeanwhileHoldsForTheLoadsGraph) {
    struct ChangeCase {
        const char* name;
        std::function<void()> change, undo;
        std::function<void()> before = [] {};  // set before the load, undone with the change
    };
    uint32_t key = 0;
    const ChangeCase changes[] = {
        {"another screen of the same depth", [] { ChangeScreenMode(400, 300, 32, 60); },
         [] { ChangeScreenMode(320, 240, 32, 60); }},
        {"a screen of 16 bits", [] { ChangeScreenMode(320, 240, 16, 60); },
         [] { ChangeScreenMode(320, 240, 32, 60); }},
        {"new graphs of 16 bits", [] { SetNewGraphColorDepth(16); }, [] { SetNewGraphColorDepth(0); }},
        {"another transparent colour",
         [] {
             SetDefaultTransColor(int(kSecondRgb >> 16), int(kSecondRgb >> 8 & 0xFF), int(kSecondRgb & 0xFF));
         },
         [&] { SetDefaultTransColor(int(key >> 16), int(key >> 8 & 0xFF), int(key & 0xFF)); }},
        // Drawable graphs with alpha: pictures without alpha have their key pixels cleared.
        {"key pixels kept opaque", [] { SetTransColorAlphaOffFlag(1); },
         [] {
             SetTransColorAlphaOffFlag(0);
             SetCreateGraphDrawValidFlag(0);
             SetCreateDrawValidGraphAlphaFlag(0);
         },
         [] {
             SetCreateGraphDrawValidFlag(1);
             SetCreateDrawValidGraphAlphaFlag(1);
         }},
        {"the top-left pixel as the key", [] { SetTopLeftPixelTransColorFlag(1); },
         [] { SetTopLeftPixelTransColorFlag(0); }},
    };
    for (const RoadMode& mode : {kSixRoadModes[3], kSixRoadModes[1]}) {
        SCOPED_TRACE(mode.name);
        Start(mode);
        key = DefaultKeyRgb();
        qvatest::WriteBytes(kSheetPng, qvtest::RgbaPng(kSheetW, kSheetH,
                                                       [&](int x, int y) { return SheetPixel(x, y, key); }));
        qvtest::WriteBmp24(kSheetBmp, kSheetW, kSheetH,
                           [&](int x, int y) { return SheetPixel(x, y, key) & 0xFFFFFF; });
        for (const ChangeCase& c : changes) {
            for (const bool alpha : {true, false}) {
                SCOPED_TRACE(std::string(c.name) + (alpha ? ", alpha picture" : ", picture without alpha"));
                g_decodesSeen = 0;
                c.before();
                bool changed = false;
                const int graph = LoadWhileMainChanges(
                    [&] { return LoadGraphFile(alpha ? kSheetPng : kSheetBmp, 0); }, c.change, &changed);
                EXPECT_TRUE(changed) << "the main thread never met the decode";
                ASSERT_GT(graph, 0);
                EXPECT_EQ(SheetShown({graph}), SheetShownFromPixels(key, alpha, false));
                DeleteGraphHandle(graph, 0);
                c.undo();
            }
        }
        ASSERT_EQ(TerminateLibrary(), 0);
        EXPECT_EQ(GetAllocCount(), 0) << LeakTotalsNow();
    }
}

// A picture of more than one read slice (256 KB), for loads caught between their slices.
const char kLargePicture[] = "load_threads_large.bmp";
const char kLargeArchiveFile[] = "load_threads_large_archive.qva";
const char kLargeArchived[] = "load_threads_large_archive/large.bmp";
constexpr int kLargeW = 640, kLargeH = 480;

// A program's own file operations over the large picture held in memory: each open file keeps a
// block of the engine's tracked allocator, as the engine's own file entries do. The loading
// thread's first read, when asked, waits until the main thread is about to end the library and
// a moment more, so that the end comes between that slice and the next.
namespace program_files {
std::string g_bytes;
struct OpenFile {
    bool open = false;
    size_t at = 0;
    void* state = nullptr;
};
OpenFile g_files[8];  // the table's operations run under the library lock
std::atomic<bool> g_holdFirstRead{false}, g_inside{false}, g_ending{false};

int Open(const char*, int, int) {
    for (int i = 0; i < 8; ++i)
        if (!g_files[i].open) {
            g_files[i] = OpenFile{true, 0, AllocTracked(376, __FILE__, __LINE__)};
            return i + 1;
        }
    return 0;
}
OpenFile* Of(int handle) {
    return handle >= 1 && handle <= 8 && g_files[handle - 1].open ? &g_files[handle - 1] : nullptr;
}
int Close(int handle) {
    OpenFile* f = Of(handle);
    if (!f) return -1;
    FreeTracked(f->state);
    *f = OpenFile{};
    return 0;
}
int Tell(int handle) {
    OpenFile* f = Of(handle);
    return f ? int(f->at) : -1;
}
int Seek(int handle, int offset, int origin) {
    OpenFile* f = Of(handle);
    if (!f) return -1;
    const int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(f->at) : int64_t(g_bytes.size());
    f->at = size_t(std::clamp<int64_t>(base + offset, 0, int64_t(g_bytes.size())));
    return 0;
}
int Read(void* buffer, int itemSize, int count, int handle) {
    OpenFile* f = Of(handle);
    if (!f || itemSize <= 0) return -1;
    if (plat::CurrentThreadId() == g_loadingThread.load() && g_holdFirstRead.exchange(false)) {
        g_inside = true;
        WaitFor([] { return g_ending.load(); });
        plat::SleepMs(50);  // the main thread queues for the lock meanwhile
    }
    const size_t n = std::min(size_t(itemSize) * size_t(count), g_bytes.size() - f->at);
    std::memcpy(buffer, g_bytes.data() + f->at, n);
    f->at += n;
    return int(n / size_t(itemSize));
}
int Eof(int handle) {
    OpenFile* f = Of(handle);
    return f && f->at >= g_bytes.size() ? 1 : 0;
}
int Idle(int) {
    return 1;
}
int SetDir(const char*) {
    return 0;
}
int GetDir(char* buffer) {
    std::snprintf(buffer, 256, "%s", qvtest::CurrentDir().c_str());
    return 0;
}
constexpr FileAccessTable kTable{&Open, &Close, &Tell, &Seek, &Read, &Eof, &Idle, &SetDir, &GetDir};
}  // namespace program_files

// The library ended while loads on program threads are between the slices of their files: the
// shut-down's leak report lists none of the blocks those loads let go afterwards (the open file,
// an archive's open state), and nothing stays allocated once they are done. A program's own file
// operations catch one load there; loads of a plain and an archived file on three threads meet the
// end wherever it comes, twice.
TEST_F(LoadThreadsTest, TheLeakReportListsNothingOfLoadsInFlightWhenTheLibraryEnds) {
    qvtest::WriteBmp24(kLargePicture, kLargeW, kLargeH,
                       [](int x, int y) { return uint32_t(x * 0x010203 + y * 0x030100) & 0xFFFFFF; });
    program_files::g_bytes = qvtest::ReadFileBytes(kLargePicture);
    ASSERT_GT(program_files::g_bytes.size(), size_t(256 << 10));
    const std::vector<uint8_t> large(program_files::g_bytes.begin(), program_files::g_bytes.end());
    qvatest::WriteBytes(kLargeArchiveFile,
                        qvatest::Build({{"large.bmp", large}}, qvatest::Options(3, "", false)));
    auto expectEmptyReport = [] {
        const std::vector<LogLine> log = ReadLog();
        const int dump = FindLine(log, "Alloc memory dump");
        ASSERT_GE(dump, 0);
        EXPECT_EQ(log[size_t(dump)].text, "Alloc memory dump\tTotal size:0(0.000kb)  Alloc num:0")
            << "the shut-down's leak report lists blocks";
    };
    for (const RoadCase& road : kRoads) {
        SCOPED_TRACE(road.name);
        {
            SCOPED_TRACE("a program's file operations");
            Start(road);
            ASSERT_EQ(SetFileAccessTable(&program_files::kTable), 0);
            program_files::g_inside = program_files::g_ending = false;
            program_files::g_holdFirstRead = true;
            int graph = 0;
            plat::Thread* worker = plat::StartThread([&] {
                g_loadingThread = plat::CurrentThreadId();
                graph = LoadGraphFile(kLargePicture, 0);
            });
            EXPECT_TRUE(WaitFor([] { return program_files::g_inside.load(); })) << "the load never read";
            program_files::g_ending = true;
            EXPECT_EQ(TerminateLibrary(), 0);
            plat::JoinThread(worker);
            g_loadingThread = 0;
            SetFileAccessTable(nullptr);
            EXPECT_EQ(graph, -1);
            expectEmptyReport();
            EXPECT_EQ(GetAllocCount(), 0) << LeakTotalsNow();
        }
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE("three threads, round " + std::to_string(round));
            Start(road);
            std::atomic<bool> stop{false};
            std::atomic<int> loads{0};
            std::vector<plat::Thread*> workers;
            for (int t = 0; t < 3; ++t)
                workers.push_back(plat::StartThread([&, t] {
                    for (int i = 0; !stop.load(); ++i) {
                        const int graph = LoadGraphFile((t + i) % 2 ? kLargeArchived : kLargePicture, 0);
                        if (graph > 0) DeleteGraphHandle(graph, 0);
                        loads++;
                    }
                }));
            // The end comes at a different point of the loads each round.
            EXPECT_TRUE(WaitFor([&] { return loads.load() >= 2 + round; }));
            plat::SleepMs(5 * round);
            EXPECT_EQ(TerminateLibrary(), 0);
            stop = true;
            for (plat::Thread* w : workers) plat::JoinThread(w);
            expectEmptyReport();
            EXPECT_EQ(GetAllocCount(), 0) << LeakTotalsNow();
        }
    }
    std::remove(kLargePicture);
    std::remove(kLargeArchiveFile);
}

// Compressed sounds decoded whole at load give on a program thread what they give on the main
// thread, from files and from memory; a missing file gives -1 and its log lines there too.
TEST_F(LoadThreadsTest, SoundsDecodedAtLoadGiveTheSameOnAProgramThread) {
    Start(kRoads[0]);
    struct SoundCase {
        const char* name;
        bool fromMemory;
    };
    const std::string dir = std::string(QV_TEST_DATA_DIR) + "/music/";
    for (const char* file : {"tone_stereo.ogg", "tone_mpeg1_l3.mp3", "tone_mpeg2_l3.mp3", "missing.ogg"}) {
        for (const SoundCase& c : {SoundCase{"from the file", false}, SoundCase{"from memory", true}}) {
            SCOPED_TRACE(std::string(file) + ", " + c.name);
            const std::string path = dir + file;
            std::vector<uint8_t> image;
            if (FILE* f = std::fopen(path.c_str(), "rb")) {
                for (int ch; (ch = std::fgetc(f)) != EOF;) image.push_back(uint8_t(ch));
                std::fclose(f);
            }
            if (c.fromMemory && image.empty()) continue;
            auto load = [&] {
                return c.fromMemory ? LoadSoundImage(image.data(), int(image.size()), 2)
                                    : LoadSoundFile(path.c_str(), 2);
            };
            const int onMain = load();
            const int mainTime = onMain > 0 ? GetSoundTotalTime(onMain) : -1;
            int onThread = 0;
            plat::Thread* worker = plat::StartThread([&] { onThread = load(); });
            plat::JoinThread(worker);
            if (image.empty()) {
                EXPECT_EQ(onMain, -1);
                EXPECT_EQ(onThread, -1);
                const std::vector<LogLine> log = ReadLog();
                EXPECT_EQ(CountLines(log, "右記の音声ファイルのロードに失敗しました_1"), 2);
                continue;
            }
            ASSERT_GT(onMain, 0);
            ASSERT_GT(onThread, 0);
            EXPECT_GT(mainTime, 0);
            EXPECT_EQ(GetSoundTotalTime(onThread), mainTime);
            DeleteSound(onMain, 0);
            DeleteSound(onThread, 0);
        }
    }
    ASSERT_EQ(TerminateLibrary(), 0);
    EXPECT_EQ(GetAllocCount(), 0) << LeakTotalsNow();
}

}  // namespace load_threads_test

// ---------------------------------------------------------------- big pictures

namespace load_threads_test {

// The thread checker slows every thread many times over, and unevenly: under it the main loop's
// waits tell nothing, and the loads run for their races alone, of a smaller picture.
#if defined(__SANITIZE_THREAD__)
constexpr bool kWaitsTimed = false;
constexpr int kBigSide = 1000;
#else
constexpr bool kWaitsTimed = true;
constexpr int kBigSide = 3000;
#endif
// A wait of the main loop's for the lock that a load holds through a big picture's transfer
// (350 ms and more for 3,000 x 3,000 here) is long; the moments a load holds it, with the
// frame's own, stay well under this on a busy machine.
constexpr double kLongestWaitMs = 50;
constexpr int kTimedStretches = 3;
const char kBigPng[] = "load_threads_big.png";

// Gradients far from black in every channel, so that a pixel a transfer left out shows; opaque.
uint32_t BigPixel(int x, int y) {
    return 0xFF000000u | uint32_t(64 + (x * 3 + y) % 160) << 16 | uint32_t(64 + (y * 5 + x / 7) % 160) << 8 |
           uint32_t(64 + (x ^ y) % 160);
}

// A side x side PNG of those pixels, with an alpha channel (all opaque) or without, packed fast.
std::vector<uint8_t> BigPng(int side, bool alpha) {
    const size_t channels = alpha ? 4 : 3;
    std::vector<uint8_t> raw(size_t(side) * (size_t(side) * channels + 1));
    uint8_t* p = raw.data();
    for (int y = 0; y < side; ++y) {
        *p++ = 0;  // no filter
        for (int x = 0; x < side; ++x) {
            const uint32_t v = BigPixel(x, y);
            *p++ = uint8_t(v >> 16);
            *p++ = uint8_t(v >> 8);
            *p++ = uint8_t(v);
            if (alpha) *p++ = uint8_t(v >> 24);
        }
    }
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 1);
    packed.resize(packedSize);
    std::vector<uint8_t> header;
    qvtest::PutBigEndian32(header, uint32_t(side));
    qvtest::PutBigEndian32(header, uint32_t(side));
    header.insert(header.end(), {8, uint8_t(alpha ? 6 : 2), 0, 0, 0});
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    qvtest::PutPngChunk(png, "IHDR", header);
    qvtest::PutPngChunk(png, "IDAT", packed);
    qvtest::PutPngChunk(png, "IEND", {});
    return png;
}

// The graph shows the picture whole: blocks at its corners and its middle, drawn to the top left
// of the back buffer and read back, show what a graph made of the block's pixels shows there.
void ExpectBigPictureWhole(int graph, int side, bool alpha) {
    ASSERT_GT(graph, 0);
    int w = 0, h = 0;
    ASSERT_EQ(GetGraphWidthHeight(graph, &w, &h), 0);
    ASSERT_EQ(w, side);
    ASSERT_EQ(h, side);
    constexpr int kBlock = 48;
    ASSERT_EQ(SetDrawTarget(-2), 0);
    // On 16-byte places, where an ordered dither of the picture's positions repeats.
    for (const int at : {0, side / 2 / 16 * 16, (side - kBlock) / 16 * 16}) {
        SCOPED_TRACE("the block at " + std::to_string(at));
        const int reference =
            GraphFromPixels(kBlock, kBlock, alpha, [&](int x, int y) { return BigPixel(at + x, at + y); });
        ClearDrawTargetImage();
        ASSERT_EQ(DrawGraphAt(0, 0, reference, 0), 0);
        const std::vector<uint32_t> wanted = ReadBackBufferRgb(kBlock, kBlock);
        DeleteGraphHandle(reference, 0);
        ASSERT_EQ(wanted.size(), size_t(kBlock * kBlock));
        ASSERT_NE(wanted[0], 0u);
        ClearDrawTargetImage();
        ASSERT_EQ(DrawGraphAt(-at, -at, graph, 0), 0);
        const std::vector<uint32_t> shown = ReadBackBufferRgb(kBlock, kBlock);
        ASSERT_EQ(shown.size(), wanted.size());
        int off = 0;
        for (size_t i = 0; i < shown.size(); ++i) off += shown[i] != wanted[i];
        EXPECT_EQ(off, 0) << "pixels of the block not the picture's";
    }
}

// One frame of a game's main loop inside its own hold of the lock, as a program may hold it: the
// wait for the lock at its start is the only one the frame makes. That wait in milliseconds.
double MainLoopFrameWait(int n) {
    const uint64_t start = plat::NanoClock();
    EnterLibraryLock();
    const double waited = double(plat::NanoClock() - start) / 1e6;
    ClearDrawTargetImage();
    DrawColorBox(n % 200, 100, n % 200 + 40, 140, MakeScreenColorValue(255, 200, 0), 1);
    FlipOutputScreen();
    LeaveLibraryLock();
    return waited;
}

// Program threads load big pictures while the main loop draws its frames: a load holds the
// library lock only moments at a time, whatever the picture's size (its transfer into the graph's
// pixels, and the making and freeing of its big blocks, are done with the lock given up), so the
// main loop's wait for the lock stays short, across a change of the screen's depth made while the
// load decodes too (its pixels are made again for the new screen without the lock); each graph
// shows its picture whole. On the surface road at 16 and 32 bits and in software rendering. The
// wait has to stay short in one of three stretches: a busy machine now and then stalls a frame by
// itself, where a load that holds the lock stalls each.
TEST_F(LoadThreadsTest, BigPicturesLoadedOnThreadsKeepTheMainLoopsWaitForTheLockShort) {
    qvatest::WriteBytes(kBigPng, BigPng(kBigSide, false));
    struct TimedCase {
        const char* name;
        RoadMode mode;  // display-surface graphs of either depth; memory-image graphs
        int loaders;
        bool depthChange;  // the main thread changes the screen's depth once the loads are under way
    };
    const TimedCase cases[] = {
        {"one load", kSixRoadModes[3], 1, false},
        {"one load", kSixRoadModes[2], 1, false},
        {"one load", kSixRoadModes[1], 1, false},
        {"a load across a change of depth", kSixRoadModes[1], 1, true},
    };
    for (const TimedCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " on " + c.mode.name);
        Start(c.mode);
        for (int n = 0; n < 5; ++n) MainLoopFrameWait(n);
        std::string waits;
        bool shortWaits = false;
        int bits = c.mode.bits;
        for (int stretch = 0; stretch < kTimedStretches && !shortWaits; ++stretch) {
            std::atomic<int> done{0};
            std::atomic<bool> decoding{false};
            std::vector<int> graphs(size_t(c.loaders), 0);
            std::vector<plat::Thread*> loaders;
            // The change comes once the load has looked at the settings and decodes.
            g_decodesSeen = 0;
            g_hookAt = 0;
            g_insideDecode = [&] { decoding = true; };
            for (int& graph : graphs)
                loaders.push_back(plat::StartThread([&] {
                    g_loadingThread = plat::CurrentThreadId();
                    graph = LoadGraphFile(kBigPng, 0);
                    ++done;
                }));
            if (c.depthChange) {
                EXPECT_TRUE(WaitFor([&] { return decoding.load(); }));
                bits = bits == 32 ? 16 : 32;
                EXPECT_EQ(ChangeScreenMode(320, 240, bits, 60), 0);
                EXPECT_EQ(SetDrawTarget(-2), 0);
            }
            double longest = 0;
            int frames = 0;
            while (done.load() < c.loaders) longest = std::max(longest, MainLoopFrameWait(frames++));
            for (plat::Thread* loader : loaders) plat::JoinThread(loader);
            g_loadingThread = 0;
            g_insideDecode = nullptr;
            waits += " " + std::to_string(int(longest)) + " ms over " + std::to_string(frames) + " frames;";
            shortWaits = !kWaitsTimed || longest < kLongestWaitMs;
            for (const int graph : graphs) {
                ExpectBigPictureWhole(graph, kBigSide, false);
                EXPECT_EQ(DeleteGraphHandle(graph, 0), 0);
            }
        }
        EXPECT_TRUE(shortWaits) << "the loads held the lock the main loop waits for; longest waits:" << waits;
        ASSERT_EQ(TerminateLibrary(), 0);
        EXPECT_EQ(GetAllocCount(), 0) << LeakTotalsNow();
    }
    std::remove(kBigPng);
}

// A mode change, or the library's end, while a load of a big picture decodes it and makes its
// graph's pixels with the lock given up: the graph comes whole into the new screen (of the same
// depth, whose format the pixels made were made in, and of another, whose format they were not),
// or the load answers -1 and what it made meanwhile goes; nothing leaks. From files and from
// memory, pictures with alpha and without, on the surface road and in software rendering.
TEST_F(LoadThreadsTest, AModeChangeOrTheEndWhileABigPictureIsMadeLeavesItWholeOrRefused) {
    constexpr int kMadeSide = 640;
    const std::vector<uint8_t> rgba = BigPng(kMadeSide, true);
    qvatest::WriteBytes(kBigPng, BigPng(kMadeSide, false));
    struct ChangeCase {
        const char* name;
        std::function<void()> change, undo;
        bool modeChange;   // the graphs of the old screen go
        bool ends;         // the load answers -1
        bool surfaceRoad;  // run there too: the surface road's window keeps the desktop's depth
    };
    const ChangeCase changes[] = {
        {"another screen of the same depth", [] { EXPECT_EQ(ChangeScreenMode(400, 300, 32, 60), 0); }, [] {},
         true, false, true},
        {"a screen of 16 bits", [] { EXPECT_EQ(ChangeScreenMode(320, 240, 16, 60), 0); }, [] {}, true, false,
         false},
        {"new graphs kept in memory images", [] { EXPECT_EQ(SetCreateSoftImageGraphFlag(1), 0); },
         [] { SetCreateSoftImageGraphFlag(0); }, false, false, true},
        {"the library's end", [] { EXPECT_EQ(TerminateLibrary(), 0); }, [] {}, false, true, true},
    };
    int round = 0;
    for (const RoadMode& mode : {kSixRoadModes[3], kSixRoadModes[1]}) {
        SCOPED_TRACE(mode.name);
        for (const ChangeCase& c : changes) {
            if (mode.road == lifetest::kSurfaces && !c.surfaceRoad) continue;
            // Files and memory, pictures with alpha and without, in turn.
            const bool fromMemory = round++ % 2 == 1;
            SCOPED_TRACE(std::string(c.name) +
                         (fromMemory ? ", an RGBA picture in memory" : ", an RGB file"));
            Start(mode);
            const int before = LoadGraphFile(kPictureFile, 0);
            bool changed = false;
            const int graph = LoadWhileMainChanges(
                [&] {
                    return fromMemory
                               ? CreateGraphFromMemoryFile(rgba.data(), int(rgba.size()), nullptr, 0, 1, 0)
                               : LoadGraphFile(kBigPng, 0);
                },
                c.change, &changed);
            EXPECT_TRUE(changed) << "the main thread never met the decode";
            if (c.ends) {
                EXPECT_EQ(graph, -1);
            } else {
                int w = 0, h = 0;
                EXPECT_EQ(GetGraphWidthHeight(before, &w, &h) == -1, c.modeChange)
                    << "a mode change kept a graph of the old screen";
                ExpectBigPictureWhole(graph, kMadeSide, fromMemory);
                EXPECT_EQ(DeleteGraphHandle(graph, 0), 0);
                c.undo();
                ASSERT_EQ(TerminateLibrary(), 0);
            }
            EXPECT_EQ(GetAllocCount(), 0) << LeakTotalsNow();
        }
    }
    std::remove(kBigPng);
}

}  // namespace load_threads_test
