// A program thread's loads decode their pictures, and make a new graph's pixels, without holding
// the engine: the main thread draws its frames meanwhile, and what the main thread does meanwhile
// (a mode change, a setting new graphs' pixels depend on, a graph deleted, the library ended) is
// honoured when the load makes its graph, with nothing leaked, on the 2D surface road, software
// rendering and the 3D device. The decode is caught where a program's own image loader runs: the
// loader, called by the load, waits there for the main thread.
#include "life/load_threads_fixture.h"

namespace load_threads_test {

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
